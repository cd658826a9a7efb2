#pragma once
// The one way a path that comes from outside (a page, a script, the server, an archive entry,
// the user) becomes a file name: it must stay inside a root folder (the cache folder, or one of
// a configured list). Backslashes count as separators; "..", absolute paths, drive paths and
// symbolic links that lead out of the root are refused.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SafePath {
    bool ok = false;
    std::string path;   // absolute, inside the root, when ok
    std::string error;  // why it was refused, when not ok
};

SafePath ResolveInside(const std::string& root, std::string_view untrusted);

// Relative to the first root whose folder already holds the path; otherwise to the first root.
SafePath ResolveInsideAny(const std::vector<std::string>& roots, std::string_view untrusted);

}  // namespace platform
