#include "page/tovikpage.h"

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "page/controlfactory.h"
#include "page/shareddata.h"
#include "page/tovikpage_engine.h"
#include "platform/messages.h"

using namespace platform;

namespace pageengine {

std::atomic<bool> g_busy{false};

Engine& engine() {
    static Engine instance;
    return instance;
}

ConfigSource* config() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->Config() : nullptr;
}

std::string configText(const char* key) {
    ConfigSource* source = config();
    const std::string value = source ? source->Value(key) : std::string();
    return IsSetValue(value) ? value : std::string();
}

int guiMode() {
    const std::string value = configText("GUIMode");
    return value.empty() ? 2 : std::atoi(value.c_str());
}

CPerix* devicePtr() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->Perix() : nullptr;
}

void setCurrent(CTovikPage* page) {
    engine().current.store(page);
    ControlPage::SetCurrent(page);
}

// Never destroyed: a page may still go during the process's static clean-up.
LiveObjects& livePages() {
    static auto* registry = new LiveObjects();
    return *registry;
}

}  // namespace pageengine

using namespace pageengine;

namespace {

// A page released for another thread on the window thread (the engine's own object only).
constexpr std::uint32_t kReleaseOnWindowThread = 0x14F1;

std::atomic<std::uint8_t> g_currentFontMode{1};

// Colours of the system's buttons: the page defaults when the look follows them.
constexpr std::uint32_t kButtonFace = 0x00F0F0F0;
constexpr std::uint32_t kButtonText = 0x00000000;

bool buttonTakesFocus(const CControl* control) {
    // The button's own fields, no window is touched.
    const ButtonFields* button = control->AsButton();
    switch (button ? button->buttonType : 0) {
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

// Whether a page is on screen or holds one that is.
bool onScreen(CTovikPage* page) {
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

// Whether a page may be recycled for a new one: never a page on screen, nor one that someone is
// still building or has handed on to be shown (a page not shown since NewPage), nor the inner
// page of such a page.
bool recyclable(CTovikPage* page) {
    if (onScreen(page)) return false;
    // Holders do not nest, so the walk up is short; the bound only guards against a cycle.
    CTovikPage* p = page;
    for (int depth = 0; p && depth < 4; ++depth) {
        if (p->Unshown()) return false;
        p = p->holder ? static_cast<CTovikPage*>(p->holder->page) : nullptr;
    }
    return true;
}

void removeFrom(std::vector<CTovikPage*>& list, CTovikPage* page) {
    list.erase(std::remove(list.begin(), list.end(), page), list.end());
}

}  // namespace

// ---- Ready event ----

void ReadyEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void ReadyEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool ReadyEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool ReadyEvent::Wait(int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
}

// ---- Engine ----

CTovikPage::CTovikPage() {
    livePages().Add(this);
}

CTovikPage::~CTovikPage() {
    if (scriptRealm) PageHooks::Get().DropScript(this);
    livePages().Remove(this);
    if (engine().current.load() == this) setCurrent(nullptr);
    ReleaseControls();
    delete canvas_.data();
}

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
    AttachMessageHandler(e.anchor.get(), [](std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        // A page released or handed out again since the message was sent is left alone.
        if (msg == kReleaseOnWindowThread)
            if (CTovikPage* page = Live(reinterpret_cast<const void*>(l), static_cast<std::uint32_t>(w)))
                Release(page);
        return 0;
    });
    e.timers = std::make_unique<TimerSet>([](unsigned id) {
        if (CTovikPage* page = Current()) page->OnTimer(id);
    });
    return 0;
}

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
        pages = std::move(e.freeList);
        e.freeList.clear();
        e.inUse.clear();
        e.running = false;
    }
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

CTovikPage* CTovikPage::NewPage() {
    Engine& e = engine();
    std::unique_lock<std::mutex> lock(e.mutex);
    if (!e.running) {
        lock.unlock();
        return new CTovikPage();  // a new object has a generation of its own
    }
    if (e.freeList.empty()) {
        // The oldest page that is not on screen and not being built makes room.
        CTovikPage* oldest = nullptr;
        for (CTovikPage* page : e.inUse) {
            if (!recyclable(page)) continue;
            oldest = page;
            break;
        }
        if (oldest) {
            // The current page goes to the end, so it is the last to be taken later.
            CTovikPage* current = e.current.load();
            auto it = std::find(e.inUse.begin(), e.inUse.end(), current);
            if (it != e.inUse.end() && it < std::find(e.inUse.begin(), e.inUse.end(), oldest)) {
                e.inUse.erase(it);
                e.inUse.push_back(current);
            }
            lock.unlock();
            // Closing windows is the window thread's work.
            if (e.anchor && QThread::currentThread() != e.anchor->thread())
                SendMessage(e.anchor.get(), kReleaseOnWindowThread, oldest->Generation(),
                            reinterpret_cast<LPARAM>(oldest));
            else
                Release(oldest);
            lock.lock();
        }
    }
    if (e.freeList.empty()) {
        // Nothing to recycle: a page of its own, within a bound, else none (the caller reports it).
        if (e.extraPages >= kMaxExtraPages) return nullptr;
        lock.unlock();
        auto* page = new (std::nothrow) CTovikPage();
        if (!page) return nullptr;
        page->unshown_ = true;
        lock.lock();
        ++e.extraPages;
        page->extra_ = true;
        return page;
    }
    CTovikPage* page = e.freeList.back();
    e.freeList.pop_back();
    e.inUse.push_back(page);
    livePages().Renew(page);
    page->unshown_ = true;
    return page;
}

CTovikPage* CTovikPage::NewHeldPage() {
    auto* page = new (std::nothrow) CTovikPage();
    if (page) page->heldByHolder_ = true;
    return page;
}

int CTovikPage::FreePages() {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return static_cast<int>(e.freeList.size());
}

int CTovikPage::PagesInUse() {
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return static_cast<int>(e.inUse.size());
}

bool CTovikPage::PostShowPage(QObject* mainWindow, CTovikPage* page) {
    if (!page) return false;
    return PostMessage(mainWindow, UM_SHOW_PAGE, page->Generation(), reinterpret_cast<LPARAM>(page));
}

CTovikPage* CTovikPage::ShownPage(std::uintptr_t wParam, std::intptr_t lParam) {
    return Live(reinterpret_cast<const void*>(lParam), static_cast<std::uint32_t>(wParam));
}

std::uint32_t CTovikPage::Generation() const {
    return livePages().Generation(this);
}

CTovikPage* CTovikPage::Live(const void* page, std::uint32_t generation) {
    // The address is only used once the registry knows it as live.
    return livePages().IsLive(page, generation) ? static_cast<CTovikPage*>(const_cast<void*>(page)) : nullptr;
}

CTovikPage* CTovikPage::Current() {
    return engine().current.load();
}

void CTovikPage::MakeCurrent(CTovikPage* page) {
    setCurrent(page);
}

CTovikPage* CTovikPage::PageUnderDialog() {
    return engine().under;
}

void CTovikPage::SetPageUnderDialog(CTovikPage* page) {
    engine().under = page;
}

std::string CTovikPage::LastRequest() {
    return engine().lastRequest.data();
}

std::string CTovikPage::LastPageName() {
    return engine().logName;
}

std::string CTovikPage::ScanFormatBuffer() {
    return engine().scanFormat;
}

std::vector<std::string>* CTovikPage::ValueMapEntry(const std::string& key, bool create) {
    auto& values = engine().values;
    auto it = values.find(key);
    if (it != values.end()) return &it->second;
    return create ? &values[key] : nullptr;
}

void CTovikPage::Release(CTovikPage* page) {
    if (!page) return;
    Engine& e = engine();
    if (e.anchor && QThread::currentThread() != e.anchor->thread()) {
        // A reader giving up on a page: releasing touches the window thread's state (the current
        // page, focus, the value map, windows), so the window thread does it. Until then the page
        // stays in use and is not handed out again.
        if (PostMessage(e.anchor.get(), kReleaseOnWindowThread, page->Generation(),
                        reinterpret_cast<LPARAM>(page)))
            return;
        qWarning("page %p: released at shutdown", static_cast<void*>(page));
        return;  // the engine's end releases every page still in use
    }
    // A UM_SHOW_PAGE still on its way for this page is dropped when it arrives.
    livePages().Renew(page);
    page->unshown_ = false;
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
        pooled = page->pooled_ && e.running;
        if (pooled) {
            removeFrom(e.inUse, page);
            if (std::find(e.freeList.begin(), e.freeList.end(), page) == e.freeList.end())
                e.freeList.push_back(page);
        }
        if (!pooled && page->extra_) {
            page->extra_ = false;
            --e.extraPages;
        }
    }
    page->Recycle();
    page->ReleaseToFactory();
    // A holder's own page stays with its holder, empty, for the holder's next use.
    if (!pooled && !page->heldByHolder_) delete page;
}

