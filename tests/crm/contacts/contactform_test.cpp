/*
 * Drives the contact form, its multi-field paste and the contact duplication form as a user would,
 * and checks the outcome in the tables. A test writes its rows directly, registers with windows.on
 * what the user will do in the form about to open, calls the form, and then reads the tables back.
 * Handlers run inside that call, so they and the queued answers to messages, lookups and file
 * dialogs have to be in place before it. Two record buffers are kept apart: ctx belongs to the
 * test, while kmsys::records(window) carries the contact into the form and holds the saved one
 * afterwards. The tab tests and the duplication tests reuse the basic contact helpers, whereas the
 * paste cases work on objects in memory.
 */
#include "tests/crm/formsfixture.h"
#include "tests/crm/tabchain.h"

#include "crm/contacts/accountsummary.h"
#include "crm/contacts/contactform.h"
#include "crm/contacts/contactitems.h"
#include "crm/kmcrm.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "objects/contacts/contact.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "sys/autono.h"
#include "sys/imports/contactimport.h"
#include "sys/records.h"
#include "tests/support/rawsql.h"
#include "tests/support/statementcount.h"
#include "tests/support/recorder.h"

#include <functional>
#include <tuple>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace
{

using namespace kmdata;

// Helpers that return a value check with EXPECT, since the ASSERT macros of GoogleTest need a void
// function. An ASSERT that fails in a void helper leaves that helper only; the test that called it
// is marked failed but goes on.
class ContactForm : public CrmForms
{
protected:
    QString data() const { return GV_CSYSTEM.KM.DATAPATH.str(); }

    // A contact written straight into the table; returns its OID.
    QString addContact(const QString &id, const QString &name, const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = KM_CONTACT_RECORD(ctx);
        // Primed before the assignments, so that the module, id and name given here are the ones
        // that stay in the record.
        file.PRIMEFIELDS();
        kmc.SRC_MODULE = module;
        kmc.ID_NO = id;
        kmc.NAME1 = name;
        EXPECT_TRUE(file.insert().ok());
        // Neither OID nor TRAN_NO is set by hand; both are in the record once the insert is done.
        // The buffer keeps the new row, so a caller can read further fields from it until the next
        // read or write through ctx.
        return kmc.OID.str();
    }

    // The contacts as "id=name", in id order.
    QStringList contacts()
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = KM_CONTACT_RECORD(ctx);
        QStringList out;
        // The walk starts before the first entry of the key and has no module filter, so contacts
        // of other modules are listed too. It also moves the contact buffer of ctx: a row fetched
        // earlier with readContact is gone from it afterwards.
        file.set(file.info().keyIndex("PK_ID_NO"));
        while (file.next().ok())
            out.append(kmc.ID_NO.str() + u'=' + kmc.NAME1.str());
        return out;
    }

    // Looks in module "MCR" only and leaves the row found in the buffer of ctx, where the tests
    // then check its fields. The result is false when no such contact exists. The buffer is
    // cleared first so that nothing of an earlier row stays beside the key values.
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
        // The same table and key as in readContact, but through the context of the window. Loading
        // the contact into ctx instead would leave the form without a contact to change, view or
        // delete.
        abc::Context &db = kmsys::records(window);
        abc::FileManager &file = Access_KM_CONTACT(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        KM_CONTACT_RECORD(db).ID_NO = id;
        KM_CONTACT_RECORD(db).SRC_MODULE = "MCR";
        ASSERT_TRUE(file.fetch("PK_ID_NO").ok());
    }

    // The request has to be set before the call and the response read after it, as both travel
    // through the window. Changes, views and deletes also need putInWindow beforehand. A delete
    // needs no window handler: its question is answered through messages.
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
        // Filled by the handler while run is busy, which is why capturing it by reference is
        // enough. It stays null if the form does not open.
        QString proposed;
        windows.on("UpdateContacts", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Adding a Contact Record");
            proposed = w.fieldText("ID_NO");
            // Null and empty differ here: a null id leaves the proposal alone, while an empty but
            // non-null one would blank the entry.
            if (!id.isNull())
                w.setFieldText("ID_NO", id);
            w.setFieldText("NAME1", name);
            EXPECT_TRUE(w.press(ok ? "OK" : "Cancel"));
        });
        // The response is dropped, so a test that uses this helper sees a refused save only
        // through the contents of the table.
        run(ui::InsertRecord);
        return proposed;
    }

    // Turns automatic numbering off in the series row for contacts, which must already exist under
    // these two key values. To have an effect on a proposal it has to run before the form opens.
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

    // The contact sits on a different side depending on the type: in oid2 for 160 and 175, in oid1
    // for 161. For 175, oid1 is the relationship and system3 carries the TRAN_NO of the other
    // contact, with 0 meaning none.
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
        // Whole-list comparisons rely on the order of this key. The text leaves out SYSTEM3, so
        // two links that differ only there look the same.
        file.set(file.info().keyIndex("PK_OID1"));
        while (file.next().ok())
            out.append(QString::number(link.TYPE1) + u':' + link.OID1.str() + u'>' + link.OID2.str());
        return out;
    }
};

// Traced through: "000001" is proposed twice because the first form is cancelled; after "000007"
// comes "000008"; the next form shows "000009", which its own handler takes, so OK saves "000010".
// The hand-typed id at the end bypasses the series.
TEST_F(ContactForm, NumberingProposesTheSeriesNextIdAndDrawsItAgainAtOk)
{
    // The series' first id, proposed at opening; Cancel writes nothing and the next proposes it again.
    EXPECT_EQ(insertContact("First", QString(), false), "000001");
    EXPECT_TRUE(contacts().isEmpty());
    EXPECT_EQ(insertContact("First"), "000001");
    // Next after the highest id of module "MCR"; another module's ids are passed over.
    addContact("000007", "Seventh");
    // Had this id counted for the series, the next proposal would be "000051" instead of "000008".
    addContact("000050", "Elsewhere", "XXX");
    EXPECT_EQ(insertContact("Eighth"), "000008");
    // An id drawn meanwhile elsewhere: the kept proposal is drawn again at OK.
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // Takes the very id the open form is showing. The row goes through ctx, apart from the
        // buffer in which the form keeps its half-entered contact.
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
    // The window still holds the contact it saved last, although ctx has just been moved to
    // "000010"; the two buffers do not follow each other.
    EXPECT_EQ(KM_CONTACT_RECORD(kmsys::records(window)).ID_NO.str(), "MY-OWN");
}

// Ids of another form beside the series: one keyed by hand, plain numbers and one id in two cases
// from an import (the second gets its TRAN_NO as a stand-in). Each time, three Inserts that keep
// the proposal all save, under the series' next numbers.
TEST_F(ContactForm, KeptProposalsSaveBesideIdsOfAnotherForm)
{
    QTemporaryDir dir;
    // Writes the lines to a file and imports it with the first column as the id and the second as
    // the name. The file is rewritten on each call, so one import does not bring back the lines of
    // the one before.
    const auto import = [&](const QByteArray &lines) {
        const QString path = dir.filePath(QStringLiteral("ids.csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines);
        // Closed before the import starts, because lines still held in the buffer of QFile would
        // not be seen by a reader opening the path.
        f.close();
        kmsys::ContactImportOptions o;
        o.layout.fileName = path;
        o.layout.type = QStringLiteral("1");
        o.layout.columns[0] = 1;
        o.layout.columns[1] = 2;
        o.mapping = { { "ID", "ID", 10, 10 }, { "Name", "Name", 2, 2 } };
        o.logPath = dir.filePath(QStringLiteral("contact.log"));
        EXPECT_TRUE(kmsys::importContacts(ctx, o, nullptr).failure.isEmpty());
    };
    // The `before` part puts the foreign ids in place and runs once, ahead of the three inserts
    // that keep their proposal.
    struct Step {
        const char *what;
        std::function<void()> before;
    };
    const Step steps[] = {
        { "an id keyed by hand", [&] { insertContact("By hand", "42"); } },
        { "an import of plain numbers", [&] { import("1,One\n2,Two\n3,Three\n"); } },
        { "an import of one id in two cases", [&] { import("Z1,Upper\nz1,Lower\n"); } },
    };
    // Runs on through the steps instead of restarting: 1 to 3 after the typed id, 4 to 6 after the
    // plain numbers, 7 to 9 after the two cases. An id such as "42" must therefore not move the
    // series to 43.
    int next = 1;
    for (const Step &step : steps) {
        step.before();
        for (int i = 0; i < 3; ++i, ++next) {
            windows.on("UpdateContacts", [&](ui::WindowManager &w) {
                // Padded to six digits with zeros, so 4 is expected as "000004". A plain "3" from
                // the import is a different id from "000003", and both can be stored.
                EXPECT_EQ(w.fieldText("ID_NO"), QStringLiteral("%1").arg(next, 6, 10, QLatin1Char('0'))) << step.what;
                w.setFieldText("NAME1", QStringLiteral("Kept %1").arg(next));
                EXPECT_TRUE(w.press("OK"));
                // A refused add leaves the form open. It is recorded as a failure that does not
                // end the test and then cancelled, so the remaining steps still report.
                if (w.isOpen()) {
                    ADD_FAILURE() << step.what << ": the add of " << next << " was refused";
                    EXPECT_TRUE(w.press("Cancel"));
                }
            });
            EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted) << step.what;
        }
    }
    EXPECT_EQ(messages.count(), 0);
    // Three steps of three inserts give nine. The filter looks for "=Kept " because contacts()
    // joins id and name with an equals sign, which leaves out the foreign contacts.
    EXPECT_EQ(contacts().filter(QStringLiteral("=Kept ")).size(), 9);
}

TEST_F(ContactForm, AManualSeriesGivesTheTranNoDigits)
{
    manualSeries();
    // Without automatic numbering the id entry opens empty. Qt treats a null and an empty string
    // as equal, so this holds for the empty text the form shows.
    EXPECT_EQ(insertContact("Manual"), QString());
    ASSERT_EQ(contacts().size(), 1);
    auto &kmc = KM_CONTACT_RECORD(ctx);
    // contacts() has just left the single row in the buffer of ctx, which is where this TRAN_NO
    // comes from. It is turned into digits without decimals before readContact clears that buffer
    // and looks the contact up by them.
    ASSERT_TRUE(readContact(kmc.TRAN_NO.value().toString(0)));
    EXPECT_EQ(kmc.NAME1.str(), "Manual");
}

// Both attempts happen in one opening of the form. After the refusal only the id is typed again,
// so the stored name "Second" also shows that the other entries survived the failed OK.
TEST_F(ContactForm, ATypedDuplicateIdIsRefusedAndTheFormStaysOpen)
{
    addContact("A1", "Existing");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("ID_NO", "A1");
        w.setFieldText("NAME1", "Second");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // Counted while the form is still open: the refusal gave one message, and the second OK
        // must then get through with the same name.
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
        // The trigger makes the insert into hv_comm fail in the middle of the save. The form has
        // to stay open with its entries, because the same values are saved by the second OK below.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 1);
        // Checked from within the handler, before anything is retried: the contact, its addresses
        // and its mail address must all be absent, although only the phone numbers failed.
        EXPECT_TRUE(contacts().isEmpty());
        EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 0);
        EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 0);
        // With the trigger gone, the next OK runs the whole save again from the start.
        sql("DROP TRIGGER fail_comm;");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    ASSERT_EQ(contacts(), QStringList { "000001=Ann Lee" });
    // One row holds the numbers and one the mail address, but there are two address rows: the
    // business one that was typed and a home one stored beside it.
    EXPECT_EQ(rows(Access_HV_COMM(ctx)), 1);
    EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 1);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 2);
    // The city typed becomes a known city once the contact is saved.
    abc::FileManager &places = Access_SYSDEF(ctx);
    // Known places are SYSDEF rows of type "LV2" with the city as description, found here through
    // the key over both. Nothing in the test wrote such a row, so it has to come from the save.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(places).ok());
    places.clearBuffer();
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
        w.setFieldText("BIZ_CITY", "Lowmoor");
        w.setFieldText("LAST_NAME", "Lee");
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::ChangeRecord), ui::RequestCompleted);
    ASSERT_TRUE(readContact("000001"));
    // Only the contact's own row is checked at this point. The new city lives in the address rows
    // and is confirmed below, where the view reads it back as "Lowmoor".
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).LAST_NAME.str(), "Lee");

    // View: read-only, and OK writes nothing.
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Contact Profile (Update Disabled)");
        EXPECT_EQ(w.fieldText("BIZ_CITY"), "Lowmoor");
        // The casts are unchecked, so both names must belong to plain line entries.
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("NAME1"))->isReadOnly());
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("PHONE1"))->isReadOnly());
        EXPECT_TRUE(w.press("OK"));
    });
    // A view reports Cancelled even though the handler pressed OK, so the caller sees that nothing
    // was saved.
    EXPECT_EQ(run(ui::ViewRecord), ui::RequestCancelled);
}

