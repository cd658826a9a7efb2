/*
 * Replaces a file's content through a temporary file in the same folder: created with mkstemp,
 * given options.mode, written in full, synced, closed, renamed over the target, after which the
 * folder is synced. Each failure removes the temporary file, keeps errno from the failing call and
 * returns false with a message ending in its strerror text.
 */
#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error,
                         const AtomicWriteOptions& options) {
    const size_t slash = path.find_last_of('/');
    // "a/b/c" gives "a/b", "/c" gives "/", "c" gives "."; the temporary file sits beside the
    // target, so rename stays within one folder.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));

    std::string pattern = path + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());  // created 0600, so no one else can read it meanwhile
    if (fd < 0) return fail(error, "cannot create temporary file for " + path);
    const std::string temp(name.data());

    // errno is saved around close and unlink so the message reports the call that failed.
    auto abandon = [&](const std::string& what) {
        int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return fail(error, what);
    };

    if (fchmod(fd, options.mode) != 0) return abandon("cannot set mode of " + temp);
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = options.write ? options.write(fd, p, left) : ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes would loop forever, so it fails with EIO.
            if (n == 0) errno = EIO;
            return abandon("cannot write " + temp);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return abandon("cannot sync " + temp);
    // The descriptor is gone after close, so abandon, which closes it, is not used here.
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail(error, "cannot close " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail(error, "cannot replace " + path);
    }
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        // Errors syncing the folder are ignored; the new content is already in place.
        fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace platform
