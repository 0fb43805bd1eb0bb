// Addresses, numbers and e-mail addresses of an owner, on their own.
#include "tests/support/crmfixture.h"

#include "objects/contacts/address.h"
#include "objects/contacts/comm.h"
#include "objects/contacts/email.h"

using namespace kmdata;

namespace
{

// The objects and the helpers below share the record buffers of one context, so each fetch or save
// may replace what an earlier one left there. Tests copy a value out before the next call when
// they need it later.
class Satellites : public testsupport::CrmTest
{
protected:
    // INIT must return 0 before the object is used, but a failure here is only recorded and the
    // object is still returned. The reporter is the fixture's own list, which lets a test count
    // what a save reported.
    template <class T> std::unique_ptr<T> make()
    {
        auto o = std::make_unique<T>(*ctx);
        EXPECT_EQ(o->INIT(GV_CSYSTEM), 0);
        o->setReporter(&errors);
        return o;
    }
    // The stored row of an e-mail slot, or nothing.
    std::optional<HV_MADDR_Record> mailRow(const QString &owner, int n)
    {
        // The key fields go into the record buffer first, because the fetch on PK_SOID reads its
        // key from there. The module is fixed to "MCR". The result is a copy of the buffer, so it
        // stays valid through later saves.
        abc::FileManager &fm = Access_HV_MADDR(*ctx);
        HV_MADDR_RECORD(*ctx).SOID = owner;
        HV_MADDR_RECORD(*ctx).TYPE1 = CEMAILADDRESS::slotType(n);
        HV_MADDR_RECORD(*ctx).SRC_MODULE = "MCR";
        if (!fm.fetch("PK_SOID").ok())
            return std::nullopt;
        return HV_MADDR_RECORD(*ctx);
    }
    // Inserts a row without going through CEMAILADDRESS, which makes states possible that one save
    // would not produce, such as two flagged slots. PRIMEFIELDS comes before the assignments so
    // that it cannot replace them. A failed ASSERT leaves only this helper, not the calling test.
    void addMailRow(const QString &owner, int n, const char *address, std::int16_t flag)
    {
        abc::FileManager &fm = Access_HV_MADDR(*ctx);
        fm.PRIMEFIELDS();
        HV_MADDR_RECORD(*ctx).SOID = owner;
        HV_MADDR_RECORD(*ctx).TYPE1 = CEMAILADDRESS::slotType(n);
        HV_MADDR_RECORD(*ctx).E_ADDRESS = address;
        HV_MADDR_RECORD(*ctx).DEFAULT_EMAIL = flag;
        ASSERT_TRUE(fm.insert().ok());
    }
};

TEST_F(Satellites, AnAddressIsAddedOnceAndThenUpdatedInPlace)
{
    auto a = make<CADDRESSOBJ>();
    a->SOID = "OWNER";
    a->TYPE1 = "HOME";
    a->SRC_MODULE = "MCR";
    a->CITY = "Oslo";
    ASSERT_EQ(a->SAVE(), 0);
    ASSERT_TRUE(a->FETCH("OWNER", "HOME", "MCR"));
    // Copied out of the buffer so that it can be compared after the second save. An equal id
    // proves that the row was updated, not deleted and added again.
    const QString oid = HV_ADDRESS_RECORD(*ctx).OID;
    EXPECT_EQ(oid.size(), 32);
    EXPECT_EQ(HV_ADDRESS_RECORD(*ctx).DATE_ENTERED, GV_CSYSTEM.KM.SYSDT);

    a->CITY = "Bergen";
    ASSERT_EQ(a->SAVE(), 0);
    EXPECT_EQ(count(Access_HV_ADDRESS(*ctx)), 1);
    ASSERT_TRUE(a->FETCH("OWNER", "HOME", "MCR"));
    EXPECT_EQ(HV_ADDRESS_RECORD(*ctx).OID.str(), oid);
    EXPECT_EQ(HV_ADDRESS_RECORD(*ctx).CITY.str(), QStringLiteral("Bergen"));

    // The same owner id under another source module is another owner.
    a->SRC_MODULE = "ARM";
    // Owner and type are unchanged, so it is the module alone that makes this save add a second
    // row.
    a->CITY = "Trondheim";
    ASSERT_EQ(a->SAVE(), 0);
    EXPECT_EQ(count(Access_HV_ADDRESS(*ctx)), 2);
    ASSERT_TRUE(a->FETCH("OWNER", "HOME", "MCR"));
    // FETCH fills the record buffer and LOAD moves it into the object. Until then CITY still holds
    // "Trondheim" from the save under "ARM".
    a->LOAD();
    EXPECT_EQ(a->CITY.str(), QStringLiteral("Bergen"));
    // A type given with trailing blanks is the same type.
    EXPECT_TRUE(a->FETCH("OWNER", "HOME      ", "MCR"));
    EXPECT_FALSE(a->FETCH("OWNER", "BUSINESS", "MCR"));
    // The miss must also reset the flag that the successful fetches before it may have set.
    EXPECT_EQ(a->HVADDRESSLOADED, 0);
}

TEST_F(Satellites, AnUnknownCountryCodeIsKeptWithABlankName)
{
    auto a = make<CADDRESSOBJ>();
    a->SOID = "OWNER";
    a->TYPE1 = "HOME";
    a->SRC_MODULE = "MCR";
    a->COUNTRY = "XX";
    // A wrong name is planted so that a blank one after LOAD shows the name was replaced, not
    // merely never filled.
    a->COUNTRY_NAME = "stale";
    ASSERT_EQ(a->SAVE(), 0);
    ASSERT_TRUE(a->FETCH("OWNER", "HOME", "MCR"));
    a->LOAD();
    EXPECT_EQ(a->COUNTRY.str(), QStringLiteral("XX"));
    EXPECT_TRUE(a->COUNTRY_NAME.isBlank());
}

TEST_F(Satellites, NumbersKeepTheWholeVoipAndTheStoredFtpSite)
{
    auto m = make<CCOMMOBJ>();
    m->SOID = "OWNER";
    m->TYPE1 = "COMM";
    m->SRC_MODULE = "MCR";
    // Twenty digits, compared in full after a reload, would show any cut on the way to the table
    // or back.
    m->VOIP = QString(20, u'9');
    ASSERT_EQ(m->SAVE(), 0);
    // FTP_SITE is set by someone else; the object never writes it.
    ASSERT_TRUE(m->FETCH("OWNER", "COMM", "MCR"));
    // FETCH has made the row current, so changing the buffer and calling update writes this column
    // without the object.
    HV_COMM_RECORD(*ctx).FTP_SITE = "ftp.example.com";
    ASSERT_TRUE(Access_HV_COMM(*ctx).update().ok());

    auto again = make<CCOMMOBJ>();
    ASSERT_TRUE(again->FETCH("OWNER", "COMM", "MCR"));
    again->LOAD();
    EXPECT_EQ(again->VOIP.str(), QString(20, u'9'));
    again->PAGER = "pager";
    // The object is given a different value on purpose. PAGER changes in the same save, which
    // proves that the row was written while FTP_SITE was left alone.
    again->FTP_SITE = "not written";
    ASSERT_EQ(again->SAVE(), 0);
    ASSERT_TRUE(m->FETCH("OWNER", "COMM", "MCR"));
    EXPECT_EQ(HV_COMM_RECORD(*ctx).FTP_SITE.str(), QStringLiteral("ftp.example.com"));
    EXPECT_EQ(HV_COMM_RECORD(*ctx).PAGER.str(), QStringLiteral("pager"));
    EXPECT_EQ(HV_COMM_RECORD(*ctx).VOIP.str(), QString(20, u'9'));
}

TEST_F(Satellites, DefaultsGoIntoTheBufferOnlyWhenAsked)
{
    auto m = make<CCOMMOBJ>();
    // A reference to the shared buffer, not a copy, so the effect of SETDEFAULTS shows through it
    // directly. The buffer is reset first to drop values left by earlier calls.
    HV_COMM_Record &hvm = HV_COMM_RECORD(*ctx);
    hvm = HV_COMM_Record();
    hvm.PHONE_DESC9 = "kept";
    m->SETDEFAULTS(0);
    EXPECT_TRUE(hvm.PHONE_DESC1.isBlank());
    EXPECT_EQ(hvm.DEFAULT_PHONE, 0);
    // With 1 the captions 1 to 8 and the three default numbers are filled. Caption 9 keeps its
    // text and caption 10 stays blank, so the defaults end at 8.
    m->SETDEFAULTS(1);
    EXPECT_EQ(hvm.PHONE_DESC1.str(), QStringLiteral("Caption 1"));
    EXPECT_EQ(hvm.PHONE_DESC8.str(), QStringLiteral("Caption 8"));
    EXPECT_EQ(hvm.PHONE_DESC9.str(), QStringLiteral("kept"));
    EXPECT_TRUE(hvm.PHONE_DESC10.isBlank());
    EXPECT_EQ(hvm.DEFAULT_PHONE, 1);
    EXPECT_EQ(hvm.DEFAULT_FAX, 1);
    EXPECT_EQ(hvm.DEFAULT_WEB, 1);
    // The object itself is untouched until it loads the buffer.
    EXPECT_TRUE(m->PHONE_DESC1.isBlank());
}

TEST_F(Satellites, AClearedSlotDeletesOnlyItsRowAndSlotsAreNotRenumbered)
{
    auto e = make<CEMAILADDRESS>();
    for (int n = 0; n < 5; ++n)
        e->EMAIL[n] = QStringLiteral("a%1@example.com").arg(n + 1);
    // The object holds the default as a slot number counted from 1, while EMAIL is indexed from 0.
    // In the table it becomes a flag on the row of that slot: 2 sets the flag on EMAIL[1].
    e->DEFAULT_EMAIL = 2;
    ASSERT_EQ(e->SAVE("OWNER", "MCR"), 0);
    const QString oid4 = mailRow("OWNER", 4)->OID;
    EXPECT_EQ(mailRow("OWNER", 2)->DEFAULT_EMAIL, 1);
    EXPECT_EQ(mailRow("OWNER", 1)->DEFAULT_EMAIL, 0);

    // Index 2 is slot 3. Saving again removes that row, and slot 4 keeps its type, address and
    // object id.
    e->EMAIL[2].clear();
    ASSERT_EQ(e->SAVE("OWNER", "MCR"), 0);
    EXPECT_EQ(count(Access_HV_MADDR(*ctx)), 4);
    EXPECT_FALSE(mailRow("OWNER", 3).has_value());
    EXPECT_EQ(mailRow("OWNER", 4)->OID.str(), oid4);
    EXPECT_EQ(mailRow("OWNER", 4)->E_ADDRESS.str(), QStringLiteral("a4@example.com"));

    auto back = make<CEMAILADDRESS>();
    back->LOAD("OWNER", "MCR");
    EXPECT_EQ(back->EMAIL[1].str(), QStringLiteral("a2@example.com"));
    EXPECT_TRUE(back->EMAIL[2].isBlank());
    EXPECT_EQ(back->DEFAULT_EMAIL, 2);
    EXPECT_EQ(back->defaultAddress(), QStringLiteral("a2@example.com"));
}

TEST_F(Satellites, ADefaultOnABlankSlotFlagsNoRowAndLoadsAsSlotOne)
{
    auto e = make<CEMAILADDRESS>();
    e->EMAIL[0] = "first@example.com";
    e->EMAIL[1] = "second@example.com";
    // Slot 4 is blank and has no row that could carry the flag, so the choice is lost on saving
    // and LOAD falls back to 1.
    e->DEFAULT_EMAIL = 4;
    ASSERT_EQ(e->SAVE("OWNER", "MCR"), 0);
    EXPECT_EQ(count(Access_HV_MADDR(*ctx)), 2);
    EXPECT_EQ(mailRow("OWNER", 1)->DEFAULT_EMAIL, 0);
    EXPECT_EQ(mailRow("OWNER", 2)->DEFAULT_EMAIL, 0);
    e->LOAD("OWNER", "MCR");
    EXPECT_EQ(e->DEFAULT_EMAIL, 1);
}

TEST_F(Satellites, TheLastFlaggedSlotIsTheDefault)
{
    // The table is opened by hand because rows are inserted before any object exists.
    opened(Access_HV_MADDR(*ctx));
    addMailRow("OWNER", 2, "two@example.com", 1);
    addMailRow("OWNER", 4, "four@example.com", 1);
    addMailRow("OWNER", 5, "five@example.com", 0);
    auto e = make<CEMAILADDRESS>();
    e->LOAD("OWNER", "MCR");
    EXPECT_EQ(e->DEFAULT_EMAIL, 4);
    EXPECT_TRUE(e->EMAIL[0].isBlank());
    EXPECT_EQ(e->EMAIL[4].str(), QStringLiteral("five@example.com"));
    // Another owner has nothing.
    e->LOAD("OTHER", "MCR");
    // The same object is loaded again, so this also shows that the addresses and the default of
    // the previous owner are cleared.
    EXPECT_EQ(e->DEFAULT_EMAIL, 1);
    EXPECT_TRUE(e->EMAIL[1].isBlank());
}

TEST_F(Satellites, AFailedSlotDoesNotStopTheOthersAndIsReportedOnce)
{
    auto e = make<CEMAILADDRESS>();
    for (int n = 0; n < 5; ++n)
        e->EMAIL[n] = QStringLiteral("a%1@example.com").arg(n + 1);
    // Slots 2 and 4 are refused, which leaves the rows of 1, 3 and 5. The single report names
    // EMAIL4, the last slot that failed.
    failWrites("hv_maddr", "INSERT", "NEW.TYPE1 IN ('EMAIL2', 'EMAIL4')");
    EXPECT_EQ(e->SAVE("OWNER", "MCR"), 1);
    EXPECT_EQ(count(Access_HV_MADDR(*ctx)), 3);
    ASSERT_EQ(errors.entries().size(), 1u);
    EXPECT_EQ(
        errors.entries()[0].text, QStringLiteral("Error in updating hv_Maddr record|Type: EMAIL4 MCR|OID: OWNER"));
}

TEST_F(Satellites, OneAddressIsSavedByItsTypeKeepingTheRowsOtherSlots)
{
    auto e = make<CEMAILADDRESS>();
    e->REC.TYPE1 = "EMAIL2";
    e->REC.SOID = "OWNER";
    e->REC.SRC_MODULE = "MCR";
    e->REC.E_ADDRESS = "second@example.com";
    EXPECT_EQ(e->SAVEADDRESS(), 0);
    e->REC.TYPE1 = "EMAIL1";
    e->REC.SOID = "OWNER";
    e->REC.SRC_MODULE = "MCR";
    e->REC.E_ADDRESS = "first@example.com";
    e->REC.DISPLAY_NAME = "First";
    e->REC.DEFAULT_EMAIL = 1;
    EXPECT_EQ(e->SAVEADDRESS(), 0);
    const auto added = mailRow("OWNER", 1);
    ASSERT_TRUE(added.has_value());
    EXPECT_FALSE(added->OID.isBlank());
    EXPECT_EQ(added->DISPLAY_NAME.str(), QStringLiteral("First"));

    // Saved again: the same row, with its object id, takes the new address.
    e->REC.E_ADDRESS = "changed@example.com";
    EXPECT_EQ(e->SAVEADDRESS(), 0);
    EXPECT_EQ(mailRow("OWNER", 1)->OID.str(), added->OID.str());
    EXPECT_EQ(mailRow("OWNER", 1)->E_ADDRESS.str(), QStringLiteral("changed@example.com"));
    EXPECT_EQ(mailRow("OWNER", 2)->E_ADDRESS.str(), QStringLiteral("second@example.com"));

    e->REC.TYPE1 = "EMAIL3";
    failWrites("hv_maddr", "INSERT", "NEW.TYPE1 = 'EMAIL3'");
    EXPECT_EQ(e->SAVEADDRESS(), 1);
    ASSERT_EQ(errors.entries().size(), 1u);
    // The type appears padded to ten characters here: six letters, four blanks, then the
    // separating blank. The message from SAVE above has no such padding.
    EXPECT_EQ(errors.entries()[0].text, QStringLiteral("Error in updating hv_Maddr record|Type: EMAIL3     MCR|OID: OWNER"));
}

TEST_F(Satellites, TheLocalPartEndsAtTheFirstAtSign)
{
    // Without an at sign the whole text counts, less its trailing blanks. An address that starts
    // with the sign has an empty local part.
    const struct {
        const char *address;
        const char *local;
    } cases[] = {
        { "maren@example.com", "maren" },
        { "a@b@example.com", "a" },
        { "no-at-sign   ", "no-at-sign" },
        { "@example.com", "" },
        { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CEMAILADDRESS::GETLOCALPART(QString::fromUtf8(c.address)), QString::fromUtf8(c.local)) << c.address;
}

} // namespace
