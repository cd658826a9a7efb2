// The browser in-process against the reference page server run as a program: the start request
// with its system variables, page switches, and replies that cannot be read.

#include "e2efixture.h"

namespace {

TEST_F(EndToEnd, StartRequestCarriesTheSystemVariablesAndTheStartParameters) {
    server.Start();
    StartBrowser();
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["type"].toInt(), 1);
    EXPECT_EQ(log["link"].toString(), "") << "the start request names no page: the server's index does";
    EXPECT_EQ(log["served"].toString(), "start.xml");
    const std::map<std::string, std::string> expected = {
        {"_si", "E2E#7"}, {"_cv", "0.5.76_fake"}, {"_cp", "65001"}, {"_ui", "10.9.8.7"},
        {"_gi", ""},      {"_ri", "1"},           {"_cl", "r"},     {"tag", "e2e"},
    };
    EXPECT_EQ(PageServer::Params(log), expected) << server.lastLine.toStdString();
    // In the order the server reads them: the system variables, then the start parameters.
    const QByteArray line = server.lastLine;
    int at = -1;
    for (const char* key :
         {"\"_si\"", "\"_cv\"", "\"_cp\"", "\"_ui\"", "\"_gi\"", "\"_ri\"", "\"_cl\"", "\"tag\""}) {
        const int next = line.indexOf(key);
        EXPECT_GT(next, at) << key << " out of order in " << line.toStdString();
        at = next;
    }

    ASSERT_TRUE(WaitForPage("start"));
    CTovikPage* page = CTovikPage::Current();
    EXPECT_EQ(window->View(0)->Page(), page->Canvas());
    ASSERT_EQ(page->texts.size(), 1u);
    EXPECT_TRUE(page->texts[0]->GetHwnd()->isVisible());
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, PageSwitchesAdvanceTheRequestIndexAndReleaseTheOldPage) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const int inUse = CTovikPage::PagesInUse();

    const std::string route[] = {"page2", "start", "page2", "start", "page2"};
    unsigned index = 2;
    for (const std::string& target : route) {
        SCOPED_TRACE("to " + target + ", request " + std::to_string(index));
        CTovikPage* before = CTovikPage::Current();
        Navigate(target);
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["link"].toString().toStdString(), target);
        // Later requests carry the identity and the index only: no version, no start parameters.
        const std::map<std::string, std::string> expected = {
            {"_si", "E2E#7"}, {"_ui", "10.9.8.7"}, {"_gi", ""}, {"_ri", std::to_string(index)}};
        EXPECT_EQ(PageServer::Params(log), expected) << server.lastLine.toStdString();
        ASSERT_TRUE(WaitForPage(target));
        CTovikPage* page = CTovikPage::Current();
        EXPECT_NE(page, before);
        EXPECT_EQ(window->View(0)->Page(), page->Canvas());
        EXPECT_TRUE(page->texts.at(0)->GetHwnd()->isVisible());
        EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "the page before was not released";
        ++index;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, ServerRestartedOnTheSamePortServesTheNextRequest) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const int port = server.Port();
    server.Restart();
    ASSERT_EQ(server.Port(), port);
    // The link closes its connection after each reply, so the next request simply connects again.
    Navigate("page2");
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, UnreadablePageReplyIsReportedAndThePageBeforeStays) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t code;
    };
    pagestreams::Stream afterText = pagestreams::header();
    pagestreams::text(afterText, "read");
    pagestreams::subPage(afterText, "sub");
    pagestreams::text(afterText, "inner");
    const Case cases[] = {
        {"unknown-record", pagestreams::header().type(52).bytes, 0x160312},
        {"no-line-end", "start", 0x160310},
        {"after-controls", afterText.type(13).bytes, 0x160312},
    };
    // The controls of a page the reader gives up go back on the window thread, never the link's.
    std::atomic<int> releasedElsewhere{0};
    QThread* windowThread = QThread::currentThread();
    ControlFactory::SetScriptUnbinder([&](CControl*) {
        if (QThread::currentThread() != windowThread) ++releasedElsewhere;
    });
    struct UnbinderReset {
        ~UnbinderReset() { ControlFactory::SetScriptUnbinder(nullptr); }
    } unbinderReset;
    for (const Case& c : cases) server.Write(QString(c.name) + ".hap", c.bytes);
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    CTovikPage* start = CTovikPage::Current();
    const int inUse = CTovikPage::PagesInUse();

    // A request that failed is not numbered again.
    int lastIndex = 1;
    auto requestIndexOf = [&](const QJsonObject& log) {
        const int index = log["params"].toObject()["_ri"].toString().toInt();
        EXPECT_GT(index, lastIndex) << server.lastLine.toStdString();
        lastIndex = index;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = asked.size();
        answers.push_back(comm::CDlgErrMessage::kClose);
        Navigate(c.name);
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["served"].toString().toStdString(), std::string(c.name) + ".hap");
        requestIndexOf(log);
        ASSERT_TRUE(WaitForDialogs(before + 1)) << "no error dialog was asked";
        const AskedDialog& dialog = asked.back();
        EXPECT_EQ(dialog.type, "comm::CDlgErrMessage");
        EXPECT_EQ(dialog.code, c.code) << std::hex << dialog.code << " " << dialog.shown.toStdString();
        EXPECT_TRUE(dialog.shown.contains(parts.MessageText(c.code))) << dialog.shown.toStdString();
        // The user may try again; without cached pages there is nothing to work on offline.
        EXPECT_TRUE(dialog.retry);
        EXPECT_TRUE(dialog.close);
        EXPECT_FALSE(dialog.batchMode);
        // Closing the dialog leaves the browser as it was.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(CTovikPage::Current(), start);
        EXPECT_EQ(window->View(0)->Page(), start->Canvas());
        EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "the page that failed was not released";
    }
    // And it still goes where it is told.
    Navigate("page2");
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString(), "page2");
    requestIndexOf(log);
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(asked.size(), std::size(cases));
    EXPECT_EQ(releasedElsewhere.load(), 0) << "controls released on the link's thread";
}

// A page with more sub-pages than the pool holds page objects: every sub-page gets a page of its
// own, the page keeps its name and records, and none of its pages is handed out again while it
// is on show.
TEST_F(EndToEnd, PageWithManySubPagesShowsWhole) {
    constexpr int kSubPages = CTovikPage::kPoolSize + 2;
    pagestreams::Stream s = pagestreams::startPage();
    pagestreams::placedText(s, 2, 1, "Many", "title");
    for (int i = 0; i < kSubPages; ++i) {
        pagestreams::subPage(s, "sub" + std::to_string(i));
        pagestreams::text(s, "in" + std::to_string(i));
    }
    s.bytes.replace(0, 5, "many_");  // the page's name
    server.Write("many.hap", s.bytes);
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    const int inUse = CTovikPage::PagesInUse();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Navigate("many");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("many_")) << "shown: " << CTovikPage::Current()->name;
        CTovikPage* page = CTovikPage::Current();
        EXPECT_EQ(window->View(0)->Page(), page->Canvas());
        ASSERT_EQ(page->texts.size(), 1u);
        EXPECT_TRUE(page->texts[0]->GetHwnd()->isVisible());
        ASSERT_EQ(static_cast<int>(page->subPages.size()), kSubPages);
        std::set<CTovikPage*> pages = {page};
        for (int i = 0; i < kSubPages; ++i) {
            auto* holder = static_cast<CControlSubxml*>(page->subPages[i]);
            EXPECT_EQ(holder->subName, "sub" + std::to_string(i));
            auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
            ASSERT_NE(inner, nullptr);
            ASSERT_EQ(inner->texts.size(), 1u);
            EXPECT_EQ(inner->texts[0]->name, "in" + std::to_string(i));
            pages.insert(inner);
        }
        EXPECT_EQ(static_cast<int>(pages.size()), kSubPages + 1) << "one page object serves twice";

        Navigate("start");
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("start"));
        EXPECT_EQ(CTovikPage::PagesInUse(), inUse) << "pages of the page before were kept";
    }
    EXPECT_TRUE(asked.empty());
}

