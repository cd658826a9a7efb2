/*
 * Runs one worker thread that keeps a TCP connection to the configured server, sends one request
 * at a time, and reports progress, replies and failures through the request's callback. Start
 * allocates the buffers, the two events and the parser, then starts Run; Submit hands a request
 * over under submitMutex_ and wakes the worker through start_. Run connects when needed (Connect,
 * Attempt), sends (SendRequest, SendBytes), reads frames (Receive) and decodes them (Finish,
 * DeliverRaw), then goes idle and sets done_. mutex_ guards the socket, the server and the pending
 * request shared with caller threads. Stop wakes, joins and frees everything.
 */
#include "comm/servercommunication.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "comm/messagecenter.h"
#include "page/configsource.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/resolver.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest frame a peer may send: 13 header bytes, 65,535 payload bytes, the end byte.
constexpr std::size_t kMaxFrame = 65535 + pagecodec::kFrameOverhead;

// An explicit config wins; otherwise the shared data's config is used, or null when no shared
// instance exists. With null, every setting falls back to its default.
ConfigSource* configOf(ConfigSource* config) {
    if (config) return config;
    SharedData* shared = SharedData::Instance();
    return shared ? shared->Config() : nullptr;
}

// atoi gives 0 for empty or non-numeric text, so a missing, zero, negative or unreadable value all
// give the fallback: Connect_Timeout "0" becomes 3.
int positiveSetting(ConfigSource* config, const char* key, int fallback) {
    if (!config) return fallback;
    const int value = std::atoi(config->Value(key).c_str());
    return value >= 1 ? value : fallback;
}

// The events seen on `fd` within `ms` milliseconds; 0 on time-out.
short waitFor(int fd, short events, int ms) {
    // The remaining time is recomputed after each EINTR, so interruptions do not lengthen the
    // wait. A spent deadline becomes one poll of 0 ms, and a poll error other than EINTR returns
    // 0, which reads as a time-out.
    pollfd p{fd, events, 0};
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        const int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? p.revents : 0;
    }
}

// Accepts only a text that inet_pton reads as IPv4 and returns it in canonical dotted form; a host
// name or IPv6 text gives empty, and SetServer then treats it as a name.
std::string normalisedAddress(const std::string& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Only the first IPv4 address is tried; an empty result means the name could not be resolved.
std::string resolve(const std::string& name) {
    const std::vector<std::string> addresses = platform::ResolveIPv4(name);
    return addresses.empty() ? std::string() : addresses.front();
}

}  // namespace

ServerCommunication::ServerCommunication(ConfigSource* config) : config_(config) {}

// Stopping here joins the worker, so it never runs on a destroyed object.
ServerCommunication::~ServerCommunication() {
    Stop();
}

std::string ServerCommunication::GetMessageText(std::uint32_t code, bool withCode) {
    return comm::GetMessageText(code, withCode);
}

