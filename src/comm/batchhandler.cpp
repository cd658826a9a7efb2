/*
 * Runs batch mode in the browser: request addresses are stored as records through batch::Uploader
 * instead of being sent, cached pages come back for the next entry, and a generated batch menu
 * lists those pages. The Qt timer and ServerAnswered start quiet uploads. The uploader then calls
 * back Progress, Status, MoreData, SetAside, CommError and Finished, which pass their screen work
 * to the window through OnWindow. CommError blocks its caller in WaitForCommand until Answer or
 * Close wakes it, and answerMutex_ guards that hand-over. Notice pages are built by ShowNotice and
 * edited in place through UpdateNotice while their generation still matches.
 */
#include "comm/batchhandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "comm/messagecenter.h"
#include "comm/servercommunication.h"
#include "controls/controlbutton.h"
#include "controls/controlselect.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controls/infostatusbar.h"
#include "page/cachedaddress.h"
#include "page/configsource.h"
#include "page/controlfactory.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "perix/perix.h"
#include "reader/pagesource.h"

namespace {

QString Text(std::uint32_t code) {
    return QString::fromStdString(comm::GetMessageText(code, false));
}

std::string Format(std::uint32_t code, const std::vector<std::string>& values) {
    return comm::FormatMessageText(code, values);
}

// Allows letters, digits, '.', '_' and '-' only; without '/' or '\' a downloaded name stays a
// single path segment.
bool IsSafeNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The device library's restyling of one element of a notice: it may change the colours (a result
// of 0 with the values left as they were changes nothing).
void Restyle(int element, std::uint8_t fontSize, std::uint32_t* fore, std::uint32_t* back) {
    if (element < 0) return;
    SharedData* shared = SharedData::Instance();
    CPerix* device = shared ? shared->Perix() : nullptr;
    if (!device) return;
    // The library works on copies, so a non-zero result leaves the caller's colours unchanged.
    std::uint32_t a = *fore, b = *back;
    if (device->Widget_CustomBatchMsg(static_cast<CustomIndex>(element), fontSize, &a, &b, 0, 0) == 0) {
        *fore = a;
        *back = b;
    }
}

// The lines of a notice text.
std::vector<std::string> LinesOf(const std::string& text) {
    // Splits at each '\n', keeps empty lines and stops at 14 lines. Example: "a\nb\n" gives "a",
    // "b" and "", and an empty text gives one empty line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size() && lines.size() < 14) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int CodePage() {
    SharedData* shared = SharedData::Instance();
    // A code page text that is missing, zero or not a number falls back to 65001.
    const int codePage = shared ? std::atoi(shared->CodePageText().c_str()) : 0;
    return codePage > 0 ? codePage : 65001;
}

}  // namespace

CBatchHandler::CBatchHandler(Shell shell) : shell_(std::move(shell)) {
    // The uploader gets this object as the receiver of its callbacks; the destructor stops it
    // through Close.
    uploader_ = std::make_unique<batch::Uploader>(shell_.link, FilePath(), this);
    if (shell_.window) {
        timer_ = new QTimer(shell_.window);
        int seconds = 0;
        // Batch_Retry is in seconds. A missing, zero or non-numeric value gives 10, so the timer
        // ticks every 10000 ms.
        if (shell_.configValue) seconds = std::atoi(shell_.configValue("Batch_Retry").c_str());
        timer_->setInterval((seconds > 0 ? seconds : 10) * 1000);
        QObject::connect(timer_, &QTimer::timeout, [this] { OnTimer(); });
        timer_->start();
    }
}

CBatchHandler::~CBatchHandler() {
    Close();
    // timer_ is a guarded pointer. When the window has already destroyed the timer as its child,
    // data() is null and nothing is deleted.
    delete timer_.data();
}

void CBatchHandler::Close() {
    // Only the first Close clears the standing status text; later calls, such as the one from the
    // destructor, leave the window alone.
    if (!closing_ && shell_.window) SetStatusStandingText(QString());
    closing_ = true;
    {
        // The notify is sent under answerMutex_. WaitForCommand's predicate also checks closing_,
        // so it wakes and returns 0.
        std::lock_guard<std::mutex> lock(answerMutex_);
        answered_.notify_all();
    }
    if (uploader_) uploader_->Stop();
    if (timer_) timer_->stop();
}

void CBatchHandler::OnWindow(std::function<void()> task) {
    // Hands the task to the window's thread through the event queue. Once closing, or when there
    // is no window, the task is dropped and never run.
    if (closing_ || !shell_.window) return;
    QMetaObject::invokeMethod(shell_.window, std::move(task), Qt::QueuedConnection);
}

