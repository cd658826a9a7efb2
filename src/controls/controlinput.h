#pragma once
// Input field of a page: a single- or multi-line edit window that restricts the characters typed,
// checks the entry against lengths, a range and a check digit, takes barcode scans, and on
// completion (Enter or a scan) commits its value, refreshes its comments, tells the page and the
// scripts, and moves the focus on. Window thread, except the plain fields the page reader fills.

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/inputrules.h"
#include "page/control.h"

class CButtonFunc;
class CaretStyle;
class CControlComment;
class QLineEdit;
class QPlainTextEdit;

class CControlInput : public QWidget, public CControl {
    Q_OBJECT
  public:
    static constexpr std::size_t kParamBytes = 100;
    static constexpr std::size_t kRangeChars = 100;
    static constexpr std::size_t kValueBytes = 2048;
    static constexpr std::size_t kFormatSpecBytes = 100;
    static constexpr std::size_t kFormatKeyBytes = 16;
    // Events to the page's action text.
    static constexpr int kEventEmptied = 3;
    static constexpr int kEventFirstChar = 4;
    static constexpr int kEventEnter = 8;
    // Input types.
    enum : std::uint8_t { kPlain = 0, kPassword = 2, kPicture = 7, kFilePath = 8, kDate = 9, kLink = 11 };
    // Tones of the device library.
    static constexpr int kToneUnusableScan = 7;
    static constexpr int kToneReject = 8;
    // Validate's answers.
    enum Verdict : int { kRejected = 0, kAccepted = 1, kRejectedCustom = 2 };

    // `creation`: high byte 1 = several lines; low byte bits 0..1 alignment, bits 4..7 input type.
    CControlInput(QWidget* parent, int creation, int kind = kKindInput);
    ~CControlInput() override;

    // ---- CControl ----
    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    void Close() override;
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Reset() override;
    bool AsksForFocus() const override { return (lastAttribute & 2) != 0; }
    bool ScanAllowed() const override { return scanAllowed; }
    std::uint8_t InputType() const override { return inputType; }
    std::uint8_t InputMode() const override { return inputMode; }
    // A value definition that is a reference or an expression is computed on the page (window thread).
    void Attach(ControlPage* page) override;
    // The committed value (what Commit sends).
    std::string WindowText() const override { return committedValue; }
    void SetWindowText(std::string_view text) override;
    std::string GroupName() const override { return param; }
    bool Keep() const override { return keep; }
    bool ItemField(std::string_view field, std::string* text) const override;
    std::string ValueDefinition() const override { return valueDefinition; }
    bool CheckPassed() const override { return validated; }
    // The text being edited is validated and becomes the committed value; false when it fails.
    bool TakeOverText() override;
    // A commit stopped at this input: the page's error text (onerror), else the rule in the status bar.
    void ExplainRefusal() override;
    bool SetActionFlag(ActionFlag flag, bool on) override;

    bool MultiLine() const { return (creation >> 8) == 1; }

    // ---- The edit window ----
    // The text shown (for a password input the real text, never the stars).
    std::string EditText() const;
    void SetEditText(const std::string& text);
    bool CaretAtStart() const;
    bool CaretAtEnd() const;
    void SelectAllText();
    // The window that takes the keys (a line or a multi-line editor inside this one).
    QWidget* Editor() const;

    // ---- Operations ----
    // Typing of one character (not Enter): the typing rules, events and listeners.
    void TypeChar(char16_t ch);
    // A key the page engine hands on (WM_CHAR Backspace or Clear, Enter).
    void HandlePageKey(std::uint32_t message, std::uint32_t key);
    // A scanner trigger key of the device library (none on a PC, where 0x52, 0x54 and 0x56 are the
    // letters R, T and V): a picture input clicks its companion button (true: the key is used up);
    // otherwise the trigger is pressed when scanning is allowed and editing does not stand in the way.
    bool TriggerKey(std::uint32_t virtualKey);
    // The input-method key ("IME_Key") or Ctrl: true when `virtualKey` is one of them; the mode
    // moves on to the next allowed character class and the device library is told.
    bool ModeKey(std::uint32_t virtualKey);
    // A text typed by a soft-key button, character by character.
    void TypeValue(const std::string& text);
    // Enter: validation, then the committed value, comments, events, listeners and the focus move.
    void Complete(bool fromScan);
    // 0 rejected, 1 accepted, 2 rejected by the custom check.
    int Validate(bool fromScan);
    // Why the last check refused the text.
    enum class Refusal { kNone, kEmpty, kShort, kLong, kClass, kRange, kCheckDigit, kDate, kFlagged };
    Refusal LastRefusal() const { return refusal_; }
    // What the operator is told of the last refusal: the field's label and its rule.
    QString RefusalText() const;
    // The date type the field shows its date in (1: YYYYMMDD).
    int DateType() const { return formatKind; }
    // Parses "mask:parameter"; sets the readable symbologies at once when focused and scanning.
    void SetScanSettings(const std::string& text);
    // A scan for this input while it has the focus (no "ScanFormat"): structured distribution, or
    // the data put in (at the caret with option 128) and completed as a scan.
    void TakeScan(const std::string& data, std::uint32_t symbology);
    // Applies disabled and hidden and the colours of the focus state.
    void RefreshInput();
    // Focus gain and loss as the edit window reports them.
    void FocusGained();
    void FocusLost();
    // The caret options, set by the edit window before it takes the focus so that it starts with them.
    void PrepareCaret() { ApplyCaret(); }

