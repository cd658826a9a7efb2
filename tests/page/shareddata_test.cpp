/*
 * Tests the SharedData singleton that Create builds from a Setup of main window, device queries,
 * configuration, cache folder and address providers. The tests cover the terminal identifier and
 * address, the code page, the system query sent with each request and its request index, and hint
 * routing. The fixture fills Setup with fakes that record calls instead of acting on them, and
 * keeps configuration in a map so stored values can be checked. Create must succeed before
 * Instance is used, and loops call Destroy before creating again.
 */
#include "page/shareddata.h"
#include "support/mapconfig.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>

#include <gtest/gtest.h>

#include "page/texthelpers.h"
#include "platform/messages.h"

namespace {

using FakeConfig = MapConfig;

// Each query succeeds only when its field is set: non-empty text, or a battery of 0 or more. By
// default only the unique identifier is set, so the other queries fail until a test fills them.
class FakeDevice : public DeviceQueries {
  public:
    bool UniqueId(std::string& id) override {
        id = uniqueId;
        return !uniqueId.empty();
    }
    bool NetworkAdapterAddress(std::string& address) override {
        address = adapter;
        return !adapter.empty();
    }
    bool SerialNumber(std::string& s) override {
        s = serial;
        return !serial.empty();
    }
    bool BatteryPercent(int& percent) override {
        percent = battery;
        return battery >= 0;
    }
    std::string LibraryVersion() override { return "2.1"; }
    void HintAction(int hint) override { hints.push_back(hint); }

    std::string uniqueId = "DEV-1", adapter, serial;
    int battery = -1;
    std::vector<int> hints;
};

class SharedDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With no configured code page, language class 3 yields 65001 in the code-page table
        // below, which is why the query tests expect "_cp=65001".
        tovik::OverrideLanguageClass(3);
        setup.mainWindow = &window;
        setup.device = &device;
        setup.config = &config;
        setup.cacheFolder = dir.path().toStdString() + "/Cache";
        setup.addresses.hostAddresses = [this] { return hostAddresses; };
        setup.addresses.adapterAddresses = [this] {
            ++adapterCalls;
            return adapterAddresses;
        };
        setup.addresses.sleep = [this](unsigned ms) { sleeps.push_back(ms); };
    }
    // The language class and the program code page are process-wide, so without this they would
    // carry over into the next test.
    void TearDown() override {
        SharedData::Destroy();
        tovik::OverrideLanguageClass(-1);
        tovik::SetProgramCodePage(65001);
    }
    SharedData& create() {
        EXPECT_EQ(SharedData::Create(setup), 0u);
        return *SharedData::Instance();
    }

    QTemporaryDir dir;
    QObject window;
    FakeConfig config;
    FakeDevice device;
    SharedData::Setup setup;
    std::vector<std::string> hostAddresses, adapterAddresses;
    int adapterCalls = 0;
    std::vector<unsigned> sleeps;
};

}  // namespace

TEST_F(SharedDataTest, NoTerminalIdentifierFailsAndKeepsNothing) {
    device.uniqueId.clear();
    EXPECT_EQ(SharedData::Create(setup), SharedData::kNoTerminalId);
    EXPECT_EQ(SharedData::Instance(), nullptr);
}

// "#" becomes "%23" both in memory and in the stored "_si", while "&" and "=" stay raw there. The
// query escapes those two but leaves the "%" of "%23" as it is.
TEST_F(SharedDataTest, IdentifierWithHashIsStoredAsPercent23) {
    config.values["_si"] = "T#01&x=1";
    config.values["_ui"] = "10.0.0.5";
    SharedData& data = create();
    EXPECT_EQ(data.TerminalId(), "T%2301&x=1");
    EXPECT_EQ(config.values["_si"], "T%2301&x=1");
    data.ResetRequestIndex();
    // "#" keeps its "%23" bytes; "&" and "=" cannot add parameters.
    EXPECT_EQ(data.BuildSystemQuery().substr(0, 20), "_si=T%2301%26x%3D1&_");
}