bool CBatchHandler::HalfRowMode() const {
    // As the page engine reads it: rows are half cells unless the setting says 0.
    const std::string value = shell_.configValue ? shell_.configValue("HalfRowMode") : std::string();
    return !IsSetValue(value) || value == "1";
}

// ---- Start-up and entry ----

bool CBatchHandler::HasPendingBatch() {
    // While an upload runs, the answer is true without reading the file.
    if (Uploading()) return true;
    batch::Header header;
    const bool pending = uploader_->HasPending(&header);
    // The count is stored now; the status text and reports are shown later, through the window's
    // event loop.
    waitingCount_ = pending ? header.count : 0;
    OnWindow([this] {
        ShowWaiting();
        ShowReports();
    });
    return pending;
}

void CBatchHandler::ShowPendingBatch() {
    batch::Header header;
    if (!uploader_->HasPending(&header)) return;
    batchPage_ = header.name;
    waitingCount_ = header.count;
    ShowWaiting();
    // A small dialog over the page on show.
    ShowNotice(kPendingPage, Format(0x4A0000, {header.name, std::to_string(header.count)}),
               {{Text(0x4D0000), kUpload, {}}, {Text(0x4E0000), kMenu, {}}}, true, {8, 9, 10});
}

bool CBatchHandler::StartBatchUpload(bool quiet) {
    if (closing_) return false;
    return uploader_->Start(quiet);
}

void CBatchHandler::Enter(CTovikPage* current) {
    active_ = true;
    OpenBatchMenu(true, current);
}

int CBatchHandler::StoreEntry(const std::string& address, const std::string& pageName) {
    // A nameless page is stored under kRecoveredName, the same name that Scan gives records whose
    // header lost its name.
    const std::string batchName = pageName.empty() ? std::string(batch::kRecoveredName) : pageName;
    std::string error;
    const int count = uploader_->Store(batchName, address, &error);
    // Store returns the number of records now waiting. A result of 0 means nothing was stored, and
    // error says why.
    if (count == 0) {
        if (shell_.warn)
            shell_.warn(
                QStringLiteral("TovikBrowser"),
                QStringLiteral("The entry could not be stored: %1").arg(QString::fromStdString(error)));
        return 0;
    }
    // The first batch name sticks; later entries do not rename it.
    if (batchPage_.empty()) batchPage_ = batchName;
    waitingCount_ = count;
    return count;
}

void CBatchHandler::EnterAfterFailure(const std::string& address, const std::string& pageName,
                                      CTovikPage* current) {
    active_ = true;
    StoreEntry(address, pageName);
    ShowWaiting();
    // The page of the entry comes again from the cache for the next one, when it is there.
    const platform::SafePath cached = cachedpage::PathFor("file://" + pageName, shell_.cacheFolder);
    // The page is reopened only when the name is non-empty and its cache path is valid and an
    // existing file; otherwise the batch menu is shown.
    if (!pageName.empty() && cached.ok && QFileInfo(QString::fromStdString(cached.path)).isFile()) {
        NoteCachedPage(cached.path);
        PageHooks::Get().OpenCachedPage(cached.path);
        return;
    }
    OpenBatchMenu(true, current);
}

std::string CBatchHandler::PageTitle(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The first line of a page file, within 29 bytes and ending in CR LF, is its name. Without
    // that CR LF the title is empty, and OpenBatchMenu then leaves the file out.
    const QByteArray head = file.peek(29);
    const int crlf = head.indexOf("\r\n");
    if (crlf < 0) return {};
    const std::string name = head.left(crlf).toStdString();
    // Files over 4 MiB (4194304 bytes) are not decoded; their name stands as the title.
    constexpr qint64 kLargest = 4 << 20;
    if (file.size() > kLargest) return name;
    const QByteArray bytes = file.readAll();
    QByteArray source;
    std::string error;
    if (!DecompilePageStream(bytes.toStdString(), CodePage(), &source, &error)) return name;
    QXmlStreamReader xml(source);
    // Whichever comes first in document order wins: a page note or a title text control. Empty
    // ones are passed over, and when neither is found the name is used.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            const QString note = attributes.value(QLatin1String("note")).toString().trimmed();
            if (!note.isEmpty()) return note.toStdString();
        } else if (xml.name() == QLatin1String("text") &&
                   attributes.value(QLatin1String("name")) == QLatin1String("title")) {
            const QString title = attributes.value(QLatin1String("text")).toString().trimmed();
            if (!title.isEmpty()) return title.toStdString();
        }
    }
    return name;
}

