#pragma once
// The decisions of the communication-error policy that need no window: which codes are link
// failures, the alternate servers, the texts of the error dialog, the error page's file.

#include <QString>
#include <cstdint>
#include <string>

namespace shell {

constexpr std::uint32_t kNetworkInitFailed = 0x4010A;
constexpr std::uint32_t kFtpFailed = 0x16022B;
constexpr std::uint32_t kFileTooLarge = 0x160317;
constexpr std::uint32_t kConnectFailed = 0x110222;
constexpr std::uint32_t kConnectRefused = 0x110223;
constexpr int kMaxAlternates = 20;
constexpr int kDefaultPort = 6667;
// Used by the settings handler when no server address is set.
constexpr const char* kDefaultServerAddress = "192.168.0.1";

// A failure of the link itself (socket, connect, send, receive, time-out): a page's cached
// fallback may stand in.
inline bool IsLinkFailure(std::uint32_t code) {
    return code >= 0x110220 && code <= 0x150226;
}
// Any failure of the communication layers: alternates are worth a try.
inline bool IsCommunicationFailure(std::uint32_t code) {
    return code >= 0x110000 && code <= 0x15FFFF;
}

struct ServerEndpoint {
    std::string host;
    int port = kDefaultPort;
};
// "host" or "host:port"; a port outside 1..65534 (or not a number) becomes 6667. False for an
// empty or unset value.
bool ParseAlternateServer(const std::string& value, ServerEndpoint* endpoint);
// The configuration key of the alternate after `alternateIndex` tries ("COMM_TVS_1".."COMM_TVS_20"),
// or empty when none is left.
std::string AlternateServerKey(int alternateIndex);

// The error dialog's own text for a code and its detail; empty when the message centre's text of
// the code is shown.
QString ErrorDialogText(std::uint32_t code, std::uintptr_t detail);

// What the error dialog shows below the code's text for an operator or administrator: the server
// ("host:port") and the cause in plain words; a line is left out when its value is empty.
QString ErrorDialogDetails(const std::string& server, const std::string& cause);

// The address of the "ErrorPage" setting as a cached page address ("file://" + value unless the
// value already is one).
std::string ErrorPageAddress(const std::string& value);

// True when the cache folder holds at least one page file (work can go on offline).
bool CachedPagesExist(const std::string& cacheFolder);

// Windows of ours that a resume closes: the error, About and settings dialogs.
bool IsResumeClosedTitle(const QString& title);

}  // namespace shell
