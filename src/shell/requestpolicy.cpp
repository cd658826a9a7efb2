// What the main window does when a request fails, and the dialogs it runs for the user: the
// communication-error policy, the settings menu and its dialogs, About, the notice page and the
// resume worker.

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <algorithm>
#include <set>
#include <thread>

#include "comm/batchhandler.h"
#include "comm/dlgaboutbrowser.h"
#include "comm/dlgerrmessage.h"
#include "comm/dlgsettings.h"
#include "comm/servercommunication.h"
#include "controls/controlmessage.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controls/infostatusbar.h"
#include "page/controlfactory.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/parkedworker.h"
#include "platform/resolver.h"
#include "platform/singleinstance.h"
#include "reader/cachedpage.h"
#include "shell/commpolicy.h"
#include "shell/perixloader.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikconfig.h"
#include "shell/tovikshellparts.h"
#include "shell/tovtrace.h"

namespace {

// The addresses a name resolves to, sorted, so two lookups can be compared.
std::set<std::string> Resolve(const std::string& host) {
    // A name that does not resolve gives an empty set, and two empty lookups compare equal.
    const std::vector<std::string> addresses = platform::ResolveIPv4(host);
    return {addresses.begin(), addresses.end()};
}

}  // namespace

// Without a window the context stays default. The save hook captures the configuration, not the
// window.
comm::DialogContext CTovikShellParts::MakeDialogContext() {
    comm::DialogContext context;
    if (!window_) return context;
    Config* config = &window_->Configuration();
    context.device = window_->Device();
    context.config = config;
    context.saveConfig = [config] { config->Save(); };
    context.askYesNo = tovtrace::AskYesNo;
    return context;
}

// The UI is blocked before the dialog runs; each caller here sets the state back to 0 afterwards.
// A set runDialog hook replaces exec.
int CTovikShellParts::RunModal(QDialog& dialog) {
    SetUiBlockState(1);
    const int result =
        tovtrace::RunDialog(dialog, [&] { return runDialog ? runDialog(dialog) : dialog.exec(); });
    return result;
}

void CTovikShellParts::Resend() {
    // Posted, so the request is made again only after the current handler has returned.
    platform::PostMessage(window_, platform::UM_REQUEST_PAGE, 0, 0);
}

void CTovikShellParts::Reconnect(const std::string& host, int port) {
    // The request in hand goes again with its own index: only the target changes.
    if (link_) link_->SetServer(host, static_cast<std::uint16_t>(port > 0 && port < 65536 ? port : 0));
}

