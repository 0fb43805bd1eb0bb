// The personal mailbox window: its folders, lists, preview and read marks, the sort markers and
// saved list formats, and the marking of several mails.
#include "mail/kmpost.h"
#include "mail/mailbox/mailboxsearch.h"
#include "mail/mailbox/mailboxtree.h"
#include "data/sharedfiles.h"
#include "mail/objects/mailstore.h"
#include "mail/mailbox/personalmailboxwindow.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/registry.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sysfixture.h"

#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

using Entry = CPERSONALMAILBOX::Entry;

namespace
{

// Builds a list line as the window would hold it for a mail with this flag: style 1 for "R", style
// 2 for anything else, the same in the six style fields. Since the fields start equal, a test can
// look at one of them and speak for the whole line.
Entry entry(const char *flag)
{
    Entry e;
    e.FLAG1 = flag;
    const int style = e.FLAG1 == "R" ? 1 : 2;
    e.STYLEREC_DATE = e.STYLEREC_TIME = e.STYLEFROM = e.STYLESUBJ = e.STYLEACCOUNT = e.STYLEMSG_BYTES_STR = style;
    return e;
}

// Reads STYLESUBJ alone, one number per line in list order, so a whole marking state can be
// compared in one go, such as 1, 2, 1, 2, 1 for five lines read and unread in turn.
QList<int> styles(const std::vector<Entry> &list)
{
    QList<int> out;
    for (const Entry &e : list)
        out << e.STYLESUBJ;
    return out;
}

// Gives each test an installation with one signed-in user and one company, and helpers that work
// on the stored tables directly through ctx. The tests therefore check the window against what is
// stored, not just against what it shows.
class PersonalMailbox : public Installation
{
protected:
    // The order matters: the user, company and data path are filled in before SETALLFILENAME, and
    // the directory is then made from the mailbox table's file name, which is read only after that
    // call.
    void SetUp() override
    {
        Installation::SetUp();
        KMPOST_INIT(nullptr, nullptr);
        const QString user = addUser(QStringLiteral("ANNA"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "ANNA";
        GV_CSYSTEM.UP.OID = user;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
        QDir().mkpath(QFileInfo(kmdata::GV3_FP_KM_PMBOXM.str()).absolutePath());
        // Window settings live in the registry and not in the installation's tables. A list format
        // left from an earlier run would change the order in which a window opens, and with it the
        // first mail shown and marked read.
        rt::Registry(QStringLiteral("PersonalMailBox")).removeKey();
    }

    // Opens the folders once so the mails can name Inbox-General.
    std::int32_t inbox()
    {
        // The box is needed just for the length of this call. The folders it makes are stored, so
        // a window or another box opened later finds the same numbers, and calling this more than
        // once in a test is harmless.
        CPERSONALMAILBOX box(ctx);
        box.INIT(GV_CSYSTEM);
        box.INITFOLDERS();
        return box.INBOX_FNO;
    }

    // Stores a mail as two records: a header in the folder, and a text part of type "T" whose SOID
    // is the header's OID. Returns that OID, by which tests find the mail again. The size given in
    // bytes is what the list shows and is independent of the length of the text. The checks here
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    QString addMail(std::int32_t folder, const QString &subject, std::int32_t date, const char *flag,
        const QByteArray &text, std::int32_t bytes = 500)
    {
        abc::FileManager &fm = mailstore::headerFile(ctx, mailstore::PersonalStore);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &r = fm.rec<kmdata::KM_PMBOXM_Record>();
        // The file manager has one record buffer that successive calls share. Without clearing it,
        // fields not set below would keep what the last fetch or insert left in them.
        fm.clearBuffer();
        const QString oid = GV_CSYSTEM.GETOID(2);
        r.OID = oid;
        r.TYPE1 = "1";
        r.MAIL_FROM = QStringLiteral("Ann <ann@a.test>");
        r.SUBJ = subject;
        r.REC_DATE = date;
        r.REC_TIME = 100;
        r.FLAG1 = flag;
        r.FOLDER_LOC = folder;
        r.MSG_BYTES = bytes;
        EXPECT_TRUE(fm.insert().ok());
        abc::FileManager &pf = mailstore::partFile(ctx, mailstore::PersonalStore);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(pf).ok());
        auto &p = pf.rec<kmdata::KM_PMBOXF_Record>();
        pf.clearBuffer();
        // The part gets an OID of its own; SOID on the next line is what ties it to the header.
        // Searching or deleting a mail's parts goes by SOID.
        p.OID = GV_CSYSTEM.GETOID(2);
        p.SOID = oid;
        p.TYPE1 = "T";
        p.FILE_BLOB = text;
        p.BLOB_SIZE = static_cast<std::uint32_t>(text.size());
        EXPECT_TRUE(pf.insert().ok());
        return oid;
    }

    // Fetches the header anew from the table by its primary key, so it sees what the window stored
    // and not what it displays. A mail that is not found gives an empty string, which equals
    // neither "R" nor "U" and so fails a comparison with either.
    QString flagOf(const QString &oid)
    {
        abc::FileManager &fm = mailstore::headerFile(ctx, mailstore::PersonalStore);
        auto &r = fm.rec<kmdata::KM_PMBOXM_Record>();
        fm.clearBuffer();
        r.OID = oid;
        return fm.fetch("PK_OID").ok() ? r.FLAG1.str() : QString();
    }

    // Collects one column's text in the order the lines are shown, so a single comparison covers
    // the content, the order and the number of lines. Columns count from 0 here, while the sort
    // columns of pmb::SortState count from 1.
    static QStringList column(QTreeWidget *list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }

    // Takes the message boxes a test causes and keeps their texts. Being a member of the fixture
    // it is made new for each test, so the counts start at zero, and a test with several phases
    // clears it between them.
    rt::ScriptedMessages messages;
};

// The sort state lives in the headings themselves: stateFromHeadings reads the marker, and where
// there is none it writes "[A-Z]" into the first heading and returns column 1. That is why h is
// passed as something it can change.
TEST(PersonalMailboxSort, HeadingMarkersCycleAndMoveToAnotherColumn)
{
    QStringList h { "Date", "Time", "From", "Subject", "Email account", "Size" };
    pmb::SortState s = pmb::stateFromHeadings(h);
    EXPECT_EQ(h[0], QStringLiteral("Date  [A-Z]"));
    EXPECT_EQ(s.column, 1);
    pmb::clickHeading(h, s, 1);
    EXPECT_EQ(h[0], QStringLiteral("Date  [Z-A]"));
    EXPECT_EQ(s.direction, u'D');
    pmb::clickHeading(h, s, 1);
    EXPECT_EQ(h[0], QStringLiteral("Date  [A-Z]"));
    // This third click leaves Date descending again on purpose. The click on column 4 that follows
    // must then start with A-Z, which shows that the direction is not carried over from the column
    // left behind.
    pmb::clickHeading(h, s, 1);
    pmb::clickHeading(h, s, 4);
    // Trimmed because the test asks only that the marker is gone from the old heading, not whether
    // blanks stay behind where it stood.
    EXPECT_EQ(h[0].trimmed(), QStringLiteral("Date"));
    EXPECT_EQ(h[3], QStringLiteral("Subject  [A-Z]"));
    EXPECT_EQ(s.column, 4);
    EXPECT_EQ(s.direction, u'A');

    // A marker already present is taken as it is: "[Z-A]" on the fourth heading gives column 4 and
    // direction D. This is the way a saved format becomes a sort order when the window opens.
    QStringList saved { "Date", "Time", "From", "Subject  [Z-A]", "Email account", "Size" };
    const pmb::SortState r = pmb::stateFromHeadings(saved);
    EXPECT_EQ(r.column, 4);
    EXPECT_EQ(r.direction, u'D');
}

// Works on queues filled by hand, so it needs neither folders nor the fixture. The three mails are
// chosen to tie: b and c share the date 2 and the size 10, and differ in time, 1 against 0.
TEST(PersonalMailboxSort, ListsSortByTheirViewsColumnsAndDescendingTurnsTheFirstKey)
{
    abc::Context ctx { kmdata::registry() };
    CPERSONALMAILBOX box(ctx);
    const auto make = [](int date, int time, const char *subject, int bytes) {
        Entry e;
        e.REC_DATE = date;
        e.REC_TIME = time;
        e.SUBJ = subject;
        e.MSG_BYTES = bytes;
        return e;
    };
    box.MAILBOXQ = { make(2, 1, "b", 10), make(1, 5, "a", 30), make(2, 0, "c", 10) };
    const auto subjects = [](const std::vector<Entry> &l) {
        QString s;
        for (const Entry &e : l)
            s += e.SUBJ.str().trimmed();
        return s;
    };
    // By date ascending, a (date 1) comes first, then c (time 0) before b (time 1): "acb".
    // Descending by date turns the time with it: "bca". Descending by size puts a with its 30
    // bytes first but leaves c before b: "acb", so there the tie is not turned.
    struct Case {
        int column;
        char16_t dir;
        const char *order;
    } cases[] = { { 1, u'A', "acb" }, { 1, u'D', "bca" }, { 4, u'D', "cba" }, { 6, u'A', "cba" }, { 6, u'D', "acb" },
        { 2, u'A', "cba" } };
    // The queue is sorted in place, so a case starts from the order the one before it left. The
    // expected texts must hold from that order, not from the order the mails were first put in.
    for (const Case &c : cases) {
        pmb::sortList(box, 0, { c.column, QChar(c.dir) });
        EXPECT_EQ(subjects(box.MAILBOXQ), QString::fromLatin1(c.order)) << c.column << char(c.dir);
    }
    // In the contact view the third column is the subject.
    box.CONTACTMBQ = box.MAILBOXQ;
    // View 1 sorts CONTACTMBQ and not MAILBOXQ. The last case above left "cba" and that order was
    // copied over, so reaching "abc" takes a real sort by subject.
    pmb::sortList(box, 1, { 3, u'A' });
    EXPECT_EQ(subjects(box.CONTACTMBQ), QStringLiteral("abc"));
}

// Marked lines carry styles of their own: 5 for the line given by the first index and 4 for the
// others marked. These replace 1 and 2, so a marked line no longer shows whether its mail was
// read.
TEST(PersonalMailboxMarks, CtrlAddsAndShiftReplacesWithARange)
{
    std::vector<Entry> list { entry("R"), entry("U"), entry("R"), entry("U"), entry("R") };
    pmb::ctrlMark(list, 0, 2);
    pmb::ctrlMark(list, 0, 4);
    EXPECT_EQ(styles(list), (QList<int> { 5, 2, 4, 2, 4 }));
    pmb::shiftMark(list, 3, 1);
    EXPECT_EQ(styles(list), (QList<int> { 1, 4, 4, 5, 1 }));
    // Clearing has to bring back 1 or 2 for the lines that stood at 4 or 5, so the read state must
    // survive marking somewhere other than in the style. The MARK fields are checked too, because
    // style and mark are separate fields that must agree.
    pmb::clearMarks(list);
    EXPECT_EQ(styles(list), (QList<int> { 1, 2, 1, 2, 1 }));
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const Entry &e) { return e.MARK; }));
}

