/*
 * Keeps the batch-mode request file on disk and brings it back into line after a crash.
 * BatchFile::Open reads the whole file through Scan, which rebuilds the header and the pending
 * list from the lines, cuts a torn tail and moves damaged lines to the set-aside file. Append then
 * writes and syncs records at end_, MarkSent zeroes them, and Close writes any header that lags
 * behind. The static Append and HasPending open a short-lived BatchFile for a single call. Reports
 * gather texts for the operator under a mutex, and the step hook lets tests stop between write
 * steps.
 */
#include "comm/batchfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/atomicfile.h"

namespace batch {

namespace {

// Read by step at each write point; null means no hook.
StepHook stepHook = nullptr;

void step(Step s) {
    if (stepHook) stepHook(s);
}

// Always returns false, so callers can write return fail(...). errno is appended only when it is
// non-zero, which is why callers reset it to 0 before the step that may fail; otherwise an
// unrelated earlier errno would be named as the cause.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
}

// Loops because pwrite may write only part of the buffer. EINTR is retried, and a write of zero
// bytes counts as failure, so the loop cannot spin.
bool writeAt(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Retries when a signal interrupts the sync; any other error is a failure.
bool syncData(int fd) {
    while (::fdatasync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

// waiting holds texts until TakeReports takes them. told remembers the texts sent with once, so a
// file that is looked at on every timer tick is reported a single time per run.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> waiting;
    std::set<std::string> told;
};

Reports& reports() {
    static Reports r;
    return r;
}

// A damaged line as a record and as a report: zero bytes become "%00", as they would be sent.
std::string withoutZeros(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (c == '\0')
            text += "%00";
        else
            text += c;
    }
    return text;
}

}  // namespace

std::string AsidePath(const std::string& path) {
    // The set-aside file sits in the batch file's directory; a path without '/' gives the bare
    // name. Example: "/var/b/req.bat" gives "/var/b/batchaside.rst".
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "batchaside.rst";
}

void Report(const std::string& text, bool once) {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Once-texts stop being accepted after 1000 distinct ones. The queue keeps at most 100 texts
    // until they are taken, and texts past that are dropped.
    if (once && (r.told.size() >= 1000 || !r.told.insert(text).second)) return;
    if (r.waiting.size() < 100) r.waiting.push_back(text);
}

std::vector<std::string> TakeReports() {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> out;
    out.swap(r.waiting);
    return out;
}

void SetStepHook(StepHook hook) {
    stepHook = hook;
}

// Bytes 0 to 29 hold the name, zero-padded and cut at kNameBytes. total is stored high 16 bits
// first, each half low byte first, and count is stored low byte first. Example: total 0x00012345
// gives bytes 30 to 33 as 01 00 45 23.
void WriteHeader(const Header& header, std::uint8_t out[kHeaderBytes]) {
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, header.name.data(), std::min(header.name.size(), kNameBytes));
    out[30] = static_cast<std::uint8_t>(header.total >> 16);
    out[31] = static_cast<std::uint8_t>(header.total >> 24);
    out[32] = static_cast<std::uint8_t>(header.total);
    out[33] = static_cast<std::uint8_t>(header.total >> 8);
    out[34] = static_cast<std::uint8_t>(header.count);
    out[35] = static_cast<std::uint8_t>(header.count >> 8);
}

// Mirrors WriteHeader. A name that fills all 30 bytes has no terminating zero, and strnlen allows
// for that.
Header ReadHeader(const std::uint8_t in[kHeaderBytes]) {
    Header h;
    const auto* name = reinterpret_cast<const char*>(in);
    h.name.assign(name, strnlen(name, kNameBytes));
    const std::uint32_t high = in[30] | (in[31] << 8);
    const std::uint32_t low = in[32] | (in[33] << 8);
    h.total = (high << 16) | low;
    h.count = static_cast<std::uint16_t>(in[34] | (in[35] << 8));
    return h;
}

BatchFile::~BatchFile() {
    Close();
}

// Each open starts from a clean state, because a BatchFile may be reopened. A failed open leaves
// fd_ closed and failure_ set for LastFailure and HasPending.
bool BatchFile::Open(const std::string& path, std::string* error) {
    Close();
    path_ = path;
    failure_ = Failure::kNone;
    damagedKept_ = 0;
    errno = 0;
    // With O_NOFOLLOW, a symbolic link at the path fails to open; that is ELOOP and so counts as
    // kUnusable, not kMissing.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        failure_ = errno == ENOENT ? Failure::kMissing : Failure::kUnusable;
        return fail(error, "cannot open " + path + " for update");
    }
    if (!Scan(error)) {
        if (failure_ == Failure::kNone) failure_ = Failure::kUnusable;
        Close();
        return false;
    }
    return true;
}

