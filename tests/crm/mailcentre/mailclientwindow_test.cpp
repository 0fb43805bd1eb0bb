// The work-group mail client: folder lists, the preview, delete and move, and the events that
// announce stored and sent mails.
#include "crm/mailcentre/mailcentertabs.h"
#include "crm/mailcentre/mailcentertabwindows.h"
#include "crm/mailcentre/mailclientwindow.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "objects/mail/mailfolders.h"
#include "objects/mail/msgrule.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/mailview.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "tests/support/crmfixture.h"
#include "tests/support/statementcount.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QKeyEvent>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Runs the mail client and mail centre windows over tables in the test's data folder, and checks
// both what the controls show and what the records hold afterwards. A test stores mails and parts
// through the fixture helpers, opens a window, drives it by button presses, tree and list signals
// or posted events, then reads the list's model and fetches records by key. The helpers work
// through one record buffer per table, so each insert or lookup replaces what the one before left
// there. MailCentre extends MailClient with the settings, group and link tables. SetUp sets the
// file paths before it opens tables, and the user before it creates the default folders.
class MailClient : public testsupport::CrmTest
{
protected:
    // Plays the user in windows opened by the one under test: a handler registered with on() under
    // a window's name gets that window and presses its buttons. Register it before the action that
    // opens the window.
    ui::ScriptedWindows windows;
    // Stands in for the message boxes: answer() sets the button before the question is asked,
    // while last() and count() tell what was shown.
    rt::ScriptedMessages messages;

    void SetUp() override
    {
        CrmTest::SetUp();
        // Paths are set for more tables than are opened below. KM_CTML, for one, gets its path
        // here but is opened by MailCentre's SetUp.
        GV3_FP_KM_MEXCL = data() + QStringLiteral("km_mexcl.tps");
        GV3_FP_KM_MRUL = data() + QStringLiteral("km_mrul.tps");
        GV3_FP_KM_MRULD = data() + QStringLiteral("km_mruld.tps");
        GV3_FP_KM_MFOLDER = data() + QStringLiteral("km_mfolder.tps");
        GV3_FP_KM_RECMAIL = data() + QStringLiteral("km_recmail.tps");
        GV3_FP_KM_RECMATH = data() + QStringLiteral("km_recmath.tps");
        GV3_FP_KM_CTML = data() + QStringLiteral("km_ctml.tps");
        GV3_FP_KM_RECMSRC = data() + QStringLiteral("km_recmsrc.tps");
        for (abc::FileManager *fm : { &Access_KM_MFOLDER(*ctx), &Access_KM_RECMAIL(*ctx), &Access_KM_RECMATH(*ctx) })
            opened(*fm);
        // The user goes in before INIT, which is handed GV_CSYSTEM. The reply test later stores
        // its mail account under the same OID.
        GV_CSYSTEM.UP.USERID = "KORBEL";
        GV_CSYSTEM.UP.OID = "KORBEL-OID";
        // The tests take folder numbers from this object's members after the default folders are
        // created, so none is written into a test as a constant.
        folders = std::make_unique<CMSGRULEOBJ>(*ctx);
        folders->INIT(GV_CSYSTEM);
        folders->CREATEDEFAULTFOLDERS();
    }

    // Stores one mail. The tests use type 1 for received, 2 for waiting in the Outbox and 3 for
    // sent mails, and flag R for read, U for unread. The ASSERT in this void helper ends only the
    // helper, so the calling test goes on after a failed insert.
    void mail(std::int32_t folderNo, const QString &oid, int day, int minutes, const char *type = "1",
        const char *flag = "R", bool attached = false)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(*ctx);
        // The buffer still holds the last record read or stored. Clearing it keeps that record's
        // values out of the fields not set below.
        fm.clearBuffer();
        m.OID = oid;
        m.TYPE1 = type;
        m.FOLDER_LOC = folderNo;
        m.MAIL_FROM = "Ann <ann@a.test>";
        m.TO_LIST = "Bob <bob@b.test>";
        m.SUBJ = QStringLiteral("Subject ") + oid;
        m.REC_DATE = rt::makeDate(2026, 3, day);
        // A minute is 6000 units and the count starts at 1, so minutes = 10 gives 60001 and
        // minutes = 0 gives 1 rather than zero.
        m.REC_TIME = minutes * 6000 + 1;
        m.FLAG1 = flag;
        m.FILE_ATTACH = attached ? 1 : 0;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Stores one part of a mail: H for HTML, T for plain text, A for an attachment. SOID ties the
    // part to the mail's OID, while the part gets an OID of its own, so one mail can have several
    // parts.
    void part(const QString &oid, const char *type, const QByteArray &content, const QString &file = {})
    {
        abc::FileManager &fm = Access_KM_RECMATH(*ctx);
        KM_RECMATH_Record &p = KM_RECMATH_RECORD(*ctx);
        fm.clearBuffer();
        p.OID = GV_CSYSTEM.GETOID(2);
        p.SOID = oid;
        p.TYPE1 = type;
        // The size follows the content, so an empty QByteArray makes a part that exists with size
        // 0. The preview test relies on that being different from having no part.
        p.BLOB_SIZE = std::uint32_t(content.size());
        p.FILE_BLOB = content;
        p.FILE_NAME = file;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Looks the mail up by its OID and gives its folder, or nullopt when the record is gone. Tests
    // use the empty result to prove a permanent delete. A successful call also leaves the mail as
    // the table's current record.
    std::optional<std::int32_t> folderOf(const QString &oid)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        fm.clearBuffer();
        KM_RECMAIL_RECORD(*ctx).OID = oid;
        if (!fm.fetch("PK_OID").ok())
            return std::nullopt;
        return KM_RECMAIL_RECORD(*ctx).FOLDER_LOC;
    }
    static QTableView *list(ui::WindowManager &w)
    {
        return qobject_cast<QTableView *>(w.control(QStringLiteral("MailList")));
    }
    // One column of the rows the client's list holds.
    static QStringList shown(ui::WindowManager &w, int column)
    {
        QStringList out;
        // A window without the list gives an empty result instead of a crash, so the comparison in
        // the test fails with a readable message.
        const QAbstractItemModel *m = list(w) ? list(w)->model() : nullptr;
        // Counts only the rows the model holds at this moment. For a list read in pages these are
        // the loaded rows, not the whole folder.
        for (int r = 0; m && r < m->rowCount(); ++r)
            out << m->index(r, column).data().toString();
        return out;
    }
    static QStringList subjects(ui::WindowManager &w) { return shown(w, 3); }
    // Unread mails are told from read ones by the font the model gives the subject cell, so this
    // checks the model's answer and not the painted view.
    static bool bold(QTableView *mails, int row)
    {
        return mails->model()->index(row, 3).data(Qt::FontRole).value<QFont>().bold();
    }
    // Moves the current row as an arrow key would, without activating it. In the client this
    // changes the preview but leaves an unread mail unread.
    static void select(QTableView *mails, int row) { mails->setCurrentIndex(mails->model()->index(row, 0)); }
    // Chooses a folder of the tree by its name, as a click on it does.
    static void chooseFolder(ui::WindowManager &w, const QString &name)
    {
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("Folder")));
        ASSERT_NE(tree, nullptr);
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == name) {
                tree->setCurrentItem(*it);
                // Setting the current item from code does not activate it in Qt, so the signal is
                // emitted by hand.
                Q_EMIT tree->itemActivated(*it, 0);
                return;
            }
        // Reached when no item has the name. FAIL returns from this helper only, but the test is
        // still marked as failed, with the missing name in its output.
        FAIL() << name.toStdString();
    }

    // Shared by the tests for the system folder numbers, and passed to the functions under test
    // that need the folders.
    std::unique_ptr<CMSGRULEOBJ> folders;
};

