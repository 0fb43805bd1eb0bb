/*
 * Drives the contact form, its multi-field paste, the KMCRM commands that open it and the
 * duplicate window, then checks the tables behind them. Test rows are written and read back
 * through ctx, while the windows work on the separate record buffer of `window`. A script given to
 * windows.on, and an answer given to messages, must be in place before the call that opens the
 * window, since both are used during that call. Change, view, delete and duplicate also need the
 * contact loaded into the window's buffer first. GV_MULTICOPYFIELD is global, so the fixtures that
 * use it fill it anew and clear it afterwards.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/contact.h"
#include "crm/contactform.h"
#include "crm/contactitems.h"
#include "crm/kmcrm.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "sys/admin/records.h"
#include "sys/autono.h"

#include <QLineEdit>

#include <sqlite3.h>

namespace
{

using namespace kmdata;

// Keeps two record buffers apart: ctx for what the test writes and reads back,
// kmsys::records(window) for what the form is given and leaves behind. Reading through ctx
// therefore checks the stored row and not the form's leftovers.
class ContactForm : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        ASSERT_EQ(InitAutoNumbers(ctx), 0);
        // Slots 0 to 29 take the codes, and the value for code slot n is in slot n + 30.
        GV_MULTICOPYFIELD.assign(60, rt::Text<80>());
    }
    void TearDown() override
    {
        // A script still pending belongs to a window that never opened. Its expectations never
        // ran, so that has to count as a failure.
        EXPECT_EQ(windows.pending(), 0);
        GV_MULTICOPYFIELD.clear();
        LookupInstallation::TearDown();
    }

    QString data() const { return GV_CSYSTEM.KM.DATAPATH.str(); }

    // A contact written straight into the table; returns its OID.
    QString addContact(const QString &id, const QString &name, const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = KM_CONTACT_RECORD(ctx);
        // Priming comes before the assignments, so that it cannot overwrite them. The OID returned
        // below is not set in this helper but filled in on the way to the stored row.
        file.PRIMEFIELDS();
        kmc.SRC_MODULE = module;
        kmc.ID_NO = id;
        kmc.NAME1 = name;
        EXPECT_TRUE(file.insert().ok());
        return kmc.OID.str();
    }

    // The contacts as "id=name", in id order.
    QStringList contacts()
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = KM_CONTACT_RECORD(ctx);
        QStringList out;
        // Positions ahead of the first row of the key, so the loop starts at the lowest id. Ids
        // sort as text: "MY-OWN" comes after "000050".
        file.set(file.info().keyIndex("PK_ID_NO"));
        while (file.next().ok())
            out.append(kmc.ID_NO.str() + u'=' + kmc.NAME1.str());
        return out;
    }

    // Leaves the row found in ctx's buffer, where the tests then read its fields. Both id and
    // module are given, so a contact of another module with the same id is not the one meant.
    bool readContact(const QString &id)
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        KM_CONTACT_RECORD(ctx).ID_NO = id;
        KM_CONTACT_RECORD(ctx).SRC_MODULE = "MCR";
        return file.fetch("PK_ID_NO").ok();
    }

    // The window's own buffer holds the contact, as a list leaves it before calling the form.
    void putInWindow(const QString &id)
    {
        // Everything below goes through the window's records; loading the contact through ctx
        // would leave the form's buffer untouched.
        abc::Context &db = kmsys::records(window);
        abc::FileManager &file = Access_KM_CONTACT(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        KM_CONTACT_RECORD(db).ID_NO = id;
        KM_CONTACT_RECORD(db).SRC_MODULE = "MCR";
        ASSERT_TRUE(file.fetch("PK_ID_NO").ok());
    }

    // The request goes in and the response comes out through the window. The script registered for
    // the form runs inside UpdateContacts, so the response is final when this returns.
    std::int32_t run(std::int32_t request)
    {
        window.GLOBALREQUEST() = request;
        UpdateContacts(window);
        return window.GLOBALRESPONSE();
    }

    // Adds a contact through the form: what it proposed, then OK with the name and id given (a
    // null id keeps the proposal), or Cancel.
    QString insertContact(const QString &name, const QString &id = QString(), bool ok = true)
    {
        // The script captures locals by reference, which holds because the form opens and closes
        // within run below.
        QString proposed;
        windows.on("UpdateContacts", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Adding a Contact Record");
            proposed = w.fieldText("ID_NO");
            // Null and empty differ here: a null id leaves the proposal alone, while an empty one
            // would blank the field.
            if (!id.isNull())
                w.setFieldText("ID_NO", id);
            w.setFieldText("NAME1", name);
            EXPECT_TRUE(w.press(ok ? "OK" : "Cancel"));
        });
        run(ui::InsertRecord);
        return proposed;
    }

    // Switches the id series of module "MCR" from automatic to manual. Call it before the form
    // opens, since the proposal is made at opening.
    void manualSeries()
    {
        abc::FileManager &file = Access_SYS_ANO(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &san = file.rec<SYS_ANO_Record>();
        file.clearBuffer();
        san.COMPANY = "999";
        san.SRC_MODULE = "MCR";
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
        san.AUTO = "N";
        ASSERT_TRUE(file.update().ok());
    }

    std::int64_t rows(abc::FileManager &file) { return count(file); }

    // Runs a statement on a connection of its own, past the file managers, for what they do not
    // offer: triggers that force a failure, or a column blanked behind the program's back.
    void sql(const char *statement)
    {
        sqlite3 *db = nullptr;
        // The file name is appended directly, so the data path has to end in a separator.
        ASSERT_EQ(sqlite3_open((data() + QStringLiteral("kestrova.db")).toUtf8().constData(), &db), SQLITE_OK);
        char *message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        // The message stays null on success, and sqlite3_free accepts null.
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // system3 is used by the links of type 175, where it holds the TRAN_NO of the contact at the
    // other end; 0 names no contact.
    void addLink(std::int16_t type, const QString &oid1, const QString &oid2, std::int32_t system3 = 0)
    {
        abc::FileManager &file = Access_KM_LINK2(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &link = KM_LINK2_RECORD(ctx);
        file.clearBuffer();
        link.TYPE1 = type;
        link.OID1 = oid1;
        link.OID2 = oid2;
        link.SYSTEM3 = system3;
        ASSERT_TRUE(file.insert().ok());
    }

    // The links as "type:oid1>oid2".
    QStringList links()
    {
        abc::FileManager &file = Access_KM_LINK2(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &link = KM_LINK2_RECORD(ctx);
        QStringList out;
        file.set(file.info().keyIndex("PK_OID1"));
        while (file.next().ok())
            out.append(QString::number(link.TYPE1) + u':' + link.OID1.str() + u'>' + link.OID2.str());
        return out;
    }
};

TEST_F(ContactForm, NumberingProposesTheSeriesNextIdAndDrawsItAgainAtOk)
{
    // The series' first id, proposed at opening; Cancel writes nothing and the next proposes it again.
    EXPECT_EQ(insertContact("First", QString(), false), "000001");
    EXPECT_TRUE(contacts().isEmpty());
    EXPECT_EQ(insertContact("First"), "000001");
    // Next after the highest id of module "MCR"; another module's ids are passed over.
    addContact("000007", "Seventh");
    addContact("000050", "Elsewhere", "XXX");
    EXPECT_EQ(insertContact("Eighth"), "000008");
    // An id drawn meanwhile elsewhere: the kept proposal is drawn again at OK.
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // The form opened with 000009, the next after 000008. This row takes that id first, so OK
        // has to store the contact as 000010.
        addContact(w.fieldText("ID_NO"), "Meanwhile");
        w.setFieldText("NAME1", "Tenth");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    // A typed id is the user's.
    insertContact("Typed", "MY-OWN");
    EXPECT_EQ(contacts(),
        (QStringList { "000001=First", "000007=Seventh", "000008=Eighth", "000009=Meanwhile", "000010=Tenth",
            "000050=Elsewhere", "MY-OWN=Typed" }));
    // The new contact is the creator's and in the buffer as saved.
    ASSERT_TRUE(readContact("000010"));
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).ENTERED_BY.str(), "CLERK");
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).SRC_MODULE.str(), "MCR");
    // ctx's buffer holds 000010 from the read above, while the window's still holds the last
    // contact the form saved.
    EXPECT_EQ(KM_CONTACT_RECORD(kmsys::records(window)).ID_NO.str(), "MY-OWN");
}

TEST_F(ContactForm, AManualSeriesGivesTheTranNoDigits)
{
    manualSeries();
    // No id is proposed in a manual series. A null QString compares equal to an empty one, so a
    // blank field passes.
    EXPECT_EQ(insertContact("Manual"), QString());
    ASSERT_EQ(contacts().size(), 1);
    auto &kmc = KM_CONTACT_RECORD(ctx);
    // The number is taken from the row that contacts() left in ctx's buffer, so that call is
    // needed here and is more than a check. It is turned into text before readContact clears the
    // buffer.
    ASSERT_TRUE(readContact(kmc.TRAN_NO.value().toString(0)));
    EXPECT_EQ(kmc.NAME1.str(), "Manual");
}

TEST_F(ContactForm, ATypedDuplicateIdIsRefusedAndTheFormStaysOpen)
{
    addContact("A1", "Existing");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("ID_NO", "A1");
        w.setFieldText("NAME1", "Second");
        EXPECT_TRUE(w.press("OK"));
        // The refusal must leave the same window usable: the second OK, with only the id
        // corrected, completes the insert.
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 1);
        w.setFieldText("ID_NO", "A2");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    EXPECT_EQ(contacts(), (QStringList { "A1=Existing", "A2=Second" }));
}

TEST_F(ContactForm, OkWritesTheContactWithItsRecordsOrNothing)
{
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("NAME1", "Ann Lee");
        w.setFieldText("PHONE1", "555-0101");
        w.setFieldText("EMAIL1", "ann@example.com");
        w.setFieldText("BIZ_ADDRESS1", "1 Quay Street");
        w.setFieldText("BIZ_CITY", "Harbourton");
        // The numbers cannot be written: nothing of the contact is.
        sql("CREATE TRIGGER fail_comm BEFORE INSERT ON hv_comm BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        EXPECT_TRUE(w.press("OK"));
        // The form keeps what was typed, so the same press succeeds below once the trigger is
        // gone.
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 1);
        // Contact, address and e-mail are each checked, since a write made before the failing one
        // must be undone as well.
        EXPECT_TRUE(contacts().isEmpty());
        EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 0);
        EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 0);
        sql("DROP TRIGGER fail_comm;");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    ASSERT_EQ(contacts(), QStringList { "000001=Ann Lee" });
    // One phone number gives one row here and one e-mail address gives one below. There are two
    // address rows although only the business address was typed.
    EXPECT_EQ(rows(Access_HV_COMM(ctx)), 1);
    EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 1);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 2);
    // The city typed becomes a known city once the contact is saved.
    abc::FileManager &places = Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(places).ok());
    places.clearBuffer();
    // A known city is a SYSDEF row of type "LV2" with the city's name as its description; both
    // form the key.
    SYSDEF_RECORD(ctx).TYPE1 = "LV2";
    SYSDEF_RECORD(ctx).DESC1 = "Harbourton";
    EXPECT_TRUE(places.fetch("DK_TYPEDESC").ok());

    // Change: what the General tab shows is what was stored; a change is written.
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing a Contact Record");
        EXPECT_EQ(w.fieldText("PHONE1"), "555-0101");
        EXPECT_EQ(w.fieldText("EMAIL1"), "ann@example.com");
        EXPECT_EQ(w.fieldText("BIZ_CITY"), "Harbourton");
        // Checked by the view step below, which has to show the new city after a fresh load.
        w.setFieldText("BIZ_CITY", "Lowmoor");
        w.setFieldText("LAST_NAME", "Lee");
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::ChangeRecord), ui::RequestCompleted);
    ASSERT_TRUE(readContact("000001"));
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).LAST_NAME.str(), "Lee");

    // View: read-only, and OK writes nothing.
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Contact Profile (Update Disabled)");
        EXPECT_EQ(w.fieldText("BIZ_CITY"), "Lowmoor");
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("NAME1"))->isReadOnly());
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("PHONE1"))->isReadOnly());
        EXPECT_TRUE(w.press("OK"));
    });
    // Viewing reports a cancel even when closed with OK, so a caller can tell that nothing was
    // changed.
    EXPECT_EQ(run(ui::ViewRecord), ui::RequestCancelled);
}

TEST_F(ContactForm, AContactStoredWithoutItsCreatorTakesTheUserWhoChangesIt)
{
    addContact("B1", "Nobody's");
    // Updates the whole table, which holds just this contact. It has to run before putInWindow, so
    // that the form is given the blank creator.
    sql("UPDATE km_contact SET ENTERED_BY = '';");
    putInWindow("B1");
    // OK with nothing typed is enough: the form itself fills in the missing creator.
    windows.on("UpdateContacts", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    run(ui::ChangeRecord);
    ASSERT_TRUE(readContact("B1"));
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).ENTERED_BY.str(), "CLERK");
}

// Each kind of row is added once for the contact that goes and, where links and memberships are
// concerned, for one that stays. The counts at the end then show both that enough was deleted and
// that no more was.
TEST_F(ContactForm, DeleteRemovesWhatNamesTheContactButItsDocumentsAndOthersLinks)
{
    const QString going = addContact("C1", "Going");
    // addContact leaves the new row in ctx's buffer, so the number must be read before the next
    // contact is added.
    const std::int32_t goingNo = std::int32_t(KM_CONTACT_RECORD(ctx).TRAN_NO.scaled());
    const QString staying = addContact("C2", "Staying");
    const std::int32_t stayingNo = std::int32_t(KM_CONTACT_RECORD(ctx).TRAN_NO.scaled());
    addLink(160, "ACTIVITY", going);
    addLink(161, going, "COMPANY");
    // Names the going contact by OID and the staying one by number. The next link is its mirror
    // image, and both have to go.
    addLink(175, "RELATION", going, stayingNo);
    addLink(175, "OTHER-RELATION", staying, goingNo); // the staying contact's link to the one going
    addLink(175, "RELATION", staying, 0);
    addLink(161, staying, "COMPANY");
    abc::FileManager &members = Access_KM_MEMBER(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(members).ok());
    // Both contacts join the same group, so the single row left afterwards shows that the delete
    // went by contact and not by group.
    for (const QString &who : { going, staying }) {
        members.clearBuffer();
        KM_MEMBER_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_MEMBER_RECORD(ctx).SOID = who;
        KM_MEMBER_RECORD(ctx).GRP_OID = "GROUP";
        ASSERT_TRUE(members.insert().ok());
    }
    abc::FileManager &docs = Access_KM_DOCS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
    docs.PRIMEFIELDS();
    KM_DOCS_RECORD(ctx).DESC1 = "Letter";
    // A document that names the contact is kept when the contact goes.
    KM_DOCS_RECORD(ctx).CONTACT_OID = going;
    ASSERT_TRUE(docs.insert().ok());
    abc::FileManager &mails = Access_HV_MADDR(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mails).ok());
    mails.clearBuffer();
    HV_MADDR_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
    HV_MADDR_RECORD(ctx).SOID = going;
    HV_MADDR_RECORD(ctx).TYPE1 = "EMAIL1";
    HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
    ASSERT_TRUE(mails.insert().ok());

    // Declined: nothing goes.
    putInWindow("C1");
    // The answer is set beforehand, because the question is asked while run is still under way.
    messages.answer(rt::Button::No);
    EXPECT_EQ(run(ui::DeleteRecord), ui::RequestCancelled);
    EXPECT_EQ(contacts().size(), 2);

    // C1 is not loaded again: declining left it in the window's buffer, and the second delete
    // works from there.
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(run(ui::DeleteRecord), ui::RequestCompleted);
    EXPECT_EQ(contacts(), QStringList { "C2=Staying" });
    EXPECT_EQ(rows(mails), 0);
    EXPECT_EQ(rows(members), 1);
    EXPECT_EQ(rows(docs), 1);
    // Of the six links, the four naming the going contact are gone: by OID1, by OID2 twice, and
    // once by number alone. The two left name only the staying contact.
    EXPECT_EQ(links(), (QStringList { "161:" + staying + ">COMPANY", "175:RELATION>" + staying }));
}

TEST_F(ContactForm, TheNewestContactsTranNoIsNotHandedOutAgain)
{
    insertContact("One");
    insertContact("Two");
    ASSERT_TRUE(readContact("000002"));
    // Noted before the delete, since afterwards no row shows how far the numbering had come.
    const auto newest = KM_CONTACT_RECORD(ctx).TRAN_NO.scaled();
    putInWindow("000002");
    messages.answer(rt::Button::Yes);
    ASSERT_EQ(run(ui::DeleteRecord), ui::RequestCompleted);
    insertContact("Three");
    // The id is handed out again and the number is not. With 000002 gone the highest id left is
    // 000001, so "Three" becomes 000002, yet its TRAN_NO is one above that of the deleted contact.
    ASSERT_TRUE(readContact("000002"));
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).NAME1.str(), "Three");
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).TRAN_NO.scaled(), newest + 1);
}

// One code and value pair, with the place where the value should land. A code that must be ignored
// is written as a field expected to stay as it was.
struct PasteCase {
    const char *code;
    const char *value;
    const char *field; // what the form shows afterwards, or a field of the row
    const char *expected;
};

// Pasting reads and writes only the buffer and the objects: no installation needed.
class MultiPaste : public ::testing::TestWithParam<PasteCase>
{
protected:
    void SetUp() override { GV_MULTICOPYFIELD.assign(60, rt::Text<80>()); }
    void TearDown() override { GV_MULTICOPYFIELD.clear(); }
    abc::Context ctx { kmdata::registry() };
};

// Two pairs are pasted each time: the case under test in slots 0 and 30, and a fixed last name in
// slots 1 and 31. The second shows that an unknown, blank or unreadable first pair does not stop
// the ones after it.
TEST_P(MultiPaste, ACodePastesIntoItsTarget)
{
    const PasteCase c = GetParam();
    GV_MULTICOPYFIELD[0] = QString::fromLatin1(c.code);
    GV_MULTICOPYFIELD[30] = QString::fromUtf8(c.value);
    GV_MULTICOPYFIELD[1] = "11";
    GV_MULTICOPYFIELD[31] = "Paste";
    CCONTACTOBJ contact(ctx);
    KM_CONTACT_Record record;
    // A value to lose: with "not a date" pasted the birthday must still read 5, which a default of
    // 0 could not show.
    record.BIRTHDAY = 5;
    QString company;
    pasteMultiCopyFields(contact, record, company, QStringLiteral("@d6"));
    const QString field = QString::fromLatin1(c.field);
    QString got;
    // Maps the case's field name to the object or record that holds it. A new name needs a branch
    // of its own, as without one got stays empty and a case expecting "" would pass unnoticed. The
    // e-mail array counts from 0, so EMAIL3 is EMAIL[2].
    if (field == "COMPANY")
        got = company;
    else if (field == "BIRTHDAY")
        got = QString::number(record.BIRTHDAY);
    else if (field == "PHONE8")
        got = contact.COMMDEV.PHONE8.str();
    else if (field == "EMAIL3")
        got = contact.EMAILADDR.EMAIL[2].str();
    else if (field == "BIZ_CITY")
        got = contact.BIZADDR.CITY.str();
    else if (field == "BIZ_COUNTRY")
        got = contact.BIZADDR.COUNTRY_NAME.str() + u'/' + contact.BIZADDR.COUNTRY.str();
    else if (field == "HOME_ADDRESS5")
        got = contact.HOMEADDR.ADDRESS5.str();
    else if (field == "HOME_ZIP")
        got = contact.HOMEADDR.ZIPCODE.str();
    else if (field == "HOME_COUNTRY")
        got = contact.HOMEADDR.COUNTRY_NAME.str();
    else if (field == "ID_NO")
        got = record.ID_NO.str();
    else if (field == "NAME1")
        got = record.NAME1.str();
    EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.code;
    // Every other pair still lands.
    EXPECT_EQ(record.LAST_NAME.str(), "Paste");
}

// The 18 characters of "ID-TOO-LONG-FOR-IT" are cut to the 10 that ID_NO holds. "Norway/" means
// that the country's name is set and its code left blank. Codes "999" and " " have no target, so
// nothing is pasted for them.
INSTANTIATE_TEST_SUITE_P(Codes, MultiPaste,
    ::testing::Values(PasteCase { "2", "Ann Lee", "NAME1", "Ann Lee" },
        PasteCase { "5", "Harbour Ltd", "COMPANY", "Harbour Ltd" },
        PasteCase { "10", "ID-TOO-LONG-FOR-IT", "ID_NO", "ID-TOO-LON" },
        PasteCase { "208", "555-0108", "PHONE8", "555-0108" },
        PasteCase { "303", "c@example.com", "EMAIL3", "c@example.com" },
        PasteCase { "110", "Harbourton", "BIZ_CITY", "Harbourton" },
        PasteCase { "113", "Norway", "BIZ_COUNTRY", "Norway/" },
        PasteCase { "414", "Line five", "HOME_ADDRESS5", "Line five" },
        PasteCase { "423", "HB1 2AA", "HOME_ZIP", "HB1 2AA" },
        PasteCase { "424", "Denmark", "HOME_COUNTRY", "Denmark" }, PasteCase { "403", "not a date", "BIRTHDAY", "5" },
        PasteCase { "999", "nowhere", "NAME1", "" }, PasteCase { " ", "blank code", "NAME1", "" }));

TEST_F(ContactForm, APastedDateReadsWithTheDatePicture)
{
    const rt::Date day = rt::makeDate(1990, 3, 15);
    GV_MULTICOPYFIELD[0] = "404";
    // The day is written out with the same picture that the paste is given to read it, so it must
    // come back as the same day number.
    GV_MULTICOPYFIELD[30] = rt::FORMAT(QString::number(day), QStringLiteral("@d6"));
    CCONTACTOBJ contact(ctx);
    KM_CONTACT_Record record;
    QString company;
    pasteMultiCopyFields(contact, record, company, QStringLiteral("@d6"));
    EXPECT_EQ(record.ANNIVERSARY, day);
}

TEST_F(ContactForm, Command49OpensANewContactPrefilledOnceFromTheCopyBuffer)
{
    GV_MULTICOPYFIELD[0] = "11";
    GV_MULTICOPYFIELD[30] = "Lee";
    GV_MULTICOPYFIELD[1] = "12";
    GV_MULTICOPYFIELD[31] = "Ann";
    // A value whose code slot, 2, is blank. The form must open normally in spite of it.
    GV_MULTICOPYFIELD[32] = "no code";
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("LAST_NAME"), "Lee");
        EXPECT_EQ(w.fieldText("FIRST_NAME"), "Ann");
        EXPECT_EQ(w.fieldText("ID_NO"), "000001");
        w.setFieldText("NAME1", "Ann Lee");
        EXPECT_TRUE(w.press("OK"));
    });
    {
        // Makes window the calling window for as long as the block lasts, so KMCRM opens the form
        // on its records and not on a context of its own.
        const ui::CallingScope calling(window);
        KMCRM(QString(), QString(), 49);
    }
    EXPECT_EQ(contacts(), QStringList { "000001=Ann Lee" });
    // The flag was the first insert's: the next one opens blank.
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        // The copy buffer has not been touched by the test since the first insert, so a blank name
        // shows that the prefill is not repeated.
        EXPECT_EQ(w.fieldText("LAST_NAME"), "");
        EXPECT_TRUE(w.press("Cancel"));
    });
    {
        const ui::CallingScope calling(window);
        KMCRM(QStringLiteral("I"), QString(), 42);
    }
}

TEST_F(ContactForm, Command42ShowsTheCallersContactAndFromTheMenuOnlyAdds)
{
    addContact("D1", "Dora");
    putInWindow("D1");
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Contact Profile (Update Disabled)");
        EXPECT_EQ(w.fieldText("NAME1"), "Dora");
        EXPECT_TRUE(w.press("Cancel"));
    });
    {
        const ui::CallingScope calling(window);
        KMCRM(QStringLiteral("V"), QString(), 42);
    }
    // Without a calling window there is no contact to change; an insert opens on a context of its own.
    KMCRM(QString(), QString(), 42);
    // Registered only after the call above, which must open nothing.
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Contact Record");
        EXPECT_TRUE(w.press("Cancel"));
    });
    KMCRM(QStringLiteral("I"), QString(), 42);
    // The view and the insert. The call without a calling window or a request adds none.
    EXPECT_EQ(windows.opened().size(), 2);
}

// Starts each test with contact S1 loaded in the window, having two e-mail rows and one home
// address for the copy to take or leave.
class Duplicate : public ContactForm
{
protected:
    void SetUp() override
    {
        ContactForm::SetUp();
        source = addContact("S1", "Source");
        abc::FileManager &mails = Access_HV_MADDR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mails).ok());
        // The same e-mail type under two modules. Only the "MCR" row may be copied, so a copy that
        // ignored the module would show in the row count.
        for (const char *module : { "MCR", "XXX" }) {
            mails.clearBuffer();
            HV_MADDR_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
            HV_MADDR_RECORD(ctx).SOID = source;
            HV_MADDR_RECORD(ctx).TYPE1 = "EMAIL1";
            HV_MADDR_RECORD(ctx).SRC_MODULE = module;
            ASSERT_TRUE(mails.insert().ok());
        }
        abc::FileManager &address = Access_HV_ADDRESS(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(address).ok());
        address.PRIMEFIELDS();
        HV_ADDRESS_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        HV_ADDRESS_RECORD(ctx).SOID = source;
        HV_ADDRESS_RECORD(ctx).TYPE1 = "HOME";
        HV_ADDRESS_RECORD(ctx).CITY = "Harbourton";
        ASSERT_TRUE(address.insert().ok());
        putInWindow("S1");
    }

    // Fills in the duplicate window and presses OK, without expecting success: the response
    // returned tells whether the copy was made. A null sourceId keeps the proposed S1.
    std::int32_t duplicate(const QString &id, const QString &name, const QString &sourceId = QString())
    {
        windows.on("DuplicateContact", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Duplicate Contact Record");
            EXPECT_EQ(w.fieldText("SourceId"), "S1");
            if (!sourceId.isNull())
                w.setFieldText("SourceId", sourceId);
            w.setFieldText("NewId", id);
            w.setFieldText("NewName", name);
            EXPECT_TRUE(w.press("OK"));
        });
        DuplicateContact(window);
        return window.GLOBALRESPONSE();
    }

    QString source;
};

TEST_F(Duplicate, ACopyTakesTheAddressesAndTheOwnModulesEmailUnderTheNextNumber)
{
    // Still in ctx's buffer from SetUp, because putInWindow loaded S1 through the window's
    // records. It has to be read before contacts() moves that buffer on.
    const auto sourceNo = KM_CONTACT_RECORD(ctx).TRAN_NO.scaled();
    EXPECT_EQ(duplicate("S2", "Copy"), ui::RequestCompleted);
    EXPECT_EQ(contacts(), (QStringList { "S1=Source", "S2=Copy" }));
    // After the copy the window's buffer holds the new contact, ready for the caller, and no
    // longer the source.
    auto &copy = KM_CONTACT_RECORD(kmsys::records(window));
    EXPECT_EQ(copy.ID_NO.str(), "S2");
    EXPECT_EQ(copy.TRAN_NO.scaled(), sourceNo + 1);
    EXPECT_NE(copy.OID.str(), source);
    EXPECT_EQ(copy.ENTERED_BY.str(), "CLERK");
    // The two rows of the source plus one copy; copying the "XXX" row too would give 4. The single
    // address becomes 2.
    EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 3);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 2);
}

TEST_F(Duplicate, RefusalsWriteNothing)
{
    // A null sourceId leaves the proposed S1 in place, so just one thing is wrong in each case.
    struct Case {
        const char *id;
        const char *name;
        const char *sourceId;
        const char *message;
    };
    for (const Case &c :
        { Case { "", "Copy", nullptr, "New ID is blank." }, Case { "S2", "", nullptr, "New name is blank." },
            Case { "S2", "Copy", "NOPE", "Unable to find contact record with ID:NOPE" } }) {
        // Cleared for every case, since the whole list of messages is compared below.
        messages.clear();
        windows.on("DuplicateContact", [&](ui::WindowManager &w) {
            if (c.sourceId)
                w.setFieldText("SourceId", c.sourceId);
            w.setFieldText("NewId", c.id);
            w.setFieldText("NewName", c.name);
            EXPECT_TRUE(w.press("OK"));
            // A refused OK keeps the window open, so the entry could be corrected. As it never
            // succeeds here, the response checked below is a cancel.
            EXPECT_TRUE(w.isOpen()) << c.message;
        });
        DuplicateContact(window);
        EXPECT_EQ(messages.texts(), QStringList { c.message });
        EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
    }
    // An id that exists: the add is refused and no satellite is written.
    addContact("S2", "Taken");
    messages.clear();
    EXPECT_EQ(duplicate("S2", "Copy"), ui::RequestCancelled);
    // Only the start is compared, as more text may follow. value(0) gives an empty string when
    // there is no message, so the check fails without reading past the list.
    EXPECT_TRUE(messages.texts().value(0).startsWith("Unable to create new contact record."))
        << messages.texts().join('/').toStdString();
    EXPECT_EQ(contacts(), (QStringList { "S1=Source", "S2=Taken" }));
    // Still the two e-mail rows and one address from SetUp: the refused contact left no rows of
    // its own behind.
    EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 2);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 1);
}

} // namespace
