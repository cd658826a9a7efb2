// The reference page server run as a program: its first line, its JSON log, what it serves, where
// uploads may go, that malformed requests end their connection without ending the server, and
// the pages it fills from what requests sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reader/pagecodec.h"
#ifdef TOVIK_HAVE_PAGESOURCE
#include "reader/pagesource.h"
#endif

namespace {

// Builds one frame as the server reads it: a header written by pagecodec::WriteFrameHeader, the
// payload, then one 0x03 end byte. The defaults make a whole message in one frame (number 1 of 1)
// with flags 6, and replies are checked to carry back id 7. The length field is 16 bits, so
// callers split anything longer than 65535 bytes into several frames themselves.
std::string frame(std::uint8_t type, const std::string& payload, std::uint8_t number = 1,
                  std::uint8_t count = 1, std::uint8_t flags = 6) {
    pagecodec::FrameHeader h;
    h.idModulo = 7;
    h.id = 7;
    h.count = count;
    h.number = number;
    h.flags = flags;
    h.type = type;
    h.length = static_cast<std::uint16_t>(payload.size());
    std::uint8_t head[pagecodec::kHeaderBytes];
    pagecodec::WriteFrameHeader(h, head);
    return std::string(reinterpret_cast<char*>(head), sizeof head) + payload + '\x03';
}

// Four bytes, most significant first: be32(0x01020304) is "\x01\x02\x03\x04". This is the length
// prefix of each part of an upload stream.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Lays out a type-3 upload payload: the request text with its length, then for each file its name
// twice (each with its length), its content with its length, and four zero bytes. One malformed
// case cuts this stream short so that a declared length runs past the end.
std::string uploadStream(const std::string& request,
                         const std::vector<std::pair<std::string, std::string>>& files) {
    std::string s = be32(static_cast<std::uint32_t>(request.size())) + request;
    for (const auto& f : files)
        s += be32(static_cast<std::uint32_t>(f.first.size())) + f.first +
             be32(static_cast<std::uint32_t>(f.first.size())) + f.first +
             be32(static_cast<std::uint32_t>(f.second.size())) + f.second + std::string(4, '\0');
    return s;
}

// A request text as the browser's commit writes it: each value URL-encoded in the terminal's code
// page, every byte but letters, digits, "-", "_" and "." as %XX.
std::string urlEncoded(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char escape[4];
            // "%%%02X" writes a percent sign and two upper-case hex digits, so '&' (0x26) becomes
            // "%26" and a space "%20", never "+". The four-byte buffer holds those three
            // characters and the terminator.
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

#ifdef TOVIK_HAVE_PAGESOURCE
// One element of a page as the browser will read it: its name and attributes (UTF-8).
struct Element {
    // The operator below returns an empty string for an absent attribute, so it cannot tell absent
    // from empty; tests use attributes.count where that matters.
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string operator[](const std::string& attribute) const {
        auto it = attributes.find(attribute);
        return it == attributes.end() ? std::string() : it->second;
    }
};

// The elements of a served page stream, in page order; the page itself first.
std::vector<Element> elementsOf(const std::string& stream, int codePage = 65001) {
    QByteArray source;
    std::string error;
    EXPECT_TRUE(DecompilePageStream(stream, codePage, &source, &error)) << error;
    std::vector<Element> out;
    QXmlStreamReader xml(source);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        Element e;
        e.name = xml.name().toString().toStdString();
        for (const QXmlStreamAttribute& a : xml.attributes())
            e.attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
        out.push_back(std::move(e));
    }
    EXPECT_FALSE(xml.hasError()) << source.toStdString();
    return out;
}
#endif

// A blocking TCP client of the server on loopback. The constructor asserts nothing: `connected`
// tells the test whether the connect worked, and the test decides whether to go on.
class Client {
  public:
    // `from`: the loopback address to speak from (127.0.0.1 unless named).
    explicit Client(std::uint16_t port, const char* from = nullptr) {
        // SOCK_CLOEXEC keeps the descriptor out of programs started by exec, such as the server
        // processes the fixture starts.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    // MSG_NOSIGNAL makes a write to a connection the server has closed return an error instead of
    // raising SIGPIPE, which would end the test program. The result is ignored: a blocking send
    // waits until the kernel has taken every byte or the connection fails.
    void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // What of `bytes` the socket takes without waiting.
    void SendWhatFits(const std::string& bytes) {
        // MSG_DONTWAIT takes what the socket buffer accepts now and drops the rest. The oversized
        // clients use this to leave a large message sent only in part without blocking the test.
        send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // False once the server has closed the connection (nothing is read otherwise).
    bool StillOpen() {
        // A zero timeout only asks whether anything is pending; nothing pending means open.
        // Otherwise one byte is peeked, not consumed: more than zero means data waiting (still
        // open), zero means the server's orderly close, and an error counts as closed.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return true;
        char c;
        return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Shuts only the sending side: the server sees the end of input while this side can still read
    // a reply or notice the close. The descriptor itself is closed by the destructor.
    void Close() { shutdown(fd_, SHUT_WR); }
    // One whole reply message (frames until the last), or empty when none comes within the bound.
    std::string Reply(std::vector<pagecodec::FrameHeader>* headers = nullptr) {
        // Reads frames until one whose number reaches its count. Each frame is a 13-byte header
        // whose bytes 11 and 12 hold the payload length, high byte first (0x01, 0x02 gives 258),
        // then that many payload bytes and the end byte. A short read, a frame ReadFrame refuses
        // or 30 s of silence returns empty and drops what was gathered.
        std::string content;
        for (;;) {
            std::string head = Read(13);
            if (head.size() < 13) return {};
            const std::size_t length =
                (static_cast<std::uint8_t>(head[11]) << 8) | static_cast<std::uint8_t>(head[12]);
            const std::string rest = Read(length + 1);
            if (rest.size() < length + 1) return {};
            pagecodec::FrameHeader h;
            const std::string whole = head + rest;
            if (!pagecodec::ReadFrame(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size(), &h))
                return {};
            if (headers) headers->push_back(h);
            // Only the payload is kept; the end byte read with it is dropped.
            content += rest.substr(0, length);
            // >= rather than == lets a frame numbered past its count still end the message instead
            // of waiting for more.
            if (h.number >= h.count) return content;
        }
    }
    // True when the server closed the connection (within the bound), after any reply.
    bool ClosedByPeer() {
        // Reads and discards anything still arriving until recv reports the close (0) or an error.
        // Each wait lasts up to 30 s, so false means 30 s without a byte, and a peer that keeps
        // sending keeps this loop going.
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return false;
            char buffer[4096];
            if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
    }
    bool connected = false;

  private:
    // Gathers exactly n bytes unless the peer closes, errs or stays silent for 30 s. Each recv
    // asks for no more than is still needed, so bytes of the next frame stay in the socket. The
    // caller compares the size it got with n.
    std::string Read(std::size_t n) {
        std::string out;
        while (out.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) break;
            char buffer[65536];
            const ssize_t r = recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (r <= 0) break;
            out.append(buffer, static_cast<std::size_t>(r));
        }
        return out;
    }
    int fd_ = -1;
};

// Runs the server program against a temporary root on port 0, so the system picks a free port and
// the server names it on its first line. Every test talks to that port and reads the log lines
// that follow on stdout.
class PageServerTest : public ::testing::Test {
  protected:
    void Start(const QStringList& extra = {}) {
        QDir(root.path()).mkpath("data");
        process.setProgram(PAGESERVER_PATH);
        process.setArguments(QStringList{"--root", root.path(), "--port", "0"} + extra);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        firstLine = QString::fromUtf8(process.readLine());
        port = static_cast<std::uint16_t>(firstLine.trimmed().section(':', -1).toInt());
    }
    // Kills the server rather than asking it to stop, then waits so the process is reaped before
    // the QProcess and the temporary root go away.
    void TearDown() override {
        process.kill();
        process.waitForFinished(5000);
    }
    // The next JSON line of the log (stdout after the first line).
    QJsonObject NextLog() {
        // Each served request writes one log line, so tests call this once after each request to
        // keep later reads in step, even when the line is not checked. A line that does not parse
        // is a failure and yields an empty object.
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const QByteArray line = process.readLine();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        return doc.object();
    }
    void Write(const QString& name, const std::string& bytes) {
        // Creates parent folders under the root. A file written after Start is seen by the running
        // server, as later.xml and show.xml show.
        QDir(root.path()).mkpath(QFileInfo(root.path() + "/" + name).path());
        QFile f(root.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // QTemporaryDir removes the root, and everything the server wrote there, when the fixture
    // ends.
    QTemporaryDir root;
    QProcess process;
    QString firstLine;
    std::uint16_t port = 0;
};

TEST_F(PageServerTest, FirstLineNamesTheAddressAndTheLogDecodesTheRequest) {
    Start();
    EXPECT_TRUE(
        QRegularExpression("^listening on 127\\.0\\.0\\.1:[1-9][0-9]*\n$").match(firstLine).hasMatch())
        << firstLine.toStdString();
    Client client(port);
    ASSERT_TRUE(client.connected);
    // Texts in the terminal's code page (here 932): the log shows them decoded.
    client.Send(frame(1, "menu?_si=T%231&_cp=932&name=%82%A0+b&flag"));
    EXPECT_FALSE(client.Reply().empty());
    const QJsonObject log = NextLog();
    EXPECT_EQ(log["type"].toInt(), 1);
    EXPECT_EQ(log["link"].toString(), "menu");
    EXPECT_EQ(log["params"].toObject()["_si"].toString(), "T#1");
    EXPECT_EQ(log["params"].toObject()["name"].toString(), QString::fromUtf8("\xE3\x81\x82 b"));
    EXPECT_EQ(log["params"].toObject()["flag"].toString(), "");
    EXPECT_TRUE(log["files"].toArray().isEmpty());
}

// `count` times the three UTF-8 bytes of one kana.
std::string kana(int count) {
    // count kana take 3 × count bytes, so kana(400) is 1200 bytes.
    std::string out;
    for (int i = 0; i < count; ++i) out += "\xE3\x81\x82";
    return out;
}

// --gzip and --encrypt make each reply a compressed stream encrypted with the default key, so each
// case decrypts and then inflates. An empty link goes through the index file's first line ("home")
// to home.hap. A data request finds list.csv in data/ with or without that prefix. A name leaving
// the root, or a file outside data/, gets a message page.
TEST_F(PageServerTest, ServesPagesDataAndMessagesForWhatIsMissing) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    Write("sub/other.hap", "other-stream\r\n");
    Write("data/list.csv", "a,b\n");
    Write("secret.txt", "not data");
    Start({"--gzip", "--encrypt"});
    // The last case is a worked limit. "Page not found: x" is 17 bytes, 335 kana are 1005 and
    // "\r\n" is 2, 1024 in all. One more kana would need 3 more bytes, so the notice stops after
    // 335 of the 400.
    struct Case {
        std::uint8_t type;
        std::string request;
        std::uint8_t replyType;
        std::string expected;
        bool exact;  // else a text that the message page holds
    } cases[] = {
        {1, "?_si=T1", 1, "home-stream\r\n", true},
        {1, "sub/other?_si=T1", 1, "other-stream\r\n", true},
        {1, "../outside?_si=T1", 1, "Page not found: ../outside", false},
        {2, "data/list.csv?_si=T1", 2, "a,b\n", true},
        {2, "list.csv", 2, "a,b\n", true},
        {2, "../secret.txt", 1, "File not found", false},
        {2, "missing.csv", 1, "File not found: missing.csv", false},
        // A notice is kept to 1024 bytes: a longer one ends at a whole character, never inside one.
        {1, "x" + kana(400) + "?_si=T1", 1, "Page not found: x" + kana(335) + "\r\n", false},
    };
    Client client(port);
    pagecodec::AesEcb aes;
    aes.SetKey(pagecodec::DefaultKey());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        client.Send(frame(c.type, c.request));
        std::vector<pagecodec::FrameHeader> headers;
        std::string content = client.Reply(&headers);
        ASSERT_EQ(headers.size(), 1u);
        // Replies carry flags 5 plus the compressed bit, while these requests were sent with flags
        // 6.
        EXPECT_EQ(headers[0].flags, 5 | pagecodec::kFlagCompressed);
        EXPECT_EQ(headers[0].type, c.replyType);
        EXPECT_EQ(headers[0].id, 7);
        auto* p = reinterpret_cast<std::uint8_t*>(&content[0]);
        ASSERT_TRUE(aes.Decrypt(p, p, content.size()));
        pagecodec::Inflater inflater;
        ASSERT_TRUE(inflater.Begin());
        inflater.Feed(p, content.size());
        // Inflates into a 65536-byte buffer in one Produce call. kEnd says the compressed stream
        // ended within it, which these short pages allow; the buffer is then cut to what was
        // produced.
        std::string plain(1 << 16, '\0');
        std::size_t produced = 0;
        ASSERT_EQ(inflater.Produce(reinterpret_cast<std::uint8_t*>(&plain[0]), plain.size(), &produced),
                  pagecodec::Inflater::Status::kEnd);
        plain.resize(produced);
        if (c.exact)
            EXPECT_EQ(plain, c.expected);
        else
            EXPECT_NE(plain.find(c.expected), std::string::npos) << plain;
    }
}

TEST_F(PageServerTest, PageSourcesAreCompiledOnRequestAndTheirErrorsShown) {
#ifndef TOVIK_HAVE_PAGESOURCE
    GTEST_SKIP() << "this build has no page source compiler";
#endif
    Write("good.xml", "<page/>\n");
    Write("bad.xml", "<page>\n  <nosuchcontrol/>\n</page>\n");
    Start();
    Client client(port);
    client.Send(frame(1, "good?_si=T1"));
    const std::string good = client.Reply();
    EXPECT_FALSE(good.empty());
    EXPECT_EQ(good.find("message\r\n"), std::string::npos);
    EXPECT_EQ(NextLog()["served"].toString(), "good.xml");
    client.Send(frame(1, "bad?_si=T1"));
    // The author sees where the source went wrong, on the page and in the log.
    EXPECT_NE(client.Reply().find("bad.xml:2:3:"), std::string::npos);
    EXPECT_TRUE(NextLog()["error"].toString().startsWith("bad.xml:2:3:"));
}

// Of the six files, four are refused: one climbing out with "..", one absolute, one through a link
// leading outside, and one climbing out with backslashes. What is kept stays under uploads:
// ok/one.txt in its subfolder, and two.txt with its NUL and 0x01 bytes intact.
TEST_F(PageServerTest, UploadsStayInsideTheUploadFolder) {
    QTemporaryDir outside;
    Start();
    // Start has already made the uploads folder under the root, so the link can be placed in it.
    // It points at a folder outside the root that must stay empty.
    ASSERT_TRUE(QFile::link(outside.path(), root.path() + "/uploads/link"));
    Client client(port);
    client.Send(frame(3, uploadStream("page?_si=T1", {{"ok/one.txt", "1"},
                                                      {"../escape.txt", "2"},
                                                      {"/tmp/absolute.txt", "3"},
                                                      {"link/through.txt", "4"},
                                                      {"a\\..\\..\\back.txt", "5"},
                                                      {"two.txt", std::string("\0\x01z", 3)}})));
    EXPECT_FALSE(client.Reply().empty());
    const QJsonObject log = NextLog();
    EXPECT_EQ(log["type"].toInt(), 3);
    EXPECT_EQ(log["link"].toString(), "page");
    EXPECT_EQ(log["files"].toArray().size(), 6);
    EXPECT_EQ(log["refused"].toArray().size(), 4);
    QStringList stored;
    QDir uploads(root.path() + "/uploads");
    for (const QString& entry : uploads.entryList(QDir::Files | QDir::NoDotAndDotDot)) stored << entry;
    EXPECT_EQ(stored, QStringList{"two.txt"});
    QFile two(uploads.filePath("two.txt"));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(two.readAll(), QByteArray("\0\x01z", 3));
    EXPECT_TRUE(QFile::exists(uploads.filePath("ok/one.txt")));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(root.path() + "/escape.txt"));
}

// Uploads can land as .hap files in the uploads folder, yet no spelling of their link serves them.
// That covers the link with or without the extension, with "./", with a backslash, or through the
// index file, which here names uploads/evil and is read for the empty link.
TEST_F(PageServerTest, UploadedFilesAreNeverServedAsPages) {
    Start();
    const std::string page = "evil-stream\r\n";
    {
        Client client(port);
        client.Send(frame(3, uploadStream("page?_si=T1", {{"evil.hap", page}, {"sub/evil.hap", page}})));
        EXPECT_FALSE(client.Reply().empty());
        ASSERT_TRUE(QFile::exists(root.path() + "/uploads/sub/evil.hap"));
    }
    Write("index", "uploads/evil\n");
    for (const char* link : {"uploads/evil", "uploads/sub/evil.hap", "./uploads/evil", "uploads\\evil", ""}) {
        Client client(port);
        client.Send(frame(1, std::string(link) + "?_si=T1"));
        const std::string reply = client.Reply();
        EXPECT_EQ(reply.find("evil-stream"), std::string::npos) << link;
        EXPECT_NE(reply.find("Page not found"), std::string::npos) << link;
    }
}

// Each malformed message is sent, the sending side is shut, and the server must close that
// connection. Afterwards four clients at once are still answered, and the process still runs.
TEST_F(PageServerTest, MalformedRequestsEndTheirConnectionButNotTheServer) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    Start();
    std::string badEnd = frame(1, "home");
    // The end byte, which frame always writes as 0x03, is replaced.
    badEnd.back() = '\x07';
    const std::string upload = uploadStream("page", {{"f.txt", "12345"}});
    // The cases change the first two header bytes, change the end byte, send frame 3 after frame 1
    // of two, and give a count of 0. Others send flags 5 with a payload that is not whole blocks,
    // an upload cut by six bytes, a request length of 0xFFFFFFF0, and only 60 bytes of a frame
    // declaring 100.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"bad start", "\x05\x12" + frame(1, "home").substr(2)},
        {"bad end", badEnd},
        {"wrong number", frame(1, "a", 1, 2) + frame(1, "b", 3, 2)},
        {"count zero", frame(1, "home", 1, 0)},
        {"encrypted, not whole blocks", frame(1, "home", 1, 1, 5)},
        {"upload lengths past the end", frame(3, upload.substr(0, upload.size() - 6))},
        {"upload request length past the end", frame(3, be32(0xFFFFFFF0u) + "x")},
        {"declared length never sent", frame(1, std::string(100, 'x')).substr(0, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(port);
        client.Send(c.bytes);
        client.Close();
        EXPECT_TRUE(client.ClosedByPeer());
    }
    // Several clients at once, each answered.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<Client>(port));
    // "?" is an empty link, which the index turns into home.
    for (auto& c : clients) c->Send(frame(1, "?"));
    for (auto& c : clients) EXPECT_EQ(c->Reply(), "home-stream\r\n");
    EXPECT_EQ(process.state(), QProcess::Running);
}

// The log keeps three views of one request. "raw" is the text as sent, "pairs" is every name and
// value decoded in order with repeats kept, and "params" holds each name once. In code page 932 a
// trail byte 0x5C, the ASCII backslash, stays inside its character. Raw bytes and %XX decode alike
// in pairs, while raw turns unescaped bytes into UTF-8 and keeps %XX and '+' as sent.
TEST_F(PageServerTest, CommittedValuesArriveDecodedAndAsSentInTheLog) {
    Write("results.hap", "results-stream\r\n");
    Start();
    using Pairs = std::vector<std::pair<QString, QString>>;
    struct Case {
        const char* what;
        std::string request;  // as the browser sends it
        Pairs pairs;          // decoded, in order
        QString raw;          // the request text as logged; empty: the request itself
    } cases[] = {
        {"reserved characters",
         "results?item=" + urlEncoded("a&b=c#d e") + "&note=" + urlEncoded("+%?") + "&_si=T%231&_ri=2",
         {{"item", "a&b=c#d e"}, {"note", "+%?"}, {"_si", "T#1"}, {"_ri", "2"}},
         ""},
        {"double-byte in UTF-8",
         "results?_cp=65001&_si=U&name=" + urlEncoded("\xE6\x97\xA5\xE6\x9C\xAC \xE8\xA1\xA8"),
         {{"_cp", "65001"},
          {"_si", "U"},
          {"name", QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xE8\xA1\xA8")}},
         ""},
        // Trail bytes 0x5C stay inside their characters; raw bytes and %XX read alike.
        {"double-byte in code page 932",
         "results?_cp=932&_si=J&name=\x95\x5C\x83\x5C&enc=%95%5C+x",
         {{"_cp", "932"},
          {"_si", "J"},
          {"name", QString::fromUtf8("\xE8\xA1\xA8\xE3\x82\xBD")},
          {"enc", QString::fromUtf8("\xE8\xA1\xA8 x")}},
         QString::fromUtf8("results?_cp=932&_si=J&name=\xE8\xA1\xA8\xE3\x82\xBD&enc=%95%5C+x")},
        {"names encoded, repeated and empty",
         "results?a%20b=1&a%20b=2&flag&empty=&%26=%3D",
         {{"a b", "1"}, {"a b", "2"}, {"flag", ""}, {"empty", ""}, {"&", "="}},
         ""},
    };
    Client client(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.Send(frame(1, c.request));
        EXPECT_EQ(client.Reply(), "results-stream\r\n");
        const QJsonObject log = NextLog();
        EXPECT_EQ(log["link"].toString(), "results");
        EXPECT_EQ(log["raw"].toString(), c.raw.isEmpty() ? QString::fromStdString(c.request) : c.raw);
        Pairs logged;
        for (const QJsonValue& pair : log["pairs"].toArray())
            logged.emplace_back(pair.toArray()[0].toString(), pair.toArray()[1].toString());
        EXPECT_EQ(logged, c.pairs);
        // "params" holds each name once, with its last value.
        const QJsonObject params = log["params"].toObject();
        // For each name the expected value is the last one the pairs give it, so "a b" expects 2.
        for (const auto& pair : c.pairs) {
            QString last;
            for (const auto& p : c.pairs)
                if (p.first == pair.first) last = p.second;
            EXPECT_EQ(params[pair.first].toString(), last) << pair.first.toStdString();
        }
    }
}

// The server learns which inputs are passwords from an .xml source and a compiled stream present
// at start, and from a source added later once it has been served. Their values are logged as
// "****" in raw and params, are not stored with the submission, and are not filled into the page
// being answered.
TEST_F(PageServerTest, PasswordValuesAreMaskedInTheLogAndKeptNowhere) {
#ifndef TOVIK_HAVE_PAGESOURCE
    GTEST_SKIP() << "this build has no page source compiler";
#else
    // Password inputs known from a source and a page stream there at start, and from a source
    // that appears later and is served before its values come.
    Write("before.xml", "<page>\n  <input name=\"pin\" type=\"password\"/>\n</page>\n");
    std::string stream;
    PageSourceError error;
    ASSERT_TRUE(
        CompilePageSource("<page><input name=\"code\" type=\"2\"/></page>", "s.xml", 65001, &stream, &error));
    Write("stream.hap", stream);
    Write("list.xml",
          "<page>\n  <text name=\"t\" text=\"${#each login}${operator},${pin},${code},${secret};${#end}\"/>\n"
          "  <text name=\"now\" text=\"${pin}|${secret}\"/>\n</page>\n");
    Start();
    Write("later.xml", "<page>\n  <input name=\"secret\" type=\"password\"/>\n</page>\n");
    Client client(port);
    client.Send(frame(1, "later?_si=T"));
    // This reply and its log line are read only to keep later reads in step; serving later.xml is
    // what makes "secret" known.
    client.Reply();
    NextLog();

    // %26 puts '&' inside the pin, so both of its halves are checked as absent from the log.
    client.Send(frame(1, "list?_form=login&operator=ann&pin=Zq%26Wv&code=Kx7Vb&secret=Jh8Pu&_si=T"));
    const std::vector<Element> page = elementsOf(client.Reply());
    const QJsonObject log = NextLog();
    const QString raw = log["raw"].toString();
    EXPECT_EQ(raw, "list?_form=login&operator=ann&pin=****&code=****&secret=****&_si=T");
    const QJsonObject params = log["params"].toObject();
    EXPECT_EQ(params["operator"].toString(), "ann");
    for (const char* name : {"pin", "code", "secret"}) EXPECT_EQ(params[name].toString(), "****") << name;
    const QByteArray line = QJsonDocument(log).toJson();
    for (const char* value : {"Zq", "Wv", "Kx7Vb", "Jh8Pu"}) EXPECT_FALSE(line.contains(value)) << value;
    // Neither the submission nor this request's page holds them.
    ASSERT_EQ(page.size(), 3u);
    // The one stored login submission lists only its operator, with the three password fields
    // empty; this request's pin and secret fill nothing.
    EXPECT_EQ(page[1]["text"], "ann,,,;");
    EXPECT_EQ(page[2]["text"], "|");
#endif
}

TEST_F(PageServerTest, FilledValuesCannotAddMarkupOrAttributes) {
#ifndef TOVIK_HAVE_PAGESOURCE
    GTEST_SKIP() << "this build has no page source compiler";
#else
    // Typed values are filled into a source that is then compiled. Whatever they hold, the page
    // keeps its three elements, the text shows the value as typed, and the button keeps its name
    // and exactly its link and caption. The cases show CR LF becoming LF, NUL and 0x01 becoming
    // spaces, and a tab staying.
    Write("echo.xml",
          "<page name=\"echo\">\n"
          "  <text name=\"t\" col=\"1\" row=\"1\" text=\"${v}\"/>\n"
          "  <button name='b' col='1' row='2' caption='${v|max:20}' link='next?v=${v|url}'/>\n"
          "</page>\n");
    Start();
    struct Case {
        const char* what;
        std::string value;  // as the terminal typed it (code page bytes)
        int codePage;
        std::string shown;  // the text as the page holds it (UTF-8)
    } cases[] = {
        {"double quotes", "\"/><button name=\"evil\"/><text text=\"", 65001,
         "\"/><button name=\"evil\"/><text text=\""},
        {"single quotes", "' link='evil", 65001, "' link='evil"},
        {"entities stay text", "&amp; <!-- ]]> &#10;", 65001, "&amp; <!-- ]]> &#10;"},
        {"a placeholder in a value is not filled", "${v}${#end}$${", 65001, "${v}${#end}$${"},
        {"line ends and control bytes", std::string("a\r\nb\tc\0d\x01", 9), 65001, "a\nb\tc d "},
        {"double-byte code page", "\x95\x5C\x83\x5C", 932, "\xE8\xA1\xA8\xE3\x82\xBD"},
    };
    Client client(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The terminal id includes the code page, so each case comes from its own terminal.
        client.Send(frame(1, "echo?_si=T" + std::to_string(c.codePage) +
                                 "&_cp=" + std::to_string(c.codePage) + "&v=" + urlEncoded(c.value)));
        const std::string reply = client.Reply();
        EXPECT_FALSE(NextLog().contains("error"));
        const std::vector<Element> page = elementsOf(reply, c.codePage);
        ASSERT_EQ(page.size(), 3u) << reply;
        EXPECT_EQ(page[1].name, "text");
        EXPECT_EQ(page[1]["text"], c.shown);
        EXPECT_EQ(page[2].name, "button");
        EXPECT_EQ(page[2]["name"], "b");
        EXPECT_EQ(page[2].attributes.count("link") + page[2].attributes.count("caption"), 2u);
        const QString shown = QString::fromUtf8(c.shown.c_str());
        // max:20 keeps the first 20 characters, compared here through QString::left.
        EXPECT_EQ(page[2]["caption"], shown.left(20).toUtf8().toStdString());
        // In a link the value is URL-encoded in the terminal's code page, so it adds no parameter.
        EXPECT_EQ(page[2]["link"], "next?v=" + urlEncoded(c.value));
    }
    // A value that a terminal of another code page sent shows what this terminal can show.
    Write("show.xml", "<page>\n  <text text=\"${#each f 1}${v}${#end}\"/>\n</page>\n");
    // A UTF-8 terminal stores a submission of form f. A terminal on code page 1252 lists it with
    // "?" for the character 1252 cannot hold, while é comes through.
    client.Send(frame(1, "show?_si=U&_cp=65001&_form=f&v=" + urlEncoded("\xE6\x97\xA5 \xC3\xA9")));
    EXPECT_EQ(elementsOf(client.Reply()).at(1)["text"], "\xE6\x97\xA5 \xC3\xA9");
    client.Send(frame(1, "show?_si=W&_cp=1252"));
    EXPECT_EQ(elementsOf(client.Reply(), 1252).at(1)["text"], "? \xC3\xA9");
#endif
}

// ${#count counts} counts the stored submissions of form counts, and "mine" counts only this
// terminal's (_si). ${#each counts 2 mine} repeats the option for at most two of them, newest
// first. ${@n} is the submission number, counted across terminals, and ${#else} gives the option
// shown when there are none.
TEST_F(PageServerTest, PagesListStoredSubmissionsOfANamedForm) {
#ifndef TOVIK_HAVE_PAGESOURCE
    GTEST_SKIP() << "this build has no page source compiler";
#else
    // Directives inside comments keep the source a page that compiles as it is.
    Write("list.xml",
          "<page name=\"list\">\n"
          "  <text name=\"all\" text=\"${#count counts} in all, ${#count counts mine} mine\"/>\n"
          "  <select name=\"s\" col=\"1\" row=\"2\">\n"
          "    <!-- ${#each counts 2 mine} -->\n"
          "    <option value=\"${@n}\" caption=\"${item}=${quantity}|${_form}|${@time|max:2}\"/>\n"
          "    <!-- ${#else} -->\n"
          "    <option value=\"0\" caption=\"none\"/>\n"
          "    <!-- ${#end} -->\n"
          "  </select>\n"
          "</page>\n");
    Write("data/x.csv", "x\n");
    Start();
    Client client(port);
    // Sends a page request and returns its options as "value:caption", putting the text element's
    // text in total when asked.
    auto options = [&](const std::string& request, std::string* total = nullptr) {
        client.Send(frame(1, request));
        std::vector<std::string> out;
        for (const Element& e : elementsOf(client.Reply())) {
            if (e.name == "option") out.push_back(e["value"] + ":" + e["caption"]);
            if (e.name == "text" && total) *total = e["text"];
        }
        return out;
    };
    using List = std::vector<std::string>;
    std::string total;
    EXPECT_EQ(options("list?_si=A", &total), List{"0:none"});
    EXPECT_EQ(total, "0 in all, 0 mine");
    NextLog();

    // In each caption ${_form} fills empty, and ${@time|max:2} keeps only the first two characters
    // of the time, "20" here. Another form is stored but not counted, and a form name with a space
    // is refused and logged.
    struct Step {
        std::string request;
        List shown;  // the options of the reply
        std::string total;
        const char* refused;  // the log's reason, or nullptr when stored
    } steps[] = {
        {"list?_form=counts&item=a&quantity=1&_si=A", {"1:a=1||20"}, "1 in all, 1 mine", nullptr},
        {"list?_form=counts&item=b&quantity=2&_si=B", {"2:b=2||20"}, "2 in all, 1 mine", nullptr},
        {"list?_form=counts&item=c&quantity=3&_si=A",
         {"3:c=3||20", "1:a=1||20"},
         "3 in all, 2 mine",
         nullptr},
        {"list?_form=counts&item=d&quantity=4&_si=A",
         {"4:d=4||20", "3:c=3||20"},
         "4 in all, 3 mine",
         nullptr},
        {"list?_form=other&item=e&_si=A", {"4:d=4||20", "3:c=3||20"}, "4 in all, 3 mine", nullptr},
        {"list?_form=bad%20name&item=f&_si=A",
         {"4:d=4||20", "3:c=3||20"},
         "4 in all, 3 mine",
         "not a form name"},
        {"list?_si=C", {"0:none"}, "4 in all, 0 mine", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(options(step.request, &total), step.shown);
        EXPECT_EQ(total, step.total);
        const QJsonObject log = NextLog();
        if (step.refused) {
            EXPECT_TRUE(log["refusedForm"].toString().startsWith(step.refused))
                << log["refusedForm"].toString().toStdString();
        } else {
            EXPECT_FALSE(log.contains("refusedForm"));
        }
    }
    // A data request is never a submission.
    client.Send(frame(2, "x.csv?_form=counts&item=z&_si=A"));
    EXPECT_EQ(client.Reply(), "x\n");
    EXPECT_FALSE(NextLog().contains("form"));
    EXPECT_EQ(options("list?_si=A", &total).front(), "4:d=4||20");
#endif
}

// Each malformed source is reported as file:line:column with its cause, both on the message page
// and as the log's error. Columns count from 1: in "  <text text=\"${v" the placeholder starts at
// column 15.
TEST_F(PageServerTest, MalformedPlaceholdersAreShownWithTheirPlace) {
#ifndef TOVIK_HAVE_PAGESOURCE
    GTEST_SKIP() << "this build has no page source compiler";
#else
    struct Case {
        const char* name;
        std::string source;
        std::string error;  // the start of the message page's text and the log's error
    } cases[] = {
        {"open", "<page>\n  <text text=\"${v\"/>\n</page>\n", "open.xml:2:15: placeholder not closed"},
        {"unknown", "<page>\n<!-- ${#bogus} -->\n</page>\n", "unknown.xml:2:6: unknown directive ${#bogus}"},
        {"noend", "<page>\n<!-- ${#each f} -->\n</page>\n",
         "noend.xml:2:6: ${#each f} not closed with ${#end}"},
        {"stray", "<page>\n<!-- ${#end} -->\n</page>\n", "stray.xml:2:6: ${#end} without ${#each}"},
        {"nested", "<!-- ${#each a} ${#each b} ${#end} ${#end} -->\n<page/>\n",
         "nested.xml:1:17: ${#each} inside"},
        {"twoelse", "<!-- ${#each a} ${#else} ${#else} ${#end} -->\n<page/>\n",
         "twoelse.xml:1:26: ${#else} outside"},
        {"width", "<page>\n  <text text=\"${v|left}\"/>\n</page>\n",
         "width.xml:2:15: modifier \"left\" needs a width"},
        {"modifier", "<page>\n  <text text=\"${v|upper}\"/>\n</page>\n",
         "modifier.xml:2:15: unknown modifier"},
        {"name", "<page>\n  <text text=\"${a b}\"/>\n</page>\n",
         "name.xml:2:15: \"a b\" is not a parameter name"},
        {"limit", "<!-- ${#each a 0} ${#end} -->\n<page/>\n", "limit.xml:1:6: the most entries"},
        // A filled value too long for its field: the compiler's error, said to be of the filled page.
        {"long", "<page>\n  <text text=\"${v}\"/>\n</page>\n", "long.xml:2:"},
    };
    for (const Case& c : cases) Write(QString(c.name) + ".xml", c.source);
    Start();
    Client client(port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every request sends v as 300 'x's. Only the "long" source fills it, making a text too
        // long for its field, so that error is reported against the filled page.
        client.Send(frame(1, std::string(c.name) + "?v=" + std::string(300, 'x')));
        const std::string reply = client.Reply();
        // Only the first 60 characters are looked for in the reply, while the log must start with
        // the whole expected text.
        EXPECT_NE(reply.find(c.error.substr(0, 60)), std::string::npos) << reply;
        const QString error = NextLog()["error"].toString();
        EXPECT_TRUE(error.startsWith(QString::fromStdString(c.error))) << error.toStdString();
        if (std::string(c.name) == "long") {
            EXPECT_TRUE(error.endsWith("(in the page as the server filled it)"));
        }
    }
#endif
}

// Runs the shipped demo through the requests the browser would send. It signs in on the menu,
// counts two items and lists the results. It then checks that another terminal sees none of them
// and that the menu shows the count.
TEST_F(PageServerTest, DemoSignsInCountsAndListsTheCounts) {
#ifndef TOVIK_HAVE_PAGESOURCE
    GTEST_SKIP() << "this build has no page source compiler";
#else
    // The demo as shipped, in a folder of its own (the server makes its upload folder there).
    const QDir demo(TOVIK_EXAMPLES_DIR "/demo");
    for (const QString& name : demo.entryList(QDir::Files)) {
        QFile file(demo.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Write(name, file.readAll().toStdString());
    }
    Start();
    Client client(port);
    // The system parameters each request carries; _ri is appended per request from index, so it
    // counts 1, 2, 3 and on.
    const std::string system = "_si=T%231&_ui=10.0.0.1&_gi=&_ri=";
    int index = 1;
    // The requests the browser sends for the demo's links and commits; each page as it arrives.
    auto request = [&](const std::string& address, QJsonObject* log = nullptr) {
        // A link without '?' gets one before the system parameters, and a link with a query gets
        // '&'.
        client.Send(frame(1, address + (address.find('?') == std::string::npos ? "?" : "&") + system +
                                 std::to_string(index++)));
        const std::vector<Element> page = elementsOf(client.Reply());
        const QJsonObject logged = NextLog();
        EXPECT_FALSE(logged.contains("error")) << logged["error"].toString().toStdString();
        if (log) *log = logged;
        return page;
    };
    // Finds the first element with the given name attribute; a missing one is a failure and yields
    // an empty Element.
    auto find = [](const std::vector<Element>& page, const std::string& name) {
        for (const Element& e : page)
            if (e["name"] == name) return e;
        ADD_FAILURE() << "no element " << name;
        return Element();
    };
    auto options = [](const std::vector<Element>& page) {
        std::vector<std::string> out;
        for (const Element& e : page)
            if (e.name == "option") out.push_back(e["value"] + " | " + e["caption"]);
        return out;
    };

    EXPECT_EQ(request("").at(0)["name"], "signin");
    std::vector<Element> menu = request("menu");
    EXPECT_EQ(find(menu, "operator")["text"], "Not signed in");

    QJsonObject log;
    // The password holds '&' and '=' URL-encoded, and the log must show it as "****".
    menu = request("menu?_form=signin&operator=ann&password=" + urlEncoded("p&w=1"), &log);
    EXPECT_EQ(log["params"].toObject()["password"].toString(), "****");
    EXPECT_EQ(find(menu, "operator")["text"], "Operator: ann");

    EXPECT_EQ(request("stockcount").at(0)["name"], "stockcount");
    request("results?_form=counts&location=A-01-03&item=4006381333931&quantity=24&damaged=damaged");
    const std::vector<Element> results =
        request("results?_form=counts&location=B-02&item=" + urlEncoded("50&1") + "&quantity=7&damaged=");
    // Two counts are stored. The list shows the newest first and links each line back with its
    // item URL-encoded, so "50&1" becomes "50%261".
    EXPECT_EQ(find(results, "total")["text"], "2 counted");
    using List = std::vector<std::string>;
    // Each line links back to the stock count for its item.
    EXPECT_EQ(options(results), (List{"stockcount?item=50%261 | B-02     50&1              7",
                                      "stockcount?item=4006381333931 | A-01-03  4006381333931    24"}));

    // Another terminal sees its own counts only.
    client.Send(frame(1, "results?_si=other"));
    // A request as another terminal (_si=other) lists only that terminal's counts, none yet. Its
    // log line is read to keep step.
    EXPECT_EQ(options(elementsOf(client.Reply())), List{" | Nothing counted yet"});
    NextLog();

    menu = request("menu");
    EXPECT_EQ(find(menu, "operator")["text"], "Operator: ann");
    bool listed = false;
    for (const Element& e : menu) listed |= e["caption"] == "Counted items (2)";
    EXPECT_TRUE(listed);
#endif
}

// Each bad command line ends the program with exit code 2. The cases are no arguments, --root
// without a value, a root that does not exist, port 70000 (past 65535) and an unknown option.
TEST_F(PageServerTest, WrongUseExitsWithTwo) {
    const QStringList uses[] = {{},
                                {"--root"},
                                {"--root", root.path() + "/none"},
                                {"--root", root.path(), "--port", "70000"},
                                {"--root", root.path(), "--bogus"}};
    for (const QStringList& arguments : uses) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess p;
        p.start(PAGESERVER_PATH, arguments);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2);
    }
}

// _bk keys a batch record. A second request with key k1 gets the same reply, but its log is marked
// repeated with submission 0; the new key k2 is stored as submission 2.
TEST_F(PageServerTest, ABatchRecordSentAgainIsAnsweredButStoredOnce) {
    Write("results.hap", "results-stream\r\n");
    Start();
    Client client(port);
    struct Case {
        const char* key;
        bool repeated;
        int submission;  // 0: none
    } cases[] = {{"k1", false, 1}, {"k1", true, 0}, {"k2", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        client.Send(frame(1, std::string("results?_form=counts&item=a&_bk=") + c.key + "&_si=A&_bi=101112"));
        EXPECT_EQ(client.Reply(), "results-stream\r\n") << "a repeated record is answered as before";
        const QJsonObject log = NextLog();
        EXPECT_EQ(log["repeated"].toBool(), c.repeated);
        EXPECT_EQ(log["submission"].toInt(), c.submission);
    }
}

// The JSON lines of a log file written so far.
std::vector<QJsonObject> logLines(const QString& path) {
    // Reads the whole file as written so far. A missing file gives no lines, and a line that is
    // not JSON gives an empty object.
    std::vector<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
    return out;
}

// The most memory the process has held so far, in kB (0 when unknown).
long peakMemoryKb(qint64 pid) {
    // VmHWM in /proc/<pid>/status is the peak resident size: "VmHWM:   123456 kB" gives 123456.
    // Without that file or line the result is 0.
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// A message of `count` full frames of type `type` whose payload starts with `head`.
std::string fullFrames(std::uint8_t type, unsigned count, const std::string& head = {}) {
    // Each frame carries 65535 bytes, the most the 16-bit length allows, and head replaces the
    // first bytes of frame 1. So fullFrames(1, 65, "home?") is a page request of 65 × 65535 bytes
    // in 65 frames.
    std::string out;
    for (unsigned i = 1; i <= count; ++i) {
        std::string payload(65535, 'p');
        if (i == 1) payload.replace(0, head.size(), head);
        out += frame(type, payload, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(count));
    }
    return out;
}

// With --request-seconds 2, a whole request must arrive within 2 s, however steadily its bytes
// come. Three clients stall before the header, after the 13-byte header, and after the first of
// two whole frames. Every 200 ms each open client sends one more byte but never the last, so no
// request completes. The 40 ticks bound the wait near 8 s.
TEST_F(PageServerTest, SlowSendersAreCutAtTheWholeRequestDeadline) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    const QString log = root.path() + "/server.log";
    Start({"--request-seconds", "2", "--log", log});
    // Each sender gives one byte every 200 ms, so no single read ever waits long.
    const std::string request = frame(1, "home?_si=T1" + std::string(200, 'x'));
    struct Case {
        const char* what;
        std::size_t sentAtOnce;  // bytes sent before the trickle starts
    } cases[] = {{"in the header", 0}, {"in the payload", 13}, {"in the second frame", 0}};
    std::string twoFrames = frame(1, "home?", 1, 2) + frame(1, std::string(200, 'y'), 2, 2);
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::string> bytes;
    std::vector<std::size_t> sent;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<Client>(port));
        bytes.push_back(std::string(c.what) == "in the second frame" ? twoFrames : request);
        std::size_t first = c.sentAtOnce;
        if (std::string(c.what) == "in the second frame") first = frame(1, "home?", 1, 2).size();
        clients.back()->Send(bytes.back().substr(0, first));
        sent.push_back(first);
    }
    std::vector<bool> cut(std::size(cases), false);
    for (int tick = 0; tick < 40 && std::count(cut.begin(), cut.end(), false); ++tick) {  // 8 s at most
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            if (cut[i]) continue;
            if (!clients[i]->StillOpen()) {
                cut[i] = true;
                continue;
            }
            // sent[i]++ sends the byte at the old offset and then moves on; the condition stops
            // one byte short of the end.
            if (sent[i] + 1 < bytes[i].size()) clients[i]->Send(bytes[i].substr(sent[i]++, 1));
        }
        QThread::msleep(200);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(cut[i]) << cases[i].what;
    int late = 0;
    QString errors;
    for (const QJsonObject& line : logLines(log)) {
        late += line["error"].toString() == "request not received in time";
        errors += line["error"].toString() + ";";
    }
    // Exactly one "not received in time" line is expected per stalled client.
    EXPECT_EQ(late, static_cast<int>(std::size(cases))) << errors.toStdString();
    // The server goes on answering.
    Client good(port);
    good.Send(frame(1, "home?_si=T2"));
    EXPECT_EQ(good.Reply(), "home-stream\r\n");
}

TEST_F(PageServerTest, GoodClientIsAnsweredWhileFiftyHostileClientsHoldConnections) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    Start({"--log", root.path() + "/server.log"});
    // Hostile clients from another address and from the good client's own.
    for (const char* hostileAddress : {"127.0.0.2", "127.0.0.1"}) {
        SCOPED_TRACE(hostileAddress);
        std::vector<std::unique_ptr<Client>> hostile;
        const std::string oversized = fullFrames(3, 255).substr(0, 2 << 20);
        for (int i = 0; i < 50; ++i) {
            hostile.push_back(std::make_unique<Client>(port, hostileAddress));
            ASSERT_TRUE(hostile.back()->connected);
            switch (i % 3) {
                case 0:  // idle: connected, sends nothing
                    break;
                case 1:  // slow: part of a header, then nothing
                    hostile.back()->Send(frame(1, "home").substr(0, 5));
                    break;
                case 2:  // oversized: the largest message the frame allows, sent only in part
                    hostile.back()->SendWhatFits(oversized);
                    break;
            }
        }
        for (int round = 0; round < 3; ++round) {
            Client good(port, "127.0.0.1");
            ASSERT_TRUE(good.connected);
            good.Send(frame(1, "home?_si=GOOD"));
            EXPECT_EQ(good.Reply(), "home-stream\r\n") << "round " << round;
        }
    }
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(PageServerTest, IdleConnectionsOfOtherAddressesGiveWayWhenEverySlotIsTaken) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    // Quiet connections would otherwise be kept for an hour.
    Start({"--log", root.path() + "/server.log", "--idle-seconds", "3600"});
    std::vector<std::unique_ptr<Client>> idle;
    for (int address = 1; address <= 8; ++address) {
        const std::string from = "127.0.0." + std::to_string(address);
        for (int i = 0; i < 64; ++i) {
            idle.push_back(std::make_unique<Client>(port, from.c_str()));
            ASSERT_TRUE(idle.back()->connected) << from << " " << i;
        }
    }
    // Each is served once (so each holds a slot), then stays quiet.
    for (auto& client : idle) client->Send(frame(1, "home?_si=IDLE"));
    for (auto& client : idle) ASSERT_EQ(client->Reply(), "home-stream\r\n");
    // A ninth address must still be answered. At least 500 of the 512 must stay open, so at most
    // 12 may be closed to make room.
    Client ninth(port, "127.0.0.9");
    ASSERT_TRUE(ninth.connected);
    ninth.Send(frame(1, "home?_si=NINTH"));
    EXPECT_EQ(ninth.Reply(), "home-stream\r\n");
    int open = 0;
    for (auto& client : idle) open += client->StillOpen();
    EXPECT_GE(open, 500) << "only as many as needed gave way";
}

TEST_F(PageServerTest, EveryOneOfTwoHundredSimultaneousClientsIsAnswered) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    Start({"--log", root.path() + "/server.log"});
    std::vector<std::unique_ptr<Client>> clients;
    // All 200 connect and send before any reply is read, so their requests are pending together.
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->connected) << i;
        clients.back()->Send(frame(1, "home?_si=T" + std::to_string(i)));
    }
    int answered = 0;
    for (auto& c : clients) answered += c->Reply() == "home-stream\r\n";
    EXPECT_EQ(answered, 200);
}

