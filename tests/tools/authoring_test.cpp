// tovikhap compile and decompile as programs: the demo pages read back as the controls their
// sources describe, and errors reach the caller as "file:line:column: message".

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/toolrun.h"

namespace {

// Runs the tool at the path given by TOVIKHAP_PATH through RunTool, which waits up to a minute and
// keeps the exit code and both output streams.
ToolRun tovikhap(const QStringList& args) {
    return RunTool(TOVIKHAP_PATH, args);
}

// The name is appended as given, so callers add ".xml" themselves; "index" is read without an
// extension.
QString demo(const QString& name) {
    return QString(TOVIK_EXAMPLES_DIR) + "/demo/" + name;
}

class AuthoringTool : public ::testing::Test {
  protected:
    // Writes into the fixture's temporary folder and replaces any file of that name. The QFile
    // closes at the end of scope, so the bytes are on disk before the tool reads the returned
    // path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The page as the browser reads it, through the tool's JSON dump.
    QJsonObject compileAndDump(const QString& source, const QStringList& options = {}) {
        // The stream is named after the source's base name, so compiling the same demo twice
        // overwrites the earlier .hap.
        const QString stream = dir.filePath(QFileInfo(source).baseName() + ".hap");
        // Extra options go after "-o OUT", for example {"--offline"}.
        const ToolRun compiled = tovikhap(QStringList({"compile", source, "-o", stream}) + options);
        EXPECT_EQ(compiled.exitCode, 0) << compiled.err.toStdString();
        const ToolRun dumped = tovikhap({"dump", stream});
        EXPECT_EQ(dumped.exitCode, 0) << dumped.err.toStdString();
        // A dump that is not JSON yields an empty object, so later lookups fail in control()
        // rather than stopping the test.
        return QJsonDocument::fromJson(dumped.out).object();
    }
    // Returns the first control with this name; names can repeat, as the three "reason" boxes do.
    // A missing name records a failure and returns an empty object, so the test goes on.
    static QJsonObject control(const QJsonObject& page, const QString& name) {
        for (const QJsonValue& c : page["controls"].toArray())
            if (c.toObject()["name"].toString() == name) return c.toObject();
        ADD_FAILURE() << "no control " << name.toStdString();
        return QJsonObject();
    }
    // Removed with the fixture, together with every source and stream written into it.
    QTemporaryDir dir;
};

TEST_F(AuthoringTool, DemoPagesHoldTheControlsTheirSourcesDescribe) {
    QFile index(demo("index"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // The index file holds the start page's name; trimming drops the line end.
    const QString start = QString::fromUtf8(index.readAll()).trimmed();
    EXPECT_TRUE(QFile::exists(demo(start + ".xml"))) << start.toStdString();

    // Kind and name of every control, in page order.
    const struct {
        const char* page;
        // Pairs of kind number and name, in dump order; an empty name is a control written without
        // one.
        std::vector<std::pair<int, const char*>> controls;
    } pages[] = {
        {"signin",
         {{1, "title"},
          {1, ""},
          {1, ""},
          {3, "operator"},
          {1, ""},
          {3, "password"},
          {2, "signin"},
          {2, "exit"}}},
        // The menu's buttons are listed with its entries.
        {"menu",
         {{1, "title"}, {1, "operator"}, {1, ""}, {10, "main"}, {2, "settings"}, {2, "about"}, {2, "exit"}}},
        {"stockcount",
         {{1, "title"},
          {1, "prompt"},
          {1, ""},
          {243, "location"},
          {1, ""},
          {3, "item"},
          {8, ""},
          {48, "itemsql"},
          {1, "descr"},
          {1, ""},
          {3, "quantity"},
          {242, "damaged"},
          {1, ""},
          {241, "reason"},
          {241, "reason"},
          {241, "reason"},
          {2, "back"},
          {2, "save"}}},
        {"results",
         {{1, "title"},
          {1, "total"},
          {1, ""},
          {1, ""},
          {1, ""},
          {5, "counts"},
          {2, "back"},
          {2, "more"},
          {2, "tally"},
          {2, "help"},
          {20, "head"}}},
        // A dialog page: one holder shows the page's controls.
        {"resultshelp", {{20, "xml_dialog_name"}}},
        // The setting names the page script.
        {"shift", {{8, ""}, {1, "title"}, {1, ""}, {2, "back"}}},
        {"shiftresult", {{1, "title"}, {1, "shift"}, {1, "hour"}, {1, ""}, {2, "back"}}},
        {"tally",
         {{8, ""},
          {1, "title"},
          {1, "prompt"},
          {1, ""},
          {3, "qty"},
          {1, ""},
          {1, "total"},
          {1, "entries"},
          {2, "add"},
          {2, "clear"},
          {2, "back"}}},
    };
    // A size mismatch ends the whole test, so the per-index loop never reads past the shorter
    // list.
    for (const auto& p : pages) {
        const QJsonObject doc = compileAndDump(demo(QString(p.page) + ".xml"));
        EXPECT_EQ(doc["page"].toObject()["name"].toString(), p.page);
        const QJsonArray controls = doc["controls"].toArray();
        ASSERT_EQ(controls.size(), static_cast<int>(p.controls.size())) << p.page;
        for (int i = 0; i < controls.size(); ++i) {
            // The page and index go into the message, so a failure points at one control.
            EXPECT_EQ(controls[i].toObject()["kind"].toInt(), p.controls[i].first) << p.page << " " << i;
            EXPECT_EQ(controls[i].toObject()["name"].toString(), p.controls[i].second) << p.page << " " << i;
        }
    }

    // Compiles signin again for its detailed checks, writing over the same signin.hap.
    const QJsonObject signin = compileAndDump(demo("signin.xml"));
    EXPECT_EQ(signin["page"].toObject()["backColor"].toString(), "0x00F8F6F4");
    EXPECT_EQ(control(signin, "password")["inputType"].toInt(), 2);
    // Commits name the form the server stores them as.
    EXPECT_EQ(control(signin, "signin")["url"].toString(), "menu?_form=signin");
    EXPECT_EQ(control(signin, "signin")["caption"].toString(), "Sign in");

    // Only the menu control is kept; its items and their buttons are checked below.
    const QJsonObject menu = control(compileAndDump(demo("menu.xml")), "main");
    EXPECT_EQ(menu["numbering"].toInt(), 2);
    const QJsonArray items = menu["items"].toArray();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].toObject()["target"].toString(), "stockcount");
    EXPECT_EQ(items[2].toObject()["target"].toString(), "shift");
    EXPECT_EQ(items[1].toObject()["caption"].toString(),
              "Counted items${#each counts 1 mine} (${#count counts mine})${#end}");
    // Numbered entries, one line apart, chosen by the keys 1 to 4.
    for (int i = 0; i < items.size(); ++i) {
        // Item i gets hot key i+1 and sits two rows below the one before it, starting at the
        // menu's row: with the menu at row r, the third item sits at row r+4.
        const QJsonObject button = items[i].toObject()["button"].toObject();
        EXPECT_EQ(button["hotKey"].toString(), QString::number(i + 1)) << i;
        EXPECT_EQ(button["row"].toInt(), menu["row"].toInt() + 2 * i) << i;
        EXPECT_EQ(button["col"].toInt(), 3) << i;
        EXPECT_TRUE(button["caption"].toString().startsWith(QString::number(i + 1) + ".")) << i;
    }

    const QJsonObject count = compileAndDump(demo("stockcount.xml"));
    EXPECT_EQ(control(count, "item")["maxLength"].toInt(), 13);
    EXPECT_EQ(control(count, "quantity")["maxLength"].toInt(), 5);
    EXPECT_EQ(control(count, "quantity")["value"].toString(), "0");
    EXPECT_EQ(control(count, "damaged")["groupName"].toString(), "condition");
    EXPECT_EQ(control(count, "damaged")["key"].toString(), "damaged");
    // The shelf is chosen from a list whose choice is kept for the next count.
    const QJsonObject location = control(count, "location");
    // The list sends its choice as "location"; keep and defaultIndex "=location.key" bring the
    // last choice back.
    EXPECT_EQ(location["param"].toString(), "location");
    EXPECT_TRUE(location["keep"].toBool());
    EXPECT_EQ(location["defaultIndex"].toString(), "=location.key");
    EXPECT_EQ(location["items"].toString(), "A-01:A-01;A-02:A-02;B-07:B-07;C-12:C-12");
    // The reasons form one group, each sent under the one name with its own key.
    QStringList reasons;
    // Walks the whole array because control() returns only the first "reason"; the keys must come
    // in page order.
    for (const QJsonValue& value : count["controls"].toArray()) {
        const QJsonObject c = value.toObject();
        if (c["name"].toString() != "reason") continue;
        EXPECT_EQ(c["groupName"].toString(), "reason");
        reasons << c["key"].toString();
    }
    EXPECT_EQ(reasons, QStringList({"dent", "wet", "torn"}));
    EXPECT_EQ(control(count, "save")["url"].toString(), "results?_form=counts");

    // As written, before the server fills it: the list holds its pattern and its empty case.
    const QJsonObject results = compileAndDump(demo("results.xml"));
    // The dump shows the list as written: a pattern option and the empty-case option, with no
    // server data filled in.
    const QJsonArray options = control(results, "counts")["options"].toArray();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].toObject()["value"].toString(), "stockcount?item=${item|max:13|url}");
    EXPECT_EQ(options[1].toObject()["caption"].toString(), "Nothing counted yet");
    EXPECT_EQ(control(results, "counts")["visibleRows"].toInt(), 2);  // no more lines than options
    // The head bar: a sub-page shown as a bar, the page's last, holding the bar's text.
    const QJsonObject head = control(results, "head");
    // The sub-page is named "head", one row high, with dialogKind 5, the same dialog kind the
    // hand-written stream's head record uses.
    EXPECT_EQ(head["subpage"].toString(), "head");
    EXPECT_EQ(head["heightRows"].toInt(), 1);
    EXPECT_EQ(head["dialogKind"].toInt(), 5);
    EXPECT_EQ(head["controls"].toArray().size(), 1);
    // The help page is compiled on its own; its one holder carries four controls.
    const QJsonObject help = compileAndDump(demo("resultshelp.xml"));
    // Kind 2 is the value the dialog page of the stream tests writes as well.
    EXPECT_EQ(help["page"].toObject()["kind"].toInt(), 2);
    EXPECT_EQ(control(help, "xml_dialog_name")["controls"].toArray().size(), 4);
}

