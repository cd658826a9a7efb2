// tovikhap: the page tool. Reads and writes reply frames and dumps page streams as JSON.
//
//   tovikhap unframe [--key K] FILE
//   tovikhap frame --type T --id N [--encrypt] [--gzip] [--key K] FILE
//   tovikhap dump [--codepage CP] FILE.hap
//   tovikhap compile SRC.xml -o OUT.hap [--codepage CP] [--offline]    (authoring.cpp)
//   tovikhap decompile [--codepage CP] IN.hap
//
// Failures of the page stream or the frames print "error 0x%X" and a line that says what it means
// on stderr and exit 1, as does a file that cannot be read; wrong use exits 2. The key is never
// printed.

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlcompare.h"
#include "controls/controlframe.h"
#include "controls/controlhint.h"
#include "controls/controlinput.h"
#include "controls/controlkinds.h"
#include "controls/controlmenu.h"
#include "controls/controlmessage.h"
#include "controls/controlradio.h"
#include "controls/controlselect.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "page/controlfactory.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/codepage.h"
#include "reader/tovikparser.h"

namespace {

// Prints the usage of all five subcommands on stderr and returns 2, the exit status for wrong use.
// main and frame return it directly.
int usage() {
    std::fputs(
        "usage: tovikhap unframe [--key K] FILE\n"
        "       tovikhap frame --type T --id N [--encrypt] [--gzip] [--key K] FILE\n"
        "       tovikhap dump [--codepage CP] FILE.hap\n"
        "       tovikhap compile SRC.xml -o OUT.hap [--codepage CP] [--offline]\n"
        "       tovikhap decompile [--codepage CP] IN.hap\n",
        stderr);
    return 2;
}

// What a result code of the reader means, in words.
const char* Meaning(std::uint32_t code) {
    // Any code not listed here, including a nonzero code the reader may add later, reads as
    // "unexpected result" rather than failing.
    switch (code) {
        case CTovikParser::kNoMemory:
            return "out of memory";
        case CTovikParser::kNoControl:
            return "no control could be made";
        case CTovikParser::kNoLineEnd:
            return "a record ends early: a text without CR LF, or bytes missing at the end";
        case CTovikParser::kBadFrame:
            return "the frames are damaged, cut short or made with another key";
        case CTovikParser::kUnknownRecord:
            return "a record of an unknown type";
        case CTovikParser::kNoGzip:
            return "the content is not gzip data";
        case CTovikParser::kInflateFailed:
            return "the gzip data is damaged";
        case CTovikParser::kPageTooLarge:
            return "the page is too large";
        case CTovikParser::kPageCutShort:
            return "the compressed page data ends early (cut short)";
        case CTovikParser::kEmptyPrint:
            return "a print control without print data";
        case CTovikParser::kSelectEmpty:
            return "a list without options or visible rows";
        case CTovikParser::kSelectTooMany:
            return "a list with too many options";
        case CTovikParser::kTooManyParts:
            return "a list option with too many parts";
        case CTovikParser::kTooManyItems:
            return "a menu with too many items";
        case CTovikParser::kTooManyFrames:
            return "the content needs more frames than one message holds";
        case CTovikParser::kFileRead:
            return "a file to send cannot be read";
        case CTovikParser::kNoRule:
            return "a comparison item or action outside a rule";
        case CTovikParser::kTooManyRules:
            return "a comparison with too many rules";
        case CTovikParser::kTooManyRuleItems:
            return "a comparison rule with too many items";
        case CTovikParser::kTooManyRuleActions:
            return "a comparison rule with too many actions";
        default:
            return "unexpected result";
    }
}

// The code on its own line, as scripts read it, then what it means for this file.
int fail(std::uint32_t code, const std::string& file, const char* what) {
    // The hex code goes first and alone on its line so a script can take it from the first line of
    // stderr. The second line adds the file, what failed for it, and the meaning of the code. The
    // return is always 1.
    std::fprintf(stderr, "error 0x%X\n%s: %s (%s)\n", code, file.c_str(), what, Meaning(code));
    return 1;
}

int cannotRead(const std::string& path) {
    std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
    return 1;
}

// Binary mode keeps CR LF and other bytes exactly as stored. Only badbit is checked afterwards,
// because reading up to end of file is the normal way out of the iterator copy. An empty file
// gives an empty string and true.
bool readFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A zero length succeeds without touching stdout, so an empty round of output is not an error.
bool writeAll(const void* bytes, std::size_t length) {
    return length == 0 || std::fwrite(bytes, 1, length, stdout) == length;
}

// Base 0 accepts decimal, "0x" hex and leading-zero octal. For example, "0x10" gives 16 and "010"
// gives 8. Text with trailing junk ("12abc"), an empty string, a negative value or anything above
// `maximum` is rejected and leaves `value` untouched.
bool parseNumber(const char* text, long maximum, long* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!*text || *end || v < 0 || v > maximum) return false;
    *value = v;
    return true;
}

