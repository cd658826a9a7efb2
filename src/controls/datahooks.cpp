/*
 * Keeps the installed hook set in an atomic pointer; Get falls back to a static default set while
 * none is installed.
 */
#include "controls/datahooks.h"

#include <atomic>

namespace {
DataHooks g_defaults;
std::atomic<DataHooks*> g_installed{nullptr};
}  // namespace

DataHooks& DataHooks::Get() {
    DataHooks* installed = g_installed.load();
    return installed ? *installed : g_defaults;
}

void DataHooks::Install(DataHooks* hooks) {
    g_installed.store(hooks);
}
