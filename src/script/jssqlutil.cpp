/*
 * Gives page scripts a SQLUtil class backed by one process-wide JSSQLUtil, which owns a single
 * SQLite connection and keeps the last statement and the latest engine and program errors.
 * Construction stores that shared pointer in reserved slot 0 and opens the named file under the
 * cache folder. Every method finds the pointer through privateOf, clears the errors, runs through
 * JSSQLUtil::Run and reports through result texts or the result and message properties. Because
 * the connection is shared, close on one object closes it for all.
 */
#include "script/jssqlutil.h"

#include <js/Array.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <sqlite3.h>

#include <QtGlobal>
#include <cmath>
#include <memory>

#include "data/sqlconnection.h"
#include "page/shareddata.h"
#include "platform/safepath.h"
#include "script/jsengine.h"

namespace {

std::unique_ptr<JSSQLUtil>& shared() {
    static std::unique_ptr<JSSQLUtil> object;  // closed and gone at process exit
    return object;
}

}  // namespace

// Runs when the static unique_ptr is destroyed at process exit, closing any open connection.
JSSQLUtil::~JSSQLUtil() {
    Close();
}

// With create false this only looks. The first call with true makes the object, and later calls
// return the same pointer.
JSSQLUtil* JSSQLUtil::Instance(bool create) {
    if (!shared() && create) shared() = std::make_unique<JSSQLUtil>();
    return shared().get();
}

void JSSQLUtil::ClearErrors() {
    engineCode_ = 0;
    engineMessage_.clear();
    programError_ = 0;
    lastSql_.clear();
}

// Clears both errors but keeps the last statement. path_ is set before opening, so Path() shows
// the attempted file even when the open fails.
void JSSQLUtil::Open(const std::string& cacheFolder, const std::string& fileName) {
    engineCode_ = 0;
    engineMessage_.clear();
    programError_ = 0;
    if (db_) {
        programError_ = data::kAlreadyOpen;
        return;
    }
    if (cacheFolder.empty() && fileName.empty()) {
        programError_ = data::kPathEmpty;
        return;
    }
    // A database that a script names stays inside the cache folder.
    const platform::SafePath path = platform::ResolveInside(cacheFolder, fileName);
    // A name that resolves outside the cache folder leaves path_ and the connection untouched.
    if (!path.ok) {
        programError_ = data::kOpenFailed2;
        qDebug("JSSQLUTIL: %s refused: %s", fileName.c_str(), path.error.c_str());
        return;
    }
    path_ = path.path;
    sqlite3* db = nullptr;
    const int rc = data::OpenConnection(path_, &db);
    if (rc != SQLITE_OK) {
        engineCode_ = rc;
        engineMessage_ = sqlite3_errstr(rc);
        programError_ = data::kOpenFailed;
        return;
    }
    // SQLite retries a locked database for up to 5000 ms before failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    db_ = db;
}

void JSSQLUtil::Close() {
    if (!db_) return;
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) {
        engineCode_ = rc;
        const char* text = sqlite3_errstr(rc);
        engineMessage_ = text ? text : "unknown database error";
        programError_ = data::kCloseError;
        return;  // the connection stays until its statements are gone
    }
    db_ = nullptr;
}

// The statement is recorded even without a connection, which yields kNotOpen. Errors are only set
// here, never cleared, so callers call ClearErrors first or an old error stays in Ok() and
// Message().
data::SqlOutcome JSSQLUtil::Run(const std::string& sql, const std::vector<data::SqlValue>& params,
                                bool wantRows) {
    lastSql_ = sql;
    data::SqlOutcome out;
    if (!db_)
        out.programError = data::kNotOpen;
    else
        out = data::RunStatement(db_, sql, params, wantRows);
    if (out.programError) programError_ = out.programError;
    if (out.engineCode) {
        engineCode_ = out.engineCode;
        engineMessage_ = out.engineMessage;
    }
    if (out.programError) qDebug("JSSQLUTIL:ERROR:%d", out.programError);
    return out;
}

std::string JSSQLUtil::Message() const {
    // An engine error wins over a program error.
    if (engineCode_ != 0) return engineMessage_;
    return data::ProgramErrorMessage(programError_);
}

// Counts statements still prepared on the connection by walking sqlite3_next_stmt; returns 0 when
// closed.
int JSSQLUtil::OpenStatements() const {
    int n = 0;
    if (db_)
        for (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr); st; st = sqlite3_next_stmt(db_, st)) ++n;
    return n;
}

