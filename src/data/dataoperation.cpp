/*
 * Runs the data-operation control's work on separator-delimited table files in the cache folder,
 * whose first non-empty line holds the field names and whose other lines hold rows. LoadTable
 * reads the file into op->cells and maps key and result names to column numbers. RunOperation then
 * dispatches on op->operation: 1 queries the loaded table into result files or data sets, 2 and 3
 * create or append lines, 4 and 5 update or delete matching lines, and 6 only splits the targets.
 * A finished run sets done, while a refused value leaves it unset so the operation can run again.
 * Every write goes through WriteTable, which writes atomically, reports failure and calls an
 * installed probe. RemoveLeftoverWrites deletes temporary files that interrupted writes left
 * behind.
 */
#include "data/dataoperation.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <QString>

#include "controls/buttonhooks.h"
#include "controls/controldataoperate.h"
#include "controls/controldataset.h"
#include "page/actiontext.h"
#include "page/pageaction.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/safepath.h"

namespace data {
namespace {

using pageaction::MarkedText;

// Cap on each value a LineSource hands out.
constexpr std::size_t kCellBytes = 100;

// The probe and the block size are set and read across threads, so each is guarded by this mutex.
// A block of 0 lets each write call take the whole remaining size.
std::mutex g_probeMutex;
std::function<void(int)> g_probe;
std::size_t g_block = 0;  // 0: one write

void probe(int step) {
    // The function is copied under the lock and called outside it, so a probe may itself call
    // SetTableWriteProbe without deadlocking on the non-recursive mutex.
    std::function<void(int)> p;
    {
        std::lock_guard<std::mutex> lock(g_probeMutex);
        p = g_probe;
    }
    if (p) p(step);
}

bool readFile(const std::string& path, std::string* text) {
    // Opened at the end so that tellg gives the size. size == 0 lets an empty file read as
    // success.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    text->resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(text->data(), size)) || size == 0;
}

// Cuts one line into cells, at most `limit` of them (0: no limit).
void cutLine(std::string_view line, const std::string& separator, std::size_t limit,
             std::vector<std::string>* cells) {
    // An empty separator leaves the whole line as one cell.
    cells->clear();
    if (separator.empty()) {
        cells->emplace_back(line);
        return;
    }
    std::size_t from = 0;
    for (;;) {
        // The limit is checked before each find, so "a;b;c" with limit 2 gives "a" and "b", and
        // the rest is dropped.
        if (limit && cells->size() == limit) return;
        const std::size_t at = line.find(separator, from);
        cells->emplace_back(
            line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return;
        from = at + separator.size();
    }
}

// Calls `each` for every line of `text` (line feeds, an optional carriage return before them,
// empty lines skipped).
template <typename Each>
void forEachLine(std::string_view text, Each each) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::size_t stop = end;
        // "x\r\n\r\ny" yields "x" and "y"; a line holding only "\r" shrinks to nothing and is
        // skipped as well.
        if (stop > from && text[stop - 1] == '\r') --stop;
        if (stop > from) each(text.substr(from, stop - from));
        from = end + 1;
    }
}

std::string pathFor(const std::string& cacheFolder, const std::string& name) {
    const platform::SafePath path = platform::ResolveInside(cacheFolder, name);
    // A path that ResolveInside refuses is logged and returned as empty. Every caller treats empty
    // as "do nothing".
    if (!path.ok) {
        std::fprintf(stderr, "data operation: %s refused: %s\n", name.c_str(), path.error.c_str());
        return {};
    }
    return path.path;
}

std::string joined(const std::vector<std::string>& cells, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += separator;
        out += cells[i];
    }
    return out;
}

std::vector<std::string> limited(std::vector<std::string> parts, std::size_t most) {
    if (parts.size() > most) parts.resize(most);
    return parts;
}

// Column number + 1 of each name in `header` (0: not a field).
std::vector<int> columnsOf(const std::vector<std::string>& names, const std::vector<std::string>& header) {
    // Example: header "id;name;qty" with names {"qty", "x"} gives {3, 0}.
    std::vector<int> columns;
    for (const std::string& name : names) {
        const auto it = std::find(header.begin(), header.end(), name);
        columns.push_back(it == header.end() ? 0 : static_cast<int>(it - header.begin()) + 1);
    }
    return columns;
}

