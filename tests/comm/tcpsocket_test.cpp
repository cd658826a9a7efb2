// The small TCP client against peers on loopback that behave as each case needs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "comm/tcpsocket.h"

using comm::TcpSocket;

namespace {

// A one-connection peer on 127.0.0.1 with an ephemeral port; `script` runs on the accepted socket.
class Peer {
  public:
    // The address is value-initialised, so sin_port stays 0 and the kernel picks a free port.
    // getsockname then reads that port back, so each test can connect without a fixed port. The
    // backlog of 1 matches the single accept the thread makes.
    explicit Peer(std::function<void(int fd)> script) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listen_, 1);
        // The lambda copies `script` and captures `this`, so the Peer must outlive the thread; the
        // destructor joins before anything is closed. A negative accept, as after the destructor's
        // shutdown, returns without running the script.
        thread_ = std::thread([this, script] {
            int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            // Set before the script runs, so a test can tell a real connection from a peer that
            // was only shut down.
            accepted_ = true;
            script(fd);
            ::close(fd);
        });
    }
    // Waits for the peer's script to end (a connection must come).
    void Finish() {
        // The joinable check lets a test call Finish and then the destructor call it again without
        // a second join.
        if (thread_.joinable()) thread_.join();
    }
    // The order matters. Shutdown wakes a blocked accept, join waits for the script, and only then
    // is the listening socket closed. Without the shutdown, a Peer that never got a connection
    // would block here forever.
    ~Peer() {
        shutdown(listen_, SHUT_RDWR);  // ends an accept that waits for nobody
        Finish();
        ::close(listen_);
    }
    std::uint16_t port() const { return port_; }
    bool accepted() const { return accepted_; }

  private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Atomic because the peer thread writes it while the test thread reads it through accepted().
    std::atomic<bool> accepted_{false};
};

