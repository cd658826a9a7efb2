/*
 * Connects the shell's main window to the page engine, the controls, the scripts, the local
 * database, the server link and batch mode. InitPageEngine creates the hook objects for page,
 * action, button, input and choice steps and installs them in their global slots on the window
 * thread. ReleasePageEngine and the destructor empty those slots before the objects go. A request
 * goes from OnRequestPage to SubmitRequest, which hands it to the link; the link's callback runs
 * on its worker and queues status updates, page display or OnRequestFailed onto the window thread.
 * The batch handler is created lazily on the window thread and takes requests that are stored
 * instead of sent.
 */
#include "shell/tovikshellparts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <memory>

#include "comm/batchhandler.h"
#include "comm/messagecenter.h"
#include "comm/servercommunication.h"
#include "controls/buttonhooks.h"
#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlhint.h"
#include "controls/controlinput.h"
#include "controls/controlkinds.h"
#include "controls/controlmessage.h"
#include "controls/controlradio.h"
#include "controls/controlselect.h"
#include "controls/controlsubxml.h"
#include "controls/hintplayer.h"
#include "controls/infostatusbar.h"
#include "controls/inputhooks.h"
#include "data/datacontrols.h"
#include "data/dataoperation.h"
#include "data/localdb.h"
#include "page/control.h"
#include "page/controlfactory.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/parkedworker.h"
#include "platform/virtualkeys.h"
#include "reader/cachedpage.h"
#include "script/jsrequest.h"
#include "script/jssqlutil.h"
#include "script/scriptlisteners.h"
#include "script/scriptpagehooks.h"
#include "shell/commpolicy.h"
#include "shell/inputrouter.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikbrowserview.h"
#include "shell/tovikconfig.h"
#include "shell/toviklog.h"
#include "shell/tovtrace.h"

namespace {

// The page engine's steps that the shell serves: views, input blocking, the log, repainting; the
// script steps go to the script host.
class ShellPageHooks : public ScriptPageHooks {
  public:
    // window_ may be null; the methods that use it for drawing check it first.
    explicit ShellPageHooks(CTovikBrowserDlg* window) : window_(window) {}

