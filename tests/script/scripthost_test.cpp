// The script host on shown pages: realms per page, the script file, calls by name, the error
// reporter and the silent end of a script.

#include <chrono>
#include <thread>

#include "page/texthelpers.h"
#include "scriptfixture.h"

namespace {

using scripthost::ScriptValue;

class ScriptHost : public ScriptFixture {};

TEST_F(ScriptHost, APageSeesNothingThatTheNextPageDefined) {
    // a.js writes to every place a later page might share: plain globals, the page object, the
    // global object's prototype and the one above it, the Button object, and the prototype of
    // page.requestUrl.
    writeScript("a.js",
                "function onlyA() { return 1; }\n"
                "var sharedName = 5;\n"
                "page.extra = 7;\n"
                "page.getFocus = function () { return 'A'; };\n"
                "Object.getPrototypeOf(globalThis).leaked = 1;\n"
                "Object.getPrototypeOf(Object.getPrototypeOf(globalThis)).leakedToAll = 1;\n"
                "Button.leaked = 1;\n"
                "Button.setOnClickListener = null;\n"
                "Object.getPrototypeOf(page.requestUrl).leaked = 1;\n"
                "function keptHere() { return page.getFocus() === 'A' && page.extra === 7 ? 1 : 0; }\n");
    // Each passing check in probe adds its own power of two. If only page.extra had leaked, for
    // example, probe would give 511 − 8 = 503, which names the failed check.
    writeScript(
        "b.js",
        "function probe() {\n"
        "  return (typeof onlyA === 'undefined' ? 1 : 0) + (typeof sharedName === 'undefined' ? 2 : 0)\n"
        "       + (typeof page.requestUrl === 'function' ? 4 : 0) + (page.extra === undefined ? 8 : 0)\n"
        "       + (typeof logging === 'function' && typeof nothing === 'function' ? 16 : 0)\n"
        "       + (/native code/.test(String(page.getFocus)) ? 32 : 0)\n"
        "       + (typeof leaked === 'undefined' && typeof leakedToAll === 'undefined' ? 64 : 0)\n"
        "       + (Button.leaked === undefined &&\n"
        "          typeof Button.setOnClickListener === 'function' ? 128 : 0)\n"
        "       + (page.requestUrl.leaked === undefined ? 256 : 0);\n"
        "}\n");
    // kAll = 511, reached only when all nine checks pass.
    constexpr int kAll = 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 + 256;
    CTovikPage* a = showWithScript("a.js");
    EXPECT_TRUE(scripthost::HasRealm(a));
    EXPECT_EQ(call("onlyA"), 1);
    EXPECT_EQ(call("keptHere"), 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Showing b makes it current, so the calls that follow run in b's realm, not a's.
    CTovikPage* b = showWithScript("b.js");
    ASSERT_EQ(CTovikPage::Current(), b);
    EXPECT_EQ(call("probe"), kAll);
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // The same page object shown again starts from a fresh global.
    CTovikPage::Release(a);
    // Release removes the page's realm.
    EXPECT_FALSE(scripthost::HasRealm(a));
    CTovikPage* again = showWithScript("b.js");
    // probe gives 511 again, so nothing from a.js reached the page shown after a's release.
    EXPECT_EQ(call("probe"), kAll);
    // Stopping the engine takes the realms of pages still shown.
    scripthost::Stop();
    EXPECT_FALSE(scripthost::HasRealm(again));
    EXPECT_FALSE(scripthost::HasRealm(b));
}

// The observer runs after "listener" is looked up and before it is called. forget drops the
// script's own reference, a full collection runs, and churn makes 50000 new closures. The result 5
// × 100 + 4 + 3 = 507 proves that the looked-up function and its captured array both survived.
TEST_F(ScriptHost, AFullCollectionBetweenLookupAndCallLosesNothing) {
    writeScript("gc.js",
                "globalThis.listener = (function () {\n"
                "  var kept = [1, 2, 3];\n"
                "  return function (text, n) { return text.length * 100 + n + kept.length; };\n"
                "})();\n"
                "function forget() { globalThis.listener = null; }\n"
                "var churned;\n"
                "function churn() {\n"
                "  churned = [];\n"
                "  for (var i = 0; i < 50000; ++i) churned.push((function (k) { return function () { return "
                "-k; }; })(i));\n"
                "}\n"
                "for (var i = 0; i < 1000; ++i) ({ junk: 'x' + i });\n");
    showWithScript("gc.js");
    bool fired = false;
    scripthost::SetLookupObserver([&fired] {
        if (fired) return;  // the call of "forget" below looks up too
        fired = true;
        // The page lets go of the function that was just looked up; only the host holds it now.
        scripthost::CallFunction("forget", 0, nullptr, nullptr);
        scripthost::CollectGarbage();
        scripthost::CallFunction("churn", 0, nullptr, nullptr);  // new functions where the old were
    });
    // HeldValues keeps the string and the integer alive as arguments until CallFunction reads
    // them.
    scripthost::HeldValues args;
    ASSERT_TRUE(args.AddString("hello"));
    ASSERT_TRUE(args.Add(ScriptValue::Int(4)));
    ScriptValue result;
    ASSERT_TRUE(scripthost::CallFunction("listener", args.Count(), args.Data(), &result));
    scripthost::SetLookupObserver(nullptr);
    EXPECT_EQ(result.ToNumber(), 500 + 4 + 3);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The arguments' HeldValues scope ends before the collections. The queued call must therefore keep
// its own strings alive. "second text" has 11 characters, which is why gotIt expects "first
// text|11".
TEST_F(ScriptHost, QueuedArgumentsSurviveACollectionBeforeTheirCall) {
    writeScript(
        "args.js",
        "var got = '';\n"
        "function take(a, b) { got = a + '|' + b.length; }\n"
        "function gotIt() { return got === 'first text|11' ? 1 : 0; }\n"
        "function churn() { var a = []; for (var i = 0; i < 50000; ++i) a.push('zzzzzzzzzzzz' + i); }\n");
    showWithScript("args.js");
    {
        scripthost::HeldValues args;
        ASSERT_TRUE(args.AddString("first text"));
        ASSERT_TRUE(args.AddString("second text"));
        ASSERT_EQ(JSRequest_QueueCall("take", args.Count(), args.Data(), true, nullptr, nullptr, nullptr, 0),
                  0);
    }
    // Only the queued record holds the strings now.
    // Collections, and new strings where the old ones were.
    for (int i = 0; i < 3; ++i) {
        scripthost::CollectGarbage();
        scripthost::CallFunction("churn", 0, nullptr, nullptr);
    }
    // drain sends the posted UM_SCRIPT_CALLBACK to the fixture's handler, which hands the record
    // to JSRequest_Dispatch, and "take" runs.
    drain();
    EXPECT_EQ(call("gotIt"), 1);
}

// after stays 0. This proves that neither the rest of the try, the catch, the finally, nor "after
// = 4" ran. where still exists because function declarations are hoisted before the script runs.
TEST_F(ScriptHost, RequestUrlEndsTheScriptEvenInsideTryCatchWithoutABox) {
    writeScript(
        "leave.js",
        "var after = 0;\n"
        "try { page.requestUrl('next-page'); after = 1; } catch (e) { after = 2; } finally { after += 10; }\n"
        "after = 4;\n"
        "function where() { return after; }\n");
    showWithScript("leave.js");
    EXPECT_EQ(call("where"), 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(JSRequest_UrlRequested());
    drain();
    ASSERT_EQ(hooks.requested.size(), 1u);
    EXPECT_EQ(hooks.requested[0], "next-page");
    // Every request record is free again once the page request has been delivered.
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
}

TEST_F(ScriptHost, RequestUrlGivesTheAddressInTheProgramCodePage) {
    const int before = tovik::ProgramCodePage();
    // The code page is put back before the ASSERT, so a failed assertion does not leave 932 set
    // for later tests.
    tovik::SetProgramCodePage(932);
    writeScript("sjis.js", "page.requestUrl('\xE6\x97\xA5\xE6\x9C\xAC?q=1');\n");  // two kanji
    showWithScript("sjis.js");
    drain();
    tovik::SetProgramCodePage(before);
    ASSERT_EQ(hooks.requested.size(), 1u);
    EXPECT_EQ(hooks.requested[0], "\x93\xFA\x96\x7B?q=1");
}

// line is the script line the box must name, counted from 1.
struct ErrorCase {
    const char* name;
    const char* script;
    unsigned line;
    const char* message;
};

class ScriptErrors : public ScriptFixture, public ::testing::WithParamInterface<ErrorCase> {};

// Exactly one box is expected. It starts with "JS Error: ", contains the engine's message, and
// names the file and line as "File: <path>:<line>" followed by a newline.
TEST_P(ScriptErrors, AreReportedOnceWithFileAndLine) {
    const ErrorCase& c = GetParam();
    writeScript("err.js", c.script);
    showWithScript("err.js");
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected = "File: " + cacheFolder() + "err.js:" + std::to_string(c.line) + "\n";
    EXPECT_EQ(boxes[0].rfind("JS Error: ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(expected), std::string::npos) << boxes[0];
    EXPECT_EQ(waits, 0);  // a file that reads is not tried again
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrors,
    ::testing::Values(
        ErrorCase{"Syntax", "var a = 1;\n\nvar b = (;\n", 3, "expected expression"},
        ErrorCase{"UndefinedName", "var a = 1;\nnoSuchName.x = 2;\n", 2, "noSuchName is not defined"},
        ErrorCase{"Thrown", "function f() {\n  throw new Error('stop here');\n}\nf();\n", 2, "stop here"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptHost, AFileThatAppearsAfterTheFirstFailedReadStillRuns) {
    // Each retry waits 1000 ms. The first wait creates the file, so the second read succeeds and
    // waits stays at 1.
    scripthost::SetRetryWait([this](int ms) {
        EXPECT_EQ(ms, 1000);
        if (++waits == 1) writeScript("late.js", "function late() { return 9; }\n");
    });
    showWithScript("late.js");
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(call("late"), 9);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ScriptHost, AMissingFileIsTriedThreeTimesAndShowsNothing) {
    CTovikPage* page = showWithScript("never.js");
    // The file is read three times, with one wait between each pair of reads, which makes 2 waits.
    EXPECT_EQ(waits, 2);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(config.values["ScriptFile"], "");  // the page emptied it
    EXPECT_EQ(CTovikPage::Current(), page);
}

TEST_F(ScriptHost, AScriptNameOutsideTheCacheFolderIsNotRun) {
    writeScript("inside.js", "function ran() { return 1; }\n");
    {
        std::ofstream out(dir.path().toStdString() + "/outside.js");
        out << "function ran() { return 2; }\n";
    }
    // A name that leads outside the cache folder is refused without any retry. The outside file's
    // "ran" is never defined, and neither is the inside one.
    showWithScript("../outside.js");
    EXPECT_EQ(waits, 0);
    scripthost::ScriptValue result;
    EXPECT_FALSE(scripthost::CallFunction("ran", 0, nullptr, &result));  // "ran is not defined"
    // The single box comes from the failed call of "ran", not from the refusal itself.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ScriptHost, CallsByNameTakeUtf8Names) {
    // The variable name is a run of non-ASCII UTF-8 bytes; the call below must find it by those
    // same bytes.
    writeScript("names.js", "var \xC3\xA9t\xC3\xA9 = function () { return 3; };\n");
    showWithScript("names.js");
    EXPECT_EQ(call("\xC3\xA9t\xC3\xA9"), 3);
    // Without a name, or without a current page, nothing runs and nothing fails.
    EXPECT_TRUE(scripthost::CallFunction("", 0, nullptr, nullptr));
}

// A script over its budget, as the page's script file or as a listener: it ends with a box that
// names the cause and the place, and the page's other functions still run.
struct BudgetCase {
    const char* name;
    const char* script;     // defines ok(); a listener case defines run()
    const char* listener;   // called as a control's listener would be, or null
    unsigned line;          // where the script stood
    const char* seconds;    // "ScriptTimeLimit"
    const char* megabytes;  // "ScriptHeapLimit"
    const char* cause;      // in the box
};

class ScriptBudget : public ScriptFixture, public ::testing::WithParamInterface<BudgetCase> {};

// For a listener case, the page script itself runs without a box. The box must exist as soon as
// QueueCall returns, and no drain is needed. Afterwards ok() still runs in the same realm, adds no
// box, and JSRequest_Busy(2) answers 0.
TEST_P(ScriptBudget, EndsTheScriptWithABoxAndLeavesThePageUsable) {
    const BudgetCase& c = GetParam();
    config.values["ScriptTimeLimit"] = c.seconds;
    config.values["ScriptHeapLimit"] = c.megabytes;
    writeScript("budget.js", c.script);
    showWithScript("budget.js");
    if (c.listener) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(JSRequest_QueueCall(c.listener, 0, nullptr, false, nullptr, nullptr, nullptr, 0), 0);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("JS Error: script stopped: ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(c.cause), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("File: " + cacheFolder() + "budget.js:" + std::to_string(c.line) + "\n"),
              std::string::npos)
        << boxes[0];
    EXPECT_EQ(call("ok"), 7);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(JSRequest_Busy(2), 0);
}

// The page loop sits inside try/catch, and the catch does not keep it running. The memory cases
// set a 3600-second limit, so only the 32 MB heap limit can end them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptBudget,
    ::testing::Values(
        BudgetCase{"PageScriptLoop", "function ok() { return 7; }\ntry { while (true) {} } catch (e) {}\n",
                   nullptr, 2, "1", "256", "ran longer than 1 seconds (ScriptTimeLimit)"},
        BudgetCase{"ListenerLoop",
                   "function ok() { return 7; }\nfunction run() {\n  for (var i = 0;; ++i) {}\n}\n", "run", 3,
                   "1", "256", "ran longer than 1 seconds (ScriptTimeLimit)"},
        BudgetCase{"PageScriptMemory",
                   "function ok() { return 7; }\nvar kept = [];\nwhile (true) kept.push(kept.length);\n",
                   nullptr, 3, "3600", "32", "used more than 32 MB of memory (ScriptHeapLimit)"},
        BudgetCase{"ListenerMemory",
                   "function ok() { return 7; }\nfunction run() {\n  var a = [];\n"
                   "  try { for (;;) a.push(1.5, a.length); } finally { a.length = 0; }\n}\n",
                   "run", 4, "3600", "32", "used more than 32 MB of memory (ScriptHeapLimit)"}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptHost, ATerminationRequestEndsARunningScriptSilentlyAndNoScriptRunsAfter) {
    config.values["ScriptTimeLimit"] = "3600";
    // spin loops forever, and its finally calls spin again. Only the termination note can end it.
    writeScript("spin.js",
                "function spin() { try { for (;;) {} } finally { spin(); } }\nfunction ok() { return 7; }\n");
    showWithScript("spin.js");
    std::thread signaller;
    // The observer starts the thread at the first lookup only, and the joinable check keeps it
    // from starting twice. NoteTermination arrives about 100 ms later, from another thread, while
    // spin runs.
    scripthost::SetLookupObserver([&signaller] {
        if (signaller.joinable()) return;
        // As the signal handler does, from another thread, while the script runs.
        signaller = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            scripthost::NoteTermination();
        });
    });
    EXPECT_FALSE(scripthost::CallFunction("spin", 0, nullptr, nullptr));
    scripthost::SetLookupObserver(nullptr);
    signaller.join();
    // A termination leaves no box.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    scripthost::ScriptValue result;
    // Once termination is noted, no script runs, so ok gives no number.
    EXPECT_FALSE(scripthost::CallFunction("ok", 0, nullptr, &result));
    EXPECT_FALSE(result.IsNumber());
}

TEST(ScriptColours, SwapRedAndBlueKeepingGreen) {
    // The lowest byte and the third byte trade places, while green and the top byte stay; for
    // example, 0x00123456 becomes 0x00563412. Each case is also checked in reverse, so two swaps
    // give back the input.
    struct Case {
        std::uint32_t in, out;
    } cases[] = {{0x000000FF, 0x00FF0000},
                 {0x00123456, 0x00563412},
                 {0x0000FF00, 0x0000FF00},
                 {0xFF000000, 0xFF000000}};
    for (const Case& c : cases) {
        EXPECT_EQ(scripthost::SwapRedBlue(c.in), c.out) << std::hex << c.in;
        EXPECT_EQ(scripthost::SwapRedBlue(c.out), c.in) << std::hex << c.out;
    }
}

}  // namespace
