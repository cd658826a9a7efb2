#include <QApplication>
#include <string>
#include <vector>

#include "shell/tovikbrowserapp.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TovikBrowser"));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CTovikBrowserApp browser;
    return browser.InitInstance(arguments);
}
