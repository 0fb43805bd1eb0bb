// The HTML mail composers: the first document of each mode, storing a mail with its parts in one
// unit, changing an Outbox mail, the copies of forwarded attachments, and the windows themselves.
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/mailcentre/mailclientcomposer.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "mail/mailbox/composer.h"
#include "mail/kmpost.h"
#include "mail/objects/mailstore.h"
#include "mail/send/outboxsend.h"
#include "mail/mailbox/personalcomposer.h"
#include "mail/objects/personalmailbox.h"
#include "objects/mail/msgrule.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/htmleditor.h"
#include "platform/ui/htmlpages.h"
#include "sys/records.h"
#include "tests/support/testserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Tests turn to this page before pressing ADD or REMOVE, so the number has to follow the page
// order of EditSheet.
constexpr int kAttachmentsTab = 4;
// Stops before the body tag, so each expected document appends its own body and closing tag.
// Comparisons are exact, line breaks included.
const QString kHead = QStringLiteral("<HTML><HEAD>\r\n<META NAME=\"GENERATOR\" Content=\"KESTROVA HTML EDITOR\">\r\n"
                                     "<TITLE></TITLE></HEAD>\r\n");

// Runs the builder over a table of mode, quoted body and signature. A new mail has an empty body
// or two line breaks and the signature with its trailing blanks cut: "Anna Lee  " gives
// "<br><br>Anna Lee". Mode 5 drops the body it is given. The whole document in mode 1 comes back
// untouched, with its trailing blanks and without the signature "sig".
TEST(ComposerHtml, EveryModeStartsWithItsOwnDocument)
{
    struct Case {
        int mode;
        QString body;
        QString signature;
        QString expected;
    } cases[] = {
        { 0, {}, {}, kHead + "<BODY></BODY>\r\n</HTML>" },
        { 5, QStringLiteral("ignored"), {}, kHead + "<BODY></BODY>\r\n</HTML>" },
        { 0, {}, QStringLiteral("Anna Lee  "), kHead + "<BODY><br><br>Anna Lee</BODY>\r\n</HTML>" },
        // A reply to an HTML mail keeps a whole document as it is, in any case of the tag.
        { 1, QStringLiteral("<html><body>Hi</body></html>  "), QStringLiteral("sig"),
            QStringLiteral("<html><body>Hi</body></html>  ") },
        { 1, QStringLiteral("<p>Hi</p>  "), {}, kHead + "<p>Hi</p>\r\n</HTML>" },
        { 3, QStringLiteral("<p>Fw</p>"), {}, kHead + "<p>Fw</p>\r\n</HTML>" },
        // Quoted plain text is text: markup in it is shown, never run or embedded.
        { 2, QStringLiteral("Tom wrote:\r\nuse <b>bold</b> & <img src=\"file:///etc/passwd\">\nbye  "), {},
            kHead
                + "<BODY>Original Message follows<br>------------------------<br>Tom wrote:<br>use "
                  "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=&quot;file:///etc/passwd&quot;&gt;<br>bye</BODY>\r\n"
                  "</HTML>" },
    };
    // Uses EXPECT, so one wrong case does not hide the later ones; the mode and body in the
    // message tell which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(composer::initialHtml(c.mode, c.body, c.signature), c.expected)
            << c.mode << " " << c.body.toStdString();
}

