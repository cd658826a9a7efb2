/*
 * Runs a page's input field: a widget that wraps a one-line or a multi-line editor and passes keys
 * through the field's own typing rules. It validates and completes entries and keeps the scanner
 * and input method in step with the focus. Keys reach TypeChar from the editor through handleKey,
 * or from the page through HandlePageKey. Complete runs Validate and the date checks, commits the
 * text, updates the bound comments and hints, and fires the page's action events before moving the
 * focus on. FocusGained and FocusLost each run once per real change, guarded by `focused_`. They
 * set the device's scan and input-method state, the caret look and the colours.
 */
#include "controls/controlinput.h"

#include <QDate>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "controls/buttonfunc.h"
#include "controls/controlcomment.h"
#include "controls/focusframe.h"
#include "controls/inputhooks.h"
#include "controls/refusaltext.h"
#include "controls/statusnotice.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

// A line edit draws its caret as wide as its style says; 0 leaves the style's own width.
class CaretStyle : public QProxyStyle {
  public:
    // Set by ApplyCaret to the wide caret's width and put back to 0 by RestoreCaret.
    int width = 0;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth && width > 0) return width;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

namespace {

// A setting as text; empty when not set.
std::string setting(const char* key) {
    // A value of "#invalid" counts as unset, like an empty one.
    std::string text = ControlSetting(key);
    return text == "#invalid" ? std::string() : text;
}

// Empty and "0" both count as off. Any other text, such as "1", counts as on.
bool settingSet(const char* key) {
    const std::string text = setting(key);
    return !text.empty() && text != "0";
}

// "ScanLimit" 0 (or unset): editing blocks scanning until the field is empty again.
bool editingBlocksScan() {
    return !settingSet("ScanLimit");
}

// Null when the control's page is not a CTovikPage, or has none. Callers check before use.
CTovikPage* pageOf(const CControl* control) {
    return dynamic_cast<CTovikPage*>(control->page);
}

// Falls back when the setting is empty or does not parse as a colour.
std::uint32_t colourFromSetting(const char* key, std::uint32_t fallback) {
    const std::string text = setting(key);
    if (text.empty()) return fallback;
    const std::uint32_t colour = tovik::ParseConfigColour(text);
    return colour == kColourUnset ? fallback : colour;
}

// The colour is stored with red in the low byte and blue in bits 16 to 23. For example 0x0000FF
// gives pure red and 0xFF0000 pure blue.
QColor qcolour(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// Declared ahead because the editor template below calls them before their definitions.
bool handleKey(CControlInput* input, QKeyEvent* e);
void releaseKey(CControlInput* input);

// The edit windows (one line or several) hand keys and focus changes to their input first.
template <class Editor>
class InputEditor : public Editor {
  public:
    explicit InputEditor(CControlInput* owner) : Editor(owner), owner_(owner) {}
    // The input is going: focus changes while its windows are torn down are not its any more.
    void Detach() { owner_ = nullptr; }

  protected:
    // A key the input does not take goes on to the editor's own handling.
    void keyPressEvent(QKeyEvent* e) override {
        if (!handleKey(owner_, e)) Editor::keyPressEvent(e);
    }
    // Auto-repeated releases are ignored, so event 13 runs once per physical release.
    void keyReleaseEvent(QKeyEvent* e) override {
        Editor::keyReleaseEvent(e);
        if (!e->isAutoRepeat()) releaseKey(owner_);
    }
    void focusInEvent(QFocusEvent* e) override {
        // `own` is worked out before the base handler runs, so that PrepareCaret acts before the
        // editor shows its caret.
        const bool own = owner_ && ownFocusChange(e);
        if (own) owner_->PrepareCaret();
        Editor::focusInEvent(e);
        // A page shown while its window was inactive gave this field the focus without an event:
        // the window's activation is the first the input hears of it.
        if (own || (owner_ && e->reason() == Qt::ActiveWindowFocusReason)) owner_->FocusGained();
        // The click that brings the focus must not put the caret in the selection just made.
        clickFocus_ = own && e->reason() == Qt::MouseFocusReason;
    }
    void focusOutEvent(QFocusEvent* e) override {
        // Both click flags are dropped, so a press pending at focus loss cannot swallow a click
        // after the next focus gain.
        clickFocus_ = holdSelection_ = false;
        Editor::focusOutEvent(e);
        if (owner_ && ownFocusChange(e)) owner_->FocusLost();
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The first left press after a click-focus is eaten together with its moves and release.
        // The select-all that FocusGained made therefore stays.
        if (clickFocus_ && e->button() == Qt::LeftButton) {
            clickFocus_ = false;
            holdSelection_ = true;
            e->accept();
            return;
        }
        clickFocus_ = false;
        Editor::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (holdSelection_) return e->accept();
        Editor::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (holdSelection_) {
            holdSelection_ = false;
            return e->accept();
        }
        Editor::mouseReleaseEvent(e);
    }

  private:
    // Focus coming back with the window or from a popup is no change of the page's focus.
    static bool ownFocusChange(const QFocusEvent* e) {
        return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
    }
    CControlInput* owner_;
    bool clickFocus_ = false;     // the focus came with a press not yet delivered
    bool holdSelection_ = false;  // from that press to its release
};
using InputLine = InputEditor<QLineEdit>;
using InputLines = InputEditor<QPlainTextEdit>;

// True when the input handled the key itself.
bool handleKey(CControlInput* input, QKeyEvent* e) {
    // Shift and keypad are left out of `mods`, so shifted letters and keypad digits count as plain
    // typing below.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const std::uint32_t virtualKey = platform::VirtualKeyFromQt(e->key(), e->modifiers());
    // The mode key and scanner triggers come before any editing key, so a key that is both never
    // edits the text.
    if (input->ModeKey(virtualKey)) return true;
    if (input->TriggerKey(virtualKey)) return true;
    switch (e->key()) {
        case Qt::Key_Delete:
            return true;  // swallowed
        case Qt::Key_Backspace:
            // Backspace goes through TypeChar so that the BKSPToC setting and the emptied event
            // apply to it.
            input->TypeChar(8);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (input->MultiLine()) {
                input->TypeChar(u'\n');
            } else {
                input->Complete(false);
            }
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Moving the caret inside a non-empty text blocks scanning when editing blocks it. The
            // key still returns false, so the editor moves the caret.
            if (!input->EditText().empty() && editingBlocksScan()) {
                if (CPerix* device = ControlPerix()) {
                    device->Barcode_Forbidden();
                    device->Rfid_Forbidden();
                }
                InputHooks::Get().ScanIndicator(1);
            }
            return false;
        default:
            break;
    }
    // Pasting, cutting and the editor's own shortcuts would go round the character rules.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return !(e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll));
    // Control characters and DEL go to the editor. Each character of the key's text is typed
    // through TypeChar, so the class and length rules apply to it.
    const QString text = e->text();
    if (text.isEmpty() || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) return false;
    for (QChar ch : text) input->TypeChar(ch.unicode());
    return true;
}

void releaseKey(CControlInput* input) {
    // Event 13 runs on each key release that reaches it, whether or not the key changed the text.
    if (auto* page = dynamic_cast<CTovikPage*>(input->page)) page->RunAction(input, input->actionText, 13);
}

// Today's date in the form a bound "=sys:DATE..." asks for, else the bound itself.
QString resolveBound(const QString& bound) {
    // Only bounds that start with "=sys:DATE" are resolved. The rest of the bound is handed to
    // tovik::FormatDate as the format, together with the current date and time. Any other bound
    // comes back unchanged.
    const QString prefix = QStringLiteral("=sys:DATE");
    if (!bound.startsWith(prefix)) return bound;
    return QString::fromStdString(
        tovik::FormatDate(bound.mid(prefix.size()).toStdString(), QDateTime::currentDateTime()));
}

// Scanner trigger keys that reach a page. A terminal's scanner sends 0x52, 0x54 and 0x56, but on a
// PC keyboard those are the letters R, T and V; the PC device library documents one trigger only,
// its developer's scan (Alt+F12), and takes that key itself. So on a PC no key is a trigger here.
bool scannerTriggerKey(std::uint32_t /*virtualKey*/) {
    return false;
}

}  // namespace

CControlInput::CControlInput(QWidget* parent, int creationValue, int kindNumber)
    : QWidget(parent), CControl(kindNumber, &record), creation(creationValue) {
    record.hwnd = this;
    // The input type is bits 4 to 7 of the creation value. For example 0x23 gives type 2, and its
    // low bits 3 centre a one-line text.
    inputType = static_cast<std::uint8_t>((creation >> 4) & 0x0F);
    MakeEditor();
    hide();
}

CControlInput::~CControlInput() {
    // Deleting the edit window below may move the focus out of it: by then this is no input.
    if (line_) static_cast<InputLine*>(line_)->Detach();
    if (lines_) static_cast<InputLines*>(lines_)->Detach();
    RestoreCaret();
    record.hwnd = nullptr;
}

void CControlInput::MakeEditor() {
    QWidget* editor;
    // Exactly one of `line_` and `lines_` is made, chosen by MultiLine. Every later method picks
    // the editor by testing `line_`.
    if (MultiLine()) {
        lines_ = new InputLines(this);
        lines_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        lines_->setTabChangesFocus(true);
        editor = lines_;
    } else {
        line_ = new InputLine(this);
        line_->setFrame(false);
        const int align = creation & 3;
        // The low two bits of the creation value give the alignment: 3 centred, 2 right, 0 and 1
        // left.
        line_->setAlignment(align == 3 ? Qt::AlignHCenter : align == 2 ? Qt::AlignRight : Qt::AlignLeft);
        editor = line_;
    }
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->setAcceptDrops(false);
    // The editor is the focus proxy, so the page giving this widget the focus puts the caret in
    // the editor.
    setFocusProxy(editor);
    setFocusPolicy(Qt::StrongFocus);
}

QWidget* CControlInput::Editor() const {
    return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(lines_);
}

void CControlInput::Reset() {
    CControl::Reset();
    inputMode = 0;
    scanMethod = 0;
    // The type comes again from the creation value, since the record may have changed it on the
    // last page.
    inputType = static_cast<std::uint8_t>((creation >> 4) & 0x0F);
    maxLength = 0;
    minLength = 0;
    // -1 sets every bit of the symbology mask.
    symbologyMask = -1;
    scanParam = 0;
    lengthLimits.clear();
    param.clear();
    keep = false;
    minValue.clear();
    maxValue.clear();
    value.clear();
    valueDefinition.clear();
    committedValue.clear();
    completionHint.clear();
    secondHint.clear();
    hintAttribute = 0;
    compareRole = 0;
    formatSpec.clear();
    formatKey.clear();
    formatKind = 1;
    extraText.clear();
    optionFlags = 0;
    lastText.clear();
    lastAttribute = 0;
    codeType = 0;
    validated = false;
    ng = false;
    comments.clear();
    pictureTargets.clear();
    scriptObject = nullptr;
    charClasses = {};
    imeMode = 0;
    scanAllowed = false;
    lastFailedCheck_.clear();
    failedRepeats_ = 0;
    refusal_ = Refusal::kNone;
    scannedText = false;
}

void CControlInput::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    std::string computed;
    // The computed value is capped at kValueBytes plus one. When the definition yields no value,
    // `value` keeps what it had.
    if (pageaction::ComputeValue(owner, valueDefinition, &computed)) {
        value = tovik::CopyText(computed, -1, kValueBytes + 1);
        if (inputType != kLink) committedValue = value;  // a link input does not show its value
    }
    charClasses = inputrules::ClassesFor(inputMode, &imeMode);
}