// Holds the values of one subcommand's options. type and id stay -1 unless given, which frame
// checks. The key starts as the codec's default key and codePage as UTF-8.
struct Options {
    std::string file;
    pagecodec::Key key = pagecodec::DefaultKey();
    long type = -1;
    long id = -1;
    long codePage = platform::CP_UTF8;
    bool encrypt = false;
    bool gzip = false;
};

// Options of a subcommand; false on anything it does not take.
bool parseOptions(int argc, char** argv, const std::vector<std::string>& allowed, Options* o) {
    auto allows = [&](const char* name) {
        for (const std::string& a : allowed)
            if (a == name) return true;
        return false;
    };
    // Starts at 2 because argv[1] is the subcommand.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // An option counts only when this subcommand allows it and, for valued options, a value
        // follows. Otherwise, for example "--key" as the last argument, it falls to the dash
        // branch below and is rejected.
        if (arg == "--key" && allows("--key") && hasValue) {
            if (!pagecodec::ParseKey(argv[++i], &o->key)) return false;
        } else if (arg == "--type" && allows("--type") && hasValue) {
            // The limits match the casts in frame: type must fit a uint8_t (0 to 255) and id a
            // uint16_t (0 to 65535).
            if (!parseNumber(argv[++i], 255, &o->type)) return false;
        } else if (arg == "--id" && allows("--id") && hasValue) {
            if (!parseNumber(argv[++i], 65535, &o->id)) return false;
        } else if (arg == "--codepage" && allows("--codepage") && hasValue) {
            // The 65535 bound keeps the later cast to int exact before the code page is checked
            // against the supported list.
            if (!parseNumber(argv[++i], 65535, &o->codePage) ||
                !platform::IsSupportedCodePage(static_cast<int>(o->codePage)))
                return false;
        } else if (arg == "--encrypt" && allows("--encrypt")) {
            o->encrypt = true;
        } else if (arg == "--gzip" && allows("--gzip")) {
            o->gzip = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return false;
        } else if (o->file.empty()) {
            o->file = arg;
        } else {
            return false;
        }
    }
    // A subcommand without a file is wrong use, even when all its options parsed.
    return !o->file.empty();
}

// Each round hands the parser the whole input and writes whatever the result holds to stdout.
// kDataContinues asks for another round, 0 ends with success, and any other code fails with the
// meaning printed.
int unframe(const Options& o) {
    std::string input;
    if (!readFile(o.file, &input)) return cannotRead(o.file);
    CTovikParser parser;
    if (const std::uint32_t code = parser.Init(o.key)) return fail(code, o.file, "cannot be read");
    // The output buffer is sized to the parser's kDataBytes for every round.
    std::vector<std::uint8_t> out(CTovikParser::kDataBytes);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    for (;;) {
        CTovikParser::Result result;
        const std::uint32_t code = parser.ReadContent(bytes, input.size(), out.data(), out.size(), &result);
        if (code != 0 && code != CTovikParser::kDataContinues) return fail(code, o.file, "not reply frames");
        if (!writeAll(result.data, result.length)) return 1;
        if (code == 0) return 0;
    }
}

// The whole stream of a file message, handed out in rounds.
class MemoryUpload : public CTovikParser::UploadSource {
  public:
    // Keeps a reference, not a copy, so the string must outlive the upload. In frame it is
    // `content`, which does.
    explicit MemoryUpload(const std::string& bytes) : bytes_(bytes) {}
    std::size_t TotalLength() const override { return bytes_.size(); }
    // Hands out at most `room` bytes from where the last round stopped and returns 0 once
    // everything is out. For example, with 10 bytes and room 4, the rounds return 4, 4, 2 and then
    // 0.
    long Read(std::uint8_t* out, std::size_t room) override {
        // pos_ never passes the size, so the subtraction cannot wrap.
        const std::size_t n = std::min(room, bytes_.size() - pos_);
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }

