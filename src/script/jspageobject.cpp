#include "script/jspageobject.h"

#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>

#include "page/tovikpage.h"
#include "script/jsengine.h"
#include "script/jsrequest.h"

namespace jspageobject {

namespace {

const JSClass kPageClass = {"page", 0, nullptr, nullptr, nullptr, nullptr};

// requestUrl(url[, mode]): mode 1 (default) opens the address, 2 sends the page's values with it.
// Queues the request and ends the script at this call.
bool requestUrl(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const std::string url = jsengine::ValueToNarrow(cx, args.get(0), kRequestUrlBytes + 1);
    int mode = 1;
    if (args.length() > 1 && args[1].isNumber()) mode = static_cast<int>(args[1].toNumber());
    JSRequest_QueueUrl(mode, url.c_str(), nullptr);
    return false;  // ended by the abort that QueueUrl raised
}

const JSFunctionSpec kPageMethods[] = {
    JS_FN("requestUrl", requestUrl, 2, JSPROP_ENUMERATE),
    JS_FS_END,
};

}  // namespace

bool Install(JSContext* cx, JS::HandleObject global, bool engineGlobal) {
    if (!engineGlobal) return true;
    JS::RootedObject page(cx, JS_NewObject(cx, &kPageClass));
    if (!page || !JS_DefineFunctions(cx, page, kPageMethods)) return false;
    return JS_DefineProperty(cx, global, "page", page, JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT);
}

}  // namespace jspageobject
