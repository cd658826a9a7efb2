/*
 * Finds the program folder and the data root and creates folders for them. ProgramFolder and
 * DataRoot both take TOVIK_HOME first and otherwise use the executable's folder, read through
 * /proc/self/exe. DataRoot also falls back to a per-user data folder when the program folder is
 * not writable. Every folder it returns passes through withSlash, so callers can append a file
 * name directly.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    // readlink writes no terminating NUL, so the text is built from n: "/opt/app/bin/tovik" gives
    // "/opt/app/bin/".
    std::string path(buffer, static_cast<size_t>(n));
    return withSlash(path.substr(0, path.find_last_of('/')));
}

std::string ProgramFolder() {
    std::string home = envValue("TOVIK_HOME");
    return home.empty() ? ExecutableFolder() : withSlash(home);
}

std::string DataRoot() {
    std::string home = envValue("TOVIK_HOME");
    if (!home.empty()) {
        MakeFolders(home);
        return withSlash(home);
    }
    std::string program = ExecutableFolder();
    if (access(program.c_str(), W_OK) == 0) return program;
    std::string base = envValue("XDG_DATA_HOME");
    if (base.empty()) base = envValue("HOME") + "/.local/share";
    std::string root = withSlash(base) + "TovikBrowser/";
    MakeFolders(root);
    return root;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    // Creates each prefix that ends before a '/' in turn, then the whole path, with mode 0700:
    // "/a/b" makes "/a" and then "/a/b". A folder that already exists (EEXIST) is not a failure.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
