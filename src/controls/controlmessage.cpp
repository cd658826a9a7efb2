/*
 * Turns a message record into one posted report. Attach works out a code from the text and posts
 * UM_COMM_ERROR with it to the shared data's main window. When the report needs words of its own,
 * Attach queues them under the same lock for TakePostedText. The lookup for message-centre texts
 * is installed by SetEntryTexts and read atomically.
 */
#include "controls/controlmessage.h"

#include <QString>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "platform/messages.h"

namespace {

std::atomic<CControlMessage::EntryText> g_entryTexts{nullptr};

// Texts for the reports posted and not yet shown, oldest first.
std::mutex g_postedMutex;
std::deque<std::pair<std::uint32_t, std::string>> g_posted;

const char* const kUpdateUnavailable =
    "Updating is not available in this version of the browser; nothing was downloaded or run.";

}  // namespace

CControlMessage::CControlMessage() : CControl(kKindMessage, nullptr) {}

void CControlMessage::Reset() {
    CControl::Reset();
    text.clear();
}

void CControlMessage::SetEntryTexts(EntryText lookup) {
    g_entryTexts.store(lookup);
}

std::uint32_t CControlMessage::Code() const {
    EntryText lookup = g_entryTexts.load();
    // With no lookup installed, or a text that is empty or longer than kTextBytes, nothing
    // matches.
    if (lookup && !text.empty() && text.size() <= kTextBytes) {
        const QString shown = tovik::ToWide(text, kTextBytes + 1);
        for (std::uint32_t entry = kFirstServerEntry; entry <= kLastServerEntry; ++entry) {
            // Entries are looked up by code, with the entry number shifted into the high 16 bits:
            // entry 0x1F is code 0x1F0000.
            const std::string known = lookup(entry << 16);
            if (!known.empty() && QString::fromUtf8(known.c_str()) == shown) return entry << 16;
        }
    }
    return kUnknownText;
}

void CControlMessage::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    std::uint32_t code = 0;
    std::string shown;
    if (text.rfind("update=", 0) == 0) {
        code = kUpdateFailed;
        shown = kUpdateUnavailable;
    } else {
        code = Code();
        // Only an unmatched text is kept; the report for a matched code uses that entry's own
        // text.
        if (code == kUnknownText) shown = text;
    }
    SharedData* shared = SharedData::Instance();
    QObject* window = shared ? shared->MainWindow() : nullptr;
    // Holding the lock across both the post and the push keeps the queue in the order the posts
    // were made.
    std::lock_guard<std::mutex> lock(g_postedMutex);
    if (!platform::PostMessage(window, platform::UM_COMM_ERROR, 0, static_cast<platform::LPARAM>(code)))
        return;
    if (shown.empty()) return;
    // At most kMaxPosted texts wait; the oldest is dropped first.
    if (g_posted.size() >= kMaxPosted) g_posted.pop_front();
    g_posted.emplace_back(code, std::move(shown));
}

std::string CControlMessage::TakePostedText(std::uint32_t code) {
    std::lock_guard<std::mutex> lock(g_postedMutex);
    while (!g_posted.empty()) {
        // Entries ahead of the wanted code are discarded: with queue (A, B), asking for B drops A
        // and returns B's text. If nothing matches, the queue ends up empty.
        std::pair<std::uint32_t, std::string> front = std::move(g_posted.front());
        g_posted.pop_front();
        if (front.first == code) return front.second;
    }
    return {};
}
