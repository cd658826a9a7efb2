#pragma once
// The request table: 256 records through which native code asks for script work (listener calls,
// barcode delivery) and scripts ask for page changes (another page, the focus). Records are taken
// from any thread; the work runs on the window thread when the main window's UM_SCRIPT_CALLBACK
// handler calls JSRequest_Dispatch.

#include <cstdint>

#include "script/scripthost.h"

class CControl;
class QObject;

enum JSRequestKind : std::uint32_t {
    MSG_JS_REQUESTURL = 1,
    MSG_JS_CALL = 2,
    MSG_JS_BARCODE_SCAN = 3,
    MSG_JS_BARCODE_DONE = 4,
    MSG_JS_SETFOCUS = 5,
    MSG_JS_ONLOAD = 6,
};

enum : std::uint32_t {
    kRequestFree = 1u << 0,
    kRequestPosted = 1u << 2,
    kRequestRepostShift = 4,
    kRequestRepostMask = 0xFu << kRequestRepostShift,
};

constexpr int kRequestRecords = 256;
constexpr int kRequestMaxArgs = 8;
constexpr std::size_t kRequestNameBytes = 256;
constexpr std::size_t kRequestUrlBytes = 4096;
constexpr std::size_t kRequestBarcodeChars = 2048;

using JSRequestCallback = void (*)(void* userData, std::uint32_t callbackArg);

struct JSRequest {
    std::uint32_t kind;
    std::uint32_t flags;
    void* page;  // the page current when first queued
    std::uint32_t requestNumber;
    std::uint32_t sequence;
    std::uint32_t threadId;
    std::uint32_t tickCount;
    std::intptr_t param;  // URL mode, result location, barcode parameter or load adjustment
    CControl* button;     // MSG_JS_REQUESTURL: the requesting button
    char text[4100];      // name, URL or narrow barcode
    char16_t wideText[kRequestBarcodeChars + 1];
    std::uint32_t argc;
    scripthost::ScriptValue argv[kRequestMaxArgs];  // traced while the record is in use
    JSRequestCallback callback;
    void* userData;
    std::uint32_t callbackArg;
    std::uint32_t isWide;
    std::uint32_t length;
    CControl* target;     // control that must receive the barcode (MSG_JS_SETFOCUS: control to focus)
    std::uint64_t realm;  // MSG_JS_CALL: the realm that made the call; gone, the call is dropped
};

// ---- The table ----
// Clears every record and marks it free; the counters and flags are cleared too.
void JSRequest_ResetTable();
// The first free record, cleared, with the next sequence number; null when all are in use.
JSRequest* JSRequest_Take(std::uint32_t kind);
void JSRequest_Free(JSRequest* record);
int JSRequest_FreeCount();
// Posts (or sends) the record to the main window; a failure frees the record here.
int JSRequest_Queue(JSRequest* record, bool post);

// ---- Queue operations (0 or a negative code) ----
int JSRequest_QueueCall(const char* name, int argc, const scripthost::ScriptValue* argv, bool post,
                        scripthost::ScriptValue* result, JSRequestCallback callback, void* userData,
                        std::uint32_t callbackArg);
int JSRequest_QueueBarcode(std::intptr_t param, const void* text, bool isWide, int length);
int JSRequest_QueueUrl(int mode, const char* url, CControl* button);
int JSRequest_QueueFocus(CControl* control);
void JSRequest_PageLoad(bool begin);

// The main window's UM_SCRIPT_CALLBACK handler: wParam is the kind, lParam the record.
std::intptr_t JSRequest_Dispatch(QObject* mainWindow, std::uint32_t message, std::uintptr_t kind,
                                 JSRequest* record);

// ---- State read by controls ----
bool JSRequest_UrlRequested();    // a script asked for another page
bool JSRequest_FocusRequested();  // a script asked for a focus change
int JSRequest_Busy(int counter);  // counters 1 (barcodes), 2 (calls), 4 (page loads)

// Where a delivered barcode goes (the input control's barcode entry; null: dropped).
using BarcodeEntry = void (*)(CControl* input, std::intptr_t param, const void* text, bool isWide,
                              int length);
void JSRequest_SetBarcodeEntry(BarcodeEntry entry);