// A page's message, hint and menu read back as written, the menu's entries with the buttons the
// browser makes of them.
TEST_F(AuthoringTool, MessagesHintsAndMenusReadBackAsWritten) {
    const QJsonObject page = compileAndDump(
        write("kinds.xml",
              "<page name=\"kinds\">\n"
              "  <hint name=\"beep\" signal=\"17\" on=\"2\" off=\"1\" repeat=\"3\" sound=\"ok.wav\"/>\n"
              "  <menu name=\"m\" row=\"4\" numbering=\"3\">\n"
              "    <item link=\"a\" caption=\"Alpha\" col=\"2\"/>\n"
              "    <item key=\"k\" link=\"b\" caption=\"Beta\" row=\"7\"/>\n"
              "  </menu>\n"
              "  <message name=\"msg\" text=\"Page not found: x\"/>\n"
              "</page>\n"));
    // Every hint attribute comes back as a number, apart from the sound file.
    const QJsonObject hint = control(page, "beep");
    EXPECT_EQ(hint["signal"].toInt(), 17);
    EXPECT_EQ(hint["on"].toInt(), 2);
    EXPECT_EQ(hint["off"].toInt(), 1);
    EXPECT_EQ(hint["repeat"].toInt(), 3);
    EXPECT_EQ(hint["sound"].toString(), "ok.wav");
    EXPECT_EQ(control(page, "msg")["text"].toString(), "Page not found: x");
    const QJsonArray items = control(page, "m")["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    // The first item gives only col and the second gives a key and a row. The expected places,
    // keys and numbered captions are what the browser's buttons show.
    const struct {
        int col, row;
        const char* key;
        const char* caption;
    } buttons[] = {{2, 4, "@01", "1.Alpha"}, {1, 11, "k", "2.Beta"}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject button = items[i].toObject()["button"].toObject();
        EXPECT_EQ(button["col"].toInt(), buttons[i].col) << i;
        EXPECT_EQ(button["row"].toInt(), buttons[i].row) << i;
        EXPECT_EQ(button["hotKey"].toString(), buttons[i].key) << i;
        EXPECT_EQ(button["caption"].toString(), buttons[i].caption) << i;
        EXPECT_EQ(button["widthCells"].toInt(), 7) << i;  // "1.Alpha"
    }
    // The buttons are listed with the menu only.
    EXPECT_EQ(page["controls"].toArray().size(), 3);
}

// Every frame the guide shows draws something: a fill style that paints (1 solid, 2 bordered)
// and a size that is not zero both ways.
TEST_F(AuthoringTool, TheGuidesFramesDrawWhatTheySay) {
    QFile file(TOVIK_DOCS_DIR "/authoring.md");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    int frames = 0;
    // Visits every "```xml" fence; searching again from at + 1 moves past the fence just found.
    for (int at = guide.indexOf("```xml\n"); at >= 0; at = guide.indexOf("```xml\n", at + 1)) {
        // 7 is the length of "```xml\n", so start is the first character of the example.
        const int start = at + 7;
        // The example ends at the next fence; if none follows, indexOf gives -1 and mid takes the
        // rest of the guide.
        QString xml = guide.mid(start, guide.indexOf("```", start) - start);
        if (!xml.contains("<frame")) continue;
        // Fragments without a page element are wrapped so the compiler sees a page root.
        if (!xml.contains("<page")) xml = "<page>" + xml + "</page>";
        // The fence's offset goes into the file name, so each example gets its own source and
        // stream.
        const QJsonObject page = compileAndDump(write(QString("frame%1.xml").arg(at), xml.toUtf8()));
        for (const QJsonValue& value : page["controls"].toArray()) {
            const QJsonObject c = value.toObject();
            if (c["kindName"].toString() != "frame") continue;
            ++frames;
            const int fill = c["fill"].toInt();
            EXPECT_TRUE(fill == 1 || fill == 2) << xml.toStdString();
            EXPECT_TRUE(c["widthCells"].toInt() > 0 || c["heightRows"].toInt() > 0) << xml.toStdString();
        }
    }
    // Makes sure the guide has at least one frame example to check.
    EXPECT_GT(frames, 0);
}

// A check-box group's limits travel from the source to the browser's boxes; texts that are not
// numbers from 0 to 999 state no limit, and a list check box leaves them unread.
TEST_F(AuthoringTool, CheckBoxGroupLimitsReachTheBoxes) {
    const QJsonObject page = compileAndDump(write(
        "limits.xml",
        "<page>\n"
        "  <checkbox name=\"a\" group=\"g\" key=\"a\" caption=\"A\" min-checked=\"1\" max-checked=\"2\"/>\n"
        "  <checkbox name=\"b\" group=\"g\" key=\"b\" caption=\"B\" min-checked=\"x\" "
        "max-checked=\"1000\"/>\n"
        "  <checkbox name=\"c\" group=\"g\" key=\"c\" caption=\"C\"/>\n"
        "  <checkbox name=\"d\" flags=\"2\" group=\"l\" options=\"A:a\" min-checked=\"1\"/>\n"
        "</page>\n"));
    // Expected limits for each box, with -1 for none: b's "x" is not a number and 1000 is past
    // 999, c gives no limits, and d is a list check box (flags 2) whose limit is not read.
    const struct {
        const char* name;
        int minimum, maximum;
    } boxes[] = {{"a", 1, 2}, {"b", -1, -1}, {"c", -1, -1}, {"d", -1, -1}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.name);
        EXPECT_EQ(control(page, box.name)["minChecked"].toInt(), box.minimum);
        EXPECT_EQ(control(page, box.name)["maxChecked"].toInt(), box.maximum);
    }
}

