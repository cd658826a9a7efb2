#pragma once
// Parameters of a request address ("link?name=value&..."): names and values go in URL-encoded, so
// that a value holding "&", "=" or "#" cannot add or cut parameters, and a name appears once.

#include <cstddef>
#include <string>
#include <string_view>

namespace pageaction {

// Removes every parameter called `name` (as written in the address) from its query.
void RemoveParameter(std::string* address, std::string_view name);
// Appends name=value, both URL-encoded (every byte outside printable ASCII too), after removing a
// parameter of the same name; "?" starts the query. False, and the address unchanged, when the
// result would be longer than `capacity` bytes.
bool AppendParameter(std::string* address, std::string_view name, std::string_view value,
                     std::size_t capacity);

}  // namespace pageaction
