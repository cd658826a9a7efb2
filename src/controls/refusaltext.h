#pragma once
// What the operator reads when an entry, a group of check boxes or a scan is refused: the field's
// label as the page shows it and the rule the entry broke. Window thread.

#include <QString>

class CControl;
class CControlInput;

namespace refusaltext {

// The words a page shows for a control: the text just left of it on its row, else its caption,
// else its name.
QString Label(const CControl* control);
// Why the input's last check refused its text, with the field's rule.
QString ForInput(const CControlInput& input);
// A group of check boxes with fewer checked than its minimum.
QString ForGroup(const CControl* box, int minimum);
// A scan that the focused control does not take; `taker` is the field that would (may be null).
QString ForScan(const CControl* taker);

}  // namespace refusaltext