// A page with a head bar shows it above a main view shortened by the bar; a dialog page opens over
// it centred in the popup view with the page out of reach, and once left its kept input is a
// variable on the page under it.
TEST_F(EndToEnd, HeadBarAndDialogPageOverThePage) {
    server.Write("start.xml",
                 "<page name=\"start\" background=\"#FFFFFF\">\n"
                 "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Start\"/>\n"
                 "  <subpage name=\"head\" page=\"head\" dialog=\"5\" width=\"30\" height=\"2\"/>\n"
                 "  <text name=\"brand\" col=\"1\" row=\"1\" text=\"Stock Keeper\"/>\n"
                 "</page>\n");
    server.Write(
        "ask.xml",
        "<page name=\"ask\" kind=\"dialog\" width=\"20\" height=\"6\" background=\"#FFFFFF\">\n"
        "  <text name=\"question\" col=\"2\" row=\"1\" text=\"Lot?\"/>\n"
        "  <input name=\"lot\" col=\"2\" row=\"3\" width=\"10\" param=\"LOT\" keep=\"true\" value=\"L-7\"/>\n"
        "  <subpage name=\"more\" page=\"more\" width=\"20\" height=\"6\"/>\n"
        "  <text name=\"explains\" col=\"2\" row=\"1\" text=\"A lot is a batch.\"/>\n"
        "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    CTovikPage* start = CTovikPage::Current();
    CTovikBrowserView* mainView = window->View(0);
    CTovikBrowserView* popupView = window->View(1);
    CTovikBrowserView* headView = window->View(2);
    perix::Size cell{};
    std::uint8_t gap = 0;
    window->Device()->Font_GetRowSize(1, &cell, &gap);
    ASSERT_GT(cell.cy, 0);

    // The bar: its own view at the top, two rows high, the page below it.
    auto* head = static_cast<CControlSubxml*>(start->FindSubPage("head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(CControlSubxml::BarHolder(false), head);
    EXPECT_TRUE(headView->isVisible());
    EXPECT_EQ(headView->Page(), head->Inner()->Canvas());
    EXPECT_TRUE(head->Inner()->texts.at(0)->GetHwnd()->isVisible());
    const int barHeight = 2 * static_cast<int>(cell.cy);
    EXPECT_EQ(headView->geometry(), QRect(0, 0, window->width(), barHeight));
    EXPECT_EQ(head->Inner()->Canvas()->width(), headView->width()) << "the bar's page does not fill its view";
    EXPECT_EQ(mainView->y(), barHeight);
    const QRect mainArea = mainView->geometry();
    EXPECT_EQ(mainArea.bottom() + 1 + CInfoStatusBar::kDefaultHeight, window->height())
        << "the main view does not reach the status bar";
    EXPECT_EQ(mainView->Page(), start->Canvas());

    // The dialog: centred over the main view, which stays but takes no input.
    Navigate("ask");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("ask"));
    CControlSubxml* dialog = CControlSubxml::OpenHolder();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsDialogHolder());
    EXPECT_EQ(CTovikPage::Current(), dialog->Inner());
    EXPECT_TRUE(popupView->isVisible());
    const QSize size(20 * static_cast<int>(cell.cx), 6 * static_cast<int>(cell.cy));
    EXPECT_EQ(popupView->geometry(), QRect(QPoint(mainArea.x() + (mainArea.width() - size.width()) / 2,
                                                  mainArea.y() + (mainArea.height() - size.height()) / 2),
                                           size));
    EXPECT_EQ(popupView->Page(), dialog->Inner()->Canvas());
    EXPECT_TRUE(mainView->isVisible());
    EXPECT_FALSE(mainView->isEnabled());
    EXPECT_EQ(mainView->Page(), start->Canvas());
    EXPECT_TRUE(headView->isVisible()) << "the bar of the page under the dialog went";

    // A sub-page of the dialog takes the popup view and gives it back when it is left.
    auto* more = static_cast<CControlSubxml*>(dialog->Inner()->FindSubPage("more"));
    ASSERT_NE(more, nullptr);
    more->Open();
    EXPECT_EQ(popupView->Page(), more->Inner()->Canvas());
    more->Leave();
    EXPECT_EQ(CControlSubxml::OpenHolder(), dialog);
    EXPECT_EQ(popupView->Page(), dialog->Inner()->Canvas());
    EXPECT_TRUE(dialog->Inner()->Canvas()->isVisible());
    EXPECT_TRUE(popupView->Framed());
    EXPECT_TRUE(mainView->isVisible());
    EXPECT_FALSE(mainView->isEnabled());

    // Leaving (as a button will): the page under it is current again and reads the kept value.
    dialog->Leave();
    EXPECT_EQ(CTovikPage::Current(), start);
    EXPECT_FALSE(popupView->isVisible());
    EXPECT_TRUE(mainView->isEnabled());
    EXPECT_EQ(pageaction::ResolveOnPage(start, "=LOT"), "L-7");
    EXPECT_EQ(mainView->geometry(), mainArea);

    // The next page has no bar: the main view takes the whole area again.
    Navigate("page2");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("page2"));
    EXPECT_FALSE(headView->isVisible());
    EXPECT_EQ(mainView->y(), 0);
    EXPECT_EQ(mainView->height(), mainArea.height() + barHeight);
    EXPECT_TRUE(asked.empty());
}

// A page of as many texts as a page may hold shows and is painted on screen, windows and all; one
// more text makes the page too large, reported as such while the page before stays.
TEST_F(EndToEnd, PagesOfManyControls) {
    auto texts = [](const std::string& name, std::size_t count) {
        pagestreams::Stream s = pagestreams::startPage();
        for (std::size_t i = 0; i < count; ++i)
            pagestreams::placedText(s, static_cast<int>(1 + (i % 10) * 9),
                                    static_cast<int>(1 + (i / 10) % 250), "T", "t" + std::to_string(i));
        s.bytes.replace(0, 5, name);
        return s.bytes;
    };
    server.Write("full.hap", texts("full_", CTovikParser::kMaxControls));
    server.Write("over.hap", texts("over_", CTovikParser::kMaxControls + 1));
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->resize(400, 300);

    Navigate("full");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("full_"));
    CTovikPage* page = CTovikPage::Current();
    ASSERT_EQ(page->texts.size(), CTovikParser::kMaxControls);
    // What the window shows, from its backing store: the first text's yellow back.
    QWidget* first = page->texts[0]->GetHwnd();
    ASSERT_TRUE(first->isVisible());
    const QPoint at = first->mapTo(window.get(), QPoint(first->width() - 2, first->height() / 2));
    QImage shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
        return !shot.isNull() && shot.rect().contains(at) && QColor(shot.pixel(at)) == QColor(Qt::yellow);
    })) << "the first text was not painted";

    answers = {comm::CDlgErrMessage::kClose};
    Navigate("over");
    server.NextRequest();
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_EQ(asked[0].code, CTovikParser::kPageTooLarge) << std::hex << asked[0].code;
    EXPECT_EQ(CTovikPage::Current(), page) << "the page before stays";
    EXPECT_EQ(window->View(0)->Page(), page->Canvas());
}