  private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

// Without both --type and --id (still -1), this is wrong use and exits 2.
int frame(const Options& o) {
    if (o.type < 0 || o.id < 0) return usage();
    std::string content;
    if (!readFile(o.file, &content)) return cannotRead(o.file);
    CTovikParser parser;
    if (const std::uint32_t code = parser.Init(o.key)) return fail(code, o.file, "cannot be framed");
    CTovikParser::Message message;
    message.id = static_cast<std::uint16_t>(o.id);
    message.type = static_cast<std::uint8_t>(o.type);
    message.encrypt = o.encrypt;
    message.compress = o.gzip;
    // Only an uncompressed files message gets an upload source, and only then can building the
    // request take more than one round.
    std::unique_ptr<MemoryUpload> upload;
    if (message.type == pagecodec::kTypeFiles && !o.gzip) {
        upload = std::make_unique<MemoryUpload>(content);
        message.upload = upload.get();
    }
    std::vector<std::uint8_t> out(CTovikParser::kDataBytes);
    // Runs at least once. A message without an upload is built by a single call, while a files
    // message repeats until message.sent reaches the content size, writing each frame as it is
    // built.
    do {
        std::size_t length = 0;
        const std::uint32_t code = parser.BuildRequest(content, &message, out.data(), out.size(), &length);
        if (code) return fail(code, o.file, "cannot be framed");
        if (!writeAll(out.data(), length)) return 1;
    } while (upload && message.sent < content.size());
    return 0;
}

// ---- JSON ----

class Json {
  public:
    // Builds JSON text in `out` from calls made in document order. first_ says whether the next
    // value opens its container and so needs no comma. afterKey_ says a key was just written and
    // its value must follow directly. For example, Open('{'), Key("a"), Number(1), Key("b") gives
    // {"a":1,"b": — only the second key finds first_ false and gets a comma.
    explicit Json(int codePage) : codePage_(codePage) {}
    std::string out;

    // Text and Bytes write no comma of their own. Callers go through Str and Wide, which call
    // Comma first.
    void Text(const QString& text) { Escape(text.toUtf8().toStdString()); }
    void Bytes(const std::string& bytes) { Text(platform::DecodeText(bytes, codePage_)); }
    void Key(const char* key) {
        Comma();
        Escape(key);
        out += ':';
        first_ = true;  // the value follows without a comma
        afterKey_ = true;
    }
    void Number(long value) {
        Comma();
        out += std::to_string(value);
    }
    void Bool(bool value) {
        Comma();
        out += value ? "true" : "false";
    }
    // The stored value unchanged, as an 8-digit hex string. For example, 0xFF8000 becomes
    // "0x00FF8000".
    void Colour(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        Comma();
        Escape(text);
    }
    // "#RRGGBB" of a stored 0x00BBGGRR colour; null when it is not set.
    void Rgb(std::uint32_t value) {
        Comma();
        if (value & 0xFF000000u) {
            out += "null";
            return;
        }
        char text[16];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF,
                      (value >> 16) & 0xFF);
        Escape(text);
    }
    void Open(char bracket) {
        Comma();
        out += bracket;
        first_ = true;
    }
    // Close leaves first_ false so a sibling written after the closed container gets its comma.
    void Close(char bracket) {
        out += bracket;
        first_ = false;
    }
    void Str(const std::string& bytes) {
        Comma();
        Bytes(bytes);
    }
    void Wide(const QString& text) {
        Comma();
        Text(text);
    }

  private:
    // The value right after a key takes no comma and clears the after-key state. Otherwise a comma
    // goes before every value but the first in its container.
    void Comma() {
        if (afterKey_) {
            afterKey_ = false;
            first_ = false;
            return;
        }
        if (!first_) out += ',';
        first_ = false;
    }
    void Escape(const std::string& utf8) {
        out += '"';
        for (unsigned char c : utf8) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    }

    // The code page in which Bytes decodes stored byte strings before escaping them.
    int codePage_;
    bool first_ = true;
    bool afterKey_ = false;
};

