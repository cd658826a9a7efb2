/*
 * Routes one decoded scan into the current page. Deliver first tries the "ScanFormat" setting,
 * which hands the data to named inputs, check boxes or combo boxes. Only when there is no page or
 * that setting is empty does the focused input take the scan. A refusal sounds the unusable-scan
 * tone and shows a status notice naming the field that would take it. CControlInput::TakeScan
 * parses structured symbologies into elements for FillGroup, which fills every input of the same
 * format group; otherwise the whole text goes into the one input, which is then completed.
 * ScriptBarcodeEntry converts a script's text and passes it through the scan hook before TakeScan.
 */
#include "controls/scanreport.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlinput.h"
#include "controls/inputhooks.h"
#include "controls/refusaltext.h"
#include "controls/statusnotice.h"
#include "page/control.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"

namespace {

// Bits tested against the reader's symbology flags; either bit of kStructured sends TakeScan to
// the element parse.
constexpr std::uint32_t kSymbologyUpcA = 4;
constexpr std::uint32_t kSymbologyHibc = 1024;
constexpr std::uint32_t kStructured = 0x8000 | 0x100;

// A stored "#invalid" is returned as an empty string, so callers only need to test for empty.
std::string setting(const char* key) {
    std::string text = ControlSetting(key);
    return text == "#invalid" ? std::string() : text;
}

// A null control or null props is unusable. Disabled or hidden only counts when the value is
// exactly 1, so any other value leaves the control usable.
bool usable(const CControl* control) {
    return control && control->props && control->props->disabled != 1 && control->props->hidden != 1;
}

// A check box or combo box that an item of the format names takes the scan; a box without a
// matching option or entry refuses it with the error tone. False when none is named.
bool distributeToChoice(CTovikPage* page, const std::string& target, bool withSpec, const std::string& data) {
    // Check boxes are searched before combo boxes, and the first named one ends the search. It
    // returns true even when the box refused the data, so the item counts as taken and the tone is
    // the only sign.
    for (CControl* control : page->checkBoxes) {
        auto* box = dynamic_cast<CControlCheckbox*>(control);
        if (!box) continue;
        const bool named = box->name == target || (withSpec && box->key == target);
        // Without a spec, a list check box is taken even when disabled or hidden; any other box
        // must be usable.
        if (!named || (!withSpec && !box->IsList() && !usable(box))) continue;
        if (!box->TakeScan(data)) InputHooks::Get().Tone(CControlInput::kToneUnusableScan);
        return true;
    }
    for (CControl* control : page->comboBoxes) {
        auto* combo = dynamic_cast<CControlCombobox*>(control);
        // Combo boxes match by name only, never by key. Without a spec, one whose record.flags is
        // 2 is taken even when it is not usable.
        if (!combo || combo->name != target || (!withSpec && combo->record.flags != 2 && !usable(combo)))
            continue;
        if (!combo->SelectByValue(data)) InputHooks::Get().Tone(CControlInput::kToneUnusableScan);
        return true;
    }
    return false;
}

// "ScanFormat": items "name" or "name:spec" separated by ";". An item with a spec gives the scan to
// the input (then check box, then combo box) whose name or key equals the item's name; one without
// to the first usable one of that name.
bool distributeByFormat(CTovikPage* page, const std::string& format, const std::string& data) {
    bool taken = false;
    // At most 256 items are read; empty items such as the one between ";;" are skipped.
    for (const std::string& item : tovik::Split(format, ';', 256)) {
        if (item.empty()) continue;
        // For "qty:3" the target is "qty" and withSpec is true. For "qty" the colon is npos, so
        // substr keeps the whole item and withSpec is false.
        const std::size_t colon = item.find(':');
        const std::string target = item.substr(0, colon);
        const bool withSpec = colon != std::string::npos;
        bool given = false;
        for (CControl* control : page->inputs) {
            auto* input = dynamic_cast<CControlInput*>(control);
            if (!input) continue;
            const bool named = input->name == target || (withSpec && input->formatKey == target);
            if (!named || (!withSpec && !usable(input))) continue;
            // The input is filled directly and marked unvalidated and scanned. No Complete runs
            // here, unlike TakeScan.
            input->SetEditText(data);
            input->committedValue = data;
            input->validated = false;
            input->scannedText = true;
            given = true;
            break;
        }
        if (!given) given = distributeToChoice(page, target, withSpec, data);
        // Later items still run after one is taken, so a single scan can fill several controls.
        taken = taken || given;
    }
    return taken;
}

// The first usable input of the page that takes scans, or none.
const CControl* scanTaker(const CTovikPage* page) {
    for (CControl* control : page->inputs) {
        auto* input = dynamic_cast<CControlInput*>(control);
        if (input && usable(input) && input->scanMethod >= 2 && input->scanMethod <= 4) return input;
    }
    return nullptr;
}

}  // namespace

