#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/tovikbrowserapp.h"

int main(int argc, char* argv[]) {
    // Help and unusable option values are answered before any window or display is needed.
    {
        std::string output;
        const int code =
            CTovikBrowserApp::CheckArguments(std::vector<std::string>(argv + 1, argv + argc), &output);
        if (code >= 0) {
            std::fputs(output.c_str(), code == 0 ? stdout : stderr);
            return code;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TovikBrowser"));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CTovikBrowserApp browser;
    return browser.InitInstance(arguments);
}
