// The page-server link against the reference page server (pages, data in parts, uploads) and
// against a small scripted peer that misbehaves on purpose: every fault gives its result code
// within its time-out, and the next request on the same link succeeds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <random>
#include <thread>

#include "../controls/controltestsupport.h"
#include "comm/messagecenter.h"
#include "comm/servercommunication.h"
#include "controls/controlkinds.h"
#include "controls/controlmessage.h"
#include "page/tovikpage.h"

namespace {

// ---- What the status callback saw ----

struct Outcome {
    std::vector<int> phases;  // of calls without the error flag
    int errors = 0;
    std::uint32_t code = 0;
    std::string server, cause;  // of the error
    std::string data;           // every raw delivery, appended
    int deliveries = 0;         // phase-4 calls that carried data
    CTovikPage* page = nullptr;
    std::uint32_t finalKind = 0;
};

class Recorder {
  public:
    LinkCallback Callback() {
        return [this](std::uintptr_t user, int error, int phase, const LinkStatus& status) {
            EXPECT_EQ(user, 77u);
            std::lock_guard<std::mutex> lock(mutex_);
            if (error) {
                ++outcome_.errors;
                outcome_.code = status.code;
                outcome_.server = status.server;
                outcome_.cause = status.cause;
                return;
            }
            outcome_.phases.push_back(phase);
            if (phase == 4 && status.kind == LinkStatus::kData && status.length) {
                outcome_.data.append(reinterpret_cast<const char*>(status.data), status.length);
                ++outcome_.deliveries;
            }
            if (phase == 5) {
                outcome_.finalKind = status.kind;
                outcome_.page = status.page;
            }
        };
    }
    Outcome Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        Outcome o = outcome_;
        outcome_ = Outcome();
        return o;
    }

  private:
    std::mutex mutex_;
    Outcome outcome_;
};

// ---- A scripted peer on loopback ----

std::string frame(std::uint8_t type, const std::string& payload, std::uint8_t number, std::uint8_t count,
                  std::uint8_t flags = 6) {
    pagecodec::FrameHeader h;
    h.idModulo = 1;
    h.id = 1;
    h.count = count;
    h.number = number;
    h.flags = flags;
    h.type = type;
    h.length = static_cast<std::uint16_t>(payload.size());
    std::uint8_t head[pagecodec::kHeaderBytes];
    pagecodec::WriteFrameHeader(h, head);
    return std::string(reinterpret_cast<char*>(head), sizeof head) + payload + '\x03';
}

std::string encryptedFrame(const std::string& text) {
    std::string payload = text;
    payload.resize((text.size() + 15) / 16 * 16, '\0');
    pagecodec::AesEcb aes;
    aes.SetKey(pagecodec::DefaultKey());
    auto* p = reinterpret_cast<std::uint8_t*>(&payload[0]);
    aes.Encrypt(p, p, payload.size());
    return frame(2, payload, 1, 1, 5);
}

enum class Act {
    kReply,
    kReplyEncrypted,
    kSilent,
    kCloseEarly,
    kBadEnd,
    kWrongNumber,
    kSplitHeader,
    kDataHead,        // the first frame of a 64-frame gzip data reply, then nothing
    kTrickle,         // the reply one byte at a time, 150 ms apart
    kSlowFrames,      // a data reply of four frames, 700 ms apart
    kGarbage,         // bytes that are no frame, though their length field is small
    kNoise,           // random bytes: a length field that promises more than ever comes
    kShortGarbage,    // fewer bytes than a header, then a close
    kCloseAtOnce,     // a close without a byte
    kHeaderThenHold,  // a whole header and one payload byte, then silence
    kFirstOfTwo,      // the first of two frames, then silence
    kNeverRead,       // takes the connection but reads nothing of the request
    kReadSlowly,      // reads the request a kilobyte every 50 ms
};