    // The barcode entry of the script request queue: a scan that went through the scripts.
    static void ScriptBarcodeEntry(CControl* input, std::intptr_t param, const void* text, bool isWide,
                                   int length);

    ControlProps record;
    int creation;
    std::uint8_t inputMode = 0;
    std::uint8_t scanMethod = 0;
    std::uint8_t inputType = 0;
    int maxLength = 0;
    std::uint8_t minLength = 0;
    int symbologyMask = -1;
    int scanParam = 0;
    std::string lengthLimits;  // "min:max" as the record gives it
    std::string param;
    bool keep = false;  // the record wrote param with a leading "#"
    QString minValue;
    QString maxValue;
    std::string value;
    std::string valueDefinition;
    std::string committedValue;
    std::string completionHint;  // names of hint controls
    std::string secondHint;
    std::uint8_t hintAttribute = 0;  // the record's byte after the second hint
    std::uint8_t compareRole = 0;
    std::string formatSpec;
    std::string formatKey;
    int formatKind = 1;
    std::string extraText;  // the record's 2048-byte text before the option flags
    std::uint8_t optionFlags = 0;
    std::string lastText;  // the record's text before disabled and hidden
    std::uint8_t lastAttribute = 0;
    int codeType = 0;
    bool validated = false;
    bool ng = false;                         // a one-shot rejection set by the "ng" action
    bool scannedText = false;                // the text came from a scan, not from typing
    std::vector<CControlComment*> comments;  // comments bound to this input
    std::vector<CControl*> pictureTargets;
    CButtonFunc* funcButton = nullptr;
    void* scriptObject = nullptr;
    inputrules::CharClasses charClasses = {};  // digits, ASCII, any character, half-width katakana
    std::uint8_t imeMode = 0;
    bool scanAllowed = false;

  private:
    void MakeEditor();
    void ApplyColours();
    void InsertText(const QString& text);
    void Backspace();
    bool HasSelection() const;
    bool AllSelected() const;
    void BlockScanning();
    void AllowScanning();
    bool RunEvent(int event);
    bool DateChecks();
    bool DateGroupChecks();
    bool FillGroup(const std::vector<inputrules::Element>& elements, bool hibc);
    void MakeFuncButton();
    // The caret options while focused (wide, not blinking) and their undoing.
    void ApplyCaret();
    // The focus record the input method is given when this input gains or loses the focus.
    _FocusData FocusData(bool gained) const;
    void RestoreCaret();
    // A date of eight digits written in the field's date type; other texts stay as they are.
    std::string InDateType(const std::string& text) const;
    // Tells the operator why the entry was refused (onerror, else the status bar).
    void SayRefused();

    QLineEdit* line_ = nullptr;
    QPlainTextEdit* lines_ = nullptr;
    bool focused_ = false;
    std::string lastFailedCheck_;  // the text that last failed its check digit
    int failedRepeats_ = 0;
    Refusal refusal_ = Refusal::kNone;
    bool saidRefusal_ = false;  // the status bar tells this field's refusal
    std::uint32_t fore_ = 0, back_ = 0;
    int caretWidth_ = 0;       // the wide caret's width: the font's character width
    int savedFlashTime_ = -1;  // the caret blink time before a non-blinking caret; -1 none
    CaretStyle* caretStyle_ = nullptr;
};
