// The pending-request file: its header layout against hand-written bytes, and its crash safety:
// a child process is killed (SIGKILL) at every write step, and the file it leaves must hold every
// record it had stored and none that it had marked sent, never a torn line.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/batchfile.h"

namespace {

using batch::BatchFile;
using batch::Step;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string record(int n) {
    return "stockcount?item=A" + std::to_string(n) + "&quantity=" + std::to_string(n * 3) + "&_bk=k" +
           std::to_string(n) + "&_si=T1&_bi=1201" + std::to_string(10 + n);
}

std::vector<std::string> pendingTexts(const std::string& path) {
    BatchFile file;
    std::vector<std::string> out;
    if (!file.Open(path)) return out;
    for (const auto& r : file.Pending()) out.push_back(r.text);
    return out;
}

TEST(BatchHeader, LayoutMatchesHandWrittenBytes) {
    std::uint8_t bytes[batch::kHeaderBytes] = {};
    std::memcpy(bytes, "stockcount", 10);
    // total 0x00012345: high 16 bits at 30, low at 32, both little-endian; count 3 at 34.
    bytes[30] = 0x01;
    bytes[32] = 0x45;
    bytes[33] = 0x23;
    bytes[34] = 0x03;
    const batch::Header h = batch::ReadHeader(bytes);
    EXPECT_EQ(h.name, "stockcount");
    EXPECT_EQ(h.total, 0x12345u);
    EXPECT_EQ(h.count, 3u);
    std::uint8_t again[batch::kHeaderBytes];
    batch::WriteHeader(h, again);
    EXPECT_EQ(0, std::memcmp(bytes, again, sizeof bytes));
}

class BatchFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/batch.rst";
    }
    QTemporaryDir dir;
    std::string path;
};

TEST_F(BatchFileTest, AppendedRecordsAreCountedAndASentOneIsBlankedInPlace) {
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(BatchFile::Append(path, "stockcount", record(i)));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string before = readAll(path);
    std::size_t total = 0;
    for (int i = 1; i <= 3; ++i) total += record(i).size() + 2;
    EXPECT_EQ(before.size(), batch::kHeaderBytes + total);

    BatchFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.header().count, 3u);
    EXPECT_EQ(file.header().total, total);
    ASSERT_TRUE(file.MarkSent(file.Pending().front()));
    file.Close();

    const std::string after = readAll(path);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t first = record(1).size();
    EXPECT_EQ(after.substr(batch::kHeaderBytes, first), std::string(first, '\0'));
    EXPECT_EQ(after.substr(batch::kHeaderBytes + first, 2), "\r\n");
    const batch::Header h = batch::ReadHeader(reinterpret_cast<const std::uint8_t*>(after.data()));
    EXPECT_EQ(h.count, 2u);
    EXPECT_EQ(h.total, total - first - 2);
    EXPECT_EQ(pendingTexts(path), (std::vector<std::string>{record(2), record(3)}));
}

TEST_F(BatchFileTest, StartUpCheckKeepsEveryStoredRecord) {
    // A damaged record: zero bytes inside a line that another record follows.
    std::string damaged = record(2);
    damaged[8] = '\0';
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> lines;
        bool pending;
        std::string seenName;
        int count;
        std::vector<std::string> setAside;
    };
    const Case cases[] = {
        {"named, with records", "stockcount", {record(1), record(2)}, true, "stockcount", 2, {}},
        {"name zeroed: the records name the batch",
         "",
         {record(1), record(2)},
         true,
         batch::kRecoveredName,
         2,
         {}},
        {"no records", "stockcount", {}, false, "", 0, {}},
        {"a damaged record before a whole one",
         "stockcount",
         {record(1), damaged, record(3)},
         true,
         "stockcount",
         2,
         {record(2).substr(0, 8) + "%00" + record(2).substr(9)}},
        {"only a damaged record before a blanked one",
         "stockcount",
         {damaged, std::string(record(3).size(), '\0')},
         false,
         "",
         0,
         {record(2).substr(0, 8) + "%00" + record(2).substr(9)}},
    };
    const std::string aside = batch::AsidePath(path);
    EXPECT_EQ(aside, dir.path().toStdString() + "/batchaside.rst");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(aside.c_str());
        batch::TakeReports();
        std::uint8_t head[batch::kHeaderBytes];
        batch::Header h;
        h.name = c.name;
        batch::WriteHeader(h, head);  // the count is zeroed too: the lines decide
        std::string bytes(reinterpret_cast<char*>(head), sizeof head);
        for (const std::string& line : c.lines) bytes += line + "\r\n";
        writeAll(path, bytes);
        batch::Header seen;
        EXPECT_EQ(BatchFile::HasPending(path, &seen), c.pending);
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.pending);
        if (c.pending) {
            EXPECT_EQ(seen.count, c.count);
            EXPECT_EQ(seen.name, c.seenName);
        }
        EXPECT_EQ(pendingTexts(aside), c.setAside);
        EXPECT_EQ(batch::TakeReports().size(), c.setAside.size()) << "a damaged record is told";
    }
    writeAll(path, "short");
    EXPECT_FALSE(BatchFile::HasPending(path));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file read whole that holds no record goes";
}

