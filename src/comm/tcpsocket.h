#pragma once
// A small blocking TCP client with bounded waits, for printers and the update dialogue.
// Results: 0 success; 1 not a dotted IPv4 address or no socket; 2 not connected or the connect
// did not complete in time; 3 a send failed; 4 nothing (or not enough) arrived in time, or the peer
// closed. After 2 (from a connect), 3 and 4 the socket is closed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace comm {

class TcpSocket {
  public:
    enum Result : int { kOk = 0, kBadAddress = 1, kNotConnected = 2, kSendFailed = 3, kReceiveFailed = 4 };
    static constexpr std::size_t kSendPiece = 4096;

    TcpSocket() = default;
    ~TcpSocket() { Close(); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // `timeoutSeconds` < 0: the configuration's "Connect_Timeout" (10 when unset).
    int Connect(const std::string& host, std::uint16_t port, int timeoutSeconds = -1);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    int Send(const void* data, std::size_t length);
    // `size`: in, the capacity of `buffer`; out, the bytes received. Reads until at least `minimum`
    // bytes are in (a minimum of 0 or less: the first segment), waiting up to `timeoutSeconds` for each.
    int Receive(void* buffer, std::size_t* size, int timeoutSeconds, long minimum);
    // `drain`: stale input waiting before the send is read once and dropped.
    int SendReceive(const void* data, std::size_t length, void* buffer, std::size_t* size, int timeoutSeconds,
                    long minimum, bool drain);

    // How many send calls the last Send made (pieces of at most kSendPiece bytes).
    int LastSendPieces() const { return lastPieces_; }

  private:
    int fd_ = -1;
    int lastPieces_ = 0;
};

}  // namespace comm