// Four refusals must appear in the log in this order: 65 full frames, 65 short frames (64 at
// most), 5000 parameters, and a 100000-byte value. The value is served, but logged cut to under
// 4200 characters with its whole length.
TEST_F(PageServerTest, RequestsPastTheCapsAreRefusedAndLoggedShort) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    const QString log = root.path() + "/server.log";
    Start({"--log", log});
    {
        // A page request longer than the browser ever sends in one round ends its connection.
        Client client(port);
        // Sent from another thread because the server closes before taking all 65 × 65535 bytes; a
        // blocking send here would keep ClosedByPeer from running.
        std::thread sender([&] { client.Send(fullFrames(1, 65, "home?")); });
        EXPECT_TRUE(client.ClosedByPeer());
        client.Close();
        sender.join();
    }
    {
        // So does one of more frames than a round has, however short they are.
        Client client(port);
        std::string message;
        for (unsigned n = 1; n <= 65; ++n)
            message += frame(1, n == 1 ? std::string("home?_si=T1") : std::string("&x=1"),
                             static_cast<std::uint8_t>(n), 65);
        client.Send(message);
        EXPECT_TRUE(client.Reply().empty());
        EXPECT_TRUE(client.ClosedByPeer());
    }
    std::string many = "home?_si=T1";
    for (int i = 0; i < 5000; ++i) many += "&p" + std::to_string(i) + "=" + std::to_string(i);
    const std::string longValue(100000, 'v');
    struct Case {
        const char* what;
        std::string request;
        std::string replyHolds;
    } cases[] = {
        {"too many parameters", many, "too many parameters"},
        {"a long value", "home?_si=T1&note=" + longValue, "home-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(port);
        std::string message;
        // Splits the request into frames of up to 65535 bytes, with count = ceil(size / 65535).
        // The 100017-byte request takes 2 frames.
        for (std::size_t at = 0, n = 1, count = (c.request.size() + 65534) / 65535; at < c.request.size();
             at += 65535, ++n)
            message += frame(1, c.request.substr(at, 65535), static_cast<std::uint8_t>(n),
                             static_cast<std::uint8_t>(count));
        client.Send(message);
        const std::string reply = client.Reply();
        EXPECT_NE(reply.find(c.replyHolds), std::string::npos) << reply.substr(0, 200);
    }
    const std::vector<QJsonObject> lines = logLines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0]["error"].toString().startsWith("message too long"))
        << lines[0]["error"].toString().toStdString();
    EXPECT_EQ(lines[1]["error"].toString(), "message too long: 65 frames (at most 64)");
    EXPECT_TRUE(lines[2]["error"].toString().startsWith("too many parameters"))
        << lines[2]["error"].toString().toStdString();
    const QString note = lines[3]["params"].toObject()["note"].toString();
    EXPECT_LT(note.size(), 4200);
    EXPECT_TRUE(note.startsWith(QString(100, 'v')));
    EXPECT_TRUE(note.endsWith("[100000 bytes]")) << note.right(40).toStdString();
    // The request as sent is logged cut too, marked with its whole length.
    const QString raw = lines[3]["raw"].toString();
    EXPECT_LT(raw.size(), 4200);
    // 100017 is the 17 bytes of "home?_si=T1&note=" plus the 100000 of the value.
    EXPECT_TRUE(raw.endsWith("[100017 bytes]")) << raw.right(40).toStdString();
}

