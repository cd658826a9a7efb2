// The page stream: header, records and sub-records, read by length. Field texts end at CR LF and
// are followed by a fixed number of tail bytes that may hold any value.

#include <QThread>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>

#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlcomment.h"
#include "controls/controlcompare.h"
#include "controls/controldataoperate.h"
#include "controls/controldataset.h"
#include "controls/controlfile.h"
#include "controls/controlframe.h"
#include "controls/controlgrid.h"
#include "controls/controlhint.h"
#include "controls/controlimg.h"
#include "controls/controlinput.h"
#include "controls/controlmenu.h"
#include "controls/controlmessage.h"
#include "controls/controlprint.h"
#include "controls/controlradio.h"
#include "controls/controlselect.h"
#include "controls/controlsetting.h"
#include "controls/controlsplash.h"
#include "controls/controlsql.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "controls/datahooks.h"
#include "page/controlfactory.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/safepath.h"
#include "reader/tovikparser.h"

namespace {

// This is the fallback background that PageBackFor returns for the page header and for buttons
// whose colour text is empty.
constexpr std::uint32_t kButtonFace = 0x00F0F0F0;  // the system's button colour, for GUIMode 2
// These are the byte values the select and menu parsers peek for to find their sub-records:
// options, parts of the option before them, and menu entries.
constexpr std::uint8_t kOptionMarker = 0x0E;
constexpr std::uint8_t kPartMarker = 0x0F;
constexpr std::uint8_t kItemMarker = 0x1D;
// These sixteen zero bytes stand in for the tail of a field that has none or was never read, so
// Fields::Tail with an index below 16 gives 0.
const std::uint8_t kNoTail[16] = {};

std::string cut(std::string_view text, std::size_t bytes) {
    // Every text field passes through here with its byte limit, and CopyText is given that limit
    // plus one as its size.
    return tovik::CopyText(text, -1, bytes + 1);
}

QString wide(std::string_view text, std::size_t bytes) {
    // The text is cut to the byte limit first and then widened, and ToWide gets the same plus-one
    // size.
    return tovik::ToWide(cut(text, bytes), bytes + 1);
}

// Three base-200 digits, each stored plus one; a stored 0 counts as digit 0.
int base200(const std::uint8_t* b) {
    // Example: bytes {6, 1, 3} give digits 5, 0 and 2, so the value is 2 * 40000 + 0 * 200 + 5 =
    // 80005; stored bytes 1 and 0 both count as digit 0.
    auto digit = [](std::uint8_t v) { return v > 0 ? v - 1 : 0; };
    return digit(b[2]) * 40000 + digit(b[1]) * 200 + digit(b[0]);
}

// A leading "#" marks a value kept across pages and is not part of the text.
// A group limit of check boxes: a decimal number of at most three digits; anything else is none.
int groupLimit(std::string_view text) {
    // Example: "12" gives 12 and "007" gives 7, while "", "1000" and "1a" each give -1.
    if (text.empty() || text.size() > 3) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string keepFlag(std::string_view text, bool* keep) {
    *keep = !text.empty() && text[0] == '#';
    return cut(*keep ? text.substr(1) : text, 100);
}

int guiModeNow() {
    SharedData* shared = SharedData::Instance();
    ConfigSource* config = shared ? shared->Config() : nullptr;
    // The mode is 2 when there is no shared data, no config, or no set GUIMode value; a set value
    // goes through atoi, so a non-numeric one reads as 0.
    if (!config) return 2;
    const std::string value = config->Value("GUIMode");
    return IsSetValue(value) ? std::atoi(value.c_str()) : 2;
}

// A control taken from the factory goes back to it unless it was handed on.
class Held {
  public:
    // Each record parser wraps its new control in this, so every early return on a read or format
    // error gives the control back to the factory.
    explicit Held(CControl* control) : control_(control) {}
    ~Held() {
        if (control_) ControlFactory::Release(control_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    CControl* get() const { return control_; }
    // take() hands ownership to the caller and empties the holder, so the destructor releases
    // nothing; AddToPage then owns the control and releases it itself if adding fails.
    CControl* take() {
        CControl* control = control_;
        control_ = nullptr;
        return control;
    }

  private:
    CControl* control_;
};

CControl* acquire(int kind, int argument = 0) {
    // The action text is cleared before any record field is applied. A null result from the
    // factory is passed back, and the caller reports it as kNoControl.
    CControl* control = ControlFactory::Acquire(kind, argument);
    if (control) control->actionText.clear();
    return control;
}

void setPosition(ControlProps* props, const std::uint8_t* p) {
    // This is the common four-byte prefix: flags, font size, column, row, in that order. Longer
    // prefixes keep their extra bytes after these four.
    props->flags = p[0];
    props->fontSize = p[1];
    props->col = p[2];
    props->row = p[3];
}

}  // namespace

class CTovikParser::Cursor {
  public:
    // The cursor is a read-only view over the page stream and owns nothing. pos is public so that
    // ParseStream can step over a record's type byte and the select and menu loops can step over
    // their markers.
    Cursor(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    std::size_t pos = 0;

    bool AtEnd() const { return pos >= length_; }
    // Where a field would start: the end of the stream or a NUL ends the field loop.
    bool LoopEnds() const { return pos >= length_ || data_[pos] == 0; }
    // Past the end Peek gives 0, which matches no record type or marker, so the loops on markers
    // stop there.
    std::uint8_t Peek() const { return AtEnd() ? 0 : data_[pos]; }
    // Only padding (NUL and blanks) left: the stream is over.
    bool OnlyPaddingLeft() const {
        // Trailing NULs and blanks after the last record end the stream without error; any other
        // byte means another record follows.
        for (std::size_t i = pos; i < length_; ++i)
            if (data_[i] != 0 && data_[i] != ' ') return false;
        return true;
    }
    std::uint32_t Bytes(std::size_t count, const std::uint8_t** out) {
        // pos is clamped to the length before subtracting, so the test cannot wrap. With too few
        // bytes left the cursor does not move and kNoLineEnd is returned; on success out points
        // into the stream itself.
        if (length_ - std::min(pos, length_) < count) return kNoLineEnd;
        *out = data_ + pos;
        pos += count;
        return 0;
    }
    // Text up to CR LF, then `tail` bytes; 0 or kNoLineEnd.
    std::uint32_t Field(std::size_t tail, std::string_view* text, const std::uint8_t** tailBytes) {
        // Example: for the bytes "ab", CR, LF, X, Y with tail 2, the text is "ab", the tail points
        // at X, and pos moves on six bytes.
        const std::size_t start = pos;
        std::size_t i = start;
        for (; i + 1 < length_; ++i) {
            if (data_[i] == 0) return kNoLineEnd;  // text never holds NUL
            if (data_[i] == '\r' && data_[i + 1] == '\n') break;
        }
        // If no CR LF comes before the end, the whole field fails and pos stays where it was.
        if (i + 1 >= length_) return kNoLineEnd;
        const std::size_t afterLineEnd = i + 2;
        // The tail must fit wholly in the bytes left. Its bytes are not checked, so they may be
        // CR, LF or NUL.
        if (length_ - afterLineEnd < tail) return kNoLineEnd;
        *text = std::string_view(reinterpret_cast<const char*>(data_ + start), i - start);
        *tailBytes = tail ? data_ + afterLineEnd : kNoTail;
        pos = afterLineEnd + tail;
        return 0;
    }

  private:
    const std::uint8_t* data_;
    std::size_t length_;
};

// The fields of one record; fields after an early end read as empty with zero tails.
struct CTovikParser::Fields {
    // Seventeen is the most fields any record here reads; the input record reads exactly that
    // many.
    static constexpr int kMax = 17;
    std::string_view text[kMax];
    const std::uint8_t* tail[kMax];
    int count = 0;

    // Every tail starts as kNoTail, so fields the stream never reached read as zeros through Tail.
    Fields() {
        for (auto& t : tail) t = kNoTail;
    }
    // Each entry of `tails` is the tail length of one field, in order. A NUL or the end of the
    // stream where a field would start stops reading without error and leaves the remaining fields
    // empty. A field that starts but has no CR LF, or whose tail does not fit, returns kNoLineEnd.
    std::uint32_t Read(Cursor& cursor, std::initializer_list<std::uint8_t> tails) {
        int i = 0;
        for (std::uint8_t t : tails) {
            if (cursor.LoopEnds()) break;
            const std::uint32_t code = cursor.Field(t, &text[i], &tail[i]);
            if (code) return code;
            count = ++i;
        }
        return 0;
    }
    // index must stay below the tail length given for that field, or below 16 for a field that has
    // no tail.
    std::uint8_t Tail(int field, int index) const { return tail[field][index]; }
};

std::uint32_t CTovikParser::PageBackFor(const std::string_view& text, std::uint32_t pageBack) const {
    // Only an empty colour text in GUIMode 2 takes the given default; in any other mode an empty
    // text still goes through ParseColour.
    if (text.empty() && guiMode_ == 2) return pageBack;
    return tovik::ParseColour(text);
}

CTovikPage* CTovikParser::Target(CTovikPage* page) const {
    // While a holder is current, controls go to its inner page; otherwise they go to the page
    // being built.
    if (currentHolder_) {
        if (auto* inner = dynamic_cast<CTovikPage*>(currentHolder_->innerPage)) return inner;
    }
    return page;
}

std::uint32_t CTovikParser::CountControl() {
    // The counter rises before the test, so with kMaxControls at N the control after the Nth fails
    // with kPageTooLarge. BuildPage sets the counter back to 0 for each page.
    return ++controls_ > kMaxControls ? std::uint32_t{kPageTooLarge} : 0u;
}

std::uint32_t CTovikParser::AddToPage(CControl* control, CTovikPage* page) {
    // The order is: count the control, add it to the target page, then join the open grid group. A
    // failure at either of the first two steps releases the control here, so the caller must
    // already have taken it from Held.
    std::uint32_t code = CountControl();
    if (!code) code = Target(page)->AddControl(control);
    if (code) {
        ControlFactory::Release(control);
        return code;
    }
    // Controls collected in an open grid group are placed into a grid cell later by EndGrid.
    if (currentGroup_) currentGroup_->controls.push_back(control);
    return 0;
}

// ---- Page ----

std::uint32_t CTovikParser::BuildPage(Result* result) {
    // One page is built while another is being shown, never two at once.
    while (CTovikPage::IsBusy()) QThread::msleep(1000);

    // The GUI mode is read once per page, before any record, because PageBackFor depends on it.
    guiMode_ = guiModeNow();
    controls_ = 0;
    // A null page from NewPage is reported as kNoControl without any parsing.
    CTovikPage* page = CTovikPage::NewPage();
    const std::uint32_t code = page ? ParseStream(page) : kNoControl;
    // State that points into this page is cleared whether or not parsing worked, so no later build
    // sees this page's holder, grid, group or compare control.
    currentHolder_ = nullptr;
    dialogPage_ = nullptr;
    currentGrid_ = nullptr;
    currentGroup_.reset();
    currentCompare_ = nullptr;
    currentRule_ = -1;
    if (code) {
        // On failure the request index moves on, and the half-built page is given back together
        // with every control added so far.
        if (SharedData* shared = SharedData::Instance()) shared->AdvanceRequestIndex();
        CTovikPage::Release(page);
        return code;
    }
    result->type = Result::kPage;
    result->page = page;
    return 0;
}

std::uint32_t CTovikParser::ParseStream(CTovikPage* page) {
    // Parsing always starts again from the first byte of data_.
    Cursor cursor(data_.get(), length_);
    // Holder state is cleared before the header because ParseHeader sets it for a dialog page;
    // grid, group and compare state is cleared after the header.
    currentHolder_ = nullptr;
    dialogPage_ = nullptr;
    std::uint32_t code = ParseHeader(cursor, page);
    currentGrid_ = nullptr;
    currentGroup_.reset();
    currentCompare_ = nullptr;
    currentRule_ = -1;
    if (code) return code;
    // Each record is a type byte followed by that type's body. The type byte is consumed here, so
    // every parser starts at its own body.
    while (!cursor.OnlyPaddingLeft()) {
        const std::uint8_t type = cursor.Peek();
        // Type 0, types above 51 and the empty slots of kParsers all stop the page with
        // kUnknownRecord.
        if (type < 1 || type > 51 || !kParsers[type]) return kUnknownRecord;
        ++cursor.pos;
        code = (this->*kParsers[type])(cursor, page);
        if (code) return code;
    }
    // List buttons are made only after every record has been read, when all the check boxes of
    // each page are known.
    return MakeListButtons(page);
}

std::uint32_t CTovikParser::ParseHeader(Cursor& cursor, CTovikPage* page) {
    // These are the tail lengths of the seven header lines, in order.
    static constexpr std::uint8_t kTails[7] = {2, 0, 0, 3, 0, 1, 0};
    for (int line = 0; line < 7; ++line) {
        // A stream that ends early leaves the remaining header values as the new page had them.
        if (cursor.LoopEnds()) break;
        std::string_view text;
        const std::uint8_t* tail = nullptr;
        const std::uint32_t code = cursor.Field(kTails[line], &text, &tail);
        if (code) return code;
        switch (line) {
            case 0:
                page->name = cut(text, CTovikPage::kNameBytes);
                // Font mode 10 is stored as 5. The mode is also set as CTovikPage's current font
                // mode before any control record is read.
                page->fontMode = tail[1] == 10 ? 5 : tail[1];
                CTovikPage::SetCurrentFontMode(page->fontMode);
                break;
            case 2:
                page->foreColor = tovik::ParseColour(text);
                break;
            case 3:
                // In GUIMode 2 an empty colour text gives kButtonFace as the page background.
                page->backColor = PageBackFor(text, kButtonFace);
                page->kind = tail[0];
                page->widthCells = tail[1];
                page->heightRows = tail[2];
                // A kind above 5 needs both sizes. With zero width or height it falls back to kind
                // 1; for example, kind 6 with width 0 becomes 1.
                if ((page->widthCells == 0 || page->heightRows == 0) && page->kind > 5) page->kind = 1;
                break;
            case 4:
                page->text = cut(text, CTovikPage::kTextBytes);
                break;
            case 5:
                page->actionText = cut(text, CTovikPage::kActionBytes);
                break;
            default:
                break;
        }
    }
    // Only the dialog kind gets a holder; every other page takes the records itself.
    if (page->kind != CTovikPage::kDialog) return 0;

    // A dialog page: a holder on the page shows a second page that takes the records.
    auto* holder = static_cast<CControlSubxml*>(acquire(kKindSubPage));
    if (!holder) return kNoControl;
    // The holder takes its kind, size, font mode and colours from the header just read.
    holder->subName = CControlSubxml::kDialogHolderName;
    holder->SetName(CControlSubxml::kDialogHolderName);
    holder->dialogKind = page->kind;
    holder->widthCells = page->widthCells;
    holder->heightRows = page->heightRows;
    holder->innerFontMode = page->fontMode;
    holder->innerForeColor = page->foreColor;
    holder->innerBackColor = page->backColor;
    // The holder's own page takes the records.
    auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
    if (!inner) {
        ControlFactory::Release(holder);
        return kNoControl;
    }
    // The inner page copies the same header values, so records read into it are set up as they
    // would be on the outer page.
    inner->fontMode = page->fontMode;
    inner->foreColor = page->foreColor;
    inner->backColor = page->backColor;
    inner->kind = page->kind;
    inner->widthCells = page->widthCells;
    inner->heightRows = page->heightRows;
    inner->name = page->name;
    inner->text = page->text;
    inner->actionText = page->actionText;
    inner->holder = holder;
    // The holder is added straight to the outer page and is not counted by CountControl, so it
    // does not use up one of kMaxControls.
    const std::uint32_t code = page->AddControl(holder);
    if (code) {
        ControlFactory::Release(holder);
        return code;
    }
    // From here Target sends every record to the inner page, and ParseSubPage adds later holders
    // to the inner page as well.
    currentHolder_ = holder;
    dialogPage_ = inner;
    return 0;
}

// ---- Records of visible controls ----

std::uint32_t CTovikParser::ParseText(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindText));
    if (!held.get()) return kNoControl;
    auto* text = static_cast<CControlText*>(held.get());
    const std::uint8_t* p;
    Fields f;
    // Record layout: four position bytes, then six fields with tails 0, 0, 0, 5, 4 and 3.
    std::uint32_t code = cursor.Bytes(4, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 5, 4, 3});
    if (code) return code;
    ControlProps& r = text->record;
    setPosition(&r, p);
    r.foreColor = tovik::ParseColour(f.text[0]);
    // The background defaults to that of the page that takes the control, which is the inner page
    // while a holder is current.
    r.backColor = PageBackFor(f.text[1], Target(page)->backColor);
    // Filling is off only for an empty colour text in GUIMode 2; every other case fills.
    text->fillBack = (f.text[1].empty() && guiMode_ == 2) ? 0 : 1;
    const std::string display = cut(f.text[2], CControlText::kDisplayChars);
    // The same cut text is set as both the current and the initial text.
    text->SetText(display.c_str(), static_cast<long>(display.size()));
    text->SetInitialText(display.c_str(), static_cast<long>(display.size()));
    text->valueText = cut(f.text[3], CControlText::kValueBytes);
    // Field 3's five tail bytes are width, x offset, y offset, disabled and hidden.
    r.widthCells = f.Tail(3, 0);
    r.xOffset = f.Tail(3, 1);
    r.yOffset = f.Tail(3, 2);
    r.disabled = f.Tail(3, 3);
    r.hidden = f.Tail(3, 4);
    text->SetName(f.text[4]);
    text->alignment = f.Tail(4, 0);
    // Of field 5's three tail bytes, only the first, the height, is taken.
    r.heightRows = f.Tail(5, 0);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseComment(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindComment));
    if (!held.get()) return kNoControl;
    auto* comment = static_cast<CControlComment*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(4, &p);
    // After the four position bytes come four fields, with one tail byte on the third.
    if (!code) code = f.Read(cursor, {0, 0, 1, 0});
    if (code) return code;
    setPosition(&comment->record, p);
    // Both colours of a comment are set to kColourUnset.
    comment->record.foreColor = comment->record.backColor = kColourUnset;
    // The key list name is cut to 10 bytes, while the other two names use kListNameBytes.
    comment->keyListName = cut(f.text[0], 10);
    comment->textListName = cut(f.text[1], CControlComment::kListNameBytes);
    comment->inputName = cut(f.text[2], CControlComment::kListNameBytes);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseButton(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindButton));
    if (!held.get()) return kNoControl;
    auto* button = static_cast<CControlButton*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(4, &p);
    // After the four position bytes come eight fields, with tails 0, 0, 0, 1, 7, 0, 4 and 3.
    if (!code) code = f.Read(cursor, {0, 0, 0, 1, 7, 0, 4, 3});
    if (code) return code;
    ControlProps& r = button->record;
    setPosition(&r, p);
    r.foreColor = tovik::ParseColour(f.text[0]);
    const std::string back = cut(f.text[1], CControlButton::kImageNameBytes);
    // A back text containing a dot, such as "up.png", is tried as image names. Only if
    // SetImageNames accepts it is the colour left unset; otherwise the text is read as a colour,
    // with kButtonFace as the GUIMode 2 default.
    if (back.find('.') != std::string::npos && button->SetImageNames(back))
        r.backColor = kColourUnset;
    else
        r.backColor = PageBackFor(f.text[1], kButtonFace);
    button->caption = wide(f.text[2], CControlButton::kCaptionChars);
    button->targetName = cut(f.text[3], CControlButton::kTargetBytes);
    button->buttonType = f.Tail(3, 0);
    button->url = cut(f.text[4], CControlButton::kUrlBytes);
    // Field 4's seven tail bytes are width, x, y, type parameter, disabled, hidden and height.
    r.widthCells = f.Tail(4, 0);
    r.xOffset = f.Tail(4, 1);
    r.yOffset = f.Tail(4, 2);
    button->typeParam = f.Tail(4, 3);
    r.disabled = f.Tail(4, 4);
    r.hidden = f.Tail(4, 5);
    r.heightRows = f.Tail(4, 6);
    button->SetName(f.text[5]);
    button->SetActionText(f.text[6]);
    button->alignment = f.Tail(6, 0);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseInput(Cursor& cursor, CTovikPage* page) {
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(4, &p);
    // There are seventeen fields. Field 1's 13-byte tail holds mode bytes and a three-byte length,
    // and the tails of fields 12 and 13 hold size and state.
    if (!code) code = f.Read(cursor, {0, 13, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 3, 4, 0, 4, 3});
    if (code) return code;

    // Byte 6 of field 1's tail picks the control: 4 is a radio, 5 a check box, 6 a combo box, and
    // any other value a plain input.
    const std::uint8_t inputType = f.Tail(1, 6);
    const std::uint32_t back = PageBackFor(f.text[1], Target(page)->backColor);
    if (inputType >= 4 && inputType <= 6) {
        // Variants share the record's layout; their fields start after field 1.
        static constexpr int kKinds[3] = {kKindRadio, kKindCheckBox, kKindComboBox};
        // inputType lies between 4 and 6 here, so the index is between 0 and 2.
        Held held(acquire(kKinds[inputType - 4]));
        if (!held.get()) return kNoControl;
        ControlProps* r = held.get()->props;
        setPosition(r, p);
        r->foreColor = tovik::ParseColour(f.text[0]);
        r->backColor = back;
        r->xOffset = f.Tail(12, 1);
        r->yOffset = f.Tail(12, 2);
        r->disabled = f.Tail(13, 0);
        r->hidden = f.Tail(13, 1);
        held.get()->SetName(f.text[14]);
        held.get()->SetActionText(f.text[15]);
        if (inputType == 4) {
            auto* radio = static_cast<CControlRadio*>(held.get());
            radio->groupName = keepFlag(f.text[3], &radio->keep);
            // Field 12 is "key:caption": "A:Yes" gives key "A" and caption "Yes". With no colon,
            // the whole text is the key and the caption is empty.
            const std::string keyCaption = cut(f.text[12], 100);
            const std::size_t colon = keyCaption.find(':');
            radio->key = keyCaption.substr(0, colon);
            radio->caption =
                colon == std::string::npos ? QString() : tovik::ToWide(keyCaption.substr(colon + 1), 101);
            r->widthCells = f.Tail(12, 0);
            r->heightRows = f.Tail(13, 2);
        } else if (inputType == 5) {
            auto* box = static_cast<CControlCheckbox*>(held.get());
            box->groupName = keepFlag(f.text[3], &box->keep);
            box->listText1 = cut(f.text[4], 100);
            box->listText2 = cut(f.text[5], 100);
            if (box->IsList()) {
                box->listText = cut(f.text[7], CControlCheckbox::kOptionSourceBytes);
                // A list text that begins with '2' turns on multiple selection.
                box->multiSelect = !box->listText.empty() && box->listText[0] == '2';
                box->optionSource = cut(f.text[12], CControlCheckbox::kOptionSourceBytes);
            } else {
                const std::string keyCaption = cut(f.text[12], CControlCheckbox::kOptionSourceBytes);
                const std::size_t colon = keyCaption.find(':');
                box->key = cut(keyCaption.substr(0, colon), 100);
                if (colon != std::string::npos) box->caption = wide(keyCaption.substr(colon + 1), 100);
                // The group's limits of checked boxes, in two texts a list check box leaves unread.
                box->minChecked = groupLimit(f.text[6]);
                box->maxChecked = groupLimit(f.text[8]);
            }
            r->widthCells = f.Tail(12, 0);
            r->heightRows = f.Tail(13, 2);
            // A check box read while a grid group is open is marked as being in a grid.
            box->inGrid = currentGroup_ != nullptr;
        } else {
            auto* combo = static_cast<CControlCombobox*>(held.get());
            combo->param = keepFlag(f.text[3], &combo->keep);
            combo->defaultIndex = cut(f.text[7], 100);
            combo->text = cut(f.text[11], 100);
            combo->attribute = f.Tail(11, 0);
            combo->listDefinition = cut(f.text[12], CControlCombobox::kListDefinitionBytes);
            r->widthCells = f.Tail(12, 0);
            std::uint8_t visible = f.Tail(13, 2);
            // With flags 4 the visible item count must lie between 1 and 20, so 0 or, say, 35
            // becomes 20; other flags keep the byte as it is.
            if (r->flags == 4 && (visible == 0 || visible > 20)) visible = 20;
            combo->visibleItems = combo->dropDownSize = visible;
        }
        return AddToPage(held.take(), page);
    }

    // The factory argument packs the input type's low four bits into bits 4 to 7, adds 0x100 when
    // the height byte is above 1, and adds the low four bits of field 16's first character.
    // Example: type 2, height 3 and field 16 "3" give 0x20 + 0x100 + 3 = 0x123.
    int creation = (inputType & 0x0F) << 4;
    if (f.Tail(13, 2) > 1) creation += 0x100;
    if (!f.text[16].empty()) creation += static_cast<std::uint8_t>(f.text[16][0]) & 0x0F;
    Held held(acquire(kKindInput, creation));
    if (!held.get()) return kNoControl;
    auto* input = static_cast<CControlInput*>(held.get());
    ControlProps& r = input->record;
    setPosition(&r, p);
    r.foreColor = tovik::ParseColour(f.text[0]);
    r.backColor = back;
    // Input mode 10 is stored as 6.
    input->inputMode = f.Tail(1, 1) == 10 ? 6 : f.Tail(1, 1);
    input->scanMethod = f.Tail(1, 5);
    // A scan method outside 1 to 5 becomes 1.
    if (input->scanMethod == 0 || input->scanMethod > 5) input->scanMethod = 1;
    input->inputType = inputType;
    // The last three of field 1's 13 tail bytes hold the maximum length in base 200.
    input->maxLength = base200(f.tail[1] + 10);
    // Scan settings: symbology mask and parameter.
    const std::string scan = cut(f.text[2], 100);
    // "7:2" gives mask 7 and parameter 2, while "7" gives mask 7 and parameter 0; an empty text
    // leaves both as they were.
    if (!scan.empty()) {
        const std::size_t colon = scan.find(':');
        input->symbologyMask = std::atoi(scan.substr(0, colon).c_str());
        input->scanParam = colon == std::string::npos ? 0 : std::atoi(scan.c_str() + colon + 1);
    }
    input->param = keepFlag(f.text[3], &input->keep);
    input->minValue = wide(f.text[4], CControlInput::kRangeChars);
    input->maxValue = wide(f.text[5], CControlInput::kRangeChars);
    input->valueDefinition = cut(f.text[7], CControlInput::kValueBytes);
    const std::string& definition = input->valueDefinition;
    // A value counts as computed if it starts with '=' or is wrapped in braces, as in "{total}"; a
    // lone "{" is not computed.
    const bool computed = (!definition.empty() && definition[0] == '=') ||
                          (definition.size() >= 2 && definition.front() == '{' && definition.back() == '}');
    // References and computed values are resolved by the page when it is shown.
    if (!computed) input->value = definition;
    // For input type 11 the value is not copied as the committed value.
    if (inputType != 11) input->committedValue = input->value;
    input->completionHint = cut(f.text[8], 100);
    input->secondHint = cut(f.text[9], 100);
    input->hintAttribute = f.Tail(9, 0);
    input->formatSpec = cut(f.text[10], CControlInput::kFormatSpecBytes);
    // The format spec is split on ':' into at most four parts. For example, "a:KEY:3" gives format
    // key "KEY" and kind 3, and an empty third part leaves the kind as it was.
    const std::vector<std::string> parts = tovik::Split(input->formatSpec, ':', 4);
    if (parts.size() > 1) input->formatKey = cut(parts[1], CControlInput::kFormatKeyBytes - 1);
    if (parts.size() > 2 && !parts[2].empty()) input->formatKind = std::atoi(parts[2].c_str());
    input->extraText = cut(f.text[11], 2048);
    input->optionFlags = f.Tail(11, 0);
    // A width byte of 0 means 10 cells.
    r.widthCells = f.Tail(12, 0) == 0 ? 10 : f.Tail(12, 0);
    r.xOffset = f.Tail(12, 1);
    r.yOffset = f.Tail(12, 2);
    input->lastText = cut(f.text[13], 100);
    r.disabled = f.Tail(13, 0);
    r.hidden = f.Tail(13, 1);
    r.heightRows = f.Tail(13, 2);
    // One tail byte sets both the minimum length and lastAttribute.
    input->minLength = input->lastAttribute = f.Tail(13, 3);
    input->SetName(f.text[14]);
    input->SetActionText(f.text[15]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseSelect(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindSelect));
    if (!held.get()) return kNoControl;
    auto* select = static_cast<CControlSelect*>(held.get());
    const std::uint8_t* p;
    Fields f;
    // Seven prefix bytes: flags, font size and row at 0 to 2, visible rows at 5 and attribute at
    // 6.
    std::uint32_t code = cursor.Bytes(7, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 7, 0, 1, 0});
    if (code) return code;
    ControlProps& r = select->record;
    r.flags = p[0];
    r.fontSize = p[1];
    r.row = p[2];
    select->visibleRows = p[5];
    select->attribute = p[6];
    r.foreColor = tovik::ParseColour(f.text[0]);
    r.backColor = PageBackFor(f.text[1], Target(page)->backColor);
    select->optionSource = cut(f.text[2], 100);
    select->defaultLink = cut(f.text[3], 4096);
    select->secondAttribute = f.Tail(3, 0);
    // The option count of the prefix and its high byte give way to the options read.
    r.widthCells = f.Tail(3, 2);
    select->mode = f.Tail(3, 3);
    r.xOffset = f.Tail(3, 4);
    r.yOffset = f.Tail(3, 5);
    // Field 3's tail byte 6 becomes both the record's column and the select's own column.
    r.col = select->column = f.Tail(3, 6);
    select->SetName(f.text[4]);
    select->SetActionText(f.text[5]);

    int totalParts = 0;
    // Options follow as sub-records, each opened by kOptionMarker. The loop stops at kMaxOptions,
    // and a marker left over after that fails below.
    while (cursor.Peek() == kOptionMarker &&
           static_cast<int>(select->options.size()) < CControlSelect::kMaxOptions) {
        ++cursor.pos;
        const std::uint8_t* b;
        Fields o;
        code = cursor.Bytes(2, &b);
        // Each option is two bytes followed by seven fields, with a two-byte tail on the fifth.
        if (!code) code = o.Read(cursor, {0, 0, 0, 0, 2, 0, 0});
        if (code) return code;
        CControlSelect::Option option;
        option.attribute = b[0];
        option.foreColor = tovik::ParseColour(o.text[0]);
        option.backColor = tovik::ParseColour(o.text[1]);
        option.value = cut(o.text[3], 4096);
        option.caption = wide(o.text[4], 4096);
        option.attributes[0] = o.Tail(4, 0);
        option.attributes[1] = o.Tail(4, 1);
        option.text = cut(o.text[5], 100);
        // Parts of an option are opened by kPartMarker. One part more than kMaxParts fails the
        // whole page with kTooManyParts.
        while (cursor.Peek() == kPartMarker) {
            if (static_cast<int>(option.parts.size()) == CControlSelect::kMaxParts) return kTooManyParts;
            ++cursor.pos;
            const std::uint8_t* a;
            Fields q;
            code = cursor.Bytes(1, &a);
            if (!code) code = q.Read(cursor, {0, 0, 0, 1, 0});
            if (code) return code;
            CControlSelect::OptionPart part;
            part.attribute = a[0];
            part.foreColor = tovik::ParseColour(q.text[0]);
            part.backColor = tovik::ParseColour(q.text[1]);
            part.caption = wide(q.text[2], 100);
            part.text = cut(q.text[3], 100);
            option.parts.push_back(std::move(part));
        }
        // attributes[0] becomes the option's part count, or 1 when it has no parts, in place of
        // the tail byte read above. For example, an option with 3 parts adds 3 to totalParts.
        const int parts = option.parts.empty() ? 1 : static_cast<int>(option.parts.size());
        option.attributes[0] = static_cast<std::uint8_t>(parts);
        totalParts += parts;
        select->options.push_back(std::move(option));
    }
    if (cursor.Peek() == kOptionMarker) return kSelectTooMany;

    const std::string& source = select->optionSource;
    // The source names a file when its text from the second byte on starts with "file:". For
    // example, "xfile:list" reads list.das inside the cache folder.
    const bool fromFile = source.size() > 1 && source.compare(1, 5, "file:") == 0;
    if (fromFile) {
        SharedData* shared = SharedData::Instance();
        const std::string folder = shared ? shared->CacheFolder() : std::string();
        // Without a cache folder, or when ResolveInside refuses the name, no file is opened and
        // the loop reads nothing.
        const platform::SafePath path = folder.empty()
                                            ? platform::SafePath()
                                            : platform::ResolveInside(folder, source.substr(6) + ".das");
        std::ifstream file;
        if (path.ok) file.open(path.path, std::ios::binary);
        std::string line;
        while (file && std::getline(file, line)) {
            // A line that ends in CR LF loses the CR.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (static_cast<int>(select->options.size()) == CControlSelect::kMaxOptions)
                return kSelectTooMany;
            CControlSelect::Option option;
            // Each line copies the last option for its colours and attributes, drops the parts,
            // counts as one part, and takes its caption from the line and its value from the
            // default link.
            if (!select->options.empty()) option = select->options.back();
            option.parts.clear();
            option.attributes[0] = 1;
            option.caption = wide(cut(line, 100), 100);
            option.value = select->defaultLink;
            select->options.push_back(std::move(option));
            ++totalParts;
        }
    }
    select->optionCount = static_cast<int>(select->options.size());
    // A value of 255 leaves the visible rows alone; any other value is capped at the parts
    // counted. Example: 10 visible rows with three plain options and one option of two parts gives
    // 3 + 2 = 5 rows.
    if (select->visibleRows != 255 && select->visibleRows > totalParts)
        select->visibleRows = static_cast<std::uint8_t>(totalParts);
    // A file source may yield no options and still pass, unless the cap above brought the visible
    // rows down to 0.
    if ((select->optionCount == 0 && !fromFile) || select->visibleRows == 0) return kSelectEmpty;
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseMenu(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindMenu));
    if (!held.get()) return kNoControl;
    auto* menu = static_cast<CControlMenu*>(held.get());
    const std::uint8_t* p;
    Fields f;
    // Seven prefix bytes: flags, font size, column and menu row, then extra width at 5 and
    // numbering at 6.
    std::uint32_t code = cursor.Bytes(7, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 1, 0});
    if (code) return code;
    menu->flags = p[0];
    menu->fontSize = p[1];
    menu->col = p[2];
    menu->menuRow = p[3];
    menu->extraWidth = p[5];
    menu->numbering = p[6];
    menu->foreColor = tovik::ParseColour(f.text[0]);
    menu->backColor = PageBackFor(f.text[1], Target(page)->backColor);
    menu->SetName(f.text[2]);
    menu->SetActionText(f.text[3]);
    int count = 0;
    int widest = 0;
    // Entries follow as kItemMarker sub-records and fill the fixed entries array. One entry more
    // than kMaxEntries fails with kTooManyItems before the array is touched.
    while (cursor.Peek() == kItemMarker) {
        if (count == CControlMenu::kMaxEntries) return kTooManyItems;
        ++cursor.pos;
        const std::uint8_t* a;
        Fields item;
        code = cursor.Bytes(4, &a);
        // Each entry is four bytes (column, row, disabled, hidden) followed by seven fields, with
        // one tail byte on the sixth.
        if (!code) code = item.Read(cursor, {0, 0, 0, 0, 0, 1, 0});
        if (code) return code;
        CControlMenu::Entry& entry = menu->entries[count++];
        entry.col = a[0];
        entry.row = a[1];
        entry.disabled = a[2];
        entry.hidden = a[3];
        entry.foreColor = tovik::ParseColour(item.text[0]);
        entry.backColor = tovik::ParseColour(item.text[1]);
        entry.hotKey = cut(item.text[2], CControlMenu::kKeyBytes);
        entry.url = cut(item.text[3], CControlMenu::kUrlBytes);
        // The text is widened with a limit of 4096, then cut to kTextChars characters.
        entry.text = wide(item.text[4], 4096).left(CControlMenu::kTextChars);
        entry.extra = cut(item.text[5], 100);
        widest = std::max(widest, static_cast<int>(entry.text.size()));
    }
    menu->entryCount = count;
    // The menu width is the length of the longest entry text in characters, capped at 255 so it
    // fits a byte; a menu with no entries gets 0.
    menu->menuWidth = static_cast<std::uint8_t>(std::min(widest, 255));
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseImage(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindImage));
    if (!held.get()) return kNoControl;
    auto* image = static_cast<CControlImg*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(7, &p);
    // Of the seven prefix bytes, the first four are the position and the fifth is the fit mode.
    if (!code) code = f.Read(cursor, {0, 0, 0, 0});
    if (code) return code;
    setPosition(&image->record, p);
    image->record.foreColor = image->record.backColor = kColourUnset;
    image->fitMode = p[4];
    image->imageName = cut(f.text[1], CControlImg::kNameBytes);
    image->imageFile = wide(f.text[2], CControlImg::kNameBytes);
    image->SetName(f.text[3]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseGrid(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindGrid));
    if (!held.get()) return kNoControl;
    auto* grid = static_cast<CControlGrid*>(held.get());
    const std::uint8_t* p;
    Fields f;
    // Twelve prefix bytes: column, row, row count, column count, attribute (also used as line
    // width), three more attributes, width, height, x offset and y offset.
    std::uint32_t code = cursor.Bytes(12, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 0, 1, 0});
    if (code) return code;
    ControlProps& r = grid->record;
    r.col = p[0];
    r.row = p[1];
    grid->rowCount = p[2];
    grid->columnCount = p[3];
    grid->attribute = grid->lineWidth = p[4];
    std::memcpy(grid->attributes, p + 5, 3);
    r.widthCells = p[8];
    r.heightRows = p[9];
    r.xOffset = p[10];
    r.yOffset = p[11];
    grid->text = cut(f.text[0], 100);
    grid->lineColor = tovik::ParseColour(f.text[1]);
    r.backColor = tovik::ParseColour(f.text[2]);
    r.foreColor = tovik::ParseColour(f.text[3]);
    grid->SetName(f.text[4]);
    code = AddToPage(held.take(), page);
    // The grid becomes current only once it is on the page. Later grid group records refer to it,
    // and it stays current until another grid follows or the page ends.
    if (!code) currentGrid_ = grid;
    return code;
}