platform::LRESULT CTovikShellParts::OnCommError(platform::WPARAM detail, platform::LPARAM lParam) {
    if (!window_) return 0;
    CTovikBrowserDlg& window = *window_;
    const auto code = static_cast<std::uint32_t>(lParam);
    tovtrace::Error(code, detail);
    // During a close the failure is not reported; the close goes on.
    if (window.closeRequested) {
        SetUiBlockState(0);
        platform::PostMessage(window_, platform::WM_CLOSE);
        return 0;
    }
    // A remedy below has already set the flag and resent. Its failure is reported at once, so each
    // failure cycle tries at most one adapter remedy.
    if (window.reconnectPending) {
        window.reconnectPending = false;
        return ReportError(detail, code);
    }
    Config& config = window.Configuration();
    SharedData* shared = SharedData::Instance();
    CPerix* device = window.Device();
    const std::string server = config.Text(cfg::ServerAddress);
    if ((code == shell::kConnectFailed || code == shell::kConnectRefused) && device) {
        // A radio that is off and cannot be switched over gets one more try.
        AdapterStatus status{};
        SignalStrength strength{};
        // The retry happens only when the WLAN status can be read, the adapter is not connected
        // and the switch call returns nonzero.
        if (device->Network_GetAdapterStatus(ADAPTER_WLAN, &status, &strength) == 0 &&
            status != ADAPTER_CONNECTED && device->Network_WWanToWLan() != 0) {
            window.reconnectPending = true;
            Resend();
            return 0;
        }
        // Only for a server that is not local, and only when the WWAN status query fails.
        if (!tovik::IsLocalAddress(server) &&
            device->Network_GetAdapterStatus(ADAPTER_WWAN, &status, &strength) != 0) {
            // A device without a mobile adapter (a desktop) answers "not available" to the switch
            // as well: there is nothing to switch, and the policy goes on to the other remedies.
            const bool switched = device->Network_SwitchAdapter(ADAPTER_WWAN, 1) == 0;
            // When the switch succeeds there is a 5-second pause before the further switch call,
            // and a retry follows only if that call returns nonzero.
            if (switched) QThread::msleep(5000);
            if (device->Network_WLanToWWan() != 0 && switched) {
                window.reconnectPending = true;
                Resend();
                return 0;
            }
        }
        const std::string configured = config.Value("_ui");
        // Tried once per object: addressRetried_ is set here and not cleared in this file.
        if (shared && !addressRetried_ && IsSetValue(configured) && shared->TerminalAddress() != configured) {
            addressRetried_ = true;
            Resend();
            return 0;
        }
        // Once per object too. The name is looked up, the resolver cache is flushed three times
        // and it is looked up again. Only an unchanged set leads to a reconnect and resend; a
        // changed set falls through to the alternates.
        if (config.Number(cfg::Dns_Retry) == 2 && !resolverRetried_) {
            resolverRetried_ = true;
            const std::set<std::string> before = Resolve(server);
            for (int i = 0; i < 3; ++i) platform::FlushResolverCache();
            if (before == Resolve(server)) {
                Reconnect(server, config.Number(cfg::ServerPort));
                Resend();
                return 0;
            }
        }
    }
    if (shell::IsCommunicationFailure(code)) {
        shell::ServerEndpoint alternate;
        // The alternates are taken in order. alternateIndex moves one on per failure until a key
        // is empty or its value does not parse, and then the error is reported.
        const std::string key = shell::AlternateServerKey(window.alternateIndex);
        if (!key.empty() && shell::ParseAlternateServer(config.Value(key), &alternate)) {
            Reconnect(alternate.host, alternate.port);
            ++window.alternateIndex;
            Resend();
            return 0;
        }
    }
    return ReportError(detail, code);
}

