/*
 * Packs the mail centre's tabs into two texts of one KM_CTRL record and unpacks them again:
 * fixed-width folder numbers in MEMO1, group codes in MEMO2. Loading completes each tab with the
 * folder's name and the group's name and OID, which are looked up and not stored. Settings and
 * member groups share the KM_CTRL buffer, so the memos are copied out before any group is fetched.
 */
#include "crm/mailcentre/mailcentertabs.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/mail/msgrule.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Widths of one tab's slot in MEMO1 and MEMO2. The third tab (n = 2) has its folder at characters
// 30 to 44 and its group code at 20 to 29. Changing a width makes stored records unreadable.
constexpr int kFolderSlot = 15;
constexpr int kGroupSlot = 10;

// Leaves the settings record in the KM_CTRL buffer when it returns true; the callers read or
// update it there.
bool fetchSettings(abc::Context &db)
{
    abc::FileManager &fm = Access_KM_CTRL(db);
    fm.clearBuffer();
    KM_CTRL_RECORD(db).TYPE1 = "SO1";
    KM_CTRL_RECORD(db).CODESTR = "SO4";
    return fm.fetch("PK_TYPE1").ok();
}

} // namespace

// If the table cannot be opened, the tabs keep the names and OIDs they came with.
void lookUpMailCentreGroups(abc::Context &db, MailCentreTabs &tabs)
{
    abc::FileManager &fm = Access_KM_CTRL(db);
    if (GV_CHKOPEN.OPENFILE(fm))
        return;
    for (MailCentreTab &tab : tabs) {
        tab.groupName.clear();
        tab.groupOid.clear();
        if (tab.groupCode.isEmpty())
            continue;
        fm.clearBuffer();
        KM_CTRL_RECORD(db).TYPE1 = "ME1";
        KM_CTRL_RECORD(db).CODESTR = tab.groupCode;
        if (fm.fetch("PK_TYPE1").ok()) {
            tab.groupName = rt::clip(KM_CTRL_RECORD(db).DESC1.str()).left(30);
            tab.groupOid = rt::clip(KM_CTRL_RECORD(db).OID.str());
        }
    }
}

MailCentreTabs loadMailCentreTabs(abc::Context &db, const CMSGRULEOBJ &folders)
{
    QString memo1;
    QString memo2;
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    if (!GV_CHKOPEN.OPENFILE(ctrl) && fetchSettings(db)) {
        memo1 = KM_CTRL_RECORD(db).MEMO1.str();
        memo2 = KM_CTRL_RECORD(db).MEMO2.str();
    } else {
        // Fills four slots only. For later tabs mid() yields an empty text, toInt fails and the
        // Inbox is used below.
        for (const std::int32_t no :
            { folders.INBOX_FNO, folders.OUTBOX_FNO, folders.SENTITEMS_FNO, folders.DELETEDITEMS_FNO })
            memo1 += QString::number(no).rightJustified(kFolderSlot);
    }
    MailCentreTabs tabs;
    abc::FileManager &mf = Access_KM_MFOLDER(db);
    const bool foldersOpen = !GV_CHKOPEN.OPENFILE(mf);
    for (int n = 0; n < int(tabs.size()); ++n) {
        MailCentreTab &tab = tabs[std::size_t(n)];
        bool ok = false;
        const int number = memo1.mid(n * kFolderSlot, kFolderSlot).trimmed().toInt(&ok);
        tab.folder = ok ? number : folders.INBOX_FNO;
        tab.caption = QStringLiteral("Tab") + QString::number(n + 1);
        if (foldersOpen) {
            mf.clearBuffer();
            KM_MFOLDER_RECORD(db).FOLDER_NO = tab.folder;
            if (mf.fetch("PK_FOLDER_NO").ok())
                tab.caption = rt::clip(KM_MFOLDER_RECORD(db).FOLDER_NAME.str()).left(20);
        }
        tab.groupCode = memo2.mid(n * kGroupSlot, kGroupSlot).trimmed();
    }
    lookUpMailCentreGroups(db, tabs);
    return tabs;
}

bool saveMailCentreTabs(abc::Context &db, const MailCentreTabs &tabs)
{
    QString memo1;
    QString memo2;
    for (const MailCentreTab &tab : tabs) {
        memo1 += QString::number(tab.folder).rightJustified(kFolderSlot);
        // Cut as well as padded: a code of 11 characters would shift the slots after it.
        memo2 += tab.groupCode.left(kGroupSlot).leftJustified(kGroupSlot);
    }
    abc::FileManager &fm = Access_KM_CTRL(db);
    if (GV_CHKOPEN.OPENFILE(fm))
        return false;
    // The look-up decides between adding and writing: two first saves must not add two records.
    store::Transaction unit(db.session(), { fm.fileName() });
    if (!unit.ok())
        return false;
    KM_CTRL_Record &r = KM_CTRL_RECORD(db);
    store::Error e;
    // The fetched record is in the buffer, so only its two memos change.
    if (fetchSettings(db)) {
        r.MEMO1 = memo1;
        r.MEMO2 = memo2;
        e = fm.update();
    } else {
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.TYPE1 = "SO1";
        r.CODESTR = "SO4";
        r.MEMO1 = memo1;
        r.MEMO2 = memo2;
        r.MEMO3 = "";
        e = fm.insert();
    }
    return e.ok() && unit.commit().ok();
}

} // namespace kmcrm