// The first query after ResetRequestIndex (index 1) is the full form: it adds "_cv" (ending in
// FakeDevice's library version 2.1), "_cp" and "_cl=r". Later indexes send only "_si", "_ui",
// "_gi" and "_ri".
TEST_F(SharedDataTest, QueryFormsFollowTheRequestIndex) {
    config.values["_ui"] = "10.0.0.5";
    config.values["_gi"] = "12";
    SharedData& data = create();
    // Before the first request the index is 0 and the plain form goes.
    EXPECT_EQ(data.RequestIndex(), 0u);
    data.ResetRequestIndex();
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_cv=0.5.76_2.1&_cp=65001&_ui=10.0.0.5&_gi=12&_ri=1&_cl=r");
    data.AdvanceRequestIndex();
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=12&_ri=2");

    // A code-page change is announced once.
    data.ApplyCodePageFromAddress("page.hap?x=1&_cp=932");
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_cp=932&_ui=10.0.0.5&_gi=12&_ri=2");
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=12&_ri=2");
    EXPECT_EQ(tovik::ProgramCodePage(), 932);

    // The error policy's "_cl=r" goes once; a group of 0 is sent empty.
    config.values["_gi"] = "0";
    data.RequestClearOnce();
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=&_ri=2&_cl=r");
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=&_ri=2");
}

// After the reset the index is 1, so 0xFFFD advances reach 0xFFFE; one more gives 1, skipping 0
// and 0xFFFF, and that wrapped index sends the full form again. Stepping back never goes below 1,
// and from 3 it gives 2.
TEST_F(SharedDataTest, RequestIndexWrapsFrom0xFFFEToOne) {
    config.values["_ui"] = "10.0.0.5";
    SharedData& data = create();
    data.ResetRequestIndex();
    for (std::uint32_t i = 1; i < 0xFFFE; ++i) data.AdvanceRequestIndex();
    EXPECT_EQ(data.RequestIndex(), 0xFFFEu);
    data.AdvanceRequestIndex();
    EXPECT_EQ(data.RequestIndex(), 1u);
    const std::string query = data.BuildSystemQuery();
    EXPECT_NE(query.find("&_cv=0.5.76_2.1"), std::string::npos);
    EXPECT_NE(query.find("&_cl=r"), std::string::npos);
    data.StepBackRequestIndex();
    EXPECT_EQ(data.RequestIndex(), 1u);  // never below 1
    data.AdvanceRequestIndex();
    data.AdvanceRequestIndex();
    data.StepBackRequestIndex();
    EXPECT_EQ(data.RequestIndex(), 2u);
}

TEST_F(SharedDataTest, AppendedTextSerialAndBattery) {
    config.values["_ui"] = "10.0.0.5";
    config.values["URLAppend"] = "lang=en";
    device.serial = "SN 7";
    device.battery = 80;
    SharedData& data = create();
    data.AdvanceRequestIndex();
    data.AdvanceRequestIndex();
    // Without a reset the index starts at 0, so two advances give 2. URLAppend follows "_ri"
    // verbatim, and the device serial is escaped ("SN 7" becomes "SN%207").
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=&_ri=2&lang=en&_sn=SN%207&_bs=80");
    config.values["URLAppend"] = "&a=b";
    // With these flags at "1" the device serial and battery are dropped, and the leading "&" of
    // "&a=b" is not doubled. A SetSerial value is still sent, placed before the appended text.
    config.values["Display_SerialNo"] = "1";
    config.values["Display_Battery"] = "1";
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=&_ri=2&a=b");
    data.SetSerial("S&1");
    EXPECT_EQ(data.BuildSystemQuery(), "_si=DEV-1&_ui=10.0.0.5&_gi=&_ri=2&_sn=S%261&a=b");
}