void CControlInput::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    charClasses = inputrules::ClassesFor(inputMode, &imeMode);
    if (line_) {
        line_->setEchoMode(inputType == kPassword ? QLineEdit::Password : QLineEdit::Normal);
        // 32767 is the line edit's own default limit and stands for no limit.
        line_->setMaxLength(maxLength > 0 ? maxLength : 32767);
    }
    // Qt edits under its own limit; the typing rules keep to maxLength.
    if (inputType == kDate) committedValue = InDateType(committedValue);
    SetEditText(committedValue);
    CControl::Create(pageFontMode, defaultFore, defaultBack);
    // The colours Create gives are kept for the field.
    fore_ = record.foreColor;
    back_ = record.backColor;
    QFont font = record.font ? record.font->qfont() : this->font();
    Editor()->setFont(font);
    Editor()->setGeometry(rect());
    caretWidth_ = 0;
    // Option 16 asks for a wide caret as wide as the device's input font, or the font's average
    // character when the device gives no width.
    if (optionFlags & 16) {
        std::uint16_t fontWidth = 0;
        if (CPerix* perix = ControlPerix())
            perix->Font_GetGUIParam(pageFontMode, record.fontSize, GUI_INPUT, nullptr, nullptr, nullptr,
                                    nullptr, &fontWidth);
        caretWidth_ = fontWidth > 0 ? fontWidth : QFontMetrics(font).averageCharWidth();
    }
    // The text keeps clear of the right edge by the wide caret's width.
    if (line_) line_->setTextMargins(0, 0, caretWidth_, 0);
    // Scan methods 2 and 3 also reach MakeFuncButton, which hides the button for types that have
    // no companion function.
    if (inputType == kPicture || inputType == kFilePath || inputType == kDate || inputType == kLink ||
        scanMethod == 2 || scanMethod == 3)
        MakeFuncButton();
    else if (funcButton)
        funcButton->hide();
    RefreshInput();
}

