#pragma once
// The fake device library the tests build: libPerix.so variants in <test programs>/fakeperix/.
//
//   ok          the PC device, plus a log of the calls it receives and calls told to fail
//   noexport    no GetPerixObj
//   badsize     a record of 384 bytes
//   badversion  interface version "0.5.14"
//   nullobj     GetPerixObj returns no object
//
// Point TOVIK_HOME (or the loader's folder) at Folder(variant) to make the host load it. The log
// and the failures are reached through Control, bound to the loaded library.

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace fakeperix {

inline std::string Folder(const std::string& variant) {
    return platform::ExecutableFolder() + "fakeperix/" + variant + "/";
}

class Control {
  public:
    // `module`: a dlopen handle of the fake (the host's, or the test's own on the same path).
    explicit Control(void* module)
        : log_(reinterpret_cast<const char* (*)()>(dlsym(module, "FakePerix_CallLog"))),
          fail_(reinterpret_cast<void (*)(const char*)>(dlsym(module, "FakePerix_Fail"))),
          reset_(reinterpret_cast<void (*)()>(dlsym(module, "FakePerix_Reset"))) {}

    bool valid() const { return log_ && fail_ && reset_; }
    // Names of the operations received, oldest first. Overloads carry a suffix:
    // "Shell_RegisterNotifyMsg/key", "Shell_RegisterNotifyMsg/msg", "Network_Init/4",
    // "Network_Init/0"; the destructor is "~CPerix".
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::istringstream in(log_());
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        return calls;
    }
    // The named operation answers 1 from now on (a key monitor consumes the key).
    void Fail(const std::string& name) const { fail_(name.c_str()); }
    void Reset() const { reset_(); }

  private:
    const char* (*log_)();
    void (*fail_)(const char*);
    void (*reset_)();
};

}  // namespace fakeperix
