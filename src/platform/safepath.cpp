/*
 * Maps an untrusted relative path onto a file name under a root folder. ResolveInside first checks
 * the text alone: NUL bytes, absolute and drive forms, and ".." parts. It then walks the parts
 * from the root's real path, resolves every part that exists, and refuses any part that lands
 * outside the root. ResolveInsideAny repeats this over several roots.
 */
#include "platform/safepath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {

SafePath refuse(std::string why) {
    SafePath result;
    result.error = std::move(why);
    return result;
}

bool realPath(const std::string& path, std::string& out) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return false;
    out = buffer;
    return true;
}

bool inside(const std::string& root, const std::string& path) {
    if (path == root) return true;
    // The trailing '/' keeps a sibling such as "/data/cache2" from counting as inside
    // "/data/cache".
    std::string prefix = root == "/" ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing and then fails realPath
    // as a broken link.
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

SafePath ResolveInside(const std::string& root, std::string_view untrusted) {
    if (untrusted.find('\0') != std::string_view::npos) return refuse("path holds a NUL byte");
    std::string text(untrusted);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.empty()) return refuse("empty path");
    if (text.front() == '/') return refuse("absolute path");
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        return refuse("drive path");

    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" lets a last part without a trailing '/' be read. Empty and "." parts are dropped,
    // so "a\.\b/" gives the parts "a" and "b".
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        // A ".." is refused anywhere, even where the result would stay inside, as in "a/../b".
        if (part == "..") return refuse("path leaves its folder (\"..\")");
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    if (parts.empty()) return refuse("path names no file");

    std::string realRoot;
    if (!realPath(root, realRoot)) return refuse("root folder missing: " + root);

    // Every part that exists is checked through its real path, so no link leads out.
    std::string current = realRoot;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string next = (current == "/" ? current : current + "/") + parts[i];
        if (!exists(next)) {
            // The rest does not exist yet: nothing below can be a link.
            for (size_t j = i + 1; j < parts.size(); ++j) next += "/" + parts[j];
            current = next;
            break;
        }
        std::string resolved;
        if (!realPath(next, resolved)) return refuse("broken link in path");
        if (!inside(realRoot, resolved)) return refuse("path leads out of its folder through a link");
        current = resolved;
    }
    SafePath result;
    result.ok = true;
    result.path = current;
    return result;
}

SafePath ResolveInsideAny(const std::vector<std::string>& roots, std::string_view untrusted) {
    if (roots.empty()) return refuse("no root folder");
    SafePath first;
    for (size_t i = 0; i < roots.size(); ++i) {
        SafePath candidate = ResolveInside(roots[i], untrusted);
        // When no root already holds the path, the first root's result is the answer, whether ok
        // or refused. A refusal under a later root does not stop the search.
        if (i == 0) first = candidate;
        if (candidate.ok && exists(candidate.path)) return candidate;
    }
    return first;
}

}  // namespace platform