void CControlInput::MakeFuncButton() {
    // The companion button is only made where it does something on this platform.
    int funcKind = -1;
    switch (inputType) {
        case kFilePath:
            funcKind = CButtonFunc::kFile;
            break;
        case kDate:
            funcKind = CButtonFunc::kDate;
            break;
        case kLink:
            funcKind = CButtonFunc::kLink;
            break;
        case kPicture:
            funcKind = CButtonFunc::kCamera;
            break;
        default:
            break;
    }
    if (funcKind < 0) {
        if (funcButton) funcButton->hide();
        return;
    }
    // The button is made once, as a sibling on the input's parent, and moved when the input is
    // moved. Its result replaces the text, clears the validation and returns the focus to the
    // input.
    if (!funcButton) {
        funcButton = new CButtonFunc(parentWidget());
        funcButton->CreateFunc(this, QString::fromStdString(name));
        funcButton->onResult = [this](CControl*, const QString& result) {
            SetEditText(tovik::ToMultibyte(result, kValueBytes + 1));
            validated = false;
            setFocus(Qt::OtherFocusReason);
        };
    } else if (funcButton->parentWidget() != parentWidget()) {
        funcButton->setParent(parentWidget());
    }
    QString initial = QString::fromStdString(value);
    if (inputType == kDate) funcButton->dateFormat = inputrules::QtDateFormat(DateType());
    funcButton->SetFunc(funcKind, isVisible(), initial);
    // A link input hands its value to the button and then clears its own value and text, so the
    // field itself shows nothing.
    if (inputType == kLink) {
        value.clear();
        SetEditText("");
    }
}

void CControlInput::Close() {
    if (funcButton) funcButton->hide();
    CControl::Close();
}

void CControlInput::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    CPerix* perix = ControlPerix();
    std::uint16_t horizontal = 0, vertical = 0, fontHeight = 0, fontWidth = 0;
    perix::Size cell{};
    std::uint8_t rowGap = 0;
    if (perix) {
        perix->Font_GetGUIParam(pageFontMode, record.fontSize, GUI_INPUT, nullptr, &horizontal, &vertical,
                                &fontHeight, &fontWidth);
        perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);
    }
    const QFont font = record.font ? record.font->qfont() : this->font();
    if (fontHeight == 0) fontHeight = static_cast<std::uint16_t>(QFontMetrics(font).height());
    if (cell.cx == 0) cell.cx = QFontMetrics(font).averageCharWidth();
    if (cell.cy == 0) cell.cy = QFontMetrics(font).height();
    const int wideCaret = (optionFlags & 16) ? fontWidth : 0;
    // A width of 0 cells means 10. In page font mode 99 the width comes from `maxLength` instead.
    // For example, an 8-pixel cell with 10 cells and horizontal 4 gives 80 + 4 + 4 = 88, plus the
    // wide caret.
    const int cells = record.widthCells == 0 ? 10 : record.widthCells;
    int w;
    if (pageFontMode == 99)
        w = cell.cx * maxLength + horizontal + wideCaret;
    else
        w = cell.cx * cells + horizontal + 2 * 2 + wideCaret;
    // Fewer than two rows gives one font row plus the vertical padding. For example, 3 rows with
    // vertical 2 and a 16-pixel cell give (2 + 16) * 3 + 10 = 64.
    int h;
    if (record.heightRows < 2)
        h = fontHeight + vertical;
    else
        h = (vertical + cell.cy) * record.heightRows + 10;
    if (size) *size = QSize(w, h);
}

