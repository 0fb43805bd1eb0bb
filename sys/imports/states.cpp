/*
 * Loads one country's states from a comma-separated file into SYSDEF as rows of TYPE1 "LV1". The
 * file is read into memory first; ImportRecordReader and splitImportRecord then turn it into
 * records and fields while one transaction covers the inserts. A state is inserted only when a
 * lookup by type and name finds no row, and the count goes back only once the commit has
 * succeeded.
 */
#include "sys/imports/states.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "sys/imports/textreader.h"
#include "sys/lookups/lookup.h"

#include <QFile>

namespace kmsys
{

const std::array<StateCountry, 3> kStateCountries { {
    { "states_us.csv", "United States", "US states data file does not exists. Setup aborted|",
        "US state record created= " },
    { "states_my.csv", "Malaysia", "Malaysian states data file does not exists. Setup aborted|",
        "Malaysian state record created= " },
    { "states_au.csv", "Australia", "Australian states data file does not exists. Setup aborted|",
        "Australian state record created= " },
} };

// -1 also stands for a table that does not open, a transaction that does not start or a commit
// that fails; a file with nothing new gives 0.
int importStateFile(abc::Context &db, const QString &path, const QString &region,
    const std::function<void(const QString &)> &line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray bytes = file.readAll();
    file.close();
    abc::FileManager &states = kmdata::Access_SYSDEF(db);
    if (!states.isOpen() && GV_CHKOPEN.OPENFILE(states, QStringLiteral("S")))
        return -1;
    auto &rec = kmdata::SYSDEF_RECORD(db);
    store::Transaction unit(db.session(), { states.fileName() });
    if (!unit.ok())
        return -1;
    int added = 0;
    ImportRecordReader reader(std::move(bytes), u',');
    QString record;
    while (reader.next(record)) {
        // Called ahead of the checks below, so it also hears records that are then skipped.
        if (line)
            line(record);
        if (record.trimmed().isEmpty())
            continue;
        // A state's name and description hold one line each: a record over lines is no state.
        if (reader.spansLines())
            continue;
        const QStringList values = splitImportRecord(record, u',');
        // Cut to 40 characters before the lookup, so that the name searched for is the one stored.
        const QString state = values.value(0).left(40);
        if (rt::clip(state).isEmpty())
            continue;
        states.clearBuffer();
        rec.TYPE1 = "LV1";
        rec.DESC1 = state;
        if (states.fetch("DK_TYPEDESC").code != store::RecordNotFound)
            continue;
        // Codes are unique per type: one drawn twice in the same hundredth is drawn again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Each attempt fills the record anew with another OID and code; only DuplicateKey
            // leads to a further attempt.
            states.clearBuffer();
            rec.OID = GV_CSYSTEM.GETOID(2);
            rec.CODESTR = generatedCode();
            rec.TYPE1 = "LV1";
            rec.DESC1 = state;
            rec.DESC3 = values.value(1).left(40);
            rec.STR1 = region;
            const store::Error e = states.insert();
            if (e.ok())
                ++added;
            if (e.code != store::DuplicateKey)
                break;
        }
    }
    if (unit.commit())
        return -1;
    return added;
}

} // namespace kmsys
