/*
 * Holds a print job's fields; Reset empties or zeroes each of them and forgets the page that
 * started the last job.
 */
#include "controls/controlprint.h"

CControlPrint::CControlPrint() : CControl(kKindPrint, nullptr) {}

void CControlPrint::Reset() {
    CControl::Reset();
    jobPage = nullptr;
    done = printerType = connection = printerOption = 0;
    address.clear();
    printData.clear();
    followUrl.clear();
    dataLength = 0;
    resultText.clear();
    reply.clear();
}
