// The demo application and the guide's first application in the running browser against the
// reference page server, as an author and an operator meet them: the guide's pages run as written,
// the demo's pages keep their controls apart, the stock count runs its script without an error on
// every visit, the cached menu shows what the browser knows, and the counted items line up.

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <mutex>

#include "controls/controlselect.h"
#include "e2efixture.h"
#include "support/toolrun.h"

namespace {

// What the program says through Qt's message handler while an object of this class lives.
class MessageCatcher {
  public:
    MessageCatcher() { previous_ = qInstallMessageHandler(&MessageCatcher::Handle); }
    ~MessageCatcher() { qInstallMessageHandler(previous_); }
    static std::vector<std::string> Said(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(text.toStdString());
        }
        if (previous_) previous_(type, context, text);
    }
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::mutex mutex_;
    static inline std::vector<std::string> lines_;
};

QString guideText() {
    QFile file(QStringLiteral(TOVIK_DOCS_DIR "/authoring.md"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// The code block that follows the guide's caption "**`hello/NAME`**".
std::string guideFile(const QString& guide, const QString& name) {
    const int title = guide.indexOf("**`hello/" + name + "`**");
    EXPECT_GE(title, 0) << name.toStdString();
    const int start = guide.indexOf('\n', guide.indexOf(QRegularExpression("```[a-z]*\n"), title)) + 1;
    return guide.mid(start, guide.indexOf("```", start) - start).toStdString();
}

class DemoEndToEnd : public EndToEnd {
  protected:
    static std::string Shown(const std::string& name) {
        auto* text = dynamic_cast<CControlText*>(Named(name));
        return text ? text->displayText.toStdString() : "<no text " + name + ">";
    }

    // Visible windows of the page on show, with their names (kind when unnamed).
    static std::vector<std::pair<std::string, QRect>> Placed() {
        std::vector<std::pair<std::string, QRect>> placed;
        CTovikPage* page = CTovikPage::Current();
        for (CControl* control : page ? page->Added() : std::vector<CControl*>{}) {
            QWidget* window = control->GetHwnd();
            if (!window || !window->isVisible() || window->width() == 0 || window->height() == 0) continue;
            const std::string what =
                control->name.empty() ? "kind " + std::to_string(control->kind) : control->name;
            placed.emplace_back(what, window->geometry());
        }
        return placed;
    }
};

// The two pages of "A first application", their index and nothing else, served as the guide says:
// the first page comes from the index, its button asks for the second, whose button comes back.
TEST_F(DemoEndToEnd, TheGuidesFirstApplicationRunsAsWritten) {
    const QString guide = guideText();
    const std::string first = guideFile(guide, "index");
    server.Write("index", first);
    const QString start = QString::fromStdString(first).trimmed();
    server.Write(start + ".xml", guideFile(guide, start + ".xml"));
    server.Write("second.xml", guideFile(guide, "second.xml"));
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage(start.toStdString()));
    Press("next");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "second");
    ASSERT_TRUE(WaitForPage("second"));
    Press("back");
    EXPECT_EQ(server.NextRequest()["link"].toString(), start);
    ASSERT_TRUE(WaitForPage(start.toStdString()));
    EXPECT_TRUE(asked.empty());
}

// Every page of the demo, as the server fills it: no two controls overlap, and fields, lists and
// buttons keep a gap between them, so that their frames never touch.
TEST_F(DemoEndToEnd, TheDemoPagesKeepTheirControlsApart) {
    // Rows of half a line, as the browser has them by default.
    configure = [](Config& config) { config.SetNumber(cfg::HalfRowMode, 1); };
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("menu"));
    for (const char* name : {"signin", "menu", "stockcount", "results", "tally", "shiftresult"}) {
        SCOPED_TRACE(name);
        if (CTovikPage::Current()->name != name) {
            Navigate(name);
            server.NextRequest();
            ASSERT_TRUE(WaitForPage(name));
        }
        const auto placed = Placed();
        ASSERT_GE(placed.size(), 3u);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                const QRect& a = placed[i].second;
                const QRect& b = placed[j].second;
                EXPECT_FALSE(a.intersects(b)) << placed[i].first << " and " << placed[j].first << " overlap";
            }
        }
        // Framed controls: at least 4 pixels between any two (the buttons of a menu form one block).
        CTovikPage* page = CTovikPage::Current();
        std::vector<std::pair<std::string, QRect>> framed;
        for (CControl* control : page->Added()) {
            auto* button = dynamic_cast<CControlButton*>(control);
            const bool hasFrame = (button && !button->ownerMenu) || control->kind == kKindInput ||
                                  control->kind == kKindSelect || control->kind == kKindComboBox;
            QWidget* window = control->GetHwnd();
            if (hasFrame && window && window->isVisible())
                framed.emplace_back(control->name, window->geometry());
        }
        for (std::size_t i = 0; i < framed.size(); ++i)
            for (std::size_t j = i + 1; j < framed.size(); ++j)
                EXPECT_FALSE(framed[i]
                                 .second.adjusted(-2, -2, 2, 2)
                                 .intersects(framed[j].second.adjusted(-2, -2, 2, 2)))
                    << framed[i].first << " and " << framed[j].first << " touch";
    }
}

