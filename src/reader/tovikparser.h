#pragma once
// The page stream reader: turns the frames of a page-server reply into content (decrypting,
// reassembling, inflating) and a page stream into a page full of controls from the factory. It
// also cuts outgoing messages into frames. One per server link, used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/pagecodec.h"

class CControl;
class CControlCompare;
class CControlGrid;
class CControlSubxml;
class CTovikPage;
class ConfigSource;

class CTovikParser {
  public:
    static constexpr std::size_t kDataBytes = 0x400000;
    // Controls one page stream may make (its sub-pages and dialog included): more than the browser
    // shows at a usable speed, and well below the depth at which painting the sibling windows of
    // one page overflows the stack. A page with more fails as a page too large (kPageTooLarge).
    static constexpr std::size_t kMaxControls = 10000;
    // Content of one round of an outgoing message: 64 frames of 65520 bytes.
    static constexpr std::size_t kRoundBytes = pagecodec::kMaxFrames * pagecodec::kMaxChunk;

    enum : std::uint32_t {
        kNoMemory = 0x40301,
        kNoControl = 0x10330,
        kNoLineEnd = 0x160310,
        kBadFrame = 0x160311,
        kUnknownRecord = 0x160312,
        kNoGzip = 0x160313,
        kInflateFailed = 0x160314,
        kPageTooLarge = 0x160315,
        kDataContinues = 0x160316,
        kDataNeedsInput = 0x160317,
        kEmptyPrint = 0x160318,
        kSelectEmpty = 0x16031A,
        kSelectTooMany = 0x16031C,
        kTooManyParts = 0x16031F,
        kTooManyItems = 0x160321,
        kTooManyFrames = 0x160323,
        kFileRead = 0x160324,
        kPageCutShort = 0x160325,  // a compressed page reply whose data ends before its stream does
        kNoRule = 0x170A01,
        kTooManyRules = 0x170A02,
        kTooManyRuleItems = 0x170A03,
        kTooManyRuleActions = 0x170A04,
    };

    // The stream of a file message, produced in rounds.
    class UploadSource {
      public:
        virtual ~UploadSource() = default;
        virtual std::size_t TotalLength() const = 0;
        // Up to `room` further bytes; fewer only at the end; -1 when a file cannot be read.
        virtual long Read(std::uint8_t* out, std::size_t room) = 0;
    };

    // An outgoing message; it keeps its place across the calls of a file message.
    struct Message {
        std::uint16_t id = 0;
        std::uint8_t type = 1;
        bool encrypt = true;
        bool compress = false;           // gzip the content first (the page server's side)
        UploadSource* upload = nullptr;  // type 3
        std::size_t sent = 0;            // content bytes already framed
        std::uint8_t nextNumber = 1;
    };

    struct Result {
        enum : int { kNone = 0, kPage = 1, kData = 2 };
        int type = kNone;
        CTovikPage* page = nullptr;  // owned by the caller (CTovikPage::Release)
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
    };

    // A grid group opened by a grid group record: the cell range and the controls read since.
    struct GridGroup {
        std::array<std::uint8_t, 7> header{};
        std::uint32_t backColor = 0;
        std::uint32_t foreColor = 0;
        std::string cellTexts;
        std::string text;
        std::string gridName;
        std::vector<CControl*> controls;
    };

    CTovikParser();
    ~CTovikParser();
    CTovikParser(const CTovikParser&) = delete;
    CTovikParser& operator=(const CTovikParser&) = delete;

    // The key named by the configuration (pagecodec::kKeySetting), else the built-in one.
    static pagecodec::Key ConfiguredKey(const ConfigSource* config);

    // Allocates the buffer and expands the key; 0 or kNoMemory. Without a key: ConfiguredKey of
    // the shared data's configuration.
    std::uint32_t Init();
    std::uint32_t Init(const pagecodec::Key& key);

    // Frames of `content` (text messages) or of the next round of `message->upload` (type 3).
    std::uint32_t BuildRequest(std::string_view content, Message* message, std::uint8_t* out,
                               std::size_t outCapacity, std::size_t* outLength);

    // Received frames to content: a data reply's result (type 2) as ParseReply gives it, or for a
    // page reply the page stream (type 1 with `data` and `length`, no page yet).
    std::uint32_t ReadContent(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* outBuffer,
                              std::size_t outSize, Result* result);

    // Received frames (or, with `plain`, a page stream) to a page or to data.
    std::uint32_t ParseReply(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* outBuffer,
                             std::size_t outSize, Result* result, bool plain);

    // Hands the open grid group to the open grid and closes the group.
    void EndGrid();

    bool Encrypted() const { return encrypted_; }
    bool Inflating() const { return inflating_; }
    bool NeedInput() const { return needInput_; }
    std::size_t Length() const { return length_; }

  private:
    class Cursor;
    struct Fields;
    using RecordParser = std::uint32_t (CTovikParser::*)(Cursor&, CTovikPage*);

    std::uint32_t ReadFrames(const std::uint8_t* input, std::size_t inputLength);
    std::uint32_t AppendDecrypted(const std::uint8_t* payload, std::size_t length);
    void ResetReply();
    std::uint32_t BuildPage(Result* result);
    std::uint32_t ParseStream(CTovikPage* page);
    std::uint32_t ParseHeader(Cursor& cursor, CTovikPage* page);
    std::uint32_t AddToPage(CControl* control, CTovikPage* page);
    // One more control for the page being read; kPageTooLarge beyond kMaxControls.
    std::uint32_t CountControl();
    std::uint32_t MakeListButtons(CTovikPage* page);
    CTovikPage* Target(CTovikPage* page) const;
    std::uint32_t PageBackFor(const std::string_view& text, std::uint32_t pageBack) const;

    std::uint32_t ParseText(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseButton(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseInput(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseSplash(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseSelect(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseHint(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParsePrint(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseSetting(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseMessage(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseMenu(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseFile(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseImage(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseCompare(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseRule(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseRuleItem(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseSubPage(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseRuleAction(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseDataSet(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseComment(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseDataOperate(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseEndGroup(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseGrid(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseFrame(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseGridGroup(Cursor& cursor, CTovikPage* page);
    std::uint32_t ParseSql(Cursor& cursor, CTovikPage* page);
    std::uint32_t Parse49(Cursor& cursor, CTovikPage* page);
    std::uint32_t Parse50(Cursor& cursor, CTovikPage* page);

    static const RecordParser kParsers[52];

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t dataLength_ = 0;  // content gathered by the last call
    std::size_t length_ = 0;      // the page stream
    pagecodec::AesEcb cipher_;
    pagecodec::Inflater inflater_;
    std::array<std::uint8_t, pagecodec::kBlock> pending_{};
    std::size_t pendingLength_ = 0;
    bool encrypted_ = false;
    bool inflating_ = false;
    bool needInput_ = false;
    bool compressed_ = false;
    std::uint8_t messageType_ = 0;
    int guiMode_ = 2;
    std::size_t controls_ = 0;  // made for the page being read

    CControlGrid* currentGrid_ = nullptr;
    std::unique_ptr<GridGroup> currentGroup_;
    CControlSubxml* currentHolder_ = nullptr;
    CTovikPage* dialogPage_ = nullptr;  // the second page of a dialog page, which takes the records
    CControlCompare* currentCompare_ = nullptr;
    int currentRule_ = -1;  // index into the compare control's rules
    std::array<std::uint8_t, 7> groupHeader_{};
};
