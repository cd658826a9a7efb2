// tovikhap as a subprocess: its command-line contract, output and error lines.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/toolrun.h"

namespace {

// Runs the tovikhap binary built at TOVIKHAP_PATH with the given arguments and returns its exit
// code, stdout (out) and stderr (err) as a ToolRun.
ToolRun tovikhap(const QStringList& args) {
    return RunTool(TOVIKHAP_PATH, args);
}

class TovikhapTest : public ::testing::Test {
  protected:
    // Writes the bytes to a file named name inside the fixture's temporary directory and returns
    // its path; an open failure is only a non-fatal expectation, so the path is returned even
    // then.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Each test gets its own directory, which is deleted with the fixture, so file names can
    // repeat across tests.
    QTemporaryDir dir;
};

TEST_F(TovikhapTest, FramesReadBackThroughEveryOption) {
    QByteArray content;
    // Builds 200,000 bytes that vary along the file, for example i = 36 gives 252 % 251 = 1, so a
    // frame that is dropped or misordered would show up in the comparison.
    for (int i = 0; i < 200000; ++i) content += static_cast<char>((i * 7) % 251);
    const QString file = write("content.bin", content);
    // Four option sets times two frame types gives eight frame-then-unframe round trips.
    const std::vector<QStringList> variants = {{}, {"--encrypt"}, {"--gzip"}, {"--encrypt", "--gzip"}};
    for (const QStringList& extra : variants) {
        for (const char* type : {"1", "2"}) {
            const ToolRun framed =
                tovikhap(QStringList({"frame", "--type", type, "--id", "513"}) + extra + QStringList({file}));
            ASSERT_EQ(framed.exitCode, 0) << framed.err.toStdString();
            // frames.bin is written again on each pass, so unframe reads this pass's frames.
            const ToolRun back = tovikhap({"unframe", write("frames.bin", framed.out)});
            EXPECT_EQ(back.exitCode, 0) << extra.join(' ').toStdString() << back.err.toStdString();
            // Compares the whole output byte for byte with the original content.
            EXPECT_TRUE(back.out == content) << extra.join(' ').toStdString();
        }
    }
    // Another key on both sides reads back; a mismatch does not give the content.
    const QString key = QString(64, 'b');
    const ToolRun framed = tovikhap({"frame", "--type", "2", "--id", "1", "--encrypt", "--key", key, file});
    ASSERT_EQ(framed.exitCode, 0);
    const QString frames = write("keyed.bin", framed.out);
    EXPECT_TRUE(tovikhap({"unframe", "--key", key, frames}).out == content);
    // Without --key, unframe uses its own key, so the keyed frames must not yield the content;
    // only a mismatch is checked, not the exit code.
    EXPECT_FALSE(tovikhap({"unframe", frames}).out == content);
}

TEST_F(TovikhapTest, FailuresPrintTheResultCode) {
    // 64 * 65520 + 1 = 4,193,281 bytes, which the tool must refuse to frame.
    const QString big = write("big.bin", QByteArray(64 * 65520 + 1, 'x'));
    const QString notFrames = write("plain.txt", "not frames");
    const QString badPage =
        write("bad.hap", QByteArray("p\r\n\x00\x01\r\n\r\n\r\n\x01\x00\x00\r\n\r\n\x00\r\n<", 22));
    // Never written, so every subcommand must fail to read it.
    const QString missing = dir.filePath("missing.hap");
    // The code on a line of its own, then a sentence that names the file.
    const struct {
        QStringList args;
        QString lines;
    } cases[] = {
        {{"frame", "--type", "1", "--id", "1", big},
         "error 0x160323\n" + big +
             ": cannot be framed (the content needs more frames than one message holds)\n"},
        {{"unframe", notFrames},
         "error 0x160311\n" + notFrames +
             ": not reply frames (the frames are damaged, cut short or made with "
             "another key)\n"},
        {{"dump", badPage},
         "error 0x160312\n" + badPage + ": not a page stream (a record of an unknown type)\n"},
        {{"dump", notFrames},
         "error 0x160310\n" + notFrames +
             ": not a page stream (a record ends early: a text without CR LF, or bytes missing at the "
             "end)\n"},
        {{"dump", missing}, missing + ": cannot be read\n"},
        {{"unframe", missing}, missing + ": cannot be read\n"},
        {{"frame", "--type", "1", "--id", "1", missing}, missing + ": cannot be read\n"},
    };
    // Each failure must exit with 1, and stderr must match exactly, including the trailing
    // newline; cannot-be-read cases have no code line.
    for (const auto& c : cases) {
        const ToolRun run = tovikhap(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.lines.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.err).toStdString(), c.lines.toStdString());
    }
    // Usage errors exit with 2 rather than 1, so callers can tell a bad command line from bad
    // input.
    EXPECT_EQ(tovikhap({"frame", "--id", "1", notFrames}).exitCode, 2);  // no type
    // A key that is too short is also a usage error.
    EXPECT_EQ(tovikhap({"unframe", "--key", "short", notFrames}).exitCode, 2);
}

