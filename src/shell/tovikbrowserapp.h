#pragma once
// Process entry: the single instance, then the main window until it closes.

#include <string>
#include <vector>

class CTovikBrowserApp {
  public:
    enum ExitCode : int { kOk = 0, kFailed = -1, kActivatedOther = -2, kOtherWithoutWindow = -3 };

    // Call with the QApplication already made; returns the process exit code.
    int InitInstance(const std::vector<std::string>& arguments);

    // Before anything else runs (no window, no display needed): -1 when the program may start;
    // otherwise the exit code, with `output` to print: the options for --help (0), or a sentence
    // naming the option whose value is unusable (2).
    static int CheckArguments(const std::vector<std::string>& arguments, std::string* output);
};