// The function only proposes a path and creates nothing, so the test itself has to create each
// file before it asks for the next name.
TEST(ComposerForward, AForwardedAttachmentNeverReplacesAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    // An ASSERT inside a lambda leaves only the lambda: a failed open is recorded, but the test
    // body carries on.
    const auto touch = [&](const QString &name) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(composer::forwardTargetPath(folder, QStringLiteral("report.pdf")), QString(folder + "report.pdf"));
    // A stored name cannot leave the folder.
    EXPECT_EQ(composer::forwardTargetPath(folder, QStringLiteral("../../etc/cron.d/job")), QString(folder + "job"));
    // Each file made here pushes the answer one step on: report.pdf, then report(1).pdf, then
    // report(2).pdf. The number goes before the extension, so the file type survives.
    touch(QStringLiteral("report.pdf"));
    EXPECT_EQ(composer::forwardTargetPath(folder, QStringLiteral("report.pdf")), QString(folder + "report(1).pdf"));
    touch(QStringLiteral("report(1).pdf"));
    EXPECT_EQ(composer::forwardTargetPath(folder, QStringLiteral("report.pdf")), QString(folder + "report(2).pdf"));
    // A link of that name is taken too: it is never written through.
    ASSERT_TRUE(QFile::link(folder + "elsewhere", folder + "notes.txt"));
    // Nothing named "elsewhere" was created, so the link dangles. A plain existence check follows
    // links and would call notes.txt free; the link itself has to be noticed.
    EXPECT_EQ(composer::forwardTargetPath(folder, QStringLiteral("notes.txt")), QString(folder + "notes(1).txt"));
    touch(QStringLiteral("plan"));
    // Together with "plan" itself this takes 201 names, so a search that gives up after a fixed
    // number of tries must still not fall back on a taken one.
    for (int n = 1; n <= 200; ++n)
        touch(QStringLiteral("plan(%1)").arg(n));
    // Only the beginning of the name and its being free are checked, which leaves open how a name
    // is found after so many clashes.
    const QString fresh = composer::forwardTargetPath(folder, QStringLiteral("plan"));
    EXPECT_TRUE(fresh.startsWith(QString(folder + "plan("))) << fresh.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// Fixture for the workgroup composer. Tests queue the file answers, press the window's buttons,
// and then read the result back from the tables through stored() and parts() and not from the
// window.
class MailComposers : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // The folder for the mail table must exist before a test opens the table.
        for (const QString &path : { GV3_FP_KM_RECMAIL.str() })
            QDir().mkpath(QFileInfo(path).absolutePath());
        // Has to equal the ACC_NAME that account() inserts. A test that leaves out account() thus
        // has a default account name with no record behind it.
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        GV_CKMOPTION.KMGRP.USESIGNATURE = 0;
        // The stored mails are expected to carry this value: in SYSTEM1 in the workgroup table and
        // in CHARSET in the personal one.
        GV_CKMOPTION.KMGRP.MIMETEXTCHARSET = "utf-8";
        ASSERT_TRUE(m_files.isValid());
    }
    void TearDown() override
    {
        // A test may have set this to the thread number of a local window context that is gone by
        // now. Clearing it keeps a later test from announcing to it.
        kmcrm::MailboxThread = 0;
        GV_CKMOPTION.UP.USERDEFEMAILACC = "";
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    void account()
    {
        abc::FileManager &fm = Access_KM_WSVR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        KM_WSVR_RECORD(ctx).ACC_NAME = "Office";
        KM_WSVR_RECORD(ctx).UPDATE_BY = "CLERK";
        KM_WSVR_RECORD(ctx).USER_OID = clerkOid;
        KM_WSVR_RECORD(ctx).USER_NAME = "Clerk Lee";
        KM_WSVR_RECORD(ctx).EMAIL = "clerk@kestrova.test";
        KM_WSVR_RECORD(ctx).REPLY_TO = "desk@kestrova.test";
        ASSERT_TRUE(fm.insert().ok());
    }

    // Asks the rule object for the folder number instead of fixing one. Tests call this again
    // after a mail was stored, so creating the default folders a second time must give the same
    // number.
    std::int32_t outbox()
    {
        CMSGRULEOBJ rules(ctx);
        rules.INIT(GV_CSYSTEM);
        rules.CREATEDEFAULTFOLDERS();
        return rules.OUTBOX_FNO;
    }

    // Creates an empty file and returns its full path, the same text that is later expected in
    // FILE_ATTACH. The name alone matters to these tests, not the content.
    QString file(const QString &name)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // Looks a mail up by its OID and returns a copy, or nothing if the fetch fails. It also leaves
    // the record in the buffer of ctx, which the test for changing a mail relies on.
    std::optional<KM_RECMAIL_Record> stored(const QString &oid)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        // Clears what an earlier read left behind; the key field must be set after this, or it
        // would be wiped too.
        fm.clearBuffer();
        KM_RECMAIL_RECORD(ctx).OID = oid;
        if (!fm.fetch("PK_OID").ok())
            return std::nullopt;
        return KM_RECMAIL_RECORD(ctx);
    }
    // With an empty type the tests get the parts of both kinds: a mail with a body and one
    // attachment counts two.
    std::vector<mailstore::Part> parts(const QString &oid, const QString &type)
    {
        return mailstore::parts(ctx, mailstore::WorkgroupStore, oid, type);
    }
    // Sorted, so the comparisons do not depend on the order in which the store returns the parts.
    static QStringList paths(const std::vector<mailstore::Part> &found)
    {
        QStringList out;
        for (const mailstore::Part &p : found)
            out << p.FILE_ATTACH;
        out.sort();
        return out;
    }

    // Being a member, the folder and the files in it last until the fixture is destroyed, longer
    // than any window a test opens.
    QTemporaryDir m_files;
    rt::ScriptedMessages messages;
};