// Builds the English cause shown with a failure. The system error is added in parentheses through
// generic_category, and " within N s" is added only for a positive time-out: kReceiveTimeout with
// 18 gives "timed out (no complete reply within 18 s)".
std::string ServerCommunication::FailureCause(std::uint32_t code, int systemError, int timeoutSeconds) {
    const std::string reason =
        systemError ? " (" + std::generic_category().message(systemError) + ")" : std::string();
    const std::string within = timeoutSeconds > 0 ? " within " + std::to_string(timeoutSeconds) + " s" : "";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", code);
    switch (code) {
        case kNotRunning:
            return "the link to the server is not running";
        case kBusy:
            return "the link stayed busy with an earlier request";
        case kNoSocket:
            return "no network connection could be opened" + reason;
        case kBadAddress:
            return "no valid server address is set";
        case kConnectFailed:
        case kConnectRefused:
            // Both connect codes are told apart by the saved errno: a refusal, silence (0 or
            // ETIMEDOUT), or any other failure.
            if (systemError == ECONNREFUSED) return "refused (nothing accepts connections on that port)";
            if (systemError == 0 || systemError == ETIMEDOUT)
                return "timed out (no answer to the connection" + within + ")";
            return "the connection failed" + reason;
        case kNoName:
            return "name not found (the server name could not be resolved)";
        case kSendFailed:
            if (systemError == ETIMEDOUT)
                return "timed out (the server took no more of the request" + within + ")";
            return "sending the request failed" + reason;
        case kReceiveFailed:
            if (systemError) return "receiving the reply failed" + reason;
            return "the server closed the connection before its reply was complete";
        case kReceiveTimeout:
            return "timed out (no complete reply" + within + ")";
        case kUnexpectedData:
            return std::string("reply unreadable (code ") + hex + ": data came where a page was expected)";
        case CTovikParser::kFileRead:
            return "a file to upload could not be read completely";
        case CTovikParser::kTooManyFrames:
            return "the request is too large to send";
        case CTovikParser::kPageCutShort:
            return std::string("reply unreadable (code ") + hex + ": the compressed page data ends early)";
        default:
            break;
    }
    // Other codes of groups 0x16 and 0x17, the data and syntax error groups of the message table,
    // still read as an unreadable reply.
    if ((code >> 16) == 0x16 || (code >> 16) == 0x17)
        return std::string("reply unreadable (code ") + hex + ")";
    return std::string("code ") + hex;
}

// Run reads these for every request, so a changed configuration applies from the next request. The
// defaults are 3 s to connect, 3 tries, 18 s per reply and 120 s per upload.
ServerCommunication::Settings ServerCommunication::ReadSettings() const {
    ConfigSource* config = configOf(config_);
    Settings s;
    s.connectTimeout = positiveSetting(config, "Connect_Timeout", 3);
    s.connectRetry = positiveSetting(config, "Connect_Retry", 3);
    s.receiveTimeout = positiveSetting(config, "ReceiveTimeout", 18);
    s.uploadTimeout = positiveSetting(config, "UploadTimeout", 120);
    return s;
}

std::uint32_t ServerCommunication::Start() {
    // A second Start while the worker runs changes nothing and succeeds.
    if (worker_.joinable()) return 0;
    buffer_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]());
    output_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]);
    // The nothrow allocations turn a failed allocation into kNoBuffer instead of an exception.
    if (!buffer_ || !output_) return kNoBuffer;
    done_ = std::make_unique<platform::AutoResetEvent>();
    start_ = std::make_unique<platform::AutoResetEvent>();
    parser_ = std::make_unique<CTovikParser>();
    key_ = CTovikParser::ConfiguredKey(configOf(config_));
    // A failing parser initialisation returns before running_ is set or a thread exists.
    if (const std::uint32_t code = parser_->Init(key_)) return code;
    running_ = true;
    try {
        worker_ = std::thread(&ServerCommunication::Run, this);
    } catch (...) {
        return kNoThread;
    }
    // Waits at most 800 × 10 ms = 8 s for Run to leave kStopped, and returns 0 even if it has not.
    for (int i = 0; i < 16 * 50 && state_.load() == kStopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

// The result code is always 0. serverChanged_ makes Run close the open connection before the next
// request, so the new server is used.
std::uint32_t ServerCommunication::SetServer(const std::string& host, std::uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = normalisedAddress(host);
    name_ = address_.empty() ? host : std::string();
    // Ports 0 and 65535 both fall back to kDefaultPort.
    port_ = (port == 0 || port == 65535) ? kDefaultPort : port;
    serverChanged_ = true;
    return 0;
}

std::uint32_t ServerCommunication::Submit(const ServerRequest& request) {
    // Valid means a nonzero number, plus either a page or data request with text, or an upload
    // with a descriptor in upload mode.
    const bool valid = request.requestNumber != 0 &&
                       (((request.type == ServerRequest::kPage || request.type == ServerRequest::kData) &&
                         !request.text.empty()) ||
                        (request.type == ServerRequest::kUpload && request.upload &&
                         request.mode == ServerRequest::kModeUpload));
    if (!valid) {
        qWarning("ServerCommunication::Submit: request without data, number or type");
        return kNotRunning;
    }
    // The hand-over happens under the lock that also guards the worker's return to idle, so a
    // request given to an idle worker is certainly taken: the caller does not wait for the worker
    // to wake and say so, and a second request meanwhile finds the link busy.
    std::lock_guard<std::mutex> submitLock(submitMutex_);
    const State state = state_.load();
    if (state == kStopped || !running_) return kNotRunning;
    // The done event is handed out even to a busy link, so the caller can wait for the running
    // request to end.
    if (request.doneEvent) *request.doneEvent = done_.get();
    if (state == kWorking) return kBusy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = request;
        hasRequest_ = true;
    }
    // state_ turns kWorking while submitMutex_ is still held, so a concurrent Submit sees the link
    // busy; done_ is reset first so that a waiter blocks until this request ends.
    state_ = kWorking;
    done_->Reset();
    start_->Set();
    return 0;
}