// Requests that name a form are kept by the server, and the pages it serves show them: values
// with "&", "=", "#", blanks and double-byte characters arrive intact and cannot add markup.
TEST_F(EndToEnd, PagesShowWhatEarlierRequestsSent) {
    server.Write("list.xml",
                 "<page name=\"list\" background=\"#FFFFFF\">\n"
                 "  <text name=\"who\" col=\"2\" row=\"1\" text=\"Terminal ${_si}\"/>\n"
                 "  <text name=\"items\" col=\"2\" row=\"2\" width=\"28\"\n"
                 "        text=\"${#each counts mine}[${item}]${#else}none${#end}\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    auto shown = [](const char* name) {
        for (CControl* control : CTovikPage::Current()->texts) {
            auto* text = dynamic_cast<CControlText*>(control);
            if (text && text->name == name) return text->displayText;
        }
        ADD_FAILURE() << "no text " << name;
        return QString();
    };
    const struct {
        std::string target;
        QString item;   // the value the server logged
        QString items;  // what the list shows afterwards
    } steps[] = {
        {"list", "", "none"},
        {"list?_form=counts&item=a%26b%3D%22c%22%20%23d", "a&b=\"c\" #d", "[a&b=\"c\" #d]"},
        {"list?_form=counts&item=%E8%A1%A8%3C%2Ftext%3E", QString::fromUtf8("\xE8\xA1\xA8</text>"),
         QString::fromUtf8("[\xE8\xA1\xA8</text>][a&b=\"c\" #d]")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.target);
        Navigate(step.target);
        const QJsonObject log = server.NextRequest();
        EXPECT_EQ(log["params"].toObject()["item"].toString(), step.item);
        EXPECT_FALSE(log.contains("error")) << server.lastLine.toStdString();
        ASSERT_TRUE(WaitForPage("list"));
        ASSERT_TRUE(WaitUntil([&] { return shown("items") == step.items; })) << shown("items").toStdString();
        EXPECT_EQ(shown("who"), "Terminal E2E#7");
        EXPECT_EQ(CTovikPage::Current()->texts.size(), 2u);
    }
    EXPECT_TRUE(asked.empty());
}

// Values that actions set and pages keep travel through Commit and arrive at the server intact;
// the page shows what it kept; a control's action runs when another thread asks for it.
TEST_F(EndToEnd, ActionValuesCommittedArriveIntact) {
    const std::string note = "A&B=C #1 \xE6\x97\xA5\xE6\x9C\xAC";
    server.Write("form.xml",
                 "<page name=\"form\" background=\"#FFFFFF\">\n"
                 "  <action>onload({=note}=A&amp;B=C #1 \xE6\x97\xA5\xE6\x9C\xAC,{ghost.value}=1);"
                 "onload&amp;&amp;strcmp({code},\"A1\")({=seen}={code})</action>\n"
                 "  <text name=\"code\" col=\"2\" row=\"1\" text=\"A1\"/>\n"
                 "  <input name=\"note\" col=\"2\" row=\"3\" width=\"20\" type=\"10\" keep=\"true\" "
                 "value=\"=note\"/>\n"
                 "  <input name=\"qty\" col=\"2\" row=\"5\" width=\"8\" value=\"12 &amp; 3 = %\"/>\n"
                 "</page>\n");
    server.Write("done.xml",
                 "<page name=\"done\" background=\"#FFFFFF\">\n"
                 "  <text name=\"echo\" col=\"2\" row=\"1\" width=\"28\" text=\"?\" value=\"=note\"/>\n"
                 "  <button name=\"tap\" col=\"2\" row=\"3\" width=\"6\" caption=\"Tap\"\n"
                 "          action=\"onclick({=tapped}={echo})\"/>\n"
                 "</page>\n");
    configure = [](Config& config) { config.SetNumber(cfg::ScriptDebug, 1); };
    answers.push_back(QMessageBox::Ok);
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));

    // The load action sets the variables; the part it cannot run is shown in the Script Error box.
    Navigate("form");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("form"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].type, "QMessageBox");
    EXPECT_EQ(asked[0].title, "Script Error");
    std::string value;
    EXPECT_TRUE(pageaction::GetVariable("seen", &value));
    EXPECT_EQ(value, "A1");

    // Commit, as a commit button does: the computed input takes the variable, the other its value.
    CTovikPage::Current()->Commit("done?_form=notes&_si=forged", 0);
    const QJsonObject log = server.NextRequest();
    const std::map<std::string, std::string> params = PageServer::Params(log);
    EXPECT_EQ(params.at("note"), note) << server.lastLine.toStdString();
    EXPECT_EQ(params.at("qty"), "12 & 3 = %");
    EXPECT_EQ(params.at("_form"), "notes");
    EXPECT_EQ(params.at("_si"), "E2E#7");
    int systemIds = 0;
    for (const QJsonValue pair : log["pairs"].toArray())
        if (pair.toArray().at(0).toString() == "_si") ++systemIds;
    EXPECT_EQ(systemIds, 1) << "the system variables go once";
    EXPECT_FALSE(log.contains("error")) << server.lastLine.toStdString();

    // The next page shows the kept value; a control's action runs through UM_RUN_ACTION.
    ASSERT_TRUE(WaitForPage("done"));
    CTovikPage* done = CTovikPage::Current();
    ASSERT_EQ(done->texts.size(), 1u);
    ASSERT_EQ(done->buttons.size(), 1u);
    CControl* echo = done->texts[0];
    CControl* tap = done->buttons[0];
    EXPECT_EQ(echo->WindowText(), note);
    ASSERT_TRUE(PostRunAction(window.get(), tap, 7));
    EXPECT_TRUE(WaitUntil([&] { return pageaction::GetVariable("tapped", &value) && value == note; }));
    EXPECT_EQ(asked.size(), 1u);
}