TEST_F(MailComposers, ANewMailGoesToTheOutboxWithItsBodyAndAttachmentsAndIsAnnounced)
{
    account();
    ui::WindowContext mailbox;
    // This thread number is where the composer sends its announcement, so it must be set before OK
    // is pressed.
    kmcrm::MailboxThread = mailbox.threadNo();
    QList<QVariant> announced;
    QObject::connect(&mailbox, &ui::WindowContext::userEvent, [&](int event, const QVariant &value) {
        if (event == 1152)
            announced << value;
    });
    const QString a = file(QStringLiteral("a.pdf"));
    const QString b = file(QStringLiteral("b.txt"));

    auto w = kmcrm::makeUpdateMailClientNewHtml(
        window, 0, {}, QStringLiteral("Prices"), QStringLiteral("Bob <bob@b.test>"));
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("New Mail Message"));
    EXPECT_EQ(w->fieldText(QStringLiteral("MAIL_FROM")), QStringLiteral("Clerk Lee <clerk@kestrova.test>"));
    EXPECT_EQ(w->fieldText(QStringLiteral("REPLY_TO")), QStringLiteral("desk@kestrova.test"));
    auto *pages = qobject_cast<ui::HtmlPages *>(w->control(QStringLiteral("EditSheet")));
    ASSERT_TRUE(pages);
    pages->setCurrentIndex(kAttachmentsTab);
    // One answer can carry several paths: the two joined here become two rows in the list.
    messages.answerFile(a + rt::kPathListSeparator + b);
    ASSERT_TRUE(w->press(QStringLiteral("ADD")));
    // No file chosen: this second ADD must leave the list at two rows.
    messages.answerFile(std::nullopt);
    ASSERT_TRUE(w->press(QStringLiteral("ADD")));
    EXPECT_EQ(messages.fileRequests().front().title, QStringLiteral("Choose attachment files"));
    auto *list = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("ATTACHMENTS")));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->topLevelItem(0)->setSelected(true); // marked, not removed: stored like the other
    w->setFieldText(QStringLiteral("BCC_LIST"), QStringLiteral("boss@b.test"));
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(w->response(), ui::RequestCompleted);

    // Saving leaves the new record in the window's own buffer, the only place the test can learn
    // the generated OID. The mail is then fetched anew through ctx, so the checks see what was
    // really written.
    const QString oid = KM_RECMAIL_RECORD(kmsys::records(window)).OID.str();
    const std::optional<KM_RECMAIL_Record> mail = stored(oid);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->TYPE1.str(), QStringLiteral("2"));
    EXPECT_EQ(mail->FLAG1.str(), QStringLiteral("U"));
    EXPECT_EQ(mail->FOLDER_LOC, outbox());
    EXPECT_EQ(mail->SUBJ.str(), QStringLiteral("Prices"));
    EXPECT_EQ(mail->BCC_LIST.str(), QStringLiteral("boss@b.test"));
    EXPECT_EQ(mail->MAIL_FROM_ADDR.str(), QStringLiteral("bob@b.test"));
    EXPECT_EQ(mail->ACCOUNT.str(), QStringLiteral("Clerk Lee <clerk@kestrova.test>"));
    EXPECT_EQ(mail->SYSTEM1.str(), QStringLiteral("utf-8"));
    EXPECT_EQ(mail->FILE_ATTACH, 1);
    EXPECT_EQ(mail->PRIORITY, 1);
    // Built again from the stored date and time and not from the clock, so the check cannot fail
    // when a minute passes during the test.
    EXPECT_EQ(mail->REC_DATE_STR.str(),
        QString(rt::FORMAT(mail->REC_DATE, QStringLiteral("@d8")) + u' '
            + rt::FORMAT(mail->REC_TIME, QStringLiteral("@t4"))));

    // The untouched document is stored as it was made.
    const std::vector<mailstore::Part> body = parts(oid, QStringLiteral("H"));
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body.front().FILE_BLOB, QString(kHead + "<BODY></BODY>\r\n</HTML>").toUtf8());
    EXPECT_EQ(mail->MSG_BYTES, body.front().BLOB_SIZE);
    EXPECT_EQ(paths(parts(oid, QStringLiteral("A"))), (QStringList { a, b }));
    // Events are run before counting, so an announcement still waiting in the queue is delivered
    // first.
    QCoreApplication::processEvents();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.front().toString(), oid);
}

