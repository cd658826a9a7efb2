/*
 * Stores page requests as records in the batch file and uploads them one by one on a thread of the
 * uploader's own. Store builds each record from the request, a fresh key, the UI's system query
 * and the local time, and appends it under fileMutex_. Run takes the first pending record each
 * round, rebuilds it with the current system variables and hands it to the link through SendOne.
 * It then marks the record sent, sets it aside, retries it or stops, according to the reply and
 * the operator's answer. fileMutex_ is shared by the upload thread and Store, HasPending and the
 * set-aside calls, so records stored during a run join its queue and raise its count. When the run
 * has emptied the file and it holds no damaged records, the file is removed; otherwise it is only
 * closed.
 */
#include "comm/batchuploader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "comm/messagecenter.h"
#include "comm/servercommunication.h"
#include "controls/controlmessage.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"

namespace batch {

// With error set, code holds the link's failure code; without it, page is the reply page, or null
// when the link's report was not a page.
struct Uploader::Reply {
    bool error = false;
    std::uint32_t code = 0;
    CTovikPage* page = nullptr;  // a page reply; owned by the uploader until handed on
};

namespace {

// The message of a refusal page, looked up in the message centre when it is a code.
std::string RefusalText(const CControlMessage& message) {
    const std::string& text = message.text;
    // Only text of the form "0x" followed by hexadecimal digits alone is looked up; "0x" by
    // itself, or digits followed by anything else, is shown as written.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* end = nullptr;
        const unsigned long code = std::strtoul(text.c_str() + 2, &end, 16);
        if (end && *end == '\0') return comm::GetMessageText(static_cast<std::uint32_t>(code), true);
    }
    return text;
}

}  // namespace

Uploader::Uploader(ServerCommunication* link, std::string path, UploadUi* ui)
    : link_(link), path_(std::move(path)), ui_(ui) {}

Uploader::~Uploader() {
    Stop();
}

std::string Uploader::NewKey() {
    std::random_device random;
    // Each draw is printed as at least eight hexadecimal digits; the 17 bytes hold sixteen digits
    // and the terminator, and snprintf cuts anything longer.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return text;
}

std::string Uploader::MakeRecord(const std::string& request, const std::string& key,
                                 const std::string& systemQuery, const std::string& hhmmss) {
    std::string record = request;
    // "page?a=1" gets "&_bk=..." and "page" gets "?_bk=...", so the key always starts a parameter
    // of its own.
    record += record.find('?') == std::string::npos ? "?" : "&";
    // SplitRecord depends on this order of key, system query and time tail, e.g.
    // "page?a=1&_bk=K&_si=S&_bi=093015".
    record += "_bk=" + key + "&" + systemQuery + "&_bi=" + hhmmss;
    return record;
}

namespace {

bool ParamAt(const std::string& line, std::size_t at) {
    // A name counts only where it starts a parameter, so "_si=" inside a value such as "a=x_si="
    // is skipped.
    return at > 0 && (line[at - 1] == '?' || line[at - 1] == '&');
}

// The last parameter `name` ("_si=") at its own position before `end`, or npos.
std::size_t LastParam(const std::string& line, const std::string& name, std::size_t end) {
    std::size_t at = line.rfind(name, end);
    while (at != std::string::npos) {
        // The match must end at or before `end`, so a match that runs into the tail is passed
        // over.
        if (at + name.size() <= end && ParamAt(line, at)) return at;
        // Stops at position 0, because rfind from at - 1 would wrap around to npos.
        if (at == 0) break;
        at = line.rfind(name, at - 1);
    }
    return std::string::npos;
}

}  // namespace

bool Uploader::SplitRecord(const std::string& line, std::size_t* systemStart, std::size_t* tailStart) {
    // The tail is the last parameter: "&_bi=" and six digits, "L" after them on the last record.
    const std::size_t bi = line.rfind("&_bi=");
    if (bi == std::string::npos) return false;
    std::size_t digits = 0;
    std::size_t at = bi + 5;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++digits, ++at;
    // The digits must be exactly six and end the line, or be followed by a single final "L":
    // "...&_bi=093015L" passes, "...&_bi=0930151" fails.
    if (digits != 6 || !(at == line.size() || (at + 1 == line.size() && line[at] == 'L'))) return false;
    std::size_t si = std::string::npos;
    // The record's key comes right before the system variables.
    const std::size_t key = LastParam(line, "_bk=", bi);
    if (key != std::string::npos) {
        const std::size_t amp = line.find('&', key);
        // The "_si" is taken only when it is the parameter right after the key and before the
        // tail; otherwise the last "_si" before the tail is used.
        if (amp != std::string::npos && amp < bi && line.compare(amp + 1, 4, "_si=") == 0) si = amp + 1;
    }
    if (si == std::string::npos) si = LastParam(line, "_si=", bi);
    if (si == std::string::npos) return false;
    *systemStart = si;
    *tailStart = bi;
    return true;
}

