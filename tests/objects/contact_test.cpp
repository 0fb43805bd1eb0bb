// A contact with its satellites: loaded, saved in one unit, and what its lists hold.
#include "tests/support/crmfixture.h"

#include "data/dictionary/tables/a_km_contact.h"
#include "objects/contacts/contact.h"

using namespace kmdata;

namespace
{

class ContactObject : public testsupport::CrmTest
{
protected:
    // A contact object whose save errors are gathered in `errors`. Without a reporter they go to
    // the message box, which one test below relies on by building its object itself.
    std::unique_ptr<CCONTACTOBJ> make()
    {
        auto c = std::make_unique<CCONTACTOBJ>(*ctx);
        EXPECT_EQ(c->INIT(GV_CSYSTEM), 0);
        c->setReporter(&errors);
        return c;
    }

    // A contact with every satellite filled, values at the full width of their fields.
    void fill(CCONTACTOBJ &c)
    {
        // Has to come first: it starts a new contact and gives it the OID that the tests read even
        // before the save.
        c.newContact();
        c.ID_NO = "C-100";
        c.NAME1 = "Maren Lindqvist";
        c.FIRST_NAME = "Maren";
        c.LAST_NAME = "Lindqvist";
        c.JOB_TITLE = "Buyer";
        c.BIRTHDAY = 60000;
        c.PRIVATE = 1;
        c.SYSTEM4 = rt::Decimal::parse(QStringLiteral("1234.56")).value();
        c.BIZADDR.ADDRESS1 = "Harbour Road 4";
        c.BIZADDR.CITY = "Tromsø";
        c.BIZADDR.COUNTRY = "NOR";
        c.BIZADDR.SYSTEM7 = rt::Decimal::parse(QStringLiteral("12.3456")).value();
        c.HOMEADDR.ADDRESS1 = "Birch Lane 9";
        c.HOMEADDR.ZIPCODE = "9008";
        c.COMMDEV.PHONE1 = "+47 777 00 001";
        c.COMMDEV.PHONE_EXT1 = "12";
        c.COMMDEV.PHONE10 = "+47 777 00 010";
        c.COMMDEV.FAX3 = "+47 777 00 099";
        c.COMMDEV.BIZ_WEB5 = "https://example.com/" + QString(80, u'w');
        c.COMMDEV.VOIP = "sip:12345678901234"; // 18 characters
        c.COMMDEV.DEFAULT_PHONE = 10;
        for (int n = 0; n < 5; ++n)
            c.EMAILADDR.EMAIL[n] = QStringLiteral("maren%1@example.com").arg(n + 1);
        c.EMAILADDR.DEFAULT_EMAIL = 3;
        c.USERFLDOBJ.USERSTR[0] = QString(50, u'a');
        c.USERFLDOBJ.USERSTR[49] = QString(100, u'z');
        c.USERFLDOBJ.USERFLAG[34] = 1;
        c.USERFLDOBJ.USERNUMBER[0] = rt::Decimal::parse(QStringLiteral("1.2345")).value();
        c.USERFLDOBJ.USERNUMBER[9] = rt::Decimal::parse(QStringLiteral("123.456789")).value();
        c.USERFLDOBJ.USERDATE[4] = 80000;
        c.USERFLDOBJ.NOTES = QString(2000, u'n');
    }

    void addCountry(const char *code, const char *name)
    {
        abc::FileManager &fm = opened(Access_HV_COUNTRY(*ctx));
        fm.PRIMEFIELDS();
        HV_COUNTRY_RECORD(*ctx).COUNTRY_CODE = code;
        HV_COUNTRY_RECORD(*ctx).COUNTRY_NAME = name;
        ASSERT_TRUE(fm.insert().ok());
    }

