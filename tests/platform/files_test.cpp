/*
 * Checks the platform file helpers inside a temporary sandbox. ResolveInside and ResolveInsideAny
 * must map relative input, with either slash style, to a fully resolved path under a root, and
 * must refuse anything that leaves it, including through symbolic links. DataRoot and
 * ProgramFolder follow the TOVIK_HOME variable. WriteFileAtomically replaces whole files with
 * owner-only permissions; when an injected write fails, it leaves the old file and no temporary
 * behind. The Sandbox fixture builds the tree of folders, files and links each test works in.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "platform/folders.h"
#include "platform/safepath.h"

using namespace platform;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(path, std::ios::binary) << data;
}

class Sandbox : public ::testing::Test {
  protected:
    // Layout: cache/pages/a.hap inside the root, and outside/secret beside the root. Links inside
    // the root are escape to the outside folder, pages/secret.hap to the secret file, and dangling
    // to a file not yet created. Inner is a relative link to pages that stays inside.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString() + "/cache";
        outside_ = dir_.path().toStdString() + "/outside";
        ASSERT_TRUE(MakeFolders(root_ + "/pages"));
        ASSERT_TRUE(MakeFolders(outside_));
        writeFile(outside_ + "/secret", "secret");
        writeFile(root_ + "/pages/a.hap", "page");
        ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/escape").c_str()), 0);
        ASSERT_EQ(symlink((outside_ + "/secret").c_str(), (root_ + "/pages/secret.hap").c_str()), 0);
        ASSERT_EQ(symlink((outside_ + "/not-yet").c_str(), (root_ + "/dangling").c_str()), 0);
        ASSERT_EQ(symlink("pages", (root_ + "/inner").c_str()), 0);
    }
    // The temporary folder and everything in it are removed when the fixture is destroyed.
    QTemporaryDir dir_;
    std::string root_, outside_;
};

}  // namespace

TEST_F(Sandbox, PathsFromOutsideStayInsideTheRoot) {
    struct Case {
        std::string input;
        const char* resolved;  // relative to the root; nullptr = refused
    };
    // The string with an embedded zero byte is built with an explicit length of 20, so the part
    // after the zero really reaches ResolveInside and must not let it climb out.
    const Case cases[] = {
        {"pages/a.hap", "pages/a.hap"},
        {"pages\\a.hap", "pages/a.hap"},
        {"./pages//a.hap", "pages/a.hap"},
        {"new/file.das", "new/file.das"},  // need not exist yet
        {"inner/a.hap", "pages/a.hap"},    // a link that stays inside is fine
        {"..", nullptr},
        {"../outside/secret", nullptr},
        {"pages/../../outside/secret", nullptr},
        {"pages/..", nullptr},
        {"..\\outside\\secret", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"\\\\server\\share\\x", nullptr},
        {"C:\\Windows\\win.ini", nullptr},
        {"c:relative.txt", nullptr},
        {"escape/secret", nullptr},     // folder link leading out
        {"pages/secret.hap", nullptr},  // file link leading out
        {"dangling", nullptr},          // link to a file that does not exist yet
        {std::string("pages/a.hap\0/../../x", 20), nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const Case& c : cases) {
        SafePath result = ResolveInside(root_, c.input);
        if (c.resolved) {
            EXPECT_TRUE(result.ok) << c.input << ": " << result.error;
            char real[PATH_MAX];
            // The root itself is resolved because results are expected in fully resolved form, and
            // the temporary folder may sit behind a link.
            ASSERT_NE(realpath(root_.c_str(), real), nullptr);
            EXPECT_EQ(result.path, std::string(real) + "/" + c.resolved) << c.input;
        } else {
            EXPECT_FALSE(result.ok) << c.input << " -> " << result.path;
            EXPECT_FALSE(result.error.empty());
        }
    }
}

TEST_F(Sandbox, ListOfRootsPrefersTheRootThatHoldsTheFile) {
    const std::string second = dir_.path().toStdString() + "/second";
    ASSERT_TRUE(MakeFolders(second));
    writeFile(second + "/only-here.txt", "x");
    // A file that exists only in the second root is found there. A missing file resolves into the
    // first root, and an empty list of roots is refused.
    SafePath found = ResolveInsideAny({root_, second}, "only-here.txt");
    ASSERT_TRUE(found.ok);
    EXPECT_NE(found.path.find("/second/only-here.txt"), std::string::npos);
    SafePath fresh = ResolveInsideAny({root_, second}, "missing.txt");
    ASSERT_TRUE(fresh.ok);
    EXPECT_NE(fresh.path.find("/cache/missing.txt"), std::string::npos);
    EXPECT_FALSE(ResolveInsideAny({root_, second}, "../second/only-here.txt").ok);
    EXPECT_FALSE(ResolveInsideAny({}, "x").ok);
}

TEST_F(Sandbox, DataRootFollowsTovikHome) {
    const std::string home = dir_.path().toStdString() + "/home";
    // setenv with 1 overwrites any existing value. The stat below expects the folder to exist
    // after these calls.
    setenv("TOVIK_HOME", home.c_str(), 1);
    EXPECT_EQ(DataRoot(), home + "/");
    EXPECT_EQ(ProgramFolder(), home + "/");
    struct stat st {};
    EXPECT_EQ(stat(home.c_str(), &st), 0);
    unsetenv("TOVIK_HOME");
    // Without TOVIK_HOME, the program folder falls back to the executable's folder, which ends
    // with a slash.
    EXPECT_EQ(ProgramFolder(), ExecutableFolder());
    EXPECT_EQ(ExecutableFolder().back(), '/');
}

TEST_F(Sandbox, AtomicWriteReplacesWholeFilesOwnerOnly) {
    const std::string path = root_ + "/setting.dat";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "first", &error)) << error;
    // The second write is much larger than the first, so a partial overwrite would be visible.
    // Mode 0600 means read and write for the owner only.
    ASSERT_TRUE(WriteFileAtomically(path, std::string(100000, 'x'), &error)) << error;
    EXPECT_EQ(readFile(path), std::string(100000, 'x'));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Sandbox, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string path = root_ + "/setting.dat";
    ASSERT_TRUE(WriteFileAtomically(path, "old content"));
    struct Case {
        const char* what;
        // Replaces the write call through the options, so that a failure can be forced.
        std::function<ssize_t(int, const void*, size_t)> write;
    };
    int calls = 0;
    const Case cases[] = {
        {"error after part of the data",
         [&](int fd, const void* p, size_t n) -> ssize_t {
             // The first call writes half the data and later calls fail with ENOSPC. Calls is
             // reset for each case, so each case starts with the partial write.
             if (calls++ == 0) return ::write(fd, p, n / 2);
             errno = ENOSPC;
             return -1;
         }},
        {"device stops taking bytes", [](int, const void*, size_t) -> ssize_t { return 0; }},
    };
    for (const Case& c : cases) {
        calls = 0;
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, "new content that is longer", &error, {0600, c.write}))
            << c.what;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(readFile(path), "old content") << c.what;
    }
    QDir folder(QString::fromStdString(root_));
    // No file named setting.dat.tmp* may be left, hidden ones included.
    EXPECT_TRUE(folder.entryList({"setting.dat.tmp*"}, QDir::Files | QDir::Hidden).isEmpty());
    // A target folder that does not exist makes the write fail.
    EXPECT_FALSE(WriteFileAtomically(root_ + "/no/such/folder/file", "x"));
}
