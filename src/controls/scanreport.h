#pragma once
// One decoded barcode or RFID read on its way into the page, whatever brought it (the device
// library's reader, a keyboard-wedge scanner, the developer's scan): the input that has the focus,
// or the "ScanFormat" distribution, takes it. Window thread only.

#include <cstdint>
#include <string>

namespace scanreport {

// `data` in the program code page; `symbology` the reader's symbology flags (0 when unknown).
// True when a control took the scan; false when no input was ready for it.
bool Deliver(const std::string& data, std::uint32_t symbology);

}  // namespace scanreport