// ---- The edit window ----

std::string CControlInput::EditText() const {
    const QString text = line_ ? line_->text() : lines_->toPlainText();
    // The text is converted to multibyte and capped at kValueBytes plus one.
    return tovik::ToMultibyte(text, kValueBytes + 1);
}

void CControlInput::SetEditText(const std::string& text) {
    const QString wide = tovik::ToWide(text, kValueBytes + 1);
    // Validation is dropped only when the text really changes, so setting the same text again
    // keeps an earlier Validate result.
    if (wide != (line_ ? line_->text() : lines_->toPlainText())) validated = false;
    if (line_)
        line_->setText(wide);
    else
        lines_->setPlainText(wide);
}

bool CControlInput::CaretAtStart() const {
    if (line_) return line_->cursorPosition() == 0;
    return lines_->textCursor().position() == 0;
}

bool CControlInput::CaretAtEnd() const {
    if (line_) return line_->cursorPosition() == line_->text().size();
    return lines_->textCursor().atEnd();
}

void CControlInput::SelectAllText() {
    if (line_)
        line_->selectAll();
    else
        lines_->selectAll();
}

bool CControlInput::HasSelection() const {
    return line_ ? line_->hasSelectedText() : lines_->textCursor().hasSelection();
}

bool CControlInput::AllSelected() const {
    if (line_) return line_->hasSelectedText() && line_->selectedText() == line_->text();
    const QTextCursor cursor = lines_->textCursor();
    // For several lines only the lengths are compared. A selection as long as the text covers all
    // of it.
    return cursor.hasSelection() && cursor.selectedText().size() == lines_->toPlainText().size();
}

void CControlInput::InsertText(const QString& text) {
    if (line_)
        line_->insert(text);
    else
        lines_->insertPlainText(text);
}

void CControlInput::Backspace() {
    if (line_) {
        line_->backspace();
    } else {
        // The cursor is a copy, so it must be set back for the deletion to show.
        QTextCursor cursor = lines_->textCursor();
        cursor.deletePreviousChar();
        lines_->setTextCursor(cursor);
    }
}

// ---- Typing ----

void CControlInput::BlockScanning() {
    // Both the barcode and the RFID reader are stopped, and the scan indicator shows state 1.
    if (CPerix* device = ControlPerix()) {
        device->Barcode_Forbidden();
        device->Rfid_Forbidden();
    }
    InputHooks::Get().ScanIndicator(1);
}

void CControlInput::AllowScanning() {
    // Only the reader that the scan method uses is allowed again: methods 2 and 3 the barcode
    // reader, method 4 RFID, and no reader for the others.
    CPerix* device = ControlPerix();
    if (!device) return;
    if (scanMethod == 2 || scanMethod == 3) device->Barcode_Allow();
    if (scanMethod == 4) device->Rfid_Allow();
}

bool CControlInput::RunEvent(int event) {
    // True means the page's action took the event over. Callers then stop their own handling.
    CTovikPage* owner = pageOf(this);
    return owner && owner->RunAction(this, actionText, event);
}

void CControlInput::TypeChar(char16_t ch) {
    InputHooks& hooks = InputHooks::Get();
    // Typed text is no scan, so Validate checks its characters again.
    scannedText = false;
    const bool blocks = editingBlocksScan();
    if (blocks) BlockScanning();
    // Code 12 always clears the field. Backspace clears it too when BKSPToC is set, else it
    // deletes one character. A field left empty fires the emptied event and opens scanning again.
    if (ch == 8 || ch == 12) {
        if (ch == 12 || settingSet("BKSPToC"))
            SetEditText("");
        else
            Backspace();
        validated = false;
        if (EditText().empty()) {
            RunEvent(kEventEmptied);
            if (blocks) AllowScanning();
        }
        hooks.Edited(this, ch);
        return;
    }
    const QString before = line_ ? line_->text() : lines_->toPlainText();
    // A full field drops the character unless a selection would be replaced by it.
    if (maxLength > 0 && before.size() >= maxLength && !HasSelection()) return;  // dropped silently
    // The class check comes first: a refused character neither completes nor reaches a listener.
    const bool newline = ch == u'\n' && lines_;
    if (!newline && !inputrules::CharAllowed(charClasses, ch)) {
        hooks.Tone(kToneReject);
        refusal_ = Refusal::kClass;
        statusnotice::Show(RefusalText());
        saidRefusal_ = true;
        return;
    }
    // Typing over an all-selected text counts as the first character too, since it replaces
    // everything.
    const bool wasEmpty = before.isEmpty() || AllSelected();
    InsertText(QString(QChar(ch)));
    validated = false;
    hooks.Edited(this, ch);
    if (wasEmpty && RunEvent(kEventFirstChar)) return;
    // The last character that fits: buttons of type 27 listing this input complete the entry.
    if (maxLength > 0 && before.size() == maxLength - 1) {
        if (CTovikPage* owner = pageOf(this)) {
            for (CControl* control : std::vector<CControl*>(owner->buttons)) {
                const ButtonFields* button = control->AsButton();
                if (!button || button->buttonType != 27 || !control->props) continue;
                if (control->props->disabled == 1 || control->props->hidden == 1) continue;
                const std::vector<std::string> targets = tovik::Split(button->targetName, ';', 64);
                if (std::find(targets.begin(), targets.end(), name) == targets.end()) continue;
                PageHooks::Get().ClickButton(control);
                return;
            }
        }
    }
    if (CaretAtEnd() && blocks && (scanMethod == 2 || scanMethod == 3))
        if (CPerix* device = ControlPerix()) device->Barcode_Forbidden();
}

