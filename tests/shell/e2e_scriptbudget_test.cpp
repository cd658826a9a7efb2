// Page scripts over their budget in the running browser against the reference server: a button's
// listener that never ends is stopped with a box that names the cause, and the page goes on.

#include "e2efixture.h"

namespace {

class ScriptBudgetEndToEnd : public EndToEnd {
  protected:
    void TearDown() override {
        EndToEnd::TearDown();
        scripthost::SetMessageSink(nullptr);
    }
};

TEST_F(ScriptBudgetEndToEnd, ARunawayListenerIsStoppedAndThePageStaysUsable) {
    server.Write("spin.xml",
                 "<page name=\"spin\" background=\"#FFFFFF\">\n"
                 "  <setting key=\"ScriptFile\" value=\"spin.js\"/>\n"
                 "  <button name=\"spin\" col=\"2\" row=\"1\" width=\"8\" caption=\"Spin\"/>\n"
                 "  <button name=\"count\" col=\"2\" row=\"3\" width=\"8\" caption=\"Count\"/>\n"
                 "  <button name=\"next\" col=\"2\" row=\"5\" width=\"8\" caption=\"Next\" link=\"page2\"/>\n"
                 "</page>\n");
    ASSERT_TRUE(QDir().mkpath(home.Path() + "/Cache"));
    {
        QFile script(home.Path() + "/Cache/spin.js");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "var counted = 0;\n"
            "page.findButtonByID('spin').setOnClickListener('spin');\n"
            "page.findButtonByID('count').setOnClickListener('count');\n"
            "function spin() {\n"
            "  try { while (true) {} } catch (e) {}\n"
            "}\n"
            "function count() { counted += 1; page.findButtonByID('count').value = 'Counted ' + counted; "
            "}\n");
    }
    configure = [](Config& config) { config.SetNumber(cfg::ScriptTimeLimit, 1); };
    std::vector<std::string> boxes;
    scripthost::SetMessageSink([&](const QString& text, const QString&) {
        boxes.push_back(text.toStdString());
        return 0;
    });
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    server.NextRequest();
    Navigate("spin");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("spin"));
    window->activateWindow();

    Press("spin");
    ASSERT_TRUE(WaitUntil([&] { return !boxes.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("ran longer than 1 seconds (ScriptTimeLimit)"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("spin.js:5"), std::string::npos) << boxes[0];

    // The page answers as before: another listener runs, and a link leads on.
    Press("count");
    auto* count = dynamic_cast<CControlButton*>(Named("count"));
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return count->caption == QStringLiteral("Counted 1"); }))
        << count->caption.toStdString();
    Press("next");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2") << server.lastLine.toStdString();
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