namespace jssqlutil {
namespace {

constexpr std::size_t kCachePathBytes = 260;

const JSClass kSqlClass = {"SQLUtil", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr};

// Returns null when this is not an object of this class or the constructor has not set slot 0;
// each method then acts as if nothing were open.
JSSQLUtil* privateOf(JSContext* cx, const JS::CallArgs& args) {
    if (!args.thisv().isObject()) return nullptr;
    JS::RootedObject self(cx, &args.thisv().toObject());
    if (JS::GetClass(self) != &kSqlClass) return nullptr;
    const JS::Value slot = JS::GetReservedSlot(self, 0);
    return slot.isUndefined() ? nullptr : static_cast<JSSQLUtil*>(slot.toPrivate());
}

// A call without new returns undefined and opens nothing. Only the second argument is read, as the
// file name, which defaults to unknown.db. A cache folder over 260 bytes becomes empty. The slot
// is set before Open, so a failed open still leaves an object whose result and message describe
// the failure.
bool construct(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.isConstructing()) {
        args.rval().setUndefined();
        return true;
    }
    JS::RootedObject self(cx, JS_NewObjectForConstructor(cx, &kSqlClass, args));
    if (!self) return false;
    SharedData* data = SharedData::Instance();
    std::string folder = data ? data->CacheFolder() : std::string();
    if (folder.size() > kCachePathBytes) folder.clear();
    std::string fileName = "unknown.db";
    if (args.length() >= 2 && args[1].isString())
        fileName = jsengine::ValueToNarrow(cx, args[1], kCachePathBytes + 1);
    JSSQLUtil* util = JSSQLUtil::Instance(true);
    JS::SetReservedSlot(self, 0, JS::PrivateValue(util));
    util->Open(folder, fileName);
    args.rval().setObject(*self);
    return true;
}

bool getResult(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSSQLUtil* util = privateOf(cx, args);
    // Returns 1 when the last operation left no error; returns 0 on error or with no shared
    // object.
    args.rval().setInt32(util && util->Ok() ? 1 : 0);
    return true;
}

bool getMessage(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSSQLUtil* util = privateOf(cx, args);
    JSString* text = jsengine::Utf8ToString(cx, util ? util->Message() : std::string());
    if (!text) return false;
    args.rval().setString(text);
    return true;
}

// A script value as a parameter: whole numbers bind as integers (64 bits), other numbers as
// doubles, strings as their whole UTF-8 text, null as NULL; anything else is refused at binding.
// False (the script's error pending) when a string cannot be converted.
bool parameter(JSContext* cx, JS::HandleValue value, data::SqlValue* out) {
    if (value.isInt32()) {
        *out = data::SqlValue::Integer(value.toInt32());
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole doubles up to 2^53 in size are exact, so they bind as integers: 3.0 binds as 3,
        // while 3.5, 1e300 and NaN stay doubles.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
            *out = data::SqlValue::Integer(static_cast<std::int64_t>(d));
        else
            *out = data::SqlValue::Double(d);
    } else if (value.isString()) {
        std::string text;
        if (!jsengine::StringToUtf8(cx, value, &text)) return false;
        *out = data::SqlValue::Text(std::move(text));
    } else {
        *out = value.isNull() ? data::SqlValue::Null() : data::SqlValue::Other();
    }
    return true;
}

bool returnText(JSContext* cx, JS::CallArgs& args, const std::string& text) {
    JSString* string = jsengine::Utf8ToString(cx, text);
    if (!string) return false;
    args.rval().setString(string);
    return true;
}

// execute and query: (sql[, parameters]).
bool runStatement(JSContext* cx, unsigned argc, JS::Value* vp, bool query) {
    // With no shared object, the text carries kNoObject. Argument errors set a program error and
    // return undefined without throwing; false means the engine left an exception pending.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSSQLUtil* util = privateOf(cx, args);
    if (!util)
        return returnText(cx, args,
                          data::ResultText(false, data::ProgramErrorMessage(data::kNoObject), query, 0, ""));
    util->ClearErrors();
    auto fail = [&](int code) {
        util->SetProgramError(code);
        qDebug("JSSQLUTIL:ERROR:%d", code);
        args.rval().setUndefined();
        return true;
    };
    if (args.length() == 0) return fail(data::kTooFewArguments);
    if (!args[0].isString()) return fail(data::kArgument1Type);
    // Each character is at least one byte: a string this long is too long before conversion.
    const bool tooLong = JS_GetStringLength(args[0].toString()) > data::kMaxStatementBytes;
    std::string sql;
    // A string already known to be too long is not converted, but its parameters are still read
    // first. So execute(longSql, 5) reports the argument-2 type error rather than the length.
    if (!tooLong && !jsengine::StringToUtf8(cx, args[0], &sql)) return false;
    std::vector<data::SqlValue> params;
    if (args.length() >= 2) {
        bool isArray = false;
        if (!args[1].isObject() || !JS::IsArrayObject(cx, args[1], &isArray) || !isArray)
            return fail(data::kArgument1Type + 1);  // argument 2
        JS::RootedObject array(cx, &args[1].toObject());
        uint32_t length = 0;
        if (!JS::GetArrayLength(cx, array, &length)) return false;
        // More than kMaxParameters elements are refused before any element is read.
        if (length > data::kMaxParameters) return fail(data::kArrayTooBig);
        JS::RootedValue element(cx);
        for (uint32_t i = 0; i < length; ++i) {
            if (!JS_GetElement(cx, array, i, &element)) return false;
            params.emplace_back();
            if (!parameter(cx, element, &params.back())) return false;
        }
    }
    if (tooLong || sql.size() > data::kMaxStatementBytes) return fail(data::kStatementTooLong);
    if (sql.empty()) return fail(data::kStatementEmpty);
    const data::SqlOutcome out = util->Run(sql, params, query);
    // Run fills the row count and rows text only for query; the text also carries Ok() and
    // Message().
    return returnText(cx, args, data::ResultText(util->Ok(), util->Message(), query, out.rows, out.rowsText));
}

bool execute(JSContext* cx, unsigned argc, JS::Value* vp) {
    return runStatement(cx, argc, vp, false);
}

bool query(JSContext* cx, unsigned argc, JS::Value* vp) {
    return runStatement(cx, argc, vp, true);
}

// Returns 1 or 0, not a result text. A non-string first argument counts as an empty statement.
bool createTable(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSSQLUtil* util = privateOf(cx, args);
    args.rval().setInt32(0);
    if (!util) return true;
    util->ClearErrors();
    if (args.length() == 0) {
        util->SetProgramError(data::kTooFewArguments);
        return true;
    }
    const std::string sql = args[0].isString() ? jsengine::ValueToUtf8(cx, args[0]) : std::string();
    if (sql.empty()) {
        util->SetProgramError(data::kStatementEmpty);
        return true;
    }
    util->Run(sql, {}, false);
    args.rval().setInt32(util->Ok() ? 1 : 0);
    return true;
}

bool beginTransaction(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (JSSQLUtil* util = privateOf(cx, args)) {
        util->ClearErrors();
        util->Run("BEGIN TRANSACTION", {}, false);
    }
    args.rval().setUndefined();
    return true;
}

bool endTransaction(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (JSSQLUtil* util = privateOf(cx, args)) {
        util->ClearErrors();
        // Only an explicit false rolls back; no argument, true, or a non-boolean such as 0
        // commits.
        const bool rollback = args.length() > 0 && args[0].isBoolean() && !args[0].toBoolean();
        util->Run(rollback ? "ROLLBACK TRANSACTION" : "COMMIT TRANSACTION", {}, false);
    }
    args.rval().setUndefined();
    return true;
}

// Closes the one shared connection, so every SQLUtil object loses it.
bool close(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (JSSQLUtil* util = privateOf(cx, args)) {
        util->ClearErrors();
        util->Close();
    }
    args.rval().setUndefined();
    return true;
}

const JSPropertySpec kProperties[] = {
    JS_PSG("result", getResult, JSPROP_ENUMERATE),
    JS_PSG("message", getMessage, JSPROP_ENUMERATE),
    JS_PS_END,
};

const JSFunctionSpec kMethods[] = {
    JS_FN("beginTransaction", beginTransaction, 1, JSPROP_ENUMERATE),
    JS_FN("endTransaction", endTransaction, 1, JSPROP_ENUMERATE),
    JS_FN("close", close, 1, JSPROP_ENUMERATE),
    JS_FN("createTable", createTable, 1, JSPROP_ENUMERATE),
    JS_FN("execute", execute, 1, JSPROP_ENUMERATE),
    JS_FN("query", query, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Page globals (engineGlobal false) get their own class only when the engine global lacks SQLUtil.
bool install(JSContext* cx, JS::HandleObject global, bool engineGlobal) {
    if (!engineGlobal) {
        // Page realms see the engine global's class; define it only where that one is missing.
        bool found = false;
        JS::RootedObject engine(cx, jsengine::EngineGlobal());
        if (engine && JS_HasOwnProperty(cx, engine, "SQLUtil", &found) && found) return true;
    }
    return JS_InitClass(cx, global, nullptr, &kSqlClass, construct, 0, kProperties, kMethods, nullptr,
                        nullptr) != nullptr;
}

}  // namespace

void Register() {
    jsengine::RegisterRealmClasses(&install);
}

}  // namespace jssqlutil
