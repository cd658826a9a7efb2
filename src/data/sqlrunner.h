#pragma once
// Runs one SQL statement with bound parameters and builds the result texts that scripts read:
// {"result":1,"message":"","total":2,"data":[{"a":1},{"a":2}]}. Values are always bound, never
// put into the statement text. Any thread, one connection at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace data {

// Program error codes of the statement runner and the script's database object.
enum SqlError : int {
    kNoObject = -11999,
    kArgumentError = -11998,
    kTooFewArguments = -11997,
    kTooManyArguments = -11996,
    kArgumentTypeTenOrMore = -11995,
    kArgument1Type = -11994,  // .. -11985 for argument 10
    kArgumentValueTenOrMore = -11984,
    kArgument0Value = -11983,  // .. -11974 for argument 9
    kArrayTooSmall = -11973,
    kArrayTooBig = -11972,
    kPathEmpty = -11971,
    kOpenFailed = -11970,
    kOpenFailed2 = -11969,
    kAlreadyOpen = -11968,
    kNotOpen = -11967,
    kCloseError = -11966,
    kStatementEmpty = -11965,
    kStatementTooLong = -11964,
    kPrepareError = -11963,
    kColumnType = -11962,
    kBindError = -11961,
    kExecuteError = -11960,
};

constexpr std::size_t kMaxParameters = 256;
constexpr std::size_t kMaxStatementBytes = 262144;  // a longer statement is refused

// The message of a program error code; "" for a code not in the table.
std::string ProgramErrorMessage(int code);

// A parameter as the script gave it.
struct SqlValue {
    enum class Kind { kNull, kInteger, kDouble, kText, kOther } kind = Kind::kNull;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;  // UTF-8

    static SqlValue Null() { return {}; }
    static SqlValue Integer(std::int64_t v) {
        SqlValue s;
        s.kind = Kind::kInteger;
        s.integer = v;
        return s;
    }
    static SqlValue Double(double v) {
        SqlValue s;
        s.kind = Kind::kDouble;
        s.real = v;
        return s;
    }
    static SqlValue Text(std::string v) {
        SqlValue s;
        s.kind = Kind::kText;
        s.text = std::move(v);
        return s;
    }
    static SqlValue Other() {
        SqlValue s;
        s.kind = Kind::kOther;
        return s;
    }
};

struct SqlOutcome {
    int programError = 0;       // 0 or a code of SqlError
    int engineCode = 0;         // the engine's own code when it reported an error
    std::string engineMessage;  // and its message
    int rows = 0;
    std::string rowsText;  // the rows as objects joined by ",\r\n"
    // The result as a table of texts (row 0 the column names); filled when `table` was asked for.
    std::vector<std::vector<std::string>> table;
    std::vector<std::vector<bool>> nulls;  // per data row: which cells were NULL
    bool Ok() const { return programError == 0 && engineCode == 0; }
    // The engine's message when it reported one, else the program error's message.
    std::string Message() const;
};

// Runs `sql` on `db` with `params` bound to its "?" in order. `wantRows` builds the rows text,
// `wantTable` the table of texts. The statement is finalised on every path.
SqlOutcome RunStatement(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& params, bool wantRows,
                        bool wantTable = false);

// A value as the rows text writes it: integers in full, floats with six decimals and a point
// whatever the locale, texts quoted with JSON escapes, NULL and BLOB as null.
std::string FormatFloat(double value);
std::string QuoteJson(std::string_view utf8);

// The message escape of result texts: JSON string escapes, without the quotes.
std::string EscapeMessage(std::string_view message);

// {"result":R,"message":"M"} and, for a query, ,"total":N,"data":[ROWS].
std::string ResultText(bool ok, std::string_view message, bool query, int total, std::string_view rows);

}  // namespace data