void ServerCommunication::Stop() {
    if (worker_.joinable()) {
        // Clearing running_ first ends the loops in Connect, SendBytes, SleepUnlessStopped and
        // Run.
        running_ = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Wakes a worker waiting on the connection; the worker closes it.
            if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        }
        // Wakes a worker waiting idle on start_, so join cannot hang.
        start_->Set();
        worker_.join();
    }
    CloseSocket();
    state_ = kStopped;
    parser_.reset();
    buffer_.reset();
    output_.reset();
}

// Under mutex_, because Stop shuts fd_ down from another thread.
void ServerCommunication::CloseSocket() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Sleeps in 20 ms steps and returns false as soon as Stop clears running_.
bool ServerCommunication::SleepUnlessStopped(int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (running_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return running_;
}

void ServerCommunication::Notify(int phase, const LinkStatus& status) {
    // The second argument 0 marks progress or a result; Fail passes 1.
    if (current_.callback) current_.callback(current_.user, 0, phase, status);
}

// Percentages above 100 are cut to 100.
void ServerCommunication::Progress(int phase, std::uint32_t percent) {
    LinkStatus status;
    status.percent = std::min<std::uint32_t>(percent, 100);
    Notify(phase, status);
}

// Gives "name:port", with " (address)" once the name is resolved, or "address:port" for a literal
// address, or empty when no server is set.
std::string ServerCommunication::ServerText() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string port = ":" + std::to_string(port_);
    if (!name_.empty()) return name_ + port + (address_.empty() ? "" : " (" + address_ + ")");
    return address_.empty() ? std::string() : address_ + port;
}

void ServerCommunication::Log(const char* event) {
    if (logHook_) logHook_(event);
}

// The cause uses systemError_ and failedWait_, which Run clears at the start of each request, so
// it describes only this request.
void ServerCommunication::Fail(std::uint32_t code) {
    LinkStatus status;
    status.length = 4;
    status.code = code;
    status.server = ServerText();
    status.cause = FailureCause(code, systemError_, failedWait_);
    if (current_.callback) current_.callback(current_.user, 1, 0, status);
}

// Under submitMutex_, so Submit sees the link either working or idle with done_ set, never in
// between.
void ServerCommunication::GoIdle() {
    std::lock_guard<std::mutex> lock(submitMutex_);
    state_ = kIdle;
    done_->Set();
}

