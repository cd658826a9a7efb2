// The request table: limits and codes of the queue operations, records freed on every failure,
// the order of posted requests, re-posting and the busy counters.

#include "scriptfixture.h"

namespace {

using scripthost::ScriptValue;

class RequestTable : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        writeScript(
            "calls.js",
            "var log = '';\n"
            "function rec(n) { log += n; }\n"
            "function logged() { return log === '' ? -1 : Number(log); }\n"
            "function sum8(a, b, c, d, e, f, g, h) { log += 'x'; return a + b + c + d + e + f + g + h; }\n"
            "var ticks = 0;\n"
            "function tick() { ++ticks; }\n"
            "function tickCount() { return ticks; }\n");
        showWithScript("calls.js");
        drain();  // the page load's own record
        ASSERT_EQ(JSRequest_FreeCount(), kRequestRecords);
    }
};

struct CallCase {
    const char* label;
    std::string name;
    int argc;
    bool withArgs;
    int code;
};

TEST_F(RequestTable, QueueCallRefusesBadRequestsWithTheirCodesAndKeepsNoRecord) {
    ScriptValue args[9];
    for (int i = 0; i < 9; ++i) args[i] = ScriptValue::Int(i + 1);
    const CallCase cases[] = {
        {"empty name", "", 0, false, -3},
        {"nine arguments", "sum8", 9, true, -4},
        {"arguments missing", "sum8", 2, false, -5},
        {"name of 257 bytes", std::string(257, 'n'), 0, false, -6},
    };
    for (const CallCase& c : cases) {
        EXPECT_EQ(JSRequest_QueueCall(c.name.c_str(), c.argc, c.withArgs ? args : nullptr, false, nullptr,
                                      nullptr, nullptr, 0),
                  c.code)
            << c.label;
        EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords) << c.label;
    }
    EXPECT_EQ(JSRequest_QueueCall(nullptr, 0, nullptr, false, nullptr, nullptr, nullptr, 0), -3);
    EXPECT_EQ(call("logged"), -1);  // nothing ran

    // Eight arguments run, sent: the result is there when the call returns.
    ScriptValue result;
    EXPECT_EQ(JSRequest_QueueCall("sum8", 8, args, false, &result, nullptr, nullptr, 0), 0);
    EXPECT_EQ(result.ToNumber(), 36);
    // A name of 256 bytes is taken (the call itself fails: no such function).
    EXPECT_EQ(
        JSRequest_QueueCall(std::string(256, 'n').c_str(), 0, nullptr, false, nullptr, nullptr, nullptr, 0),
        0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
}

TEST_F(RequestTable, RecordsAreFreedWhenTheyCannotBeQueued) {
    // No page on show.
    CTovikPage::Release(CTovikPage::Current());
    ASSERT_EQ(CTovikPage::Current(), nullptr);
    EXPECT_EQ(JSRequest_QueueCall("rec", 0, nullptr, true, nullptr, nullptr, nullptr, 0), -10005);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
    showWithScript("calls.js");
    drain();
    // Posting refused (the program is ending).
    platform::CancelPendingSends();
    EXPECT_EQ(JSRequest_QueueCall("rec", 0, nullptr, true, nullptr, nullptr, nullptr, 0), -10003);
    platform::ResetMessageShutdown();
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
    // No main window.
    SharedData::Destroy();
    EXPECT_EQ(JSRequest_QueueCall("rec", 0, nullptr, true, nullptr, nullptr, nullptr, 0), -7);
    EXPECT_EQ(JSRequest_QueueUrl(1, "x", nullptr), -12);
    JSRequest* r = JSRequest_Take(MSG_JS_CALL);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(JSRequest_Queue(r, true), -10002);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
}

TEST_F(RequestTable, The257thRequestIsRefused) {
    std::vector<JSRequest*> taken;
    for (int i = 0; i < kRequestRecords; ++i) {
        taken.push_back(JSRequest_Take(MSG_JS_CALL));
        ASSERT_NE(taken.back(), nullptr) << i;
    }
    EXPECT_EQ(JSRequest_Take(MSG_JS_CALL), nullptr);
    EXPECT_EQ(JSRequest_QueueCall("rec", 0, nullptr, true, nullptr, nullptr, nullptr, 0), -2);
    EXPECT_EQ(JSRequest_QueueUrl(1, "x", nullptr), -13);
    JSRequest_PageLoad(true);
    EXPECT_EQ(JSRequest_Busy(4), 1);
    JSRequest_PageLoad(false);  // its record cannot be had: the load's count drops at once
    EXPECT_EQ(JSRequest_Busy(4), 0);
    for (JSRequest* r : taken) JSRequest_Free(r);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
    // Sequence numbers go on from record to record.
    JSRequest* a = JSRequest_Take(MSG_JS_CALL);
    JSRequest* b = JSRequest_Take(MSG_JS_CALL);
    EXPECT_EQ(b->sequence, a->sequence + 1);
    JSRequest_Free(a);
    JSRequest_Free(b);
}

