// The windows of one stored mail: the viewer and its source window, the delete step, print with
// its head and browser copy, the attachment window and the mail report, from both stores.
#include "mail/mailbox/attachments.h"
#include "mail/mailbox/composer.h"
#include "mail/kmpost.h"
#include "mail/mailbox/mailreport.h"
#include "mail/objects/mailstore.h"
#include "mail/objects/messagetext.h"
#include "mail/mailbox/printmail.h"
#include "mail/mailbox/viewmail.h"
#include "platform/report/run.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/mailview.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/frame/previewer.h"
#include "sysfixture.h"
#include "tests/support/testserver.h"

#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextDocument>
#include <QThread>
#include <QTreeWidget>

namespace
{

// Gives a picture whose size, 4 by 3, can be checked after it has gone through a store, a cid
// lookup and the print or browser copy. Comparing sizes is enough to show that the right bytes
// were decoded.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fixture swaps the printer, the preview dialog and the desktop opener for recorders, so a
// test reads what would have left the program from printed, printedPicture, previews or the
// opener's log. Mails are put straight into the store files by addMail and addPart, without any
// mail transport.
class MailWindows : public Installation
{
protected:
    // The order matters: the base class comes first because install() and addUser() are used right
    // after it, and the company and data path are set before SETALLFILENAME, whose resulting paths
    // are read just below.
    void SetUp() override
    {
        Installation::SetUp();
        KMPOST_INIT(nullptr, nullptr);
        KMRPTA_INIT(nullptr, nullptr);
        const QString user = addUser(QStringLiteral("ANNA"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "ANNA";
        GV_CSYSTEM.UP.OID = user;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
        // Makes the parent folders of the two header files. The files themselves are opened later,
        // when addMail and addPart call OPENFILE.
        for (const QString &path : { kmdata::GV3_FP_KM_PMBOXM.str(), kmdata::GV3_FP_KM_RECMAIL.str() })
            QDir().mkpath(QFileInfo(path).absolutePath());
        // Keeps the plain text, not the HTML, so tests see what a reader would see on paper. If
        // the document cannot supply cid:logo.png, the variant yields a null image of size 0 by 0,
        // which no test mistakes for 4 by 3.
        m_oldPrinter = setMailPrinter([this](QTextDocument &document, QWidget *) {
            printed << document.toPlainText();
            printedPicture = document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo.png")))
                                 .value<QImage>()
                                 .size();
        });
        // Returns at once with 0, the value of QDialog::Rejected, because a modal preview would
        // otherwise wait for a user and stop the test run.
        m_oldPreview = setPreviewDialogRunner([this](QDialog &) {
            ++previews;
            return 0;
        });
        // Whatever the program starts under the name xdg-open now runs the recording script, so no
        // browser or desktop program is launched.
        rt::setProgramPath(QStringLiteral("xdg-open"), recorder());
    }
    // The two lambdas capture this, so they have to be taken out before the fixture object is
    // destroyed; otherwise a later print would call into a dead object.
    void TearDown() override
    {
        setMailPrinter(std::move(m_oldPrinter));
        setPreviewDialogRunner(std::move(m_oldPreview));
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
    }

    // A program that writes the file it is given into "opened.txt".
    QString recorder()
    {
        // The script lives in the test's own temporary folder, beside the log it writes.
        const QString path = m_dir.filePath(QStringLiteral("opener.sh"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // QString::arg replaces %1 with the log path and leaves %s and $1 for the shell. The
        // printf writes no newline, so the log holds exactly the path that was passed and opened()
        // can return it untrimmed.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(openedLog()).toUtf8());
        f.close();
        // Without the owner's execute bit the script could not be started as a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Shared by the script, which writes this file, and by opened(), which waits for it. Its
    // absence also serves as the sign that nothing was launched.
    QString openedLog() const { return m_dir.filePath(QStringLiteral("opened.txt")); }
    // The file the desktop was handed, once the detached opener has written it.
    QString opened()
    {
        QFile f(openedLog());
        // Waits at most 200 times 10 ms, about two seconds, and leaves the loop as soon as the
        // file appears.
        for (int i = 0; i < 200 && !f.exists(); ++i)
            QThread::msleep(10);
        // The shell creates the log when it sets up the redirection, before printf writes to it,
        // so a short pause gives the path time to arrive. If the file never came, the result is an
        // empty string and callers assert against that.
        QThread::msleep(20);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // headers() and parts() return references to the file managers of the chosen store, so the
    // record type passed to rec<>() has to be the one that belongs to that store.
    abc::FileManager &headers(std::int16_t store) { return mailstore::headerFile(ctx, store); }
    abc::FileManager &parts(std::int16_t store) { return mailstore::partFile(ctx, store); }

    // A template because the workgroup and personal header records are different types that share
    // these field names. The mail starts in folder 2, which the delete test relies on being
    // different from its deleted folder, 5.
    template <class R>
    void fillHeader(R &r, const QString &oid, const QString &type, const QString &from, const QString &subject)
    {
        r.OID = oid;
        r.TYPE1 = type;
        r.MAIL_FROM = from;
        r.SUBJ = subject;
        r.TO_LIST = QStringLiteral("bob@example.test");
        r.REC_DATE_STR = QStringLiteral("Tue, 10 Jun 2003 14:22:05 +0800");
        r.FOLDER_LOC = 2;
    }
    // Inserts a header and returns its new OID, which addPart takes as soid to tie the parts to
    // the mail. A mail without parts is valid here and is used for the personal mail of the
    // command test.
    QString addMail(std::int16_t store, const QString &type, const QString &from = QStringLiteral("Ann <ann@a.test>"),
        const QString &subject = QStringLiteral("Quarterly figures"))
    {
        abc::FileManager &fm = headers(store);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used
        // in a function that returns a QString.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        // The file manager is shared, so the buffer is cleared first; otherwise fields that
        // fillHeader does not set could carry over from an earlier record.
        fm.clearBuffer();
        const QString oid = GV_CSYSTEM.GETOID(2);
        if (store == mailstore::WorkgroupStore)
            fillHeader(fm.rec<kmdata::KM_RECMAIL_Record>(), oid, type, from, subject);
        else
            fillHeader(fm.rec<kmdata::KM_PMBOXM_Record>(), oid, type, from, subject);
        EXPECT_TRUE(fm.insert().ok());
        return oid;
    }
    // SOID holds the mail's OID while OID is the part's own new key, so several parts can hang on
    // one mail. BLOB_SIZE is taken from the bytes, which keeps it in step with the blob even for
    // an empty part.
    template <class R>
    void fillPart(R &r, const QString &soid, const QString &type, const QString &name, const QByteArray &bytes)
    {
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = soid;
        r.TYPE1 = type;
        r.FILE_ATTACH = name;
        r.FILE_BLOB = bytes;
        r.BLOB_SIZE = static_cast<std::uint32_t>(bytes.size());
    }
    // The type letters as the tests use them: H is the HTML body, T the plain body, E a picture
    // the HTML refers to, A an attachment and W the message source. Body and source parts leave
    // the name empty.
    void addPart(std::int16_t store, const QString &soid, const QString &type, const QByteArray &bytes,
        const QString &name = QString())
    {
        abc::FileManager &fm = parts(store);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        if (store == mailstore::WorkgroupStore)
            fillPart(fm.rec<kmdata::KM_RECMATH_Record>(), soid, type, name, bytes);
        else
            fillPart(fm.rec<kmdata::KM_PMBOXF_Record>(), soid, type, name, bytes);
        EXPECT_TRUE(fm.insert().ok());
    }

    // Gets one entry for every document sent to the mail printer, so its size also tells whether
    // printing took place at all.
    QStringList printed;
    QSize printedPicture;
    int previews = 0;
    ui::ScriptedWindows windows;

private:
    // The hooks that were in force before SetUp, held here so that TearDown can move them back.
    MailPrinter m_oldPrinter;
    PreviewDialogRunner m_oldPreview;
};

// One page with a picture that must survive, the cid one, and several things that must not: a
// remote picture, a device file, a local file and a script. The body colour is unquoted on purpose
// of the print test, which expects it quoted after the page has been rewritten.
const QByteArray kHtml = "<html><body bgcolor=white><p>Hello <b>there</b></p><img src=\"cid:logo.png\">"
                         "<img src=\"http://remote.test/track.png\"><img src=\"/dev/zero\">"
                         "<img src=\"file:///etc/passwd\"><script>alert(1)</script></body></html>";

TEST(MailHead, IsEscapedAndGoesAfterTheBodyTagOfAnHtmlPage)
{
    // Subject and sender both contain angle brackets, so the expected text shows them as entities,
    // while the single quotes in the subject stay as they are.
    MailHead head;
    head.to = QStringLiteral("bob@example.test");
    head.from = QStringLiteral("Ann <ann@a.test>");
    head.sent = QStringLiteral("Tue, 10 Jun 2003");
    head.subject = QStringLiteral("<script>alert('x')</script> & more");
    const QString h = mailHeadHtml(head);
    EXPECT_EQ(h,
        QStringLiteral("<p>To: bob@example.test<br>From: Ann &lt;ann@a.test&gt;<br>Sent: Tue, 10 Jun 2003<br>"
                       "Subject: &lt;script&gt;alert('x')&lt;/script&gt; &amp; more</p>"));

    // The head goes right behind the first complete body tag, whatever its letter case or
    // attributes. With no html tag, no body tag, or a body tag that is never closed, it goes to
    // the very front. The sixth row shows that blanks at the end of the page are dropped.
    const struct {
        const char *page;
        const char *expected;
    } cases[] = {
        { "<html><body bgcolor=white><p>x</p></body></html>", "<html><body bgcolor=white>H<p>x</p></body></html>" },
        { "<HTML><Body><p>x</p>", "<HTML><Body>H<p>x</p>" },
        { "<p>no page tag</p><body>", "H<p>no page tag</p><body>" },
        { "<html><p>no body</p></html>", "H<html><p>no body</p></html>" },
        { "<html><body", "H<html><body" },
        { "<html><body>   ", "<html><body>H" },
        { "", "H" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(insertMailHead(QString::fromLatin1(c.page), QStringLiteral("H")), QString::fromLatin1(c.expected))
            << c.page;
}

TEST(MailHead, BrowserCopyKeepsNoScriptFrameObjectEventOrRemoteReference)
{
    // Puts many ways of running code or loading something from r.test into one page. The u\72l in
    // the style is a CSS escape: hex 72 is the letter r, so a browser reads it as url, though a
    // plain text search for url( would not find it.
    const QString page = QStringLiteral(
        "<html><head><link rel=stylesheet href=\"http://r.test/s.css\"><base href=\"http://r.test/\">"
        "<meta http-equiv=\"refresh\" "
        "content=\"0;url=http://r.test\"><style>p{background:url(http://r.test/b.png)}</style>"
        "</head><body onload=\"steal()\" background=\"http://r.test/bg.png\"><SCRIPT type=x>alert(1)</SCRIPT>"
        "<iframe src=\"http://r.test/f\">in frame</iframe><object data=\"x.swf\"><param name=a value=b></object>"
        "<embed src=\"x.swf\"><img src=\"http://r.test/t.png\" onerror=alert(2) alt=\"kept &amp; shown\">"
        "<a href=\"javascript:alert(3)\">bad</a><a href=\"https://good.test/?a=1&amp;b=2\">good</a>"
        "<p style=\"color:red;background:url('http://r.test/p.png')\">text</p>"
        "<svg><image href=\"http://r.test/svg.png\"/></svg><p style=\"background:u\\72l(http://r.test/esc.png)\">e</p>"
        "<p style=\"background-image:image-set('http://r.test/set.png' 1x)\">s</p></body></html>");
    const QString safe = browserSafeHtml(page);
    // The search ignores case, so it covers both spellings of script. Looking for the bare host
    // r.test catches a leftover reference in whatever attribute or style it sits, and "in frame"
    // shows that the content of an iframe goes along with its tag.
    for (const char *gone : { "script", "SCRIPT", "alert", "iframe", "in frame", "object", "embed", "param", "onload",
             "onerror", "steal", "r.test", "javascript", "<link", "<base", "refresh" })
        EXPECT_FALSE(safe.contains(QString::fromLatin1(gone), Qt::CaseInsensitive)) << gone << "\n"
                                                                                    << safe.toStdString();
    // An ordinary https link is kept unchanged, including the escaped ampersand in its query.
    EXPECT_TRUE(safe.contains(QStringLiteral("<a href=\"https://good.test/?a=1&amp;b=2\">good</a>")));
    // Two results in one string: the remote image is replaced by its alt text, which now stands
    // directly before the anchor, and the javascript link loses its href but keeps its words.
    EXPECT_TRUE(safe.contains(QStringLiteral("kept &amp; shown<a>bad</a>")));
    // The style is filtered by declaration: the colour stays, written out again with a blank after
    // the colon, and the background with the remote address is gone.
    EXPECT_TRUE(safe.contains(QStringLiteral("<p style=\"color: red\">text</p>")));
}

TEST(AttachmentNames, BecomeSafeBaseNames)
{
    // Both kinds of slash separate folders, and the part after the last one is kept. Leading dots,
    // control characters, colons and trailing dots or blanks are then removed, so "../../.bashrc"
    // gives "bashrc" and "name.txt. . " gives "name.txt". When nothing is left the name becomes
    // "attachment".
    const struct {
        const char *name;
        const char *safe;
    } cases[] = {
        { "report.pdf", "report.pdf" },
        { "../../.bashrc", "bashrc" },
        { "/etc/passwd", "passwd" },
        { "C:\\Windows\\evil.exe", "evil.exe" },
        { "..", "attachment" },
        { "", "attachment" },
        { "   ", "attachment" },
        { "a\nb\tc\x7f.txt", "abc.txt" },
        { "name.txt. . ", "name.txt" },
        { "x:y.doc", "xy.doc" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(safeAttachmentName(QString::fromLatin1(c.name)), QString::fromLatin1(c.safe)) << c.name;
    // Long names are cut to 200 characters, here from 300.
    EXPECT_EQ(safeAttachmentName(QString(300, u'n')).size(), 200);
}

TEST_F(MailWindows, ViewerShowsAnHtmlMailWithItsPictureAndNoOtherReference)
{
    // The sender is 130 characters long so that the cut to 100 in the viewer's field can be seen
    // below.
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"), QString(130, u'f'));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("H"), kHtml);
    addPart(mailstore::PersonalStore, oid, QStringLiteral("E"), pngBytes(), QStringLiteral("logo.png"));
    ui::WindowContext context;
    // The second argument is the store: 1 goes with the personal store and 0 with the workgroup
    // store throughout these tests.
    auto window = makeViewEMailReceive(context, 1, oid);
    ASSERT_TRUE(window->open());
    EXPECT_EQ(window->title(), QStringLiteral("Email Properties"));
    // The field names carry the KM_RECMAIL prefix even though this mail comes from the personal
    // store, so one window serves both header files.
    EXPECT_EQ(window->fieldText(QStringLiteral("KM_RECMAIL:MAIL_FROM")), QString(100, u'f'));
    EXPECT_EQ(window->fieldText(QStringLiteral("KM_RECMAIL:SUBJ")), QStringLiteral("Quarterly figures"));
    EXPECT_EQ(window->fieldText(QStringLiteral("KM_RECMAIL:REC_DATE_STR")),
        QStringLiteral("Tue, 10 Jun 2003 14:22:05 +0800"));
    // The HTML view and the plain text field take each other's place; the plain mail test below
    // expects the reverse.
    EXPECT_TRUE(window->isVisible(QStringLiteral("FECONTROL")));
    EXPECT_FALSE(window->isVisible(QStringLiteral("TEXTBODY")));
    EXPECT_TRUE(window->isVisible(QStringLiteral("MESSAGESOURCE")));
    EXPECT_TRUE(window->isVisible(QStringLiteral("BTNPRINT")));
    // The plain rendering of the HTML has the words of the page but not the text inside the script
    // element.
    EXPECT_TRUE(window->fieldText(QStringLiteral("PLAINTEXT")).contains(QStringLiteral("Hello there")));
    EXPECT_FALSE(window->fieldText(QStringLiteral("PLAINTEXT")).contains(QStringLiteral("alert")));
    auto *sheet = qobject_cast<QTabWidget *>(window->control(QStringLiteral("SHEET1")));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isTabVisible(1));

    auto *view = qobject_cast<ui::MailView *>(window->control(QStringLiteral("FECONTROL")));
    ASSERT_TRUE(view);
    // The E part is tied to the reference by its file name: cid:logo.png in the page finds the
    // part called logo.png.
    const QImage picture = view->document()
                               ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo.png")))
                               .value<QImage>();
    EXPECT_EQ(picture.size(), QSize(4, 3));
    // The other pictures were cleaned away before the view could ask for them.
    EXPECT_TRUE(view->refused().isEmpty()) << view->refused().size();
    EXPECT_FALSE(view->toHtml().contains(QStringLiteral("remote.test")));
    window->close();
}

TEST_F(MailWindows, ViewerShowsAWrittenPlainMailWithoutSourceOrPrintAndAnEmptyHtmlPartEndsTheSearch)
{
    // Type 3 is what makes this a written mail: the same window hides the source and print buttons
    // for it, while type 1 showed both.
    const QString oid = addMail(mailstore::WorkgroupStore, QStringLiteral("3"));
    addPart(mailstore::WorkgroupStore, oid, QStringLiteral("T"), "Plain words\nsecond line   ");
    ui::WindowContext context;
    auto window = makeViewEMailReceive(context, 0, oid);
    ASSERT_TRUE(window->open());
    // The trailing blanks of the part are trimmed, but the line break inside it stays.
    EXPECT_EQ(window->fieldText(QStringLiteral("TEXTBODY")), QStringLiteral("Plain words\nsecond line"));
    EXPECT_FALSE(window->isVisible(QStringLiteral("FECONTROL")));
    EXPECT_FALSE(window->isVisible(QStringLiteral("MESSAGESOURCE")));
    EXPECT_FALSE(window->isVisible(QStringLiteral("BTNPRINT")));
    EXPECT_FALSE(qobject_cast<QTabWidget *>(window->control(QStringLiteral("SHEET1")))->isTabVisible(1));
    window->close();

    // The HTML part has no bytes, yet its presence decides: the search does not go on to the text
    // part, so the field stays empty and does not read "never shown".
    const QString empty = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    addPart(mailstore::WorkgroupStore, empty, QStringLiteral("H"), QByteArray());
    addPart(mailstore::WorkgroupStore, empty, QStringLiteral("T"), "never shown");
    auto second = makeViewEMailReceive(context, 0, empty);
    ASSERT_TRUE(second->open());
    EXPECT_EQ(second->fieldText(QStringLiteral("TEXTBODY")), QString());
    EXPECT_FALSE(second->isVisible(QStringLiteral("FECONTROL")));

    // No source part: the notice; with one, the source window shows it.
    second->press(QStringLiteral("MESSAGESOURCE"));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to read message source record.")));
    // Added while the window is already open, which shows that the source is looked up when the
    // button is pressed and not when the window opens.
    addPart(mailstore::WorkgroupStore, empty, QStringLiteral("W"), "Subject: hi\r\n\r\nbody");
    QString source;
    // The handler must be registered before the press, because the source window is opened and
    // read during it. It copies the text out, as the window is not available to the test
    // afterwards.
    windows.on(QStringLiteral("ViewEmailMessageSource"), [&](ui::WindowManager &w) {
        source = w.fieldText(QStringLiteral("MSGSRC"));
        EXPECT_EQ(w.title(), QStringLiteral("Message Source"));
    });
    second->press(QStringLiteral("MESSAGESOURCE"));
    // The stored source has CR LF line ends; the field gives them back as plain LF, so the
    // expected text is converted the same way.
    EXPECT_EQ(source, QStringLiteral("Subject: hi\r\n\r\nbody").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    second->close();
}

TEST_F(MailWindows, DeleteMovesIntoDeletedItemsThenRemovesTheMailWithItsPartsOnlyWhenConfirmed)
{
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("T"), "text");
    addPart(mailstore::PersonalStore, oid, QStringLiteral("A"), "data", QStringLiteral("a.txt"));
    // A second mail with its own part, to show later that the permanent delete is limited to the
    // parts of the chosen mail.
    const QString other = addMail(mailstore::PersonalStore, QStringLiteral("1"));
    addPart(mailstore::PersonalStore, other, QStringLiteral("T"), "keep");
    constexpr std::int32_t kDeleted = 5;

    // The mail is still in folder 2, so this first call just changes its folder to 5, asks nothing
    // and returns 0.
    EXPECT_EQ(DeleteMailboxMessage(ctx, kDeleted, oid), 0);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(mailstore::header(ctx, 1, oid)->FOLDER_LOC, kDeleted);

    // From here on the mail already lies in the deleted folder, so the same call now means removal
    // and asks first. Answering No returns 1 and leaves the header in place.
    boxes.answer(rt::Button::No);
    EXPECT_EQ(DeleteMailboxMessage(ctx, kDeleted, oid), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Confirm to permanently delete this email record."));
    EXPECT_EQ(boxes.last().title, QStringLiteral("Delete confirmation"));
    EXPECT_TRUE(mailstore::header(ctx, 1, oid).has_value());

    boxes.answer(rt::Button::Yes);
    EXPECT_EQ(DeleteMailboxMessage(ctx, kDeleted, oid), 0);
    EXPECT_FALSE(mailstore::header(ctx, 1, oid).has_value());
    // The empty type stands for parts of every type here, so both the T and the A part are covered
    // by this check.
    EXPECT_TRUE(mailstore::parts(ctx, 1, oid, QString()).empty());
    EXPECT_EQ(mailstore::parts(ctx, 1, other, QString()).size(), 1u);

    // A mail gone meanwhile: the common error box with the file error.
    EXPECT_EQ(DeleteMailboxMessage(ctx, kDeleted, oid), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("No record selected||Error: Record Not Found"));
    EXPECT_EQ(boxes.last().title, QStringLiteral("Error"));
}

TEST_F(MailWindows, PrintPutsTheEscapedHeadIntoOurRenderingAndOpenWritesACleanPrivateCopy)
{
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"), QStringLiteral("Ann <ann@a.test>"),
        QStringLiteral("<b>Bold</b> offer"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("H"), kHtml);
    addPart(mailstore::PersonalStore, oid, QStringLiteral("E"), pngBytes(), QStringLiteral("logo.png"));

    // The second argument picks the way out: 2 sends the page to the mail printer, 1 writes a copy
    // and hands it to the desktop. The first argument is the store.
    PrintEmailMessage(1, 2, oid);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith(QStringLiteral("To: bob@example.test\nFrom: Ann <ann@a.test>")))
        << printed[0].toStdString();
    // The recorder holds plain text, so the subject reads with its tags as literal characters. Had
    // the head not been escaped, the b tags would have vanished into bold text.
    EXPECT_TRUE(printed[0].contains(QStringLiteral("Subject: <b>Bold</b> offer")));
    EXPECT_EQ(printedPicture, QSize(4, 3));

    PrintEmailMessage(1, 1, oid);
    // The opener runs detached, so its log has to be waited for before the file can be examined.
    const QString file = opened();
    ASSERT_FALSE(file.isEmpty());
    const QFileInfo info(file);
    EXPECT_TRUE(info.fileName().startsWith(u't'));
    EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".htm")));
    // Masks out the bits that must not be set; an empty result means that group and others cannot
    // read the copy and that the owner cannot execute it.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOwner),
        QFileDevice::Permissions());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(f.readAll());
    // The head follows the body tag directly, and the colour is now quoted because the page was
    // written out again by the cleaning step.
    EXPECT_TRUE(page.contains(QStringLiteral("<body bgcolor=\"white\"><p>To: bob@example.test<br>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Subject: &lt;b&gt;Bold&lt;/b&gt; offer</p>")));
    // Even cid: must be gone, since a browser could not resolve it outside the mail; the reference
    // is replaced by a file name.
    for (const char *gone : { "script", "remote.test", "/dev/zero", "/etc/passwd", "cid:" })
        EXPECT_FALSE(page.contains(QString::fromLatin1(gone))) << gone;
    // The picture lies beside the page, in a folder of this call.
    const qsizetype at = page.indexOf(QStringLiteral("<img src=\""));
    ASSERT_GE(at, 0);
    // The text <img src=" is 10 characters long, so the name starts at at + 10 and runs to the
    // next quote. With at 50 and the closing quote at 72, the length is 72 - 50 - 10 = 12.
    const QString picture = page.mid(at + 10, page.indexOf(u'"', at + 10) - at - 10);
    // The reference is relative, so it is joined to the folder of the page before the picture is
    // loaded.
    EXPECT_EQ(QImage(info.absolutePath() + u'/' + picture).size(), QSize(4, 3)) << picture.toStdString();
}

TEST_F(MailWindows, PrintOfAPlainMailRunsTheReportAndAMissingMailSaysSo)
{
    // With just a T part there is no page to render, so printing goes through the report and its
    // preview. The mail printer is not called, which is why printed stays empty.
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("T"), "Line one\nLine two");
    PrintEmailMessage(1, 2, oid);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(printed.isEmpty());

    // An unknown OID ends with the notice, and the preview count stays at 1 because no report is
    // started.
    PrintEmailMessage(0, 1, QStringLiteral("NOSUCHMAIL"));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Email record no found.|")));
    EXPECT_EQ(previews, 1);
}

TEST_F(MailWindows, ReportPrintsTheHeadAndTheBodyLineByLineBreakingLongLines)
{
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"));
    QString longLine;
    // Each word is padded to two digits and takes 7 characters with its blank, so 60 words make
    // 420 characters. With a limit of 150, 21 words fit on a line (146 characters) and a 22nd
    // would need 153, which gives three lines of 21, 21 and 18 words.
    for (int i = 0; i < 60; ++i)
        longLine += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    const QString body = QStringLiteral("Dear Bob,\r\n\r\n") + longLine + QStringLiteral("\r\nAnn");
    std::unique_ptr<report::ReportProcedure> procedure = makeMailReport(1, body, oid);
    report::Progress progress;
    report::BandLog log;
    const report::RunResult result = report::runReport(*procedure, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    const QStringList lines = log.texts(QStringLiteral("detail"), QStringLiteral("TEXTLINE"));
    // Stops before the index accesses below if too few lines came out. The exact count, 7, is a
    // blank first line, the greeting, the empty line, three lines of words and the signature.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[1], QStringLiteral("Dear Bob,"));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines.size(), 7);
    // Joining the three pieces with single blanks gives back the original words, so lines break
    // between words and nothing is lost or repeated.
    EXPECT_EQ(lines.mid(3, 3).join(u' '), longLine.trimmed());
    for (const QString &l : lines)
        EXPECT_LE(l.size(), 150);
    EXPECT_EQ(lines.last(), QStringLiteral("Ann"));
    // value(0) gives an empty string when no page header was logged, so a missing header fails the
    // comparison and does not crash the test.
    EXPECT_EQ(
        log.texts(QStringLiteral("pageHeader"), QStringLiteral("SUBJ")).value(0), QStringLiteral("Quarterly figures"));

    // The body is passed in as before, but without a stored header the report has no record to run
    // on.
    std::unique_ptr<report::ReportProcedure> missing = makeMailReport(1, body, QStringLiteral("NOSUCHMAIL"));
    EXPECT_EQ(report::runReport(*missing, progress).status, report::RunResult::Status::NoRecords);
}

TEST_F(MailWindows, AttachmentsAreSavedInsideTheFolderAskingBeforeOverwriting)
{
    const QString oid = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    // Two attachments share the name b.txt, so saving both makes the second collide with the first
    // inside a single Save. The T part must not show up in the list, which is why three rows are
    // expected.
    addPart(mailstore::WorkgroupStore, oid, QStringLiteral("A"), "second", QStringLiteral("b.txt"));
    addPart(mailstore::WorkgroupStore, oid, QStringLiteral("A"), "evil", QStringLiteral("../../a.sh"));
    addPart(mailstore::WorkgroupStore, oid, QStringLiteral("A"), "first", QStringLiteral("b.txt"));
    addPart(mailstore::WorkgroupStore, oid, QStringLiteral("T"), "body");
    QTemporaryDir target;
    ui::WindowContext context;
    auto window = makeViewEmailAttachment(context, 0, QStringLiteral("1"), oid);
    ASSERT_TRUE(window->open());
    EXPECT_EQ(window->title(), QStringLiteral("Email Attachments"));
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LIST1")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Rows are sorted by name, not by insertion, and they show the stored name as it is; the path
    // is removed only when the file is saved.
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("../../a.sh"));

    // Nothing highlighted: Save saves nothing, Open opens nothing.
    window->setFieldText(QStringLiteral("FILENAME"), target.path());
    window->press(QStringLiteral("CALLLOOKUPWEB"));
    EXPECT_EQ(boxes.count(), 0);
    window->press(QStringLiteral("SAVE"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("No file is saved to folder ") + target.path() + u'/');
    // Save adds the missing slash to the folder and writes it back into the field.
    EXPECT_EQ(window->fieldText(QStringLiteral("FILENAME")), target.path() + u'/');

    for (int i = 0; i < 3; ++i)
        list->topLevelItem(i)->setSelected(true);
    boxes.clear();
    // One answer is enough: a.sh and the first b.txt are new, and just the second b.txt raises the
    // question. With No it is skipped, so the total says 2 files.
    boxes.answer(rt::Button::No);
    window->press(QStringLiteral("SAVE"));
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.texts()[0],
        QStringLiteral("File b.txt exists in folder") + target.path() + QStringLiteral("/|Overwrite?"));
    EXPECT_EQ(boxes.texts()[1], QStringLiteral("2 files saved to folder ") + target.path() + u'/');
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), (QStringList { "a.sh", "b.txt" }));
    QFile kept(target.filePath(QStringLiteral("b.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Both parts have the same name, so their order in the list is not assumed; either content is
    // accepted as long as it is one of the two whole.
    const QByteArray firstSaved = kept.readAll();
    EXPECT_TRUE(firstSaved == "first" || firstSaved == "second");
    // The saved script is plain data and gets no execute bit.
    EXPECT_FALSE(QFileInfo(target.filePath(QStringLiteral("a.sh"))).isExecutable());

    boxes.clear();
    // Now a.sh and b.txt are both there, so all three parts ask, once each. The total counts files
    // written, 3, although the folder still holds two names.
    boxes.answer(rt::Button::Yes).answer(rt::Button::Yes).answer(rt::Button::Yes);
    window->press(QStringLiteral("SAVE"));
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("3 files saved to folder ") + target.path() + u'/');
    window->close();
}

// The folder offered is one that is there: the documents folder, else the home folder, and Save
// into it as offered works at once.
TEST_F(MailWindows, AttachmentsAreOfferedAFolderThatExists)
{
    const QString oid = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    addPart(mailstore::WorkgroupStore, oid, QStringLiteral("A"), "bytes", QStringLiteral("c.txt"));
    // The test's own home (the database's settings are found through it).
    const QDir home(QDir::homePath());
    const QString documentsFolder = home.filePath(QStringLiteral("Documents"));
    // Has to come before the clean-up guard is created: if a Documents folder were already there,
    // the test would stop here and the guard could not remove it.
    ASSERT_FALSE(QFileInfo::exists(documentsFolder));
    const auto cleanUp = qScopeGuard([&] {
        QDir(documentsFolder).removeRecursively();
        QFile::remove(home.filePath(QStringLiteral("c.txt")));
    });
    // The pass without the folder runs first, because the second pass creates Documents and it
    // stays until the guard runs.
    for (const bool documents : { false, true }) {
        SCOPED_TRACE(documents ? "with Documents" : "without Documents");
        if (documents)
            ASSERT_TRUE(home.mkdir(QStringLiteral("Documents")));
        // The first pass leaves c.txt in the home folder; the second saves into Documents, so no
        // overwrite question comes up.
        const QString offered = (documents ? documentsFolder : home.path()) + u'/';
        ui::WindowContext context;
        auto window = makeViewEmailAttachment(context, 0, QStringLiteral("1"), oid);
        ASSERT_TRUE(window->open());
        EXPECT_EQ(window->fieldText(QStringLiteral("FILENAME")).toStdString(), offered.toStdString());
        auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LIST1")));
        ASSERT_TRUE(list && list->topLevelItemCount() == 1);
        list->topLevelItem(0)->setSelected(true);
        boxes.clear();
        window->press(QStringLiteral("SAVE"));
        // Joining the texts of the boxes shows that the total was the sole message, with no
        // complaint about the folder before it.
        EXPECT_EQ(boxes.texts().join(u'|').toStdString(), QString(QStringLiteral("1 file saved to folder ") + offered).toStdString());
        EXPECT_TRUE(QFileInfo::exists(offered + QStringLiteral("c.txt")));
        window->close();
    }
}

TEST_F(MailWindows, OpenWritesTheFirstHighlightedAttachmentIntoAPrivateFolderAndAsksBeforeAScript)
{
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("A"), "#!/bin/sh\necho hi\n", QStringLiteral("run.sh"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("A"), "report", QStringLiteral("/tmp/../report.txt"));
    ui::WindowContext context;
    auto window = makeViewEmailAttachment(context, 1, QStringLiteral("1"), oid);
    ASSERT_TRUE(window->open());
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LIST1")));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->topLevelItem(1)->setSelected(true); // "run.sh" sorts after "/tmp/../report.txt"
    boxes.answer(rt::Button::No);
    window->press(QStringLiteral("CALLLOOKUPWEB"));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Do you want to run the program|")));
    // The log does not exist yet at this point, so this has to be checked before the second
    // attachment is opened, which creates it.
    EXPECT_FALSE(QFile::exists(openedLog()));

    // Open takes the first highlighted row, so the script is deselected before the report is
    // chosen.
    list->topLevelItem(1)->setSelected(false);
    list->topLevelItem(0)->setSelected(true);
    window->press(QStringLiteral("CALLLOOKUPWEB"));
    const QString file = opened();
    ASSERT_FALSE(file.isEmpty());
    const QFileInfo info(file);
    EXPECT_EQ(info.fileName(), QStringLiteral("report.txt"));
    // Qt may report the current user's rights next to the owner's, so both pairs are masked out.
    // Whatever remains would be an execute bit or a right for group or others.
    EXPECT_EQ(info.permissions()
            & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(info.absolutePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());
    window->close();

    // A mail the user wrote only lists its attachments.
    auto written = makeViewEmailAttachment(context, 1, QStringLiteral("2"), oid);
    // The stored header still says type 1; the type passed to the window, here 2, is what removes
    // the Save button and the folder field.
    ASSERT_TRUE(written->open());
    EXPECT_TRUE(written->isVisible(QStringLiteral("LIST1")));
    EXPECT_TRUE(written->isVisible(QStringLiteral("CLOSE")));
    EXPECT_FALSE(written->isVisible(QStringLiteral("SAVE")));
    EXPECT_FALSE(written->isVisible(QStringLiteral("FILENAME")));
    written->close();
}

TEST_F(MailWindows, TheMailCommandsOpenTheMessageWindowsOfTheirStore)
{
    const QString centre = addMail(mailstore::WorkgroupStore, QStringLiteral("1"), QStringLiteral("Centre"));
    addPart(mailstore::WorkgroupStore, centre, QStringLiteral("H"), kHtml);
    addPart(mailstore::WorkgroupStore, centre, QStringLiteral("E"), pngBytes(), QStringLiteral("logo.png"));
    addPart(mailstore::WorkgroupStore, centre, QStringLiteral("A"), "x", QStringLiteral("x.txt"));
    const QString personal = addMail(mailstore::PersonalStore, QStringLiteral("1"), QStringLiteral("Personal"));

    QStringList senders;
    QSize picture;
    // Remembers the sender of each window that opens. The picture is read only when the HTML view
    // is visible, so a mail without HTML leaves the size found in an earlier window.
    auto look = [&](ui::WindowManager &w) {
        senders << w.fieldText(QStringLiteral("KM_RECMAIL:MAIL_FROM"));
        auto *view = qobject_cast<ui::MailView *>(w.control(QStringLiteral("FECONTROL")));
        if (view && w.isVisible(QStringLiteral("FECONTROL")))
            picture = view->document()
                          ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo.png")))
                          .value<QImage>()
                          .size();
    };
    // Registered twice because two viewers are about to open, one for each store.
    windows.on(QStringLiteral("ViewEMailReceive"), look).on(QStringLiteral("ViewEMailReceive"), look);
    // Code 204 opens the viewer on the workgroup store and 202 on the personal one; the senders
    // Centre and Personal tell which store was read.
    KMPOST(centre, QString(), 204);
    KMPOST(personal, QString(), 202);
    EXPECT_EQ(senders, (QStringList { "Centre", "Personal" }));
    EXPECT_EQ(picture, QSize(4, 3));

    // Starts at -1, which no row count can be, so a window that never opened is told apart from an
    // empty list.
    int listed = -1;
    windows.on(QStringLiteral("ViewEmailAttachment"), [&](ui::WindowManager &w) {
        listed = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("LIST1")))->topLevelItemCount();
    });
    // Expects one row: the H and E parts of the same mail are not attachments.
    KMPOST(centre, QString(), 201);
    EXPECT_EQ(listed, 1);

    KMPOST(centre, QString(), 103);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("Hello there")));
    // Code 103 printed the mail without opening a window, so the list ends with the attachment
    // window.
    EXPECT_EQ(windows.opened(), (QStringList { "ViewEMailReceive", "ViewEMailReceive", "ViewEmailAttachment" }));
}

TEST_F(MailWindows, AnAttachmentThatCannotBeReadIsReportedAndTheOthersAreStillSaved)
{
    const QString oid = addMail(mailstore::PersonalStore, QStringLiteral("1"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("A"), "gone", QStringLiteral("a.txt"));
    addPart(mailstore::PersonalStore, oid, QStringLiteral("A"), "kept", QStringLiteral("b.txt"));
    QTemporaryDir target;
    ui::WindowContext context;
    auto window = makeViewEmailAttachment(context, 1, QStringLiteral("1"), oid);
    ASSERT_TRUE(window->open());
    // The answer is queued before the button is pressed, because the folder request takes it
    // during the press.
    boxes.answerFile(target.path());
    window->press(QStringLiteral("CHOOSEFOLDER"));
    EXPECT_EQ(boxes.fileRequests().last().title, QStringLiteral("Choose A Folder"));
    EXPECT_EQ(window->fieldText(QStringLiteral("FILENAME")), target.path() + u'/');

    // The first part goes away after the list was read.
    abc::FileManager &fm = parts(mailstore::PersonalStore);
    fm.clearBuffer();
    // The record is found by its own OID: the key is set in a cleared buffer, fetched through
    // PK_OID and then removed. The window keeps the row it has already read.
    fm.rec<kmdata::KM_PMBOXF_Record>().OID = mailstore::parts(ctx, 1, oid, QStringLiteral("A")).front().OID;
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    ASSERT_TRUE(fm.remove().ok());

    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LIST1")));
    list->selectAll();
    window->press(QStringLiteral("SAVE"));
    // The failure gets its own box and the loop goes on, so the second box reports the one file
    // that could be saved.
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("Unable to read attachment file a.txt|Error: ")));
    EXPECT_EQ(boxes.texts()[1], QStringLiteral("1 file saved to folder ") + target.path() + u'/');
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList { "b.txt" });
    window->close();
}