// The saved text holds the headings with their sort marker as well as the widths, so a format that
// comes back equal also brings back the sort order. The 6 is the number of columns the caller
// expects.
TEST(PersonalMailboxFormat, RoundTripsAndRefusesAForeignText)
{
    const QStringList h { "Date", "Time", "From", "Subject  [Z-A]", "Email account", "Size" };
    QStringList back;
    std::vector<int> widths;
    // ASSERT and not EXPECT: widths[3] is read below, and after a refused text the vector may have
    // no fourth element.
    ASSERT_TRUE(pmb::parseFormat(pmb::formatText(h, { 80, 60, 150, 300, 100, 50 }), 6, back, widths));
    EXPECT_EQ(back, h);
    EXPECT_EQ(widths[3], 300);
    EXPECT_FALSE(pmb::parseFormat(QStringLiteral("garbage"), 6, back, widths));
    // An empty text is refused like a foreign one, so a caller can hand over whatever it read and
    // keep its own headings when the answer is false.
    EXPECT_FALSE(pmb::parseFormat(QString(), 6, back, widths));
}

// Follows one reading of a mail through the places that show it: the preview, the stored flag, the
// line's font, the totals, the number behind the folder's name and the counts in the folder's
// record. These must change together.
TEST_F(PersonalMailbox, OpensWithSixFoldersShowsInboxAndMarksTheShownMailRead)
{
    const std::int32_t folder = inbox();
    const QString older = addMail(folder, QStringLiteral("Older"), 80000, "U", "first body");
    addMail(folder, QStringLiteral("Newer"), 80001, "U", "second body", 2048);
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    EXPECT_EQ(window->title(), QStringLiteral("Personal Mailbox"));
    auto *tree = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("MCRTREE")));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Personal Mailbox"));
    QStringList names;
    for (int i = 0; i < root->childCount(); ++i)
        names << root->child(i)->text(0);
    // Two unread mails were stored, yet the inbox shows 1: opening the window selects the first
    // line, and showing a mail marks it read. A folder without unread mails shows no number.
    EXPECT_EQ(names,
        (QStringList { "Inbox-General (1)", "Inbox-Contacts", "Outbox", "Sent Items", "Deleted Items", "Drafts" }));

    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    ASSERT_TRUE(list);
    EXPECT_EQ(column(list, 3), (QStringList { "Older", "Newer" }));
    // The sizes come from MSG_BYTES: the default of 500 shows as "1 KB", so a small mail is not
    // shown as 0, and 2048 shows as "2 KB".
    EXPECT_EQ(column(list, 5), (QStringList { "1 KB", "2 KB" }));
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Date  [A-Z]"));
    EXPECT_EQ(window->fieldText(QStringLiteral("TEXTBODY")), QStringLiteral("first body"));
    EXPECT_EQ(flagOf(older), QStringLiteral("R"));
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL")), QStringLiteral("2"));
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL_UNREAD")), QStringLiteral("1"));
    EXPECT_FALSE(list->topLevelItem(0)->font(3).bold());
    EXPECT_TRUE(list->topLevelItem(1)->font(3).bold());

    // The counts are stored in the folder's record too, MSG_NO for its mails and MSG_NOT_READ for
    // the unread ones. Reading the record here shows that the window wrote the change and did not
    // only redraw it.
    abc::FileManager &fd = kmdata::Access_KM_PMBOXD(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fd).ok());
    auto &d = fd.rec<kmdata::KM_PMBOXD_Record>();
    fd.clearBuffer();
    d.FOLDER_NO = folder;
    ASSERT_TRUE(fd.fetch("PK_FOLDER_NO").ok());
    EXPECT_EQ(d.MSG_NO, 2);
    EXPECT_EQ(d.MSG_NOT_READ, 1);

    // Selecting a line is enough to read its mail, no click or button is needed. The last unread
    // mail takes the count to 0 and the brackets vanish from the folder's name. The root item
    // fetched earlier is used again, so the tree line has to be changed in place.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(window->fieldText(QStringLiteral("TEXTBODY")), QStringLiteral("second body"));
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL_UNREAD")), QStringLiteral("0"));
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Inbox-General"));
    window->close();

    // The headings and widths are kept; the window opens again sorted as they say.
    const QString kept = rt::Registry(QStringLiteral("PersonalMailBox")).text(QStringLiteral("ListFormat-FolderView"));
    EXPECT_TRUE(kept.contains(QStringLiteral("Date  [A-Z]"))) << kept.toStdString();
}

// The views' buttons as the user reads them: beside a contact's mails Delete says it deletes an
// e-mail.
TEST_F(PersonalMailbox, FoldersThatCannotBeWrittenAreToldOnceAndTheWindowDoesNotOpen)
{
    // The folders' table is named by its file, in a database of its own.
    const QFileInfo file(opened(kmdata::Access_KM_PMBOXD(ctx)).fileName());
    const QByteArray table = file.completeBaseName().toUtf8();
    const QString folder = file.absolutePath() + u'/';
    // No inbox() call comes before this, so the folders do not exist yet and the window itself has
    // to write them as it opens. Making inserts into this one table fail stops just that step.
    failWrites(table.constData(), "INSERT", "1", folder);
    ui::WindowContext context;
    messages.clear();
    auto window = makePersonalMailBox(context);
    EXPECT_FALSE(window->open());
    EXPECT_EQ(messages.texts(), QStringList { CPERSONALMAILBOX::foldersNotMade() });
    // Inserts are allowed again before the count is taken. The count of 0 means the failed opening
    // left no part of the six folders behind, so the next opening starts from nothing.
    allowWrites(table.constData(), "INSERT", folder);
    EXPECT_EQ(count(kmdata::Access_KM_PMBOXD(ctx)), 0);

    // Written once it can be, the window opens on them.
    messages.clear();
    auto again = makePersonalMailBox(context);
    ASSERT_TRUE(again->open());
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(count(kmdata::Access_KM_PMBOXD(ctx)), 6);
    again->close();
}

// The names ending in 2 and 3 are the same buttons in the window's other views. They are looked up
// without switching to those views, so the controls must exist from the moment the window opens.
TEST_F(PersonalMailbox, EachViewsButtonsSayWhatTheyDo)
{
    inbox();
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    const std::pair<const char *, const char *> cases[] = {
        { "BTNPROPERTIES", "Email Properties" },
        { "BTNDELETE", "Delete" },
        { "BTNMOVE", "Move to folder" },
        { "CLOSE", "Close window" },
        { "BTNPROPERTIES2", "Email Properties" },
        { "BTNDELETE2", "Delete email" },
        { "BTNFORWARD2", "Forward email" },
        { "BTNDELETE3", "Delete" },
        { "BTNPRINT3", "Print email" },
    };
    for (const auto &[name, text] : cases) {
        auto *button = qobject_cast<QAbstractButton *>(window->control(QString::fromLatin1(name)));
        // The cast gives null both when no control has this name and when the control is not a
        // button. Stopping here avoids reading the text through a null pointer and names the
        // control at fault.
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromLatin1(text)) << name;
    }
    window->close();
}

// The dates run Alpha, Gamma, Beta, while the saved format asks for the subjects from Z to A. The
// two orders differ, so the list can match only if the format was really used.
TEST_F(PersonalMailbox, ReopensSortedFromASavedFormatAndAnEmptyFolderClearsThePreview)
{
    const std::int32_t folder = inbox();
    addMail(folder, QStringLiteral("Alpha"), 80000, "R", "a");
    addMail(folder, QStringLiteral("Gamma"), 80001, "R", "g");
    addMail(folder, QStringLiteral("Beta"), 80002, "R", "b");
    // The format is written before the window is made, since the window reads it as it opens. The
    // list of widths may be empty; the headings alone carry the sort order.
    rt::Registry(QStringLiteral("PersonalMailBox"))
        .setValue(QStringLiteral("ListFormat-FolderView"),
            pmb::formatText({ "Date", "Time", "From", "Subject  [Z-A]", "Email account", "Size" }, {}));
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    EXPECT_EQ(column(list, 3), (QStringList { "Gamma", "Beta", "Alpha" }));
    // The preview belongs to the first line after sorting, Gamma, and not to the oldest mail,
    // Alpha. Sorting therefore has to come before the first line is selected.
    EXPECT_EQ(window->fieldText(QStringLiteral("TEXTBODY")), QStringLiteral("g"));

    auto *tree = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("MCRTREE")));
    // The Outbox holds no mails, so no line gets selected and nothing would replace the old text
    // by itself; the preview must be emptied explicitly. The third heading also changes from
    // sender to recipient for this folder.
    tree->setCurrentItem(tree->topLevelItem(0)->child(2)); // Outbox
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("To"));
    EXPECT_EQ(window->fieldText(QStringLiteral("TEXTBODY")), QString());
    window->close();
}