// Three names are refused, in order, each with its own reason: an empty one, one nested 300
// folders deep, and one 2000 characters long. The file after them is still stored, and no folder
// of the deep name is made.
TEST_F(PageServerTest, UploadNamesTooDeepEmptyOrLongAreRefusedAndLaterFilesKept) {
    Start();
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "d/";
    Client client(port);
    client.Send(frame(
        3, uploadStream(
               "page?_si=T1",
               {{"", "1"}, {deep + "deep.txt", "2"}, {std::string(2000, 'n'), "3"}, {"after.txt", "4"}})));
    EXPECT_FALSE(client.Reply().empty());
    const QJsonObject log = NextLog();
    EXPECT_FALSE(log.contains("error")) << log["error"].toString().toStdString();
    const QJsonArray refused = log["refused"].toArray();
    ASSERT_EQ(refused.size(), 3);
    const char* reasons[] = {"empty", "nested", "longer"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(refused[i].toObject()["error"].toString().contains(reasons[i]))
            << refused[i].toObject()["error"].toString().toStdString();
    QFile after(root.path() + "/uploads/after.txt");
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "4");
    EXPECT_FALSE(QDir(root.path() + "/uploads/d").exists());
}

// Sixteen clients send at once the largest message: 255 frames of 65535 bytes, 16711425 bytes
// each. Half send a request text of 0x01 bytes and half an upload of one file. All must be
// answered, and peak resident memory must stay under 256 × 1024 kB.
TEST_F(PageServerTest, MemoryStaysBoundedWhileManyClientsSendTheLargestMessages) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    // A sanitizer build's allocator keeps freed blocks in quarantine (256 MB by default), which would
    // count as the server's memory here; it is turned off for this measurement.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value("ASAN_OPTIONS");
    // Keeps any ASAN_OPTIONS already set and appends the quarantine setting after a colon.
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "quarantine_size_mb=0");
    process.setProcessEnvironment(env);
    Start({"--log", root.path() + "/server.log"});
    // Half send a request text of control bytes (each logged as six), half one large file.
    const std::string text = "page?_si=T1&v=" + std::string(255u * 65535u - 64, '\x01');
    std::string fileStream = uploadStream("page?_si=T1", {{"big.bin", std::string(255u * 65535u - 64, 'f')}});
    std::string textStream = be32(static_cast<std::uint32_t>(text.size())) + text;
    auto framed = [](const std::string& stream) {
        std::string out;
        // Both streams are a little under 255 × 65535 bytes, so ceil(size / 65535) gives 255
        // frames, the most the 8-bit count holds.
        const std::size_t count = (stream.size() + 65534) / 65535;
        for (std::size_t i = 0; i < count; ++i)
            out += frame(3, stream.substr(i * 65535, 65535), static_cast<std::uint8_t>(i + 1),
                         static_cast<std::uint8_t>(count));
        return out;
    };
    const std::string messages[] = {framed(textStream.substr(0, 255u * 65535u)),
                                    framed(fileStream.substr(0, 255u * 65535u))};
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i) clients.push_back(std::make_unique<Client>(port));
    // Each send runs on its own thread, so all sixteen messages are in flight while the main
    // thread reads the replies in turn.
    for (int i = 0; i < 16; ++i) senders.emplace_back([&, i] { clients[i]->Send(messages[i % 2]); });
    int answered = 0;
    for (auto& c : clients) answered += !c->Reply().empty();
    for (auto& s : senders) s.join();
    EXPECT_EQ(answered, 16);
    EXPECT_EQ(process.state(), QProcess::Running);
    const long peak = peakMemoryKb(process.processId());
    EXPECT_GT(peak, 0);
    RecordProperty("peak_kb", static_cast<int>(peak));
    EXPECT_LT(peak, 256 * 1024) << "peak kB";
    Client good(port);
    good.Send(frame(1, "home?_si=T2"));
    EXPECT_EQ(good.Reply(), "home-stream\r\n");
}

}  // namespace