TEST_F(ContactForm, AContactStoredWithoutItsCreatorTakesTheUserWhoChangesIt)
{
    addContact("B1", "Nobody's");
    // Blanked directly in the table, so the row has no creator whatever the insert put there. It
    // must come before putInWindow, which loads the row as it stands.
    sql("UPDATE km_contact SET ENTERED_BY = '';");
    putInWindow("B1");
    // No field is edited: OK on its own is enough for the creator to be filled in.
    windows.on("UpdateContacts", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    run(ui::ChangeRecord);
    ASSERT_TRUE(readContact("B1"));
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).ENTERED_BY.str(), "CLERK");
}

// What counts is how a row names the contact: by OID in links, memberships and mail addresses, or
// by TRAN_NO in the SYSTEM3 of another contact's relationship. Rows of either sort go with the
// contact; the document row stays, although it carries the contact's OID too.
TEST_F(ContactForm, DeleteRemovesWhatNamesTheContactButItsDocumentsAndOthersLinks)
{
    const QString going = addContact("C1", "Going");
    // Read at once, because the next addContact overwrites the buffer this number comes from.
    const std::int32_t goingNo = std::int32_t(KM_CONTACT_RECORD(ctx).TRAN_NO.scaled());
    const QString staying = addContact("C2", "Staying");
    const std::int32_t stayingNo = std::int32_t(KM_CONTACT_RECORD(ctx).TRAN_NO.scaled());
    // Six links are written and two remain. The first three belong to the contact that goes. The
    // fourth belongs to the one that stays but points at the other through its number, so it goes
    // as well. The last two concern the staying contact alone.
    addLink(160, "ACTIVITY", going);
    addLink(161, going, "COMPANY");
    addLink(175, "RELATION", going, stayingNo);
    addLink(175, "OTHER-RELATION", staying, goingNo); // the staying contact's link to the one going
    addLink(175, "RELATION", staying, 0);
    addLink(161, staying, "COMPANY");
    abc::FileManager &members = Access_KM_MEMBER(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(members).ok());
    // Both contacts join the same group, so the single row left at the end shows that the
    // membership was removed by contact and not by group.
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
    // The question is asked during the call, so its answer has to be queued first.
    messages.answer(rt::Button::No);
    EXPECT_EQ(run(ui::DeleteRecord), ui::RequestCancelled);
    EXPECT_EQ(contacts().size(), 2);

    // The window's buffer still holds C1 after the declined attempt, which is why the contact is
    // not loaded again.
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(run(ui::DeleteRecord), ui::RequestCompleted);
    EXPECT_EQ(contacts(), QStringList { "C2=Staying" });
    EXPECT_EQ(rows(mails), 0);
    EXPECT_EQ(rows(members), 1);
    EXPECT_EQ(rows(docs), 1);
    // The link to the contact that went, "OTHER-RELATION", is missing here although its owner
    // still exists.
    EXPECT_EQ(links(), (QStringList { "161:" + staying + ">COMPANY", "175:RELATION>" + staying }));
}

// Id and TRAN_NO behave differently after a delete. The id series looks at the highest id present,
// so "000002" is given out again, while the number counts on: the third contact gets one more than
// the deleted one.
TEST_F(ContactForm, TheNewestContactsTranNoIsNotHandedOutAgain)
{
    insertContact("One");
    insertContact("Two");
    ASSERT_TRUE(readContact("000002"));
    // Kept before the delete, since the row it comes from will be gone.
    const auto newest = KM_CONTACT_RECORD(ctx).TRAN_NO.scaled();
    putInWindow("000002");
    messages.answer(rt::Button::Yes);
    ASSERT_EQ(run(ui::DeleteRecord), ui::RequestCompleted);
    insertContact("Three");
    ASSERT_TRUE(readContact("000002"));
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).NAME1.str(), "Three");
    EXPECT_EQ(KM_CONTACT_RECORD(ctx).TRAN_NO.scaled(), newest + 1);
}

// A `field` without a branch in the test below reads as an empty text, so a case for a new target
// needs its branch there as well.
struct PasteCase {
    const char *code;
    const char *value;
    const char *field; // what the form shows afterwards, or a field of the row
    const char *expected;
};

// Pasting reads and writes only the pairs and the objects: no installation needed.
class MultiPaste : public ::testing::TestWithParam<PasteCase>
{
protected:
    abc::Context ctx { kmdata::registry() };
};

TEST_P(MultiPaste, ACodePastesIntoItsTarget)
{
    // The first pair is the one being tried. The second is fixed, code "11" with "Paste", and
    // shows that an unknown code or an unreadable value in front of it does not stop the paste.
    const PasteCase c = GetParam();
    MultiCopyFields fields;
    fields.codes[0] = QString::fromLatin1(c.code);
    fields.values[0] = QString::fromUtf8(c.value);
    fields.codes[1] = "11";
    fields.values[1] = "Paste";
    CCONTACTOBJ contact(ctx);
    KM_CONTACT_Record record;
    // Preset to a value that no case pastes, so a date that cannot be read shows up as an
    // untouched 5 and not as a cleared field.
    record.BIRTHDAY = 5;
    QString company;
    pasteMultiCopyFields(fields, contact, record, company, QStringLiteral("@d6"));
    const QString field = QString::fromLatin1(c.field);
    QString got;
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

// Three edges are among the cases. An id is cut to ten characters, "ID-TOO-LONG-FOR-IT" to
// "ID-TOO-LON". A pasted business country sets the name and not the code, hence "Norway/" with
// nothing after the slash. An unknown or blank code changes nothing, so NAME1 stays empty.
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
    MultiCopyFields fields;
    fields.codes[0] = "404";
    // The date is written with the same picture that the paste is told to read with, so the test
    // needs no fixed date text and must get the identical day back.
    fields.values[0] = rt::FORMAT(QString::number(day), QStringLiteral("@d6"));
    CCONTACTOBJ contact(ctx);
    KM_CONTACT_Record record;
    QString company;
    pasteMultiCopyFields(fields, contact, record, company, QStringLiteral("@d6"));
    EXPECT_EQ(record.ANNIVERSARY, day);
}

TEST_F(ContactForm, Command49OpensANewContactPrefilledOnceFromTheCopyBuffer)
{
    // A code and its value sit thirty places apart: slot 0 belongs to slot 30, slot 1 to slot 31.
    // Slot 32 has a value while slot 2 gets no code here, so that text must land nowhere.
    GV_MULTICOPYFIELD[0] = "11";
    GV_MULTICOPYFIELD[30] = "Lee";
    GV_MULTICOPYFIELD[1] = "12";
    GV_MULTICOPYFIELD[31] = "Ann";
    GV_MULTICOPYFIELD[32] = "no code";
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("LAST_NAME"), "Lee");
        EXPECT_EQ(w.fieldText("FIRST_NAME"), "Ann");
        // The proposed id appears as usual, so prefilling does not replace the numbering.
        EXPECT_EQ(w.fieldText("ID_NO"), "000001");
        w.setFieldText("NAME1", "Ann Lee");
        EXPECT_TRUE(w.press("OK"));
    });
    {
        // Makes this window the calling one for the command, and only until the block ends. The
        // prefilled contact is then opened on the window's context.
        const ui::CallingScope calling(window);
        KMCRM(QString(), QString(), 49);
    }
    EXPECT_EQ(contacts(), QStringList { "000001=Ann Lee" });
    // The flag was the first insert's: the next one opens blank.
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("LAST_NAME"), "");
        EXPECT_TRUE(w.press("Cancel"));
    });
    {
        // Nothing in the test empties the copy buffer before this second insert. The blank last
        // name therefore shows that a plain insert does not read the buffer by itself.
        const ui::CallingScope calling(window);
        KMCRM(QStringLiteral("I"), QString(), 42);
    }
}

