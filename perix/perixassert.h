#pragma once
// Precondition checks of the device library. A violated precondition is a programming error of
// the caller: it is reported with the file and line and ends the process.

namespace perix {

[[noreturn]] void AssertFailed(const char* title, const char* file, int line);

}  // namespace perix

// Base operations report as "ASSERTFailed", the PC build's own as "AssertFailed".
#define PERIX_ASSERT(cond)                                                      \
    do {                                                                        \
        if (!(cond)) ::perix::AssertFailed("ASSERTFailed", __FILE__, __LINE__); \
    } while (0)
#define PERIX_PC_ASSERT(cond)                                                   \
    do {                                                                        \
        if (!(cond)) ::perix::AssertFailed("AssertFailed", __FILE__, __LINE__); \
    } while (0)
