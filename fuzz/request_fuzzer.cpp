// Bytes from a client of the reference page server: its request reader takes messages off the
// connection and answers each (pages, data, uploads, refusals) until the bytes run out, without
// crashing, hanging or reading past what it was given.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "pageserver.h"

namespace {
pageserver::Server* g_server = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/request_fuzzer.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    const std::string root = folder;
    std::FILE* index = std::fopen((root + "/index").c_str(), "w");
    std::FILE* page = std::fopen((root + "/home.hap").c_str(), "w");
    if (!index || !page) std::abort();
    std::fputs("home\n", index);
    std::fputs("home\r\n", page);
    std::fclose(index);
    std::fclose(page);
    pageserver::Options options;
    options.root = root;
    options.logFile = "/dev/null";
    options.requestSeconds = 1;
    options.idleSeconds = 1;
    g_server = new pageserver::Server(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    // The client writes everything and closes its side; its replies are read and dropped.
    std::thread client([&] {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(pair[1], SHUT_WR);
        char sink[4096];
        while (recv(pair[1], sink, sizeof sink, 0) > 0) {
        }
    });
    g_server->ServeConnection(pair[0], "fuzz");
    shutdown(pair[0], SHUT_RDWR);
    client.join();
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