TEST_F(ContactForm, EachContextPastesThePairsOfItsOwnCall)
{
    // Two windows ask for prefilled contacts before either form reads: each pastes its own pairs,
    // and neither the copy buffer's later contents.
    ui::WindowContext other;
    // The pairs are handed over per context and not through the copy buffer, which is then filled
    // with a third name that neither form may show.
    MultiCopyFields first;
    first.codes[0] = "11";
    first.values[0] = "Lee";
    MultiCopyFields second;
    second.codes[0] = "11";
    second.values[0] = "Kim";
    setContactPrefill(window, first);
    setContactPrefill(other, second);
    GV_MULTICOPYFIELD[0] = "11";
    GV_MULTICOPYFIELD[30] = "Buffer";
    // The name is captured as a pointer by value, because the handler runs after this helper has
    // returned. The string literals passed in live long enough for that.
    const auto expectLastName = [&](const char *name) {
        windows.on("UpdateContacts", [name](ui::WindowManager &w) {
            EXPECT_EQ(w.fieldText("LAST_NAME"), name);
            EXPECT_TRUE(w.press("Cancel"));
        });
    };
    // The context that was set last is opened first. With one shared store both forms would show
    // the same pairs or the second would find none; here "Kim" and then "Lee" have to appear.
    expectLastName("Kim");
    // The helper run() works on `window` alone, so the request for the other context is set by
    // hand.
    other.GLOBALREQUEST() = ui::InsertRecord;
    UpdateContacts(other);
    expectLastName("Lee");
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCancelled);
    // Taken once: the next insert on the context opens blank.
    expectLastName("");
    run(ui::InsertRecord);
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
        // The block gives the command its caller, and with it the contact loaded by putInWindow.
        // Outside it the same command has no contact to show.
        const ui::CallingScope calling(window);
        KMCRM(QStringLiteral("V"), QString(), 42);
    }
    // Without a calling window there is no contact to change; an insert opens on a context of its own.
    KMCRM(QString(), QString(), 42);
    // Registered after the call without a request, because that one is expected to open nothing.
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Contact Record");
        EXPECT_TRUE(w.press("Cancel"));
    });
    KMCRM(QStringLiteral("I"), QString(), 42);
    // One view and one insert. The command without a caller and without a request opened no form,
    // or the count would be three.
    EXPECT_EQ(windows.opened().size(), 2);
}

// The tabs, lookups, lists and buttons of the form.
class ContactTabs : public ContactForm
{
protected:
    // The options are global, so they are put back to their defaults before each test as well as
    // after it. Tests set what they need afterwards and before opening the form, which reads them.
    void SetUp() override
    {
        ContactForm::SetUp();
        ASSERT_TRUE(dir.isValid());
        GV_CKMOPTION.KMGRP2 = {};
        GV_CKMOPTION.CONTACTPROFILEGRP = {};
    }
    void TearDown() override
    {
        GV_CKMOPTION.KMGRP2 = {};
        GV_CKMOPTION.CONTACTPROFILEGRP = {};
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        ContactForm::TearDown();
    }

    // The type decides which lookup offers the row: "MD1" feeds the category, "ME1" the groups,
    // "ME6" the relationships and "N02" one user field. Lookups are answered by description as
    // well as by code, since answerLookup compares each cell.
    QString addCode(const QString &type, const QString &code, const QString &desc)
    {
        abc::FileManager &file = Access_KM_CTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.PRIMEFIELDS();
        KM_CTRL_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTRL_RECORD(ctx).TYPE1 = type;
        KM_CTRL_RECORD(ctx).CODESTR = code;
        KM_CTRL_RECORD(ctx).DESC1 = desc;
        EXPECT_TRUE(file.insert().ok());
        return KM_CTRL_RECORD(ctx).OID.str();
    }

    // A company with its head-office address; returns its OID.
    QString addCompany(const QString &name, const QString &street)
    {
        abc::FileManager &file = Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.PRIMEFIELDS();
        KM_COMPANY_RECORD(ctx).COMPANY_NAME = name;
        KM_COMPANY_RECORD(ctx).ACC_CODE = name.left(10);
        EXPECT_TRUE(file.insert().ok());
        // Taken after the insert, because the address below points back to the company through it.
        const QString oid = KM_COMPANY_RECORD(ctx).OID.str();
        abc::FileManager &address = Access_HV_ADDRESS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(address).ok());
        address.PRIMEFIELDS();
        HV_ADDRESS_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        // The address belongs to the company by owner OID, type and module together. The form
        // finds its street when it copies the company address to a contact.
        HV_ADDRESS_RECORD(ctx).SOID = oid;
        HV_ADDRESS_RECORD(ctx).TYPE1 = "HQ_ADDR";
        HV_ADDRESS_RECORD(ctx).SRC_MODULE = KM_COMPANY_RECORD(ctx).SRC_MODULE;
        HV_ADDRESS_RECORD(ctx).ADDRESS1 = street;
        EXPECT_TRUE(address.insert().ok());
        return oid;
    }

    // A lookup's answer: the row showing `text` chosen, or (null text) the lookup cancelled.
    void answerLookup(const QString &text)
    {
        // Lookups are registered under the empty name, unlike the forms. The text is captured by
        // value because the lookup opens after this helper has returned. Each lookup a test
        // expects gets its own call beforehand.
        windows.on("", [text](ui::WindowManager &w) {
            if (text.isNull()) {
                EXPECT_TRUE(w.press(QString()));
                return;
            }
            auto &l = lookup(w);
            // Takes the first row in which one cell, trimmed of padding, equals the text. The
            // comparison respects letter case, and a text that is in no row fails the test.
            for (int r = 0; r < l.browse().rowCount(); ++r)
                for (const QString &cell : l.browse().rowTexts(r))
                    if (cell.trimmed() == text) {
                        l.browse().highlight(r);
                        EXPECT_TRUE(w.press("Select"));
                        return;
                    }
            ADD_FAILURE() << "no row " << text.toStdString();
        });
    }

    // Brings a tab to the front, as the user does before using its buttons.
    static void showTab(ui::WindowManager &w, const QString &caption)
    {
        // Captions are compared with their "&" markers, so "&Details" is found and "Details" is
        // not. A caption that matches no tab leaves the current one in front without failing.
        auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet"));
        ASSERT_TRUE(sheet);
        for (int i = 0; i < sheet->count(); ++i)
            if (sheet->tabText(i) == caption)
                sheet->setCurrentIndex(i);
    }

    static QStringList listTexts(ui::WindowManager &w, const QString &list, int column = 0)
    {
        // A control that is missing or is not a tree gives an empty list, the same as a list
        // without rows.
        QStringList out;
        auto *tree = qobject_cast<QTreeWidget *>(w.control(list));
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            out.append(tree->topLevelItem(i)->text(column));
        return out;
    }

    static void highlightText(QWidget *control, const QString &text)
    {
        // Matches column 0 and takes the first hit. Buttons such as Remove and Open act on the row
        // this makes current, so it has to come before the press.
        auto *tree = qobject_cast<QTreeWidget *>(control);
        ASSERT_TRUE(tree);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == text) {
                tree->setCurrentItem(tree->topLevelItem(i));
                return;
            }
        FAIL() << "no row " << text.toStdString();
    }

    // The row a new contact was stored with, read back by id.
    KM_CONTACT_Record saved(const QString &id)
    {
        // Returns a copy, so the result keeps its values when the buffer moves on. Each call reads
        // the table again and therefore sees what the form stored.
        EXPECT_TRUE(readContact(id));
        return KM_CONTACT_RECORD(ctx);
    }

    QTemporaryDir dir;
};

TEST_F(ContactTabs, TheFormShowsElevenTabs)
{
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet"));
        ASSERT_TRUE(sheet);
        QStringList tabs;
        for (int i = 0; i < sheet->count(); ++i)
            tabs.append(sheet->tabText(i));
        // Order matters as well as wording: the tests pick tabs by these captions, and the first
        // user tab is also addressed by its position, index 7.
        EXPECT_EQ(tabs,
            (QStringList { "&General", "&Phone/Email", "&Details", "Co&mpany", "Related", "Data &1", "Data &2",
                "User Tab 1", "User Tab 2", "&Notes", "&Record" }));
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
}

