// The mail-message list, its plain and HTML forms and the duplicate window.
#include "tests/support/rawsql.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/broadcast/messagewindows.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/kmdata.h"
#include "platform/abc/relationmanager.h"
#include "platform/ui/browse.h"
#include "platform/ui/htmleditor.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace kmdata;

namespace
{

// insertTag counts the caret from 1, so caret n has n - 1 characters before it. For "Dear Sir" and
// caret 6 those are "Dear ", whose last blank is dropped, giving "Dear[TAG]Sir"; for caret 8 they
// are "Dear Si", and the "r" follows the tag. Caret 9, the length plus one, means the end, and
// larger values are treated the same way.
TEST(MessageText, TagsGoInAtTheCaretAsTheRuleSays)
{
    // Both texts are read as UTF-8, and expected is the whole resulting body, not just the
    // inserted part.
    struct Case {
        const char *body;
        int caret;
        const char *expected;
    } cases[] = {
        { "", 5, "[TAG]" }, // a blank body becomes the tag
        { "   ", 2, "[TAG]" }, { "Dear Sir", 0, "[TAG]Dear Sir" }, // caret 0 counts as 1
        { "Dear Sir", 1, "[TAG]Dear Sir" },
        { "Dear Sir", 6, "Dear[TAG]Sir" }, // after a word and a blank: the blank goes
        { "Dear Sir", 8, "Dear Si[TAG]r" }, // before the last character: it stays after the tag
        { "Dear Sir", 9, "Dear Sir[TAG]" }, // at the end
        { "Dear Sir   ", 40, "Dear Sir[TAG]" }, // beyond the end, trailing blanks dropped
    };
    // EXPECT_EQ lets the loop go on after a failing row, so the streamed body and caret are what
    // tells the rows apart in the output.
    for (const Case &c : cases)
        EXPECT_EQ(kmcrm::insertTag(QString::fromUtf8(c.body), c.caret, QStringLiteral("[TAG]")),
            QString::fromUtf8(c.expected))
            << c.body << " at " << c.caret;
}

TEST(MessageText, ListTextsAndChosenFiles)
{
    // A null character set falls back to iso-8859-1, while a set one is shown unchanged.
    EXPECT_EQ(kmcrm::shownCharset(QString()), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(kmcrm::shownCharset(QStringLiteral("utf-8")), QStringLiteral("utf-8"));
    EXPECT_EQ(kmcrm::textTypeWord(QStringLiteral("T")), QStringLiteral("Ascii Text"));
    EXPECT_EQ(kmcrm::textTypeWord(QStringLiteral("H")), QStringLiteral("Html"));
    // A code other than T or H still gets a word, so the list never shows an empty type for it.
    EXPECT_EQ(kmcrm::textTypeWord(QStringLiteral("X")), QStringLiteral("Not define"));
    // The template has CRLF line ends, each counting as two characters of the 116. Any edit of the
    // template, even of its line ends alone, has to change this number.
    EXPECT_EQ(kmcrm::htmlMessageTemplate().size(), 116);
    // A text without a bar is one complete path. With bars, the first part is the folder and each
    // later part a file name joined to it by a slash, so "/tmp/docs|a.pdf|b.txt" gives two paths
    // and the folder itself is not one of them.
    EXPECT_EQ(kmcrm::chosenPaths(QStringLiteral("/tmp/a.pdf")), QStringList { QStringLiteral("/tmp/a.pdf") });
    EXPECT_EQ(kmcrm::chosenPaths(QStringLiteral("/tmp/docs|a.pdf|b.txt")),
        (QStringList { QStringLiteral("/tmp/docs/a.pdf"), QStringLiteral("/tmp/docs/b.txt") }));
}

// Tests of this class script a form with windows.on before the call that opens it, because the
// call runs the form and returns only when it has closed. The helpers below work on the record
// buffer of ctx, so each of them may leave that buffer on another row than it found.
class MessageWindows : public LookupInstallation
{
protected:
    // A script still pending here belongs to a form that the test expected and that did not open.
    // The check comes before the base class takes the installation down.
    void TearDown() override
    {
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Hands back the manager it was given so that a call can be chained to it. It uses EXPECT_TRUE
    // because the ASSERT macros of GoogleTest need a function that returns void.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }

    // Inserts a message and returns its key. Name, subject and body all derive from `name`:
    // "Offer" gives the subject "Offer subject" and the body "Body of Offer", which the duplicate
    // test relies on. Leaving out the charset stores a blank one.
    QString addMessage(const QString &name, const QString &type, const QString &charset = QString())
    {
        abc::FileManager &fm = opened(Access_KM_MSG(ctx));
        // Clearing comes before the fields are set; otherwise values of the row last read would be
        // inserted along with the new ones.
        fm.clearBuffer();
        auto &m = KM_MSG_RECORD(ctx);
        m.OID = GV_CSYSTEM.GETOID(2);
        m.SRC_MODULE = "MCR";
        m.MSG_NAME = name;
        m.SUBJ = name + QStringLiteral(" subject");
        m.TEXT_TYPE = type;
        m.SYSTEM1 = charset;
        m.BODY_TEXT = QStringLiteral("Body of ") + name;
        EXPECT_TRUE(fm.insert().ok());
        return m.OID.str();
    }

    // A message's row read back: name, type and body.
    struct Stored {
        // Stays false when the row could not be fetched; the texts are then empty, so a comparison
        // with an expected value fails instead of passing by accident.
        bool found = false;
        QString name, type, body, charset;
    };
    // Puts the key into the shared buffer, fetches by PK_OID and copies the fields out, so the
    // result stays valid when the buffer moves on to another row.
    Stored stored(const QString &oid)
    {
        abc::FileManager &fm = opened(Access_KM_MSG(ctx));
        fm.clearBuffer();
        KM_MSG_RECORD(ctx).OID = oid;
        Stored s;
        if (!fm.fetch("PK_OID").ok())
            return s;
        const auto &m = KM_MSG_RECORD(ctx);
        // The values are assigned by position and must keep the order of the members of Stored:
        // found, name, type, body, charset. Four of them are strings, so a swap would still
        // compile.
        return { true, m.MSG_NAME.str(), m.TEXT_TYPE.str(), m.BODY_TEXT.str(), m.SYSTEM1.str() };
    }

    // Counts all messages in the table, whatever their type, which lets a test prove that a
    // cancelled or refused form left nothing behind.
    std::int64_t messageCount()
    {
        std::int64_t n = 0;
        EXPECT_TRUE(opened(Access_KM_MSG(ctx)).records(n).ok());
        return n;
    }

    // The OIDs of every message named so.
    QStringList named(const QString &name)
    {
        // Walks the whole table in PK_OID order and compares the names exactly. The loop ends at
        // the first failing next(), and no match gives an empty list, so callers check the size
        // before taking front().
        abc::FileManager &fm = opened(Access_KM_MSG(ctx));
        fm.clearBuffer();
        fm.set(fm.info().keyIndex("PK_OID"));
        QStringList out;
        while (fm.next().ok())
            if (KM_MSG_RECORD(ctx).MSG_NAME.str() == name)
                out << KM_MSG_RECORD(ctx).OID.str();
        return out;
    }

    // Gives the clerk the seven rights 2160 to 2166, both ends included. The list test needs them
    // for its Insert button; the other tests open the forms directly.
    void grantAll()
    {
        for (int right = 2160; right <= 2166; ++right)
            grant(clerkOid, right, "Yes", "Messages");
    }
};

// The list has four tabs, and the one in front decides which form Insert opens: the plain form for
// tab 2, the HTML form for tabs 0, 1 and 3.
TEST_F(MessageWindows, NewMessagesFollowTheTabAndTheListShowsItsTexts)
{
    grantAll();
    addMessage("Plain one", "T");
    addMessage("Html one", "H", "utf-8");
    addMessage("Html blank set", "H");
    auto list = kmcrm::makeBrowseMessages(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), QStringLiteral("Mail Messages"));
    auto *tabs = list->window()->findChild<QTabBar *>();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 4);
    // The first tab holds the HTML messages, a blank character set shown as the default one.
    auto *view = list->window()->findChild<QTableView *>();
    ASSERT_TRUE(view);
    // Each row is reduced to name/type/charset from columns 0, 2 and 5. The expected order is by
    // name and not by insertion, as "Html blank set" was added last, and the missing "Plain one"
    // shows that the tab filters by type.
    QStringList rows;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        rows << view->model()->index(r, 0).data().toString().trimmed() + u'/'
                + view->model()->index(r, 2).data().toString().trimmed() + u'/'
                + view->model()->index(r, 5).data().toString().trimmed();
    EXPECT_EQ(rows, (QStringList { "Html blank set/Html/iso-8859-1", "Html one/Html/utf-8" }));

    // The script is registered anew for each tab because one registration serves one opening. Its
    // empty body neither fills in nor confirms anything, so the form closes without a save.
    for (int tab : { 0, 1, 2, 3 }) {
        tabs->setCurrentIndex(tab);
        const char *form = tab == 2 ? "UpdateMessage" : "UpdateMessageHtml";
        windows.on(QString::fromLatin1(form), [](ui::WindowManager &) {});
        EXPECT_TRUE(list->press("Insert"));
        // last() needs a non-empty list, hence the ASSERT in front of it.
        ASSERT_FALSE(windows.opened().isEmpty());
        EXPECT_EQ(windows.opened().last(), QString::fromLatin1(form)) << "tab " << tab;
    }
    EXPECT_EQ(messageCount(), 3); // every insert was cancelled
    list->close();
}

// Attachments are stored under the new message's key while the form is still open, before the
// message itself is saved. Cancelling therefore has to delete those rows, or they would stay
// behind without a message.
TEST_F(MessageWindows, ThePlainFormAttachesAFileOnceAndACancelledInsertTakesItsRowsAway)
{
    // The answers are used up in order, one for each press of Add. The first adds one file, the
    // second nothing, and the third names a folder with two files, so three presses leave 1 + 0 +
    // 2 = 3 rows.
    messages.answerFile(QStringLiteral("/srv/files/price.pdf"));
    messages.answerFile(QStringLiteral("/srv/files/price.pdf")); // the same again
    messages.answerFile(QStringLiteral("/srv/files|a.txt|b.txt"));
    QString newOid;
    windows.on("UpdateMessage", [&](ui::WindowManager &w) {
        // The key is noted first, while the form is open, because after the cancel no message row
        // is left to find it by.
        newOid = KM_MSG_RECORD(kmsys::records(w.context())).OID.str();
        auto *sheet = w.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"));
        ASSERT_TRUE(sheet);
        // The attachments page is the last but one. The check of its caption catches a page added
        // or moved later; the ampersand in it is Qt's mark for the shortcut letter.
        sheet->setCurrentIndex(sheet->count() - 2);
        ASSERT_EQ(sheet->tabText(sheet->currentIndex()), QStringLiteral("&Attachments"));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(w.press("Add"));
        auto *files = w.window()->findChild<QListWidget *>(QStringLiteral("Attachments"));
        ASSERT_TRUE(files);
        EXPECT_EQ(files->count(), 3);
        // messageAttachments reads the stored rows and gives them in path order, so a.txt comes
        // before price.pdf although it was added later.
        EXPECT_EQ(kmcrm::messageAttachments(ctx, newOid),
            (QStringList { "/srv/files/a.txt", "/srv/files/b.txt", "/srv/files/price.pdf" }));
        w.press("Cancel");
    });
    kmcrm::UpdateMessageByType(window, "T", ui::InsertRecord);
    // An ASSERT inside the script leaves just the script, not the test. This one also catches the
    // case that the form never opened and the key was never set.
    ASSERT_FALSE(newOid.isEmpty());
    EXPECT_TRUE(kmcrm::messageAttachments(ctx, newOid).isEmpty());
    EXPECT_EQ(messageCount(), 0);

    // The same file may belong to several messages.
    const QString a = addMessage("A", "T");
    const QString b = addMessage("B", "T");
    // addMessageAttachments returns the number of rows it really added. A file is a duplicate only
    // within one message: the path is new for A and for B, and 0 comes back when B gets it again.
    EXPECT_EQ(kmcrm::addMessageAttachments(ctx, a, { "/srv/x.pdf" }), 1);
    EXPECT_EQ(kmcrm::addMessageAttachments(ctx, b, { "/srv/x.pdf" }), 1);
    EXPECT_EQ(kmcrm::addMessageAttachments(ctx, b, { "/srv/x.pdf" }), 0);
}

// Goes through the form for what the insertTag table checks on bare strings, in particular the
// step from Qt's caret to the one insertTag expects.
TEST_F(MessageWindows, ThePlainFormInsertsATagAtTheCaretAndSavesTheBody)
{
    windows.on("UpdateMessage", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Mail Message Record"));
        w.setFieldText("MSG_NAME", "Letter");
        w.setFieldText("SUBJ", "Hello");
        auto *body = w.window()->findChild<QPlainTextEdit *>(QStringLiteral("BODY_TEXT"));
        auto *tags = w.window()->findChild<QListWidget *>(QStringLiteral("Tags"));
        ASSERT_TRUE(body && tags);
        ASSERT_GT(tags->count(), 0);
        body->setPlainText(QStringLiteral("Dear Sir"));
        QTextCursor cursor = body->textCursor();
        // Qt counts from 0, so position 5 lies between the blank and the "S" and corresponds to
        // caret 6 of insertTag. The blank before the tag goes, which leaves "Dear", the tag and
        // "Sir".
        cursor.setPosition(5);
        body->setTextCursor(cursor);
        tags->setCurrentRow(0);
        // The double click is raised as a signal instead of mouse events, so the test does not
        // depend on where the row is drawn.
        Q_EMIT tags->itemDoubleClicked(tags->item(0));
        EXPECT_EQ(body->toPlainText(), QStringLiteral("Dear") + tags->item(0)->text() + QStringLiteral("Sir"));
        // Replacing the whole text makes the saved body independent of which tag happens to be
        // first in the list.
        body->setPlainText(QStringLiteral("Final text"));
        w.press("OK");
    });
    kmcrm::UpdateMessageByType(window, "T", ui::InsertRecord);
    const QStringList oids = named("Letter");
    ASSERT_EQ(oids.size(), 1);
    const Stored s = stored(oids.front());
    EXPECT_EQ(s.type, QStringLiteral("T"));
    EXPECT_EQ(s.body, QStringLiteral("Final text"));
}

