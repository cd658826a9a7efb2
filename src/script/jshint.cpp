/*
 * Gives a hint control the "Hint" script class, whose only method attaches the hint to the current
 * page.
 */
#include "script/jshint.h"

#include "page/tovikpage.h"

namespace jsclasses {

namespace {

bool play(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSHint* self = ThisWrapper<JSHint>(args);
    // Without a bound control nothing is attached; either way the call returns undefined.
    if (self && self->control) self->control->Attach(CTovikPage::Current());
    return Return(args, JS::UndefinedValue());
}

const JSClass kJSClass = {"Hint", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr, nullptr};

const JSFunctionSpec kMethods[] = {JS_FN("play", play, 1, JSPROP_ENUMERATE), JS_FS_END};

const JSPropertySpec kProperties[] = {JS_PS_END};

}  // namespace

const ScriptClass JSHint::kClass = {"Hint", &kJSClass, kMethods, kProperties, kListHint};

}  // namespace jsclasses