TEST_F(ContactTabs, TabReachesAnEntryBeforeTheButtonsBesideIt)
{
    windows.on("UpdateContacts", [](ui::WindowManager &w) {
        // Each triple names three neighbours in the tab order. Tab must go from the field before
        // to the entry, and from the entry to its button, even though the button stands beside it.
        for (const auto &[before, entry, button] : { std::tuple { "NICK_NAME", "CompanyName", "CompanyButton" },
                 std::tuple { "FAX1", "EMAIL1", "MailButton" } }) {
            SCOPED_TRACE(entry);
            EXPECT_EQ(tabFrom(w.control(before)), w.control(entry));
            EXPECT_EQ(tabFrom(w.control(entry)), w.control(button));
        }
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
}

TEST_F(ContactTabs, LookupEntriesTakeKnownValuesAndLookUpUnknownOnes)
{
    addCode("MD1", "VIP", "Very important");
    addCode("MD1", "STD", "Standard");
    const QString acme = addCompany("Acme", "1 Quay Street");
    // Four outcomes are covered. A known code is accepted as typed, an unknown one takes the row
    // chosen, an unknown one whose lookup is cancelled stays with an empty description, and a
    // blank entry opens no lookup and clears the description.
    struct Case {
        const char *field;
        const char *typed;
        const char *answer; // the lookup's choice; null: no lookup expected; "": cancelled
        const char *value; // the entry afterwards
        const char *shown; // the description entry afterwards (category)
    } cases[] = {
        { "CATEGORY", "VIP", nullptr, "VIP", "Very important" },
        { "CATEGORY", "XX", "STD", "STD", "Standard" },
        { "CATEGORY", "YY", "", "YY", "" },
        { "CATEGORY", "", nullptr, "", "" },
    };
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        for (const Case &c : cases) {
            const int before = windows.opened().size();
            // An empty answer is turned into a null string, which answerLookup takes as a cancel.
            // A null answer queues nothing, because no lookup may open.
            if (c.answer)
                answerLookup(*c.answer ? QString::fromUtf8(c.answer) : QString());
            w.setFieldText(c.field, c.typed);
            // The lookup opens and closes inside setFieldText, so the difference in opened windows
            // is complete here.
            EXPECT_EQ(windows.opened().size() - before, c.answer ? 1 : 0) << c.typed;
            EXPECT_EQ(w.fieldText(c.field), c.value) << c.typed;
            EXPECT_EQ(w.fieldText("CategoryDescription"), c.shown) << c.typed;
        }
        // The company: a known name links it, an unknown one whose lookup is cancelled unlinks.
        w.setFieldText("CompanyName", "acme");
        // The link is set as soon as the entry is left, before any save. "acme" also matches in
        // another letter case, and the entry then takes the stored spelling.
        EXPECT_EQ(KM_CONTACT_RECORD(kmsys::records(window)).COM_OID.str(), acme);
        EXPECT_EQ(w.fieldText("CompanyName"), "Acme");
        // Cancelling must drop the link made two lines earlier; otherwise the contact would stay
        // tied to Acme while showing another name.
        answerLookup(QString());
        w.setFieldText("CompanyName", "Nobody Ltd");
        EXPECT_TRUE(KM_CONTACT_RECORD(kmsys::records(window)).COM_OID.isBlank());
        w.setFieldText("CompanyName", "Acme");
        // Blanking the name drops the link the form no longer shows.
        w.setFieldText("CompanyName", "");
        EXPECT_TRUE(KM_CONTACT_RECORD(kmsys::records(window)).COM_OID.isBlank());
        w.setFieldText("NAME1", "Ann Lee");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    // The same must hold in the stored row, not only in the buffer of the open form.
    EXPECT_TRUE(saved("000001").COM_OID.isBlank());
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(ContactTabs, TheCompanyAddressIsOfferedOnlyAfterACompletedLookup)
{
    addCompany("Acme", "1 Quay Street");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // A cancelled lookup chooses no company, so the question about its address must not come
        // up.
        answerLookup(QString());
        EXPECT_TRUE(w.press("CompanyButton"));
        EXPECT_EQ(messages.count(), 0);
        answerLookup("Acme");
        // Queued before the press, because the lookup and the question that follows it both run
        // within it.
        messages.answer(rt::Button::Yes);
        EXPECT_TRUE(w.press("CompanyButton"));
        EXPECT_EQ(messages.texts(), QStringList { "Copy company address to contact business address?" });
        EXPECT_EQ(w.fieldText("BIZ_ADDRESS1"), "1 Quay Street");
        EXPECT_EQ(w.fieldText("CompanyName"), "Acme");
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
}

TEST_F(ContactTabs, NamesFillByTheOptionAndOnlyTheCreatorMarksPrivate)
{
    // With this setting the first word becomes the first name and the nickname, and the last word
    // the last name. From "Mary Ann Lee" the middle word goes into neither.
    GV_CKMOPTION.KMGRP2.AUTOFILLLASTNAME = 1;
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("NAME1", "Mary Ann Lee");
        EXPECT_EQ(w.fieldText("FIRST_NAME"), "Mary");
        EXPECT_EQ(w.fieldText("LAST_NAME"), "Lee");
        EXPECT_EQ(w.fieldText("NICK_NAME"), "Mary");
        // The creator of a new contact may make it private.
        w.setFieldText("PRIVATE", "1");
        EXPECT_EQ(messages.count(), 0);
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    EXPECT_EQ(saved("000001").PRIVATE, 1);

    // With this setting the first name cannot be typed, yet it still follows the full name:
    // "Robert Hart" turns it into "Robert" and the last name into "Hart".
    GV_CKMOPTION.KMGRP2.AUTOFILLLASTNAME = 3;
    addContact("B1", "Bob Hart");
    // The creator is changed in the table before the contact is loaded, since the form compares
    // the user with the row it was given.
    sql("UPDATE km_contact SET ENTERED_BY = 'OTHER' WHERE ID_NO = 'B1';");
    putInWindow("B1");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        EXPECT_FALSE(w.isEnabled("FIRST_NAME"));
        w.setFieldText("NAME1", "Robert Hart");
        EXPECT_EQ(w.fieldText("FIRST_NAME"), "Robert");
        w.setFieldText("PRIVATE", "1");
        EXPECT_EQ(messages.texts(),
            QStringList { "Record not created by user, cannot mark private.|Record created by OTHER" });
        // The refused mark is taken back at once, so the OK that follows saves the other changes
        // with the contact still public.
        EXPECT_EQ(w.fieldText("PRIVATE"), "0");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::ChangeRecord);
    EXPECT_EQ(saved("B1").PRIVATE, 0);
    EXPECT_EQ(saved("B1").LAST_NAME.str(), "Hart");
}

TEST_F(ContactTabs, PhoneTabNumbersAreLaidOutAndTheGeneralTabsAreNot)
{
    GV_CKMOPTION.KMGRP2.PHONEFORMAT = 1;
    // The pattern has ten places. Ten digits fill it, "5551234567" becoming "(555)123-4567", while
    // the six digits of "555123" do not and are left as typed.
    GV_CKMOPTION.KMGRP2.PHONEFORMATPATTERN = "(###)###-####";
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("PhoneNumber2", "5551234567");
        EXPECT_EQ(w.fieldText("PhoneNumber2"), "(555)123-4567");
        w.setFieldText("PhoneFax2", "555123");
        EXPECT_EQ(w.fieldText("PhoneFax2"), "555123");
        // One value behind both tabs' first phone: the General tab's entry is not laid out.
        w.setFieldText("PHONE1", "5559876543");
        EXPECT_EQ(w.fieldText("PhoneNumber1"), "5559876543");
        // The same digits typed through the Phone tab are laid out, and the General tab then shows
        // the result, as both entries stand for one value.
        w.setFieldText("PhoneNumber1", "5559876543");
        EXPECT_EQ(w.fieldText("PHONE1"), "(555)987-6543");
        // Typed on the General tab only, the fax stays as typed.
        w.setFieldText("FAX1", "5551112222");
        EXPECT_EQ(w.fieldText("PhoneFax1"), "5551112222");
        w.setFieldText("NAME1", "Ann");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    abc::FileManager &comm = Access_HV_COMM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comm).ok());
    // The save wrote one row of numbers, so the first in key order is the one wanted. It holds the
    // last state of each value, laid out or raw, depending on the tab it was typed in.
    comm.set(comm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(comm.next().ok());
    EXPECT_EQ(HV_COMM_RECORD(ctx).PHONE1.str(), "(555)987-6543");
    EXPECT_EQ(HV_COMM_RECORD(ctx).PHONE2.str(), "(555)123-4567");
    EXPECT_EQ(HV_COMM_RECORD(ctx).FAX1.str(), "5551112222");
}

TEST_F(ContactTabs, WebAndMailButtonsHandTheDesktopOnlySafeAddresses)
{
    const QString opener = dir.filePath(QStringLiteral("xdg-open"));
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script appends each argument it gets as a line to a file beside itself, named after
        // it with ".args" added. The test can so read what would have gone to the desktop.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
        f.close();
        // Without the right to execute, the script could not be started in place of the real
        // program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Registered before the form opens, and removed again in TearDown.
    rt::setProgramPath(QStringLiteral("xdg-open"), opener);
    const QString args = opener + QStringLiteral(".args");
    // The program may write after the button press has returned, so the file is polled until it
    // has enough lines, for ten seconds at most. At the deadline whatever is there is returned,
    // and the comparison fails instead of hanging.
    auto recorded = [&](int lines) {
        QFile f(args);
        const QDeadlineTimer deadline(10000);
        QStringList out;
        while (!deadline.hasExpired()) {
            // Fails until the script has run for the first time and created the file; that simply
            // means another round.
            if (f.open(QIODevice::ReadOnly)) {
                out = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
                f.close();
                if (out.size() >= lines)
                    break;
            }
            QThread::msleep(20);
        }
        return out;
    };
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        showTab(w, "&Phone/Email");
        w.setFieldText("BIZ_WEB1", "www.example.com/shop");
        EXPECT_TRUE(w.press("BizWebButton"));
        EXPECT_EQ(recorded(1), QStringList { "http://www.example.com/shop" });
        w.setFieldText("Email2", "ann lee@example.com?cc=x@y");
        EXPECT_TRUE(w.press("MailButton2"));
        // The space becomes %20 and the question mark %3F, so "cc=x@y" stays part of the address
        // and does not turn into a mail field. Asking for element 1 with value() gives an empty
        // text if the second line did not arrive.
        EXPECT_EQ(recorded(2).value(1), "mailto:ann%20lee@example.com%3Fcc=x@y");
        // A path or another scheme is refused with a message and never handed on.
        w.setFieldText("HOME_WEB", "file:///etc/passwd");
        EXPECT_TRUE(w.press("HomeWebButton"));
        EXPECT_EQ(messages.count(), 1);
        w.setFieldText("HOME_WEB", "/usr/bin/xterm");
        EXPECT_TRUE(w.press("HomeWebButton"));
        EXPECT_EQ(messages.count(), 2);
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
    // Gives a program wrongly started for the refused addresses time to write its line. Two lines
    // are there already, so the call after it returns at once and the size shows whether a third
    // came.
    QThread::msleep(100);
    EXPECT_EQ(recorded(2).size(), 2);
}

TEST_F(ContactTabs, ThePictureFitsTheFrameOrReadsNoPicture)
{
    // The upper-case extension has to be accepted like a lower-case one.
    const QString big = dir.filePath(QStringLiteral("big.PNG"));
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(big, "PNG"));
    const QString notPicture = dir.filePath(QStringLiteral("notes.jpg"));
    QFile f(notPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no image");
    f.close();
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        auto *picture = qobject_cast<QLabel *>(w.control("Picture"));
        ASSERT_TRUE(picture);
        EXPECT_EQ(w.fieldText("InsertPicture"), "No picture");
        w.setFieldText("PICTUREFILENAME", big);
        const QPixmap shown = picture->pixmap();
        // The picture keeps its proportions: 800 by 600 at a width of 62 gives a height of 46.5,
        // held as 46.
        EXPECT_EQ(shown.size(), QSize(62, 46));
        // The button doubles as the label: its text reads "No picture" while there is nothing to
        // show and is empty over a picture.
        EXPECT_EQ(w.fieldText("InsertPicture"), "");
        // A file that is not an image, a folder and a missing file each come after a shown picture
        // or another failure, and must leave the frame empty and not the old picture standing.
        for (const QString &bad : { notPicture, dir.path(), dir.filePath(QStringLiteral("missing.jpg")) }) {
            w.setFieldText("PICTUREFILENAME", bad);
            EXPECT_EQ(w.fieldText("InsertPicture"), "No picture") << bad.toStdString();
            EXPECT_TRUE(picture->pixmap().isNull());
        }
        // The file dialog: the filters take both letter cases; the choice is shown.
        messages.answerFile(big);
        EXPECT_TRUE(w.press("InsertPicture"));
        ASSERT_EQ(messages.fileRequests().size(), 1);
        EXPECT_EQ(messages.fileRequests().front().title, "Choose A Picture File");
        EXPECT_TRUE(messages.fileRequests().front().filter.contains("*.jpg"));
        EXPECT_TRUE(messages.fileRequests().front().filter.contains("*.JPG"));
        EXPECT_EQ(w.fieldText("PICTUREFILENAME"), big);
        EXPECT_FALSE(picture->pixmap().isNull());
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
}

// Three openings of one contact: the first adds and saves, the second removes and cancels, the
// third removes and saves. The tables may change in the first and third only, and not before OK.
TEST_F(ContactTabs, GroupsAndSecondaryCompaniesChangeOnlyWithTheSave)
{
    addCode("ME1", "G1", "Gold");
    addCompany("Acme", "1 Quay Street");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("NAME1", "Ann");
        showTab(w, "&Details");
        answerLookup("Gold");
        EXPECT_TRUE(w.press("AddGroup"));
        // The second choice of the same group is passed over silently, whereas a second link to
        // the same company is answered with a message.
        answerLookup("Gold");
        EXPECT_TRUE(w.press("AddGroup"));
        EXPECT_EQ(listTexts(w, "Groups"), QStringList { "Gold" });
        showTab(w, "Co&mpany");
        answerLookup("Acme");
        EXPECT_TRUE(w.press("AddCompany"));
        answerLookup("Acme");
        EXPECT_TRUE(w.press("AddCompany"));
        // This is the only message so far, which also shows that the repeated group gave none.
        EXPECT_EQ(messages.texts(), QStringList { "Company link already exists." });
        EXPECT_EQ(listTexts(w, "SecondCompanies"), QStringList { "Acme" });
        showTab(w, "&Details");
        // No row of the list has been highlighted yet, so there is nothing to remove; the group
        // stays and is saved.
        EXPECT_TRUE(w.press("RemoveGroup"));
        EXPECT_EQ(messages.last().text, "No group selected.");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    EXPECT_EQ(rows(Access_KM_MEMBER(ctx)), 1);
    EXPECT_EQ(links().filter(QStringLiteral("161:")).size(), 1);

    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        EXPECT_EQ(listTexts(w, "Groups"), QStringList { "Gold" });
        showTab(w, "&Details");
        highlightText(w.control("Groups"), "Gold");
        EXPECT_TRUE(w.press("RemoveGroup"));
        showTab(w, "Co&mpany");
        highlightText(w.control("SecondCompanies"), "Acme");
        EXPECT_TRUE(w.press("RemoveCompany"));
        EXPECT_TRUE(listTexts(w, "Groups").isEmpty());
        // The group has left the list but not the table, which is what lets the Cancel below
        // restore it.
        EXPECT_EQ(rows(Access_KM_MEMBER(ctx)), 1);
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    EXPECT_EQ(rows(Access_KM_MEMBER(ctx)), 1);
    // Loaded afresh, so the third opening starts from the stored contact and not from what the
    // cancelled form left in the buffer.
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        showTab(w, "&Details");
        highlightText(w.control("Groups"), "Gold");
        EXPECT_TRUE(w.press("RemoveGroup"));
        showTab(w, "Co&mpany");
        highlightText(w.control("SecondCompanies"), "Acme");
        EXPECT_TRUE(w.press("RemoveCompany"));
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::ChangeRecord);
    EXPECT_EQ(rows(Access_KM_MEMBER(ctx)), 0);
    EXPECT_TRUE(links().filter(QStringLiteral("161:")).isEmpty());
}

