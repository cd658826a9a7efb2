#include "shell/tovikshellparts.h"

#include "comm/messagecenter.h"
#include "controls/controlkinds.h"
#include "page/control.h"
#include "page/controlfactory.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"

std::uint32_t CTovikShellParts::FillControlPools() {
    RegisterControlKinds();
    SetControlConfig(window_ ? &window_->Configuration() : nullptr);
    return ControlFactory::Fill(window_ ? window_->View(0) : nullptr, 0, 0);
}

platform::LRESULT CTovikShellParts::OnFillPool(platform::WPARAM kind, platform::LPARAM argument) {
    return static_cast<platform::LRESULT>(
        ControlFactory::Fill(nullptr, static_cast<int>(kind), static_cast<int>(argument)));
}

void CTovikShellParts::ReleaseControlFactory() {
    ControlFactory::Destroy();
    SetControlConfig(nullptr);
}

QString CTovikShellParts::MessageText(std::uint32_t code) {
    return QString::fromStdString(comm::GetMessageText(code, true));
}