TEST_F(PersonalMailbox, ReceiveAsksOnceARunIsUnderWay)
{
    inbox();
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    // A value other than 0 in this global stands for a receiving run under way. The number is made
    // up, so it is easy to see below that the press neither replaced nor cleared it.
    GV_RECEIVE_MAIL_THREAD = 987654;
    // The answer has to be set before the press, because the box is asked and answered inside that
    // call.
    messages.answer(rt::Button::No);
    window->press(QStringLiteral("BTNRECEIVE"));
    EXPECT_EQ(messages.last().text,
        QStringLiteral("Emain receiving process is running in the background. Bring it to foreground?"));
    EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 987654);
    // The global outlives this test and the window. Left at 987654, it would make a later test's
    // receive button ask the same question.
    GV_RECEIVE_MAIL_THREAD = 0;
    window->close();
}

// The line has to land inside the body, or it would stand ahead of the document. The body tag is
// found in upper or lower case and with attributes, what stands before it and after its closing
// tag is dropped, and without a body tag the line goes in front of the whole text.
TEST(PersonalMailboxQuote, OriginalMessageLineGoesAfterTheBodyTag)
{
    const QString line = QStringLiteral("<br><br>----- Original Message -----<br>");
    struct Case {
        const char *preview;
        bool html;
        QString quoted;
    } cases[] = {
        { "<html><BODY>Hi</BODY></html>", true, QStringLiteral("<BODY>") + line + QStringLiteral("Hi</BODY>") },
        { "<body bgcolor=white>Hi</body>", true,
            QStringLiteral("<body bgcolor=white>") + line + QStringLiteral("Hi</body>") },
        { "<p>No body tag</p>", true, line + QStringLiteral("<p>No body tag</p>") },
        { "a <b> & c\nnext", false, line + QStringLiteral("a &lt;b&gt; &amp; c<br>next") },
        { "<BODY>typed in a text mail", false, line + QStringLiteral("&lt;BODY&gt;typed in a text mail") },
    };
    // The html flag decides, not the look of the text: in a text mail a typed "<BODY>" is escaped
    // to "&lt;BODY&gt;" and is no place to insert at, and a line feed becomes "<br>".
    for (const Case &c : cases)
        EXPECT_EQ(pmb::quotedText(QString::fromLatin1(c.preview), c.html), c.quoted) << c.preview;
}

// Deleting has two stages. From another folder a mail is moved into Deleted Items with its parts
// kept; from Deleted Items the header and the parts are removed. The test follows the same mail
// through both.
TEST_F(PersonalMailbox, DeleteTakesTheMarkedMailsAlongAndDeletesForGoodInsideDeletedItems)
{
    const std::int32_t folder = inbox();
    QStringList oids;
    for (int i = 0; i < 4; ++i)
        oids << addMail(folder, QStringLiteral("Mail %1").arg(i), 80000 + i, "R", "text");
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    ASSERT_EQ(list->topLevelItemCount(), 4);
    // The first mail is current; a Ctrl-click adds the third.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(list->topLevelItem(2)).center());
    // Only the added line turns red; the first keeps an unset background although Delete takes it
    // along as well. The set to delete is therefore more than the red lines.
    EXPECT_TRUE(
        list->topLevelItem(0)->background(0) == QBrush() && list->topLevelItem(2)->background(0).color() == Qt::red);
    window->press(QStringLiteral("BTNDELETE"));
    EXPECT_EQ(column(list, 3), (QStringList { "Mail 1", "Mail 3" }));

    // A second box reads the folder from the store, independently of the window still open. Two
    // mails are expected, the first and the third.
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    box.LOADFOLDER(box.DELETEDITEMS_FNO);
    ASSERT_EQ(box.MAILBOXQ.size(), 2u);

    // Starts as false so that only the call can make it true. It reports that the mail was removed
    // for good, which depends on the folder number passed being that of Deleted Items.
    bool gone = false;
    EXPECT_TRUE(pmb::deleteMarkedMail(ctx, oids[0], box.DELETEDITEMS_FNO, gone).ok());
    EXPECT_TRUE(gone);
    EXPECT_FALSE(mailstore::header(ctx, mailstore::PersonalStore, oids[0]).has_value());
    EXPECT_TRUE(mailstore::parts(ctx, mailstore::PersonalStore, oids[0], QString()).empty());
    // The second mail was never marked and is still in the inbox. Its parts must survive, which
    // shows that the removal went by this mail's OID and did not reach further.
    EXPECT_FALSE(mailstore::parts(ctx, mailstore::PersonalStore, oids[1], QString()).empty());
    window->close();
}

TEST_F(PersonalMailbox, PickerCancelLeavesTheCallersValuesAndMoveTakesTheChosenFolder)
{
    const std::int32_t folder = inbox();
    const QString oid = addMail(folder, QStringLiteral("To move"), 80000, "R", "text");
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    // Values that no folder would give here, so a picker that writes its results before the user
    // has chosen is noticed. The picker returns 1 when cancelled and 0 when a folder was chosen;
    // no script is set for it yet, so this call ends as cancelled.
    std::int32_t number = 77;
    QString name = QStringLiteral("kept");
    EXPECT_EQ(PMB_SelectFolder(context, box, number, name), 1);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(name, QStringLiteral("kept"));

    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    // The script is set before the button is pressed because the picker opens, runs and closes
    // inside that press. Child 5 of the root is Drafts, the last of the six folders made at the
    // start.
    windows.on(QStringLiteral("PMB_SelectFolder"), [&](ui::WindowManager &picker) {
        auto *tree = qobject_cast<QTreeWidget *>(picker.control(QStringLiteral("MCRTREE")));
        QTreeWidgetItem *drafts = tree->topLevelItem(0)->child(5);
        EXPECT_EQ(drafts->data(0, Qt::UserRole + 1).toInt(), 1);
        tree->setCurrentItem(drafts);
        picker.press(QStringLiteral("BTNSELECT"));
    });
    window->press(QStringLiteral("BTNMOVE"));
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // Loaded again from the store: the list being empty shows that the mail left the inbox, and
    // this shows that it arrived in Drafts under the same OID.
    box.LOADFOLDER(box.DRAFTS_FNO);
    ASSERT_EQ(box.MAILBOXQ.size(), 1u);
    EXPECT_EQ(box.MAILBOXQ[0].OID.str(), oid);
    window->close();
}

