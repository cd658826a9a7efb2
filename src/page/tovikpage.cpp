/*
 * Runs the page engine: a process-wide pool of page objects, handed out by NewPage and taken back
 * by Release, plus a registry that gives each page a generation so a posted show message can tell
 * whether its page is still the one it was posted for. Goto records the request and either opens a
 * cached page or posts the request to the main window. A page that is built is filled by
 * AddControl, which sorts controls into per-kind lists and the tab order. Show then attaches and
 * creates them in a fixed order on a canvas and hands it to the view, and HandleKey routes keys to
 * shortcuts, fields and focus moves. The shared Engine state has its page lists guarded by a
 * mutex, and the rest is used from the window thread. Until InitEngine runs, NewPage makes
 * unpooled pages, and Release deletes those.
 */
#include "page/tovikpage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "controls/controlbutton.h"
#include "controls/controlcombobox.h"
#include "controls/controlfile.h"
#include "controls/controlimg.h"
#include "controls/controlinput.h"
#include "controls/controlselect.h"
#include "controls/controlsubxml.h"
#include "page/cachedpage.h"
#include "page/controlfactory.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikparser.h"
#include "platform/messages.h"
#include "platform/timers.h"
#include "platform/virtualkeys.h"

namespace {

using namespace platform;

// Virtual-key codes compared below. HandleKey treats VK_CLEAR as an editing key of inputs, and
// HandleKeyDown returns 1 for VK_PROCESSKEY and VK_PACKET instead of moving the focus.
constexpr std::uint32_t VK_CLEAR = 0x0C;
constexpr std::uint32_t VK_PROCESSKEY = 229;
constexpr std::uint32_t VK_PACKET = 231;
// A page released for another thread on the window thread (the engine's own object only).
constexpr std::uint32_t kReleaseOnWindowThread = 0x14F1;

// Set while Show runs. Show saves the previous value with exchange and puts it back on every
// return, so a nested Show leaves the flag set until the outer one ends.
std::atomic<bool> g_busy{false};
// Starts at 1 and is only read and written through CurrentFontMode and SetCurrentFontMode.
std::atomic<std::uint8_t> g_currentFontMode{1};

// The engine's state, one per process. The lists are touched by the reader's NewPage too, so they
// are guarded; everything else belongs to the window thread.
struct Engine {
    // Guards running, freeList and inUse, which NewPage may touch from the reader's thread.
    std::mutex mutex;
    // True between a successful InitEngine and ReleaseEngine. While it is false, NewPage makes
    // unpooled pages.
    bool running = false;
    // Pooled pages ready to hand out. NewPage takes from the back, so the page released last is
    // reused first.
    std::vector<CTovikPage*> freeList;
    // Pooled pages that have been handed out. When the free list is empty, NewPage recycles the
    // first one here that is not on screen.
    std::vector<CTovikPage*> inUse;  // oldest first
    // Atomic because Current, onScreen and the timer callback read it without taking the mutex.
    std::atomic<CTovikPage*> current{nullptr};
    // The page beneath a dialog. onScreen counts it as shown, so NewPage never recycles it.
    CTovikPage* under = nullptr;
    // Fixed buffers: a request text handed to the main window stays readable until the next one.
    std::array<char, CTovikPage::kTargetBytes> lastRequest{};
    std::array<char, CTovikPage::kTargetBytes> lastPage{};
    // Set by Show for every page that is not a dialog, from the "ScanFormat" setting, cut to
    // kScanFormatBytes.
    std::string scanFormat;
    // Derived from the address by Goto before the page is requested, and returned by LastPageName.
    std::string logName;
    // Value lists reached through ValueMapEntry. ReleaseToFactory clears the whole map whenever
    // any page is released, so entries last only until then.
    std::map<std::string, std::vector<std::string>> values;
    // A QPointer, so it reads as null once the widget is destroyed. Show uses it when called
    // without a target.
    QPointer<QWidget> mainView;
    // Its thread counts as the window thread: NewPage sends pages it must release from another
    // thread to this object.
    std::unique_ptr<QObject> anchor;
    std::unique_ptr<TimerSet> timers;
    // Made on the first OpenCachedPage and reset first in ReleaseEngine.
    std::unique_ptr<cachedpage::Loader> loader;
    // One focus for the whole engine. FocusedControl accepts it only when it belongs to the asking
    // page, so a control left over from another page reads as no focus.
    CControl* focus = nullptr;
    // Makes a Goto that starts while another Goto is still running return at once.
    bool gotoRunning = false;
    // Set by HandleKey's boundary-button step and used up by the next Show.
    int focusStep = 0;  // +1 / -1: a move past the last or first field asked for the next page
};

// A function-local static, built on first use and shared by every page.
Engine& engine() {
    static Engine instance;
    return instance;
}

ConfigSource* config() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->Config() : nullptr;
}

// Gives an empty string when there is no shared data, no config, or the value does not pass
// IsSetValue, so callers only need to test for empty.
std::string configText(const char* key) {
    ConfigSource* source = config();
    const std::string value = source ? source->Value(key) : std::string();
    return IsSetValue(value) ? value : std::string();
}

// 2 when the setting is absent; atoi turns non-numeric text into 0.
int guiMode() {
    const std::string value = configText("GUIMode");
    return value.empty() ? 2 : std::atoi(value.c_str());
}

CPerix* devicePtr() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->Perix() : nullptr;
}

void copyInto(std::array<char, CTovikPage::kTargetBytes>& buffer, const std::string& text,
              std::size_t limit) {
    // CopyText's capacity counts the terminator, hence limit + 1, capped at the buffer size. The
    // cut text is at most capacity - 1 bytes, so the memcpy with its terminator always fits. For
    // example, with limit 10 and a 12-byte text, at most 10 bytes plus a zero are copied, never
    // ending inside a character.
    const std::string cut = tovik::CopyText(text, -1, std::min(limit + 1, buffer.size()));
    std::memcpy(buffer.data(), cut.c_str(), cut.size() + 1);
}

// Colours of the system's buttons: the page defaults when the look follows them.
constexpr std::uint32_t kButtonFace = 0x00F0F0F0;
// Used with kButtonFace by ForeColor and BackColor when GUIMode is 2.
constexpr std::uint32_t kButtonText = 0x00000000;

// The five listed button types never get a tab stop. Every other button gets one unless GUIMode is
// 99.
bool buttonTakesFocus(const CControl* control) {
    // Static: the button's own fields, no window is touched.
    const auto* button = static_cast<const CControlButton*>(control);
    // The cast assumes a button. The only caller is AddControl's button case.
    switch (button->buttonType) {
        case 111:
        case 120:
        case 121:
        case 122:
        case 123:
            return false;
        default:
            return guiMode() != 99;
    }
}

bool isArrow(std::uint32_t key) {
    // Relies on the four arrow keys forming one consecutive range of virtual-key codes.
    return key >= VK_LEFT && key <= VK_DOWN;
}

// Keys an input takes itself: printable and editing keys.
bool inputKey(std::uint32_t key) {
    // 48–90 are digits and letters, 96–111 the numeric keypad, and 186–222 and 226 the punctuation
    // keys. HandleKey returns 1 for these while an input has the focus.
    return key == VK_BACK || key == VK_CLEAR || key == VK_SPACE || (key >= 48 && key <= 90) ||
           (key >= 96 && key <= 111) || (key >= 186 && key <= 222) || key == 226 || key == VK_CONTROL;
}