void ServerCommunication::Run() {
    // The done event was set for the last request and no request was taken since: going idle must
    // not set it again, or it would end a request submitted in between before it ran.
    bool doneSignalled = false;
    while (running_) {
        bool haveRequest = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set even when no request is waiting, as at the first pass, which is the change Start
            // waits for.
            state_ = kWorking;
            if (hasRequest_) {
                current_ = std::move(pending_);
                pending_ = ServerRequest();
                hasRequest_ = false;
                haveRequest = true;
                doneSignalled = false;
            }
        }
        const Settings settings = ReadSettings();
        systemError_ = 0;
        failedWait_ = 0;

        std::uint32_t code = 0;
        bool nextWaiting = false;
        // The do-while(false) loop gives every break one exit into the failure handling below.
        do {
            bool open = false;
            bool haveServer = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A changed server drops the old connection before anything is sent.
                if (serverChanged_ && fd_ >= 0) {
                    ::close(fd_);
                    fd_ = -1;
                }
                serverChanged_ = false;
                open = fd_ >= 0;
                haveServer = port_ != 0 && (!address_.empty() || !name_.empty());
            }
            if (!open) {
                if (!haveServer) {
                    // Nowhere to send it: the requester hears so rather than waiting in vain.
                    if (haveRequest) code = kBadAddress;
                    break;
                }
                if (haveRequest) Progress(0, 0);
                // A pass without a request still connects, so the connection is open before the
                // first request arrives.
                code = Connect(settings);
                if (code) break;
            }
            if (!haveRequest) break;
            code = SendRequest(settings);
            // A request with noReply ends once it has been sent, and it goes idle below.
            if (code || current_.noReply) break;
            code = Receive(settings);
            if (code) break;
            if (idleHook_) idleHook_();
            current_ = ServerRequest();
            GoIdle();
            doneSignalled = true;
            // After a complete exchange the link is marked idle at once, then waits briefly for a
            // next request over the same connection; if none comes, the socket is closed.
            nextWaiting = start_->Wait(1);
            if (!nextWaiting) CloseSocket();
        } while (false);

        if (code) {
            parser_->Init(key_);  // forgets a reply read halfway
            CloseSocket();
            // The socket is closed before the failure is reported.
            Fail(code);
        }
        current_ = ServerRequest();
        // A request taken during the short wait runs without a second GoIdle, which would end it
        // early.
        if (nextWaiting) continue;
        if (!doneSignalled) GoIdle();
        doneSignalled = true;
        start_->Wait();
    }
    {
        // Locked in the same order as Submit, submitMutex_ then mutex_, so a request is either
        // refused as not running or taken over here.
        std::lock_guard<std::mutex> submitLock(submitMutex_);
        state_ = kStopped;
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasRequest_) {
            current_ = std::move(pending_);
            pending_ = ServerRequest();
            hasRequest_ = false;
        }
    }
    // A request handed over as the link stopped still ends with a report.
    if (current_.callback) Fail(kNotRunning);
    current_ = ServerRequest();
    // Set last, so waiters wake only after the final report.
    done_->Set();
}

std::uint32_t ServerCommunication::Connect(const Settings& settings) {
    std::string address, name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        address = address_;
        name = name_;
    }
    // The literal or cached address is tried up to connectRetry times while it stays silent. A
    // refusal or a used-up budget switches to resolving the name once, and that attempt ends the
    // loop. With 3 tries and a silent server, that is three connect time-outs, then one resolve.
    int budget = std::max(1, settings.connectRetry);
    bool forceResolve = false;
    // Returned as it stands when there is no name to fall back on.
    std::uint32_t code = kConnectRefused;
    while (running_) {
        if (!address.empty() && !forceResolve) {
            code = Attempt(address, settings);
        } else if (!name.empty()) {
            const std::string resolved = resolve(name);
            if (resolved.empty()) {
                systemError_ = 0;
                return kNoName;
            }
            // A name that resolves to the address that just failed gets no further attempt.
            if (resolved == address) return code;  // the same address: its failure stands
            address = resolved;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stored only if SetServer has not changed the name meanwhile.
                if (name_ == name) address_ = resolved;
            }
            code = Attempt(address, settings);
        } else {
            return code;
        }
        if (code == 0) return 0;
        // Any other failure, or any failure after the name was resolved, ends the connect.
        if ((code != kConnectFailed && code != kConnectRefused) || forceResolve) return code;
        // A refusal is the server's answer: asking the same address again only delays the report.
        // The tries are for silence.
        if (systemError_ == ECONNREFUSED || --budget <= 0) forceResolve = true;
    }
    return code;
}

