#pragma once
// A short word to the operator in the status bar: why an entry or a scan was refused. It stands
// until the operator moves on (Clear) or the bar is used for something else, and gives back what
// the bar showed before it. Window thread only.

#include <QString>

namespace statusnotice {

// Shows `text` in the status bar (nothing happens before the bar exists).
void Show(const QString& text);
// Takes the notice away when it still stands, giving the bar back as it was.
void Clear();
// The notice standing in the bar, or empty.
QString Current();

}  // namespace statusnotice