platform::LRESULT CTovikShellParts::ReportError(std::uintptr_t detail, std::uint32_t code) {
    CTovikBrowserDlg& window = *window_;
    // A message page's own words go with its report (taken even when an error page shows instead).
    std::string postedText;
    // Taking the text clears it, so it is taken even when an error page is shown instead of the
    // dialog.
    if (code == CControlMessage::kUnknownText || code == CControlMessage::kUpdateFailed)
        postedText = CControlMessage::TakePostedText(code);
    Config& config = window.Configuration();
    SharedData* shared = SharedData::Instance();
    if (shared) shared->ShowHint(10);
    HideStatusBar();
    if (window.alternateIndex > 0) {
        // Alternates are tried from the configured server again at the next failure, so a retry
        // after this report goes to the configured server first.
        window.alternateIndex = 0;
        // The reconnect to the configured server happens now, so the retry that follows the report
        // goes there.
        Reconnect(config.Text(cfg::ServerAddress), config.Number(cfg::ServerPort));
    }
    if (shared && (code >> 16) == 0x24) shared->StepBackRequestIndex();

    const std::string errorPage = config.Value("ErrorPage");
    // An error page replaces the dialog. It opens in the current page, or from the cache when no
    // page exists, and then only if the path is valid.
    if (IsSetValue(errorPage) && shared) {
        SetUiBlockState(0);
        const std::string address = shell::ErrorPageAddress(errorPage);
        if (CTovikPage* page = CTovikPage::Current()) {
            page->Goto(address);
        } else {
            const platform::SafePath path = cachedpage::PathFor(address, shared->CacheFolder());
            if (path.ok) PageHooks::Get().OpenCachedPage(path.path);
        }
        return 0;
    }
    if (shared) shared->AdvanceRequestIndex();

    const bool cached = shared && shell::CachedPagesExist(shared->CacheFolder());
    comm::CDlgErrMessage dialog(MakeDialogContext(), window_);
    dialog.text = shell::ErrorDialogText(code, detail);
    // Without a text for the code the dialog gets the code itself.
    if (dialog.text.isEmpty()) dialog.code = code;
    // Server and cause are attached only when the failure recorded for this same code is the one
    // being reported. The record is then cleared so it cannot attach to a later error.
    if (failure_.code == code) dialog.details = shell::ErrorDialogDetails(failure_.server, failure_.cause);
    if (!postedText.empty()) dialog.details = tovik::ToWide(postedText, CControlMessage::kDetailBytes * 2);
    failure_ = Failure();
    for (std::uint32_t i = 0; i < window.exitSequence.length; ++i)
        dialog.exitSequence.push_back(window.exitSequence.keys[i]);
    dialog.onClose = [] {
        if (CTovikPage* page = CTovikPage::Current()) page->RestoreFocus();
    };
    const std::string f2Address = config.Value("F2URLSetting");
    // Network start-up and FTP failures offer at most batch mode: for network start-up only when
    // cached pages exist, and never for FTP.
    if (code == shell::kNetworkInitFailed || code == shell::kFtpFailed) {
        dialog.showBatchMode = code == shell::kNetworkInitFailed && cached;
    } else if (detail == 1) {
        dialog.showRetry = false;
        dialog.showSetServer = false;
    } else {
        // Retry is hidden when Error_F1_Key holds the invalid value.
        dialog.showRetry = config.Value("Error_F1_Key") != kInvalidValue;
        dialog.showBatchMode = cached;
    }

    // A dialog that does not prepare counts as a batch-mode answer, which after a network start-up
    // failure continues offline.
    int answer = comm::CDlgErrMessage::kBatchMode;
    if (dialog.Prepare()) answer = RunModal(dialog);
    SetUiBlockState(0);
    if (window.closeRequested) {
        platform::PostMessage(window_, platform::WM_CLOSE);
        return answer;
    }
    // An FTP failure ends here whatever the answer.
    if (code == shell::kFtpFailed) return answer;
    if (code == shell::kNetworkInitFailed) {
        if (answer == comm::CDlgErrMessage::kBatchMode) {
            // The start-up that stopped at the network finishes its last step for offline work.
            window.ContinueOffline();
            StartBatchMode();
        } else
            platform::PostMessage(window_, platform::WM_CLOSE);
        return answer;
    }
    switch (answer) {
        case comm::CDlgErrMessage::kRetry:
            Resend();
            break;
        case comm::CDlgErrMessage::kClose:
            if (shared) shared->AdvanceRequestIndex();
            if (IsSetValue(f2Address)) {
                // The posted pointer is read only when the message is handled, after this function
                // returns. Static storage keeps the text alive until then.
                static std::string f2Request;
                f2Request = f2Address;
                platform::PostMessage(window_, platform::UM_REQUEST_PAGE, 1,
                                      reinterpret_cast<platform::LPARAM>(f2Request.c_str()));
            }
            break;
        case comm::CDlgErrMessage::kSetServer:
            platform::PostMessage(window_, platform::UM_SETTINGS, 0, 0);
            break;
        case comm::CDlgErrMessage::kBatchMode:
            StartBatchMode(true);
            break;
        case comm::CDlgErrMessage::kExit:
            platform::PostMessage(window_, platform::WM_CLOSE);
            break;
        default:
            break;
    }
    return answer;
}

int CTovikShellParts::AskBatchError(std::uint32_t code) {
    // Without a window the pending notice is shown.
    if (!window_) return batch::kShowPending;
    CTovikBrowserDlg& window = *window_;
    HideStatusBar();
    if (SharedData* shared = SharedData::Instance()) shared->ShowHint(10);
    comm::CDlgErrMessage dialog(MakeDialogContext(), window_);
    // The dialog always offers batch mode here.
    dialog.text = shell::ErrorDialogText(code, 2);
    if (dialog.text.isEmpty()) dialog.code = code;
    dialog.showBatchMode = true;
    // The answers keep their numbers: retry, the pending notice, retry, the batch menu.
    int answer = comm::CDlgErrMessage::kBatchMode;
    if (dialog.Prepare()) answer = RunModal(dialog);
    SetUiBlockState(0);
    if (answer == comm::CDlgErrMessage::kExit || window.closeRequested) {
        platform::PostMessage(window_, platform::WM_CLOSE);
        return batch::kShowPending;
    }
    // Answers 0 to 3 are returned as they are; anything else becomes the pending notice.
    return answer >= 0 && answer <= 3 ? answer : batch::kShowPending;
}

