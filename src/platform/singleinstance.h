#pragma once
// One running program per user and data folder: an exclusive lock on a file in the user's runtime
// folder (the kernel drops it when the process dies), plus a local socket through which a second start asks
// the first one to raise its window. The socket is served on a thread of its own, so a first
// instance that is busy starting up still answers at once.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform {

class SingleInstance {
  public:
    enum class Result {
        First,               // this process holds the lock
        ActivatedOther,      // another holds it and was asked to raise its window
        OtherWithoutWindow,  // another holds it but did not answer
        LockError,           // the lock file could not be opened
    };

    // `folder`: where the lock and socket live; empty: $XDG_RUNTIME_DIR, else /tmp with the user id.
    explicit SingleInstance(std::string name = "TovikBrowser", std::string folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result Acquire();
    // The first instance answers activation requests; `raise` is queued to the main (window)
    // thread's event loop.
    bool ServeActivation(std::function<void()> raise);

    // The instance name for a data folder: two programs with different data folders (two terminals
    // on one desktop, a test beside a running browser) never block each other.
    static std::string NameFor(const std::string& dataRoot);

    std::string LockPath() const { return base_ + ".lock"; }
    std::string SocketPath() const { return base_ + ".sock"; }

  private:
    void Serve();

    std::string base_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread server_;
    std::function<void()> raise_;
};

// Flushes the name resolver's caches (the C library's and, when present, the system resolver's).
void FlushResolverCache();

}  // namespace platform