std::uint32_t ServerCommunication::Attempt(const std::string& address, const Settings& settings) {
    Progress(1, 5);
    const Clock::time_point started = Clock::now();
    // Each attempt starts with a fresh socket.
    CloseSocket();
    std::uint16_t port;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port = port_;
    }
    systemError_ = 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        systemError_ = errno;
        return kNoSocket;
    }
    // A zero linger time makes close reset the connection instead of waiting for unsent data.
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        ::close(fd);
        return kBadAddress;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking, so the connect can be bounded by poll and the connect time-out.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Published before connecting, so Stop can shut it down while the connect waits.
        fd_ = fd;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        // The socket goes back to blocking mode once connected.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return 0;
    }
    // EINTR is treated like EINPROGRESS: the connect goes on and is awaited by poll.
    if (errno != EINPROGRESS && errno != EINTR) {
        systemError_ = errno;
        CloseSocket();
        return kConnectFailed;
    }
    const int timeoutMs = settings.connectTimeout * 1000;
    const short seen = waitFor(fd, POLLOUT, timeoutMs);
    if (seen == 0) {
        // Silence is recorded as ETIMEDOUT with the time-out in seconds, which FailureCause
        // reports as "timed out".
        systemError_ = ETIMEDOUT;
        failedWait_ = settings.connectTimeout;
        CloseSocket();
        return kConnectRefused;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // An error flag from poll without an error from SO_ERROR is counted as a reset.
    if (error == 0 && (seen & (POLLERR | POLLHUP | POLLNVAL))) error = ECONNRESET;
    if (error != 0) {
        systemError_ = error;
        if (error == ECONNREFUSED) {
            CloseSocket();
            return kConnectRefused;
        }
        // Any other failure waits out the attempt's time, so retries do not hammer the network.
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        CloseSocket();
        // For example, with a 3 s time-out and a failure after 200 ms, the attempt sleeps the
        // remaining 2800 ms.
        SleepUnlessStopped(static_cast<int>(std::max<long long>(0, timeoutMs - spent)));
        return kConnectRefused;
    }
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

std::uint32_t ServerCommunication::SendBytes(const std::uint8_t* bytes, std::size_t length,
                                             int timeoutSeconds, Clock::time_point deadline) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = fd_;
    }
    if (fd < 0) return kSendFailed;
    std::size_t sent = 0;
    // Sends in kSendPiece slices. MSG_DONTWAIT turns a full send buffer into EAGAIN, which is
    // awaited by poll until the deadline. MSG_NOSIGNAL makes a closed peer give an error instead
    // of a signal.
    while (sent < length) {
        const std::size_t piece = std::min(kSendPiece, length - sent);
        std::size_t out = 0;
        while (out < piece) {
            const ssize_t n = send(fd, bytes + sent + out, piece - out, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A send of 0 bytes fails with no system error.
            systemError_ = n < 0 ? errno : 0;
            // A peer that stops reading fails the send at the deadline instead of blocking.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                // A stop also ends the wait, which is then reported as a time-out.
                if (left > 0 && (waitFor(fd, POLLOUT, static_cast<int>(left)) & POLLOUT) && running_)
                    continue;
                systemError_ = ETIMEDOUT;
                failedWait_ = timeoutSeconds;
            }
            return kSendFailed;
        }
        sent += piece;
    }
    return 0;
}

std::uint32_t ServerCommunication::WaitReadable(int timeoutMs) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = fd_;
    }
    if (fd < 0) return kReceiveFailed;
    const short seen = waitFor(fd, POLLIN, timeoutMs);
    if (seen == 0) return kReceiveTimeout;
    // Hang-up counts as readable, so that the caller's recv sees the close.
    if (seen & (POLLIN | POLLHUP)) return 0;  // a closed peer shows as a read of 0 bytes
    int error = 0;
    socklen_t length = sizeof error;
    // An error flag alone is reported with the socket's pending error.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    systemError_ = error;
    return kReceiveFailed;
}