// account() is left out on purpose. Both a new mail and a changed one are refused here, each with
// its own message; the personal composer differs and refuses only the new one.
TEST_F(MailComposers, WithoutADefaultAccountTheWindowDoesNotOpen)
{
    for (int mode : { 0, 9 }) {
        auto w = kmcrm::makeUpdateMailClientNewHtml(window, mode, {}, {}, {});
        EXPECT_FALSE(w->open()) << mode;
    }
    EXPECT_EQ(messages.texts(),
        (QStringList {
            "No mail server setting or default mail server.", "No mail server setting or default mail server." }));
}

TEST_F(MailComposers, AFailedPartWriteKeepsNothingOfTheMail)
{
    // A part that already holds the id the next attachment would get.
    composer::ComposedMail first;
    first.OID = QStringLiteral("MAIL-ONE");
    first.html = QStringLiteral("<p>one</p>");
    first.attachments = { QStringLiteral("/tmp/x") };
    // The ids are drawn in order, body first: the body of MAIL-ONE becomes PART-1 and its
    // attachment PART-2.
    int drawn = 0;
    ASSERT_TRUE(composer::storeComposedMail(ctx, mailstore::WorkgroupStore, first, nullptr, [&] {
        return QStringLiteral("PART-%1").arg(++drawn);
    }).ok());

    composer::ComposedMail second = first;
    second.OID = QStringLiteral("MAIL-TWO");
    second.attachments = { QStringLiteral("/tmp/y"), QStringLiteral("/tmp/z") };
    // The first draw gives PART-3 and each later one PART-2. The body of MAIL-TWO is therefore
    // written before its first attachment collides with the part of MAIL-ONE, so there is
    // something to undo.
    int again = 0;
    composer::StoreStep failed = composer::StoreStep::None;
    const store::Error e = composer::storeComposedMail(ctx, mailstore::WorkgroupStore, second, &failed, [&] {
        return QStringLiteral("PART-%1").arg(again++ == 0 ? 3 : 2); // body PART-3, then a taken one
    });
    EXPECT_FALSE(e.ok());
    // The step reported tells the caller which write failed, here the attachment and not the mail
    // or its body.
    EXPECT_EQ(failed, composer::StoreStep::Attachment);
    // Neither the mail nor the body already written as PART-3 may remain, since mail and parts are
    // one unit. MAIL-ONE must keep both its parts.
    EXPECT_FALSE(stored(QStringLiteral("MAIL-TWO")));
    EXPECT_TRUE(parts(QStringLiteral("MAIL-TWO"), {}).empty());
    EXPECT_EQ(parts(QStringLiteral("MAIL-ONE"), {}).size(), 2u);
}

