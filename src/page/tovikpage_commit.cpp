#include <QDebug>
#include <algorithm>
#include <cstring>

#include "page/cachedaddress.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/requestparams.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "page/tovikpage_engine.h"

using namespace pageengine;

bool CTovikPage::Commit(const std::string& target, int flag) {
    Engine& e = engine();
    if (e.gotoRunning) return false;
    e.gotoRunning = true;
    PageHooks& hooks = PageHooks::Get();
    SharedData* shared = SharedData::Instance();

    // The text being edited is taken over first; a field that fails its check keeps the focus.
    CControl* focus = FocusedControl();
    if (focus && (focus->kind == kKindInput || focus->kind == kKindRichBox) && flag != 1 && flag != 2 &&
        !compare && !focus->TakeOverText()) {
        e.gotoRunning = false;
        pageaction::RefuseEntry(this, focus);
        return false;
    }

    std::string address = tovik::CopyText(target, -1, kTargetBytes);
    std::string fallback;
    const std::size_t marker = address.find(";file://");
    if (marker != std::string::npos) {
        fallback = address.substr(marker + 1);
        address.erase(marker);
    }
    if (address.size() >= 2 && address.front() == '{' && address.back() == '}')
        address = hooks.EvaluateTarget(this, address);
    address = tovik::CopyText(address, -1, kAddressBytes + 1);
    // The link adds the system variables to every request: they must not come twice.
    for (const char* name : {"_si", "_ui", "_gi", "_ri"}) pageaction::RemoveParameter(&address, name);
    if (shared) shared->ApplyCodePageFromAddress(address);
    hooks.StoreValues(this);

    // Input is blocked only for a request that really goes: a refused one leaves the page usable.
    if (address.size() > kAddressBytes || !pageaction::AppendPageValues(this, &address, flag == 1)) {
        if (address.size() > kAddressBytes) qDebug("CTovikPage::Commit(): the address does not fit");
        e.gotoRunning = false;
        return false;
    }

    fallbackPage = fallback;
    hooks.BlockInput();
    if (ConfigSource* source = config()) source->SetValue("ScanFormat", "");
    hooks.CancelTimedRequest();
    if (CPerix* device = devicePtr()) device->Barcode_Forbidden();
    if (splash) splash->Stop();

    const std::string sent = tovik::CopyText(address, -1, std::min(kAddressBytes + 1, e.lastRequest.size()));
    std::memcpy(e.lastRequest.data(), sent.c_str(), sent.size() + 1);
    e.logName = cachedpage::LogNameFor(address);
    hooks.RequestPage(address);
    e.gotoRunning = false;
    return true;
}
