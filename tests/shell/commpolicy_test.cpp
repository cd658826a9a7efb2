// The window-free decisions of the communication-error policy.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell/commpolicy.h"

namespace {

// Port text that is missing, zero, negative, above 65535 or followed by other characters still
// parses but leaves the port at 6667. An empty host, whether from an empty value or from ":7001",
// makes the parse fail, as does "#invalid".
TEST(CommPolicy, AlternateServers) {
    struct Case {
        const char* value;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"backup.example", true, "backup.example", 6667},
        {"10.0.0.7:7001", true, "10.0.0.7", 7001},
        {"10.0.0.7:0", true, "10.0.0.7", 6667},
        {"10.0.0.7:65536", true, "10.0.0.7", 6667},
        {"10.0.0.7:65535", true, "10.0.0.7", 65535},  // the range the command line and the dialog take
        {"10.0.0.7:65534", true, "10.0.0.7", 65534},
        {"10.0.0.7:1", true, "10.0.0.7", 1},
        {"10.0.0.7:-5", true, "10.0.0.7", 6667},
        {"10.0.0.7:80x", true, "10.0.0.7", 6667},
        {"10.0.0.7:", true, "10.0.0.7", 6667},
        {"", false, "", 0},
        {"#invalid", false, "", 0},
        {":7001", false, "", 0},
    };
    for (const Case& c : cases) {
        shell::ServerEndpoint endpoint;
        EXPECT_EQ(shell::ParseAlternateServer(c.value, &endpoint), c.ok) << c.value;
        // After a failed parse the endpoint's fields are not checked, so their contents then are
        // left open.
        if (!c.ok) continue;
        EXPECT_EQ(endpoint.host, c.host) << c.value;
        EXPECT_EQ(endpoint.port, c.port) << c.value;
    }
    // Indexes count from zero while key names count from one: index 19 gives COMM_TVS_20. Index 20
    // is past the last key and gives an empty string.
    EXPECT_EQ(shell::AlternateServerKey(0), "COMM_TVS_1");
    EXPECT_EQ(shell::AlternateServerKey(19), "COMM_TVS_20");
    EXPECT_EQ(shell::AlternateServerKey(20), "");
}

TEST(CommPolicy, ErrorDialogTexts) {
    struct Case {
        std::uint32_t code;
        std::uintptr_t detail;
        const char* text;  // empty: the message centre's text of the code
    };
    // For one code the detail value picks the text. A detail of 0 under 0x4010A gives a third,
    // different text.
    const Case cases[] = {
        {0x4010A, 1, "WiFiモジュール接続エラー"},
        {0x4010A, 2, "3Gモジュール接続エラー"},
        {0x4010A, 0, "通信モジュール接続エラー"},
        {0x16022B, 1, "FTP接続エラー"},
        {0x16022B, 2, "ファイルは存在しません"},
        {0x16022B, 3, "ハードディスク容量が足りません"},
        {0x16022B, 4, "保存先フォルダが存在しません"},
        {0x16022B, 9, "FTP転送エラー"},
        {0x160317, 5, "ファイルサイズが所定の上限（16MB）を超えています"},
        {0x110223, 1, ""},
    };
    // std::hex prints a failing case's code in hex, the form the table uses.
    for (const Case& c : cases)
        EXPECT_EQ(shell::ErrorDialogText(c.code, c.detail).toStdString(), c.text) << std::hex << c.code;
}

TEST(CommPolicy, CodeRangesAndErrorPage) {
    // Link failures stop at 0x150226, so 0x150227 is not one. Communication failures reach up to
    // 0x15FFFF and stop before 0x160000.
    EXPECT_TRUE(shell::IsLinkFailure(0x110220));
    EXPECT_TRUE(shell::IsLinkFailure(0x150226));
    EXPECT_FALSE(shell::IsLinkFailure(0x150227));
    EXPECT_FALSE(shell::IsLinkFailure(0x160228));
    EXPECT_TRUE(shell::IsCommunicationFailure(0x15FFFF));
    EXPECT_FALSE(shell::IsCommunicationFailure(0x160000));
    EXPECT_EQ(shell::ErrorPageAddress("offline"), "file://offline");
    EXPECT_EQ(shell::ErrorPageAddress("file://offline"), "file://offline");
}

TEST(CommPolicy, CachedPagesExistOnlyWithPageFiles) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // The folder path ends in a separator. A missing folder, an empty one, or one holding only a
    // .txt file gives false. A .hap file in the folder gives true.
    EXPECT_FALSE(shell::CachedPagesExist(folder + "missing/"));
    EXPECT_FALSE(shell::CachedPagesExist(folder));
    QFile other(dir.path() + "/notes.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_FALSE(shell::CachedPagesExist(folder));
    QFile page(dir.path() + "/menu.hap");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    EXPECT_TRUE(shell::CachedPagesExist(folder));
}

TEST(CommPolicy, ResumeClosesOnlyOurDialogs) {
    for (const char* title : {"Error", "About", "Communication Parameters", "Server", "Config [Ver 0.5.76]"})
        EXPECT_TRUE(shell::IsResumeClosedTitle(QString::fromUtf8(title))) << title;
    for (const char* title : {"TovikBrowser", "SystemVariable", "Config [Ver %s]", ""})
        EXPECT_FALSE(shell::IsResumeClosedTitle(QString::fromUtf8(title))) << title;
}

}  // namespace