// Mails gone meanwhile (another workstation deleted them): a marked one only loses its mark, the
// selected one stops the move. The line above the last mail moved is selected.
TEST_F(PersonalMailbox, MoveSkipsMarkedMailsGoneMeanwhileAndSelectsTheLineAboveTheLastOneMoved)
{
    const std::int32_t folder = inbox();
    QStringList oids;
    for (int i = 0; i < 6; ++i)
        oids << addMail(folder, QStringLiteral("Mail %1").arg(i), 80000 + i, "R", "text");
    // Deletes a header straight in the table, without the window knowing, as another workstation
    // would. The line stays in the list with an OID that no longer leads to a record. A failed
    // ASSERT in here leaves just the lambda, not the test.
    const auto removeMail = [&](const QString &oid) {
        abc::FileManager &fm = mailstore::headerFile(ctx, mailstore::PersonalStore);
        fm.clearBuffer();
        fm.rec<kmdata::KM_PMBOXM_Record>().OID = oid;
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        ASSERT_TRUE(fm.remove().ok());
    };
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    const auto pickDrafts = [&] {
        windows.on(QStringLiteral("PMB_SelectFolder"), [](ui::WindowManager &picker) {
            auto *tree = qobject_cast<QTreeWidget *>(picker.control(QStringLiteral("MCRTREE")));
            tree->setCurrentItem(tree->topLevelItem(0)->child(5));
            picker.press(QStringLiteral("BTNSELECT"));
        });
    };
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    // The item's rectangle is in the coordinates of the viewport, so the click must go to the
    // viewport and not to the list itself. Rows are counted as shown now, not by the mails' first
    // numbers.
    const auto click = [&](int row, Qt::KeyboardModifiers keys) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, list->visualItemRect(list->topLevelItem(row)).center());
    };
    // A Ctrl click makes its line the selected one: 3 and 4 are marked, 1 is selected and marked.
    click(3, Qt::NoModifier);
    click(4, Qt::ControlModifier);
    click(1, Qt::ControlModifier);
    removeMail(oids[4]);
    pickDrafts();
    // Mail 4 is gone and is passed over without a message; mails 1 and 3 move. That leaves 0, 2
    // and 5. The last one moved was 3, and the nearest line still standing above it is Mail 2,
    // which becomes the current one.
    window->press(QStringLiteral("BTNMOVE"));
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(column(list, 3), (QStringList { "Mail 0", "Mail 2", "Mail 5" }));
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->text(3), QStringLiteral("Mail 2"));

    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    box.LOADFOLDER(box.DRAFTS_FNO);
    EXPECT_EQ(box.MAILBOXQ.size(), 2u);

    // The selected mail gone: nothing moves, the marked one neither.
    click(2, Qt::NoModifier);
    click(1, Qt::ControlModifier);
    removeMail(oids[2]);
    pickDrafts();
    window->press(QStringLiteral("BTNMOVE"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Unable to read email record.|")))
        << messages.last().text.toStdString();
    box.LOADFOLDER(box.DRAFTS_FNO);
    // Still the two from the first move: the selected mail is read before any marked one is moved,
    // so the failure leaves Mail 5 where it was.
    EXPECT_EQ(box.MAILBOXQ.size(), 2u);
    window->close();
}

// The attachments of a mail the user sent are only listed: the window gets the mail's kind.
TEST_F(PersonalMailbox, TheAttachmentsOfASentMailAreOnlyListed)
{
    const QString oid = addMail(inbox(), QStringLiteral("Sent"), 80000, "R", "text");
    abc::FileManager &fm = mailstore::headerFile(ctx, mailstore::PersonalStore);
    auto &r = fm.rec<kmdata::KM_PMBOXM_Record>();
    fm.clearBuffer();
    r.OID = oid;
    // The record is fetched before it is changed, because update writes the whole buffer. Without
    // the fetch, the subject, the folder and the date would be overwritten with empty values.
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    // Type "3" is a mail the user wrote, against "1" for the received ones addMail makes. The
    // count in FILE_ATTACH belongs to the header; the attachment itself is the part of type "A"
    // stored below.
    r.TYPE1 = "3";
    r.FILE_ATTACH = 1;
    ASSERT_TRUE(fm.update().ok());
    abc::FileManager &pf = mailstore::partFile(ctx, mailstore::PersonalStore);
    auto &p = pf.rec<kmdata::KM_PMBOXF_Record>();
    pf.clearBuffer();
    p.OID = GV_CSYSTEM.GETOID(2);
    p.SOID = oid;
    p.TYPE1 = "A";
    p.FILE_ATTACH = "offer.pdf";
    p.FILE_BLOB = QByteArray("pdf");
    ASSERT_TRUE(pf.insert().ok());

    ui::ScriptedWindows windows;
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    // Both start at the value that would fail the test. If the attachment window never opens, the
    // script does not run and the checks below notice it.
    bool listed = false;
    bool saveShown = true;
    windows.on(QStringLiteral("ViewEmailAttachment"), [&](ui::WindowManager &w) {
        listed = w.isVisible(QStringLiteral("LIST1"));
        saveShown = w.isVisible(QStringLiteral("SAVE")) || w.isVisible(QStringLiteral("CALLLOOKUPWEB"));
        w.press(QStringLiteral("CLOSE"));
    });
    ASSERT_TRUE(window->press(QStringLiteral("BTNATTACH")));
    EXPECT_EQ(windows.opened(), QStringList { "ViewEmailAttachment" });
    EXPECT_TRUE(listed);
    EXPECT_FALSE(saveShown);
    window->close();
}

// A folder's place as plain values. LVL is the level it stands in and NEXTLVL the level its own
// sub-folders get, so a child is made by passing the parent's next as its level.
struct FolderRow {
    QString level;
    QString next;
    std::int32_t type = 0;
    bool found = false;
};

// Copies the fields out because the table's record buffer is used again by the next fetch; two
// folders could not be compared through it. A missing folder gives a row with found false, which
// differs from a stored folder with blank levels.
FolderRow folderRow(abc::Context &ctx, std::int32_t number)
{
    abc::FileManager &fd = kmdata::Access_KM_PMBOXD(ctx);
    auto &d = fd.rec<kmdata::KM_PMBOXD_Record>();
    fd.clearBuffer();
    d.FOLDER_NO = number;
    if (!fd.fetch("PK_FOLDER_NO").ok())
        return {};
    return { d.LVL.str().trimmed(), d.NEXTLVL.str().trimmed(), d.TYPE1, true };
}

TEST_F(PersonalMailbox, FolderDeleteMovesItsTreeIntoDeletedItemsThenDeletesItAMailAtATime)
{
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    // The top folder stands in level "1" with type 0. Its sub-folder takes the level from the
    // stored NEXTLVL and has type 21, so the parent must be stored before the child can be placed.
    const std::int32_t top = pmb::newFolder(ctx, QStringLiteral("1"), 0, QStringLiteral("Projects"));
    ASSERT_GT(top, 0);
    const std::int32_t sub = pmb::newFolder(ctx, folderRow(ctx, top).next, 21, QStringLiteral("Old"));
    ASSERT_GT(sub, 0);
    EXPECT_EQ(folderRow(ctx, sub).type, 21);
    const QString topMail = addMail(top, QStringLiteral("a"), 80000, "R", "a");
    const QString subMail = addMail(sub, QStringLiteral("b"), 80000, "R", "b");
    // On the server the files the mails attach by their paths are kept with them.
    const std::unique_ptr<kmdata::SharedFiles> kept = mailstore::attachmentFiles(ctx, mailstore::PersonalStore);
    if (kept->inDatabase()) {
        for (const QString &oid : { topMail, subMail })
            ASSERT_TRUE(kept->put(oid, QStringLiteral("plan.txt"), "plan").ok());
    }

    // The first call only moves. The top folder gets the level of Deleted Items, its sub-folder
    // keeps hanging below it, and both become type 121, which marks folders inside Deleted Items.
    // The mails stay untouched.
    ASSERT_TRUE(pmb::deleteFolder(ctx, box, top).ok());
    EXPECT_EQ(folderRow(ctx, top).level, box.DELETEDITEMS_LVL.str().trimmed());
    EXPECT_EQ(folderRow(ctx, top).type, 121);
    EXPECT_EQ(folderRow(ctx, sub).type, 121);
    EXPECT_TRUE(mailstore::header(ctx, mailstore::PersonalStore, subMail).has_value());
    // A folder made inside Deleted Items is 121 from the start.
    EXPECT_EQ(folderRow(ctx, pmb::newFolder(ctx, folderRow(ctx, top).next, 121, QStringLiteral("x"))).type, 121);

    // Stopped half-way (the newest sub-folders first: "x", then "Old" with its mail, then before the
    // top folder's mail): what was deleted is gone whole, the rest is whole.
    int steps = 0;
    // The same call on a folder already in Deleted Items removes it step by step, asking the
    // callback as it goes. The fourth answer is an error, which ends the run and is returned.
    // Nothing already removed is brought back.
    const store::Error failed = pmb::deleteFolder(
        ctx, box, top, [&] { return ++steps == 4 ? store::Error::of(store::FileSystemError) : store::Error {}; });
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(folderRow(ctx, sub).found);
    EXPECT_FALSE(mailstore::header(ctx, mailstore::PersonalStore, subMail).has_value());
    EXPECT_TRUE(mailstore::parts(ctx, mailstore::PersonalStore, subMail, QString()).empty());
    EXPECT_FALSE(kept->exists(subMail, QStringLiteral("plan.txt")));
    // Where the attached files are not kept in the database none was stored above, so the file is
    // expected exactly when inDatabase is true. The mail's header and parts are expected in both
    // cases.
    EXPECT_EQ(kept->exists(topMail, QStringLiteral("plan.txt")), kept->inDatabase());
    EXPECT_TRUE(folderRow(ctx, top).found);
    EXPECT_TRUE(mailstore::header(ctx, mailstore::PersonalStore, topMail).has_value());
    EXPECT_FALSE(mailstore::parts(ctx, mailstore::PersonalStore, topMail, QString()).empty());

    // Without a callback the run goes to its end. It starts from the half-finished state, so a
    // stopped deletion can simply be asked for again.
    ASSERT_TRUE(pmb::deleteFolder(ctx, box, top).ok());
    EXPECT_FALSE(folderRow(ctx, top).found);
    EXPECT_FALSE(folderRow(ctx, sub).found);
    for (const QString &oid : { topMail, subMail }) {
        EXPECT_FALSE(mailstore::header(ctx, mailstore::PersonalStore, oid).has_value());
        EXPECT_TRUE(mailstore::parts(ctx, mailstore::PersonalStore, oid, QString()).empty());
        EXPECT_FALSE(kept->exists(oid, QStringLiteral("plan.txt")));
    }
    // Emptying a folder inside Deleted Items must stop at that folder; the system folder it hangs
    // under has to remain.
    EXPECT_TRUE(folderRow(ctx, box.DELETEDITEMS_FNO).found);
}

TEST_F(PersonalMailbox, TreeCommandsRefuseSystemFoldersKeepTheLevelLimitAndAddThroughTheForm)
{
    inbox();
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // Builds a chain four deep below the root, L1 to L4, by handing each parent's next level to
    // its child. It is stored before the window opens, so the tree shows it from the start.
    std::int32_t parent = pmb::newFolder(ctx, QStringLiteral("1"), 0, QStringLiteral("L1"));
    for (const char *name : { "L2", "L3", "L4" })
        parent = pmb::newFolder(ctx, folderRow(ctx, parent).next, 21, QString::fromLatin1(name));
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    auto *tree = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("MCRTREE")));
    QTreeWidgetItem *root = tree->topLevelItem(0);
    tree->setCurrentItem(root);
    EXPECT_FALSE(window->isEnabled(QStringLiteral("CHANGE")));
    EXPECT_FALSE(window->isEnabled(QStringLiteral("DELETE")));

    tree->setCurrentItem(root->child(0)); // Inbox-General
    // Unlike on the root, the buttons stay enabled on a system folder and the refusal comes as a
    // message. The test needs both cases, since a disabled button would give no message at all.
    window->press(QStringLiteral("CHANGE"));
    window->press(QStringLiteral("DELETE"));
    EXPECT_EQ(messages.texts(),
        (QStringList { "System folder. Cannot change record.", "System folder. Cannot delete folder." }));

    // The first six children are the system folders, so child 6 is L1, and three steps further
    // down is L4. L1 is a main folder and L2 to L4 are its three levels of sub-folders, so L4 can
    // take no more.
    QTreeWidgetItem *deepest = root->child(6)->child(0)->child(0)->child(0);
    ASSERT_EQ(deepest->text(0), QStringLiteral("L4"));
    tree->setCurrentItem(deepest);
    window->press(QStringLiteral("INSERT"));
    EXPECT_EQ(messages.last().text, QStringLiteral("Unable to create new folder. Maximum 3 level of sub-folders. "));
    // No form was opened, so the limit is checked before the user is asked for a name.
    EXPECT_TRUE(windows.opened().isEmpty());

    tree->setCurrentItem(deepest->parent());
    windows.on(QStringLiteral("PersonalMailBoxUpdateLevel3"), [](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), QStringLiteral("Adding a Mailbox Folder Record"));
        form.setFieldText(QStringLiteral("A_KMMBOXD3:FOLDER_NAME"), QStringLiteral("Fresh"));
        form.press(QStringLiteral("OK"));
    });
    // One level higher there is still room: a folder below L3 becomes a third-level sub-folder,
    // and the form for level 3 opens. Once it is saved, the tree stands on the new line and not on
    // the parent.
    window->press(QStringLiteral("INSERT"));
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Fresh"));
    EXPECT_EQ(tree->currentItem()->parent()->text(0), QStringLiteral("L3"));
    window->close();
}