TEST_F(ContactTabs, ARelatedContactIsChosenOncePerContactAndPerRelationship)
{
    const QString self = addContact("C1", "Carol");
    addContact("C2", "Dan");
    addContact("C3", "Eve");
    addContact("C4", "Secret");
    // Private and created by someone else: both together keep this contact out of the choice.
    sql("UPDATE km_contact SET PRIVATE = 1, ENTERED_BY = 'OTHER' WHERE ID_NO = 'C4';");
    addCode("ME6", "R1", "Spouse");
    addCode("ME6", "R2", "Assistant");
    // Queues what to do in the dialog; an empty relationship means picking a contact and then
    // cancelling. The inner handler copies both texts, because it runs after this call has
    // returned.
    auto choose = [&](const QString &contact, const QString &relation) {
        windows.on("GetRelatedContact", [=](ui::WindowManager &d) {
            EXPECT_EQ(d.title(), "Choose a Contact Relationship");
            // Neither the contact itself nor another user's private contact is offered.
            EXPECT_EQ(listTexts(d, "Contacts"), (QStringList { "Dan", "Eve" }));
            EXPECT_EQ(listTexts(d, "Relationships"), (QStringList { "Assistant", "Spouse" }));
            highlightText(d.control("Contacts"), contact);
            // A contact alone is not enough. OK becomes available once a relationship is
            // highlighted as well.
            EXPECT_FALSE(d.isEnabled("OK"));
            if (!relation.isEmpty())
                highlightText(d.control("Relationships"), relation);
            EXPECT_EQ(d.isEnabled("OK"), !relation.isEmpty());
            EXPECT_TRUE(d.press(relation.isEmpty() ? "Cancel" : "OK"));
        });
    };
    putInWindow("C1");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        showTab(w, "Related");
        // Five rounds: the first is cancelled and Dan as Spouse is taken. Dan as Assistant is
        // refused because Dan is already related, and Eve as Spouse because that relationship is
        // used. Eve as Assistant is free on both counts and is taken.
        choose("Dan", QString());
        EXPECT_TRUE(w.press("AddRelated"));
        EXPECT_TRUE(listTexts(w, "RelatedContacts").isEmpty());
        choose("Dan", "Spouse");
        EXPECT_TRUE(w.press("AddRelated"));
        choose("Dan", "Assistant");
        EXPECT_TRUE(w.press("AddRelated"));
        choose("Eve", "Spouse");
        EXPECT_TRUE(w.press("AddRelated"));
        EXPECT_EQ(messages.count(), 2);
        EXPECT_EQ(messages.texts().value(0), "related contact record already exists.");
        EXPECT_TRUE(messages.texts().value(1).startsWith("A related contact with this relationship already exists."));
        choose("Eve", "Assistant");
        EXPECT_TRUE(w.press("AddRelated"));
        EXPECT_EQ(listTexts(w, "RelatedContacts"), (QStringList { "Dan", "Eve" }));
        EXPECT_EQ(listTexts(w, "RelatedContacts", 1), (QStringList { "Spouse", "Assistant" }));
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::ChangeRecord);
    EXPECT_EQ(links().filter(QStringLiteral("175:")).size(), 2);
    // Both links carry the edited contact in oid2, so it is their owner.
    EXPECT_EQ(links().filter(QStringLiteral(">") + self).size(), 2);
}

