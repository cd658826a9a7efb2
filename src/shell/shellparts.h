#pragma once
// The pieces of the program that the main window starts, drives and stops but that live
// elsewhere (local database, print support, Bluetooth, page engine, server link, task bar, soft
// input panel, control pools, batch mode, message texts) and the private messages they handle.
// Each hook does nothing until its subsystem supplies an override.

#include <QString>
#include <cstdint>
#include <string>

#include "platform/messages.h"

class QWidget;

class ShellParts {
  public:
    virtual ~ShellParts() = default;

    // Start-up, in the order the start-up worker calls them; a non-zero result ends start-up.
    virtual std::uint32_t CreateServerLink() { return 0; }
    virtual void OpenDatabase() {}
    virtual void PreparePrintSupport() {}
    virtual std::uint32_t InitServerLink() { return 0; }
    virtual std::uint32_t InitPageEngine() { return 0; }
    virtual std::uint32_t StartBluetooth() { return 0; }
    // Window thread, start-up step 4.
    virtual void CreateTaskBar(QWidget* /*mainWindow*/) {}
    virtual void CreateSoftInputPanel(QWidget* /*mainWindow*/) {}
    virtual std::uint32_t FillControlPools() { return 0; }
    // After the network is up (`batch`: working from the cache only).
    virtual void PrepareServerLink(bool /*batch*/) {}
    // Window thread, start-up step 5.
    virtual void StartHotKeys() {}

    // Session thread. A start page named on the command line ("file://..."): true when it is being
    // opened, so the session goes no further.
    virtual bool OpenStartPage(const std::string& /*address*/) { return false; }
    virtual void ConnectServerLink(const std::string& /*address*/, int /*port*/) {}
    virtual bool HasInterruptedBatch() { return false; }
    virtual void ResumeBatch() {}
    // `keepFailedRequest`: the request that just failed is stored as the first record.
    virtual void StartBatchMode(bool /*keepFailedRequest*/ = false) {}

    // Window thread: the device's shell reported a resume (the configuration is already reloaded):
    // reconnect, then the resume page or the start page.
    virtual void OnShellResume() {}

    // Shutdown, in the order the main window calls them.
    virtual void StopResumeWorker() {}
    virtual void CloseBatch() {}
    virtual void CloseDatabase() {}
    virtual void DeleteServerLink() {}
    virtual void ReleaseCurrentPage() {}
    virtual void ReleasePageEngine() {}
    virtual void ReleaseControlFactory() {}
    virtual void EndFtpAndUpdate() {}
    virtual void StopBluetooth() {}
    virtual bool PageSwitchedTouchPanelOff() { return false; }
    virtual void ReleasePrintSupport() {}

    // Text of a result code for the user; until the message centre is here, the code itself.
    virtual QString MessageText(std::uint32_t code) {
        return QStringLiteral("0x") + QString::number(code, 16).toUpper();
    }

    // A key for the page on show (WM_KEYDOWN or WM_KEYUP with its virtual-key code): false swallows it.
    virtual bool OnPageKey(std::uint32_t /*message*/, std::uint32_t /*virtualKey*/, bool /*ctrlHeld*/) {
        return true;
    }

    // Private messages whose work belongs to the page engine, the controls, the dialogs and the
    // script host. Run on the window thread.
    virtual platform::LRESULT OnShowPage(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnRequestPage(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnFillPool(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnSettings(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnAbout(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnCommError(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnShowComboList(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnHidePickers(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnShowCheckList(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnCloseCheckList(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnForwardCheckList(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnButtonAction(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnRunAction(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnScriptCallback(platform::WPARAM, platform::LPARAM) { return 0; }
    virtual platform::LRESULT OnShowNoticePage(platform::WPARAM, platform::LPARAM) { return 0; }
};