    // Only a browser view takes the canvas through SetPage; any other widget gets the base
    // behaviour.
    void ShowInView(QWidget* view, QWidget* canvas, int usedBottom) override {
        if (auto* browserView = qobject_cast<CTovikBrowserView*>(view))
            browserView->SetPage(canvas, usedBottom);
        else
            PageHooks::ShowInView(view, canvas, usedBottom);
    }
    // With toTop set, delta is ignored.
    void ScrollView(QWidget* view, int delta, bool toTop) override {
        auto* browserView = qobject_cast<CTovikBrowserView*>(view);
        if (!browserView) return PageHooks::ScrollView(view, delta, toTop);
        if (toTop)
            browserView->ScrollTo(0);
        else
            browserView->ScrollBy(delta);
    }
    void RepaintMainWindow() override {
        if (window_) window_->update();
    }
    void ShowBar(CTovikPage*, CControl* holder, int viewIndex) override {
        CControlSubxml::ShowBar(holder, viewIndex);
    }
    void StartHints(CTovikPage* page) override { CControlHint::StartPageHints(page); }
    void BlockInput() override { SetUiBlockState(2); }
    // Drops key presses and releases already posted to the window, so they are never handled
    // afterwards.
    void DiscardQueuedKeys() override {
        QCoreApplication::removePostedEvents(window_, QEvent::KeyPress);
        QCoreApplication::removePostedEvents(window_, QEvent::KeyRelease);
    }
    void LogEvent(const std::string& event, const std::string& text, const std::string& text2) override {
        // The page name comes from LastPageName rather than from the caller.
        LogActivity(CTovikPage::LastPageName(), event, text, text2);
    }
    void ClickButton(CControl* control) override {
        if (auto* button = dynamic_cast<CControlButton*>(control)) button->Click();
    }
    // In batch mode a request with values is stored instead of sent.
    void RequestPage(const std::string& address) override {
        // onRequest returns true when the batch stored the request, and then nothing is sent.
        if (onRequest && onRequest(address)) return;
        PageHooks::RequestPage(address);
    }
    void OpenCachedPage(const std::string& path) override {
        // The trace and the batch learn of the cached page before the base opens it.
        tovtrace::CachedPageOpened(path);
        if (onCachedPage) onCachedPage(path);
        PageHooks::OpenCachedPage(path);
    }
    std::function<bool(const std::string&)> onRequest;
    std::function<void(const std::string&)> onCachedPage;
    // Input fields edit themselves; the engine reads and changes them through these.
    void SendKeyToControl(CControl* control, std::uint32_t message, std::uint32_t key) override {
        if (CControlInput* input = asInput(control)) return input->HandlePageKey(message, key);
        if (auto* box = dynamic_cast<CControlCheckbox*>(control)) return box->HandlePageKey(message, key);
        if (auto* radio = dynamic_cast<CControlRadio*>(control)) return radio->HandlePageKey(message, key);
        if (auto* combo = dynamic_cast<CControlCombobox*>(control)) return combo->HandlePageKey(message, key);
        if (auto* select = dynamic_cast<CControlSelect*>(control)) return select->HandlePageKey(message, key);
    }
    bool ComboDroppedDown(CControl* control) override {
        auto* combo = dynamic_cast<CControlCombobox*>(control);
        return combo && combo->DroppedDown();
    }
    std::string InputText(CControl* control) override {
        CControlInput* input = asInput(control);
        return input ? input->EditText() : std::string();
    }
    void SetInputText(CControl* control, const std::string& text) override {
        if (CControlInput* input = asInput(control)) {
            input->SetEditText(text);
            // Set from outside, the text counts as not yet validated.
            input->validated = false;
        }
    }
    // A control that is not an input counts as being at both the start and the end.
    bool CaretAtStart(CControl* control) override {
        CControlInput* input = asInput(control);
        return !input || input->CaretAtStart();
    }
    bool CaretAtEnd(CControl* control) override {
        CControlInput* input = asInput(control);
        return !input || input->CaretAtEnd();
    }
    void SelectAll(CControl* control) override {
        if (CControlInput* input = asInput(control)) input->SelectAllText();
    }

  private:
    // The kind is checked before the cast; null or another kind gives null.
    static CControlInput* asInput(CControl* control) {
        return control && control->kind == kKindInput ? dynamic_cast<CControlInput*>(control) : nullptr;
    }
    CTovikBrowserDlg* window_;
};

// What input fields ask of the scripts: their listeners, and a pending request stops a completion
// early.
class ShellInputHooks : public ScriptInputHooks {
  public:
    // True while either a URL request or a focus request from a script is outstanding.
    bool ScriptRequestPending() override { return JSRequest_UrlRequested() || JSRequest_FocusRequested(); }
};

// The main window's views as sub-page holders use them.
class ShellSubPageViews : public SubPageViews {
  public:
    explicit ShellSubPageViews(CTovikBrowserDlg* window) : window_(window) {}

    QWidget* View(int index) override { return window_ ? window_->View(index) : nullptr; }
    QWidget* RenewPopupView() override {
        CTovikBrowserView* popup = window_ ? window_->View(kPopup) : nullptr;
        if (!popup) return nullptr;
        // The one popup view starts each sub-page or dialog as a new one would: hidden, framed,
        // at the top.
        popup->hide();
        // The view is hidden first, then framed and scrolled, so the new content is not shown in
        // the old state.
        popup->SetFramed(true);
        popup->ScrollTo(0);
        return popup;
    }
    void SetFramed(int index, bool framed) override {
        if (CTovikBrowserView* view = window_ ? window_->View(index) : nullptr) view->SetFramed(framed);
    }
    void Layout() override {
        if (window_) window_->RelayoutViews();
    }

  private:
    CTovikBrowserDlg* window_;
};

// What page actions ask of the shell: the data icon, the state of the link, the script error box.
class ShellActionHooks : public pageaction::ActionHooks {
  public:
    ShellActionHooks(CTovikShellParts* parts, CTovikBrowserDlg* window) : parts_(parts), window_(window) {}

