/*
 * Reset returns a comparison control to its empty state: no rules, checks, columns, texts or
 * linked controls.
 */
#include "controls/controlcompare.h"

CControlCompare::CControlCompare() : CControl(kKindCompare, nullptr) {}

void CControlCompare::Reset() {
    CControl::Reset();
    startTexts.clear();
    sumTexts.clear();
    detailTexts.clear();
    mode = 0;
    startOffset = startTotal = 0;
    unused[0] = unused[1] = 0;
    displayMode = 0;
    separator.clear();
    commitTarget.clear();
    finalSubPage.clear();
    ruleCount = 0;
    // All five rule slots are reset, not just the first `ruleCount`, so nothing of an earlier
    // page's rules survives in the slots beyond the count.
    for (Rule& rule : rules) rule = Rule();
    startText.clear();
    sumText.clear();
    detailText.clear();
}
