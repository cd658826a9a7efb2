// Page scripts in the running browser against the reference server: the demo's tally page, whose
// script keeps a running total through an input's and two buttons' listeners.

#include "e2efixture.h"

namespace {

class ScriptsEndToEnd : public EndToEnd {
  protected:
    // The demo's page scripts wait in the browser's cache folder, as the demo script puts them.
    void PlaceScripts() {
        const QDir scripts(QStringLiteral(TOVIK_EXAMPLES_DIR "/demo/scripts"));
        ASSERT_TRUE(QDir().mkpath(home.Path() + "/Cache"));
        for (const QString& name : scripts.entryList({"*.js"}, QDir::Files)) {
            const QString target = home.Path() + "/Cache/" + name;
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(scripts.filePath(name), target)) << name.toStdString();
        }
    }
    static std::string Shown(const std::string& name) {
        auto* text = dynamic_cast<CControlText*>(Named(name));
        return text ? text->displayText.toStdString() : "<no text " + name + ">";
    }
};

TEST_F(ScriptsEndToEnd, TheTallyPageScriptKeepsARunningTotalWithoutAskingTheServer) {
    ServeDemo();
    PlaceScripts();
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("signin"));
    Navigate("tally");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "tally");
    ASSERT_TRUE(WaitForPage("tally"));
    window->activateWindow();
    ASSERT_TRUE(WaitUntil([] { return Shown("entries") == "Nothing added yet"; })) << Shown("entries");
    auto* quantity = dynamic_cast<CControlInput*>(Named("qty"));
    ASSERT_NE(quantity, nullptr);
    ASSERT_EQ(CTovikPage::Current()->FocusedControl(), quantity);

    // Enter in the field: its edit-finished listener adds and keeps the focus there.
    QTest::keyClicks(quantity->Editor(), "12");
    QTest::keyClick(quantity->Editor(), Qt::Key_Return);
    EXPECT_EQ(Shown("total"), "12");
    EXPECT_EQ(Shown("entries"), "1 entry added");
    EXPECT_EQ(quantity->EditText(), "");
    EXPECT_EQ(CTovikPage::Current()->FocusedControl(), quantity);

    // The Add button's listener takes the place of its link.
    QTest::keyClicks(quantity->Editor(), "95");
    Press("add");
    EXPECT_EQ(Shown("total"), "107");
    EXPECT_EQ(Shown("entries"), "2 entries added");
    // The listener's setFocus moves the focus back to the field once the script has ended.
    EXPECT_TRUE(WaitUntil([&] { return CTovikPage::Current()->FocusedControl() == quantity; }));
    auto* total = dynamic_cast<CControlText*>(Named("total"));
    EXPECT_EQ(total->record.foreColor, scripthost::SwapRedBlue(0xC62828));
    QTest::keyClicks(quantity->Editor(), "x0");
    Press("add");
    EXPECT_EQ(Shown("prompt"), "Type a quantity above 0");
    EXPECT_EQ(Shown("total"), "107");
    Press("clear");
    EXPECT_EQ(Shown("total"), "0");
    ASSERT_EQ(CTovikPage::Current()->name, "tally");

    // A button without a listener still follows its link: the next request is the one it makes.
    Press("back");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "results") << server.lastLine.toStdString();
    ASSERT_TRUE(WaitForPage("results"));
    Press("tally");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "tally");
    ASSERT_TRUE(WaitForPage("tally"));
    // A new visit starts a new total; the wrappers of the first visit came back to the pool.
    ASSERT_TRUE(WaitUntil([] { return Shown("entries") == "Nothing added yet"; }));
    EXPECT_EQ(Shown("total"), "0");
    EXPECT_TRUE(questions.empty());
}

}  // namespace