void CBatchHandler::OpenBatchMenu(bool useSingle, CTovikPage* current) {
    // Opening the menu enters batch mode and refreshes the waiting count first.
    active_ = true;
    ShowWaiting();
    const QDir cache(QString::fromStdString(shell_.cacheFolder));
    const std::string menu = shell_.cacheFolder + "batchmenu.hap";
    // A cached batchmenu.hap replaces the generated menu entirely.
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
        const std::string title = PageTitle(info.filePath().toStdString());
        if (title.empty()) continue;
        listed.push_back({info.completeBaseName().toStdString(), title});
        if (listed.size() == 10) break;
    }
    // A single cached page is opened directly, but only when useSingle is set and there is a
    // current page with a name.
    if (listed.size() == 1 && useSingle && current && !current->name.empty()) {
        OpenCachedPage("file://" + listed.front().file);
        return;
    }

    CTovikPage* page = CTovikPage::NewPage();
    if (!page) return;
    page->name = kMenuPage;
    page->kind = CTovikPage::kNormal;
    page->backColor = 0xFFFFFF;
    page->foreColor = 0;
    Restyle(0, 1, &page->foreColor, &page->backColor);
    int row = 1;
    // In half-row mode each line takes two rows. Example: the heading at row 1 and a 4-option list
    // at row 3 leave the next row at 3 + (4+1)*2 = 13.
    const int step = HalfRowMode() ? 2 : 1;
    auto addLine = [&](const std::string& text, int element) {
        auto* line = dynamic_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
        if (!line) return;
        line->record.flags = 1;
        line->record.fontSize = 1;
        line->record.col = 2;
        line->record.row = static_cast<std::uint8_t>(row);
        line->record.foreColor = kColourUnset;
        line->record.backColor = kColourUnset;
        Restyle(element, 1, &line->record.foreColor, &line->record.backColor);
        line->SetText(tovik::ToMultibyte(QString::fromStdString(text), CControlText::kValueBytes).c_str());
        // The name follows the row, so each line control gets a distinct name.
        line->SetName("line" + std::to_string(row));
        page->AddControl(line);
        row += step;
    };
    addLine("Batch menu", 1);
    if (listed.empty()) {
        addLine("No page is kept for offline work.", -1);
    } else if (auto* list = dynamic_cast<CControlSelect*>(ControlFactory::Acquire(kKindSelect, 0))) {
        list->record.flags = 1;
        list->record.fontSize = 1;
        list->record.col = list->column = 2;
        list->record.row = static_cast<std::uint8_t>(row);
        list->record.widthCells = 28;
        list->record.foreColor = kColourUnset;
        list->record.backColor = kColourUnset;
        Restyle(2, 1, &list->record.foreColor, &list->record.backColor);
        for (const Listed& entry : listed) {
            CControlSelect::Option option;
            option.value = "file://" + entry.file;
            option.caption = QString::fromStdString(entry.title);
            list->options.push_back(option);
        }
        list->optionCount = static_cast<int>(list->options.size());
        // At least 1 and at most 10 rows are shown; 10 is also the listing cap.
        const int shownRows = std::clamp(list->optionCount, 1, 10);
        list->visibleRows = static_cast<std::uint8_t>(shownRows);
        list->SetName("pages");
        page->AddControl(list);
        row += (shownRows + 1) * step;
    }
    // Records the server refused wait beside the batch until they are sent again.
    const std::vector<std::string> aside = uploader_->SetAsideRecords();
    if (!aside.empty()) {
        addLine("Set aside: " + std::to_string(aside.size()), -1);
        // At most three refused records are summarised, followed by "..." when there are more.
        for (std::size_t i = 0; i < aside.size() && i < 3; ++i) addLine(RecordSummary(aside[i]), -1);
        if (aside.size() > 3) addLine("...", -1);
        if (auto* button = dynamic_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0))) {
            button->record.fontSize = 1;
            button->record.col = 2;
            button->record.row = static_cast<std::uint8_t>(row);
            button->record.widthCells = 20;
            button->record.foreColor = kColourUnset;
            button->record.backColor = kColourUnset;
            button->caption = QStringLiteral("Send again");
            button->buttonType = kRetryRecord;
            button->SetName("sendagain");
            page->AddControl(button);
        }
    }
    // A page that could not be posted is released here.
    if (!CTovikPage::PostShowPage(shell_.window, page)) CTovikPage::Release(page);
}