// Loops because one recv may return fewer bytes than asked for. It stops on end of stream (0) or
// error (<0) and shrinks the string to what arrived. For example, with count 10, reads of 4 and
// then 0 give a 4-byte result, so a short string shows that the client stopped early.
std::string readAll(int fd, std::size_t count) {
    std::string data(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = recv(fd, data.data() + got, count - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

}  // namespace

// Only numeric addresses are taken. "localhost" is refused with kBadAddress before any connection
// is tried, which accepted() being false confirms.
TEST(TcpSocket, NamesAreRefusedWithoutTraffic) {
    Peer peer([](int) {});
    TcpSocket socket;
    EXPECT_EQ(socket.Connect("localhost", peer.port(), 2), TcpSocket::kBadAddress);
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(peer.accepted());
}

// The scoped Peer is destroyed first, so nothing listens on its port any more and a later Connect
// is refused. Send on a socket that never opened also reports kNotConnected.
TEST(TcpSocket, RefusedConnectionIsAFailure) {
    std::uint16_t port;
    {
        Peer closed([](int) {});
        port = closed.port();
        TcpSocket knock;  // let the peer's accept return so it can shut down
        knock.Connect("127.0.0.1", port, 2);
    }
    TcpSocket socket;
    EXPECT_EQ(socket.Connect("127.0.0.1", port, 2), TcpSocket::kNotConnected);
    EXPECT_FALSE(socket.IsOpen());
    char byte = 0;
    EXPECT_EQ(socket.Send(&byte, 1), TcpSocket::kNotConnected);
}

TEST(TcpSocket, SendsInPiecesOf4096) {
    struct Case {
        std::size_t length;
        int pieces;
    };
    // Each case pairs a length with the number of 4096-byte sends it needs. 4097 is 4096 + 1, so 2
    // pieces, and 3 * 4096 + 5 = 12293 gives 3 full pieces plus 5 bytes, so 4.
    for (const Case c : {Case{1, 1}, Case{4096, 1}, Case{4097, 2}, Case{3 * 4096 + 5, 4}}) {
        std::string received;
        std::string data(c.length, '\0');
        // Bytes of i * 7 make any reordering or dropped piece show up as a mismatch rather than
        // equal zeros.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
        {
            // The script writes `received` on the peer thread. Finish joins that thread, so the
            // value is complete and visible before the check after the block.
            Peer peer([&](int fd) { received = readAll(fd, c.length); });
            TcpSocket socket;
            ASSERT_EQ(socket.Connect("127.0.0.1", peer.port(), 2), TcpSocket::kOk);
            EXPECT_EQ(socket.Send(data.data(), data.size()), TcpSocket::kOk);
            EXPECT_EQ(socket.LastSendPieces(), c.pieces) << c.length;
            socket.Close();
            peer.Finish();
        }
        EXPECT_TRUE(received == data) << c.length << ": got " << received.size() << " bytes";
    }
}

TEST(TcpSocket, ReceiveAssemblesSegmentsUpToTheMinimum) {
    struct Case {
        const char* what;
        std::vector<std::string> segments;
        bool closeAfter;
        long minimum;
        int result;
        std::string expected;
    };
    // Segments are sent 50 ms apart so they reach the client as separate reads. With minimum 10,
    // "abcd" (4) is not enough, and the 8 more bytes bring 12, all returned. With minimum 0 the
    // first segment is returned alone. A close before the minimum, or silence, gives
    // kReceiveFailed.
    const Case cases[] = {
        {"two segments reach the minimum", {"abcd", "efghijkl"}, false, 10, TcpSocket::kOk, "abcdefghijkl"},
        {"minimum 0: the first segment", {"abcd", "efgh"}, false, 0, TcpSocket::kOk, "abcd"},
        {"peer closes early", {"abcd"}, true, 10, TcpSocket::kReceiveFailed, ""},
        {"peer stays silent", {}, false, 1, TcpSocket::kReceiveFailed, ""},
    };
    for (const Case& c : cases) {
        // Keeps the peer's connection open after its segments, so only the closeAfter case sees an
        // end of stream.
        std::atomic<bool> done{false};
        Peer peer([&](int fd) {
            for (const std::string& segment : c.segments) {
                send(fd, segment.data(), segment.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            while (!c.closeAfter && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        TcpSocket socket;
        ASSERT_EQ(socket.Connect("127.0.0.1", peer.port(), 2), TcpSocket::kOk);
        char buffer[64] = {};
        // The size is passed in as the buffer's capacity and read back as the number of bytes
        // received.
        std::size_t size = sizeof buffer;
        EXPECT_EQ(socket.Receive(buffer, &size, 1, c.minimum), c.result) << c.what;
        if (c.result == TcpSocket::kOk)
            EXPECT_EQ(std::string(buffer, size), c.expected) << c.what;
        else
            EXPECT_FALSE(socket.IsOpen()) << c.what;
        // Lets the peer's wait loop end. Without it, the Peer destructor's join would hang in
        // every case that does not close.
        done = true;
    }
}

// The peer sends "stale" before any request, and the 100 ms sleep lets those bytes arrive. The
// reply must then be "answer" alone, with the 6 matching its length, and the peer must see exactly
// "ping".
TEST(TcpSocket, SendReceiveDrainsStaleInputFirst) {
    std::string request;
    Peer peer([&](int fd) {
        send(fd, "stale", 5, MSG_NOSIGNAL);
        request = readAll(fd, 4);
        send(fd, "answer", 6, MSG_NOSIGNAL);
        readAll(fd, 1);  // until the client closes
    });
    TcpSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", peer.port(), 2), TcpSocket::kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stale bytes are waiting
    char buffer[32] = {};
    std::size_t size = sizeof buffer;
    ASSERT_EQ(socket.SendReceive("ping", 4, buffer, &size, 2, 6, true), TcpSocket::kOk);
    EXPECT_EQ(std::string(buffer, size), "answer");
    EXPECT_EQ(request, "ping");
    // Closing ends the peer's final readAll, so the Peer destructor's join can return.
    socket.Close();
}
