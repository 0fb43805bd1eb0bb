/*
 * Seeds a small mailing list through the file layer and reads the sending log back as plain
 * strings. The seeding has to run before a window sends to the list, the log reading after it.
 * Both functions work on the record buffers of the context they are given, so a record filled
 * there earlier by the caller is overwritten.
 */
#pragma once

// The broadcast windows' tests: the two contacts on list L1 they send to, and the log read back.

#include "objects/contacts/email.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Person1 (C1) and Person2 (C2) at person1@DOMAIN and person2@DOMAIN, both entries of list L1.
inline void twoOnTheList(abc::Context &ctx, const QString &domain)
{
    using namespace kmdata;
    // For i = 1 the rows are contact C1, address C1M and list entry EC1. The last two point back
    // to the contact through SOID, and the entry joins the list through MOID.
    for (int i = 1; i <= 2; ++i) {
        const QString oid = QStringLiteral("C%1").arg(i);
        abc::FileManager &contacts = Access_KM_CONTACT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        contacts.clearBuffer();
        KM_CONTACT_RECORD(ctx).OID = oid;
        KM_CONTACT_RECORD(ctx).ID_NO = oid;
        KM_CONTACT_RECORD(ctx).NAME1 = QStringLiteral("Person%1").arg(i);
        ASSERT_TRUE(contacts.insert().ok());
        abc::FileManager &addresses = Access_HV_MADDR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(addresses).ok());
        addresses.clearBuffer();
        HV_MADDR_RECORD(ctx).OID = oid + u'M';
        HV_MADDR_RECORD(ctx).SOID = oid;
        HV_MADDR_RECORD(ctx).TYPE1 = CEMAILADDRESS::slotType(1);
        HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(ctx).E_ADDRESS = QStringLiteral("person%1@").arg(i) + domain;
        ASSERT_TRUE(addresses.insert().ok());
        abc::FileManager &entries = Access_KM_MAILDTL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(entries).ok());
        entries.clearBuffer();
        KM_MAILDTL_RECORD(ctx).OID = u'E' + oid;
        KM_MAILDTL_RECORD(ctx).MOID = "L1";
        KM_MAILDTL_RECORD(ctx).SOID = oid;
        KM_MAILDTL_RECORD(ctx).TYPE1 = "C";
        KM_MAILDTL_RECORD(ctx).SRC_MODULE = "MCR";
        ASSERT_TRUE(entries.insert().ok());
    }
}

// The STATs of the log's entries, every sending's, in key order.
inline QStringList logStats(abc::Context &ctx)
{
    using namespace kmdata;
    QStringList out;
    abc::FileManager &fm = Access_KM_MLOG(ctx);
    // EXPECT instead of ASSERT, because GoogleTest's ASSERT can only return from a void function.
    EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    // Starts at the beginning of the primary key, so the loop passes the whole log.
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok())
        out << KM_MLOG_RECORD(ctx).STAT.str();
    return out;
}