// Checks each system folder for its rows, their order, the address column with its heading, and
// the total.
TEST_F(MailClient, EachFolderListsItsMailsInDateOrderWithFromOrTo)
{
    const std::int32_t inbox = folders->INBOX_FNO, outbox = folders->OUTBOX_FNO, sent = folders->SENTITEMS_FNO,
                       deleted = folders->DELETEDITEMS_FNO;
    // Stored latest first, so neither the order of storing nor that of the OIDs gives the expected
    // result. By date and time, day 4 comes first, then minute 9 of day 5, then minute 10.
    mail(inbox, "in-late", 5, 10);
    mail(inbox, "in-early", 5, 9);
    mail(inbox, "in-first", 4, 23);
    mail(outbox, "out", 5, 1, "2");
    mail(sent, "sent", 5, 1, "3");
    mail(deleted, "del-received", 5, 1, "1");
    mail(deleted, "del-sent", 5, 2, "3");
    mail(deleted, "del-waiting", 5, 3, "2");

    const QString from = QStringLiteral("Ann <ann@a.test>"), to = QStringLiteral("Bob <bob@b.test>");
    // The heading depends on the folder, but the address depends on the mail. Deleted Items is
    // headed From, yet its sent and waiting mails show Bob, the recipient, and its received one
    // shows Ann.
    struct Case {
        QString folderName;
        std::int32_t folder;
        bool recipients;
        QStringList oids;
        QStringList addresses;
    } cases[] = {
        { "Inbox-General", inbox, false, { "in-first", "in-early", "in-late" }, { from, from, from } },
        { "Outbox", outbox, true, { "out" }, { to } },
        { "Sent Items", sent, true, { "sent" }, { to } },
        { "Deleted Items", deleted, false, { "del-received", "del-sent", "del-waiting" }, { from, to, to } },
    };
    // A folder number that does not exist counts as one that shows senders.
    EXPECT_FALSE(kmcrm::showsRecipients(*folders, 999));
    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    for (const Case &c : cases) {
        EXPECT_EQ(kmcrm::showsRecipients(*folders, c.folder), c.recipients) << c.folder;
        chooseFolder(*w, c.folderName);
        QStringList subjectsWanted;
        // The subjects are built as mail() builds them, so the order of the OIDs in a case is the
        // order wanted in the list.
        for (const QString &oid : c.oids)
            subjectsWanted << QStringLiteral("Subject ") + oid;
        EXPECT_EQ(subjects(*w), subjectsWanted) << c.folder;
        EXPECT_EQ(shown(*w, 2), c.addresses) << c.folder;
        EXPECT_EQ(list(*w)->model()->headerData(2, Qt::Horizontal).toString(),
            c.recipients ? QStringLiteral("To") : QStringLiteral("From"))
            << c.folder;
        EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QString::number(c.oids.size())) << c.folder;
    }
}

// The preview takes the HTML part when there is one, even an empty one, and falls back to the text
// part only when the mail has no HTML part.
TEST_F(MailClient, TheWindowOpensOnTheInboxAndPreviewsByTheHtmlPartFirst)
{
    const std::int32_t inbox = folders->INBOX_FNO;
    // Marked as having an attachment although no part of type A is stored, so the Attachment
    // control is expected to follow the mail's own flag.
    mail(inbox, "html", 1, 1, "1", "U", true);
    part("html", "H", "<html><body><p>Hello <b>there</b></p></body></html>");
    part("html", "T", "plain hello");
    mail(inbox, "empty-html", 2, 1);
    // An empty HTML part still wins over the text part: the case for row 1 expects the HTML view
    // hidden and the text view blank.
    part("empty-html", "H", "");
    part("empty-html", "T", "never shown");
    mail(inbox, "text", 3, 1);
    part("text", "T", "only text");

    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Workgroup Email Client"));
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QStringLiteral("3"));
    QTableView *mails = list(*w);
    ASSERT_NE(mails, nullptr);
    EXPECT_EQ(mails->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("From"));
    // The unread mail is bold.
    EXPECT_TRUE(bold(mails, 0));
    EXPECT_FALSE(bold(mails, 1));

    auto *html = qobject_cast<ui::MailView *>(w->control(QStringLiteral("HtmlPreview")));
    auto *text = qobject_cast<QPlainTextEdit *>(w->control(QStringLiteral("TextPreview")));
    // Both previews are dereferenced in the loop, so the test must stop here if either control is
    // missing or of another type.
    ASSERT_TRUE(html && text);
    struct Case {
        int row;
        bool showsHtml;
        QString shown;
        bool attachment;
    } cases[] = {
        { 0, true, QStringLiteral("Hello there"), true },
        { 1, false, QString(), false },
        { 2, false, QStringLiteral("only text"), false },
    };
    for (const Case &c : cases) {
        select(mails, c.row);
        EXPECT_EQ(w->isVisible(QStringLiteral("HtmlPreview")), c.showsHtml) << c.row;
        // Compares the text of whichever view should be visible. Trimming drops the blank space
        // that rendering the HTML may leave around it.
        EXPECT_EQ((c.showsHtml ? html->toPlainText() : text->toPlainText()).trimmed(), c.shown) << c.row;
        EXPECT_EQ(w->isVisible(QStringLiteral("Attachment")), c.attachment) << c.row;
    }

    // Accepting the unread row marks it read.
    select(mails, 0);
    // Activation is what a double click or Enter sends. It is emitted directly because moving to a
    // row does not mark the mail as read.
    Q_EMIT mails->activated(mails->model()->index(0, 0));
    EXPECT_FALSE(bold(mails, 0));
    abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
    // Reads the record again by its key, to show that the read mark reached the table and not just
    // the font in the list.
    fm.clearBuffer();
    KM_RECMAIL_RECORD(*ctx).OID = "html";
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).FLAG1.str(), QStringLiteral("R"));
}