TEST_F(ContactTabs, UserFieldsShowOneValueOnEveryTabAndKeepTheirWidth)
{
    // The first index is the user tab, the second the slot on it, and slot n appears as control
    // USERTAB1_n+1. Slot 3 is left blank, which ends the list, so the number in slot 4 gets no
    // control.
    GV_CKMOPTION.CONTACTPROFILEGRP.TABFIELDNO[0][0] = "1005";
    GV_CKMOPTION.CONTACTPROFILEGRP.TABFIELDNO[0][1] = "1015";
    GV_CKMOPTION.CONTACTPROFILEGRP.TABFIELDNO[0][2] = "3";
    GV_CKMOPTION.CONTACTPROFILEGRP.TABFIELDNO[0][4] = "1006"; // after a blank slot: not shown
    GV_CKMOPTION.CONTACTPROFILEGRP.TABNAME1 = "Extras";
    // Both texts are longer than their fields, so the cut shows: 60 characters come back as 50,
    // and 120 as 100.
    const QString s60 = QString(60, u'a');
    const QString s120 = QString(120, u'b');
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet"));
        EXPECT_EQ(sheet->tabText(7), "Extras");
        ASSERT_TRUE(w.control("DATA_1005"));
        ASSERT_TRUE(w.control("USERTAB1_1"));
        EXPECT_FALSE(w.control("USERTAB1_5"));
        w.setFieldText("USERTAB1_1", s60);
        // Two controls, one value: what is typed on the user tab appears cut to its width on the
        // data tab, and the other way round.
        EXPECT_EQ(w.fieldText("DATA_1005"), s60.left(50));
        w.setFieldText("DATA_1005", "changed");
        EXPECT_EQ(w.fieldText("USERTAB1_1"), "changed");
        w.setFieldText("DATA_1005", s60);
        w.setFieldText("DATA_1015", s120);
        EXPECT_EQ(w.fieldText("USERTAB1_2"), s120.left(100));
        // A slot can also show a field of the contact itself; here the third one stands for NAME1,
        // so the full name is entered through it.
        w.setFieldText("USERTAB1_3", "Ann Lee");
        EXPECT_EQ(w.fieldText("NAME1"), "Ann Lee");
        w.setFieldText("Notes", "Met at the fair");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    abc::FileManager &values = Access_KM_USERFLD(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(values).ok());
    // One contact was saved, so the first row in key order is its own.
    values.set(values.info().keyIndex("PK_SOID"));
    ASSERT_TRUE(values.next().ok());
    EXPECT_EQ(KM_USERFLD_RECORD(ctx).USER05.str(), s60.left(50));
    EXPECT_EQ(KM_USERFLD_RECORD(ctx).USER15.str(), s120.left(100));
    EXPECT_EQ(KM_USERFLD_RECORD(ctx).NOTES.str(), "Met at the fair");
    EXPECT_EQ(saved("000001").NAME1.str(), "Ann Lee");
}

// A user number shown with fewer places than it holds keeps them when the user only passes
// through its entry; a number typed anew is taken as typed.
TEST_F(ContactTabs, AUserNumberKeepsThePlacesItsPictureDoesNotShow)
{
    // Reads the stored number, not the one shown. Its text carries four decimals, so a value
    // rounded by the display would be visible as "3.0000".
    const auto number = [&] {
        abc::FileManager &values = Access_KM_USERFLD(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(values).ok());
        values.set(values.info().keyIndex("PK_SOID"));
        EXPECT_TRUE(values.next().ok());
        return KM_USERFLD_RECORD(ctx).NUMBER1.value().toString();
    };
    // Signals the end of editing without touching the text, as happens when the user passes
    // through the entry. setFieldText would not do, since it counts as typing.
    const auto leave = [](ui::WindowManager &w, const char *name) {
        auto *edit = qobject_cast<QLineEdit *>(w.control(QString::fromLatin1(name)));
        ASSERT_NE(edit, nullptr);
        Q_EMIT edit->editingFinished();
    };
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("NAME1", "Counted");
        ASSERT_TRUE(w.setFieldText("DATA_1301", "2.5"));
        // Only the display is rounded. If leaving the entry read its text back, the 2.5 behind it
        // would turn into 3.
        EXPECT_EQ(w.fieldText("DATA_1301"), "3");
        leave(w, "DATA_1301");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    EXPECT_EQ(number(), "2.5000");
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // Now the value comes from the table and not from typing, and must survive the same way.
        leave(w, "DATA_1301");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(run(ui::ChangeRecord), ui::RequestCompleted);
    EXPECT_EQ(number(), "2.5000");
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // The entry already reads "3", so the text does not change. It still counts as typed and
        // replaces the 2.5 behind it.
        ASSERT_TRUE(w.setFieldText("DATA_1301", "3"));
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(run(ui::ChangeRecord), ui::RequestCompleted);
    EXPECT_EQ(number(), "3.0000");
    // More digits than the field holds: said by name with its range, again on OK, and kept typed.
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        const QString refusal
            = QStringLiteral("The value of Number01 must be in range -99999999999.9999 .. 99999999999.9999.");
        // Messages are compared from this point on, so earlier ones do not matter.
        const int before = messages.count();
        // Twelve digits before the point, one more than the range in the message allows.
        ASSERT_TRUE(w.setFieldText("DATA_1301", "123456789012"));
        EXPECT_EQ(messages.texts().mid(before), QStringList { refusal });
        EXPECT_EQ(w.fieldText("DATA_1301"), "123456789012");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // Once when it was typed and once more at OK, which refuses the save while the value is
        // out of range.
        EXPECT_EQ(messages.texts().mid(before), QStringList(2, refusal));
        // The refused OK puts the user back in the entry that caused it.
        EXPECT_EQ(w.window()->focusWidget(), w.control("DATA_1301"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    EXPECT_EQ(number(), "3.0000");
}

TEST_F(ContactTabs, OptionsHideTabsAndViewModeLocksTheLists)
{
    // Set before the form is opened, which is when the tabs are arranged.
    GV_CKMOPTION.KMGRP2.HIDECONTACTPROFILEDETAILSTAB = 1;
    GV_CKMOPTION.KMGRP2.HIDECONTACTPROFILEUSER2TAB = 1;
    addContact("V1", "Viewed");
    putInWindow("V1");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet"));
        // Hidden tabs stay in the sheet and keep their positions, so the number of tabs tells
        // nothing; each has to be asked whether it is visible.
        QStringList visible;
        for (int i = 0; i < sheet->count(); ++i)
            if (sheet->isTabVisible(i))
                visible.append(sheet->tabText(i));
        EXPECT_FALSE(visible.contains("&Details"));
        EXPECT_FALSE(visible.contains("User Tab 2"));
        EXPECT_TRUE(visible.contains("Data &1"));
        EXPECT_FALSE(w.isEnabled("AddGroup"));
        EXPECT_FALSE(w.isEnabled("AddRelated"));
        EXPECT_FALSE(w.isEnabled("InsertPicture"));
        EXPECT_FALSE(w.isEnabled("CATEGORYButton"));
        // Following a web address changes nothing in the record, so this button stays usable in a
        // view, while those that add or look up something are locked.
        EXPECT_TRUE(w.isEnabled("BizWebButton"));
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("PhoneNumber3"))->isReadOnly());
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::ViewRecord), ui::RequestCancelled);
}

TEST_F(ContactTabs, TheRecordTabShowsTheSalesOfTheLinkedAccount)
{
    // The month and year sums are taken relative to the system date, which is fixed here so that
    // the documents below fall on known sides of it.
    const rt::Date savedDate = GV_CSYSTEM.KM.SYSDT;
    GV_CSYSTEM.KM.SYSDT = rt::fromQDate(QDate(2026, 6, 15));
    addContact("K1", "Kim");
    abc::FileManager &accounts = Access_COMPANY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
    accounts.PRIMEFIELDS();
    COMPANY_RECORD(ctx).ACC_CODE = "C100";
    // This ties the account to the contact: it carries the contact's id, through which the summary
    // finds it.
    COMPANY_RECORD(ctx).SYSTEM8 = "K1";
    ASSERT_TRUE(accounts.insert().ok());
    abc::FileManager &docs = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
    // Month and year: 100 + 50 - 30 + 0 = 120. Last year: 20, so the total is 140. The receipt of
    // 999 stays out. Four documents count as sales, since the credit reduces the sums but is no
    // sale, and for the same reason it is not the last sale despite its later date.
    struct Doc {
        const char *code, *no;
        QDate date;
        int amount;
        const char *by;
    } docsToAdd[] = {
        { "ARB", "0001", QDate(2026, 6, 15), 100, "SAM" },
        { "ARB", "0002", QDate(2026, 6, 15), 50, "TOM" }, // same date: the first one met is the last sale
        { "ACN", "0003", QDate(2026, 6, 20), -30, "SAM" }, // a credit: in the sums only
        { "ARR", "0004", QDate(2026, 6, 1), 999, "SAM" }, // a receipt: not at all
        { "ARB", "0005", QDate(2025, 12, 20), 20, "ANN" }, // last year
        { "ARB", "0006", QDate(2026, 6, 10), 0, "SAM" }, // no total line: a sale of 0
    };
    for (const Doc &d : docsToAdd) {
        docs.PRIMEFIELDS();
        auto &doc = LETRANS_RECORD(ctx);
        doc.OID = GV_CSYSTEM.GETOID(2);
        doc.ACC_CODE = "C100";
        doc.SRC_MODULE = d.code;
        doc.DOC_NO = d.no;
        doc.DOC_DATE = rt::fromQDate(d.date);
        doc.SALESMAN = d.by;
        ASSERT_TRUE(docs.insert().ok());
        // Left without a line on purpose, so the summary has to count a sale for which it finds no
        // amount.
        if (QLatin1String(d.no) == QLatin1String("0006"))
            continue;
        lines.PRIMEFIELDS();
        // Line and document belong together through this number, which is in the buffer once the
        // document is inserted.
        LETXSUB_RECORD(ctx).TRAN_NO = doc.TRAN_NO;
        LETXSUB_RECORD(ctx).ITEMNO = 1;
        LETXSUB_RECORD(ctx).AMOUNT = d.amount;
        ASSERT_TRUE(lines.insert().ok());
    }

    // Asked with the id of the contact, not with the code "C100" of the account.
    AccountSummaryGroup summary;
    summary.ACC_CODE = "K1";
    GetCompanyAccountSummary(ctx, 1, summary);
    // Read again while counting what runs on the documents' database: the lines come with their
    // documents in one query, not one read per document.
    StatementCount reads(Access_LETRANS(ctx).table()->connection(),
        { Access_LETRANS(ctx).table()->quotedName(), Access_A_LETXSUB2(ctx).table()->quotedName() });
    AccountSummaryGroup again;
    again.ACC_CODE = "K1";
    GetCompanyAccountSummary(ctx, 1, again);
    // Ends the counting before the checks. The indexes below follow the order in which the two
    // tables were given.
    reads.stop();
    EXPECT_EQ(reads.of(0), 1); // documents
    EXPECT_EQ(reads.of(1), 1); // their lines
    for (const AccountSummaryGroup *g : { &summary, &again }) {
        EXPECT_EQ(g->MTH_AMT.value(), rt::Decimal(120));
        EXPECT_EQ(g->YTD_AMT.value(), rt::Decimal(120));
        EXPECT_EQ(g->LAST_AMT.value(), rt::Decimal(20));
        EXPECT_EQ(g->GT_AMT.value(), rt::Decimal(140));
        EXPECT_EQ(g->CUR_BAL.value(), rt::Decimal(140));
        EXPECT_EQ(g->SALE_CNT, 4);
        EXPECT_EQ(g->LAST_SALE_DATE, rt::fromQDate(QDate(2026, 6, 15)));
        EXPECT_EQ(g->LAST_SALE_AMT.value(), rt::Decimal(100));
        EXPECT_EQ(g->LAST_SALE_BY.str(), "SAM");
        EXPECT_EQ(g->FIRST_SALE_DATE, rt::fromQDate(QDate(2025, 12, 20)));
        EXPECT_EQ(g->FIRST_SALE_AMT.value(), rt::Decimal(20));
        EXPECT_EQ(g->FIRST_SALE_BY.str(), "ANN");
    }
    // Without an account the caller's values stay.
    AccountSummaryGroup none;
    none.ACC_CODE = "NOBODY";
    // A value the summary could not produce from these documents, so it would be noticed if the
    // call cleared or refilled the group.
    none.SALE_CNT = 7;
    GetCompanyAccountSummary(ctx, 1, none);
    EXPECT_EQ(none.SALE_CNT, 7);

    putInWindow("K1");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // The form shows the same figures, formatted with two decimals.
        showTab(w, "&Record");
        EXPECT_EQ(w.fieldText("TotalSales"), "140.00");
        EXPECT_EQ(w.fieldText("MonthSales"), "120.00");
        EXPECT_EQ(w.fieldText("SalesCount"), "4");
        EXPECT_EQ(w.fieldText("LastSales"),
            rt::FORMAT(rt::fromQDate(QDate(2026, 6, 15)), QStringLiteral("@d6")) + " by SAM for 100.00");
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    // The system date is shared by the whole process, so the value kept at the start is put back.
    GV_CSYSTEM.KM.SYSDT = savedDate;
}

