#pragma once
// Internals shared by the page object's sources (tovikpage_*.cpp, pagehooks.cpp): the engine's state
// and small helpers. Only those files include it.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "platform/timers.h"

class ConfigSource;

namespace pageengine {

// The engine's state, one per process. The lists are touched by the reader's NewPage too, so they
// are guarded; everything else belongs to the window thread.
struct Engine {
    std::mutex mutex;
    bool running = false;
    std::vector<CTovikPage*> freeList;
    std::vector<CTovikPage*> inUse;  // oldest first
    int extraPages = 0;              // pages made beyond the pool that still live
    std::atomic<CTovikPage*> current{nullptr};
    CTovikPage* under = nullptr;
    // Fixed buffers: a request text handed to the main window stays readable until the next one.
    std::array<char, CTovikPage::kTargetBytes> lastRequest{};
    std::array<char, CTovikPage::kTargetBytes> lastPage{};
    std::string scanFormat;
    std::string logName;
    std::map<std::string, std::vector<std::string>> values;
    QPointer<QWidget> mainView;
    std::unique_ptr<QObject> anchor;
    std::unique_ptr<platform::TimerSet> timers;
    std::unique_ptr<CachedPageOpener> loader;
    CControl* focus = nullptr;
    bool gotoRunning = false;
    int focusStep = 0;  // +1 / -1: a move past the last or first field asked for the next page
};

Engine& engine();
// The configuration of the shared data, or null.
ConfigSource* config();
// A setting's value, empty when it is not set.
std::string configText(const char* key);
// "GUIMode", 2 when not set.
int guiMode();
// The device object, or null.
CPerix* devicePtr();
// The page on show, for the engine and for the controls.
void setCurrent(CTovikPage* page);
// Page objects by generation: posted messages that name a page find it only while it lives.
LiveObjects& livePages();

// True while a page switch is under way.
extern std::atomic<bool> g_busy;

}  // namespace pageengine
