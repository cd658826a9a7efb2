/*
 * Keeps a fixed table of request records that any thread can take under one mutex, fill and pass
 * to JSRequest_Queue. JSRequest_Queue posts or sends the record's address to the main window, and
 * JSRequest_Dispatch then runs the work on the window thread by kind and frees the record. Small
 * busy counters (1 barcode scans, 2 calls, 4 page loads) stay raised until the matching posted
 * record is handled. Two flag bits tell controls that a script asked for another page or a focus
 * change.
 */
#include "script/jsrequest.h"

#include <jsapi.h>

#include <QDebug>
#include <QWidget>
#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>
#include <thread>

#include "controls/infostatusbar.h"
#include "page/control.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/autoresetevent.h"
#include "platform/messages.h"
#include "script/jsbutton.h"
#include "script/jsengine.h"

namespace {

// The 256 records live for the whole process: nothing is allocated on the request path.
struct Table {
    // Guards the free flags, the sequence and the clearing of records; counters and flags are
    // changed outside it.
    std::mutex mutex;
    JSRequest records[kRequestRecords];
    std::uint32_t sequence = 0;
    // Indexed 1 to 7 by counter number; index 0 is never used.
    std::uint8_t counters[8] = {};
    std::uint32_t flags = 0;  // bit 0 URL requested, bit 1 focus requested
    std::atomic<BarcodeEntry> barcodeEntry{nullptr};
    Table() {
        for (JSRequest& r : records) {
            std::memset(static_cast<void*>(&r), 0, sizeof r);
            r.flags = kRequestFree;
        }
    }
};

Table& table() {
    static Table t;
    return t;
}

// Argument slots are emptied through the engine first, so any value they held is released. Zeroing
// then also clears flags, which leaves the record marked in use until a caller sets kRequestFree
// again.
void clearRecord(JSRequest* r) {
    for (scripthost::ScriptValue& v : r->argv) jsengine::StoreValue(&v, scripthost::ScriptValue());
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    for (scripthost::ScriptValue& v : r->argv) v = scripthost::ScriptValue();  // not a value of the engine
}

QObject* mainWindow() {
    SharedData* shared = SharedData::Instance();
    return shared ? shared->MainWindow() : nullptr;
}

// Only stamped into threadId; the hash is cut to 32 bits.
std::uint32_t threadNumber() {
    return static_cast<std::uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

void increment(int counter) {
    assert(counter >= 1 && counter <= 7);
    Table& t = table();
    if (counter >= 1 && counter <= 7) ++t.counters[counter];
}

void decrement(int counter) {
    assert(counter >= 1 && counter <= 7);
    Table& t = table();
    if (counter < 1 || counter > 7) return;
    // A decrement with nothing to undo is logged and dropped, so the counter stays at 0 instead of
    // wrapping to 255.
    if (t.counters[counter] == 0) {
        qWarning("script busy counter %d decremented below 0", counter);
        return;
    }
    --t.counters[counter];
}

// Copies at most capacity - 1 bytes and always ends with a terminator; null text gives an empty
// string. For example, capacity 257 with a 300-byte text copies 256 bytes and writes 0 at
// out[256].
std::size_t copyText(char* out, std::size_t capacity, const char* text) {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n >= capacity) n = capacity - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
    return n;
}

// Returns -11 with no current page. Mode 1 goes to the URL, mode 2 commits it, and any other mode
// except -1 does nothing and returns 0.
int handleUrl(JSRequest* r) {
    CTovikPage* page = CTovikPage::Current();
    if (!page) return -11;
    switch (static_cast<int>(r->param)) {
        case 1:
            HideStatusBar();
            page->Goto(r->text);
            break;
        case 2:
            HideStatusBar();
            page->Commit(r->text, 1);
            break;
        case -1:
            // The button's own action, its click listener skipped.
            if (!r->button) return -13;
            return jsclasses::RunOwnClick(r->button);
        default:
            break;
    }
    return 0;
}

// Returns -11 for an empty name and -12 for an argument count outside 0..kRequestMaxArgs. The
// result goes through the pointer JSRequest_QueueCall kept in param.
int handleCall(JSRequest* r) {
    if (!r->text[0]) return -11;
    if (static_cast<int>(r->argc) < 0 || r->argc > kRequestMaxArgs) return -12;
    // A call belongs to the page that made it: after that page went, nothing of it runs.
    if (!scripthost::RealmAlive(r->realm)) return -14;
    // Counter 2 stays raised through the call and the callback, so JSRequest_Busy(2) is nonzero
    // while a queued call runs.
    increment(2);
    scripthost::CallFunctionIn(r->realm, r->text, static_cast<int>(r->argc), r->argv,
                               reinterpret_cast<scripthost::ScriptValue*>(r->param));
    if (r->callback) r->callback(r->userData, r->callbackArg);
    decrement(2);
    return 0;
}

int handleBarcode(JSRequest* r) {
    Table& t = table();
    if (!r->target) return -2;
    CTovikPage* page = CTovikPage::Current();
    // The control focused at queue time must still have the focus (-3 otherwise), so a barcode
    // never reaches a control that lost it while the record waited.
    if (!page || page->FocusedControl() != r->target) return -3;
    if (r->length == 0) return -4;
    // Counter 1 comes down only when the MSG_JS_BARCODE_DONE record posted below is dispatched,
    // after messages posted ahead of it. With no free record it comes down at once.
    increment(1);
    // Both request bits are cleared here and again after delivery, so requests made by listeners
    // during the scan are not left set.
    t.flags = 0;
    // With no entry set, the barcode is dropped but the counting still happens.
    if (BarcodeEntry entry = t.barcodeEntry.load())
        entry(r->target, r->param, r->isWide ? static_cast<const void*>(r->wideText) : r->text,
              r->isWide != 0, static_cast<int>(r->length));
    // The input's listeners report back through MSG_JS_BARCODE_DONE, which ends the scan's count.
    if (JSRequest* done = JSRequest_Take(MSG_JS_BARCODE_DONE))
        JSRequest_Queue(done, true);
    else
        decrement(1);
    t.flags = 0;
    return 0;
}

int handleFocus(JSRequest* r) {
    if (!r->target) return -2;
    QWidget* window = r->target->GetHwnd();
    if (!window) return -3;
    window->setFocus();
    return 0;
}

}  // namespace

