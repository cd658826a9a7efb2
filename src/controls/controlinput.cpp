#include "controls/controlinput.h"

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
    comments.clear();
    pictureTargets.clear();
    scriptObject = nullptr;
    charClasses = {};
    imeMode = 0;
    scanAllowed = false;
}