std::uint32_t CTovikParser::ParseFrame(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindFrame));
    if (!held.get()) return kNoControl;
    auto* frame = static_cast<CControlFrame*>(held.get());
    const std::uint8_t* p;
    Fields f;
    // Eleven prefix bytes: column and row, border width at 2, fill style at 4, then width, height
    // and offsets at 7 to 10.
    std::uint32_t code = cursor.Bytes(11, &p);
    if (!code) code = f.Read(cursor, {0, 1, 0, 0});
    if (code) return code;
    ControlProps& r = frame->record;
    r.col = p[0];
    r.row = p[1];
    frame->borderWidth = p[2];
    frame->fillStyle = p[4];
    r.widthCells = p[7];
    r.heightRows = p[8];
    r.xOffset = p[9];
    r.yOffset = p[10];
    // Here field 0 is the background and field 1 the foreground.
    r.backColor = tovik::ParseColour(f.text[0]);
    r.foreColor = tovik::ParseColour(f.text[1]);
    return AddToPage(held.take(), page);
}

// ---- Records of controls without a window ----

std::uint32_t CTovikParser::ParseSplash(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindSplash));
    if (!held.get()) return kNoControl;
    auto* splash = static_cast<CControlSplash*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(1, &p);
    if (!code) code = f.Read(cursor, {0, 1, 0});
    if (code) return code;
    // A delay byte of 0 becomes 1.
    splash->delay = p[0] == 0 ? 1 : p[0];
    splash->link = cut(f.text[0], CControlSplash::kLinkBytes);
    splash->SetName(f.text[1]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseHint(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindHint));
    if (!held.get()) return kNoControl;
    auto* hint = static_cast<CControlHint*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(4, &p);
    if (!code) code = f.Read(cursor, {0, 1, 0});
    if (code) return code;
    // The four prefix bytes are signal flags, on time, off time and repeat count.
    hint->signalFlags = p[0];
    hint->onTime = p[1];
    hint->offTime = p[2];
    hint->repeatCount = p[3];
    hint->soundFile = cut(f.text[0], CControlHint::kSoundBytes);
    hint->SetName(f.text[1]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParsePrint(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindPrint));
    if (!held.get()) return kNoControl;
    auto* print = static_cast<CControlPrint*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(3, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 1, 0});
    if (code) return code;
    print->printerType = p[0];
    print->connection = p[1];
    print->printerOption = p[2];
    print->address = cut(f.text[0], CControlPrint::kAddressBytes);
    print->printData = cut(f.text[1], CControlPrint::kDataBytes);
    // Print data that is empty after the cut fails the page with kEmptyPrint, and Held gives the
    // control back.
    if (print->printData.empty()) return kEmptyPrint;
    print->dataLength = static_cast<std::uint32_t>(print->printData.size());
    print->followUrl = cut(f.text[2], CControlPrint::kFollowUrlBytes);
    print->SetName(f.text[3]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseSetting(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindSetting));
    if (!held.get()) return kNoControl;
    auto* setting = static_cast<CControlSetting*>(held.get());
    Fields f;
    // A setting record has no prefix bytes, only four fields.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 0, 0})) return code;
    // The name and extra text are cut to at most 100 bytes, even where the control allows more.
    setting->settingName = cut(f.text[0], std::min<std::size_t>(100, CControlSetting::kNameBytes));
    setting->settingValue = cut(f.text[1], CControlSetting::kValueBytes);
    setting->settingExtra = cut(f.text[2], std::min<std::size_t>(100, CControlSetting::kExtraBytes));
    setting->SetName(f.text[3]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseMessage(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindMessage));
    if (!held.get()) return kNoControl;
    auto* message = static_cast<CControlMessage*>(held.get());
    Fields f;
    // The record ends at the name's own CR LF, even when the name is empty.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 0, 0})) return code;
    // From the four fields, only the first and the name are taken.
    message->text = cut(f.text[0], CControlMessage::kDetailBytes);
    message->SetName(f.text[3]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseFile(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindFile));
    if (!held.get()) return kNoControl;
    auto* file = static_cast<CControlFile*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(2, &p);
    // Two prefix bytes, then six fields; the first field has a two-byte tail.
    if (!code) code = f.Read(cursor, {2, 0, 0, 0, 0, 0});
    if (code) return code;
    file->mode = p[0];
    file->option = p[1];
    file->firstText = cut(f.text[0], CControlFile::kFirstTextBytes);
    file->fileName = wide(f.text[3], CControlFile::kFileNameChars);
    file->source = cut(f.text[4], CControlFile::kSourceBytes);
    file->SetName(f.text[5]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseCompare(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindCompare));
    if (!held.get()) return kNoControl;
    auto* compare = static_cast<CControlCompare*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(1, &p);
    // One mode byte, then five fields. The first field carries a 13-byte tail of four three-byte
    // base-200 numbers followed by a display mode byte.
    if (!code) code = f.Read(cursor, {13, 0, 0, 1, 0});
    if (code) return code;
    compare->mode = p[0];
    compare->separator = cut(f.text[0], CControlCompare::kSeparatorBytes);
    // For example, tail bytes 6, 1 and 3 at the start give a start offset of 80005.
    compare->startOffset = base200(f.tail[0]);
    compare->startTotal = base200(f.tail[0] + 3);
    compare->unused[0] = base200(f.tail[0] + 6);
    compare->unused[1] = base200(f.tail[0] + 9);
    compare->displayMode = f.Tail(0, 12);
    compare->commitTarget = cut(f.text[1], CControlCompare::kCommitBytes);
    compare->finalSubPage = cut(f.text[2], CControlCompare::kSubPageBytes);
    compare->SetName(f.text[3]);
    code = AddToPage(held.take(), page);
    if (!code) {
        // The new compare control receives the rule records that follow it. Because the current
        // rule is cleared, item and action records need a new rule record first.
        currentCompare_ = compare;
        currentRule_ = -1;
    }
    return code;
}

