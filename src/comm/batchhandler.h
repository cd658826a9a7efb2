#pragma once
// Batch mode as the operator meets it: the check for pending requests at start-up and its notice,
// the upload with its progress, refusal and "more data" pages, the batch menu of cached pages,
// "file://" links into them, requests stored while working offline, the automatic upload once the
// server answers again, and server files downloaded and opened with the desktop's program.
// Notice pages are ordinary pages built here from texts and buttons whose types are the batch
// commands (the pending and "more data" notices are small dialog pages over the page on show);
// the buttons come back through OnCommand, and the device library may restyle every element.
// While records wait, the status bar says how many. Window thread unless said otherwise.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/batchuploader.h"

class CControl;
class CTovikPage;
class QTimer;
class ServerCommunication;

class CBatchHandler : public batch::UploadUi {
  public:
    // Button commands of the notice pages.
    enum Command : int { kUpload = 128, kReopen = 129, kMenu = 130, kRetryRecord = 131, kNext = 132 };

    struct Shell {
        QObject* window = nullptr;  // the main window: pages are shown there
        ServerCommunication* link = nullptr;
        std::string cacheFolder;  // ends in "/"
        // A communication failure during an upload: the error dialog's answer (batch::ErrorAnswer).
        std::function<int(std::uint32_t code)> askCommError;
        // A configuration value by key name ("HalfRowMode", "Batch_Retry").
        std::function<std::string(const std::string& key)> configValue;
        // The trace of batch uploads: a request handed to the link, how it ended, and batch events
        // (records set aside, damaged files). Any thread; null: not traced.
        std::function<void(std::uint32_t index, const std::string& text)> traceRequest;
        std::function<void(std::uint32_t code)> traceResult;
        std::function<void(const std::string& what, const std::string& detail)> traceEvent;
        // Opens a desktop file (default: QDesktopServices); false when it could not.
        std::function<bool(const std::string& path)> openFile;
        // A warning box (default: a message box on the main window).
        std::function<void(const QString& title, const QString& text)> warn;
    };

    explicit CBatchHandler(Shell shell);
    ~CBatchHandler() override;

    std::string FilePath() const { return shell_.cacheFolder + "batch.rst"; }

    // ---- Start-up and entry ----
    bool HasPendingBatch();
    void ShowPendingBatch();
    // Starts the upload (`quiet`: a try of its own, see batch::Uploader::Start).
    bool StartBatchUpload(bool quiet = false);
    bool Uploading() const { return uploader_->Running(); }
    // Working from the cache: page requests with values are stored, not sent.
    void Enter(CTovikPage* current);
    // Batch mode chosen after `address` (a request with values, without the system variables)
    // failed on `pageName`: the request is the first record, and the page comes again.
    void EnterAfterFailure(const std::string& address, const std::string& pageName, CTovikPage* current);
    bool Active() const { return active_; }
    void OpenBatchMenu(bool useSingle, CTovikPage* current);
    // "file://name?..." opens the cached page "name.hap"; 0 for other texts, else 1 (opened) or a
    // result code (refused name).
    std::uint32_t OpenCachedPage(const std::string& link);
    bool HasCachedPages() const;
    // A cached page was opened (by any road): it is the page to come back to after a store.
    void NoteCachedPage(const std::string& path) { lastCachedPath_ = path; }

    // ---- Requests and replies ----
    // A page request while batch mode is on: true when it was stored (or refused with a message),
    // false when it should go to the server as usual.
    bool StoreRequest(const std::string& address, const std::string& pageName);
    // A page reply came from the server: the queue goes again by itself.
    void ServerAnswered();
    // A batch button of a page (its type is the command); true when handled.
    bool OnCommand(CControl* button);
    // The status bar's standing line: how many records wait (and how many are set aside).
    void ShowWaiting();
    static QString WaitingText(int waiting, int setAside);
    // Shows what the batch files reported (damaged records, files kept), each once.
    void ShowReports();
    // The operator-facing form of a record: its address and values, no key, system variables or time.
    static std::string RecordSummary(const std::string& record);
    // The title of a cached page file for the batch menu: the page's note, else the text of its
    // text control named "title", else the page name that the file starts with; empty when the
    // file does not start with a page name.
    static std::string PageTitle(const std::string& path);