    // Inserts a company without going through its object and returns the id from the buffer. The
    // company buffer is left holding this record.
    QString addCompany(const char *name)
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(*ctx));
        fm.PRIMEFIELDS();
        KM_COMPANY_RECORD(*ctx).COMPANY_NAME = name;
        KM_COMPANY_RECORD(*ctx).ACC_CODE = name;
        EXPECT_TRUE(fm.insert().ok());
        return KM_COMPANY_RECORD(*ctx).OID;
    }

    void removeCompany(const QString &oid)
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(*ctx));
        KM_COMPANY_RECORD(*ctx).OID = oid;
        // The record is fetched first because remove() works on the current one.
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        ASSERT_TRUE(fm.remove().ok());
    }

    // Writes one link row. For type 161, OID1 is the contact and OID2 an additional company. For
    // type 175, OID1 is the relation's code, OID2 the owning contact, and system3 the TRAN_NO of
    // the related contact.
    void link2(std::int16_t type, const QString &oid1, const QString &oid2, std::int32_t system3 = 0)
    {
        abc::FileManager &fm = opened(Access_KM_LINK2(*ctx));
        fm.clearBuffer();
        KM_LINK2_RECORD(*ctx).TYPE1 = type;
        KM_LINK2_RECORD(*ctx).OID1 = oid1;
        KM_LINK2_RECORD(*ctx).OID2 = oid2;
        KM_LINK2_RECORD(*ctx).SYSTEM3 = system3;
        ASSERT_TRUE(fm.insert().ok());
    }

    QString addCode(const char *type, const char *code, const char *desc)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(*ctx));
        fm.clearBuffer();
        KM_CTRL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTRL_RECORD(*ctx).TYPE1 = type;
        KM_CTRL_RECORD(*ctx).CODESTR = code;
        KM_CTRL_RECORD(*ctx).DESC1 = desc;
        EXPECT_TRUE(fm.insert().ok());
        return KM_CTRL_RECORD(*ctx).OID;
    }

    // Counts whole tables, not the rows of one contact, so it suits tests that know everything
    // that was stored. A mail address has a row of its own; the user fields share one.
    void expectSatelliteRows(std::int64_t addresses, std::int64_t comms, std::int64_t mails, std::int64_t fields)
    {
        EXPECT_EQ(count(Access_HV_ADDRESS(*ctx)), addresses);
        EXPECT_EQ(count(Access_HV_COMM(*ctx)), comms);
        EXPECT_EQ(count(Access_HV_MADDR(*ctx)), mails);
        EXPECT_EQ(count(Access_KM_USERFLD(*ctx)), fields);
    }
};

