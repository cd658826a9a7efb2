#include "controls/controlinput.h"

#include "page/pageaction.h"
#include "page/texthelpers.h"

CControlInput::CControlInput(QWidget* parent, int creationValue, int kindNumber)
    : CPendingWindow(parent, kindNumber), creation(creationValue) {}

void CControlInput::Reset() {
    CControl::Reset();
    inputMode = 0;
    scanMethod = 0;
    inputType = 0;
    maxLength = 0;
    minLength = 0;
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
}

void CControlInput::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    std::string computed;
    if (pageaction::ComputeValue(owner, valueDefinition, &computed)) {
        value = tovik::CopyText(computed, -1, kValueBytes + 1);
        if (inputType != 11) committedValue = value;  // a link input does not show its value
    }
}

void CControlInput::SetWindowText(std::string_view text) {
    value = tovik::CopyText(text, -1, kValueBytes + 1);
    committedValue = value;
}

bool CControlInput::ItemField(std::string_view field, std::string* text) const {
    if (field != "original") return false;
    *text = value;
    return true;
}

bool CControlInput::SetActionFlag(ActionFlag flag, bool on) {
    if (flag != ActionFlag::kNg) return false;
    ng = on;
    return true;
}
