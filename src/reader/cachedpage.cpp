/*
 * Reads cached page files and hands the parsed page to the main window. Load reads the whole file
 * into a buffer one byte larger than a page stream may be, then runs CTovikParser on it.
 * LoadAndShow posts the page to the window, or posts the failure code as UM_COMM_ERROR. Loader
 * queues the paths given to Open and runs LoadAndShow for each one on its own thread, in the order
 * the paths were given. InstallLoader registers a factory that makes one Loader per main window.
 */
#include "reader/cachedpage.h"

#include <QDebug>
#include <cstdio>
#include <memory>
#include <vector>

#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "reader/tovikparser.h"

namespace cachedpage {

// Both headers name the "cannot read" code, and this keeps the two values equal at compile time.
static_assert(kFileRead == CTovikParser::kFileRead, "one code for an unreadable cached page");

std::uint32_t Load(const std::string& path, CTovikPage** page) {
    *page = nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    // A file that cannot be opened gets the same code as one that cannot be read.
    if (!file) return CTovikParser::kFileRead;
    // One byte more than a page stream may hold tells a file that is too long.
    std::vector<std::uint8_t> bytes(CTovikParser::kDataBytes + 1);
    const std::size_t length = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) return CTovikParser::kFileRead;
    // The length can only pass kDataBytes when the spare byte was filled, so the file is at least
    // one byte too long.
    if (length > CTovikParser::kDataBytes) return CTovikParser::kPageTooLarge;

    CTovikParser parser;
    if (std::uint32_t code = parser.Init()) return code;
    CTovikParser::Result result;
    const std::uint32_t code = parser.ParseReply(bytes.data(), length, nullptr, 0, &result, true);
    if (code) return code;
    // A reply that parses but is not a page, or carries no page, is reported as an unreadable
    // file.
    if (result.type != CTovikParser::Result::kPage || !result.page) return CTovikParser::kFileRead;
    *page = result.page;
    return 0;
}

std::uint32_t LoadAndShow(const std::string& path, QObject* mainWindow) {
    CTovikPage* page = nullptr;
    const std::uint32_t code = Load(path, &page);
    if (code) {
        qDebug("cached page %s: 0x%X", path.c_str(), code);
        platform::PostMessage(mainWindow, platform::UM_COMM_ERROR, 0, static_cast<platform::LPARAM>(code));
        return code;
    }
    // The page is released here only when posting fails; when the post succeeds, this function no
    // longer touches the page.
    if (!CTovikPage::PostShowPage(mainWindow, page))
        CTovikPage::Release(page);  // never shown: no window is touched
    return 0;
}

void InstallLoader() {
    PageHooks::SetCachedPageOpener([](QObject* mainWindow) -> std::unique_ptr<CachedPageOpener> {
        return std::make_unique<Loader>(mainWindow);
    });
}

// The thread starts in the initializer list. Because thread_ is declared last, the mutex,
// condition variable, queue and flag already exist when Run first uses them.
Loader::Loader(QObject* mainWindow) : mainWindow_(mainWindow), thread_([this] { Run(); }) {}

Loader::~Loader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the lock so that Run's wait predicate sees it. join then waits for
        // any LoadAndShow still running, and paths left in the queue are not loaded.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Loader::Open(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.push_back(path);
    }
    wake_.notify_all();
}

void Loader::Run() {
    for (;;) {
        std::string path;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !paths_.empty(); });
            // The stop flag is checked before the queue, so the loop ends even while paths are
            // still waiting.
            if (stopping_) return;
            path = std::move(paths_.front());
            paths_.pop_front();
        }
        // Loading runs without the lock, so Open can queue more paths while a file is being read.
        LoadAndShow(path, mainWindow_);
    }
}

}  // namespace cachedpage