void CControlInput::HandlePageKey(std::uint32_t message, std::uint32_t key) {
    // Backspace and code 12 arrive as characters. Other keys count only on key-down, where Enter
    // either adds a line or completes the entry. Other WM_CHAR characters are not handled here.
    if (message == platform::WM_CHAR && (key == platform::VK_BACK || key == 0x0C)) {
        TypeChar(static_cast<char16_t>(key));
    } else if (message == platform::WM_KEYDOWN && key != platform::VK_RETURN) {
        if (!ModeKey(key)) TriggerKey(key);
    } else if (message == platform::WM_KEYDOWN && key == platform::VK_RETURN) {
        if (MultiLine())
            TypeChar(u'\n');
        else
            Complete(false);
    }
}

bool CControlInput::ModeKey(std::uint32_t virtualKey) {
    // The mode key is Control, or the key whose translation equals the first character of IME_Key,
    // unless that setting starts with '#'.
    const std::string imeKey = setting("IME_Key");
    const bool isModeKey = virtualKey == platform::VK_CONTROL ||
                           (!imeKey.empty() && imeKey[0] != '#' &&
                            tovik::TranslateKey(virtualKey) == static_cast<unsigned char>(imeKey[0]));
    if (!isModeKey) return false;
    // The mode moves to the next enabled class among the four, wrapping round. For example, mode 1
    // with classes {1,0,0,1} moves to 3. With no other class enabled the mode stays, but the key
    // is still taken and the device is still told.
    for (int step = 1; step <= 3; ++step) {
        const int next = (imeMode + step) % 4;
        if (charClasses[static_cast<std::size_t>(next)]) {
            imeMode = static_cast<std::uint8_t>(next);
            break;
        }
    }
    InputHooks::Get().ImeIndicator(imeMode);
    if (CPerix* device = ControlPerix()) {
        _FocusData data = FocusData(true);
        device->Ime_SwitchIme(&data);
    }
    return true;
}

bool CControlInput::TriggerKey(std::uint32_t virtualKey) {
    // A picture input's trigger clicks its camera button instead of scanning. Otherwise the
    // barcode trigger is pressed only when the text is empty or selected, or editing does not
    // block scanning. False is returned even after a press.
    if (!scannerTriggerKey(virtualKey)) return false;
    if (inputType == kPicture) {
        if (funcButton) funcButton->Click();
        return funcButton != nullptr;
    }
    if (scanAllowed && (HasSelection() || EditText().empty() || !editingBlocksScan()))
        if (CPerix* device = ControlPerix()) device->Barcode_TrigglePress(virtualKey, 0);
    return false;
}

void CControlInput::TypeValue(const std::string& text) {
    // Each character goes through TypeChar as though typed, so the class, length and
    // first-character rules and events apply.
    const QString wide = tovik::ToWide(text, kValueBytes + 1);
    for (QChar ch : wide) TypeChar(ch.unicode());
}

// ---- Validation and completion ----

int CControlInput::Validate(bool fromScan) {
    refusal_ = Refusal::kNone;
    // The ng flag is used once: the next validation is refused and the flag is cleared.
    if (ng) {
        ng = false;
        refusal_ = Refusal::kFlagged;
        return kRejected;
    }
    // Picture, file path and date inputs, disabled inputs and already validated text pass here.
    // Dates are checked by DateChecks instead.
    if (record.disabled == 1 || validated || inputType == kPicture || inputType == kFilePath ||
        inputType == kDate)
        return kAccepted;
    const QString text = line_ ? line_->text() : lines_->toPlainText();
    // Lengths count UTF-16 units of the editor's text.
    if (text.size() < minLength) {
        refusal_ = text.isEmpty() ? Refusal::kEmpty : Refusal::kShort;
        return kRejected;
    }
    if (maxLength > 0 && text.size() > maxLength) {
        refusal_ = Refusal::kLong;
        return kRejected;
    }
    // What was not typed (a value the page or a script gave) still keeps to the field's characters;
    // scans bring their own.
    const bool anyClass = charClasses[0] || charClasses[1] || charClasses[2] || charClasses[3];
    if (!fromScan && !scannedText && anyClass) {
        for (QChar ch : text) {
            if ((ch == QLatin1Char('\n') && lines_) || inputrules::CharAllowed(charClasses, ch.unicode()))
                continue;
            refusal_ = Refusal::kClass;
            return kRejected;
        }
    }
    // Bounds compare as text unless the field takes digits only and the entry was typed. Text
    // compares by length first, then by order. For example, min "100" refuses "99" because it is
    // shorter. Digits compare as numbers, and text that does not parse as a number is refused.
    const bool asText = fromScan || !inputrules::DigitsOnly(charClasses);
    auto outside = [&](const QString& bound, bool lower) {
        if (bound.isEmpty()) return false;
        if (asText) {
            if (text.size() != bound.size())
                return lower ? text.size() < bound.size() : text.size() > bound.size();
            return lower ? text < bound : text > bound;
        }
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok) return true;
        const double limit = static_cast<double>(bound.toLongLong());
        return lower ? number < limit : number > limit;
    };
    if (outside(minValue, true) || outside(maxValue, false)) {
        refusal_ = Refusal::kRange;
        return kRejected;
    }
    // Bits 13 to 15 of `scanParam` equal to 1 turn on the check-digit test.
    if (((scanParam >> 13) & 7) == 1 && !text.isEmpty()) {
        const std::string narrow = text.toStdString();
        if (!inputrules::CheckDigit7Passes(narrow)) {
            if (narrow == lastFailedCheck_) {
                ++failedRepeats_;
            } else {
                lastFailedCheck_ = narrow;
                failedRepeats_ = 1;
            }
            // The same failing text entered the confirmation count plus one times is taken.
            const int count = std::atoi(setting("ScanRepeat").c_str());
            if (count <= 0 || failedRepeats_ < count + 1) {
                refusal_ = Refusal::kCheckDigit;
                return kRejectedCustom;
            }
        }
        lastFailedCheck_.clear();
        failedRepeats_ = 0;
    }
    // Later calls accept at once until the text changes, because SetEditText clears `validated`.
    validated = true;
    return kAccepted;
}

