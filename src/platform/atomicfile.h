#pragma once
// Rewriting a file so that a crash leaves either the old or the new content, never a torn file:
// a temporary file beside it, written, synced, renamed over it, then the folder synced.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct AtomicWriteOptions {
    mode_t mode = 0600;
    // Seam for tests: stands in for write(2); returning -1 (or a short count forever) fails the write.
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
};

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr,
                         const AtomicWriteOptions& options = {});

}  // namespace platform