std::uint32_t ServerCommunication::SendRequest(const Settings& settings) {
    CTovikParser::Message message;
    // Only the lower 16 bits of the request number go into the message.
    message.id = static_cast<std::uint16_t>(current_.requestNumber);
    message.type = static_cast<std::uint8_t>(current_.type);
    // The first request goes plain; then each one as the last reply came.
    message.encrypt = parser_->Encrypted();
    Progress(2, 10);
    if (current_.type != ServerRequest::kUpload) {
        std::size_t length = 0;
        if (const std::uint32_t code =
                parser_->BuildRequest(current_.text, &message, buffer_.get(), kBufferBytes, &length))
            return code;
        Log("send");
        // The time-out bounds the whole request, as it bounds the whole reply.
        return SendBytes(buffer_.get(), length, settings.receiveTimeout,
                         Clock::now() + std::chrono::seconds(settings.receiveTimeout));
    }

    UploadStream stream(*current_.upload);
    if (!stream.Consistent()) return CTovikParser::kFileRead;
    if (stream.TotalLength() > UploadDescriptor::kMaxLinkStream) return CTovikParser::kTooManyFrames;
    message.upload = &stream;
    // Rounds up: a stream of two and a half chunks needs 3 packets.
    const std::size_t totalPackets = (stream.TotalLength() + pagecodec::kMaxChunk - 1) / pagecodec::kMaxChunk;
    Log("send");
    // Each BuildRequest fills buffer_ with the next packets and advances message.sent and
    // message.nextNumber.
    while (message.sent < stream.TotalLength()) {
        std::size_t length = 0;
        if (const std::uint32_t code =
                parser_->BuildRequest({}, &message, buffer_.get(), kBufferBytes, &length))
            return code;
        const std::size_t packetsSent = message.nextNumber - 1u;
        const std::size_t pieces = (length + kSendPiece - 1) / kSendPiece;
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            const std::size_t offset = piece * kSendPiece;
            if (const std::uint32_t code = SendBytes(
                    buffer_.get() + offset, std::min(kSendPiece, length - offset), settings.uploadTimeout,
                    Clock::now() + std::chrono::seconds(settings.uploadTimeout)))
                return code;
            // Sending fills 0 to 50 percent. With 2 of 4 packets sent and 3 slices, the steps are
            // 25×1/3 = 8, then 16, then 25.
            Progress(2, static_cast<std::uint32_t>((packetsSent * 50 / totalPackets) * (piece + 1) / pieces));
        }
    }
    Progress(3, 50);
    // The server may take up to the upload time-out before its first reply bytes; Receive's
    // shorter window starts only after that.
    const std::uint32_t code = WaitReadable(settings.uploadTimeout * 1000);
    if (code == kReceiveTimeout) failedWait_ = settings.uploadTimeout;
    return code;
}