QStringList childNames(QTreeWidgetItem *line)
{
    QStringList out;
    for (int i = 0; i < line->childCount(); ++i)
        out << line->child(i)->text(0);
    return out;
}

TEST_F(PersonalMailbox, TreeListsNamesCaseBlindAndOpensWhatTheUserOpenedUntilTheRootIsContracted)
{
    inbox();
    std::int32_t apple = 0;
    // Stored neither in the order expected nor already sorted. The variable ends up holding the
    // number of the last one made, which is apple.
    for (const char *name : { "cherry", "Banana", "apple" })
        apple = pmb::newFolder(ctx, QStringLiteral("1"), 0, QString::fromLatin1(name));
    const std::int32_t sub = pmb::newFolder(ctx, folderRow(ctx, apple).next, 21, QStringLiteral("Sub"));
    pmb::newFolder(ctx, folderRow(ctx, sub).next, 21, QStringLiteral("Deep"));
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    auto *tree = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("MCRTREE")));
    auto *folders = tree->findChild<pmb::FolderTree *>();
    ASSERT_TRUE(folders);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    // The system folders come first in their fixed order and are skipped here. Sorted by character
    // code Banana would stand ahead of apple, so the expected order holds only when case is
    // ignored.
    EXPECT_EQ(childNames(root).mid(6), (QStringList { "apple", "Banana", "cherry" }));
    // Lines are asked for by folder number. After a refresh the test looks them up again instead
    // of keeping a pointer, as a refresh may make the items new.
    QTreeWidgetItem *appleLine = folders->item(apple);
    EXPECT_FALSE(appleLine->isExpanded());

    tree->setCurrentItem(appleLine);
    // On a folder's line the plus key opens that line alone: apple opens and Sub below it stays
    // closed. On the root, further down, the same key opens the whole tree.
    QTest::keyClick(tree, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_TRUE(folders->isExpanded(apple));
    EXPECT_FALSE(folders->isExpanded(sub));
    folders->choose(3); // Refresh Tree keeps what was opened
    EXPECT_TRUE(folders->item(apple)->isExpanded());
    QTest::keyClick(tree, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_FALSE(folders->item(apple)->isExpanded());

    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Plus, Qt::KeypadModifier); // the root opens everything
    EXPECT_TRUE(folders->item(apple)->isExpanded());
    EXPECT_TRUE(folders->item(sub)->isExpanded());
    folders->choose(3);
    EXPECT_TRUE(folders->item(sub)->isExpanded());
    tree->setCurrentItem(tree->topLevelItem(0));
    // After this not just the lines are closed, the record of what was opened is empty too, so a
    // later refresh brings nothing back. The root itself stays open, or the folders could no
    // longer be reached.
    folders->choose(2); // Contract Level on the root forgets them all
    EXPECT_FALSE(folders->isExpanded(apple));
    EXPECT_FALSE(folders->isExpanded(sub));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(folders->item(apple)->isExpanded());

    // Closing the root with the mouse does the same.
    tree->setCurrentItem(tree->topLevelItem(0));
    folders->choose(1);
    EXPECT_TRUE(folders->item(sub)->isExpanded());
    tree->collapseItem(tree->topLevelItem(0));
    // The root is opened again after the collapse. Pending events are run first so that the checks
    // see the state after that work and not the one in between.
    QCoreApplication::processEvents();
    EXPECT_FALSE(folders->isExpanded(sub));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    window->close();
}

TEST_F(PersonalMailbox, TreeKeysAndMenuPressTheFolderButtonsOnlyWhileEnabled)
{
    inbox();
    const std::int32_t top = pmb::newFolder(ctx, QStringLiteral("1"), 0, QStringLiteral("Top"));
    const std::int32_t sub = pmb::newFolder(ctx, folderRow(ctx, top).next, 21, QStringLiteral("Sub"));
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    auto *tree = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("MCRTREE")));
    auto *folders = tree->findChild<pmb::FolderTree *>();
    ASSERT_TRUE(folders);
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();

    // Four ways to reach the same three buttons. The enumerator picks what the switch below does,
    // and the field named what is read as a key or as a menu item depending on it; for Ctrl+Enter
    // and the double click it is unused.
    enum Act { Key, CtrlEnter, DoubleClick, Menu };
    struct Case {
        std::int32_t folder; // 0 the root
        Act act;
        int what; // the key or the menu item
        const char *opens; // the form that opens, "" none
        const char *message; // the box shown, "" none
    };
    // The number in a form's name is the depth of the folder it edits or adds: changing top opens
    // level 0, changing sub or adding below top level 1, and adding below sub level 2. On the root
    // only adding does something, since its other buttons are disabled.
    const Case cases[] = {
        { 0, Key, Qt::Key_Insert, "PersonalMailBoxUpdateLevel0", "" },
        { 0, Key, Qt::Key_Delete, "", "" },
        { 0, CtrlEnter, 0, "", "" },
        { 0, Menu, 5, "", "" },
        { top, CtrlEnter, 0, "PersonalMailBoxUpdateLevel0", "" },
        { sub, DoubleClick, 0, "PersonalMailBoxUpdateLevel1", "" },
        { sub, Key, Qt::Key_Insert, "PersonalMailBoxUpdateLevel2", "" },
        { top, Menu, 4, "PersonalMailBoxUpdateLevel1", "" },
        { box.INBOX_FNO, Key, Qt::Key_Delete, "", "System folder. Cannot delete folder." },
        { box.OUTBOX_FNO, Menu, 5, "", "System folder. Cannot change record." },
        { box.DRAFTS_FNO, Menu, 6, "", "System folder. Cannot delete folder." },
    };
    for (const Case &c : cases) {
        // Made new for each case, so the list of opened forms starts empty. The message list
        // belongs to the fixture and is cleared by hand for the same reason.
        ui::ScriptedWindows windows; // any form that opens is cancelled
        messages.clear();
        // Looked up within the loop, since a command of an earlier case may have rebuilt the tree
        // and left an old pointer useless.
        QTreeWidgetItem *line = c.folder ? folders->item(c.folder) : tree->topLevelItem(0);
        tree->setCurrentItem(line);
        switch (c.act) {
        case Key:
            QTest::keyClick(tree, Qt::Key(c.what));
            break;
        case CtrlEnter:
            QTest::keyClick(tree, Qt::Key_Return, Qt::ControlModifier);
            break;
        case DoubleClick:
            Q_EMIT tree->itemDoubleClicked(line, 0);
            break;
        case Menu:
            folders->choose(c.what);
            break;
        }
        const QString where = QStringLiteral("folder %1 act %2 %3").arg(c.folder).arg(int(c.act)).arg(c.what);
        EXPECT_EQ(windows.opened().join(u',').toStdString(), c.opens) << qPrintable(where);
        EXPECT_EQ(messages.texts().join(u',').toStdString(), c.message) << qPrintable(where);
    }

    tree->setCurrentItem(tree->topLevelItem(0));
    // A "~" in front marks an entry as disabled, and the separators "-" are not counted: Expand is
    // 1, Contract 2, Refresh 3, New Folder 4, Rename 5 and Delete 6, the numbers passed to choose.
    // The root disables the last two, an ordinary folder none.
    EXPECT_EQ(folders->popupText(), QStringLiteral("E&xpand Level|Con&tract Level|-|&Refresh Tree|-|New Folder|~&Rename|~&Delete"));
    tree->setCurrentItem(folders->item(top));
    EXPECT_EQ(folders->popupText(), QStringLiteral("E&xpand Level|Con&tract Level|-|&Refresh Tree|-|New Folder|&Rename|&Delete"));
    window->close();

    // The picker's menu only opens and closes lines; its keys press nothing.
    std::int32_t number = 0;
    QString name;
    ui::ScriptedWindows pickers;
    pickers.on(QStringLiteral("PMB_SelectFolder"), [&](ui::WindowManager &picker) {
        auto *pickTree = qobject_cast<QTreeWidget *>(picker.control(QStringLiteral("MCRTREE")));
        auto *pickFolders = pickTree->findChild<pmb::FolderTree *>();
        ASSERT_TRUE(pickFolders);
        EXPECT_EQ(pickFolders->popupText(), QStringLiteral("E&xpand Level|Con&tract Level|-|&Refresh Tree"));
        pickTree->setCurrentItem(pickFolders->item(top));
        QTest::keyClick(pickTree, Qt::Key_Plus, Qt::KeypadModifier);
        EXPECT_TRUE(pickFolders->item(top)->isExpanded());
        // In the picker this key has no button to press, so the script can go on to choose sub,
        // and the picker still ends with 0 and that folder.
        QTest::keyClick(pickTree, Qt::Key_Insert);
        pickTree->setCurrentItem(pickFolders->item(sub));
        picker.press(QStringLiteral("BTNSELECT"));
    });
    ui::WindowContext pickContext;
    EXPECT_EQ(PMB_SelectFolder(pickContext, box, number, name), 0);
    EXPECT_EQ(number, sub);
    EXPECT_EQ(name, QStringLiteral("Sub"));
}

