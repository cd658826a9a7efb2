#pragma once
// The subsystems that exist so far, plugged into the main window's hooks.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/autoresetevent.h"
#include "shell/shellparts.h"

class CTovikBrowserDlg;
class QDialog;
namespace comm {
struct DialogContext;
}
namespace platform {
class ParkedWorker;
}
class PageHooks;
class SubPageViews;
namespace pageaction {
class ActionHooks;
}
class ServerCommunication;
class ButtonHooks;
namespace data {
class LocalData;
}
class InputHooks;
class ChoiceHooks;
class CBatchHandler;

class CTovikShellParts : public ShellParts {
  public:
    CTovikShellParts();
    ~CTovikShellParts() override;

    void SetWindow(CTovikBrowserDlg* window) { window_ = window; }

    // Runs a modal dialog of ours (settings menu and its dialogs, error dialog, About) and returns
    // its result; tests answer them here. Empty: the dialog runs modally on screen. The dialog is
    // prepared (texts, buttons, focus) before this is called.
    std::function<int(QDialog& dialog)> runDialog;
    // The pause between hand-overs of a request while the link is busy; tests shorten it.
    int busyRetryMs = 500;

    // The local database in the cache folder and the data controls' library behind it.
    void OpenDatabase() override;
    void CloseDatabase() override;
    std::uint32_t InitPageEngine() override;
    std::uint32_t FillControlPools() override;
    platform::LRESULT OnFillPool(platform::WPARAM kind, platform::LPARAM argument) override;
    bool OpenStartPage(const std::string& address) override;
    platform::LRESULT OnShowPage(platform::WPARAM, platform::LPARAM page) override;
    bool OnPageKey(std::uint32_t message, std::uint32_t virtualKey, bool ctrlHeld) override;
    void ReleaseCurrentPage() override;
    void ReleasePageEngine() override;
    void ReleaseControlFactory() override;
    QString MessageText(std::uint32_t code) override;

    // The page-server link: made and started at start-up, pointed at the server by the session,
    // stopped at shutdown. Page requests go through it and come back as UM_SHOW_PAGE.
    std::uint32_t CreateServerLink() override;
    std::uint32_t InitServerLink() override;
    void ConnectServerLink(const std::string& address, int port) override;
    void DeleteServerLink() override;
    platform::LRESULT OnRequestPage(platform::WPARAM wParam, platform::LPARAM text) override;
    // A control's action text for an event, asked for by another thread.
    platform::LRESULT OnRunAction(platform::WPARAM control, platform::LPARAM event) override;
    // A queued script request (wParam its kind, lParam the record) runs here.
    platform::LRESULT OnScriptCallback(platform::WPARAM kind, platform::LPARAM record) override;
    // A button pressed by an action ("dorequest"): after a short pause it is clicked.
    platform::LRESULT OnButtonAction(platform::WPARAM generation, platform::LPARAM button) override;
    int buttonActionPauseMs = 10;
    // Whether the link is answering a request.
    bool RequestRunning() const;
    // A warning box on the main window, through the dialog seam.
    void ShowWarning(const QString& title, const QString& text);

    // The communication-error policy, the settings and About dialogs, the notice page and the
    // resume worker.
    platform::LRESULT OnCommError(platform::WPARAM detail, platform::LPARAM code) override;
    platform::LRESULT OnSettings(platform::WPARAM wait, platform::LPARAM dialog) override;
    platform::LRESULT OnAbout(platform::WPARAM, platform::LPARAM) override;
    platform::LRESULT OnShowNoticePage(platform::WPARAM, platform::LPARAM) override;
    void OnShellResume() override;
    void StopResumeWorker() override;

    // Batch mode: the pending requests at start, working from the cache, the upload.
    bool HasInterruptedBatch() override;
    void ResumeBatch() override;
    void StartBatchMode(bool keepFailedRequest = false) override;
    void CloseBatch() override;
    // The batch handler, made on first use once the link and the shared data exist (window thread);
    // null before.
    CBatchHandler* Batch();
    // A communication failure of the batch upload: the error dialog's answer (window thread).
    int AskBatchError(std::uint32_t code);

    // From a thread other than the window's: runs the settings handler for `dialog` (0 the menu,
    // 17, 18, 19) and waits for its outcome: 1 the configuration changed, 2 it did not, 0 when
    // called on the window thread or when the window went away.
    int RunSettingsAndWait(int dialog);

  private:
    // A failed request as the error dialog explains it: which server, and why.
    struct Failure {
        std::uint32_t code = 0;
        std::string server;
        std::string cause;
    };

    void SubmitRequest(int attemptsLeft);
    // The link's report of a failed request, on the window thread.
    void OnRequestFailed(std::uintptr_t detail, const Failure& failure);
    // The page name of the request in hand, for the link's log records (any thread).
    std::string LogPageName();
    void Resend();
    void Reconnect(const std::string& host, int port);
    platform::LRESULT ReportError(std::uintptr_t detail, std::uint32_t code);
    int RunModal(QDialog& dialog);
    comm::DialogContext MakeDialogContext();
    void CloseResumeClosedWindows();

    std::unique_ptr<ServerCommunication> link_;
    std::string request_;         // the request address without the system variables (resent by wParam 0)
    bool requestFailed_ = false;  // request_ failed and no page came since (window thread)
    std::string sending_;         // the whole text of the request being handed to the link
    Failure failure_;             // the last failure the link reported (window thread)
    std::mutex logPageMutex_;
    std::string logPage_;  // guarded by logPageMutex_
    CTovikBrowserDlg* window_ = nullptr;
    std::unique_ptr<PageHooks> pageHooks_;
    std::unique_ptr<pageaction::ActionHooks> actionHooks_;
    std::unique_ptr<SubPageViews> subPageViews_;  // the views that sub-page holders show in
    std::unique_ptr<ButtonHooks> buttonHooks_;
    std::unique_ptr<InputHooks> inputHooks_;
    std::unique_ptr<data::LocalData> localData_;
    std::unique_ptr<ChoiceHooks> choiceHooks_;
    std::unique_ptr<CBatchHandler> batch_;

    // Tried once per new request: resending for a changed terminal address, the resolver retry.
    bool addressRetried_ = false;
    bool resolverRetried_ = false;
    platform::AutoResetEvent settingsDone_;
    std::atomic<int> settingsOutcome_{0};
    std::unique_ptr<platform::ParkedWorker> resumeWorker_;
    std::string resumePage_;  // written on the window thread before each wake
    std::mutex resumeMutex_;
};
