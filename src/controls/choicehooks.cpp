/*
 * As with the button hooks, Get returns the installed set or the file-local defaults, and Install
 * stores the pointer, where null restores the defaults.
 */
#include "controls/choicehooks.h"

#include <atomic>

namespace {

ChoiceHooks g_defaults;
std::atomic<ChoiceHooks*> g_installed{nullptr};

}  // namespace

ChoiceHooks& ChoiceHooks::Get() {
    ChoiceHooks* hooks = g_installed.load();
    return hooks ? *hooks : g_defaults;
}

void ChoiceHooks::Install(ChoiceHooks* hooks) {
    g_installed.store(hooks);
}
