/*
 * Runs a page server over TCP with a framed message protocol. Listen binds the socket, makes the
 * uploads folder and scans existing pages for password input names; Serve then accepts clients,
 * each on a detached thread that loops ReadMessage, Answer, BuildReply and sendAll until the
 * connection ends. Shared state is guarded by three mutexes: connectionMutex_ for connection
 * counts per address, budgetMutex_ for the byte budget of large incoming messages, and stateMutex_
 * for form submissions, secret names, per-terminal code pages and batch keys. Answer turns each
 * request into a link and parameters, writes one JSON log line with password values masked, stores
 * named forms and uploads, and replies with a data file, a page or a message page.
 */
#include "pageserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDirIterator>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/codepage.h"
#include "platform/safepath.h"

#ifdef TOVIK_HAVE_PAGESOURCE
#include "reader/pagesource.h"
#endif

namespace pageserver {
namespace {

// sendAll waits up to this long each time the socket's send buffer is full; the wait starts again
// after every partial send, so a slow but steady reader is not cut off.
constexpr int kSendSeconds = 20;  // for a reply to be taken
// One byte under 4 MiB: the largest page file read from disk and the largest page content sent;
// larger content becomes a "Page too large" message page.
constexpr std::size_t kMaxPageBytes = 0x400000 - 1;
// A longer upload name is cut to this many bytes; for the name a file is sent under, SplitUpload
// also marks the file refused, while the other name is only cut.
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kFreeMessageBytes = 65536;  // of each message, outside the shared budget
// A notice in a message page: what a browser keeps of a message text that is no known entry.
constexpr std::size_t kNoticeBytes = 1024;
// ReadMessage adds length * 1000 / this milliseconds per frame: a full 65535-byte frame adds 3999
// ms, a 16384-byte frame exactly 1000 ms.
constexpr std::size_t kBytesPerExtraSecond = 16384;

using Clock = std::chrono::steady_clock;

// Most significant byte first: the bytes 00 00 01 02 give 258.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Capped at 1,000,000 ms so the value always fits the int timeout that poll takes.
int millisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so that 0 means the deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000000));
}

// Reads exactly `length` bytes before `deadline` (however the sender spreads them); false on
// time-out or close.
bool readExactly(int fd, std::uint8_t* out, std::size_t length, Clock::time_point deadline) {
    // Progress is kept across partial receives, so a sender may split the bytes over many packets
    // as long as all arrive before the deadline.
    std::size_t got = 0;
    while (got < length) {
        const int wait = millisecondsUntil(deadline);
        if (wait <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, wait);
        // A poll time-out or an interrupted poll loops back, where millisecondsUntil ends the read
        // once the deadline has passed.
        if (n == 0 || (n < 0 && errno == EINTR)) continue;  // the deadline is checked above
        if (n < 0) return false;
        // A recv of 0 means the peer closed the connection, which ends the read with false.
        const ssize_t r = recv(fd, out + got, length - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Sends without blocking (MSG_DONTWAIT) and without SIGPIPE (MSG_NOSIGNAL); when the buffer is
// full it polls for room and retries, and false means a poll time-out, a send error or a send that
// made no progress.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, kSendSeconds * 1000) > 0) continue;
        }
        return false;
    }
    return true;
}