TEST_F(RequestTable, PostedCallsRunInTheOrderTheyWerePosted) {
    for (int n : {3, 1, 4, 1, 5, 9, 2, 6}) {
        ScriptValue arg = ScriptValue::Int(n);
        ASSERT_EQ(JSRequest_QueueCall("rec", 1, &arg, true, nullptr, nullptr, nullptr, 0), 0);
    }
    EXPECT_EQ(call("logged"), -1);  // posted: nothing ran yet
    drain();
    EXPECT_EQ(call("logged"), 31415926);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
    EXPECT_EQ(JSRequest_Busy(2), 0);
}

TEST_F(RequestTable, APostedCallNeverRunsOnAnotherPage) {
    ScriptValue arg = ScriptValue::Int(5);
    // Posted, then the page that made it is gone; the next page has a function of that name.
    ASSERT_EQ(JSRequest_QueueCall("rec", 1, &arg, true, nullptr, nullptr, nullptr, 0), 0);
    CTovikPage::Release(CTovikPage::Current());
    showWithScript("calls.js");
    drain();
    EXPECT_EQ(call("logged"), -1);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
    EXPECT_EQ(JSRequest_Busy(2), 0);

    // Posted, then another page is shown over the one that made it: it runs there, not here.
    CTovikPage* maker = CTovikPage::Current();
    ASSERT_EQ(JSRequest_QueueCall("rec", 1, &arg, true, nullptr, nullptr, nullptr, 0), 0);
    CTovikPage* over = showWithScript("calls.js");
    ASSERT_NE(over, maker);
    drain();
    EXPECT_EQ(call("logged"), -1);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);

    // A call posted by the page on show runs on it.
    ASSERT_EQ(JSRequest_QueueCall("rec", 1, &arg, true, nullptr, nullptr, nullptr, 0), 0);
    drain();
    EXPECT_EQ(call("logged"), 5);
}

TEST_F(RequestTable, ARecordPostedWithRepostCountThreeRunsOnItsThirdDelivery) {
    std::vector<double> ticksSeen;
    platform::AttachMessageHandler(
        &mainWindow, [&](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
            ticksSeen.push_back(call("tickCount"));
            return static_cast<platform::LRESULT>(
                JSRequest_Dispatch(&mainWindow, msg, w, reinterpret_cast<JSRequest*>(l)));
        });
    JSRequest* r = JSRequest_Take(MSG_JS_CALL);
    ASSERT_NE(r, nullptr);
    std::snprintf(r->text, sizeof r->text, "tick");
    r->flags |= 3u << kRequestRepostShift;
    ASSERT_EQ(JSRequest_Queue(r, true), 0);
    drain();
    EXPECT_EQ(ticksSeen, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(call("tickCount"), 1);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
}

TEST_F(RequestTable, DispatchRefusesWhatIsNotARequest) {
    EXPECT_EQ(JSRequest_Dispatch(&mainWindow, platform::UM_SCRIPT_CALLBACK, MSG_JS_CALL, nullptr), -1);
    JSRequest* r = JSRequest_Take(MSG_JS_CALL);
    EXPECT_EQ(JSRequest_Dispatch(&mainWindow, platform::UM_SHOW_PAGE, MSG_JS_CALL, r), -2);
    // A call without a name, and a kind nobody handles, are freed.
    EXPECT_EQ(JSRequest_Dispatch(&mainWindow, platform::UM_SCRIPT_CALLBACK, MSG_JS_CALL, r), -11);
    JSRequest* odd = JSRequest_Take(42);
    EXPECT_EQ(JSRequest_Dispatch(&mainWindow, platform::UM_SCRIPT_CALLBACK, 42, odd), -11);
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
}

TEST_F(RequestTable, FocusAndBarcodeRequestsWithoutATargetAreRefusedAndRaiseTheirFlags) {
    EXPECT_EQ(JSRequest_QueueBarcode(0, "4901234567894", false, 13), -1);  // no input holds the focus
    EXPECT_FALSE(JSRequest_FocusRequested());
    EXPECT_EQ(JSRequest_QueueFocus(nullptr), 1);
    EXPECT_TRUE(JSRequest_FocusRequested());
    EXPECT_FALSE(JSRequest_UrlRequested());
    EXPECT_EQ(JSRequest_FreeCount(), kRequestRecords);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // The next page starts with both flags clear.
    JSRequest_PageLoad(true);
    EXPECT_FALSE(JSRequest_FocusRequested());
    JSRequest_PageLoad(false);
    drain();
}

TEST_F(RequestTable, CallbacksRunAfterTheCallAndPageLoadsCount) {
    struct Seen {
        int calls = 0;
        std::uint32_t arg = 0;
    } seen;
    ASSERT_EQ(JSRequest_QueueCall(
                  "tick", 0, nullptr, false, nullptr,
                  [](void* user, std::uint32_t arg) {
                      auto* s = static_cast<Seen*>(user);
                      ++s->calls;
                      s->arg = arg;
                  },
                  &seen, 77),
              0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.arg, 77u);
    EXPECT_EQ(call("tickCount"), 1);

    // A page load counts until its posted record arrives.
    JSRequest_PageLoad(true);
    EXPECT_EQ(JSRequest_Busy(4), 1);
    JSRequest_PageLoad(false);
    EXPECT_EQ(JSRequest_Busy(4), 1);
    drain();
    EXPECT_EQ(JSRequest_Busy(4), 0);
}

}  // namespace