// Buttons of the real window, pressed with the mouse: one that commits sends the page's values
// and the next page is shown; one whose action text presses another goes through the main
// window's button message; the exit question answered No leaves the page as it was.
TEST_F(EndToEnd, ButtonsCommitPressAndAskThroughTheWindow) {
    server.Write(
        "form.xml",
        "<page name=\"form\" background=\"#FFFFFF\">\n"
        "  <input name=\"qty\" col=\"2\" row=\"1\" width=\"8\" value=\"12 &amp; 3\"/>\n"
        "  <button name=\"save\" col=\"2\" row=\"3\" width=\"8\" caption=\"Save\" type=\"commit\"\n"
        "          link=\"done?_form=counts\"/>\n"
        "  <button name=\"exit\" col=\"12\" row=\"3\" width=\"8\" caption=\"Exit\" type=\"ask-exit\"/>\n"
        "  <button name=\"again\" col=\"2\" row=\"5\" width=\"8\" caption=\"Again\"\n"
        "          action=\"onclick({save.dorequest})\" link=\"start\"/>\n"
        "</page>\n");
    server.Write("done.xml",
                 "<page name=\"done\" background=\"#FFFFFF\">\n"
                 "  <text name=\"said\" col=\"2\" row=\"1\" width=\"20\" text=\"got ${qty}\"/>\n"
                 "  <button name=\"back\" col=\"2\" row=\"3\" width=\"8\" caption=\"Back\" link=\"form\"/>\n"
                 "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));

    // The start page's link button.
    Press("next");
    EXPECT_EQ(server.NextRequest()["link"].toString().section('?', 0, 0), "page2");
    ASSERT_TRUE(WaitForPage("page2"));
    Navigate("form");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("form"));

    // Exit asked and answered No: no request, the same page.
    CTovikPage* form = CTovikPage::Current();
    Press("exit");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Really want to exit the browser?");
    EXPECT_EQ(CTovikPage::Current(), form);
    EXPECT_TRUE(window->isVisible());

    // Commit: the input's value arrives, the next page shows what the server got.
    Press("save");
    QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "done") << server.lastLine.toStdString();
    EXPECT_EQ(PageServer::Params(log)["qty"], "12 & 3");
    EXPECT_EQ(PageServer::Params(log)["_form"], "counts");
    ASSERT_TRUE(WaitForPage("done"));
    ASSERT_EQ(CTovikPage::Current()->texts.size(), 1u);
    EXPECT_EQ(CTovikPage::Current()->texts[0]->WindowText(), "got 12 & 3");

    // Enter on the focused button clicks it (the keys go through the window's filter). An action
    // text that presses another button: the commit goes, the own link does not.
    CControl* focused = CTovikPage::Current()->FocusedControl();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->name, "back");
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyPress(target, Qt::Key_Return);
    QTest::keyRelease(target, Qt::Key_Return);
    EXPECT_EQ(server.NextRequest()["link"].toString().section('?', 0, 0), "form");
    ASSERT_TRUE(WaitForPage("form"));
    Press("again");
    log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "done") << server.lastLine.toStdString();
    EXPECT_EQ(PageServer::Params(log)["qty"], "12 & 3");
    ASSERT_TRUE(WaitForPage("done"));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(asked.empty());
}

// Enter completes an input and moves the focus on to the next control, a button here; the release
// of that same Enter must not click the button (here the exit question); the next Enter does.
TEST_F(EndToEnd, TheEnterThatCompletesAnInputDoesNotClickTheNextButton) {
    server.Write(
        "start.xml",
        "<page name=\"start\" background=\"#FFFFFF\">\n"
        "  <input name=\"operator\" col=\"2\" row=\"2\" width=\"10\" mode=\"2\"/>\n"
        "  <button name=\"exit\" col=\"2\" row=\"6\" width=\"8\" caption=\"Exit\" type=\"ask-exit\"/>\n"
        "  <button name=\"next\" col=\"12\" row=\"6\" width=\"8\" caption=\"Next\" link=\"page2\"/>\n"
        "</page>\n");
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    window->activateWindow();
    CTovikPage* page = CTovikPage::Current();
    page->SetFocusTo(Named("operator"));
    QTest::keyClicks(QApplication::focusWidget(), "ann");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(page->FocusedControl(), Named("exit"));
    EXPECT_TRUE(questions.empty()) << "the release of the input's Enter clicked the button it moved to";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(questions.size(), 1u) << "a whole Enter on the button clicks it";
}

// The demo application served as it is, used with the mouse: sign in, open the count, save it,
// the help dialog over the counted items and out of it again, back to the menu, which counts it,
// and the exit question.
TEST_F(EndToEnd, TheDemoRunsOnItsButtons) {
    ServeDemo();
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("signin"));
    auto typeInto = [](const char* name, const char* text) {
        auto* input = dynamic_cast<CControlInput*>(Named(name));
        ASSERT_NE(input, nullptr) << name;
        // The page's focus decides where typed keys go, as when the operator moves to the field.
        CTovikPage::Current()->SetFocusTo(input);
        QTest::keyClicks(input->Editor(), text);
    };
    const struct {
        const char* button;
        const char* link;  // what the server is asked for
        const char* page;  // the page shown next
        int view;          // where it shows: 0 main, 1 popup
    } steps[] = {
        {"signin", "menu", "menu", 0},
        {"entry 1", "stockcount", "stockcount", 0},  // the menu's first entry
        {"save", "results", "results", 0},
        // The help dialog over the counted items; its button leaves it and goes on.
        {"help", "resultshelp", "resultshelp", 1},
        {"ok", "results", "results", 0},
        {"back", "menu", "menu", 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        // Signing in needs an operator name (three characters at least), saving an item code
        // (four at least).
        if (std::string(step.button) == "signin") typeInto("operator", "ann");
        if (std::string(step.button) == "save") typeInto("item", "A1234");
        CTovikPage* before = CTovikPage::Current();
        const QWidget* mainBefore = window->View(0)->Page();
        if (std::string(step.button) == "entry 1")
            PressEntry(1);
        else
            Press(step.button);
        EXPECT_EQ(server.NextRequest()["link"].toString().section('?', 0, 0), step.link)
            << server.lastLine.toStdString();
        // A new page: the one under a dialog that was left has the same name and is current
        // again until the next page arrives.
        ASSERT_TRUE(WaitUntil([&] {
            CTovikPage* page = CTovikPage::Current();
            return page && page != before && page->Canvas() != mainBefore && page->name == step.page &&
                   window->StartupDone();
        }));
        EXPECT_EQ(CTovikPage::Current()->view, window->View(step.view));
    }
    ASSERT_NE(MenuEntry(2), nullptr);
    EXPECT_EQ(MenuEntry(2)->WindowText(), "2.Counted items (1)");
    CTovikPage* menu = CTovikPage::Current();
    Press("exit");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(CTovikPage::Current(), menu);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(asked.empty());
}

// The stock-count page through the window's keys: a refused item code is emptied and the prompt
// says why; accepted entries move the focus on; saving sends what was typed.
TEST_F(EndToEnd, StockCountChecksWhatIsTypedAndSavesIt) {
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    CTovikPage* page = CTovikPage::Current();
    CControl* location = Named("location");
    auto* item = dynamic_cast<CControlInput*>(Named("item"));
    auto* quantity = dynamic_cast<CControlInput*>(Named("quantity"));
    ASSERT_TRUE(location && item && quantity);
    ASSERT_EQ(page->FocusedControl(), item) << "the page starts on the field that takes scans";
    page->SetFocusTo(location);
    // Keys go to the focused edit window through the window's filter, as typed.
    auto keys = [&](const QString& text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClicks(target, text);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key_Return);
    };
    // The shelf is chosen from its list: open, two down, take it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return})
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), key);
    ASSERT_EQ(page->FocusedControl(), item);
    keys("A1");  // too short
    EXPECT_EQ(item->EditText(), "");
    EXPECT_EQ(Named("prompt")->WindowText(), "Item code: 4 to 13 letters or digits");
    EXPECT_EQ(page->FocusedControl(), item);
    keys("A1234");
    ASSERT_EQ(page->FocusedControl(), quantity);
    EXPECT_EQ(Named("prompt")->WindowText(), "Type the quantity counted");
    keys("4x2");  // the letter is refused as it is typed
    EXPECT_EQ(quantity->committedValue, "42");

    auto* save = dynamic_cast<CControlButton*>(Named("save"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton, Qt::NoModifier, save->rect().center());
    QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString().section('?', 0, 0), "results") << server.lastLine.toStdString();
    auto params = PageServer::Params(log);
    EXPECT_EQ(params["location"], "B-07");
    EXPECT_EQ(params["item"], "A1234");
    EXPECT_EQ(params["quantity"], "42");
    ASSERT_TRUE(WaitForPage("results"));
}