std::uint32_t CTovikParser::ParseRule(Cursor& cursor, CTovikPage*) {
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(2, &p);
    if (!code) code = f.Read(cursor, {1, 0});
    // The fields are read before the checks, so a rule record is consumed even when it then fails
    // the page.
    if (code) return code;
    if (!currentCompare_) return kNoRule;
    if (currentCompare_->ruleCount >= CControlCompare::kMaxRules) return kTooManyRules;
    // Rules fill the fixed rules array in order. The new rule is reset and becomes the one that
    // later item and action records join.
    currentRule_ = currentCompare_->ruleCount++;
    CControlCompare::Rule& rule = currentCompare_->rules[currentRule_];
    rule = CControlCompare::Rule();
    rule.ruleKind = p[0];
    rule.reportMode = p[1];
    rule.name = cut(f.text[0], 100);
    return 0;
}

std::uint32_t CTovikParser::ParseRuleItem(Cursor& cursor, CTovikPage*) {
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(2, &p);
    if (!code) code = f.Read(cursor, {0, 1, 0});
    if (code) return code;
    // An item needs both a compare control and a rule read after that control.
    if (!currentCompare_ || currentRule_ < 0) return kNoRule;
    CControlCompare::Rule& rule = currentCompare_->rules[currentRule_];
    if (rule.checkCount >= CControlCompare::kMaxChecks) return kTooManyRuleItems;
    CControlCompare::Check& check = rule.checks[rule.checkCount++];
    check.op = p[0];
    check.outcome = p[1];
    // The check text is kept whole, with no byte limit.
    check.text = std::string(f.text[0]);
    check.dialogName = cut(f.text[1], 100);
    return 0;
}