std::uint32_t CBatchHandler::OpenCachedPage(const std::string& link) {
    // Returns 0 for a link that is not a cached address, kFileRead when it maps to no usable path,
    // and 1 when the page was handed to the page hooks.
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
    // Outside batch mode nothing is stored and false is returned.
    if (!active_) return false;
    // A choice of the batch menu (or any link to a cached page) opens the page, values aside.
    if (cachedpage::IsCachedAddress(address))
        return OpenCachedPage(address.substr(0, address.find('?'))) != 0;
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
    const std::string batchName = pageName.empty() ? std::string(batch::kRecoveredName) : pageName;
    // Nothing stored: the operator has been told, and the page stays for another try.
    const int count = StoreEntry(address, pageName);
    if (count != 0) {
        // The formatted notice may hold line breaks; they become spaces for the one-line status
        // bar.
        SetStatusText(QString::fromStdString(Format(0x460000, {batchName, std::to_string(count)}))
                          .replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // The saved notice stands a moment, then the waiting count takes the bar again.
        if (shell_.window) QTimer::singleShot(2000, shell_.window, [this] { ShowWaiting(); });
    }
    // The page that made the record comes again for the next entry.
    if (!lastCachedPath_.empty())
        PageHooks::Get().OpenCachedPage(lastCachedPath_);
    else
        OpenBatchMenu(false, nullptr);
    return true;
}

void CBatchHandler::ServerAnswered() {
    // A server answer ends batch entry, and any records left are sent quietly at once.
    active_ = false;
    if (!Uploading() && uploader_->HasPending()) StartBatchUpload(true);
}

void CBatchHandler::OnTimer() {
    // Reports are taken on every tick, even while closing or idle.
    ShowReports();
    if (closing_ || Uploading() || !active_) return;
    // No upload starts while the link is busy with another request.
    if (shell_.link && shell_.link->WorkerState() == ServerCommunication::kWorking) return;
    if (uploader_->HasPending()) StartBatchUpload(true);
}

bool CBatchHandler::OnCommand(CControl* control) {
    const ButtonFields* button = control ? control->AsButton() : nullptr;
    if (!button) return false;
    switch (button->buttonType) {
        case kUpload:
            // An upload in hand (a quiet one) shows itself from now on.
            if (!StartBatchUpload(false)) uploader_->ShowFromNow();
            // The progress page is rebuilt unless the recorded one is still alive and on screen.
            if (CTovikPage* progress = CTovikPage::Live(progressPage_, progressGeneration_);
                !progress || !progress->Shown())
                ShowProgressPage(progressText_);
            return true;
        case kReopen:
            // Answer takes effect only while CommError is waiting; otherwise the command is
            // dropped there.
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
        case kRetryRecord: {
            // The records set aside go back to the end of the batch and are sent again.
            std::string error;
            // Whether or not the requeue worked, the waiting count is refreshed and an upload is
            // started or shown.
            if (!uploader_->RequeueSetAside(&error) && shell_.warn)
                shell_.warn(QStringLiteral("TovikBrowser"),
                            QStringLiteral("The set-aside records could not be sent again: %1")
                                .arg(QString::fromStdString(error)));
            if (shell_.traceEvent) shell_.traceEvent("requeued", error);
            HasPendingBatch();
            if (!StartBatchUpload(false)) uploader_->ShowFromNow();
            return true;
        }
        case kNext:
            // The "more data" dialog goes; the records go on by themselves.
            if (Uploading())
                ShowProgressPage(progressText_);
            else if (!lastCachedPath_.empty())
                PageHooks::Get().OpenCachedPage(lastCachedPath_);
            else
                OpenBatchMenu(false, nullptr);
            return true;
        case 95:
            Download(button->url);
            return true;
        default:
            return button->buttonType == 17;  // the comparison passes
    }
}

void CBatchHandler::ShowWaiting() {
    if (closing_) return;
    // A negative count shows as 0.
    const int waiting = std::max(0, waitingCount_.load());
    const int aside = static_cast<int>(uploader_->SetAsideRecords().size());
    SetStatusStandingText(WaitingText(waiting, aside));
}

QString CBatchHandler::WaitingText(int waiting, int setAside) {
    // With nothing waiting and nothing set aside the text is empty, which clears the standing
    // status. Example: (1, 0) gives "1 batch record waiting", and (0, 2) gives "0 batch records
    // waiting, 2 set aside".
    if (waiting <= 0 && setAside <= 0) return {};
    QString text = waiting == 1 ? QStringLiteral("1 batch record waiting")
                                : QStringLiteral("%1 batch records waiting").arg(waiting);
    if (setAside > 0) text += QStringLiteral(", %1 set aside").arg(setAside);
    return text;
}

void CBatchHandler::ShowReports() {
    // TakeReports empties the queue, so each report is shown once.
    for (const std::string& report : batch::TakeReports()) {
        if (shell_.traceEvent) shell_.traceEvent("report", report);
        if (shell_.warn) shell_.warn(QStringLiteral("TovikBrowser"), QString::fromStdString(report));
    }
}

std::string CBatchHandler::RecordSummary(const std::string& record) {
    std::size_t si = 0, bi = 0;
    // SplitRecord gives the offsets si and bi. Only the part before si is summarised; without a
    // split the whole record is.
    std::string head = batch::Uploader::SplitRecord(record, &si, &bi) ? record.substr(0, si) : record;
    std::string out;
    std::size_t start = 0;
    while (start <= head.size()) {
        std::size_t end = head.find_first_of("?&", start);
        if (end == std::string::npos) end = head.size();
        const std::string part = head.substr(start, end - start);
        // The text is split at '?' and '&', and empty parts, _bk= parts and _form= parts are left
        // out. Example: "order?qty=2&_bk=7&item=5" gives "order qty=2 item=5".
        if (!part.empty() && part.rfind("_bk=", 0) != 0 && part.rfind("_form=", 0) != 0) {
            if (!out.empty()) out += ' ';
            out += part;
        }
        start = end + 1;
    }
    // When bi was found, the two characters at bi+5 and the two at bi+7 are shown as "xx:yy".
    if (bi > 0) out += " (" + record.substr(bi + 5, 2) + ":" + record.substr(bi + 7, 2) + ")";
    // Summaries over 60 characters are cut to 57 followed by "...".
    return out.size() > 60 ? out.substr(0, 57) + "..." : out;
}

// ---- Downloads ----

std::string CBatchHandler::DownloadName(const std::string& requestText) {
    // Example: "get?url=docs/report.pdf&v=1" gives "report.pdf". Without "url=", the whole text is
    // used.
    const std::size_t url = requestText.find("url=");
    std::string name = url == std::string::npos ? requestText : requestText.substr(url + 4);
    name = name.substr(0, name.find_first_of("?&"));
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // An empty name, one over 259 bytes, "." or "..", or one with any character outside
    // IsSafeNameChar is refused, and empty is returned.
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
    // The callback runs once per link event; the shared Transfer carries the temporary file and
    // the failure flag across those calls.
    auto transfer = std::make_shared<Transfer>();
    transfer->target = shell_.cacheFolder + name;
    ServerRequest request;
    request.type = ServerRequest::kData;
    request.mode = ServerRequest::kModeData;
    SharedData* shared = SharedData::Instance();
    // The system query is joined with '?' or '&', depending on whether the text already has a
    // query.
    request.text = requestText + (requestText.find('?') == std::string::npos ? "?" : "&") + SystemQuery();
    // A request number of 0 is raised to 1.
    request.requestNumber = shared ? std::max<std::uint32_t>(shared->RequestIndex(), 1) : 1;
    QPointer<QObject> window = shell_.window;
    request.callback = [this, transfer, window, warn](std::uintptr_t, int error, int phase,
                                                      const LinkStatus& status) {
        // Closes and deletes any partial temporary file, then hides the status bar and warns on
        // the window thread.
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
        // After a local write failure the remaining events are ignored, since the failure has
        // already been shown.
        if (transfer->failed) return;
        // Data arrives in phase 4 chunks. The temporary file is made at the first non-empty chunk
        // and each chunk is written whole.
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
            // Phase 3 maps the link's percent into 20 to 80, phase 4 shows 90, and phases 0 to 2
            // show 10. Example: status.percent 50 in phase 3 gives 20 + 60*50/100 = 50.
            const int percent = phase == 3   ? 20 + 60 * static_cast<int>(status.percent) / 100
                                : phase == 4 ? 90
                                             : 10;
            OnWindow([percent] { SetStatusPercent(static_cast<std::uint16_t>(percent)); });
            return;
        }
        // Phase 5 ends the transfer: a page answer is shown instead of a file; otherwise the file
        // is finished.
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
        // The data is synced before the rename, so the target name appears only on a whole file. A
        // failed sync or rename deletes the temporary file and warns.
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
            // The shell's openFile comes first; without it, the desktop opens the file by its
            // local URL.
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
    // The status bar shows 10 percent before the request goes out.
    OnWindow([] { SetStatusTextAndPercent(QString(), 10); });
    // A non-zero result from Submit is reported with the link's busy message.
    if (shell_.link->Submit(request) != 0)
        warn(QString::fromStdString(comm::GetMessageText(ServerCommunication::kBusy, true)));
}

// ---- Notice pages ----

CTovikPage* CBatchHandler::ShowNotice(const std::string& name, const std::string& text,
                                      const std::vector<Button>& buttons, bool dialog, Style style) {
    // Returns the page that holds the controls (the inner page for a dialog), or null when no page
    // was made or it could not be posted. Callers keep it together with its generation for
    // UpdateNotice.
    CTovikPage* page = CTovikPage::NewPage();
    if (!page) return nullptr;
    const std::vector<std::string> lines = LinesOf(text);
    page->name = name;
    page->kind = CTovikPage::kNormal;
    page->backColor = 0xFFFFFF;
    page->foreColor = 0;
    Restyle(style.page, 1, &page->foreColor, &page->backColor);
    CTovikPage* target = page;
    const bool half = HalfRowMode();
    if (dialog) {
        // A dialog page as the reader makes one: a holder whose inner page takes the controls.
        auto* holder = dynamic_cast<CControlSubxml*>(ControlFactory::Acquire(kKindSubPage, 0));
        CTovikPage* inner = holder ? holder->Inner() : nullptr;
        // Without a holder or an inner page, the notice falls back to a full page.
        if (!inner) {
            ControlFactory::Release(holder);
            dialog = false;
        } else {
            // Sized to what it holds: a character takes about two thirds of a cell; rows below.
            auto cells = [](int characters) { return (characters * 2 + 2) / 3 + 1; };
            int widest = 12;
            for (const std::string& line : lines)
                widest = std::max(widest, cells(QString::fromStdString(line).size()));
            for (const Button& b : buttons) widest = std::max(widest, cells(b.caption.size()) + 2);
            // Example in half-row mode with 3 lines and 2 buttons: 3*2 + 2*3 + 4 = 16 rows, halved
            // rounding up to 8, and capped at 30.
            const int usedRows = static_cast<int>(lines.size()) * (half ? 2 : 1) +
                                 static_cast<int>(buttons.size()) * (half ? 3 : 2) + (half ? 4 : 2);
            page->kind = CTovikPage::kDialog;
            page->widthCells = static_cast<std::uint8_t>(std::min(widest + 3, 40));
            page->heightRows = static_cast<std::uint8_t>(std::min(half ? (usedRows + 1) / 2 : usedRows, 30));
            page->fontMode = 1;
            holder->subName = CControlSubxml::kDialogHolderName;
            holder->SetName(CControlSubxml::kDialogHolderName);
            holder->dialogKind = CControlSubxml::kDialog;
            // The holder and the inner page copy the page's size, font mode and restyled colours,
            // so the dialog draws as the page was styled.
            holder->widthCells = page->widthCells;
            holder->heightRows = page->heightRows;
            holder->innerFontMode = page->fontMode;
            holder->innerForeColor = page->foreColor;
            holder->innerBackColor = page->backColor;
            inner->kind = page->kind;
            inner->widthCells = page->widthCells;
            inner->heightRows = page->heightRows;
            inner->fontMode = page->fontMode;
            inner->backColor = page->backColor;
            inner->foreColor = page->foreColor;
            inner->name = name;
            inner->holder = holder;
            page->AddControl(holder);
            target = inner;
        }
    }
    int row = 1;
    // One text control a line: a text control holds one line of at most its byte limit.
    int number = 0;
    for (const std::string& part : lines) {
        auto* control = dynamic_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
        if (!control) break;
        control->record.flags = 1;
        control->record.fontSize = 1;
        control->record.col = 2;
        control->record.row = static_cast<std::uint8_t>(row);
        row += half ? 2 : 1;
        control->record.foreColor = kColourUnset;
        control->record.backColor = kColourUnset;
        Restyle(style.text, 1, &control->record.foreColor, &control->record.backColor);
        control->SetText(tovik::ToMultibyte(QString::fromStdString(part), CControlText::kValueBytes).c_str());
        control->SetName("line" + std::to_string(++number));
        target->AddControl(control);
    }
    // On a full page, buttons start no higher than row 17 in half-row mode or row 9 otherwise; in
    // a dialog they start one row below the text.
    int buttonRow = dialog ? row + 1 : std::max(half ? 17 : 9, row + 1);
    // Buttons in the page's usual face: a light fill, framed.
    const std::uint32_t buttonBack = 0xE8E8E8;
    number = 0;
    for (const Button& b : buttons) {
        auto* button = dynamic_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
        if (!button) break;
        button->record.fontSize = 1;
        button->record.col = 2;
        button->record.row = static_cast<std::uint8_t>(buttonRow);
        // In a dialog a button is its caption's cells plus 2, at least 10 wide; on a full page it
        // is 20 wide.
        button->record.widthCells = static_cast<std::uint8_t>(
            dialog ? std::max(10, (static_cast<int>(b.caption.size()) * 2 + 2) / 3 + 3) : 20);
        button->record.foreColor = 0;
        button->record.backColor = buttonBack;
        // Each button restyles with its own element, style.button plus its index; a negative
        // style.button leaves all buttons unstyled.
        Restyle(style.button < 0 ? -1 : style.button + number, 1, &button->record.foreColor,
                &button->record.backColor);
        button->caption = b.caption;
        button->buttonType = static_cast<std::uint8_t>(b.command);
        button->url = b.link;
        button->SetName("button" + std::to_string(++number));
        target->AddControl(button);
        // A button is drawn taller than a line of text.
        buttonRow += half ? 3 : 2;
    }
    // A page that cannot be posted is released and null is returned, so callers keep no pointer to
    // it.
    if (!CTovikPage::PostShowPage(shell_.window, page)) {
        CTovikPage::Release(page);
        return nullptr;
    }
    return target;
}

bool CBatchHandler::UpdateNotice(CTovikPage* page, std::uint32_t generation, const std::string& text) {
    // The generation check rejects a page that was freed or reused since it was recorded.
    page = CTovikPage::Live(page, generation);
    if (!page) return false;
    const std::vector<std::string> lines = LinesOf(text);
    std::size_t at = 0;
    // Text controls are rewritten in the order they were added. A control past the last new line
    // is blanked, and lines beyond the controls are dropped; buttons are skipped.
    for (CControl* control : page->Added()) {
        auto* line = dynamic_cast<CControlText*>(control);
        if (!line) continue;
        line->SetText(
            tovik::ToMultibyte(QString::fromStdString(at < lines.size() ? lines[at] : std::string()),
                               CControlText::kValueBytes)
                .c_str());
        if (QWidget* widget = line->GetHwnd()) widget->update();
        ++at;
    }
    return true;
}

// ---- The upload thread's questions ----

void CBatchHandler::Answer(int command) {
    std::lock_guard<std::mutex> lock(answerMutex_);
    // An answer given while nothing is waiting is dropped.
    if (!waiting_) return;
    answer_ = command;
    answered_.notify_all();
}

int CBatchHandler::WaitForCommand() {
    std::unique_lock<std::mutex> lock(answerMutex_);
    // Waits for a non-zero answer or for Close; at close the result is 0.
    answered_.wait(lock, [this] { return answer_ != 0 || closing_; });
    waiting_ = false;
    return closing_ ? 0 : answer_;
}

std::string CBatchHandler::SystemQuery() {
    SharedData* shared = SharedData::Instance();
    // Without shared data, only the bare "_si=" is sent.
    return shared ? shared->BuildSystemQuery() : std::string("_si=");
}

void CBatchHandler::Progress(const std::string& name, int current, int count) {
    const std::string text = Format(0x470000, {name, std::to_string(current), std::to_string(count)});
    OnWindow([this, text] {
        progressText_ = text;
        // Only the text changes while the progress page lives (a "more data" dialog may be over it).
        CTovikPage* page = CTovikPage::Live(progressPage_, progressGeneration_);
        // While the progress page is still shown, only its text changes; otherwise a new page is
        // built.
        if (page && page->Shown() && UpdateNotice(page, progressGeneration_, text)) return;
        ShowProgressPage(text);
    });
}

void CBatchHandler::ShowProgressPage(const std::string& text) {
    progressPage_ = ShowNotice(kProgressPage, text, {}, false, {12, 13, -1});
    progressGeneration_ = progressPage_ ? progressPage_->Generation() : 0;
}

void CBatchHandler::Status(int phase) {
    static constexpr std::uint32_t kTexts[] = {0x3A0000, 0x360000, 0x370000, 0x380000, 0x390000};
    static constexpr std::uint16_t kPercents[] = {10, 10, 20, 40, 80};
    // Phases 0 to 4 pick a text and a percent from the two tables; any other phase is ignored.
    if (phase < 0 || phase > 4) return;
    OnWindow([phase] { SetStatusTextAndPercent(Text(kTexts[phase]), kPercents[phase]); });
}

void CBatchHandler::ClearStatus() {
    OnWindow([] { HideStatusBar(); });
}

void CBatchHandler::SetAside(const std::string& name, const std::string& message, int current, int count) {
    if (shell_.traceEvent)
        shell_.traceEvent("aside", "[" + name + "] " + std::to_string(current) + "/" + std::to_string(count) +
                                       ": " + message);
    // The operator's screen stays; the status bar tells, and the batch menu lists the record.
    const QString text = QStringLiteral("Batch record %1 refused and set aside: %2")
                             .arg(current)
                             .arg(QString::fromStdString(message).simplified());
    OnWindow([text] { SetStatusText(text); });
}

void CBatchHandler::MoreData(const std::string& name, int left) {
    const std::string text = Format(0x480000, {name, std::to_string(left)});
    OnWindow([this, text] {
        CTovikPage* page = CTovikPage::Live(morePage_, moreGeneration_);
        // A shown more-data dialog only has its text updated; otherwise a new dialog with a single
        // Next button is built.
        if (page && page->Shown() && UpdateNotice(page, moreGeneration_, text)) return;
        morePage_ = ShowNotice(kMorePage, text, {{Text(0x4C0000), kNext, {}}}, true, {17, 18, 19});
        moreGeneration_ = morePage_ ? morePage_->Generation() : 0;
    });
}

void CBatchHandler::Waiting(int count) {
    // The count is stored now and shown on the window thread.
    waitingCount_ = count;
    OnWindow([this] { ShowWaiting(); });
}

void CBatchHandler::Sent(const std::string& text, std::uint32_t number) {
    if (shell_.traceRequest) shell_.traceRequest(number, text);
}

void CBatchHandler::Answered(std::uint32_t code) {
    if (shell_.traceResult) shell_.traceResult(code);
}

void CBatchHandler::TakeReplyPage(CTovikPage* page, bool show) {
    // replyShown_ tells Finished that a reply page went up, so Finished does not open the menu
    // over it.
    if (show && page) replyShown_ = true;
    if (!page) return;
    QObject* window = shell_.window;
    if (closing_ || !window) return;  // the page engine frees what is left at shutdown
    QMetaObject::invokeMethod(
        window,
        [window, page, show] {
            // A page that is not to be shown, or that cannot be posted, is released on the window
            // thread.
            if (!show || !CTovikPage::PostShowPage(window, page)) CTovikPage::Release(page);
        },
        Qt::QueuedConnection);
}

int CBatchHandler::CommError(std::uint32_t code) {
    lastError_ = code;
    {
        std::lock_guard<std::mutex> lock(answerMutex_);
        // The question is set up under the lock before the dialog is posted, so an Answer from the
        // window finds waiting_ already true.
        waiting_ = true;
        answer_ = 0;
    }
    OnWindow([this, code] {
        // Without askCommError the answer is kShowPending.
        const int answer = shell_.askCommError ? shell_.askCommError(code) : batch::kShowPending;
        // What the answer shows comes first; the upload ends after it.
        if (answer == batch::kShowPending || answer == batch::kOpenMenu) endedByAnswer_ = true;
        if (answer == batch::kShowPending) ShowPendingBatch();
        if (answer == batch::kOpenMenu) Enter(nullptr);
        // Adding 1000 makes any answer, including 0, non-zero, so it wakes WaitForCommand.
        Answer(1000 + answer);
    });
    const int answer = WaitForCommand();
    // Anything below 1000, such as 0 at close, gives kShowPending.
    return answer >= 1000 ? answer - 1000 : batch::kShowPending;
}

void CBatchHandler::Finished(int /*result*/, int sent) {
    OnWindow([this, sent] {
        batch::Header header;
        // The file is read again on the window thread to find the count left.
        const bool pending = uploader_->HasPending(&header);
        waitingCount_ = pending ? header.count : 0;
        ShowWaiting();
        ShowReports();
        // Batch mode ends only when records went out and none are left.
        if (sent > 0 && !pending) active_ = false;
        // A watched upload that ends without a reply to show (its last record was set aside)
        // leaves its progress page for the menu.
        CTovikPage* current = CTovikPage::Current();
        const bool answered = endedByAnswer_;
        endedByAnswer_ = false;
        // exchange resets replyShown_ for the next upload. The menu opens only when no reply was
        // shown, no dialog answer ended the upload, and the screen still shows the progress page
        // or the more-data page.
        if (!replyShown_.exchange(false) && !answered && current &&
            (current->name == kProgressPage || current->name == kMorePage))
            OpenBatchMenu(false, nullptr);
    });
}
