#include "data/sqlconnection.h"

#include <sqlite3.h>

#include <cstring>

namespace data {
namespace {

// A plain VACUUM attaches its own temporary database under the empty name; any other ATTACH
// (VACUUM INTO included) names a file, or an expression the engine cannot name (null).
int refuseOtherFiles(void*, int action, const char* first, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
            return first && first[0] == '\0' ? SQLITE_OK : SQLITE_DENY;
        case SQLITE_DETACH:
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

}  // namespace

int OpenConnection(const std::string& path, sqlite3** db) {
    *db = nullptr;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open(path.c_str(), &handle);
    if (rc == SQLITE_OK) rc = sqlite3_set_authorizer(handle, refuseOtherFiles, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(handle);
        return rc;
    }
    *db = handle;
    return SQLITE_OK;
}

}  // namespace data
