#include "perix/perixassert.h"

#include <cstdio>
#include <cstdlib>

namespace perix {

// No message box: the process may have no display, and a modal box on a worker thread would
// hang start-up. The report goes to standard error, then the process ends.
void AssertFailed(const char* title, const char* file, int line) {
    std::fprintf(stderr, "%s: ASSERT in file '%s' at line %d\n", title, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace perix