// A line matches when every non-empty key value equals the cell of its key's column; a key that
// is not a field of the header matches no line when it has a value.
bool matches(const std::vector<std::string>& row, const std::vector<int>& keyColumns,
             const std::vector<std::string>& keyValues) {
    for (std::size_t k = 0; k < keyColumns.size(); ++k) {
        // Keys with an empty value are ignored, so when every value is empty, every line matches.
        // A row too short to hold the key's column fails to match.
        if (k >= keyValues.size() || keyValues[k].empty()) continue;
        const int column = keyColumns[k];
        if (column < 1) return false;
        const std::size_t c = static_cast<std::size_t>(column - 1);
        if (c >= row.size() || row[c] != keyValues[k]) return false;
    }
    return true;
}

// Whether `separator` stands at `pos` as the author wrote it (no byte of it from a value, and on
// character boundaries).
bool authoredAt(const MarkedText& text, std::size_t pos, const std::string& separator) {
    // An empty separator never matches, so splitAuthored then returns the whole text as one piece.
    if (separator.empty() || pos + separator.size() > text.Size() || !text.Syntax(pos, separator[0]))
        return false;
    for (std::size_t i = 1; i < separator.size(); ++i)
        if (text.At(pos + i) != separator[i] || text.Literal(pos + i)) return false;
    const std::size_t next = pos + separator.size();
    return next == text.Size() || text.Literal(next) || text.Syntax(next, text.At(next));
}

// Pieces of `text` cut at the separators the author wrote (at most `most`); a separator inside a
// substituted value does not cut.
std::vector<MarkedText> splitAuthored(const MarkedText& text, const std::string& separator,
                                      std::size_t most) {
    std::vector<MarkedText> parts;
    std::size_t from = 0;
    // At most most − 1 cuts are made and the rest stays in the last piece; with most 2, "a;b;c"
    // gives "a" and "b;c".
    for (std::size_t pos = 0; pos < text.Size() && parts.size() + 1 < most;) {
        if (!authoredAt(text, pos, separator)) {
            ++pos;
            continue;
        }
        parts.push_back(text.Sub(from, pos - from));
        pos += separator.size();
        from = pos;
    }
    parts.push_back(text.Sub(from));
    return parts;
}

// Whether a substituted value in `text` holds `mark` (which would cut the line once written).
bool valueHolds(const MarkedText& text, const std::string& mark) {
    if (mark.empty()) return false;
    // A find counts only when at least one of its bytes came from a substituted value. Stepping by
    // one also finds overlapping matches.
    for (std::size_t at = text.Text().find(mark); at != std::string::npos;
         at = text.Text().find(mark, at + 1))
        for (std::size_t i = 0; i < mark.size(); ++i)
            if (text.Literal(at + i)) return true;
    return false;
}

// The key values with their page references resolved, cut at the author's separators.
std::vector<MarkedText> resolvedKeyValues(const CControlDataOperate* op, ControlPage* page) {
    // The scope holds a null page when `page` is not a CTovikPage. An empty substitution gives no
    // key values at all, and at most 500 pieces are cut.
    const auto* tovikPage = dynamic_cast<const CTovikPage*>(page);
    const pageaction::PageScope scope(tovikPage);
    const MarkedText text = pageaction::SubstituteMarked(MarkedText(op->keyValues), false, &scope);
    if (text.Empty()) return {};
    return splitAuthored(text, op->separator, 500);
}

// The message goes through ReportDataError, so it reaches both stderr and the operator.
void refuseValue(const CControlDataOperate* op, const std::string& value) {
    ReportDataError("data operation " + op->extra + ": the value \"" + value + "\" holds the separator \"" +
                    op->separator + "\", \":\" or a line break; " + op->fileName + " was not changed");
}

