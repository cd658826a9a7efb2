#pragma once
// The engine interface inside the script host: the only header (with the host's sources) that sees
// the engine. Script classes use these calls and register their classes per realm.

#include <jsapi.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "script/scripthost.h"

namespace jsengine {

// The context of the window thread and the engine global ("jsglobal"); null when not started.
JSContext* Context();
JSObject* EngineGlobal();
// The global of the current page's realm; null without a current page or realm.
JSObject* CurrentPageGlobal();

// Defines a script class (or an object) on a global. `engineGlobal` tells whether `global` is the
// engine global (called once at start) or a page global (called for each new page realm).
using RealmInstaller = bool (*)(JSContext* cx, JS::HandleObject global, bool engineGlobal);
// Installers run in registration order; one registered after the start runs on the next realms.
void RegisterRealmClasses(RealmInstaller installer);

// Turns the pending exception into the reporter's message (file and line of where it was thrown).
// Nothing is pending after an Abort: the script just ends.
void ReportPending(JSContext* cx);
void MaybeGC();

// For a native that ends the running script: drops the message and returns false.
bool AbortScript(JSContext* cx, const char* operationName);

// Text: a string value to the code page (cut to size - 1 bytes), to wide text (size - 1 units) or
// to UTF-8; any other value gives "". Native texts back to script strings, whole (null with the
// script's error pending on failure).
std::string ValueToNarrow(JSContext* cx, JS::HandleValue value, std::size_t size);
std::u16string ValueToWide(JSContext* cx, JS::HandleValue value, std::size_t size);
std::string ValueToUtf8(JSContext* cx, JS::HandleValue value);
// The whole string as UTF-8, NULs included ("" for another value); false with the error pending
// when it cannot be had. For values that must arrive whole (SQL parameters).
bool StringToUtf8(JSContext* cx, JS::HandleValue value, std::string* utf8);
JSString* NarrowToString(JSContext* cx, std::string_view codePageText);
JSString* WideToString(JSContext* cx, std::u16string_view wide);
JSString* Utf8ToString(JSContext* cx, std::string_view utf8);
// Texts cut for native buffers are cut at this many units at most.
constexpr std::size_t kScratchUnits = 0x40000;

// Colours: an integer 0xRRGGBB or a colour text to native 0x00BBGGRR; anything else is no colour.
std::uint32_t ColourFromValue(JSContext* cx, JS::HandleValue value);
JS::Value ColourToValue(std::uint32_t native);

// Stores a value into a slot that the host traces (a request's arguments, held values): the
// engine's write barriers keep the slot right when the value moves. Every write and every clearing
// of such a slot goes through here.
void StoreValue(scripthost::ScriptValue* slot, const scripthost::ScriptValue& next);

// Traces the argument values of every record in use (the host's root tracer calls it).
void TraceRequests(JSTracer* trc);

inline JS::Value FromScriptValue(const scripthost::ScriptValue& v) {
    return JS::Value::fromRawBits(v.bits);
}
inline scripthost::ScriptValue ToScriptValue(const JS::Value& v) {
    scripthost::ScriptValue out;
    out.bits = v.asRawBits();
    return out;
}

}  // namespace jsengine
