#include <QApplication>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/tovikbrowserapp.h"
#include "shell/tovikconfig.h"

namespace {

// The first word before "-arg" that looks like an option and is none of ours nor one of Qt's;
// empty when there is none. Values of options that take one are skipped, whatever they hold.
std::string UnknownOption(const std::vector<std::string>& arguments) {
    struct Known {
        const char* name;
        bool value;
        bool qt = false;  // Qt takes "--name" as well
    };
    static const Known kKnown[] = {
        // The browser's own (the terminal's options match as the settings read them: "-port=80" too).
        {"-ip", true},
        {"-port", true},
        {"-gid", true},
        {"-page", true},
        {"--trace", true},
        // What QApplication takes from the command line.
        {"-platform", true, true},
        {"-platformpluginpath", true, true},
        {"-platformtheme", true, true},
        {"-plugin", true, true},
        {"-qwindowgeometry", true, true},
        {"-qwindowtitle", true, true},
        {"-qwindowicon", true, true},
        {"-display", true, true},
        {"-geometry", true, true},
        {"-title", true, true},
        {"-name", true, true},
        {"-style", true, true},
        {"-stylesheet", true, true},
        {"-session", true, true},
        {"-reverse", false, true},
        {"-widgetcount", false, true},
        {"-nograb", false, true},
        {"-dograb", false, true},
        {"-sync", false, true},
        {"-qmljsdebugger", false, true}};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "-arg") break;  // the rest is its text
        if (word.size() < 2 || word[0] != '-') continue;
        const Known* found = nullptr;
        bool attached = false;  // the value follows in the same word
        for (const Known& known : kKnown) {
            for (const std::string& name : {std::string(known.name), "-" + std::string(known.name)}) {
                if (name[1] == '-' && !known.qt && name != "--trace") continue;
                if (word.compare(0, name.size(), name) != 0) continue;
                if (word.size() == name.size()) {
                    found = &known;
                } else if (!std::isalnum(static_cast<unsigned char>(word[name.size()]))) {
                    found = &known;
                    attached = true;
                }
            }
            if (found) break;
        }
        if (!found) return word;
        // The trace takes no value that starts with "-" (the option is then without one).
        const bool takesNext = i + 1 < arguments.size() && (std::strcmp(found->name, "--trace") != 0 ||
                                                            arguments[i + 1].rfind('-', 0) != 0);
        if (found->value && !attached && takesNext) ++i;
    }
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help, unknown options and unusable option values are answered before any window or display
    // is needed.
    {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        std::string output;
        const int code = CTovikBrowserApp::CheckArguments(arguments, &output);
        if (code >= 0) {
            std::fputs(output.c_str(), code == 0 ? stdout : stderr);
            return code;
        }
        const std::string unknown = UnknownOption(arguments);
        if (!unknown.empty()) {
            std::fprintf(stderr, "TovikBrowser: unknown option %s\n%s", unknown.c_str(),
                         CommandLineUsage().c_str());
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TovikBrowser"));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CTovikBrowserApp browser;
    return browser.InitInstance(arguments);
}