void CTovikPage::Recycle() {
    Engine& e = engine();
    // Its script goes first: nothing may call into a page that is leaving.
    if (scriptRealm) PageHooks::Get().DropScript(this);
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
        // The page leaves the screen as a whole: windows closed inside a hidden canvas each leave
        // nothing to repaint, while on a visible one each would (a cost that grows with the square
        // of their number).
        if (canvas_) canvas_->hide();
        for (CControl* single : {splash, print, compare, menu})
            if (single) single->Stop();
        for (CControl* control : hints) control->Stop();
        for (CControl* control : files) control->Stop();
        for (CControl* control : allVisible) control->Close();
        for (CControl* control : subPages) control->Close();
        SendHome();
        if (canvas_) canvas_->setUpdatesEnabled(true);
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
    enterPressedOn_ = nullptr;
    readyEvent.Reset();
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

// ---- Controls ----

void CTovikPage::ReleaseToFactory() {
    Engine& e = engine();
    ReleaseControls();
    e.values.clear();
}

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
            // Only the first menu counts. It is attached at once: its buttons join the page here,
            // in the menu's place among the page's controls.
            if (!menu) {
                menu = control;
                control->Attach(this);
            }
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

void CTovikPage::ReleaseControls() {
    std::vector<CControl*> controls;
    controls.swap(added_);
    for (CControl* control : controls) {
        if (control->kind == kKindSubPage) {
            // The inner page's controls go with this page; the holder keeps the page object. The
            // inner page must not make this page current again.
            auto* inner = dynamic_cast<CTovikPage*>(control->TakeInnerPage());
            if (inner && inner != this) {
                inner->holder = nullptr;
                Release(inner);
            }
        }
        ControlFactory::Release(control);
    }
    Clear();
}

void CTovikPage::Clear() {
    if (scriptRealm) PageHooks::Get().DropScript(this);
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

std::uint32_t CTovikPage::ForeColor() const {
    if (foreColor != kColourUnset) return foreColor;
    return guiMode() == 2 ? kButtonText : 0x000000;
}

std::uint32_t CTovikPage::BackColor() const {
    if (backColor != kColourUnset) return backColor;
    return guiMode() == 2 ? kButtonFace : 0xFFFFFF;
}

void CTovikPage::WidenUsedArea(int right, int bottom) {
    usedRight = std::max(usedRight, right);
    usedBottom = std::max(usedBottom, bottom);
}

const ValueList* CTovikPage::FindValueList(const std::string& listName) const {
    for (const ValueList& list : values)
        if (list.name == listName) return &list;
    return nullptr;
}

bool CTovikPage::CompareKeys(const std::string&, std::vector<const char*>*) const {
    // The comparison control's key lists come with the comparison itself.
    return compare != nullptr;
}

CControl* CTovikPage::FindSubPage(const std::string& subName) const {
    for (CControl* holder : subPages)
        if (holder->SubName() == subName) return holder;
    return nullptr;
}
