#pragma once
// A text whose content follows the value of an input field through a lookup: keys and texts come
// from two value lists of the page (or the keys from the page's comparison control).

#include <string>
#include <vector>

#include "controls/controltext.h"

class CControlComment : public CControlText {
    Q_OBJECT
  public:
    static constexpr int kMaxEntries = 500;
    static constexpr std::size_t kListNameBytes = 100;

    explicit CControlComment(QWidget* parent);

    // Binds the comment to its input and lists (once per page).
    void Attach(ControlPage* page) override;
    void Reset() override;

    // The i-th text of the bound text list; null when out of range or unbound.
    const char* TextAt(int index) const;
    // Shows the text whose key equals `value` exactly; keeps the previous text when none does.
    // True when a key matched.
    bool ShowTextFor(const std::string& value);

    int entryCount = 0;
    std::vector<const char*> keys;  // borrowed from the page's lists
    const ValueList* textList = nullptr;
    std::string keyListName;
    std::string textListName;
    std::string inputName;

  private:
    bool Bind(CControl* input);
};
