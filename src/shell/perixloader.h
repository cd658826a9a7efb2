#pragma once
// Binding the device library: libPerix.so from the program folder, its GetPerixObj, and the
// checks of the device information record before the device object is used at all.

#include <cstdint>
#include <functional>
#include <string>

#include "perix/perix.h"

namespace shell {

enum : std::uint32_t {
    kPerixLoadFailed = 0x20101,  // not loadable after 4 attempts, or no GetPerixObj
    kPerixRejected = 0x30102,    // no object, or a record of another size or interface version
};

struct PerixBinding {
    void* module = nullptr;    // dlopen handle; never closed while the device lives
    CPerix* device = nullptr;  // owned: destroyed through its virtual destructor
    PerixInfo info = {};       // the record as the library filled it
};

struct PerixLoadOptions {
    std::string folder;  // empty: platform::ProgramFolder()
    int attempts = 4;
    int retryPauseMs = 1000;
    std::function<void(int ms)> sleep;  // empty: a real sleep
};

// Loads "<folder>/libPerix.so" by absolute path and asks it for the device object. Returns 0 and
// fills `binding`, or a start-up failure code with `binding` left empty; `error` (optional) gets
// the loader's reason for the log. A rejected library is closed again and nothing of it is
// called beyond GetPerixObj: an object of an unknown interface is not even destroyed.
std::uint32_t LoadPerix(const PerixLoadOptions& options, PerixBinding* binding, std::string* error = nullptr);

// Accepts a record only with size 388 and interface version "0.5.15" exactly.
bool AcceptPerixInfo(const PerixInfo& info);

// Text of a record's UTF-16 field (up to its terminator or its end) for the about box and logs.
std::string PerixText(const char16_t* field, std::size_t units);

}  // namespace shell
