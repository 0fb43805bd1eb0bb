// Mailing lists: the browse with its entries, the list and entry forms, the organisers and the
// merge-type prompt.
#include "data/framestatus.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/contacts/contactitems.h"
#include "objects/contacts/email.h"
#include "crm/lists/maillistwindows.h"
#include "crm/mailcentre/mailpickers.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "platform/store/connection.h"
#include "platform/ui/browse.h"
#include "platform/ui/listrows.h"
#include "sys/records.h"
#include "tests/support/rawsql.h"
#include "tests/support/statementcount.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <functional>
#include <optional>

using namespace kmdata;

namespace
{

// Builds contacts, member groups and mailing lists in a fresh installation, then drives the
// browse, the entry form, the organisers and the prompts, and checks both what they show and what
// they store. A window's script is queued with windows.on before the call that opens the window,
// so its checks run while the window is up. The tests of long lists fill the tables by plain SQL
// and hold the paged reads against one ordered query or against a limit on the work done. The
// helpers write through shared record buffers and hand back ids, so a test need not read a buffer
// after a later call has changed it.
class MailLists : public LookupInstallation
{
protected:
    void TearDown() override
    {
        // A script still queued here belongs to a window that the test expected and that never
        // opened.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Opens a table and hands it back, so it can be used inside another call. A failed opening is
    // reported, but the test goes on with the same manager.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }

    // Adds a contact and, if an address is given, a record for its first e-mail slot. privateFlag
    // and enteredBy together decide whether the organisers offer the contact to the logged-in
    // user. Only the first ten characters of the name go into ID_NO, so names alike that far share
    // a number.
    QString addContact(const QString &name, const QString &address = QString(), int privateFlag = 0,
        const QString &enteredBy = QStringLiteral("CLERK"))
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.PRIMEFIELDS();
        auto &kmc = KM_CONTACT_RECORD(ctx);
        kmc.SRC_MODULE = "MCR";
        kmc.ID_NO = name.left(10);
        kmc.NAME1 = name;
        kmc.PRIVATE = std::int16_t(privateFlag);
        kmc.ENTERED_BY = enteredBy;
        EXPECT_TRUE(fm.insert().ok());
        // The id was not set above; it is in the record once the fields are primed and the insert
        // is done. It is copied out now because later calls reuse the buffer.
        const QString oid = kmc.OID.str();
        if (!address.isEmpty()) {
            abc::FileManager &addresses = opened(Access_HV_MADDR(ctx));
            addresses.clearBuffer();
            HV_MADDR_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
            HV_MADDR_RECORD(ctx).SOID = oid;
            // DEFAULT_EMAIL is not set on this record, and the entries test still expects the
            // address to be shown: a sole address serves as the default without being marked.
            HV_MADDR_RECORD(ctx).TYPE1 = CEMAILADDRESS::slotType(1);
            HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
            HV_MADDR_RECORD(ctx).E_ADDRESS = address;
            EXPECT_TRUE(addresses.insert().ok());
        }
        return oid;
    }

    // Adds a member group. Its name goes into DESC1, the column by which group entries are shown
    // and sorted among the contacts; the id returned is what an entry of type G holds in SOID.
    QString addGroup(const QString &code, const QString &name)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(ctx));
        fm.clearBuffer();
        auto &c = KM_CTRL_RECORD(ctx);
        c.OID = GV_CSYSTEM.GETOID(2);
        c.TYPE1 = "ME1";
        c.CODESTR = code;
        c.DESC1 = name;
        EXPECT_TRUE(fm.insert().ok());
        return c.OID.str();
    }

    // Adds an empty list and returns its id, which the entries carry in MOID.
    QString addList(const QString &name)
    {
        abc::FileManager &fm = opened(Access_KM_MAILLIST(ctx));
        fm.clearBuffer();
        auto &l = KM_MAILLIST_RECORD(ctx);
        l.OID = GV_CSYSTEM.GETOID(2);
        l.SRC_MODULE = "MCR";
        l.LIST_NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return l.OID.str();
    }

    // Deletes one record of any table that has an OID column and a PK_OID key. The fetch makes it
    // the current record, which is the one remove() takes. Entries that refer to it stay, and that
    // is how the tests get entries without a contact or group.
    void remove(abc::FileManager &fm, const QString &oid)
    {
        fm.clearBuffer();
        fm.setColumn(fm.info().fieldIndex("OID"), store::Value(oid));
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        ASSERT_TRUE(fm.remove().ok());
    }

    std::int64_t entries(const QString &list)
    {
        // Starting at -1 keeps a count that was never filled in from passing as an empty list.
        std::int64_t n = -1;
        EXPECT_TRUE(kmcrm::countMailListEntries(ctx, list, n).ok());
        return n;
    }

    // Gives each row as its cells joined by a slash, so a group without an address reads
    // "Golfers/". A tree that was not found gives an empty list, which fails the comparison
    // instead of crashing.
    static QStringList shown(QTreeWidget *tree, int columns = 2)
    {
        QStringList out;
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < columns; ++c)
                cells << tree->topLevelItem(i)->text(c);
            out << cells.join(u'/');
        }
        return out;
    }

    // The contact side's "Total:" count.
    static QString leftTotal(ui::WindowManager &w)
    {
        auto *label = w.window()->findChild<QLabel *>(QStringLiteral("CONTACTNUM"));
        return label ? label->text() : QStringLiteral("(missing)");
    }

    // Reads every row of the model, not just the ones scrolled into view, and trims the cells so
    // that padding in the stored names does not matter.
    static QStringList leftContacts(ui::WindowManager &w)
    {
        auto *view = w.window()->findChild<QTableView *>(QStringLiteral("Contacts"));
        QStringList out;
        for (int r = 0; view && r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, 0).data().toString().trimmed();
        return out;
    }

    // Runs a statement straight on the data, past the file managers. The tests use it to fill
    // tables in bulk and to rename contacts that are already stored.
    void sql(const std::string &statement)
    {
        EXPECT_EQ(testsupport::rawSql(GV_CSYSTEM.KM.DATAPATH.str(), QString::fromStdString(statement)), "");
    }
};