class Peer {
  public:
    Peer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small window, so a request that is not read soon fills what the kernels buffer.
        const int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Peer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        // A connection held open by a silent act must not keep the peer waiting.
        if (const int c = connection_.load(); c >= 0) shutdown(c, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    void Script(std::initializer_list<Act> acts) {
        std::lock_guard<std::mutex> lock(mutex_);
        acts_.assign(acts);
    }
    // Flags byte of the first frame of each request received.
    std::vector<int> RequestFlags() {
        std::lock_guard<std::mutex> lock(mutex_);
        return flags_;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    std::uint16_t port = 0;

  private:
    bool ReadRequest(int c) {
        std::uint8_t head[13];
        std::string body;
        for (;;) {
            if (!ReadAll(c, head, 13)) return false;
            const std::size_t length = (head[11] << 8) | head[12];
            std::string payload(length + 1, '\0');
            if (!ReadAll(c, reinterpret_cast<std::uint8_t*>(&payload[0]), payload.size())) return false;
            if (head[7] == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                flags_.push_back(head[8]);
            }
            body += payload.substr(0, length);
            if (head[7] >= head[6]) break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(body);
        return true;
    }
    static bool ReadAll(int c, std::uint8_t* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(c, out + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    static bool Send(int c, const std::string& bytes) {
        return send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Waits for the first bytes of a request; false when the link hangs up first (or the peer
    // stops). An act is only taken for a request that came, never for a connection the link
    // is about to drop.
    bool RequestArrives(int c) {
        while (!stop_) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char byte;
            const ssize_t n = recv(c, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0) return true;
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        }
        return false;
    }
    // The send-phase acts, taken before the request is read: true when one was taken (the
    // connection is then done with).
    bool TakeSendPhaseAct(int c) {
        bool slowly;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (acts_.empty() || (acts_.front() != Act::kNeverRead && acts_.front() != Act::kReadSlowly))
                return false;
            slowly = acts_.front() == Act::kReadSlowly;
            acts_.pop_front();
        }
        // Until the link hangs up (a reset shows as an error or a hang-up) or the peer stops.
        char sink[1024];
        for (;;) {
            // A kilobyte each 50 ms.
            pollfd p{c, POLLRDHUP, 0};
            if (stop_ || (poll(&p, 1, 50) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)))) return true;
            if (slowly && recv(c, sink, sizeof sink, MSG_DONTWAIT) == 0) return true;
        }
    }
    // Waits until the link hangs up (or the peer stops).
    static void Hold(int c) {
        std::uint8_t byte;
        recv(c, &byte, 1, 0);
    }

    void Serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            connection_ = c;
            if (stop_) shutdown(c, SHUT_RDWR);
            while (RequestArrives(c) && !TakeSendPhaseAct(c) && ReadRequest(c)) {
                Act act = Act::kReply;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!acts_.empty()) {
                        act = acts_.front();
                        acts_.pop_front();
                    }
                }
                const std::string ok = frame(2, "ok", 1, 1);
                switch (act) {
                    case Act::kReply:
                        Send(c, ok);
                        break;
                    case Act::kReplyEncrypted:
                        Send(c, encryptedFrame("ok"));
                        break;
                    case Act::kSilent:
                        // Holds the connection until the link gives up on it.
                        Hold(c);
                        break;
                    case Act::kDataHead:
                        Send(c, frame(2, std::string(1000, 'z'), 1, 64, 6 + 8));
                        Hold(c);
                        break;
                    case Act::kTrickle:
                        for (char byte : ok) {
                            if (stop_ || !Send(c, std::string(1, byte))) break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(150));
                        }
                        break;
                    case Act::kSlowFrames:
                        for (std::uint8_t n = 1; n <= 4 && !stop_; ++n) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(700));
                            Send(c, frame(2, std::string(1, static_cast<char>('0' + n)), n, 4));
                        }
                        break;
                    case Act::kCloseEarly:
                        Send(c, ok.substr(0, 8));
                        break;
                    case Act::kBadEnd: {
                        std::string bad = ok;
                        bad.back() = '\x04';
                        Send(c, bad);
                        break;
                    }
                    case Act::kWrongNumber:
                        Send(c, frame(2, "a", 1, 3) + frame(2, "b", 3, 3));
                        break;
                    case Act::kGarbage:
                    case Act::kNoise: {
                        std::string junk(200, '\0');
                        std::minstd_rand random(24);
                        for (char& byte : junk) byte = static_cast<char>(random() % 251 + 3);
                        if (act == Act::kGarbage) junk[11] = 0, junk[12] = 20;
                        Send(c, junk);
                        Hold(c);
                        break;
                    }
                    case Act::kShortGarbage:
                        Send(c, std::string("\x02\x12garbage", 9));
                        break;
                    case Act::kCloseAtOnce:
                    case Act::kNeverRead:  // taken before the request is read
                    case Act::kReadSlowly:
                        break;
                    case Act::kHeaderThenHold:
                        Send(c, ok.substr(0, 14));
                        Hold(c);
                        break;
                    case Act::kFirstOfTwo:
                        Send(c, frame(2, "o", 1, 2));
                        Hold(c);
                        break;
                    case Act::kSplitHeader:
                        // One byte per segment through the header, then the rest.
                        for (std::size_t i = 0; i < 13; ++i) {
                            Send(c, ok.substr(i, 1));
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        Send(c, ok.substr(13));
                        break;
                }
                if (act != Act::kReply && act != Act::kReplyEncrypted && act != Act::kSplitHeader &&
                    act != Act::kSlowFrames)
                    break;
            }
            connection_ = -1;
            ::close(c);
        }
    }

    int fd_ = -1;
    std::atomic<int> connection_{-1};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<Act> acts_;
    std::vector<int> flags_;
    std::vector<std::string> requests_;
};