// Only regular files are read; the size from stat is checked first, so an oversized file is never
// loaded and tooLarge tells the caller why it failed, while a missing file returns false with
// tooLarge left false.
bool readFile(const std::string& path, std::size_t maximum, std::string* bytes, bool* tooLarge) {
    *tooLarge = false;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uint64_t>(info.st_size) > maximum) {
        *tooLarge = true;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is checked again because the file may have grown between stat and the read.
    return !in.bad() && bytes->size() <= maximum;
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

// Decodes bytes in the given code page and returns them as UTF-8, for logging and for comparing
// parameter names.
std::string utf8Of(const std::string& bytes, int codePage) {
    return platform::DecodeText(bytes, codePage).toUtf8().toStdString();
}

// The default format is ISO 8601 in UTC with a trailing Z; the 32-byte buffer fits both formats
// the server uses.
std::string nowText(const char* format = "%Y-%m-%dT%H:%M:%SZ") {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// A form name as "_form" gives it: letters, digits, "_", "." and "-" (and non-ASCII), 1 to 64 bytes.
bool isFormName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (unsigned char c : name)
        if (!(c >= 0x80 || std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
    return true;
}

// The value of the first "_si" parameter, or empty when there is none; Newest and Count use it to
// pick one terminal's submissions.
std::string terminalOf(const Submission& s) {
    for (const auto& p : s.params)
        if (p.first == "_si") return p.second;
    return {};
}

// An estimate of a submission's memory: 64 bytes fixed plus its strings plus 32 per parameter, so
// form "a", a 19-byte time and one pair ("x","yz") give 64+1+19+32+1+2 = 119; Store adds and
// removes with this same function, so the running total stays exact.
std::size_t sizeOf(const Submission& s) {
    std::size_t bytes = 64 + s.form.size() + s.time.size();
    for (const auto& p : s.params) bytes += 32 + p.first.size() + p.second.size();
    return bytes;
}

// Strips spaces, tabs, CR and LF from both ends; a text of only those becomes empty.
std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

bool endsWith(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Makes every prefix that ends at a '/', then the whole path: "a/b" makes "a" and then "a/b";
// folders that already exist are accepted, and the empty prefix of an absolute path is skipped.
bool makeFolders(const std::string& folder) {
    std::string path;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        path = folder.substr(0, end);
        if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// "%XX" with two hex digits becomes that byte and '+' becomes a space; a '%' without two hex
// digits after it is copied as it is.
std::string UrlDecode(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// The link is the decoded text before the first '?'; the query is split at '&' and empty pieces
// are skipped, so "p?a=1&&b" gives a = "1" and b with no '='. valueOffset and valueLength point
// into the undecoded text so that Answer can mask a value where it stands. Returns false once more
// than limit parameters appear, keeping the first limit of them.
bool SplitRequest(const std::string& text, std::string* link, std::vector<RequestParam>* params,
                  std::size_t limit) {
    const std::size_t query = text.find('?');
    *link = UrlDecode(text.substr(0, query));
    params->clear();
    if (query == std::string::npos) return true;
    std::size_t pos = query + 1;
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) {
            if (params->size() >= limit) return false;
            RequestParam param;
            const std::size_t eq = text.find('=', pos);
            // The '=' found may lie in a later piece, so it counts only when it comes before this
            // piece's end.
            if (eq < end) {
                param.name = UrlDecode(text.substr(pos, eq - pos));
                param.valueOffset = eq + 1;
                param.valueLength = end - eq - 1;
                param.value = UrlDecode(text.substr(param.valueOffset, param.valueLength));
            } else {
                param.name = UrlDecode(text.substr(pos, end - pos));
                param.valueOffset = end;
            }
            params->push_back(std::move(param));
        }
        pos = end + 1;
    }
    return true;
}

// whole is the size of the text before any earlier cut, so an already cut text still gets its
// mark. The cut moves back over UTF-8 continuation bytes to avoid splitting a character: with
// limit 4, "héllo" (6 bytes) gives "hél...[6 bytes]".
std::string CutForLog(const std::string& utf8, std::size_t limit, std::size_t wholeBytes) {
    const std::size_t whole = std::max(wholeBytes, utf8.size());
    if (utf8.size() <= limit && whole == utf8.size()) return utf8;
    std::size_t cut = std::min(limit, utf8.size());
    while (cut > 0 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    return utf8.substr(0, cut) + "...[" + std::to_string(whole) + " bytes]";
}

// Collects the names of input elements whose trimmed type is "password" or "2"; empty names are
// skipped, and names found before an XML error are kept even though the result is false.
bool CollectPasswordInputs(const std::string& source, std::set<std::string>* names) {
    QXmlStreamReader xml(QByteArray::fromRawData(source.data(), static_cast<int>(source.size())));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("input"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString type = attributes.value(QLatin1String("type")).toString().trimmed();
        const QString name = attributes.value(QLatin1String("name")).toString();
        if ((type == QLatin1String("password") || type == QLatin1String("2")) && !name.isEmpty())
            names->insert(name.toUtf8().toStdString());
    }
    return !xml.hasError();
}

// Stream layout: a 4-byte big-endian length and the request text, then per file a 4-byte length
// and the name it is sent under, a 4-byte length and its disk name, a 4-byte size and the
// contents, and 4 more bytes that are skipped. A file named "a", disk name "b", with contents "xy"
// takes 4+1+4+1+4+2+4 = 20 bytes.
bool SplitUpload(const std::string& stream, std::string* requestText, std::vector<UploadedFile>* files) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t size = stream.size();
    files->clear();
    if (size < 4) return false;
    const std::uint32_t n = bigEndian32(bytes);
    // Compared by subtraction so a huge length cannot overflow; size is at least 4 here.
    if (n > size - 4) return false;
    requestText->assign(stream, 4, n);
    std::size_t pos = 4 + n;
    // Files follow until the stream (or the zero padding of its last frame) ends.
    while (size - pos >= 12) {
        const std::uint32_t l1 = bigEndian32(bytes + pos);
        // Zeros to the end are the padding of the last frame; a zero length before anything
        // else is a file with an empty name.
        if (l1 == 0 && std::all_of(stream.begin() + static_cast<std::ptrdiff_t>(pos), stream.end(),
                                   [](char c) { return c == '\0'; }))
            break;
        // The name must leave room for the two 4-byte fields that follow it.
        if (l1 > size - pos - 12) return false;
        UploadedFile file;
        file.sendName.assign(stream, pos + 4, std::min<std::size_t>(l1, kMaxNameBytes));
        if (l1 > kMaxNameBytes) file.refused = "name longer than " + std::to_string(kMaxNameBytes) + " bytes";
        pos += 4 + l1;
        if (size - pos < 8) return false;
        const std::uint32_t l2 = bigEndian32(bytes + pos);
        if (l2 > size - pos - 8) return false;
        file.diskName.assign(stream, pos + 4, std::min<std::size_t>(l2, kMaxNameBytes));
        pos += 4 + l2;
        const std::uint32_t fileSize = bigEndian32(bytes + pos);
        pos += 4;
        // The contents must leave room for the 4 trailing bytes.
        if (fileSize > size - pos || size - pos - fileSize < 4) return false;
        file.bytes.assign(stream, pos, fileSize);
        pos += fileSize + 4;
        files->push_back(std::move(file));
    }
    return true;
}

// Optionally compresses the content, then splits it into frames of at most kMaxChunk bytes, each
// with the request's id and idModulo so the client can match the reply. The count is one byte, so
// more than 255 frames returns empty, as do a compression or encryption failure; an empty body
// still yields one empty frame.
std::string BuildReply(const std::string& content, const Message& request, std::uint8_t type, bool encrypt,
                       bool gzip, pagecodec::AesEcb* cipher) {
    std::string body = gzip ? pagecodec::GzipCompress(content) : content;
    if (gzip && body.empty()) return {};
    const std::size_t count =
        std::max<std::size_t>(1, (body.size() + pagecodec::kMaxChunk - 1) / pagecodec::kMaxChunk);
    if (count > 255) return {};
    std::string out;
    out.reserve(body.size() + count * (pagecodec::kFrameOverhead + pagecodec::kBlock));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * pagecodec::kMaxChunk;
        // For an empty body the offset is clamped so the one chunk is empty rather than out of
        // range.
        const std::size_t chunk = std::min(pagecodec::kMaxChunk, body.size() - std::min(body.size(), offset));
        std::string payload = body.substr(std::min(offset, body.size()), chunk);
        if (encrypt) {
            // Encrypted payloads are padded with zeros to whole cipher blocks, since the cipher
            // works only on full blocks.
            payload.resize((chunk + pagecodec::kBlock - 1) / pagecodec::kBlock * pagecodec::kBlock, '\0');
            auto* p = reinterpret_cast<std::uint8_t*>(&payload[0]);
            if (!payload.empty() && !cipher->Encrypt(p, p, payload.size())) return {};
        }
        pagecodec::FrameHeader header;
        header.idModulo = request.idModulo;
        header.id = request.id;
        header.count = static_cast<std::uint8_t>(count);
        header.number = static_cast<std::uint8_t>(i + 1);
        header.flags = static_cast<std::uint8_t>((encrypt ? 5 : 6) | (gzip ? pagecodec::kFlagCompressed : 0));
        header.type = type;
        header.length = static_cast<std::uint16_t>(payload.size());
        std::uint8_t head[pagecodec::kHeaderBytes];
        pagecodec::WriteFrameHeader(header, head);
        out.append(reinterpret_cast<const char*>(head), sizeof head);
        out += payload;
        out += static_cast<char>(pagecodec::kEnd);
    }
    return out;
}

// The notice is cut to kNoticeBytes and its NUL, CR and LF turned into spaces, so it stays one
// field of the CRLF-separated page text.
std::string MessagePage(const std::string& text) {
    std::string shown = text.substr(0, kNoticeBytes);
    for (char& c : shown)
        if (c == '\0' || c == '\r' || c == '\n') c = ' ';
    // Header: name (font mode 1), text colour, background, kind 1 of 30 x 16 cells, text, action, spare.
    std::string page = "message\r\n\x01\x01";
    page += "\r\n\r\n\r\n\x01\x1E\x10\r\n\r\n\x01\r\n";
    page += '\x09';
    page += shown + "\r\n\r\n\r\nmessage\r\n";
    return page;
}

// When the log file cannot be opened, logging falls back to stdout; ownLog_ stays false then, so
// the destructor never closes stdout.
Server::Server(const Options& options) : options_(options) {
    if (!options_.logFile.empty()) {
        log_ = std::fopen(options_.logFile.c_str(), "a");
        ownLog_ = log_ != nullptr;
    }
    if (!log_) log_ = stdout;
}

Server::~Server() {
    if (listenFd_ >= 0) ::close(listenFd_);
    if (ownLog_) std::fclose(log_);
}

// Needs a dotted IPv4 bind address; SO_REUSEADDR lets a restarted server bind the port again at
// once. getsockname reports the port actually bound, which differs from the option when it was 0.
// The uploads folder is made here, an existing one being fine, and the secret scan runs before any
// client is accepted.
bool Server::Listen(std::string* error, int* port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (inet_pton(AF_INET, options_.bind.c_str(), &address.sin_addr) != 1) {
        *error = "not a dotted IPv4 address: " + options_.bind;
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (listenFd_ < 0) {
        *error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, SOMAXCONN) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    const std::string uploads = options_.root + "/uploads";
    mkdir(uploads.c_str(), 0755);
    ScanPagesForSecrets();
    return true;
}

void Server::NoteSecrets(const std::string& path, const std::string& bytes, bool stream) {
    const std::size_t hash = std::hash<std::string>()(bytes);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        auto it = scanned_.find(path);
        if (it != scanned_.end() && it->second == hash) return;
    }
    std::string source;
    if (stream) {
#ifdef TOVIK_HAVE_PAGESOURCE
        // Control names are ASCII in practice; the server's code page reads them otherwise.
        QByteArray xml;
        std::string error;
        if (!DecompilePageStream(bytes, options_.codePage, &xml, &error)) return;
        source = xml.toStdString();
#else
        return;
#endif
    }
    std::set<std::string> names;
    CollectPasswordInputs(stream ? source : bytes, &names);
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (scanned_.size() < 65536 || scanned_.count(path)) scanned_[path] = hash;
    for (const std::string& name : names)
        if (secrets_.size() < 4096) secrets_.insert(name);
}

// Walks the root recursively for .xml and .hap files, leaving out uploads and data, and counts at
// most 4096 of them; files too large to read are skipped.
void Server::ScanPagesForSecrets() {
    // Pages that a browser may still show from an earlier run of the server commit to this one.
    const QString root = QString::fromStdString(options_.root);
    QDirIterator it(root, {"*.xml", "*.hap"}, QDir::Files, QDirIterator::Subdirectories);
    for (int files = 0; it.hasNext() && files < 4096;) {
        const QString path = it.next();
        if (path.startsWith(root + "/uploads/") || path.startsWith(root + "/data/")) continue;
        ++files;
        std::string bytes;
        bool tooLarge = false;
        if (readFile(path.toStdString(), kMaxPageBytes, &bytes, &tooLarge))
            NoteSecrets(path.toStdString(), bytes, path.endsWith(".hap"));
    }
}

bool Server::IsSecret(const std::string& name) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return secrets_.count(name) != 0;
}

// Numbers each form's submissions from 1; the counter outlives evicted submissions, so numbers are
// never reused. At most 4096 form names are known, and a new one past that returns 0, which Answer
// logs as refused. The oldest submissions are dropped past kMaxSubmissions or kMaxSubmissionBytes,
// but the newest stays even if it alone is over the byte bound.
unsigned long Server::Store(const std::string& form, const std::string& time, Params params) {
    Submission submission;
    submission.form = form;
    submission.time = time;
    submission.params = std::move(params);
    const std::size_t bytes = sizeOf(submission);
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!formNumbers_.count(form) && formNumbers_.size() >= 4096) return 0;
    submission.number = ++formNumbers_[form];
    const unsigned long number = submission.number;
    submissions_.push_back(std::move(submission));
    submissionBytes_ += bytes;
    while (submissions_.size() > kMaxSubmissions ||
           (submissionBytes_ > kMaxSubmissionBytes && submissions_.size() > 1)) {
        submissionBytes_ -= sizeOf(submissions_.front());
        submissions_.pop_front();
    }
    return number;
}

// Newest first; limit 0 means no limit and a null terminal means any terminal. Copies are returned
// so callers use them after the lock is released.
std::vector<Submission> Server::Newest(const std::string& form, std::size_t limit,
                                       const std::string* terminal) {
    std::vector<Submission> out;
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (auto it = submissions_.rbegin(); it != submissions_.rend() && (limit == 0 || out.size() < limit);
         ++it)
        if (it->form == form && (!terminal || terminalOf(*it) == *terminal)) out.push_back(*it);
    return out;
}

// A null terminal counts the form's submissions from every terminal.
std::size_t Server::Count(const std::string& form, const std::string* terminal) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    std::size_t n = 0;
    for (const Submission& s : submissions_) n += s.form == form && (!terminal || terminalOf(s) == *terminal);
    return n;
}

