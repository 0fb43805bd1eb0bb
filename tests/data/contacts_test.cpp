// The generated dictionary at work on the system's own contact tables.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

// Opens the contact, its satellite tables, the membership table and the contact's alias in a fresh
// folder for each test.
class ContactTables : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Runs across satellites and memberships alike, so no two rows added in a test share an OID.
    int m_serial = 0;
    abc::Context ctx { kmdata::registry() };

    // The names must be set before the loop opens anything. The alias needs no name of its own: it
    // reads the contact file.
    void SetUp() override
    {
        GV3_FP_KM_CONTACT = dir.filePath(QStringLiteral("km_contact.tps"));
        GV3_FP_HV_ADDRESS = dir.filePath(QStringLiteral("hv_address.tps"));
        GV3_FP_HV_COMM = dir.filePath(QStringLiteral("hv_comm.tps"));
        GV3_FP_HV_MADDR = dir.filePath(QStringLiteral("hv_maddr.tps"));
        GV3_FP_KM_MEMBER = dir.filePath(QStringLiteral("km_member.tps"));
        for (abc::FileManager *fm : { &Access_KM_CONTACT(ctx), &Access_HV_ADDRESS(ctx), &Access_HV_COMM(ctx),
                 &Access_HV_MADDR(ctx), &Access_KM_MEMBER(ctx), &Access_A_KM_CONTACT(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
    }
    std::int64_t count(abc::FileManager &fm)
    {
        std::int64_t n = -1;
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }
    // Returns the OID that priming gave the contact, which tests use as the owner of other rows.
    // It checks with EXPECT because ASSERT is not allowed in a function returning a value.
    QString addContact(const char *id)
    {
        Access_KM_CONTACT(ctx).PRIMEFIELDS();
        KM_CONTACT_RECORD(ctx).ID_NO = id;
        KM_CONTACT_RECORD(ctx).LAST_NAME = "Lindqvist";
        EXPECT_TRUE(Access_KM_CONTACT(ctx).insert().ok());
        return KM_CONTACT_RECORD(ctx).OID.str();
    }
    // Table must be the table that fm manages: the cast to its record type is not checked. The
    // primed OID is replaced by a short one such as S1, and SOID ties the row to its owner.
    template <class Table> void addSatellite(abc::FileManager &fm, const QString &owner, const char *type)
    {
        fm.PRIMEFIELDS();
        auto &r = *static_cast<typename Table::Record *>(fm.buffer());
        r.OID = QStringLiteral("S%1").arg(++m_serial);
        r.SOID = owner;
        r.TYPE1 = type;
        const store::Error e = fm.insert();
        EXPECT_TRUE(e.ok()) << e.code << " " << e.key.toStdString() << " " << e.driverText.toStdString();
    }
};

TEST_F(ContactTables, ANewContactIsPrimedAndNumbered)
{
    addContact("C1");
    // A reference to the live buffer, not a copy, so after the second insert the same name shows
    // the second contact's number.
    const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(ctx);
    EXPECT_EQ(kmc.SRC_MODULE.str(), QStringLiteral("MCR"));
    EXPECT_EQ(kmc.OID.str().size(), 32);
    EXPECT_EQ(kmc.TRAN_NO.scaled(), 1);
    addContact("C2");
    EXPECT_EQ(kmc.TRAN_NO.scaled(), 2);
}

TEST_F(ContactTables, AContactAddedIsFoundThroughItsAlias)
{
    const QString oid = addContact("C1");
    // The alias has a buffer of its own, so the key must be set there before the fetch; the
    // contact just added is not in it.
    A_KM_CONTACT_RECORD(ctx).OID = oid;
    ASSERT_TRUE(Access_A_KM_CONTACT(ctx).fetch("PK_OID").ok());
    EXPECT_EQ(A_KM_CONTACT_RECORD(ctx).LAST_NAME.str(), QStringLiteral("Lindqvist"));
}

TEST_F(ContactTables, DeletingAContactTakesItsSatellitesAndLeavesItsMemberships)
{
    const QString keep = addContact("C1");
    const QString gone = addContact("C2");
    // Each contact gets two addresses, one HV_COMM row, one HV_MADDR row and one membership. The
    // first takes S1 to S4 and M5, the second S6 to S9 and M10.
    for (const QString &owner : { keep, gone }) {
        addSatellite<HV_ADDRESS>(Access_HV_ADDRESS(ctx), owner, "HOME");
        addSatellite<HV_ADDRESS>(Access_HV_ADDRESS(ctx), owner, "WORK");
        addSatellite<HV_COMM>(Access_HV_COMM(ctx), owner, "PHONE");
        addSatellite<HV_MADDR>(Access_HV_MADDR(ctx), owner, "EMAIL");
        Access_KM_MEMBER(ctx).PRIMEFIELDS();
        KM_MEMBER_RECORD(ctx).OID = QStringLiteral("M%1").arg(++m_serial);
        KM_MEMBER_RECORD(ctx).SOID = owner;
        const store::Error e = Access_KM_MEMBER(ctx).insert();
        ASSERT_TRUE(e.ok()) << e.code << " " << e.key.toStdString() << " " << e.driverText.toStdString();
    }
    // Reads the contact to be deleted by its key, so the delete acts on a freshly loaded record.
    KM_CONTACT_RECORD(ctx).OID = gone;
    ASSERT_TRUE(Access_KM_CONTACT(ctx).fetch("PK_OID").ok());
    // Only the rows owned by the deleted contact go: addresses drop from 4 to 2 and the other two
    // satellites from 2 to 1. Both memberships remain, including the one that still names the
    // deleted contact.
    ASSERT_TRUE(Relate_KM_CONTACT(ctx).deleteRecord().ok());
    EXPECT_EQ(count(Access_KM_CONTACT(ctx)), 1);
    EXPECT_EQ(count(Access_HV_ADDRESS(ctx)), 2);
    EXPECT_EQ(count(Access_HV_COMM(ctx)), 1);
    EXPECT_EQ(count(Access_HV_MADDR(ctx)), 1);
    EXPECT_EQ(count(Access_KM_MEMBER(ctx)), 2);
}

} // namespace