// A folder longer than the list's page: only its first page is read, Ctrl+End reads the last mails
// by the key, and the read marks set on either page are there when the list comes back to it.
TEST_F(MailClient, ALongFolderIsReadAPageAtATimeAndKeepsItsReadMarks)
{
    constexpr int kMails = 100;
    const auto oidOf = [](int i) { return QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')); };
    // Stored out of order: the list's order is the key's, four mails a day.
    for (int n = 0; n < kMails; ++n) {
        // 37 and 100 have no common factor, so the steps 0, 37, 74, 11 and so on reach each number
        // below 100 exactly once, in mixed order.
        const int i = n * 37 % kMails;
        // The date and time rise with i: mail 0 is on day 1 at minute 1, and mail 99 on day 25 at
        // minute 31. The key's order is therefore m000 to m099.
        mail(folders->INBOX_FNO, oidOf(i), 1 + i / 4, i % 4 * 10 + 1, "1", "U");
    }
    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    QTableView *mails = list(*w);
    ASSERT_NE(mails, nullptr);
    // The model holds fewer rows than the folder has mails, while Total must still give all 100.
    // The total can't be taken from the row count.
    EXPECT_LT(mails->model()->rowCount(), kMails);
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QString::number(kMails));
    EXPECT_EQ(subjects(*w).value(0), QStringLiteral("Subject m000"));
    const auto accept = [mails] { Q_EMIT mails->activated(mails->currentIndex()); };
    // sendEvent delivers the key before it returns, so the checks after a call see the list
    // already moved.
    const auto key = [mails](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::ControlModifier);
        QCoreApplication::sendEvent(mails, &press);
    };
    const auto current = [mails] { return mails->currentIndex().siblingAtColumn(3).data().toString(); };
    // Marks m000 as read on the first page. The test comes back to this mark after the list has
    // been to the other end.
    select(mails, 0);
    accept();

    key(Qt::Key_End);
    // Jumping to the end must not load everything in between: the row count stays below 100
    // although the current mail is the last one.
    EXPECT_LT(mails->model()->rowCount(), kMails);
    EXPECT_EQ(current(), QStringLiteral("Subject m099"));
    // The jump made m099 current and it is still bold, so being selected does not mark a mail as
    // read in the client.
    EXPECT_TRUE(bold(mails, mails->currentIndex().row()));
    accept();
    EXPECT_FALSE(bold(mails, mails->currentIndex().row()));
    // The row above stays bold: accepting marks the one mail, not the page.
    EXPECT_TRUE(bold(mails, mails->currentIndex().row() - 1));

    key(Qt::Key_Home);
    EXPECT_EQ(current(), QStringLiteral("Subject m000"));
    // The first page is back with the mark set before the jump, and m001, which was not accepted,
    // is still unread.
    EXPECT_FALSE(bold(mails, 0));
    EXPECT_TRUE(bold(mails, 1));

    // Deleting the last mail selects the one above it and counts one fewer.
    key(Qt::Key_End);
    // The second visit to the end finds m099 read, so marks set on the last page survive the way
    // back too.
    EXPECT_FALSE(bold(mails, mails->currentIndex().row()));
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_EQ(folderOf(oidOf(kMails - 1)), folders->DELETEDITEMS_FNO);
    EXPECT_EQ(current(), QStringLiteral("Subject m098"));
    // The total goes down to 99 with the delete, although the list holds just part of the folder.
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QString::number(kMails - 1));
}

// A delete outside Deleted Items only changes the mail's folder and asks nothing. Inside it, the
// delete asks first and then takes the mail, its parts and its attachment.
TEST_F(MailClient, DeleteMovesToDeletedItemsAndThereRemovesTheMailItsPartsAndFiles)
{
    // The path ends in a slash, since it is handed over as a folder prefix in the option set
    // below.
    const QString attach = install() + QStringLiteral("attach/");
    QDir().mkpath(attach);
    GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = attach;
    // A file of the attachment folder, or on the server a record of the mails' database.
    const auto attached = [this] {
        // Asks the attachment store itself instead of looking for a path on disk, so the check
        // holds for either kind of store. It is asked anew at each call, before and after the
        // delete.
        return kmcrm::mailAttachments(*ctx)->exists(QStringLiteral("m1"), QStringLiteral("report.pdf"));
    };
    ASSERT_TRUE(kmcrm::mailAttachments(*ctx)->put(QStringLiteral("m1"), QStringLiteral("report.pdf"), "%PDF").ok());
    // The earliest mail of the Inbox, so it is the current row when the window opens. The first
    // Delete below acts on it without a selection.
    mail(folders->INBOX_FNO, "m1", 1, 1, "1", "R", true);
    part("m1", "A", "pdf", QStringLiteral("report.pdf"));
    mail(folders->INBOX_FNO, "m2", 2, 1);

    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_EQ(folderOf("m1"), folders->DELETEDITEMS_FNO);
    EXPECT_EQ(subjects(*w), QStringList { "Subject m2" });
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QStringLiteral("1"));
    // The move is done without a question. This also makes sure that the messages checked later
    // come from the permanent delete.
    EXPECT_EQ(messages.count(), 0);

    // In Deleted Items the mail goes for good, after the question; No keeps it.
    auto *tree = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("Folder")));
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem *deletedItems = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == u"Deleted Items")
            deletedItems = *it;
    ASSERT_NE(deletedItems, nullptr);
    tree->setCurrentItem(deletedItems);
    Q_EMIT tree->itemActivated(deletedItems, 0);
    EXPECT_EQ(subjects(*w), QStringList { "Subject m1" });
    // Set before the press, because the question is asked and answered while press() is running.
    messages.answer(rt::Button::No);
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_EQ(messages.last().text, QStringLiteral("Confirm to delete this mail record."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Delete confirmation"));
    // Tests that the record exists, not what its folder number is: an optional holding a number is
    // true whatever the number.
    EXPECT_TRUE(folderOf("m1"));
    EXPECT_TRUE(attached());
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_FALSE(folderOf("m1"));
    // m1 had the only part in the table, so a count of 0 proves that its parts went with it.
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), 0);
    EXPECT_FALSE(attached());
    EXPECT_TRUE(subjects(*w).isEmpty());
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QStringLiteral("0"));

    // Editing is for the Outbox only.
    ASSERT_TRUE(w->press(QStringLiteral("EditMail")));
    EXPECT_EQ(messages.last().text, QStringLiteral("Only email message in Outbox can be edited."));
}

