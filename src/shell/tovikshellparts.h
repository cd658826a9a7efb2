#pragma once
// The subsystems that exist so far, plugged into the main window's hooks.

#include <memory>

#include "shell/shellparts.h"

class CTovikBrowserDlg;
class PageHooks;

class CTovikShellParts : public ShellParts {
  public:
    CTovikShellParts();
    ~CTovikShellParts() override;

    void SetWindow(CTovikBrowserDlg* window) { window_ = window; }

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

  private:
    CTovikBrowserDlg* window_ = nullptr;
    std::unique_ptr<PageHooks> pageHooks_;
};
