// Batch mode in the running browser against the reference page server: with the server down the
// operator works from a cached page and stores entries; once the server is up again they arrive
// by themselves, in order, each once, while the operator's page stays on screen.

#include <dlfcn.h>

#include "controls/controlselect.h"

#include "comm/batchfile.h"
#include "comm/batchhandler.h"
#include "e2efixture.h"
#include "perix/fakeperix_control.h"
#include "reader/pagesource.h"

namespace {

// A counting page as an application ships it in the cache: one input, a commit button.
const char* const kCountPage =
    "<page name=\"count\" background=\"#FFFFFF\">\n"
    "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Count\"/>\n"
    "  <input name=\"item\" col=\"2\" row=\"3\" width=\"10\" mode=\"2\" max-length=\"13\" param=\"item\"/>\n"
    "  <button name=\"save\" col=\"2\" row=\"5\" width=\"8\" caption=\"Save\" type=\"commit\"\n"
    "          link=\"results?_form=counts\"/>\n"
    "</page>\n";

class BatchEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        std::string stream;
        PageSourceError error;
        ASSERT_TRUE(CompilePageSource(kCountPage, "count.xml", 65001, &stream, &error)) << error.message;
        ASSERT_TRUE(home.WriteCachedPage("count", stream));
        server.Write("results.xml",
                     "<page name=\"results\" background=\"#FFFFFF\">\n"
                     "  <text name=\"title\" col=\"2\" row=\"1\" text=\"Saved\"/>\n"
                     "</page>\n");
        configure = [](Config& config) { config.SetNumber(cfg::Batch_Retry, 1); };
    }

    std::string BatchPath() const { return SharedData::Instance()->CacheFolder() + "batch.rst"; }

    // Runs the browser until a page of this name is on show and taking input, with `holds` true
    // of it (pages are pooled: a new page may sit where the old one was).
    bool WaitForPageWhere(const std::string& name, const std::function<bool()>& holds) {
        return WaitUntil([&] {
            CTovikPage* page = CTovikPage::Current();
            return page && page->name == name && UiBlockState() == 0 && holds();
        });
    }
    static std::string TextOf(const std::string& name) {
        CControl* control = Named(name);
        return control ? control->WindowText() : std::string();
    }

    // The standing line of the status bar while records wait ("3 batch records waiting").
    static QString Waiting() {
        CInfoStatusBar* bar = StatusBar();
        return bar && bar->isVisible() && bar->text == StatusStandingText() ? bar->text : QString();
    }

    // Opens the cached page listed as entry `index` of the batch menu, as Enter on it would.
    void ChooseFromMenu(int index, const QString& title) {
        auto* list = dynamic_cast<CControlSelect*>(Named("pages"));
        ASSERT_NE(list, nullptr) << "the batch menu lists the cached pages";
        ASSERT_GT(list->count(), index);
        EXPECT_EQ(list->item(index)->text(), title) << "listed by the page's title";
        list->setCurrentRow(index);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    }

    int StoredCount() const {
        batch::Header header;
        return batch::BatchFile::HasPending(BatchPath(), &header) ? header.count : 0;
    }

    // Types into the named input of the page on show and presses the named button.
    void Enter(const std::string& input, const std::string& text, const std::string& button) {
        auto* field = dynamic_cast<CControlInput*>(Named(input));
        ASSERT_NE(field, nullptr) << input;
        field->SetEditText(text);
        Press(button);
    }
};