TEST_F(PersonalMailbox, SearchMatchesEachFieldByTypeAndNeverInsideHtmlTags)
{
    const std::int32_t folder = inbox();
    const QString plain = addMail(folder, QStringLiteral("Budget review"), 80000, "R", "numbers attached");
    const QString html = addMail(folder, QStringLiteral("Newsletter"), 80001, "R", "unused");
    {
        // Gives the second mail an HTML part next to its text part. The word "budget" stands there
        // only in a class attribute, so a search that looked at the raw markup would find this
        // mail wrongly.
        abc::FileManager &pf = mailstore::partFile(ctx, mailstore::PersonalStore);
        auto &p = pf.rec<kmdata::KM_PMBOXF_Record>();
        pf.clearBuffer();
        p.OID = GV_CSYSTEM.GETOID(2);
        p.SOID = html;
        p.TYPE1 = "H";
        p.FILE_BLOB = QByteArray("<html><body><table class=\"budget\"><td>Hello reader</td></table></body></html>");
        p.BLOB_SIZE = static_cast<std::uint32_t>(p.FILE_BLOB.size());
        ASSERT_TRUE(pf.insert().ok());
    }
    addMail(folder + 1, QStringLiteral("Budget elsewhere"), 80002, "R", "x");
    // Field 1 is the sender, 3 the subject and 4 the body. A folder of 0 searches across folders
    // and dates of 0 set no limit; with both dates 80001 the day itself counts, as the mail of
    // that day is found.
    struct Case {
        int field;
        pmb::MailSearch::Type type;
        const char *text;
        rt::Date from, to;
        std::int32_t folder;
        QStringList oids;
    } cases[] = {
        { 3, pmb::MailSearch::Contains, "budget", 0, 0, folder, { plain } },
        { 3, pmb::MailSearch::Contains, "budget", 0, 0, 0, { plain, QString() } },
        { 3, pmb::MailSearch::StartsWith, "news", 0, 0, 0, { html } },
        { 3, pmb::MailSearch::EndsWith, "review", 0, 0, 0, { plain } },
        { 3, pmb::MailSearch::EndsWith, "a much longer text than any subject", 0, 0, 0, {} },
        { 1, pmb::MailSearch::Contains, "ann@a.test", 80001, 80001, 0, { html } },
        { 4, pmb::MailSearch::Contains, "hello reader", 0, 0, 0, { html } },
        { 4, pmb::MailSearch::Contains, "budget", 0, 0, 0, {} }, // only inside a tag
        { 4, pmb::MailSearch::Contains, "numbers", 0, 0, 0, { plain } },
    };
    for (const Case &c : cases) {
        pmb::MailSearch scan(ctx);
        bool fields[5] = {};
        fields[c.field] = true;
        scan.start(fields, c.type, QString::fromLatin1(c.text), c.from, c.to, c.folder);
        while (scan.step())
            ;
        QStringList found;
        // A mail the case does not name is noted as an empty string. That is how the second case
        // expects the mail in the other folder, whose OID was not kept: it counts towards the size
        // and is skipped in the comparison by OID.
        for (const auto &r : scan.rows())
            found << (c.oids.contains(r.oid) ? r.oid : QString());
        EXPECT_EQ(found.size(), c.oids.size()) << c.text;
        for (const QString &oid : c.oids)
            if (!oid.isEmpty()) {
                EXPECT_TRUE(found.contains(oid)) << c.text;
            }
    }
}

TEST_F(PersonalMailbox, SearchFindsBodiesByTheirTextInUpperCaseOverManyBatches)
{
    const std::int32_t folder = inbox();
    // Many mails, so that bodies are read ahead over several batches; the few to find hold the
    // text only in another case, through a case mapping that changes its length, or past a cut.
    for (int i = 0; i < 300; ++i)
        addMail(folder, QStringLiteral("Mail %1").arg(i), 80000 + i % 7, "R", "ordinary words");
    // In upper case this text becomes "BAHNHOFSTRASSE 5", one letter longer than it was stored. A
    // comparison letter by letter would miss it.
    const QString strasse = addMail(folder, QStringLiteral("A"), 80001, "R", "Bahnhofstraße 5");
    const QString eclair = addMail(folder, QStringLiteral("B"), 80002, "R", "un ÉCLAIR au café");
    const QString cut = addMail(folder, QStringLiteral("C"), 80003, "R", "abc strasse");
    {
        // Only its first three bytes count.
        abc::FileManager &pf = mailstore::partFile(ctx, mailstore::PersonalStore);
        auto &p = pf.rec<kmdata::KM_PMBOXF_Record>();
        pf.clearBuffer();
        p.SOID = cut;
        p.TYPE1 = "T";
        // The part is found through the mail's OID and the part type, both set in the cleared
        // buffer first. Only BLOB_SIZE is then changed; the stored bytes stay longer than the size
        // says.
        ASSERT_TRUE(pf.fetch("DK_SOID").ok());
        p.BLOB_SIZE = 3;
        ASSERT_TRUE(pf.update().ok());
    }
    const struct {
        const char *text;
        QStringList oids;
    } cases[] = { { "STRASSE", { strasse } }, { "éclair", { eclair } }, { "Café", { eclair } }, { "ABC", { cut } },
        { "ordinary", {} } };
    // With the size at 3 the cut mail's body counts as "abc": the search for "ABC" finds it and
    // the one for "STRASSE" does not, though the word is still in the stored bytes.
    for (const auto &c : cases) {
        pmb::MailSearch scan(ctx);
        bool fields[5] = {};
        fields[4] = true;
        scan.start(fields, pmb::MailSearch::Contains, QString::fromUtf8(c.text), 0, 0, 0);
        while (scan.step())
            ;
        // The 300 ordinary mails and the 3 special ones: read counts the mails looked at, whether
        // they were hits or not, so it is the same for each text searched.
        EXPECT_EQ(scan.read(), 303) << c.text;
        QStringList found;
        for (const auto &r : scan.rows())
            found << r.oid;
        if (c.oids.isEmpty())
            EXPECT_EQ(found.size(), 300) << c.text;
        else
            EXPECT_EQ(found, c.oids) << c.text;
    }
}

// The mails are read in their stored order, the hits listed in the folder key's (folder, date,
// time, then as stored), each step's new rows placed where they belong; a mail stored after the
// search started is searched too.
TEST_F(PersonalMailbox, SearchListsHitsInTheFolderKeysOrderWhateverOrderTheyWereStoredIn)
{
    const std::int32_t folder = inbox();
    const auto fill = [&](int n) {
        for (int i = 0; i < n; ++i)
            addMail(folder, QStringLiteral("Mail %1").arg(i), 80000, "R", "ordinary words");
    };
    // Stored first and with the earliest date, yet expected last, because the folder comes before
    // the date in the key and this mail lies in the folder with the higher number.
    const QString x = addMail(folder + 1, QStringLiteral("Hit x"), 79000, "R", "words");
    fill(45);
    const QString b = addMail(folder, QStringLiteral("Hit b"), 80002, "R", "a hit in the body");
    fill(45);
    const QString a = addMail(folder, QStringLiteral("Hit a"), 80001, "R", "words");
    const QString c = addMail(folder, QStringLiteral("Hit c"), 80001, "R", "words");
    pmb::MailSearch scan(ctx);
    const bool fields[5] = { false, false, false, true, true };
    scan.start(fields, pmb::MailSearch::Contains, QStringLiteral("hit"), 0, 0, 0);
    QStringList shown; // as the window's list puts each step's rows in
    // Replays what the window's list does with the positions of the new rows. Inserting them one
    // by one is right only if the positions refer to the finished list and come in ascending
    // order, so that the rows ahead of each are already in place.
    const auto take = [&] {
        for (const std::size_t at : scan.takeAdded())
            shown.insert(qsizetype(at), scan.rows()[at].oid + u' ' + scan.rows()[at].field);
    };
    ASSERT_TRUE(scan.step());
    take();
    // Stored between two steps of a running search. It is found through its body, "one more hit",
    // since its subject does not hold the text.
    const QString late = addMail(folder, QStringLiteral("Late"), 80003, "R", "one more hit");
    while (scan.step())
        take();
    // The step that returns false may still have added rows, and the loop above does not take them
    // after it.
    take();
    // Mails a and c share date and time and keep their stored order. Mail b matches in both fields
    // searched and gets two rows, the subject ahead of the message.
    const QStringList expected { a + u" Subject", c + u" Subject", b + u" Subject", b + u" Message",
        late + u" Message", x + u" Subject" };
    QStringList found;
    for (const auto &r : scan.rows())
        found << r.oid + u' ' + r.field;
    EXPECT_EQ(found, expected);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(scan.rows().front().fromTo, QStringLiteral("From: ann@a.test")); // read for the hit
}