std::uint32_t CTovikParser::ParseRuleAction(Cursor& cursor, CTovikPage*) {
    Fields f;
    // No prefix bytes; four fields with one tail byte on the third.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 1, 0})) return code;
    if (!currentCompare_ || currentRule_ < 0) return kNoRule;
    CControlCompare::Rule& rule = currentCompare_->rules[currentRule_];
    if (rule.columnCount >= CControlCompare::kMaxColumns) return kTooManyRuleActions;
    CControlCompare::Column& column = rule.columns[rule.columnCount++];
    // The value text is kept whole, while the other two texts are cut.
    column.valueText = std::string(f.text[0]);
    column.text = cut(f.text[1], 4096);
    column.setName = cut(f.text[2], 100);
    return 0;
}

std::uint32_t CTovikParser::ParseSubPage(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindSubPage));
    if (!held.get()) return kNoControl;
    auto* holder = static_cast<CControlSubxml*>(held.get());
    const std::uint8_t* p;
    Fields f;
    // Five prefix bytes: inner font mode, attribute, dialog kind, width and height.
    std::uint32_t code = cursor.Bytes(5, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 3});
    if (code) return code;
    holder->innerFontMode = p[0];
    holder->attribute = p[1];
    holder->dialogKind = p[2];
    holder->widthCells = p[3];
    holder->heightRows = p[4];
    holder->subName = cut(f.text[0], CControlSubxml::kSubNameBytes);
    holder->innerForeColor = tovik::ParseColour(f.text[1]);
    holder->innerBackColor = tovik::ParseColour(f.text[2]);
    holder->SetName(f.text[3]);
    // barsEnabled is shared by every holder, so the last sub-page record read sets it; it is true
    // only for dialog kind 5.
    CControlSubxml::barsEnabled = holder->dialogKind == 5;

    // The holder is counted here rather than through AddToPage, because AddToPage would put it on
    // the current holder's inner page.
    if (const std::uint32_t over = CountControl()) return over;
    // The holder's own page takes the records; a holder that could not make one fails here.
    auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
    if (!inner) return kNoControl;  // the holder goes back with `held`
    inner->fontMode = holder->innerFontMode;
    inner->foreColor = holder->innerForeColor;
    inner->backColor = holder->innerBackColor;
    inner->holder = holder;
    // Holders do not nest: the holder goes on the page itself, never into an earlier holder.
    code = (dialogPage_ ? dialogPage_ : page)->AddControl(held.get());
    if (code) return code;
    // The page owns the holder from here, so Held has nothing left to release on return.
    held.take();
    if (currentGroup_) currentGroup_->controls.push_back(holder);
    // Later records go to this holder's inner page until another holder replaces it.
    currentHolder_ = holder;
    return 0;
}