// Rows stand in the order of the text they show, whatever its case: "anna" comes first although it
// is in small letters, and the not-found texts are sorted in among the names like any other.
TEST_F(MailLists, TheEntriesShowNamesAndDefaultAddressesOrWhatWasNotFound)
{
    const QString list = addList("Customers");
    const QString zoe = addContact("Zoe Adams", "zoe@example.test");
    const QString anna = addContact("anna Berg", "anna@example.test");
    const QString gone = addContact("Gone Person", "gone@example.test");
    const QString golf = addGroup("GOLF", "Golfers");
    const QString chess = addGroup("CHESS", "Chess club");
    for (const auto &[soid, type] :
        { std::pair { zoe, "C" }, { anna, "C" }, { gone, "C" }, { golf, "G" }, { chess, "G" } })
        ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, soid, QString::fromLatin1(type)).ok());
    // A contact can be on a list only once. The second attempt reports a duplicate key and the
    // total below stays at five.
    EXPECT_EQ(kmcrm::addMailListEntry(ctx, list, zoe, "C").code, store::DuplicateKey);
    // Only the contact and the group go, after their entries were made. The two entries remain and
    // have nothing left to take a name from.
    remove(opened(Access_KM_CONTACT(ctx)), gone);
    remove(opened(Access_KM_CTRL(ctx)), chess);

    // The rows as every program of the suite makes them at its start.
    ui::installListRowHeights();
    auto w = kmcrm::makeBrowseMailList(window, "MCR");
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Mailing Lists"));
    auto *tree = w->window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
    // No header is cut at the list's opening size.
    for (int c = 0; c < tree->columnCount(); ++c)
        EXPECT_GT(tree->columnWidth(c), tree->header()->fontMetrics().horizontalAdvance(tree->headerItem()->text(c)))
            << tree->headerItem()->text(c).toStdString();
    // Entries whose contact or group is gone stand under the text that says so.
    EXPECT_EQ(shown(tree),
        (QStringList { "anna Berg/anna@example.test", "Contact Not found/", "Golfers/", "Member Group Not found/",
            "Zoe Adams/zoe@example.test" }));
    // The total counts entries, including the two whose contact or group no longer exists.
    EXPECT_EQ(w->fieldText("TOT_MEM"), QStringLiteral("5"));
    // A row is tall enough for the marks over capitals ("Ömer"), which reach above the font's
    // ascent: the line is drawn in the row's middle, with that much room above it.
    const QFontMetrics fm = tree->fontMetrics();
    // The rectangle's top is measured from the baseline and is negative above it. With a top of
    // -14 and an ascent of 11, the marks reach 14 - 11 = 3 pixels above the ascent.
    const int above = -fm.tightBoundingRect(QStringLiteral("ÖÅÉ")).top() - fm.ascent();
    // Half of the row's spare height lies above the line of text. Marks that need 3 pixels there
    // therefore need a row at least 6 pixels taller than the font.
    EXPECT_GE((tree->visualItemRect(tree->topLevelItem(0)).height() - fm.height()) / 2, above);
    // The criteria builder's end re-reads the entries.
    ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, addContact("New One"), "C").ok());
    // The entry is stored, but the open browse still shows the old total, so the change to six
    // below can only come from the event.
    EXPECT_EQ(w->fieldText("TOT_MEM"), QStringLiteral("5"));
    Q_EMIT window.userEvent(1185, QVariant());
    EXPECT_EQ(w->fieldText("TOT_MEM"), QStringLiteral("6"));
    w->close();
    EXPECT_EQ(kmcrm::makeBrowseMailList(window, "XYZ")->procedure(), QStringLiteral("BrowseMailList"));
}

// A page's entries come by a few reads whatever its length, not one read of each entry.
TEST_F(MailLists, APageReadsItsEntriesTogetherHoweverManyItHolds)
{
    const QString list = addList("Many");
    for (int i = 0; i < 30; ++i) {
        // Numbers start at 10 so that all have two digits and sort as text in the order they were
        // added. Starting at 1 would put "Person 10" before "Person 2".
        const QString n = QString::number(10 + i);
        ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, addContact("Person " + n, "p" + n + "@example.test"), "C").ok());
    }
    abc::FileManager &dtl = opened(Access_KM_MAILDTL(ctx));
    // Reads one page from the start of the list and returns how many statements named the entry
    // table meanwhile. The rows are checked too, so a page cannot look cheap by coming back
    // incomplete.
    const auto reads = [&](int page) {
        StatementCount count(dtl.table()->connection(), { dtl.table()->quotedName() });
        std::vector<kmcrm::MailListEntry> rows;
        EXPECT_TRUE(kmcrm::mailListEntries(ctx, list, 0, page, rows).ok());
        // Counting ends before the checks, so nothing after the page read can add to the number.
        count.stop();
        EXPECT_EQ(int(rows.size()), page);
        for (int i = 0; i < int(rows.size()); ++i) {
            EXPECT_EQ(rows[size_t(i)].name, QStringLiteral("Person %1").arg(10 + i));
            EXPECT_EQ(rows[size_t(i)].email, QStringLiteral("p%1@example.test").arg(10 + i));
            EXPECT_EQ(rows[size_t(i)].type, QStringLiteral("C"));
            EXPECT_FALSE(rows[size_t(i)].oid.isEmpty());
        }
        return count.of(0);
    };
    // The short page sets the measure. A read for each entry would cost the page of thirty 27
    // statements more than the page of three.
    const int few = reads(3);
    EXPECT_EQ(reads(30), few);
}