bool CControlInput::DateChecks() {
    const std::string text = EditText();
    // An empty date passes. Format kinds 21 to 24 make the field one part of a date group.
    if (text.empty()) return true;
    if (!formatSpec.empty() && formatKind >= 21 && formatKind <= 24) return DateGroupChecks();
    const QString wide = QString::fromStdString(text);
    if (!inputrules::DateTextValid(text, DateType())) return false;
    const QString low = resolveBound(minValue), high = resolveBound(maxValue);
    // Bounds are compared as strings after "=sys:DATE" bounds are resolved, so the date text and
    // the bounds must share one form.
    if (!low.isEmpty() && wide < low) return false;
    if (!high.isEmpty() && wide > high) return false;
    return true;
}

bool CControlInput::DateGroupChecks() {
    CTovikPage* owner = pageOf(this);
    if (!owner) return true;
    // The group is the first ':' field of `formatSpec`. Members are the page's date inputs in that
    // group, in the page's input order.
    const std::string group = tovik::Split(formatSpec, ':', 4)[0];
    const QDate today = QDate::currentDate();
    int year = today.year(), month = today.month(), day = today.day();
    std::vector<CControlInput*> members;
    for (CControl* control : owner->inputs) {
        auto* member = dynamic_cast<CControlInput*>(control);
        if (!member || member->inputType != kDate || member->formatSpec.empty()) continue;
        if (tovik::Split(member->formatSpec, ':', 4)[0] == group) members.push_back(member);
    }
    // The checks run when the group's last member completes.
    if (members.empty() || members.back() != this) return true;
    for (CControlInput* member : members) {
        std::string part = member->EditText();
        if (part.empty()) continue;
        // Missing parts keep today's value. Kind 21 is a year of up to 4 digits, 22 and 23 a month
        // or day of 1 to 2 digits with a leading zero added, and 24 a two-digit year after 2000.
        // For example, year "2024", month "2" and day "30" give 2024-02-30, which is invalid, so
        // the check fails.
        if (member->formatKind == 22 || member->formatKind == 23) {
            if (part.size() > 2) return false;
            if (part.size() == 1) part = "0" + part;
        }
        if ((member->formatKind == 21 && part.size() > 4) || (member->formatKind == 24 && part.size() != 2))
            return false;
        bool ok = false;
        const int number = QString::fromStdString(part).toInt(&ok);
        if (!ok) return false;
        switch (member->formatKind) {
            case 21:
                year = number;
                break;
            case 22:
                month = number;
                break;
            case 23:
                day = number;
                break;
            case 24:
                year = 2000 + number;
                break;
            default:
                break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid()) return false;
    const QString text = date.toString(QStringLiteral("yyyyMMdd"));
    const QString low = resolveBound(minValue), high = resolveBound(maxValue);
    if (!low.isEmpty() && text < low) return false;
    if (!high.isEmpty() && text > high) return false;
    return true;
}

void CControlInput::Complete(bool fromScan) {
    InputHooks& hooks = InputHooks::Get();
    CTovikPage* owner = pageOf(this);
    // Event 10 can take over the whole completion before any check.
    if (RunEvent(10)) return;  // onverify
    if (inputType == kDate) SetEditText(InDateType(EditText()));
    int verdict = Validate(fromScan);
    if (verdict == kAccepted && inputType == kDate && !DateChecks()) {
        verdict = kRejected;
        refusal_ = Refusal::kDate;
    }
    // NGValue makes a plain refusal restore the previous value, selected, instead of emptying the
    // field.
    if (verdict == kRejected && settingSet("NGValue")) verdict = kRejectedCustom;
    const std::string text = EditText();
    if (verdict != kAccepted) {
        // A refused scan asks the reader to scan again.
        if (fromScan)
            if (CPerix* device = ControlPerix()) device->Barcode_ReScan();
        if (verdict == kRejectedCustom) {
            SetEditText(value);
            SelectAllText();
        } else {
            SetEditText("");
        }
        SayRefused();
        return;
    }
    if (saidRefusal_) statusnotice::Clear();
    saidRefusal_ = false;
    // A comment whose text changes closes its open tool-tip, which would still show the old text.
    for (CControlComment* comment : comments)
        if (comment->ShowTextFor(text)) comment->CloseToolTip();
    // While a script request is pending no hint plays and no scan is logged. Otherwise the input's
    // completion hint plays. A scan with no hint is logged, first 31 bytes only, and sounds the
    // reject tone.
    if (!hooks.ScriptRequestPending()) {
        CControl* hint = nullptr;
        if (owner && !completionHint.empty())
            for (CControl* control : owner->hints)
                if (control->name == completionHint) hint = control;
        if (hint) {
            hint->Attach(owner);
        } else if (fromScan) {
            // A password's scan is masked by the log itself.
            hooks.Log("SC_ENTER", text.substr(0, 31));
            hooks.Tone(kToneReject);
        }
    }
    // The committed value always takes the text. A scan into a field with a format spec leaves
    // `value` as it was.
    committedValue = text;
    if (!fromScan || formatSpec.empty()) value = text;
    if (RunEvent(kEventEnter)) return;
    if (fromScan) hooks.Scanned(this, text);
    int result = -1;
    // A picture entry without ".bmp" skips EditFinished. `result` then stays -1, so the focus
    // moves on.
    if (!(inputType == kPicture && text.find(".bmp") == std::string::npos))
        result = hooks.EditFinished(this, fromScan);
    if (hooks.ScriptRequestPending()) return;
    if (RunEvent(9)) return;  // onfinished
    if (!isVisible() || !isEnabled()) return;
    // EditFinished returning 0 keeps the focus here with the text selected. Any other result tabs
    // to the next control.
    if (result != 0 && owner) {
        owner->MoveFocus(platform::VK_TAB, true);
    } else {
        SelectAllText();
    }
}

bool CControlInput::TakeOverText() {
    // Runs the same checks as Complete without its events, hints or focus move, and commits both
    // values only when they pass.
    if (inputType == kDate) SetEditText(InDateType(EditText()));
    const int verdict = Validate(false);
    if (verdict != kAccepted) return false;
    if (inputType == kDate && !DateChecks()) {
        refusal_ = Refusal::kDate;
        return false;
    }
    committedValue = EditText();
    value = committedValue;
    return true;
}

void CControlInput::ExplainRefusal() {
    SayRefused();
}

void CControlInput::SayRefused() {
    // The onerror action may delete this input. The generation taken before it lets Live tell
    // whether this object is still the same control.
    const std::uint32_t generation = Generation();
    // The page's own error text comes first; without one the field's rule is shown.
    const bool pageSays = actionText.find("onerror") != std::string::npos;
    RunEvent(11);  // onerror
    if (!CControl::Live(static_cast<CControl*>(this), generation) || pageSays) return;
    statusnotice::Show(RefusalText());
    saidRefusal_ = true;
}

QString CControlInput::RefusalText() const {
    return refusaltext::ForInput(*this);
}

std::string CControlInput::InDateType(const std::string& text) const {
    // Only texts of exactly eight digits are converted, and DateType 1 keeps them as they are. For
    // example, "20240131" becomes what ShowDate gives for the field's type. An empty result keeps
    // the digits.
    if (text.size() != 8 || DateType() == 1) return text;
    for (char c : text)
        if (c < '0' || c > '9') return text;
    const std::string shown = inputrules::ShowDate(text, DateType());
    return shown.empty() ? text : shown;
}

// ---- Focus ----

void CControlInput::FocusGained() {
    // Runs once per real gain, since the editor may report several focus-in events.
    if (focused_) return;
    focused_ = true;
    // A click gives the window the focus without the page: the page follows, so that its keys
    // (Enter above all) go to this input.
    if (CTovikPage* owner = pageOf(this))
        if (owner == CTovikPage::Current() && owner->FocusedControl() != this &&
            std::find(owner->allVisible.begin(), owner->allVisible.end(), this) != owner->allVisible.end())
            owner->SetFocusTo(this);
    InputHooks::Get().FocusChanged(this, true);
    CPerix* device = ControlPerix();
    if (device) device->Barcode_SetMethod(scanMethod);
    ApplyCaret();
    // A picture input puts the caret at the start. Option 4 puts it at the end. All other inputs
    // select the whole text, so the next character replaces it.
    if (inputType == kPicture) {
        if (line_) line_->setCursorPosition(0);
    } else if (optionFlags & 4) {
        if (line_)
            line_->end(false);
        else
            lines_->moveCursor(QTextCursor::End);
    } else {
        SelectAllText();
    }
    if (device) {
        _FocusData data = FocusData(true);
        device->Ime_ChangeFocus(&data);
    }
    // A ScanFormat setting allows scanning whatever the method. Method 2 limits the symbologies to
    // the fixed 0x4C3FF bits of the mask, while method 3 keeps the whole mask.
    if (!setting("ScanFormat").empty()) {
        scanAllowed = true;
    } else if (scanMethod == 2 || scanMethod == 3) {
        if (device) {
            const std::uint32_t mask =
                static_cast<std::uint32_t>(symbologyMask) & (scanMethod == 2 ? 0x4C3FFu : 0xFFFFFFFFu);
            device->Barcode_SetReadable(mask, static_cast<std::uint32_t>(scanParam), 0, 0,
                                        Barcode_Validate{});
            device->Barcode_Allow();
        }
        scanAllowed = true;
    } else if (scanMethod == 4) {
        if (device) device->Rfid_Allow();
        scanAllowed = true;
    } else {
        if (device) device->Barcode_Forbidden();
        scanAllowed = false;
    }
    if (scanMethod == 1)
        InputHooks::Get().ScanIndicator(setting("ScanFormat").empty() ? 1 : 2);
    else if (scanMethod == 2 || scanMethod == 3)
        InputHooks::Get().ScanIndicator(inputMode == 7 ? 0 : 2);
    if (imeMode != 0) InputHooks::Get().ImeIndicator(imeMode);
    RefreshInput();
}

void CControlInput::FocusLost() {
    if (!focused_) return;
    focused_ = false;
    if (saidRefusal_) statusnotice::Clear();
    saidRefusal_ = false;
    InputHooks::Get().FocusChanged(this, false);
    // A date that was never validated and fails its checks is cleared on leaving. Any other text
    // becomes the committed value even unvalidated.
    if (inputType == kDate && !validated && !DateChecks()) SetEditText("");
    RestoreCaret();
    committedValue = EditText();
    CPerix* device = ControlPerix();
    if (device) {
        // Only the RFID reader is stopped here. The barcode reader is left as it was.
        if (scanMethod == 4) device->Rfid_Forbidden();
        _FocusData data = FocusData(false);
        device->Ime_ChangeFocus(&data);
    }
    RefreshInput();
}

_FocusData CControlInput::FocusData(bool gained) const {
    _FocusData data;
    data.window = const_cast<CControlInput*>(this);
    data.kind = kind;
    data.focused = gained ? 1 : 0;
    // What the input method is told of a focused input: whether it takes any text, and its mode.
    if (gained) {
        // `inputAttr` is filled only on a gain: whether any text is allowed, then the input-method
        // mode twice.
        data.inputAttr[0] = charClasses[inputrules::kAny] ? 1 : 0;
        data.inputAttr[1] = imeMode;
        data.inputAttr[2] = imeMode;
    }
    return data;
}

void CControlInput::ApplyCaret() {
    // Option 8 makes a steady caret by setting the application's flash time to 0. The old time is
    // saved once, and a negative `savedFlashTime_` means nothing is saved. The setting is
    // application-wide, so RestoreCaret must put it back.
    if ((optionFlags & 8) && savedFlashTime_ < 0) {
        savedFlashTime_ = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);  // 0: a steady caret
    }
    if (caretWidth_ > 0) {
        if (lines_) {
            lines_->setCursorWidth(caretWidth_);
        } else if (line_) {
            // A one-line editor takes its caret width from the proxy style, made once and owned by
            // this widget. Several lines use setCursorWidth directly.
            if (!caretStyle_) {
                caretStyle_ = new CaretStyle;
                caretStyle_->setParent(this);
                line_->setStyle(caretStyle_);
            }
            caretStyle_->width = caretWidth_;
            line_->update();
        }
    }
}