    // Downloads the file that a data request names into the cache folder and opens it.
    void Download(const std::string& requestText);
    // The local name of a download: the bare file name after "url=" (letters, digits, ".", "_",
    // "-"); empty when the server's name is anything else.
    static std::string DownloadName(const std::string& requestText);

    // Shutdown: the upload ends, waits are released.
    void Close();

    // ---- batch::UploadUi (upload thread) ----
    std::string SystemQuery() override;
    void Progress(const std::string& name, int current, int count) override;
    void Status(int phase) override;
    void ClearStatus() override;
    void SetAside(const std::string& name, const std::string& message, int current, int count) override;
    void MoreData(const std::string& name, int left) override;
    void Waiting(int count) override;
    void Sent(const std::string& text, std::uint32_t number) override;
    void Answered(std::uint32_t code) override;
    void TakeReplyPage(CTovikPage* page, bool show) override;
    int CommError(std::uint32_t code) override;
    void Finished(int result, int sent) override;

    // Names of the pages built here.
    static constexpr const char* kPendingPage = "batchpending";
    static constexpr const char* kProgressPage = "batchprogress";
    static constexpr const char* kRefusedPage = "batchrefused";
    static constexpr const char* kMorePage = "batchmore";
    static constexpr const char* kMenuPage = "batchmenu";
    static constexpr const char* kAsidePage = "batchaside";

  private:
    // Stores one entry as a batch record under its page's name; warns the operator and returns 0
    // when nothing could be stored, else the records now waiting.
    int StoreEntry(const std::string& address, const std::string& pageName);
    struct Button {
        QString caption;
        int command;
        std::string link;  // type 1 buttons: where they go
    };
    // Element numbers of the device library's restyling call for one notice: the page, its text
    // and its first button (the next buttons take the numbers after it); -1 none.
    struct Style {
        int page = -1, text = -1, button = -1;
    };
    // Shows a page of text lines and buttons (window thread); `dialog`: a small dialog page over
    // the page on show. Returns the page that holds the lines.
    CTovikPage* ShowNotice(const std::string& name, const std::string& text,
                           const std::vector<Button>& buttons, bool dialog, Style style);
    // Writes `text` into the lines of a notice built by ShowNotice; false when it is gone.
    bool UpdateNotice(CTovikPage* page, std::uint32_t generation, const std::string& text);
    // The progress page, shown again (or first).
    void ShowProgressPage(const std::string& text);
    // Runs `task` on the window thread.
    void OnWindow(std::function<void()> task);
    // Waits on the upload thread for the operator's command (kRetryRecord, kNext, ...); 0 at shutdown.
    int WaitForCommand();
    void Answer(int command);
    void OnTimer();
    bool HalfRowMode() const;

    Shell shell_;
    std::unique_ptr<batch::Uploader> uploader_;
    bool active_ = false;
    std::string lastCachedPath_;
    std::string batchPage_;  // the page that started the batch (command 129)
    QPointer<QTimer> timer_;
    std::atomic<bool> closing_{false};
    std::mutex answerMutex_;
    std::condition_variable answered_;
    int answer_ = 0;
    bool waiting_ = false;
    std::atomic<std::uint32_t> lastError_{0};
    // The progress page and the "more data" dialog on show, with their generations.
    CTovikPage* progressPage_ = nullptr;
    std::uint32_t progressGeneration_ = 0;
    CTovikPage* morePage_ = nullptr;
    std::uint32_t moreGeneration_ = 0;
    std::string progressText_;
    std::atomic<bool> replyShown_{false};  // the upload in hand showed its last reply
    bool endedByAnswer_ = false;           // the error question's answer showed what comes next
    std::atomic<int> waitingCount_{-1};    // records waiting as last known; -1 not yet known
};
