#pragma once
// A page engine with a main window, a cache folder and the script host, on the test's thread:
// scripts are files in the cache folder, shown pages run them, the main window's messages run
// queued requests, and message boxes are recorded.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "script/jsrequest.h"
#include "script/scripthost.h"
#include "script/scriptpagehooks.h"
#include "support/mapconfig.h"

class RecordingScriptHooks : public ScriptPageHooks {
  public:
    void RequestPage(const std::string& address) override { requested.push_back(address); }
    void LogEvent(const std::string& event, const std::string& text, const std::string&) override {
        logged.push_back(event + ": " + text);
    }
    std::vector<std::string> requested;
    std::vector<std::string> logged;
};

class ScriptFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::ResetMessageShutdown();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cacheFolder())));
        SharedData::Destroy();
        config.values["HalfRowMode"] = "0";
        config.values["GUIMode"] = "1";
        config.values["_si"] = "T01";
        SharedData::Setup setup;
        setup.mainWindow = &mainWindow;
        setup.config = &config;
        setup.perix = perix;
        setup.cacheFolder = cacheFolder();
        setup.addresses.hostAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
        setup.addresses.adapterAddresses = setup.addresses.hostAddresses;
        setup.addresses.sleep = [](unsigned) {};
        ASSERT_EQ(SharedData::Create(setup), 0u);
        platform::AttachMessageHandler(
            &mainWindow, [this](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
                if (msg != platform::UM_SCRIPT_CALLBACK) return platform::LRESULT(0);
                ++deliveries;
                return static_cast<platform::LRESULT>(
                    JSRequest_Dispatch(&mainWindow, msg, w, reinterpret_cast<JSRequest*>(l)));
            });
        PageHooks::Install(&hooks);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        scripthost::SetMessageSink([this](const QString& text, const QString&) {
            boxes.push_back(text.toStdString());
            return 0;
        });
        scripthost::SetRetryWait([this](int) { ++waits; });
        ASSERT_TRUE(scripthost::Start());
    }
    void TearDown() override {
        scripthost::Stop();
        CTovikPage::ReleaseEngine();
        PageHooks::Install(nullptr);
        scripthost::SetMessageSink(nullptr);
        scripthost::SetRetryWait(nullptr);
        scripthost::SetLookupObserver(nullptr);
        platform::DetachMessageHandler(&mainWindow);
        SharedData::Destroy();
    }

    std::string cacheFolder() const { return dir.path().toStdString() + "/Cache/"; }
    void writeScript(const std::string& name, const std::string& text) {
        std::ofstream out(cacheFolder() + name, std::ios::binary);
        out << text;
    }
    // Shows a new page whose ScriptFile is `script` (none when empty).
    CTovikPage* showWithScript(const std::string& script) {
        CTovikPage* page = CTovikPage::NewPage();
        page->name = "p";
        config.values["ScriptFile"] = script;
        page->Show();
        return page;
    }
    // Calls a function of the current page that returns a number.
    double call(const char* name) {
        scripthost::ScriptValue result;
        EXPECT_TRUE(scripthost::CallFunction(name, 0, nullptr, &result)) << name;
        return result.ToNumber();
    }
    // Delivers what is posted, and what that posts in turn.
    void drain() {
        for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents();
    }

    CPerix* perix = nullptr;  // the device object, set by a fixture that needs one before SetUp
    QTemporaryDir dir;
    QWidget mainWindow;
    QWidget view;
    MapConfig config;
    RecordingScriptHooks hooks;
    std::vector<std::string> boxes;
    int waits = 0;
    int deliveries = 0;
};