// The search asks the store which bodies of a slice hold the text, where they are stored; on a
// server too, where a body is bytes, rather than reading each body.
TEST_F(PersonalMailbox, TheStoreTellsWhichStoredBodiesHoldATextOnEitherEngine)
{
    const std::int32_t folder = inbox();
    const QString hit = addMail(folder, QStringLiteral("A"), 80000, "R", "Bahnhofstraße 5");
    const QString miss = addMail(folder, QStringLiteral("B"), 80000, "R", "ordinary words");
    abc::FileManager &pf = mailstore::partFile(ctx, mailstore::PersonalStore);
    const int soid = pf.columnOf("SOID");
    // The text is matched without regard to case and by its upper-case form, so "STRASSE" meets
    // the stored "ß". Only the SOID column is asked for, which keeps the bodies themselves out of
    // the answer.
    std::vector<store::SliceRow> found;
    ASSERT_TRUE(pf.table()
                    ->matchingInMeeting(pf.info().keyIndex("DK_SOID"), soid, { hit, miss },
                        store::Condition::match(
                            store::Condition::Kind::Contains, pf.columnOf("FILE_BLOB"), QStringLiteral("STRASSE"), false),
                        { soid }, found)
                    .ok());
    ASSERT_EQ(found.size(), 1u);
    // The values are placed by column number, not by their position in the list of columns asked
    // for, hence the index soid although one column was requested.
    EXPECT_EQ(store::asText(found[0].values[std::size_t(soid)]), hit);
}

TEST_F(PersonalMailbox, SearchWindowChecksItsInputAndScansInBatches)
{
    const std::int32_t folder = inbox();
    for (int i = 0; i < 100; ++i)
        addMail(folder, QStringLiteral("Mail %1").arg(i), 80000 + i, "R", "body");
    ui::WindowContext context;
    auto window = makePMB_Search(context);
    ASSERT_TRUE(window->open());
    EXPECT_EQ(window->title(), QStringLiteral("Search for Personal Mailbox Email Messages"));
    // Nothing is filled in or ticked yet, but only the first check speaks: the empty text is
    // reported, and the missing field comes up at the second press, once there is a text.
    window->press(QStringLiteral("START"));
    window->setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("mail 9"));
    window->press(QStringLiteral("START"));
    EXPECT_EQ(messages.texts(), (QStringList { "Search text is blank.", "No search field selected." }));
    qobject_cast<QAbstractButton *>(window->control(QStringLiteral("FLD_3")))->setChecked(true);
    messages.clear();
    window->press(QStringLiteral("START"));
    // The press only starts the search; the batches run from the event loop afterwards. Right
    // after it STOP is therefore visible and the buttons for a found mail are still off.
    EXPECT_TRUE(window->isVisible(QStringLiteral("STOP")));
    EXPECT_FALSE(window->isEnabled(QStringLiteral("VIEWEMAIL")));
    // START showing again is the sign that the search has ended. Waiting with qWait keeps the
    // event loop running, without which the scan would not move on; the loop gives up after about
    // 4 seconds.
    for (int i = 0; i < 200 && !window->isVisible(QStringLiteral("START")); ++i)
        QTest::qWait(20);
    // Among Mail 0 to Mail 99 the text "mail 9" fits Mail 9 and Mail 90 to 99, which makes 11.
    EXPECT_EQ(window->fieldText(QStringLiteral("RECNO")), QStringLiteral("11"));
    EXPECT_EQ(messages.last().text, QStringLiteral("Records found: 11"));
    window->close();
}

// Each hit names the field it matched in, and who the mail came from or, for one the user wrote,
// whom it went to.
TEST_F(PersonalMailbox, SearchListNamesTheMatchedFieldAndTheSenderOrRecipients)
{
    const std::int32_t folder = inbox();
    addMail(folder, QStringLiteral("Hit received"), 80000, "R", "body");
    const QString written = addMail(folder, QStringLiteral("Hit written"), 80001, "R", "body");
    abc::FileManager &fm = mailstore::headerFile(ctx, mailstore::PersonalStore);
    auto &r = fm.rec<kmdata::KM_PMBOXM_Record>();
    fm.clearBuffer();
    r.OID = written;
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    // Turns the second mail into one the user wrote. For this type the list must take TO_LIST with
    // "To:" in front, although MAIL_FROM is still filled.
    r.TYPE1 = "3";
    r.TO_LIST = QStringLiteral("bob@b.test");
    ASSERT_TRUE(fm.update().ok());

    ui::WindowContext context;
    auto window = makePMB_Search(context);
    ASSERT_TRUE(window->open());
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LIST1")));
    ASSERT_NE(list, nullptr);
    QStringList headings;
    for (int c = 0; c < list->columnCount(); ++c)
        headings << list->headerItem()->text(c);
    EXPECT_EQ(headings, (QStringList { "Date", "Time", "Matched", "From / To", "Subject" }));

    window->setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("hit"));
    qobject_cast<QAbstractButton *>(window->control(QStringLiteral("FLD_3")))->setChecked(true);
    window->press(QStringLiteral("START"));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(QStringLiteral("START")), 10000);
    EXPECT_EQ(column(list, 2), (QStringList { "Subject", "Subject" }));
    EXPECT_EQ(column(list, 3), (QStringList { "From: ann@a.test", "To: bob@b.test" }));
    EXPECT_EQ(column(list, 4), (QStringList { "Hit received", "Hit written" }));
    window->close();
}

TEST_F(PersonalMailbox, ArrivingAndSentMailsChangeTheListWithoutMarkingAnotherRead)
{
    const std::int32_t folder = inbox();
    addMail(folder, QStringLiteral("Shown"), 80000, "R", "shown");
    const QString other = addMail(folder, QStringLiteral("Unread"), 80001, "U", "unread");
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    ASSERT_TRUE(window->open());
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    // Dated before the two others, so it has to go in above the selected line. Every row below it
    // moves down by one, and a selection kept by row number would land on another mail and mark it
    // read.
    const QString arrived = addMail(folder, QStringLiteral("Arrived"), 70000, "U", "new");
    // Tells the open window of the new mail by posting its OID to the window's thread. The post
    // returns at once, so the loop below waits until the line has appeared or half a second has
    // passed.
    ui::WindowContext::post(context.threadNo(), 1152, arrived);
    for (int i = 0; i < 50 && list->topLevelItemCount() < 3; ++i)
        QTest::qWait(10);
    EXPECT_EQ(column(list, 3), (QStringList { "Arrived", "Shown", "Unread" }));
    EXPECT_EQ(list->currentItem()->text(3), QStringLiteral("Shown"));
    EXPECT_EQ(flagOf(arrived), QStringLiteral("U"));
    EXPECT_EQ(flagOf(other), QStringLiteral("U"));
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL_UNREAD")), QStringLiteral("2"));
    window->close();
}

// Thirty mails of a folder with equal values in every sort column (the subjects equal but for
// case), each at its own date and time, and three of another folder that no read may show.
class PersonalMailboxPages : public PersonalMailbox
{
protected:
    // Returns records without storing them, so they can be written either through the file manager
    // or into a table built by hand. Each call makes new OIDs, so two calls do not give the same
    // mails.
    std::vector<kmdata::KM_PMBOXM_Record> mails(std::int32_t folder, std::int32_t elsewhere)
    {
        const char *words[] = { "alpha", "Beta", "gamma", "beta", "Delta", "epsilon", "Zeta" };
        const char *senders[]
            = { "\"Cleo\" <c@x.test>", "\"ann\" <a@x.test>", "\"Bob\" <b@x.test>", "\"ANN\" <a@x.test>" };
        const char *accounts[] = { "work", "Home", "home", "", "Work" };
        std::vector<kmdata::KM_PMBOXM_Record> out(33);
        for (int i = 0; i < 33; ++i) {
            kmdata::KM_PMBOXM_Record &r = out[std::size_t(i)];
            r.OID = GV_CSYSTEM.GETOID(2);
            r.TYPE1 = "1";
            r.MAIL_FROM = QString::fromLatin1(senders[i % 4]);
            r.SUBJ = QString::fromLatin1(words[i % 7]);
            r.ACCOUNT = QString::fromLatin1(accounts[i % 5]);
            // The date repeats every 11 mails and the time every 17, so a pair would return only
            // after 187. Mails 0 and 11 share the date 80000 but have the times 100000 and 107000.
            // This leaves no tie undecided when the other columns are equal.
            r.REC_DATE = 80000 + (i * 7) % 11;
            r.REC_TIME = 100000 + (i * 13) % 17 * 1000;
            r.MSG_BYTES = 500 + (i % 6) * 1000;
            // Mails 0, 4, 8 and so on to 28 are unread, eight in the main folder. Mail 32 is
            // unread too but lies elsewhere and must not be counted.
            r.FLAG1 = i % 4 == 0 ? "U" : "R";
            r.FOLDER_LOC = i < 30 ? folder : elsewhere;
        }
        return out;
    }

    // Stores headers without parts, which is enough for listing and sorting; the mails have no
    // text to preview.
    void addMails(std::int32_t folder, std::int32_t elsewhere)
    {
        abc::FileManager &fm = mailstore::headerFile(ctx, mailstore::PersonalStore);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        for (const kmdata::KM_PMBOXM_Record &r : mails(folder, elsewhere)) {
            fm.rec<kmdata::KM_PMBOXM_Record>() = r;
            ASSERT_TRUE(fm.insert().ok());
        }
    }

