/*
 * Seeds the tables one row at a time and reads the outcome of a sending back from its log. SetUp
 * has to run first, since it gives the files their paths and opens the tables the helpers write
 * to. The helpers share the record buffers of ctx: each clears a buffer, fills it and inserts,
 * leaving it on the new row. A derived test seeds contacts, entries and a message, lets a run send
 * them, and passes the key of that sending to logRows.
 */
#pragma once

// The runs' tests: a company database with the tables of a sending named and open, the contacts,
// list L1 and messages they seed, and a sending's log read back by contact.

#include "objects/mail/mailmsg.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "platform/net/mailbuild.h"
#include "tests/support/crmfixture.h"

#include <map>

namespace testsupport
{

// One log entry as stored. In the runs tested here, stat "1" means sent and "2" not sent; flag
// comes from SYSTEM2 and is 1 for an address another contact already has and 2 for a contact
// without one.
struct LogRow {
    QString address;
    QString stat;
    int flag = 0;
};

class SendingTest : public CrmTest
{
protected:
    // The base class goes first because ctx and the data folder come from it. The paths are set
    // before the loop opens the tables, as opening uses them.
    void SetUp() override
    {
        CrmTest::SetUp();
        using namespace kmdata;
        GV3_FP_KM_MSG = data() + QStringLiteral("km_msg.tps");
        GV3_FP_KM_MSGDTL = data() + QStringLiteral("km_msgdtl.tps");
        GV3_FP_KM_MLOG = data() + QStringLiteral("km_mlog.tps");
        GV3_FP_KM_MLOGFLY = data() + QStringLiteral("km_mlogfly.tps");
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        net::initMailLibraries();
        for (abc::FileManager *fm : { &Access_KM_MSG(*ctx), &Access_KM_MSGDTL(*ctx), &Access_KM_MLOG(*ctx),
                 &Access_KM_MLOGFLY(*ctx), &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx),
                 &Access_KM_CONTACT(*ctx), &Access_KM_MEMBER(*ctx), &Access_HV_MADDR(*ctx) })
            opened(*fm);
    }

    // A contact named `name` Lee; with an address, that is its default one.
    void contact(const QString &oid, const QString &name, const QString &address)
    {
        using namespace kmdata;
        abc::FileManager &fm = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(*ctx);
        fm.clearBuffer();
        c.OID = oid;
        c.NAME1 = name;
        c.LAST_NAME = QStringLiteral("Lee");
        c.ID_NO = oid;
        ASSERT_TRUE(fm.insert().ok());
        // A contact without an address gets no address row at all, rather than one with a blank
        // address.
        if (address.isEmpty())
            return;
        abc::FileManager &m = Access_HV_MADDR(*ctx);
        HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
        m.clearBuffer();
        // The key is the contact's with an M added, so C1 has the address row C1M; SOID ties it
        // back to C1.
        r.OID = oid + QStringLiteral("M");
        r.SOID = oid;
        r.TYPE1 = CEMAILADDRESS::slotType(1);
        r.SRC_MODULE = "MCR";
        r.E_ADDRESS = address;
        r.DEFAULT_EMAIL = 1;
        ASSERT_TRUE(m.insert().ok());
    }
    // An entry of list L1: a contact ("C"), a group ("G") or anything else a list may hold.
    void entry(const QString &soid, const char *type = "C")
    {
        using namespace kmdata;
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        // The key joins list and entry, for example L1C1 or L1G1, so each contact or group is
        // meant to be entered once.
        r.OID = QStringLiteral("L1") + soid;
        r.MOID = "L1";
        r.SOID = soid;
        r.TYPE1 = type;
        r.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
    // List L1's own record.
    void list()
    {
        using namespace kmdata;
        abc::FileManager &fm = Access_KM_MAILLIST(*ctx);
        fm.clearBuffer();
        KM_MAILLIST_RECORD(*ctx).OID = "L1";
        KM_MAILLIST_RECORD(*ctx).LIST_NAME = "Customers";
        KM_MAILLIST_RECORD(*ctx).SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
    // The defaults describe a plain text message in UTF-8. The subject holds the merge field
    // [[NAME]], which a run replaces with the contact's NAME1, giving "Offer for Ann".
    void message(const QString &oid, const QString &body, const char *type = "T", const char *source = "MCR",
        const char *fromName = "Kestrova Sales")
    {
        using namespace kmdata;
        abc::FileManager &fm = Access_KM_MSG(*ctx);
        KM_MSG_Record &m = KM_MSG_RECORD(*ctx);
        fm.clearBuffer();
        m.OID = oid;
        m.SRC_MODULE = source;
        m.MSG_NAME = QStringLiteral("Spring offer");
        m.SUBJ = QStringLiteral("Offer for [[NAME]]");
        m.FROM_NAME = QString::fromUtf8(fromName);
        m.FROM_ADDR = QStringLiteral("sales@kestrova.test");
        m.REPLY_TO = QStringLiteral("reply@kestrova.test");
        m.TEXT_TYPE = type;
        m.SYSTEM1 = "utf-8";
        m.BODY_TEXT = body;
        ASSERT_TRUE(fm.insert().ok());
    }

    // The sending's log by contact; a contact logged twice fails the test.
    std::map<QString, LogRow> logRows(const QString &send)
    {
        using namespace kmdata;
        std::map<QString, LogRow> rows;
        abc::FileManager &fm = Access_KM_MLOG(*ctx);
        KM_MLOG_Record &r = KM_MLOG_RECORD(*ctx);
        fm.clearBuffer();
        r.SOID = send;
        // Starts at the first log row with this SOID. The walk follows that key, so it can stop at
        // the first row of another sending.
        fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
        // emplace reports false for a contact already in the map, which turns a second log row
        // into a test failure instead of silently dropping it.
        while (fm.next().ok() && r.SOID.str() == send)
            EXPECT_TRUE(
                rows.emplace(r.CONTACT_PERSON.str(), LogRow { r.EMAIL_ADDR.str(), r.STAT.str(), r.SYSTEM2 }).second);
        return rows;
    }
};

} // namespace testsupport
