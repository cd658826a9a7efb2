// The reference page server run as a program: its first line, its JSON log, what it serves, where
// uploads may go, and that malformed requests end their connection without ending the server.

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
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/pagecodec.h"

namespace {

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

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string uploadStream(const std::string& request,
                         const std::vector<std::pair<std::string, std::string>>& files) {
    std::string s = be32(static_cast<std::uint32_t>(request.size())) + request;
    for (const auto& f : files)
        s += be32(static_cast<std::uint32_t>(f.first.size())) + f.first +
             be32(static_cast<std::uint32_t>(f.first.size())) + f.first +
             be32(static_cast<std::uint32_t>(f.second.size())) + f.second + std::string(4, '\0');
    return s;
}

class Client {
  public:
    explicit Client(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void Close() { shutdown(fd_, SHUT_WR); }
    // One whole reply message (frames until the last), or empty when none comes within the bound.
    std::string Reply(std::vector<pagecodec::FrameHeader>* headers = nullptr) {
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
            content += rest.substr(0, length);
            if (h.number >= h.count) return content;
        }
    }
    // True when the server closed the connection (within the bound), after any reply.
    bool ClosedByPeer() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return false;
            char buffer[4096];
            if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
    }
    bool connected = false;

  private:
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
    void TearDown() override {
        process.kill();
        process.waitForFinished(5000);
    }
    // The next JSON line of the log (stdout after the first line).
    QJsonObject NextLog() {
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const QByteArray line = process.readLine();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        return doc.object();
    }
    void Write(const QString& name, const std::string& bytes) {
        QDir(root.path()).mkpath(QFileInfo(root.path() + "/" + name).path());
        QFile f(root.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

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

TEST_F(PageServerTest, ServesPagesDataAndMessagesForWhatIsMissing) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    Write("sub/other.hap", "other-stream\r\n");
    Write("data/list.csv", "a,b\n");
    Write("secret.txt", "not data");
    Start({"--gzip", "--encrypt"});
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
        EXPECT_EQ(headers[0].flags, 5 | pagecodec::kFlagCompressed);
        EXPECT_EQ(headers[0].type, c.replyType);
        EXPECT_EQ(headers[0].id, 7);
        auto* p = reinterpret_cast<std::uint8_t*>(&content[0]);
        ASSERT_TRUE(aes.Decrypt(p, p, content.size()));
        pagecodec::Inflater inflater;
        ASSERT_TRUE(inflater.Begin());
        inflater.Feed(p, content.size());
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

TEST_F(PageServerTest, UploadsStayInsideTheUploadFolder) {
    QTemporaryDir outside;
    Start();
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

TEST_F(PageServerTest, MalformedRequestsEndTheirConnectionButNotTheServer) {
    Write("index", "home\n");
    Write("home.hap", "home-stream\r\n");
    Start();
    std::string badEnd = frame(1, "home");
    badEnd.back() = '\x07';
    const std::string upload = uploadStream("page", {{"f.txt", "12345"}});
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
    for (auto& c : clients) c->Send(frame(1, "?"));
    for (auto& c : clients) EXPECT_EQ(c->Reply(), "home-stream\r\n");
    EXPECT_EQ(process.state(), QProcess::Running);
}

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

}  // namespace
