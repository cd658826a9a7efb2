#include "controls/controldataset.h"

CControlDataset::CControlDataset() : CControl(kKindDataSet, nullptr) {}

void CControlDataset::Reset() {
    CControl::Reset();
    itemCount = 0;
    items.clear();
    setName.clear();
    separator.clear();
    text.clear();
}