// A control that asks for the focus when its page is shown.
bool wantsFocus(const CControl* control) {
    // ChooseFocusTarget uses this to let a later control override its first pick: for inputs and
    // combo boxes bit 2 of the attribute, for buttons a type parameter of 2.
    switch (control->kind) {
        case kKindInput:
            return (static_cast<const CControlInput*>(control)->lastAttribute & 2) != 0;
        case kKindComboBox:
            return (static_cast<const CControlCombobox*>(control)->attribute & 2) != 0;
        case kKindButton:
            return static_cast<const CControlButton*>(control)->typeParam == 2;
        default:
            return false;
    }
}

// Every change of the current page goes through here, so the engine and ControlPage always name
// the same page.
void setCurrent(CTovikPage* page) {
    engine().current.store(page);
    ControlPage::SetCurrent(page);
}

// Whether a page is on screen or holds one that is: it is never taken for a new page.
bool onScreen(CTovikPage* page) {
    // A page counts as on screen if it is the current page or the page under a dialog, if it is
    // the page holding one of those, or if it is held by one of them.
    Engine& e = engine();
    CTovikPage* current = e.current.load();
    for (CTovikPage* shown : {current, e.under}) {
        if (!shown) continue;
        if (page == shown) return true;
        if (shown->holder && shown->holder->page == page) return true;
        if (page->holder && page->holder->page == shown) return true;
    }
    return false;
}

void removeFrom(std::vector<CTovikPage*>& list, CTovikPage* page) {
    // The erase-remove idiom removes every occurrence, not just the first.
    list.erase(std::remove(list.begin(), list.end(), page), list.end());
}

// Never destroyed: a page may still go during the process's static clean-up.
LiveObjects& livePages() {
    static auto* registry = new LiveObjects();
    return *registry;
}

// Drops the selection of an edit window (or of the edit inside it).
void dropSelection(QWidget* window) {
    // Only line edits, text edits and plain text edits are changed; any other widget is left as it
    // is.
    if (!window) return;
    auto drop = [](QWidget* widget) {
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            line->deselect();
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            QTextCursor cursor = text->textCursor();
            cursor.clearSelection();
            text->setTextCursor(cursor);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            QTextCursor cursor = plain->textCursor();
            cursor.clearSelection();
            plain->setTextCursor(cursor);
        }
    };
    drop(window);
    // Only direct children are visited, not deeper descendants.
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) drop(child);
}

}  // namespace

// ---- Hooks: defaults ----

namespace {
// Used until Install sets other hooks. Installing null brings the defaults back.
PageHooks& defaultHooks() {
    static PageHooks hooks;
    return hooks;
}
// Atomic, so a Get on one thread always sees a whole pointer stored by Install on another.
std::atomic<PageHooks*> g_hooks{nullptr};
}  // namespace

PageHooks& PageHooks::Get() {
    PageHooks* hooks = g_hooks.load();
    return hooks ? *hooks : defaultHooks();
}

// The page's current generation travels in wParam next to its address. A null page posts nothing
// and gives false.
bool CTovikPage::PostShowPage(QObject* mainWindow, CTovikPage* page) {
    if (!page) return false;
    return PostMessage(mainWindow, UM_SHOW_PAGE, page->Generation(), reinterpret_cast<LPARAM>(page));
}

// The receiving side of PostShowPage. It gives null when the page has been released or reused
// since the message was posted.
CTovikPage* CTovikPage::ShownPage(std::uintptr_t wParam, std::intptr_t lParam) {
    return Live(reinterpret_cast<const void*>(lParam), static_cast<std::uint32_t>(wParam));
}

std::uint32_t CTovikPage::Generation() const {
    return livePages().Generation(this);
}

// For example, a page posted with one generation and then released gets a new one from Renew.
// IsLive then fails for the old value, and the message resolves to null without the address ever
// being used.
CTovikPage* CTovikPage::Live(const void* page, std::uint32_t generation) {
    // The address is only used once the registry knows it as live.
    return livePages().IsLive(page, generation) ? static_cast<CTovikPage*>(const_cast<void*>(page)) : nullptr;
}

void PageHooks::Install(PageHooks* hooks) {
    g_hooks.store(hooks);
}

// The default moves the canvas into the target at the origin and ignores the used height.
void PageHooks::ShowInView(QWidget* target, QWidget* canvas, int) {
    if (!target || !canvas) return;
    canvas->setParent(target);
    canvas->move(0, 0);
    canvas->show();
}

// Finds the canvas by the object name Show gives it. For example, with a target 300 high, a canvas
// 500 high and the canvas at y 0, lowest is -200 and a delta of 40 moves the canvas to -40. A
// canvas shorter than its target gives lowest 0 and never moves.
void PageHooks::ScrollView(QWidget* target, int delta, bool toTop) {
    if (!target) return;
    auto* canvas = target->findChild<QWidget*>(QStringLiteral("TovikPageCanvas"), Qt::FindDirectChildrenOnly);
    if (!canvas) return;
    const int lowest = std::min(0, target->height() - canvas->height());
    canvas->move(0, toTop ? 0 : std::clamp(canvas->y() - delta, lowest, 0));
}

// Only schedules a repaint, and only when the main window is a QWidget.
void PageHooks::RepaintMainWindow() {
    SharedData* shared = SharedData::Instance();
    if (auto* window = qobject_cast<QWidget*>(shared ? shared->MainWindow() : nullptr)) window->update();
}

// The argument is not used. The main window receives a pointer to the engine's request buffer,
// which Goto fills just before calling this, and which stays readable until the next Goto
// overwrites it.
void PageHooks::RequestPage(const std::string&) {
    SharedData* shared = SharedData::Instance();
    PostMessage(shared ? shared->MainWindow() : nullptr, UM_REQUEST_PAGE, 1,
                reinterpret_cast<LPARAM>(engine().lastRequest.data()));
}

// The loader is made once, bound to the main window, and reused for every later cached page.
void PageHooks::OpenCachedPage(const std::string& path) {
    Engine& e = engine();
    if (!e.loader) {
        SharedData* shared = SharedData::Instance();
        e.loader = std::make_unique<cachedpage::Loader>(shared ? shared->MainWindow() : nullptr);
    }
    e.loader->Open(path);
}

// A button's key text here is its targetName. Anything that is not a button, and null, gives "".
std::string PageHooks::ButtonKeyText(CControl* control) {
    return control && control->kind == kKindButton ? static_cast<CControlButton*>(control)->targetName
                                                   : std::string();
}

// ---- Ready event ----

void ReadyEvent::Set() {
    // notify_all wakes every waiter, and the event stays set until Reset, so later Waits return at
    // once.
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void ReadyEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // No notification is needed, because waiters only wait for the set state.
    set_ = false;
}

bool ReadyEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

// True when the event is already set or gets set within ms milliseconds, false on timeout. The
// predicate form also rides out spurious wake-ups.
bool ReadyEvent::Wait(int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
}

// ---- Engine ----

CTovikPage::CTovikPage() {
    // Registering gives the page a generation, which PostShowPage and Live depend on.
    livePages().Add(this);
}

CTovikPage::~CTovikPage() {
    // Removed from the registry first, so a show message still in flight can no longer resolve to
    // this object while it is being torn down.
    livePages().Remove(this);
    if (engine().current.load() == this) setCurrent(nullptr);
    ReleaseControls();
    // The QPointer gives null if the canvas is already gone, and deleting null does nothing.
    delete canvas_.data();
}

