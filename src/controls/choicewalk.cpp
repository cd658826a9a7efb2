/*
 * Moves focus through a group's members for an arrow key. At the group's ends, and only when
 * allowed, it hands Up and Down to the page's own focus movement.
 */
#include "controls/choicewalk.h"

#include <algorithm>

#include "page/tovikpage.h"
#include "platform/virtualkeys.h"

namespace choicewalk {

bool Walk(CTovikPage* page, CControl* self, const std::vector<CControl*>& members, std::uint32_t key,
          bool leaveAllowed) {
    using namespace platform;
    if (!page) return false;
    const bool back = key == VK_LEFT || key == VK_UP;
    const bool ahead = key == VK_RIGHT || key == VK_DOWN;
    if (!back && !ahead) return false;
    const auto it = std::find(members.begin(), members.end(), self);
    // The value is -1 when self is not a member. Neither step below then applies, so Left and
    // Right return false and Up and Down go straight to leaving the group.
    const long at = it == members.end() ? -1 : static_cast<long>(it - members.begin());
    const long count = static_cast<long>(members.size());
    if (at >= 0 && back && at > 0) {
        page->SetFocusTo(members[static_cast<std::size_t>(at - 1)]);
        return true;
    }
    if (at >= 0 && ahead && at + 1 < count) {
        page->SetFocusTo(members[static_cast<std::size_t>(at + 1)]);
        return true;
    }
    if (!leaveAllowed) return false;
    // True only when the page moved the focus off self, so Up at the page's first control counts
    // as no move.
    if (key == VK_UP) return page->MoveFocus(VK_UP, false) != self;
    if (key == VK_DOWN) return page->MoveFocus(VK_DOWN, true) != self;
    return false;
}

}  // namespace choicewalk