TEST_F(ContactObject, AContactWithEverySatelliteIsSavedAndLoadedBackUnchanged)
{
    addCountry("NOR", "Norway");
    auto c = make();
    fill(*c);
    ASSERT_EQ(c->SAVE(), 0) << errors.texts().join(u'\n').toStdString();
    EXPECT_TRUE(errors.empty());
    const QString oid = c->OID;
    EXPECT_EQ(c->TRAN_NO.scaled(), 1);
    // The business and home addresses, one row of numbers, five mail addresses and one row of user
    // fields.
    expectSatelliteRows(2, 1, 5, 1);

    // Another window's object on a context of its own reads it all back.
    abc::Context other(kmdata::registry());
    CCONTACTOBJ back(other);
    ASSERT_EQ(back.INIT(GV_CSYSTEM), 0);
    back.LOAD(oid, QStringLiteral("MCR"));
    EXPECT_EQ(back.KMCONTACTLOADED, 1);
    // The object carries the contact's fields itself, apart from the context's contact buffer,
    // which is read through KM_CONTACT_RECORD below.
    EXPECT_EQ(static_cast<const KM_CONTACT_Record &>(back).NAME1, c->NAME1);
    EXPECT_EQ(back.ID_NO.str(), QStringLiteral("C-100"));
    EXPECT_EQ(back.BIRTHDAY, 60000);
    EXPECT_EQ(back.PRIVATE, 1);
    EXPECT_EQ(back.SYSTEM4, c->SYSTEM4);
    EXPECT_EQ(back.TRAN_NO.scaled(), 1);
    // The row's own ENTERED_BY and MAIL_LABEL come from the table's defaults.
    EXPECT_EQ(KM_CONTACT_RECORD(other).ENTERED_BY.str(), QStringLiteral("ALICE"));
    EXPECT_EQ(KM_CONTACT_RECORD(other).MAIL_LABEL.str(), QStringLiteral("Y"));

    EXPECT_EQ(back.BIZADDR.TYPE1.str(), QStringLiteral("BUSINESS"));
    EXPECT_EQ(back.BIZADDR.ADDRESS1, c->BIZADDR.ADDRESS1);
    EXPECT_EQ(back.BIZADDR.CITY.str(), QStringLiteral("Tromsø"));
    EXPECT_EQ(back.BIZADDR.SYSTEM7, c->BIZADDR.SYSTEM7);
    // fill() sets only the code "NOR"; the name is looked up in the country table while loading.
    EXPECT_EQ(back.BIZADDR.COUNTRY_NAME.str(), QStringLiteral("Norway"));
    EXPECT_EQ(back.HOMEADDR.ADDRESS1.str(), QStringLiteral("Birch Lane 9"));
    EXPECT_EQ(back.HOMEADDR.ZIPCODE.str(), QStringLiteral("9008"));

    EXPECT_EQ(back.COMMDEV.PHONE1, c->COMMDEV.PHONE1);
    EXPECT_EQ(back.COMMDEV.PHONE_EXT1.str(), QStringLiteral("12"));
    EXPECT_EQ(back.COMMDEV.PHONE10, c->COMMDEV.PHONE10);
    EXPECT_EQ(back.COMMDEV.FAX3, c->COMMDEV.FAX3);
    EXPECT_EQ(back.COMMDEV.BIZ_WEB5, c->COMMDEV.BIZ_WEB5);
    EXPECT_EQ(back.COMMDEV.VOIP.str(), QStringLiteral("sip:12345678901234"));
    EXPECT_EQ(back.COMMDEV.DEFAULT_PHONE, 10);
    EXPECT_EQ(back.COMMDEV.PHONE_DESC1.str(), QStringLiteral("Caption 1"));

    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(back.EMAILADDR.EMAIL[n], c->EMAILADDR.EMAIL[n]);
    EXPECT_EQ(back.EMAILADDR.DEFAULT_EMAIL, 3);

    EXPECT_EQ(back.USERFLDOBJ.USERSTR[0].str(), QString(50, u'a'));
    EXPECT_EQ(back.USERFLDOBJ.USERSTR[49].str(), QString(100, u'z'));
    EXPECT_EQ(back.USERFLDOBJ.USERFLAG[34], 1);
    // User numbers come back with six decimals, so 1.2345 is padded to 1.234500 and 123.456789
    // loses nothing.
    EXPECT_EQ(back.USERFLDOBJ.USERNUMBER[0].value().toString(), QStringLiteral("1.234500"));
    EXPECT_EQ(back.USERFLDOBJ.USERNUMBER[9].value().toString(), QStringLiteral("123.456789"));
    EXPECT_EQ(back.USERFLDOBJ.USERDATE[4], 80000);
    EXPECT_EQ(back.USERFLDOBJ.NOTES, c->USERFLDOBJ.NOTES);
    EXPECT_EQ(back.USERFLDOBJ.TYPE1.str(), QStringLiteral("Contact"));

    // Saving the loaded contact again changes the same rows.
    back.setReporter(&errors);
    back.LAST_NAME = "Berg";
    back.HOMEADDR.CITY = "Bodø";
    // A blanked address must lose its row, which is why four mail rows are expected below where
    // there were five.
    back.EMAILADDR.EMAIL[1].clear();
    ASSERT_EQ(back.SAVE(), 0);
    EXPECT_EQ(count(Access_KM_CONTACT(*ctx)), 1);
    expectSatelliteRows(2, 1, 4, 1);
    // The first object still holds the old values, so it has to load again to see what was saved
    // from the other context.
    c->LOAD(oid, QStringLiteral("MCR"));
    EXPECT_EQ(c->LAST_NAME.str(), QStringLiteral("Berg"));
    EXPECT_EQ(c->HOMEADDR.CITY.str(), QStringLiteral("Bodø"));
    EXPECT_EQ(c->FIRST_NAME.str(), QStringLiteral("Maren"));
}

