#pragma once
// The subsystems that exist so far, plugged into the main window's hooks.

#include <functional>
#include <memory>

#include "shell/shellparts.h"

class CTovikBrowserDlg;
class QDialog;
class PageHooks;
class ServerCommunication;

class CTovikShellParts : public ShellParts {
  public:
    CTovikShellParts();
    ~CTovikShellParts() override;

    void SetWindow(CTovikBrowserDlg* window) { window_ = window; }

    // Runs a modal dialog of ours (settings menu and its dialogs, error dialog, About) and returns
    // its result; tests answer them here. Empty: the dialog runs modally on screen. The dialog is
    // prepared (texts, buttons, focus) before this is called.
    std::function<int(QDialog& dialog)> runDialog;

    std::uint32_t InitPageEngine() override;
    std::uint32_t FillControlPools() override;
    platform::LRESULT OnFillPool(platform::WPARAM kind, platform::LPARAM argument) override;
    bool OpenStartPage(const std::string& address) override;
    platform::LRESULT OnShowPage(platform::WPARAM, platform::LPARAM page) override;
    bool OnPageKey(std::uint32_t message, std::uint32_t virtualKey, bool ctrlHeld) override;
    void ReleaseCurrentPage() override;
    void ReleasePageEngine() override;
    void ReleaseControlFactory() override;
    QString MessageText(std::uint32_t code) override;

    // The page-server link: made and started at start-up, pointed at the server by the session,
    // stopped at shutdown. Page requests go through it and come back as UM_SHOW_PAGE.
    std::uint32_t CreateServerLink() override;
    std::uint32_t InitServerLink() override;
    void ConnectServerLink(const std::string& address, int port) override;
    void DeleteServerLink() override;
    platform::LRESULT OnRequestPage(platform::WPARAM wParam, platform::LPARAM text) override;

  private:
    void SubmitRequest(int attemptsLeft);

    std::unique_ptr<ServerCommunication> link_;
    std::string request_;  // the request address without the system variables (resent by wParam 0)
    std::string sending_;  // the whole text of the request being handed to the link
    CTovikBrowserDlg* window_ = nullptr;
    std::unique_ptr<PageHooks> pageHooks_;
};
