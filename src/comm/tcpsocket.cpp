/*
 * Implements the blocking client declared alongside it. Connect makes the socket non-blocking only
 * while connecting, so poll can bound that wait, then restores blocking mode. Send pushes data in
 * pieces of at most kSendPiece bytes, and Receive polls before each recv so no read waits past its
 * timeout. Every failure after the socket exists closes it, so IsOpen shows whether another call
 * can work; SendReceive chains an optional drain, Send and Receive.
 */
#include "comm/tcpsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>
#include <cstdlib>

#include "page/shareddata.h"

namespace comm {
namespace {

// A missing, zero, negative or non-numeric value gives 10, since atoi of "abc" is 0 and fails the
// positive test; "5" gives 5.
int configuredConnectTimeout() {
    SharedData* shared = SharedData::Instance();
    if (shared && shared->Config()) {
        const std::string value = shared->Config()->Value("Connect_Timeout");
        const int seconds = std::atoi(value.c_str());
        if (seconds > 0) return seconds;
    }
    return 10;
}

// Waits for `events` on `fd` for at most `ms`; the events seen, 0 on time-out.
short waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, ms);
        // An interrupted poll restarts with the full wait; any other poll error counts as a
        // time-out.
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? p.revents : 0;
    }
}

}  // namespace

int TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutSeconds) {
    Q_ASSERT(!host.empty() && port != 0);
    // Any socket left from an earlier connect is closed first, so one object can reconnect without
    // leaking a descriptor.
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only dotted addresses: a name would mean a lookup, which callers do themselves.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return kBadAddress;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) return kBadAddress;

    const int flags = fcntl(fd_, F_GETFL, 0);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            Close();
            return kNotConnected;
        }
        // A timeout of 0 polls once without waiting; a Connect_Timeout of 5 waits 5000 ms.
        const int seconds = timeoutSeconds < 0 ? configuredConnectTimeout() : timeoutSeconds;
        const short seen = waitFor(fd_, POLLOUT, seconds * 1000);
        int error = 0;
        socklen_t length = sizeof error;
        // A refused or failed connection is a failure here, not a surprise at the first transfer.
        if (!(seen & POLLOUT) || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            Close();
            return kNotConnected;
        }
    }
    // A connect that finished at once skips the wait; either way blocking mode comes back, which
    // Send and Receive rely on.
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return kOk;
}

void TcpSocket::Close() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}

int TcpSocket::Send(const void* data, std::size_t length) {
    Q_ASSERT(length > 0);
    // Reset first, so the count covers only this call: 10000 bytes go as 4096, 4096 and 1808,
    // leaving 3.
    lastPieces_ = 0;
    if (fd_ < 0) return kNotConnected;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const std::size_t piece = std::min(kSendPiece, length - done);
        std::size_t sent = 0;
        while (sent < piece) {
            // A short send leaves the rest of the piece for the next pass; MSG_NOSIGNAL makes
            // writing to a closed peer an error instead of a SIGPIPE.
            const ssize_t n = send(fd_, bytes + done + sent, piece - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Close();
                return kSendFailed;
            }
            sent += static_cast<std::size_t>(n);
        }
        done += piece;
        ++lastPieces_;
    }
    return kOk;
}

int TcpSocket::Receive(void* buffer, std::size_t* size, int timeoutSeconds, long minimum) {
    Q_ASSERT(size && (minimum <= 0 || *size >= static_cast<std::size_t>(minimum)));
    if (fd_ < 0) return kNotConnected;
    if (!size) return kReceiveFailed;
    const std::size_t capacity = *size;
    std::size_t received = 0;
    for (;;) {
        // Filling the buffer before the minimum fails, and so does a zero capacity on the first
        // pass; POLLHUP and POLLERR still let recv run so it reports the close.
        if (received >= capacity ||
            !(waitFor(fd_, POLLIN, timeoutSeconds * 1000) & (POLLIN | POLLHUP | POLLERR))) {
            Close();
            return kReceiveFailed;
        }
        const ssize_t n = recv(fd_, static_cast<char*>(buffer) + received, capacity - received, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Close();
            return kReceiveFailed;
        }
        received += static_cast<std::size_t>(n);
        // With minimum 8, reads of 5 and then 3 bytes return with *size 8; with minimum 0 the
        // first read returns whatever arrived.
        if (minimum <= 0 || received >= static_cast<std::size_t>(minimum)) {
            *size = received;
            return kOk;
        }
    }
}

int TcpSocket::SendReceive(const void* data, std::size_t length, void* buffer, std::size_t* size,
                           int timeoutSeconds, long minimum, bool drain) {
    if (fd_ < 0) return kNotConnected;
    // The zero wait only peeks, so nothing is read unless input is waiting; the stale bytes land
    // in `buffer`, which Receive then overwrites.
    if (drain && size && *size > 0 && (waitFor(fd_, POLLIN, 0) & POLLIN)) {
        const ssize_t stale = recv(fd_, buffer, *size, 0);  // dropped; a closed peer shows up below
        (void)stale;
    }
    if (int result = Send(data, length)) return result;
    return Receive(buffer, size, timeoutSeconds, minimum);
}

}  // namespace comm
