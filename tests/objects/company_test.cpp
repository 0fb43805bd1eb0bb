// A company with its satellites and the list of its contacts.
#include "tests/support/crmfixture.h"

#include "objects/contacts/company.h"
#include "objects/contacts/contact.h"

using namespace kmdata;

namespace
{

class CompanyObject : public testsupport::CrmTest
{
protected:
    // A company object on the fixture's context. With the reporter set, a failed save ends up in
    // `errors`, where a test can read its text.
    std::unique_ptr<CCOMPANYOBJ> make()
    {
        auto c = std::make_unique<CCOMPANYOBJ>(*ctx);
        EXPECT_EQ(c->INIT(GV_CSYSTEM), 0);
        c->setReporter(&errors);
        return c;
    }
    // Fills the context's company buffer directly, after newCompany() has prepared it, and returns
    // the id that the saved record carries.
    QString saveCompany(CCOMPANYOBJ &c, const char *name)
    {
        c.newCompany();
        KM_COMPANY_RECORD(*ctx).COMPANY_NAME = name;
        KM_COMPANY_RECORD(*ctx).ACC_CODE = name;
        EXPECT_EQ(c.SAVE(), 0);
        return KM_COMPANY_RECORD(*ctx).OID;
    }
    // A contact saved through its own object on the same context.
    QString addContact(const char *name, const QString &company, std::int16_t priv = 0, const char *enteredBy = nullptr,
        bool withNumbers = true)
    {
        // Sharing the context means sharing its record buffers, so this changes the contact buffer
        // under any other object the test holds.
        CCONTACTOBJ c(*ctx);
        c.INIT(GV_CSYSTEM);
        c.newContact();
        c.NAME1 = name;
        c.ID_NO = name;
        c.COM_OID = company;
        c.TITLE = "Dr";
        c.PRIVATE = priv;
        c.COMMDEV.PHONE1 = QStringLiteral("phone of ") + name;
        c.COMMDEV.FAX1 = QStringLiteral("fax of ") + name;
        c.EMAILADDR.EMAIL[1] = QStringLiteral("second@example.com");
        c.EMAILADDR.EMAIL[3] = QStringLiteral("fourth@example.com");
        c.EMAILADDR.DEFAULT_EMAIL = 4;
        EXPECT_EQ(c.SAVE(), 0);
        const QString oid = c.OID;
        abc::FileManager &contacts = Access_KM_CONTACT(*ctx);
        // The saved row is read back by its id, so that the update below changes this contact and
        // not whatever the buffer held.
        KM_CONTACT_RECORD(*ctx).OID = oid;
        EXPECT_TRUE(contacts.fetch("PK_OID").ok());
        if (enteredBy) {
            // Set on the stored row after the save, to make the contact look like another user's.
            KM_CONTACT_RECORD(*ctx).ENTERED_BY = enteredBy;
            EXPECT_TRUE(contacts.update().ok());
        }
        if (!withNumbers) {
            abc::FileManager &comm = Access_HV_COMM(*ctx);
            // All three key fields have to match the row that the save wrote; the row is then
            // deleted to leave a contact without phone and fax numbers.
            HV_COMM_RECORD(*ctx).SOID = oid;
            HV_COMM_RECORD(*ctx).TYPE1 = "COMM";
            HV_COMM_RECORD(*ctx).SRC_MODULE = "MCR";
            EXPECT_TRUE(comm.fetch("PK_SOID").ok());
            EXPECT_TRUE(comm.remove().ok());
        }
        return oid;
    }
    // Makes the contact an additional one of the company. The contact goes in OID1 and the company
    // in OID2; the contact's own COM_OID is not touched.
    void link161(const QString &contact, const QString &company)
    {
        abc::FileManager &fm = opened(Access_KM_LINK2(*ctx));
        fm.clearBuffer();
        KM_LINK2_RECORD(*ctx).TYPE1 = 161;
        KM_LINK2_RECORD(*ctx).OID1 = contact;
        KM_LINK2_RECORD(*ctx).OID2 = company;
        ASSERT_TRUE(fm.insert().ok());
    }
    static QStringList names(const std::vector<CCOMPANYOBJ::CompanyContact> &q)
    {
        QStringList out;
        for (const auto &e : q)
            out << e.CONTACTNAME.str() + u'/' + e.CONTACTTYPE.str();
        return out;
    }
};

TEST_F(CompanyObject, ACompanyAndItsSatellitesAreSavedAndLoadedBack)
{
    auto c = make();
    c->newCompany();
    KM_COMPANY_RECORD(*ctx).COMPANY_NAME = "Nordlys AS";
    KM_COMPANY_RECORD(*ctx).ACC_CODE = "NORD";
    c->BIZADDR.ADDRESS1 = "Quay 1";
    c->COMMDEV.PHONE2 = "+47 1";
    c->EMAILADDR.EMAIL[0] = "post@nordlys.example";
    c->USERFLDOBJ.USERSTR[10] = QString(100, u'x');
    ASSERT_EQ(c->SAVE(), 0);
    const QString oid = KM_COMPANY_RECORD(*ctx).OID;
    EXPECT_EQ(KM_COMPANY_RECORD(*ctx).TRAN_NO.scaled(), 1);

    // A second context has buffers of its own, so the values checked below must come from the
    // tables and not from what was typed above.
    abc::Context other(kmdata::registry());
    CCOMPANYOBJ back(other);
    back.INIT(GV_CSYSTEM);
    back.LOAD(oid, QString());
    EXPECT_EQ(KM_COMPANY_RECORD(other).COMPANY_NAME.str(), QStringLiteral("Nordlys AS"));
    EXPECT_EQ(back.BIZADDR.TYPE1.str(), QStringLiteral("HQ_ADDR"));
    EXPECT_EQ(back.BIZADDR.ADDRESS1.str(), QStringLiteral("Quay 1"));
    EXPECT_EQ(back.COMMDEV.TYPE1.str(), QStringLiteral("HQ_COMM"));
    EXPECT_EQ(back.COMMDEV.PHONE2.str(), QStringLiteral("+47 1"));
    EXPECT_EQ(back.EMAILADDR.EMAIL[0].str(), QStringLiteral("post@nordlys.example"));
    EXPECT_EQ(back.USERFLDOBJ.TYPE1.str(), QStringLiteral("Company"));
    EXPECT_EQ(back.USERFLDOBJ.USERSTR[10].str(), QString(100, u'x'));
}

TEST_F(CompanyObject, AFailedSatelliteLeavesNoCompanyAndKeepsTheEditedBuffer)
{
    auto c = make();
    c->newCompany();
    KM_COMPANY_RECORD(*ctx).COMPANY_NAME = "Nordlys AS";
    c->EMAILADDR.EMAIL[0] = "post@nordlys.example";
    c->EMAILADDR.EMAIL[1] = "sales@nordlys.example";
    // EMAIL[1] is stored as the row of type EMAIL2, so only the second address fails. The company,
    // its address row and the first mail row must then be gone too.
    failWrites("hv_maddr", "INSERT", "NEW.TYPE1 = 'EMAIL2'");
    EXPECT_EQ(c->SAVE(), 1);
    EXPECT_EQ(count(Access_KM_COMPANY(*ctx)), 0);
    EXPECT_EQ(count(Access_HV_ADDRESS(*ctx)), 0);
    EXPECT_EQ(count(Access_HV_MADDR(*ctx)), 0);
    // The rollback is for the tables only; the name typed by the user has to survive it in the
    // buffer.
    EXPECT_EQ(KM_COMPANY_RECORD(*ctx).COMPANY_NAME.str(), QStringLiteral("Nordlys AS"));
    ASSERT_EQ(errors.entries().size(), 1u);
    EXPECT_TRUE(errors.entries()[0].text.startsWith(
        QStringLiteral("Error in updating hv_Maddr record|Type: EMAIL2 MCR|OID: ")));
}

TEST_F(CompanyObject, ContactsArePrimaryOrSecondaryAndOthersPrivateOnesAreHidden)
{
    auto c = make();
    const QString a = saveCompany(*c, "A");
    const QString b = saveCompany(*c, "B");
    const QString shared = addContact("Kari", a);
    // Kari's COM_OID is company A, so this link gives her a second place: primary in A, secondary
    // in B.
    link161(shared, b);
    // Both contacts are private. The tests run as ALICE, so BOB's Anders must be hidden while her
    // own Berit is listed.
    addContact("Anders", a, 1, "BOB");
    addContact("Berit", a, 1, "ALICE");
    const QString bare = addContact("Ola", b, 0, nullptr, false);
    (void)bare;

    c->LOADCONTACTQ(a);
    // The list is ordered by name: Berit was saved last but comes first.
    EXPECT_EQ(names(c->COMCONTACTQ), QStringList({ "Berit/Primary", "Kari/Primary" }));
    const auto &kari = c->COMCONTACTQ[1];
    EXPECT_EQ(kari.PHONE1.str(), QStringLiteral("phone of Kari"));
    EXPECT_EQ(kari.FAX1.str(), QStringLiteral("fax of Kari"));
    // The address shown is the one DEFAULT_EMAIL points at, not the first one filled.
    EXPECT_EQ(kari.EMAIL1.str(), QStringLiteral("fourth@example.com"));
    EXPECT_EQ(kari.PREFIX.str(), QStringLiteral("Dr"));
    EXPECT_EQ(kari.COMPANYOID.str(), a);
    EXPECT_EQ(kari.CONTACTOID.str(), shared);
    EXPECT_TRUE(kari.COMPANYNAME.isBlank());

    c->LOADCONTACTQ(b);
    EXPECT_EQ(names(c->COMCONTACTQ), QStringList({ "Kari/Secondary", "Ola/Primary" }));
    // Entry 1 is Ola, whose number row was deleted: the contact stays in the list, with blank
    // numbers and not those of Kari before it.
    EXPECT_TRUE(c->COMCONTACTQ[1].PHONE1.isBlank());
    EXPECT_TRUE(c->COMCONTACTQ[1].FAX1.isBlank());
}

} // namespace
