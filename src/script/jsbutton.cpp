/*
 * Binds push-button controls to the script engine as the "Button" class, whose methods store a
 * click listener, run the button's own action, confirm before running it, or show a message box.
 * Its properties read and write the caption and url through Read and Write, keyed by numeric ids;
 * any other id goes to ReadLook and WriteLook. OfferClick and RunOwnClick both find the script
 * object through jscontrolpool::Bound and share its inRequest flag. RunOwnClick sets that flag
 * around the control's Click(), and OfferClick declines while it is set.
 */
#include "script/jsbutton.h"

#include <QMessageBox>

#include "controls/buttonhooks.h"
#include "controls/controlbutton.h"
#include "page/texthelpers.h"
#include "script/jscontrolpool.h"
#include "script/jsengine.h"
#include "script/jsrequest.h"

namespace jsclasses {

namespace {

// Null when there is no wrapper, the wrapper has no control, or the control is not a
// CControlButton; every accessor below goes through this check.
CControlButton* buttonOf(JSButton* self) {
    return self && self->control ? dynamic_cast<CControlButton*>(self->control) : nullptr;
}

// Returns undefined when `this` is not a Button wrapper; otherwise StoreListener records the
// listener in `click`, which OfferClick reads.
bool setOnClickListener(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSButton* self = ThisWrapper<JSButton>(args);
    if (!self) return Return(args, JS::UndefinedValue());
    return StoreListener(cx, args, &self->click);
}

// request(): the button's own action, after the script has ended.
bool request(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JSButton* self = ThisWrapper<JSButton>(args);
    // -1 means `this` is not a Button wrapper, and -3 means its control is gone.
    if (!self) return Return(args, JS::Int32Value(-1));
    if (!self->control) return Return(args, JS::Int32Value(-3));
    JSRequest_QueueUrl(-1, nullptr, self->control);
    return false;  // ended by the abort that QueueUrl raised
}

// With no argument, or when the user answers no, this returns undefined; on yes it hands the same
// arguments to request, so the result and ending are request's.
bool confirm(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (args.length() < 1) return Return(args, JS::UndefinedValue());
    // The first argument becomes the question text, and the dialog title is a single space.
    const QString text = QString::fromStdString(jsengine::ValueToUtf8(cx, args[0]));
    if (!ButtonHooks::Get().AskYesNo(QStringLiteral(" "), text)) return Return(args, JS::UndefinedValue());
    return request(cx, argc, vp);
}

// Always yields undefined. With no arguments it shows this button's caption, or nothing when
// `this` is not a button. Otherwise only an int32 first argument is shown, so print(7) shows "7"
// while print("x") shows nothing.
bool print(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (args.length() == 0) {
        if (CControlButton* button = buttonOf(ThisWrapper<JSButton>(args)))
            scripthost::MessageBox(button->caption, QString());
        return true;
    }
    if (args[0].isInt32()) scripthost::MessageBox(QString::number(args[0].toInt32()), QString());
    (void)cx;
    return true;
}

const JSClass kJSClass = {"Button", JSCLASS_HAS_RESERVED_SLOTS(kSlotCount), nullptr, nullptr, nullptr,
                          nullptr};

const JSFunctionSpec kMethods[] = {
    JS_FN("setOnClickListener", setOnClickListener, 1, JSPROP_ENUMERATE),
    JS_FN("request", request, 1, JSPROP_ENUMERATE),
    JS_FN("confirm", confirm, 1, JSPROP_ENUMERATE),
    JS_FN("print", print, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Ids 0 and 11 are handled directly by Read and Write. fgcolor (2), bgcolor (1), visible (3),
// disable (4) and width (5) go to ReadLook and WriteLook.
const JSPropertySpec kProperties[] = {
    TOVIK_PROPERTY(JSButton, "value", 0),   TOVIK_PROPERTY(JSButton, "fgcolor", 2),
    TOVIK_PROPERTY(JSButton, "bgcolor", 1), TOVIK_PROPERTY(JSButton, "visible", 3),
    TOVIK_PROPERTY(JSButton, "disable", 4), TOVIK_PROPERTY(JSButton, "width", 5),
    TOVIK_PROPERTY(JSButton, "url", 11),    JS_PS_END,
};

}  // namespace

const ScriptClass JSButton::kClass = {"Button", &kJSClass, kMethods, kProperties, kListButton};

bool JSButton::Read(JSContext* cx, JSButton* self, int id, JS::MutableHandleValue value) {
    CControlButton* button = buttonOf(self);
    if (!button) return false;
    switch (id) {
        case 0:
            value.setString(jsengine::WideToString(cx, button->caption.toStdU16String()));
            return true;
        case 11:
            value.setString(jsengine::NarrowToString(cx, button->url));
            return true;
        default:
            return ReadLook(button, id, value);
    }
}

// Returns kStore when no button is bound or WriteLook refuses the id. After any handled change the
// button is refreshed, and the result is kHandled.
Written JSButton::Write(JSContext* cx, JSButton* self, int id, JS::HandleValue value) {
    CControlButton* button = buttonOf(self);
    if (!button) return Written::kStore;
    switch (id) {
        case 0:
            // The caption is limited to kCaptionChars + 1, while the url is limited to kUrlBytes.
            button->SetCaption(jsengine::ValueToNarrow(cx, value, CControlButton::kCaptionChars + 1));
            break;
        case 11:
            button->url = jsengine::ValueToNarrow(cx, value, CControlButton::kUrlBytes);
            break;
        default:
            if (!WriteLook(cx, button, id, value)) return Written::kStore;
            break;
    }
    button->RefreshButton();
    return Written::kHandled;
}

// static_cast assumes the bound wrapper is a JSButton. The result is false without a wrapper,
// during RunOwnClick, or with no listener; otherwise it is CallListener's result, and the listener
// receives the button object.
bool OfferClick(CControl* button) {
    auto* self = static_cast<JSButton*>(jscontrolpool::Bound(button));
    if (!self || self->inRequest || self->click.empty()) return false;
    return CallListener(self->click, {ObjectValue(self)});
}

int RunOwnClick(CControl* button) {
    // dynamic_cast here makes -14 cover both a missing wrapper and a wrapper whose control is not
    // a button.
    auto* self = dynamic_cast<JSButton*>(jscontrolpool::Bound(button));
    CControlButton* control = buttonOf(self);
    if (!control) return -14;
    // The flag is held only for the duration of Click(), so OfferClick returns false during that
    // call.
    self->inRequest = true;
    control->Click();
    self->inRequest = false;
    return 0;
}

}  // namespace jsclasses