TEST_F(TovikhapTest, DumpWritesThePageAsJson) {
    // The length is given explicitly because the bytes contain NULs, which would otherwise end the
    // QByteArray at the first zero byte.
    QByteArray page("menu\r\n\x00\x01\r\n0000FF\r\n\r\n\x01\x00\x00\r\n\r\n\x00\r\n", 30);
    // A text, a button with images, a check box in a list group.
    page += QByteArray(
        "\x01\x00\x01\x02\x03\r\n\r\nHi\r\nv\r\n\xC8\x00\x00\x00\x00T\r\n\x00\x00\x00\x00\r\n\x01\x00\x00",
        33);
    page += QByteArray(
        "\x02\x00\x01\x04\x05\r\nok.bmp\r\nGo\r\n\r\n\x01\r\n\x03\x00\x00\x00\x00\x00\x01"
        "B\r\nact\r\n\x00\x00\x00\x00\r\n\x00\x00\x00",
        48);
    const ToolRun run = tovikhap({"dump", write("page.hap", page)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonParseError error;
    // object() is empty when parsing fails, so the next assertion checks the parse error first and
    // prints the raw output.
    const QJsonObject doc = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    const QJsonObject head = doc["page"].toObject();
    EXPECT_EQ(head["name"].toString(), "menu");
    // Colours are reported twice: once as a hexadecimal value and once as an RGB string.
    EXPECT_EQ(head["foreColor"].toString(), "0x00FF0000");
    EXPECT_EQ(head["foreColorRGB"].toString(), "#0000FF");
    EXPECT_EQ(head["kind"].toInt(), 1);
    EXPECT_EQ(head["kindName"].toString(), "normal");
    const QJsonArray controls = doc["controls"].toArray();
    ASSERT_EQ(controls.size(), 2);
    const QJsonObject text = controls[0].toObject();
    EXPECT_EQ(text["kind"].toInt(), 1);
    EXPECT_EQ(text["kindName"].toString(), "text");
    EXPECT_EQ(text["name"].toString(), "T");
    EXPECT_EQ(text["text"].toString(), "Hi");
    EXPECT_EQ(text["widthCells"].toInt(), 200);
    EXPECT_EQ(text["foreColor"].toString(), "0xFF000000");
    EXPECT_TRUE(text["foreColorRGB"].isNull());  // not set: the page's colour applies
    const QJsonObject button = controls[1].toObject();
    EXPECT_EQ(button["kindName"].toString(), "button");
    EXPECT_EQ(button["caption"].toString(), "Go");
    EXPECT_EQ(button["action"].toString(), "act");
    // A button is expected to list four image names; the second is built from ok.bmp by adding
    // _focus before the extension.
    EXPECT_EQ(button["images"].toArray().size(), 4);
    EXPECT_EQ(button["images"].toArray()[1].toString(), "ok_focus.bmp");
}

}  // namespace
