#include "controls/scanreport.h"

namespace scanreport {

// The input field fills this in; until then no control is ready for a scan.
bool Deliver(const std::string&, std::uint32_t) { return false; }

}  // namespace scanreport
