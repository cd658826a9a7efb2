#include "shell/tovikbrowserapp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/folders.h"
#include "platform/singleinstance.h"
#include "script/scripthost.h"
#include "shell/tovikbrowserdlg.h"
#include "shell/tovikconfig.h"
#include "shell/tovikshellparts.h"
#include "shell/tovtrace.h"

namespace {

// SIGTERM, SIGHUP and SIGINT become a byte on a pipe that the window thread watches, so the
// program closes in order (settings saved, shutdown logged) instead of dying where it stands.
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    // A script that never ends would keep the window thread from reading the pipe.
    scripthost::NoteTermination();
    if (g_signalPipe[1] >= 0) {
        const char byte = 1;
        (void)::write(g_signalPipe[1], &byte, 1);
    }
    errno = saved;
}

class TerminationSignals {
  public:
    explicit TerminationSignals(CTovikBrowserDlg& window) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&window] {
            char bytes[16];
            while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            window.RequestTermination();
        });
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
    }
    ~TerminationSignals() {
        // From here on a signal ends the process as it would by default.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
        notifier_.reset();
        for (int& fd : g_signalPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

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
    platform::SingleInstance instance(platform::SingleInstance::NameFor(platform::DataRoot()));
    switch (instance.Acquire()) {
        case platform::SingleInstance::Result::First:
            break;
        case platform::SingleInstance::Result::ActivatedOther:
            std::fprintf(stderr, "TovikBrowser is already running: its window was brought to the front.\n");
            return kActivatedOther;
        case platform::SingleInstance::Result::OtherWithoutWindow:
            std::fprintf(stderr, "TovikBrowser is already running, but its window did not answer.\n");
            QMessageBox::critical(nullptr, title, QStringLiteral("A instance already running"));
            return kOtherWithoutWindow;
        case platform::SingleInstance::Result::LockError:
            std::fprintf(stderr, "TovikBrowser: cannot open the single-instance lock %s\n",
                         instance.LockPath().c_str());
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
    TerminationSignals termination(dialog);
    dialog.OnInitDialog();
    QApplication::exec();
    // Back at the entry, out of every handler and dialog: a termination closes in order here.
    if (dialog.TerminationRequested()) dialog.FinishTermination();
    return dialog.ExitCode();
}

int CTovikBrowserApp::CheckArguments(const std::vector<std::string>& arguments, std::string* output) {
    std::string line;
    bool inArg = false;  // everything after "-arg" is its text
    for (const std::string& argument : arguments) {
        inArg = inArg || argument == "-arg";
        if (!inArg && (argument == "--help" || argument == "-help" || argument == "-h" || argument == "-?")) {
            *output = CommandLineUsage();
            return 0;
        }
        line += (line.empty() ? "" : " ") + argument;
    }
    const std::string problem = CheckCommandLine(line);
    if (problem.empty()) return -1;
    *output = "TovikBrowser: " + problem + "\n" + "Run TovikBrowser --help for the options.\n";
    return 2;
}