    void ShowDataIcon(const std::string& value) override {
        if (window_) window_->Configuration().SetValue("taskbar.data", value);
        // The task bar redraws from the configuration once it exists.
    }
    bool RequestRunning() override { return parts_->RequestRunning(); }
    // Blocks the calling thread for the whole wait.
    void Wait(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
    void ShowScriptError(const std::string& title, const std::string& text) override {
        // The text is widened with a limit of twice kValueBytes.
        parts_->ShowWarning(QString::fromStdString(title), tovik::ToWide(text, pageaction::kValueBytes * 2));
    }

  private:
    CTovikShellParts* parts_;
    CTovikBrowserDlg* window_;
};

// What button clicks ask of the shell: questions and boxes on the main window, through its seams.
class ShellButtonHooks : public ButtonHooks {
  public:
    ShellButtonHooks(CTovikShellParts* parts, CTovikBrowserDlg* window) : parts_(parts), window_(window) {}

    // The block state is set to 1 for the question and then restored to what it was, not to 0, so
    // an outer state survives.
    bool AskYesNo(const QString& title, const QString& text) override {
        if (!window_) return ButtonHooks::AskYesNo(title, text);
        const int before = UiBlockState();
        SetUiBlockState(1);
        const bool yes = window_->AskYesNo(title, text);
        SetUiBlockState(before);
        return yes;
    }
    void ShowMessage(const QString& title, const QString& text) override { parts_->ShowWarning(title, text); }
    bool OfferClickToScript(CControlButton* button) override { return scriptlisteners::OfferClick(button); }
    bool OfferMenuClick(CControl* menu, int index) override {
        return scriptlisteners::OfferMenuClick(menu, index);
    }
    QString ExitQuestion() override { return parts_->MessageText(shell::InputRouter::kExitQuestion); }
    void HandToBatchMode(CControlButton* button) override {
        // Without a batch handler, for example off the window thread or without a link, the
        // command is dropped.
        if (CBatchHandler* batch = parts_->Batch()) batch->OnCommand(button);
    }

