// The function button beside an input: where it sits per kind, and what each kind's click hands
// back to its owner; camera actions that the device cannot do say so in a box.

#include "controls/buttonfunc.h"

#include <QDir>

#include "controls/buttonhooks.h"
#include "controls/controlbutton.h"
#include "controls/controlinput.h"
#include "controltestsupport.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"

namespace {

using controltest::ControlEnvironment;

// Records each hook call as a string in `calls`. ChooseFile and PickDate act as a cancelled dialog
// while `chosen` is empty or `date` is invalid, and otherwise write that answer.
class RecordingHooks : public ButtonHooks {
  public:
    bool ChooseFile(QWidget*, const QString& folder, QString* path) override {
        calls.push_back("file:" + folder.toStdString());
        if (chosen.isEmpty()) return false;
        *path = chosen;
        return true;
    }
    bool PickDate(QWidget*, const QDate& initial, QDate* picked) override {
        calls.push_back("date:" + initial.toString(Qt::ISODate).toStdString());
        if (!date.isValid()) return false;
        *picked = date;
        return true;
    }
    void ShowMessage(const QString& title, const QString& text) override {
        calls.push_back("box:" + title.toStdString() + ":" + text.toStdString());
    }
    void CollectMenuValues(CTovikPage*) override { calls.push_back("menu values"); }
    std::vector<std::string> calls;
    QString chosen;
    QDate date;
};

// Records each address the page is asked to load.
class RecordingPageHooks : public PageHooks {
  public:
    void RequestPage(const std::string& address) override { requests.push_back(address); }
    std::vector<std::string> requests;
};

// The input sits at (10, 20), 200 by 24, so the button's expected geometries below follow from it.
// SetUp installs the hooks before the engine starts, and TearDown removes them in reverse order.
class FuncTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        ButtonHooks::Install(&hooks);
        PageHooks::Install(&pageHooks);
        // The engine must start with 0 or the rest of SetUp is skipped.
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        page = CTovikPage::NewPage();
        input = static_cast<CControlInput*>(ControlFactory::Acquire(kKindInput, 0));
        input->SetName("when");
        page->AddControl(input);
        page->Show();
        input->setGeometry(10, 20, 200, 24);
        func.CreateFunc(input, "func");
        // Each result is kept as "owner name=result", e.g. "when=2026/03/01".
        func.onResult = [this](CControl* owner, const QString& result) {
            results.push_back(owner->name + "=" + result.toStdString());
        };
    }
    void TearDown() override {
        // The button is deleted before the engine is released. The busy state is reset in case a
        // camera session left it set.
        delete funcButton;
        SharedData::Instance()->SetBusyState(0);
        CTovikPage::ReleaseEngine();
        PageHooks::Install(nullptr);
        ButtonHooks::Install(nullptr);
        ControlEnvironment::TearDown();
    }
    RecordingHooks hooks;
    RecordingPageHooks pageHooks;
    CTovikPage* page = nullptr;
    CControlInput* input = nullptr;
    // funcButton is declared before func, so it is allocated before the reference binds to it.
    // Swapping the two members would bind func to an unset pointer.
    CButtonFunc* funcButton = new CButtonFunc;  // joins the input's parent
    CButtonFunc& func = *funcButton;
    std::vector<std::string> results;
};

TEST_F(FuncTest, PlacementAndLookByKind) {
    struct Case {
        int kind;
        QRect geometry;
        bool dots;  // "..." rather than an icon
    };
    // File, date and scan buttons are 30 wide at the input's right end: 10 + 200 - 30 = 180. The
    // link button is 32 wide, so it starts at 178. The camera button covers the input from x 11 to
    // its right end at 210. Only file and date show "..." and no icon.
    const Case cases[] = {
        {CButtonFunc::kFile, QRect(180, 20, 30, 24), true},
        {CButtonFunc::kDate, QRect(180, 20, 30, 24), true},
        {CButtonFunc::kCamera, QRect(11, 20, 199, 24), false},
        {CButtonFunc::kScan, QRect(180, 20, 30, 24), false},
        {CButtonFunc::kLink, QRect(178, 20, 32, 24), false},
    };
    for (const Case& c : cases) {
        func.SetFunc(c.kind, true, QString());
        EXPECT_EQ(func.geometry(), c.geometry) << c.kind;
        EXPECT_EQ(func.parentWidget(), input->parentWidget()) << c.kind;
        EXPECT_EQ(func.text() == "...", c.dots) << c.kind;
        EXPECT_EQ(func.icon().isNull(), c.dots) << c.kind;
        EXPECT_TRUE(func.isVisibleTo(func.parentWidget())) << c.kind;
    }
    // Passing false hides the button whatever its kind.
    func.SetFunc(CButtonFunc::kFile, false, QString());
    EXPECT_FALSE(func.isVisibleTo(func.parentWidget()));
}

