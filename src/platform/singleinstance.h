#pragma once
// One running program per user: an exclusive lock on a file in the user's runtime folder (the
// kernel drops it when the process dies), plus a local socket through which a second start asks
// the first one to raise its window.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Result {
        First,               // this process holds the lock
        ActivatedOther,      // another holds it and raised its window
        OtherWithoutWindow,  // another holds it but did not answer
        LockError,           // the lock file could not be opened
    };

    // `folder`: where the lock and socket live; empty: $XDG_RUNTIME_DIR, else /tmp with the user id.
    explicit SingleInstance(std::string name = "TovikBrowser", std::string folder = {});
    ~SingleInstance() override;

    Result Acquire();
    // The first instance answers activation requests by calling `raise` on its own thread.
    bool ServeActivation(std::function<void()> raise);

    std::string LockPath() const { return base_ + ".lock"; }
    std::string SocketPath() const { return base_ + ".sock"; }

  private:
    std::string base_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> raise_;
};

// Flushes the name resolver's caches (the C library's and, when present, the system resolver's).
void FlushResolverCache();

}  // namespace platform