  private:
    CTovikShellParts* parts_;
    CTovikBrowserDlg* window_;
};

}  // namespace

CTovikShellParts::CTovikShellParts() {
    jssqlutil::Register();  // before the script host starts: the class lives on the engine global
}

// Without shared data nothing opens. A failed open only logs, and LocalData is still created and
// installed.
void CTovikShellParts::OpenDatabase() {
    SharedData* shared = SharedData::Instance();
    if (!shared) return;
    if (!data::LocalDb_Open(shared->CacheFolder()))
        qWarning("TovikBrowser: the local database %s%s could not be opened", shared->CacheFolder().c_str(),
                 data::kLocalDbFile);
    data::RemoveLeftoverWrites(shared->CacheFolder());  // of table writes that a kill cut short
    localData_ = std::make_unique<data::LocalData>(shared->CacheFolder());
    data::LocalData::Install(localData_.get());
}

// The global slot is emptied before LocalData is freed, so the slot never points at a freed
// object.
void CTovikShellParts::CloseDatabase() {
    if (localData_) data::LocalData::Install(nullptr);
    data::LocalDb_Close();
    localData_.reset();
}

// Each global slot is emptied only if this object filled it, checked through the matching member.
CTovikShellParts::~CTovikShellParts() {
    if (localData_) data::LocalData::Install(nullptr);
    if (pageHooks_) PageHooks::Install(nullptr);
    if (actionHooks_) pageaction::ActionHooks::Install(nullptr);
    if (subPageViews_) CControlSubxml::InstallViews(nullptr);
    if (buttonHooks_) ButtonHooks::Install(nullptr);
    if (inputHooks_) {
        InputHooks::Install(nullptr);
        JSRequest_SetBarcodeEntry(nullptr);
    }
    if (choiceHooks_) ChoiceHooks::Install(nullptr);
}

// A non-zero code from InitEngine stops init before any hook is installed, and that code is
// returned.
std::uint32_t CTovikShellParts::InitPageEngine() {
    // The engine's objects live on the window thread; start-up runs on its own.
    std::uint32_t code = 0;
    // Captures by reference: `code` is read after the call, so the result is whatever init stored
    // there.
    auto init = [&] {
        code = CTovikPage::InitEngine();
        if (code) return;
        cachedpage::InstallLoader();
        auto pageHooks = std::make_unique<ShellPageHooks>(window_);
        // Reads batch_ directly instead of calling Batch, so before a handler exists every request
        // is sent normally.
        pageHooks->onRequest = [this](const std::string& address) {
            CBatchHandler* batch = batch_.get();
            // The batch is named after the page that makes the records.
            CTovikPage* page = CTovikPage::Current();
            const std::string name = page && !page->name.empty() ? page->name : CTovikPage::LastPageName();
            return batch && batch->Active() && batch->StoreRequest(address, name);
        };
        // Cached pages are noted only while a batch handler exists.
        pageHooks->onCachedPage = [this](const std::string& path) {
            if (batch_) batch_->NoteCachedPage(path);
        };
        pageHooks_ = std::move(pageHooks);
        // The hook object stays owned by pageHooks_; the slot holds only its raw pointer.
        PageHooks::Install(pageHooks_.get());
        actionHooks_ = std::make_unique<ShellActionHooks>(this, window_);
        pageaction::ActionHooks::Install(actionHooks_.get());
        buttonHooks_ = std::make_unique<ShellButtonHooks>(this, window_);
        ButtonHooks::Install(buttonHooks_.get());
        inputHooks_ = std::make_unique<ShellInputHooks>();
        InputHooks::Install(inputHooks_.get());
        choiceHooks_ = std::make_unique<ScriptChoiceHooks>();
        ChoiceHooks::Install(choiceHooks_.get());
        JSRequest_SetBarcodeEntry(&CControlInput::ScriptBarcodeEntry);
    };
    if (window_)
        window_->RunOnWindowThread(init);
    else
        init();
    return code;
}

std::uint32_t CTovikShellParts::FillControlPools() {
    RegisterControlKinds();
    SetControlConfig(window_ ? &window_->Configuration() : nullptr);
    // A message page's text is compared with the server texts as the message centre has them.
    CControlMessage::SetEntryTexts([](std::uint32_t code) {
        // Message pages compare against the Japanese texts, fetched with the flag false, unlike
        // MessageText below.
        return comm::GetMessageText(code, false, comm::MessageLanguage::Japanese);
    });
    if (window_) {
        CTovikPage::SetMainView(window_->View(0));
        subPageViews_ = std::make_unique<ShellSubPageViews>(window_);
        CControlSubxml::InstallViews(subPageViews_.get());
        // A double click toggles the current page's image view.
        window_->View(0)->onDoubleClick = [](QPoint) {
            if (CTovikPage* page = CTovikPage::Current()) page->ToggleImageView();
        };
        // A swipe becomes a key-down followed by a key-up of that key, with Ctrl not held.
        window_->View(0)->onSwipeKey = [this](std::uint32_t key) {
            OnPageKey(platform::WM_KEYDOWN, key, false);
            OnPageKey(platform::WM_KEYUP, key, false);
        };
    }
    // The pool is filled for view 0, or with no view when there is no window.
    return ControlFactory::Fill(window_ ? window_->View(0) : nullptr, 0, 0);
}

platform::LRESULT CTovikShellParts::OnFillPool(platform::WPARAM kind, platform::LPARAM argument) {
    return static_cast<platform::LRESULT>(
        ControlFactory::Fill(nullptr, static_cast<int>(kind), static_cast<int>(argument)));
}

// Returns false without shared data, for an address that is not cached, or when PathFor refuses
// the path; only the refusal is logged.
bool CTovikShellParts::OpenStartPage(const std::string& address) {
    SharedData* shared = SharedData::Instance();
    if (!shared || !cachedpage::IsCachedAddress(address)) return false;
    const platform::SafePath path = cachedpage::PathFor(address, shared->CacheFolder());
    if (!path.ok) {
        qWarning("TovikBrowser: start page %s refused: %s", address.c_str(), path.error.c_str());
        return false;
    }
    tovtrace::CachedPageOpened(path.path);
    cachedpage::LoadAndShow(path.path, window_);
    return true;
}

bool CTovikShellParts::OnPageKey(std::uint32_t message, std::uint32_t virtualKey, bool ctrlHeld) {
    CTovikPage* page = CTovikPage::Current();
    // Without a page, every key except Return is reported as handled.
    if (!page) return virtualKey != platform::VK_RETURN;
    return page->HandleKey(message, virtualKey, ctrlHeld) != 0;
}

void CTovikShellParts::ReleaseCurrentPage() {
    CTovikPage::Release(CTovikPage::Current());
}

void CTovikShellParts::ReleasePageEngine() {
    // The engine is released first; each global slot is then emptied before the object it points
    // at is freed.
    CTovikPage::ReleaseEngine();
    CControlSubxml::InstallViews(nullptr);
    subPageViews_.reset();
    PageHooks::Install(nullptr);
    pageHooks_.reset();
    pageaction::ActionHooks::Install(nullptr);
    actionHooks_.reset();
    ButtonHooks::Install(nullptr);
    buttonHooks_.reset();
    InputHooks::Install(nullptr);
    JSRequest_SetBarcodeEntry(nullptr);
    inputHooks_.reset();
    ChoiceHooks::Install(nullptr);
    choiceHooks_.reset();
}

void CTovikShellParts::ReleaseControlFactory() {
    // A signal still playing ends before the device object goes.
    hintplayer::Stop();
    // The entry-text function goes before the factory is destroyed, and the control configuration
    // last.
    CControlMessage::SetEntryTexts(nullptr);
    ControlFactory::Destroy();
    SetControlConfig(nullptr);
}

QString CTovikShellParts::MessageText(std::uint32_t code) {
    return QString::fromStdString(comm::GetMessageText(code, true));
}

std::uint32_t CTovikShellParts::CreateServerLink() {
    link_ = std::make_unique<ServerCommunication>();
    // The link calls this hook from its worker, so the page name comes from the locked copy that
    // SubmitRequest stores.
    link_->SetLogHook([this](const char* event) { LogActivity(LogPageName(), event); });
    link_->SetIdleHook([] {
        if (SharedData* shared = SharedData::Instance()) shared->SetIdleFlag(true);
    });
    return 0;
}

std::string CTovikShellParts::LogPageName() {
    // The copy is returned under the lock because the link's worker reads it while SubmitRequest
    // writes it.
    std::lock_guard<std::mutex> lock(logPageMutex_);
    return logPage_;
}

std::uint32_t CTovikShellParts::InitServerLink() {
    return link_ ? link_->Start() : 0;
}

void CTovikShellParts::ConnectServerLink(const std::string& address, int port) {
    if (!link_) return;
    // A port outside 1..65535 becomes 0. The request index restarts for the new server.
    link_->SetServer(address, static_cast<std::uint16_t>(port > 0 && port < 65536 ? port : 0));
    if (SharedData* shared = SharedData::Instance()) shared->ResetRequestIndex();
}

void CTovikShellParts::DeleteServerLink() {
    // The batch handler holds a raw pointer to the link, so it is closed before the link stops.
    CloseBatch();
    if (!link_) return;
    link_->Stop();
    link_.reset();
}

platform::LRESULT CTovikShellParts::OnRequestPage(platform::WPARAM wParam, platform::LPARAM text) {
    SharedData* shared = SharedData::Instance();
    if (!link_ || !shared) return 0;
    // wParam 1 starts a new request from `text`, and anything else resends request_. A separator
    // is added so that queries can follow: "a.cgi" becomes "a.cgi?" and "a.cgi?x=1" becomes
    // "a.cgi?x=1&". A null or empty address gives "?".
    if (wParam == 1) {
        const char* address = reinterpret_cast<const char*>(text);
        request_ = address && *address ? address : "";
        request_ += request_.find('?') == std::string::npos ? "?" : "&";
        // A new request: the one-time retries of the error policy may run again.
        addressRetried_ = false;
        requestFailed_ = false;
        resolverRetried_ = false;
    } else if (request_.empty()) {
        return 0;  // nothing to resend
    }
    // The system variables go with every request; the start parameters with the first of a run.
    std::string full = request_ + shared->BuildSystemQuery();
    // Only on the run's first request, IniParam is appended, with '&' added unless it already
    // starts with one.
    if (shared->RequestIndex() == 1 && window_) {
        const std::string extra = window_->Configuration().Value("IniParam");
        if (IsSetValue(extra)) full += (extra.front() == '&' ? "" : "&") + extra;
    }
    sending_ = full;
    // 41 attempts: SubmitRequest retries while more than one attempt is left, so a busy link gets
    // up to 40 more submissions, busyRetryMs apart.
    SubmitRequest(41);
    return 0;
}

platform::LRESULT CTovikShellParts::OnRunAction(platform::WPARAM control, platform::LPARAM event) {
    int number = 0;
    // The posted pair is resolved again, so a control released in the meantime yields null.
    CControl* target = RunActionControl(control, event, &number);
    if (!target) return 0;  // released or reused since the post
    auto* page = dynamic_cast<CTovikPage*>(target->page);
    // The action runs on the control's own page, or on the current page if the control has none.
    if (!page) page = CTovikPage::Current();
    if (!page) return 0;
    return page->RunAction(target, target->actionText, number) ? 1 : 0;
}

platform::LRESULT CTovikShellParts::OnScriptCallback(platform::WPARAM kind, platform::LPARAM record) {
    return static_cast<platform::LRESULT>(JSRequest_Dispatch(window_, platform::UM_SCRIPT_CALLBACK, kind,
                                                             reinterpret_cast<JSRequest*>(record)));
}

platform::LRESULT CTovikShellParts::OnButtonAction(platform::WPARAM generation, platform::LPARAM control) {
    // The pause lets the press that asked for it finish first.
    QThread::msleep(buttonActionPauseMs);
    // Generation and control are resolved together, so a stale post finds no button.
    auto* button = dynamic_cast<CControlButton*>(ButtonActionControl(generation, control));
    if (!button) return 0;  // released or reused since the post
    button->Click();
    return 1;
}

bool CTovikShellParts::RequestRunning() const {
    // True only while the link's worker reports kWorking.
    return link_ && link_->WorkerState() == ServerCommunication::kWorking;
}

void CTovikShellParts::ShowWarning(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, window_);
    // The box's modal run may change the block state, so it is restored afterwards.
    const int before = UiBlockState();
    RunModal(box);
    SetUiBlockState(before);
}

