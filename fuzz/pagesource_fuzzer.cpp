// Page sources from anywhere: the compiler refuses them with a place, or its page stream
// decompiles to a source that compiles to the same bytes.

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reader/pagesource.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray source(reinterpret_cast<const char*>(data), static_cast<int>(size));
    std::string stream;
    PageSourceError error;
    if (!CompilePageSource(source, "fuzz.xml", 65001, &stream, &error)) return 0;
    QByteArray again;
    std::string why;
    if (!DecompilePageStream(stream, 65001, &again, &why)) std::abort();
    std::string second;
    if (!CompilePageSource(again, "again.xml", 65001, &second, &error) || second != stream) std::abort();
    return 0;
}
