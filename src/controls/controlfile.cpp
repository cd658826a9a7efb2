/*
 * Reset clears a file control's transfer settings, names and linked page controls back to their
 * empty values.
 */
#include "controls/controlfile.h"

CControlFile::CControlFile() : CControl(kKindFile, nullptr) {}

void CControlFile::Reset() {
    CControl::Reset();
    scriptWrapper = nullptr;
    finishTarget = nullptr;
    finishFunction.clear();
    mode = option = 0;
    firstText.clear();
    fileName.clear();
    source.clear();
    localPath.clear();
    linkedInput = nullptr;
    pageImages.clear();
    pageButtons.clear();
}