// ---- The reference page server as a child process ----

class PageServer {
  public:
    PageServer(const QString& root, const QStringList& extra) {
        process_.setProgram(PAGESERVER_PATH);
        process_.setArguments(QStringList{"--root", root, "--port", "0", "--log", root + "/log.jsonl"} +
                              extra);
        process_.start();
        if (!process_.waitForStarted(10000)) return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        port = static_cast<std::uint16_t>(line.section(':', -1).toInt());
    }
    ~PageServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    std::uint16_t port = 0;

  private:
    QProcess process_;
};

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Text that compresses well but not to nothing.
std::string wordyBytes(std::size_t n) {
    std::string s;
    s.reserve(n);
    for (unsigned i = 0; s.size() < n; ++i) s += "record " + std::to_string(i * 7919u % 100003u) + ";\n";
    s.resize(n);
    return s;
}

void writeFile(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A page stream: the header and one message control.
std::string messagePage(const std::string& name, const std::string& text) {
    return name + "\r\n\x01\x01\r\n\r\n\r\n\x01\x1E\x10\r\n\r\n\x01\r\n\x09" + text + "\r\n\r\n\r\nmsg\r\n";
}

class LinkTest : public controltest::ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        config.values["Connect_Timeout"] = "2";
        config.values["Connect_Retry"] = "1";
        config.values["ReceiveTimeout"] = "1";
        config.values["UploadTimeout"] = "5";
        link = std::make_unique<ServerCommunication>(&config);
        ASSERT_EQ(link->Start(), 0u);
        ASSERT_EQ(link->WorkerState(), ServerCommunication::kIdle);
    }
    void TearDown() override {
        link->Stop();
        ControlEnvironment::TearDown();
    }

    ServerRequest Request(std::uint32_t type, const std::string& text) {
        ServerRequest r;
        r.type = type;
        r.text = text;
        r.mode = type == ServerRequest::kData ? ServerRequest::kModeData : ServerRequest::kModePage;
        r.requestNumber = ++number;
        r.user = 77;
        r.callback = recorder.Callback();
        return r;
    }

    // Submits and waits for the done event (a bound, not a measurement), answering the worker's
    // pool refills meanwhile.
    Outcome Run(ServerRequest r) {
        platform::AutoResetEvent* done = nullptr;
        r.doneEvent = &done;
        EXPECT_EQ(link->Submit(r), 0u);
        EXPECT_NE(done, nullptr);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done && !done->Wait(10) && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents();
        return recorder.Take();
    }

    QTemporaryDir root;
    Recorder recorder;
    std::unique_ptr<ServerCommunication> link;
    std::uint32_t number = 0;
};