// A second call while running changes nothing and returns 0. The pool is filled under the lock. If
// an allocation fails, kEngineFailed is returned before running is set. The anchor and the timers
// are made on the calling thread, so that thread is the one NewPage treats as the window thread.
std::uint32_t CTovikPage::InitEngine() {
    Engine& e = engine();
    if (e.running) return 0;
    e.lastRequest.fill(0);
    e.lastPage.fill(0);
    e.scanFormat.clear();
    e.logName.clear();
    e.values.clear();
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        for (int i = 0; i < kPoolSize; ++i) {
            auto* page = new (std::nothrow) CTovikPage();
            if (!page) return kEngineFailed;
            page->pooled_ = true;
            e.freeList.push_back(page);
        }
        e.running = true;
    }
    e.anchor = std::make_unique<QObject>();
    AttachMessageHandler(e.anchor.get(), [](std::uint32_t msg, WPARAM, LPARAM l) -> LRESULT {
        // Runs on the anchor's thread; NewPage sends pages here that it must release while on
        // another thread.
        if (msg == kReleaseOnWindowThread) Release(reinterpret_cast<CTovikPage*>(l));
        return 0;
    });
    // Each tick goes to whichever page is current when it fires, and is dropped when none is.
    e.timers = std::make_unique<TimerSet>([](unsigned id) {
        if (CTovikPage* page = Current()) page->OnTimer(id);
    });
    return 0;
}

// The loader ends first so no page load runs during teardown. Pages in use are copied under the
// lock and released outside it, because Release takes the same non-recursive mutex. Each one
// returns to the free list while running is still true, and then the whole free list is deleted.
void CTovikPage::ReleaseEngine() {
    Engine& e = engine();
    e.loader.reset();  // a load under way ends first
    std::vector<CTovikPage*> pages;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        if (!e.running) return;
        pages = e.inUse;
    }
    for (CTovikPage* page : pages) Release(page);
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        // Moving out and then clearing leaves the free list in a known empty state.
        pages = std::move(e.freeList);
        e.freeList.clear();
        e.inUse.clear();
        e.running = false;
    }
    // Each destructor also removes the page from the live registry.
    for (CTovikPage* page : pages) delete page;
    setCurrent(nullptr);
    e.under = nullptr;
    e.focus = nullptr;
    e.focusStep = 0;
    e.gotoRunning = false;
    e.timers.reset();
    e.anchor.reset();
    e.values.clear();
    e.mainView = nullptr;
}

bool CTovikPage::EngineRunning() {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.running;
}

void CTovikPage::SetMainView(QWidget* target) {
    engine().mainView = target;
}

// Example: with the whole pool in use and the current page at inUse[0], the first page found that
// is not on screen is released back to the free list, and the current page is moved to the end of
// inUse. The freed page is then taken from the free list, appended to inUse and renewed, so
// messages from its earlier use are dropped. If every page is on screen, an unpooled page is made
// instead.
CTovikPage* CTovikPage::NewPage() {
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    if (!e.running) {
        lock.unlock();
        // An unpooled page: Release deletes it instead of pooling it.
        return new CTovikPage();  // a new object has a generation of its own
    }
    if (e.freeList.empty()) {
        // The oldest page that is not on screen makes room.
        CTovikPage* oldest = nullptr;
        // onScreen runs under the lock; it only reads the atomic current page and under.
        for (CTovikPage* page : e.inUse) {
            if (onScreen(page)) continue;
            oldest = page;
            break;
        }
        if (oldest) {
            // The current page goes to the end, so it is the last to be taken later.
            CTovikPage* current = e.current.load();
            auto it = std::find(e.inUse.begin(), e.inUse.end(), current);
            // The current page is moved only when it comes before the page being taken, so it
            // stays behind that page in the order.
            if (it != e.inUse.end() && it < std::find(e.inUse.begin(), e.inUse.end(), oldest)) {
                e.inUse.erase(it);
                e.inUse.push_back(current);
            }
            // The lock is dropped before releasing, because Release takes it itself, and on the
            // window thread the handler would wait on it too.
            lock.unlock();
            // Closing windows is the window thread's work.
            if (e.anchor && QThread::currentThread() != e.anchor->thread())
                SendMessage(e.anchor.get(), kReleaseOnWindowThread, 0, reinterpret_cast<LPARAM>(oldest));
            else
                Release(oldest);
            // After relocking the free list is checked again: Release returns the page only while
            // the engine is running, and another thread may have taken it meanwhile.
            lock.lock();
        }
    }
    // Nothing could be freed, so the caller gets a page of its own outside the pool.
    if (e.freeList.empty()) {
        lock.unlock();
        return new CTovikPage();
    }
    CTovikPage* page = e.freeList.back();
    e.freeList.pop_back();
    e.inUse.push_back(page);
    // A fresh generation, so a show message posted for this page's last use resolves to null.
    livePages().Renew(page);
    return page;
}

int CTovikPage::FreePages() {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    // Read under the lock, so the count matches a single moment even while NewPage runs on the
    // reader's thread.
    return static_cast<int>(e.freeList.size());
}

int CTovikPage::PagesInUse() {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return static_cast<int>(e.inUse.size());
}

CTovikPage* CTovikPage::Current() {
    return engine().current.load();
}

CTovikPage* CTovikPage::PageUnderDialog() {
    return engine().under;
}

void CTovikPage::SetPageUnderDialog(CTovikPage* page) {
    engine().under = page;
}

std::string CTovikPage::LastRequest() {
    // Copies the text up to the first zero in the fixed buffer.
    return engine().lastRequest.data();
}

std::string CTovikPage::LastPageName() {
    return engine().logName;
}

std::string CTovikPage::ScanFormatBuffer() {
    return engine().scanFormat;
}

// Returns a pointer into the engine's map. std::map keeps it valid when other keys are added, but
// not after the map is cleared. A missing key gives null unless create is true, which adds an
// empty entry.
std::vector<std::string>* CTovikPage::ValueMapEntry(const std::string& key, bool create) {
    auto& values = engine().values;
    auto it = values.find(key);
    if (it != values.end()) return &it->second;
    return create ? &values[key] : nullptr;
}

// When this page sits in a holder and is current, recycling it makes the holder's page current.
// That page is then released in its place, and this call ends there. Otherwise the holder's page
// is made current first. Pooled pages go back to the free list only while the engine runs; any
// other page is deleted after its controls are released.
void CTovikPage::Release(CTovikPage* page) {
    if (!page) return;
    // A UM_SHOW_PAGE still on its way for this page is dropped when it arrives.
    livePages().Renew(page);
    Engine& e = engine();
    if (page->holder) {
        auto* holderPage = static_cast<CTovikPage*>(page->holder->page);
        if (e.current.load() == page && holderPage && holderPage != page) {
            // Recycling makes the holder's page current; that page goes with its holder.
            page->Recycle();
            Release(holderPage);
            return;
        }
        if (holderPage && holderPage != page) setCurrent(holderPage);
    }
    bool pooled;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        // The duplicate check keeps a page released twice from appearing twice in the free list,
        // where NewPage could hand it out twice.
        pooled = page->pooled_ && e.running;
        if (pooled) {
            removeFrom(e.inUse, page);
            if (std::find(e.freeList.begin(), e.freeList.end(), page) == e.freeList.end())
                e.freeList.push_back(page);
        }
    }
    // Recycling and releasing the controls run outside the lock, since they close windows and may
    // release inner pages.
    page->Recycle();
    page->ReleaseToFactory();
    if (!pooled) delete page;
}

