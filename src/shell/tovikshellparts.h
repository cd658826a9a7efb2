#pragma once
// The subsystems that exist so far, plugged into the main window's hooks.

#include "shell/shellparts.h"

class CTovikBrowserDlg;

class CTovikShellParts : public ShellParts {
  public:
    void SetWindow(CTovikBrowserDlg* window) { window_ = window; }

    std::uint32_t FillControlPools() override;
    platform::LRESULT OnFillPool(platform::WPARAM kind, platform::LPARAM argument) override;
    void ReleaseControlFactory() override;
    QString MessageText(std::uint32_t code) override;

  private:
    CTovikBrowserDlg* window_ = nullptr;
};