// ---- Against the reference page server ----

TEST_F(LinkTest, PageRepliesBecomePagesAndAMissingPageShowsItsMessage) {
    writeFile(root.path() + "/index", "start\n");
    writeFile(root.path() + "/start.hap", messagePage("start", "Welcome"));
    PageServer server(root.path(), {"--encrypt", "--gzip"});
    ASSERT_NE(server.port, 0);
    link->SetServer("127.0.0.1", server.port);

    struct Case {
        std::string request;
        std::string pageName;
        std::string text;
    } cases[] = {
        {"?_si=T1", "start", "Welcome"},
        {"start?_si=T1", "start", "Welcome"},
        {"nowhere?_si=T1", "message", "Page not found: nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Outcome o = Run(Request(ServerRequest::kPage, c.request));
        ASSERT_EQ(o.errors, 0) << std::hex << o.code;
        // A request that follows at once goes on the same connection, without phases 0 and 1.
        const std::vector<int> tail{2, 3, 4, 4, 5};
        ASSERT_GE(o.phases.size(), tail.size());
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), o.phases.end() - tail.size()));
        ASSERT_EQ(o.finalKind, LinkStatus::kPage);
        ASSERT_NE(o.page, nullptr);
        EXPECT_EQ(o.page->name, c.pageName);
        ASSERT_EQ(o.page->Added().size(), 1u);
        ASSERT_EQ(o.page->Added()[0]->kind, kKindMessage);
        EXPECT_EQ(static_cast<CControlMessage*>(o.page->Added()[0])->text, c.text);
        CTovikPage::Release(o.page);
    }
}

TEST_F(LinkTest, LargeDataRepliesArriveIntactInParts) {
    const std::string random = randomBytes(6 * 1024 * 1024, 1);
    const std::string wordy = wordyBytes(6 * 1024 * 1024);
    writeFile(root.path() + "/data/random.bin", random);
    writeFile(root.path() + "/data/wordy.txt", wordy);
    struct Case {
        QStringList flags;
        const char* file;
        const std::string* bytes;
    } cases[] = {
        // Compressed beyond one buffer: handed over as the buffer fills.
        {{"--gzip"}, "random.bin", &random},
        {{"--gzip", "--encrypt"}, "random.bin", &random},
        // Small on the wire, but inflates past the output buffer.
        {{"--gzip"}, "wordy.txt", &wordy},
        {{}, "random.bin", &random},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.join(' ').toStdString() + " " + c.file);
        PageServer server(root.path(), c.flags);
        ASSERT_NE(server.port, 0);
        link->SetServer("127.0.0.1", server.port);
        config.values["ReceiveTimeout"] = "10";
        Outcome o = Run(Request(ServerRequest::kData, std::string("data/") + c.file + "?_si=T1"));
        ASSERT_EQ(o.errors, 0) << std::hex << o.code;
        EXPECT_GT(o.deliveries, 1);
        EXPECT_EQ(o.finalKind, LinkStatus::kData);
        EXPECT_EQ(o.data.size(), c.bytes->size());
        EXPECT_TRUE(o.data == *c.bytes);
    }
}