TEST_F(ContactTabs, ACityPickedFillsTheAddressAndTheCountryListSetsCodeAndName)
{
    abc::FileManager &countries = Access_HV_COUNTRY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(countries).ok());
    countries.PRIMEFIELDS();
    HV_COUNTRY_RECORD(ctx).COUNTRY_CODE = "ZZL";
    HV_COUNTRY_RECORD(ctx).COUNTRY_NAME = "Zedland";
    ASSERT_TRUE(countries.insert().ok());
    abc::FileManager &places = Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(places).ok());
    // A place carries what the form copies along with the city: the postcode, the state and the
    // code of its country. That code has to exist in the country table for the list to select it.
    places.PRIMEFIELDS();
    SYSDEF_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
    SYSDEF_RECORD(ctx).TYPE1 = "LV2";
    SYSDEF_RECORD(ctx).CODESTR = GV_CSYSTEM.GETOID(2).str().left(15);
    SYSDEF_RECORD(ctx).DESC1 = "Zed City";
    SYSDEF_RECORD(ctx).SYSTEM14 = "Z1 2AB";
    SYSDEF_RECORD(ctx).STR1 = "Zedshire";
    SYSDEF_RECORD(ctx).SYSTEM18 = "ZZL";
    ASSERT_TRUE(places.insert().ok());
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("NAME1", "Zoe");
        answerLookup("Zed City");
        EXPECT_TRUE(w.press("BizCityButton"));
        EXPECT_EQ(w.fieldText("BIZ_CITY"), "Zed City");
        EXPECT_EQ(w.fieldText("BIZ_ZIPCODE"), "Z1 2AB");
        EXPECT_EQ(w.fieldText("BIZ_STATE"), "Zedshire");
        auto *country = qobject_cast<QComboBox *>(w.control("BizCountry"));
        ASSERT_TRUE(country);
        // Each entry of the list carries its country code as data, and that code, not the name
        // shown, is compared.
        EXPECT_EQ(country->currentData().toString(), "ZZL");
        showTab(w, "&Details");
        auto *home = qobject_cast<QComboBox *>(w.control("HomeCountry"));
        ASSERT_TRUE(home);
        const int zed = home->findData("ZZL");
        // findData gives -1 when the code is not in the list, and selecting that would clear the
        // choice.
        ASSERT_GE(zed, 0);
        home->setCurrentIndex(zed);
        // In Qt, changing the index in code does not emit activated, which stands for a choice by
        // the user, so the signal is sent by hand.
        Q_EMIT home->activated(zed);
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    abc::FileManager &address = Access_HV_ADDRESS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(address).ok());
    QStringList stored;
    address.set(address.info().keyIndex("PK_OID"));
    while (address.next().ok())
        stored.append(HV_ADDRESS_RECORD(ctx).TYPE1.str() + u':' + HV_ADDRESS_RECORD(ctx).CITY.str() + u'/'
            + HV_ADDRESS_RECORD(ctx).COUNTRY.str());
    // The rows were read in the order of their OIDs, which says nothing about their type, so they
    // are sorted before comparing.
    stored.sort();
    // The home address has a country and no city, and is stored with just that.
    EXPECT_EQ(stored, (QStringList { "BUSINESS:Zed City/ZZL", "HOME:/ZZL" }));
}

TEST_F(ContactTabs, DocumentsAddedSinceOpeningLeaveOnlyTheListAndSavedOnesGoWithTheSave)
{
    const QString letter = dir.filePath(QStringLiteral("letter.txt"));
    QFile f(letter);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        w.setFieldText("NAME1", "Dora");
        showTab(w, "&Details");
        // Nothing is highlighted in the still empty list, so the button answers with a message.
        EXPECT_TRUE(w.press("OpenDocument"));
        EXPECT_EQ(messages.last().text, "No file selected.");
        messages.answerFile(letter);
        EXPECT_TRUE(w.press("AddDocument"));
        // Several files at once, each its own entry in name order.
        messages.answerFile(dir.filePath(QStringLiteral("d.txt")) + rt::kPathListSeparator
            + dir.filePath(QStringLiteral("b.txt")));
        EXPECT_TRUE(w.press("AddDocument"));
        EXPECT_EQ(messages.fileRequests().back().title, "Choose File(s)");
        EXPECT_EQ(messages.fileRequests().back().kind, rt::FileChoiceKind::OpenMany);
        // The list is in name order and not in the order of adding. The files "b.txt" and "d.txt"
        // do not exist on disk, which does not keep them from being listed.
        EXPECT_EQ(listTexts(w, "Documents"), (QStringList { "b.txt", "d.txt", "letter.txt" }));
        highlightText(w.control("Documents"), "b.txt");
        // This document was not saved yet, so removing it touches no row, and it must not turn up
        // among the two stored at OK.
        EXPECT_TRUE(w.press("RemoveDocument"));
        EXPECT_EQ(listTexts(w, "Documents"), (QStringList { "d.txt", "letter.txt" }));
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    EXPECT_EQ(rows(Access_KM_DOCS(ctx)), 2);
    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        showTab(w, "&Details");
        // Column 1 holds the full path in the notation of the platform, hence the conversion of
        // the expected texts.
        EXPECT_EQ(listTexts(w, "Documents", 1),
            (QStringList { QDir::toNativeSeparators(dir.filePath(QStringLiteral("d.txt"))),
                QDir::toNativeSeparators(letter) }));
        highlightText(w.control("Documents"), "letter.txt");
        EXPECT_TRUE(w.press("RemoveDocument"));
        // The saved document has left the list, but its row waits for OK.
        EXPECT_EQ(rows(Access_KM_DOCS(ctx)), 2);
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::ChangeRecord);
    EXPECT_EQ(rows(Access_KM_DOCS(ctx)), 1);
}

// A stored document whose way of opening is a program, but with none named, opens through the desktop.
TEST_F(ContactTabs, OpenHandsADocumentWithoutAProgramToTheDesktop)
{
    // A script that records its arguments takes the place of the desktop's opener, so no real
    // program starts.
    const QString opener = testsupport::writeRecorder(dir.path(), QStringLiteral("xdg-open"));
    rt::setProgramPath(QStringLiteral("xdg-open"), opener);
    const QString letter = dir.filePath(QStringLiteral("letter.txt"));
    QFile f(letter);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString contact = addContact("000001", "Dora");
    abc::FileManager &docs = Access_KM_DOCS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
    docs.PRIMEFIELDS();
    KM_DOCS_RECORD(ctx).DESC1 = "Letter";
    KM_DOCS_RECORD(ctx).FILE_NAME = "letter.txt";
    // The complete path goes here, while FILE_NAME has only the name the list shows. The opener
    // must receive the complete path.
    KM_DOCS_RECORD(ctx).FOLDER1 = letter;
    KM_DOCS_RECORD(ctx).CONTACT_OID = contact;
    KM_DOCS_RECORD(ctx).OPEN_METHOD = 1;
    KM_DOCS_RECORD(ctx).APPS = "";
    ASSERT_TRUE(docs.insert().ok());

    putInWindow("000001");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        showTab(w, "&Details");
        highlightText(w.control("Documents"), "letter.txt");
        EXPECT_TRUE(w.press("OpenDocument"));
        // Opening a document does not depend on saving the contact, so the form is simply
        // cancelled.
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    // Exactly one argument: the path reaches the opener whole, with nothing added.
    EXPECT_EQ(testsupport::recordedArguments(opener), QStringList { letter });
    EXPECT_EQ(messages.count(), 0) << (messages.count() ? messages.last().text.toStdString() : std::string());
}