TEST_F(SharedDataTest, TerminalAddressChain) {
    struct Case {
        const char* what;
        std::string configured, adapter;
        std::vector<std::string> host, adapters;
        int mode;
        std::string expected;
        int adapterCalls;
    };
    const Case cases[] = {
        {"configured value wins in mode 2", "10.9.9.9", "10.1.1.1", {}, {}, 2, "10.9.9.9", 0},
        {"mode 1 is the identifier", "10.9.9.9", "", {}, {}, 1, "DEV-1", 0},
        {"device adapter first", "", "10.1.1.1", {"10.2.2.2"}, {}, 0, "10.1.1.1", 0},
        {"host name skips unusable addresses",
         "",
         "",
         {"127.0.1.1", "0.0.0.0", "169.254.3.3", "10.2.2.2"},
         {},
         2,
         "10.2.2.2",
         0},
        {"adapters after the host name", "", "", {"127.0.1.1"}, {"192.168.1.20"}, 0, "192.168.1.20", 1},
        {"nothing usable: the identifier, after four tries", "", "", {}, {"169.254.0.1"}, 0, "DEV-1", 4},
        {"mode 0 ignores the configured value", "10.9.9.9", "", {"10.2.2.2"}, {}, 0, "10.2.2.2", 0},
    };
    for (const Case& c : cases) {
        config.values.clear();
        if (!c.configured.empty()) config.values["_ui"] = c.configured;
        device.adapter = c.adapter;
        hostAddresses = c.host;
        adapterAddresses = c.adapters;
        SharedData& data = create();
        // Configuration is cleared per case so a stored "_ui" does not become the next case's
        // configured value. Counters are zeroed after Create so that only the calls made by
        // SelectTerminalAddress are compared.
        adapterCalls = 0;
        sleeps.clear();
        data.SelectTerminalAddress(c.mode);
        EXPECT_EQ(data.TerminalAddress(), c.expected) << c.what;
        EXPECT_EQ(config.values["_ui"], c.expected) << c.what;
        EXPECT_EQ(adapterCalls, c.adapterCalls) << c.what;
        EXPECT_EQ(sleeps.size(), c.adapterCalls > 1 ? size_t(c.adapterCalls - 1) : 0u) << c.what;
        SharedData::Destroy();
    }
}

// With nothing configured, the language class picks the page (0 gives 936, 1 gives 950, 2 gives
// 932, 3 gives 65001) and "#invalid" is stored. A carried page such as 1252 is used. "#invalid" or
// 4711 falls back to the language default while the stored text stays. In mode 2 a non-zero dialog
// value wins and is stored.
TEST_F(SharedDataTest, CodePageByLanguageConfigurationAndDialog) {
    struct Case {
        int languageClass;
        const char* configured;
        int mode, dialog;
        int expected;
        const char* storedAfter;
    };
    const Case cases[] = {
        {0, nullptr, 0, 0, 936, "#invalid"},  {1, nullptr, 0, 0, 950, "#invalid"},
        {2, nullptr, 0, 0, 932, "#invalid"},  {3, nullptr, 0, 0, 65001, "#invalid"},
        {2, "1252", 0, 0, 1252, "1252"},      {2, "#invalid", 0, 0, 932, "#invalid"},
        {2, "4711", 0, 0, 932, "4711"},  // not a code page we carry: ignored
        {3, "936", 2, 28591, 28591, "28591"}, {3, "936", 2, 0, 936, "936"},
    };
    config.values["_ui"] = "10.0.0.5";
    for (const Case& c : cases) {
        tovik::OverrideLanguageClass(c.languageClass);
        if (c.configured)
            config.values["_cp"] = c.configured;
        else
            config.values.erase("_cp");
        SharedData& data = create();
        data.SelectCodePage(c.mode, c.dialog);
        EXPECT_EQ(data.CodePageText(), std::to_string(c.expected)) << c.languageClass << "/" << c.configured;
        EXPECT_EQ(tovik::ProgramCodePage(), c.expected);
        EXPECT_EQ(config.Value("_cp"), c.storedAfter);
        SharedData::Destroy();
    }
}

TEST_F(SharedDataTest, HintsGoToTheOverrideOrTheDevice) {
    config.values["_ui"] = "10.0.0.5";
    SharedData& data = create();
    data.ShowHint(6);
    std::vector<int> overridden;
    data.SetHintOverride([&](int hint) { overridden.push_back(hint); });
    data.ShowHint(7);
    EXPECT_EQ(device.hints, std::vector<int>{6});
    EXPECT_EQ(overridden, std::vector<int>{7});
}

// With no room, UrlEncode returns empty and reports UM_COMM_ERROR with this code to the main
// window given in Setup. Events are processed before checking, so a report delivered through the
// event loop is also seen.
TEST_F(SharedDataTest, UrlEncodeWithoutRoomReportsToTheMainWindow) {
    config.values["_ui"] = "10.0.0.5";
    create();
    std::vector<std::pair<std::uint32_t, platform::LPARAM>> seen;
    platform::AttachMessageHandler(&window, [&](std::uint32_t msg, platform::WPARAM, platform::LPARAM l) {
        seen.emplace_back(msg, l);
        return 0;
    });
    EXPECT_EQ(tovik::UrlEncode("abc", 0, false), "");
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, std::uint32_t{platform::UM_COMM_ERROR});
    EXPECT_EQ(seen[0].second, platform::LPARAM{0x16022B});
}