TEST_F(LinkTest, UploadOfThreeLargeFilesArrivesByteExact) {
    writeFile(root.path() + "/after.hap", messagePage("after", "Stored"));
    PageServer server(root.path(), {"--encrypt"});
    ASSERT_NE(server.port, 0);
    link->SetServer("127.0.0.1", server.port);
    // The first request goes plain, the reply comes encrypted, so the upload is sent encrypted.
    Outcome first = Run(Request(ServerRequest::kPage, "after?_si=T1"));
    ASSERT_EQ(first.errors, 0);
    CTovikPage::Release(first.page);

    const std::string names[3] = {"one.bin", "two.bin", "three.bin"};
    const std::size_t sizes[3] = {3 * 1024 * 1024 + 7, 5 * 1024 * 1024, 4 * 1024 * 1024 + 3};
    std::string contents[3];
    UploadDescriptor upload;
    upload.Begin("after?_si=T1&note=files");
    std::FILE* files[3] = {};
    for (int i = 0; i < 3; ++i) {
        contents[i] = randomBytes(sizes[i], 10 + i);
        const QString local = dir.path() + "/" + QString::fromStdString(names[i]);
        writeFile(local, contents[i]);
        files[i] = std::fopen(local.toLocal8Bit().constData(), "rb");
        ASSERT_NE(files[i], nullptr);
        ASSERT_TRUE(
            upload.AddFile("in/" + names[i], names[i], files[i], static_cast<std::uint32_t>(sizes[i])));
    }
    ServerRequest r = Request(ServerRequest::kUpload, "");
    r.mode = ServerRequest::kModeUpload;
    r.upload = &upload;
    config.values["ReceiveTimeout"] = "30";
    config.values["UploadTimeout"] = "30";
    Outcome o = Run(r);
    for (std::FILE* f : files) std::fclose(f);
    ASSERT_EQ(o.errors, 0) << std::hex << o.code;
    ASSERT_NE(o.page, nullptr);
    EXPECT_EQ(o.page->name, "after");
    CTovikPage::Release(o.page);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readFile(root.path() + "/uploads/in/" + QString::fromStdString(names[i])) == contents[i])
            << names[i];
    const std::string log = readFile(root.path() + "/log.jsonl");
    EXPECT_NE(log.find("\"type\":3,\"encrypted\":true,\"link\":\"after\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"files\":[\"in/one.bin\",\"in/two.bin\",\"in/three.bin\"]"), std::string::npos);
}

TEST_F(LinkTest, UploadFileShorterThanItsRecordedSizeFails) {
    Peer peer;
    link->SetServer("127.0.0.1", peer.port);
    const QString local = dir.path() + "/short.bin";
    writeFile(local, "12345");
    std::FILE* file = std::fopen(local.toLocal8Bit().constData(), "rb");
    UploadDescriptor upload;
    upload.Begin("page?_si=T1");
    ASSERT_TRUE(upload.AddFile("short.bin", "short.bin", file, 100));
    ServerRequest r = Request(ServerRequest::kUpload, "");
    r.mode = ServerRequest::kModeUpload;
    r.upload = &upload;
    Outcome o = Run(r);
    std::fclose(file);
    EXPECT_EQ(o.errors, 1);
    EXPECT_EQ(o.code, CTovikParser::kFileRead);
}

// ---- Against the scripted peer ----

TEST_F(LinkTest, EachRequestIsEncryptedExactlyWhenTheLastReplyWas) {
    Peer peer;
    peer.Script({Act::kReplyEncrypted, Act::kReplyEncrypted, Act::kReply, Act::kReply});
    link->SetServer("127.0.0.1", peer.port);
    for (int i = 0; i < 4; ++i) {
        Outcome o = Run(Request(ServerRequest::kData, "d?i=" + std::to_string(i)));
        ASSERT_EQ(o.errors, 0) << std::hex << o.code;
        // Encrypted data keeps the zero padding of its last block.
        EXPECT_EQ(o.data, i < 2 ? std::string("ok") + std::string(14, '\0') : std::string("ok"));
    }
    EXPECT_EQ(peer.RequestFlags(), (std::vector<int>{0x06, 0x05, 0x05, 0x06}));
    // An encrypted request is padded to whole blocks.
    ASSERT_EQ(peer.Requests().size(), 4u);
    EXPECT_EQ(peer.Requests()[0], "d?i=0");
    EXPECT_EQ(peer.Requests()[1].size(), 16u);
}