// A contact deleted in another window takes its entries along: the open list drops them when it
// is shown again, its highlight staying in place.
TEST_F(MailLists, AnOpenListDropsTheEntriesOfAContactDeletedElsewhereWhenShownAgain)
{
    const QString list = addList("Customers");
    QStringList contacts;
    for (const char *name : { "Anna", "Bert", "Cleo" }) {
        contacts << addContact(QString::fromLatin1(name));
        ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, contacts.last(), "C").ok());
    }
    auto w = kmcrm::makeBrowseMailList(window, "MCR");
    ASSERT_TRUE(w->open());
    auto *tree = w->window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    // The highlight is put on the third row, below the one that will vanish. Cleo then moves up to
    // the second row, and the highlight has to follow the entry, not the row number.
    tree->setCurrentItem(tree->topLevelItem(2));

    // Bert deleted as the contact form deletes a contact.
    abc::FileManager &people = opened(Access_KM_CONTACT(ctx));
    people.clearBuffer();
    KM_CONTACT_RECORD(ctx).OID = contacts[1];
    ASSERT_TRUE(people.fetch("PK_OID").ok());
    // The transaction number is taken from the record before the contact is removed, because the
    // clean-up of the contact's items needs it afterwards.
    const std::int64_t tranNo = KM_CONTACT_RECORD(ctx).TRAN_NO.scaled();
    ASSERT_TRUE(people.remove().ok());
    ASSERT_TRUE(DeleteContactItems(ctx, contacts[1], "MCR", tranNo).ok());
    // The window has not been told of the deletion and still lists Bert.
    EXPECT_EQ(shown(tree, 1), (QStringList { "Anna", "Bert", "Cleo" }));

    // The event is sent by hand, as no window manager activates windows in a test. sendEvent
    // returns only after the event was handled, so the rows can be compared at once.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w->window(), &activate);
    EXPECT_EQ(shown(tree, 1), (QStringList { "Anna", "Cleo" }));
    EXPECT_EQ(w->fieldText("TOT_MEM"), QStringLiteral("2"));
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Cleo"));
    w->close();
}

TEST_F(MailLists, DeletingAListTakesItsEntriesAndTheButtonsAskTheirRights)
{
    // Both lists hold the same three contacts. A delete that went by contact instead of by list
    // would empty Keep as well.
    const QString keep = addList("Keep");
    const QString drop = addList("Drop");
    for (int i = 0; i < 3; ++i) {
        const QString c = addContact(QStringLiteral("Person %1").arg(i));
        ASSERT_TRUE(kmcrm::addMailListEntry(ctx, keep, c, "C").ok());
        ASSERT_TRUE(kmcrm::addMailListEntry(ctx, drop, c, "C").ok());
    }
    auto w = kmcrm::makeBrowseMailList(window, "MCR");
    ASSERT_TRUE(w->open());
    // The clerk has none of these rights yet. Each press must end in a message of its own, six in
    // all, and leave the entries alone.
    for (const char *button : { "Delete", "Organize", "UseCriteria", "Broadcast", "MailMerge", "Purge" })
        EXPECT_TRUE(w->press(button)) << button;
    EXPECT_EQ(messages.texts().size(), 6);
    EXPECT_EQ(entries(drop), 3);

    // From here on the clerk holds the right that Delete asks for, and nothing else in the set-up
    // changes.
    grant(clerkOid, 2012, "Yes", "Delete");
    auto *view = w->window()->findChild<QTableView *>();
    ASSERT_TRUE(view);
    // The browse sorts by name, which puts Drop above Keep. This is asserted before the delete so
    // that a changed order cannot take the wrong list unnoticed.
    ASSERT_EQ(view->model()->index(0, 0).data().toString().trimmed(), QStringLiteral("Drop"));
    view->setCurrentIndex(view->model()->index(0, 0));
    QStringList frame;
    setFrameStatusWriter([&frame](const QString &text) { frame << text; });
    // The answer is queued first, because the question is asked in the middle of the press.
    messages.answer(rt::Button::Yes);
    EXPECT_TRUE(w->press("Delete"));
    setFrameStatusWriter({});
    // The status line is written once when the delete begins and cleared once when it ends.
    EXPECT_EQ(frame, (QStringList { "Deleting ....", "" }));
    EXPECT_EQ(entries(drop), 0);
    EXPECT_EQ(entries(keep), 3);
    w->close();
}

TEST_F(MailLists, RemoveTakesTheHighlightedEntryAfterTheConfirmation)
{
    const QString list = addList("Customers");
    ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, addContact("Anna"), "C").ok());
    ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, addContact("Bert"), "C").ok());
    grant(clerkOid, 2019, "Yes", "Remove");
    auto w = kmcrm::makeBrowseMailList(window, "MCR");
    ASSERT_TRUE(w->open());
    auto *tree = w->window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The second row is Bert. Anna on the first row has to survive, which shows that the highlight
    // picks the entry and not the position at the top.
    tree->setCurrentItem(tree->topLevelItem(1));
    messages.answer(rt::Button::No);
    EXPECT_TRUE(w->press("Remove"));
    EXPECT_EQ(entries(list), 2);
    // The row is highlighted again, so this half of the test does not depend on what the declined
    // question did to the selection.
    tree->setCurrentItem(tree->topLevelItem(1));
    messages.answer(rt::Button::Yes);
    EXPECT_TRUE(w->press("Remove"));
    EXPECT_EQ(entries(list), 1);
    EXPECT_EQ(shown(tree, 1), QStringList { "Anna" });
    w->close();
}

TEST_F(MailLists, TheEntryFormRefusesOkWithoutAContactAndAChange)
{
    const QString list = addList("Customers");
    const QString anna = addContact("Anna Berg");
    // The form is handed no list id. It takes the list from the mailing-list record of the
    // window's context, so that record has to be filled before the form is opened.
    KM_MAILLIST_RECORD(kmsys::records(window)).OID = list;
    KM_MAILLIST_RECORD(kmsys::records(window)).LIST_NAME = "Customers";
    windows.on("UpdateMailListItem", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Mailing List Recipient"));
        // The refused OK keeps the window open, and the same window then accepts the name.
        w.press("OK");
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.texts().last(), QStringLiteral("No contact selected."));
        w.setFieldText("CONTACTNAME", "Anna Berg");
        w.press("OK");
    });
    // GLOBALREQUEST tells the form whether it is opened to add or to change, and is set before
    // each call.
    window.GLOBALREQUEST() = ui::InsertRecord;
    kmcrm::UpdateMailListItem(window);
    std::vector<kmcrm::MailListEntry> rows;
    ASSERT_TRUE(kmcrm::mailListEntries(ctx, list, 0, 10, rows).ok());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].soid, anna);

    // No script is queued for this call, so the form is expected to turn the change down without
    // opening. The entry count staying at one shows that nothing was added either.
    window.GLOBALREQUEST() = ui::ChangeRecord;
    kmcrm::UpdateMailListItem(window);
    EXPECT_EQ(entries(list), 1);
}

