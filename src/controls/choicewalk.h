#pragma once
// The arrow-key walk through a group of check boxes or radio buttons, shared by both kinds.

#include <cstdint>
#include <vector>

class CControl;
class CTovikPage;

namespace choicewalk {

// Moves the page focus from `self` for arrow `key` within `members` (the group's enabled, visible
// members in page order): Left and Up to the previous member, Right and Down to the next. Up on
// the first member and Down on the last leave the group for the previous or next control when
// `leaveAllowed`; any other arrow without a member in its direction stays. True when it moved.
bool Walk(CTovikPage* page, CControl* self, const std::vector<CControl*>& members, std::uint32_t key,
          bool leaveAllowed);

}  // namespace choicewalk