void CTovikShellParts::SubmitRequest(int attemptsLeft) {
    SharedData* shared = SharedData::Instance();
    if (!link_ || !shared) return;
    {
        // The link logs from its worker, which must not read the page engine.
        std::lock_guard<std::mutex> lock(logPageMutex_);
        logPage_ = CTovikPage::LastPageName();
    }
    ServerRequest request;
    request.text = sending_;
    request.type = ServerRequest::kPage;
    // The request number is at least 1, even while the shared index is 0.
    request.requestNumber = std::max<std::uint32_t>(shared->RequestIndex(), 1);
    // QPointer turns null when the window is destroyed; the callback checks it before queueing
    // anything.
    QPointer<CTovikBrowserDlg> window = window_;
    // Shared by every call of this request's callback. It starts at -1, so the first phase is
    // always shown.
    auto lastPhase = std::make_shared<std::atomic<int>>(-1);
    request.callback = [this, window, lastPhase](std::uintptr_t user, int error, int phase,
                                                 const LinkStatus& status) {
        // On the link's worker: the window thread does the rest. Queued calls die with the window.
        if (!window) return;
        // On error, the failure is copied by value into the queued call.
        if (error) {
            tovtrace::RequestResult(status.code);
            const Failure failure{status.code, status.server, status.cause};
            QMetaObject::invokeMethod(
                window, [this, user, failure] { OnRequestFailed(user, failure); }, Qt::QueuedConnection);
            return;
        }
        // Phase 5 ends the request: either a page is shown or a failure is reported.
        if (phase == 5) {
            if (status.kind != LinkStatus::kPage || !status.page) {
                // No page came: the request still ends with a report, never in silence.
                const std::uint32_t code = ServerCommunication::kUnexpectedData;
                tovtrace::RequestResult(code);
                const Failure failure{code, {}, ServerCommunication::FailureCause(code)};
                QMetaObject::invokeMethod(
                    window, [this, user, failure] { OnRequestFailed(user, failure); }, Qt::QueuedConnection);
                return;
            }
            tovtrace::RequestResult(0);
            QMetaObject::invokeMethod(
                window,
                [this] {
                    HideStatusBar();
                    requestFailed_ = false;
                    // The server answers again: requests stored meanwhile go now.
                    if (CBatchHandler* batch = Batch()) batch->ServerAnswered();
                },
                Qt::QueuedConnection);
            // The request index advances right away on the worker, before the queued status reset
            // runs.
            if (SharedData* data = SharedData::Instance()) data->AdvanceRequestIndex();
            CTovikPage::PostShowPage(window, status.page);
            return;
        }
        // The link reports many steps of a phase; the status bar shows each phase once.
        if (phase < 0 || phase > 4 || lastPhase->exchange(phase) == phase) return;
        // At phase 2, barcode input is forbidden on the device now, and the window's
        // reconnectPending is cleared in the queued call.
        if (phase == 2) {
            if (SharedData* data = SharedData::Instance())
                if (CPerix* device = data->Perix()) device->Barcode_Forbidden();
        }
        QMetaObject::invokeMethod(
            window,
            [this, window, phase] {
                // Both tables are indexed by phase 0..4; the texts come from MessageText.
                static constexpr std::uint32_t kTexts[] = {0x3A0000, 0x360000, 0x370000, 0x380000, 0x390000};
                static constexpr std::uint16_t kPercents[] = {10, 20, 20, 40, 70};
                if (phase == 2) window->reconnectPending = false;
                SetStatusTextAndPercent(MessageText(kTexts[phase]), kPercents[phase]);
            },
            Qt::QueuedConnection);
    };
    tovtrace::RequestSent(request.type, request.requestNumber, request.text);
    const std::uint32_t result = link_->Submit(request);
    // The timer uses window_ as its context, so a pending retry dies with the window.
    if (result == ServerCommunication::kBusy && attemptsLeft > 1) {
        // The link is still answering the last request: hand over again shortly.
        QTimer::singleShot(busyRetryMs, window_, [this, attemptsLeft] { SubmitRequest(attemptsLeft - 1); });
    } else if (result != 0) {
        // Given up (busy to the end, or not running): the request ends with a report.
        tovtrace::RequestResult(result);
        OnRequestFailed(0, Failure{result, {}, ServerCommunication::FailureCause(result)});
    }
}