// A record that was already posted is left free here, so its later dispatch returns -10 and does
// nothing.
void JSRequest_ResetTable() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (JSRequest& r : t.records) {
        clearRecord(&r);
        r.flags = kRequestFree;
    }
    std::memset(t.counters, 0, sizeof t.counters);
    t.flags = 0;
}

// Low records are reused first. The record comes back with flags 0, meaning in use, until it is
// freed.
JSRequest* JSRequest_Take(std::uint32_t kind) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (JSRequest& r : t.records) {
        if (!(r.flags & kRequestFree)) continue;
        clearRecord(&r);
        r.kind = kind;
        r.sequence = ++t.sequence;
        r.threadId = threadNumber();
        r.tickCount = platform::TickCount();
        return &r;
    }
    qWarning("script request table full");
    return nullptr;
}

void JSRequest_Free(JSRequest* record) {
    if (!record) return;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    clearRecord(record);
    record->flags = kRequestFree;
}

int JSRequest_FreeCount() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int free = 0;
    for (const JSRequest& r : t.records) free += (r.flags & kRequestFree) ? 1 : 0;
    return free;
}

// Codes: -10002 no main window, -10005 no current page, -10003 posting failed; each of these frees
// the record. A null record returns -10004.
int JSRequest_Queue(JSRequest* record, bool post) {
    QObject* window = mainWindow();
    int result = 0;
    if (!window) {
        result = -10002;
    } else if (!CTovikPage::Current()) {
        result = -10005;
    } else if (!record) {
        return -10004;
    } else {
        if (post)
            record->flags |= kRequestPosted;
        else
            record->flags &= ~kRequestPosted;
        // A call keeps the realm current when first queued, so handleCall can drop it once that
        // realm is gone.
        if (record->kind == MSG_JS_CALL && record->realm == 0) record->realm = scripthost::CurrentRealm();
        // Page and request number are stamped only on the first queue; a repost keeps the original
        // values.
        if (record->requestNumber == 0) {
            record->page = CTovikPage::Current();
            SharedData* shared = SharedData::Instance();
            record->requestNumber = shared ? shared->RequestIndex() : 0;
        }
        const auto kind = static_cast<platform::WPARAM>(record->kind);
        const auto lParam = reinterpret_cast<platform::LPARAM>(record);
        if (post) {
            if (!platform::PostMessage(window, platform::UM_SCRIPT_CALLBACK, kind, lParam)) result = -10003;
        } else {
            // JSRequest_Dispatch runs and frees a sent record before SendMessage returns, so the
            // record must not be touched afterwards.
            platform::SendMessage(window, platform::UM_SCRIPT_CALLBACK, kind, lParam);
            return 0;  // the handler has freed it
        }
    }
    if (result != 0) JSRequest_Free(record);
    return result;
}