TEST_F(ContactTabs, AUserStringWithAPickListTakesOnlyListedValues)
{
    // String 2 offers its pick list ("N02"): a listed value stays, another opens the list.
    abc::FileManager &items = Access_HV_FLDITM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
    // Walks the field definitions to the one for the second user string and turns on its pick
    // list. The form opened afterwards then treats the entry differently from its neighbours.
    items.set(items.info().keyIndex("PK_OID"));
    bool found = false;
    while (items.next().ok())
        if (HV_FLDITM_RECORD(ctx).FLD_NAME == "User02") {
            HV_FLDITM_RECORD(ctx).SYSTEM4 = 1;
            ASSERT_TRUE(items.update().ok());
            found = true;
            break;
        }
    // Without this row the switch would not be set, and the checks below would say nothing about
    // pick lists.
    ASSERT_TRUE(found);
    addCode("N02", "A", "Red");
    addCode("N02", "B", "Blue");
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        showTab(w, "Data &1");
        const int before = windows.opened().size();
        // A listed value is recognised by its description, not by its code "A", and no lookup
        // opens.
        w.setFieldText("DATA_1002", "Red");
        EXPECT_EQ(windows.opened().size(), before);
        answerLookup("Blue");
        w.setFieldText("DATA_1002", "Green");
        EXPECT_EQ(w.fieldText("DATA_1002"), "Blue");
        // A cancelled lookup leaves the typed text standing; only a chosen row replaces it.
        answerLookup(QString());
        w.setFieldText("DATA_1002", "Purple");
        EXPECT_EQ(w.fieldText("DATA_1002"), "Purple");
        // A string without the switch takes any text.
        w.setFieldText("DATA_1003", "Anything");
        // Two lookups in all, for "Green" and "Purple". The third string opened none.
        EXPECT_EQ(windows.opened().size(), before + 2);
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
}

TEST_F(ContactTabs, TheEntryMenuCutsAndPastesInTheEntryItOpenedOn)
{
    // Picks an item of the menu the right click opens.
    auto useMenu = [](QLineEdit *edit, const QString &item) {
        bool found = false;
        // The timer is set before the menu opens, because the menu holds up the code below with an
        // event loop of its own. The timer fires inside that loop, when the menu is the active
        // popup.
        QTimer::singleShot(0, edit, [item, &found] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (a->text() == item && a->isEnabled()) {
                    found = true;
                    a->trigger();
                }
            // Closing the menu ends its loop, so the signal sent below can return. That is also
            // why `found` may be captured by reference.
            menu->close();
        });
        Q_EMIT edit->customContextMenuRequested(QPoint(1, 1));
        return found;
    };
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        auto *dept = qobject_cast<QLineEdit *>(w.control("DEPT"));
        ASSERT_TRUE(dept);
        w.setFieldText("DEPT", "Quay Road");
        // Marks the four letters from position 5, "Road", so that the paste replaces them: "Quay
        // Road" becomes "Quay Street".
        dept->setSelection(5, 4);
        QApplication::clipboard()->setText(QStringLiteral("Street"));
        EXPECT_TRUE(useMenu(dept, "Paste"));
        EXPECT_EQ(dept->text(), "Quay Street");
        // The first five characters include the space, which therefore lands on the clipboard with
        // "Quay".
        dept->setSelection(0, 5);
        EXPECT_TRUE(useMenu(dept, "Cut"));
        EXPECT_EQ(dept->text(), "Street");
        EXPECT_EQ(QApplication::clipboard()->text(), "Quay ");
        // With nothing selected the Copy item is disabled, and useMenu reports an item it could
        // not use as not found.
        dept->deselect();
        dept->setCursorPosition(6);
        EXPECT_FALSE(useMenu(dept, "Copy"));
        EXPECT_TRUE(useMenu(dept, "Multi Fields Paste"));
        EXPECT_EQ(messages.texts(), QStringList { "Multi field copy buffer is empty." });
        w.setFieldText("NAME1", "Menu");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    // Changes made through the menu reach the record as typing would.
    EXPECT_EQ(saved("000001").DEPT.str(), "Street");
}

TEST_F(ContactTabs, ANewPrefixOrJobTitleCanBeAddedToItsList)
{
    windows.on("UpdateContacts", [&](ui::WindowManager &w) {
        // Registered from within the outer handler: the small form opens while the prefix is being
        // entered on the next statement.
        windows.on("UpdatePreFix", [](ui::WindowManager &f) {
            EXPECT_EQ(f.title(), "Adding s Contact Prefix Record");
            EXPECT_EQ(f.fieldText("DESC1"), "Capt");
            EXPECT_TRUE(f.press("OK"));
        });
        w.setFieldText("TITLE", "Capt");
        // Known now: no form the second time, in any letter case.
        w.setFieldText("TITLE", "capt");
        // The entry drops down the known prefixes; a picked one is the field's value.
        auto *prefixes = qobject_cast<QComboBox *>(w.control("TITLEList"));
        ASSERT_TRUE(prefixes);
        ASSERT_TRUE(prefixes->isEditable());
        // The entry and the drop-down are one widget: the control named TITLE is the line edit
        // inside the list.
        EXPECT_EQ(prefixes->lineEdit(), w.control("TITLE"));
        const int capt = prefixes->findText("Capt");
        ASSERT_GE(capt, 0);
        w.setFieldText("TITLE", "");
        prefixes->setCurrentIndex(capt);
        // Sent by hand, as selecting in code does not count as a choice by the user.
        Q_EMIT prefixes->activated(capt);
        EXPECT_EQ(w.fieldText("TITLE"), "Capt");
        EXPECT_TRUE(qobject_cast<QComboBox *>(w.control("JOB_TITLEList")));
        // Declining to add the job title keeps it for this contact and leaves the shared list
        // unchanged.
        windows.on("UpdateJobTitle", [](ui::WindowManager &f) { EXPECT_TRUE(f.press("Cancel")); });
        w.setFieldText("JOB_TITLE", "Skipper");
        EXPECT_EQ(w.fieldText("JOB_TITLE"), "Skipper");
        w.setFieldText("NAME1", "Nemo");
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::InsertRecord);
    // The contact form, one prefix form and one job title form. A second prefix form for "capt"
    // would make it four.
    EXPECT_EQ(windows.opened().filter(QStringLiteral("Update")).size(), 3);
    EXPECT_EQ(saved("000001").JOB_TITLE.str(), "Skipper");
    EXPECT_EQ(saved("000001").TITLE.str(), "Capt");
    abc::FileManager &places = Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(places).ok());
    places.clearBuffer();
    SYSDEF_RECORD(ctx).TYPE1 = "LV3";
    SYSDEF_RECORD(ctx).DESC1 = "Capt";
    EXPECT_TRUE(places.fetch("DK_TYPEDESC").ok());
    // Both parts of the key are set again, so this search does not depend on the one before:
    // prefixes are under "LV3", job titles under "LV4".
    SYSDEF_RECORD(ctx).TYPE1 = "LV4";
    SYSDEF_RECORD(ctx).DESC1 = "Skipper";
    EXPECT_FALSE(places.fetch("DK_TYPEDESC").ok());
}

// Starts from one contact with three satellite rows: a mail address of its own module, one of
// another module, and a home address. The counts in the tests are measured against these.
class Duplicate : public ContactForm
{
protected:
    void SetUp() override
    {
        ContactForm::SetUp();
        source = addContact("S1", "Source");
        abc::FileManager &mails = Access_HV_MADDR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mails).ok());
        // The two rows differ in their module alone, which lets a test see that the copy takes the
        // one of "MCR" and leaves the other.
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
        // The form takes its source from the window's buffer, so the contact has to be there
        // before DuplicateContact is called.
        putInWindow("S1");
    }

    // Fills the form and presses OK. A null sourceId keeps the source that the form proposes from
    // the window; the response tells whether the copy was made.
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

    // OID of the contact S1, the owner of the satellite rows.
    QString source;
};

TEST_F(Duplicate, ACopyTakesTheAddressesAndTheOwnModulesEmailUnderTheNextNumber)
{
    // The buffer of ctx still holds S1 from the setup, because putInWindow works on the window's
    // context. It has to be read before contacts() walks the table.
    const auto sourceNo = KM_CONTACT_RECORD(ctx).TRAN_NO.scaled();
    EXPECT_EQ(duplicate("S2", "Copy"), ui::RequestCompleted);
    EXPECT_EQ(contacts(), (QStringList { "S1=Source", "S2=Copy" }));
    // After the copy the window holds the new contact, not the source, so the caller can go on
    // with it.
    auto &copy = KM_CONTACT_RECORD(kmsys::records(window));
    EXPECT_EQ(copy.ID_NO.str(), "S2");
    EXPECT_EQ(copy.TRAN_NO.scaled(), sourceNo + 1);
    EXPECT_NE(copy.OID.str(), source);
    EXPECT_EQ(copy.ENTERED_BY.str(), "CLERK");
    // Two mail addresses plus one copied give three; copying both would give four. The single home
    // address makes two.
    EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 3);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 2);
}

TEST_F(Duplicate, RefusalsWriteNothing)
{
    // A null sourceId keeps the proposed source, so the first two cases fail on the new values
    // alone and the third on an unknown source.
    struct Case {
        const char *id;
        const char *name;
        const char *sourceId;
        const char *message;
    };
    for (const Case &c :
        { Case { "", "Copy", nullptr, "New ID is blank." }, Case { "S2", "", nullptr, "New name is blank." },
            Case { "S2", "Copy", "NOPE", "Unable to find contact record with ID:NOPE" } }) {
        messages.clear();
        windows.on("DuplicateContact", [&](ui::WindowManager &w) {
            if (c.sourceId)
                w.setFieldText("SourceId", c.sourceId);
            w.setFieldText("NewId", c.id);
            w.setFieldText("NewName", c.name);
            EXPECT_TRUE(w.press("OK"));
            // The form is left open by the handler. The call still comes back, with Cancelled as
            // its response, which is checked below.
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
    // Only the start is compared, so the rest of the text may vary.
    EXPECT_TRUE(messages.texts().value(0).startsWith("Unable to create new contact record."))
        << messages.texts().join('/').toStdString();
    EXPECT_EQ(contacts(), (QStringList { "S1=Source", "S2=Taken" }));
    // The same counts as after the setup: the refused contact left no copied mail address or
    // address behind.
    EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 2);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 1);
}

} // namespace
