// A page request round trip over loopback through the page-server link (request framed, sent,
// reply received, decrypted, inflated and built into a page) against a plain TCP echo that moves
// the same numbers of bytes each way. Prints the ratio of the two times at the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "bench/ratioreporter.h"
#include "comm/servercommunication.h"
#include "controls/controlkinds.h"
#include "page/configsource.h"
#include "page/controlfactory.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/messages.h"

namespace {

// A ConfigSource held in a map; a key never set reads as "#invalid".
class MapConfig : public ConfigSource {
  public:
    std::string Value(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? "#invalid" : it->second;
    }
    void SetValue(const std::string& key, const std::string& value) override { values[key] = value; }
    std::map<std::string, std::string> values;
};

// A page of twelve message controls, about 1.5 KB.
std::string pageStream() {
    std::string page = "bench\r\n\x01\x01\r\n\r\n\r\n\x01\x1E\x10\r\n\r\n\x01\r\n";
    for (int i = 0; i < 12; ++i)
        page += "\x09Message number " + std::to_string(i) +
                " of the benchmark page, long enough to matter.\r\n\r\n\r\nm" + std::to_string(i) + "\r\n";
    return page;
}

// Builds what the server answers. The body is gzip-compressed when asked, then zero-padded to a
// multiple of 16 and AES-ECB encrypted with the default key when asked (a 1,500-byte body becomes
// 1,504 bytes), and finally framed behind a header.
std::string replyFrames(const std::string& content, bool encrypt, bool gzip) {
    const std::string body = gzip ? pagecodec::GzipCompress(content) : content;
    std::string payload = body;
    if (encrypt) {
        payload.resize((body.size() + 15) / 16 * 16, '\0');
        pagecodec::AesEcb aes;
        aes.SetKey(pagecodec::DefaultKey());
        auto* p = reinterpret_cast<std::uint8_t*>(&payload[0]);
        aes.Encrypt(p, p, payload.size());
    }
    pagecodec::FrameHeader h;
    h.count = h.number = 1;
    h.flags = static_cast<std::uint8_t>((encrypt ? 5 : 6) | (gzip ? 8 : 0));
    h.type = 1;
    // The length field is 16 bits, so the payload must stay under 65,536 bytes or the header would
    // carry a wrapped length.
    h.length = static_cast<std::uint16_t>(payload.size());
    std::uint8_t head[pagecodec::kHeaderBytes];
    pagecodec::WriteFrameHeader(h, head);
    // The trailing byte after the payload is the one Answer reads past the length (length + 1).
    return std::string(reinterpret_cast<char*>(head), sizeof head) + payload + '\x03';
}

// recv may return fewer bytes than asked, so it loops until n bytes arrive. It returns false on
// close (0) or error (below 0), with out then only partly filled.
bool readAll(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Answers every message (one frame each) with `reply`; with `echoSize` instead reads that many
// bytes and answers with `reply` as they are.
class LoopbackServer {
  public:
    // Port 0 is left in the address, so the kernel picks a free loopback port, which getsockname
    // reads back into port. The thread serves one connection at a time until Answer fails, then
    // accepts the next.
    LoopbackServer(std::string reply, std::size_t echoSize) : reply_(std::move(reply)), echoSize_(echoSize) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = accept(fd_, nullptr, nullptr);
                // accept fails once the destructor shuts the listening socket down, which ends the
                // thread.
                if (c < 0) return;
                while (Answer(c)) {
                }
                ::close(c);
            }
        });
    }
    // shutdown wakes the blocked accept so that join returns; the socket is closed only after
    // join, so the thread never uses a closed descriptor.
    ~LoopbackServer() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port = 0;

  private:
    // In framed mode it reads the 13-byte header, takes the length big-endian from bytes 11 and
    // 12, then reads length + 1 more. Bytes 0x05 0xE0 give 1,504 and a read of 1,505. The
    // 70,000-byte buffer holds 13 + 65,535 + 1.
    bool Answer(int c) {
        char buffer[70000];
        if (echoSize_) {
            if (!readAll(c, buffer, echoSize_)) return false;
        } else {
            if (!readAll(c, buffer, 13)) return false;
            const std::size_t length =
                (static_cast<unsigned char>(buffer[11]) << 8) | static_cast<unsigned char>(buffer[12]);
            if (!readAll(c, buffer + 13, length + 1)) return false;
        }
        // MSG_NOSIGNAL turns a peer that has gone into a failed send instead of SIGPIPE; a short
        // or failed send ends the connection.
        return send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply_.size());
    }
    std::string reply_;
    std::size_t echoSize_;
    int fd_ = -1;
    std::thread thread_;
};

// Both benchmarks use this text. It is 62 bytes, padded to 64 when encrypted.
const std::string kRequest = "menu/orders?_si=TERM1&_ui=10.1.2.3&_gi=&_ri=2&item=12345&qty=3";

