#pragma once
// Parameters of a request address ("link?name=value&..."): names and values go in URL-encoded, so
// that a value holding "&", "=" or "#" cannot add or cut parameters, and a name appears once.

#include <cstddef>
#include <string>
#include <string_view>

#include "page/actiontext.h"

namespace pageaction {

// Removes every parameter called `name` (as written in the address) from its query.
void RemoveParameter(std::string* address, std::string_view name);
// Appends name=value, both URL-encoded (every byte outside printable ASCII too), after removing a
// parameter of the same name; "?" starts the query. False, and the address unchanged, when the
// result would be longer than `capacity` bytes.
bool AppendParameter(std::string* address, std::string_view name, std::string_view value,
                     std::size_t capacity);

// An address from the author's text with values substituted into it: every value that lands in
// the query part (after the first "?") is URL-encoded as a parameter value is, so it cannot add
// or cut parameters; a value before the "?", or the one that holds it, forms the address and is
// taken as it stands (a link).
std::string EncodeQueryValues(const MarkedText& address);

}  // namespace pageaction
