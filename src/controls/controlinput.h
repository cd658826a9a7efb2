#pragma once
// Input field of a page: the fields its page record gives and the creation value it is made with.
// Editing, validation and scanning are not built yet; the field stays hidden.

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/pendingwindow.h"

class CControlComment;

class CControlInput : public CPendingWindow {
    Q_OBJECT
  public:
    static constexpr std::size_t kParamBytes = 100;
    static constexpr std::size_t kRangeChars = 100;
    static constexpr std::size_t kValueBytes = 2048;
    static constexpr std::size_t kFormatSpecBytes = 100;
    static constexpr std::size_t kFormatKeyBytes = 16;

    // `creation`: high byte 1 = several lines; low byte bits 0..1 alignment, bits 4..7 input type.
    CControlInput(QWidget* parent, int creation, int kind = kKindInput);

    void Reset() override;
    bool AsksForFocus() const override { return (lastAttribute & 2) != 0; }
    std::uint8_t InputType() const override { return inputType; }
    std::uint8_t InputMode() const override { return inputMode; }
    // A value definition that is a reference or an expression is computed on the page (window thread).
    void Attach(ControlPage* page) override;
    // Until editing is built, the text is the committed value and nothing is pending.
    std::string WindowText() const override { return committedValue; }
    void SetWindowText(std::string_view text) override;
    std::string GroupName() const override { return param; }
    bool Keep() const override { return keep; }
    bool ItemField(std::string_view field, std::string* text) const override;
    std::string ValueDefinition() const override { return valueDefinition; }
    bool CheckPassed() const override { return validated; }
    bool SetActionFlag(ActionFlag flag, bool on) override;

    bool MultiLine() const { return (creation >> 8) == 1; }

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
    bool ng = false;                         // set by the "ng" action; its effect belongs to validation
    std::vector<CControlComment*> comments;  // comments bound to this input
    std::vector<CControl*> pictureTargets;
    QWidget* funcButton = nullptr;
    void* scriptObject = nullptr;
    std::array<bool, 4> charClasses = {};  // digits, ASCII, any character, half-width katakana
    std::uint8_t imeMode = 0;
    bool scanAllowed = false;
};