TEST_F(MailComposers, ChangingAnOutboxMailKeepsRemovesAndAddsItsAttachments)
{
    account();
    const QString a = file(QStringLiteral("a.pdf"));
    const QString b = file(QStringLiteral("b.pdf"));
    const QString c = file(QStringLiteral("c.pdf"));
    const QString d = file(QStringLiteral("d.pdf"));
    composer::ComposedMail mail;
    mail.OID = GV_CSYSTEM.GETOID(2).str();
    mail.TO_LIST = QStringLiteral("bob@b.test");
    mail.SUBJ = QStringLiteral("Draft");
    mail.html = QStringLiteral("<p>old</p>");
    mail.FOLDER_LOC = outbox();
    mail.attachments = { a, b, c };
    ASSERT_TRUE(composer::storeComposedMail(ctx, mailstore::WorkgroupStore, mail).ok());
    // Remembers the id of each attachment's part before the change, to tell a part that was kept
    // from one deleted and written again under the same path.
    std::map<QString, QString> idOf;
    for (const mailstore::Part &p : parts(mail.OID, QStringLiteral("A")))
        idOf[p.FILE_ATTACH] = p.OID;

    // More than a check: the call loads the mail into the buffer of ctx, and the next line copies
    // it into the window's buffer, from which mode 9 takes the mail to change.
    ASSERT_TRUE(stored(mail.OID));
    KM_RECMAIL_RECORD(kmsys::records(window)) = KM_RECMAIL_RECORD(ctx);
    auto w = kmcrm::makeUpdateMailClientNewHtml(window, 9, {}, {}, {});
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Changing a Mail Message Record"));
    EXPECT_EQ(w->fieldText(QStringLiteral("SUBJ")), QStringLiteral("Draft"));
    auto *pages = qobject_cast<ui::HtmlPages *>(w->control(QStringLiteral("EditSheet")));
    ASSERT_TRUE(pages);
    pages->setCurrentIndex(kAttachmentsTab);
    auto *list = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("ATTACHMENTS")));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Selects by path, since the row order is not assumed, and clears the other rows so that
    // REMOVE takes b alone.
    for (int i = 0; i < 3; ++i)
        list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == b);
    ASSERT_TRUE(w->press(QStringLiteral("REMOVE")));
    messages.answerFile(d);
    ASSERT_TRUE(w->press(QStringLiteral("ADD")));
    // Typed into the source page and not left: the source is the document.
    EXPECT_EQ(pages->editor()->documentHtml(), QStringLiteral("<p>old</p>"));
    pages->setCurrentIndex(ui::HtmlPages::kSourcePage);
    pages->source()->setPlainText(QStringLiteral("<p>new</p>"));
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    EXPECT_EQ(w->response(), ui::RequestCompleted);

    const std::vector<mailstore::Part> body = parts(mail.OID, QStringLiteral("H"));
    // Still one body: the new text replaces the old part and is not added beside it.
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body.front().FILE_BLOB, QByteArray("<p>new</p>"));
    const std::vector<mailstore::Part> files = parts(mail.OID, QStringLiteral("A"));
    EXPECT_EQ(paths(files), (QStringList { a, c, d }));
    // The part for d is new and has no earlier id to compare with, so it is skipped.
    for (const mailstore::Part &p : files) {
        if (p.FILE_ATTACH == d)
            continue;
        EXPECT_EQ(p.OID, idOf[p.FILE_ATTACH]) << "a kept attachment keeps its part";
    }
    EXPECT_EQ(stored(mail.OID)->TYPE1.str(), QStringLiteral("2"));
}

// The personal mailbox's composer over the user's own mailbox files.
class PersonalComposer : public MailComposers
{
protected:
    // The table paths and the attachment folder must be set before the mailbox object is made and
    // creates its folders, or it would work on other files.
    void SetUp() override
    {
        MailComposers::SetUp();
        QDir().mkpath(install() + QStringLiteral("mbox/"));
        GV3_FP_KM_PMBOXM = install() + QStringLiteral("mbox/mbox");
        GV3_FP_KM_PMBOXF = install() + QStringLiteral("mbox/mbxb");
        GV3_FP_KM_PMBOXD = install() + QStringLiteral("mbox/mbxd");
        GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = install() + QStringLiteral("attach/");
        QDir().mkpath(install() + QStringLiteral("attach/"));
        box = std::make_unique<CPERSONALMAILBOX>(kmsys::records(window));
        box->INIT(GV_CSYSTEM);
        box->INITFOLDERS();
        // If both folders had the same number, the tests that tell a draft from an outgoing mail
        // would pass without proving anything.
        ASSERT_NE(box->DRAFTS_FNO, box->OUTBOX_FNO);
    }
    void TearDown() override
    {
        // The mailbox was built on the window's records, so it goes before the base fixture is
        // taken down.
        box.reset();
        MailComposers::TearDown();
    }

