// tovik-pageserver: the reference page server for the browser, its demo and its tests.
//
//   tovik-pageserver --root DIR [--bind 127.0.0.1] [--port N] [--log FILE] [--encrypt] [--gzip]
//                    [--codepage CP] [--key K] [--request-seconds N] [--idle-seconds N]
//
// A whole request must arrive within --request-seconds (20; more for long uploads); a connection
// may stay quiet between requests for --idle-seconds (60).
// The first line on stdout is "listening on ADDRESS:PORT" (port 0 picks a free port); then one
// JSON object per request goes to the log (stdout unless --log names a file). The key is never
// printed. Wrong use exits 2; a port that cannot be bound exits 1.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pageserver.h"
#include "platform/codepage.h"

namespace {

int usage() {
    std::fputs(
        "usage: tovik-pageserver --root DIR [--bind 127.0.0.1] [--port N] [--log FILE] [--encrypt] [--gzip]\n"
        "                        [--codepage CP] [--key K] [--request-seconds N] [--idle-seconds N]\n",
        stderr);
    return 2;
}

bool number(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    pageserver::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--root" && hasValue) {
            options.root = argv[++i];
        } else if (arg == "--bind" && hasValue) {
            options.bind = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!number(argv[++i], 0, 65535, &value)) return usage();
            options.port = static_cast<int>(value);
        } else if (arg == "--log" && hasValue) {
            options.logFile = argv[++i];
        } else if (arg == "--codepage" && hasValue) {
            if (!number(argv[++i], 1, 65535, &value) ||
                !platform::IsSupportedCodePage(static_cast<int>(value)))
                return usage();
            options.codePage = static_cast<int>(value);
        } else if (arg == "--key" && hasValue) {
            if (!pagecodec::ParseKey(argv[++i], &options.key)) return usage();
        } else if (arg == "--request-seconds" && hasValue) {
            if (!number(argv[++i], 1, 3600, &value)) return usage();
            options.requestSeconds = static_cast<int>(value);
        } else if (arg == "--idle-seconds" && hasValue) {
            if (!number(argv[++i], 1, 3600, &value)) return usage();
            options.idleSeconds = static_cast<int>(value);
        } else if (arg == "--encrypt") {
            options.encrypt = true;
        } else if (arg == "--gzip") {
            options.gzip = true;
        } else {
            return usage();
        }
    }
    struct stat info {};
    if (options.root.empty() || stat(options.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return usage();
    while (options.root.size() > 1 && options.root.back() == '/') options.root.pop_back();

    std::signal(SIGPIPE, SIG_IGN);
    // Message buffers are large and short-lived, on many threads: a fixed bound keeps them out of
    // the per-thread heaps, so that memory goes back to the system when each request ends.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each client holds a descriptor: take what the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    pageserver::Server server(options);
    std::string error;
    int port = 0;
    if (!server.Listen(&error, &port)) {
        std::fprintf(stderr, "tovik-pageserver: cannot listen on %s:%d: %s\n", options.bind.c_str(),
                     options.port, error.c_str());
        return 1;
    }
    std::printf("listening on %s:%d\n", options.bind.c_str(), port);
    std::fflush(stdout);
    server.Serve();
    return 1;
}