void PageRoundTrip(benchmark::State& state) {
    // Argument 0 runs plain; 1 runs encrypted and gzipped, on the reply and in the echo sizes
    // alike.
    const bool secure = state.range(0) != 0;
    const std::string reply = replyFrames(pageStream(), secure, secure);
    LoopbackServer server(reply, 0);
    MapConfig config;
    ServerCommunication link(&config);
    link.Start();
    link.SetServer("127.0.0.1", server.port);
    int failures = 0;
    std::uint32_t number = 0;
    for (auto _ : state) {
        ServerRequest r;
        r.type = ServerRequest::kPage;
        r.text = kRequest;
        // The number stays in 1..0xFFFE: number 1 gives 2, number 65,534 wraps to 1. This keeps it
        // away from 0 and 0xFFFF.
        r.requestNumber = ++number % 0xFFFE + 1;
        platform::AutoResetEvent* done = nullptr;
        // The link sets done through this pointer. A busy Submit is retried after waiting on it
        // for up to 100 ms.
        r.doneEvent = &done;
        // The callback counts failed requests, and at phase 5 it releases the page handed back in
        // status, so built pages do not accumulate over the iterations.
        r.callback = [&failures](std::uintptr_t, int error, int phase, const LinkStatus& status) {
            if (error) ++failures;
            if (phase == 5 && status.page) CTovikPage::Release(status.page);
        };
        while (link.Submit(r) == ServerCommunication::kBusy && done) done->Wait(100);
        // Pool refills are answered here, on the window thread.
        while (done && !done->Wait(0)) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // Stop runs only after the last reply has signalled done, so no callback is left running
    // against the local failures.
    link.Stop();
    if (failures) state.SkipWithError("requests failed");
    state.counters["replyBytes"] = static_cast<double>(reply.size());
}

void EchoRoundTrip(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    const std::string reply = replyFrames(pageStream(), secure, secure);
    // The request is padded to 16 the same way replyFrames pads, plus the frame overhead, so the
    // echo reads as many bytes as the link sends.
    const std::size_t requestBytes =
        (secure ? (kRequest.size() + 15) / 16 * 16 : kRequest.size()) + pagecodec::kFrameOverhead;
    LoopbackServer server(reply, requestBytes);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) state.SkipWithError("no connection");
    const std::string request(requestBytes, 'r');
    // Sized to the whole reply, so each iteration waits for every byte the page round trip would
    // receive.
    std::string in(reply.size(), '\0');
    for (auto _ : state) {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (!readAll(fd, &in[0], in.size())) state.SkipWithError("echo failed");
    }
    ::close(fd);
}

BENCHMARK(PageRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(EchoRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the run go without a display, unless one is already chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MapConfig config;
    config.values["_si"] = "TERM1";
    QObject mainDialog;
    QWidget view;
    SharedData::Setup setup;
    setup.mainWindow = &mainDialog;
    setup.config = &config;
    setup.cacheFolder = "/tmp/tovik-link-bench-cache";
    setup.addresses.hostAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
    setup.addresses.adapterAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
    setup.addresses.sleep = [](unsigned) {};
    // Shared data must exist before the factory fills its pools and before any link starts.
    if (SharedData::Create(setup) != 0) return 1;
    // Answers UM_FILL_POOL on the window thread by refilling the control pools. These are the
    // refills PageRoundTrip pumps events for.
    platform::AttachMessageHandler(
        &mainDialog, [](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
            if (msg != platform::UM_FILL_POOL) return 0;
            return static_cast<platform::LRESULT>(
                ControlFactory::Fill(nullptr, static_cast<int>(w), static_cast<int>(l)));
        });
    RegisterControlKinds();
    // The first fill parents the pooled controls to the view; later refills pass nullptr.
    if (ControlFactory::Fill(&view, 0, 0) != 0) return 1;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"0", "1"}) {
        // Names carry the argument, as in "PageRoundTrip/1"; a missing or zero echo time prints
        // nothing for that variant.
        const auto page = reporter.seconds.find(std::string("PageRoundTrip/") + arg);
        const auto echo = reporter.seconds.find(std::string("EchoRoundTrip/") + arg);
        if (page != reporter.seconds.end() && echo != reporter.seconds.end() && echo->second > 0)
            std::printf("page/echo round-trip time ratio (%s): %.2f\n",
                        *arg == '1' ? "encrypted, gzip" : "plain", page->second / echo->second);
    }
    benchmark::Shutdown();
    // Teardown runs in reverse of setup: the handler goes first, so no refill reaches a destroyed
    // factory.
    platform::DetachMessageHandler(&mainDialog);
    ControlFactory::Destroy();
    SharedData::Destroy();
    return 0;
}