TEST_F(BatchEndToEnd, OfflineWalkEntriesWaitAndGoInOrderWithoutPressesOnceTheServerIsBack) {
    arguments.insert(arguments.begin(), {"--trace", home.TracePath()});
    // A port that is known, with nothing listening on it yet.
    server.Start();
    server.Stop();
    answers = {comm::CDlgErrMessage::kBatchMode};
    StartBrowser();
    ASSERT_TRUE(WaitForPage(CBatchHandler::kMenuPage)) << "the batch menu after the error dialog";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].batchMode);
    ChooseFromMenu(0, QStringLiteral("Count"));
    ASSERT_TRUE(WaitForPage("count"));

    for (int i = 1; i <= 3; ++i) {
        Enter("item", "A" + std::to_string(i), "save");
        ASSERT_TRUE(WaitUntil([&] { return StoredCount() == i; })) << "entry " << i << " stored";
        ASSERT_TRUE(WaitForPageWhere("count", [] {
            auto* field = dynamic_cast<CControlInput*>(Named("item"));
            return field && field->EditText().empty();
        })) << "the page comes again, empty, for the next entry";
    }
    EXPECT_TRUE(WaitUntil([] { return Waiting() == QStringLiteral("3 batch records waiting"); }))
        << Waiting().toStdString();

    // The server comes back: the records go by themselves, in order, and the page stays.
    server.Start();
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject request = server.NextRequest();
        const auto params = PageServer::Params(request);
        EXPECT_EQ(request["link"].toString(), QStringLiteral("results"));
        EXPECT_EQ(params.at("item"), "A" + std::to_string(i));
        EXPECT_EQ(params.at("_form"), "counts");
        EXPECT_EQ(params.at("_si"), "E2E#7");
        EXPECT_EQ(params.at("_bk").size(), 16u);
        EXPECT_EQ(params.at("_bi").size(), i == 3 ? 7u : 6u) << "only the last is marked";
    }
    EXPECT_TRUE(WaitUntil([&] { return access(BatchPath().c_str(), F_OK) != 0; }));
    EXPECT_TRUE(WaitUntil([] { return Waiting().isEmpty(); })) << "no count once none waits";
    ASSERT_NE(CTovikPage::Current(), nullptr);
    EXPECT_EQ(CTovikPage::Current()->name, "count") << "background sends never take the screen";
    EXPECT_EQ(asked.size(), 1u) << "no further question";

    // The trace shows each record going, like any request: the tries while the server was away
    // failed, then each went once, in order.
    browserrun::TraceReader trace(home.TracePath());
    std::vector<std::string> went;
    QString item;
    for (const QJsonObject& line : trace.All()) {
        if (line["event"].toString() == QStringLiteral("request"))
            item = line["params"].toObject()["item"].toString();
        else if (line["event"].toString() == QStringLiteral("result") && !item.isEmpty() &&
                 line["code"].toString() == QStringLiteral("0x0"))
            went.push_back(item.toStdString());
    }
    EXPECT_EQ(went, (std::vector<std::string>{"A1", "A2", "A3"}));
}

TEST_F(BatchEndToEnd, ASaveThatFailsIsTheFirstRecordWhenBatchModeIsChosen) {
    server.Write("index", "count");
    server.Write("count.xml", kCountPage);
    server.Start();
    StartBrowser();
    server.NextRequest();
    ASSERT_TRUE(WaitForPage("count"));
    server.Stop();
    answers = {comm::CDlgErrMessage::kBatchMode};
    Enter("item", "F1", "save");
    ASSERT_TRUE(WaitForDialogs(1));
    EXPECT_TRUE(asked[0].batchMode);
    ASSERT_TRUE(WaitUntil([&] { return StoredCount() == 1; })) << "the failed entry is kept";
    {
        batch::BatchFile file;
        ASSERT_TRUE(file.Open(BatchPath()));
        ASSERT_EQ(file.Pending().size(), 1u);
        EXPECT_NE(file.Pending()[0].text.find("item=F1"), std::string::npos) << file.Pending()[0].text;
        EXPECT_EQ(file.header().name, "count");
    }
    ASSERT_TRUE(WaitForPageWhere("count", [] { return true; })) << "the page comes again from the cache";
    EXPECT_TRUE(WaitUntil([] { return Waiting() == QStringLiteral("1 batch record waiting"); }));

    server.Start();
    EXPECT_EQ(PageServer::Params(server.NextRequest()).at("item"), "F1");
    EXPECT_TRUE(WaitUntil([&] { return access(BatchPath().c_str(), F_OK) != 0; }));
}

TEST_F(BatchEndToEnd, NetworkDownAtStartWorksOfflineWithTheInputRoutingInstalled) {
    const std::string library = fakeperix::Folder("ok") + "libPerix.so";
    void* module = dlopen(library.c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    fakeperix::Control device(module);
    ASSERT_TRUE(device.valid());
    device.Fail("Network_Init/4");
    server.Start();
    answers = {comm::CDlgErrMessage::kBatchMode};
    StartBrowser();
    ASSERT_TRUE(WaitForPage(CBatchHandler::kMenuPage));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].batchMode);
    EXPECT_TRUE(window->StartupDone()) << "the last start-up step ran for offline work";
    ChooseFromMenu(0, QStringLiteral("Count"));
    ASSERT_TRUE(WaitForPage("count"));
    Enter("item", "B1", "save");
    EXPECT_TRUE(WaitUntil([&] { return StoredCount() == 1; }));
    window->close();
    EXPECT_EQ(window->ExitCode(), 0) << "working offline is not a failed start";
    window.reset();
    parts.SetWindow(nullptr);
    device.Reset();
    dlclose(module);
}

