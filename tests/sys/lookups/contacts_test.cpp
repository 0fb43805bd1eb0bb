/*
 * Drives the contact pickers end to end: rows are written to the tables, a handler is registered
 * under a window's name, and the call under test then opens that window and runs the handler. What
 * comes back is checked in the return value, the selection queue, the global response or the
 * record buffer. A handler has to be registered before the call that opens its window, and one
 * left unused fails the test in TearDown. The recipient list functions and the progress helper are
 * called directly, without a scripted window.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "objects/contacts/email.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/progress.h"
#include "sys/records.h"
#include "tests/support/statementcount.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QThread>
#include <QTreeWidget>

namespace
{

// Reads a list control's rows, or a tree control's rows as "first=second" from its first two
// columns. A name that matches neither kind gives an empty list, so a mistyped name fails against
// a non-empty expectation instead of crashing.
QStringList items(ui::WindowManager &w, const char *name)
{
    QStringList out;
    if (auto *list = qobject_cast<QListWidget *>(w.control(QString::fromLatin1(name))))
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
    if (auto *tree = qobject_cast<QTreeWidget *>(w.control(QString::fromLatin1(name))))
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out.append(tree->topLevelItem(i)->text(0) + u'=' + tree->topLevelItem(i)->text(1));
    return out;
}

// The helpers insert straight into the tables and return the new row's OID where other rows need
// to point at it. A contact with a company, phone and addresses is therefore built in order:
// company, contact, then addComm() and addEmails() with the contact's OID.
class Contacts : public LookupInstallation
{
protected:
    // Every scripted window opened: the checks inside the scripts ran.
    void TearDown() override
    {
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // A contact; `by` entered it, `priv` marks it private.
    QString addContact(const QString &id, const QString &name, const QString &by = QStringLiteral("OTHER"),
        int priv = 0, const QString &module = QStringLiteral("MCR"), const QString &companyOid = QString(),
        const QString &mark = QStringLiteral("N"))
    {
        abc::FileManager &file = kmdata::Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = kmdata::KM_CONTACT_RECORD(ctx);
        // Priming comes before the assignments, so whatever it sets gives way to the values the
        // test passes in.
        file.PRIMEFIELDS();
        kmc.OID = GV_CSYSTEM.GETOID(2);
        kmc.ID_NO = id;
        kmc.NAME1 = name;
        kmc.LAST_NAME = name;
        kmc.SRC_MODULE = module;
        kmc.ENTERED_BY = by;
        kmc.PRIVATE = std::int16_t(priv);
        kmc.COM_OID = companyOid;
        // The mark decides between tabs 3 and 4 of the contact lookup: "Y" goes to the first,
        // while "N" and blank go to the second.
        kmc.SYSTEM1 = mark;
        EXPECT_TRUE(file.insert().ok());
        return kmc.OID.str();
    }

    // The account code is the first five characters of the name, so "Acme Trading" is stored under
    // "Acme ". Contacts refer to the company by the returned OID, not by this code.
    QString addCompany(const QString &name)
    {
        abc::FileManager &file = kmdata::Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmb = kmdata::KM_COMPANY_RECORD(ctx);
        file.PRIMEFIELDS();
        kmb.OID = GV_CSYSTEM.GETOID(2);
        kmb.ACC_CODE = name.left(5);
        kmb.COMPANY_NAME = name;
        EXPECT_TRUE(file.insert().ok());
        return kmb.OID.str();
    }

    // The phone record hangs on its owner through SOID, which takes the OID returned by
    // addContact().
    void addComm(const QString &owner, const QString &phone, const QString &fax)
    {
        abc::FileManager &file = kmdata::Access_HV_COMM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &hvm = kmdata::HV_COMM_RECORD(ctx);
        file.PRIMEFIELDS();
        hvm.OID = GV_CSYSTEM.GETOID(2);
        hvm.SOID = owner;
        hvm.TYPE1 = "COMM";
        hvm.SRC_MODULE = "MCR";
        hvm.PHONE1 = phone;
        hvm.FAX1 = fax;
        EXPECT_TRUE(file.insert().ok());
    }

    // Slots are filled from index 0, but defaultSlot counts from 1: with two addresses and
    // defaultSlot 2, the second one is the default. An empty string leaves its slot blank, and the
    // list must not be longer than EMAIL has slots. A failing ASSERT here leaves only this helper;
    // the calling test goes on.
    void addEmails(const QString &owner, const QStringList &addresses, int defaultSlot = 1)
    {
        CEMAILADDRESS email(ctx);
        ASSERT_EQ(email.INIT(GV_CSYSTEM), 0);
        email.clear();
        for (int i = 0; i < addresses.size(); ++i)
            email.EMAIL[size_t(i)] = addresses.at(i);
        email.DEFAULT_EMAIL = std::int16_t(defaultSlot);
        ASSERT_EQ(email.SAVE(owner, QStringLiteral("MCR")), 0);
    }

    // Has to run before the lookup is called, since the request is read from the window that is
    // passed in.
    void select() { window.GLOBALREQUEST() = ui::SelectRecord; }
};

// Of the four contacts, 1 is public, 2 is private to another user, 3 is private but entered by
// CLERK, and 4 is public but belongs to module MCX. The lists show 1 and 3. The range from 1 to 4
// in the selective window adds 1, 3 and 4, so the module limits the lists but not the range, while
// privacy limits both.
TEST_F(Contacts, AnotherUsersPrivateContactIsInNoListAndNoRange)
{
    addContact("1", "Ann Public");
    addContact("2", "Bob Hidden", "OTHER", 1);
    addContact("3", "Cat Mine", "CLERK", 1);
    addContact("4", "Dan Elsewhere", "OTHER", 0, "MCX");
    const QStringList shown = { "Ann Public", "Cat Mine" };
    windows.on("Valid_Contact", [&](ui::WindowManager &w) {
        // The contacts carry the default mark "N", so they appear on the unmarked tab 4 as well as
        // on 0 to 2.
        for (int tab : { 0, 1, 2, 4 }) {
            lookup(w).browse().selectTab(tab);
            EXPECT_EQ(column(lookup(w), 0), shown) << tab;
        }
        lookup(w).browse().selectTab(3); // marked: none is
        EXPECT_TRUE(column(lookup(w), 0).isEmpty());
    });
    windows.on("Valid_ContactFax", [&](ui::WindowManager &w) { EXPECT_EQ(column(lookup(w), 0), shown); });
    windows.on("Valid_ContactEmail", [&](ui::WindowManager &w) { EXPECT_EQ(column(lookup(w), 0), shown); });
    // Declared outside the handler because the lookup fills it and the names are read after the
    // window has closed.
    CONTACTSELECTEDQUEUE queue;
    windows.on("Valid_Contact_Selective", [&](ui::WindowManager &w) {
        EXPECT_EQ(column(lookup(w), 0), shown);
        w.setFieldText("Start", "1");
        w.setFieldText("End", "4");
        EXPECT_TRUE(w.press("Add"));
    });
    select();
    VALID_CONTACT(window);
    VALID_CONTACTFAX(window);
    VALID_CONTACTEMAIL(window, QString());
    VALID_CONTACT_SELECTIVE(window, queue);
    // The range adds every module's contacts, but not another user's private one.
    QStringList names;
    for (const ContactSelected &e : queue)
        names.append(e.NAME1);
    EXPECT_EQ(names, (QStringList { "Ann Public", "Cat Mine", "Dan Elsewhere" }));
}

// Ids run against the names, with Eve as 1 and Ann as 2, so a list in id order would fail. Dot and
// Fay are marked too, but Dot is another user's private contact and Fay belongs to another module,
// so neither shows. Cid's blank mark counts as unmarked.
TEST_F(Contacts, TheMarkedAndUnmarkedTabsHoldTheirContactsInNameOrder)
{
    addContact("1", "Eve Marked", "OTHER", 0, "MCR", QString(), "Y");
    addContact("2", "Ann Marked", "OTHER", 0, "MCR", QString(), "Y");
    addContact("3", "Bob Plain", "OTHER", 0, "MCR", QString(), "N");
    addContact("4", "Cid Blank", "OTHER", 0, "MCR", QString(), "");
    addContact("5", "Dot Hidden", "OTHER", 1, "MCR", QString(), "Y");
    addContact("6", "Fay Elsewhere", "OTHER", 0, "MCX", QString(), "Y");
    windows.on("Valid_Contact", [&](ui::WindowManager &w) {
        lookup(w).browse().selectTab(3);
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "Ann Marked", "Eve Marked" }));
        lookup(w).browse().selectTab(4);
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "Bob Plain", "Cid Blank" }));
    });
    select();
    VALID_CONTACT(window);
}

TEST_F(Contacts, TheSatelliteColumnsAreBlankWhereTheContactHasNone)
{
    const QString acme = addCompany("Acme Trading");
    const QString full = addContact("1", "Ann Full", "OTHER", 0, "MCR", acme);
    addComm(full, "555-0100 extension 12345678", "555-0199");
    addEmails(full, { "ann@acme.example", "ann@home.example" }, 2);
    // This company OID matches no company row, so the company column has to come out blank while
    // the contact itself stays in the list.
    addContact("2", "Bob Bare", "OTHER", 0, "MCR", "no such company");
    select();
    windows.on("Valid_Contact", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        ASSERT_EQ(l.browse().rowCount(), 2);
        // Columns checked here: 1 company, 2 phone, 4 fax, 9 default e-mail address. The phone is
        // 27 characters long; its first 20 end just after the "1" of the extension number.
        const QStringList ann = l.browse().rowTexts(0);
        EXPECT_EQ(ann.value(1), "Acme Trading");
        EXPECT_EQ(ann.value(2), "555-0100 extension 1"); // cut to 20
        EXPECT_EQ(ann.value(4), "555-0199");
        EXPECT_EQ(ann.value(9), "ann@home.example"); // the default address
        const QStringList bob = l.browse().rowTexts(1);
        for (int c : { 1, 2, 4, 9 })
            EXPECT_TRUE(bob.value(c).isEmpty()) << c;
        EXPECT_TRUE(w.isVisible("Close"));
        EXPECT_FALSE(w.isVisible("Cancel"));
        l.browse().highlight(1);
        EXPECT_TRUE(w.press("Select"));
    });
    VALID_CONTACT(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // Selecting leaves the chosen contact in the record buffer of the window's own records, which
    // is where a caller picks it up.
    EXPECT_EQ(kmdata::KM_CONTACT_RECORD(kmsys::records(window)).NAME1.str(), "Bob Bare");

    // The fax picker hands back the highlighted row's fax, blank for a contact without one.
    windows.on("Valid_ContactFax", [](ui::WindowManager &w) {
        EXPECT_FALSE(w.isVisible("Select"));
        highlightRow(lookup(w), 0, "Ann Full");
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(VALID_CONTACTFAX(window), "555-0199");
    windows.on("Valid_ContactFax", [](ui::WindowManager &w) {
        highlightRow(lookup(w), 0, "Bob Bare");
        EXPECT_TRUE(w.press("OK"));
    });
    // In Qt a null QString equals an empty one, so this accepts either form of blank.
    EXPECT_EQ(VALID_CONTACTFAX(window), QString());

    // A screen's companies, phones and e-mail slots come by one statement a table, not a read (or
    // five, for the slots) per contact.
    for (int i = 3; i <= 12; ++i) {
        // Ten more contacts make twelve rows. Names sort as text, so "Cy 10" comes before "Cy 3"
        // and lands in row 2, right after Ann and Bob; its phone becomes "555-0110".
        const QString oid = addContact(QString::number(i), QStringLiteral("Cy %1").arg(i), "OTHER", 0, "MCR", acme);
        addComm(oid, QStringLiteral("555-01%1").arg(i), QString());
        addEmails(oid, { QStringLiteral("cy%1@acme.example").arg(i) });
    }
    // Created only after the contacts are in place, so the reads made while adding them are not
    // counted. of(0), of(1) and of(2) follow the order of these fragments.
    StatementCount reads(kmdata::Access_HV_COMM(kmsys::records(window)).table()->connection(),
        { "FROM \"km_company\"", "FROM \"hv_comm\"", "FROM \"hv_maddr\"" });
    windows.on("Valid_Contact", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        ASSERT_EQ(l.browse().rowCount(), 12);
        EXPECT_EQ(l.browse().rowTexts(2).value(1), "Acme Trading");
        EXPECT_EQ(l.browse().rowTexts(2).value(0), "Cy 10");
        EXPECT_EQ(l.browse().rowTexts(2).value(2), "555-0110");
        EXPECT_EQ(l.browse().rowTexts(2).value(9), "cy10@acme.example");
        EXPECT_TRUE(w.press("Close"));
    });
    VALID_CONTACT(window);
    reads.stop();
    for (std::size_t table = 0; table < 3; ++table) { // companies, phone records, e-mail slots
        // At least one proves that the fragment matches what is really sent. The limit of two
        // leaves room for one repeated screen load, yet stays far below the twelve that a read for
        // each contact would cost.
        EXPECT_GE(reads.of(table), 1);
        EXPECT_LE(reads.of(table), 2);
    }
}

TEST_F(Contacts, RecipientsAreSplitCappedAndJoinedWithoutACutAddress)
{
    // Blanks around an address are trimmed and empty parts are dropped, so ",, ," adds nothing.
    EXPECT_EQ(kmsys::splitRecipients("a@x.example,  b@y.example,, ,c@z.example"),
        (QStringList { "a@x.example", "b@y.example", "c@z.example" }));
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many.append(QStringLiteral("u%1@x.example").arg(i));
    // Two separate caps: 150 addresses are reduced to 100 entries, and one address of 150
    // characters is cut to 100 characters.
    EXPECT_EQ(kmsys::splitRecipients(many.join(u',')).size(), 100);
    EXPECT_EQ(kmsys::splitRecipients(QString(150, u'a')).value(0).size(), 100);
    EXPECT_EQ(kmsys::joinRecipients({ "a@x.example  ", "b@y.example" }), "a@x.example, b@y.example");

    // 80 addresses of 99 characters fill 80 * 101 - 2 = 8078 characters: the next one fits no more.
    QStringList full;
    // Each address is 95 letters and a four-digit number padded with zeros, such as 0007, hence 99
    // characters. Joining 80 of them gives 80 * 99 plus 79 separators of two characters, 8078 in
    // all.
    for (int i = 0; i < 80; ++i)
        full.append(QString(95, u'a') + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
    EXPECT_EQ(kmsys::joinRecipients(full).size(), 8078);
    // The separator counts too: 11 characters bring the text to 8078 + 2 + 11 = 8091, which fits,
    // while 20 characters would bring it to 8100, which does not.
    EXPECT_TRUE(kmsys::recipientFits(full, "b@x.example"));
    EXPECT_FALSE(kmsys::recipientFits(full, QString(20, u'b')));
    // This address would take the text to 8179 characters, so it is left out as a whole rather
    // than cut to fill the remaining room.
    full.append(QString(99, u'c'));
    EXPECT_EQ(kmsys::joinRecipients(full).size(), 8078); // whole addresses only
}

TEST_F(Contacts, TheRecipientPickerAddsRemovesAndAnswersOnlyOnClose)
{
    const QString ann = addContact("1", "Ann", "OTHER");
    // The blank middle slot must not show up as an empty row among the addresses offered.
    addEmails(ann, { "ann@work.example", "", "ann@home.example" });
    select();
    windows.on("Valid_ContactEmail", [](ui::WindowManager &w) {
        EXPECT_EQ(items(w, "TO"), (QStringList { "a@x.example", "b@y.example" }));
        EXPECT_EQ(items(w, "Email"), (QStringList { "ann@work.example", "ann@home.example" }));
        EXPECT_TRUE(w.press("Add"));
        EXPECT_TRUE(w.press("Add")); // the same address twice
        qobject_cast<QListWidget *>(w.control("TO"))->setCurrentRow(0);
        EXPECT_TRUE(w.press("Remove"));
        EXPECT_TRUE(w.press("Close"));
    });
    // This call and VALID_CONTACTEMAIL open the same window, so one handler name serves both. The
    // answer keeps list order and repeats: b, then the work address twice.
    EXPECT_EQ(
        VALID_CONTACTEMAILADDR(window, "a@x.example, b@y.example"), "b@y.example, ann@work.example, ann@work.example");
    windows.on("Valid_ContactEmail", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Close")); });
    EXPECT_EQ(VALID_CONTACTEMAIL(window, "a@x.example, b@y.example"), "a@x.example, b@y.example");
    // Closed any other way: nothing.
    windows.on("Valid_ContactEmail", [](ui::WindowManager &) {});
    EXPECT_EQ(VALID_CONTACTEMAIL(window, "a@x.example"), QString());
}

TEST_F(Contacts, TheSelectiveQueueHoldsEachIdOnceInNameOrder)
{
    // Ids 1 to 9 get the names Z down to R, so name order is the exact reverse of id order and the
    // two cannot be confused.
    for (int i = 0; i < 9; ++i)
        addContact(QString::number(i + 1), QStringLiteral("Name %1").arg(QChar(u'Z' - i)));
    // The queue arrives holding contact 9. The window has to start from it and keep it, not begin
    // empty.
    CONTACTSELECTEDQUEUE queue { { "9", "Name R", "x" } };
    select();
    windows.on("Valid_Contact_Selective", [this](ui::WindowManager &w) {
        // "Name Y" is contact 2. The second press finds it already in the queue and adds nothing.
        highlightRow(lookup(w), 0, "Name Y");
        EXPECT_TRUE(w.press("Add"));
        EXPECT_TRUE(w.press("Add"));
        // Start is still empty here, so the range becomes 3 to 3 and adds just "Name X".
        w.setFieldText("End", "3"); // start takes the end's value
        EXPECT_TRUE(w.press("Add"));
        // Start 5 above End 4 is refused with a message, and neither contact is added.
        w.setFieldText("Start", "5");
        w.setFieldText("End", "4");
        EXPECT_TRUE(w.press("Add"));
        EXPECT_EQ(messages.texts().value(0), "Starting value bigger than ending value.");
        // The range 1 to 2 brings in contact 1 only, since 2 is already there from the highlighted
        // row.
        w.setFieldText("Start", "1");
        w.setFieldText("End", "2");
        EXPECT_TRUE(w.press("Add"));
        EXPECT_EQ(items(w, "Selected"), (QStringList { "9=Name R", "3=Name X", "2=Name Y", "1=Name Z" }));
        auto *chosen = qobject_cast<QTreeWidget *>(w.control("Selected"));
        // Item 1 is "3=Name X", which lies inside the next range and so can be added again.
        chosen->setCurrentItem(chosen->topLevelItem(1));
        EXPECT_TRUE(w.press("Remove"));
        EXPECT_EQ(items(w, "Selected").size(), 3);
        w.setFieldText("End", "3");
        EXPECT_TRUE(w.press("Add")); // the removed one comes back, the others stay once
    });
    VALID_CONTACT_SELECTIVE(window, queue);
    QStringList ids;
    for (const ContactSelected &e : queue)
        ids.append(e.ID_NO + u'=' + e.NAME1);
    EXPECT_EQ(ids, (QStringList { "9=Name R", "3=Name X", "2=Name Y", "1=Name Z" }));
}

TEST_F(Contacts, EscapeStopsALongAddAndOtherInputWaits)
{
    QWidget w;
    // A stack child has to be declared after its parent: it is then destroyed first and takes
    // itself off the parent, which would otherwise delete it.
    QLineEdit entry(&w);
    kmsys::AddingProgress progress(&w);
    // postEvent() takes ownership of the event, so it must come from new and is not deleted here.
    // The key stays queued until something processes events.
    QCoreApplication::postEvent(&entry, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QThread::msleep(60); // past the time slice, so the step lets events through
    EXPECT_TRUE(progress.step("1"));
    // The typed key was queued when step() ran, yet it has not reached the field: a long add must
    // not let the user edit underneath it.
    EXPECT_TRUE(entry.text().isEmpty());
    QCoreApplication::postEvent(&entry, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QThread::msleep(60);
    // False tells the adding loop to stop.
    EXPECT_FALSE(progress.step("2"));
}

TEST_F(Contacts, ConfirmDeleteAnswersAndMarksOnlyTheStatus)
{
    const QString oid = addContact("1", "Ann");
    abc::Context &db = kmsys::records(window);
    auto &kmc = kmdata::KM_CONTACT_RECORD(db);
    // Sets the key and fetches, which overwrites the buffer with the stored row. Each case starts
    // from it, because the dialog works on the contact that is current in this buffer.
    const auto load = [&] {
        kmc.OID = oid;
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CONTACT(db)).ok());
        ASSERT_TRUE(kmdata::Access_KM_CONTACT(db).fetch("PK_OID").ok());
    };
    struct Case {
        const char *button;
        int result;
    };
    // The empty button name stands for closing the window without choosing, which answers 0.
    // Inactive, tested further down, answers 1.
    for (const Case c : { Case { "Delete", 2 }, Case { "Cancel", 3 }, Case { "", 0 } }) {
        load();
        windows.on("ContactConfirmDelete", [c](ui::WindowManager &w) {
            if (*c.button) {
                EXPECT_TRUE(w.press(QString::fromLatin1(c.button)));
            }
        });
        EXPECT_EQ(CONTACTCONFIRMDELETE(window), c.result) << c.button;
    }
    // The contact can still be read and is still active after "Delete" was answered: the dialog
    // only reports that choice, and deleting is left to its caller.
    load();
    EXPECT_EQ(kmc.STAT.str(), "A");
    // The buffer holds an unsaved change: only STAT reaches the file.
    kmc.NAME1 = "Changed";
    windows.on("ContactConfirmDelete", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Inactive")); });
    EXPECT_EQ(CONTACTCONFIRMDELETE(window), 1);
    EXPECT_EQ(messages.texts().last(), "Contact record marked as inactive.");
    // Reading the row again drops "Changed" from the buffer, so the checks below see what was
    // really written.
    load();
    EXPECT_EQ(kmc.STAT.str(), "I");
    EXPECT_EQ(kmc.NAME1.str(), "Ann");

    // A contact that cannot be read: told, and the caller does nothing.
    kmc.OID = "gone";
    windows.on("ContactConfirmDelete", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Inactive")); });
    // The result is the same 0 as for a window closed without a choice, so a caller needs no
    // separate case for a failed read.
    EXPECT_EQ(CONTACTCONFIRMDELETE(window), 0);
    EXPECT_EQ(messages.texts().last(), "Unable to get contact record.");
}

} // namespace
