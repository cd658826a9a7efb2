/*
 * Runs one engine context for the process and gives each page a realm of its own whose prototype
 * is a frozen engine global, so no page's changes reach the next. Start builds the context, the
 * shared global, the installed classes and the budget watchdog, and Stop tears them down in
 * reverse. RunScriptFile replaces a page's realm, reads the script from the cache folder, compiles
 * it and runs it under a budget entry. Later calls go through CallFunctionIn, which finds a realm
 * by its serial. ScriptValue carries raw value bits; the extra-roots tracer keeps them alive
 * through HeldValues, queued requests and the control pool. Errors go to a message box whose time
 * the budget does not count.
 */
#include "script/scripthost.h"

#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCVector.h>
#include <js/Initialization.h>
#include <js/PropertyDescriptor.h>
#include <js/SourceText.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/safepath.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jspageobject.h"
#include "script/jsrequest.h"
#include "script/scriptbudget.h"

// The page's realm: its global and its compiled script, both held by persistent roots that are
// released before the context goes.
struct ScriptRealm {
    // Back-pointer; dropRealm clears page->scriptRealm only while it still points at this realm.
    CTovikPage* page = nullptr;
    // Taken from realmSerial, which counts up from 1 and is never reset, so 0 means no realm and a
    // dropped realm's serial never comes back.
    std::uint64_t serial = 0;
    std::unique_ptr<JS::PersistentRootedObject> global;
    std::unique_ptr<JS::PersistentRootedScript> script;
};