// Part of a name typed in the entry starts the contact lookup on it; a name only one contact
// begins with is taken without the lookup.
TEST_F(MailLists, TheTypedContactNameStartsTheLookupOnItOrTakesTheOnlyMatch)
{
    // "bart" is typed in small letters and fits only Bart Simms. "Car" fits both Carla Gray and
    // Carter Bell, and Carla is first by name. "Zed" fits nobody.
    const QString list = addList("Customers");
    addContact("Anna Berg");
    const QString carla = addContact("Carla Gray");
    addContact("Carter Bell");
    const QString bart = addContact("Bart Simms");
    KM_MAILLIST_RECORD(kmsys::records(window)).OID = list;
    KM_MAILLIST_RECORD(kmsys::records(window)).LIST_NAME = "Customers";
    const struct {
        const char *typed;
        bool lookupOpens;
        QString taken;
    } cases[] = {
        { "bart", false, bart },
        { "Car", true, carla }, // two begin with it: the lookup stands on the first, Enter takes it
        { "Zed", true, QString() }, // none: the lookup opens on the text and is cancelled
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Filled by the lookup's script and compared after the form has closed.
        QString findText;
        if (c.lookupOpens)
            windows.on("Valid_Contact", [&](ui::WindowManager &w) {
                findText = w.fieldText("Find");
                if (!c.taken.isEmpty()) {
                    auto *find = w.window()->findChild<QLineEdit *>(QStringLiteral("Find"));
                    Q_EMIT find->returnPressed();
                }
            });
        windows.on("UpdateMailListItem", [&](ui::WindowManager &w) {
            // Setting the field is what resolves the name, opening the lookup if it must. By the
            // next statement the entry's SOID holds the contact taken, or nothing after a
            // cancelled lookup.
            w.setFieldText("CONTACTNAME", QString::fromLatin1(c.typed));
            EXPECT_EQ(rt::clip(KM_MAILDTL_RECORD(kmsys::records(window)).SOID.str()), c.taken);
        });
        // The record of opened windows grows over all the cases. Remembering its length lets the
        // check below look only at the windows of this case.
        const int before = int(windows.opened().size());
        window.GLOBALREQUEST() = ui::InsertRecord;
        kmcrm::UpdateMailListItem(window);
        EXPECT_EQ(windows.opened().mid(before).contains(QStringLiteral("Valid_Contact")), c.lookupOpens);
        if (c.lookupOpens)
            EXPECT_EQ(findText, QString::fromLatin1(c.typed));
    }
}

// Of the five contacts, Bert and Dora are on the list already, which leaves three to offer on the
// left. Contacts then move off and back on, followed by the group, with the totals checked after
// each move.
TEST_F(MailLists, OrganizeOffersNoOtherUsersPrivateContactsMovesAllAndPutsBack)
{
    const QString list = addList("Customers");
    const QString mine = addContact("Anna Mine", {}, 1, "CLERK");
    const QString theirs = addContact("Bert Theirs", {}, 1, "OTHER");
    const QString open = addContact("Carl Open");
    const QString listed = addContact("Dora Listed");
    addContact("Emil Open");
    addGroup("GOLF", "Golfers");
    ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, listed, "C").ok());
    ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, theirs, "C").ok());
    KM_MAILLIST_RECORD(kmsys::records(window)).OID = list;
    KM_MAILLIST_RECORD(kmsys::records(window)).LIST_NAME = "Customers";

    windows.on("OrganizeMailItem", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Organize Mail List - Customers"));
        EXPECT_EQ(leftContacts(w), (QStringList { "Anna Mine", "Carl Open", "Emil Open" }));
        EXPECT_EQ(leftTotal(w), QStringLiteral("Total: 3"));
        auto *tree = w.window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
        EXPECT_EQ(shown(tree, 1), (QStringList { "Bert Theirs", "Dora Listed" }));
        // The other user's private contact comes back on the left when taken off.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setSelected(tree->topLevelItem(i)->text(0) == u"Bert Theirs");
        // The loop above has selected Bert's row and deselected every other, so exactly one entry
        // goes and the left total rises from 3 to 4.
        w.press("RemoveEntries");
        EXPECT_EQ(leftContacts(w), (QStringList { "Anna Mine", "Bert Theirs", "Carl Open", "Emil Open" }));
        EXPECT_EQ(leftTotal(w), QStringLiteral("Total: 4"));
        EXPECT_EQ(shown(tree, 1), QStringList { "Dora Listed" });
        w.press("MoveAllContacts");
        EXPECT_TRUE(leftContacts(w).isEmpty());
        EXPECT_EQ(leftTotal(w), QStringLiteral("Total: 0"));
        EXPECT_EQ(
            shown(tree, 1), (QStringList { "Anna Mine", "Bert Theirs", "Carl Open", "Dora Listed", "Emil Open" }));
        // The groups are on the second tab, which is brought to the front before its button is
        // pressed.
        w.window()->findChild<QTabWidget *>(QStringLiteral("Sides"))->setCurrentIndex(1);
        w.press("MoveAllGroups");
        // Five contacts and one group make six rows. The list of groups is empty now, because a
        // group already on the mailing list is not offered again.
        EXPECT_EQ(tree->topLevelItemCount(), 6);
        EXPECT_EQ(w.window()->findChild<QListWidget *>(QStringLiteral("Groups"))->count(), 0);
        w.press("Close");
    });
    // The script above runs inside this call. The stored count afterwards shows that the moves
    // were written and not just displayed.
    kmcrm::OrganizeMailItem(window, list);
    EXPECT_EQ(entries(list), 6);
    (void)mine;
    (void)open;
}

