#pragma once
// The PC device's input method and its stand-in for a scanner, behind seams that tests replace.

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace perix {

class InputMethodPort {
  public:
    virtual ~InputMethodPort() = default;
    // Native full-width input on for the window: the input method's window shows.
    virtual void Open(QWidget* window) = 0;
    // Direct (Latin) input for the window; a composition under way is dropped.
    virtual void Close(QWidget* window) = 0;
};

// Qt's input method.
std::unique_ptr<InputMethodPort> MakeQtInputMethod();

// The window that has the keyboard focus, if any.
QWidget* FocusWindow();

// Asks for a code as a scanner would read it; false when the operator cancels.
using ScanPrompt = std::function<bool(QWidget* parent, std::string* code)>;

// A small box with one line for the code.
bool AskScanCode(QWidget* parent, std::string* code);

}  // namespace perix