// In the running browser the scanner's trigger letters and the input-method key (Ctrl) pass
// through the window to the focused input: the letters are still typed, Ctrl types nothing.
TEST_F(EndToEnd, TriggerLettersAndTheModeKeyStillLetTheOperatorType) {
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    CTovikPage* page = CTovikPage::Current();
    // The item code field, which takes scans.
    page->SetFocusTo(Named("item"));
    auto* location = dynamic_cast<CControlInput*>(page->FocusedControl());
    ASSERT_NE(location, nullptr);
    ASSERT_EQ(location->name, "item");
    ASSERT_TRUE(location->ScanAllowed()) << "the letters below press the scanner's trigger";
    const std::uint8_t modeBefore = location->imeMode;
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClicks(target, "R");
    QTest::keyClick(target, Qt::Key_Control);
    QTest::keyClicks(target, "T-V2");
    EXPECT_EQ(location->EditText(), "RT-V2");
    EXPECT_NE(location->imeMode, modeBefore) << "Ctrl moved the input method on";
}

// A server that accepts and hangs up at once, counting who came: an alternate that fails.
class HangUpServer {
  public:
    HangUpServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    int Port() const { return server_.serverPort(); }
    int connections = 0;

  private:
    QTcpServer server_;
};

// A server that answers the first bytes of each connection with `reply` and then holds the
// connection without a word more; with an empty reply it only listens.
class ScriptedServer {
  public:
    ScriptedServer(QByteArray reply, int port) : reply_(std::move(reply)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool()) return;
                    socket->setProperty("answered", true);
                    ++requests;
                    socket->write(reply_);
                });
            }
        });
    }
    int requests = 0;

  private:
    QByteArray reply_;
    QTcpServer server_;
};

// One reply frame written out by hand: type 2 (data), `count` frames in all, this one the first.
QByteArray DataFrame(const QByteArray& payload, int count, int flags) {
    QByteArray frame("\x02\x12\x01\x00\x00\x01", 6);
    frame += static_cast<char>(count);
    frame += '\x01';
    frame += static_cast<char>(flags);
    frame += '\x02';
    frame += '\x02';
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
    return frame + payload + '\x03';
}

TEST_F(EndToEnd, ADataReplyToAPageRequestIsReportedAndTheWindowTakesKeysAgain) {
    struct Case {
        const char* name;
        QByteArray reply;
    };
    const Case cases[] = {
        {"a whole data reply", DataFrame("ok", 1, 0x06)},
        // Flagged compressed: the browser must not read on, let alone inflate it.
        {"the head of a large data reply", DataFrame(QByteArray(1000, 'z'), 64, 0x0E)},
    };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    CTovikPage* start = CTovikPage::Current();
    server.Stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer data(c.reply, server.Port());
        const std::size_t before = asked.size();
        answers.push_back(comm::CDlgErrMessage::kClose);
        Navigate("page2");
        ASSERT_TRUE(WaitForDialogs(before + 1)) << "the request ended without a page or a report";
        const AskedDialog& dialog = asked.back();
        EXPECT_EQ(dialog.code, ServerCommunication::kUnexpectedData) << std::hex << dialog.code;
        EXPECT_TRUE(dialog.shown.startsWith("Data error(16022C)")) << dialog.shown.toStdString();
        EXPECT_TRUE(dialog.shown.contains("Cause: reply unreadable (code 0x16022C"))
            << dialog.shown.toStdString();
        EXPECT_EQ(data.requests, 1);
        // The window takes keys again, the progress is gone, the page before stays.
        EXPECT_EQ(UiBlockState(), 0);
        EXPECT_TRUE(StatusBar()->isHidden());
        EXPECT_EQ(CTovikPage::Current(), start);
    }
    server.Start();
    Navigate("page2");
    EXPECT_TRUE(WaitForPage("page2"));
}

TEST_F(EndToEnd, ARequestTheBusyLinkCannotTakeIsReported) {
    configure = [](Config& config) { config.SetNumber(cfg::ReceiveTimeout, 120); };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();
    // The first request waits for a server that never answers; the second finds the link busy.
    ScriptedServer silent({}, server.Port());
    Navigate("page2");
    ASSERT_TRUE(WaitUntil([&] { return silent.requests == 1; }));
    parts.busyRetryMs = 1;
    answers = {comm::CDlgErrMessage::kClose};
    Navigate("start");
    ASSERT_TRUE(WaitForDialogs(1)) << "the request ended without a page or a report";
    EXPECT_EQ(asked[0].code, ServerCommunication::kBusy) << std::hex << asked[0].code;
    EXPECT_TRUE(asked[0].shown.contains("Cause: the link stayed busy")) << asked[0].shown.toStdString();
    EXPECT_EQ(UiBlockState(), 0);
    CloseBrowser();  // while the silent server still holds the first request
}

