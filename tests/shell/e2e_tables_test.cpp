// The local data of the running browser against the reference page server: a typed value that would
// split a table line is refused with a box and the table kept, and a page never reads the query
// result of the page before it.

#include "e2efixture.h"

namespace {

std::string fileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

TEST_F(EndToEnd, ATypedValueThatWouldSplitATableLineIsRefusedWithABox) {
    server.Write("entry.xml",
                 "<page name=\"entry\" background=\"#FFFFFF\">\n"
                 "  <input name=\"code\" col=\"2\" row=\"1\" width=\"10\"/>\n"
                 "  <input name=\"qty\" col=\"2\" row=\"2\" width=\"10\"/>\n"
                 "  <dataop operation=\"3\" separator=\",\" file=\"log.txt\" keys=\"code,qty\"\n"
                 "          key-values=\"{code},{qty}\" extra=\"save\"/>\n"
                 "  <button name=\"store\" col=\"2\" row=\"4\" width=\"8\" caption=\"Store\"\n"
                 "          action=\"onclick({save.execute})\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    Navigate("entry");
    ASSERT_TRUE(WaitForPage("entry"));
    const QString table = home.Path() + "/Cache/log.txt";
    auto* code = dynamic_cast<CControlInput*>(Named("code"));
    auto* qty = dynamic_cast<CControlInput*>(Named("qty"));
    ASSERT_TRUE(code && qty);

    code->SetWindowText("A1:B2");  // a colon would make two records
    qty->SetWindowText("5");
    answers = {QMessageBox::Ok};
    Press("store");
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_EQ(asked[0].title, "Data error");
    EXPECT_EQ(fileText(table), "<missing>");

    code->SetWindowText("A1");
    pageaction::RunActionText(CTovikPage::Current(), nullptr, "onclick({save.execute})", 7);
    EXPECT_TRUE(WaitUntil([&] { return fileText(table) != "<missing>"; }));
    EXPECT_EQ(fileText(table), "code,qty\r\nA1,5\r\n");
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EndToEnd, APageNeverReadsTheQueryResultOfThePageBeforeIt) {
    server.Write("lookup.xml",
                 "<page name=\"lookup\" background=\"#FFFFFF\">\n"
                 "  <sql name=\"q\" id=\"item\" statement=\"SELECT 'Bolt' AS v\" params=\"\"/>\n"
                 "  <button name=\"run\" col=\"2\" row=\"3\" width=\"8\" caption=\"Run\" "
                 "action=\"onclick({q.execute})\"/>\n"
                 "</page>\n");
    server.Write(
        "shown.xml",
        "<page name=\"shown\" background=\"#FFFFFF\">\n"
        "  <text name=\"seen\" col=\"2\" row=\"1\" width=\"10\" text=\"none\" value=\"=sql:item.v:1\"/>\n"
        "</page>\n");
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    Navigate("lookup");
    ASSERT_TRUE(WaitForPage("lookup"));
    Press("run");
    ASSERT_TRUE(WaitUntil(
        [] { return pageaction::ResolveOnPage(CTovikPage::Current(), "=sql:item.v:1") == "Bolt"; }));
    Navigate("shown");
    ASSERT_TRUE(WaitForPage("shown"));
    EXPECT_NE(Named("seen")->WindowText(), "Bolt");
}

TEST_F(EndToEnd, TemporaryFilesOfWritesThatAKillCutShortGoAtStart) {
    const QString cache = home.Path() + "/Cache/";
    ASSERT_TRUE(QDir().mkpath(cache + "tables"));
    for (const char* name : {"stock.txt", "stock.txt.tmp.Ab12Cd", "tables/qty.das.tmp.x9Y8z7"}) {
        QFile file(cache + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("code,qty\r\n");
    }
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    EXPECT_TRUE(QFile::exists(cache + "stock.txt"));
    EXPECT_FALSE(QFile::exists(cache + "stock.txt.tmp.Ab12Cd"));
    EXPECT_FALSE(QFile::exists(cache + "tables/qty.das.tmp.x9Y8z7"));
}

}  // namespace