// The page source's element name of a control kind.
const char* KindName(std::uint8_t kind) {
    switch (kind) {
        case kKindText:
            return "text";
        case kKindButton:
            return "button";
        case kKindInput:
            return "input";
        case kKindSplash:
            return "splash";
        case kKindSelect:
            return "select";
        case kKindHint:
            return "hint";
        case kKindPrint:
            return "print";
        case kKindSetting:
            return "setting";
        case kKindMessage:
            return "message";
        case kKindMenu:
            return "menu";
        case kKindFile:
            return "file";
        case kKindImage:
            return "image";
        case kKindCompare:
            return "compare";
        case kKindSubPage:
            return "subpage";
        case kKindDataSet:
            return "dataset";
        case kKindComment:
            return "comment";
        case kKindDataOperate:
            return "dataop";
        case kKindGrid:
            return "grid";
        case kKindSql:
            return "sql";
        case kKindRadio:
            return "radio";
        case kKindCheckBox:
            return "checkbox";
        case kKindComboBox:
            return "combo";
        case kKindRichBox:
            return "richbox";
        case kKindFrame:
            return "frame";
        default:
            return "unknown";
    }
}

// Page kinds use their own names here. kExecuted is written as "run" and kCentredDialog as
// "popup". A kind outside the four gives "unknown".
const char* PageKindName(std::uint8_t kind) {
    switch (kind) {
        case CTovikPage::kNormal:
            return "normal";
        case CTovikPage::kDialog:
            return "dialog";
        case CTovikPage::kExecuted:
            return "run";
        case CTovikPage::kCentredDialog:
            return "popup";
        default:
            return "unknown";
    }
}

// Declared ahead because a sub-page control in dumpControl writes its inner page's controls
// through dumpControls.
void dumpControls(Json& j, const CTovikPage& page);