// Clears the per-showing state but keeps the controls; ReleaseToFactory releases those. An inner
// page hands the current page back to its holder's page, and the engine's focus is dropped if it
// points at one of this page's controls.
void CTovikPage::Recycle() {
    Engine& e = engine();
    if (holder && holder->page && holder->page != this) {
        setCurrent(static_cast<CTovikPage*>(holder->page));
    } else if (e.current.load() == this) {
        setCurrent(nullptr);
    }
    if (e.under == this) e.under = nullptr;
    for (CControl* control : allVisible)
        if (e.focus == control) e.focus = nullptr;
    // A page that was never shown has no window to close and may be released by its reader.
    if (shown_) {
        // Controls are stopped and closed before SendHome takes their windows off the canvas.
        for (CControl* single : {splash, print, compare, menu})
            if (single) single->Stop();
        for (CControl* control : hints) control->Stop();
        for (CControl* control : files) control->Stop();
        for (CControl* control : allVisible) control->Close();
        for (CControl* control : subPages) control->Close();
        SendHome();
        if (canvas_) {
            canvas_->hide();
            canvas_->setUpdatesEnabled(true);
        }
        // The key timer's id is the key code, as HandleKeyDown sets it.
        if (keyTimerId && e.timers) e.timers->KillTimer(keyTimerId);
    }
    shown_ = false;
    paintLock_ = false;
    timerFlag = 0;
    keyTimerId = 0;
    imageZoom = false;
    imageIndex = 0;
    rememberedFocus_ = nullptr;
    navigatedOnLoad_ = false;
    keyHistory_.clear();
    shortcut_.clear();
    readyEvent.Reset();
}

// Saves each button's action, URL and type and then blanks them, so clicks do nothing until Thaw.
// Inputs and selects are disabled. A second call changes nothing.
void CTovikPage::Freeze() {
    if (frozen_) return;
    frozen_ = true;
    for (CControl* control : buttons) {
        auto* button = static_cast<CControlButton*>(control);
        frozenButtons_.push_back({control, button->actionText, button->url, button->buttonType});
        button->actionText.clear();
        button->url.clear();
        button->buttonType = 0;  // a type without an action
    }
    for (CControl* input : inputs) {
        input->Enable(false);
        dropSelection(input->GetHwnd());
    }
    for (CControl* control : allVisible)
        if (control->kind == kKindSelect) control->Enable(false);
}

// Restores only the buttons still on the page, then enables inputs and selects unless their
// properties mark them disabled (value 1).
void CTovikPage::Thaw() {
    if (!frozen_) return;
    frozen_ = false;
    for (const FrozenButton& saved : frozenButtons_) {
        // A button removed since Freeze keeps none of its saved values.
        if (std::find(buttons.begin(), buttons.end(), saved.button) == buttons.end()) continue;
        auto* button = static_cast<CControlButton*>(saved.button);
        button->actionText = saved.actionText;
        button->url = saved.url;
        button->buttonType = saved.buttonType;
    }
    frozenButtons_.clear();
    for (CControl* control : allVisible)
        if (control->kind == kKindInput || control->kind == kKindSelect)
            control->Enable(!control->props || control->props->disabled != 1);
}

bool CTovikPage::IsBusy() {
    return g_busy.load();
}

void CTovikPage::SetBusy(bool busy) {
    g_busy.store(busy);
}

std::uint8_t CTovikPage::CurrentFontMode() {
    return g_currentFontMode.load();
}

void CTovikPage::SetCurrentFontMode(std::uint8_t mode) {
    g_currentFontMode.store(mode);
}

// The value map is engine-wide, so releasing any page clears the lists every page sees.
void CTovikPage::ReleaseToFactory() {
    Engine& e = engine();
    ReleaseControls();
    e.values.clear();
}

// Sorts each control into its kind's list and, for visible kinds, into allVisible. Splash, print,
// message, compare and menu keep only the first control of that kind, but later ones still stay in
// added_ and are released with the page. The tab order follows the order of adding. Check boxes
// and combo boxes with flags 2 get no tab stop, and selects have no list of their own. Always
// returns 0.
std::uint32_t CTovikPage::AddControl(CControl* control) {
    if (!control) return 0;
    added_.push_back(control);
    control->page = this;
    const std::uint8_t flags = control->props ? control->props->flags : 0;
    bool tabStop = false;
    switch (control->kind) {
        case kKindText:
            texts.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindButton:
            buttons.push_back(control);
            allVisible.push_back(control);
            tabStop = buttonTakesFocus(control);
            break;
        case kKindInput:
            inputs.push_back(control);
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindSplash:
            if (!splash) splash = control;
            break;
        case kKindPrint:
            if (!print) print = control;
            break;
        case kKindMessage:
            if (!message) message = control;
            break;
        case kKindCompare:
            if (!compare) compare = control;
            break;
        case kKindSelect:
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindHint:
            hints.push_back(control);
            break;
        case kKindSetting:
            settings.push_back(control);
            break;
        case kKindMenu:
            // Attached when the page is shown; it makes its buttons then.
            if (!menu) menu = control;
            break;
        case kKindFile:
            files.push_back(control);
            break;
        case kKindImage:
            images.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindSubPage:
            subPages.push_back(control);
            break;
        case kKindDataSet:
            dataSets.push_back(control);
            break;
        case kKindDataOperate:
            dataOperations.push_back(control);
            break;
        case kKindSql:
            sqls.push_back(control);
            break;
        case kKind49:
            kind49.push_back(control);
            break;
        case kKind50:
            kind50.push_back(control);
            break;
        case kKind51:
            kind51.push_back(control);
            break;
        case kKindComment:
            comments.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindGrid:
            grids.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindRadio:
            radios.push_back(control);
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindCheckBox:
            checkBoxes.push_back(control);
            allVisible.push_back(control);
            tabStop = flags != 2;
            break;
        case kKindComboBox:
            comboBoxes.push_back(control);
            allVisible.push_back(control);
            tabStop = flags != 2;
            break;
        case kKindRichBox:
            richBoxes.push_back(control);
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindFrame:
            frames.push_back(control);
            allVisible.push_back(control);
            break;
        default:
            break;
    }
    if (tabStop) tabOrder.push_back(control);
    return 0;
}

// Swapping leaves added_ empty while the controls are released, so a call reached again during the
// loop finds nothing to release.
void CTovikPage::ReleaseControls() {
    std::vector<CControl*> controls;
    controls.swap(added_);
    for (CControl* control : controls) {
        if (control->kind == kKindSubPage) {
            auto* holder = static_cast<CControlSubxml*>(control);
            // Each inner page is detached from its holder before release, so Release cannot make
            // this page current again through it.
            auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
            holder->innerPage = nullptr;
            // The inner page goes with this page: it must not make this page current again.
            if (inner && inner != this) {
                inner->holder = nullptr;
                Release(inner);
            }
        }
        ControlFactory::Release(control);
    }
    // Clear resets the page's fields after its controls are gone.
    Clear();
}

// Resets the page to empty. The canvas and its records of where windows came from are kept, so a
// pooled page reuses its canvas.
void CTovikPage::Clear() {
    holder = nullptr;
    fallbackPage.clear();
    lastFocus = nullptr;
    view = nullptr;
    values.clear();
    fontMode = 1;
    backColor = foreColor = kColourUnset;
    name.clear();
    kind = kNormal;
    widthCells = heightRows = 0;
    text.clear();
    actionText.clear();
    usedRight = usedBottom = 0;
    splash = message = print = compare = menu = nullptr;
    frozen_ = false;
    frozenButtons_.clear();
    navigatedOnLoad_ = false;
    for (std::vector<CControl*>* list :
         {&allVisible, &hints,      &settings,  &files,  &subPages, &dataSets, &dataOperations, &grids,
          &comboBoxes, &checkBoxes, &radios,    &inputs, &buttons,  &images,   &comments,       &tipTexts,
          &texts,      &tabOrder,   &richBoxes, &frames, &sqls,     &kind49,   &kind50,         &kind51})
        list->clear();
}