// The failure is kept in failure_, and requestFailed_ lets StartBatchMode keep the request. Only a
// link failure with a usable cached fallback on the current page avoids the error message.
void CTovikShellParts::OnRequestFailed(std::uintptr_t detail, const Failure& failure) {
    const std::uint32_t code = failure.code;
    requestFailed_ = true;
    failure_ = failure;
    // A page that named a cached fallback stands in for a server that cannot be reached.
    CTovikPage* page = CTovikPage::Current();
    SharedData* shared = SharedData::Instance();
    // IsLinkFailure decides which codes may use the fallback.
    if (shell::IsLinkFailure(code) && page && shared && cachedpage::IsCachedAddress(page->fallbackPage)) {
        const platform::SafePath path = cachedpage::PathFor(page->fallbackPage, shared->CacheFolder());
        if (path.ok) {
            HideStatusBar();
            PageHooks::Get().OpenCachedPage(path.path);
            return;
        }
    }
    platform::PostMessage(window_, platform::UM_COMM_ERROR, detail, static_cast<platform::LPARAM>(code));
}

// Created lazily. It returns null without a link, shared data or a window, or off the window
// thread; once made, it is returned from any thread.
CBatchHandler* CTovikShellParts::Batch() {
    if (batch_) return batch_.get();
    SharedData* shared = SharedData::Instance();
    if (!link_ || !shared || !window_ || QThread::currentThread() != window_->thread()) return nullptr;
    CBatchHandler::Shell shell;
    shell.window = window_;
    shell.link = link_.get();
    shell.cacheFolder = shared->CacheFolder();
    shell.askCommError = [this](std::uint32_t code) { return AskBatchError(code); };
    // The lambda captures the Config pointer, not the window.
    Config* config = &window_->Configuration();
    shell.configValue = [config](const std::string& key) { return config->Value(key); };
    shell.warn = [this](const QString& title, const QString& text) { ShowWarning(title, text); };
    // Batch uploads are requests like any other in the trace.
    shell.traceRequest = [](std::uint32_t index, const std::string& text) {
        tovtrace::RequestSent(ServerRequest::kPage, index, text);
    };
    shell.traceResult = [](std::uint32_t code) { tovtrace::RequestResult(code); };
    shell.traceEvent = [](const std::string& what, const std::string& detail) {
        tovtrace::Line("batch")
            .Add("what", what.c_str())
            .Add("detail", QString::fromStdString(detail))
            .Write();
    };
    batch_ = std::make_unique<CBatchHandler>(std::move(shell));
    return batch_.get();
}

