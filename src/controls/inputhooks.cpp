#include "controls/inputhooks.h"

#include <atomic>

#include "page/control.h"
#include "page/pagehooks.h"

namespace {

InputHooks g_defaults;
std::atomic<InputHooks*> g_installed{nullptr};

}  // namespace

InputHooks& InputHooks::Get() {
    InputHooks* hooks = g_installed.load();
    return hooks ? *hooks : g_defaults;
}

void InputHooks::Install(InputHooks* hooks) {
    g_installed.store(hooks);
}

void InputHooks::Tone(int action) {
    if (CPerix* device = ControlPerix()) device->Hard_HintAction(static_cast<HintAction>(action));
}

void InputHooks::Log(const std::string& event, const std::string& text) {
    PageHooks::Get().LogEvent(event, text, "");
}