// A rich text editor writes its own markup when asked for its HTML. The form must therefore store
// the template itself when nobody has edited it, and the source text itself when the edit was made
// there.
TEST_F(MessageWindows, TheHtmlTemplateIsSavedByteForByteAndASourceEditIsSavedAsTyped)
{
    windows.on("UpdateMessageHtml", [&](ui::WindowManager &w) {
        w.setFieldText("MSG_NAME", "Untouched");
        w.setFieldText("SUBJ", "S");
        w.press("OK");
    });
    kmcrm::UpdateMessageByType(window, "H", ui::InsertRecord);
    ASSERT_EQ(named("Untouched").size(), 1);
    const Stored untouched = stored(named("Untouched").front());
    // Compared with its CRLF line ends, so a body that had passed through an editor widget would
    // fail here.
    EXPECT_EQ(untouched.body, kmcrm::htmlMessageTemplate());
    // Nobody picked a character set, so the form has stored the default and not a blank.
    EXPECT_EQ(untouched.charset, QStringLiteral("iso-8859-1"));

    // Typed on the source tab and saved without leaving it.
    const QString typed = QStringLiteral("<html><body><p>Typed <b>here</b></p></body></html>");
    windows.on("UpdateMessageHtml", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Mail Message Record"));
        auto *pages = w.window()->findChild<QTabWidget *>(QStringLiteral("EditSheet"));
        auto *source = w.window()->findChild<QPlainTextEdit *>(QStringLiteral("Source"));
        ASSERT_TRUE(pages && source);
        // Page 1 shows the source. OK is pressed while it is in front, so the save has to take the
        // text from there without waiting for a change of page.
        pages->setCurrentIndex(1);
        // QPlainTextEdit returns its lines with a bare LF, so the expected template is converted
        // the same way before comparing.
        EXPECT_EQ(
            source->toPlainText(), kmcrm::htmlMessageTemplate().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        source->setPlainText(typed);
        w.press("OK");
    });
    // The change form finds its message by the key in the window's record buffer, which has to be
    // set before the call.
    KM_MSG_RECORD(kmsys::records(window)).OID = named("Untouched").front();
    kmcrm::UpdateMessageByType(window, "H", ui::ChangeRecord);
    EXPECT_EQ(stored(named("Untouched").front()).body, typed);
}