bool CTovikShellParts::HasInterruptedBatch() {
    SharedData* shared = SharedData::Instance();
    // A pending batch is found through "batch.rst" in the cache folder.
    const bool pending = shared && batch::BatchFile::HasPending(shared->CacheFolder() + "batch.rst");
    // What the look found (a damaged record set aside, a file kept) is told once the window runs.
    const std::vector<std::string> reports = batch::TakeReports();
    // The reports are copied into the queued call and shown once the window's loop runs, each
    // traced and shown as a warning.
    if (window_ && !reports.empty())
        QMetaObject::invokeMethod(
            window_,
            [this, reports] {
                for (const std::string& report : reports) {
                    tovtrace::Line("batch")
                        .Add("what", "report")
                        .Add("detail", QString::fromStdString(report))
                        .Write();
                    ShowWarning(QStringLiteral("TovikBrowser"), QString::fromStdString(report));
                }
            },
            Qt::QueuedConnection);
    return pending;
}

void CTovikShellParts::ResumeBatch() {
    // The pending requests go at once; a server that does not answer brings the error dialog,
    // whose answers lead to the pending notice or the batch menu.
    auto resume = [this] {
        if (CBatchHandler* batch = Batch()) batch->StartBatchUpload(false);
    };
    // Batch only creates the handler on the window thread, so calls from other threads are queued
    // there.
    if (window_ && QThread::currentThread() != window_->thread())
        QMetaObject::invokeMethod(window_, resume, Qt::QueuedConnection);
    else
        resume();
}

