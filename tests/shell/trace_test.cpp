// The trace file: its lines, the command-line option, what requests and dialogs show of
// themselves, and the real program writing it.

#include <sys/stat.h>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programtest.h"

#include "platform/folders.h"
#include "reader/tovikparser.h"
#include "script/scripthost.h"
#include "shell/tovtrace.h"
#include "support/pagestreams.h"

namespace {

std::vector<QJsonObject> readTrace(const QString& path) {
    std::vector<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        lines.push_back(doc.object());
    }
    return lines;
}

TEST(Trace, OptionIsTakenOutOfTheArguments) {
    using tovtrace::Option;
    struct Case {
        std::vector<std::string> arguments;
        Option result;
        std::string path;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {{"-ip", "10.0.0.1"}, Option::None, "", {"-ip", "10.0.0.1"}},
        {{"--trace", "/tmp/t.jsonl", "-port", "7000"}, Option::Taken, "/tmp/t.jsonl", {"-port", "7000"}},
        {{"-arg", "a=1", "--trace=/tmp/x"}, Option::Taken, "/tmp/x", {"-arg", "a=1"}},
        {{"-ip", "h", "--trace"}, Option::Missing, "", {"-ip", "h"}},
        {{"--trace", "-port", "7000"}, Option::Missing, "", {"-port", "7000"}},
        {{"--trace="}, Option::Missing, "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        std::string path;
        EXPECT_EQ(tovtrace::TakeOption(arguments, &path), c.result) << c.arguments.size();
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(arguments, c.rest);
    }
}

TEST(Trace, LinesAreAppendedWholeAsJsonObjects) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/trace.jsonl";
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("{\"event\":\"earlier\"}\n");
    }
    ASSERT_TRUE(tovtrace::Open(path.toStdString()));
    tovtrace::Line("odd")
        .Add("text", QString::fromUtf8("quote \" back \\ line\nend\ttab \x01 日本"))
        .Add("number", -5)
        .Add("list", QStringList{"a", "b"})
        .Add("pairs", std::vector<std::pair<QString, QString>>{{"k", "v"}, {"x", ""}})
        .AddCode("code", 0x110223)
        .Write();
    // Written at once: a reader sees the line before the trace is closed.
    const std::vector<QJsonObject> open = readTrace(path);
    ASSERT_EQ(open.size(), 3u);
    tovtrace::Close();
    tovtrace::Line("after").Write();  // nothing: no trace is open

    const std::vector<QJsonObject> lines = readTrace(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["event"].toString(), "earlier");
    EXPECT_EQ(lines[1]["event"].toString(), "start");
    EXPECT_FALSE(lines[1]["time"].toString().isEmpty());
    const QJsonObject& odd = lines[2];
    EXPECT_EQ(odd["text"].toString(), QString::fromUtf8("quote \" back \\ line\nend\ttab \x01 日本"));
    EXPECT_EQ(odd["number"].toInt(), -5);
    EXPECT_EQ(odd["list"].toArray(), QJsonArray({"a", "b"}));
    EXPECT_EQ(odd["pairs"].toObject()["k"].toString(), "v");
    EXPECT_EQ(odd["code"].toString(), "0x110223");
    EXPECT_EQ(lines[3]["event"].toString(), "stop");
}

TEST(Trace, NewFileIsTheOwnersOnlyAndAFolderIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/new.jsonl";
    ASSERT_TRUE(tovtrace::Open(path));
    tovtrace::Close();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string error;
    EXPECT_FALSE(tovtrace::Open(dir.path().toStdString(), &error));
    EXPECT_NE(error.find(dir.path().toStdString()), std::string::npos) << error;
    EXPECT_FALSE(tovtrace::IsOpen());
}