// Create and append: one line per j-th value of the ":"-lists of the key values. False when a
// value would add cells or lines (nothing is written then).
bool createOrAppend(CControlDataOperate* op, const std::vector<MarkedText>& keyValues,
                    const std::string& cacheFolder) {
    std::vector<std::vector<std::string>> lists;
    std::size_t n = 0;
    for (const MarkedText& value : keyValues) {
        // The first empty value ends the lists, so later keys get empty cells in every line.
        if (value.Empty()) break;
        // A ":", CR, LF or separator that came from a substitution refuses the whole run. The
        // author's own ":" splits items instead.
        for (const char* mark : {":", "\r", "\n"})
            if (valueHolds(value, mark) || valueHolds(value, op->separator)) {
                refuseValue(op, value.Text());
                return false;
            }
        lists.emplace_back();
        for (const MarkedText& item : splitAuthored(value, ":", SIZE_MAX))
            lists.back().push_back(item.Text());
        // n is the longest list. Example with separator ";": values "a:b" and "1" write lines
        // "a;1" and "b;".
        n = std::max(n, lists.back().size());
    }
    // No file name, or a refused path, still returns true, so done is set and there is no retry.
    if (op->fileName.empty()) return true;
    const std::string path = pathFor(cacheFolder, op->fileName);
    if (path.empty()) return true;
    std::string text;
    // Only append (3) reads the existing file. Create (2) always starts from the header and
    // replaces any file.
    const bool exists = op->operation == 3 && readFile(path, &text);
    if (exists) {
        std::string first = text.substr(0, text.find('\n'));
        if (!first.empty() && first.back() == '\r') first.pop_back();
        // A file whose first line, cut to kTextBytes, differs from keyNames is left untouched, and
        // the run still counts as done.
        if (first.substr(0, CControlDataOperate::kTextBytes) != op->keyNames) return true;  // another table
        // A missing final line feed is added so the new lines do not join the last one.
        if (!text.empty() && text.back() != '\n') text += "\r\n";
    } else {
        text = op->keyNames + "\r\n";
    }
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<std::string> cells;
        for (std::size_t k = 0; k < keyValues.size(); ++k)
            cells.push_back(k < lists.size() && j < lists[k].size() ? lists[k][j] : std::string());
        text += joined(cells, op->separator) + "\r\n";
    }
    // A failed write has already been reported by WriteTable; the run still counts as done.
    WriteTable(path, text);
    return true;
}

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

Table parseTable(const std::string& text, const std::string& separator) {
    Table table;
    bool first = true;
    // The first non-empty line is the header, with no cell limit. Rows are capped at the header's
    // width but may be shorter.
    forEachLine(text, [&](std::string_view line) {
        if (first) {
            cutLine(line, separator, 0, &table.header);
            first = false;
            return;
        }
        table.rows.emplace_back();
        cutLine(line, separator, table.header.size(), &table.rows.back());
    });
    return table;
}

// The next line (at most 100 bytes) of a ".das" file that an update reads across matching lines.
class LineSource {
  public:
    explicit LineSource(const std::string& path) {
        std::string text;
        // An empty path or unreadable file leaves no lines, so Next returns "" for every call.
        if (!path.empty() && readFile(path, &text)) lines_ = TableLines(text);
    }
    std::string Next() {
        if (next_ >= lines_.size()) return {};
        return lines_[next_++].substr(0, kCellBytes);
    }

