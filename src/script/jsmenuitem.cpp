/*
 * Lets a script read and change one menu entry through an Item object, which holds the menu in
 * control and the entry's slot in index. entryOf checks that slot against the menu's current entry
 * count and fixed capacity on every access. An item whose entry is gone therefore reads nothing,
 * and its writes fall back to kStore. Each handled write refreshes only that entry in the menu.
 */
#include "script/jsmenuitem.h"

#include "controls/controlmenu.h"
#include "script/jsengine.h"

namespace jsclasses {

namespace {

// The entry the item stands for, while its index is inside the menu's entries.
CControlMenu::Entry* entryOf(JSMenuItem* self, CControlMenu** menuOut) {
    // menuOut is set only when an entry is returned. Callers start it at nullptr and use it only
    // after a non-null result.
    auto* menu = self && self->control ? dynamic_cast<CControlMenu*>(self->control) : nullptr;
    if (!menu || self->index < 0 || self->index >= menu->entryCount ||
        self->index >= CControlMenu::kMaxEntries)
        return nullptr;
    *menuOut = menu;
    return &menu->entries[static_cast<std::size_t>(self->index)];
}

const JSClass kJSClass = {"Item", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr, nullptr};

const JSFunctionSpec kMethods[] = {JS_FS_END};

const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSMenuItem, "value", 0),
    TOVIK_PROPERTY(JSMenuItem, "visible", 3),
    TOVIK_PROPERTY(JSMenuItem, "disable", 4),
    TOVIK_PROPERTY(JSMenuItem, "url", 11),
    JS_PS_END,
};

}  // namespace

const ScriptClass JSMenuItem::kClass = {"Item", &kJSClass, kMethods, kProperties, kListMenuItem};

bool JSMenuItem::Read(JSContext* cx, JSMenuItem* self, int id, JS::MutableHandleValue value) {
    CControlMenu* menu = nullptr;
    CControlMenu::Entry* entry = entryOf(self, &menu);
    if (!entry) return false;
    switch (id) {
        case 0:
            value.setString(jsengine::WideToString(cx, entry->text.toStdU16String()));
            return true;
        case 3:
            // Any hidden value other than 1 reads as visible, while disable is true only for
            // exactly 1.
            value.setBoolean(entry->hidden != 1);
            return true;
        case 4:
            value.setBoolean(entry->disabled == 1);
            return true;
        case 11:
            value.setString(jsengine::NarrowToString(cx, entry->url));
            return true;
        default:
            return false;
    }
}

Written JSMenuItem::Write(JSContext* cx, JSMenuItem* self, int id, JS::HandleValue value) {
    CControlMenu* menu = nullptr;
    CControlMenu::Entry* entry = entryOf(self, &menu);
    if (!entry) return Written::kStore;
    switch (id) {
        case 0:
            // The conversion is given kTextChars as its limit for the entry's text.
            entry->text =
                QString::fromStdU16String(jsengine::ValueToWide(cx, value, CControlMenu::kTextChars));
            break;
        case 3:
            // A non-boolean value leaves the flag unchanged but still counts as handled and
            // refreshes the entry.
            if (value.isBoolean()) entry->hidden = value.toBoolean() ? 0 : 1;
            break;
        case 4:
            if (value.isBoolean()) entry->disabled = value.toBoolean() ? 1 : 0;
            break;
        case 11:
            entry->url = jsengine::ValueToNarrow(cx, value, CControlMenu::kUrlBytes);
            break;
        default:
            // Unknown ids return kStore without refreshing the menu.
            return Written::kStore;
    }
    menu->RefreshEntry(self->index);
    return Written::kHandled;
}

}  // namespace jsclasses