// Writes one control as an object: the kind as number and name, the name, then layout and colours
// only when props is set, then the fields of its kind. Each static_cast relies on the kind number
// matching the control's class.
void dumpControl(Json& j, CControl* c) {
    j.Open('{');
    j.Key("kind");
    j.Number(c->kind);
    j.Key("kindName");
    j.Wide(QString::fromLatin1(KindName(c->kind)));
    j.Key("name");
    j.Str(c->name);
    if (const ControlProps* r = c->props) {
        j.Key("col");
        j.Number(r->col);
        j.Key("row");
        j.Number(r->row);
        j.Key("widthCells");
        j.Number(r->widthCells);
        j.Key("heightRows");
        j.Number(r->heightRows);
        j.Key("disabled");
        j.Number(r->disabled);
        j.Key("hidden");
        j.Number(r->hidden);
        j.Key("foreColor");
        j.Colour(r->foreColor);
        j.Key("foreColorRGB");
        j.Rgb(r->foreColor);
        j.Key("backColor");
        j.Colour(r->backColor);
        j.Key("backColorRGB");
        j.Rgb(r->backColor);
    }
    switch (c->kind) {
        case kKindText:
        // Text and comment controls share the text control's fields.
        case kKindComment: {
            auto* text = static_cast<CControlText*>(c);
            j.Key("text");
            j.Wide(text->displayText);
            j.Key("value");
            j.Str(text->valueText);
            break;
        }
        case kKindButton: {
            auto* button = static_cast<CControlButton*>(c);
            j.Key("caption");
            j.Wide(button->caption);
            j.Key("action");
            j.Str(button->actionText);
            j.Key("url");
            j.Str(button->url);
            // "images" appears only when the first name is set. It then lists every name,
            // including empty ones after the first.
            if (!button->imageNames[0].empty()) {
                j.Key("images");
                j.Open('[');
                for (const std::string& image : button->imageNames) j.Str(image);
                j.Close(']');
            }
            break;
        }
        case kKindInput: {
            auto* input = static_cast<CControlInput*>(c);
            j.Key("value");
            j.Str(input->valueDefinition);
            j.Key("inputType");
            j.Number(input->inputType);
            j.Key("maxLength");
            j.Number(input->maxLength);
            break;
        }
        case kKindSelect: {
            auto* select = static_cast<CControlSelect*>(c);
            j.Key("options");
            j.Open('[');
            for (const CControlSelect::Option& option : select->options) {
                j.Open('{');
                j.Key("caption");
                j.Wide(option.caption);
                j.Key("value");
                j.Str(option.value);
                j.Close('}');
            }
            j.Close(']');
            j.Key("visibleRows");
            j.Number(select->visibleRows);
            break;
        }
        case kKindMenu: {
            auto* menu = static_cast<CControlMenu*>(c);
            j.Key("row");
            j.Number(menu->menuRow);
            j.Key("numbering");
            j.Number(menu->numbering);
            j.Key("items");
            j.Open('[');
            // Only the first entryCount entries are written.
            for (int i = 0; i < menu->entryCount; ++i) {
                const CControlMenu::Entry& entry = menu->entries[i];
                j.Open('{');
                j.Key("key");
                j.Str(entry.hotKey);
                j.Key("target");
                j.Str(entry.url);
                j.Key("caption");
                j.Wide(entry.text);
                // The button the browser makes of the entry, as it places and labels it.
                if (const auto* button = dynamic_cast<const CControlButton*>(entry.button)) {
                    j.Key("button");
                    j.Open('{');
                    j.Key("col");
                    j.Number(button->record.col);
                    j.Key("row");
                    j.Number(button->record.row);
                    j.Key("widthCells");
                    j.Number(button->record.widthCells);
                    j.Key("hotKey");
                    j.Str(button->targetName);
                    j.Key("caption");
                    j.Wide(button->caption);
                    j.Close('}');
                }
                j.Close('}');
            }
            j.Close(']');
            break;
        }
        case kKindMessage: {
            j.Key("text");
            j.Str(static_cast<CControlMessage*>(c)->text);
            break;
        }
        case kKindHint: {
            auto* hint = static_cast<CControlHint*>(c);
            j.Key("signal");
            j.Number(hint->signalFlags);
            j.Key("on");
            j.Number(hint->onTime);
            j.Key("off");
            j.Number(hint->offTime);
            j.Key("repeat");
            j.Number(hint->repeatCount);
            j.Key("sound");
            j.Str(hint->soundFile);
            break;
        }
        case kKindCheckBox: {
            auto* box = static_cast<CControlCheckbox*>(c);
            j.Key("groupName");
            j.Str(box->groupName);
            j.Key("flags");
            j.Number(box->record.flags);
            j.Key("key");
            j.Str(box->key);
            j.Key("minChecked");
            j.Number(box->minChecked);
            j.Key("maxChecked");
            j.Number(box->maxChecked);
            break;
        }
        case kKindRadio: {
            auto* radio = static_cast<CControlRadio*>(c);
            j.Key("groupName");
            j.Str(radio->groupName);
            j.Key("key");
            j.Str(radio->key);
            j.Key("caption");
            j.Wide(radio->caption);
            break;
        }
        case kKindComboBox: {
            auto* combo = static_cast<CControlCombobox*>(c);
            j.Key("param");
            j.Str(combo->param);
            j.Key("keep");
            j.Bool(combo->keep);
            j.Key("defaultIndex");
            // The default index is written as a JSON string, as stored.
            j.Str(combo->defaultIndex);
            j.Key("items");
            j.Str(combo->listDefinition);
            break;
        }
        case kKindSubPage: {
            auto* holder = static_cast<CControlSubxml*>(c);
            j.Key("subpage");
            j.Str(holder->subName);
            j.Key("dialogKind");
            j.Number(holder->dialogKind);
            j.Key("widthCells");
            j.Number(holder->widthCells);
            j.Key("heightRows");
            j.Number(holder->heightRows);
            j.Key("controls");
            // Recursion gives the inner page's controls. Without an inner CTovikPage the key still
            // gets a value, an empty array.
            if (auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage))
                dumpControls(j, *inner);
            else
                j.Open('['), j.Close(']');
            break;
        }
        case kKindCompare: {
            auto* compare = static_cast<CControlCompare*>(c);
            j.Key("rules");
            j.Open('[');
            for (int i = 0; i < compare->ruleCount; ++i) {
                const CControlCompare::Rule& rule = compare->rules[i];
                j.Open('{');
                j.Key("name");
                j.Str(rule.name);
                j.Key("items");
                // Only the counts of a rule's items and actions are written, not their content.
                j.Number(rule.checkCount);
                j.Key("actions");
                j.Number(rule.columnCount);
                j.Close('}');
            }
            j.Close(']');
            break;
        }
        case kKindFrame: {
            auto* frame = static_cast<CControlFrame*>(c);
            j.Key("border");
            j.Number(frame->borderWidth);
            j.Key("fill");
            j.Number(frame->fillStyle);
            break;
        }
        // Kinds without a case carry only the common fields.
        default:
            break;
    }
    j.Close('}');
}