// The mail is removed from the table while the window still lists it, so Reply finds its record
// missing.
TEST_F(MailClient, AReplyToAMailGoneMeanwhileShowsTheErrorAndTheFileError)
{
    mail(folders->INBOX_FNO, "m1", 1, 1);
    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    // More than a check: the successful fetch makes m1 the current record, and that is the record
    // remove() deletes on the next line.
    ASSERT_TRUE(folderOf("m1"));
    ASSERT_TRUE(Access_KM_RECMAIL(*ctx).remove().ok());
    ASSERT_TRUE(w->press(QStringLiteral("Reply")));
    // The window's own message comes first, followed by the error of the failed read.
    EXPECT_EQ(messages.last().text, QStringLiteral("Unable to read email record.|Record Not Found|"));
}

// The pop-up of the mail list: "Empty Folder" only in Deleted Items; a move files the mail away.
TEST_F(MailClient, ThePopUpMovesAMailAndEmptiesOnlyDeletedItems)
{
    mail(folders->INBOX_FNO, "m1", 1, 1);
    mail(folders->INBOX_FNO, "m2", 2, 1);
    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    QTableView *mails = list(*w);
    // Opens the pop-up and reports whether the item is enabled, choosing it when `choose`.
    const auto popup = [mails](const QString &item, bool choose) {
        bool enabled = false;
        // The menu runs its own event loop and holds up the emit below until it closes. The timer
        // is therefore started first and fires inside that loop, while the captured locals are
        // still alive.
        QTimer::singleShot(0, mails, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // With no menu open the callback leaves at once and the item is reported as not
            // enabled.
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (a->text() == item) {
                    // The state is read before the item is triggered, since the action may change
                    // what the menu allows.
                    enabled = a->isEnabled();
                    if (choose && enabled)
                        a->trigger();
                }
            // Ends the menu's loop. If no item closed it, the emit would wait for a user and the
            // test would hang.
            menu->close();
        });
        Q_EMIT mails->customContextMenuRequested(QPoint(1, 1));
        return enabled;
    };
    EXPECT_FALSE(popup(QStringLiteral("Empty Folder"), false));

    // Registered before the move is chosen, because the folder picker opens while the menu item is
    // being triggered.
    windows.on(QStringLiteral("Valid_MailFolder"), [](ui::WindowManager &picker) {
        auto *tree = qobject_cast<QTreeWidget *>(picker.control(QStringLiteral("Tree")));
        ASSERT_TRUE(tree);
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == u"Sent Items")
                tree->setCurrentItem(*it);
        // The picker takes the tree's current item on Select, so Sent Items has to be made current
        // first.
        EXPECT_TRUE(picker.press(QStringLiteral("Select")));
    });
    // Nothing was selected by hand: m1, the earlier mail, is the current row from the opening of
    // the window.
    EXPECT_TRUE(popup(QStringLiteral("Move to Folder"), true));
    EXPECT_EQ(folderOf("m1"), folders->SENTITEMS_FNO);
    EXPECT_EQ(subjects(*w), QStringList { "Subject m2" });
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QStringLiteral("1"));

    auto *tree = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("Folder")));
    ASSERT_NE(tree, nullptr);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == u"Deleted Items") {
            tree->setCurrentItem(*it);
            Q_EMIT tree->itemActivated(*it, 0);
        }
    // The list is empty here, since m1 went to Sent Items and m2 is in the Inbox. The item is
    // enabled by the folder, not by the presence of mails.
    EXPECT_TRUE(popup(QStringLiteral("Empty Folder"), false));
}

// Each event carries the OID of its mail. If the window looked for the newest mail instead, two
// events handled after both inserts would find the same one twice.
TEST_F(MailClient, EventsNameTheirMailSoTwoQuickOnesAreBothHandled)
{
    mail(folders->INBOX_FNO, "old", 1, 1);
    ui::WindowContext context;
    auto w = kmcrm::makeEmailClient(context);
    ASSERT_TRUE(w->open());
    // Both mails are stored before either event is handled.
    mail(folders->INBOX_FNO, "new-b", 3, 1, "1", "U");
    // Dated before new-b although stored and announced after it. The list must put it in its place
    // by date, not append it.
    mail(folders->INBOX_FNO, "new-a", 2, 1, "1", "U");
    // An Outbox mail is announced while the Inbox is shown. It must change neither the rows nor
    // the total.
    mail(folders->OUTBOX_FNO, "elsewhere", 2, 1, "2");
    for (const char *oid : { "new-b", "new-a", "elsewhere" })
        ui::WindowContext::post(context.threadNo(), 1152, QString::fromLatin1(oid));
    // A sent mail leaves only the Outbox's list.
    ui::WindowContext::post(context.threadNo(), 1153, QStringLiteral("old"));
    // Posted events wait in the queue until it is run. The second call runs what may have been
    // queued while the first was handling its events.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(subjects(*w), (QStringList { "Subject old", "Subject new-a", "Subject new-b" }));
    // One old and two new mails. The announced Outbox mail is not counted, and the event for the
    // sent mail took nothing away.
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QStringLiteral("3"));
}

} // namespace