TEST(Trace, RequestParametersHideSecrets) {
    const std::vector<std::string> names = {"pin", ""};
    const std::vector<std::string> values = {"K3yValue", ""};
    using Params = std::vector<std::pair<QString, QString>>;
    struct Case {
        const char* query;
        Params expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1&b=two%20words&c=x+y", {{"a", "1"}, {"b", "two words"}, {"c", "x y"}}},
        {"pin=1234&user=ann", {{"pin", "***"}, {"user", "ann"}}},
        {"key=K3yValue&k2=K3y%56alue", {{"key", "***"}, {"k2", "***"}}},
        {"empty=&flag", {{"empty", ""}, {"flag", ""}}},
        {"src=ftp%3A%2F%2Fann%3Apw%40host%2Fdir", {{"src", "ftp://ann:***@host/dir"}}},
        {"src=ftp://host/a@b&mail=ann@example", {{"src", "ftp://host/a@b"}, {"mail", "ann@example"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tovtrace::RequestParameters(c.query, names, values), c.expected) << c.query;
}

TEST(Trace, DialogShowsItsTextsAndButtonsButNoTypedValue) {
    QDialog dialog;
    dialog.setWindowTitle("Error");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Server:"));
    auto* message = new QPlainTextEdit("RF-connecting error");
    message->setReadOnly(true);
    layout->addWidget(message);
    layout->addWidget(new QLineEdit("typed secret"));
    layout->addWidget(new QPlainTextEdit("editable secret"));
    auto* hidden = new QPushButton("BatchMode");
    hidden->hide();
    layout->addWidget(hidden);
    layout->addWidget(new QPushButton("Close"));
    layout->addWidget(new QPushButton("Retry"));

    const tovtrace::DialogFace face = tovtrace::DescribeDialog(dialog);
    EXPECT_EQ(face.title, "Error");
    EXPECT_EQ(face.text, "Server:\nRF-connecting error");
    EXPECT_EQ(face.buttons, QStringList({"Close", "Retry"}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/t.jsonl";
    ASSERT_TRUE(tovtrace::Open(path.toStdString()));
    const int answer = tovtrace::RunDialog(dialog, [&] {
        static_cast<QPushButton*>(layout->itemAt(6)->widget())->click();
        return 0;
    });
    tovtrace::Close();
    EXPECT_EQ(answer, 0);
    const std::vector<QJsonObject> lines = readTrace(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1]["event"].toString(), "dialog");
    EXPECT_EQ(lines[1]["buttons"].toArray(), QJsonArray({"Close", "Retry"}));
    EXPECT_EQ(lines[2]["event"].toString(), "answer");
    EXPECT_EQ(lines[2]["answer"].toInt(), 0);
    EXPECT_EQ(lines[2]["button"].toString(), "Retry");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("secret"));
}

// Error lines carry the text as the operator reads it (the code filled in, the dialog's own texts);
// a script's boxes are traced like the program's own; a cut compressed page has its own code.
TEST(Trace, ErrorTextsAreFilledAndScriptBoxesAppear) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/t.jsonl";
    ASSERT_TRUE(tovtrace::Open(path.toStdString()));
    struct Case {
        std::uint32_t code;
        std::uintptr_t detail;
        const char* has;
        const char* source;
    };
    const Case cases[] = {
        {0x160228, 0, "160228", "other"},
        {CTovikParser::kPageTooLarge, 0, "160315", "page-stream"},
        {CTovikParser::kPageCutShort, 0, "160325", "page-stream"},
        {0x04ABCD, 0, "0x4ABCD", "other"},
        {0x16022B, 2, "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab", "other"},  // the dialog's own text
    };
    for (const Case& c : cases) tovtrace::Error(c.code, c.detail);
    scripthost::SetMessageSink([](const QString&, const QString&) { return 1; });
    scripthost::ReportError("boom is not defined", "page.js", 3);
    scripthost::SetMessageSink(nullptr);
    tovtrace::Close();

    const std::vector<QJsonObject> lines = readTrace(path);
    ASSERT_EQ(lines.size(), std::size(cases) + 4);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QJsonObject& line = lines[i + 1];
        SCOPED_TRACE(line["code"].toString().toStdString());
        EXPECT_EQ(line["event"].toString(), "error");
        const QString text = line["text"].toString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(cases[i].has))) << text.toStdString();
        EXPECT_FALSE(text.contains('%')) << text.toStdString();
        EXPECT_EQ(line["source"].toString(), cases[i].source);
    }
    // Each code of the page stream has its own text: a cut page is not a page too large.
    EXPECT_NE(lines[2]["text"].toString().remove("160315"), lines[3]["text"].toString().remove("160325"));
    const QJsonObject& box = lines[std::size(cases) + 1];
    EXPECT_EQ(box["event"].toString(), "message");
    EXPECT_EQ(box["text"].toString(), "JS Error: boom is not defined\nFile: page.js:3\n");
    EXPECT_EQ(box["buttons"].toArray(), QJsonArray({"OK"}));
    EXPECT_EQ(lines[std::size(cases) + 2]["event"].toString(), "answer");
    EXPECT_EQ(lines[std::size(cases) + 2]["button"].toString(), "OK");
}

// The program itself, as an administrator starts it.
class TraceProgram : public BrowserProgramTest {
  protected:
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    void Start(const QStringList& arguments) {
        process_.setProcessEnvironment(env_);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(program_, arguments);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }

    QProcess process_;
};

TEST_F(TraceProgram, TraceOptionRecordsTheStartPage) {
    std::string page = pagestreams::header().bytes;
    page.replace(0, 4, "offl");
    ASSERT_TRUE(QDir().mkpath(home_.path() + "/Cache"));
    {
        QFile file(home_.path() + "/Cache/offline.hap");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page.data(), static_cast<qint64>(page.size()));
    }
    const QString trace = home_.path() + "/trace.jsonl";
    Start({"--trace", trace, "-page", "file://offline"});
    bool shown = false;
    for (int i = 0; i < 600 && !shown && process_.state() == QProcess::Running; ++i) {
        process_.waitForFinished(100);
        for (const QJsonObject& line : readTrace(trace))
            shown = shown || (line["event"] == "page" && line["name"] == "offl" && line["view"] == "main");
    }
    EXPECT_TRUE(shown) << "no page line in " << trace.toStdString();
    const std::vector<QJsonObject> lines = readTrace(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["event"].toString(), "start");
}

TEST_F(TraceProgram, TraceWithoutAFileIsRefused) {
    Start({"-ip", "127.0.0.1", "--trace"});
    ASSERT_TRUE(process_.waitForFinished(60000));
    EXPECT_NE(process_.exitCode(), 0);
    EXPECT_TRUE(process_.readAllStandardError().contains("--trace")) << "the message names the option";
}

}  // namespace
