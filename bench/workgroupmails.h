#pragma once

// The work-group store the mail benches fill: mail i comes from contact i's first address.

#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"

#include <QString>

#include <cstdint>

namespace benchmail
{

inline QString contactId(int i)
{
    return QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0'));
}

inline QString addressOf(int i)
{
    return QStringLiteral("person%1@example.test").arg(i);
}

// Mail "M" + contact i, received on the working date, read, in the folder; and the contact's address.
inline bool addMailAndAddress(abc::Context &ctx, int i, std::int32_t folder)
{
    using namespace kmdata;
    const QString c = contactId(i);
    abc::FileManager &mails = Access_KM_RECMAIL(ctx);
    mails.clearBuffer();
    KM_RECMAIL_RECORD(ctx).OID = QStringLiteral("M") + c;
    KM_RECMAIL_RECORD(ctx).TYPE1 = "1";
    KM_RECMAIL_RECORD(ctx).FOLDER_LOC = folder;
    KM_RECMAIL_RECORD(ctx).MAIL_FROM = QStringLiteral("Person <%1>").arg(addressOf(i));
    KM_RECMAIL_RECORD(ctx).SUBJ = QStringLiteral("Subject %1").arg(i);
    KM_RECMAIL_RECORD(ctx).REC_DATE = GV_CSYSTEM.KM.SYSDT;
    KM_RECMAIL_RECORD(ctx).FLAG1 = "R";
    abc::FileManager &addr = Access_HV_MADDR(ctx);
    addr.clearBuffer();
    HV_MADDR_RECORD(ctx).OID = QStringLiteral("A") + c;
    HV_MADDR_RECORD(ctx).SOID = c;
    HV_MADDR_RECORD(ctx).TYPE1 = "EMAIL1";
    HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
    HV_MADDR_RECORD(ctx).E_ADDRESS = addressOf(i);
    return mails.insert().ok() && addr.insert().ok();
}

} // namespace benchmail
