/*
 * Connects the page engine's script steps to the script host: running a page's script file,
 * dropping its realm, passing page-load start and end to the request layer, and releasing a
 * control's wrapper.
 */
#include "script/scriptpagehooks.h"

#include <QCoreApplication>
#include <QThread>

#include "script/jscontrolpool.h"
#include "script/jsrequest.h"
#include "script/scripthost.h"

void ScriptPageHooks::RunScriptFile(CTovikPage* page, const std::string& file) {
    scripthost::RunScriptFile(page, file);
}

void ScriptPageHooks::ScriptPageLoad(bool begin) {
    // When the engine is not running, the request layer hears nothing about page loads.
    if (scripthost::Running()) JSRequest_PageLoad(begin);
}

void ScriptPageHooks::DropScript(CTovikPage* page) {
    scripthost::DropPageRealm(page);
}

void ScriptPageHooks::ReleaseScriptObject(CControl* control) {
    // Wrappers live on the window thread; a control released elsewhere was never looked up.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    jscontrolpool::Release(control);
}