// Covers two forms: the Bold button of the HTML form, then loading a file into the body of the
// plain form.
TEST_F(MessageWindows, TheToolbarFollowsTheCaretAndAFileTooLargeForTheBodyIsRefused)
{
    windows.on("UpdateMessageHtml", [&](ui::WindowManager &w) {
        auto *editor = w.window()->findChild<ui::HtmlEditor *>(QStringLiteral("Editor"));
        auto *bold = qobject_cast<QAbstractButton *>(w.control("Bold"));
        ASSERT_TRUE(editor && bold);
        editor->setDocumentHtml(QStringLiteral("<p>plain <b>strong</b></p>"));
        QTextCursor cursor = editor->textCursor();
        // The text without its tags is "plain strong": position 2 lies in "plain", and position 9
        // lies inside "strong", which starts at 6.
        cursor.setPosition(2);
        editor->setTextCursor(cursor);
        EXPECT_FALSE(bold->isChecked());
        cursor.setPosition(9);
        editor->setTextCursor(cursor);
        // The button may follow the caret only after pending events have run, so the check keeps
        // the event loop going for up to a second.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bold->isChecked(); }, 1000));
        w.press("Cancel");
    });
    kmcrm::UpdateMessageByType(window, "H", ui::InsertRecord);

    QTemporaryDir files;
    const QString small = files.filePath("small.txt");
    const QString large = files.filePath("large.txt");
    {
        // The inner block ends before the form opens, so both QFile objects are closed and their
        // contents written out by the time LoadFile reads them.
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The umlauts and the sharp s take two bytes each in UTF-8, so a loader that took bytes
        // for characters would show a different text.
        f.write(QStringLiteral("Grüße aus Köln").toUtf8());
        QFile g(large);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused.
        g.write(QByteArray(kmcrm::kPlainBodyWork + 1, 'x'));
    }
    messages.answerFile(small);
    messages.answerFile(large);
    windows.on("UpdateMessage", [&](ui::WindowManager &w) {
        auto *body = w.window()->findChild<QPlainTextEdit *>(QStringLiteral("BODY_TEXT"));
        EXPECT_TRUE(w.press("LoadFile"));
        EXPECT_EQ(body->toPlainText(), QStringLiteral("Grüße aus Köln"));
        EXPECT_TRUE(w.press("LoadFile"));
        // The refused file leaves the body from the first load in place; it is neither emptied nor
        // filled with the part that would fit.
        EXPECT_EQ(body->toPlainText(), QStringLiteral("Grüße aus Köln"));
        EXPECT_TRUE(messages.texts().last().startsWith(QStringLiteral("The file is larger than a message body holds")));
        w.press("Cancel");
    });
    kmcrm::UpdateMessageByType(window, "T", ui::InsertRecord);
}