std::uint32_t CTovikParser::ParseDataSet(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindDataSet));
    if (!held.get()) return kNoControl;
    auto* set = static_cast<CControlDataset*>(held.get());
    Fields f;
    // No prefix bytes; four fields with one tail byte on the third.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 1, 0})) return code;
    set->separator = cut(f.text[0], CControlDataset::kSeparatorBytes);
    set->setName = cut(f.text[1], CControlDataset::kSetNameBytes);
    set->text = cut(f.text[2], CControlDataset::kTextBytes);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseDataOperate(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindDataOperate));
    if (!held.get()) return kNoControl;
    auto* operation = static_cast<CControlDataOperate*>(held.get());
    const std::uint8_t* p;
    Fields f;
    std::uint32_t code = cursor.Bytes(1, &p);
    // One operation byte, then nine fields; the seventh field has one tail byte.
    if (!code) code = f.Read(cursor, {0, 0, 0, 0, 0, 0, 1, 0, 0});
    if (code) return code;
    operation->operation = p[0];
    std::string* texts[7] = {&operation->separator, &operation->fileName,    &operation->keyNames,
                             &operation->keyValues, &operation->resultNames, &operation->targets,
                             &operation->extra};
    // The first seven texts fill these strings in order, each cut to kTextBytes.
    for (int i = 0; i < 7; ++i) *texts[i] = cut(f.text[i], CControlDataOperate::kTextBytes);
    // Actions ("execute", "active") name a data operation by its extra text.
    operation->SetName(operation->extra);
    // The snapshot that a query of this page reads is the table as it is now.
    DataHooks::Get().LoadTable(operation);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::ParseEndGroup(Cursor&, CTovikPage*) {
    // This record has no body. It closes the open grid group and fills that group's cells.
    EndGrid();
    return 0;
}