// The stock count's script loads the items on the first visit and, on every later one, finds them
// there: no failing statement, so no database error in the program's messages.
TEST_F(DemoEndToEnd, TheStockCountScriptRunsWithoutAnErrorOnEveryVisit) {
    const QString cache = home.Path() + "/Cache/";
    ASSERT_TRUE(QDir().mkpath(cache));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOVIK_EXAMPLES_DIR "/demo/scripts/items.js"), cache + "items.js"));
    MessageCatcher messages;
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    for (int visit = 2; visit <= 3; ++visit) {
        Navigate("menu");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("menu"));
        Navigate("stockcount");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("stockcount")) << visit;
    }
    // The items are there: a code typed finds its description.
    auto* item = dynamic_cast<CControlInput*>(Named("item"));
    ASSERT_NE(item, nullptr);
    CTovikPage::Current()->SetFocusTo(item);
    QTest::keyClicks(item->Editor(), "4000000010005");
    QTest::keyClick(item->Editor(), Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([] { return Shown("descr") == "Paint brush, fine"; })) << Shown("descr");
    EXPECT_TRUE(MessageCatcher::Said("JSSQLUTIL").empty()) << MessageCatcher::Said("JSSQLUTIL").front();
    EXPECT_TRUE(MessageCatcher::Said("JS Error").empty());
    EXPECT_TRUE(asked.empty());
}

// Signed in, the menu names the operator; its cached copy, made as scripts/demo makes it, shows
// the same from the browser's variable and no text of the server's placeholders. The counted
// items below line up with their headings, one character a column.
TEST_F(DemoEndToEnd, TheCachedMenuShowsWhatTheBrowserKnows) {
    ServeDemo();
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("signin"));
    window->activateWindow();
    auto* operatorField = dynamic_cast<CControlInput*>(Named("operator"));
    auto* password = dynamic_cast<CControlInput*>(Named("password"));
    ASSERT_TRUE(operatorField && password);
    operatorField->SetEditText("alice");
    password->SetEditText("secret");
    Press("signin");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "menu");
    ASSERT_TRUE(WaitForPage("menu"));
    EXPECT_EQ(Shown("operator"), "Operator: alice");

    const QString cache = home.Path() + "/Cache";
    ASSERT_TRUE(QDir().mkpath(cache));
    const ToolRun compiled =
        RunTool(TOVIKHAP_PATH,
                {"compile", "--offline", TOVIK_EXAMPLES_DIR "/demo/menu.xml", "-o", cache + "/menu.hap"});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err.toStdString();

    // The counted items, online: headings and list on the same columns.
    Navigate("results");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("results"));
    auto* list = dynamic_cast<CControlSelect*>(Named("counts"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count(), 0);
    const QFont font = list->item(0)->font();
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << font.family().toStdString();
    std::vector<int> headings;  // x of the texts at columns 2 and 11
    for (CControl* control : CTovikPage::Current()->Added()) {
        auto* text = dynamic_cast<CControlText*>(control);
        if (text && (text->displayText == "Location" || text->displayText == "Item"))
            headings.push_back(text->x());
    }
    ASSERT_EQ(headings.size(), 2u);
    const qreal column = (headings[1] - headings[0]) / 9.0;
    const QFontMetricsF metrics(font);
    for (const char* sample : {"iiiiiiiii", "WWWWWWWWW", "A-01     "})
        EXPECT_NEAR(metrics.horizontalAdvance(QString::fromLatin1(sample)), 9 * column, 1.5) << sample;
    EXPECT_EQ(list->x(), headings[0]);

    // Offline: the cached menu.
    Navigate("file://menu");
    ASSERT_TRUE(WaitForPage("menu"));
    EXPECT_EQ(Shown("operator"), "Operator: alice");
    CControlButton* counted = MenuEntry(2);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->caption.toStdString(), "2.Counted items");
    for (CControl* control : CTovikPage::Current()->Added()) {
        const QString shown = QString::fromStdString(control->WindowText());
        EXPECT_FALSE(shown.contains("${") || shown.contains("Not signed in") || shown.contains("()"))
            << control->name << ": " << shown.toStdString();
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