TEST_F(FuncTest, FileAndDateHandTheirResultToTheOwner) {
    const QString cache = QString::fromStdString(SharedData::Instance()->CacheFolder());
    ASSERT_TRUE(QDir().mkpath(cache));

    // A path that does not exist starts in the data folder; a cancelled dialog changes nothing.
    func.SetFunc(CButtonFunc::kFile, true, "/no/such/place");
    func.Click();
    EXPECT_EQ(hooks.calls.back(), "file:" + cache.toStdString());
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(page->FocusedControl(), input) << "the owner becomes the current control";

    // The cache folder plus the file name is handed back unchanged, both to the owner and in
    // func.buffer.
    hooks.chosen = cache + "photo.jpg";
    func.SetFunc(CButtonFunc::kFile, true, dir.path());
    func.Click();
    EXPECT_EQ(hooks.calls.back(), "file:" + dir.path().toStdString());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], "when=" + hooks.chosen.toStdString());
    EXPECT_EQ(func.buffer, hooks.chosen);

    // The date starts at the owner's value when it reads as a date.
    results.clear();
    // The owner's "2026/02/28" is read as a date and given to the picker as 2026-02-28. The picked
    // date comes back in the default slash form.
    input->SetWindowText("2026/02/28");
    hooks.date = QDate(2026, 3, 1);
    func.SetFunc(CButtonFunc::kDate, true, QString());
    func.Click();
    EXPECT_EQ(hooks.calls.back(), "date:2026-02-28");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], "when=2026/03/01");
    // "nonsense" reads as no date, so the picker gets an invalid date, logged as "date:". The
    // result is written in the new dd.MM.yyyy format.
    func.dateFormat = "dd.MM.yyyy";
    input->SetWindowText("nonsense");
    func.Click();
    EXPECT_EQ(hooks.calls.back(), "date:");
    EXPECT_EQ(results.back(), "when=01.03.2026");
}

// The click first collects the page's menu values, as the only button hook call, and then requests
// the link text unchanged.
TEST_F(FuncTest, LinkGoesWithTheMenuValues) {
    func.SetFunc(CButtonFunc::kLink, true, "detail?id=9");
    func.Click();
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"menu values"});
    EXPECT_EQ(pageHooks.requests, std::vector<std::string>{"detail?id=9"});
}

// Without a camera the device library answers "not available": the button says so in a box and
// the owner is unchanged. With one, the picture's path or the scanned text reach the owner, and a
// scan keeps the camera it used.
TEST_F(FuncTest, CameraActionsThroughTheDeviceLibrary) {
    const std::string box =
        std::string("box:") + CButtonFunc::kCameraErrorTitle + ":" + CButtonFunc::kCameraUnavailable;
    // With the device library's default answer, both camera kinds show the same box, give no
    // result and leave the busy state at 0. Each still reaches the library, hence the two camera
    // calls.
    for (int kind : {CButtonFunc::kCamera, CButtonFunc::kScan}) {
        hooks.calls.clear();
        func.SetFunc(kind, true, QString());
        func.Click();
        EXPECT_EQ(hooks.calls, std::vector<std::string>{box}) << kind;
        EXPECT_TRUE(results.empty()) << kind;
        EXPECT_EQ(SharedData::Instance()->BusyState(), 0) << kind;
    }
    EXPECT_EQ(perix.cameraCalls.size(), 2u);

    hooks.calls.clear();
    // Answer 0 counts as success. The scan opens camera 1 from the "CameraIndex" setting and
    // stores back the index the library reports, 2.
    perix.cameraAnswer = 0;
    perix.scanText = "4901234567894";
    perix.scanIndex = 2;
    config.values["CameraIndex"] = "1";
    func.SetFunc(CButtonFunc::kScan, true, QString());
    func.Click();
    EXPECT_EQ(perix.cameraCalls.back(), "scan:1");
    EXPECT_EQ(results, std::vector<std::string>{"when=4901234567894"});
    EXPECT_EQ(config.values["CameraIndex"], "2");

    results.clear();
    const QString cache = QString::fromStdString(SharedData::Instance()->CacheFolder());
    // A target file that does not exist makes the camera save into the cache folder, and that
    // folder's path is what the owner gets.
    func.SetFunc(CButtonFunc::kCamera, true, "/no/such/file.jpg");
    func.Click();
    EXPECT_EQ(perix.cameraCalls.back(), "camera:" + cache.toStdString());
    EXPECT_EQ(results, std::vector<std::string>{"when=" + cache.toStdString()});
    EXPECT_TRUE(hooks.calls.empty());

    // The session runs in busy state 2 (page buttons ignore clicks); a failed one changes nothing.
    EXPECT_EQ(perix.busySeen, 2);
    results.clear();
    // Answer 1 is a failure: the same box appears and the owner gets nothing.
    perix.cameraAnswer = 1;
    func.Click();
    EXPECT_EQ(hooks.calls, std::vector<std::string>{box});
    EXPECT_TRUE(results.empty());
}

}  // namespace
