#pragma once
// Process entry: the single instance, then the main window until it closes.

#include <string>
#include <vector>

class CTovikBrowserApp {
  public:
    enum ExitCode : int { kOk = 0, kFailed = -1, kActivatedOther = -2, kOtherWithoutWindow = -3 };

    // Call with the QApplication already made; returns the process exit code.
    int InitInstance(const std::vector<std::string>& arguments);
};
