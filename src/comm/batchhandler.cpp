#include "comm/batchhandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "comm/messagecenter.h"
#include "comm/servercommunication.h"
#include "controls/controlbutton.h"
#include "controls/controltext.h"
#include "controls/infostatusbar.h"
#include "page/cachedaddress.h"
#include "page/controlfactory.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"

namespace {

QString Text(std::uint32_t code) {
    return QString::fromStdString(comm::GetMessageText(code, false));
}

std::string Format(std::uint32_t code, const std::vector<std::string>& values) {
    return comm::FormatMessageText(code, values);
}

bool IsSafeNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

CBatchHandler::CBatchHandler(Shell shell) : shell_(std::move(shell)) {
    uploader_ = std::make_unique<batch::Uploader>(shell_.link, FilePath(), this);
    if (shell_.window) {
        timer_ = new QTimer(shell_.window);
        int seconds = 0;
        if (shell_.configValue) seconds = std::atoi(shell_.configValue("Batch_Retry").c_str());
        timer_->setInterval((seconds > 0 ? seconds : 10) * 1000);
        QObject::connect(timer_, &QTimer::timeout, [this] { OnTimer(); });
        timer_->start();
    }
}

CBatchHandler::~CBatchHandler() {
    Close();
    delete timer_.data();
}

void CBatchHandler::Close() {
    closing_ = true;
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        answered_.notify_all();
    }
    if (uploader_) uploader_->Stop();
    if (timer_) timer_->stop();
}

void CBatchHandler::OnWindow(std::function<void()> task) {
    if (closing_ || !shell_.window) return;
    QMetaObject::invokeMethod(shell_.window, std::move(task), Qt::QueuedConnection);
}

bool CBatchHandler::HalfRowMode() const {
    return shell_.configValue && shell_.configValue("HalfRowMode") == "2";
}

// ---- Start-up and entry ----

bool CBatchHandler::HasPendingBatch() {
    if (Uploading()) return true;
    return uploader_->HasPending();
}

void CBatchHandler::ShowPendingBatch() {
    batch::Header header;
    if (!uploader_->HasPending(&header)) return;
    batchPage_ = header.name;
    ShowNotice(kPendingPage, Format(0x4A0000, {header.name, std::to_string(header.count)}),
               {{Text(0x4D0000), kUpload, {}}, {Text(0x4E0000), kMenu, {}}});
}

bool CBatchHandler::StartBatchUpload(bool quiet) {
    if (closing_) return false;
    return uploader_->Start(quiet);
}

void CBatchHandler::Enter(CTovikPage* current) {
    active_ = true;
    OpenBatchMenu(true, current);
}

void CBatchHandler::OpenBatchMenu(bool useSingle, CTovikPage* current) {
    active_ = true;
    const QDir cache(QString::fromStdString(shell_.cacheFolder));
    const std::string menu = shell_.cacheFolder + "batchmenu.hap";
    if (QFileInfo(QString::fromStdString(menu)).isFile()) {
        NoteCachedPage(menu);
        PageHooks::Get().OpenCachedPage(menu);
        return;
    }
    struct Listed {
        std::string file, title;
    };
    std::vector<Listed> listed;
    for (const QFileInfo& info :
         cache.entryInfoList({QStringLiteral("*.hap")}, QDir::Files | QDir::NoSymLinks, QDir::Unsorted)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray head = file.read(29);
        const int crlf = head.indexOf("\r\n");
        if (crlf < 0) continue;
        listed.push_back({info.completeBaseName().toStdString(), head.left(crlf).toStdString()});
        if (listed.size() == 10) break;
    }
    if (listed.size() == 1 && useSingle && current && !current->name.empty()) {
        OpenCachedPage("file://" + listed.front().file);
        return;
    }
    std::vector<Button> buttons;
    for (const Listed& page : listed)
        buttons.push_back({tovik::ToWide(page.title, 64), 1, "file://" + page.file});
    ShowNotice(kMenuPage, "Batch menu", buttons);
}

std::uint32_t CBatchHandler::OpenCachedPage(const std::string& link) {
    if (!cachedpage::IsCachedAddress(link)) return 0;
    const platform::SafePath path = cachedpage::PathFor(link, shell_.cacheFolder);
    if (!path.ok) return cachedpage::kFileRead;
    NoteCachedPage(path.path);
    PageHooks::Get().OpenCachedPage(path.path);
    return 1;
}

bool CBatchHandler::HasCachedPages() const {
    const QDir cache(QString::fromStdString(shell_.cacheFolder));
    for (const QFileInfo& info : cache.entryInfoList({QStringLiteral("*.hap")}, QDir::Files))
        if (info.size() > 0) return true;
    return false;
}