std::string Uploader::RebuildRequest(const std::string& line, const std::string& systemQuery, bool last) {
    std::size_t si = 0, bi = 0;
    if (!SplitRecord(line, &si, &bi)) return line;
    std::string tail = line.substr(bi);
    // The tail is never empty (it starts with "&_bi="), so back() is valid here.
    if (last && tail.back() != 'L') tail += "L";
    // Stored "p?a=1&_bk=K&_si=OLD&_bi=093015" with query "_si=NEW" and last set becomes
    // "p?a=1&_bk=K&_si=NEW&_bi=093015L".
    return line.substr(0, si) + systemQuery + tail;
}

bool Uploader::CarriesRecord(const std::string& line, const std::string& sent) {
    std::size_t si = 0, bi = 0;
    if (!SplitRecord(line, &si, &bi)) return sent == line;
    std::string tail = line.substr(bi);
    if (tail.back() == 'L') tail.pop_back();
    std::string sentTail = sent;
    if (!sentTail.empty() && sentTail.back() == 'L') sentTail.pop_back();
    // The head up to the system variables must match character for character, and the sent text
    // must end with the stored tail, with any "L" stripped from both.
    return sent.size() >= si + tail.size() && sent.compare(0, si, line, 0, si) == 0 &&
           sentTail.size() >= tail.size() &&
           sentTail.compare(sentTail.size() - tail.size(), tail.size(), tail) == 0;
}

int Uploader::Store(const std::string& batchName, const std::string& request, std::string* error) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char hhmmss[7];
    std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // With no UI the record carries a bare "_si=" as its system query.
    const std::string record = MakeRecord(request, NewKey(), ui_ ? ui_->SystemQuery() : "_si=", hhmmss);

    std::lock_guard<std::mutex> lock(fileMutex_);
    if (!file_.IsOpen()) {
        // The first record of a run creates the file if need be; the file then stays open, so
        // that each further record costs one write and one sync.
        if (!BatchFile::Append(path_, batchName, record, error)) return 0;
        if (!file_.Open(path_, error)) return 0;
        return file_.header().count;
    }
    if (!file_.Append(record, error)) return 0;
    return file_.header().count;
}

bool Uploader::HasPending(Header* header) {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (file_.IsOpen()) {
        // The header is filled from the open file even when the check falls through to the file on
        // disk below, which may fill it again.
        if (header) *header = file_.header();
        if (!file_.header().name.empty() && file_.header().count > 0) return true;
        // The file stays open during a run, because the run itself closes or removes it at its
        // end.
        if (running_) return false;  // the upload in hand ends and removes it
        file_.Close();
    }
    return BatchFile::HasPending(path_, header);
}

bool Uploader::SetAsideLocked(const Record& record, const std::string& name, std::string* error) {
    const std::string aside = AsidePath(path_);
    // A crash after the copy and before the blanking left it there already: once is enough.
    bool there = false;
    {
        BatchFile kept;
        if (kept.Open(aside))
            for (const Record& r : kept.Pending()) there = there || r.text == record.text;
    }
    if (!there && !BatchFile::Append(aside, name, record.text, error)) return false;
    // The copy comes first and the blanking after, so a crash between them leaves the record in
    // both files, never in neither.
    return file_.MarkSent(record, error);
}

std::vector<std::string> Uploader::SetAsideRecords() {
    std::lock_guard<std::mutex> lock(fileMutex_);
    std::vector<std::string> out;
    BatchFile kept;
    // A set-aside file that cannot be opened yields an empty list.
    if (kept.Open(AsidePath(path_)))
        for (const Record& r : kept.Pending()) out.push_back(r.text);
    return out;
}