std::uint32_t CTovikParser::ParseGridGroup(Cursor& cursor, CTovikPage*) {
    const std::uint8_t* p;
    Fields f;
    // Seven header bytes, then six fields with one tail byte on the fifth.
    std::uint32_t code = cursor.Bytes(7, &p);
    if (!code) code = f.Read(cursor, {0, 0, 0, 0, 1, 0});
    if (code) return code;
    // A group with no grid before it is reported as an unknown record, after its bytes have been
    // read.
    if (!currentGrid_) return kUnknownRecord;
    // The header is kept in groupHeader_ and copied into the group, and EndGrid reads it from the
    // group.
    std::memcpy(groupHeader_.data(), p, 7);
    auto group = std::make_unique<GridGroup>();
    group->header = groupHeader_;
    group->backColor = tovik::ParseColour(f.text[0]);
    group->foreColor = tovik::ParseColour(f.text[1]);
    group->cellTexts = std::string(f.text[2]);
    group->text = std::string(f.text[3]);
    group->gridName = cut(f.text[4], 100);
    // A group that is still open is replaced here, not applied to the grid.
    currentGroup_ = std::move(group);
    return 0;
}

std::uint32_t CTovikParser::ParseSql(Cursor& cursor, CTovikPage* page) {
    Held held(acquire(kKindSql));
    if (!held.get()) return kNoControl;
    auto* sql = static_cast<CControlSql*>(held.get());
    Fields f;
    // No prefix bytes; six fields with one tail byte on the fifth, and the name comes first in
    // this record.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 0, 0, 1, 0})) return code;
    sql->SetName(f.text[0]);
    sql->sqlId = cut(f.text[1], CControlSql::kIdBytes);
    sql->SetActionText(f.text[2]);
    // The SQL text is passed whole, with its length, without a cut.
    sql->SetSql(f.text[3].data(), static_cast<long>(f.text[3].size()));
    sql->paramSpec = cut(f.text[4], CControlSql::kParamBytes);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::Parse49(Cursor& cursor, CTovikPage* page) {
    // No control exists for this kind: the factory has none to give.
    Held held(acquire(kKind49));
    if (!held.get()) return kNoControl;
    Fields f;
    // The field layout is the same as an SQL record's: name first, action text third.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 0, 0, 1, 0})) return code;
    held.get()->SetName(f.text[0]);
    held.get()->SetActionText(f.text[2]);
    return AddToPage(held.take(), page);
}

std::uint32_t CTovikParser::Parse50(Cursor& cursor, CTovikPage* page) {
    // The byte before pos is the record type that ParseStream just stepped over, 50 or 51, so each
    // of the two types asks the factory for its own kind. kKind50 is only the fallback.
    const int kind =
        cursor.pos > 0 && cursor.pos <= length_ ? data_[cursor.pos - 1] : static_cast<int>(kKind50);
    Held held(acquire(kind));
    if (!held.get()) return kNoControl;
    Fields f;
    // Five fields with one tail byte on the third; the name is first and the action text fourth.
    if (const std::uint32_t code = f.Read(cursor, {0, 0, 1, 0, 0})) return code;
    held.get()->SetName(f.text[0]);
    held.get()->SetActionText(f.text[3]);
    return AddToPage(held.take(), page);
}

// ---- After the records ----

void CTovikParser::EndGrid() {
    // The group is moved out first, so it is closed even when the grid is missing or empty.
    std::unique_ptr<GridGroup> group = std::move(currentGroup_);
    if (!group || !currentGrid_) return;
    CControlGrid* grid = currentGrid_;
    // The range: first and last column, first and last row (0 = the grid's first or last), then
    // the column width and row height that a one-column or one-row range sets.
    const auto& h = group->header;
    // Counts above kMaxCells are cut to it, which keeps the indexes inside the cell arrays.
    const int columns = std::min<int>(grid->columnCount, CControlGrid::kMaxCells);
    const int rows = std::min<int>(grid->rowCount, CControlGrid::kMaxCells);
    if (columns == 0 || rows == 0) return;
    // Header values are 1-based and capped at the count. With 4 columns, h[0] = 2 and h[1] = 0
    // give 0-based columns 1 to 3, and h[0] = 9 gives 3.
    const int firstCol = h[0] == 0 ? 0 : std::min(h[0], static_cast<std::uint8_t>(columns)) - 1;
    const int lastCol = h[1] == 0 ? columns - 1 : std::min(h[1], static_cast<std::uint8_t>(columns)) - 1;
    const int firstRow = h[2] == 0 ? 0 : std::min(h[2], static_cast<std::uint8_t>(rows)) - 1;
    const int lastRow = h[3] == 0 ? rows - 1 : std::min(h[3], static_cast<std::uint8_t>(rows)) - 1;
    // A width or height is set only when the range is a single column or row and the header byte
    // is not 0.
    if (firstCol == lastCol && h[4]) grid->columnWidths[firstCol] = h[4];
    if (firstRow == lastRow && h[5]) grid->rowHeights[firstRow] = h[5];
    // Cell texts are separated by ';' and handed out row by row, left to right; cells after the
    // last text keep the text they had.
    const std::vector<std::string> texts =
        tovik::Split(group->cellTexts, ';', CControlGrid::kMaxCells * CControlGrid::kMaxCells);
    std::size_t next = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstCol; col <= lastCol; ++col) {
            CCellObj& cell = grid->cells[row][col];
            cell.backColor = group->backColor;
            cell.foreColor = group->foreColor;
            cell.cellAlign = h[6];
            if (next < texts.size()) cell.cellText = tovik::ToWide(cut(texts[next++], 100), 101);
        }
    }
    // All controls of the group go into the top-left cell of its range.
    std::vector<CControl*>& target = grid->cells[firstRow][firstCol].cellControls;
    target.insert(target.end(), group->controls.begin(), group->controls.end());
}