    // Only makes the window; the caller still has to open it. With draft set to 1 the draft box
    // starts ticked, and with 0 it starts clear. The mailbox is passed by reference and must
    // outlive the window.
    std::unique_ptr<ui::WindowManager> open(int mode, int draft, const QString &source = {}, const QString &body = {},
        const QString &subject = {}, const QString &to = {})
    {
        return makeUpdatePersonalMailBoxNewHtml(window, mode, *box, draft, source, body, subject, to);
    }
    // The counterpart of stored() for the personal table, with the same side effect on the buffer
    // of ctx.
    std::optional<KM_PMBOXM_Record> mailOf(const QString &oid)
    {
        abc::FileManager &fm = Access_KM_PMBOXM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        KM_PMBOXM_RECORD(ctx).OID = oid;
        if (!fm.fetch("PK_OID").ok())
            return std::nullopt;
        return KM_PMBOXM_RECORD(ctx);
    }
    // Valid only after a successful OK, and only until the window's buffer is filled with another
    // mail.
    QString storedOid() { return KM_PMBOXM_RECORD(kmsys::records(window)).OID.str(); }
    static void setDraft(ui::WindowManager &w, bool on)
    {
        qobject_cast<QCheckBox *>(w.control(QStringLiteral("SAVE_AS_DRAFT")))->setChecked(on);
    }
    static bool draft(ui::WindowManager &w)
    {
        return qobject_cast<QCheckBox *>(w.control(QStringLiteral("SAVE_AS_DRAFT")))->isChecked();
    }

    std::unique_ptr<CPERSONALMAILBOX> box;
};

TEST_F(PersonalComposer, TheDraftBoxChoosesDraftsOrTheOutbox)
{
    account();
    auto w = open(0, 0, {}, {}, QStringLiteral("Plan"), QStringLiteral("bob@b.test"));
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("New Email Message"));
    EXPECT_FALSE(draft(*w));
    setDraft(*w, true);
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    const QString oid = storedOid();
    std::optional<KM_PMBOXM_Record> mail = mailOf(oid);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->FOLDER_LOC, box->DRAFTS_FNO);
    EXPECT_EQ(mail->FLAG1.str(), QStringLiteral("R"));
    EXPECT_EQ(mail->TYPE1.str(), QStringLiteral("2"));
    EXPECT_EQ(mail->CHARSET.str(), QStringLiteral("utf-8"));
    // Unlike the workgroup composer, which stores the size of the body here, the personal one
    // leaves this at zero although a body is written.
    EXPECT_EQ(mail->MSG_BYTES, 0);
    EXPECT_EQ(mail->REC_DATE_STR.str(),
        QString(rt::FORMAT(mail->REC_DATE, QStringLiteral("@d18")) + u' '
            + rt::FORMAT(mail->REC_TIME, QStringLiteral("@t4"))));
    const std::vector<mailstore::Part> body = mailstore::parts(ctx, mailstore::PersonalStore, oid, QStringLiteral("H"));
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body.front().FILE_BLOB, QString(kHead + "<BODY></BODY>\r\n</HTML>").toUtf8());

    // Opened again from Drafts with the box still on, it stays there; switched off, it goes out.
    for (bool keep : { true, false }) {
        // No record is loaded here: the mail to change is the one the previous save left in the
        // window's buffer. The first round keeps it in Drafts, and the second moves the same mail
        // to the Outbox.
        auto again = open(9, 1);
        ASSERT_TRUE(again->open());
        EXPECT_EQ(again->title(), QStringLiteral("Changing a Email Message Record"));
        EXPECT_TRUE(draft(*again));
        setDraft(*again, keep);
        ASSERT_TRUE(again->press(QStringLiteral("OK")));
        mail = mailOf(oid);
        EXPECT_EQ(mail->FOLDER_LOC, keep ? box->DRAFTS_FNO : box->OUTBOX_FNO) << keep;
        // Repeated saves must not pile up bodies: there is one after each round.
        EXPECT_EQ(mailstore::parts(ctx, mailstore::PersonalStore, oid, QStringLiteral("H")).size(), 1u);
    }
}

// One window goes through both outcomes. The refusal must leave it open with nothing stored, so
// that the user can tick the draft box and save the same text. Two blanks count as no recipient.
TEST_F(PersonalComposer, AMailWithoutRecipientIsRefusedForTheOutboxAndKeptAsADraft)
{
    account();
    auto w = open(0, 0, {}, {}, QStringLiteral("Plan"), QStringLiteral("  "));
    ASSERT_TRUE(w->open());
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    EXPECT_TRUE(w->isOpen());
    EXPECT_EQ(messages.texts(), QStringList { outbox::kNoRecipientText });
    // Starts at -1, so a call that never sets the count cannot pass for an empty table.
    std::int64_t stored = -1;
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_KM_PMBOXM(ctx)).ok());
    ASSERT_TRUE(Access_KM_PMBOXM(ctx).records(stored).ok());
    EXPECT_EQ(stored, 0);
    setDraft(*w, true);
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    EXPECT_FALSE(w->isOpen());
    const std::optional<KM_PMBOXM_Record> mail = mailOf(storedOid());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->FOLDER_LOC, box->DRAFTS_FNO);
}

