/*
 * Keeps one running instance per name. The first process takes an flock on the lock file and
 * serves a Unix socket. A later process that fails to take the lock connects to that socket, sends
 * "raise" and waits for "ok". Serve runs on its own thread and polls the listening socket together
 * with a pipe that the destructor writes to stop it. Raise requests are queued to the Qt
 * application object's thread.
 */
#include "platform/singleinstance.h"

#include <fcntl.h>
#include <poll.h>
#include <resolv.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QMetaObject>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

bool socketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // sun_path must keep room for the terminating NUL that the memset left, so a longer path
    // cannot be used.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

// Waits for `fd` to be readable (or writable) for at most `ms`.
bool waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    // False on a timeout, on a poll error, or when only other events such as a bare hangup
    // arrived.
    return poll(&p, 1, ms) == 1 && (p.revents & events);
}

}  // namespace

std::string SingleInstance::NameFor(const std::string& dataRoot) {
    // The folder as the file system knows it, so that "a/" and "a" or a link to it are one key.
    char resolved[PATH_MAX];
    std::string path = realpath(dataRoot.c_str(), resolved) ? std::string(resolved) : dataRoot;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: short, stable across runs
    // FNV-1a over the bytes. The 64-bit value is printed as exactly 16 hex digits after
    // "TovikBrowser-".
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[40];
    std::snprintf(text, sizeof text, "TovikBrowser-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

SingleInstance::SingleInstance(std::string name, std::string folder) {
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && *runtime)
            base_ = std::string(runtime) + "/" + name;
        else
            base_ = "/tmp/" + name + "-" + std::to_string(getuid());
    } else {
        base_ = folder + "/" + name;
    }
}

SingleInstance::~SingleInstance() {
    if (server_.joinable()) {
        // One byte on the stop pipe makes Serve's poll return, so the join cannot hang.
        if (write(stopPipe_[1], "x", 1) < 0) {
        }
        server_.join();
    }
    for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) ::close(fd);
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

SingleInstance::Result SingleInstance::Acquire() {
    if (lockFd_ >= 0) return Result::First;
    lockFd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return Result::LockError;
    // LOCK_NB makes a lock that another process holds fail at once instead of waiting.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Result::First;
    ::close(lockFd_);
    lockFd_ = -1;

    sockaddr_un address;
    if (!socketAddress(SocketPath(), &address)) return Result::OtherWithoutWindow;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Result::OtherWithoutWindow;
    Result result = Result::OtherWithoutWindow;
    char reply[8] = {};
    // ActivatedOther is reported only when the other side accepts, reads "raise" and replies with
    // text starting "ok" within 5 seconds. Any failed step leaves OtherWithoutWindow.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6 && waitFor(fd, POLLIN, 5000) &&
        recv(fd, reply, sizeof reply - 1, 0) >= 2 && std::strncmp(reply, "ok", 2) == 0)
        result = Result::ActivatedOther;
    ::close(fd);
    return result;
}

bool SingleInstance::ServeActivation(std::function<void()> raise) {
    if (lockFd_ < 0 || server_.joinable()) return false;
    raise_ = std::move(raise);
    sockaddr_un address;
    if (!socketAddress(SocketPath(), &address)) return false;
    // We hold the lock, so a socket file left here belongs to a process that died.
    ::unlink(SocketPath().c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    // The socket file takes its mode from the umask at bind time, so it is created owner-only. The
    // old umask is restored at once.
    const mode_t old = umask(077);  // only this user may knock
    const bool bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old);
    if (!bound || listen(listenFd_, 4) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) return false;
    // Started only after every descriptor is ready; descriptors opened before a failure are closed
    // by the destructor.
    server_ = std::thread([this] { Serve(); });
    return true;
}

void SingleInstance::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        char line[16] = {};
        if (waitFor(client, POLLIN, 2000) && recv(client, line, sizeof line - 1, 0) > 0 &&
            std::strncmp(line, "raise", 5) == 0) {
            // "ok" is sent even when there is no handler or application object to raise.
            if (raise_ && QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), raise_, Qt::QueuedConnection);
            send(client, "ok\n", 3, MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

void FlushResolverCache() {
    res_init();
    // Only the first executable resolvectl found is run, and it is waited for. The loop stops
    // there whether or not posix_spawn succeeded.
    for (const char* tool : {"/usr/bin/resolvectl", "/bin/resolvectl"}) {
        if (access(tool, X_OK) != 0) continue;
        // A fixed argument list, never a shell string.
        char* const argv[] = {const_cast<char*>(tool), const_cast<char*>("flush-caches"), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        break;
    }
}

}  // namespace platform
