// The collation of our case-insensitive keys as a loadable SQLite extension, so that the standard
// sqlite3 shell can read, check and change a data file:
//     sqlite3 kestrova.db '.load /path/to/kmnocase' 'PRAGMA integrity_check'

#include "platform/store/collation.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace
{

int collate(void *, int na, const void *a, int nb, const void *b)
{
    return store::compareNoCaseUtf8(static_cast<const char *>(a), na, static_cast<const char *>(b), nb);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_kmnocase_init(
    sqlite3 *db, char **, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_collation_v2(db, "KMNOCASE", SQLITE_UTF8, nullptr, &collate, nullptr);
}
