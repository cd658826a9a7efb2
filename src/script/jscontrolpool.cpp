/*
 * Keeps a fixed set of script wrappers per class list, all owned by one static Pool, and binds
 * them to controls on demand. Fill builds the wrappers and gives each menu its items out of the
 * menu-item list. Acquire returns the wrapper already bound to a control, or binds a free one and
 * records it in the bound map. Release unbinds it, clearing its listeners and script object, and
 * queues it at the back of its free list. Install makes one prototype per class on the engine
 * global. Trace reports those prototypes and every wrapper's object to the collector, and Destroy
 * detaches each object before deleting the wrappers.
 */
#include "script/jscontrolpool.h"

#include <js/Object.h>

#include <js/PropertyAndElement.h>
#include <js/TracingAPI.h>

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <deque>
#include <memory>
#include <unordered_map>

#include "page/control.h"
#include "script/jsbutton.h"
#include "script/jscheckbox.h"
#include "script/jscombobox.h"
#include "script/jsengine.h"
#include "script/jshint.h"
#include "script/jsinput.h"
#include "script/jsmenu.h"
#include "script/jsmenuitem.h"
#include "script/jsoption.h"
#include "script/jsradio.h"
#include "script/jstext.h"

using jsclasses::JSWrapper;
using jsclasses::PoolList;

