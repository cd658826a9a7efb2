// Request addresses that actions build, as the reference server receives them: a value set into a
// button's link by an action stays one parameter value, whatever it holds.

#include "e2efixture.h"

namespace {

TEST_F(EndToEnd, UrlActionValuesArriveAsOneParameterEach) {
    // The page's load action keeps a typed-looking value and builds the link of its Save button
    // from it; the value holds "&", "=", "#", a blank and a double-byte character.
    server.Write("form.xml",
                 "<page name=\"form\" background=\"#FFFFFF\">\n"
                 "  <action>onload({=lot}=x&amp;y=z #7 \xE6\x97\xA5,"
                 "{save.url}=done?lot={=lot}&amp;kind=raw)</action>\n"
                 "  <button name=\"save\" col=\"2\" row=\"3\" width=\"8\" caption=\"Save\" type=\"commit\"\n"
                 "          link=\"start\"/>\n"
                 "</page>\n");
    server.Write("done.xml",
                 "<page name=\"done\" background=\"#FFFFFF\">\n"
                 "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Done\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    Navigate("form");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("form"));

    Press("save");
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "done") << server.lastLine.toStdString();
    const std::map<std::string, std::string> params = PageServer::Params(log);
    EXPECT_EQ(params.count("lot") ? params.at("lot") : "<none>", "x&y=z #7 \xE6\x97\xA5")
        << server.lastLine.toStdString();
    EXPECT_EQ(params.count("kind") ? params.at("kind") : "<none>", "raw");
    EXPECT_EQ(params.count("y"), 0u) << "the value added a parameter";
    ASSERT_TRUE(WaitForPage("done"));
    EXPECT_TRUE(asked.empty());
}

}  // namespace
