#include "shell/tovikbrowserapp.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/folders.h"
#include "platform/singleinstance.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikconfig.h"
#include "shell/tovikshellparts.h"
#include "shell/tovtrace.h"

int CTovikBrowserApp::InitInstance(const std::vector<std::string>& arguments) {
    {
        // The window opens the trace; a missing file name is refused before anything starts.
        std::vector<std::string> rest = arguments;
        std::string path;
        if (tovtrace::TakeOption(rest, &path) == tovtrace::Option::Missing) {
            std::fprintf(stderr, "TovikBrowser: --trace needs a file name (--trace FILE)\n");
            return kFailed;
        }
    }
    MemoryStatus memory;
    ReadSystemMemory(&memory);

    // Left over from a self-update.
    const std::string leftover = platform::ProgramFolder() + "1.bat";
    std::remove(leftover.c_str());

    const QString title = QStringLiteral("TovikBrowser");
    platform::SingleInstance instance;
    switch (instance.Acquire()) {
        case platform::SingleInstance::Result::First:
            break;
        case platform::SingleInstance::Result::ActivatedOther:
            return kActivatedOther;
        case platform::SingleInstance::Result::OtherWithoutWindow:
            QMessageBox::critical(nullptr, title, QStringLiteral("A instance already running"));
            return kOtherWithoutWindow;
        case platform::SingleInstance::Result::LockError:
            QMessageBox::critical(nullptr, title, QStringLiteral("Initial mutex error!"));
            return kFailed;
    }

    CTovikShellParts parts;
    CTovikBrowserDlg::Options options;
    options.arguments = arguments;
    options.parts = &parts;
    CTovikBrowserDlg dialog(std::move(options));
    parts.SetWindow(&dialog);
    instance.ServeActivation([&dialog] {
        if (dialog.isMinimized()) dialog.showMaximized();
        dialog.raise();
        dialog.activateWindow();
    });
    dialog.OnInitDialog();
    QApplication::exec();
    return dialog.ExitCode();
}