void CControlInput::RestoreCaret() {
    if (savedFlashTime_ >= 0) {
        QGuiApplication::styleHints()->setCursorFlashTime(savedFlashTime_);
        savedFlashTime_ = -1;
    }
    // The proxy style stays on the editor with width 0, which gives back the style's own caret.
    if (caretStyle_) caretStyle_->width = 0;
    if (lines_) lines_->setCursorWidth(1);
    if (line_) line_->update();
}

void CControlInput::RefreshInput() {
    // A hidden flag hides the field, but nothing here shows it again.
    setEnabled(record.disabled != 1);
    if (record.hidden == 1) hide();
    ApplyColours();
    update();
}

void CControlInput::ApplyColours() {
    std::uint32_t fore = PaintFore(), back = PaintBack();
    // Disabled and picture inputs always draw white on grey. A focused input takes the focus
    // colour settings when they are set.
    if (record.disabled == 1 || inputType == kPicture) {
        fore = 0xFFFFFF;
        back = 0xC0C0C0;
    } else if (focused_) {
        fore = colourFromSetting("InputFocusFgColor", fore);
        back = colourFromSetting("InputFocusBgColor", back);
    }
    // A flat field: its colours and a thin line round it, so that an empty field can be seen; while
    // it has the focus a frame in its text colour, as wide as the other controls' focus frames.
    const int frame = focused_ ? focusframe::Width(record.font ? record.font->qfont() : font()) : 1;
    const QString line = focused_ ? qcolour(fore).name() : QStringLiteral("#8C96A0");
    // The first arg call fills %1 to %5 and the second puts the frame width into %6. For example,
    // a focused one-line field gets "QLineEdit { ... border: 2px solid <text colour>; }" when the
    // focus frame is 2 pixels wide.
    const QString sheet =
        QStringLiteral("%1 { background-color: %2; color: %3; border: %6px solid %4; %5}")
            .arg(line_ ? QStringLiteral("QLineEdit") : QStringLiteral("QPlainTextEdit"), qcolour(back).name(),
                 qcolour(fore).name(), line,
                 inputType == kPassword ? QStringLiteral("lineedit-password-character: 42; ") : QString())
            .arg(frame);
    Editor()->setStyleSheet(sheet);
}

