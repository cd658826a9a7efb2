// Page streams from anywhere: the reader fails cleanly or builds a page, and every control goes
// back to the factory.

#include <QApplication>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/controlkinds.h"
#include "page/controlfactory.h"
#include "page/tovikpage.h"
#include "reader/tovikparser.h"

namespace {
QWidget* g_parent = nullptr;
CTovikParser* g_parser = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QApplication(*argc, *argv);
    g_parent = new QWidget();
    RegisterControlKinds();
    if (ControlFactory::Fill(g_parent, 0, 0) != 0) std::abort();
    g_parser = new CTovikParser();
    g_parser->Init(pagecodec::DefaultKey());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTovikParser::Result result;
    if (g_parser->ParseReply(data, size, nullptr, 0, &result, true) == 0) CTovikPage::Release(result.page);
    return 0;
}