// ---- Requests and replies ----

bool CBatchHandler::StoreRequest(const std::string& address, const std::string& pageName) {
    if (!active_ || cachedpage::IsCachedAddress(address)) return false;
    if (address.find('?') == std::string::npos) {
        // A plain link: the cached page of that name, if there is one, else the batch menu.
        const std::string name = address.substr(0, address.find(';'));
        if (QFileInfo(QString::fromStdString(shell_.cacheFolder + name + ".hap")).isFile() &&
            OpenCachedPage("file://" + name) == 1)
            return true;
        SetStatusText(QStringLiteral("Not available offline: %1").arg(QString::fromStdString(name)));
        OpenBatchMenu(false, nullptr);
        return true;
    }
    std::string error;
    const std::string batchName = pageName.empty() ? std::string("batch") : pageName;
    const int count = uploader_->Store(batchName, address, &error);
    if (count == 0) {
        // Nothing was stored: the operator must know, and the page stays for another try.
        if (shell_.warn)
            shell_.warn(
                QStringLiteral("TovikBrowser"),
                QStringLiteral("The entry could not be stored: %1").arg(QString::fromStdString(error)));
    } else {
        if (batchPage_.empty()) batchPage_ = batchName;
        SetStatusText(QString::fromStdString(Format(0x460000, {batchName, std::to_string(count)}))
                          .replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    // The page that made the record comes again for the next entry.
    if (!lastCachedPath_.empty())
        PageHooks::Get().OpenCachedPage(lastCachedPath_);
    else
        OpenBatchMenu(false, nullptr);
    return true;
}

void CBatchHandler::ServerAnswered() {
    active_ = false;
    if (!Uploading() && uploader_->HasPending()) StartBatchUpload(true);
}

void CBatchHandler::OnTimer() {
    if (closing_ || Uploading() || !active_) return;
    if (shell_.link && shell_.link->WorkerState() == ServerCommunication::kWorking) return;
    if (uploader_->HasPending()) StartBatchUpload(true);
}

bool CBatchHandler::OnCommand(CControl* control) {
    const ButtonFields* button = control ? control->AsButton() : nullptr;
    if (!button) return false;
    switch (button->buttonType) {
        case kUpload:
            StartBatchUpload(false);
            return true;
        case kReopen:
            Answer(kReopen);
            if (!lastCachedPath_.empty())
                PageHooks::Get().OpenCachedPage(lastCachedPath_);
            else if (!batchPage_.empty())
                OpenCachedPage("file://" + batchPage_);
            return true;
        case kMenu:
            Answer(kMenu);
            OpenBatchMenu(false, nullptr);
            return true;
        case kRetryRecord:
        case kNext:
            Answer(button->buttonType);
            return true;
        case 95:
            Download(button->url);
            return true;
        default:
            return button->buttonType == 17;  // the comparison passes
    }
}

// ---- Downloads ----

std::string CBatchHandler::DownloadName(const std::string& requestText) {
    const std::size_t url = requestText.find("url=");
    std::string name = url == std::string::npos ? requestText : requestText.substr(url + 4);
    name = name.substr(0, name.find_first_of("?&"));
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name.size() > 259 || name == "." || name == "..") return {};
    for (char c : name)
        if (!IsSafeNameChar(c)) return {};
    return name;
}

void CBatchHandler::Download(const std::string& requestText) {
    const std::string name = DownloadName(requestText);
    auto warn = [this](const QString& text) {
        if (shell_.warn) shell_.warn(QStringLiteral("TovikBrowser"), text);
    };
    if (name.empty()) {
        warn(QStringLiteral("Open file failed\tthe server's file name is refused"));
        return;
    }
    if (!shell_.link) return;
    struct Transfer {
        std::string temporary, target;
        int fd = -1;
        bool failed = false;
    };
    auto transfer = std::make_shared<Transfer>();
    transfer->target = shell_.cacheFolder + name;
    ServerRequest request;
    request.type = ServerRequest::kData;
    request.mode = ServerRequest::kModeData;
    SharedData* shared = SharedData::Instance();
    request.text = requestText + (requestText.find('?') == std::string::npos ? "?" : "&") + SystemQuery();
    request.requestNumber = shared ? std::max<std::uint32_t>(shared->RequestIndex(), 1) : 1;
    QPointer<QObject> window = shell_.window;
    request.callback = [this, transfer, window, warn](std::uintptr_t, int error, int phase,
                                                      const LinkStatus& status) {
        auto finishFailed = [&](const QString& text) {
            if (transfer->fd >= 0) ::close(transfer->fd);
            transfer->fd = -1;
            if (!transfer->temporary.empty()) ::unlink(transfer->temporary.c_str());
            OnWindow([warn, text] {
                HideStatusBar();
                warn(text);
            });
        };
        if (error) {
            const std::uint32_t code = status.code;
            finishFailed(code == 0x160317 ? Text(0x530000)
                                          : QString::fromStdString(comm::GetMessageText(code, true)));
            return;
        }
        if (transfer->failed) return;
        if (phase == 4 && status.kind == LinkStatus::kData && status.length) {
            if (transfer->fd < 0) {
                // Written beside the target and renamed into place when whole.
                transfer->temporary = transfer->target + ".partXXXXXX";
                transfer->fd = mkstemp(&transfer->temporary[0]);
                if (transfer->fd < 0) {
                    transfer->failed = true;
                    transfer->temporary.clear();
                    finishFailed(QStringLiteral("Open file failed\t"));
                    return;
                }
                fchmod(transfer->fd, 0600);
            }
            std::size_t done = 0;
            while (done < status.length) {
                const ssize_t n = ::write(transfer->fd, status.data + done, status.length - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (done != status.length) {
                transfer->failed = true;
                finishFailed(QStringLiteral("Open file failed\t"));
            }
            return;
        }
        if (phase >= 0 && phase <= 4) {
            const int percent = phase == 3   ? 20 + 60 * static_cast<int>(status.percent) / 100
                                : phase == 4 ? 90
                                             : 10;
            OnWindow([percent] { SetStatusPercent(static_cast<std::uint16_t>(percent)); });
            return;
        }
        if (phase != 5) return;
        if (status.kind == LinkStatus::kPage && status.page) {
            CTovikPage* page = status.page;
            OnWindow([window, page] {
                HideStatusBar();
                if (!CTovikPage::PostShowPage(window, page)) CTovikPage::Release(page);
            });
            return;
        }
        if (transfer->fd < 0) {
            // An empty file is still a file.
            transfer->temporary = transfer->target + ".partXXXXXX";
            transfer->fd = mkstemp(&transfer->temporary[0]);
            if (transfer->fd < 0) {
                finishFailed(QStringLiteral("Open file failed\t"));
                return;
            }
        }
        const bool whole = ::fsync(transfer->fd) == 0;
        ::close(transfer->fd);
        transfer->fd = -1;
        if (!whole || std::rename(transfer->temporary.c_str(), transfer->target.c_str()) != 0) {
            finishFailed(QStringLiteral("Open file failed\t"));
            return;
        }
        const std::string target = transfer->target;
        OnWindow([this, target, warn] {
            SetStatusText(QStringLiteral("Open file"));
            const bool opened =
                shell_.openFile
                    ? shell_.openFile(target)
                    : QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(target)));
            if (opened)
                HideStatusBar();
            else
                warn(QStringLiteral("Open file failed\t"));
        });
    };
    OnWindow([] { SetStatusTextAndPercent(QString(), 10); });
    if (shell_.link->Submit(request) != 0)
        warn(QString::fromStdString(comm::GetMessageText(ServerCommunication::kBusy, true)));
}

// ---- Notice pages ----

void CBatchHandler::ShowNotice(const std::string& name, const std::string& text,
                               const std::vector<Button>& buttons, bool /*dialog*/) {
    CTovikPage* page = CTovikPage::NewPage();
    if (!page) return;
    page->name = name;
    page->kind = CTovikPage::kNormal;
    page->backColor = 0xFFFFFF;
    page->foreColor = 0;
    int row = 1;
    // One text control a line: a text control holds one line of at most its byte limit.
    std::size_t start = 0;
    int line = 0;
    while (start <= text.size() && row < 30) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        auto* control = dynamic_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
        if (!control) break;
        control->record.flags = 1;
        control->record.fontSize = 1;
        control->record.col = 2;
        control->record.row = static_cast<std::uint8_t>(row);
        row += 2;  // a line of text is drawn taller than one row
        control->record.foreColor = kColourUnset;
        control->record.backColor = kColourUnset;
        const std::string part = tovik::ToMultibyte(QString::fromStdString(text.substr(start, end - start)),
                                                    CControlText::kValueBytes);
        control->SetText(part.c_str());
        control->SetName("line" + std::to_string(++line));
        page->AddControl(control);
        start = end + 1;
    }
    const bool half = HalfRowMode();
    int buttonRow = std::max(half ? 17 : 9, row + 1);
    int number = 0;
    for (const Button& b : buttons) {
        auto* button = dynamic_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
        if (!button) break;
        button->record.fontSize = 1;
        button->record.col = 2;
        button->record.row = static_cast<std::uint8_t>(buttonRow);
        button->record.widthCells = 20;
        button->record.foreColor = kColourUnset;
        button->record.backColor = kColourUnset;
        button->caption = b.caption;
        button->buttonType = static_cast<std::uint8_t>(b.command);
        button->url = b.link;
        button->SetName("button" + std::to_string(++number));
        page->AddControl(button);
        // A button here is drawn taller than one row: two rows apart (four in half-row mode).
        buttonRow += half ? 4 : 2;
    }
    if (!CTovikPage::PostShowPage(shell_.window, page)) CTovikPage::Release(page);
}