platform::LRESULT CTovikShellParts::OnSettings(platform::WPARAM wait, platform::LPARAM dialogNumber) {
    if (!window_) return 0;
    CTovikBrowserDlg& window = *window_;
    Config& config = window.Configuration();
    const comm::DialogContext context = MakeDialogContext();
    // Number 0 runs the menu. Its choice is posted back as the next dialog number, with the same
    // wait flag.
    if (dialogNumber == 0) {
        comm::CDlgSet menu(context, window_);
        menu.batch->setVisible(false);
        const int choice = RunModal(menu);
        platform::PostMessage(window_, platform::UM_SETTINGS, wait, choice);
        return 0;
    }
    const std::string address = config.Text(cfg::ServerAddress);
    // Only a change of the server's address, port or group made in this dialog counts: an OK
    // that changed none of them keeps the page on show and the connection as they are.
    config.TakeConnectionChanged();
    if (dialogNumber == comm::CDlgSet::kServer) {
        comm::CDlgSetServer dialog(context, !address.empty(), window_);
        RunModal(dialog);
    } else if (dialogNumber == comm::CDlgSet::kCommunication) {
        comm::CDlgSetCommunication dialog(context, window_);
        RunModal(dialog);
    } else if (dialogNumber == comm::CDlgSet::kSystemVariables) {
        comm::CDlgSetConfig dialog(context, window_);
        // Input stays unblocked only while the system-variables dialog runs.
        window.inputUnblocked = true;
        RunModal(dialog);
        window.inputUnblocked = false;
    }
    const bool changed = config.TakeConnectionChanged();
    window.closeRequested = false;
    SetUiBlockState(0);

    // 2 means unchanged and 1 means reconnected. A window with no current page also reconnects.
    int outcome = 2;
    if (changed || !CTovikPage::Current()) {
        std::string server = config.Text(cfg::ServerAddress);
        if (server.empty() || server == kInvalidValue) {
            // After the system-variables dialog with no usable server, the menu opens again. This
            // round returns before the waiting caller is signalled; a later round signals it.
            if (dialogNumber == comm::CDlgSet::kSystemVariables) {
                platform::PostMessage(window_, platform::UM_SETTINGS, wait, 0);
                return 0;
            }
            server = shell::kDefaultServerAddress;
        }
        ConnectServerLink(server, config.Number(cfg::ServerPort));
        // A waiting caller requests the page itself, so no request is posted for it.
        if (wait != 1) platform::PostMessage(window_, platform::UM_REQUEST_PAGE, 1, 0);
        outcome = 1;
    }
    if (wait == 1) {
        settingsOutcome_ = outcome;
        settingsDone_.Set();
    }
    return outcome;
}

int CTovikShellParts::RunSettingsAndWait(int dialog) {
    // On the window thread it returns 0 at once: waiting there would block the loop that must run
    // the dialog.
    if (!window_ || QThread::currentThread() == window_->thread()) return 0;
    settingsOutcome_ = 0;
    if (!platform::PostMessage(window_, platform::UM_SETTINGS, 1, dialog)) return 0;
    // The menu posts its choice back: wait for the dialog that ends the exchange.
    while (!settingsDone_.Wait(200)) {
        if (platform::MessageShutdownStarted() || !window_) return 0;
    }
    return settingsOutcome_;
}

platform::LRESULT CTovikShellParts::OnAbout(platform::WPARAM, platform::LPARAM) {
    if (!window_) return 0;
    QString version, description;
    if (SharedData* shared = SharedData::Instance()) {
        // The unit counts come from the record's fixed field sizes, so text without a terminator
        // stays inside each field.
        if (const auto* info = reinterpret_cast<const PerixInfo*>(shared->DeviceInfo())) {
            version = QString::fromStdString(
                shell::PerixText(info->libraryVersion, sizeof info->libraryVersion / sizeof(char16_t)));
            description = QString::fromStdString(
                shell::PerixText(info->description, sizeof info->description / sizeof(char16_t)));
        }
    }
    comm::CDlgAboutBrowser dialog(MakeDialogContext(), version, description, window_);
    RunModal(dialog);
    SetUiBlockState(0);
    if (window_->closeRequested) platform::PostMessage(window_, platform::WM_CLOSE);
    return 0;
}

