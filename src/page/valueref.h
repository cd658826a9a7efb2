#pragma once
// Value references of action texts, conditions, texts and requests ("=name", "=sys:DATE#2",
// "code.key", "{{=count}+1}" ...), the process-wide variables, and the clock that dates use.
// Window thread, except the variables, which any thread may read and write.

#include <QDateTime>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class ControlPage;

namespace pageaction {

constexpr std::size_t kValueBytes = 2048;    // a resolved value
constexpr std::size_t kReferenceBytes = 99;  // the inside of "{...}" and a string function's argument
constexpr std::size_t kVariableNameBytes = 100;
constexpr int kMaxListParts = 32;  // "=name:n" counts at most this many parts
constexpr const char* kListSeparator = ";";

// What references find on a page: its controls and what they know. Every answer has a harmless
// default, so a scope without a page resolves only variables and system values.
class ReferenceScope {
  public:
    virtual ~ReferenceScope() = default;
    // "name", "name.original" or "name.<field>" of one of the page's controls; false when the page
    // has no control that answers it (the reference is then empty).
    virtual bool ControlValue(std::string_view /*name*/, std::string_view /*field*/,
                              std::string* /*value*/) const {
        return false;
    }
    // "=menu": the number of the menu item chosen last, empty when none.
    virtual std::string MenuChoice() const { return {}; }
    // "=select": the selected line of the page's select.
    virtual std::string SelectedLine() const { return {}; }
    // "=sql:<id>.count" / ".result": false when the page has no sql control with that identifier.
    virtual bool SqlControlValue(std::string_view /*id*/, bool /*count*/, std::string* /*value*/) const {
        return false;
    }
    // The page whose references these are (null: none).
    virtual const ControlPage* Page() const { return nullptr; }
};

// What references reach in the parts of the program above the page engine: the local database and
// the data files. The defaults answer "nothing there" (an empty value).
class DataReferences {
  public:
    virtual ~DataReferences() = default;
    // "=sql:" followed by a query: its first value.
    virtual std::string SqlQuery(std::string_view /*query*/) { return {}; }
    // The same on `page` (may be null), whose own query result it reads.
    virtual std::string PageSqlQuery(std::string_view query, const ControlPage* /*page*/) {
        return SqlQuery(query);
    }
    // "=file:" followed by a data reference: a value read from a data file. Paths in it stay inside
    // the cache folder (platform/safepath.h).
    virtual std::string FileValue(std::string_view /*reference*/) { return {}; }

    // The set in use (never null); null restores the defaults.
    static DataReferences& Get();
    static void Install(DataReferences* references);
};

// The value of one reference (without its braces); unresolvable references give "". The result is
// at most kValueBytes. `scope` may be null.
std::string ResolveValue(std::string_view reference, const ReferenceScope* scope);

// Every part of `text` enclosed in "{" and "}" (nested braces stay together) replaced by its value.
// Numeric form: each value goes in parentheses and an empty one becomes "0". The values are literal:
// a caller that scans the result again must use the marked form (actiontext.h).
std::string SubstituteValues(std::string_view text, bool numeric, const ReferenceScope* scope);

// The INDEX of a data reference ("NAME:INDEX"): a number (below 2 counts as 1), "=" and a variable
// holding one, or "datacount" (sets `count`); empty gives 1.
int DataIndex(std::string_view index, bool* count);

// ---- Variables: one map for the process, kept across pages ----
void SetVariable(std::string_view name, std::string_view value);
// False when the variable was never set.
bool GetVariable(std::string_view name, std::string* value);
void ClearVariables();

// ---- Value lists: the engine's process-wide map, emptied whenever a page is released ----
// The items of the list `name` joined with ";"; false when there is no such list.
bool ValueListText(std::string_view name, std::string* value);

// ---- Clock of the date and time references; null restores the system clock ----
void SetReferenceClock(std::function<QDateTime()> clock);
QDateTime ReferenceNow();

}  // namespace pageaction