// Colours are 0x00BBGGRR. When unset, GUIMode 2 follows the system's button text colour, and any
// other mode uses black.
std::uint32_t CTovikPage::ForeColor() const {
    if (foreColor != kColourUnset) return foreColor;
    return guiMode() == 2 ? kButtonText : 0x000000;
}

// When unset, GUIMode 2 follows the system's button face colour, and any other mode uses white.
std::uint32_t CTovikPage::BackColor() const {
    if (backColor != kColourUnset) return backColor;
    return guiMode() == 2 ? kButtonFace : 0xFFFFFF;
}

// Only grows the area. Show resets it to zero, and HandToView makes the canvas at least this
// large.
void CTovikPage::WidenUsedArea(int right, int bottom) {
    usedRight = std::max(usedRight, right);
    usedBottom = std::max(usedBottom, bottom);
}

// Linear search that returns the first list with that name, or null.
const ValueList* CTovikPage::FindValueList(const std::string& listName) const {
    for (const ValueList& list : values)
        if (list.name == listName) return &list;
    return nullptr;
}

bool CTovikPage::CompareKeys(const std::string&, std::vector<const char*>*) const {
    // The comparison control's key lists come with the comparison itself.
    return compare != nullptr;
}

// ---- Showing ----

void CTovikPage::TakeHome(CControl* control) {
    // Records the window's own parent once and moves the window onto the canvas. A window already
    // on the canvas is skipped, so showing a page again never records the canvas as a home.
    QWidget* window = control->GetHwnd();
    if (!window || !canvas_ || window->parentWidget() == canvas_) return;
    homes_.emplace_back(window, window->parentWidget());
    window->setParent(canvas_);
}

void CTovikPage::SendHome() {
    // Pooled windows go back where the factory keeps them, so the canvas never owns them.
    for (auto& [window, home] : homes_) {
        // The QPointer is null once the window is destroyed.
        if (!window) continue;
        window->hide();
        window->setParent(home);
    }
    homes_.clear();
}

// The numbered steps run in this order, and steps 12 to 19 are skipped when the load action shows
// another page. A message page only attaches its message. A page without a canvas gets one, which
// is kept across recycles.
void CTovikPage::Show(QWidget* target) {
    Engine& e = engine();
    PageHooks& hooks = PageHooks::Get();
    if (!target) target = e.mainView;
    const bool wasBusy = g_busy.exchange(true);
    navigatedOnLoad_ = false;

    // 1. A message page shows only its message.
    if (message) {
        message->Attach(this);
        g_busy.store(wasBusy);
        return;
    }

    // 2.
    setCurrent(this);
    view = target;
    for (CControl* control : settings) control->Attach(this);
    for (CControl* control : allVisible) control->page = this;
    hooks.ScrollView(target, 0, true);
    usedRight = usedBottom = 0;
    keyHistory_.clear();
    shortcut_.clear();

    // 3.
    backColor = BackColor();
    foreColor = ForeColor();
    hooks.GroupRadios(this);
    for (CControl* control : dataSets) control->Attach(this);

    if (!canvas_) {
        canvas_ = new QWidget();
        canvas_->setObjectName(QStringLiteral("TovikPageCanvas"));
        canvas_->setAutoFillBackground(true);
    }
    // The 0x00BBGGRR colour is unpacked red from the low byte: 0x00F0F0F0 gives (240, 240, 240),
    // and 0x000000FF gives pure red.
    QPalette palette = canvas_->palette();
    palette.setColor(QPalette::Window,
                     QColor(backColor & 0xFF, (backColor >> 8) & 0xFF, (backColor >> 16) & 0xFF));
    canvas_->setPalette(palette);
    for (CControl* control : allVisible) TakeHome(control);
    shown_ = true;

    // 4.
    for (CControl* frame : frames) {
        frame->Attach(this);
        frame->Create(fontMode, foreColor, backColor);
    }

    // 5.
    hooks.PrepareValueLists(this);

    // 6.
    auto imageWaits = [this, &hooks](CControl* control) {
        const auto* image = static_cast<CControlImg*>(control);
        for (CControl* item : files) {
            const auto* file = static_cast<CControlFile*>(item);
            if (file->mode == 1 && !file->fileName.isEmpty() && file->fileName == image->imageFile &&
                !hooks.FileTransferDone(item))
                return true;
        }
        if (image->imageFile.startsWith(QLatin1Char('$'))) {
            const std::string inputName = image->imageFile.mid(1).toStdString();
            for (CControl* input : inputs)
                if (input->name == inputName) return true;
        }
        return false;
    };
    // Every control is attached before any is created.
    for (CControl* control : allVisible) {
        if (control->kind == kKindGrid || control->kind == kKindFrame) continue;
        control->Attach(this);
    }
    for (CControl* control : allVisible) {
        if (control->kind == kKindGrid || control->kind == kKindFrame) continue;
        if (control->kind == kKindImage && imageWaits(control)) continue;
        // A text named "ScanRepeat" is closed, not created.
        if (control->kind == kKindText && control->name == "ScanRepeat") {
            control->Close();
            continue;
        }
        control->Create(fontMode, foreColor, backColor);
        // In GUIMode 4, the first visible button stops canvas updates until step 15, so all
        // buttons appear in one repaint.
        if (guiMode() == 4 && control->kind == kKindButton && control->props && control->props->hidden != 1 &&
            !paintLock_) {
            // Buttons paint in one go once the page is complete.
            paintLock_ = true;
            canvas_->setUpdatesEnabled(false);
        }
    }

    // 7.
    for (CControl* grid : grids) {
        grid->Attach(this);
        grid->Create(fontMode, foreColor, backColor);
    }
    if (!hints.empty()) hooks.StartHints(this);
    // Head and foot bars are shown only when the page has no comparison control.
    for (CControl* holderControl : subPages) {
        holderControl->Attach(this);
        if (compare) continue;
        const auto* sub = static_cast<CControlSubxml*>(holderControl);
        if (sub->subName == "head") hooks.ShowBar(this, holderControl, 2);
        if (sub->subName == "foot") hooks.ShowBar(this, holderControl, 3);
    }

    // 8.
    if (compare) compare->Attach(this);

    // 9.
    CControl* target9 = nullptr;
    // With no tab stops, the device is told that nothing has the focus.
    if (tabOrder.empty()) {
        if (CPerix* device = devicePtr()) device->Ime_ChangeFocus(nullptr);
    } else {
        // Chosen before the load action runs; step 13 checks it again.
        ChooseFocusTarget(false, &target9);
        if (target9) GiveFocus(target9);
    }

    // 10.
    for (CControl* item : files)
        if (static_cast<CControlFile*>(item)->mode == 3) item->Attach(this);
    for (CControl* item : files) {
        const int mode = static_cast<CControlFile*>(item)->mode;
        if (mode == 2 || mode == 102) item->Attach(this);
    }

    // 11.
    if (ConfigSource* source = config()) {
        const std::string script = configText("ScriptFile");
        if (!script.empty()) {
            hooks.RunScriptFile(this, script);
            source->SetValue("ScriptFile", "");
        }
    }

    // 12.
    rememberedFocus_ = nullptr;
    // If the load action navigated and another page is now current, this page stops here, without
    // being handed to the view.
    const bool navigated = RunAction(nullptr, actionText, kEventLoad);
    navigatedOnLoad_ = navigated;
    if (Current() != this && navigated) {
        g_busy.store(wasBusy);
        return;
    }

    // 13.
    if (target9 && !Focusable(target9)) {
        CControl* again = nullptr;
        ChooseFocusTarget(true, &again);
        GiveFocus(rememberedFocus_ ? rememberedFocus_ : again);
    }

    // 14.
    if (!navigated)
        for (CControl* item : files) {
            const int mode = static_cast<CControlFile*>(item)->mode;
            if (mode == 1 || mode == 101) item->Attach(this);
        }

    // 15.
    if (paintLock_) {
        paintLock_ = false;
        canvas_->setUpdatesEnabled(true);
    }
    hooks.RepaintMainWindow();
    if (!navigated) {
        if (splash) splash->Attach(this);
        if (print) print->Attach(this);
    }

    // 16.
    HandToView(target);
    setCurrent(this);
    // Wakes every thread waiting on the page's ready event.
    readyEvent.Set();

    // 17.
    if (kind != kDialog) {
        e.scanFormat = tovik::CopyText(configText("ScanFormat"), -1, kScanFormatBytes);
        hooks.ApplyScanFormat(e.scanFormat);
    }

    // 18. The step is taken once the page is on screen.
    if (e.focusStep != 0) {
        // Queued so the move runs after Show returns and the canvas is on screen. The QPointer and
        // the Current check skip it when the page is gone or replaced. Forward uses Tab and
        // backward uses Up, as HandleKey's step 8 asked.
        const bool forward = e.focusStep > 0;
        e.focusStep = 0;
        QPointer<QWidget> canvas = canvas_;
        QMetaObject::invokeMethod(
            canvas_.data(),
            [this, canvas, forward] {
                if (canvas && Current() == this) MoveFocus(forward ? VK_TAB : VK_UP, forward);
            },
            Qt::QueuedConnection);
    }

    // 19.
    hooks.DiscardQueuedKeys();
    g_busy.store(wasBusy);
}