// Codes in order: empty name -3, too many arguments -4, missing argv -5, name over
// kRequestNameBytes -6, no main window -7, full table -2. A negative argc counts as 0.
int JSRequest_QueueCall(const char* name, int argc, const scripthost::ScriptValue* argv, bool post,
                        scripthost::ScriptValue* result, JSRequestCallback callback, void* userData,
                        std::uint32_t callbackArg) {
    if (!name || !*name) return -3;
    if (argc > kRequestMaxArgs) return -4;
    if (argc > 0 && !argv) return -5;
    if (std::strlen(name) > kRequestNameBytes) return -6;
    if (!mainWindow()) return -7;
    JSRequest* r = JSRequest_Take(MSG_JS_CALL);
    if (!r) return -2;
    copyText(r->text, kRequestNameBytes + 1, name);
    r->argc = static_cast<std::uint32_t>(argc < 0 ? 0 : argc);
    // Stored through the engine, so the arguments are held and traced by TraceRequests until the
    // record is freed.
    for (int i = 0; i < static_cast<int>(r->argc); ++i) jsengine::StoreValue(&r->argv[i], argv[i]);
    r->param = reinterpret_cast<std::intptr_t>(result);
    r->callback = callback;
    r->userData = userData;
    r->callbackArg = callbackArg;
    return JSRequest_Queue(r, post);
}

// Targets the control focused now. Codes: -1 none focused, -2 length not positive, -3 null text,
// -4 or -5 text that starts with a terminator, -9 full table.
int JSRequest_QueueBarcode(std::intptr_t param, const void* text, bool isWide, int length) {
    CTovikPage* page = CTovikPage::Current();
    CControl* target = page ? page->FocusedControl() : nullptr;
    if (!target) return -1;
    if (length <= 0) return -2;
    if (!text) return -3;
    if (isWide && !static_cast<const char16_t*>(text)[0]) return -4;
    if (!isWide && !static_cast<const char*>(text)[0]) return -5;
    JSRequest* r = JSRequest_Take(MSG_JS_BARCODE_SCAN);
    if (!r) return -9;
    // Longer text is cut; for example, length 3000 keeps 2048 characters. The terminator comes
    // from Take having zeroed the record.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), kRequestBarcodeChars);
    if (isWide)
        std::memcpy(r->wideText, text, n * sizeof(char16_t));
    else
        std::memcpy(r->text, text, n);
    r->length = static_cast<std::uint32_t>(n);
    r->param = param;
    r->target = target;
    r->isWide = isWide ? 1 : 0;
    return JSRequest_Queue(r, true);
}

// The URL bit and Abort happen before any check, even when the request is then refused. Codes: -11
// negative mode with neither URL nor button, -12 no main window, -13 full table.
int JSRequest_QueueUrl(int mode, const char* url, CControl* button) {
    table().flags |= 1u;
    scripthost::Abort("RequestUrl");
    if (mode < 0 && !url && !button) return -11;
    if (!mainWindow()) return -12;
    JSRequest* r = JSRequest_Take(MSG_JS_REQUESTURL);
    if (!r) return -13;
    r->param = mode;
    r->button = button;
    copyText(r->text, kRequestUrlBytes + 1, url);
    return JSRequest_Queue(r, true);
}