bool BatchFile::Scan(std::string* error) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(error, "cannot read the batch file");
    // The whole file is read into memory. A short read keeps what was read, so a file that shrank
    // in the meantime is judged on the bytes actually read.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, &bytes[got], bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    // Cleared so that the short-header message does not carry the errno of an earlier read.
    errno = 0;
    if (bytes.size() < kHeaderBytes) {
        failure_ = Failure::kShort;
        return fail(error, "the batch file has no whole header");
    }
    const Header stored = ReadHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()));

    pending_.clear();
    std::vector<std::pair<off_t, std::string>> damaged;
    Header counted;
    counted.name = stored.name;
    std::size_t at = kHeaderBytes;
    // at walks the lines. end marks the byte after the last line kept, which is where the file is
    // cut and where the next record goes.
    std::size_t end = kHeaderBytes;
    while (at < bytes.size()) {
        const std::size_t crlf = bytes.find("\r\n", at);
        const std::size_t lineEnd = crlf == std::string::npos ? bytes.size() : crlf;
        const bool complete = crlf != std::string::npos;
        const std::string_view line(bytes.data() + at, lineEnd - at);
        // A blanked record starts with a zero byte; any other line with a zero in it is damaged.
        const bool sent = !line.empty() && line.front() == '\0';
        const bool holesInside = !sent && line.find('\0') != std::string_view::npos;
        // A last line that a crash left unfinished was never stored.
        if (!complete || (holesInside && crlf + 2 >= bytes.size())) break;
        const std::size_t next = crlf + 2;
        // Zero bytes inside a line that later records follow: that line was stored whole once.
        if (holesInside) damaged.emplace_back(static_cast<off_t>(at), std::string(line));
        // Lines of kShortLine bytes or fewer stay in the file but are neither counted nor listed.
        // Example: a record of 40 characters has length 42 and adds 42 to total.
        if (!sent && !holesInside && line.size() > kShortLine) {
            Record r;
            r.offset = static_cast<off_t>(at);
            r.text.assign(line);
            r.length = next - at;
            counted.total += static_cast<std::uint32_t>(r.length);
            ++counted.count;
            pending_.push_back(std::move(r));
        }
        at = end = next;
    }
    end_ = static_cast<off_t>(end);
    // Records are the truth: a header that lost its name gets one back.
    if (counted.name.empty() && counted.count > 0) counted.name = kRecoveredName;
    header_ = counted;
    // A torn tail is cut and synced before the header is rewritten, so that the next Append writes
    // at end_ with nothing left behind it.
    if (end < bytes.size()) {
        step(Step::kRepairCut);
        if (::ftruncate(fd_, end_) != 0 || !syncData(fd_)) return fail(error, "cannot cut the torn record");
    }
    // The header is rewritten and synced only when it differs from what the lines show, so an
    // intact file opens without a write.
    if (stored.count != counted.count || stored.total != counted.total || stored.name != counted.name) {
        if (!WriteHeaderNow(true, error)) return false;
    }
    // Damaged lines are handled only after the header is settled. They were never counted, so
    // blanking them changes no total, and a blanked line reads as sent at the next open.
    for (const auto& line : damaged) SetAsideDamaged(line.first, line.second);
    return true;
}

bool BatchFile::SetAsideDamaged(off_t offset, const std::string& line) {
    const std::string text = withoutZeros(line);
    const std::string aside = AsidePath(path_);
    std::string why;
    // Appending to the set-aside file opens it with its own Scan. The check aside != path_ keeps
    // that file's own damaged lines from being appended to itself; those lines stay in place and
    // count in damagedKept_.
    bool moved = aside != path_ && Append(aside, header_.name, text, &why);
    if (moved) {
        // The blank keeps the line's CR LF, so the line layout stays and the leading zero marks
        // the line as sent.
        const std::string zeros(line.size(), '\0');
        step(Step::kZeroWrite);
        moved = writeAt(fd_, zeros.data(), zeros.size(), offset) && syncData(fd_);
    }
    const std::string shown = text.size() > 120 ? text.substr(0, 120) + "..." : text;
    if (moved) {
        Report("A stored record was damaged (zero bytes inside) and is set aside: " + shown);
    } else {
        ++damagedKept_;
        Report("A stored record is damaged (zero bytes inside) and stays in " + path_ + ": " + shown);
    }
    return moved;
}

// Append calls this without sync, because the records are already synced and the header is rebuilt
// at the next open. Scan and MarkSent call it with sync.
bool BatchFile::WriteHeaderNow(bool sync, std::string* error) {
    appendsSinceHeader_ = 0;
    headerBehind_ = false;
    std::uint8_t head[kHeaderBytes];
    WriteHeader(header_, head);
    step(Step::kHeaderWrite);
    errno = 0;
    if (!writeAt(fd_, head, kHeaderBytes, 0)) return fail(error, "cannot write the batch header");
    if (!sync) return true;
    step(Step::kHeaderSync);
    if (!syncData(fd_)) return fail(error, "cannot sync the batch header");
    return true;
}