TEST_F(LinkTest, FaultsGiveTheirCodesAndTheLinkServesTheNextRequest) {
    Peer peer;
    link->SetServer("127.0.0.1", peer.port);
    // More than the two kernels buffer between a sender and a reader that does not read.
    const std::string large = "d?_si=T1&x=" + std::string(4000000, 'x');
    struct Case {
        Act act;
        std::uint32_t code;  // 0: success
        bool largeRequest = false;
    } cases[] = {
        {Act::kSilent, ServerCommunication::kReceiveTimeout},
        {Act::kCloseEarly, ServerCommunication::kReceiveFailed},
        {Act::kBadEnd, ServerCommunication::kBadPacket},
        {Act::kWrongNumber, ServerCommunication::kOutOfSequence},
        {Act::kSplitHeader, 0},
        {Act::kGarbage, ServerCommunication::kBadPacket},
        // A packet is checked once whole; one that never completes ends with the time-out.
        {Act::kNoise, ServerCommunication::kReceiveTimeout},
        {Act::kShortGarbage, ServerCommunication::kReceiveFailed},
        {Act::kCloseAtOnce, ServerCommunication::kReceiveFailed},
        {Act::kHeaderThenHold, ServerCommunication::kReceiveTimeout},
        {Act::kFirstOfTwo, ServerCommunication::kReceiveTimeout},
        // The receive time-out also bounds the whole send of a request.
        {Act::kNeverRead, ServerCommunication::kSendFailed, true},
        {Act::kReadSlowly, ServerCommunication::kSendFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.act));
        peer.Script({c.act, Act::kReply});
        const auto started = std::chrono::steady_clock::now();
        Outcome o = Run(Request(ServerRequest::kData, c.largeRequest ? large : "d?_si=T1"));
        // Within the 1-second receive time-out, with a wide margin (a bound, not a measurement).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        if (c.code) {
            EXPECT_EQ(o.errors, 1);
            EXPECT_EQ(o.code, c.code) << std::hex << o.code;
            if (c.code == ServerCommunication::kSendFailed) {
                EXPECT_EQ(o.cause.rfind("timed out", 0), 0u) << o.cause;
            }
        } else {
            EXPECT_EQ(o.errors, 0) << std::hex << o.code;
            EXPECT_EQ(o.data, "ok");
        }
        Outcome next = Run(Request(ServerRequest::kData, "d?_si=T1"));
        EXPECT_EQ(next.errors, 0) << std::hex << next.code;
        EXPECT_EQ(next.data, "ok");
    }
}

// A listener whose accept queue is full: further connections get no answer at all.
class FullListener {
  public:
    FullListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd_, 0), 0);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~FullListener() {
        ::close(filler_);
        ::close(fd_);
    }
    std::uint16_t port = 0;

  private:
    int fd_ = -1, filler_ = -1;
};