TEST_F(AuthoringTool, DecompiledPageCompilesToTheSameFile) {
    const QString first = dir.filePath("first.hap");
    ASSERT_EQ(tovikhap({"compile", demo("stockcount.xml"), "-o", first}).exitCode, 0);
    const ToolRun source = tovikhap({"decompile", first});
    ASSERT_EQ(source.exitCode, 0) << source.err.toStdString();
    const QString second = dir.filePath("second.hap");
    ASSERT_EQ(tovikhap({"compile", write("again.xml", source.out), "-o", second}).exitCode, 0);
    QFile a(first), b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(AuthoringTool, ErrorsNameTheFileAndPlace) {
    const QString bad = write("bad.xml", "<page>\n  <txt/>\n</page>\n");
    const QString out = dir.filePath("out.hap");
    const ToolRun compiled = tovikhap({"compile", bad, "-o", out});
    EXPECT_EQ(compiled.exitCode, 1);
    EXPECT_TRUE(compiled.err.startsWith((bad + ":2:3: unknown element <txt> in <page>").toUtf8()))
        << compiled.err.toStdString();
    // A failed compile leaves no output file.
    EXPECT_FALSE(QFile::exists(out));

    // A seven-field header takes bytes 0 to 20, so the "<" (60) at offset 21 is read as a record
    // type. The explicit length 22 keeps the NUL bytes in the array.
    const QString badStream =
        write("bad.hap", QByteArray("p\r\n\x00\x01\r\n\r\n\r\n\x01\x00\x00\r\n\r\n\x00\r\n<", 22));
    const ToolRun decompiled = tovikhap({"decompile", badStream});
    EXPECT_EQ(decompiled.exitCode, 1);
    EXPECT_EQ(decompiled.err.toStdString(),
              (badStream + ": byte 21: record type 60 is not one a page can hold\n").toStdString());

    // An unknown code page counts as wrong use and exits with 2, while a refused stream exits with
    // 1.
    EXPECT_EQ(tovikhap({"decompile", "--codepage", "12", badStream}).exitCode, 2);
}

// Wrong use says what is wrong and shows the usage of that command once.
TEST_F(AuthoringTool, WrongUseSaysWhatIsMissingAndTheUsageOnce) {
    const QString page = write("p.xml", "<page/>");
    const struct {
        QStringList args;
        const char* says;
        const char* usage;
    } cases[] = {
        {{"compile", page},
         "tovikhap: name the page stream to write with -o OUT.hap",
         "usage: tovikhap compile"},
        {{"compile", "-o", dir.filePath("o.hap")},
         "tovikhap: name the page source to compile",
         "usage: tovikhap compile"},
        {{"compile", page, "-o"}, "tovikhap: -o needs the name", "usage: tovikhap compile"},
        {{"compile", page, "-o", "a.hap", "--fast"},
         "tovikhap: unknown option --fast",
         "usage: tovikhap compile"},
        {{"compile", page, page, "-o", "a.hap"}, "is a second one", "usage: tovikhap compile"},
        {{"decompile"}, "tovikhap: name the page stream to decompile", "usage: tovikhap decompile"},
        {{"decompile", "--codepage", "12", page}, "--codepage needs one of", "usage: tovikhap decompile"},
    };
    // Every case must exit with 2, write one usage line for its command and write nothing to
    // standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = tovikhap(c.args);
        EXPECT_EQ(run.exitCode, 2);
        const QString err = QString::fromUtf8(run.err);
        // Some cases give only the middle of their message, so contains is enough.
        EXPECT_TRUE(err.startsWith(c.says) || err.contains(c.says)) << err.toStdString();
        // Exactly one "usage:" line, so the usage is not printed twice.
        EXPECT_EQ(err.count("usage:"), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.usage)) << err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// Warnings name the place and leave the page compiled.
TEST_F(AuthoringTool, WarningsLeaveThePageCompiled) {
    const QString source =
        write("w.xml", "<page>\n  <button name=\"b\" action=\"onclik({=a}=1)\"/>\n</page>\n");
    const QString out = dir.filePath("w.hap");
    const ToolRun run = tovikhap({"compile", source, "-o", out});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(
        run.err.startsWith((source + ":2:20: warning: the action text of <button>: \"onclik\" is not a "
                                     "word of action texts (did you mean \"onclick\"?)")
                               .toUtf8()))
        << run.err.toStdString();
    // Standard error holds that warning as its only line.
    EXPECT_EQ(run.err.count('\n'), 1);
    // The warning does not stop the stream from being written.
    EXPECT_TRUE(QFile::exists(out));
}

// The cached copy of a page leaves the server's placeholders out: lists whole, with their entry
// for "no submission"; the rest of the page stays as written.
TEST_F(AuthoringTool, OfflineCopiesLeaveThePlaceholdersOut) {
    const QJsonObject page = [&] {
        const QString stream = dir.filePath("menu.hap");
        // --offline comes before the source here; compileAndDump puts its options after -o.
        const ToolRun compiled = tovikhap({"compile", "--offline", demo("menu.xml"), "-o", stream});
        EXPECT_EQ(compiled.exitCode, 0) << compiled.err.toStdString();
        // The offline menu compiles with an empty standard error, so no warnings at all.
        EXPECT_TRUE(compiled.err.isEmpty()) << compiled.err.toStdString();
        return QJsonDocument::fromJson(tovikhap({"dump", stream}).out).object();
    }();
    // The operator's text comes out empty, and the item caption keeps only the text outside its
    // #each … #end block.
    EXPECT_EQ(control(page, "operator")["text"].toString(), "");
    EXPECT_EQ(control(page, "main")["items"].toArray()[1].toObject()["caption"].toString(), "Counted items");
    // No "${" remains anywhere in the dumped page.
    EXPECT_FALSE(QJsonDocument(page).toJson().contains("${")) << QJsonDocument(page).toJson().toStdString();
    EXPECT_FALSE(QJsonDocument(page).toJson().contains("Not signed in"));
    // Online the server fills them; the page's action shows the operator the browser knows.
    EXPECT_TRUE(
        page["page"].toObject()["action"].toString().contains("{operator.value}=Operator: {=operator}"));

    const QJsonObject filled =
        compileAndDump(write("forms.xml",
                             "<page name=\"p\">\n"
                             "  <text name=\"a\" text=\"Item ${item|max:13} at $${x} ${@time}\"/>\n"
                             "  <select name=\"s\" link=\"x\">\n"
                             "    <option caption=\"first\"/>\n"
                             "    <!-- ${#each counts mine} -->\n"
                             "    <option caption=\"${item}\"/>\n"
                             "    <!-- ${#else} -->\n"
                             "    <option caption=\"Nothing counted yet\"/>\n"
                             "    <!-- ${#end} -->\n"
                             "  </select>\n"
                             "  <text name=\"open\" text=\"${not closed\"/>\n"
                             "</page>\n"),
                       {"--offline"});
    // Traced: "${item|max:13}" and "${@time}" vanish and "$${x}" leaves a literal "${x}", so the
    // text becomes "Item  at ${x} " with its spaces kept.
    EXPECT_EQ(control(filled, "a")["text"].toString(), "Item  at ${x} ");
    const QJsonArray options = control(filled, "s")["options"].toArray();
    // Only the option before #each remains; the repeated option and the #else option are both
    // dropped.
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options[0].toObject()["caption"].toString(), "first");
    // An unclosed "${" is not a placeholder and stays as written.
    EXPECT_EQ(control(filled, "open")["text"].toString(), "${not closed");
}

