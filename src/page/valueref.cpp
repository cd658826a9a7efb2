/*
 * Resolves value references to strings and keeps the state they read: a mutex-guarded map of
 * variables shared by the whole process, a replaceable clock for dates and times, and an
 * installable DataReferences for database and file lookups. resolve picks the kind of a reference
 * by its leading '=' and its prefix, falling back to a control of the scope or to a variable or
 * value list. Brace expressions go through the marked-text helpers instead. ResolveValue cuts
 * every answer to kValueBytes in the program's code page, and SetVariable cuts names and values
 * before storing them.
 */
#include "page/valueref.h"

#include <atomic>
#include <map>
#include <mutex>

#include "page/actiontext.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/codepage.h"

namespace pageaction {
namespace {

std::mutex g_variablesMutex;
// Built on first use; std::less<> lets GetVariable look up a string_view name without building a
// std::string.
std::map<std::string, std::string, std::less<>>& variables() {
    static std::map<std::string, std::string, std::less<>> map;
    return map;
}

std::mutex g_clockMutex;
// Empty means ReferenceNow reads the system clock.
std::function<QDateTime()> g_clock;

// Null means Get returns the built-in defaults.
std::atomic<DataReferences*> g_data{nullptr};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Cuts through platform::CutText to kValueBytes in the program's code page.
std::string cutValue(std::string value) {
    return platform::CutText(value, kValueBytes, tovik::ProgramCodePage());
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again: "a%23b" with "%23" and "#" gives "a#b".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// DATE and TIME pass the rest of the code as the format, e.g. "DATE#2" hands "#2" to FormatDate;
// CV and these need no SharedData, while the other codes give "" when there is no instance.
std::string systemValue(std::string_view code) {
    if (code == "CV") return SharedData::kProgramVersion;
    if (startsWith(code, "DATE")) return tovik::FormatDate(code.substr(4), ReferenceNow());
    if (startsWith(code, "TIME")) return tovik::FormatTime(code.substr(4), ReferenceNow());
    SharedData* shared = SharedData::Instance();
    if (!shared) return {};
    if (code == "SI") return replaceAll(shared->TerminalId(), "%23", "#");
    if (code == "UI") return shared->TerminalAddress();
    if (code == "RI") return std::to_string(shared->RequestIndex());
    if (code == "CP") return shared->CodePageText();
    if (code == "GI") {
        // An unset or non-positive "_gi" gives "": "3" gives "3", "0" gives "".
        const std::string configured = shared->Config() ? shared->Config()->Value("_gi") : std::string();
        const int group = IsSetValue(configured) ? ReadNumber(configured) : 0;
        return group > 0 ? std::to_string(group) : std::string();
    }
    return {};
}

// "=name", "=name#text" (the list separator becomes text), "=name:n" (the n-th part).
std::string variableValue(std::string_view body) {
    std::string value;
    // The whole body is tried first, so a variable literally named "a:1" wins over the part
    // syntax.
    if (GetVariable(body, &value) || ValueListText(body, &value)) return value;
    const std::size_t mark = body.find_first_of("#:");
    // The first '#' or ':' splits the name from the rest; a leading mark leaves no name, so the
    // reference is empty.
    if (mark == std::string_view::npos || mark == 0) return {};
    const std::string_view name = body.substr(0, mark);
    const std::string_view rest = body.substr(mark + 1);
    if (!GetVariable(name, &value) && !ValueListText(name, &value)) return {};
    // Each ";" becomes the rest: the list "a;b" read as "=x#, " gives "a, b".
    if (body[mark] == '#') return replaceAll(value, kListSeparator, rest);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) return {};
    const int n = ReadNumber(rest);
    // An n outside the parts gives the whole value: "a;b" with ":2" gives "b", and with ":3" or
    // ":0" gives "a;b".
    const std::vector<std::string> parts = tovik::Split(value, ';', kMaxListParts);
    if (n >= 1 && n <= static_cast<int>(parts.size())) return parts[static_cast<std::size_t>(n - 1)];
    return value;
}

}  // namespace

int DataIndex(std::string_view index, bool* count) {
    *count = false;
    if (index.empty()) return 1;
    if (index == "datacount") {
        *count = true;
        return 0;
    }
    std::string number(index);
    // An "=" index whose variable was never set counts as 1.
    if (index.front() == '=' && !GetVariable(index.substr(1), &number)) return 1;
    const int n = ReadNumber(number);
    // A result below 2 becomes 1, so the index is at least 1 whenever `count` is false.
    return n < 2 ? 1 : n;
}

namespace {

// "NAME[:INDEX]": an item of the data set NAME, or with "datacount" their number.
std::string dataSetValue(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    // Without a colon the whole reference is the name and the index is empty, which DataIndex
    // makes 1.
    const std::string name(reference.substr(0, colon));
    bool count = false;
    const int index =
        DataIndex(colon == std::string_view::npos ? std::string_view() : reference.substr(colon + 1), &count);
    const std::vector<std::string>* items = CTovikPage::ValueMapEntry(name, false);
    if (count) return std::to_string(items ? items->size() : 0);
    // A missing list gives "" for an item and "0" for datacount; index is at least 1 here because
    // DataIndex returns 0 only with count set.
    if (!items || index > static_cast<int>(items->size())) return {};
    return (*items)[static_cast<std::size_t>(index - 1)];
}

std::string controlValue(std::string_view reference, const ReferenceScope* scope) {
    if (!scope) return {};
    std::string value;
    // The last dot splits control and field: "code.key" asks ControlValue("code", "key").
    const std::size_t dot = reference.rfind('.');
    if (dot != std::string_view::npos && dot > 0 &&
        scope->ControlValue(reference.substr(0, dot), reference.substr(dot + 1), &value))
        return value;
    // A failed call may have written into value, so it is cleared before the whole reference is
    // asked for with no field.
    value.clear();
    scope->ControlValue(reference, {}, &value);
    return value;
}

std::string resolve(std::string_view reference, const ReferenceScope* scope) {
    if (reference.empty()) return {};
    if (reference.front() != '=') {
        // With references inside it is an expression: "{=a}*2" or "{{=a}+1}" give a number, "{=a}x"
        // its text.
        const MarkedText marked(reference);
        bool nested = false;
        // Only braces marked as syntax count; without one the reference names a control.
        for (std::size_t i = 0; i < marked.Size() && !nested; ++i) nested = marked.Syntax(i, '{');
        if (!nested) return controlValue(reference, scope);
        // When the first brace closes at the last byte the reference is already one group;
        // otherwise it is wrapped in braces so the arithmetic check sees the whole of it.
        const bool enclosed = MatchingClose(marked, 0, '{', '}') == reference.size() - 1;
        const MarkedText expression = enclosed ? marked : MarkedText("{" + std::string(reference) + "}");
        if (IsArithmeticValue(expression)) return EvaluateArithmeticValue(expression, scope);
        return SubstituteMarked(marked, false, scope).Text();
    }
    const std::string_view body = reference.substr(1);
    if (startsWith(body, "sys:")) return systemValue(body.substr(4));
    if (body == "menu") return scope ? scope->MenuChoice() : std::string();
    if (body == "select") {
        std::string line = scope ? scope->SelectedLine() : std::string();
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    if (startsWith(body, "sql:")) {
        const std::string_view query = body.substr(4);
        // A ".count" or ".result" suffix is first offered to the page's sql control:
        // "=sql:q1.count" asks SqlControlValue("q1", true, ...).
        for (const std::string_view suffix : {std::string_view(".count"), std::string_view(".result")}) {
            std::string value;
            if (endsWith(query, suffix) && scope &&
                scope->SqlControlValue(query.substr(0, query.size() - suffix.size()), suffix == ".count",
                                       &value))
                return value;
        }
        // Otherwise the whole query, suffix included, goes to the installed DataReferences
        // together with the scope's page.
        return DataReferences::Get().PageSqlQuery(query, scope ? scope->Page() : nullptr);
    }
    if (startsWith(body, "file:")) return DataReferences::Get().FileValue(body.substr(5));
    if (startsWith(body, "dataoperate:")) return dataSetValue(body.substr(12));
    // Kinds that no control class fills: their references find nothing.
    for (const std::string_view none : {"import:", "export:", "transaction:"})
        if (startsWith(body, none)) return {};
    // Anything else is a variable or value list, plain or with "#" or ":".
    return variableValue(body);
}

}  // namespace

// The defaults are a plain DataReferences, whose methods all answer "".
DataReferences& DataReferences::Get() {
    static DataReferences defaults;
    DataReferences* installed = g_data.load();
    return installed ? *installed : defaults;
}

// Only the pointer is stored and nothing here deletes it, so the object must outlive every use or
// be replaced with null first.
void DataReferences::Install(DataReferences* references) {
    g_data.store(references);
}

std::string ResolveValue(std::string_view reference, const ReferenceScope* scope) {
    // The cut happens here, once, after all inner lookups.
    return cutValue(resolve(reference, scope));
}

std::string SubstituteValues(std::string_view text, bool numeric, const ReferenceScope* scope) {
    return SubstituteMarked(MarkedText(text), numeric, scope).Text();
}

void SetVariable(std::string_view name, std::string_view value) {
    // Both are cut before the lock is taken; setting the same name again overwrites its value.
    const int codePage = tovik::ProgramCodePage();
    std::string key = platform::CutText(name, kVariableNameBytes, codePage);
    std::string text = platform::CutText(value, kValueBytes, codePage);
    std::lock_guard<std::mutex> lock(g_variablesMutex);
    variables()[std::move(key)] = std::move(text);
}

// value may be null to test only whether the name exists.
bool GetVariable(std::string_view name, std::string* value) {
    std::lock_guard<std::mutex> lock(g_variablesMutex);
    auto& map = variables();
    const auto it = map.find(name);
    if (it == map.end()) return false;
    if (value) *value = it->second;
    return true;
}

void ClearVariables() {
    std::lock_guard<std::mutex> lock(g_variablesMutex);
    variables().clear();
}

bool ValueListText(std::string_view name, std::string* value) {
    const std::vector<std::string>* items = CTovikPage::ValueMapEntry(std::string(name), false);
    if (!items) return false;
    // An empty list gives "" and still returns true.
    std::string joined;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (i) joined += kListSeparator;
        joined += (*items)[i];
    }
    if (value) *value = cutValue(std::move(joined));
    return true;
}

void SetReferenceClock(std::function<QDateTime()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

QDateTime ReferenceNow() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // The clock is called with the lock held, so a clock function that calls SetReferenceClock or
    // ReferenceNow would wait on itself.
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

}  // namespace pageaction