platform::LRESULT CTovikShellParts::OnShowNoticePage(platform::WPARAM, platform::LPARAM) {
    // A dialog page built on the spot: its dialog holder shows one text, as the reader would make it.
    CTovikPage* page = CTovikPage::NewPage();
    if (!page) return 0;
    auto* holder = dynamic_cast<CControlSubxml*>(ControlFactory::Acquire(kKindSubPage, 0));
    CTovikPage* inner = holder ? holder->Inner() : nullptr;
    // Without a holder or its inner page, both are released and nothing is shown.
    if (!inner) {
        ControlFactory::Release(holder);
        CTovikPage::Release(page);
        return 0;
    }
    const int language = tovik::LanguageClass();
    page->kind = CTovikPage::kDialog;
    page->widthCells = language == 0 || language == 1 ? 16 : language == 2 ? 18 : 24;
    page->heightRows = 3;
    page->fontMode = 2;
    page->backColor = 0xFFFFFF;
    page->foreColor = 0;
    page->name.clear();
    holder->subName = CControlSubxml::kDialogHolderName;
    holder->SetName(CControlSubxml::kDialogHolderName);
    holder->dialogKind = CControlSubxml::kDialog;
    holder->widthCells = page->widthCells;
    holder->heightRows = page->heightRows;
    holder->innerFontMode = 2;
    holder->innerForeColor = 0;
    holder->innerBackColor = 0xFFFFFF;
    // The inner page repeats the outer page's kind, sizes and colours, so the holder and both
    // pages agree.
    inner->kind = page->kind;
    inner->widthCells = page->widthCells;
    inner->heightRows = page->heightRows;
    inner->fontMode = 2;
    inner->backColor = 0xFFFFFF;
    inner->foreColor = 0;
    inner->name.clear();
    inner->holder = holder;
    page->AddControl(holder);
    auto* text = dynamic_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
    if (text) {
        text->record.flags = 1;
        text->record.fontSize = 1;
        text->record.col = 2;
        text->record.row = 2;
        text->record.foreColor = kColourUnset;
        text->record.backColor = kColourUnset;
        const std::string message = tovik::ToMultibyte(MessageText(0x1E0000), CControlText::kValueBytes);
        text->SetText(message.c_str());
        inner->AddControl(text);
    }
    // A page that cannot be posted is released here; one that is posted is not released here.
    if (!CTovikPage::PostShowPage(window_, page)) CTovikPage::Release(page);
    return 0;
}

void CTovikShellParts::CloseResumeClosedWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The main window is never closed; only other visible windows whose titles match.
        if (widget != window_ && widget->isVisible() && shell::IsResumeClosedTitle(widget->windowTitle()))
            widget->close();
    }
}

void CTovikShellParts::OnShellResume() {
    if (!window_) return;
    CTovikBrowserDlg& window = *window_;
    Config& config = window.Configuration();
    // While a remedy's retry is pending, the link it set is kept.
    if (!window.reconnectPending)
        ConnectServerLink(config.Text(cfg::ServerAddress), config.Number(cfg::ServerPort));
    const std::string page = config.Text(cfg::ResumeToIndex);
    // Empty, "1", "2" and the invalid value name no page, and the code goes on to the GUI-mode
    // check.
    if (!page.empty() && page != "1" && page != "2" && page != kInvalidValue) {
        {
            // The worker reads the name on its own thread, so it is written under the lock.
            std::lock_guard<std::mutex> lock(resumeMutex_);
            resumePage_ = page;
        }
        // The worker is made once; later resumes reuse it and read the newest name.
        if (!resumeWorker_) {
            resumeWorker_ =
                std::make_unique<platform::ParkedWorker>([this](const std::function<bool()>& stop) {
                    if (!window_ || stop()) return;
                    // An open dialog page goes with the page switch that the request brings.
                    window_->RunOnWindowThread([this] { CloseResumeClosedWindows(); });
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    // A stop during the pause ends the run before the request.
                    if (stop()) return;
                    std::string name;
                    {
                        std::lock_guard<std::mutex> lock(resumeMutex_);
                        name = resumePage_;
                    }
                    platform::SendMessage(window_, platform::UM_REQUEST_PAGE, 1,
                                          reinterpret_cast<platform::LPARAM>(name.c_str()));
                });
        }
        resumeWorker_->Resume();
        return;
    }
    if (config.Number(cfg::GUIMode) == 99) {
        CloseResumeClosedWindows();
        // Closes the matching windows and requests a page with no name.
        platform::PostMessage(window_, platform::UM_REQUEST_PAGE, 1, 0);
    }
}

void CTovikShellParts::StopResumeWorker() {
    if (resumeWorker_) resumeWorker_->Stop();
    // Stopped before it is destroyed, so the next resume builds a new worker.
    resumeWorker_.reset();
}