// The guide's first application as it stands: an index naming the first page, two pages that
// link to each other.
TEST_F(AuthoringTool, TheGuidesFirstApplicationIsComplete) {
    QFile file(TOVIK_DOCS_DIR "/authoring.md");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    // Finds the bold title **`hello/name`** and returns the body of the first fenced block after
    // it, whatever its language tag.
    auto block = [&](const QString& name) {
        const int title = guide.indexOf("**`hello/" + name + "`**");
        EXPECT_GE(title, 0) << name.toStdString();
        const int open = guide.indexOf(QRegularExpression("```[a-z]*\n"), title);
        // Skips past the fence line itself.
        const int start = guide.indexOf('\n', open) + 1;
        return guide.mid(start, guide.indexOf("```", start) - start);
    };
    // The index block names the first page.
    const QString start = block("index").trimmed();
    EXPECT_EQ(start, "start");
    const QJsonObject first = compileAndDump(write(start + ".xml", block(start + ".xml").toUtf8()));
    EXPECT_EQ(first["page"].toObject()["name"].toString(), start);
    // The first page's "next" link names the second page, whose source block is looked up under
    // that name.
    const QString next = control(first, "next")["url"].toString();
    const QJsonObject second = compileAndDump(write(next + ".xml", block(next + ".xml").toUtf8()));
    // The second page's "back" link returns to the first page.
    EXPECT_EQ(control(second, "back")["url"].toString(), start);
}

}  // namespace
