/*
 * Runs one SQL statement on a given connection and turns the outcome into the forms callers read:
 * a JSON row text, a table of texts with null flags, a program error code and any engine error.
 * RunStatement prepares, binds, steps and finalises, so no statement outlives a call. ResultText
 * wraps the message and rows into the object scripts parse, and Message prefers the engine's text.
 * FormatFloat, QuoteJson and EscapeMessage keep numbers and strings valid JSON.
 */
#include "data/sqlrunner.h"

#include <sqlite3.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "page/texthelpers.h"

namespace data {

// Example: kArgument1Type + 2 gives "invalid argument3 type" and kArgument0Value + 2 gives
// "invalid argument2 value"; a code not listed gives empty text.
std::string ProgramErrorMessage(int code) {
    // Argument 1 is -11994 up to argument 10 at -11985; values count from argument 0 at -11983.
    if (code >= kArgument1Type && code <= kArgument1Type + 9)
        return "invalid argument" + std::to_string(code - kArgument1Type + 1) + " type";
    if (code >= kArgument0Value && code <= kArgument0Value + 9)
        return "invalid argument" + std::to_string(code - kArgument0Value) + " value";
    switch (code) {
        case kNoObject:
            return "no such js object";
        case kArgumentError:
            return "argument error";
        case kTooFewArguments:
            return "argument count too small";
        case kTooManyArguments:
            return "argument count too big";
        case kArgumentTypeTenOrMore:
            return "invalid argument(10 or more) type";
        case kArgumentValueTenOrMore:
            return "invalid argument(10 or more) value";
        case kArrayTooSmall:
            return "array size too small";
        case kArrayTooBig:
            return "array size too big";
        case kPathEmpty:
            return "database path empty";
        case kOpenFailed:
        case kOpenFailed2:
            return "failed to open database";
        case kAlreadyOpen:
            return "database is opened already";
        case kNotOpen:
            return "database is not opened";
        case kCloseError:
            return "datase close error";
        case kStatementEmpty:
            return "sql statement empty";
        case kStatementTooLong:
            return "length of sql statement too big";
        case kPrepareError:
            return "sql prepare error";
        case kColumnType:
            return "invalid sql column type";
        case kBindError:
            return "sql column bind error";
        case kExecuteError:
            return "sql execute error";
        default:
            return {};
    }
}

// An engine code set by RunStatement wins; otherwise the program code is translated through
// ProgramErrorMessage.
std::string SqlOutcome::Message() const {
    if (engineCode != 0) return engineMessage;
    return ProgramErrorMessage(programError);
}

std::string FormatFloat(double value) {
    // JSON has no NaN or infinity, so those become null. Fixed notation with six decimals turns
    // 1.5 into "1.500000"; 400 bytes hold even the largest double, which has 309 integer digits.
    if (!std::isfinite(value)) return "null";
    char buffer[400];
    // to_chars never looks at the locale: a German locale still gets a decimal point.
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (done.ec != std::errc()) return "null";
    return std::string(buffer, done.ptr);
}

std::string QuoteJson(std::string_view utf8) {
    return tovik::QuoteJson(utf8);
}

std::string EscapeMessage(std::string_view message) {
    // JSON escapes, as the row values have: scripts read the result text with JSON.parse.
    const std::string quoted = QuoteJson(message);
    // Cuts the first and last character, the quotes around the JSON string, leaving only its
    // escaped content.
    return quoted.substr(1, quoted.size() - 2);
}

std::string ResultText(bool ok, std::string_view message, bool query, int total, std::string_view rows) {
    // Example: ok, message "done", a query with total 2 gives
    // {"result":1,"message":"done","total":2,"data":[ROWS]}; a non-query ends after the message.
    std::string out = "{\"result\":";
    out += ok ? '1' : '0';
    out += ",\"message\":\"";
    out += EscapeMessage(message);
    out += '"';
    if (query) {
        out += ",\"total\":" + std::to_string(total) + ",\"data\":[";
        out.append(rows.data(), rows.size());
        out += ']';
    }
    out += '}';
    return out;
}

namespace {

// Value i of `params` goes to placeholder i + 1, since binding counts from 1. A kOther value marks
// kColumnType while later values are still bound; a failed bind returns kBindError at once,
// replacing that mark.
int bindAll(sqlite3_stmt* statement, const std::vector<SqlValue>& params) {
    int error = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const SqlValue& value = params[i];
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (value.kind) {
            case SqlValue::Kind::kInteger:
                rc = sqlite3_bind_int64(statement, index, value.integer);
                break;
            case SqlValue::Kind::kDouble:
                rc = sqlite3_bind_double(statement, index, value.real);
                break;
            case SqlValue::Kind::kText:
                rc = sqlite3_bind_text(statement, index, value.text.data(),
                                       static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
                break;
            case SqlValue::Kind::kNull:
                rc = sqlite3_bind_null(statement, index);
                break;
            case SqlValue::Kind::kOther:
                error = kColumnType;  // binding goes on with the next value
                continue;
        }
        if (rc != SQLITE_OK) return kBindError;
    }
    return error;
}

// Appends one column as a JSON value: integers in decimal, floats through FormatFloat, text quoted
// by its byte count so embedded zero bytes stay, and blobs or nulls as null.
void appendValue(sqlite3_stmt* statement, int column, std::string* rowsText) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            *rowsText += std::to_string(sqlite3_column_int64(statement, column));
            break;
        case SQLITE_FLOAT:
            *rowsText += FormatFloat(sqlite3_column_double(statement, column));
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            *rowsText += QuoteJson(std::string_view(
                text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            break;
        }
        default:
            *rowsText += "null";
    }
}

}  // namespace

