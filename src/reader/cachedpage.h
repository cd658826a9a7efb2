#pragma once
// Cached page files read by the page-stream reader; their addresses are in page/cachedaddress.h.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "page/cachedaddress.h"
#include "page/pagehooks.h"

class CTovikPage;

namespace cachedpage {

// Reads and parses a cached page file; 0 with the page, or a result code. Not on the window thread
// while a page is being shown (the reader waits for the switch to end).
std::uint32_t Load(const std::string& path, CTovikPage** page);
// Load, then UM_SHOW_PAGE with the page to `mainWindow`; a failure goes there as UM_COMM_ERROR.
std::uint32_t LoadAndShow(const std::string& path, QObject* mainWindow);

// Loads cached pages one after the other on its own thread.
class Loader : public CachedPageOpener {
  public:
    explicit Loader(QObject* mainWindow);
    ~Loader() override;
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void Open(const std::string& path) override;

  private:
    void Run();

    QObject* mainWindow_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> paths_;
    bool stopping_ = false;
    std::thread thread_;
};

// Makes the page engine open cached pages with a Loader.
void InstallLoader();

}  // namespace cachedpage
