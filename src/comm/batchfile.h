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

    // Opens an existing file for update and brings the header in line with the lines. False when
    // it is missing, shorter than a header, or cannot be repaired; `error` says why.
    bool Open(const std::string& path, std::string* error = nullptr);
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
    // True when the file holds a batch with a name and records; otherwise the file is removed.
    static bool HasPending(const std::string& path, Header* header = nullptr);

  private:
    bool Scan(std::string* error);
    bool WriteHeaderNow(bool sync, std::string* error);

    // Appends between header writes while the file stays open.
    static constexpr int kHeaderEvery = 16;

    int fd_ = -1;
    Header header_;
    int appendsSinceHeader_ = 0;
    bool headerBehind_ = false;
    std::vector<Record> pending_;
    off_t end_ = kHeaderBytes;  // where the next record goes
};

}  // namespace batch