// Reads frames into buffer_ until the one whose number reaches its count. Byte 0 and byte 1 are
// start markers, byte 6 the frame count, byte 7 the frame number from 1, byte 10 the type, and
// bytes 11-12 the big-endian payload length, followed by the end byte.
std::uint32_t ServerCommunication::Receive(const Settings& settings) {
    Progress(3, 0);
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = fd_;
    }
    std::uint8_t* buffer = buffer_.get();
    std::size_t held = 0;      // bytes in the buffer
    std::size_t complete = 0;  // end of the last complete frame
    unsigned expected = 1;
    // The time-out bounds the whole reply, not each read: a server that trickles is cut off.
    const auto window = std::chrono::seconds(settings.receiveTimeout);
    Clock::time_point deadline = Clock::now() + window;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const std::uint32_t waited = left > 0 ? WaitReadable(static_cast<int>(left)) : kReceiveTimeout;
        if (waited == kReceiveTimeout) failedWait_ = settings.receiveTimeout;
        if (waited) return waited;
        const ssize_t n = recv(fd, buffer + held, kBufferBytes - held, 0);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes leaves no system error, which FailureCause reports as the server
        // closing the connection early.
        if (n <= 0) {
            systemError_ = n < 0 ? errno : 0;
            return kReceiveFailed;
        }
        held += static_cast<std::size_t>(n);
        // A page request answered with data is refused at the first header, before the rest of
        // the reply is read or anything of it inflated.
        if (expected == 1 && complete == 0 && held >= pagecodec::kHeaderBytes &&
            current_.type == ServerRequest::kPage && buffer[0] == pagecodec::kStart &&
            buffer[1] == pagecodec::kSecond && buffer[10] == pagecodec::kTypeData)
            return kUnexpectedData;
        // 13 bytes or fewer never start a header check.
        while (held - complete > pagecodec::kHeaderBytes) {
            const std::uint8_t* frame = buffer + complete;
            const std::size_t payload = (std::size_t{frame[11]} << 8) | frame[12];
            // A frame still incomplete waits for more bytes.
            if (held - complete < payload + pagecodec::kFrameOverhead) break;
            if (frame[0] != pagecodec::kStart || frame[1] != pagecodec::kSecond ||
                frame[pagecodec::kHeaderBytes + payload] != pagecodec::kEnd)
                return kBadPacket;
            if (frame[7] != expected) return kOutOfSequence;
            const unsigned number = frame[7];
            const unsigned count = frame[6];
            const bool raw = frame[10] == pagecodec::kTypeData;
            complete += payload + pagecodec::kFrameOverhead;
            ++expected;
            // The last frame hands every complete frame to Finish.
            if (number >= count) return Finish(complete);
            // For example, frame 1 of 4 shows (1+1)×100/4 = 50 percent.
            Progress(3, (number + 1) * 100 / count);
            // A data reply streams without bound: its deadline runs from the last whole frame.
            if (raw) deadline = Clock::now() + window;
            // The next frame might not fit: a data reply hands over what it has, a page cannot.
            if (kBufferBytes - complete < kMaxFrame) {
                if (!raw) return kPageTooLarge;
                if (const std::uint32_t code = DeliverRaw(complete)) return code;
                // The bytes of a partly received frame move to the front, and reading goes on
                // after them.
                std::memmove(buffer, buffer + complete, held - complete);
                held -= complete;
                complete = 0;
            }
        }
    }
}

// Decodes the complete frames into output_ and reports each piece in phase 4. kDataContinues loops
// for more output; kDataNeedsInput returns 0 so Receive can read more frames. A result that is not
// data gives kPageTooLarge.
std::uint32_t ServerCommunication::DeliverRaw(std::size_t length) {
    for (;;) {
        CTovikParser::Result result;
        const std::uint32_t code =
            parser_->ReadContent(buffer_.get(), length, output_.get(), kBufferBytes, &result);
        if (code != 0 && code != CTovikParser::kDataContinues && code != CTovikParser::kDataNeedsInput)
            return code;
        if (result.type != CTovikParser::Result::kData) return kPageTooLarge;
        LinkStatus status;
        status.kind = LinkStatus::kData;
        status.length = result.length;
        status.data = result.data;
        Notify(4, status);
        if (code != CTovikParser::kDataContinues) return 0;
    }
}

// Parses the whole reply, reporting each piece in phase 4 while the parser returns kDataContinues.
// The last piece is then reported again in phase 5.
std::uint32_t ServerCommunication::Finish(std::size_t length) {
    Log("receive");
    Progress(4, 100);
    LinkStatus last;
    for (;;) {
        CTovikParser::Result result;
        const std::uint32_t code =
            parser_->ParseReply(buffer_.get(), length, output_.get(), kBufferBytes, &result, false);
        if (code != 0 && code != CTovikParser::kDataContinues) return code;
        last = LinkStatus();
        if (result.type == CTovikParser::Result::kPage) {
            last.kind = LinkStatus::kPage;
            last.page = result.page;
        } else {
            last.kind = LinkStatus::kData;
            last.length = result.length;
            last.data = result.data;
        }
        Notify(4, last);
        if (code == 0) break;
    }
    // Read before the phase 5 report; only when there is no callback is a page released here.
    const bool taken = static_cast<bool>(current_.callback);
    Notify(5, last);
    if (!taken && last.page) CTovikPage::Release(last.page);
    return 0;
}