// Runs until accept fails in a way it cannot retry; main then exits with status 1. Each accepted
// client is counted in connections_ before its thread starts, and done closes the descriptor and
// takes the count back on every path, including a thread that could not be created.
void Server::Serve() {
    for (;;) {
        {
            // Past the bound, new clients wait in the listen queue rather than being turned away,
            // and a quiet connection (of any address) gives way to one of them.
            std::unique_lock<std::mutex> lock(connectionMutex_);
            while (connections_ >= kMaxConnections) {
                pollfd p{listenFd_, POLLIN, 0};
                // A zero-time poll says whether a client is waiting in the listen queue; if one
                // is, giveWay_ lets an idle connection close for it.
                giveWay_ = poll(&p, 1, 0) > 0;
                connectionChanged_.wait_for(lock, std::chrono::milliseconds(200),
                                            [this] { return connections_ < kMaxConnections; });
            }
            giveWay_ = false;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted or aborted accept is retried; when descriptors run out the loop
            // sleeps 100 ms first, so it does not spin while none are free.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const std::string address = text;
        std::string name = address + ":" + std::to_string(ntohs(peer.sin_port));
        {
            std::lock_guard<std::mutex> lock(connectionMutex_);
            ++connections_;
        }
        // Waking waiters here matters to Serve waiting under the connection bound and to threads
        // blocked in EnterAddress.
        auto done = [this, fd] {
            ::close(fd);
            std::lock_guard<std::mutex> lock(connectionMutex_);
            --connections_;
            connectionChanged_.notify_all();
        };
        try {
            std::thread([this, fd, name, address, done] {
                if (EnterAddress(address)) {
                    HandleClient(fd, name, address);
                    LeaveAddress(address);
                } else {
                    Log("{\"time\":" + jsonString(nowText()) + ",\"peer\":" + jsonString(name) +
                        ",\"error\":\"too many connections from this address\"}");
                }
                done();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this client is turned away, the server goes on.
            done();
        }
    }
}

// Each address has a pair: connections being served and connections waiting. Up to kMaxPerAddress
// are served, up to kMaxWaitingPerAddress more block here until one leaves, and any beyond that
// are refused. A waiting thread keeps its place in connections_ while it waits.
bool Server::EnterAddress(const std::string& address) {
    std::unique_lock<std::mutex> lock(connectionMutex_);
    auto& counts = addresses_[address];
    if (counts.first < kMaxPerAddress) {
        ++counts.first;
        return true;
    }
    if (counts.second >= kMaxWaitingPerAddress) {
        // Removes the entry that operator[] just made when it holds nothing, so refused addresses
        // leave no entries behind.
        if (counts.first == 0 && counts.second == 0) addresses_.erase(address);
        return false;
    }
    ++counts.second;
    connectionChanged_.wait(lock, [&] { return addresses_[address].first < kMaxPerAddress; });
    auto& now = addresses_[address];
    --now.second;
    ++now.first;
    return true;
}

// The entry goes once no connection is served or waiting, and every waiter is woken to check its
// own address.
void Server::LeaveAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(connectionMutex_);
    auto it = addresses_.find(address);
    if (it == addresses_.end()) return;
    if (--it->second.first <= 0 && it->second.second <= 0) addresses_.erase(it);
    connectionChanged_.notify_all();
}

// True when another connection of this address is blocked in EnterAddress; ReadMessage then closes
// an idle connection to make room for it.
bool Server::OthersWait(const std::string& address) {
    std::lock_guard<std::mutex> lock(connectionMutex_);
    auto it = addresses_.find(address);
    return it != addresses_.end() && it->second.second > 0;
}

// Clears the flag as it reads it, so each signal from Serve closes only one idle connection.
bool Server::TakeGiveWay() {
    std::lock_guard<std::mutex> lock(connectionMutex_);
    if (!giveWay_) return false;
    giveWay_ = false;
    return true;
}

// Blocks until the bytes fit within kMessageBudget or the deadline passes, and returns false on
// time-out. A message reserves its whole possible size before reading, so no two half-read
// messages wait on each other.
bool Server::Reserve(std::size_t bytes, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(budgetMutex_);
    if (!budgetChanged_.wait_until(lock, deadline, [&] { return budgetUsed_ + bytes <= kMessageBudget; }))
        return false;
    budgetUsed_ += bytes;
    return true;
}

// Zero is a no-op, so messages within the free allowance never take the lock; the amount is
// clamped so budgetUsed_ cannot wrap below zero.
void Server::Release(std::size_t bytes) {
    if (!bytes) return;
    std::lock_guard<std::mutex> lock(budgetMutex_);
    budgetUsed_ -= std::min(bytes, budgetUsed_);
    budgetChanged_.notify_all();
}

// One cipher per connection, keyed from the options; a key it rejects ends the connection at once.
// ReadMessage returns 0 for a whole message, 1 for a quiet end (only before anything is reserved,
// so nothing is released or logged) and 2 for an error that is logged.
void Server::HandleClient(int fd, const std::string& peer, const std::string& address) {
    pagecodec::AesEcb cipher;
    if (!cipher.SetKey(options_.key)) return;
    for (;;) {
        Message message;
        std::string error;
        std::size_t reserved = 0;
        const int read = ReadMessage(fd, address, &cipher, &message, &error, &reserved);
        if (read == 1) return;
        if (read == 2) {
            Release(reserved);
            Log("{\"time\":" + jsonString(nowText()) + ",\"peer\":" + jsonString(peer) +
                ",\"error\":" + jsonString(error) + "}");
            return;
        }
        const std::string reply = Answer(message, peer, &cipher);
        // The message's memory is freed before its budget is handed back, so the budget never
        // counts less than what is held.
        message = Message();
        Release(reserved);
        if (reply.empty() || !sendAll(fd, reply)) return;
    }
}

// Returns 0, 1 or 2 as HandleClient expects. The first loop waits for the first byte in 250 ms
// steps; after 500 ms of quiet it ends the connection if another of the same address waits or a
// queued client needs a slot. The second loop reads frames: a header, then length bytes of payload
// plus one end byte. Header bytes 0-1 are start marks, 3 idModulo, 4-5 the id, 6 the frame count,
// 7 the frame number, 8 the flags, 10 the type and 11-12 the length.
int Server::ReadMessage(int fd, const std::string& address, pagecodec::AesEcb* cipher, Message* message,
                        std::string* error, std::size_t* reserved) {
    // Between messages: quiet for up to the idle time, and only a short while when other
    // connections of the same address wait for a slot.
    const Clock::time_point idleEnd = Clock::now() + std::chrono::seconds(options_.idleSeconds);
    const Clock::time_point quietFrom = Clock::now();
    for (;;) {
        const int left = millisecondsUntil(idleEnd);
        if (left <= 0) return 1;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, std::min(left, 250));
        if (n < 0 && errno != EINTR) return 1;
        if (n > 0) break;
        if (Clock::now() - quietFrom >= std::chrono::milliseconds(500) &&
            (OthersWait(address) || TakeGiveWay()))
            return 1;
    }
    // The request time starts when the first byte is ready, not while the connection idles.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(options_.requestSeconds);
    std::uint8_t header[pagecodec::kHeaderBytes];
    std::vector<std::uint8_t> payload;
    unsigned expected = 1;
    unsigned count = 0;
    for (;;) {
        if (!readExactly(fd, header, sizeof header, deadline)) {
            // A close before any byte of a message is the client's normal end.
            if (expected == 1) {
                char probe;
                if (recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return 1;
            }
            *error = Clock::now() >= deadline ? "request not received in time" : "message ended early";
            return 2;
        }
        if (header[0] != pagecodec::kStart || header[1] != pagecodec::kSecond) {
            *error = "bad frame start";
            return 2;
        }
        // Big-endian, so one frame carries at most 65535 payload bytes.
        const std::size_t length = (std::size_t{header[11]} << 8) | header[12];
        if (header[7] != expected) {
            *error = "frame out of sequence";
            return 2;
        }
        if (expected == 1) {
            count = header[6];
            message->idModulo = header[3];
            message->id = static_cast<std::uint16_t>((header[4] << 8) | header[5]);
            message->type = header[10];
            message->encrypted = (header[8] & 3) == pagecodec::kFlagEncrypted;
            if (count == 0) {
                *error = "frame count 0";
                return 2;
            }
            // File uploads may use more frames; their size is still bounded by kMaxMessage below.
            if (message->type != pagecodec::kTypeFiles && count > kMaxRequestFrames) {
                *error = "message too long: " + std::to_string(count) + " frames (at most " +
                         std::to_string(kMaxRequestFrames) + ")";
                return 2;
            }
        } else if (header[6] != count) {
            *error = "frame count changed";
            return 2;
        }
        const std::size_t limit = message->type == pagecodec::kTypeFiles ? kMaxMessage : kMaxRequestMessage;
        if (message->content.size() + length > limit) {
            *error = "message too long";
            return 2;
        }
        if (expected == 1) {
            // What a message may grow to beyond its first 64 KB comes whole from a shared budget
            // before it is read, so that memory stays bounded however many clients send at once
            // and no two half-received messages wait for each other; a sender waits its turn.
            const std::size_t most = std::min<std::size_t>(limit, std::size_t{count} * 65535u);
            if (most > kFreeMessageBytes) {
                if (!Reserve(most - kFreeMessageBytes, deadline)) {
                    *error = "server busy: request not received in time";
                    return 2;
                }
                *reserved = most - kFreeMessageBytes;
                message->content.reserve(most);
            }
        }
        // A long message gets time in proportion to its size, never without bound.
        deadline += std::chrono::milliseconds(length * 1000 / kBytesPerExtraSecond);
        // One byte more for the end marker that must follow each payload.
        payload.resize(length + 1);
        if (!readExactly(fd, payload.data(), payload.size(), deadline)) {
            *error = Clock::now() >= deadline ? "request not received in time" : "frame ended early";
            return 2;
        }
        if (payload[length] != pagecodec::kEnd) {
            *error = "bad frame end";
            return 2;
        }
        const bool encrypted = (header[8] & 3) == pagecodec::kFlagEncrypted;
        if (encrypted != message->encrypted) {
            *error = "encryption changed within a message";
            return 2;
        }
        if (encrypted) {
            if (length % pagecodec::kBlock != 0) {
                *error = "encrypted payload not in whole blocks";
                return 2;
            }
            // Decrypted in place, block by block, before being appended.
            if (length && !cipher->Decrypt(payload.data(), payload.data(), length)) {
                *error = "decryption failed";
                return 2;
            }
        }
        message->content.append(reinterpret_cast<const char*>(payload.data()), length);
        // The last frame completes the message; the frame number must run from 1 to count without
        // gaps.
        if (expected >= count) return 0;
        ++expected;
    }
}

// A supported "_cp" value is used and remembered for the terminal (the first 64 bytes of "_si",
// which may be empty); otherwise the terminal's remembered code page applies, else the server
// default. The last "_cp" and "_si" seen win. At most 4096 terminals are remembered.
int Server::CodePageFor(const std::vector<RequestParam>& params) {
    std::string terminal;
    int requested = 0;
    for (const auto& param : params) {
        if (param.name == "_si") terminal = param.value.substr(0, 64);
        if (param.name == "_cp") requested = std::atoi(param.value.c_str());
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (platform::IsSupportedCodePage(requested)) {
        if (codePages_.size() < 4096 || codePages_.count(terminal)) codePages_[terminal] = requested;
        return requested;
    }
    auto it = codePages_.find(terminal);
    return it != codePages_.end() ? it->second : options_.codePage;
}

// Returns the stored path, or empty with a reason in error. Depth counts both '/' and '\\', so
// "a/b\\c" is 2 deep.
std::string Server::StoreUpload(const UploadedFile& file, std::string* error) {
    if (!file.refused.empty()) {
        *error = file.refused;
        return {};
    }
    if (file.sendName.empty()) {
        *error = "empty name";
        return {};
    }
    int depth = 0;
    for (char c : file.sendName) depth += c == '/' || c == '\\';
    if (depth > kMaxUploadDepth) {
        *error = "nested more than " + std::to_string(kMaxUploadDepth) + " folders deep";
        return {};
    }
    const std::string root = options_.root + "/uploads";
    const platform::SafePath target = platform::ResolveInside(root, file.sendName);
    if (!target.ok) {
        *error = target.error;
        return {};
    }
    const std::size_t slash = target.path.rfind('/');
    if (slash != std::string::npos && !makeFolders(target.path.substr(0, slash))) {
        *error = "cannot make its folder";
        return {};
    }
    // A second check once the folders exist: none of them may lead out.
    const platform::SafePath again = platform::ResolveInside(root, file.sendName);
    if (!again.ok || again.path != target.path) {
        *error = "path leaves the upload folder";
        return {};
    }
    std::string temporary = target.path + ".partXXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        *error = "cannot write";
        return {};
    }
    // mkstemp creates the file readable by its owner only; 0644 lets others read the stored
    // upload.
    fchmod(fd, 0644);
    std::size_t written = 0;
    while (written < file.bytes.size()) {
        const ssize_t n = ::write(fd, file.bytes.data() + written, file.bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == file.bytes.size() && fsync(fd) == 0;
    ::close(fd);
    // Renamed into place only when whole, so a reader never sees a torn file.
    if (!ok || std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = "cannot write";
        return {};
    }
    return target.path;
}

// Returns the framed reply for one message and writes one log line for it; any problem found while
// parsing wins over serving and yields a message page.
std::string Server::Answer(const Message& message, const std::string& peer, pagecodec::AesEcb* cipher) {
    std::string text;
    std::vector<UploadedFile> files;
    std::string problem;
    if (message.type == pagecodec::kTypeFiles) {
        if (!SplitUpload(message.content, &text, &files)) problem = "malformed upload stream";
        if (text.size() > kMaxRequestMessage) {
            problem = "request text too long";
            text.clear();
        }
    } else {
        // Other message types carry the request text up to the first NUL.
        text = message.content.substr(0, message.content.find('\0'));
    }
    std::string link;
    std::vector<RequestParam> params;
    if (!SplitRequest(text, &link, &params, kMaxParams) && problem.empty())
        problem = "too many parameters (more than " + std::to_string(kMaxParams) + ")";
    // The code page comes first, since parameter names and values are decoded in it.
    const int codePage = CodePageFor(params);
    // Every text the log shows is cut to a bound, whatever a client sends.
    auto logged = [](const std::string& utf8) { return jsonString(CutForLog(utf8, kMaxLoggedField)); };
    // Only the start of a long text is decoded; its mark gives the length as it came.
    auto loggedBytes = [&](const std::string& bytes) {
        // Only kMaxLoggedField + 4 bytes are decoded; passing the full byte count to CutForLog
        // keeps the mark showing the size as it came.
        if (bytes.size() <= kMaxLoggedField + 4) return logged(utf8Of(bytes, codePage));
        return jsonString(
            CutForLog(utf8Of(bytes.substr(0, kMaxLoggedField + 4), codePage), kMaxLoggedField, bytes.size()));
    };

    // Every parameter is logged decoded, in order, and the request text as it came; the values of
    // password inputs are masked there and are neither stored nor filled into pages.
    Params decoded;
    std::string raw, pairs, object;
    std::vector<std::string> names;                // of "params", in the order first seen
    std::map<std::string, std::string> lastValue;  // of "params": the last value of each name
    std::size_t copied = 0;
    for (const RequestParam& param : params) {
        const std::string name = utf8Of(param.name, codePage);
        std::string value = utf8Of(param.value, codePage);
        // For "login?user=a&pw=xyz" with pw a secret, raw becomes "login?user=a&pw=" followed by
        // kMasked; a secret is left out of decoded, so it is neither stored nor passed to
        // templates.
        if (IsSecret(name)) {
            raw += text.substr(copied, param.valueOffset - copied);
            if (param.valueLength) raw += kMasked;
            copied = param.valueOffset + param.valueLength;
            if (!value.empty()) value = kMasked;
        } else {
            decoded.emplace_back(name, value);
        }
        if (!pairs.empty()) pairs += ',';
        pairs += "[" + logged(name) + "," + logged(value) + "]";
        // "params" keeps the last value of each name, in first-seen order, while "pairs" lists
        // every pair as sent.
        if (!lastValue.count(name)) names.push_back(name);
        lastValue[name] = value;
    }
    // Copies the text after the last masked value; the min guards against an offset past the end.
    raw += text.substr(std::min(copied, text.size()));
    for (const std::string& name : names) {
        if (!object.empty()) object += ',';
        object += logged(name) + ":" + logged(lastValue[name]);
    }

    std::string json = "{\"time\":" + jsonString(nowText()) + ",\"peer\":" + jsonString(peer) +
                       ",\"type\":" + std::to_string(message.type) +
                       ",\"encrypted\":" + (message.encrypted ? "true" : "false") +
                       ",\"link\":" + loggedBytes(link) + ",\"raw\":" + loggedBytes(raw) + ",\"params\":{" +
                       object + "},\"pairs\":[" + pairs + "]";

    // A page request or upload that names a form ("_form") is kept for the pages that list it.
    std::string form, batchKey;
    for (const auto& param : decoded) {
        if (param.first == "_form") form = param.second;
        if (param.first == "_bk") batchKey = param.second;
    }
    bool repeated = false;
    // The first 64 bytes of "_bk" are remembered; a key seen before marks the request repeated,
    // and its form is not stored again. Past 100000 keys all are forgotten at once.
    if (!batchKey.empty() && problem.empty()) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        repeated = !batchKeys_.insert(batchKey.substr(0, 64)).second;
        if (batchKeys_.size() > 100000) batchKeys_.clear();  // bounded: keys older than that are gone
    }
    if (repeated) json += ",\"repeated\":true";
    // Data requests never store a form; a number of 0 from Store means the form table is full.
    if (!form.empty() && problem.empty() && !repeated && message.type != pagecodec::kTypeData) {
        if (!isFormName(form)) {
            json += ",\"refusedForm\":" + logged("not a form name: " + form);
        } else {
            Params kept;
            for (const auto& param : decoded)
                if (param.first != "_form") kept.push_back(param);
            const unsigned long number = Store(form, nowText("%Y-%m-%d %H:%M:%S"), std::move(kept));
            if (number)
                json += ",\"form\":" + jsonString(form) + ",\"submission\":" + std::to_string(number);
            else
                json += ",\"refusedForm\":" + jsonString("too many forms: " + form);
        }
    }
    json += ",\"files\":[";
    std::string refused;
    // Each file is stored on its own; those that fail are listed under "refused" with their
    // reason, and the rest are still kept.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i) json += ',';
        json += loggedBytes(files[i].sendName);
        std::string error;
        if (StoreUpload(files[i], &error).empty()) {
            if (!refused.empty()) refused += ',';
            refused +=
                "{\"name\":" + loggedBytes(files[i].sendName) + ",\"error\":" + jsonString(error) + "}";
        }
    }
    json += "]";
    if (!refused.empty()) json += ",\"refused\":[" + refused + "]";

    // A browser keeps a message's text up to 1024 bytes: a longer notice is cut at a character
    // boundary of the code page.
    auto notice = [&](const std::string& what) {
        return platform::CutText(platform::EncodeText(QString::fromUtf8(what.c_str()), codePage),
                                 kNoticeBytes, codePage);
    };
    std::string content;
    std::uint8_t replyType = 1;
    std::string served;
    if (!problem.empty()) {
        content = MessagePage(notice(problem));
        json += ",\"error\":" + jsonString(problem);
    } else if (message.type == pagecodec::kTypeData) {
        std::string name = link;
        if (name.rfind("data/", 0) == 0) name = name.substr(5);
        const platform::SafePath path = platform::ResolveInside(options_.root + "/data", name);
        bool tooLarge = false;
        const std::size_t limit = options_.gzip ? kMaxMessage * 4 : 255u * pagecodec::kMaxChunk;
        if (path.ok && readFile(path.path, limit, &content, &tooLarge)) {
            replyType = pagecodec::kTypeData;
            served = "data/" + name;
        } else {
            const std::string why = tooLarge ? "File too large: " : "File not found: ";
            content = MessagePage(notice(why + utf8Of(link, codePage)));
        }
    } else {
        // An empty link takes the first line of root/index, trimmed.
        if (link.empty()) {
            std::string index;
            bool tooLarge = false;
            if (readFile(options_.root + "/index", 4096, &index, &tooLarge))
                link = trimmed(index.substr(0, index.find('\n')));
        }
        // A link with an extension is tried as it is; otherwise ".xml" is tried before ".hap".
        std::vector<std::string> candidates;
        if (endsWith(link, ".xml") || endsWith(link, ".hap"))
            candidates.push_back(link);
        else if (!link.empty())
            candidates = {link + ".xml", link + ".hap"};
        // What clients uploaded is never a page.
        const platform::SafePath uploads = platform::ResolveInside(options_.root, "uploads");
        for (const std::string& candidate : candidates) {
            const platform::SafePath path = platform::ResolveInside(options_.root, candidate);
            std::string bytes;
            bool tooLarge = false;
            if (!path.ok || (uploads.ok && path.path.rfind(uploads.path + "/", 0) == 0) ||
                !readFile(path.path, kMaxPageBytes, &bytes, &tooLarge))
                continue;
            served = candidate;
            // Noted before the reply goes out, so the password inputs of this page mask the values
            // of its next submission.
            NoteSecrets(path.path, bytes, endsWith(candidate, ".hap"));
            // A .hap page is sent as it is; only .xml sources are filled and compiled.
            if (endsWith(candidate, ".hap")) {
                content = std::move(bytes);
                break;
            }
#ifdef TOVIK_HAVE_PAGESOURCE
            // Placeholders are filled first; a compile error then speaks of the page as filled.
            const bool filled = HasPlaceholders(bytes);
            if (filled) {
                TemplateContext context;
                context.request = decoded;
                context.now = nowText("%Y-%m-%d %H:%M:%S");
                context.codePage = codePage;
                std::string terminal;
                for (const auto& param : decoded)
                    if (param.first == "_si") terminal = param.second;
                // The lambdas capture terminal by reference, which stays valid while FillTemplate
                // runs.
                context.newest = [this, &terminal](const std::string& f, std::size_t limit, bool mine) {
                    return Newest(f, limit, mine ? &terminal : nullptr);
                };
                context.count = [this, &terminal](const std::string& f, bool mine) {
                    return Count(f, mine ? &terminal : nullptr);
                };
                std::string source;
                TemplateError error;
                if (!FillTemplate(bytes, context, &source, &error)) {
                    const std::string where = candidate + ":" + std::to_string(error.line) + ":" +
                                              std::to_string(error.column) + ": " + error.message;
                    content = MessagePage(notice(where));
                    json += ",\"error\":" + jsonString(where);
                    break;
                }
                bytes = std::move(source);
            }
            PageSourceError error;
            std::string stream;
            if (CompilePageSource(QByteArray(bytes.data(), static_cast<int>(bytes.size())), candidate,
                                  codePage, &stream, &error)) {
                content = std::move(stream);
            } else {
                const std::string what =
                    error.Text() + (filled ? " (in the page as the server filled it)" : "");
                content = MessagePage(notice(what));
                json += ",\"error\":" + jsonString(what);
            }
#else
            content = MessagePage(notice("Page sources are not supported by this build: " + candidate));
#endif
            break;
        }
        // Nothing was served when no candidate could be read; a larger page is replaced by a
        // notice.
        if (served.empty()) content = MessagePage(notice("Page not found: " + utf8Of(link, codePage)));
        if (content.size() > kMaxPageBytes) content = MessagePage(notice("Page too large: " + served));
    }
    std::string reply = BuildReply(content, message, replyType, options_.encrypt, options_.gzip, cipher);
    // When the reply cannot be built, a short message page of type 1 is built instead.
    if (reply.empty()) {
        content = MessagePage(notice("Reply too large: " + served));
        replyType = 1;
        reply = BuildReply(content, message, replyType, options_.encrypt, options_.gzip, cipher);
    }
    json += ",\"reply\":" + std::string(replyType == pagecodec::kTypeData ? "\"data\"" : "\"page\"");
    if (!served.empty()) json += ",\"served\":" + jsonString(served);
    json += ",\"bytes\":" + std::to_string(content.size()) + "}";
    Log(json);
    return reply;
}

// The lock keeps each line whole when threads log at once, and the flush puts each line in the log
// as soon as it is written.
void Server::Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::fputs(line.c_str(), log_);
    std::fputc('\n', log_);
    std::fflush(log_);
}

}  // namespace pageserver