  private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// False when a new cell would add cells or lines (nothing is written then).
bool updateOrDelete(CControlDataOperate* op, const std::vector<std::string>& keyValues,
                    const std::vector<std::string>& targets, const std::string& cacheFolder) {
    const std::string path = pathFor(cacheFolder, op->fileName);
    std::string text;
    // A missing file, or one with only a header, writes nothing and returns true.
    if (path.empty() || !readFile(path, &text)) return true;
    const Table table = parseTable(text, op->separator);
    if (table.header.empty() || table.rows.empty()) return true;
    // Key columns are looked up in this file's own header, not taken from LoadTable's
    // op->keyColumns.
    const std::vector<int> keyColumns = columnsOf(
        limited(SplitCells(op->keyNames, op->separator), CControlDataOperate::kMaxNames), table.header);
    const std::vector<std::string> resultNames =
        limited(SplitCells(op->resultNames, op->separator), CControlDataOperate::kMaxNames);
    std::map<std::size_t, LineSource> sources;  // per target: its ".das" file
    // Only a target of any one character followed by "file:" and a name reads from a file;
    // "=file:lot" reads "lot.das". Requiring more than 6 characters keeps the name non-empty.
    for (std::size_t t = 0; t < targets.size(); ++t)
        if (targets[t].size() > 6 && targets[t].compare(1, 5, "file:") == 0)
            sources.emplace(t, LineSource(pathFor(cacheFolder, targets[t].substr(6) + ".das")));
    // Every kept row is re-joined, so line ends become CR LF and cells beyond the header's width
    // are lost.
    std::string out = joined(table.header, op->separator) + "\r\n";
    for (const std::vector<std::string>& row : table.rows) {
        if (!matches(row, keyColumns, keyValues)) {
            out += joined(row, op->separator) + "\r\n";
            continue;
        }
        // Delete (5) drops each matching line by not copying it.
        if (op->operation == 5) continue;
        std::vector<std::string> cells = row;
        // Short rows are padded with empty cells so every named column can be written.
        cells.resize(table.header.size());
        for (std::size_t c = 0; c < table.header.size(); ++c) {
            // A header column named in the result names takes the target at the same position. A
            // file target gives its next line to each matching row in turn, and "" once it runs
            // out.
            const auto it = std::find(resultNames.begin(), resultNames.end(), table.header[c]);
            if (it == resultNames.end()) continue;
            const std::size_t t = static_cast<std::size_t>(it - resultNames.begin());
            if (t >= targets.size()) continue;
            const auto source = sources.find(t);
            cells[c] = source != sources.end() ? source->second.Next() : targets[t];
            // Only the separator is checked here. A refused cell returns before anything is
            // written, leaving the file as it was.
            if (!op->separator.empty() && cells[c].find(op->separator) != std::string::npos) {
                refuseValue(op, cells[c]);
                return false;
            }
        }
        out += joined(cells, op->separator) + "\r\n";
    }
    WriteTable(path, out);
    return true;
}

void query(CControlDataOperate* op, ControlPage* page, const std::vector<std::string>& keyValues,
           const std::vector<std::string>& targets, const std::string& cacheFolder) {
    // Uses the first keyCount columns that LoadTable mapped against the loaded header.
    std::vector<int> keyColumns(op->keyColumns.begin(), op->keyColumns.begin() + op->keyCount);
    std::map<std::string, std::string> files;              // result file path -> its text
    std::map<std::string, std::vector<std::string>> sets;  // data set name -> values added
    std::vector<std::string> fileOrder, setOrder;
    for (const std::string& target : targets) {
        // Here a file target starts with "file:" itself, unlike in updateOrDelete. Each file or
        // set is listed once, in first-seen order.
        if (target.rfind("file:", 0) == 0) {
            const std::string path = pathFor(cacheFolder, target.substr(5) + ".das");
            if (!path.empty() && !files.count(path)) {
                // Creates an empty entry, so a file with no matched value is still written, as
                // empty.
                files[path];
                fileOrder.push_back(path);
            }
        } else if (!target.empty() && !sets.count(target)) {
            sets[target];
            setOrder.push_back(target);
        }
    }
    bool any = false;
    // Row 0 of op->cells is the header.
    for (std::size_t r = 1; r < op->cells.size(); ++r) {
        const std::vector<std::string>& row = op->cells[r];
        if (!matches(row, keyColumns, keyValues)) continue;
        any = true;
        // The i-th result column feeds the i-th target; result names missing from the header
        // (column 0) are skipped.
        for (int i = 0; i < op->resultCount && i < static_cast<int>(targets.size()); ++i) {
            const int column = op->resultColumns[static_cast<std::size_t>(i)];
            if (column < 1) continue;
            const std::size_t c = static_cast<std::size_t>(column - 1);
            const std::string value = c < row.size() ? row[c] : std::string();
            const std::string& target = targets[static_cast<std::size_t>(i)];
            if (target.rfind("file:", 0) == 0) {
                const std::string path = pathFor(cacheFolder, target.substr(5) + ".das");
                if (!path.empty()) files[path] += value + "\r\n";
            } else if (!target.empty()) {
                sets[target].push_back(value);
            }
        }
    }
    // Result files hold exactly this run's values: written afresh, or gone when nothing matched.
    for (const std::string& path : fileOrder) {
        // any covers the whole query, so every result file is rewritten when any row matched and
        // removed when none did.
        if (any)
            WriteTable(path, files[path]);
        else
            std::remove(path.c_str());
    }
    auto* tovikPage = dynamic_cast<CTovikPage*>(page);
    for (const std::string& name : setOrder) {
        CControlDataset* set = nullptr;
        if (tovikPage)
            for (CControl* control : tovikPage->dataSets) {
                auto* candidate = dynamic_cast<CControlDataset*>(control);
                // When several data sets share the name, the last one in page order is used.
                if (candidate && candidate->setName == name) set = candidate;
            }
        if (set) {
            for (const std::string& value : sets[name]) set->AddItem(value);
            // The set is attached to its own page when it has one, else to the page the operation
            // ran on.
            set->Attach(set->page ? set->page : page);
            continue;
        }
        // No data set of that name on the page: the values are published under the name alone.
        std::vector<std::string>* entry = CTovikPage::ValueMapEntry(name, true);
        if (entry) entry->insert(entry->end(), sets[name].begin(), sets[name].end());
    }
}

}  // namespace

