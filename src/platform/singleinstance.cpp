#include "platform/singleinstance.h"

#include <fcntl.h>
#include <resolv.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>

extern char** environ;

namespace platform {

SingleInstance::SingleInstance(std::string name, std::string folder) {
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && *runtime) {
            folder = runtime;
            base_ = folder + "/" + name;
        } else {
            base_ = "/tmp/" + name + "-" + std::to_string(getuid());
        }
    } else {
        base_ = folder + "/" + name;
    }
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

SingleInstance::Result SingleInstance::Acquire() {
    if (lockFd_ >= 0) return Result::First;
    lockFd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return Result::LockError;
    if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Result::First;
    ::close(lockFd_);
    lockFd_ = -1;

    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketPath()));
    if (socket.waitForConnected(2000)) {
        socket.write("raise\n");
        socket.flush();
        if (socket.waitForReadyRead(3000) && socket.readAll().startsWith("ok")) return Result::ActivatedOther;
    }
    return Result::OtherWithoutWindow;
}

bool SingleInstance::ServeActivation(std::function<void()> raise) {
    if (lockFd_ < 0) return false;
    raise_ = std::move(raise);
    // We hold the lock, so a socket file left here belongs to a process that died.
    QLocalServer::removeServer(QString::fromStdString(SocketPath()));
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(SocketPath()))) return false;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine()) return;
                if (client->readLine().trimmed() == "raise" && raise_) raise_();
                client->write("ok\n");
                client->flush();
                client->disconnectFromServer();
            });
        }
    });
    return true;
}

void FlushResolverCache() {
    res_init();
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