std::uint32_t CTovikParser::MakeListButtons(CTovikPage* page) {
    // Each page (the page and the inner pages of its holders) gets the buttons of its own groups.
    std::vector<CTovikPage*> pages{page};
    // This is a breadth-first walk in which pages grows inside the loop. The find keeps a page
    // reached through two holders from being visited twice.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        for (CControl* control : pages[i]->subPages) {
            // Every entry of subPages is taken as a holder, and its inner page joins the walk.
            auto* inner = dynamic_cast<CTovikPage*>(static_cast<CControlSubxml*>(control)->innerPage);
            if (inner && std::find(pages.begin(), pages.end(), inner) == pages.end()) pages.push_back(inner);
        }
    }
    for (CTovikPage* holderPage : pages) {
        std::vector<std::string> groups;
        std::map<std::string, CControlCheckbox*> look;  // first box of the group with a text
        // Only list check boxes count. Their group names are kept in first-seen order, and buttons
        // are added in that order.
        for (CControl* control : holderPage->checkBoxes) {
            auto* box = static_cast<CControlCheckbox*>(control);
            if (!box->IsList()) continue;
            if (std::find(groups.begin(), groups.end(), box->groupName) == groups.end())
                groups.push_back(box->groupName);
            if (!box->listText1.empty() && !look.count(box->groupName)) look[box->groupName] = box;
        }
        // Each group gets one button. A group with no box that has a first list text still gets a
        // button, but without a caption, place or colours taken from a box.
        for (const std::string& group : groups) {
            auto* button = static_cast<CControlButton*>(acquire(kKindButton));
            // A failure here leaves the buttons of earlier groups on their pages, and BuildPage
            // then gives the whole page back.
            if (!button) return kNoControl;
            ControlProps& r = button->record;
            r.flags = 1;
            r.foreColor = r.backColor = kColourUnset;
            button->SetName(CControlButton::kCheckListUrl);
            button->url = CControlButton::kCheckListUrl;
            button->buttonType = 1;
            auto it = look.find(group);
            if (it != look.end()) {
                CControlCheckbox* box = it->second;
                button->caption = wide(box->listText1, 100);
                r.col = box->record.col;
                r.row = box->record.row;
                r.fontSize = box->record.fontSize;
                r.backColor = box->record.backColor;
                r.foreColor = box->record.foreColor;
                button->targetName = cut(box->name, CControlButton::kTargetBytes);
                button->SetActionText("");
            }
            // The button goes straight onto its page: it is not counted against kMaxControls and
            // not added to any grid group.
            const std::uint32_t code = holderPage->AddControl(button);
            if (code) {
                ControlFactory::Release(button);
                return code;
            }
        }
    }
    return 0;
}