// The canvas is at least as large as the target and the used area. For example, a used height of
// 800 in a 600-high target gives an 800-high canvas, which ScrollView can move up to -200.
void CTovikPage::HandToView(QWidget* target) {
    if (!canvas_) return;
    const int w = std::max(usedRight, target ? target->width() : 0);
    const int h = std::max(usedBottom, target ? target->height() : 0);
    canvas_->resize(w, h);
    PageHooks::Get().ShowInView(target, canvas_, usedBottom);
    // Focus given while the canvas was still hidden takes effect now.
    if (CControl* focus = FocusedControl())
        if (QWidget* window = focus->GetHwnd())
            if (window->isVisible()) window->setFocus(Qt::OtherFocusReason);
}

// ---- Focus ----

bool CTovikPage::Focusable(const CControl* control) const {
    // Needs properties and must be neither disabled nor hidden (value 1). A control without a
    // window counts as focusable.
    if (!control || !control->props) return false;
    if (control->props->disabled == 1 || control->props->hidden == 1) return false;
    const QWidget* window = control->GetHwnd();
    // Disabled by the control itself, not by a disabled parent.
    return !window || !window->testAttribute(Qt::WA_ForceDisabled);
}

// Takes the first focusable control in tab order, except that an input of type 10 is never the
// first pick. After that, any later control that wants the focus replaces the pick, so the last
// such control wins. Example: [input type 10, button, input with attribute bit 2] gives the second
// input.
void CTovikPage::ChooseFocusTarget(bool captionedButtonsOnly, CControl** target) const {
    *target = nullptr;
    for (CControl* control : tabOrder) {
        if (!Focusable(control)) continue;
        if (captionedButtonsOnly && control->kind == kKindButton &&
            static_cast<CControlButton*>(control)->caption.isEmpty())
            continue;
        if (!*target) {
            const bool skipInput =
                control->kind == kKindInput && static_cast<CControlInput*>(control)->inputType == 10;
            if (!skipInput) *target = control;
            continue;
        }
        if (wantsFocus(control)) *target = control;
    }
}

// Records the focus even when the window is hidden. HandToView applies it once the canvas is
// shown.
void CTovikPage::GiveFocus(CControl* control) {
    engine().focus = control;
    if (!control) return;
    if (QWidget* window = control->GetHwnd())
        if (window->isVisible()) window->setFocus(Qt::OtherFocusReason);
}

// The engine's focus, but only when it is one of this page's visible controls.
CControl* CTovikPage::FocusedControl() const {
    CControl* focus = engine().focus;
    if (!focus) return nullptr;
    return std::find(allVisible.begin(), allVisible.end(), focus) != allVisible.end() ? focus : nullptr;
}

bool CTovikPage::RunAction(CControl* control, const std::string& text, int event) {
    return PageHooks::Get().RunAction(this, control, text, event);
}

// With no focus, the first focusable control in tab order gets it and its focus action runs.
// Otherwise the search wraps around: with four stops, at 0 and moving backward, ((0 - 1) % 4 + 4)
// % 4 gives 3. A blur or focus action that returns true ends with null. The focus is given again
// after the focus action, which overrides any focus change the action made.
CControl* CTovikPage::MoveFocus(std::uint32_t key, bool forward) {
    PageHooks& hooks = PageHooks::Get();
    CControl* old = FocusedControl();
    if (!old) {
        for (CControl* control : tabOrder) {
            if (!Focusable(control)) continue;
            GiveFocus(control);
            RunAction(control, control->actionText, kEventFocus);
            return FocusedControl();
        }
        return nullptr;
    }
    auto it = std::find(tabOrder.begin(), tabOrder.end(), old);
    if (it == tabOrder.end()) return old;
    // On a select, Left and Up keep the focus where it is.
    if ((key == VK_LEFT || key == VK_UP) && old->kind == kKindSelect) return old;
    if (key == VK_LEFT || key == VK_UP) forward = false;
    if (key == VK_RIGHT || key == VK_DOWN) forward = true;

    const int count = static_cast<int>(tabOrder.size());
    const int at = static_cast<int>(it - tabOrder.begin());
    CControl* next = nullptr;
    for (int step = 1; step < count && !next; ++step) {
        CControl* candidate =
            tabOrder[static_cast<std::size_t>(((at + (forward ? step : -step)) % count + count) % count)];
        if (Focusable(candidate)) next = candidate;
    }
    if (!next) return old;

    if (RunAction(old, old->actionText, kEventBlur)) return nullptr;
    if (guiMode() == 2 && old->kind == kKindButton) hooks.SetDefaultButtonLook(old, false);
    GiveFocus(next);
    if (RunAction(next, next->actionText, kEventFocus)) return nullptr;
    GiveFocus(next);
    if (compare && next->kind == kKindInput) hooks.CompareFocus(this, next);
    return next;
}

// The target is remembered before anything else, even when a blur action stops the move; Show's
// step 13 uses it. Focusing the control that already has the focus selects all of an input's text.
// Null takes the focus away after the old control's blur action.
void CTovikPage::SetFocusTo(CControl* control) {
    PageHooks& hooks = PageHooks::Get();
    rememberedFocus_ = control;
    CControl* old = FocusedControl();
    if (old == control) {
        if (control && control->kind == kKindInput) hooks.SelectAll(control);
        return;
    }
    if (old) {
        if (RunAction(old, old->actionText, kEventBlur)) return;
        if (guiMode() == 2 && old->kind == kKindButton) hooks.SetDefaultButtonLook(old, false);
    }
    GiveFocus(control);
    if (control) RunAction(control, control->actionText, kEventFocus);
}

// Stores the window, not the control; RestoreFocus finds the control again by matching windows.
void CTovikPage::RememberFocus() {
    CControl* focus = FocusedControl();
    lastFocus = focus ? focus->GetHwnd() : nullptr;
}