// ---- The upload thread's questions ----

void CBatchHandler::Answer(int command) {
    std::lock_guard<std::mutex> lock(answerMutex_);
    if (!waiting_) return;
    answer_ = command;
    answered_.notify_all();
}

int CBatchHandler::WaitForCommand() {
    std::unique_lock<std::mutex> lock(answerMutex_);
    answered_.wait(lock, [this] { return answer_ != 0 || closing_; });
    waiting_ = false;
    return closing_ ? 0 : answer_;
}

std::string CBatchHandler::SystemQuery() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->BuildSystemQuery() : std::string("_si=");
}

void CBatchHandler::Progress(const std::string& name, int current, int count) {
    const std::string text = Format(0x470000, {name, std::to_string(current), std::to_string(count)});
    OnWindow([this, text] {
        CTovikPage* page = CTovikPage::Current();
        if (page && page->name == kProgressPage) {
            // Only the text changes while the progress page is on show.
            std::size_t start = 0;
            for (CControl* control : page->Added()) {
                auto* line = dynamic_cast<CControlText*>(control);
                if (!line || start > text.size()) continue;
                const std::size_t end = std::min(text.find('\n', start), text.size());
                line->SetText(tovik::ToMultibyte(QString::fromStdString(text.substr(start, end - start)),
                                                 CControlText::kValueBytes)
                                  .c_str());
                if (QWidget* widget = line->GetHwnd()) widget->update();
                start = end + 1;
            }
            return;
        }
        ShowNotice(kProgressPage, text, {});
    });
}