TEST_F(PersonalComposer, OnlyANewMailNeedsAnAccountAndAChangedOneWithoutBodyStartsEmpty)
{
    EXPECT_FALSE(open(0, 0)->open());
    EXPECT_EQ(messages.texts(), QStringList { "No mail server setting or default mail server." });
    KM_PMBOXM_Record &r = KM_PMBOXM_RECORD(kmsys::records(window));
    // Empties the buffer first, so no field of an earlier mail shows up in the window.
    r = KM_PMBOXM_Record {};
    // The record is filled in by hand and never inserted, and no part belongs to this OID. The
    // composer finds no body and has to start from the empty document.
    r.OID = "NO-BODY";
    r.SUBJ = "Bare";
    auto w = open(9, 0);
    ASSERT_TRUE(w->open());
    auto *pages = qobject_cast<ui::HtmlPages *>(w->control(QStringLiteral("EditSheet")));
    EXPECT_EQ(pages->documentHtml(), QString(kHead + "<BODY></BODY>\r\n</HTML>"));
    EXPECT_EQ(w->fieldText(QStringLiteral("SUBJ")), QStringLiteral("Bare"));
    ASSERT_TRUE(w->press(QStringLiteral("Cancel")));
    EXPECT_EQ(w->response(), ui::RequestCancelled);
}

TEST_F(PersonalComposer, AForwardCopiesTheAttachmentsUnderSafeNamesBesideExistingFiles)
{
    account();
    composer::ComposedMail source;
    source.OID = QStringLiteral("SOURCE");
    source.html = QStringLiteral("<p>x</p>");
    ASSERT_TRUE(composer::storeComposedMail(ctx, mailstore::PersonalStore, source).ok());
    // The parts are inserted directly, so the test can give them names and bytes of its own
    // choosing. SOID ties each one to the mail, and type A makes it an attachment.
    abc::FileManager &fm = Access_KM_PMBOXF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    for (const auto &[name, bytes] : { std::pair { "report.pdf", "new" }, std::pair { "../../.profile", "evil" } }) {
        fm.clearBuffer();
        KM_PMBOXF_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2).str();
        KM_PMBOXF_RECORD(ctx).SOID = "SOURCE";
        KM_PMBOXF_RECORD(ctx).TYPE1 = "A";
        KM_PMBOXF_RECORD(ctx).FILE_ATTACH = QString::fromLatin1(name);
        KM_PMBOXF_RECORD(ctx).FILE_BLOB = QByteArray(bytes);
        // Counts the bytes without the ending zero, 3 for "new" and 4 for "evil", to agree with
        // the blob.
        KM_PMBOXF_RECORD(ctx).BLOB_SIZE = static_cast<std::uint32_t>(qstrlen(bytes));
        ASSERT_TRUE(fm.insert().ok());
    }
    const QString folder = box->USERATTACHMENTPATH;
    // Has the same name as the first attachment but other content, so overwriting it would show.
    // It is closed before the composer opens, which puts the bytes on disk.
    QFile old(folder + "report.pdf");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    auto w = open(3, 0, QStringLiteral("SOURCE"), QStringLiteral("<p>fw</p>"), QStringLiteral("Fw: x"),
        QStringLiteral("bob@b.test"));
    ASSERT_TRUE(w->open());
    // The user hears only of the name clash; the changed name of the other attachment brings no
    // message.
    EXPECT_EQ(messages.texts(),
        QStringList { "File attachment report.pdf exists in folder " + folder + "|Alternative file name is use." });
    const QStringList copies = static_cast<composer::MailComposer &>(*w).attachments();
    // The folder part of "../../.profile" is dropped and then the leading dot, which leaves
    // "profile". The clash turns report.pdf into report(1).pdf.
    EXPECT_EQ(copies, (QStringList { folder + "report(1).pdf", folder + "profile" }));
    // Returns a marker for a file that cannot be opened, so a missing copy is not mistaken for an
    // empty one.
    const auto content = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(content(folder + "report.pdf"), QByteArray("old"));
    EXPECT_EQ(content(folder + "report(1).pdf"), QByteArray("new"));
    EXPECT_EQ(content(folder + "profile"), QByteArray("evil"));
    EXPECT_FALSE(QFileInfo::exists(install() + ".profile"));
    // The folder with the copies must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    QStringList stored;
    for (const mailstore::Part &p : mailstore::parts(ctx, mailstore::PersonalStore, storedOid(), QStringLiteral("A")))
        stored << p.FILE_ATTACH;
    stored.sort();
    // The new mail refers to the copies under their final names, not to the names in the source
    // mail.
    EXPECT_EQ(stored, (QStringList { folder + "profile", folder + "report(1).pdf" }));
}