// Two ways a save can fail, an error from the database and a body over the limit. In both, OK must
// leave the form open with the work still in it.
TEST_F(MessageWindows, AFailedSaveKeepsTheFormAndItsBody)
{
    // SQLite accepts a trigger only on an existing table, so the message file is opened first.
    opened(Access_KM_MSG(ctx));
    // RAISE(ABORT) undoes the insert and reports an error, so the form sees a failed save and no
    // row is written.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON km_msg BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    bool stayed = false;
    windows.on("UpdateMessageHtml", [&](ui::WindowManager &w) {
        w.setFieldText("MSG_NAME", "Kept");
        w.setFieldText("SUBJ", "S");
        auto *editor = w.window()->findChild<ui::HtmlEditor *>(QStringLiteral("Editor"));
        ASSERT_TRUE(editor);
        editor->setDocumentHtml(QStringLiteral("<p>Long work</p>"));
        w.press("OK");
        // Read before Cancel closes the form, and kept outside the script so that a form that
        // never opened also fails the test.
        stayed = w.isOpen();
        EXPECT_EQ(editor->documentHtml(), QStringLiteral("<p>Long work</p>"));
        w.press("Cancel");
    });
    kmcrm::UpdateMessageByType(window, "H", ui::InsertRecord);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(messageCount(), 0);

    // A body beyond what a message holds is refused, not cut.
    sql("DROP TRIGGER refuse;");
    // With the trigger gone, the size of the body is the one reason left for a refusal.
    windows.on("UpdateMessageHtml", [&](ui::WindowManager &w) {
        w.setFieldText("MSG_NAME", "Huge");
        w.setFieldText("SUBJ", "S");
        // One character more than a message body may have.
        w.window()
            ->findChild<ui::HtmlEditor *>(QStringLiteral("Editor"))
            ->setDocumentHtml(QString(kmcrm::kMessageBodySize + 1, u'x'));
        w.press("OK");
        EXPECT_TRUE(w.isOpen());
        w.press("Cancel");
    });
    kmcrm::UpdateMessageByType(window, "H", ui::InsertRecord);
    EXPECT_EQ(messageCount(), 0);
}