void CTovikPage::RestoreFocus() {
    if (!lastFocus) return;
    for (CControl* control : allVisible)
        if (control->GetHwnd() == lastFocus.data()) GiveFocus(control);
}

// ---- Keys ----

CControl* CTovikPage::ButtonWithKey(const std::string& key, int type) const {
    PageHooks& hooks = PageHooks::Get();
    for (CControl* control : buttons) {
        if (type >= 0 && static_cast<CControlButton*>(control)->buttonType != type) continue;
        if (!Focusable(control)) continue;
        const std::string text = hooks.ButtonKeyText(control);
        if (!text.empty() && text == key) return control;
    }
    return nullptr;
}

// Returns 1 for keys the steps below leave to the focused field (printable input keys, arrows on a
// select) and 0 once the page has acted on the key.
int CTovikPage::HandleKey(std::uint32_t message, std::uint32_t key, bool ctrlHeld) {
    PageHooks& hooks = PageHooks::Get();
    const bool down = message == WM_KEYDOWN;
    const bool up = message == WM_KEYUP;
    const int mode = guiMode();
    const std::uint16_t code = tovik::TranslateKey(key);
    // Only codes from 1 to 0xFFFE give a character, and the cast keeps the low byte.
    const std::string codeText =
        code && code != 0xFFFF ? std::string(1, static_cast<char>(code)) : std::string();

    // 1. Image view: arrows walk the images.
    if (imageZoom && message != WM_CHAR) {
        const bool back = key == VK_LEFT || (key == VK_UP && mode != 99);
        const bool ahead = key == VK_RIGHT || (key == VK_DOWN && mode != 99);
        if (back || ahead) {
            if (down && !images.empty()) {
                const int count = static_cast<int>(images.size());
                // Wraps in both directions: with three images at index 0, going back shows image
                // 2.
                ShowImage(((imageIndex + (ahead ? 1 : -1)) % count + count) % count);
            }
            return 0;
        }
    }

    // 2. Button shortcuts: the keys held together.
    if (down && !codeText.empty()) {
        // Keeps the last three characters: after A, B, C, D it holds "BCD". A button whose key
        // text has two or more characters, does not start with '#' or '@', and appears in this
        // text is clicked.
        shortcut_ += codeText;
        if (shortcut_.size() > 3) shortcut_.erase(0, shortcut_.size() - 3);
        for (CControl* control : buttons) {
            const auto* button = static_cast<CControlButton*>(control);
            const std::string shortcut = hooks.ButtonKeyText(control);
            // Combo-picker buttons and button types 21 and 22 never fire through shortcuts.
            if (!Focusable(control) || button->url == CControlButton::kComboPickerUrl ||
                button->buttonType == 21 || button->buttonType == 22)
                continue;
            if (shortcut.size() > 1 && shortcut[0] != '#' && shortcut[0] != '@' &&
                shortcut_.find(shortcut) != std::string::npos) {
                shortcut_.clear();
                hooks.ClickButton(control);
                return 0;
            }
        }
    }

    CControl* focus = FocusedControl();
    const int focusKind = focus ? focus->kind : kKindNone;

    // 3. A button's key character clicks it on key up.
    const bool keyClicks =
        focusKind == kKindSelect || ((focusKind == kKindInput || focusKind == kKindRichBox) && isArrow(key));
    if (keyClicks && message != WM_CHAR) {
        CControl* button = codeText.empty() ? nullptr : ButtonWithKey(codeText);
        // A select with no matching button falls back to the button keyed "y".
        if (!button && focusKind == kKindSelect) button = ButtonWithKey("y");
        if (button) {
            // The click comes on key up; key down is only consumed.
            if (up) hooks.ClickButton(button);
            return 0;
        }
    }

    // 4. Input fields.
    if (focusKind == kKindInput) {
        auto* input = static_cast<CControlInput*>(focus);
        // Left and Right stay in the input, except in GUIMode 99.
        if ((key == VK_LEFT || key == VK_RIGHT) && mode != 99) return 1;
        // With VKUpClear set to "1" and the caret at the start, Up empties the input. The emptied
        // event runs only when there was text to remove.
        if (key == VK_UP && configText("VKUpClear") == "1" && hooks.CaretAtStart(focus)) {
            if (down) {
                if (!hooks.InputText(focus).empty()) RunAction(focus, focus->actionText, kEventEmptied);
                hooks.SetInputText(focus, "");
            }
            return 0;
        }
        // With VKDownLimit set to "1", Down on an empty input or at its end shows hint 6 instead
        // of leaving the field.
        if (key == VK_DOWN && configText("VKDownLimit") == "1" &&
            (hooks.InputText(focus).empty() || hooks.CaretAtEnd(focus))) {
            if (down)
                if (SharedData* shared = SharedData::Instance()) shared->ShowHint(6);
            return 0;
        }
        const std::string imeKey = configText("IME_Key");
        // The first character of IME_Key stays in inputs whose mode is 2, 3 or 6.
        if (!imeKey.empty() && codeText == imeKey.substr(0, 1) &&
            (input->inputMode == 2 || input->inputMode == 3 || input->inputMode == 6))
            return 1;
        const std::string backSpace = configText("BackSpaceKey");
        // The first character of BackSpaceKey acts as a backspace in the input.
        if (!backSpace.empty() && codeText == backSpace.substr(0, 1)) {
            if (down) hooks.SendKeyToControl(focus, WM_CHAR, VK_BACK);
            return 0;
        }
        if (inputKey(key)) {
            if (down && key == VK_CLEAR) hooks.SendKeyToControl(focus, WM_CHAR, VK_CLEAR);
            return 1;
        }
        if (key == VK_RETURN) {
            if (down) {
                hooks.LogEvent("IN_param", focus->name, hooks.InputText(focus));
                hooks.SendKeyToControl(focus, message, key);
            }
            return 0;
        }
        // Only logs; the key carries on to the later steps.
        if (down && !codeText.empty() && ButtonWithKey(codeText))
            hooks.LogEvent("BU_param", focus->name, hooks.InputText(focus));
    }

    // 5. Selects.
    if (focusKind == kKindSelect) {
        if (isArrow(key)) return 1;
        if (key == VK_RETURN) {
            if (down) {
                hooks.LogEvent("SE_ENTER", hooks.InputText(focus), "");
                hooks.SendKeyToControl(focus, WM_KEYUP, key);
            }
            return 0;
        }
        // A digit above the option count stays with the select: with 3 options, '5' returns 1.
        if (key >= '1' && key <= '9' &&
            static_cast<int>(key - '0') > static_cast<CControlSelect*>(focus)->optionCount)
            return 1;
    }

    // 6. Radios, check boxes and combo boxes take their own keys.
    if (focusKind == kKindRadio || focusKind == kKindCheckBox) {
        if (isArrow(key) || key == VK_RETURN) {
            hooks.SendKeyToControl(focus, message, key);
            return 0;
        }
    }
    if (focusKind == kKindComboBox) {
        // Up or Down on a closed combo box clicks a matching button on key up; an open list gets
        // them itself.
        if ((key == VK_UP || key == VK_DOWN) && !hooks.ComboDroppedDown(focus) && message != WM_CHAR) {
            if (CControl* button = ButtonWithKey(codeText)) {
                if (up) hooks.ClickButton(button);
                return 0;
            }
        }
        if (key == VK_LEFT || key == VK_RIGHT || key == VK_RETURN ||
            ((key == VK_UP || key == VK_DOWN) && hooks.ComboDroppedDown(focus))) {
            hooks.SendKeyToControl(focus, message, key);
            return 0;
        }
    }

    // 7. Enter on a button clicks it.
    if (focusKind == kKindButton && key == VK_RETURN && (down || up)) {
        auto* button = static_cast<CControlButton*>(focus);
        if (down) {
            hooks.LogEvent(button->ownerMenu ? "ME_ENTER" : "BU_ENTER", button->caption.toStdString(), "");
        } else {
            hooks.ClickButton(focus);
        }
        return 0;
    }

    // 8. Past the first or last field: the boundary buttons ask for the neighbouring page.
    if (down && focus && !tabOrder.empty() && (key == VK_UP || key == VK_DOWN)) {
        const bool first = focus == tabOrder.front() && key == VK_UP;
        const bool last = focus == tabOrder.back() && key == VK_DOWN;
        if (first || last) {
            // Only buttons of type 41 keyed "^" or "v" count. The direction is kept for the next
            // Show, which moves the focus once that page is on screen.
            if (CControl* boundary = ButtonWithKey(first ? "^" : "v", 41)) {
                engine().focusStep = first ? -1 : 1;
                hooks.ClickButton(boundary);
                return 0;
            }
        }
    }

    // 9. Key down: the held-key timer, then the focus moves.
    if (down) return HandleKeyDown(key, ctrlHeld, focus);

    // 10. Key up.
    if (up) {
        // Tab or Clear with nothing focused shows hint 6.
        if (!focus && (key == VK_TAB || key == VK_CLEAR))
            if (SharedData* shared = SharedData::Instance()) shared->ShowHint(6);
        if (keyTimerId && engine().timers) engine().timers->KillTimer(keyTimerId);
        keyTimerId = 0;
        timerFlag = 0;
        shortcut_.clear();
        if (code && code != 0xFFFF) {
            // When the history is full, everything but the last three codes is dropped before the
            // new code is added.
            if (keyHistory_.size() >= kKeyHistory)
                keyHistory_.erase(keyHistory_.begin(), keyHistory_.end() - 3);
            keyHistory_.push_back(code);
            hooks.MatchHotKeys(keyHistory_);
        }
    }
    return 1;
}