TEST_F(EndToEnd, ServerDownThenUpRecoversWithRetry) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();

    // The dialog is up while the server comes back; Retry sends the same request again.
    answers = {comm::CDlgErrMessage::kRetry};
    whileAsked = [this](const AskedDialog&) { server.Start(); };
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(1));
    // Refused, or cut off when the link still held a connection to the server that went away.
    EXPECT_TRUE(shell::IsLinkFailure(asked[0].code)) << std::hex << asked[0].code;
    EXPECT_TRUE(asked[0].retry);
    EXPECT_EQ(CTovikPage::Current()->name, "start") << "the page before stays while the server is down";
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EndToEnd, AlternateServersAreTriedInOrderBeforeTheUserIsAsked) {
    HangUpServer first;
    PageServer second;
    second.Write("page2.xml", "<page name=\"alt2\"><text col=\"1\" row=\"1\" text=\"Alternate\"/></page>\n");
    second.Start();
    configure = [&](Config& config) {
        config.SetText(cfg::COMM_TVS_1, "127.0.0.1:" + std::to_string(first.Port()));
        config.SetText(cfg::COMM_TVS_1 + 1, "127.0.0.1:" + std::to_string(second.Port()));
    };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();

    // The configured server refuses, the first alternate hangs up, the second answers.
    Navigate("page2");
    EXPECT_EQ(second.NextRequest()["link"].toString(), "page2");
    ASSERT_TRUE(WaitForPage("alt2"));
    EXPECT_EQ(first.connections, 1);
    EXPECT_TRUE(asked.empty());

    // With every server down the user is asked once; Retry starts again at the configured server.
    second.Stop();
    answers = {comm::CDlgErrMessage::kRetry};
    whileAsked = [this](const AskedDialog&) { server.Start(); };
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_EQ(first.connections, 2);
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EndToEnd, AServerGivenByNameGoesOnToTheAlternates) {
    PageServer second;
    second.Write("page2.xml", "<page name=\"alt2\"><text col=\"1\" row=\"1\" text=\"Alternate\"/></page>\n");
    second.Start();
    configure = [&](Config& config) {
        config.SetText(cfg::ServerAddress, "localhost");
        config.SetText(cfg::COMM_TVS_1, "127.0.0.1:" + std::to_string(second.Port()));
    };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();
    // The device library has no mobile adapter to switch: the alternate answers, nobody is asked.
    Navigate("page2");
    EXPECT_EQ(second.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("alt2"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, ARefusedConnectionIsReportedAtOnceWithTheServerAndTheCause) {
    configure = [](Config& config) {
        // Tries that would hold the operator for minutes if a refusal waited each one out.
        config.SetNumber(cfg::Connect_Timeout, 30);
        config.SetNumber(cfg::Connect_Retry, 3);
    };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    server.Stop();
    // Retry once in vain, then with the server back.
    answers = {comm::CDlgErrMessage::kRetry, comm::CDlgErrMessage::kRetry};
    whileAsked = [this](const AskedDialog&) {
        if (asked.size() == 2) server.Start();
    };
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(2));
    const QString where = QStringLiteral("Server: 127.0.0.1:%1").arg(server.Port());
    for (const AskedDialog& dialog : asked) {
        EXPECT_EQ(dialog.code, 0x110223u) << std::hex << dialog.code;
        const QStringList lines = dialog.shown.split('\n');
        EXPECT_EQ(lines.value(0), parts.MessageText(0x110223)) << "the message centre's text comes first";
        EXPECT_TRUE(lines.contains(where)) << dialog.shown.toStdString();
        EXPECT_TRUE(dialog.shown.contains("Cause: refused")) << dialog.shown.toStdString();
    }
    EXPECT_EQ(server.NextRequest()["link"].toString(), "page2");
    EXPECT_TRUE(WaitForPage("page2"));
}

TEST_F(EndToEnd, TheLinkLogsSendAndReceiveAndMarksTheTerminalIdle) {
    configure = [](Config& config) { config.SetNumber(cfg::Logout, 2); };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    ASSERT_NE(SharedData::Instance(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return SharedData::Instance()->IdleFlag(); }));
    Navigate("page2");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("page2"));

    // The records of the log files in the cache folder, whatever their names.
    QStringList records;
    const QFileInfoList files = QDir(home.Path() + "/Cache").entryInfoList({"*.log", "*.LOG"}, QDir::Files);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) records << QString::fromUtf8(line.trimmed());
    }
    // Page field, then event field.
    auto count = [&](const char* fields) {
        return std::count_if(records.begin(), records.end(),
                             [&](const QString& record) { return record.contains(fields); });
    };
    EXPECT_EQ(count(",page2,send,"), 1) << records.join('\n').toStdString();
    EXPECT_EQ(count(",page2,receive,"), 1) << records.join('\n').toStdString();
}

TEST_F(EndToEnd, CachedPagesStandInWhileTheServerIsDown) {
    {
        std::string bytes = pagestreams::header().bytes;
        bytes.replace(0, 4, "offl");  // the page's name
        ASSERT_TRUE(home.WriteCachedPage("offline", bytes));
    }
    struct Case {
        const char* name;
        const char* errorPage;  // "ErrorPage" setting
        const char* target;
    };
    const Case cases[] = {
        {"the error page replaces the dialog", "offline", "page2"},
        {"a link's cached fallback", "", "page2;file://offline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure = [&c](Config& config) { config.SetText(cfg::ErrorPage, c.errorPage); };
        server.Start();
        StartBrowser();
        server.NextRequest();
        ASSERT_TRUE(WaitForPage("start"));
        server.Stop();
        Navigate(c.target);
        EXPECT_TRUE(WaitForPage("offl"));
        EXPECT_TRUE(asked.empty()) << "nobody is asked";
        CloseBrowser();
    }
}

TEST_F(EndToEnd, AFallbackServesOnlyTheLinkThatNamedIt) {
    {
        std::string bytes = pagestreams::header().bytes;
        bytes.replace(0, 4, "offl");
        ASSERT_TRUE(home.WriteCachedPage("offline", bytes));
    }
    server.Write("broken.hap", "start");  // no line end: the reply cannot be read
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));

    // A reply that cannot be read is no link failure: the user is asked and the page stays.
    answers = {comm::CDlgErrMessage::kClose};
    Navigate("broken;file://offline");
    ASSERT_TRUE(WaitForDialogs(1));
    ASSERT_EQ(CTovikPage::Current()->name, "start");

    // The next link of the same page names no fallback: a server that is gone is reported.
    server.Stop();
    answers = {comm::CDlgErrMessage::kClose};
    Navigate("page2");
    ASSERT_TRUE(WaitForDialogs(2));
    EXPECT_TRUE(shell::IsLinkFailure(asked[1].code)) << std::hex << asked[1].code;
    EXPECT_EQ(CTovikPage::Current()->name, "start");
}

TEST_F(EndToEnd, ServerTypedIntoTheServerDialogIsUsed) {
    configure = [](Config& config) {
        config.SetText(cfg::ServerAddress, "");
        config.SetNumber(cfg::ServerPort, 0);
    };
    server.Start();
    // Without a server the settings menu comes first; the operator picks "Server" and types it.
    std::vector<std::string> shown;
    parts.runDialog = [&](QDialog& dialog) {
        shown.push_back(dialog.metaObject()->className());
        if (qobject_cast<comm::CDlgSet*>(&dialog)) return int{comm::CDlgSet::kServer};
        auto* serverDialog = qobject_cast<comm::CDlgSetServer*>(&dialog);
        if (!serverDialog) return 2;
        EXPECT_FALSE(serverDialog->cancel->isEnabled()) << "the first start cannot cancel";
        serverDialog->address->setText(QStringLiteral("127.0.0.1"));
        serverDialog->port->setText(QString::number(server.Port()));
        serverDialog->Accept();
        return serverDialog->result();
    };
    StartBrowser();
    EXPECT_EQ(server.NextRequest()["link"].toString(), "");
    EXPECT_TRUE(WaitForPage("start"));
    EXPECT_EQ(shown, (std::vector<std::string>{"comm::CDlgSet", "comm::CDlgSetServer"}));
    EXPECT_EQ(window->Configuration().Text(cfg::ServerAddress), "127.0.0.1");
    EXPECT_EQ(window->Configuration().Number(cfg::ServerPort), server.Port());
}

// ---- What a user and an administrator see ----

// Pixels of `image` inside `area` that differ from its first pixel there: ink on a plain ground.
int inkIn(const QImage& image, const QRect& area) {
    const QRgb ground = image.pixel(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != ground) ++ink;
    return ink;
}

