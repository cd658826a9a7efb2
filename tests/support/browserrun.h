#pragma once
// The main window brought up in-process, as the program starts it, against the fake device
// library: a data root of its own, its settings, cached pages, and a way to run it until
// something holds.

#include <stdlib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "page/tovikpage.h"
#include "perix/fakeperix_control.h"
#include "platform/messages.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikconfig.h"
#include "shell/tovikshellparts.h"

namespace browserrun {

// Long enough for a slow sanitizer build; a wait only takes it when something is wrong.
constexpr int kWaitMs = 60000;

// A data root in a temporary folder, named by TOVIK_HOME while this lives.
class BrowserHome {
  public:
    BrowserHome() {
        if (dir_.isValid()) setenv("TOVIK_HOME", dir_.path().toUtf8().constData(), 1);
    }
    ~BrowserHome() { unsetenv("TOVIK_HOME"); }
    BrowserHome(const BrowserHome&) = delete;
    BrowserHome& operator=(const BrowserHome&) = delete;

    bool Valid() const { return dir_.isValid(); }
    QString Path() const { return dir_.path(); }
    std::string SettingsPath() const { return dir_.path().toStdString() + "/setting.dat"; }
    // Where a run's trace goes ("--trace" with this path).
    std::string TracePath() const { return dir_.path().toStdString() + "/trace.jsonl"; }

    // Writes setting.dat afresh: the defaults with full-height rows, then `configure`.
    // False (and a test failure) when it cannot be loaded or saved.
    bool WriteSettings(const std::function<void(Config&)>& configure = {}) const {
        const std::string path = SettingsPath();
        std::remove(path.c_str());  // no value of an earlier run stays
        Config config(path);
        const auto loaded = config.Load();
        EXPECT_EQ(loaded, 0u) << "loading " << path;
        if (loaded != 0) return false;
        config.SetNumber(cfg::HalfRowMode, 0);
        if (configure) configure(config);
        const auto saved = config.Save();
        EXPECT_EQ(saved, 0u) << "saving " << path;
        return saved == 0;
    }

    // Writes a page stream as the cached page `name` (opened as "file://<name>").
    bool WriteCachedPage(const std::string& name, const std::string& bytes) const {
        if (!QDir().mkpath(dir_.path() + "/Cache")) return false;
        std::ofstream out(dir_.path().toStdString() + "/Cache/" + name + ".hap", std::ios::binary);
        out << bytes;
        return static_cast<bool>(out.flush());
    }

  private:
    QTemporaryDir dir_;
};

// The window's options for a run in `home`: the fake device library, `parts`, message boxes that
// fail the test, and sleeps that return at once.
inline CTovikBrowserDlg::Options WindowOptions(const BrowserHome& home, ShellParts& parts,
                                               std::vector<std::string> arguments) {
    CTovikBrowserDlg::Options options;
    options.arguments = std::move(arguments);
    options.settingsPath = home.SettingsPath();
    options.perix.folder = fakeperix::Folder("ok");
    options.parts = &parts;
    options.showError = [](const QString&, const QString& text) {
        ADD_FAILURE() << "message box: " << text.toStdString();
    };
    options.sleep = [](int) {};
    return options;
}

// Makes the window and starts it as the program does. A window closed earlier in this process
// shut the message waits down; they are opened again first.
inline std::unique_ptr<CTovikBrowserDlg> StartWindow(CTovikBrowserDlg::Options options,
                                                     CTovikShellParts& parts) {
    platform::ResetMessageShutdown();
    auto window = std::make_unique<CTovikBrowserDlg>(std::move(options));
    parts.SetWindow(window.get());
    window->OnInitDialog();
    return window;
}

// Runs the event loop until `done` holds; false when the time ran out first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the window until start-up is over with a page on show, or the window closed; false when
// the time ran out first.
inline bool WaitForStartPage(const CTovikBrowserDlg& window, int timeoutMs = kWaitMs) {
    return WaitUntil([&] { return !window.isVisible() || (CTovikPage::Current() && window.StartupDone()); },
                     timeoutMs);
}

// Reads a trace file as the program appends to it, one JSON object per line. Lines are read while
// the event loop runs, so the browser in this process goes on meanwhile.
class TraceReader {
  public:
    explicit TraceReader(std::string path) : file_(QString::fromStdString(path)) {}

    // The next line (after those already taken) whose "event" is `event` and for which `match`
    // holds; lines passed over stay in `lines`. Empty when none came in time.
    QJsonObject Next(const QString& event, const std::function<bool(const QJsonObject&)>& match = {},
                     int timeoutMs = kWaitMs) {
        QJsonObject found;
        WaitUntil(
            [&] {
                ReadNew();
                for (; taken_ < lines.size(); ++taken_) {
                    const QJsonObject& line = lines[taken_];
                    if (line["event"].toString() == event && (!match || match(line))) {
                        found = lines[taken_++];
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Every line written so far.
    const std::vector<QJsonObject>& All() {
        ReadNew();
        return lines;
    }

    std::vector<QJsonObject> lines;
    QByteArray text;  // the file as read so far

  private:
    void ReadNew() {
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) return;
        pending_ += file_.readAll();
        int end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end);
            pending_.remove(0, end + 1);
            text += line + '\n';
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << "not a JSON object: " << line.toStdString();
            EXPECT_TRUE(doc.isObject()) << line.toStdString();
            lines.push_back(doc.object());
        }
    }

    QFile file_;
    QByteArray pending_;
    std::size_t taken_ = 0;
};

}  // namespace browserrun