TEST_F(MailWindows, AFileAWrittenMailNamesByItsPathIsSavedWithItsBytes)
{
    QTemporaryDir own;
    const QString path = own.filePath(QStringLiteral("letter.txt"));
    {
        // The inner block closes the file before the mail is stored, so its bytes are on disk by
        // then.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("letter bytes");
    }
    composer::ComposedMail mail;
    mail.OID = QStringLiteral("WRITTEN");
    mail.html = QStringLiteral("<p>x</p>");
    mail.attachments = { path };
    ASSERT_TRUE(composer::storeComposedMail(ctx, mailstore::PersonalStore, mail).ok());
    // On the server the bytes are kept with the mail for a workstation where the path is not.
    if (!testsupport::testServerFile().isEmpty()) {
        // With the path gone, the bytes saved below can come only from the store. Without a test
        // server the file is left where it is.
        ASSERT_TRUE(QFile::remove(path));
    }

    QTemporaryDir target;
    ui::WindowContext context;
    // Opened with type 1, since type 2 would hide the Save button this test presses.
    auto window = makeViewEmailAttachment(context, 1, QStringLiteral("1"), mail.OID);
    ASSERT_TRUE(window->open());
    qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LIST1")))->selectAll();
    window->setFieldText(QStringLiteral("FILENAME"), target.path());
    window->press(QStringLiteral("SAVE"));
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("1 file saved to folder ") + target.path() + u'/');
    QFile saved(target.filePath(QStringLiteral("letter.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("letter bytes"));
    window->close();
}

TEST_F(MailWindows, MessageTextTakesTheHtmlPartFirst)
{
    // The text part is inserted before the HTML part, so the result shows that the type decides
    // and not the order of insertion.
    const QString both = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    addPart(mailstore::WorkgroupStore, both, QStringLiteral("T"), "text part");
    addPart(mailstore::WorkgroupStore, both, QStringLiteral("H"), "<p>html part</p>  ");
    const QString emptyHtml = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    addPart(mailstore::WorkgroupStore, emptyHtml, QStringLiteral("H"), QByteArray());
    addPart(mailstore::WorkgroupStore, emptyHtml, QStringLiteral("T"), "never read");
    const QString textOnly = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    addPart(mailstore::WorkgroupStore, textOnly, QStringLiteral("T"), "just text");
    const QString emptyText = addMail(mailstore::WorkgroupStore, QStringLiteral("1"));
    addPart(mailstore::WorkgroupStore, emptyText, QStringLiteral("T"), QByteArray());

    // The result is 1 only where HTML text is returned. An empty HTML part gives 0 and an empty
    // body, and the text part behind it is not used.
    const struct {
        QString oid;
        std::int16_t result;
        QString body;
    } cases[] = {
        { both, 1, QStringLiteral("<p>html part</p>") },
        { emptyHtml, 0, QString() },
        { textOnly, 0, QStringLiteral("just text") },
        { emptyText, 0, QString() },
        { QStringLiteral("NOSUCHMAIL"), 0, QString() },
    };
    for (const auto &c : cases) {
        // Starts with old content to show that the body is overwritten in every case, also when
        // the mail does not exist.
        QString body = QStringLiteral("old");
        EXPECT_EQ(GETEMAILMESSAGETEXT(ctx, c.oid, body), c.result) << c.oid.toStdString();
        EXPECT_EQ(body, c.body) << c.oid.toStdString();
    }
    QString cut;
    // The last argument limits the length: 4 characters of "just text" leave "just".
    EXPECT_EQ(GETEMAILMESSAGETEXT(ctx, textOnly, cut, 4), 0);
    EXPECT_EQ(cut, QStringLiteral("just"));
}

} // namespace