// One opening of the window goes through two refusals and then the copy, so it also shows that a
// refused OK leaves the window usable.
TEST_F(MessageWindows, DuplicateRefusesSameOrBlankNamesAndCopiesTheAttachments)
{
    const QString source = addMessage("Offer", "H", "utf-8");
    kmcrm::addMessageAttachments(ctx, source, { "/srv/a.pdf", "/srv/b.pdf" });
    // The window takes the message to copy from this buffer, both its key and its name. Both name
    // fields start out as "Offer", so the first OK is refused without any typing.
    KM_MSG_RECORD(kmsys::records(window)).OID = source;
    KM_MSG_RECORD(kmsys::records(window)).MSG_NAME = "Offer";
    int refusals = 0;
    windows.on("DuplicateMsgRecord", [&](ui::WindowManager &w) {
        w.press("OK"); // both names the same
        EXPECT_TRUE(w.isOpen());
        w.setFieldText("ToName", "");
        w.press("OK");
        EXPECT_TRUE(w.isOpen());
        // Counted before the copy succeeds, because success adds a message of its own to the same
        // list.
        refusals = messages.count();
        w.setFieldText("ToName", "Offer copy");
        w.press("OK");
        EXPECT_FALSE(w.isOpen());
    });
    kmcrm::DuplicateMsgRecord(window);
    // Stops the test before texts()[0] and texts()[1] are read from a list that is too short.
    ASSERT_GE(messages.texts().size(), 3);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("The message duplicate from and to have same name."));
    EXPECT_EQ(messages.texts()[1], QStringLiteral("The message name is blank."));
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Message record duplicated"));
    const QStringList copies = named("Offer copy");
    ASSERT_EQ(copies.size(), 1);
    const Stored copy = stored(copies.front());
    EXPECT_EQ(copy.body, QStringLiteral("Body of Offer"));
    EXPECT_EQ(copy.charset, QStringLiteral("utf-8"));
    // The attachment rows were written again under the copy's key, which is why the source can be
    // deleted below without touching them.
    EXPECT_EQ(kmcrm::messageAttachments(ctx, copies.front()), (QStringList { "/srv/a.pdf", "/srv/b.pdf" }));

    // Deleting the source leaves the copy's rows alone.
    abc::FileManager &fm = opened(Access_KM_MSG(ctx));
    // stored() left the buffer on the copy. Without fetching the source again, deleteRecord would
    // work on the wrong message.
    KM_MSG_RECORD(ctx).OID = source;
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    // Deleting through the relation manager also removes the attachment rows that belong to the
    // message, as the next check shows.
    ASSERT_TRUE(Relate_KM_MSG(ctx).deleteRecord().ok());
    EXPECT_TRUE(kmcrm::messageAttachments(ctx, source).isEmpty());
    EXPECT_EQ(kmcrm::messageAttachments(ctx, copies.front()).size(), 2);
}

} // namespace