TEST_F(LinkTest, RefusalFailsAtOnceWhileSilenceUsesEveryTry) {
    std::uint16_t closedPort;
    {
        Peer peer;
        closedPort = peer.port;
    }
    FullListener full;
    config.values["Connect_Retry"] = "2";
    config.values["Connect_Timeout"] = "1";
    const std::string closed = std::to_string(closedPort), silent = std::to_string(full.port);
    struct Case {
        std::string host;
        std::uint16_t port;
        int attempts;
        std::string server, cause;
    } cases[] = {
        // Loopback refuses after the connect has begun; a name is looked up once more.
        {"127.0.0.1", closedPort, 1, "127.0.0.1:" + closed, "refused"},
        {"localhost", closedPort, 1, "localhost:" + closed + " (127.0.0.1)", "refused"},
        {"127.0.0.1", full.port, 2, "127.0.0.1:" + silent, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        link->SetServer(c.host, c.port);
        Outcome o = Run(Request(ServerRequest::kPage, "p?_si=T1"));
        EXPECT_EQ(o.errors, 1);
        EXPECT_EQ(o.code, ServerCommunication::kConnectRefused) << std::hex << o.code;
        EXPECT_EQ(std::count(o.phases.begin(), o.phases.end(), 1), c.attempts);
        EXPECT_EQ(o.server, c.server);
        EXPECT_EQ(o.cause.rfind(c.cause, 0), 0u) << o.cause;
    }
}

TEST_F(LinkTest, PageRequestAnsweredWithDataIsRefusedUnread) {
    Peer peer;
    link->SetServer("127.0.0.1", peer.port);
    // A whole data reply, and the head of one that would inflate to far more than it sends.
    for (Act act : {Act::kReply, Act::kDataHead}) {
        SCOPED_TRACE(static_cast<int>(act));
        peer.Script({act});
        Outcome o = Run(Request(ServerRequest::kPage, "p?_si=T1"));
        EXPECT_EQ(o.errors, 1);
        EXPECT_EQ(o.code, ServerCommunication::kUnexpectedData) << std::hex << o.code;
        EXPECT_EQ(std::count(o.phases.begin(), o.phases.end(), 4), 0) << "nothing was handed to the reader";
        EXPECT_EQ(o.deliveries, 0);
        EXPECT_NE(o.cause.find("unreadable"), std::string::npos) << o.cause;
        // A data request still takes data.
        Outcome next = Run(Request(ServerRequest::kData, "d?_si=T1"));
        EXPECT_EQ(next.errors, 0) << std::hex << next.code;
        EXPECT_EQ(next.data, "ok");
    }
}

TEST_F(LinkTest, TheReceiveTimeOutBoundsTheWholeReply) {
    Peer peer;
    link->SetServer("127.0.0.1", peer.port);
    struct Case {
        Act act;
        const char* receiveTimeout;
        std::uint32_t code;
        const char* data;
    } cases[] = {
        // Data streams without bound: each frame in time is enough.
        {Act::kSlowFrames, "2", 0, "1234"},
        // Every read comes in time, the whole reply does not.
        {Act::kTrickle, "1", ServerCommunication::kReceiveTimeout, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.act));
        config.values["ReceiveTimeout"] = c.receiveTimeout;
        peer.Script({c.act});
        Outcome o = Run(Request(ServerRequest::kData, "d?_si=T1"));
        EXPECT_EQ(o.errors, c.code ? 1 : 0);
        EXPECT_EQ(o.code, c.code) << std::hex << o.code;
        EXPECT_EQ(o.data, c.data);
        if (c.code) {
            EXPECT_EQ(o.cause, "timed out (no complete reply within 1 s)");
        }
    }
}

TEST_F(LinkTest, HooksHearSendReceiveAndIdle) {
    // Hooks are set before the link starts.
    link->Stop();
    link = std::make_unique<ServerCommunication>(&config);
    std::mutex mutex;
    std::vector<std::string> events;
    link->SetLogHook([&](const char* event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    });
    link->SetIdleHook([&] {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("idle");
    });
    ASSERT_EQ(link->Start(), 0u);
    Peer peer;
    peer.Script({Act::kReply, Act::kSilent});
    link->SetServer("127.0.0.1", peer.port);
    struct Case {
        bool noReply;
        std::vector<std::string> events;
    } cases[] = {
        {false, {"send", "receive", "idle"}},
        {true, {"send"}},   // nothing to receive
        {false, {"send"}},  // the peer hangs up: no reply, not idle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noReply);
        ServerRequest r = Request(ServerRequest::kData, "d?_si=T1");
        r.noReply = c.noReply;
        Run(r);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(events, c.events);
        events.clear();
    }
    link->Stop();  // the hooks' state ends with this test
}

