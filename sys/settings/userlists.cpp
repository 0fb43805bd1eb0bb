/*
 * Stores a user's toolbar or shortcut list as one record of fixed-width program ids, keyed by list
 * type and user id. The two save methods differ only in the queue they pass on, and both need
 * OPENFILES to have supplied the context first.
 */
#include "sys/settings/userlists.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"

QString userListMemo(const std::vector<ToolbarEntry> &entries)
{
    QString memo;
    int slots = 0;
    for (const ToolbarEntry &e : entries) {
        if (slots == CMENUBUILDER::kListSlots)
            break;
        // Cut or padded to the exact width, so an entry's position follows from its index.
        memo += e.PROGID.str().left(CMENUBUILDER::kListIdWidth).leftJustified(CMENUBUILDER::kListIdWidth, u' ');
        ++slots;
    }
    return memo.leftJustified(1000, u' ');
}

bool saveUserList(
    abc::Context &context, const QString &type, const QString &userId, const std::vector<ToolbarEntry> &entries)
{
    abc::FileManager &file = kmdata::Access_SYSDEF(context);
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    auto &rec = kmdata::SYSDEF_RECORD(context);
    const QString memo = userListMemo(entries);
    file.clearBuffer();
    rec.TYPE1 = type;
    rec.CODESTR = userId;
    if (file.fetch("PK_TYPE1").ok()) {
        // An existing record changes only in its first memo.
        rec.MEMO1 = memo;
        return file.update().ok();
    }
    // Clears what the failed fetch left, so the new record starts blank.
    file.clearBuffer();
    rec.MEMO1 = memo;
    rec.MEMO2 = QString();
    rec.MEMO3 = QString();
    rec.OID = abc::primeServices().newOid();
    rec.TYPE1 = type;
    rec.CODESTR = userId;
    return file.insert().ok();
}

void KmsysMenuBuilder::OPENFILES(abc::Context &context)
{
    CMENUBUILDER::OPENFILES(context);
    // Only the address is kept, so the context must outlive the saves.
    m_files = &context;
}

void KmsysMenuBuilder::SAVEUSERTOOLBAR(const QString &userId, const QString &type)
{
    // Without open files the save does nothing.
    if (m_files)
        saveUserList(*m_files, type, userId, USERTOOLBARQ);
}

void KmsysMenuBuilder::SAVEUSERSHORTCUTS(const QString &userId, const QString &type)
{
    if (m_files)
        saveUserList(*m_files, type, userId, USERSHORTCUTQ);
}
