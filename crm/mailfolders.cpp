/*
 * Finds the first gap in the three-digit numbers under a parent folder by walking the path key in
 * order, and builds the path for a new number.
 */
#include "crm/mailfolders.h"

#include "data/dictionary/tables/km_mfolder.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

using namespace kmdata;

namespace kmcrm
{

std::int32_t nextMailFolderNo(abc::Context &db, const QString &parentPath)
{
    abc::FileManager &fm = Access_KM_MFOLDER(db);
    KM_MFOLDER_Record &row = KM_MFOLDER_RECORD(db);
    // The scan overwrites the context's shared folder record, so the caller's values are saved
    // here and put back before returning.
    const KM_MFOLDER_Record saved = row;
    const QString parent = rt::clip(parentPath);
    fm.clearBuffer();
    row.USER_OID = "DEFAULT";
    row.NEXTLVL = parent + QStringLiteral("000");
    fm.setFrom(fm.info().keyIndex("DK_NEXTLVL"), 2);
    std::int32_t last = 0;
    while (fm.next().ok()) {
        const QString path = rt::clip(row.NEXTLVL.str());
        if (rt::clip(row.USER_OID.str()) != u"DEFAULT" || !path.startsWith(parent, Qt::CaseInsensitive))
            break;
        bool number = false;
        const int n = path.mid(parent.size(), 3).toInt(&number);
        if (!number || path.size() < parent.size() + 3)
            continue;
        // Deeper folders repeat their ancestor's number.
        if (n - last > 1)
            break;
        last = std::max(last, n);
    }
    row = saved;
    return last >= 999 ? 0 : last + 1;
}

std::int32_t GetNextMailFolderNo(abc::Context &db)
{
    return nextMailFolderNo(db, QStringLiteral("000"));
}

QString mailFolderPath(const QString &parentPath, std::int32_t number)
{
    // Zero padding keeps text order equal to number order, which the gap search relies on: 002 and
    // 7 give 002007.
    return rt::clip(parentPath) + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace kmcrm