TEST_F(LinkTest, SubmitRefusesWhatItCannotTake) {
    Peer peer;
    link->SetServer("127.0.0.1", peer.port);

    // Busy: the done event still reaches the caller, who waits for it and submits again.
    peer.Script({Act::kSilent});
    ServerRequest slow = Request(ServerRequest::kData, "slow");
    platform::AutoResetEvent* done = nullptr;
    slow.doneEvent = &done;
    ASSERT_EQ(link->Submit(slow), 0u);
    platform::AutoResetEvent* busyDone = nullptr;
    ServerRequest second = Request(ServerRequest::kData, "second");
    second.doneEvent = &busyDone;
    EXPECT_EQ(link->Submit(second), ServerCommunication::kBusy);
    EXPECT_EQ(busyDone, done);
    ASSERT_TRUE(done->Wait(30000));
    EXPECT_EQ(recorder.Take().code, ServerCommunication::kReceiveTimeout);

    // Broken preconditions and a link without a server.
    ServerRequest noNumber = Request(ServerRequest::kPage, "p");
    noNumber.requestNumber = 0;
    EXPECT_EQ(link->Submit(noNumber), ServerCommunication::kNotRunning);
    ServerRequest wrongMode = Request(ServerRequest::kUpload, "");
    UploadDescriptor upload;
    wrongMode.upload = &upload;
    EXPECT_EQ(link->Submit(wrongMode), ServerCommunication::kNotRunning);

    ServerCommunication unstarted(&config);
    EXPECT_EQ(unstarted.Submit(Request(ServerRequest::kPage, "p")), ServerCommunication::kNotRunning);
    ASSERT_EQ(unstarted.Start(), 0u);
    ServerRequest nowhere = Request(ServerRequest::kPage, "p");
    platform::AutoResetEvent* nowhereDone = nullptr;
    nowhere.doneEvent = &nowhereDone;
    ASSERT_EQ(unstarted.Submit(nowhere), 0u);
    ASSERT_TRUE(nowhereDone->Wait(30000));
    EXPECT_EQ(recorder.Take().code, ServerCommunication::kBadAddress);
}

// A caller that submits as soon as its done event comes, after pauses around the worker's 1 ms wait
// for a next request: the done event it then waits for is never one left from the request before.
TEST_F(LinkTest, EachDoneEventEndsItsOwnRequest) {
    Peer peer;
    link->SetServer("127.0.0.1", peer.port);
    std::minstd_rand random(7);
    int early = 0;
    for (int i = 0; i < 1500; ++i) {
        ServerRequest r = Request(ServerRequest::kData, "d?_si=T1");
        platform::AutoResetEvent* done = nullptr;
        r.doneEvent = &done;
        std::uint32_t submitted;
        while ((submitted = link->Submit(r)) == ServerCommunication::kBusy) done->Wait(100);
        ASSERT_EQ(submitted, 0u);
        ASSERT_TRUE(done->Wait(30000));
        const Outcome o = recorder.Take();
        if (o.errors != 0 || std::count(o.phases.begin(), o.phases.end(), 5) != 1) ++early;
        std::this_thread::sleep_for(std::chrono::microseconds(800 + random() % 400));
    }
    EXPECT_EQ(early, 0);
}

TEST_F(LinkTest, NoReplyRequestEndsRightAfterSending) {
    Peer peer;
    peer.Script({Act::kSilent});
    link->SetServer("127.0.0.1", peer.port);
    ServerRequest r = Request(ServerRequest::kPage, "notice?_si=T1");
    r.noReply = true;
    Outcome o = Run(r);
    EXPECT_EQ(o.errors, 0);
    EXPECT_EQ(o.phases, (std::vector<int>{0, 1, 2}));
}

TEST(ServerCommunicationMessages, TextsComeFromTheMessageCentre) {
    EXPECT_EQ(ServerCommunication::GetMessageText(0x110222, true), comm::GetMessageText(0x110222, true));
}

}  // namespace
