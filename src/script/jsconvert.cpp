// Text and colour conversions between script values and native texts: script strings carry UTF-8,
// native narrow texts the program's code page, window texts wide characters.
#include <js/CharacterEncoding.h>
#include <js/String.h>
#include <jsapi.h>

#include <QString>

#include "page/texthelpers.h"
#include "script/jsengine.h"

namespace jsengine {

namespace {

// Cuts UTF-16 text to at most `units` without splitting a surrogate pair.
QString cutWide(QString text, std::size_t units) {
    if (static_cast<std::size_t>(text.size()) <= units) return text;
    int end = static_cast<int>(units);
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    text.truncate(end);
    return text;
}

}  // namespace

bool StringToUtf8(JSContext* cx, JS::HandleValue value, std::string* utf8) {
    utf8->clear();
    if (!value.isString()) return true;
    JS::RootedString str(cx, value.toString());
    JSLinearString* linear = JS_EnsureLinearString(cx, str);
    if (!linear) return false;
    // The whole string, NULs and all; nothing below can collect garbage.
    utf8->resize(JS::GetDeflatedUTF8StringLength(linear));
    utf8->resize(JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(utf8->data(), utf8->size())));
    return true;
}

std::string ValueToUtf8(JSContext* cx, JS::HandleValue value) {
    std::string utf8;
    if (!StringToUtf8(cx, value, &utf8)) JS_ClearPendingException(cx);
    return utf8;
}

std::u16string ValueToWide(JSContext* cx, JS::HandleValue value, std::size_t size) {
    if (size == 0) return {};
    const QString wide = cutWide(QString::fromUtf8(ValueToUtf8(cx, value).c_str()), size - 1);
    return wide.toStdU16String();
}

std::string ValueToNarrow(JSContext* cx, JS::HandleValue value, std::size_t size) {
    if (size == 0) return {};
    const QString wide = QString::fromUtf8(ValueToUtf8(cx, value).c_str());
    // The code page text is cut on a character boundary.
    std::string narrow = tovik::ToMultibyte(wide, kScratchUnits);
    return tovik::CopyText(narrow, -1, size);
}

JSString* Utf8ToString(JSContext* cx, std::string_view utf8) {
    MaybeGC();
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size()));
}

JSString* WideToString(JSContext* cx, std::u16string_view wide) {
    const QString text = QString::fromUtf16(wide.data(), static_cast<int>(wide.size()));
    return Utf8ToString(cx, text.toUtf8().toStdString());
}

JSString* NarrowToString(JSContext* cx, std::string_view codePageText) {
    // Each byte makes at most one unit: the whole text fits.
    const QString wide = tovik::ToWide(codePageText, codePageText.size() + 1);
    return Utf8ToString(cx, wide.toUtf8().toStdString());
}

std::uint32_t ColourFromValue(JSContext* cx, JS::HandleValue value) {
    if (value.isInt32())
        return scripthost::SwapRedBlue(static_cast<std::uint32_t>(value.toInt32()) & 0xFFFFFFu);
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d >= 0 && d <= 0xFFFFFF && d == static_cast<double>(static_cast<std::uint32_t>(d)))
            return scripthost::SwapRedBlue(static_cast<std::uint32_t>(d));
        return scripthost::kNoColour;
    }
    if (value.isString()) {
        std::string text = ValueToUtf8(cx, value);
        if (!text.empty() && text[0] == '#') text.erase(0, 1);
        const std::uint32_t parsed = tovik::ParseColour(text);
        return parsed != tovik::kUnsetColour ? parsed : tovik::ParseColourName(text);
    }
    return scripthost::kNoColour;
}

JS::Value ColourToValue(std::uint32_t native) {
    return JS::Int32Value(static_cast<std::int32_t>(scripthost::SwapRedBlue(native) & 0xFFFFFFu));
}

}  // namespace jsengine