TEST_F(BatchFileTest, AFileThatCannotBeOpenedForUpdateIsKeptAndTold) {
    const std::string real = dir.path().toStdString() + "/elsewhere.rst";
    ASSERT_TRUE(BatchFile::Append(real, "stockcount", record(1)));
    const std::string before = readAll(real);
    batch::TakeReports();
    // A link is never followed; nor is it deleted with the records behind it.
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    EXPECT_FALSE(BatchFile::HasPending(path));
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << "kept";
    EXPECT_EQ(readAll(real), before);
    std::vector<std::string> reports = batch::TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("kept"), std::string::npos) << reports[0];
    if (geteuid() != 0) {
        std::remove(path.c_str());
        ASSERT_TRUE(BatchFile::Append(path, "stockcount", record(2)));
        ASSERT_EQ(chmod(path.c_str(), 0400), 0);
        EXPECT_FALSE(BatchFile::HasPending(path));
        EXPECT_EQ(access(path.c_str(), F_OK), 0) << "a read-only batch is kept";
        chmod(path.c_str(), 0600);
    }
}

TEST_F(BatchFileTest, TornTailsAreCutAndOddLinesAreNotRecords) {
    struct Case {
        const char* what;
        std::string tail;  // after two whole records
        std::size_t cut;   // bytes of the tail that stay
    };
    const Case cases[] = {
        {"a record without its line end", record(3).substr(0, 20), 0},
        {"a record with a hole at the end", record(3).substr(0, 10) + std::string(8, '\0') + "\r\n", 0},
        {"a short line", "hello\r\n", 7},
        {"a half-blanked line", std::string(5, '\0') + record(3).substr(5) + "\r\n", record(3).size() + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        ASSERT_TRUE(BatchFile::Append(path, "p", record(1)));
        ASSERT_TRUE(BatchFile::Append(path, "p", record(2)));
        const std::string whole = readAll(path);
        writeAll(path, whole + c.tail);
        EXPECT_EQ(pendingTexts(path), (std::vector<std::string>{record(1), record(2)}));
        EXPECT_EQ(readAll(path).size(), whole.size() + c.cut);
        // The next record follows the last whole line.
        ASSERT_TRUE(BatchFile::Append(path, "p", record(4)));
        EXPECT_EQ(pendingTexts(path), (std::vector<std::string>{record(1), record(2), record(4)}));
    }
}

TEST_F(BatchFileTest, RefusesWhatIsNotARecord) {
    for (const std::string& bad :
         {std::string("short"), record(1) + "\r\nx", record(1) + std::string(1, '\0'),
          std::string(batch::kMaxLineBytes, 'x')}) {
        EXPECT_FALSE(BatchFile::Append(path, "p", bad));
    }
    EXPECT_FALSE(BatchFile::HasPending(path));
}

// ---- Killed at every write step ----

Step killAt;
int killOccurrence;
int seen;

void killHook(Step s) {
    if (s == killAt && ++seen == killOccurrence) raise(SIGKILL);
}

// What the child does: stores records 1..3, sends 1 and 2, stores 4, sends 3. After each step
// that returned it tells the parent: "A n" stored, "T n" answered by the server, "S n" blanked.
void childWork(const std::string& path, int report) {
    auto tell = [report](char what, int n) {
        const std::string line = std::string(1, what) + " " + std::to_string(n) + "\n";
        if (write(report, line.data(), line.size()) < 0) _exit(3);
    };
    for (int i = 1; i <= 3; ++i) {
        if (!BatchFile::Append(path, "stockcount", record(i))) _exit(2);
        tell('A', i);
    }
    auto sendNext = [&] {
        BatchFile file;
        if (!file.Open(path)) _exit(2);
        const auto pending = file.Pending();
        if (pending.empty()) _exit(2);
        const std::string text = pending.front().text;
        const int n = std::stoi(text.substr(text.find("item=A") + 6));
        tell('T', n);  // the server has answered for it: blanking it may now begin
        if (!file.MarkSent(pending.front())) _exit(2);
        tell('S', n);
    };
    sendNext();
    sendNext();
    if (!BatchFile::Append(path, "stockcount", record(4))) _exit(2);
    tell('A', 4);
    sendNext();
}

TEST_F(BatchFileTest, KilledAtEveryWriteStepNothingStoredIsLostNorSentAgain) {
    const Step steps[] = {Step::kCreate,      Step::kCreated,    Step::kRecordWrite, Step::kRecordSync,
                          Step::kHeaderWrite, Step::kHeaderSync, Step::kZeroWrite,   Step::kZeroSync};
    int kills = 0;
    for (Step s : steps) {
        for (int occurrence = 1; occurrence <= 8; ++occurrence) {
            std::remove(path.c_str());
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(fds[0]);
                killAt = s;
                killOccurrence = occurrence;
                seen = 0;
                batch::SetStepHook(killHook);
                childWork(path, fds[1]);
                _exit(0);
            }
            close(fds[1]);
            std::string reports;
            char buffer[256];
            for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) reports.append(buffer, n);
            close(fds[0]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0) << "the child failed a step";
                continue;  // this step did not come that often
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ++kills;
            SCOPED_TRACE("killed at step " + std::to_string(static_cast<int>(s)) + " #" +
                         std::to_string(occurrence) + " after: " + reports);

            std::set<int> stored, taken, sent;
            std::istringstream lines(reports);
            for (std::string what; lines >> what;) {
                int n = 0;
                lines >> n;
                (what == "A" ? stored : what == "T" ? taken : sent).insert(n);
            }
            std::vector<int> pending;
            for (const std::string& text : pendingTexts(path)) {
                const int n = std::stoi(text.substr(text.find("item=A") + 6));
                EXPECT_EQ(text, record(n)) << "a torn record is pending";
                pending.push_back(n);
            }
            // In order, each once; every stored record that the server has not answered for is
            // there, no blanked one is. The one being blanked at the kill may be either.
            for (std::size_t i = 1; i < pending.size(); ++i) EXPECT_LT(pending[i - 1], pending[i]);
            for (int n : stored) {
                if (!taken.count(n)) {
                    EXPECT_NE(std::find(pending.begin(), pending.end(), n), pending.end()) << "lost " << n;
                }
            }
            for (int n : sent) EXPECT_EQ(std::find(pending.begin(), pending.end(), n), pending.end()) << n;
            // Only the record in hand at the kill may differ from the reports.
            for (int n : pending)
                EXPECT_TRUE(stored.count(n) || n == static_cast<int>(stored.size()) + 1) << "stray " << n;

            // The header agrees with the lines, and the repaired file reads the same again.
            if (access(path.c_str(), F_OK) == 0) {
                const std::string bytes = readAll(path);
                ASSERT_GE(bytes.size(), batch::kHeaderBytes);
                const batch::Header h =
                    batch::ReadHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()));
                EXPECT_EQ(h.count, pending.size());
                EXPECT_EQ(h.name, "stockcount");
                EXPECT_TRUE(bytes.size() == batch::kHeaderBytes ||
                            bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);
                std::size_t total = 0;
                for (int n : pending) total += record(n).size() + 2;
                EXPECT_EQ(h.total, total);
                pendingTexts(path);
                EXPECT_EQ(readAll(path), bytes) << "a second open changed the file";
            }
        }
    }
    EXPECT_GT(kills, 20);
}

}  // namespace
