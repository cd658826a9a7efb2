#include "controls/controldataoperate.h"

CControlDataOperate::CControlDataOperate() : CControl(kKindDataOperate, nullptr) {}

void CControlDataOperate::Reset() {
    CControl::Reset();
    operation = done = 0;
    enabled = true;
    separator.clear();
    fileName.clear();
    keyNames.clear();
    keyValues.clear();
    resultNames.clear();
    targets.clear();
    extra.clear();
    columnCount = rowCount = keyCount = resultCount = 0;
    keyColumns = {};
    resultColumns = {};
    fileText.clear();
    cells.clear();
}