namespace {

// TraceHeld reinterprets ScriptValue::bits as a JS::Value, which needs the two to have the same
// size.
static_assert(sizeof(JS::Value) == sizeof(std::uint64_t), "script values cross as 64 bits");

// The single engine of the process; a non-null cx is what Running and every entry point test.
struct Engine {
    JSContext* cx = nullptr;
    std::unique_ptr<JS::PersistentRootedObject> global;
    std::set<ScriptRealm*> realms;
    // Run in order for the engine global and for each page global; RegisterRealmClasses keeps out
    // duplicates.
    std::vector<jsengine::RealmInstaller> installers;
    scripthost::MessageSink sink;
    // When set, replaces the one-second sleep between read attempts in RunScriptFile.
    std::function<void(int)> retryWait;
    std::function<void()> lookupObserver;
    std::uint64_t realmSerial = 0;
    scriptbudget::Limits limits;  // read from the settings when the engine starts and per page
};

Engine& engine() {
    static Engine e;
    return e;
}

// The engine is initialised once per process and shut down at its exit (after any context that
// is still there), before the engine's own static objects go.
void shutDownAtExit() {
    // The context must be gone before JS_ShutDown, so Stop runs first.
    scripthost::Stop();
    JS_ShutDown();
}
// The engine is initialised once per process; contexts come and go with main windows.
bool initialiseOnce() {
    // The static initialiser runs once; a failed JS_Init is remembered and never tried again.
    static const bool ok = [] {
        if (!JS_Init()) return false;
        std::atexit(shutDownAtExit);
        return true;
    }();
    return ok;
}

// The engine global is the shared, frozen prototype; each page gets a global of the second class.
const JSClass kEngineGlobalClass = {
    "jsglobal", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
const JSClass kPageGlobalClass = {
    "Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Sets true as the result whatever the arguments, for both page functions below.
bool doNothing(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setBoolean(true);
    return true;
}

const JSFunctionSpec kPageFunctions[] = {JS_FN("logging", doNothing, 1, 0), JS_FN("nothing", doNothing, 0, 0),
                                         JS_FS_END};

// engineGlobal tells an installer whether it fills the shared global or a page's; the first
// failure stops the rest.
bool runInstallers(JSContext* cx, JS::HandleObject global, bool engineGlobal) {
    // The "page" object comes first; the registered classes follow in their order.
    if (!jspageobject::Install(cx, global, engineGlobal)) return false;
    for (jsengine::RealmInstaller installer : engine().installers)
        if (!installer(cx, global, engineGlobal)) return false;
    return true;
}

// Without sameCompartmentAs the global gets a compartment of its own, which is the engine global's
// case.
JSObject* newGlobal(JSContext* cx, const JSClass* cls, JSObject* sameCompartmentAs) {
    JS::RealmOptions options;
    // Page realms share the engine global's compartment so that it can be their prototype.
    if (sameCompartmentAs) options.creationOptions().setExistingCompartment(sameCompartmentAs);
    return JS_NewGlobalObject(cx, cls, nullptr, JS::FireOnNewGlobalHook, options);
}

// What every page reaches through the engine global (the global, the class prototypes, the
// engine's own standard objects) is frozen, so that no page changes what the next one sees.
// A page's own global and its own "page" object take what a page changes.
bool freezeShared(JSContext* cx, JS::HandleObject root) {
    // A depth-first walk over everything reachable from root through prototypes, property values,
    // getters and setters.
    JS::RootedVector<JSObject*> work(cx);
    if (!work.append(root)) return false;
    JS::RootedObject object(cx), proto(cx);
    JS::RootedIdVector keys(cx);
    JS::RootedId key(cx);
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    while (!work.empty()) {
        object = work.popCopy();
        bool extensible = false;
        if (!JS_IsExtensible(cx, object, &extensible)) return false;
        // A non-extensible object counts as visited, so shared prototypes and cycles are walked
        // once; an object already non-extensible before the walk is skipped along with what it
        // holds.
        if (!extensible) continue;  // done already
        // Freezing before pushing children makes an object reached again through a cycle fail the
        // extensible test.
        if (!JS_FreezeObject(cx, object) || !JS_GetPrototype(cx, object, &proto)) return false;
        if (proto && !work.append(proto)) return false;
        keys.clear();
        // Own keys only, including non-enumerable and symbol keys, because prototypes are pushed
        // separately.
        if (!js::GetPropertyKeys(cx, object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys))
            return false;
        for (std::size_t i = 0; i < keys.length(); ++i) {
            key = keys[i];
            if (!JS_GetOwnPropertyDescriptorById(cx, object, key, &desc)) return false;
            if (desc.get().isNothing()) continue;
            const JS::PropertyDescriptor& d = desc.get().ref();
            if (d.hasValue() && d.value().isObject() && !work.append(&d.value().toObject())) return false;
            if (d.hasGetter() && d.getter() && !work.append(d.getter())) return false;
            if (d.hasSetter() && d.setter() && !work.append(d.setter())) return false;
        }
    }
    return true;
}

// Unlinks the realm from the engine and the page before releasing its roots and deleting it.
void dropRealm(ScriptRealm* realm) {
    Engine& e = engine();
    e.realms.erase(realm);
    if (realm->page && realm->page->scriptRealm == realm) realm->page->scriptRealm = nullptr;
    realm->script.reset();
    realm->global.reset();
    delete realm;
}

// Texts shorter than bytes come back whole; otherwise at most bytes - 1 bytes are kept. Example:
// 600 bytes cut at 512 start with end 511; if byte 511 continues a character, end moves back to
// its lead byte, which is dropped too.
std::string cut(const std::string& text, std::size_t bytes) {
    if (text.size() < bytes) return text;
    std::size_t end = bytes - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
    return text.substr(0, end);
}

// False on open or read failure; an empty file succeeds with empty bytes.
bool readWhole(const std::string& path, std::string* bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    bytes->assign(data.constData(), static_cast<std::size_t>(data.size()));
    return true;
}

// The budget of an entry from the settings, read again for each page's script so that a change
// takes effect on the next page.
scriptbudget::Limits currentLimits() {
    // Defaults apply whenever there are no shared data or no config.
    scriptbudget::Limits limits;
    SharedData* shared = SharedData::Instance();
    ConfigSource* config = shared ? shared->Config() : nullptr;
    if (!config) return limits;
    auto number = [config](const char* key, int fallback, int low, int high) {
        const std::string text = config->Value(key);
        if (!IsSetValue(text)) return fallback;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // Text with no number or a value of 0 or less keeps the default; "12abc" gives 12 because
        // strtol stops at the letters.
        if (end == text.c_str() || value <= 0) return fallback;
        // Example: ScriptHeapLimit 8 becomes 16, and 5000 becomes 4000.
        return static_cast<int>(std::clamp<long>(value, low, high));
    };
    limits.seconds = number("ScriptTimeLimit", limits.seconds, 1, 3600);
    limits.megabytes = number("ScriptHeapLimit", limits.megabytes, 16, 4000);
    return limits;
}

// After an entry whose budget ran out: the box names the cause (none when the program ends),
// and what the script held is collected.
void reportBudget(JSContext* cx, scriptbudget::Cause cause, const scriptbudget::Limits& limits,
                  const std::string& file, unsigned line) {
    // Any other cause also clears the exception the interrupt left; memory additionally collects,
    // and termination shows no box.
    if (cause == scriptbudget::Cause::kNone) return;
    JS_ClearPendingException(cx);
    if (cause == scriptbudget::Cause::kMemory) JS_GC(cx);
    if (cause == scriptbudget::Cause::kTermination) return;
    scripthost::ReportError(scriptbudget::CauseText(cause, limits), file, line);
}

// Registered as the extra-roots tracer, so queued request values, pool objects and held arguments
// survive every collection.
void traceRequests(JSTracer* trc, void*) {
    jsengine::TraceRequests(trc);
    jscontrolpool::Trace(trc);
    scripthost::TraceHeld(trc);
}

}  // namespace

// ---- Script values ----
namespace scripthost {

// A default ScriptValue is undefined.
ScriptValue::ScriptValue() : bits(JS::UndefinedValue().asRawBits()) {}
ScriptValue ScriptValue::Int(std::int32_t number) {
    return jsengine::ToScriptValue(JS::Int32Value(number));
}
ScriptValue ScriptValue::Double(double number) {
    return jsengine::ToScriptValue(JS::NumberValue(number));
}
ScriptValue ScriptValue::Bool(bool value) {
    return jsengine::ToScriptValue(JS::BooleanValue(value));
}
ScriptValue ScriptValue::Null() {
    return jsengine::ToScriptValue(JS::NullValue());
}
bool ScriptValue::IsNumber() const {
    return jsengine::FromScriptValue(*this).isNumber();
}
bool ScriptValue::IsString() const {
    return jsengine::FromScriptValue(*this).isString();
}
// Non-numbers read as 0.0; ToBool is true only for the boolean true.
double ScriptValue::ToNumber() const {
    const JS::Value v = jsengine::FromScriptValue(*this);
    return v.isNumber() ? v.toNumber() : 0.0;
}
bool ScriptValue::ToBool() const {
    const JS::Value v = jsengine::FromScriptValue(*this);
    return v.isBoolean() && v.toBoolean();
}

// Every live HeldValues registers here so that TraceHeld can root its values.
std::set<HeldValues*>& heldSets() {
    static std::set<HeldValues*> sets;
    return sets;
}

HeldValues::HeldValues() {
    heldSets().insert(this);
}
HeldValues::~HeldValues() {
    Clear();
    heldSets().erase(this);
}
bool HeldValues::Add(const ScriptValue& value) {
    // A full set refuses the value and leaves the count unchanged.
    if (count_ >= kCapacity) return false;
    jsengine::StoreValue(&values_[count_++], value);
    return true;
}
bool HeldValues::AddString(const std::string& utf8) {
    // A string can only be made while the engine runs.
    JSContext* cx = engine().cx;
    if (!cx || count_ >= kCapacity) return false;
    // One compartment for every realm: a string made in the engine's realm serves them all.
    JSAutoRealm ar(cx, *engine().global);
    JSString* str = jsengine::Utf8ToString(cx, utf8);
    if (!str) return false;
    jsengine::StoreValue(&values_[count_++], jsengine::ToScriptValue(JS::StringValue(str)));
    return true;
}
void HeldValues::Clear() {
    // Resets every slot through StoreValue, not just the count, so the write barriers see the old
    // values leave.
    for (ScriptValue& v : values_) jsengine::StoreValue(&v, ScriptValue());
    count_ = 0;
}

void TraceHeld(void* tracer) {
    auto* trc = static_cast<JSTracer*>(tracer);
    // Only the first count_ entries of each set are traced.
    for (HeldValues* held : heldSets())
        for (int i = 0; i < held->count_; ++i)
            JS::TraceRoot(trc, reinterpret_cast<JS::Value*>(&held->values_[i].bits), "held script argument");
}

std::string StringText(const ScriptValue& value) {
    JSContext* cx = engine().cx;
    if (!cx) return {};
    // Converted in the engine realm; without an engine the text is empty.
    JSAutoRealm ar(cx, *engine().global);
    JS::RootedValue v(cx, jsengine::FromScriptValue(value));
    return jsengine::ValueToUtf8(cx, v);
}

// ---- Engine ----

bool Start() {
    Engine& e = engine();
    // Already running counts as success and changes nothing.
    if (e.cx) return true;
    JSRequest_ResetTable();
    // Qt takes the environment's locale; the engine's number texts need the C one.
    std::setlocale(LC_NUMERIC, "C");
    if (!initialiseOnce()) return false;
    e.cx = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!e.cx) return false;
    if (!JS::InitSelfHostedCode(e.cx)) {
        JS_DestroyContext(e.cx);
        e.cx = nullptr;
        return false;
    }
    JS_AddExtraGCRootsTracer(e.cx, traceRequests, nullptr);
    // The control classes and their pool of wrappers, before the engine global is made.
    jscontrolpool::Fill();
    // Registered before the engine global exists so that runInstallers includes the pool's classes
    // there and in every page realm.
    jsengine::RegisterRealmClasses(&jscontrolpool::Install);
    JS::RootedObject global(e.cx, newGlobal(e.cx, &kEngineGlobalClass, nullptr));
    if (!global) {
        Stop();
        return false;
    }
    e.global = std::make_unique<JS::PersistentRootedObject>(e.cx, global);
    e.limits = currentLimits();
    // The watchdog starts once the global exists; Stop later ends it before the context goes.
    scriptbudget::Start(e.cx, e.limits);
    JSAutoRealm ar(e.cx, global);
    // Freezing comes last so the installed classes are frozen along with the standard ones.
    if (!JS::InitRealmStandardClasses(e.cx) || !runInstallers(e.cx, global, true) ||
        !freezeShared(e.cx, global)) {
        jsengine::ReportPending(e.cx);
        Stop();
        return false;
    }
    return true;
}

void Stop() {
    Engine& e = engine();
    if (!e.cx) return;
    // The watchdog goes first, so it can no longer request an interrupt on a context about to be
    // destroyed.
    scriptbudget::Stop();
    // Controls still bound let go of their wrappers; the wrappers' objects die with the context.
    jscontrolpool::Destroy();
    jspageobject::Release();
    while (!e.realms.empty()) dropRealm(*e.realms.begin());
    e.global.reset();
    // Queued records hold values of this context: they die with it.
    JSRequest_ResetTable();
    JS_RemoveExtraGCRootsTracer(e.cx, traceRequests, nullptr);
    JS_DestroyContext(e.cx);
    e.cx = nullptr;
    // A termination noted for this context does not refuse scripts of a later Start.
    scriptbudget::ClearTermination();
}

bool Running() {
    return engine().cx != nullptr;
}

// ---- Page realms ----

bool CreatePageRealm(CTovikPage* page) {
    Engine& e = engine();
    if (!e.cx || !page) return false;
    // An existing realm is kept as it is.
    if (page->scriptRealm) return true;
    JSContext* cx = e.cx;
    JS::RootedObject engineGlobal(cx, *e.global);
    JS::RootedObject global(cx, newGlobal(cx, &kPageGlobalClass, engineGlobal));
    if (!global) {
        qDebug("failed to create js context.");
        jsengine::ReportPending(cx);
        return false;
    }
    {
        JSAutoRealm ar(cx, global);
        // With the engine global as prototype, a page reads the frozen shared objects and keeps
        // its own writes on its own global.
        if (!JS_SetPrototype(cx, global, engineGlobal) || !JS_DefineFunctions(cx, global, kPageFunctions) ||
            !runInstallers(cx, global, false)) {
            qDebug("failed to create js context.");
            jsengine::ReportPending(cx);
            return false;
        }
    }
    // The realm is recorded only after every installer succeeded; a failure leaves the page
    // without one.
    auto* realm = new ScriptRealm;
    realm->page = page;
    realm->serial = ++e.realmSerial;
    realm->global = std::make_unique<JS::PersistentRootedObject>(cx, global);
    realm->script = std::make_unique<JS::PersistentRootedScript>(cx);
    e.realms.insert(realm);
    page->scriptRealm = realm;
    return true;
}

void DropPageRealm(CTovikPage* page) {
    if (!page || !page->scriptRealm) return;
    Engine& e = engine();
    ScriptRealm* realm = page->scriptRealm;
    // A realm missing from the set is only unlinked, never deleted.
    if (e.realms.count(realm)) {
        dropRealm(realm);
        jsengine::MaybeGC();
    } else {
        page->scriptRealm = nullptr;  // the engine went first and took it
    }
}

bool HasRealm(const CTovikPage* page) {
    return page && page->scriptRealm;
}

void RunScriptFile(CTovikPage* page, const std::string& fileName) {
    Engine& e = engine();
    if (!e.cx || !page) return;
    // A fresh realm: nothing of an earlier run on this page object stays.
    DropPageRealm(page);
    if (!CreatePageRealm(page)) return;
    // Lets the engine collect the dropped realm before the new script runs.
    jsengine::MaybeGC();
    // An empty name still leaves the page a fresh, empty realm.
    if (fileName.empty()) return;
    SharedData* shared = SharedData::Instance();
    const std::string root = shared ? shared->CacheFolder() : std::string();
    // The name comes from the page: it must stay inside the cache folder.
    const platform::SafePath path = platform::ResolveInside(root, fileName);
    if (!path.ok) {
        qWarning("script file %s refused: %s", fileName.c_str(), path.error.c_str());
        return;
    }
    // A file still being written may be missing or unreadable: try again twice, a second apart.
    // A file that reads but does not compile is not tried again (its error is shown once).
    std::string source;
    bool read = readWhole(path.path, &source);
    // At most three reads with two waits between them, so about two seconds before giving up.
    for (int attempt = 1; !read && attempt < 3; ++attempt) {
        if (e.retryWait)
            e.retryWait(1000);
        else
            QThread::msleep(1000);
        read = readWhole(path.path, &source);
    }
    if (!read) {
        qDebug("script file %s: cannot be read", path.path.c_str());
        return;
    }
    // The realm is read again after the waits; if it is gone, nothing runs.
    ScriptRealm* realm = page->scriptRealm;
    if (!realm) return;
    JSContext* cx = e.cx;
    JS::RootedObject global(cx, *realm->global);
    JSAutoRealm ar(cx, global);
    JS::CompileOptions options(cx);
    options.setFileAndLine(path.path.c_str(), 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    // Borrowed: source must outlive text, which it does since both live until the function
    // returns.
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) {
        jsengine::ReportPending(cx);
        return;
    }
    JS::RootedScript script(cx, JS::Compile(cx, options, text));
    if (!script) {
        jsengine::ReportPending(cx);
        return;
    }
    // The compiled script is kept in the realm's persistent root.
    realm->script->set(script);
    // Stored on the engine as well, so later calls into any realm use the limits of the latest
    // page.
    e.limits = currentLimits();
    const scriptbudget::Limits limits = e.limits;
    scriptbudget::Cause ended = scriptbudget::Cause::kNone;
    std::string where;
    unsigned line = 0;
    {
        // The entry's scope ends before reportBudget, so the box and the collection run outside
        // the budget.
        scriptbudget::Entry entry(limits);
        // A refused entry returns without running, but the compiled script stays on the realm.
        if (entry.Refused()) return;
        JS::RootedValue result(cx);
        if (!JS_ExecuteScript(cx, script, &result)) jsengine::ReportPending(cx);
        // Ended must be read inside the scope, before the entry's destructor pops its frame.
        ended = entry.Ended(&where, &line);
    }
    reportBudget(cx, ended, limits, where, line);
    jsengine::MaybeGC();
}

namespace {

// The lookup and the call: both may run script code (a getter on the global).
bool callByName(JSContext* cx, JS::HandleObject global, const char* name, int argc, const ScriptValue* argv,
                ScriptValue* result) {
    // Room for kRequestMaxArgs values; callers have already checked argc against it.
    JS::RootedValueArray<kRequestMaxArgs> args(cx);
    for (int i = 0; i < argc; ++i) args[i].set(jsengine::FromScriptValue(argv[i]));
    JS::RootedString id(cx, jsengine::Utf8ToString(cx, name));
    JS::RootedId key(cx);
    JS::RootedValue function(cx);
    if (!id || !JS_StringToId(cx, id, &key) || !JS_GetPropertyById(cx, global, key, &function)) {
        jsengine::ReportPending(cx);
        return false;
    }
    // Called after the lookup and before the call, each time a function is looked up.
    if (engine().lookupObserver) engine().lookupObserver();
    JS::RootedValue rval(cx);
    const JS::HandleValueArray callArgs =
        JS::HandleValueArray::subarray(args, 0, static_cast<std::size_t>(argc));
    // A name that is not a function is the engine's "is not a function" error.
    if (!JS_CallFunctionValue(cx, global, function, callArgs, &rval)) {
        jsengine::ReportPending(cx);
        return false;
    }
    // The result is written only when the call succeeded.
    if (result) *result = jsengine::ToScriptValue(rval);
    return true;
}

}  // namespace

bool CallFunction(const char* name, int argc, const ScriptValue* argv, ScriptValue* result) {
    CTovikPage* page = CTovikPage::Current();
    // Nothing to call (no engine, page, realm or name) counts as success.
    if (!engine().cx || !page || !page->scriptRealm || !name || !*name) return true;
    return CallFunctionIn(page->scriptRealm->serial, name, argc, argv, result);
}

std::uint64_t CurrentRealm() {
    CTovikPage* page = CTovikPage::Current();
    // 0 when no engine or no current page realm.
    return engine().cx && page && page->scriptRealm ? page->scriptRealm->serial : 0;
}

namespace {

ScriptRealm* realmNumbered(std::uint64_t serial) {
    if (serial == 0) return nullptr;
    // Linear scan over the live realms.
    for (ScriptRealm* realm : engine().realms)
        if (realm->serial == serial) return realm;
    return nullptr;
}

}  // namespace

bool RealmAlive(std::uint64_t realm) {
    return realmNumbered(realm) != nullptr;
}

bool CallFunctionIn(std::uint64_t serial, const char* name, int argc, const ScriptValue* argv,
                    ScriptValue* result) {
    Engine& e = engine();
    ScriptRealm* realm = realmNumbered(serial);
    // A realm that is gone counts as success, as in CallFunction; bad arguments below count as
    // failure.
    if (!e.cx || !realm || !name || !*name) return true;
    if (argc < 0 || argc > kRequestMaxArgs || (argc > 0 && !argv)) return false;
    JSContext* cx = e.cx;
    JS::RootedObject global(cx, *realm->global);
    JSAutoRealm ar(cx, global);
    const scriptbudget::Limits limits = e.limits;
    scriptbudget::Cause ended = scriptbudget::Cause::kNone;
    std::string where;
    unsigned line = 0;
    bool ok = false;
    {
        scriptbudget::Entry entry(limits);
        if (entry.Refused()) return false;
        ok = callByName(cx, global, name, argc, argv, result);
        ended = entry.Ended(&where, &line);
    }
    reportBudget(cx, ended, limits, where, line);
    // False when the function failed or the budget ended it, even if the call returned normally.
    return ok && ended == scriptbudget::Cause::kNone;
}

void NoteTermination() {
    scriptbudget::NoteTermination();
}

void Abort(const char* operationName) {
    char message[512];
    // The message starts with the marker, so ReportError drops it; Abort only clears a pending
    // exception, leaving ReportPending nothing to show.
    std::snprintf(message, sizeof message, "%s:%s", kInternalErrorMarker, operationName ? operationName : "");
    ReportError(message, "", 0);
    if (JSContext* cx = engine().cx) JS_ClearPendingException(cx);
}

void ReportError(const std::string& message, const std::string& file, unsigned line) {
    // rfind with position 0 is a prefix test.
    if (message.rfind(kInternalErrorMarker, 0) == 0) return;
    std::string text = "JS Error: " + message + "\nFile: " + file + ":" + std::to_string(line) + "\n";
    // At most 511 bytes, never ending inside a character.
    MessageBox(QString::fromUtf8(cut(text, 512).c_str()), QString());
}

void SetMessageSink(MessageSink sink) {
    engine().sink = std::move(sink);
}

namespace {
MessageObserver& messageObserver() {
    static MessageObserver observer;
    return observer;
}
int showMessageBox(const QString& text, const QString& caption);
}  // namespace

void SetMessageObserver(MessageObserver observer) {
    messageObserver() = std::move(observer);
}

int MessageBox(const QString& text, const QString& caption) {
    // A copy, so the call after the box reaches the same observer even if one is set while the box
    // is open.
    const MessageObserver observer = messageObserver();
    if (observer) observer(text, caption, false);
    // The observer hears of the box before it opens (false) and after it closes (true).
    const int answer = showMessageBox(text, caption);
    if (observer) observer(text, caption, true);
    return answer;
}

namespace {
int showMessageBox(const QString& text, const QString& caption) {
    Engine& e = engine();
    // The operator's time in the box is not the script's.
    scriptbudget::Pause pause;
    if (e.sink) return e.sink(text, caption);
    SharedData* shared = SharedData::Instance();
    auto* owner = qobject_cast<QWidget*>(shared ? shared->MainWindow() : nullptr);
    // A QPointer becomes null if that widget is deleted while the box is open, so focus is only
    // restored to one that still exists.
    QPointer<QWidget> focused = QApplication::focusWidget();
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    const int answer = box.exec();
    if (focused) focused->setFocus();
    return answer;
}
}  // namespace

void SetRetryWait(std::function<void(int)> wait) {
    engine().retryWait = std::move(wait);
}

void CollectGarbage() {
    if (JSContext* cx = engine().cx) JS_GC(cx);
}

void SetLookupObserver(std::function<void()> observer) {
    engine().lookupObserver = std::move(observer);
}

}  // namespace scripthost

// ---- The engine interface of the script classes ----
namespace jsengine {

JSContext* Context() {
    return engine().cx;
}

JSObject* EngineGlobal() {
    Engine& e = engine();
    return e.global ? e.global->get() : nullptr;
}

JSObject* CurrentPageGlobal() {
    CTovikPage* page = CTovikPage::Current();
    if (!page) {
        qDebug("CTovikPage::GetCurrentJSContext():page null");
        return nullptr;
    }
    if (!page->scriptRealm) {
        qDebug("CTovikPage::GetCurrentJSContext():cx null");
        return nullptr;
    }
    // Both failures log and return null.
    return page->scriptRealm->global->get();
}

void RegisterRealmClasses(RealmInstaller installer) {
    Engine& e = engine();
    // A known installer is not added twice; the order is that of first registration.
    for (RealmInstaller known : e.installers)
        if (known == installer) return;
    e.installers.push_back(installer);
}

void ReportPending(JSContext* cx) {
    // Nothing pending: the script was ended by Abort, whose message is dropped.
    if (!cx || !JS_IsExceptionPending(cx)) return;
    JS::ExceptionStack stack(cx);
    if (!JS::StealPendingExceptionStack(cx, &stack)) return;
    JS::ErrorReportBuilder report(cx);
    // NoSideEffects keeps the report from running script code; if the report cannot be built, the
    // error is dropped.
    if (!report.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects)) {
        JS_ClearPendingException(cx);
        return;
    }
    const JSErrorReport* r = report.report();
    std::string message;
    if (r && r->message())
        message = r->message().c_str();
    else if (report.toStringResult())
        message = report.toStringResult().c_str();
    scripthost::ReportError(message, r && r->filename ? r->filename : "", r ? r->lineno : 0);
}

void StoreValue(scripthost::ScriptValue* slot, const scripthost::ScriptValue& next) {
    const JS::Value prev = FromScriptValue(*slot);
    const JS::Value value = FromScriptValue(next);
    slot->bits = next.bits;
    // Barriers run only when the old or new value is a GC thing and a context exists.
    if ((prev.isGCThing() || value.isGCThing()) && engine().cx)
        JS::HeapValueWriteBarriers(reinterpret_cast<JS::Value*>(&slot->bits), prev, value);
}

void MaybeGC() {
    if (JSContext* cx = engine().cx) JS_MaybeGC(cx);
}

bool AbortScript(JSContext*, const char* operationName) {
    scripthost::Abort(operationName);
    // Returning false with no pending exception ends the script without anything catchable.
    return false;
}

}  // namespace jsengine
