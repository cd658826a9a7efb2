// The library's one export.

#include <new>

#include "perix/pc/cperix_pc.h"
#include "perix/perixassert.h"

namespace {

// Copies at most N - 1 units and zero-fills the rest, so the field stays terminated: 10 units into
// 8 keeps 7.
template <std::size_t N>
void CopyText(char16_t (&field)[N], const char16_t* text) {
    std::size_t i = 0;
    for (; i + 1 < N && text[i] != 0; ++i) field[i] = text[i];
    for (; i < N; ++i) field[i] = 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CPerix* GetPerixObj(PerixInfo* info) {
    PERIX_PC_ASSERT(info);
    // Filled before construction, so the host gets these even when null comes back.
    info->cbSize = kPerixInfoSize;
    CopyText(info->interfaceVersion, kPerixInterfaceVersion);
    CopyText(info->libraryVersion, u"0.5.12");
    CopyText(info->description, u"Perix for PC\r\nRelease Date: 2024/05/10\r\n");
    // Nothing may unwind into the host.
    try {
        return new CPerix_PC();
    } catch (...) {
        return nullptr;
    }
}