// Unlike cutLine there is no limit: "a;;b" gives "a", "" and "b", and an empty separator gives the
// whole text.
std::vector<std::string> SplitCells(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return parts;
}

std::vector<std::string> TableLines(const std::string& text) {
    std::vector<std::string> lines;
    forEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void LoadTable(CControlDataOperate* op, const std::string& cacheFolder) {
    // The state is reset before any early return, so a failed load leaves loaded false and no
    // cells.
    op->loaded = false;
    op->cells.clear();
    op->fileText.clear();
    const std::vector<std::string> keyNames =
        limited(SplitCells(op->keyNames, op->separator), CControlDataOperate::kMaxNames);
    const std::vector<std::string> resultNames =
        limited(SplitCells(op->resultNames, op->separator), CControlDataOperate::kMaxNames);
    // An empty name list counts 0, although SplitCells would return one empty name for it.
    op->keyCount = op->keyNames.empty() ? 0 : static_cast<int>(keyNames.size());
    op->resultCount = op->resultNames.empty() ? 0 : static_cast<int>(resultNames.size());
    op->keyColumns = {};
    op->resultColumns = {};
    // Create and append never read the table; they work on the file directly when run.
    if (op->operation == 2 || op->operation == 3 || op->fileName.empty()) return;
    const std::string path = pathFor(cacheFolder, op->fileName);
    if (path.empty() || !readFile(path, &op->fileText)) return;
    Table table = parseTable(op->fileText, op->separator);
    if (table.header.empty()) return;
    // Set only when a header was found; otherwise the previous counts stay.
    op->columnCount = static_cast<int>(table.header.size());
    op->rowCount = static_cast<int>(table.rows.size());
    const std::vector<int> keys = columnsOf(keyNames, table.header);
    const std::vector<int> results = columnsOf(resultNames, table.header);
    std::copy(keys.begin(), keys.end(), op->keyColumns.begin());
    std::copy(results.begin(), results.end(), op->resultColumns.begin());
    op->cells.push_back(std::move(table.header));
    for (auto& row : table.rows) op->cells.push_back(std::move(row));
    op->loaded = true;
}

void RunOperation(CControlDataOperate* op, ControlPage* page, const std::string& cacheFolder) {
    // Once done, the operation never runs again.
    if (op->done == 1) return;
    // Operation 6 only splits the targets, with no cap, and records their count as resultCount.
    if (op->operation == 6) {
        op->targetList =
            op->targets.empty() ? std::vector<std::string>() : SplitCells(op->targets, op->separator);
        op->resultCount = static_cast<int>(op->targetList.size());
        op->done = 1;
        return;
    }
    const std::vector<MarkedText> marked = resolvedKeyValues(op, page);
    std::vector<std::string> keyValues;
    for (const MarkedText& value : marked) keyValues.push_back(value.Text());
    // Nothing to append (the inputs are still empty when the page is shown): it may run again.
    if (op->operation == 3 &&
        std::all_of(keyValues.begin(), keyValues.end(), [](const std::string& v) { return v.empty(); }))
        return;
    const std::vector<std::string> targets =
        op->targets.empty() ? std::vector<std::string>()
                            : limited(SplitCells(op->targets, op->separator), CControlDataOperate::kMaxNames);
    // A refused value leaves the operation to run again once the value is mended.
    if (op->operation == 2 || op->operation == 3) {
        if (!createOrAppend(op, marked, cacheFolder)) return;
    } else if (op->operation == 4 || op->operation == 5) {
        if (!updateOrDelete(op, keyValues, targets, cacheFolder)) return;
    } else if (op->operation == 1 && op->loaded && op->cells.size() > 1) {
        query(op, page, keyValues, targets, cacheFolder);
        // Texts of a page on show take the new values; a page being shown reads them itself.
        auto* tovikPage = dynamic_cast<CTovikPage*>(page);
        if (tovikPage && tovikPage->Shown()) CControlDataOperate::RefreshPage(page);
    }
    // The table is freed after one run, while loaded stays as it was.
    op->done = 1;
    op->cells.clear();
    op->fileText.clear();
}

void SetTableWriteProbe(std::function<void(int step)> probeFunction) {
    std::lock_guard<std::mutex> lock(g_probeMutex);
    g_probe = std::move(probeFunction);
}

void SetTableWriteBlock(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(g_probeMutex);
    g_block = bytes;
}

bool WriteTable(const std::string& path, const std::string& text) {
    // The probe sees step 0 before the write, step 1 after each call that wrote bytes, and step 2
    // at the end, whether or not the write succeeded.
    probe(0);
    platform::AtomicWriteOptions options;
    options.mode = 0644;
    std::size_t block;
    {
        std::lock_guard<std::mutex> lock(g_probeMutex);
        // Read once under the lock, so one write uses the same block size throughout.
        block = g_block;
    }
    options.write = [block](int fd, const void* bytes, size_t size) -> ssize_t {
        const ssize_t written = ::write(fd, bytes, block ? std::min(size, block) : size);
        if (written > 0) probe(1);
        return written;
    };
    std::string error;
    const bool ok = platform::WriteFileAtomically(path, text, &error, options);
    if (!ok) ReportDataError(path + " was not written: " + error);
    probe(2);
    return ok;
}

void ReportDataError(const std::string& text) {
    // Reported both on stderr and to the operator, with the text decoded from the program code
    // page.
    std::fprintf(stderr, "data operation: %s\n", text.c_str());
    ButtonHooks::Get().ShowMessage(QStringLiteral("Data error"),
                                   platform::DecodeText(text, tovik::ProgramCodePage()));
}

namespace {

// "NAME.tmp.XXXXXX" as the atomic write makes it (six letters or digits after ".tmp.").
bool leftoverName(const std::string& name) {
    const std::size_t at = name.rfind(".tmp.");
    // Example: "cells.das.tmp.a1B2c3" has 11 characters from ".tmp." to the end. at == 0 rejects a
    // name that is nothing but the suffix.
    if (at == std::string::npos || at == 0 || name.size() - at != 11) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at) + 5, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void removeLeftovers(const std::string& folder, int depth, int* budget) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        // The budget is shared across the whole walk and counts every entry, "." and ".."
        // included; once it runs out, every folder stops.
        if (--*budget < 0) break;  // a huge cache is not walked for ever at start
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + name;
        struct stat info {};
        // lstat does not follow links, so a link is neither a directory nor a regular file here.
        if (::lstat(path.c_str(), &info) != 0) continue;
        // Links are neither followed nor removed: only what a write of ours could have left.
        if (S_ISDIR(info.st_mode))
            folders.push_back(path + "/");
        else if (S_ISREG(info.st_mode) && leftoverName(name))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
    // Subfolders are walked only after this folder is closed, so only one directory is open at a
    // time, to at most 16 levels below the cache folder.
    if (depth > 0)
        for (const std::string& sub : folders) removeLeftovers(sub, depth - 1, budget);
}

}  // namespace

void RemoveLeftoverWrites(const std::string& cacheFolder) {
    if (cacheFolder.empty()) return;
    int budget = 200000;
    // The trailing "/" is added because paths are built by appending names directly.
    removeLeftovers(cacheFolder.back() == '/' ? cacheFolder : cacheFolder + "/", 16, &budget);
}

}  // namespace data
