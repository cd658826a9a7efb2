#pragma once
// Message of a page: one text from the server. A page that holds a message is never shown: showing
// it hands the message to the main window's error report (UM_COMM_ERROR) as a result code. A text
// equal to one of the message centre's server texts gives that entry's code; any other text gives
// kUnknownText, and the report shows the text itself. A text beginning with "update=" asks for a
// self-update, which this build does not have: the report says so and nothing is fetched or run.

#include <cstdint>
#include <string>

#include "page/control.h"

class CControlMessage : public CControl {
  public:
    static constexpr std::size_t kTextBytes = 100;
    // A text that names no entry is the server's own words (a page that did not compile: file,
    // line, column and what is wrong) and is kept this far, so that the report shows all of it.
    static constexpr std::size_t kDetailBytes = 1024;
    static constexpr std::uint32_t kUnknownText = 0x10701;
    static constexpr std::uint32_t kUpdateFailed = 0x400000;
    // The message centre's entries that a server may send as its text.
    static constexpr std::uint32_t kFirstServerEntry = 0x1F;
    static constexpr std::uint32_t kLastServerEntry = 0x29;
    static constexpr std::size_t kMaxPosted = 8;

    // The Japanese text of a message-centre entry (by code), in UTF-8; the shell supplies it.
    using EntryText = std::string (*)(std::uint32_t code);

    CControlMessage();

    void Reset() override;
    // Posts the message's code to the main window of the shared data.
    void Attach(ControlPage* page) override;

    // The code the text stands for (without "update=").
    std::uint32_t Code() const;

    static void SetEntryTexts(EntryText lookup);
    // What the error report shows besides the code's own text for the report of `code`: the
    // server's words, or why the update did not run. Taken once; reports are taken in the order
    // they were posted, and ones passed over are dropped. Window thread.
    static std::string TakePostedText(std::uint32_t code);

    std::string text;
};
