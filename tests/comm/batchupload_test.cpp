// The batch upload through the real page-server link against a small server on loopback that
// keeps what it is sent by each record's key. The server may drop the connection after it has
// taken a record and before it answers; every record must still be taken exactly once, in order.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../controls/controltestsupport.h"
#include "comm/batchuploader.h"
#include "comm/servercommunication.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "reader/pagecodec.h"
#include "support/pagestreams.h"

namespace {

using batch::Uploader;

// kAnswer stores the record and replies "done". kTakeThenDrop stores it and closes without
// replying. kDropUnread closes without storing or replying. kRefuse replies with a fixed refusal
// page and stores nothing.
enum class Act { kAnswer, kTakeThenDrop, kDropUnread, kRefuse };

// A page server that stores each record once by its key ("_bk").
class KeyedServer {
  public:
    // The socket binds to loopback; port 0 lets the system pick one, which getsockname then reads
    // back. SO_REUSEADDR lets a later server bind the same port right after an earlier one closed.
    explicit KeyedServer(std::uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        this->port = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is set first, and shutdown wakes the blocked accept so Serve returns. The thread is
    // joined before the descriptor is closed.
    ~KeyedServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    // The script replaces whatever was still queued. Each request takes the front act; once the
    // queue is empty every request is answered.
    void Script(const std::vector<Act>& acts) {
        std::lock_guard<std::mutex> lock(mutex_);
        acts_.assign(acts.begin(), acts.end());
    }
    // The items stored, in the order taken; every request text as it came.
    std::vector<std::string> Stored() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stored_;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::uint16_t port = 0;

  private:
    // A match counts only at the start of the text or right after '?' or '&'. For
    // "p?x_bk=1&_bk=k2" and "_bk", the match inside "x_bk" is skipped and "k2" is returned. A
    // missing name gives "".
    static std::string Param(const std::string& text, const std::string& name) {
        std::size_t at = text.find(name + "=");
        while (at != std::string::npos && at > 0 && text[at - 1] != '?' && text[at - 1] != '&')
            at = text.find(name + "=", at + 1);
        if (at == std::string::npos) return {};
        at += name.size() + 1;
        return text.substr(at, text.find('&', at) - at);
    }
    // recv is repeated until n bytes have arrived. An error or a closed peer returns false.
    static bool ReadAll(int c, char* out, std::size_t n) {
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = recv(c, out + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    // The payload is wrapped in one frame, number 1 of 1, followed by a trailing '\x03'. The
    // 16-bit length means a payload must stay under 65536 bytes.
    static std::string Frame(const std::string& payload) {
        pagecodec::FrameHeader h;
        h.idModulo = 1;
        h.id = 1;
        h.count = 1;
        h.number = 1;
        h.flags = 6;
        h.type = 1;
        h.length = static_cast<std::uint16_t>(payload.size());
        std::uint8_t head[pagecodec::kHeaderBytes];
        pagecodec::WriteFrameHeader(h, head);
        return std::string(reinterpret_cast<char*>(head), sizeof head) + payload + '\x03';
    }
    // Connections are served one at a time. On each, requests are read frame by frame, joined,
    // acted on and answered, until a read fails or the script drops the connection.
    void Serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            for (;;) {
                std::string text;
                char head[13];
                bool ok = true;
                for (;;) {
                    if (!ReadAll(c, head, 13)) {
                        ok = false;
                        break;
                    }
                    // The payload length is big-endian in header bytes 11 and 12. One extra byte
                    // follows each payload, so length + 1 bytes are read and the extra byte is
                    // dropped.
                    const std::size_t length =
                        (static_cast<std::uint8_t>(head[11]) << 8) | static_cast<std::uint8_t>(head[12]);
                    std::string payload(length + 1, '\0');
                    if (!ReadAll(c, &payload[0], payload.size())) {
                        ok = false;
                        break;
                    }
                    text += payload.substr(0, length);
                    // Byte 7 reaching byte 6 marks the last frame of a request.
                    if (head[7] >= head[6]) break;
                }
                if (!ok) break;
                // The joined text is cut at its first NUL.
                text = text.substr(0, text.find('\0'));
                Act act = Act::kAnswer;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(text);
                    if (!acts_.empty()) {
                        act = acts_.front();
                        acts_.pop_front();
                    }
                    if (act == Act::kAnswer || act == Act::kTakeThenDrop) {
                        const std::string key = Param(text, "_bk");
                        // insert succeeds only for a key not seen before, so a record resent under
                        // the same "_bk" is stored once. This is what lets the tests prove
                        // exactly-once delivery.
                        if (keys_.insert(key).second) stored_.push_back(Param(text, "item"));
                    }
                }
                // Leaving the loop closes the connection with no reply, which the uploader sees as
                // a failed send.
                if (act == Act::kTakeThenDrop || act == Act::kDropUnread) break;
                pagestreams::Stream page = pagestreams::header();
                if (act == Act::kRefuse)
                    page.bytes =
                        "refused\r\n\x01\x01\r\n\r\n\r\n\x01\x1E\x10\r\n\r\n\x01\r\n\x09"
                        "Item unknown\r\n\r\n\r\nmsg\r\n";
                else
                    pagestreams::text(page, "done");
                const std::string reply = Frame(page.bytes);
                // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE. A failed send
                // ends the connection.
                if (send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    std::thread thread_;
    // stop_ is written by the test thread and read by Serve, hence atomic.
    std::atomic<bool> stop_{false};
    // The mutex guards acts_, keys_, stored_ and requests_, which the Serve thread and the test
    // both touch.
    std::mutex mutex_;
    std::deque<Act> acts_;
    std::set<std::string> keys_;
    std::vector<std::string> stored_;
    std::vector<std::string> requests_;
};

// Answers as an operator would: retry after a failure, retry a refusal once, go on after each page.
class ScriptedUi : public batch::UploadUi {
  public:
    // Each query numbers _ri afresh, so a resent record shows the system values of its own
    // sending.
    std::string SystemQuery() override { return "_si=T1&_ri=" + std::to_string(++queries); }
    void Progress(const std::string& name, int current, int count) override {
        progress.push_back(name + " " + std::to_string(current) + "/" + std::to_string(count));
    }
    // Buttons wait while a record is on its way.
    void Status(int) override {
        // The highest BusyState seen while records are on their way is kept. A normal upload must
        // reach 2; a quiet one must leave it at 0.
        if (SharedData* shared = SharedData::Instance()) busySeen = std::max(busySeen, shared->BusyState());
    }
    void SetAside(const std::string&, const std::string& message, int, int) override {
        refusals.push_back(message);
    }
    void MoreData(const std::string&, int left) override { moreData.push_back(left); }
    // Every reply page handed over is released here; only those marked to show are counted.
    void TakeReplyPage(CTovikPage* page, bool show) override {
        if (show) ++shownPages;
        CTovikPage::Release(page);
    }
    // The code is recorded and errorAnswer is returned. The default kRetry has the failed record
    // sent again.
    int CommError(std::uint32_t code) override {
        errors.push_back(code);
        return errorAnswer;
    }
    void Finished(int result, int sent) override {
        finishedResult = result;
        finishedSent = sent;
    }
    int queries = 0;
    int errorAnswer = batch::kRetry;
    std::vector<std::string> progress, refusals;
    std::vector<int> moreData;
    std::vector<std::uint32_t> errors;
    int shownPages = 0;
    int busySeen = 0;
    // -1 marks an upload not yet finished; Upload() spins until Finished sets finishedResult.
    int finishedResult = -1, finishedSent = -1;
};

// Each test gets a fresh batch file path in its temporary directory, a link with short timeouts,
// and an uploader built on the link, the path and ui.
class BatchUploadTest : public controltest::ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/batch.rst";
        config.values["Connect_Timeout"] = "1";
        config.values["Connect_Retry"] = "1";
        config.values["ReceiveTimeout"] = "3";
        link = std::make_unique<ServerCommunication>(&config);
        ASSERT_EQ(link->Start(), 0u);
        uploader = std::make_unique<Uploader>(link.get(), path, &ui);
    }
    void TearDown() override {
        // The uploader is destroyed before the link it was given is stopped.
        uploader.reset();
        link->Stop();
        ControlEnvironment::TearDown();
    }
    // Stores items 1..n as the page "stockcount" would offline (`extra` after each item).
    void StoreItems(int n, const std::string& extra = "") {
        // Store returns how many records the file holds, so the i-th store returns i.
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(
                uploader->Store("stockcount", "results?_form=counts&item=A" + std::to_string(i) + extra), i);
    }
    // Runs the upload on its thread while this one answers the link's pool refills.
    int Upload(bool quiet = false) {
        int result = -1;
        // The worker writes result by reference. It is read only after join, while this thread
        // pumps events until Finished has run.
        std::thread worker([&] { result = uploader->Run(quiet); });
        while (ui.finishedResult < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        return result;
    }

    QTemporaryDir dir;
    std::string path;
    ScriptedUi ui;
    std::unique_ptr<ServerCommunication> link;
    std::unique_ptr<Uploader> uploader;
};

TEST_F(BatchUploadTest, EachRecordIsTakenExactlyOnceAndInOrder) {
    struct Case {
        const char* what;
        std::vector<Act> acts;
        std::string extra;  // after each item
        std::size_t errors;
        std::vector<std::string> stored;
        std::vector<std::string> setAside;  // items
    };
    const std::vector<std::string> all{"A1", "A2", "A3"};
    const Case cases[] = {
        {"a server that answers", {}, "", 0, all, {}},
        {"dropped after taking the second record", {Act::kAnswer, Act::kTakeThenDrop}, "", 1, all, {}},
        {"dropped before reading the second record", {Act::kAnswer, Act::kDropUnread}, "", 1, all, {}},
        {"dropped after taking the last record",
         {Act::kAnswer, Act::kAnswer, Act::kTakeThenDrop},
         "",
         1,
         all,
         {}},
        {"refused the first record: set aside, the queue goes on",
         {Act::kRefuse},
         "",
         0,
         {"A2", "A3"},
         {"A1"}},
        {"refused the last record", {Act::kAnswer, Act::kAnswer, Act::kRefuse}, "", 0, {"A1", "A2"}, {"A3"}},
        {"values named like the system variables", {}, "&lot_si=L7&x_bi=123456&q=5", 0, all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ui is reassigned in place, so the address the uploader was given stays valid for every
        // case.
        ui = ScriptedUi();
        // Each case gets a new server, so keys stored in an earlier case cannot hide a resend.
        KeyedServer server;
        link->SetServer("127.0.0.1", server.port);
        server.Script(c.acts);
        StoreItems(3, c.extra);
        EXPECT_EQ(Upload(), batch::kDone);
        EXPECT_EQ(server.Stored(), c.stored);
        EXPECT_EQ(ui.errors.size(), c.errors);
        EXPECT_EQ(ui.refusals.size(), c.setAside.size());
        EXPECT_EQ(ui.finishedSent, static_cast<int>(3 - c.setAside.size()));
        // The last reply page is shown unless A3, the last record, was set aside.
        EXPECT_EQ(ui.shownPages, c.setAside.size() && c.setAside.back() == "A3" ? 0 : 1)
            << "the last reply is shown";
        EXPECT_EQ(ui.busySeen, 2) << "buttons wait while a record is on its way";
        EXPECT_EQ(SharedData::Instance()->BusyState(), 0) << "and take clicks again after";
        // The batch file is removed once every record has left it.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file goes once all went";
        std::vector<std::string> aside;
        for (const std::string& record : uploader->SetAsideRecords())
            aside.push_back(record.substr(record.find("item=") + 5, 2));
        EXPECT_EQ(aside, c.setAside) << "a refused record is kept beside the batch";
        // Only the last record is marked last; a record sent again keeps its key; every value
        // goes as it was stored.
        std::map<std::string, std::string> keyOf;
        for (const std::string& text : server.Requests()) {
            const std::size_t item = text.find("item=A");
            ASSERT_NE(item, std::string::npos) << text;
            const std::string n = text.substr(item + 6, 1);
            // The extra text must follow the item digit unchanged: "lot_si=L7" and "x_bi=123456"
            // are values, not system variables.
            EXPECT_EQ(text.compare(item + 7, c.extra.size(), c.extra), 0) << text;
            const std::size_t bi = text.find("&_bi=");
            ASSERT_NE(bi, std::string::npos) << text;
            // "&_bi=" plus six digits is 11 characters. The last record, A3, carries an extra "L",
            // making "&_bi=101112L" 12.
            EXPECT_EQ(text.size() - bi, n == "3" ? 12u : 11u) << text;
            const std::size_t key = text.find("&_bk=");
            ASSERT_NE(key, std::string::npos) << text;
            // "&_bk=" is 5 characters and a key from NewKey is 16, so the 21 characters hold the
            // whole key.
            const std::string k = text.substr(key, 21);
            if (keyOf.count(n)) {
                EXPECT_EQ(keyOf[n], k) << "a resent record changed its key";
            }
            keyOf[n] = k;
            EXPECT_NE(text.find("&_si=T1&_ri="), std::string::npos)
                << "system variables of the time of sending";
        }
        // Each of A1, A2 and A3 was sent at least once.
        EXPECT_EQ(keyOf.size(), 3u);
        // Sent again, the set-aside records go and leave nothing behind.
        if (!c.setAside.empty()) {
            // The set-aside records go back into the queue and are uploaded again with a fresh ui.
            // Afterwards the aside file must be gone.
            ASSERT_TRUE(uploader->RequeueSetAside());
            ui = ScriptedUi();
            EXPECT_EQ(Upload(), batch::kDone);
            EXPECT_EQ(server.Stored().back(), c.setAside.back());
            EXPECT_TRUE(uploader->SetAsideRecords().empty());
            EXPECT_NE(access(batch::AsidePath(path).c_str(), F_OK), 0);
        }
    }
}

TEST_F(BatchUploadTest, AQuietTryWhileTheServerIsAwayKeepsEverythingAndAsksNothing) {
    StoreItems(3);
    std::uint16_t port = 0;
    {
        // Only the port number outlives the probe; nothing listens on it during the first quiet
        // try.
        KeyedServer probe;  // a port that is free again once the probe is gone
        port = probe.port;
    }
    link->SetServer("127.0.0.1", port);
    // A quiet try against a dead port ends with kDone and nothing sent. It raises no error
    // question and shows no progress, and all three records stay in the file.
    EXPECT_EQ(Upload(true), batch::kDone);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_TRUE(ui.progress.empty()) << "nothing shown before the server answered";
    EXPECT_EQ(ui.busySeen, 0) << "a quiet try leaves the buttons alone";
    EXPECT_EQ(ui.finishedSent, 0);
    batch::Header header;
    ASSERT_TRUE(batch::BatchFile::HasPending(path, &header));
    EXPECT_EQ(header.count, 3u);

    ui = ScriptedUi();
    // The server binds the port the first try failed on; this relies on SO_REUSEADDR from the
    // constructor.
    KeyedServer server(port);
    server.Script({Act::kAnswer, Act::kRefuse});
    EXPECT_EQ(Upload(true), batch::kDone);
    EXPECT_EQ(server.Stored(), (std::vector<std::string>{"A1", "A3"}));
    EXPECT_EQ(ui.refusals.size(), 1u) << "a refusal is told, and the queue goes on";
    // A try of its own never takes the screen: no progress, no notice, no reply page.
    EXPECT_TRUE(ui.progress.empty());
    EXPECT_TRUE(ui.moreData.empty());
    EXPECT_EQ(ui.shownPages, 0);
    EXPECT_EQ(ui.finishedSent, 2);
}

TEST_F(BatchUploadTest, StoppingAtTheErrorQuestionKeepsTheRestForLater) {
    KeyedServer server;
    link->SetServer("127.0.0.1", server.port);
    server.Script({Act::kAnswer, Act::kDropUnread});
    StoreItems(3);
    // Answering the error question with kShowPending stops the upload. A1 was taken, A2 was
    // dropped unread, so A2 and A3 stay in the file.
    ui.errorAnswer = batch::kShowPending;
    EXPECT_EQ(Upload(), batch::kDone);
    EXPECT_EQ(ui.finishedSent, 1);
    batch::Header header;
    ASSERT_TRUE(batch::BatchFile::HasPending(path, &header));
    EXPECT_EQ(header.count, 2u);
    EXPECT_EQ(server.Stored(), (std::vector<std::string>{"A1"}));
}

TEST(BatchRequest, RebuildTakesTodaysSystemVariablesAndMarksTheLast) {
    struct Case {
        std::string line, query;
        bool last;
        std::string sent;
    };
    const Case cases[] = {
        {"p?a=1&_bk=k&_si=OLD&_ri=4&_bi=101112", "_si=NEW&_ri=9", false,
         "p?a=1&_bk=k&_si=NEW&_ri=9&_bi=101112"},
        {"p?a=1&_bk=k&_si=OLD&_ri=4&_bi=101112", "_si=NEW&_ri=9", true,
         "p?a=1&_bk=k&_si=NEW&_ri=9&_bi=101112L"},
        {"p?a=1&_si=OLD&_bi=101112L", "_si=NEW", true, "p?a=1&_si=NEW&_bi=101112L"},
        // Parameters that only end like the system ones are values, wherever they stand.
        {"p?lot_si=7&q=3&_bk=k&_si=OLD&_bi=101112", "_si=NEW", false,
         "p?lot_si=7&q=3&_bk=k&_si=NEW&_bi=101112"},
        {"p?a_si=1&_bk=k&_si=OLD&_ui=x_si=2&_bi=101112", "_si=NEW", true,
         "p?a_si=1&_bk=k&_si=NEW&_bi=101112L"},
        {"p?x=a&_bi=1&_bk=k&_si=OLD&_bi=101112", "_si=NEW", false, "p?x=a&_bi=1&_bk=k&_si=NEW&_bi=101112"},
        // A page's own "_si" value before the key stays; the system part is the one after the key.
        {"p?_si=mine&_bk=k&_si=OLD&_bi=101112", "_si=NEW", false, "p?_si=mine&_bk=k&_si=NEW&_bi=101112"},
        // Not of the stored form: sent as stored.
        {"p?lot_si=7&q=3", "_si=NEW", true, "p?lot_si=7&q=3"},
        {"p?a=1&_si=OLD&_bi=1011", "_si=NEW", true, "p?a=1&_si=OLD&_bi=1011"},
        {"p?a=1&_si=OLD&_bi=101112&z=1", "_si=NEW", false, "p?a=1&_si=OLD&_bi=101112&z=1"},
    };
    // In the second case everything after "_bk=k&" up to the final "&_bi=" is swapped for
    // "_si=NEW&_ri=9", and being last adds "L" to give "&_bi=101112L". A line without a final
    // six-digit "_bi", as in the last three cases, goes unchanged. CarriesRecord must accept every
    // rebuilt form as still holding its line.
    for (const Case& c : cases) {
        EXPECT_EQ(Uploader::RebuildRequest(c.line, c.query, c.last), c.sent) << c.line;
        EXPECT_TRUE(Uploader::CarriesRecord(c.line, c.sent)) << c.line;
    }
    // The key, query and _bi are joined with "&" after an existing query and with "?" after a bare
    // page name.
    EXPECT_EQ(Uploader::MakeRecord("p", "k1", "_si=T", "010203"), "p?_bk=k1&_si=T&_bi=010203");
    EXPECT_EQ(Uploader::MakeRecord("p?x=1", "k1", "_si=T", "010203"), "p?x=1&_bk=k1&_si=T&_bi=010203");
    EXPECT_NE(Uploader::NewKey(), Uploader::NewKey());
    // Keys differ from call to call and are 16 characters long, which the 21-character key slice
    // above depends on.
    EXPECT_EQ(Uploader::NewKey().size(), 16u);
}

TEST(BatchRequest, ARequestThatLostPartOfTheRecordIsNotItsRecord) {
    const std::string line = "p?lot_si=7&q=3&_bk=k&_si=OLD&_bi=101112";
    for (const std::string& sent :
         {std::string("p?lot_si=NEW&_bi=101112"), std::string("p?lot_si=7&q=3&_si=N"),
          std::string("p?lot_si=7&q=3&_bk=j&_si=N&_bi=101112"), std::string()})
        EXPECT_FALSE(Uploader::CarriesRecord(line, sent)) << sent;
}

}  // namespace