TEST_F(BatchEndToEnd, RequestsLeftFromAnEarlierRunGoAtStartWithTheMoreDataNoticeAsADialog) {
    arguments.insert(arguments.begin(), {"--trace", home.TracePath()});
    server.Start();
    const std::string path = home.Path().toStdString() + "/Cache/batch.rst";
    for (const char* item : {"C1", "C2", "C3"}) {
        const std::string record = std::string("results?_form=counts&item=") + item + "&_bk=key" + item +
                                   "&_si=OLD&_ri=9&_bi=101112";
        ASSERT_TRUE(batch::BatchFile::Append(path, "count", record));
    }
    StartBrowser();
    // No press: each record goes once the one before was answered.
    for (const char* item : {"C1", "C2", "C3"}) {
        const auto params = PageServer::Params(server.NextRequest());
        EXPECT_EQ(params.at("item"), item);
        EXPECT_EQ(params.at("_si"), "E2E#7") << "sent with the system variables of today";
    }
    ASSERT_TRUE(WaitForPage("results"));
    EXPECT_TRUE(WaitUntil([&] { return access(path.c_str(), F_OK) != 0; }));
    EXPECT_TRUE(asked.empty());
    // The "more data" notice was a small dialog over the progress page, not a page of its own.
    browserrun::TraceReader trace(home.TracePath());
    const QJsonObject more = trace.Next("page", [](const QJsonObject& line) {
        return line["name"].toString() == QLatin1String(CBatchHandler::kMorePage);
    });
    EXPECT_EQ(more["view"].toString(), QStringLiteral("popup"));
    EXPECT_EQ(more["kind"].toInt(), CTovikPage::kDialog);
}

TEST_F(BatchEndToEnd, WithTheServerAwayAtStartThePendingNoticeOffersTheUpload) {
    server.Start();
    server.Stop();
    const std::string path = home.Path().toStdString() + "/Cache/batch.rst";
    ASSERT_TRUE(
        batch::BatchFile::Append(path, "count", "results?_form=counts&item=D1&_bk=keyD1&_si=OLD&_bi=101112"));
    // The upload at start fails: the operator closes the error and gets the notice.
    answers = {comm::CDlgErrMessage::kClose};
    void* module = dlopen((fakeperix::Folder("ok") + "libPerix.so").c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    fakeperix::Control device(module);
    ASSERT_TRUE(device.valid());
    StartBrowser();
    ASSERT_TRUE(WaitForPageWhere(CBatchHandler::kPendingPage, [] { return true; }))
        << (CTovikPage::Current() ? CTovikPage::Current()->name : std::string("none")) << " asked "
        << asked.size() << " block " << UiBlockState();
    EXPECT_EQ(CTovikPage::Current()->kind, CTovikPage::kDialog) << "the notice is a small dialog";
    EXPECT_TRUE(window->View(1)->isVisible());
    EXPECT_TRUE(WaitUntil([] { return Waiting() == QStringLiteral("1 batch record waiting"); }));
    // The device library was asked to restyle each element: page, text, the two buttons.
    const std::vector<std::string> calls = device.Calls();
    for (const char* element : {"8", "9", "10", "11"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("Widget_CustomBatchMsg/") + element),
                  calls.end())
            << element;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].batchMode);
    EXPECT_EQ(TextOf("line1"), "[count]");
    auto* upload = dynamic_cast<CControlButton*>(Named("button1"));
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->caption, QStringLiteral("Upload data"));
    EXPECT_TRUE(access(path.c_str(), F_OK) == 0) << "nothing is lost while the server is away";

    server.Start();
    Press("button1");
    EXPECT_EQ(PageServer::Params(server.NextRequest()).at("item"), "D1");
    ASSERT_TRUE(WaitForPage("results"));
    EXPECT_TRUE(WaitUntil([&] { return access(path.c_str(), F_OK) != 0; }));
    EXPECT_TRUE(WaitUntil([] { return Waiting().isEmpty(); })) << "no count once none waits";
    dlclose(module);
}

}  // namespace
