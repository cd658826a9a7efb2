#include "page/tovikpage.h"

#include <QDebug>
#include <algorithm>
#include <cstring>

#include "page/cachedaddress.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage_engine.h"
#include "platform/messages.h"

using namespace platform;
using namespace pageengine;

namespace {

void copyInto(std::array<char, CTovikPage::kTargetBytes>& buffer, const std::string& text,
              std::size_t limit) {
    // The cut is bounded by both the caller's limit and the buffer size, so a long address cannot
    // overrun the buffer.
    const std::string cut = tovik::CopyText(text, -1, std::min(limit + 1, buffer.size()));
    std::memcpy(buffer.data(), cut.c_str(), cut.size() + 1);
}

}  // namespace

bool CTovikPage::RunAction(CControl* control, const std::string& text, int event) {
    return PageHooks::Get().RunAction(this, control, text, event);
}

void CTovikPage::Goto(const std::string& target) {
    Engine& e = engine();
    // A Goto reached while another is running, for example from a hook it calls, is dropped rather
    // than queued.
    if (e.gotoRunning) return;
    e.gotoRunning = true;
    PageHooks& hooks = PageHooks::Get();

    std::string address = tovik::CopyText(target, -1, kTargetBytes);
    // Each navigation names its own fallback, or none.
    fallbackPage.clear();
    const std::size_t fallback = address.find(";file://");
    if (fallback != std::string::npos) {
        fallbackPage = address.substr(fallback + 1);
        address.erase(fallback);
    }

    hooks.BlockInput();
    if (ConfigSource* source = config()) source->SetValue("ScanFormat", "");
    hooks.CancelTimedRequest();
    if (CPerix* device = devicePtr()) device->Barcode_Forbidden();
    if (splash) splash->Stop();

    if (address.size() >= 2 && address.front() == '{' && address.back() == '}')
        address = hooks.EvaluateTarget(this, address);
    address = tovik::CopyText(address, -1, kAddressBytes + 1);
    copyInto(e.lastRequest, address, kAddressBytes);
    SharedData* shared = SharedData::Instance();
    if (shared) shared->ApplyCodePageFromAddress(address);
    hooks.StoreValues(this);

    e.logName = cachedpage::LogNameFor(address);
    if (cachedpage::IsCachedAddress(address)) {
        const platform::SafePath path =
            cachedpage::PathFor(address, shared ? shared->CacheFolder() : std::string());
        // A path that cannot be built inside the cache folder is not opened; the main window gets
        // a file-read communication error instead.
        if (path.ok) {
            hooks.OpenCachedPage(path.path);
        } else {
            qDebug("CTovikPage::Goto(): %s refused: %s", address.c_str(), path.error.c_str());
            if (shared)
                PostMessage(shared->MainWindow(), UM_COMM_ERROR, 0,
                            static_cast<LPARAM>(cachedpage::kFileRead));
        }
    } else {
        hooks.RequestPage(address);
    }
    e.gotoRunning = false;
}