TEST_F(EndToEnd, WithNoPageTheWindowNamesItsKeysAndTheyWork) {
    server.Start();
    server.Stop();  // its port stays, with nothing listening on it
    arguments.insert(arguments.begin(), {"--trace", home.TracePath()});
    // The error dialog is closed; the settings menu is cancelled, which may ask for the start
    // page again: that failure is closed too.
    answers = {comm::CDlgErrMessage::kClose, comm::CDlgSet::kCancelled, comm::CDlgErrMessage::kClose};
    StartBrowser();
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_EQ(asked[0].type, "comm::CDlgErrMessage");
    EXPECT_TRUE(shell::IsLinkFailure(asked[0].code)) << std::hex << asked[0].code;

    // The empty window says which keys lead on, in the middle of the main view.
    ASSERT_TRUE(WaitUntil([&] { return !window->View(0)->ShownHint().isEmpty(); }));
    const QString hint = window->View(0)->ShownHint();
    EXPECT_TRUE(hint.contains("Settings: F1")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("Exit: Alt + Num 4")) << hint.toStdString();
    const QImage view = window->View(0)->grab().toImage();
    const QRect middle(0, view.height() / 3, view.width(), view.height() / 3);
    EXPECT_GT(inkIn(view, middle), 0) << "the hint is not drawn";
    EXPECT_EQ(inkIn(view, QRect(0, 0, view.width(), 8)), 0) << "the hint stands in the middle";

    // The settings key opens the settings menu.
    QTest::keyClick(window.get(), Qt::Key_F1);
    ASSERT_TRUE(WaitForDialogs(2)) << "the settings key did nothing";
    EXPECT_EQ(asked[1].type, "comm::CDlgSet");

    // The exit sequence asks whether to end the program (answered No: it goes on). The cancelled
    // menu may have asked for the start page again, and keys wait while that request runs: the
    // sequence is typed again until the question comes.
    EXPECT_TRUE(WaitUntil([&] {
        if (!questions.empty()) return true;
        QTest::keyPress(window.get(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(window.get(), Qt::Key_4, Qt::AltModifier | Qt::KeypadModifier);
        QTest::keyRelease(window.get(), Qt::Key_Alt);
        browserrun::WaitUntil([&] { return !questions.empty(); }, 500);
        return !questions.empty();
    })) << "the exit sequence did nothing";
    EXPECT_TRUE(window->isVisible());

    // The trace tells the same story.
    browserrun::TraceReader trace(home.TracePath());
    EXPECT_EQ(trace.Next("startup")["result"].toString(), "done");
    const QJsonObject request = trace.Next("request");
    EXPECT_EQ(request["type"].toInt(), 1);
    EXPECT_EQ(request["params"].toObject()["_si"].toString(), "E2E#7");
    const QJsonObject result = trace.Next("result");
    EXPECT_TRUE(shell::IsLinkFailure(result["code"].toString().toUInt(nullptr, 16)))
        << result["code"].toString().toStdString();
    const QJsonObject error = trace.Next("error");
    EXPECT_EQ(error["code"], result["code"]);
    EXPECT_EQ(error["source"].toString(), "link");
    const QJsonObject dialog = trace.Next("dialog");
    EXPECT_EQ(dialog["title"].toString(), "Error");
    EXPECT_TRUE(dialog["text"].toString().contains(parts.MessageText(asked[0].code)))
        << dialog["text"].toString().toStdString();
    EXPECT_TRUE(dialog["buttons"].toArray().contains("Close"));
    EXPECT_EQ(trace.Next("answer")["answer"].toInt(), comm::CDlgErrMessage::kClose);
    const QJsonObject menu = trace.Next("dialog");
    EXPECT_TRUE(menu["title"].toString().startsWith("Config")) << menu["title"].toString().toStdString();
    EXPECT_TRUE(menu["items"].toArray().contains("Server"));
    EXPECT_EQ(trace.Next("answer")["answer"].toInt(), comm::CDlgSet::kCancelled);
    const QJsonObject question = trace.Next("message");
    EXPECT_EQ(question["text"].toString(), questions.at(0));
    EXPECT_EQ(trace.Next("answer")["button"].toString(), "No");
}

TEST_F(EndToEnd, TraceFollowsPagesAndRequestsWithSecretsMasked) {
    const std::string key = "Tr4ceK3yNeverShown0123456789abcd";
    // The setting names the trace, as on a terminal in the field.
    configure = [&](Config& config) {
        config.SetText(cfg::PageStreamKey, key);
        config.SetText(cfg::Trace_File, home.TracePath());
    };
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    Navigate("page2?secret=" + key + "&user=ann&src=ftp%3A%2F%2Fann%3Apw99%40files.example");
    ASSERT_TRUE(WaitForPage("page2"));

    browserrun::TraceReader trace(home.TracePath());
    EXPECT_EQ(trace.Next("start")["program"].toString(), "TovikBrowser");
    trace.Next("startup");
    const QJsonObject first = trace.Next("request");
    EXPECT_EQ(first["address"].toString(), "");
    EXPECT_EQ(first["index"].toInt(), 1);
    EXPECT_EQ(trace.Next("result")["code"].toString(), "0x0");
    const QJsonObject start = trace.Next("page");
    EXPECT_EQ(start["name"].toString(), "start");
    EXPECT_EQ(start["kind"].toInt(), 1);
    EXPECT_EQ(start["view"].toString(), "main");
    EXPECT_EQ(start["controls"].toInt(), 2);
    const QJsonObject second = trace.Next("request");
    EXPECT_EQ(second["address"].toString(), "page2");
    const QJsonObject params = second["params"].toObject();
    EXPECT_EQ(params["secret"].toString(), "***");
    EXPECT_EQ(params["user"].toString(), "ann");
    EXPECT_EQ(params["src"].toString(), "ftp://ann:***@files.example");
    EXPECT_EQ(trace.Next("page")["name"].toString(), "page2");
    EXPECT_FALSE(trace.text.contains(QByteArray::fromStdString(key)))
        << "the page-stream key is in the trace";
    EXPECT_FALSE(trace.text.contains("pw99"));
    CloseBrowser();
    EXPECT_FALSE(trace.Next("stop").isEmpty()) << "the trace was not closed";
}

TEST_F(EndToEnd, StatusMessageStandsInFrontOfThePage) {
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    // As printing and transfers show their messages: across the middle of the window.
    StatusMessageLayout();
    SetStatusText(QStringLiteral("Printing"));
    const QImage image = window->grab().toImage();
    const QRect bar = StatusBar()->geometry();
    ASSERT_GT(bar.top(), 0) << "the message layout stands in the middle";
    // The text stands at the left (Display_File_Style 1): the right end shows the bar's ground.
    EXPECT_EQ(image.pixel(bar.right() - 2, bar.center().y()), qRgb(0x80, 0x80, 0x80))
        << "the page covers the status bar";
    StatusProgressLayout();
    HideStatusBar();
}

TEST_F(EndToEnd, SettingsWithoutAChangeKeepThePageOnShow) {
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("start"));
    Navigate("page2");
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("page2"));
    CTovikPage* shown = CTovikPage::Current();
    struct stat before {};
    ASSERT_EQ(::stat(home.SettingsPath().c_str(), &before), 0);

    // OK in the server dialog with the values as they are (no group: the field is empty), then
    // in the system-variable dialog; the menu's window closed; each asked as the operator would.
    std::vector<std::string> shown_dialogs;
    parts.runDialog = [&](QDialog& dialog) {
        shown_dialogs.push_back(dialog.metaObject()->className());
        if (auto* serverDialog = qobject_cast<comm::CDlgSetServer*>(&dialog)) {
            EXPECT_TRUE(serverDialog->group->text().isEmpty());
            serverDialog->Accept();
        } else if (auto* system = qobject_cast<comm::CDlgSetConfig*>(&dialog)) {
            system->Accept();
        } else {
            dialog.show();
            dialog.close();  // the window's close button
        }
        return dialog.result();
    };
    platform::PostMessage(window.get(), platform::UM_SETTINGS, 0, comm::CDlgSet::kServer);
    ASSERT_TRUE(WaitUntil([&] { return shown_dialogs.size() >= 1; }));
    struct stat after {};
    ASSERT_EQ(::stat(home.SettingsPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "setting.dat was written again";
    platform::PostMessage(window.get(), platform::UM_SETTINGS, 0, comm::CDlgSet::kSystemVariables);
    ASSERT_TRUE(WaitUntil([&] { return shown_dialogs.size() >= 2; }));
    platform::PostMessage(window.get(), platform::UM_SETTINGS, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return shown_dialogs.size() >= 3; }));
    // Its answer is handled before this: a menu that came back would be asked first.
    platform::PostMessage(window.get(), platform::UM_SETTINGS, 0, comm::CDlgSet::kServer);
    ASSERT_TRUE(WaitUntil([&] { return shown_dialogs.size() >= 4; }));
    EXPECT_EQ(shown_dialogs, (std::vector<std::string>{"comm::CDlgSetServer", "comm::CDlgSetConfig",
                                                       "comm::CDlgSet", "comm::CDlgSetServer"}));

    // No start request went out: the next request is the page the operator goes to.
    EXPECT_EQ(CTovikPage::Current(), shown);
    Navigate("start");
    const QJsonObject log = server.NextRequest();
    EXPECT_EQ(log["link"].toString(), "start") << server.lastLine.toStdString();
    EXPECT_EQ(log["params"].toObject()["_ri"].toString(), "3");
    EXPECT_TRUE(WaitForPage("start"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(EndToEnd, ActivityLogOfTheRunningProgram) {
    server.Write("index", "login\n");
    server.Write("login.xml",
                 "<page name=\"login\" background=\"#FFFFFF\">\n"
                 "  <input name=\"pin\" col=\"2\" row=\"1\" width=\"8\" type=\"password\"/>\n"
                 "</page>\n");
    configure = [](Config& config) { config.SetNumber(cfg::Logout, 2); };
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("login"));
    CTovikPage* page = CTovikPage::Current();
    ASSERT_NE(page->FocusedControl(), nullptr);
    ASSERT_EQ(page->FocusedControl()->name, "pin");
    window->activateWindow();

    // The operator types a PIN and confirms it, as on the keyboard: the Enter reports the value
    // ("IN_param"); a button's key reports it as the engine gives it.
    QWidget* field = static_cast<CControlInput*>(page->FocusedControl())->Editor();
    QTest::keyClicks(field, "4711");
    QTest::keyClick(field, Qt::Key_Return);
    PageHooks::Get().LogEvent("BU_param", "pin", "4711");
    const std::uint32_t requestIndex = SharedData::Instance()->RequestIndex();
    ASSERT_GT(requestIndex, 0u);

    // The device names the terminal: in every record and in the file's name.
    char id[64] = {};
    std::uint32_t size = sizeof id;
    ASSERT_EQ(window->Device()->Hard_GetUniqueID(id, &size), 0u);
    ASSERT_GT(std::strlen(id), 0u);
    const QDir cache(home.Path() + "/Cache");
    const QStringList files = cache.entryList({"*.LOG"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files[0].endsWith(QString("_%1.LOG").arg(id))) << files[0].toStdString();
    EXPECT_EQ(files[0].size(), static_cast<int>(std::strlen("MMDD_.LOG") + std::strlen(id)));

    QFile file(cache.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("4711")) << "the PIN reached the log";
    std::vector<QList<QByteArray>> records;
    for (const QByteArray& line : bytes.split('\n'))
        if (line.count(',') >= 8) records.push_back(line.split(','));
    ASSERT_FALSE(records.empty());
    const QByteArray terminal = QByteArray(id).left(32);
    int masked = 0, keys = 0;
    for (const QList<QByteArray>& r : records) {
        EXPECT_EQ(r[3], terminal) << r.join(',').toStdString();
        if (r[6] == "IN_param" || r[6] == "BU_param") {
            if (r[8] == "****") ++masked;
            EXPECT_EQ(r[8], "****") << r.join(',').toStdString();
            EXPECT_EQ(r[4].toUInt(), requestIndex) << "the request index of the page on show";
            EXPECT_EQ(r[7], "pin");
        }
        if (r[6] == "Key_Push") {
            ++keys;
            EXPECT_EQ(r[4].toUInt(), requestIndex);
        }
    }
    EXPECT_EQ(masked, 2);
    EXPECT_EQ(keys, 5) << "four digits and Enter";
    const bool confirmed = masked == 2;
    EXPECT_TRUE(confirmed) << bytes.toStdString();
}

TEST_F(EndToEnd, AServedPageRunsItsScriptWhichAsksForTheNextPage) {
    // The page names its script through a setting; the script file waits in the cache folder.
    server.Write("scripted.xml",
                 "<page name=\"scripted\" background=\"#FFFFFF\">\n"
                 "  <setting key=\"ScriptFile\" value=\"hop.js\"/>\n"
                 "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Scripted\"/>\n"
                 "</page>\n");
    ASSERT_TRUE(QDir().mkpath(home.Path() + "/Cache"));
    {
        QFile script(home.Path() + "/Cache/hop.js");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "var target = ['page', 2].join('') + '?from=' + 'script';\n"
            "try { page.requestUrl(target); } catch (e) {}\n"
            "page.requestUrl('start');  // never reached: the first request ends the script\n");
    }
    std::vector<std::string> boxes;
    scripthost::SetMessageSink([&](const QString& text, const QString&) {
        boxes.push_back(text.toStdString());
        return 0;
    });
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    server.NextRequest();
    Navigate("scripted");
    EXPECT_EQ(server.NextRequest()["served"].toString(), "scripted.xml");
    const QJsonObject asked = server.NextRequest();
    EXPECT_EQ(asked["link"].toString(), "page2") << server.lastLine.toStdString();
    EXPECT_EQ(PageServer::Params(asked)["from"], "script") << server.lastLine.toStdString();
    ASSERT_TRUE(WaitForPage("page2"));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    scripthost::SetMessageSink(nullptr);
}

// The developer's scan: Alt+F12 in the running browser opens the device library's box; the code
// typed there comes back through the reader callback and reaches the shell's scan path as one
// scan, not as keys for the page.
TEST_F(EndToEnd, DevelopersScanReachesTheScanPath) {
    std::vector<std::pair<std::string, std::uint32_t>> scans;
    shell::SetScanObserver(
        [&](const std::string& data, std::uint32_t symbology) { scans.emplace_back(data, symbology); });
    server.Start();
    StartBrowser();
    ASSERT_TRUE(WaitForPage("start"));
    window->activateWindow();
    CTovikPage* page = CTovikPage::Current();
    ASSERT_NE(page->FocusedControl(), nullptr);
    const std::string focusedBefore = page->FocusedControl()->name;

    // The box is modal: answer it from the event loop it runs.
    QString title;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->setTextValue(QStringLiteral("4912345678904"));
            box->accept();
        }
    });
    answer.start(10);
    QTest::keyClick(window.get(), Qt::Key_F12, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return !scans.empty(); }));
    answer.stop();
    shell::SetScanObserver(nullptr);

    EXPECT_EQ(title, QStringLiteral("Scan"));
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].first, "4912345678904");
    EXPECT_EQ(scans[0].second, 0u);
    // The chord was no key for the page: the focus stayed where it was.
    EXPECT_EQ(CTovikPage::Current(), page);
    EXPECT_EQ(page->FocusedControl()->name, focusedBefore);
}

}  // namespace
