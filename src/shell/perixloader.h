#pragma once
// Binding the device library: libPerix.so from the program folder, its GetPerixObj, and the
// checks of the device information record before the device object is used at all.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    std::string folder;  // empty: the folders of PerixSearchFolders()
    int attempts = 4;
    int retryPauseMs = 1000;
    std::function<void(int ms)> sleep;  // empty: a real sleep
};

constexpr const char* kPerixFileName = "libPerix.so";

// Where the device library is looked for, in order: the program folder (TOVIK_HOME when set),
// then, when TOVIK_HOME is set, the folder of the executable, so that moving the data folder
// keeps the library that was installed beside the program.
std::vector<std::string> PerixSearchFolders();

// What a load saw, for the log and the start-up failure box.
struct PerixLoadReport {
    std::vector<std::string> searched;  // folders looked in, in order
    std::string path;                   // the file loaded, or the last one tried
};

// Loads "<folder>/libPerix.so" by absolute path from the first folder that holds one, and asks
// it for the device object. Returns 0 and fills `binding`, or a start-up failure code with
// `binding` left empty; `error` (optional) gets the loader's reason. A rejected library is
// closed again and nothing of it is called beyond GetPerixObj: an object of an unknown interface
// is not even destroyed.
std::uint32_t LoadPerix(const PerixLoadOptions& options, PerixBinding* binding, std::string* error = nullptr,
                        PerixLoadReport* report = nullptr);

// The start-up box's text for a load that failed: `message` (the message centre's text of the
// code, which names the Windows file) speaking of the file we load, then the folders searched
// and the reason.
std::string PerixFailureText(const std::string& message, const PerixLoadReport& report,
                             const std::string& reason);

// Accepts a record only with size 388 and interface version "0.5.15" exactly.
bool AcceptPerixInfo(const PerixInfo& info);

// Text of a record's UTF-16 field (up to its terminator or its end) for the about box and logs.
std::string PerixText(const char16_t* field, std::size_t units);

}  // namespace shell