// Controls are written in the order Added() returns them. Buttons with an owner menu are skipped
// here because they appear inside that menu's entries, so no button is written twice.
void dumpControls(Json& j, const CTovikPage& page) {
    j.Open('[');
    for (CControl* control : page.Added()) {
        // A menu's buttons are shown with its entries.
        const ButtonFields* button = control->AsButton();
        if (button && button->ownerMenu) continue;
        dumpControl(j, control);
    }
    j.Close(']');
}

int dump(int argc, char** argv, const Options& o) {
    std::string input;
    if (!readFile(o.file, &input)) return cannotRead(o.file);
    // Controls are widgets: an application without a screen holds them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the result and "error 0x%X" may reach the caller's streams.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    // Controls are made under this widget, and it must outlive the parse below. A factory that
    // cannot fill is reported as kNoControl.
    QWidget parent;
    RegisterControlKinds();
    if (ControlFactory::Fill(&parent, 0, 0) != 0)
        return fail(CTovikParser::kNoControl, o.file, "cannot be read");
    // The program's code page is set before parsing so page text is read in the code page given by
    // --codepage.
    tovik::SetProgramCodePage(static_cast<int>(o.codePage));

    int rc = 0;
    {
        CTovikParser parser;
        if (const std::uint32_t code = parser.Init()) return fail(code, o.file, "cannot be read");
        CTovikParser::Result result;
        // No output buffer is passed. On success the page comes back through result.page.
        const std::uint32_t code = parser.ParseReply(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                     input.size(), nullptr, 0, &result, true);
        if (code) {
            // A failed allocation reads as "cannot be read". Every other parser code reads as "not
            // a page stream".
            rc = fail(code, o.file, code == CTovikParser::kNoMemory ? "cannot be read" : "not a page stream");
        } else {
            const CTovikPage& page = *result.page;
            // The JSON text is decoded in the same code page as the page.
            Json j(static_cast<int>(o.codePage));
            j.Open('{');
            j.Key("page");
            j.Open('{');
            j.Key("name");
            j.Str(page.name);
            j.Key("fontMode");
            j.Number(page.fontMode);
            j.Key("kind");
            j.Number(page.kind);
            j.Key("kindName");
            j.Wide(QString::fromLatin1(PageKindName(page.kind)));
            j.Key("widthCells");
            j.Number(page.widthCells);
            j.Key("heightRows");
            j.Number(page.heightRows);
            j.Key("foreColor");
            j.Colour(page.foreColor);
            j.Key("foreColorRGB");
            j.Rgb(page.foreColor);
            j.Key("backColor");
            j.Colour(page.backColor);
            j.Key("backColorRGB");
            j.Rgb(page.backColor);
            j.Key("action");
            j.Str(page.actionText);
            j.Close('}');
            j.Key("controls");
            dumpControls(j, page);
            j.Close('}');
            j.out += '\n';
            if (!writeAll(j.out.data(), j.out.size())) rc = 1;
            // The page is released whether or not the write succeeded, and rc carries the write's
            // result.
            CTovikPage::Release(result.page);
        }
    }
    ControlFactory::Destroy();
    return rc;
}

}  // namespace

// Defined in authoring.cpp. They read their own arguments from argv[2] on and print only their own
// command's usage.
int TovikhapCompile(int argc, char** argv);
int TovikhapDecompile(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "compile") return TovikhapCompile(argc, argv);
    if (command == "decompile") return TovikhapDecompile(argc, argv);
    Options o;
    if (command == "unframe") {
        if (!parseOptions(argc, argv, {"--key"}, &o)) return usage();
        return unframe(o);
    }
    if (command == "frame") {
        if (!parseOptions(argc, argv, {"--type", "--id", "--encrypt", "--gzip", "--key"}, &o)) return usage();
        return frame(o);
    }
    if (command == "dump") {
        if (!parseOptions(argc, argv, {"--codepage"}, &o)) return usage();
        // argc and argv go on to QApplication in dump.
        return dump(argc, argv, o);
    }
    return usage();
}