void CTovikShellParts::StartBatchMode(bool keepFailedRequest) {
    // The request that failed, when it carried values: the entry must not be typed again.
    std::string failed;
    // Only a request that failed is kept. Trailing '?' and '&' are stripped, and it is kept only
    // if a query remains: "a.cgi?x=1&" becomes "a.cgi?x=1", while "a.cgi?" becomes "a.cgi" and is
    // dropped.
    if (keepFailedRequest && requestFailed_) {
        failed = request_;
        while (!failed.empty() && (failed.back() == '?' || failed.back() == '&')) failed.pop_back();
        const std::size_t question = failed.find('?');
        if (question == std::string::npos || question + 1 == failed.size()) failed.clear();
    }
    auto start = [this, failed] {
        HideStatusBar();
        // Input is unblocked before the batch takes over.
        SetUiBlockState(0);
        CBatchHandler* batch = Batch();
        if (!batch) return;
        CTovikPage* current = CTovikPage::Current();
        if (!failed.empty()) {
            request_.clear();  // stored: a later resend must not send it as well
            requestFailed_ = false;
            batch->EnterAfterFailure(
                failed, current && !current->name.empty() ? current->name : CTovikPage::LastPageName(),
                current);
        } else {
            batch->Enter(current);
        }
    };
    if (window_ && QThread::currentThread() != window_->thread())
        QMetaObject::invokeMethod(window_, start, Qt::QueuedConnection);
    else
        start();
}

void CTovikShellParts::CloseBatch() {
    // Close runs before the handler is destroyed.
    if (!batch_) return;
    batch_->Close();
    batch_.reset();
}