void CBatchHandler::Status(int phase) {
    static constexpr std::uint32_t kTexts[] = {0x3A0000, 0x360000, 0x370000, 0x380000, 0x390000};
    static constexpr std::uint16_t kPercents[] = {10, 10, 20, 40, 80};
    if (phase < 0 || phase > 4) return;
    OnWindow([phase] { SetStatusTextAndPercent(Text(kTexts[phase]), kPercents[phase]); });
}

void CBatchHandler::ClearStatus() {
    OnWindow([] { HideStatusBar(); });
}

bool CBatchHandler::Refused(const std::string& name, const std::string& message, int current, int count) {
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        waiting_ = true;
        answer_ = 0;
    }
    const std::string text = "[" + name + "]\n" + message + "\n\n" +
                             Format(0x4B0000, {std::to_string(current), std::to_string(count)});
    OnWindow([this, text] {
        ShowNotice(kRefusedPage, text, {{Text(0x500000), kRetryRecord, {}}, {Text(0x4E0000), kMenu, {}}});
    });
    return WaitForCommand() == kRetryRecord;
}

bool CBatchHandler::MoreData(const std::string& name, int left) {
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        waiting_ = true;
        answer_ = 0;
    }
    const std::string text = Format(0x480000, {name, std::to_string(left)});
    OnWindow([this, text] { ShowNotice(kMorePage, text, {{Text(0x4C0000), kNext, {}}}, true); });
    return WaitForCommand() == kNext;
}

void CBatchHandler::TakeReplyPage(CTovikPage* page, bool show) {
    if (!page) return;
    QObject* window = shell_.window;
    if (closing_ || !window) return;  // the page engine frees what is left at shutdown
    QMetaObject::invokeMethod(
        window,
        [window, page, show] {
            if (!show || !CTovikPage::PostShowPage(window, page)) CTovikPage::Release(page);
        },
        Qt::QueuedConnection);
}

int CBatchHandler::CommError(std::uint32_t code) {
    lastError_ = code;
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        waiting_ = true;
        answer_ = 0;
    }
    OnWindow([this, code] {
        const int answer = shell_.askCommError ? shell_.askCommError(code) : batch::kShowPending;
        Answer(1000 + answer);
        if (answer == batch::kShowPending) ShowPendingBatch();
        if (answer == batch::kOpenMenu) Enter(nullptr);
    });
    const int answer = WaitForCommand();
    return answer >= 1000 ? answer - 1000 : batch::kShowPending;
}

void CBatchHandler::Finished(int /*result*/, int sent) {
    OnWindow([this, sent] {
        if (sent > 0 && !uploader_->HasPending()) active_ = false;
    });
}