namespace scanreport {

bool Deliver(const std::string& data, std::uint32_t symbology) {
    CTovikPage* page = CTovikPage::Current();
    // The focus counts as an input only when its kind is kKindInput and the cast succeeds.
    CControl* focus = page ? page->FocusedControl() : nullptr;
    auto* input = focus && focus->kind == kKindInput ? dynamic_cast<CControlInput*>(focus) : nullptr;
    const std::string format = setting("ScanFormat");
    // With a format, the focused input never takes the scan through TakeScan, so ScanAllowed is
    // not consulted. On failure the focused input is emptied and its action runs with the emptied
    // event before the tone.
    if (page && !format.empty()) {
        if (distributeByFormat(page, format, data)) return true;
        if (input) {
            input->SetEditText("");
            page->RunAction(input, input->actionText, CControlInput::kEventEmptied);
        }
        InputHooks::Get().Tone(CControlInput::kToneUnusableScan);
        return false;
    }
    if (!input || !input->ScanAllowed()) {
        InputHooks::Get().Tone(CControlInput::kToneUnusableScan);
        // Heard and seen: the operator learns which field takes scans.
        if (page) statusnotice::Show(refusaltext::ForScan(scanTaker(page)));
        // With no active window of this application, the page canvas's window is alerted, so an
        // operator working elsewhere notices the refusal.
        QWidget* window = QApplication::activeWindow();
        if (!window && page && page->Canvas()) QApplication::alert(page->Canvas()->window());
        return false;
    }
    input->TakeScan(data, symbology);
    return true;
}

}  // namespace scanreport

void CControlInput::TakeScan(const std::string& data, std::uint32_t symbology) {
    // Stored first so that FillGroup can copy the symbology to every member it fills.
    codeType = static_cast<int>(symbology);
    if ((symbology & kStructured) && formatKind == 1 && !formatSpec.empty()) {
        // HIBC is chosen only when its bit is set and the data starts with '+'; every other
        // structured scan is parsed as GS1. An empty parse, or a group where no member accepts,
        // falls through to the plain-text path.
        const bool hibc = (symbology & kSymbologyHibc) && !data.empty() && data[0] == '+';
        const std::vector<inputrules::Element> elements =
            hibc ? inputrules::ParseHibc(data) : inputrules::ParseGs1(data);
        if (!elements.empty() && FillGroup(elements, hibc)) return;
    }
    std::string text = data;
    // With the setting at "2", a UPC-A read gains a leading zero: "036000291452" becomes
    // "0036000291452".
    if ((symbology & kSymbologyUpcA) && setting("IgnoreUPC-A") == "2") text = "0" + text;
    // With option bit 128 set, the text is inserted through a wide conversion capped at
    // kValueBytes + 1. Otherwise it replaces the whole edit text.
    if (optionFlags & 128) {
        InsertText(tovik::ToWide(text, kValueBytes + 1));
    } else {
        SetEditText(text);
    }
    validated = false;
    Complete(true);
}

// The group is the first ":"-field of formatSpec. Every input on the owner page whose formatSpec
// has the same first field is a member, this input included.
bool CControlInput::FillGroup(const std::vector<inputrules::Element>& elements, bool hibc) {
    CTovikPage* owner = dynamic_cast<CTovikPage*>(page);
    if (!owner) return false;
    const std::string group = tovik::Split(formatSpec, ':', 4)[0];
    CControlInput* last = nullptr;
    for (CControl* control : owner->inputs) {
        auto* member = dynamic_cast<CControlInput*>(control);
        if (!member || member->formatSpec.empty()) continue;
        if (tovik::Split(member->formatSpec, ':', 4)[0] != group) continue;
        const QString key = QString::fromStdString(member->formatKey);
        auto found = std::find_if(elements.begin(), elements.end(), [&](const inputrules::Element& e) {
            // HIBC keys must equal the element id, ignoring case. GS1 compares only the first two
            // characters, so key "01GTIN" matches element "01".
            if (hibc) return key.compare(QString::fromStdString(e.first), Qt::CaseInsensitive) == 0;
            return key.left(2) == QString::fromStdString(e.first).left(2);
        });
        if (found == elements.end()) continue;
        member->SetEditText(found->second);
        member->codeType = codeType;
        member->validated = false;
        // A member whose check refuses the value is emptied and skipped; it does not stop the
        // others.
        if (member->Validate(true) != kAccepted) {
            member->SetEditText("");
            continue;
        }
        member->committedValue = found->second;
        last = member;
    }
    // Only the last accepted member in page order is completed, and only once for the whole group.
    if (!last) return false;
    last->validated = false;
    last->Complete(true);
    return true;
}

void CControlInput::ScriptBarcodeEntry(CControl* target, std::intptr_t, const void* text, bool isWide,
                                       int length) {
    // Returns without effect for a null or non-input target, null text or a length of zero or
    // less.
    auto* input = target && target->kind == kKindInput ? dynamic_cast<CControlInput*>(target) : nullptr;
    if (!input || !text || length <= 0) return;
    std::string data;
    if (isWide) {
        // Wide text is converted to the program code page, capped at kValueBytes + 1. Narrow text
        // is copied as exactly `length` bytes.
        const QString wide = QString::fromUtf16(static_cast<const char16_t*>(text), length);
        data = tovik::ToMultibyte(wide, kValueBytes + 1);
    } else {
        data.assign(static_cast<const char*>(text), static_cast<std::size_t>(length));
    }
    // The hook runs before ScanAllowed is checked. The symbology used is the input's own codeType,
    // not a reader's.
    InputHooks::Get().ScanBeforeValidate(input, input->codeType, data);
    if (input->ScanAllowed()) input->TakeScan(data, static_cast<std::uint32_t>(input->codeType));
}
