#pragma once
// The page-server link: one TCP connection and one worker thread. A caller submits one request at
// a time; the worker connects (with retries and name resolution), sends the request as frames,
// receives and reassembles the reply and hands it to the page stream reader, which builds a page
// or returns the data. Progress and the outcome go to the request's status callback, on the worker.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/uploaddescriptor.h"
#include "platform/autoresetevent.h"
#include "reader/tovikparser.h"

class ConfigSource;
class CTovikPage;

// What a status callback is told; which fields mean something depends on the moment (see kind).
struct LinkStatus {
    enum : std::uint32_t { kProgress = 0, kPage = 1, kData = 2 };
    std::size_t length = 0;  // data bytes delivered (kData); 4 with an error
    std::uint32_t kind = kProgress;
    std::uint32_t percent = 0;           // progress
    std::uint32_t code = 0;              // result code, with the error flag
    const std::uint8_t* data = nullptr;  // kData: valid only until the callback returns
    CTovikPage* page = nullptr;          // kPage: the requester takes it at phase 5
    // With the error flag, for the operator: the server tried ("host:port", a name with the
    // address it gave) and the cause in plain words.
    std::string server;
    std::string cause;
};

// (user value, error flag, phase, status). Phases: 0 starting, 1 connecting, 2 sending,
// 3 receiving, 4 parsing, 5 done; with the error flag the phase is 0.
using LinkCallback = std::function<void(std::uintptr_t user, int error, int phase, const LinkStatus& status)>;

struct ServerRequest {
    enum : std::uint32_t { kPage = 1, kData = 2, kUpload = 3 };
    enum : std::int32_t { kModePage = 0, kModeData = -1, kModeUpload = 6156 };

    std::string text;                    // types 1 and 2: already in the request code page
    UploadDescriptor* upload = nullptr;  // type 3: kept alive by the caller until the done event
    std::int32_t mode = kModePage;
    std::uint32_t requestNumber = 0;  // "_ri"; goes into every frame header
    std::uint32_t type = 0;
    std::uintptr_t user = 0;
    LinkCallback callback;
    platform::AutoResetEvent** doneEvent = nullptr;  // receives the done event, may be null
    bool noReply = false;                            // only sent, no reply awaited
};

class ServerCommunication {
  public:
    enum : std::uint32_t {
        kNotRunning = 0x210,
        kBusy = 0x211,
        kNoBuffer = 0x20201,
        kNoEvents = 0x20202,
        kNoThread = 0x20203,
        kNoSocket = 0x110220,
        kBadAddress = 0x110221,
        kConnectFailed = 0x110222,
        kConnectRefused = 0x110223,
        kNoName = 0x110224,
        kSendFailed = 0x120223,
        kReceiveFailed = 0x130224,
        kReceiveTimeout = 0x150226,
        kBadPacket = 0x160228,
        kOutOfSequence = 0x160229,
        kPageTooLarge = 0x16022A,
        kUnexpectedData = 0x16022C,  // a data reply to a page request
    };
    static constexpr std::size_t kBufferBytes = 4194304;
    static constexpr std::size_t kSendPiece = 4096;
    static constexpr std::uint16_t kDefaultPort = 6667;
    enum State : int { kStopped = 0, kWorking = 1, kIdle = 2 };

    // `config` null: the shared data's configuration ("Connect_Timeout", "Connect_Retry",
    // "ReceiveTimeout", "UploadTimeout" and the page-stream key), read when used.
    explicit ServerCommunication(ConfigSource* config = nullptr);
    ~ServerCommunication();
    ServerCommunication(const ServerCommunication&) = delete;
    ServerCommunication& operator=(const ServerCommunication&) = delete;

    std::uint32_t Start();
    // A dotted IPv4 host is kept as the address, anything else as a name to resolve. Ports 0 and
    // 65535 mean 6667. The next request connects anew.
    std::uint32_t SetServer(const std::string& host, std::uint16_t port);
    // 0 accepted; kNotRunning (also for a request that breaks the preconditions); kBusy.
    std::uint32_t Submit(const ServerRequest& request);
    void Stop();

    State WorkerState() const { return state_.load(); }
    // Set before Start; both are called on the worker. The idle hook after every successful reply
    // (the program's idle flag); the log hook with "send" before a request goes out and "receive"
    // once its whole reply is in.
    void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }
    void SetLogHook(std::function<void(const char* event)> hook) { logHook_ = std::move(hook); }

    static std::string GetMessageText(std::uint32_t code, bool withCode);
    // A failure in plain words for an operator or administrator: `systemError` is the errno of the
    // failing call (0: none), `timeoutSeconds` the wait that ran out (0: not known).
    static std::string FailureCause(std::uint32_t code, int systemError = 0, int timeoutSeconds = 0);

  private:
    struct Settings {
        int connectTimeout = 3;
        int connectRetry = 3;
        int receiveTimeout = 18;
        int uploadTimeout = 120;
    };
    Settings ReadSettings() const;

    void Run();
    void GoIdle();
    void Notify(int phase, const LinkStatus& status);
    void Progress(int phase, std::uint32_t percent);
    void Fail(std::uint32_t code);
    std::uint32_t Connect(const Settings& settings);
    std::uint32_t Attempt(const std::string& address, const Settings& settings);
    std::uint32_t SendRequest(const Settings& settings);
    // An upload gives each piece its own deadline: a long upload that moves is not cut off.
    std::uint32_t SendBytes(const std::uint8_t* bytes, std::size_t length, int timeoutSeconds,
                            std::chrono::steady_clock::time_point deadline);
    std::uint32_t WaitReadable(int timeoutMs);
    std::uint32_t Receive(const Settings& settings);
    std::uint32_t DeliverRaw(std::size_t length);
    std::uint32_t Finish(std::size_t length);
    void CloseSocket();
    bool SleepUnlessStopped(int ms);
    std::string ServerText();
    void Log(const char* event);

    ConfigSource* config_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // outgoing frames, then the received bytes
    std::unique_ptr<std::uint8_t[]> output_;  // inflated content of a reply
    std::unique_ptr<CTovikParser> parser_;
    pagecodec::Key key_{};

    std::mutex mutex_;  // guards the server, the request slot and the socket number
    std::string address_;
    std::string name_;
    std::uint16_t port_ = 0;
    bool serverChanged_ = false;
    bool hasRequest_ = false;
    ServerRequest pending_;
    int fd_ = -1;

    ServerRequest current_;   // worker only
    int systemError_ = 0;     // worker only: errno of the call that failed the request
    int failedWait_ = 0;      // worker only: seconds of the wait that ran out
    std::mutex submitMutex_;  // guards hand-overs and the worker's return to idle
    std::unique_ptr<platform::AutoResetEvent> done_, start_;
    std::thread worker_;
    std::atomic<bool> running_{true};
    std::atomic<State> state_{kStopped};
    std::function<void()> idleHook_;
    std::function<void(const char*)> logHook_;
};