bool Uploader::RequeueSetAside(std::string* error) {
    std::lock_guard<std::mutex> lock(fileMutex_);
    const std::string aside = AsidePath(path_);
    BatchFile kept;
    // A missing set-aside file means there is nothing to requeue and counts as success; any other
    // open failure returns false.
    if (!kept.Open(aside, error)) return kept.LastFailure() == BatchFile::Failure::kMissing;
    const std::string name = kept.header().name;
    for (const Record& r : kept.Pending()) {
        // Into the batch first, out of the set-aside file after: a crash between sends it twice
        // with one key, which the server takes once.
        const bool added =
            file_.IsOpen() ? file_.Append(r.text, error) : BatchFile::Append(path_, name, r.text, error);
        if (!added || !kept.MarkSent(r, error)) return false;
    }
    // The set-aside file is removed only when nothing is pending and it holds no damaged records,
    // so damaged records are kept.
    const bool empty = kept.Pending().empty() && !kept.HoldsDamaged();
    kept.Close();
    if (empty) BatchFile::Remove(aside);
    return true;
}

bool Uploader::Start(bool quiet) {
    // The exchange lets only one caller start a thread; a second call returns false while the
    // first runs.
    if (running_.exchange(true)) return false;
    // A thread that has already finished is still joinable and must be joined before thread_ is
    // reused.
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    visible_ = !quiet;
    thread_ = std::thread([this, quiet] {
        const int result = Run(quiet);
        (void)result;
        // running_ drops only after Run has returned, so after Finished has been called.
        running_ = false;
    });
    return true;
}

void Uploader::Stop() {
    stop_ = true;
    // Run checks stop_ at the top of each round, so the join waits for the record in hand.
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

bool Uploader::SendOne(const std::string& text, Reply* reply) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        Reply reply;
    };
    // The wait state is shared with the callback, so the callback stays valid when SendOne returns
    // early on stop.
    auto wait = std::make_shared<Wait>();
    SharedData* shared = SharedData::Instance();
    ServerRequest request;
    request.text = text;
    request.type = ServerRequest::kPage;
    request.mode = ServerRequest::kModePage;
    // The request number comes from the shared request index (at least 1); without shared data the
    // uploader's own counter is used.
    request.requestNumber = shared ? std::max<std::uint32_t>(shared->RequestIndex(), 1) : requestNumber_++;
    UploadUi* ui = ui_;
    auto lastPhase = std::make_shared<int>(-1);
    request.callback = [wait, ui, lastPhase](std::uintptr_t, int error, int phase, const LinkStatus& status) {
        if (!error && phase >= 0 && phase <= 4) {
            // The status bar hears of a phase only when it changes.
            if (*lastPhase != phase && ui) ui->Status(phase);
            *lastPhase = phase;
            return;
        }
        // Phase 5, or an error, ends the request; other phases without an error are ignored.
        if (!error && phase != 5) return;
        std::lock_guard<std::mutex> lock(wait->mutex);
        if (error) {
            wait->reply.error = true;
            wait->reply.code = status.code;
        } else {
            wait->reply.page = status.kind == LinkStatus::kPage ? status.page : nullptr;
        }
        wait->done = true;
        wait->cv.notify_all();
    };
    if (ui_) ui_->Sent(text, request.requestNumber);
    for (;;) {
        const std::uint32_t submitted = link_->Submit(request);
        if (submitted == 0) break;
        // Submit returns 0 when the link took the request and kBusy when it should be handed over
        // again after busyRetryMs; any other code is treated as a failed reply.
        if (submitted != ServerCommunication::kBusy) {
            reply->error = true;
            reply->code = submitted;
            if (ui_) ui_->Answered(submitted);
            return true;
        }
        if (stop_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(busyRetryMs));
    }
    std::unique_lock<std::mutex> lock(wait->mutex);
    // The link ends every request with a report; only a link that stopped working leaves one out.
    while (!wait->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return wait->done; })) {
        // The wait gives up only when stop_ is set and the link is not working; a working link is
        // always waited for.
        if (link_->WorkerState() != ServerCommunication::kWorking && stop_) return false;
    }
    *reply = wait->reply;
    if (ui_) ui_->Answered(reply->error ? reply->code : 0);
    return true;
}