TEST_F(MailLists, OrganizeCountsTheHighlightedRowsOfEachSide)
{
    const QString list = addList("Customers");
    addContact("Anna");
    addContact("Bert");
    addContact("Carl");
    ASSERT_TRUE(kmcrm::addMailListEntry(ctx, list, addContact("Dora"), "C").ok());
    KM_MAILLIST_RECORD(kmsys::records(window)).OID = list;
    KM_MAILLIST_RECORD(kmsys::records(window)).LIST_NAME = "Customers";

    windows.on("OrganizeMailItem", [&](ui::WindowManager &w) {
        // A label that is not found yields a text that no expectation matches, so a renamed
        // control fails the check instead of crashing the test.
        auto text = [&](const char *name) {
            auto *label = w.window()->findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("(missing)");
        };
        auto *view = w.window()->findChild<QTableView *>(QStringLiteral("Contacts"));
        // The contact side's current row is highlighted, and ">>" takes it: it counts.
        auto leftCount = [&] {
            return QStringLiteral("Selected: %1").arg(view->selectionModel()->selectedRows().size());
        };
        EXPECT_EQ(text("SELECTED1"), leftCount());
        EXPECT_EQ(text("SELECTED2"), QStringLiteral("Selected: 0"));
        // The first call drops whatever was highlighted and takes Anna; the second adds Carl two
        // rows below. Without the clearing, the row highlighted at the start could be counted as
        // well.
        view->selectionModel()->select(view->model()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->selectionModel()->select(view->model()->index(2, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_EQ(text("SELECTED1"), QStringLiteral("Selected: 2"));
        auto *tree = w.window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
        // Dora is highlighted on the right so that the move has something to reset there.
        tree->topLevelItem(0)->setSelected(true);
        EXPECT_EQ(text("SELECTED2"), QStringLiteral("Selected: 1"));
        // Moving reloads both sides; the counts follow what is highlighted after it.
        w.press("MoveContacts");
        // Anna and Carl go over and Bert stays. The right side then holds Dora and those two,
        // which is the total of 3 below.
        EXPECT_EQ(leftContacts(w), QStringList { "Bert" });
        EXPECT_EQ(text("SELECTED1"), leftCount());
        // The reload has dropped Dora's highlight, and the label has to follow even though no one
        // clicked on that side.
        EXPECT_EQ(text("SELECTED2"), QStringLiteral("Selected: 0"));
        EXPECT_EQ(text("MAILNUM"), QStringLiteral("Total: 3"));
        w.press("Close");
    });
    kmcrm::OrganizeMailItem(window, list);
}

TEST_F(MailLists, MemberOrganizeFillsAGroupAndEmptiesIt)
{
    const QString golf = addGroup("GOLF", "Golfers");
    addContact("Anna");
    addContact("Bert");
    // This contact is private to another user, so it must appear neither in the left list nor in
    // its total of 2.
    addContact("Private", {}, 1, "OTHER");
    windows.on("MemberOrganize", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Organize Member - Golfers"));
        EXPECT_EQ(leftContacts(w), (QStringList { "Anna", "Bert" }));
        EXPECT_EQ(leftTotal(w), QStringLiteral("Total: 2"));
        w.press("MoveAllContacts");
        EXPECT_EQ(leftTotal(w), QStringLiteral("Total: 0"));
        auto *tree = w.window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
        EXPECT_EQ(shown(tree, 1), (QStringList { "Anna", "Bert" }));
        // Emptying the group hands its members back to the left side at once, without the window
        // being opened again.
        w.press("RemoveAll");
        EXPECT_EQ(tree->topLevelItemCount(), 0);
        EXPECT_EQ(leftContacts(w), (QStringList { "Anna", "Bert" }));
        EXPECT_EQ(leftTotal(w), QStringLiteral("Total: 2"));
        w.press("Close");
    });
    kmcrm::MemberOrganize(window, golf);
}

TEST_F(MailLists, TheMergeTypeHandsBackTheButtonAndNothingWhenClosed)
{
    // Word gives 0 and QuickLetter 1. In the last case the script presses nothing, and closing the
    // window gives -1, which is neither choice.
    for (const auto &[button, answer] : { std::pair { "Word", 0 }, { "QuickLetter", 1 }, { "", -1 } }) {
        const QString b = QString::fromLatin1(button);
        windows.on("GetMailMergeType", [b](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Select Mail Merge Type"));
            if (!b.isEmpty())
                w.press(b);
        });
        EXPECT_EQ(kmcrm::GetMailMergeType(window), answer) << button;
    }
}

TEST_F(MailLists, EntryPagesGoOnFromTheLastEntrySeenThroughEqualNamesAndChanges)
{
    const QString list = addList("Customers");
    abc::FileManager &dtl = opened(Access_KM_MAILDTL(ctx));
    // Writes the entry directly to the table, so that an entry can name a contact that was never
    // stored.
    const auto add = [&](const QString &soid, const char *type) {
        dtl.clearBuffer();
        auto &d = KM_MAILDTL_RECORD(ctx);
        d.OID = GV_CSYSTEM.GETOID(2);
        d.MOID = list;
        d.SOID = soid;
        d.TYPE1 = type;
        d.SRC_MODULE = "MCR";
        EXPECT_TRUE(dtl.insert().ok());
        return d.OID.str();
    };
    // Runs of equal names, a group among the contacts and an entry whose contact is gone.
    for (int i = 0; i < 18; ++i) {
        // Eighteen contacts get six names, three contacts to each. The group called "Name 3" makes
        // that run four long and puts two kinds of entry in it, so a page can end in the middle of
        // equal names.
        const QString oid = addContact(QStringLiteral("Id %1").arg(i));
        sql("UPDATE km_contact SET NAME1 = 'Name " + std::to_string(i % 6) + "' WHERE OID = '" + oid.toStdString()
            + "';");
        add(oid, "C");
    }
    add(addGroup("G1", "Name 3"), "G");
    add(QStringLiteral("GONE"), "C");
    // Reads the whole list page by page. The offset stays 0 and each page goes on from the last
    // entry of the one before. The row id is added to the name so that entries with equal names
    // can be told apart.
    const auto paged = [&](int page, const std::function<void(const kmcrm::MailListEntry &)> &between = {}) {
        QStringList out;
        std::optional<kmcrm::MailListEntry> last;
        for (;;) {
            std::vector<kmcrm::MailListEntry> rows;
            EXPECT_TRUE(kmcrm::mailListEntries(ctx, list, 0, page, rows, false, last ? &*last : nullptr).ok());
            for (const kmcrm::MailListEntry &e : rows)
                out << e.name + u'#' + QString::number(e.rowId);
            // Only a page that is not full ends the loop. Twenty entries at four a page take five
            // full pages and a sixth that is empty.
            if (int(rows.size()) < page)
                return out;
            // The entry is copied, because rows is made anew for each page while the position has
            // to outlast it.
            last = rows.back();
            if (between)
                between(*last);
        }
    };
    QStringList all;
    std::vector<kmcrm::MailListEntry> rows;
    ASSERT_TRUE(kmcrm::mailListEntries(ctx, list, 0, 100, rows).ok());
    for (const kmcrm::MailListEntry &e : rows)
        all << e.name + u'#' + QString::number(e.rowId);
    // Eighteen contacts, the group and the entry without a contact make twenty.
    ASSERT_EQ(all.size(), 20);
    for (int page : { 1, 4, 7 })
        EXPECT_EQ(paged(page), all) << page;
    // An entry added before the position between two pages is not read; one added after it is.
    int added = 0;
    // After the first page of five, Aaron is added before the position and Zora after it. Aaron is
    // missed and Zora is read, which gives 20 + 1 = 21. Paging by offset would have shifted by one
    // and read an entry twice.
    const QStringList changed = paged(5, [&](const kmcrm::MailListEntry &) {
        if (added++ == 0) {
            add(addContact(QStringLiteral("Aaron")), "C");
            add(addContact(QStringLiteral("Zora")), "C");
        }
    });
    EXPECT_EQ(changed.size(), 21);
    EXPECT_FALSE(changed.first().startsWith(QLatin1String("Aaron")));
    EXPECT_TRUE(changed.last().startsWith(QLatin1String("Zora")));
}

// A list holding most of the contacts is read in parts (its contacts by their name key, its groups,
// the entries whose contact is gone); each page must be the one the single ordered query gives,
// through runs of names equal but for case, accents or trailing blanks, a contact named like the
// not-found text, a type that is not the group's own spelling, and both texts. Each entry shows
// its contact's default address as a keyed read of that contact gives it.
TEST_F(MailLists, ALongListPagesAsTheOneOrderedQueryOrdersIt)
{
    const QString list = addList("Most");
    const QString other = addList("Other");
    // The tables are opened before the SQL below, which fills them by name without going through
    // the managers.
    opened(Access_KM_MAILDTL(ctx));
    opened(Access_KM_CONTACT(ctx));
    opened(Access_HV_MADDR(ctx));
    // The group's name falls among the contacts' names, so groups and contacts have to be merged.
    // The second group is deleted again, which leaves its entry to be sorted under the not-found
    // text.
    const QString golf = addGroup("GOLF", "Name 0007");
    const QString chess = addGroup("CHESS", "contact not found");
    remove(opened(Access_KM_CTRL(ctx)), chess);
    const std::string moid = list.toStdString();
    // Names repeat every 700 contacts, in three spellings; every fifth contact is left off the list.
    sql("BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
        "INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, NAME1, PRIVATE, TRAN_NO) "
        "SELECT 'C' || i, 'MCR', 'N' || i, CASE i % 3 WHEN 0 THEN 'Name ' WHEN 1 THEN 'NAME ' ELSE 'name ' END "
        "|| substr(CAST(10000 + (i * 37) % 700 AS text), 2), 0, i FROM n;"
        "UPDATE km_contact SET NAME1 = 'Contact Not Found' WHERE OID IN ('C5', 'C9');"
        "UPDATE km_contact SET NAME1 = '' WHERE OID = 'C13';"
        "UPDATE km_contact SET NAME1 = NAME1 || '  ' WHERE rowid % 11 = 0;"
        "UPDATE km_contact SET NAME1 = 'Náme ' || substr(NAME1, 6) WHERE rowid % 13 = 0;"
        "INSERT INTO km_maildtl (OID, MOID, SOID, SRC_MODULE, TYPE1) "
        "SELECT 'E' || rowid, '" + moid + "', CASE WHEN rowid % 2 <> 0 THEN OID ELSE lower(OID) END, 'MCR', 'C' "
        "FROM km_contact WHERE rowid % 5 <> 0;"
        "INSERT INTO km_maildtl (OID, MOID, SOID, SRC_MODULE, TYPE1) VALUES "
        "('X1', '" + moid + "', 'GONE1', 'MCR', 'C'), ('X2', '" + moid + "', '" + golf.toStdString() + "', 'MCR', 'G'), "
        "('X3', '" + moid + "', '" + chess.toStdString() + "', 'MCR', 'G'), ('X4', '" + moid + "', 'GONE2', 'MCR', 'C'), "
        "('X5', '" + moid + "', 'C10', 'MCR', 'G'), ('X6', '" + other.toStdString() + "', 'C10', 'MCR', 'C'), "
        "('X7', '" + moid + "', 'c15', 'MCR', 'g');"
        "COMMIT;");
    // Addresses in both slots for some contacts, the second the default for some of them.
    const std::string first = CEMAILADDRESS::slotType(1).toStdString(), second = CEMAILADDRESS::slotType(2).toStdString();
    // Row 1 gets both addresses, the second marked as default. Row 16 gets both with neither
    // marked, and row 21 only the second. Every fourth row of the first slot refers to its contact
    // in small letters, so ids have to match whatever their case.
    sql("INSERT INTO hv_maddr (OID, SOID, TYPE1, SRC_MODULE, E_ADDRESS, DEFAULT_EMAIL) "
        "SELECT 'A' || rowid, CASE WHEN rowid % 4 <> 0 THEN OID ELSE lower(OID) END, '" + first + "', 'MCR', "
        "'one' || rowid || '@example.test', 0 FROM km_contact WHERE rowid % 3 <> 0;"
        "INSERT INTO hv_maddr (OID, SOID, TYPE1, SRC_MODULE, E_ADDRESS, DEFAULT_EMAIL) "
        "SELECT 'B' || rowid, OID, '" + second + "', 'MCR', 'two' || rowid || '@example.test', rowid % 2 "
        "FROM km_contact WHERE rowid % 5 = 1;");
    // The reference for addresses: it loads one contact at a time, against which the addresses
    // read by the page are compared.
    CEMAILADDRESS keyed(ctx);
    keyed.INIT(GV_CSYSTEM);
    // Every fifth of the 2100 contacts is left out, which leaves 1680, and the six extra entries
    // of this list bring it to 1686.
    ASSERT_GT(entries(list), 1600);
    abc::FileManager &dtl = Access_KM_MAILDTL(ctx);
    // First with group entries whose group is gone (the one query serves the list), then without
    // them (the list is read in parts, its entries whose contact is gone found by a read of their own).
    for (bool inParts : { false, true })
    for (bool namesOnly : { false, true }) {
        // Runs once, at the first step of the second round. It takes away the two group entries
        // that have no group, and they stay away for the rest of the round.
        if (inParts && !namesOnly)
            sql("DELETE FROM km_maildtl WHERE OID IN ('X3', 'X5')");
        // The expected order comes from one query over two joins. The group's name counts only
        // where TYPE1 is exactly "G"; other entries take the contact's name.
        store::Table::JoinOrder group = kmcrm::joinOn(dtl, "SOID", Access_KM_CTRL(ctx), "DESC1");
        group.whenColumn = dtl.info().fieldIndex("TYPE1");
        group.whenValue = QStringLiteral("G");
        store::Table::JoinOrder contact = kmcrm::joinOn(dtl, "SOID", Access_KM_CONTACT(ctx), "NAME1");
        // With names only, an entry without its contact or group is given no text to sort under,
        // so the same list is checked in a second order.
        if (!namesOnly) {
            group.missing = QStringLiteral("Member Group Not found");
            contact.missing = QStringLiteral("Contact Not found");
        }
        std::vector<std::pair<store::RowId, QString>> ids;
        ASSERT_TRUE(dtl.table()
                        ->firstJoinedRows({ group, contact }, dtl.info().fieldIndex("MOID"), list, 0, 100000, ids)
                        .ok());
        QStringList expected;
        for (const auto &[id, order] : ids)
            expected << order + u'#' + QString::number(id);
        // As many rows as entries: the joins neither lost an entry nor returned one twice.
        ASSERT_EQ(expected.size(), entries(list));
        // Pages of 7 end inside runs of equal names again and again, while pages of 200 span many
        // runs at once.
        for (int page : { 7, 200 }) {
            QStringList got;
            std::optional<kmcrm::MailListEntry> last;
            for (;;) {
                std::vector<kmcrm::MailListEntry> rows;
                ASSERT_TRUE(
                    kmcrm::mailListEntries(ctx, list, 0, page, rows, namesOnly, last ? &*last : nullptr).ok());
                for (const kmcrm::MailListEntry &e : rows) {
                    // Compared by the text the entry was sorted on, which can differ from the name
                    // shown.
                    got << e.order + u'#' + QString::number(e.rowId);
                    QString address;
                    // The comparison minds case. The contacts really named "Contact Not Found",
                    // with a capital F, are still looked up, while entries under the not-found
                    // text are expected to have no address.
                    if (!namesOnly && e.type != u"G" && e.name != QLatin1String("Contact Not found")) {
                        keyed.LOAD(e.soid, QStringLiteral("MCR"));
                        address = keyed.defaultAddress();
                    }
                    EXPECT_EQ(e.email, address) << e.soid.toStdString();
                }
                if (int(rows.size()) < page)
                    break;
                last = rows.back();
            }
            EXPECT_EQ(got, expected) << page << ' ' << namesOnly << ' ' << inParts;
        }
    }
}

// A page of a long list finds the list's member groups by the key over the list and the entry's
// kind, not by a pass over every entry of the list or of the table.
TEST_F(MailLists, APageOfALongListFindsItsGroupsByKey)
{
    // The list is made long enough that reading all of it for a page stands out clearly from
    // reading only the page.
    constexpr int kContacts = 20000;
    const QString list = addList("Everyone");
    opened(Access_KM_MAILDTL(ctx));
    opened(Access_KM_CONTACT(ctx));
    // The trailing x puts the group directly after contact "Name 010000" and before "Name 010001".
    const QString golf = addGroup("GOLF", "Name 010000x");
    const std::string moid = list.toStdString();
    sql("BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(kContacts)
        + ") "
          "INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, NAME1, PRIVATE, TRAN_NO) "
          "SELECT 'C' || i, 'MCR', 'N' || i, 'Name ' || substr(CAST(1000000 + i AS text), 2), 0, i FROM n;"
          "INSERT INTO km_maildtl (OID, MOID, SOID, SRC_MODULE, TYPE1) "
          "SELECT 'E' || rowid, '"
        + moid + "', OID, 'MCR', 'C' FROM km_contact;"
                 "INSERT INTO km_maildtl (OID, MOID, SOID, SRC_MODULE, TYPE1) VALUES ('G1', '"
        + moid + "', '" + golf.toStdString() + "', 'MCR', 'G');COMMIT;");
    std::vector<kmcrm::MailListEntry> rows;
    ASSERT_TRUE(kmcrm::mailListEntries(ctx, list, 0, 200, rows).ok());
    ASSERT_EQ(rows.size(), 200u);
    const kmcrm::MailListEntry last = rows.back();
    // SQLite's virtual machine steps, in thousands (its own measure: on a server the pages are only
    // checked for their rows).
    sqlite3 *db = Access_KM_MAILDTL(ctx).table()->connection()->db();
    int steps = 0;
    if (db)
        sqlite3_progress_handler(
            db, 1000,
            [](void *n) {
                ++*static_cast<int *>(n);
                return 0;
            },
            &steps);
    // The pages up to the group and past it.
    for (int page = 0; page < 50; ++page) {
        // The position is a copy because rows is also the output of the call. A pointer into rows
        // would refer to an entry that is being replaced.
        const kmcrm::MailListEntry after = rows.back();
        ASSERT_TRUE(kmcrm::mailListEntries(ctx, list, 0, 200, rows, false, &after).ok());
        ASSERT_EQ(rows.size(), 200u);
    }
    if (db)
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
    // The first read covers contacts 1 to 200, and the 49 after it reach contact 10000. The
    // fiftieth page therefore starts with the group, followed by contact 10001.
    EXPECT_EQ(rows.front().name, QStringLiteral("Name 010000x")) << rows.front().name.toStdString();
    EXPECT_EQ(rows.at(1).name, QStringLiteral("Name 010001"));
    // A page takes some fifty thousand steps; a pass over the twenty thousand entries for each
    // page would add a hundred thousand more.
    EXPECT_LT(steps, 4500);
}

TEST_F(MailLists, AHundredThousandEntryListOpensAndScrollsByPages)
{
    constexpr int kContacts = 100000;
    const QString list = addList("Everyone");
    opened(Access_KM_MAILDTL(ctx));
    opened(Access_KM_CONTACT(ctx));
    const std::string moid = list.toStdString();
    // Contacts and entries are written in one transaction, which spares a separate commit for each
    // statement.
    sql("BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(kContacts)
        + ") "
          "INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, NAME1, PRIVATE, TRAN_NO) "
          "SELECT 'C' || i, 'MCR', 'N' || i, 'Name ' || substr(CAST(1000000 + i AS text), 2), 0, i FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(kContacts)
        + ") "
          "INSERT INTO km_maildtl (OID, MOID, SOID, SRC_MODULE, TYPE1) "
          "SELECT 'E' || i, '"
        + moid + "', 'C' || i, 'MCR', 'C' FROM n;COMMIT;");
    ASSERT_EQ(entries(list), kContacts);

    auto w = kmcrm::makeBrowseMailList(window, "MCR");
    ASSERT_TRUE(w->open());
    auto *tree = w->window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
    // The total is that of the whole list, although the tree holds only its first page.
    EXPECT_EQ(w->fieldText("TOT_MEM"), QStringLiteral("100000"));
    const int first = tree->topLevelItemCount();
    EXPECT_GT(first, 0);
    // The exact page size is left open. The bounds only say that some rows were loaded and far
    // from all of them.
    EXPECT_LT(first, 1000);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Name 000001"));
    // Moving the bar to its end is what makes the tree fetch more. Staying under 2000 rows shows
    // that it added a page and did not load the rest.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    EXPECT_GT(tree->topLevelItemCount(), first);
    EXPECT_LT(tree->topLevelItemCount(), 2000);
    w->close();

    KM_MAILLIST_RECORD(kmsys::records(window)).OID = list;
    KM_MAILLIST_RECORD(kmsys::records(window)).LIST_NAME = "Everyone";
    windows.on("OrganizeMailItem", [&](ui::WindowManager &o) {
        auto *right = o.window()->findChild<QTreeWidget *>(QStringLiteral("Entries"));
        EXPECT_GT(right->topLevelItemCount(), 0);
        EXPECT_LT(right->topLevelItemCount(), 1000);
        // Every contact is on the list already, so the left side has none to offer.
        EXPECT_TRUE(leftContacts(o).isEmpty());
        o.press("Close");
    });
    kmcrm::OrganizeMailItem(window, list);
}

} // namespace

namespace
{

TEST_F(MailLists, ThePickersHandBackTheirTargetAsSpecified)
{
    const QString list = addList("Customers");
    const QString anna = addContact("Anna Berg");
    abc::FileManager &msgs = opened(Access_KM_MSG(ctx));
    msgs.clearBuffer();
    KM_MSG_RECORD(ctx).OID = "M1";
    KM_MSG_RECORD(ctx).SRC_MODULE = "MCR";
    KM_MSG_RECORD(ctx).MSG_NAME = "News";
    ASSERT_TRUE(msgs.insert().ok());

    // A saved action reopened and confirmed comes back unchanged.
    QString name = "Customers", oid = list;
    std::int16_t type = kmcrm::kTargetMailList;
    windows.on("GetActionMailList2", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Forward message"));
        // The saved target is a mailing list, so the contact field is disabled until the contact
        // choice is clicked.
        EXPECT_FALSE(w.isEnabled("ContactName"));
        w.press("OK");
    });
    kmcrm::GetActionMailList2(window, name, oid, type);
    EXPECT_EQ(name, QStringLiteral("Customers"));
    EXPECT_EQ(oid, list);
    EXPECT_EQ(type, kmcrm::kTargetMailList);

    // A contact typed exactly is taken without the lookup.
    windows.on("GetActionMailList2", [](ui::WindowManager &w) {
        // The choice is clicked before the name is set, since the field is disabled while a list
        // is the target.
        qobject_cast<QAbstractButton *>(w.control("AContact"))->click();
        w.setFieldText("ContactName", "Anna Berg");
        w.press("OK");
    });
    kmcrm::GetActionMailList2(window, name, oid, type);
    EXPECT_EQ(type, kmcrm::kTargetContact);
    EXPECT_EQ(name, QStringLiteral("Anna Berg"));
    // The id has to change along with the name. A list's id left under a contact's name would
    // point at the wrong kind of record.
    EXPECT_EQ(oid, anna);

    // A refused OK leaves the new type and message with the caller; Cancel hands back no target.
    QString msgOid = "M1", msgName = "News";
    // The previous call turned the target into a contact, so it is set back to the list before the
    // next picker.
    name = "Customers";
    oid = list;
    type = kmcrm::kTargetMailList;
    windows.on("GetActionMailList3", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Redirect Message"));
        qobject_cast<QAbstractButton *>(w.control("AContact"))->click();
        // Contact is chosen but no name was given, so OK is refused and the window stays open.
        w.press("OK");
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.texts().last(), QStringLiteral("No contact selected."));
        w.press("Cancel");
    });
    kmcrm::GetActionMailList3(window, name, oid, msgOid, msgName, type);
    // The type has changed although the window was cancelled, while name and id still describe the
    // list. After a cancel the three no longer belong together, so a caller cannot tell from the
    // type that a new target was picked.
    EXPECT_EQ(type, kmcrm::kTargetContact);
    EXPECT_EQ(name, QStringLiteral("Customers"));
    EXPECT_EQ(oid, list);
    // The message passed in was not altered in the window and comes back as it was.
    EXPECT_EQ(msgOid, QStringLiteral("M1"));
    EXPECT_EQ(msgName, QStringLiteral("News"));
}

} // namespace
