// Page scripts: entering a page whose script has 1,000 lines and then calling a listener 10,000
// times through the request table (as controls do), against the same page entered with a script
// that makes the same 10,000 calls in a plain loop of the engine. Prints the ratio of the two.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/ratioreporter.h"
#include "page/configsource.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "script/jsrequest.h"
#include "script/scripthost.h"
#include "script/scriptpagehooks.h"

namespace {

// kLines is the script length in lines; kCalls is the number of listener calls in each benchmark
// iteration.
constexpr int kLines = 1000;
constexpr int kCalls = 10000;

// Unknown keys answer "#invalid". The map starts with the two keys shown, and enter sets
// ScriptFile before each page is shown.
class BenchConfig : public ConfigSource {
  public:
    std::string Value(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? "#invalid" : it->second;
    }
    void SetValue(const std::string& key, const std::string& value) override { values[key] = value; }
    std::map<std::string, std::string> values{{"_si", "BENCH"}, {"GUIMode", "1"}};
};

// 1,000 lines: a listener and the functions and data a page script typically carries.
std::string pageScript(bool plainLoop) {
    // onEvent adds the low three bits of its argument to a running total and returns that total.
    std::string s = "var total = 0;\nfunction onEvent(n) { total += n & 7; return total; }\n";
    // Helpers for i from 2 to 998 give 997 lines. With the two lines above and the final line, the
    // script has exactly kLines lines.
    for (int i = 2; i < kLines - 1; ++i)
        s += "function helper" + std::to_string(i) + "(a) { return a * " + std::to_string(i) + " + 1; }\n";
    // The loop version makes all kCalls calls inside the script. The listener version ends with an
    // empty line, so both scripts have the same length.
    s += plainLoop ? "for (var i = 0; i < " + std::to_string(kCalls) + "; ++i) onEvent(i);\n" : "\n";
    return s;
}

struct Host {
    // Steps in order: a temporary Cache folder holding both scripts, shared data pointing at it,
    // the message handler, the hooks, the engine start, the main view and the message sink. A
    // failure at any step aborts.
    Host() {
        if (!dir.isValid() || !QDir().mkpath(dir.path() + "/Cache")) std::abort();
        for (bool loop : {false, true}) {
            std::ofstream out(dir.path().toStdString() + (loop ? "/Cache/loop.js" : "/Cache/listeners.js"));
            out << pageScript(loop);
        }
        SharedData::Setup setup;
        setup.mainWindow = &mainWindow;
        setup.config = &config;
        setup.cacheFolder = dir.path().toStdString() + "/Cache/";
        // Fixed addresses, and a sleep that returns at once, so shared data setup never waits.
        setup.addresses.hostAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
        setup.addresses.adapterAddresses = setup.addresses.hostAddresses;
        setup.addresses.sleep = [](unsigned) {};
        if (SharedData::Create(setup) != 0) std::abort();
        // Only UM_SCRIPT_CALLBACK is routed to JSRequest_Dispatch, with the LPARAM carrying the
        // JSRequest pointer; every other message returns 0.
        platform::AttachMessageHandler(
            &mainWindow, [this](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
                if (msg != platform::UM_SCRIPT_CALLBACK) return platform::LRESULT(0);
                return static_cast<platform::LRESULT>(
                    JSRequest_Dispatch(&mainWindow, msg, w, reinterpret_cast<JSRequest*>(l)));
            });
        PageHooks::Install(&hooks);
        if (CTovikPage::InitEngine() != 0 || !scripthost::Start()) std::abort();
        CTovikPage::SetMainView(&view);
        // Any text from the script host is printed and then aborts. A failing script stops the
        // benchmark instead of being timed, and the return after the abort is never reached.
        scripthost::SetMessageSink([](const QString& text, const QString&) {
            std::fprintf(stderr, "%s", text.toUtf8().constData());
            std::abort();
            return 0;
        });
    }
    // Teardown runs in the reverse order of setup.
    ~Host() {
        scripthost::Stop();
        CTovikPage::ReleaseEngine();
        PageHooks::Install(nullptr);
        platform::DetachMessageHandler(&mainWindow);
        SharedData::Destroy();
    }

    // Shows a page with the script, as the page switch does: the page before goes.
    void enter(const char* script) {
        // The new page is shown before the one before it is released, so for a moment both exist,
        // as in a page switch.
        CTovikPage* page = CTovikPage::NewPage();
        page->name = "bench";
        config.values["ScriptFile"] = script;
        page->Show(&view);
        if (shown) CTovikPage::Release(shown);
        shown = page;
        // Delivers the posted events now, so the work of loading the page falls inside the timed
        // iteration.
        QCoreApplication::sendPostedEvents();  // the page load's record
    }

    QTemporaryDir dir;
    QObject mainWindow;
    QWidget view;
    BenchConfig config;
    ScriptPageHooks hooks;
    CTovikPage* shown = nullptr;
};

// Benchmark functions receive only their State, so main publishes the host here for the whole run.
Host* g_host = nullptr;

// Calls onEvent once more, after the timed loop, so the result can be passed to DoNotOptimize.
double total() {
    scripthost::ScriptValue result;
    scripthost::CallFunction("onEvent", 0, nullptr, &result);
    return result.ToNumber();
}

void ListenersThroughTheHost(benchmark::State& state) {
    Host& h = *g_host;
    for (auto _ : state) {
        h.enter("listeners.js");
        for (int i = 0; i < kCalls; ++i) {
            const scripthost::ScriptValue arg = scripthost::ScriptValue::Int(i);
            // Each call is queued through the request table, as a control would queue it. A
            // nonzero return ends the benchmark with an error at the first refused call.
            if (JSRequest_QueueCall("onEvent", 1, &arg, false, nullptr, nullptr, nullptr, 0) != 0) {
                state.SkipWithError("a call was refused");
                return;
            }
        }
    }
    benchmark::DoNotOptimize(total());
}
BENCHMARK(ListenersThroughTheHost)->Unit(benchmark::kMillisecond);

void SameCallsInAPlainLoop(benchmark::State& state) {
    Host& h = *g_host;
    // Everything timed here is entering the page; the kCalls calls run inside the script's own
    // loop.
    for (auto _ : state) h.enter("loop.js");
    benchmark::DoNotOptimize(total());
}
BENCHMARK(SameCallsInAPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The host is created after QApplication and benchmark::Initialize, and released before the
    // ratio is printed. The reporter has already stored the times by then.
    auto host = std::make_unique<Host>();
    g_host = host.get();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_host = nullptr;
    host.reset();
    // Ratio returns 0 when either benchmark did not run or failed, and then nothing is printed.
    const double ratio = reporter.Ratio("ListenersThroughTheHost", "SameCallsInAPlainLoop");
    if (ratio > 0)
        std::printf(
            "page of %d lines + %d listener calls through the host / the same in a plain engine loop: %.1f\n",
            kLines, kCalls, ratio);
    return 0;
}