int Uploader::Run(bool quiet) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        std::string error;
        if (!file_.Open(path_, &error)) {
            struct stat st {};
            // A file that exists but cannot be opened reports kBadHeader; a file that does not
            // exist reports kNoFile.
            return stat(path_.c_str(), &st) == 0 ? kBadHeader : kNoFile;
        }
        name = file_.header().name;
    }
    int sent = 0;
    int setAside = 0;
    int result = kDone;
    bool finished = false;
    bool progressShown = false;
    while (!stop_) {
        // The operator may ask to watch a quiet upload at any time.
        const bool shown = !quiet || visible_;
        Record record;
        int count = 0;
        int waiting = 0;
        {
            std::lock_guard<std::mutex> lock(fileMutex_);
            const std::vector<Record> pending = file_.Pending();
            if (pending.empty()) {
                finished = true;
                break;
            }
            record = pending.front();
            waiting = static_cast<int>(pending.size());
            // Records stored during the run raise the count: with 2 sent, 1 set aside and 3
            // pending, count is 6, current is 4 and last is false.
            count = sent + setAside + waiting;
        }
        const int current = sent + setAside + 1;
        const bool last = current == count;
        // Progress is shown once here, and then moved on after each answered record below.
        if (shown && !progressShown) {
            ui_->Progress(name, current, count);
            progressShown = true;
        }
        const std::string text = RebuildRequest(record.text, ui_->SystemQuery(), last);
        if (!CarriesRecord(record.text, text)) {
            // Never sent as something else: it waits beside the batch for someone to look.
            std::lock_guard<std::mutex> lock(fileMutex_);
            std::string error;
            if (!SetAsideLocked(record, name, &error)) {
                result = kReadStopped;
                break;
            }
            ++setAside;
            continue;
        }
        Reply reply;
        // While a record the operator knows of is on its way, buttons wait (a quiet try leaves
        // them alone: the operator may be working meanwhile).
        SharedData* shared = SharedData::Instance();
        // Buttons are blocked only when nothing else has already set a busy state, and the state
        // is restored to 0 after the send.
        const bool blocking = shown && shared && shared->BusyState() == 0;
        if (blocking) shared->SetBusyState(2);
        const bool answered = SendOne(text, &reply);
        if (blocking) shared->SetBusyState(0);
        // SendOne returns false only on stop.
        if (!answered) break;
        if (reply.error) {
            ui_->ClearStatus();
            if (!shown) break;  // a quiet try: the server is still away
            const int answer = ui_->CommError(reply.code);
            // A retry continues the loop, and the same record is sent again because it is still
            // first in the file.
            if (answer == kRetry || answer == kRetryReset) continue;
            break;
        }
        ui_->ClearStatus();
        if (SharedData* shared = SharedData::Instance()) shared->AdvanceRequestIndex();
        CTovikPage* page = reply.page;
        const CControlMessage* refusal = nullptr;
        bool compares = false;
        if (page) {
            for (CControl* control : page->Added()) {
                // The last message control on the page is taken as the refusal.
                if (control->kind == kKindMessage) refusal = dynamic_cast<const CControlMessage*>(control);
                if (control->kind == kKindCompare) compares = true;
            }
        }
        if (refusal) {
            // Refused: kept beside the batch, and the queue goes on.
            const std::string message = RefusalText(*refusal);
            // The refusal page is released before the record is moved.
            ui_->TakeReplyPage(page, false);
            {
                std::lock_guard<std::mutex> lock(fileMutex_);
                std::string error;
                if (!SetAsideLocked(record, name, &error)) {
                    result = kReadStopped;
                    break;
                }
            }
            ++setAside;
            ui_->SetAside(name, message, current, count);
            ui_->Waiting(waiting - 1);
            continue;
        }
        {
            // Answered: the record leaves the file before anything else happens.
            std::lock_guard<std::mutex> lock(fileMutex_);
            std::string error;
            // The record leaves the file before any page is shown, so it is not sent again once
            // its answer has come.
            if (!file_.MarkSent(record, &error)) {
                result = kReadStopped;
                if (page) ui_->TakeReplyPage(page, false);
                break;
            }
        }
        ++sent;
        ui_->Waiting(waiting - 1);
        if (last) {
            // The reply to the last record is for the operator who watches; a quiet try keeps
            // the screen as it is.
            ui_->TakeReplyPage(page, shown);
            continue;
        }
        if (shown) ui_->Progress(name, current + 1, count);
        if (page) ui_->TakeReplyPage(page, false);
        // The "more data" notice comes only for a page without compare controls while the operator
        // watches.
        if (shown && page && !compares) ui_->MoreData(name, count - current);
    }
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        // After a stop, an error or a set-aside failure the file is only closed, so the remaining
        // records wait for the next run.
        if (finished && file_.IsOpen() && file_.Pending().empty() && !file_.HoldsDamaged()) {
            file_.Close();
            BatchFile::Remove(path_);
        } else {
            file_.Close();
        }
    }
    ui_->Finished(result, sent);
    return result;
}

}  // namespace batch