namespace
{

// Adds what the mail centre needs beyond the client: saved tab settings, and groups that narrow a
// tab. A mail belongs to a group when a KM_CTML link ties it to a contact and a KM_MEMBER record
// ties that contact to the group.
class MailCentre : public MailClient
{
protected:
    void SetUp() override
    {
        // Has to run first: it sets the path of KM_CTML, which is opened below, and creates the
        // folders that the tabs refer to.
        MailClient::SetUp();
        GV3_FP_KM_CTRL = data() + QStringLiteral("km_ctrl.tps");
        GV3_FP_KM_MEMBER = data() + QStringLiteral("km_member.tps");
        for (abc::FileManager *fm : { &Access_KM_CTRL(*ctx), &Access_KM_MEMBER(*ctx), &Access_KM_CTML(*ctx) })
            opened(*fm);
    }
    // One table serves two purposes here. A record of type ME1 is a group with its code and name;
    // the record SO1 with code SO4 holds the tabs, with folder numbers in MEMO1 and group codes in
    // MEMO2.
    void control(const char *type, const char *code, const char *oid, const QString &memo1 = {},
        const QString &memo2 = {}, const char *name = "")
    {
        abc::FileManager &fm = Access_KM_CTRL(*ctx);
        fm.clearBuffer();
        KM_CTRL_RECORD(*ctx).OID = oid;
        KM_CTRL_RECORD(*ctx).TYPE1 = type;
        KM_CTRL_RECORD(*ctx).CODESTR = code;
        KM_CTRL_RECORD(*ctx).DESC1 = name;
        KM_CTRL_RECORD(*ctx).MEMO1 = memo1;
        KM_CTRL_RECORD(*ctx).MEMO2 = memo2;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Ties a mail to a contact. A mail may have several links, and one whose contact is a member
    // is enough for a group tab.
    void link(const char *mailOid, const char *contact)
    {
        abc::FileManager &fm = Access_KM_CTML(*ctx);
        fm.clearBuffer();
        KM_CTML_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTML_RECORD(*ctx).EMAIL_OID = mailOid;
        KM_CTML_RECORD(*ctx).CONTACT_OID = contact;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Puts a contact into a group. The group is named by its record's OID, not by its code, so
    // tests pass grp-vip here and VIP in the tab settings.
    void member(const char *group, const char *contact)
    {
        abc::FileManager &fm = Access_KM_MEMBER(*ctx);
        fm.clearBuffer();
        KM_MEMBER_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_MEMBER_RECORD(*ctx).GRP_OID = group;
        KM_MEMBER_RECORD(*ctx).SOID = contact;
        ASSERT_TRUE(fm.insert().ok());
    }
    static QTabBar *tabBar(ui::WindowManager &w) { return qobject_cast<QTabBar *>(w.control(QStringLiteral("Tabs"))); }
    static QTableView *table(ui::WindowManager &w)
    {
        return qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
    }
    // One column of the rows the centre's list holds.
    static QStringList column(ui::WindowManager &w, int c)
    {
        QStringList out;
        // Unlike shown(), this takes the list for granted, so the window must have its List
        // control before this is called.
        const QAbstractItemModel *m = table(w)->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString();
        return out;
    }
    // Gives the stored read flag, or an empty string when the mail does not exist, which differs
    // from both R and U.
    QString flagOf(const QString &oid)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        fm.clearBuffer();
        KM_RECMAIL_RECORD(*ctx).OID = oid;
        return fm.fetch("PK_OID").ok() ? KM_RECMAIL_RECORD(*ctx).FLAG1.str() : QString();
    }
    // Builds a memo of fixed-width slots with each value pushed to the right: 7 and 12 at width 15
    // give 14 blanks, 7, 13 blanks, 12. A value longer than the width is not cut and would shift
    // the slots after it.
    static QString slots(std::initializer_list<QString> values, int width)
    {
        QString out;
        for (const QString &v : values)
            out += v.rightJustified(width);
        return out;
    }
};

// Defaults come from the folders and are not stored by loading. The first save creates the
// settings record, and later saves update it.
TEST_F(MailCentre, AFreshDatabaseShowsTheSystemFoldersThenTheInboxAndWritesNothing)
{
    const kmcrm::MailCentreTabs tabs = kmcrm::loadMailCentreTabs(*ctx, *folders);
    const std::int32_t inbox = folders->INBOX_FNO;
    // The first four tabs take the four system folders in this order, and the other six fall back
    // to the Inbox.
    const std::int32_t expected[] = { inbox, folders->OUTBOX_FNO, folders->SENTITEMS_FNO, folders->DELETEDITEMS_FNO,
        inbox, inbox, inbox, inbox, inbox, inbox };
    for (std::size_t n = 0; n < tabs.size(); ++n)
        EXPECT_EQ(tabs[n].folder, expected[n]) << n;
    EXPECT_EQ(tabs[1].caption, QStringLiteral("Outbox"));
    EXPECT_EQ(tabs[9].caption, QStringLiteral("Inbox-General"));
    // Loading alone must leave the table empty. This is checked before the first save, which adds
    // a record.
    EXPECT_EQ(count(Access_KM_CTRL(*ctx)), 0);

    // Saving unchanged writes all ten numbers; a second save changes the one record.
    ASSERT_TRUE(kmcrm::saveMailCentreTabs(*ctx, tabs));
    kmcrm::MailCentreTabs changed = tabs;
    // A single tab is changed, so the reload can show that the new folder was kept and that tab 9
    // still has its default.
    changed[4].folder = folders->SENTITEMS_FNO;
    ASSERT_TRUE(kmcrm::saveMailCentreTabs(*ctx, changed));
    EXPECT_EQ(count(Access_KM_CTRL(*ctx)), 1);
    const kmcrm::MailCentreTabs again = kmcrm::loadMailCentreTabs(*ctx, *folders);
    EXPECT_EQ(again[4].folder, folders->SENTITEMS_FNO);
    EXPECT_EQ(again[9].folder, inbox);
    abc::FileManager &fm = Access_KM_CTRL(*ctx);
    fm.clearBuffer();
    // The key takes the type and the code together, so both are set before the fetch.
    KM_CTRL_RECORD(*ctx).TYPE1 = "SO1";
    KM_CTRL_RECORD(*ctx).CODESTR = "SO4";
    ASSERT_TRUE(fm.fetch("PK_TYPE1").ok());
    // Ten slots of 15 characters make 150. The numbers stand at the right of their slots, so the
    // last one ends at character 150 and clipping trailing blanks shortens nothing.
    EXPECT_EQ(rt::clip(KM_CTRL_RECORD(*ctx).MEMO1.str()).size(), 150);
}

// One bad slot must not spoil the others: each tab falls back on its own, for its folder and its
// group separately.
TEST_F(MailCentre, StoredSlotsReadWithTheirFallbacks)
{
    control("ME1", "VIP", "grp-vip", {}, {}, "Very important");
    // The folder slots are 15 wide and hold the Outbox, a word, a missing folder and a blank. The
    // group codes are 10 wide and stand at the left, so tab 0 gets VIP and tab 1 gets NOPE.
    control("SO1", "SO4", "tabs-oid",
        slots({ QString::number(folders->OUTBOX_FNO), QStringLiteral("abc"), QStringLiteral("9999"), QString() }, 15),
        QStringLiteral("VIP       NOPE      "));
    const kmcrm::MailCentreTabs tabs = kmcrm::loadMailCentreTabs(*ctx, *folders);
    // A missing folder keeps its number, and the caption is made from the tab's place counted from
    // 1: index 2 gives Tab3. A blank slot ends up at the Inbox, just as the word does.
    struct Case {
        std::size_t tab;
        std::int32_t folder;
        QString caption;
        QString groupName;
        QString groupOid;
    } cases[] = {
        { 0, folders->OUTBOX_FNO, QStringLiteral("Outbox"), QStringLiteral("Very important"),
            QStringLiteral("grp-vip") },
        // Not a number: the Inbox; a group that does not exist narrows nothing.
        { 1, folders->INBOX_FNO, QStringLiteral("Inbox-General"), QString(), QString() },
        // A folder that is gone.
        { 2, 9999, QStringLiteral("Tab3"), QString(), QString() },
        { 3, folders->INBOX_FNO, QStringLiteral("Inbox-General"), QString(), QString() },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tabs[c.tab].folder, c.folder) << c.tab;
        EXPECT_EQ(tabs[c.tab].caption, c.caption) << c.tab;
        EXPECT_EQ(tabs[c.tab].groupName, c.groupName) << c.tab;
        EXPECT_EQ(tabs[c.tab].groupOid, c.groupOid) << c.tab;
    }
}

// Follows the centre from its stored settings to the rows of each tab, then through an event and
// the marking of a new mail.
TEST_F(MailCentre, AllLeavesOutDeletedItemsAndAGroupTabShowsOnlyLinkedMails)
{
    control("ME1", "VIP", "grp-vip", {}, {}, "Very important");
    // Two slots are stored and the group code fills the first alone, so the Inbox tab is narrowed
    // and the Deleted Items tab is not.
    control("SO1", "SO4", "tabs-oid",
        slots({ QString::number(folders->INBOX_FNO), QString::number(folders->DELETEDITEMS_FNO) }, 15),
        QStringLiteral("VIP"));
    mail(folders->INBOX_FNO, "a-linked", 2, 1, "1", "U");
    mail(folders->INBOX_FNO, "b-other", 1, 1);
    mail(folders->DELETEDITEMS_FNO, "c-deleted", 1, 1);
    mail(folders->SENTITEMS_FNO, "d-sent", 1, 1, "3");
    link("a-linked", "contact-1");
    // This mail has a link too, but its contact is in no group. A link by itself must not bring it
    // into the group's tab.
    link("b-other", "contact-2");
    member("grp-vip", "contact-1");

    ui::WindowContext context;
    auto w = kmcrm::makeEmailCenter(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Workgroup Email Center"));
    QTabBar *tabs = tabBar(*w);
    ASSERT_NE(tabs, nullptr);
    // All comes first and the ten configured tabs follow, so tab n of the window shows slot n - 1
    // of the settings.
    ASSERT_EQ(tabs->count(), 11);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("All"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Deleted Items"));
    // "All" reads by OID; the first mail was unread and, selected on opening, is read now and no
    // longer red.
    EXPECT_EQ(column(*w, 3), (QStringList { "Subject a-linked", "Subject b-other", "Subject d-sent" }));
    EXPECT_EQ(column(*w, 2), (QStringList { "Ann <ann@a.test>", "Ann <ann@a.test>", "Bob <bob@b.test>" }));
    EXPECT_EQ(column(*w, 4), (QStringList { "Inbox-General", "Inbox-General", "Sent Items" }));
    QTableView *mails = table(*w);
    EXPECT_EQ(mails->model()->index(0, 0).data(Qt::TextAlignmentRole).value<int>() & Qt::AlignRight, Qt::AlignRight);
    // An invalid value means the model names no colour and the view uses its usual one.
    EXPECT_FALSE(mails->model()->index(0, 3).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(flagOf("a-linked"), QStringLiteral("R"));

    // The cases use the window's tab numbers. Tab 3 is the third slot, which is not stored. Its
    // date order puts b-other of day 1 before a-linked of day 2, the reverse of the order by OID
    // under All.
    struct Case {
        int tab;
        QStringList subjects;
    } cases[] = {
        // The group narrows tab 1 to the linked mail.
        { 1, { "Subject a-linked" } },
        // A folder tab set to Deleted Items shows it.
        { 2, { "Subject c-deleted" } },
        // The slots after the stored ones show the Inbox in date order, unnarrowed.
        { 3, { "Subject b-other", "Subject a-linked" } },
    };
    for (const Case &c : cases) {
        tabs->setCurrentIndex(c.tab);
        EXPECT_EQ(column(*w, 3), c.subjects) << c.tab;
    }

    // An event reads the list again; a new unread mail is red until it is selected.
    tabs->setCurrentIndex(3);
    mail(folders->INBOX_FNO, "e-new", 3, 1, "1", "U");
    ui::WindowContext::post(context.threadNo(), 1152, QStringLiteral("e-new"));
    QCoreApplication::processEvents();
    ASSERT_EQ(column(*w, 3), (QStringList { "Subject b-other", "Subject a-linked", "Subject e-new" }));
    EXPECT_EQ(mails->model()->index(2, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // Reading the list again does not mark the new mail: it stays U in the table until its row
    // becomes current.
    EXPECT_EQ(flagOf("e-new"), QStringLiteral("U"));
    // In the centre, selecting a row is enough to mark its mail as read. The client needs the row
    // to be accepted.
    mails->setCurrentIndex(mails->model()->index(2, 0));
    EXPECT_FALSE(mails->model()->index(2, 3).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(flagOf("e-new"), QStringLiteral("R"));
}

// Checks which mails a group tab keeps, and that the links and members are looked up for many
// mails at once.
TEST_F(MailCentre, AGroupTabFindsTheLinksOfEachReadAtOnce)
{
    control("ME1", "VIP", "grp-vip", {}, {}, "Very important");
    control("SO1", "SO4", "tabs-oid", slots({ QString::number(folders->INBOX_FNO) }, 15), QStringLiteral("VIP"));
    const int mails = 240;
    QStringList expected;
    {
        // Puts the many inserts into one unit, which is committed after the loop.
        store::Transaction unit(ctx->session());
        member("grp-other", "outsider");
        // The key compares without case: a member written in other letters is one.
        member("GRP-VIP", "shouting");
        member("grp-vip", "Quiet");
        for (int i = 0; i < mails; ++i) {
            const QString oid = QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
            // Each mail has a contact of its own, so the answer for one mail can't be reused for
            // the next and the lookups really have to cover them all.
            const QByteArray own = QStringLiteral("c%1").arg(i).toLatin1();
            // The date and time follow i, which makes the list's order the order of the loop: mail
            // 239 is on day 3 at minute 39.
            mail(folders->INBOX_FNO, oid, 1 + i / 100, i % 100);
            bool kept = false;
            // Two of the six cases are kept, which makes 80 of the 240 mails.
            switch (i % 6) {
            case 0: // a member of the group
                link(oid.toLatin1().constData(), own.constData());
                member("grp-vip", own.constData());
                kept = true;
                break;
            case 1: // only a member of another group
                link(oid.toLatin1().constData(), "outsider");
                break;
            case 2: // one of its links a member
                link(oid.toLatin1().constData(), "outsider");
                link(oid.toLatin1().constData(), own.constData());
                // The member comes last, after two links that do not count, so a search that stops
                // at the first link would miss it. Mail 2 links to shouting, and mail 8 to QUIET,
                // which matches the member Quiet without regard to case.
                link(oid.toLatin1().constData(), i % 4 ? "shouting" : "QUIET");
                kept = true;
                break;
            case 3: // linked to no one known
                link(oid.toLatin1().constData(), own.constData());
                break;
            default: // no link
                break;
            }
            if (kept)
                expected << QStringLiteral("Subject ") + oid;
        }
        ASSERT_TRUE(unit.commit().ok());
    }
    // A mail whose link names it in other letters is not its own: the walk of its links stops there.
    mail(folders->INBOX_FNO, "zz-case", 9, 1);
    // Its contact is a member, so the mail would be listed if the link counted as its own. It is
    // not in the expected list.
    link("ZZ-CASE", "Quiet");

    ui::WindowContext context;
    auto w = kmcrm::makeEmailCenter(context);
    ASSERT_TRUE(w->open());
    // The statements are counted on the connection of the window's own records, not on that of the
    // fixture's ctx.
    abc::Context &records = kmsys::records(context);
    // Started after the window has opened, so reading the first tab is not counted. Index 0 counts
    // the link table and index 1 the member table.
    StatementCount reads(Access_KM_CTML(records).table()->connection(),
        { Access_KM_CTML(records).table()->quotedName(), Access_KM_MEMBER(records).table()->quotedName() });
    tabBar(*w)->setCurrentIndex(1);
    QTableView *list = table(*w);
    // Loads the rest of the tab, as scrolling to its end would. Without it, the comparison would
    // see the first rows alone.
    while (list->model()->canFetchMore(QModelIndex()))
        list->model()->fetchMore(QModelIndex());
    EXPECT_EQ(column(*w, 3), expected);
    // The links and members of a read's mails come in a statement each, not one per mail.
    EXPECT_LT(reads.of(0), mails / 10);
    // A lookup for each mail would take some 240 statements. The limit is 24, and it includes the
    // pages read in the loop above.
    EXPECT_LT(reads.of(1), mails / 10);
}

// The All tab must skip Deleted Items and still load page by page, without losing or repeating a
// mail where pages meet.
TEST_F(MailCentre, ALargeStoreIsReadAPageAtATime)
{
    {
        store::Transaction unit(ctx->session());
        // Each fourth mail, from m0000 on, goes to Deleted Items. That takes 100 of the 400 and
        // leaves 300 for All.
        for (int i = 0; i < 400; ++i)
            mail(i % 4 == 0 ? folders->DELETEDITEMS_FNO : folders->INBOX_FNO,
                QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), 1 + i / 100, i % 100);
        ASSERT_TRUE(unit.commit().ok());
    }
    ui::WindowContext context;
    auto w = kmcrm::makeEmailCenter(context);
    ASSERT_TRUE(w->open());
    QTableView *mails = table(*w);
    // Taken before more rows are fetched. It must be above 0 and below 300, which shows that
    // opening read some mails but not all.
    const int first = mails->model()->rowCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 300);
    while (mails->model()->canFetchMore(QModelIndex()))
        mails->model()->fetchMore(QModelIndex());
    // Every mail outside Deleted Items, in OID order.
    const QStringList subjects = column(*w, 3);
    // Stops the test on a wrong count, because first() and last() below need a list that is not
    // empty.
    ASSERT_EQ(subjects.size(), 300);
    // m0000 is in Deleted Items, so the list starts at m0001. m0399 is kept, since 399 leaves 3
    // when divided by 4.
    EXPECT_EQ(subjects.first(), QStringLiteral("Subject m0001"));
    EXPECT_EQ(subjects.last(), QStringLiteral("Subject m0399"));
}

// Edit and Delete work on the current row, and after a delete the rows of the tab are read anew.
TEST_F(MailCentre, CommandsActOnTheSelectedMailAndReadTheListAgain)
{
    mail(folders->INBOX_FNO, "in", 1, 1);
    mail(folders->DELETEDITEMS_FNO, "gone", 2, 1);
    mail(folders->OUTBOX_FNO, "waiting", 3, 1, "2");
    ui::WindowContext context;
    auto w = kmcrm::makeEmailCenter(context);
    ASSERT_TRUE(w->open());
    QTableView *mails = table(*w);
    // All: "in", "waiting" (OID order); Edit is for the Outbox only.
    ASSERT_EQ(column(*w, 3), (QStringList { "Subject in", "Subject waiting" }));
    // The current row is "in", an Inbox mail, so the edit is refused even though an Outbox mail
    // stands in the same list.
    ASSERT_TRUE(w->press(QStringLiteral("EditMail")));
    EXPECT_EQ(messages.last().text, QStringLiteral("Only outbox message can be edited."));

    // Delete moves to Deleted Items, which "All" does not show.
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_EQ(folderOf("in"), folders->DELETEDITEMS_FNO);
    EXPECT_EQ(column(*w, 3), QStringList { "Subject waiting" });

    // On the Deleted Items tab a second delete asks, then removes the mail for good.
    tabBar(*w)->setCurrentIndex(4);
    ASSERT_EQ(column(*w, 3), (QStringList { "Subject in", "Subject gone" }));
    // Picks "gone" by hand, since it is the second row by date. The mail deleted a moment ago must
    // stay.
    mails->setCurrentIndex(mails->model()->index(1, 0));
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_EQ(messages.last().text, QStringLiteral("Confirm to permanently delete this mail record."));
    EXPECT_FALSE(folderOf("gone"));
    EXPECT_EQ(column(*w, 3), QStringList { "Subject in" });
}

// The composer opened by Reply must get the address from the mail's sender and not from the column
// shown in the list.
TEST_F(MailCentre, ReplyAddressesTheSenderOfTheSelectedMail)
{
    // The account table is needed by this test alone, so its path is set and it is opened here and
    // not in SetUp.
    GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
    abc::FileManager &accounts = Access_KM_WSVR(*ctx);
    opened(accounts);
    // Prepares the new account record. The lines below fill in the name, owner and address and
    // leave its other fields as PRIMEFIELDS set them.
    accounts.PRIMEFIELDS();
    KM_WSVR_RECORD(*ctx).ACC_NAME = "Office";
    KM_WSVR_RECORD(*ctx).USER_OID = GV_CSYSTEM.UP.OID;
    KM_WSVR_RECORD(*ctx).USER_NAME = "Korbel";
    KM_WSVR_RECORD(*ctx).EMAIL = "korbel@kestrova.test";
    ASSERT_TRUE(accounts.insert().ok());
    // Must equal the ACC_NAME stored above, since the default account is chosen by its name.
    GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
    // A sent mail shows its recipients in the list, but a reply goes to its sender.
    mail(folders->SENTITEMS_FNO, "sent", 1, 1, "3");
    part("sent", "T", "plain body");
    ui::WindowContext context;
    auto w = kmcrm::makeEmailCenter(context);
    ASSERT_TRUE(w->open());
    ASSERT_EQ(column(*w, 2), QStringList { "Bob <bob@b.test>" });
    // Filled by the handler while the composer is open and compared after press() returns, when
    // its fields are no longer at hand.
    QString to, subject;
    windows.on(QStringLiteral("UpdateMailClientNewHtml"), [&](ui::WindowManager &composer) {
        to = composer.fieldText(QStringLiteral("TO_LIST"));
        subject = composer.fieldText(QStringLiteral("SUBJ"));
    });
    ASSERT_TRUE(w->press(QStringLiteral("Reply")));
    // The option is global and would carry over into later tests. It is put back before the
    // checks.
    GV_CKMOPTION.UP.USERDEFEMAILACC = "";
    EXPECT_EQ(to, QStringLiteral("Ann <ann@a.test>"));
    EXPECT_EQ(subject, QStringLiteral("Re: Subject sent"));
}

} // namespace

namespace
{

// Covers both forms: the list of ten tabs, and the form that changes one of them, opened from the
// list by Change.
TEST_F(MailCentre, TheTabFormSetsAFolderAndGroupAndOkWritesTheSettings)
{
    control("ME1", "VIP", "grp-vip", {}, {}, "Very important");
    kmcrm::MailCentreTabs tabs = kmcrm::loadMailCentreTabs(*ctx, *folders);
    // A copy from before the edit, to show that giving a tab a group leaves its folder alone.
    const kmcrm::MailCentreTabs before = tabs;
    ui::WindowContext context;

    // Cancel keeps everything and writes nothing.
    windows.on("EmailCenterConfigure", [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    EXPECT_FALSE(kmcrm::EmailCenterConfigure(context, tabs));
    EXPECT_EQ(count(Access_KM_CTRL(*ctx)), 1); // the group alone

    windows.on("EmailCenterConfigure", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Email Center Configuration"));
        auto *list = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("TabList")));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 10);
        EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("03"));
        // The sixth tab, index 5. By default it shows the Inbox without a group, so a group found
        // there later comes from this edit.
        list->setCurrentItem(list->topLevelItem(5));
        ASSERT_TRUE(w.press(QStringLiteral("Change")));
        // press() returns after the inner form has closed, so the row already shows the new group
        // by its name, not by its code.
        EXPECT_EQ(list->topLevelItem(5)->text(2), QStringLiteral("Very important"));
        w.press(QStringLiteral("OK"));
    });
    // Runs inside the handler above, when Change opens this form. It is registered beforehand
    // because EmailCenterConfigure does not return until both forms are done.
    windows.on("EmailCenterGetMember", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Changing Email Center Configuration"));
        // The group list is locked until the member group option is clicked. This is checked
        // before and after the click.
        EXPECT_FALSE(f.isEnabled(QStringLiteral("Group")));
        auto *member = qobject_cast<QAbstractButton *>(f.control(QStringLiteral("MemberGroup")));
        ASSERT_NE(member, nullptr);
        member->click();
        EXPECT_TRUE(f.isEnabled(QStringLiteral("Group")));
        auto *groups = qobject_cast<QComboBox *>(f.control(QStringLiteral("Group")));
        // One ME1 record was stored, so the box offers exactly one group, and index 0 is VIP.
        ASSERT_TRUE(groups && groups->count() == 1);
        groups->setCurrentIndex(0);
        f.press(QStringLiteral("OK"));
    });
    EXPECT_TRUE(kmcrm::EmailCenterConfigure(context, tabs));
    EXPECT_EQ(tabs[5].groupCode, QStringLiteral("VIP"));
    // The caller's tabs are changed in place on OK: the group is new and the folder is as before.
    EXPECT_EQ(tabs[5].folder, before[5].folder);
    // Read back from the table, to prove that OK wrote the settings and did not just change the
    // tabs in memory.
    const kmcrm::MailCentreTabs stored = kmcrm::loadMailCentreTabs(*ctx, *folders);
    EXPECT_EQ(stored[5].groupOid, QStringLiteral("grp-vip"));
    // The save writes all ten tabs, so the ones not touched must come back with their old folder
    // and without a group.
    EXPECT_EQ(stored[1].folder, folders->OUTBOX_FNO);
    EXPECT_TRUE(stored[4].groupCode.isEmpty());

    // A tab without a folder is refused on OK.
    std::int32_t no = 0;
    QString name, code, group;
    windows.on("EmailCenterGetMember", [](ui::WindowManager &f) {
        f.press(QStringLiteral("OK"));
        // OK with no folder shows the message and keeps the form open. The call then returns 1
        // instead of reporting a change.
        EXPECT_TRUE(f.isOpen());
    });
    EXPECT_EQ(kmcrm::EmailCenterGetMember(context, no, name, code, group), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("No folder selected."));
}

} // namespace
