/*
 * Holds a page's data operation, runs it once when the page attaches it, and puts data references
 * back into the page's texts and empty inputs. Attach skips the run when `done` is 1 or an action
 * has disabled it. Otherwise the data hooks carry out the operation. RefreshPage can be called
 * afterwards to show the results.
 */
#include "controls/controldataoperate.h"

#include "controls/controlinput.h"
#include "controls/controltext.h"
#include "controls/datahooks.h"
#include "page/pageaction.h"
#include "page/tovikpage.h"

CControlDataOperate::CControlDataOperate() : CControl(kKindDataOperate, nullptr) {}

void CControlDataOperate::Reset() {
    CControl::Reset();
    operation = done = 0;
    enabled = true;
    separator.clear();
    fileName.clear();
    keyNames.clear();
    keyValues.clear();
    resultNames.clear();
    targets.clear();
    extra.clear();
    columnCount = rowCount = keyCount = resultCount = 0;
    keyColumns = {};
    resultColumns = {};
    fileText.clear();
    cells.clear();
    loaded = false;
    targetList.clear();
}

void CControlDataOperate::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    // `done` equal to 1 means the operation ran on this page already. A second Attach does not run
    // it again.
    if (done == 1 || !enabled) return;
    DataHooks::Get().RunOperation(this, owner);
}

void CControlDataOperate::RefreshPage(ControlPage* owner) {
    auto* page = dynamic_cast<CTovikPage*>(owner);
    if (!page) return;
    for (CControl* control : page->texts) {
        auto* text = dynamic_cast<CControlText*>(control);
        // The first character of the value text is dropped and the rest must start with
        // "dataoperate:" or "file:". For example "=file:stock" gives the reference "file:stock",
        // which is resolved as "=file:stock". A text whose reference resolves to empty keeps its
        // caption.
        if (!text || text->valueText.size() < 2) continue;
        const std::string reference = text->valueText.substr(1);
        if (reference.rfind("dataoperate:", 0) != 0 && reference.rfind("file:", 0) != 0) continue;
        const std::string value = pageaction::ResolveOnPage(page, "=" + reference);
        if (value.empty()) continue;
        text->SetCaption(value);
        text->Refresh();
    }
    for (CControl* input : page->inputs) {
        const std::string definition = input->ValueDefinition();
        // Only inputs whose value definition starts with '=' and whose window text is still empty
        // are filled, so a value the user already typed is kept.
        if (definition.empty() || definition.front() != '=' || !input->WindowText().empty()) continue;
        const std::string value = pageaction::ResolveOnPage(page, definition);
        if (!value.empty()) input->SetWindowText(value);
    }
}