bool BatchFile::Append(const std::string& path, const std::string& batchName, const std::string& record,
                       std::string* error) {
    // When there is no usable file at the path (absent, not a regular file, or shorter than a
    // header), a file holding only a fresh header is written first, so that Open below finds a
    // whole header.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) < kHeaderBytes) {
        // A new batch: the empty file appears whole or not at all.
        Header header;
        header.name = batchName.substr(0, kNameBytes);
        std::uint8_t head[kHeaderBytes];
        WriteHeader(header, head);
        step(Step::kCreate);
        std::string why;
        platform::AtomicWriteOptions options;
        options.mode = 0600;
        if (!platform::WriteFileAtomically(
                path, std::string_view(reinterpret_cast<char*>(head), kHeaderBytes), &why, options)) {
            if (error) *error = "cannot create the batch file: " + why;
            return false;
        }
        step(Step::kCreated);
    }
    BatchFile file;
    if (!file.Open(path, error)) return false;
    // An empty name with no records, as in a fresh file, takes this batch's name; an existing name
    // is kept.
    if (file.header_.name.empty()) file.header_.name = batchName.substr(0, kNameBytes);
    return file.Append(record, error);
}

bool BatchFile::Append(const std::string& record, std::string* error) {
    errno = 0;
    if (fd_ < 0) return fail(error, "the batch file is not open");
    // A record must be longer than kShortLine, or Scan would skip it. It must fit kMaxLineBytes
    // together with its CR LF. It must hold no CR, LF or NUL, which would split the line or make
    // it read as sent or damaged.
    if (record.size() <= kShortLine || record.size() + 2 > kMaxLineBytes ||
        record.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return fail(error, "not a batch record");
    // count has 16 bits, so 65535 records fill a batch. The total check is written as a
    // subtraction so that the sum itself cannot wrap past 32 bits.
    if (header_.count == 0xFFFF || header_.total > 0xFFFFFFFFu - record.size() - 2)
        return fail(error, "the batch is full");
    std::string line = record;
    line += "\r\n";
    step(Step::kRecordWrite);
    if (!writeAt(fd_, line.data(), line.size(), end_)) return fail(error, "cannot write the batch record");
    step(Step::kRecordSync);
    if (!syncData(fd_)) return fail(error, "cannot sync the batch record");
    Record r;
    r.offset = end_;
    r.text = record;
    r.length = line.size();
    pending_.push_back(r);
    end_ += static_cast<off_t>(line.size());
    header_.total += static_cast<std::uint32_t>(line.size());
    ++header_.count;
    // The record is safe once synced. The header follows it now and then and at the close: it is
    // rebuilt from the lines at the next open should a crash come first, and writing it with every
    // record would make each sync carry a second block.
    headerBehind_ = true;
    // With kHeaderEvery at 16, the header is written, without sync, on every 16th append. In
    // between, headerBehind_ makes Close write it.
    if (++appendsSinceHeader_ < kHeaderEvery) return true;
    return WriteHeaderNow(false, error);
}

std::vector<Record> BatchFile::Pending() const {
    return pending_;
}

bool BatchFile::MarkSent(const Record& record, std::string* error) {
    errno = 0;
    if (fd_ < 0) return fail(error, "the batch file is not open");
    // Records are matched by offset rather than text, so two records with equal text stay
    // distinct.
    auto it = pending_.begin();
    while (it != pending_.end() && it->offset != record.offset) ++it;
    if (it == pending_.end()) return fail(error, "not a pending record");
    // length - 2 zero bytes blank the text and keep the CR LF; the first zero byte is what Scan
    // reads as sent.
    const std::string zeros(it->length - 2, '\0');
    step(Step::kZeroWrite);
    if (!writeAt(fd_, zeros.data(), zeros.size(), it->offset)) return fail(error, "cannot blank the record");
    step(Step::kZeroSync);
    if (!syncData(fd_)) return fail(error, "cannot sync the blanked record");
    header_.total -= static_cast<std::uint32_t>(it->length);
    --header_.count;
    pending_.erase(it);
    // Unlike after Append, the header is synced here, after the zeros have been synced.
    return WriteHeaderNow(true, error);
}

void BatchFile::Close() {
    if (fd_ < 0) return;
    // The result of the header write is not checked; syncData then flushes whatever was written.
    if (headerBehind_) WriteHeaderNow(false, nullptr);
    syncData(fd_);
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

void BatchFile::Remove(const std::string& path) {
    // When unlink fails for a reason other than absence, the file is truncated instead. A
    // zero-length file is kShort at the next HasPending, which tries removing it again.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        syncData(fd);
        ::close(fd);
    }
}

// A missing file (kMissing) is no batch: it leads to neither removal nor a report.
bool BatchFile::HasPending(const std::string& path, Header* header) {
    BatchFile file;
    std::string error;
    if (!file.Open(path, &error)) {
        // Only a file that was read and can hold no record goes; one that cannot be read stays.
        if (file.failure_ == Failure::kShort)
            Remove(path);
        else if (file.failure_ == Failure::kUnusable)
            Report("The stored batch records cannot be used (" + error + "); the file is kept.", true);
        return false;
    }
    // Open has rebuilt header_ from the lines, so count is the number of records still in the
    // file.
    if (file.header_.count > 0) {
        if (header) *header = file.header_;
        return true;
    }
    const bool keep = file.HoldsDamaged();
    file.Close();
    if (!keep) Remove(path);
    return false;
}

}  // namespace batch