SqlOutcome RunStatement(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& params, bool wantRows,
                        bool wantTable) {
    SqlOutcome out;
    if (!db) {
        out.programError = kNotOpen;
        return out;
    }
    if (sql.empty()) {
        out.programError = kStatementEmpty;
        return out;
    }
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in `sql` is prepared; any text after it is not run.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        out.programError = kPrepareError;
    } else if (!statement) {
        out.programError = kStatementEmpty;  // only a comment or blanks
    } else {
        out.programError = bindAll(statement, params);
    }
    if (out.programError == 0) {
        const int columns = sqlite3_column_count(statement);
        // The header row is pushed before stepping, so table[0] holds the column names even when
        // no row comes back.
        if (wantTable) {
            std::vector<std::string> names;
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(statement, c);
                names.emplace_back(name ? name : "");
            }
            out.table.push_back(std::move(names));
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (wantRows) {
                // Rows are joined by a comma and CRLF; the first row gets none because `rows` is
                // still 0.
                if (out.rows) out.rowsText += ",\r\n";
                out.rowsText += '{';
                for (int c = 0; c < columns; ++c) {
                    if (c) out.rowsText += ',';
                    const char* name = sqlite3_column_name(statement, c);
                    out.rowsText += QuoteJson(name ? name : "");
                    out.rowsText += ':';
                    appendValue(statement, c, &out.rowsText);
                }
                out.rowsText += '}';
            }
            if (wantTable) {
                std::vector<std::string> row;
                std::vector<bool> nulls;
                for (int c = 0; c < columns; ++c) {
                    // sqlite3_column_text turns numbers into text; a null gives empty text plus a
                    // true flag in `nulls`, which keeps an empty string apart from null.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    nulls.push_back(text == nullptr);
                    row.emplace_back(
                        text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)))
                             : std::string());
                }
                out.table.push_back(std::move(row));
                out.nulls.push_back(std::move(nulls));
            }
            ++out.rows;
        }
        // Any end other than SQLITE_DONE, such as a constraint failure, marks kExecuteError; rows
        // read before it are kept.
        if (rc != SQLITE_DONE) out.programError = kExecuteError;
    }
    if (out.programError != 0) {
        // Engine details are copied only when the connection's last result is a real error;
        // otherwise engineCode stays 0 and Message uses the program code.
        const int code = sqlite3_errcode(db);
        if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
            out.engineCode = code;
            const char* message = sqlite3_errmsg(db);
            out.engineMessage = message && *message ? message : "unkown sqlite execute error.";
        }
    }
    if (statement) {
        // Finalising whenever a statement was prepared means no statement from this call stays
        // open, which a later sqlite3_close needs.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        sqlite3_finalize(statement);
    }
    return out;
}

}  // namespace data
