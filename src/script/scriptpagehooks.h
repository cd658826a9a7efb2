#pragma once
// The page engine's script steps served by the script host. The program's page hooks derive from
// this; tests install it (or a subclass) directly.

#include <string>

#include "page/pagehooks.h"

class ScriptPageHooks : public PageHooks {
  public:
    void RunScriptFile(CTovikPage* page, const std::string& file) override;
    void ScriptPageLoad(bool begin) override;
    void DropScript(CTovikPage* page) override;
    void ReleaseScriptObject(CControl* control) override;
};