// A null control or a full table logs and returns 1, not a negative code.
int JSRequest_QueueFocus(CControl* control) {
    table().flags |= 2u;
    scripthost::Abort("setFocus");
    if (!control) {
        qDebug("@js:JSCommon:setFocus:pCtrl is null.");
        return 1;
    }
    JSRequest* r = JSRequest_Take(MSG_JS_SETFOCUS);
    if (!r) {
        qDebug("@js:JSCommon:setFocus:msg is null.");
        return 1;
    }
    r->target = control;
    const int result = JSRequest_Queue(r, true);
    if (result < 0) qDebug("@js:JSCommon:setFocus:r<0.");
    return result;
}

// Begin clears both request bits and raises counter 4. End posts MSG_JS_ONLOAD with param 0, whose
// dispatch lowers the counter after the messages waiting ahead of it.
void JSRequest_PageLoad(bool begin) {
    if (begin) {
        table().flags = 0;
        increment(4);
        return;
    }
    JSRequest* r = JSRequest_Take(MSG_JS_ONLOAD);
    if (!r) {
        decrement(4);
        return;
    }
    r->param = 0;
    JSRequest_Queue(r, true);
}

// A kind mismatch or a free record returns -10 and leaves the record alone. Every other path frees
// the record, except a repost that returns 1.
std::intptr_t JSRequest_Dispatch(QObject*, std::uint32_t message, std::uintptr_t kind, JSRequest* r) {
    if (!r) return -1;
    if (message != platform::UM_SCRIPT_CALLBACK) return -2;
    assert(r->kind == kind && !(r->flags & kRequestFree));
    if (r->kind != kind || (r->flags & kRequestFree)) return -10;
    const bool posted = (r->flags & kRequestPosted) != 0;
    // A posted record with a nonzero 4-bit repost count goes back to the queue. With count 2, the
    // first dispatch sets 1 and reposts; the next sets 0 and runs the work.
    const std::uint32_t reposts = (r->flags & kRequestRepostMask) >> kRequestRepostShift;
    if (posted && reposts != 0) {
        r->flags = (r->flags & ~kRequestRepostMask) | ((reposts - 1) << kRequestRepostShift);
        if (reposts - 1 != 0) {
            JSRequest_Queue(r, posted);
            return 1;
        }
    }
    std::intptr_t result;
    switch (r->kind) {
        case MSG_JS_REQUESTURL:
            result = handleUrl(r);
            break;
        case MSG_JS_CALL:
            result = handleCall(r);
            break;
        case MSG_JS_BARCODE_SCAN:
            result = handleBarcode(r);
            break;
        case MSG_JS_BARCODE_DONE:
            // Lowers counter 1 only when it is raised, so a stray DONE after JSRequest_ResetTable
            // logs nothing.
            if (table().counters[1] > 0) decrement(1);
            result = 0;
            break;
        case MSG_JS_SETFOCUS:
            result = handleFocus(r);
            break;
        case MSG_JS_ONLOAD:
            // A nonzero low byte raises counter 4; the 0 that JSRequest_PageLoad posts lowers it.
            if (r->param & 0xFF)
                increment(4);
            else
                decrement(4);
            result = 0;
            break;
        default:
            result = -11;
            break;
    }
    JSRequest_Free(r);
    return result;
}

bool JSRequest_UrlRequested() {
    return (table().flags & 1u) != 0;
}

bool JSRequest_FocusRequested() {
    return (table().flags & 2u) != 0;
}

int JSRequest_Busy(int counter) {
    return counter >= 1 && counter <= 7 ? table().counters[counter] : 0;
}

void JSRequest_SetBarcodeEntry(BarcodeEntry entry) {
    table().barcodeEntry.store(entry);
}

namespace jsengine {

// The lock keeps records from being taken or freed mid-trace. Free records are skipped, and at
// most kRequestMaxArgs slots are traced.
void TraceRequests(JSTracer* trc) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (JSRequest& r : t.records) {
        if (r.flags & kRequestFree) continue;
        for (std::uint32_t i = 0; i < r.argc && i < kRequestMaxArgs; ++i)
            JS::TraceRoot(trc, reinterpret_cast<JS::Value*>(&r.argv[i].bits), "queued script argument");
    }
}

}  // namespace jsengine
