#pragma once
// The pending-request file of batch mode: a 64-byte header (batch name, total length and count of
// the records still to be sent) and one record per line, ending in CR LF. A sent record is
// overwritten with zero bytes in place, keeping its CR LF.
//
// Crash safety. The lines are the truth; the header is their summary. A record is written and
// synced before the header that counts it is written (while the file stays open, the header is
// brought up to date every few records and at the close); a sent record is zeroed and synced before
// the header moves on. Every open rebuilds the header from the lines: a line that starts with a
// zero byte was sent, a last line without its CR LF (or holding zero bytes) was torn by a crash
// and is cut off. A new file goes through a temporary file, sync and rename, mode 0600.
//
// Nothing stored is dropped in silence. A header whose name was lost gets kRecoveredName; a record
// that holds a zero byte before other records (damage, not a crash in hand) is moved to the
// set-aside file beside the batch (AsidePath), its zero bytes written as "%00", and reported. A
// file that cannot be opened for update is kept and reported.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace batch {

constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kNameBytes = 30;
constexpr std::size_t kMaxLineBytes = 66432;
// Lines this short or shorter are never records.
constexpr std::size_t kShortLine = 11;
// The batch name given to records whose header lost its name.
constexpr const char* kRecoveredName = "batch";

// The set-aside file of the batch in `path`: records the server refused or that were damaged,
// kept in the same format until the operator sends them again.
std::string AsidePath(const std::string& path);

// What the files found that the operator must learn of (damaged records, files kept that could
// not be read); any thread. TakeReports hands them over. `once`: a text told once a run (a file
// that is looked at again and again).
void Report(const std::string& text, bool once = false);
std::vector<std::string> TakeReports();

struct Header {
    std::string name;         // the page that produced the records; empty: no batch
    std::uint32_t total = 0;  // bytes of the records still to be sent, line ends included
    std::uint16_t count = 0;  // records still to be sent
};

void WriteHeader(const Header& header, std::uint8_t out[kHeaderBytes]);
Header ReadHeader(const std::uint8_t in[kHeaderBytes]);

// The points between write steps, for tests that kill the process there.
enum class Step {
    kCreate,       // before the new file's temporary copy is written
    kCreated,      // after the rename
    kRecordWrite,  // before a record is written
    kRecordSync,   // before it is synced
    kHeaderWrite,  // before the header is written
    kHeaderSync,   // before the header is synced
    kZeroWrite,    // before a sent record is zeroed
    kZeroSync,     // before the zeros are synced
    kRepairCut,    // before a torn tail is cut off at open
};
// Called at every step (null: none). A test hook; one per process.
using StepHook = void (*)(Step step);
void SetStepHook(StepHook hook);

// One pending record as read from the file.
struct Record {
    off_t offset = 0;        // of its first byte
    std::string text;        // without CR LF
    std::size_t length = 0;  // with CR LF
};

class BatchFile {
  public:
    BatchFile() = default;
    ~BatchFile();
    BatchFile(const BatchFile&) = delete;
    BatchFile& operator=(const BatchFile&) = delete;

    // Why the last Open failed.
    enum class Failure { kNone, kMissing, kShort, kUnusable };

    // Opens an existing file for update and brings the header in line with the lines. False when
    // it is missing, shorter than a header, or cannot be opened or repaired; `error` says why.
    bool Open(const std::string& path, std::string* error = nullptr);
    Failure LastFailure() const { return failure_; }
    // Appends one record (no CR LF in it) to the batch in `path`, creating the file for
    // `batchName` when there is none. The name of an existing batch is kept.
    static bool Append(const std::string& path, const std::string& batchName, const std::string& record,
                       std::string* error = nullptr);
    // Appends through this open file (faster for many records).
    bool Append(const std::string& record, std::string* error = nullptr);

    const Header& header() const { return header_; }
    // The records still to be sent, in order.
    std::vector<Record> Pending() const;
    // Blanks a sent record and moves the header on.
    bool MarkSent(const Record& record, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Deletes the file; when that fails it is cut to nothing.
    static void Remove(const std::string& path);
    // True when the file holds records. A file that was read and holds none is removed; one that
    // cannot be opened for update is kept (and reported).
    static bool HasPending(const std::string& path, Header* header = nullptr);
    // Damaged records that could not be set aside stay in place: the file must not be removed.
    bool HoldsDamaged() const { return damagedKept_ > 0; }

  private:
    bool Scan(std::string* error);
    // Moves a damaged line (not a record, not sent) to the set-aside file and blanks it.
    bool SetAsideDamaged(off_t offset, const std::string& line);
    bool WriteHeaderNow(bool sync, std::string* error);

    // Appends between header writes while the file stays open.
    static constexpr int kHeaderEvery = 16;

    int fd_ = -1;
    std::string path_;
    Failure failure_ = Failure::kNone;
    int damagedKept_ = 0;
    Header header_;
    int appendsSinceHeader_ = 0;
    bool headerBehind_ = false;
    std::vector<Record> pending_;
    off_t end_ = kHeaderBytes;  // where the next record goes
};

}  // namespace batch
