#pragma once
// The script host as the rest of the program sees it: one engine on the window thread, a realm
// with its own global for each shown page, the page's script file, calls of script functions by
// name and the error reporter. No engine header is needed to use it.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class CTovikPage;

namespace scripthost {

// A script value as it crosses the boundary: the engine's 64-bit value. Numbers, booleans, null
// and undefined are made here; a value held in a queued request is traced by the host.
struct ScriptValue {
    std::uint64_t bits;
    ScriptValue();  // undefined
    static ScriptValue Int(std::int32_t number);
    static ScriptValue Double(double number);
    static ScriptValue Bool(bool value);
    static ScriptValue Null();
    bool IsNumber() const;
    bool IsString() const;
    double ToNumber() const;  // 0 unless a number
    bool ToBool() const;      // false unless true
};

// Arguments for a call, held alive by the host while this object lives (window thread only).
// Strings are made straight into it, so no unheld string exists at any time.
class HeldValues {
  public:
    static constexpr int kCapacity = 8;
    HeldValues();
    ~HeldValues();
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;
    // False when full (or, for a string, when the engine is not running).
    bool Add(const ScriptValue& value);
    bool AddString(const std::string& utf8);
    int Count() const { return count_; }
    const ScriptValue* Data() const { return values_; }
    void Clear();

  private:
    friend void TraceHeld(void* tracer);
    ScriptValue values_[kCapacity];
    int count_ = 0;
};
// Traces every HeldValues (called by the host's root tracer with its tracer).
void TraceHeld(void* tracer);

// The UTF-8 text of a string value; "" for any other value.
std::string StringText(const ScriptValue& value);

// Starts the engine (once per main window lifetime); false when it could not be made, and then no
// script runs. LC_NUMERIC is set to "C" for the engine.
bool Start();
// Drops every page realm, releases every root, then the context. Safe when not started.
void Stop();
bool Running();

// Makes the page's realm (a fresh global) if it has none.
bool CreatePageRealm(CTovikPage* page);
// Drops the page's realm and its compiled script; nothing when it has none.
void DropPageRealm(CTovikPage* page);
bool HasRealm(const CTovikPage* page);
// Runs `fileName` from the cache folder in a fresh realm of `page` (made when missing). A file
// that cannot be read is tried again twice after a wait; a file that does not compile is reported
// once and leaves the page without a script.
void RunScriptFile(CTovikPage* page, const std::string& fileName);

// Calls the current page's global function `name` (UTF-8). True unless the script failed; true
// without a current page, realm or name.
bool CallFunction(const char* name, int argc, const ScriptValue* argv, ScriptValue* result);

// Realms by number, for work queued now and done later: the number of the current page's realm
// (0 without one; a number is never given twice), whether it still exists, and a call of its
// global function `name` (nothing runs, true, when the realm is gone).
std::uint64_t CurrentRealm();
bool RealmAlive(std::uint64_t realm);
bool CallFunctionIn(std::uint64_t realm, const char* name, int argc, const ScriptValue* argv,
                    ScriptValue* result);

// Async-signal-safe: the program was asked to end (SIGTERM). A running script stops without a box
// and no script runs any more, so the window thread gets back to close the program.
void NoteTermination();

// Every entry into the engine has a budget: "ScriptTimeLimit" seconds of the window thread's
// processor time (5) and "ScriptHeapLimit" MB of growth (256, also the engine's heap maximum).
// A script over either stops with an error box that names the cause.

// Ends the running script silently (no box even inside try/catch): the native that calls it then
// returns failure.
void Abort(const char* operationName);
// The marker that begins an error message the reporter drops.
inline constexpr char kInternalErrorMarker[] = "###JS_INTERNAL_ERROR:###";

// The error reporter: "JS Error: %s\nFile: %s:%u\n", cut to 512 bytes; messages that begin with the
// internal marker are dropped.
void ReportError(const std::string& message, const std::string& file, unsigned line);

// A message box owned by the main window; the focus returns to where it was. Tests replace the box
// (null restores the real one).
using MessageSink = std::function<int(const QString& text, const QString& caption)>;
void SetMessageSink(MessageSink sink);
int MessageBox(const QString& text, const QString& caption);
// Told of each box (the test sink's too): before it opens and once it is closed; the shell traces
// them. Null: nobody.
using MessageObserver = std::function<void(const QString& text, const QString& caption, bool closed)>;
void SetMessageObserver(MessageObserver observer);

// What the host waits between tries of a script file that cannot be read (null: a real sleep).
void SetRetryWait(std::function<void(int ms)> wait);

// ---- Colours: native 0x00BBGGRR against script 0xRRGGBB (the byte swap keeps bits 8-15) ----
constexpr std::uint32_t kNoColour = 0xFF000000u;
constexpr std::uint32_t SwapRedBlue(std::uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// ---- Diagnostics for tests ----
// A full, non-incremental collection now.
void CollectGarbage();
// Called after a function was looked up and before it is called (null: nothing).
void SetLookupObserver(std::function<void()> observer);
// Script wrappers of a control kind that are free to be bound (-1: the kind has no script class).
int FreeWrappers(int controlKind);

}  // namespace scripthost
