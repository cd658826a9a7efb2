#pragma once
// Cached page files: a "file://" address names a page stream in the cache folder (".hap"). The
// name comes from a page, so it is resolved inside the cache folder and nowhere else.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/safepath.h"

class CTovikPage;

namespace cachedpage {

constexpr const char* kScheme = "file://";

bool IsCachedAddress(const std::string& address);
// The file of a "file://" address: the part after the scheme up to any "?", with ".hap" appended,
// inside `cacheFolder`.
platform::SafePath PathFor(const std::string& address, const std::string& cacheFolder);
// The page name that log lines carry: the last path segment without its query (".hap" appended
// for a cached page), at most 32 bytes.
std::string LogNameFor(const std::string& address);

// Reads and parses a cached page file; 0 with the page, or a result code. Not on the window thread
// while a page is being shown (the reader waits for the switch to end).
std::uint32_t Load(const std::string& path, CTovikPage** page);
// Load, then UM_SHOW_PAGE with the page to `mainWindow`; a failure goes there as UM_COMM_ERROR.
std::uint32_t LoadAndShow(const std::string& path, QObject* mainWindow);

// Loads cached pages one after the other on its own thread.
class Loader {
  public:
    explicit Loader(QObject* mainWindow);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void Open(const std::string& path);

  private:
    void Run();

    QObject* mainWindow_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> paths_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace cachedpage
