#pragma once
// The reference page server: answers the browser's page, data and upload requests from a folder.
// Every size read from a client is bounded; a malformed request ends its connection and is logged.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pagetemplate.h"
#include "reader/pagecodec.h"

namespace pageserver {

struct Options {
    std::string root;
    std::string bind = "127.0.0.1";
    int port = 6667;
    std::string logFile;
    bool encrypt = false;
    bool gzip = false;
    int codePage = 65001;  // of page sources and texts until a request names its own ("_cp")
    pagecodec::Key key = pagecodec::DefaultKey();
    // A whole request must arrive within this (longer ones get one more second per 16 KB received).
    int requestSeconds = 20;
    // A connection may stay quiet this long between requests (less when others of its address wait).
    int idleSeconds = 60;
};

// One received message: header fields of its first frame and its content (decrypted).
struct Message {
    std::uint8_t idModulo = 0;
    std::uint16_t id = 0;
    std::uint8_t type = 0;
    bool encrypted = false;
    std::string content;
};

// An uploaded file as the stream carries it.
struct UploadedFile {
    std::string sendName;
    std::string diskName;
    std::string bytes;
    std::string refused;  // why it is not stored, when its name could not be taken
};

// Splits an upload stream; false when it is malformed (lengths past the end). A file whose name
// is too long is kept in the list with `refused` set, so that the files after it still count.
bool SplitUpload(const std::string& stream, std::string* requestText, std::vector<UploadedFile>* files);

// One parameter of a request text: decoded bytes, and where its value stands in the text as sent.
struct RequestParam {
    std::string name;
    std::string value;
    std::size_t valueOffset = 0;
    std::size_t valueLength = 0;
};

// "link?a=1&b=%41" -> link "link" and decoded parameters in order (repeated names kept). At most
// `limit` parameters are taken; false when there were more.
bool SplitRequest(const std::string& text, std::string* link, std::vector<RequestParam>* params,
                  std::size_t limit = SIZE_MAX);

// A text as the log keeps it: at most `limit` bytes of UTF-8, cut on a character boundary and
// marked with the length it had: `wholeBytes` when `utf8` is only the start of a longer text.
std::string CutForLog(const std::string& utf8, std::size_t limit, std::size_t wholeBytes = 0);
std::string UrlDecode(const std::string& text);

// Names of the password inputs of a page source (XML); false when it is not well formed.
bool CollectPasswordInputs(const std::string& source, std::set<std::string>* names);

// The frames of a reply; empty when it would need more than 255 frames.
std::string BuildReply(const std::string& content, const Message& request, std::uint8_t type, bool encrypt,
                       bool gzip, pagecodec::AesEcb* cipher);

// A page stream with one message control showing `text` (already in the code page).
std::string MessagePage(const std::string& text);

class Server {
  public:
    // Connections served at once, in all and from one address; more from an address wait their
    // turn (one address holds at most half of all), more in all wait in the listen queue.
    static constexpr int kMaxConnections = 512;
    static constexpr int kMaxPerAddress = 64;
    static constexpr int kMaxWaitingPerAddress = kMaxConnections / 2 - kMaxPerAddress;
    static constexpr std::size_t kMaxMessage = 255u * 65535u;
    // Page and data requests: the browser sends at most one round of 64 frames.
    static constexpr unsigned kMaxRequestFrames = 64;
    static constexpr std::size_t kMaxRequestMessage = kMaxRequestFrames * 65535u;
    static constexpr std::size_t kMaxParams = 4096;
    static constexpr std::size_t kMaxLoggedField = 4096;
    static constexpr int kMaxUploadDepth = 32;
    // Bytes of messages held at once beyond the first 64 KB of each: a sender past it waits.
    static constexpr std::size_t kMessageBudget = 64u << 20;
    // Stored submissions of this run: the oldest go first past either bound.
    static constexpr std::size_t kMaxSubmissions = 100000;
    static constexpr std::size_t kMaxSubmissionBytes = 64u << 20;
    static constexpr const char* kMasked = "****";

    explicit Server(const Options& options);
    ~Server();
    // Binds and listens; false with `error` set on failure. `port` gets the port in use.
    bool Listen(std::string* error, int* port);
    // Accepts clients for ever (each on its own thread).
    void Serve();
    // Serves one connected client on this thread until it closes or misbehaves.
    void ServeConnection(int fd, const std::string& peer) { HandleClient(fd, peer, peer); }

  private:
    using Clock = std::chrono::steady_clock;
    void HandleClient(int fd, const std::string& peer, const std::string& address);
    // Waits for a slot of `address`; false when too many already wait.
    bool EnterAddress(const std::string& address);
    void LeaveAddress(const std::string& address);
    bool OthersWait(const std::string& address);
    // True once for a quiet connection when every slot is taken and a client waits to be accepted.
    bool TakeGiveWay();
    // 0 a message was read; 1 the client closed or went quiet between messages; 2 malformed or
    // too slow. `reserved` gets the bytes taken from the message budget (to be given back).
    int ReadMessage(int fd, const std::string& address, pagecodec::AesEcb* cipher, Message* message,
                    std::string* error, std::size_t* reserved);
    bool Reserve(std::size_t bytes, Clock::time_point deadline);
    void Release(std::size_t bytes);
    std::string Answer(const Message& message, const std::string& peer, pagecodec::AesEcb* cipher);
    int CodePageFor(const std::vector<RequestParam>& params);
    std::string StoreUpload(const UploadedFile& file, std::string* error);
    void Log(const std::string& line);
    // Learns the password inputs of a page (a source, or a page stream when `stream`), so that
    // their values are never logged, stored or filled into pages.
    void NoteSecrets(const std::string& path, const std::string& bytes, bool stream);
    void ScanPagesForSecrets();
    bool IsSecret(const std::string& name);
    // Stores a submission of `form`; its number.
    unsigned long Store(const std::string& form, const std::string& time, Params params);
    // `terminal`: only the submissions whose "_si" is this one.
    std::vector<Submission> Newest(const std::string& form, std::size_t limit, const std::string* terminal);
    std::size_t Count(const std::string& form, const std::string* terminal);

    Options options_;
    int listenFd_ = -1;
    std::FILE* log_ = nullptr;
    bool ownLog_ = false;
    std::mutex logMutex_;
    std::mutex stateMutex_;
    std::map<std::string, int> codePages_;  // by terminal ("_si")
    // Keys ("_bk") of the batch records taken, so that a record sent again after a lost answer is
    // answered but not stored twice. Guarded by stateMutex_.
    std::set<std::string> batchKeys_;
    std::set<std::string> secrets_;               // names of password inputs (UTF-8)
    std::map<std::string, std::size_t> scanned_;  // page path -> hash of the bytes scanned
    std::deque<Submission> submissions_;
    std::size_t submissionBytes_ = 0;
    std::map<std::string, unsigned long> formNumbers_;  // last number given per form
    std::mutex connectionMutex_;
    std::condition_variable connectionChanged_;
    int connections_ = 0;
    bool giveWay_ = false;  // all slots taken and a client waits in the listen queue
    std::map<std::string, std::pair<int, int>> addresses_;  // address -> (served, waiting)
    std::mutex budgetMutex_;
    std::condition_variable budgetChanged_;
    std::size_t budgetUsed_ = 0;
};

}  // namespace pageserver
