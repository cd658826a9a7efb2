#include "script/scriptpagehooks.h"

#include "script/jsrequest.h"
#include "script/scripthost.h"

void ScriptPageHooks::RunScriptFile(CTovikPage* page, const std::string& file) {
    scripthost::RunScriptFile(page, file);
}

void ScriptPageHooks::ScriptPageLoad(bool begin) {
    if (scripthost::Running()) JSRequest_PageLoad(begin);
}

void ScriptPageHooks::DropScript(CTovikPage* page) {
    scripthost::DropPageRealm(page);
}