    // The folder as `read` gives it in pages of 7 from its start in direction `way`, in the
    // read's own order whichever way it went.
    static std::vector<Entry> pages(CPERSONALMAILBOX &box, ui::RowSource &rows,
        const CPERSONALMAILBOX::FolderRead &read, ui::RowSource::Direction way, std::int32_t folder)
    {
        std::vector<Entry> paged;
        std::optional<QVariantList> from;
        std::vector<ui::SourceRow> page;
        // Each page continues behind the key of the last row of the one before; the fourth
        // argument is true only for the first. Thirty mails come as four pages of 7 and one of 2,
        // and a short page ends the loop. The limit of 40 stops a read that keeps returning the
        // same rows.
        do {
            page = rows.fetch(read.query, from, way, !from, 7);
            for (const ui::SourceRow &r : page)
                paged.push_back(box.entryOf(rows, r, folder));
            if (!page.empty())
                from = page.back().key;
        } while (page.size() == 7 && paged.size() < 40);
        if (way != read.direction)
            std::reverse(paged.begin(), paged.end());
        return paged;
    }

    // The folder as the window sorts it whole, one text per mail.
    std::vector<Entry> sorted(CPERSONALMAILBOX &box, std::int32_t folder, pmb::SortState state)
    {
        // Loads the folder afresh and leaves the sorted list in box.MAILBOXQ as well as returning
        // it, which callers use to read it a second time.
        box.LOADFOLDER(folder);
        pmb::sortList(box, 0, state);
        return box.MAILBOXQ;
    }

    // The OID is part of the text, so mails with equal subjects must also stand in the same order
    // to compare equal. The style at the end brings in the read state.
    static std::string texts(const std::vector<Entry> &list)
    {
        QStringList out;
        for (const Entry &e : list)
            out << e.OID.str() + u'|' + e.FROM.str() + u'|' + e.SUBJ.str() + u'|' + e.ACCOUNT.str() + u'|'
                    + QString::number(e.MSG_BYTES) + u'|' + QString::number(e.STYLESUBJ);
        return out.join(u'\n').toStdString();
    }
};


// Pages of 7 read by key, forward from the top and backward from the end across their ends, give
// the whole folder as the window sorts it, by every column in both directions.
TEST_F(PersonalMailboxPages, FolderPagesByKeyGiveTheWholeFolderSortedByEachColumn)
{
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    addMails(box.INBOX_FNO, box.DRAFTS_FNO);
    ui::TableRows rows(kmdata::Relate_KM_PMBOXM(ctx));
    ASSERT_TRUE(rows.openResult().ok());
    for (int column = 1; column <= 6; ++column)
        for (const char16_t direction : { u'A', u'D' }) {
            // The call inside the check also does the work: it fills box.MAILBOXQ, which the next
            // line turns into the text to compare with. The size shows that the mails of the other
            // folder stayed out.
            ASSERT_EQ(sorted(box, box.INBOX_FNO, { column, QChar(direction) }).size(), 30u);
            const std::string whole = texts(box.MAILBOXQ);
            // Chooses the key and the direction for a sort column. A key of 0 or more means the
            // table can deliver this order itself, without the folder being read whole and sorted
            // in memory.
            const CPERSONALMAILBOX::FolderRead read = box.folderRead(rows, box.INBOX_FNO, column, direction == u'D');
            ASSERT_GE(read.query.key, 0);
            const ui::RowSource::Direction back
                = read.direction == ui::RowSource::Forward ? ui::RowSource::Backward : ui::RowSource::Forward;
            // The second way starts at the far end and reads towards the start; pages then turns
            // the result round, so both ways must give the same text. This is what scrolling
            // upwards relies on.
            for (const ui::RowSource::Direction way : { read.direction, back })
                EXPECT_EQ(texts(pages(box, rows, read, way, box.INBOX_FNO)), whole)
                    << column << char(direction) << (way == back ? " back" : "");
        }
}

// The folder view holds a page at first and reads the next as its last line is reached; a sort
// change reads the folder again from its top in the new order; the counts are the folder's.
TEST_F(PersonalMailboxPages, TheFolderViewReadsAPageAtATimeInTheOrderOfItsSortColumn)
{
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    addMails(box.INBOX_FNO, box.DRAFTS_FNO);
    const auto subjects = [](const std::vector<Entry> &list, int n) {
        QStringList out;
        for (int i = 0; i < n && i < int(list.size()); ++i)
            out << list[std::size_t(i)].SUBJ.str().trimmed();
        return out.join(u',').toStdString();
    };

    ui::WindowContext context;
    auto window = makePersonalMailBoxPaged(context, 7);
    ASSERT_TRUE(window->open());
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    ASSERT_TRUE(list);
    const auto shown = [&] { return column(list, 3).join(u',').toStdString(); };
    EXPECT_EQ(shown(), subjects(sorted(box, box.INBOX_FNO, { 1, u'A' }), 7));
    // Eight of the thirty are unread; the first, shown, is read now.
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL")), QStringLiteral("30"));
    // The first line by date and time is mail 0, with the date 80000 and the time 100000. It is
    // one of the unread ones, so showing it takes the count from 8 to 7.
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL_UNREAD")), QStringLiteral("7"));

    // Selecting the last line makes the next page load, which gives a new last line. From 7 lines
    // it takes four rounds to reach 30; the further ones change nothing.
    const auto reachTheEnd = [&] {
        for (int i = 0; i < 10 && list->topLevelItemCount() > 0; ++i)
            list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
    };
    // Clicks the middle of a heading with Alt held, which is the click that sorts. The section
    // counts from 0, so section 3 is sort column 4, the subject.
    const auto altClick = [&](int section) {
        QHeaderView *header = list->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::AltModifier,
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
    };
    // Index 6 is the last line of the first page, and reaching it adds one page of 7 and no more.
    list->setCurrentItem(list->topLevelItem(6));
    EXPECT_EQ(list->topLevelItemCount(), 14);
    reachTheEnd();
    EXPECT_EQ(shown(), subjects(sorted(box, box.INBOX_FNO, { 1, u'A' }), 30));

    altClick(3);
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("Subject  [A-Z]"));
    EXPECT_EQ(shown(), subjects(sorted(box, box.INBOX_FNO, { 4, u'A' }), 7));
    altClick(3);
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("Subject  [Z-A]"));
    // The direction changed while only part of the folder was loaded. Turning round the lines at
    // hand would show the wrong mails, so the list goes back to one page, read from the other end
    // of the order.
    EXPECT_EQ(list->topLevelItemCount(), 7);
    reachTheEnd();
    EXPECT_EQ(shown(), subjects(sorted(box, box.INBOX_FNO, { 4, u'D' }), 30));
    altClick(5);
    reachTheEnd();
    EXPECT_EQ(shown(), subjects(sorted(box, box.INBOX_FNO, { 6, u'A' }), 30));
    // The total is still the folder's own count and does not depend on how many pages the list has
    // loaded.
    EXPECT_EQ(window->fieldText(QStringLiteral("TOT_MAIL")), QStringLiteral("30"));
    window->close();
}

// A mailbox an earlier version made (its table without the folder view's keys, and on the server
// without the sort keys of the texts they order by) is rebuilt as this version opens it, and its
// folder pages in subject order either way as the window sorts it whole.
TEST_F(PersonalMailboxPages, AMailboxMadeBeforeTheFolderViewsKeysOpensAndPagesInSubjectOrder)
{
    CPERSONALMAILBOX box(ctx);
    box.INIT(GV_CSYSTEM);
    box.INITFOLDERS();
    const abc::TableInfo &info = kmdata::KM_PMBOXM::info();
    store::TableDef earlier = info.store;
    // The definition is copied and its list of keys cut off behind DK_MSG_ID, so the table is
    // created without the keys that follow. The index counts from 0, hence the 1 added to make it
    // a count.
    earlier.keyCount = info.keyIndex("DK_MSG_ID") + 1; // the keys it had then
    {
        // The session and the table live only in this block. They are closed at its end, before
        // the table is opened below under the full definition and rebuilt.
        store::Session session;
        store::Table made(session, earlier);
        const QString path = kmdata::GV3_FP_KM_PMBOXM.str();
        ASSERT_TRUE(made.create(path).ok());
        ASSERT_TRUE(made.open(path).ok());
        for (kmdata::KM_PMBOXM_Record r : mails(box.INBOX_FNO, box.DRAFTS_FNO)) {
            store::Row row;
            info.toRow(&r, row);
            ASSERT_TRUE(made.insert(row).ok());
        }
    }
    ui::TableRows rows(kmdata::Relate_KM_PMBOXM(ctx));
    ASSERT_TRUE(rows.openResult().ok());
    for (const bool descending : { false, true }) {
        const std::string whole = texts(sorted(box, box.INBOX_FNO, { 4, QChar(descending ? u'D' : u'A') }));
        const CPERSONALMAILBOX::FolderRead read = box.folderRead(rows, box.INBOX_FNO, 4, descending);
        // Both directions are named outright; whichever is not the read's own is turned round by
        // pages. The rebuilt keys must therefore lead through the folder from either end and agree
        // with the order sorted in memory.
        for (const ui::RowSource::Direction way : { ui::RowSource::Forward, ui::RowSource::Backward })
            EXPECT_EQ(texts(pages(box, rows, read, way, box.INBOX_FNO)), whole) << descending << way;
    }
}
} // namespace
