/*
 * Edits and builds the query part of request addresses. RemoveParameter drops pairs by name, and
 * AppendParameter encodes a pair and adds it after removing any earlier one of that name.
 * EncodeQueryValues URL-encodes the substituted runs that fall after the "?". All three split only
 * at the first "?" and at "&".
 */
#include "page/requestparams.h"

#include "page/texthelpers.h"

namespace pageaction {

void RemoveParameter(std::string* address, std::string_view name) {
    const std::size_t query = address->find('?');
    if (query == std::string::npos) return;
    std::string kept;
    std::size_t pos = query + 1;
    while (pos <= address->size()) {
        std::size_t end = address->find('&', pos);
        if (end == std::string::npos) end = address->size();
        const std::string_view pair = std::string_view(*address).substr(pos, end - pos);
        // A pair's name is everything before its first "=", or the whole pair when it has none.
        // Empty pairs from "&&" or a trailing "&" are dropped. Example: "p?x=1&y=2&x=3" without x
        // gives "p?y=2".
        if (!pair.empty() && pair.substr(0, pair.find('=')) != name) {
            if (!kept.empty()) kept += '&';
            kept += pair;
        }
        pos = end + 1;
    }
    address->resize(query);
    if (!kept.empty()) *address += '?' + kept;
}

bool AppendParameter(std::string* address, std::string_view name, std::string_view value,
                     std::size_t capacity) {
    // Room for every byte as an escape: nothing is dropped by the encoder.
    const std::string encodedName = tovik::UrlEncode(name, name.size() * 3 + 1, true);
    const std::string encodedValue = tovik::UrlEncode(value, value.size() * 3 + 1, true);
    std::string next = *address;
    // The encoded name is removed because that is how names appear in the address. The work is
    // done on a copy, so a result over capacity leaves *address as it was.
    RemoveParameter(&next, encodedName);
    next += next.find('?') == std::string::npos ? '?' : '&';
    next += encodedName + '=' + encodedValue;
    if (next.size() > capacity) return false;
    *address = std::move(next);
    return true;
}

std::string EncodeQueryValues(const MarkedText& address) {
    const std::string& text = address.Text();
    const std::size_t query = text.find('?');
    if (query == std::string::npos) return text;
    std::size_t pos = query + 1;
    // A value that holds the "?" is the link itself, its own query included.
    if (address.Literal(query))
        while (pos < text.size() && address.Literal(pos)) ++pos;
    std::string out = text.substr(0, pos);
    while (pos < text.size()) {
        if (!address.Literal(pos)) {
            out += text[pos++];
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && address.Literal(end)) ++end;
        const std::string_view value = std::string_view(text).substr(pos, end - pos);
        out += tovik::UrlEncode(value, value.size() * 3 + 1, true);
        pos = end;
    }
    return out;
}

}  // namespace pageaction
