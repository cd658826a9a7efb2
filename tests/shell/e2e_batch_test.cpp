// Batch mode in the running browser against the reference page server: with the server down the
// operator works from a cached page and stores entries; once the server is up again they arrive
// by themselves, in order, each once.

#include <dlfcn.h>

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

TEST_F(BatchEndToEnd, EntriesStoredWhileTheServerIsDownArriveInOrderOnceItIsUp) {
    // A port that is known, with nothing listening on it yet.
    server.Start();
    server.Stop();
    answers = {comm::CDlgErrMessage::kBatchMode};
    StartBrowser();
    ASSERT_TRUE(WaitForPage(CBatchHandler::kMenuPage)) << "the batch menu after the error dialog";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].batchMode);
    auto* entry = dynamic_cast<CControlButton*>(Named("button1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->caption, QStringLiteral("count"));
    Press("button1");
    ASSERT_TRUE(WaitForPage("count"));

    for (int i = 1; i <= 3; ++i) {
        Enter("item", "A" + std::to_string(i), "save");
        ASSERT_TRUE(WaitUntil([&] { return StoredCount() == i; })) << "entry " << i << " stored";
        ASSERT_TRUE(WaitForPageWhere("count", [] {
            auto* field = dynamic_cast<CControlInput*>(Named("item"));
            return field && field->EditText().empty();
        })) << "the page comes again, empty, for the next entry";
    }

    server.Start();
    // The first goes by itself; each record before the last asks to go on.
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject request = server.NextRequest();
        const auto params = PageServer::Params(request);
        EXPECT_EQ(request["link"].toString(), QStringLiteral("results"));
        EXPECT_EQ(params.at("item"), "A" + std::to_string(i));
        EXPECT_EQ(params.at("_form"), "counts");
        EXPECT_EQ(params.at("_si"), "E2E#7");
        EXPECT_EQ(params.at("_bk").size(), 16u);
        EXPECT_EQ(params.at("_bi").size(), i == 3 ? 7u : 6u) << "only the last is marked";
        if (i < 3) {
            // "More data to be sent [n Batch]": the notice for this record, not the last one's.
            const std::string left = "[" + std::to_string(3 - i) + " Batch]";
            ASSERT_TRUE(WaitForPageWhere(CBatchHandler::kMorePage, [&] { return TextOf("line3") == left; }))
                << TextOf("line3");
            EXPECT_EQ(TextOf("line1"), "[count]") << "the batch is named after the page that made it";
            Press("button1");
        }
    }
    ASSERT_TRUE(WaitForPage("results")) << "the reply to the last record is shown";
    EXPECT_TRUE(WaitUntil([&] { return access(BatchPath().c_str(), F_OK) != 0; }));
    EXPECT_EQ(asked.size(), 1u) << "no further question";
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
    Press("button1");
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

TEST_F(BatchEndToEnd, RequestsLeftFromAnEarlierRunGoAtStartInsteadOfTheStartPage) {
    server.Start();
    const std::string path = home.Path().toStdString() + "/Cache/batch.rst";
    for (const char* item : {"C1", "C2"}) {
        const std::string record = std::string("results?_form=counts&item=") + item + "&_bk=key" + item +
                                   "&_si=OLD&_ri=9&_bi=101112";
        ASSERT_TRUE(batch::BatchFile::Append(path, "count", record));
    }
    StartBrowser();
    for (const char* item : {"C1", "C2"}) {
        const auto params = PageServer::Params(server.NextRequest());
        EXPECT_EQ(params.at("item"), item);
        EXPECT_EQ(params.at("_si"), "E2E#7") << "sent with the system variables of today";
        if (std::string(item) == "C1") {
            ASSERT_TRUE(WaitForPageWhere(CBatchHandler::kMorePage, [] { return true; }));
            Press("button1");
        }
    }
    ASSERT_TRUE(WaitForPage("results"));
    EXPECT_TRUE(WaitUntil([&] { return access(path.c_str(), F_OK) != 0; }));
    EXPECT_TRUE(asked.empty());
}

TEST_F(BatchEndToEnd, WithTheServerAwayAtStartThePendingNoticeOffersTheUpload) {
    server.Start();
    server.Stop();
    const std::string path = home.Path().toStdString() + "/Cache/batch.rst";
    ASSERT_TRUE(
        batch::BatchFile::Append(path, "count", "results?_form=counts&item=D1&_bk=keyD1&_si=OLD&_bi=101112"));
    // The upload at start fails: the operator closes the error and gets the notice.
    answers = {comm::CDlgErrMessage::kClose};
    StartBrowser();
    ASSERT_TRUE(WaitForPageWhere(CBatchHandler::kPendingPage, [] { return true; }));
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
}

}  // namespace