TEST_F(PersonalComposer, AForwardOfAWrittenMailCopiesItsFilesFromWhereTheyAreKept)
{
    account();
    const QString path = install() + QStringLiteral("own/plan.txt");
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plan bytes");
    }
    composer::ComposedMail source;
    source.OID = QStringLiteral("WRITTEN");
    source.html = QStringLiteral("<p>x</p>");
    source.attachments = { path };
    // Stored while the file is still there. With a test server the file is then deleted, so the
    // forward can succeed only from what the store kept; without one the file stays in place.
    ASSERT_TRUE(composer::storeComposedMail(ctx, mailstore::PersonalStore, source).ok());
    // On the server the forward may run on a workstation where the path is not.
    if (!testsupport::testServerFile().isEmpty())
        ASSERT_TRUE(QFile::remove(path));

    auto w = open(3, 0, QStringLiteral("WRITTEN"), QStringLiteral("<p>fw</p>"), QStringLiteral("Fw: plan"),
        QStringLiteral("bob@b.test"));
    ASSERT_TRUE(w->open());
    const QString folder = box->USERATTACHMENTPATH;
    const QStringList copies = static_cast<composer::MailComposer &>(*w).attachments();
    ASSERT_EQ(copies, QStringList { folder + "plan.txt" });
    QFile copy(copies.front());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("plan bytes"));
    // The name was free, so there is no clash to report, and a failed copy would show its text
    // here.
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
}

TEST_F(PersonalComposer, MailLibraryCommand16WritesANewMailToTheRecipient)
{
    account();
    KMPOST_INIT(nullptr, nullptr);
    // Must be set up before the command runs: it acts as the user when the window comes up, types
    // the subject and presses OK.
    windows.on(QStringLiteral("UpdatePersonalMailBoxNewHtml"), [](ui::WindowManager &w) {
        w.setFieldText(QStringLiteral("SUBJ"), QStringLiteral("Hello"));
        w.press(QStringLiteral("OK"));
    });
    KMPOST(QString(), QStringLiteral("Bob <bob@b.test>"), 16);
    EXPECT_EQ(windows.titles(), QStringList { "New Email Message" });
    abc::FileManager &fm = Access_KM_PMBOXM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    // Reads in key order from the start. The first read must find the mail and the second must
    // fail, which proves that exactly one was stored.
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    EXPECT_EQ(KM_PMBOXM_RECORD(ctx).SUBJ.str(), QStringLiteral("Hello"));
    EXPECT_EQ(KM_PMBOXM_RECORD(ctx).TO_LIST.str(), QStringLiteral("Bob <bob@b.test>"));
    EXPECT_EQ(KM_PMBOXM_RECORD(ctx).MAIL_FROM_ADDR.str(), QStringLiteral("bob@b.test"));
    EXPECT_EQ(KM_PMBOXM_RECORD(ctx).FOLDER_LOC, box->OUTBOX_FNO);
    EXPECT_FALSE(fm.next().ok());
    // The Outbox send that follows runs on a worker behind its window: the test ends after it.
    const auto sending = [] {
        // The window of the worker is found by its exact title, so a change of that text would
        // make the wait below end at once.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String("Sending email..."))
                return true;
        return false;
    };
    // Gives the send up to 60 seconds, so a worker that hangs fails the test instead of blocking
    // the run. Events are run in slices of at most 20 ms, because the window can close only while
    // they are handled.
    QDeadlineTimer deadline(60000);
    while (sending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(sending());
}

} // namespace
