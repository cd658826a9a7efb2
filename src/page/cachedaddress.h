#pragma once
// Addresses of cached page files: a "file://" address names a page stream in the cache folder
// (".hap"). The name comes from a page, so it is resolved inside the cache folder and nowhere else.
// Reading the file is the page-stream reader's work (reader/cachedpage.h).

#include <cstdint>
#include <string>

#include "platform/safepath.h"

namespace cachedpage {

constexpr const char* kScheme = "file://";
// The result code of a cached page file that cannot be read or whose name is refused.
constexpr std::uint32_t kFileRead = 0x160324;

bool IsCachedAddress(const std::string& address);
// The file of a "file://" address: the part after the scheme up to any "?", with ".hap" appended,
// inside `cacheFolder`.
platform::SafePath PathFor(const std::string& address, const std::string& cacheFolder);
// The page name that log lines carry: the last path segment without its query (".hap" appended
// for a cached page), at most 32 bytes.
std::string LogNameFor(const std::string& address);

}  // namespace cachedpage