// ---- Values ----

void CControlInput::SetWindowText(std::string_view text) {
    // A script's text sets the value, the committed value and the editor at once, in date form for
    // date inputs, and leaves the entry unvalidated.
    value = tovik::CopyText(text, -1, kValueBytes + 1);
    if (inputType == kDate) value = InDateType(value);
    committedValue = value;
    SetEditText(value);
    validated = false;
}

bool CControlInput::ItemField(std::string_view field, std::string* text) const {
    // Only the field "original" is answered, with `value`.
    if (field != "original") return false;
    *text = value;
    return true;
}

bool CControlInput::SetActionFlag(ActionFlag flag, bool on) {
    // Only the ng flag is taken. The next Validate consumes it.
    if (flag != ActionFlag::kNg) return false;
    ng = on;
    return true;
}

void CControlInput::SetScanSettings(const std::string& text) {
    // The text is "mask:param". For example "255:8192" gives mask 255 and param 8192, whose bits
    // 13 to 15 are 1 and so turn on the check digit. With no colon only the mask changes. A
    // focused method-2 input passes the new values to the reader at once.
    const std::size_t colon = text.find(':');
    symbologyMask = std::atoi(text.substr(0, colon).c_str());
    if (colon != std::string::npos) scanParam = std::atoi(text.c_str() + colon + 1);
    if (focused_ && scanMethod == 2)
        if (CPerix* device = ControlPerix())
            device->Barcode_SetReadable(static_cast<std::uint32_t>(symbologyMask) & 0x4C3FFu,
                                        static_cast<std::uint32_t>(scanParam), 0, 0, Barcode_Validate{});
}