namespace jscontrolpool {

namespace {

// filled gates Acquire; free holds the unbound wrappers of each list; bound maps a control to its
// wrapper; prototypes is indexed by list, like kClasses.
struct Pool {
    bool filled = false;
    std::vector<std::unique_ptr<JSWrapper>> all;  // owns every wrapper
    std::array<std::deque<JSWrapper*>, jsclasses::kListCount> free;
    std::unordered_map<const CControl*, JSWrapper*> bound;
    std::array<JS::Heap<JSObject*>, jsclasses::kListCount> prototypes;
};

// A function-local static, made on first use and shared by every call in this file.
Pool& pool() {
    static Pool p;
    return p;
}

// Indexed by PoolList: Install pairs kClasses[list] with prototypes[list], and Prototype(list)
// reads it back, so this order must follow the list numbering.
const jsclasses::ScriptClass* const kClasses[jsclasses::kListCount] = {
    &jsclasses::JSText::kClass,     &jsclasses::JSButton::kClass, &jsclasses::JSInput::kClass,
    &jsclasses::JSHint::kClass,     &jsclasses::JSMenu::kClass,   &jsclasses::JSMenuItem::kClass,
    &jsclasses::JSRadio::kClass,    &jsclasses::JSOption::kClass, &jsclasses::JSCheckbox::kClass,
    &jsclasses::JSCombobox::kClass,
};

// The list of a control kind; false for kinds without a script class.
bool listOf(int kind, PoolList* list) {
    // Menu items and options have no control kind here; their wrappers are reached only through a
    // menu's items and a radio's option.
    switch (kind) {
        case kKindText:
            *list = jsclasses::kListText;
            return true;
        case kKindButton:
            *list = jsclasses::kListButton;
            return true;
        case kKindInput:
            *list = jsclasses::kListInput;
            return true;
        case kKindHint:
            *list = jsclasses::kListHint;
            return true;
        case kKindMenu:
            *list = jsclasses::kListMenu;
            return true;
        case kKindRadio:
            *list = jsclasses::kListRadio;
            return true;
        case kKindCheckBox:
            *list = jsclasses::kListCheckbox;
            return true;
        case kKindComboBox:
            *list = jsclasses::kListCombobox;
            return true;
        default:
            return false;
    }
}

// The new wrapper is owned by all until Destroy but sits in no free list; the caller places it. An
// unknown list adds nothing and gives null.
JSWrapper* make(PoolList list) {
    std::unique_ptr<JSWrapper> wrapper;
    switch (list) {
        case jsclasses::kListText:
            wrapper = std::make_unique<jsclasses::JSText>();
            break;
        case jsclasses::kListButton:
            wrapper = std::make_unique<jsclasses::JSButton>();
            break;
        case jsclasses::kListInput:
            wrapper = std::make_unique<jsclasses::JSInput>();
            break;
        case jsclasses::kListHint:
            wrapper = std::make_unique<jsclasses::JSHint>();
            break;
        case jsclasses::kListMenu:
            wrapper = std::make_unique<jsclasses::JSMenu>();
            break;
        case jsclasses::kListMenuItem:
            wrapper = std::make_unique<jsclasses::JSMenuItem>();
            break;
        case jsclasses::kListRadio:
            wrapper = std::make_unique<jsclasses::JSRadio>();
            break;
        case jsclasses::kListOption:
            wrapper = std::make_unique<jsclasses::JSOption>();
            break;
        case jsclasses::kListCheckbox:
            wrapper = std::make_unique<jsclasses::JSCheckbox>();
            break;
        case jsclasses::kListCombobox:
            wrapper = std::make_unique<jsclasses::JSCombobox>();
            break;
        default:
            return nullptr;
    }
    pool().all.push_back(std::move(wrapper));
    return pool().all.back().get();
}

// The script object goes with the binding: the next page gets a fresh one (nothing a page added
// to it is seen by another), and a page that kept the old one holds an object that reaches nothing.
void forgetObject(JS::Heap<JSObject*>& object) {
    if (!object) return;
    // The object no longer reaches the wrapper, and dropping the heap reference lets the collector
    // free it, since Trace only reports wrapper->object.
    JS::SetReservedSlot(object, jsclasses::kWrapperSlot, JS::UndefinedValue());
    jsclasses::ClearStored(object);
    object = nullptr;
}

// Forgets the control and everything a script left in the wrapper.
void unbind(JSWrapper* wrapper) {
    wrapper->control = nullptr;
    wrapper->ClearListeners();
    forgetObject(wrapper->object);
    // A menu's items stay with the menu and are never given back; they only lose their control,
    // index and object.
    if (auto* button = dynamic_cast<jsclasses::JSButton*>(wrapper)) button->inRequest = false;
    if (auto* menu = dynamic_cast<jsclasses::JSMenu*>(wrapper)) {
        for (jsclasses::JSMenuItem* item : menu->items) {
            if (!item) continue;
            item->control = nullptr;
            item->index = -1;
            forgetObject(item->object);
        }
    }
}

}  // namespace

void Fill() {
    Destroy();
    Pool& p = pool();
    // The 40 menu items cover 2 menus of 20 items, so the menu-item list is empty after Fill.
    const std::pair<PoolList, int> counts[] = {
        {jsclasses::kListText, 100},    {jsclasses::kListButton, 32}, {jsclasses::kListInput, 32},
        {jsclasses::kListHint, 32},     {jsclasses::kListMenu, 2},    {jsclasses::kListMenuItem, 40},
        {jsclasses::kListRadio, 32},    {jsclasses::kListOption, 32}, {jsclasses::kListCheckbox, 32},
        {jsclasses::kListCombobox, 32},
    };
    for (const auto& [list, count] : counts)
        for (int i = 0; i < count; ++i) p.free[list].push_back(make(list));
    // Each menu keeps its 20 items for its whole life.
    for (JSWrapper* wrapper : p.free[jsclasses::kListMenu]) {
        // The menu list holds only JSMenu objects made by make, so the static_cast holds.
        auto* menu = static_cast<jsclasses::JSMenu*>(wrapper);
        for (jsclasses::JSMenuItem*& item : menu->items)
            item = static_cast<jsclasses::JSMenuItem*>(Take(jsclasses::kListMenuItem));
    }
    // Set last, so Acquire refuses controls until every wrapper and menu item is in place.
    p.filled = true;
}

void Destroy() {
    Pool& p = pool();
    for (auto& wrapper : p.all) {
        // Clearing the slot first means a script object that outlives this call no longer points
        // at a wrapper about to be deleted. Listeners are not cleared; they go with the wrappers.
        if (wrapper->object)
            JS::SetReservedSlot(wrapper->object, jsclasses::kWrapperSlot, JS::UndefinedValue());
        wrapper->object = nullptr;
    }
    for (JS::Heap<JSObject*>& proto : p.prototypes) proto = nullptr;
    p.bound.clear();
    for (auto& list : p.free) list.clear();
    // Deleting the owners frees every wrapper, including check box and option wrappers made past
    // the Fill counts.
    p.all.clear();
    p.filled = false;
}

bool Filled() {
    return pool().filled;
}

bool Install(JSContext* cx, JS::HandleObject global, bool engineGlobal) {
    // Page globals get nothing here: they see the prototypes through the engine global.
    if (!engineGlobal) return true;
    Pool& p = pool();
    for (int list = 0; list < jsclasses::kListCount; ++list) {
        const jsclasses::ScriptClass& cls = *kClasses[list];
        JS::RootedObject proto(cx, JS_NewPlainObject(cx));
        if (!proto || !JS_DefineFunctions(cx, proto, cls.methods) ||
            !JS_DefineProperties(cx, proto, cls.properties))
            return false;
        // A failure returns false part-way, leaving the prototypes already made stored.
        if (!JS_DefineProperty(cx, global, cls.name, proto, JSPROP_READONLY | JSPROP_PERMANENT)) return false;
        p.prototypes[static_cast<std::size_t>(list)] = proto;
    }
    return true;
}

void Trace(JSTracer* trc) {
    Pool& p = pool();
    for (JS::Heap<JSObject*>& proto : p.prototypes) JS::TraceEdge(trc, &proto, "script class prototype");
    // Every wrapper is traced, bound or free, including those whose object is null.
    for (auto& wrapper : p.all) JS::TraceEdge(trc, &wrapper->object, "control script object");
}

JSObject* Prototype(PoolList list) {
    return list >= 0 && list < jsclasses::kListCount ? pool().prototypes[static_cast<std::size_t>(list)].get()
                                                     : nullptr;
}

JSWrapper* Take(PoolList list) {
    Pool& p = pool();
    // Wrappers are taken from the front and given back at the back, so a released wrapper is
    // reused after those already waiting.
    if (list < 0 || list >= jsclasses::kListCount || p.free[list].empty()) return nullptr;
    JSWrapper* wrapper = p.free[list].front();
    p.free[list].pop_front();
    return wrapper;
}

void GiveBack(JSWrapper* wrapper) {
    // The list comes from the wrapper's own class; nothing checks whether the wrapper is already
    // in the list.
    if (wrapper) pool().free[wrapper->scriptClass.list].push_back(wrapper);
}

int FreeCount(PoolList list) {
    return list >= 0 && list < jsclasses::kListCount ? static_cast<int>(pool().free[list].size()) : 0;
}

JSWrapper* Bound(const CControl* control) {
    Pool& p = pool();
    auto it = control ? p.bound.find(control) : p.bound.end();
    return it == p.bound.end() ? nullptr : it->second;
}

JSWrapper* Acquire(CControl* control) {
    Pool& p = pool();
    if (!control || !p.filled) return nullptr;
    if (JSWrapper* known = Bound(control)) return known;
    PoolList list;
    if (!listOf(control->kind, &list)) return nullptr;
    JSWrapper* wrapper = Take(list);
    // Check boxes are never refused: a page may hold many.
    if (!wrapper && list == jsclasses::kListCheckbox) wrapper = make(list);
    if (!wrapper) return nullptr;
    if (auto* radio = dynamic_cast<jsclasses::JSRadio*>(wrapper)) {
        JSWrapper* option = Take(jsclasses::kListOption);
        // Each radio needs an option wrapper, so an empty option list makes one. The option shares
        // the radio's control but is not entered in bound.
        if (!option) option = make(jsclasses::kListOption);
        radio->option = static_cast<jsclasses::JSOption*>(option);
        option->control = control;
    }
    wrapper->control = control;
    // Entered only once a wrapper is found, so a refused control leaves no entry.
    p.bound[control] = wrapper;
    return wrapper;
}

void Release(CControl* control) {
    Pool& p = pool();
    auto it = control ? p.bound.find(control) : p.bound.end();
    if (it == p.bound.end()) return;
    JSWrapper* wrapper = it->second;
    p.bound.erase(it);
    if (auto* radio = dynamic_cast<jsclasses::JSRadio*>(wrapper)) {
        if (radio->option) {
            // The option is unbound and returned before its radio, and the radio's pointer to it
            // is cleared so a reused radio takes a fresh option.
            unbind(radio->option);
            GiveBack(radio->option);
            radio->option = nullptr;
        }
    }
    unbind(wrapper);
    GiveBack(wrapper);
}

bool listOfKind(int kind, PoolList* list) {
    return listOf(kind, list);
}

JSObject* ScriptObject(JSContext* cx, CControl* control) {
    JSWrapper* wrapper = Acquire(control);
    if (!wrapper) return nullptr;
    // The option's object is made before the radio's own, and the option's result is not used.
    if (auto* radio = dynamic_cast<jsclasses::JSRadio*>(wrapper)) jsclasses::ObjectOf(cx, radio->option);
    return jsclasses::ObjectOf(cx, wrapper);
}

}  // namespace jscontrolpool

int scripthost::FreeWrappers(int controlKind) {
    jsclasses::PoolList list;
    // -1 tells a kind without a script class apart from an empty list, which gives 0.
    if (!jscontrolpool::listOfKind(controlKind, &list)) return -1;
    return jscontrolpool::FreeCount(list);
}