// The table is indexed by the record type byte, and ParseStream checks both the range 1 to 51 and
// the null entries. Types 50 and 51 share Parse50, which tells them apart by the type byte.
const CTovikParser::RecordParser CTovikParser::kParsers[52] = {
    nullptr,
    &CTovikParser::ParseText,     // 1
    &CTovikParser::ParseButton,   // 2
    &CTovikParser::ParseInput,    // 3
    &CTovikParser::ParseSplash,   // 4
    &CTovikParser::ParseSelect,   // 5
    &CTovikParser::ParseHint,     // 6
    &CTovikParser::ParsePrint,    // 7
    &CTovikParser::ParseSetting,  // 8
    &CTovikParser::ParseMessage,  // 9
    &CTovikParser::ParseMenu,     // 10
    &CTovikParser::ParseFile,     // 11
    &CTovikParser::ParseImage,    // 12
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &CTovikParser::ParseCompare,     // 17
    &CTovikParser::ParseRule,        // 18
    &CTovikParser::ParseRuleItem,    // 19
    &CTovikParser::ParseSubPage,     // 20
    &CTovikParser::ParseRuleAction,  // 21
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &CTovikParser::ParseDataSet,      // 26
    &CTovikParser::ParseComment,      // 27
    &CTovikParser::ParseDataOperate,  // 28
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &CTovikParser::ParseEndGroup,  // 37
    nullptr,
    &CTovikParser::ParseGrid,   // 39
    &CTovikParser::ParseFrame,  // 40
    nullptr,
    &CTovikParser::ParseGridGroup,  // 42
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &CTovikParser::ParseSql,  // 48
    &CTovikParser::Parse49,   // 49
    &CTovikParser::Parse50,   // 50
    &CTovikParser::Parse50,   // 51
};
