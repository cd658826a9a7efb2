#pragma once
// Data operations on text tables in the cache folder: one record a line, cells joined by the
// operation's separator, the first line naming the fields. The format has no quoting, so a value
// from a page that holds the separator, ":" (the list mark of create and append) or a line break
// is refused rather than written. A query reads the snapshot taken when
// the page was loaded; create, append, update and delete work on the file as it is now and
// replace it atomically (temporary file, sync, rename), so a crash leaves the old or the new table.

#include <functional>
#include <string>
#include <vector>

class CControlDataOperate;
class ControlPage;

namespace data {

// Pieces of `text` cut at `separator` (empty pieces kept).
std::vector<std::string> SplitCells(const std::string& text, const std::string& separator);
// The lines of a table text: cut at line feeds, a carriage return before one dropped, empty lines
// skipped.
std::vector<std::string> TableLines(const std::string& text);

// Reads the table of `op` under `cacheFolder` into its snapshot (operations other than create and
// append). A missing or refused file leaves nothing loaded.
void LoadTable(CControlDataOperate* op, const std::string& cacheFolder);

// Runs the operation once; `page` (may be null) resolves the key values' references and holds the
// data sets that a query fills.
void RunOperation(CControlDataOperate* op, ControlPage* page, const std::string& cacheFolder);

// Test seam: called at the steps of a table rewrite (0 before writing, 1 after each block written
// to the temporary file, 2 after the rename). Null: none.
void SetTableWriteProbe(std::function<void(int step)> probe);
// Block size of table writes (tests make it small so that a rewrite takes several blocks).
void SetTableWriteBlock(std::size_t bytes);

// Replaces `path` by `text` atomically (through the probe); a failure is reported (below).
bool WriteTable(const std::string& path, const std::string& text);

// Tells the operator that a table or value was refused or not written (a warning box through the
// button hooks) and notes it on stderr. Window thread.
void ReportDataError(const std::string& text);

// Removes the temporary files that a table or result write left behind when the program was killed
// ("NAME.tmp.XXXXXX" under `cacheFolder`, regular files only). At start, before anything writes.
void RemoveLeftoverWrites(const std::string& cacheFolder);

}  // namespace data