// The first key down starts a timer whose id is the key code; held repeats do not restart it. The
// IME key and Ctrl switch the IME. In GUIMode 99 no focus moves. Ctrl+Up and Ctrl+Down scroll by
// kScrollStep, and a negative delta moves the canvas down, toward its top.
int CTovikPage::HandleKeyDown(std::uint32_t key, bool ctrlHeld, CControl* focus) {
    Engine& e = engine();
    if (!keyTimerId) {
        keyTimerId = key;
        if (e.timers) e.timers->SetTimer(key, kKeyTimerMs);
    }
    const std::string imeKey = configText("IME_Key");
    const std::uint16_t code = tovik::TranslateKey(key);
    if ((!imeKey.empty() && code == static_cast<unsigned char>(imeKey[0])) || key == VK_CONTROL) {
        if (CPerix* device = devicePtr()) {
            _FocusData data;
            data.window = focus ? focus->GetHwnd() : nullptr;
            data.kind = focus ? focus->kind : 0;
            data.focused = focus ? 1 : 0;
            device->Ime_SwitchIme(&data);
        }
        return 0;
    }
    if (guiMode() == 99) return 1;
    switch (key) {
        case VK_UP:
            if (ctrlHeld) {
                PageHooks::Get().ScrollView(view, -kScrollStep, false);
                return 0;
            }
            MoveFocus(key, false);
            return 0;
        case VK_DOWN:
            if (ctrlHeld) {
                PageHooks::Get().ScrollView(view, kScrollStep, false);
                return 0;
            }
            MoveFocus(key, true);
            return 0;
        case VK_LEFT:
            MoveFocus(key, false);
            return 0;
        case VK_RIGHT:
        case VK_TAB:
            MoveFocus(key, true);
            return 0;
        case VK_PROCESSKEY:
        case VK_PACKET:
            return 1;
        default:
            return 0;
    }
}

void CTovikPage::OnTimer(unsigned id) {
    Engine& e = engine();
    // Marks the key as held once its timer fires.
    if (id == keyTimerId && keyTimerId != 0) timerFlag = 1;
    // Short timers tick once.
    if (id < 10000 && e.timers) e.timers->KillTimer(id);
}

// ---- Image view ----

void CTovikPage::ShowImage(int index) {
    // Hides every image and shows the chosen one over the visible part of the view. The index is
    // not range-checked here, and the callers pass 0 or an index already wrapped.
    if (images.empty()) return;
    for (CControl* control : images)
        if (QWidget* window = control->GetHwnd()) window->hide();
    imageIndex = index;
    CControl* image = images[static_cast<std::size_t>(index)];
    QWidget* window = image->GetHwnd();
    if (!window) return;
    const QWidget* area = view ? view.data() : canvas_.data();
    // A canvas moved up by 200 gives an offset of 200, so the image covers what is on screen
    // rather than the canvas top.
    const int scroll = canvas_ ? -canvas_->y() : 0;
    if (area) window->setGeometry(0, scroll, area->width(), area->height());
    window->raise();
    window->show();
}

// Turning the view on hides the focused control's window and shows the first image. Turning it off
// closes the images, recreates every visible control not marked hidden, and gives the focus back.
void CTovikPage::ToggleImageView() {
    PageHooks& hooks = PageHooks::Get();
    if (!imageZoom) {
        if (images.empty()) return;
        imageZoom = true;
        focusControlBeforeZoom_ = FocusedControl();
        if (focusControlBeforeZoom_)
            if (QWidget* window = focusControlBeforeZoom_->GetHwnd()) window->hide();
        ShowImage(0);
        return;
    }
    imageZoom = false;
    for (CControl* control : allVisible) {
        if (control->kind == kKindImage) control->Close();
        if (control->props && control->props->hidden != 1) control->Create(fontMode, foreColor, backColor);
    }
    if (focusControlBeforeZoom_ && FocusedControl() == focusControlBeforeZoom_)
        GiveFocus(focusControlBeforeZoom_);
    focusControlBeforeZoom_ = nullptr;
    hooks.RepaintMainWindow();
}

// ---- Navigation ----

void CTovikPage::Goto(const std::string& target) {
    Engine& e = engine();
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
    // Capacity kAddressBytes + 1 counts the terminator, so at most kAddressBytes bytes remain.
    address = tovik::CopyText(address, -1, kAddressBytes + 1);
    // Filled before RequestPage, which posts a pointer to this buffer.
    copyInto(e.lastRequest, address, kAddressBytes);
    SharedData* shared = SharedData::Instance();
    if (shared) shared->ApplyCodePageFromAddress(address);
    hooks.StoreValues(this);

    // Set before the branch, so a refused cached path still leaves its log name.
    e.logName = cachedpage::LogNameFor(address);
    if (cachedpage::IsCachedAddress(address)) {
        const platform::SafePath path =
            cachedpage::PathFor(address, shared ? shared->CacheFolder() : std::string());
        // A refused path is logged and reported to the main window with the parser's file-read
        // code.
        if (path.ok) {
            hooks.OpenCachedPage(path.path);
        } else {
            qDebug("CTovikPage::Goto(): %s refused: %s", address.c_str(), path.error.c_str());
            if (shared)
                PostMessage(shared->MainWindow(), UM_COMM_ERROR, 0,
                            static_cast<LPARAM>(CTovikParser::kFileRead));
        }
    } else {
        hooks.RequestPage(address);
    }
    // No step above returns early, so the guard is always cleared when a Goto ends.
    e.gotoRunning = false;
}