TEST_F(ContactObject, AFailureOnTheLastSatelliteLeavesNothingWritten)
{
    auto c = make();
    fill(*c);
    const QString oid = c->OID;
    // The user fields are written last, so everything before them has already gone through when
    // the save fails, and all of it must be undone.
    failWrites("km_userfld");
    EXPECT_EQ(c->SAVE(), 1);
    // One failure gives one entry; the callers further up must not report it again.
    ASSERT_EQ(errors.entries().size(), 1u);
    EXPECT_EQ(errors.entries()[0].text, QStringLiteral("Error in updating km_User record| MCR|OID: ") + oid);
    EXPECT_NE(errors.entries()[0].error.code, 0);
    EXPECT_EQ(count(Access_KM_CONTACT(*ctx)), 0);
    expectSatelliteRows(0, 0, 0, 0);
    // The object keeps what the user typed, so the save can be tried again.
    EXPECT_EQ(c->OID.str(), oid);
    // No number may stay on the object from the failed save, or it would carry one that no stored
    // row has.
    EXPECT_EQ(c->TRAN_NO.scaled(), 0);
    EXPECT_EQ(c->USERFLDOBJ.USERSTR[49].str(), QString(100, u'z'));

    allowWrites("km_userfld");
    // Clears the first failure, so that the check for an empty list below speaks of the second
    // save only.
    errors.clear();
    ASSERT_EQ(c->SAVE(), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(count(Access_KM_CONTACT(*ctx)), 1);
    // The number is 1, not 2: the failed try did not use one up.
    EXPECT_EQ(c->TRAN_NO.scaled(), 1);
    expectSatelliteRows(2, 1, 5, 1);
}

TEST_F(ContactObject, AFailedChangeLeavesTheStoredContactAsItWas)
{
    auto c = make();
    fill(*c);
    ASSERT_EQ(c->SAVE(), 0);
    const QString oid = c->OID;
    c->LAST_NAME = "Changed";
    c->BIZADDR.CITY = "Changed";
    c->EMAILADDR.EMAIL[0] = "changed@example.com";
    // This save has to delete a row as well as change some, so the rollback must also bring back
    // the fifth address.
    c->EMAILADDR.EMAIL[4].clear();
    // The row of user fields exists already, so this save updates it; blocking inserts would not
    // make it fail.
    failWrites("km_userfld", "UPDATE");
    EXPECT_EQ(c->SAVE(), 1);
    EXPECT_EQ(errors.entries().size(), 1u);

    // A fresh object, since the first one still holds the changed values.
    CCONTACTOBJ back(*ctx);
    back.INIT(GV_CSYSTEM);
    back.LOAD(oid, QStringLiteral("MCR"));
    EXPECT_EQ(back.LAST_NAME.str(), QStringLiteral("Lindqvist"));
    EXPECT_EQ(back.BIZADDR.CITY.str(), QStringLiteral("Tromsø"));
    EXPECT_EQ(back.EMAILADDR.EMAIL[0].str(), QStringLiteral("maren1@example.com"));
    EXPECT_EQ(back.EMAILADDR.EMAIL[4].str(), QStringLiteral("maren5@example.com"));
}

TEST_F(ContactObject, WithoutAReporterTheFailureIsShownOnceInTheErrorBox)
{
    CCONTACTOBJ c(*ctx);
    ASSERT_EQ(c.INIT(GV_CSYSTEM), 0);
    fill(c);
    // Only the home address is refused; the business address of the same table can be written, and
    // its row must be gone afterwards.
    failWrites("hv_address", "INSERT", "NEW.TYPE1 = 'HOME'");
    // Drops earlier messages, so that the count of 1 below belongs to this save.
    messages.clear();
    EXPECT_EQ(c.SAVE(), 1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(
        QStringLiteral("Error in updating hv_address record|Type: HOME MCR|OID: ") + c.OID.str() + "||Error: "))
        << messages.last().text.toStdString();
    EXPECT_EQ(count(Access_KM_CONTACT(*ctx)), 0);
    expectSatelliteRows(0, 0, 0, 0);
}

TEST_F(ContactObject, AMissingContactLoadsBlankWithDefaultNumbers)
{
    const QString company = addCompany("Acme");
    auto c = make();
    // Something left in the buffers by an earlier load.
    c->LOAD(QStringLiteral("NO SUCH CONTACT"), QStringLiteral("MCR"));
    // Leaves a real company id in the buffer. Finding it blank afterwards shows that LOAD clears
    // the company even when the contact is not found.
    KM_COMPANY_RECORD(*ctx).OID = company;
    c->EMAILADDR.EMAIL[2] = "stale@example.com";
    c->EMAILADDR.DEFAULT_EMAIL = 3;
    c->LOAD(QStringLiteral("NO SUCH CONTACT"), QStringLiteral("MCR"));
    EXPECT_EQ(c->KMCONTACTLOADED, 0);
    EXPECT_TRUE(c->OID.isBlank());
    EXPECT_TRUE(KM_COMPANY_RECORD(*ctx).OID.isBlank());
    EXPECT_TRUE(c->BIZADDR.ADDRESS1.isBlank());
    EXPECT_TRUE(c->COMMDEV.PHONE1.isBlank());
    // Captions are set without a stored row, but only the first eight phones have one.
    EXPECT_EQ(c->COMMDEV.PHONE_DESC8.str(), QStringLiteral("Caption 8"));
    EXPECT_TRUE(c->COMMDEV.PHONE_DESC9.isBlank());
    // The defaults count from 1, so a blank contact points at its first phone, fax, web and mail
    // entry and not at 0.
    EXPECT_EQ(c->COMMDEV.DEFAULT_PHONE, 1);
    EXPECT_EQ(c->COMMDEV.DEFAULT_FAX, 1);
    EXPECT_EQ(c->COMMDEV.DEFAULT_WEB, 1);
    EXPECT_TRUE(c->EMAILADDR.EMAIL[2].isBlank());
    EXPECT_EQ(c->EMAILADDR.DEFAULT_EMAIL, 1);
}

TEST_F(ContactObject, LoadingLeavesThePrimaryCompanyInTheCompanyBuffer)
{
    const QString acme = addCompany("Acme");
    const QString gone = addCompany("Gone Ltd");
    auto c = make();
    fill(*c);
    c->COM_OID = acme;
    ASSERT_EQ(c->SAVE(), 0);
    const QString oid = c->OID;
    c->LOAD(oid, QStringLiteral("MCR"));
    EXPECT_EQ(KM_COMPANY_RECORD(*ctx).COMPANY_NAME.str(), QStringLiteral("Acme"));

    c->COM_OID = gone;
    ASSERT_EQ(c->SAVE(), 0);
    // Deleted behind the contact's back: the stored contact still names this company when it is
    // loaded next.
    removeCompany(gone);
    c->LOAD(oid, QStringLiteral("MCR"));
    // Acme was in this buffer after the earlier load; a company that is gone must leave it blank
    // and not show an old one.
    EXPECT_TRUE(KM_COMPANY_RECORD(*ctx).OID.isBlank());
    // Loading does not repair the contact: the id of the deleted company stays in it.
    EXPECT_EQ(c->COM_OID.str(), gone);
}

TEST_F(ContactObject, AdditionalCompaniesAreListedByNameAndLinksToDeletedOnesRemoved)
{
    const QString zeta = addCompany("Zeta");
    const QString alpha = addCompany("Alpha");
    const QString gone = addCompany("Gone");
    auto c = make();
    fill(*c);
    ASSERT_EQ(c->SAVE(), 0);
    const QString oid = c->OID;
    // Linked in an order that is not alphabetical, so the sorting by name is really tested.
    for (const QString &company : { zeta, alpha, gone })
        link2(161, oid, company);
    link2(175, oid, alpha); // another kind of link
    removeCompany(gone);

    // Set before LOAD, which fills the list of additional companies on this request.
    c->LOADSECONDCOMPANYQ = 1;
    c->LOAD(oid, QStringLiteral("MCR"));
    ASSERT_EQ(c->SECONDCOMPANYQ.size(), 2u);
    EXPECT_EQ(c->SECONDCOMPANYQ[0].COMPANYNAME.str(), QStringLiteral("Alpha"));
    EXPECT_EQ(c->SECONDCOMPANYQ[1].COMPANYNAME.str(), QStringLiteral("Zeta"));
    EXPECT_EQ(c->SECONDCOMPANYQ[1].CONTACTOID.str(), oid);
    // Four links were written, three of type 161 and one of type 175; only the one to the deleted
    // company is removed.
    EXPECT_EQ(count(Access_KM_LINK2(*ctx)), 3);
}

TEST_F(ContactObject, GroupsAreTheCrmMembershipsWhoseCodeExists)
{
    auto c = make();
    fill(*c);
    ASSERT_EQ(c->SAVE(), 0);
    const QString oid = c->OID;
    const QString vip = addCode("ME1", "VIP", "VIP customers");
    const QString fair = addCode("ME1", "FAIR", "Autumn fair");
    abc::FileManager &members = opened(Access_KM_MEMBER(*ctx));
    int n = 0;
    // Adds a membership with an id of its own, M1, M2 and so on, so that rows differ even for the
    // same contact and group.
    auto member = [&](const QString &group, const char *source) {
        members.clearBuffer();
        KM_MEMBER_RECORD(*ctx).OID = QStringLiteral("M%1").arg(++n);
        KM_MEMBER_RECORD(*ctx).SOID = oid;
        KM_MEMBER_RECORD(*ctx).GRP_OID = group;
        KM_MEMBER_RECORD(*ctx).SRC_MODULE = source;
        ASSERT_TRUE(members.insert().ok());
    };
    member(vip, "MCR");
    member(fair, "MCR");
    // Two memberships that must be left out: this one has no code behind it, and the next has a
    // code but comes from another module.
    member(QStringLiteral("NO SUCH GROUP"), "MCR");
    member(addCode("ME1", "OTHER", "Of another module"), "ARM");

    c->LOADGROUPS(oid);
    ASSERT_EQ(c->CONTACTGROUPQ.size(), 2u);
    // Listed by name: "Autumn fair" comes first although VIP was added before it.
    EXPECT_EQ(c->CONTACTGROUPQ[0].GROUPNAME.str(), QStringLiteral("Autumn fair"));
    EXPECT_EQ(c->CONTACTGROUPQ[0].GROUPOID.str(), fair);
    EXPECT_EQ(c->CONTACTGROUPQ[1].GROUPNAME.str(), QStringLiteral("VIP customers"));
}

TEST_F(ContactObject, ListChangesWaitForTheSaveAndGoInItsUnit)
{
    auto c = make();
    fill(*c);
    c->CONTACTGROUPQ.push_back({ "VIP customers", "GROUP-VIP" });
    c->CONTACTGROUPQ.push_back({ "Autumn fair", "GROUP-FAIR" });
    c->SECONDCOMPANYQ.push_back({ "Harbour Ltd", "COMPANY-1", {} });
    CCONTACTOBJ::RelatedContact related;
    related.RELATIONOID = "RELATION";
    related.CONTACTTRAN_NO = 42;
    c->RELATEDCONTACTQ.push_back(related);
    ASSERT_EQ(c->SAVE(), 0);
    abc::FileManager &members = opened(Access_KM_MEMBER(*ctx));
    abc::FileManager &links = opened(Access_KM_LINK2(*ctx));
    EXPECT_EQ(count(members), 2);
    // One link for the additional company and one for the related contact; the groups go to the
    // member table.
    EXPECT_EQ(count(links), 2);

    // Taken off the lists: nothing changes until the contact is saved (a form cancelled keeps them).
    c->REMOVEDGROUPQ.push_back(c->CONTACTGROUPQ[0]);
    c->CONTACTGROUPQ.erase(c->CONTACTGROUPQ.begin());
    c->REMOVEDSECONDCOMPANYQ = c->SECONDCOMPANYQ;
    c->SECONDCOMPANYQ.clear();
    EXPECT_EQ(count(members), 2);
    // A failing write of the same unit keeps them all.
    ASSERT_EQ(c->SAVE({ {},
                  [this] {
                      errors.report(QStringLiteral("documents"), store::Error::of(store::FileSystemError));
                      return std::int16_t(1);
                  } }),
        1);
    EXPECT_EQ(count(members), 2);
    EXPECT_EQ(count(links), 2);
    // The failed save kept the REMOVED lists, so this one can still delete the VIP membership and
    // the company link. "Autumn fair" and the related contact remain, one row in each table.
    ASSERT_EQ(c->SAVE(), 0);
    EXPECT_EQ(count(members), 1);
    EXPECT_EQ(count(links), 1);
    // Emptied only after success, so a later save does not try the same deletions again.
    EXPECT_TRUE(c->REMOVEDGROUPQ.empty());
}

TEST_F(ContactObject, RelatedContactsComeWithRelationAndCompanyAndDanglingLinksGo)
{
    const QString acme = addCompany("Acme");
    auto owner = make();
    fill(*owner);
    ASSERT_EQ(owner->SAVE(), 0);
    auto related = make();
    fill(*related);
    related->NAME1 = "Erik Lindqvist";
    related->ID_NO = "C-101";
    related->COM_OID = acme;
    related->TITLE = "Mr";
    ASSERT_EQ(related->SAVE(), 0);
    const QString spouse = addCode("MD7", "SPOUSE", "Spouse");
    // Of the three links, only this one has both ends. The next names a relation that has no code,
    // and the last a contact number 999, while only 1 and 2 were given out.
    link2(175, spouse, owner->OID, std::int32_t(related->TRAN_NO.scaled()));
    link2(175, QStringLiteral("NO SUCH RELATION"), owner->OID, std::int32_t(related->TRAN_NO.scaled()));
    link2(175, addCode("MD7", "FRIEND", "Friend"), owner->OID, 999);

    // The main contact buffer is not disturbed.
    owner->FETCH(owner->OID);
    owner->LOADRELATEDCONTACTS(owner->OID, 1);
    EXPECT_EQ(KM_CONTACT_RECORD(*ctx).OID.str(), owner->OID.str());
    ASSERT_EQ(owner->RELATEDCONTACTQ.size(), 1u);
    const CCONTACTOBJ::RelatedContact &r = owner->RELATEDCONTACTQ[0];
    EXPECT_EQ(r.CONTACTNAME.str(), QStringLiteral("Erik Lindqvist"));
    EXPECT_EQ(r.RELATIONSHIP.str(), QStringLiteral("Spouse"));
    EXPECT_EQ(r.COMPANYNAME.str(), QStringLiteral("Acme"));
    EXPECT_EQ(r.TITLE.str(), QStringLiteral("Mr"));
    EXPECT_EQ(r.CONTACTOID.str(), related->OID.str());
    // The owner was saved first and got 1, the related contact 2.
    EXPECT_EQ(r.CONTACTTRAN_NO, 2);
    EXPECT_EQ(r.RELATIONOID.str(), spouse);
    // Loading the list also cleans up: both dangling links are deleted and the spouse link stays.
    EXPECT_EQ(count(Access_KM_LINK2(*ctx)), 1);
}

} // namespace
