// The mail merges of a mailing list, the mailing-list report, the sent-message view and the
// broadcast-log purge, the broadcast responses and the fax hand-over of report pages.
#include "crm/broadcast/broadcastresponse.h"
#include "objects/lists/listtools.h"
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "mail/reports/maillistreport.h"
#include "mail/reports/mailmerge.h"
#include "mail/housekeeping/sentmessages.h"
#include "platform/office/mailmerge.h"
#include "platform/report/fax.h"
#include "platform/report/pagefile.h"
#include "platform/report/run.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/responseanalysis.h"
#include "reports/frame/previewer.h"
#include "xlsxread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Sets up a small mail database and drives the merge, report, purge and fax code against it. The
// tests press the buttons of real windows and judge the outcome by the messages shown, the printed
// bands and the rows left in the tables. SetUp gives the tables their files, opens them, creates
// the list "Members" and replaces the preview dialog with a counter. The helpers then insert
// contacts, companies, list entries and group members through the shared record buffers, each
// clearing its buffer first. SentMail builds on this with broadcast sendings and their log
// entries.
class MailMerge : public testsupport::CrmTest
{
protected:
    // Holds handlers by window name. A handler plays the user while the code under test waits in
    // that window, so it has to be registered before the call that opens it.
    ui::ScriptedWindows windows;
    // Counts the preview dialogs asked for since SetUp. It isn't reset within a test, so expected
    // values add up over the steps.
    int previews = 0;
    PreviewDialogRunner oldPreview;
    // OID of the list "Members". entry() writes it to MOID, so every entry a test makes belongs to
    // this one list.
    QString list;

    void SetUp() override
    {
        // The base goes first because the lines below already use ctx and data().
        CrmTest::SetUp();
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        GV3_FP_KM_MSG = data() + QStringLiteral("km_msg.tps");
        GV3_FP_KM_MSGDTL = data() + QStringLiteral("km_msgdtl.tps");
        GV3_FP_KM_MLOG = data() + QStringLiteral("km_mlog.tps");
        GV3_FP_KM_MLOGFLY = data() + QStringLiteral("km_mlogfly.tps");
        GV3_FP_KM_ACT = data() + QStringLiteral("km_act.tps");
        GV3_FP_HV_NOTES = data() + QStringLiteral("hv_notes.tps");
        GV3_FP_HV_NOTE_MEMO = data() + QStringLiteral("hv_note_memo.tps");
        // Opened only after the paths above are set. HV_NOTES and HV_NOTE_MEMO get a path but stay
        // closed here; the stored quick letter test opens them itself.
        for (abc::FileManager *fm :
            { &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx), &Access_KM_CONTACT(*ctx), &Access_HV_MADDR(*ctx),
                &Access_KM_CTRL(*ctx), &Access_KM_MEMBER(*ctx), &Access_KM_COMPANY(*ctx), &Access_KM_MSG(*ctx),
                &Access_KM_MSGDTL(*ctx), &Access_KM_MLOG(*ctx), &Access_KM_MLOGFLY(*ctx), &Access_KM_ACT(*ctx) })
            opened(*fm);
        // Needs KM_MAILLIST open, so it follows the loop. The result is the list's OID, not its
        // name.
        list = listtools::findOrCreateList(*ctx, QStringLiteral("Members"));
        // Installing a runner hands back the one in use, which is kept for TearDown. The
        // replacement shows nothing and returns 0 at once, so a test never waits for a user to
        // close a preview.
        oldPreview = setPreviewDialogRunner([this](QDialog &) {
            ++previews;
            return 0;
        });
    }
    void TearDown() override
    {
        // The installed runner captures this fixture. It must be gone before the fixture is, or a
        // later preview would count into a dead object.
        setPreviewDialogRunner(std::move(oldPreview));
        CrmTest::TearDown();
    }

    // Inserts a contact and, only when an address is given, its EMAIL1 row. An ASSERT that fails
    // in here leaves the helper but not the calling test.
    void contact(const char *oid, const QString &name, const char *address = "", const char *company = "")
    {
        abc::FileManager &c = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(*ctx);
        // The record buffer is shared with the code under test, so fields left from an earlier
        // record would otherwise be stored with this one.
        c.clearBuffer();
        kmc.OID = oid;
        kmc.ID_NO = oid;
        kmc.NAME1 = name;
        kmc.COM_OID = company;
        kmc.SRC_MODULE = "MCR";
        ASSERT_TRUE(c.insert().ok());
        if (*address) {
            abc::FileManager &m = Access_HV_MADDR(*ctx);
            HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
            m.clearBuffer();
            // The address OID is the contact's plus M, K1 giving K1M, so it is unique as long as
            // contact OIDs are. SOID is what ties the address to its contact.
            r.OID = QString::fromLatin1(oid) + u'M';
            r.SOID = oid;
            r.TYPE1 = "EMAIL1";
            r.SRC_MODULE = "MCR";
            r.E_ADDRESS = address;
            ASSERT_TRUE(m.insert().ok());
        }
    }
    void company(const char *oid, const char *name)
    {
        abc::FileManager &c = Access_KM_COMPANY(*ctx);
        c.clearBuffer();
        KM_COMPANY_RECORD(*ctx).OID = oid;
        KM_COMPANY_RECORD(*ctx).COMPANY_NAME = name;
        ASSERT_TRUE(c.insert().ok());
    }
    // Puts a contact (type C) or a whole group (type G) on the list; soid is then the contact's or
    // the group's OID. DATE_UPDATED is the date the report and the merge filter take as the date
    // added.
    void entry(const char *soid, rt::Date date, const char *type = "C")
    {
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.MOID = list;
        r.SOID = soid;
        r.TYPE1 = type;
        r.SRC_MODULE = "MCR";
        r.DATE_UPDATED = date;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Memberships get no date here. A contact reached only through a group takes the date of that
    // group's own list entry.
    void member(const char *group, const char *contactOid)
    {
        abc::FileManager &fm = Access_KM_MEMBER(*ctx);
        KM_MEMBER_Record &m = KM_MEMBER_RECORD(*ctx);
        fm.clearBuffer();
        m.OID = GV_CSYSTEM.GETOID(2);
        m.GRP_OID = group;
        m.SOID = contactOid;
        m.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
    // Dates count days, so day(9) - day(1) is 8; the report test relies on this to print a date as
    // its day of March.
    static rt::Date day(int d) { return rt::makeDate(2024, 3, d); }
    // Ann and Ben on the list and an RTF letter to them; the letter's path (blank when unwritten).
    QString twoOnTheList()
    {
        contact("K1", QStringLiteral("Ann"));
        contact("K2", QStringLiteral("Ben"));
        entry("K1", day(1));
        entry("K2", day(2));
        const QString letter = dir.filePath(QStringLiteral("LETTER.RTF"));
        QFile f(letter);
        // ASSERT can't be used in a function that returns a value, so a failed write is reported
        // as a blank path and the callers assert on that.
        if (!f.open(QIODevice::WriteOnly) || f.write("{\\rtf1\\ansi Dear [[NAME]]\\par}") < 0)
            return QString();
        // The file closes as f goes out of scope, so the letter is complete on disk before a
        // window reads it.
        return letter;
    }

    report::RunResult runRtf(const QStringList &contacts, const QByteArray &rtf, report::BandLog &log)
    {
        // The report is built straight from OIDs and RTF bytes with default settings, with no
        // window or list involved. The log receives each printed band with its field values, which
        // the tests read back.
        std::unique_ptr<report::ReportProcedure> r = mailmerge::makeMailMergeRtfReport(contacts, rtf, {});
        report::Progress progress;
        return report::runReport(*r, progress, &log);
    }
};

// ---------------------------------------------------------------------------------------------
// RTF merge

TEST_F(MailMerge, ATextWithoutTagsIsDrawnForEachRecipientWithoutReadingContacts)
{
    // Both contacts exist and have names. The blank NAME1 values expected below therefore show
    // that the records weren't read, not that they were missing.
    contact("K1", QStringLiteral("Ann"));
    contact("K2", QStringLiteral("Ben"));
    report::BandLog log;
    const report::RunResult r = runRtf({ "K1", "K2" }, "{\\rtf1\\ansi Hello all\\par}", log);
    ASSERT_EQ(r.status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.count(QStringLiteral("detail")), 2);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")), QStringList({ QString(), QString() }));
    for (const report::PrintedBand &b : log.printed(QStringLiteral("detail")))
        EXPECT_EQ(b.value(QStringLiteral("PLAINTEXT")).toString().trimmed(), QStringLiteral("Hello all"));
    // One page for each recipient, even though both texts are the same.
    EXPECT_EQ(r.pages.count(), 2);
    const report::Rect area = mailmerge::detailArea({});
    // Units are thousandths of an inch: 8500 - 2 * 1000 = 6500 wide and 11000 - 2 * 1000 = 9000
    // high, starting 1000 from the left and the top.
    EXPECT_EQ(area, (report::Rect { 1000, 1000, 6500, 9000 })) << "Letter paper less 1.00-inch margins";
    const report::Result<report::Page> first = r.pages.page(0);
    ASSERT_TRUE(first.ok());
    ASSERT_FALSE(first.value().texts.empty());
    for (const report::TextRun &t : first.value().texts) {
        EXPECT_GE(t.box.x, area.x);
        EXPECT_GE(t.box.y, area.y);
        // One unit of slack allows for rounding when the text width is measured.
        EXPECT_LE(t.box.right(), area.right() + 1);
    }
}

TEST_F(MailMerge, MergedValuesStayTextAndAMissingContactGetsBlankGroups)
{
    company("CO1", "Acme {Ltd}");
    // The name holds everything that could upset a merge: a letter outside ASCII, braces and a
    // backslash that mean something in RTF, and a tag of its own. All of it must arrive as plain
    // text, and the inner [[NAME]] must not be merged again.
    contact("K1", QStringLiteral("Zo\u00eb {x} \\ [[NAME]]"), "zoe@example.com", "CO1");
    report::BandLog log;
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\f0 Dear [[NAME]] of [[COMPANY_NAME]] at "
                           "[[EMAIL1]] in [[CITY]]; [[PHONE1]] [[USERSTRING01]]\\par}";
    // GONE has no contact row. It still gets its copy, so the count stays at two.
    const report::RunResult r = runRtf({ "K1", "GONE" }, rtf, log);
    ASSERT_EQ(r.status, report::RunResult::Status::Completed);
    const std::vector<report::PrintedBand> copies = log.printed(QStringLiteral("detail"));
    ASSERT_EQ(copies.size(), 2u);
    // The city is blank, which leaves "in ;". The phone and USERSTRING01 are blank as well, and
    // only the spaces around them follow the semicolon, which trimmed() removes.
    EXPECT_EQ(copies[0].value(QStringLiteral("PLAINTEXT")).toString().trimmed().toStdString(),
        QStringLiteral("Dear Zo\u00eb {x} \\ [[NAME]] of Acme {Ltd} at zoe@example.com in ;").toStdString());
    const QString rtfOut = copies[0].value(QStringLiteral("RTFTEXT")).toString();
    EXPECT_TRUE(rtfOut.contains(QStringLiteral("\\{x\\}"))) << rtfOut.toStdString();
    EXPECT_TRUE(rtfOut.contains(QStringLiteral("\\\\ ")));
    EXPECT_TRUE(rtfOut.contains(QStringLiteral("\\u235")));
    // The fixed words of the letter stay and each tag gives nothing, hence the double spaces.
    EXPECT_EQ(copies[1].value(QStringLiteral("PLAINTEXT")).toString().trimmed().toStdString(),
        QStringLiteral("Dear  of  at  in ;").toStdString());
}

TEST_F(MailMerge, TheRtfWindowChecksTheListAndTheFileBeforePreviewingOneLetterEach)
{
    const QString good = twoOnTheList();
    ASSERT_FALSE(good.isEmpty());
    ui::WindowContext context;
    // Opened with no list, so the first OK meets the first check. The checks run in the order
    // list, letter source, file, and each step below fills in just enough to reach the next one.
    auto w = makeMailMergeUseMailList_Rtf(context, QString());
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Mail Merge Quick Letter Using Mailing List"));
    w->press("OK");
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Mailing list is blank."));
    ASSERT_TRUE(w->setFieldText("LISTNAME", "Members"));
    // The stored quick letter is the source chosen at first, so the file field stays disabled
    // until RTFSEL0 is pressed.
    EXPECT_TRUE(w->isEnabled("QUICKLETTER"));
    EXPECT_FALSE(w->isEnabled("RTFFILE"));
    w->press("OK");
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Quick letter name is blank."));
    w->press("RTFSEL0");
    EXPECT_TRUE(w->isEnabled("RTFFILE"));
    w->press("OK");
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Rtf file name is blank."));
    // The extension is judged before the disk is looked at: the .txt name is refused for its type,
    // whether or not such a file exists. "missing.Rtf" passes that check in mixed case and fails
    // only because it isn't there.
    const struct {
        QString file;
        QString message;
    } refused[] = {
        { QStringLiteral("/tmp/letter.txt"),
            QStringLiteral("/tmp/letter.txt is not a Rich Text Format(Rtf) document.") },
        { dir.filePath(QStringLiteral("missing.Rtf")),
            dir.filePath(QStringLiteral("missing.Rtf")) + QStringLiteral(" file does not exists.") },
    };
    for (const auto &c : refused) {
        ASSERT_TRUE(w->setFieldText("RTFFILE", c.file));
        w->press("OK");
        EXPECT_EQ(messages.shown().last().text, c.message);
        // A refusal keeps the window open so that the name can be corrected.
        EXPECT_TRUE(w->isOpen());
    }
    EXPECT_EQ(previews, 0);
    ASSERT_TRUE(w->setFieldText("RTFFILE", good));
    w->press("OK");
    // Two recipients, one preview: the letters are shown together as one report.
    EXPECT_EQ(previews, 1);
}

TEST_F(MailMerge, AnAbortedRecipientBuildMergesNothingAndNoGoesOn)
{
    const QString letter = twoOnTheList();
    ASSERT_FALSE(letter.isEmpty());
    // Yes must come first. The counter runs on, so the expected values are 0 after Yes and then 1
    // after No; the other way round, the second check would see the earlier preview.
    for (const rt::Button answer : { rt::Button::Yes, rt::Button::No }) {
        ui::WindowContext context;
        auto w = makeMailMergeUseMailList_Rtf(context, list);
        ASSERT_TRUE(w->open());
        w->press("RTFSEL0");
        ASSERT_TRUE(w->setFieldText("RTFFILE", letter));
        // Cancel is pressed as soon as the build's window shows.
        QString title;
        // Armed before OK is pressed, because press() returns only when the build is over. The
        // timer fires from the event loop that runs while the build's window is up.
        QTimer::singleShot(0, [&title] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QStringLiteral("MailLogWindow") && top->isVisible()) {
                    title = top->windowTitle();
                    // Takes the window's first push button, so this relies on Cancel being the
                    // first one findChild meets.
                    top->findChild<QPushButton *>()->click();
                }
        });
        // The question comes up inside press(), so its answer has to be waiting beforehand.
        messages.answer(answer);
        w->press("OK");
        // Also proves the click happened: title stays empty if the build's window was never found.
        EXPECT_EQ(title, QStringLiteral("Process mailing list recipients...."));
        EXPECT_EQ(messages.shown().last().text, QStringLiteral("Abort mail list recipient process?"));
        EXPECT_EQ(previews, answer == rt::Button::Yes ? 0 : 1);
    }
}

TEST_F(MailMerge, AStoredQuickLetterOverALongListAsksFirstAndNoStops)
{
    for (abc::FileManager *fm : { &Access_HV_NOTES(*ctx), &Access_HV_NOTE_MEMO(*ctx) })
        opened(*fm);
    abc::FileManager &notes = Access_HV_NOTES(*ctx);
    // A stored quick letter is two rows: a note of module MCS with the subject shown to the user,
    // and a memo pointing at it through SOID whose BLOB1 holds the RTF.
    notes.clearBuffer();
    HV_NOTES_RECORD(*ctx).OID = "L1";
    HV_NOTES_RECORD(*ctx).NOTE_MODULE = "MCS";
    HV_NOTES_RECORD(*ctx).SUBJECT1 = "Welcome";
    ASSERT_TRUE(notes.insert().ok());
    abc::FileManager &memos = Access_HV_NOTE_MEMO(*ctx);
    memos.clearBuffer();
    HV_NOTE_MEMO_RECORD(*ctx).OID = "M1";
    HV_NOTE_MEMO_RECORD(*ctx).SOID = "L1";
    HV_NOTE_MEMO_RECORD(*ctx).MEMO_TYPE = 1;
    HV_NOTE_MEMO_RECORD(*ctx).BLOB1 = QByteArray("{\\rtf1\\ansi Welcome [[NAME]]\\par}");
    ASSERT_TRUE(memos.insert().ok());
    // C0000 to C0500 makes 501 entries, one above the limit of 500. The contacts themselves don't
    // exist, as the question comes before any letter is merged.
    for (int i = 0; i < 501; ++i)
        entry(QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1().constData(), day(1));
    ui::WindowContext context;
    auto w = makeMailMergeUseMailList_Rtf(context, list);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->fieldText("LISTNAME"), QStringLiteral("Members"));
    // The letter is chosen by its subject, as a user would type it.
    ASSERT_TRUE(w->setFieldText("QUICKLETTER", "Welcome"));
    messages.answer(rt::Button::No);
    w->press("OK");
    EXPECT_TRUE(messages.shown().last().text.startsWith(QStringLiteral("There are more than 500 contacts in list.")));
    // No ends the whole window here, unlike the refused inputs, which leave it open.
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(previews, 0);
}

// ---------------------------------------------------------------------------------------------
// Word-processor merge

TEST_F(MailMerge, TheDateFilterKeepsOwnEntriesAndDropsGroupsOutsideTheRange)
{
    // K1 is on the list itself and also in G1, K2 is only in G1, and K3 is in G2 and G3. With G1
    // added on the 1st, G2 on the 12th and G3 on the 14th, each way of getting a date is covered.
    contact("K1", QStringLiteral("Own in range, group outside"));
    contact("K2", QStringLiteral("Only through a group outside"));
    contact("K3", QStringLiteral("Through two groups inside"));
    entry("K1", day(10));
    entry("G1", day(1), "G");
    entry("G2", day(12), "G");
    entry("G3", day(14), "G");
    member("G1", "K1");
    member("G1", "K2");
    member("G2", "K3");
    member("G3", "K3");
    const struct {
        const char *contact;
        rt::Date from, to;
        bool outside;
        rt::Date date;
    } cases[] = {
        { "K1", day(5), day(20), false, day(10) }, { "K2", day(5), day(20), true, day(1) },
        { "K3", day(5), day(20), false, day(14) }, // the last group met gives the date
        { "K3", day(13), day(20), true, day(12) },
        { "K1", 0, 0, true, day(10) }, // empty dates drop every dated contact
    };
    // An own entry decides alone, so K1 stays with the 10th although G1 is outside. Otherwise the
    // groups are walked in turn and the first one outside the range drops the contact: for 13 to
    // 20, K3 fails on G2's 12th and G3's 14th isn't considered.
    for (const auto &c : cases) {
        const mailmerge::DateAdded a
            = mailmerge::dateAdded(*ctx, list, QString::fromLatin1(c.contact), true, c.from, c.to);
        EXPECT_EQ(a.outside, c.outside) << c.contact;
        EXPECT_EQ(a.date, c.date) << c.contact;
    }
    // With the filter off, nothing is dropped: K2's only date, the 1st, lies outside 5 to 6 and
    // still passes.
    const mailmerge::DateAdded all = mailmerge::dateAdded(*ctx, list, QStringLiteral("K2"), false, day(5), day(6));
    EXPECT_FALSE(all.outside);
}

TEST_F(MailMerge, TheDataFileCarriesTheMergeFieldsAndOneLineAContactThatStays)
{
    company("CO1", "Acme \"Best\" Ltd");
    contact("K1", QStringLiteral("Ann"), "ann@example.com", "CO1");
    contact("K2", QStringLiteral("Ben"), "ben@example.com");
    entry("K1", day(10));
    entry("K2", day(25));
    const QString path = dir.filePath(QStringLiteral("w000001.csv"));
    // Returns the number of lines written. Ann's 10th lies within 1 to 20 and Ben's 25th doesn't,
    // so the result is 1.
    EXPECT_EQ(mailmerge::writeWordMergeData(*ctx, list, { "K1", "K2" }, true, day(1), day(20), path), 1);
    const std::optional<office::MergeData> data = office::readMergeData(path);
    ASSERT_TRUE(data);
    // An ASSERT, because index 28 is read below and needs at least 29 fields.
    ASSERT_GE(data->fields.size(), 29);
    EXPECT_EQ(data->fields.mid(0, 4),
        QStringList(
            { QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("CompanyName"), QStringLiteral("Prefix") }));
    EXPECT_EQ(data->fields[28], QStringLiteral("Email1"));
    ASSERT_EQ(data->rows.size(), 1);
    EXPECT_EQ(data->rows[0].value(1), QStringLiteral("Ann"));
    EXPECT_EQ(data->rows[0].value(2), QStringLiteral("Acme \"Best\" Ltd"));
    EXPECT_EQ(data->rows[0].value(28), QStringLiteral("ann@example.com"));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // Read raw as well, since readMergeData could hide a mistake shared with the writer. Despite
    // the .csv name, the fields are separated by tabs, each in quotes, and a quote inside a value
    // is doubled.
    EXPECT_TRUE(bytes.startsWith("\"ID\"\t\"Name\"\t"));
    EXPECT_TRUE(bytes.contains("\"Acme \"\"Best\"\" Ltd\""));
    // Both dates lie before the 26th. The caller takes 0 as nothing to merge.
    EXPECT_EQ(mailmerge::writeWordMergeData(*ctx, list, { "K1", "K2" }, true, day(26), day(28), path), 0);
}

TEST_F(MailMerge, TheWordWindowMergesADocxForTheDesktopAndStartsNothingWhenAllAreFilteredOut)
{
    contact("K1", QStringLiteral("Ann"));
    entry("K1", day(10));
    const QString opener = dir.filePath(QStringLiteral("opener.sh"));
    const QString opened = dir.filePath(QStringLiteral("opened.txt"));
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Stands in for the desktop's opener and copies the document it is given, so the test can
        // read the merged file even if the original is removed afterwards.
        f.write(("#!/bin/sh\ncp \"$1\" '" + opened + "'\n").toUtf8());
    }
    // Without the execute permission the script couldn't be started.
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    rt::setProgramPath(QStringLiteral("xdg-open"), opener);
    const QString doc = dir.filePath(QStringLiteral("letter.docx"));
    {
        int err = 0;
        zip_t *z = zip_open(QFile::encodeName(doc).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_TRUE(z);
        // Static because zip_source_buffer keeps a pointer and doesn't copy. The bytes must still
        // be there at zip_close, which is when the archive is written.
        static const QByteArray xml
            = "<w:document xmlns:w=\"x\"><w:body><w:p><w:fldSimple w:instr=\" MERGEFIELD Name \">"
              "<w:r><w:t>N</w:t></w:r></w:fldSimple></w:p></w:body></w:document>";
        zip_file_add(z, "word/document.xml", zip_source_buffer(z, xml.constData(), zip_uint64_t(xml.size()), 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    const QString picture = QStringLiteral("@d6");
    // The window reads typed dates with this picture, so the dates entered below are formatted
    // with the same one.
    GV_CSYSTEM.FM.DT = picture;
    // The filtered pass comes first, so the file the opener leaves in the second pass is still
    // there for the checks after the loop.
    for (const bool filteredOut : { true, false }) {
        QFile::remove(opened);
        ui::WindowContext context;
        auto w = makeMailMergeUseMailList(context, list);
        ASSERT_TRUE(w->open());
        EXPECT_EQ(w->fieldText("LISTNAME"), QStringLiteral("Members"));
        // The dates can't be entered until the filter is switched on with SELDATEADDED1.
        EXPECT_FALSE(w->isEnabled("DATEADDED1"));
        w->press("OK");
        EXPECT_EQ(messages.shown().last().text, QStringLiteral("Word file name is blank."));
        ASSERT_TRUE(w->setFieldText("WORDFILE", dir.filePath(QStringLiteral("letter.odt"))));
        w->press("OK");
        EXPECT_TRUE(messages.shown().last().text.endsWith(QStringLiteral(" is not a Microsoft word document.")));
        ASSERT_TRUE(w->setFieldText("WORDFILE", doc));
        w->press("SELDATEADDED1");
        // Ann was added on the 10th: a range from the 11th drops her, one from the 1st keeps her.
        ASSERT_TRUE(w->setFieldText("DATEADDED1", rt::FORMAT(filteredOut ? day(11) : day(1), picture)));
        ASSERT_TRUE(w->setFieldText("DATEADDED2", rt::FORMAT(day(20), picture)));
        w->press("OK");
        EXPECT_FALSE(w->isOpen());
        // The opener is a process of its own and may finish after the window has closed, so the
        // test waits up to 50 * 20 ms, one second. The filtered pass expects no file and skips the
        // wait.
        for (int i = 0; i < 50 && !filteredOut && !QFile::exists(opened); ++i)
            QThread::msleep(20);
        EXPECT_EQ(QFile::exists(opened), !filteredOut);
    }
    // A .docx is a zip archive like a workbook, so the xlsx reader can fetch its entry.
    const std::optional<QByteArray> merged = xlsxread::entry(opened, "word/document.xml");
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->contains(">Ann</w:t>"));
    rt::setProgramPath(QStringLiteral("xdg-open"), QString());
}

// ---------------------------------------------------------------------------------------------
// Mailing-list report

TEST_F(MailMerge, TheListReportPromptRefusesABlankListAndHandsBackItsAnswers)
{
    MailingListReportParams params;
    params.title = QStringLiteral("MAILING LIST");
    ui::WindowContext window;
    // The call below returns only when the prompt closes, so all the input happens in this
    // handler: OK on a blank list, which is refused, then a list and an order, then OK again.
    windows.on("Get_MailingList1", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Mailing List"));
        auto *ok = qobject_cast<QAbstractButton *>(w.control(QStringLiteral("OK")));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
        // Enter in the prompt runs it.
        ASSERT_TRUE(qobject_cast<QPushButton *>(ok));
        EXPECT_TRUE(qobject_cast<QPushButton *>(ok)->isDefault());
        EXPECT_EQ(w.fieldText("RPTTITLE"), QStringLiteral("MAILING LIST"));
        w.press("OK");
        EXPECT_TRUE(w.isOpen());
        ASSERT_TRUE(w.setFieldText("LISTNAME", "Members"));
        w.press("RPTORDER1");
        w.press("OK");
    });
    // 0 means the prompt was accepted and 1, further down, that it was cancelled. The parameters
    // come back with the list's OID although its name was typed.
    EXPECT_EQ(Get_MailingList1(window, QStringLiteral("Mailing List"), params), 0);
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Mail list is blank"));
    EXPECT_EQ(params.listOid, list);
    EXPECT_EQ(params.order, 1);

    windows.on("Get_MailingList1", [](ui::WindowManager &w) { w.press("Cancel"); });
    EXPECT_EQ(Get_MailingList1(window, QStringLiteral("Mailing List"), params), 1);
}

TEST_F(MailMerge, TheListReportTakesTheDateAddedOrdersAndHonoursTheRange)
{
    company("CO1", "Acme");
    contact("K1", QStringLiteral("Cy"), "cy@example.com", "CO1");
    contact("K2", QStringLiteral("Ann"), "ann@example.com");
    contact("K3", QStringLiteral("Bob"));
    entry("K1", day(5));
    entry("K2", day(9));
    // The group was added on the 5th and Ann herself on the 9th, so the date printed for her shows
    // which entry was used.
    entry("G1", day(5), "G");
    member("G1", "K2"); // its own entry wins
    member("G1", "K3");
    member("G1", "GONE"); // a missing contact gives no row
    const auto run = [&](std::uint8_t order, std::uint8_t range, rt::Date from, rt::Date to, report::BandLog &log) {
        MailingListReportParams p;
        p.listOid = list;
        p.title = QStringLiteral("MAILING LIST");
        p.order = order;
        p.range = range;
        p.firstDate = from;
        p.lastDate = to;
        std::unique_ptr<report::ReportProcedure> r = makeMailingListReport(p);
        report::Progress progress;
        const report::RunResult result = report::runReport(*r, progress, &log);
        // An EXPECT, because a lambda that returns a value can't use ASSERT. An empty result is
        // allowed here, as the inverted range below ends that way.
        EXPECT_TRUE(result.status != report::RunResult::Status::Failed) << result.message.text.toStdString();
        return result.status;
    };
    report::BandLog byName;
    ASSERT_EQ(run(0, 0, 0, 0, byName), report::RunResult::Status::Completed);
    EXPECT_EQ(byName.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        QStringList({ QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy") }));
    const std::vector<report::PrintedBand> rows = byName.printed(QStringLiteral("detail"));
    EXPECT_EQ(rows[0].value(QStringLiteral("DATE_ENTERED")).dateValue(), day(9));
    EXPECT_EQ(rows[0].value(QStringLiteral("E_ADDRESS1")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(rows[2].value(QStringLiteral("COMPANY_NAME")).toString(), QStringLiteral("Acme"));
    // The footer counts printed rows. GONE is a member of the group but isn't among the three.
    EXPECT_EQ(byName.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("RECORDS")).toString(),
        QStringLiteral("3"));
    report::BandLog byDate;
    ASSERT_EQ(run(1, 0, 0, 0, byDate), report::RunResult::Status::Completed);
    // Bob and Cy share the 5th, and Bob comes first although Cy's contact OID is the lower one.
    // Ann follows with the 9th.
    EXPECT_EQ(byDate.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        QStringList({ QStringLiteral("Bob"), QStringLiteral("Cy"), QStringLiteral("Ann") }));
    report::BandLog ranged;
    ASSERT_EQ(run(0, 1, day(6), day(30), ranged), report::RunResult::Status::Completed);
    EXPECT_EQ(ranged.texts(QStringLiteral("detail"), QStringLiteral("NAME1")), QStringList({ QStringLiteral("Ann") }));
    report::BandLog inverted;
    // A range that ends before it starts matches nothing and ends as an empty report, not as a
    // failure.
    EXPECT_EQ(run(0, 1, day(30), day(1), inverted), report::RunResult::Status::NoRecords);
}

TEST_F(MailMerge, TheListReportOfAListWithoutGroupsKeepsTheKeysOrderAndTiesInTheContactsOrder)
{
    company("CO1", "Acme");
    contact("k1", QStringLiteral("ann"), "", "CO1");
    contact("K2", QStringLiteral("Ann"), "second@example.com");
    contact("K3", QStringLiteral("Bob"), "bob@example.com", "NOCO"); // a company not on file prints blank
    // Entered in a different order from the OIDs, so a report that kept the order of insertion
    // would print Ann before ann. The lower-case k1 does the same for a byte-by-byte comparison,
    // which would put K2 first.
    entry("K2", day(9));
    entry("k1", day(5));
    entry("K3", day(5));
    entry("GONE", day(5)); // a missing contact gives no row
    const auto lines = [&](std::uint8_t order, std::uint8_t range, rt::Date from, rt::Date to) {
        MailingListReportParams p;
        p.listOid = list;
        p.order = order;
        p.range = range;
        p.firstDate = from;
        p.lastDate = to;
        std::unique_ptr<report::ReportProcedure> r = makeMailingListReport(p);
        report::Progress progress;
        report::BandLog log;
        EXPECT_EQ(report::runReport(*r, progress, &log).status, report::RunResult::Status::Completed);
        QStringList out;
        // Each row becomes name|company|address|day. Dates count days, so the 9th gives 9 - 1 + 1
        // = 9.
        for (const report::PrintedBand &b : log.printed(QStringLiteral("detail")))
            out << b.value(QStringLiteral("NAME1")).toString() + u'|' + b.value(QStringLiteral("COMPANY_NAME")).toString()
                    + u'|' + b.value(QStringLiteral("E_ADDRESS1")).toString() + u'|'
                    + QString::number(b.value(QStringLiteral("DATE_ENTERED")).dateValue() - day(1) + 1);
        return out;
    };
    // Names that differ only in case are equal keys: they print in the order of their contacts'
    // OIDs, as the list's walk reaches them.
    EXPECT_EQ(lines(0, 0, 0, 0),
        QStringList({ "ann|Acme||5", "Ann||second@example.com|9", "Bob||bob@example.com|5" }));
    EXPECT_EQ(lines(1, 0, 0, 0),
        QStringList({ "ann|Acme||5", "Bob||bob@example.com|5", "Ann||second@example.com|9" }));
    EXPECT_EQ(lines(0, 1, day(6), day(30)), QStringList({ "Ann||second@example.com|9" }));
}

// ---------------------------------------------------------------------------------------------
// Sent messages and the purge

class SentMail : public MailMerge
{
protected:
    // Stores a sending with one attachment and the given number of log entries, and returns its
    // OID. Recipients are named K1, K2 and so on, matching the contacts a test may create. It
    // returns a value, so the checks are EXPECTs.
    QString sending(const char *module, rt::Date date, const char *name, int entries)
    {
        abc::FileManager &fm = Access_KM_MSG(*ctx);
        KM_MSG_Record &m = KM_MSG_RECORD(*ctx);
        fm.clearBuffer();
        // Kept in a variable of its own, because the attachment and every log entry refer to it
        // after the message buffer has been used.
        const QString oid = GV_CSYSTEM.GETOID(2).str();
        m.OID = oid;
        m.SRC_MODULE = module;
        m.MSG_NAME = name;
        m.SUBJ = "Spring offer";
        m.TEXT_TYPE = "H";
        m.BODY_TEXT = "<p>Hello</p>";
        m.DATE_UPDATED = date;
        m.TIME_UPDATED = 100;
        EXPECT_TRUE(fm.insert().ok());
        abc::FileManager &a = Access_KM_MSGDTL(*ctx);
        a.clearBuffer();
        KM_MSGDTL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_MSGDTL_RECORD(*ctx).SOID = oid;
        // Only the path is stored. The file needn't exist unless a test creates it.
        KM_MSGDTL_RECORD(*ctx).FILE_ATTACH = dir.filePath(QStringLiteral("price list.pdf"));
        EXPECT_TRUE(a.insert().ok());
        for (int i = 0; i < entries; ++i) {
            abc::FileManager &l = Access_KM_MLOG(*ctx);
            KM_MLOG_Record &r = KM_MLOG_RECORD(*ctx);
            l.clearBuffer();
            r.OID = GV_CSYSTEM.GETOID(2);
            r.SOID = oid;
            r.CONTACT_PERSON = QStringLiteral("K%1").arg(i + 1);
            r.EMAIL_ADDR = QStringLiteral("k%1@example.com").arg(i + 1);
            r.STAT = "1";
            EXPECT_TRUE(l.insert().ok());
        }
        return oid;
    }
    bool exists(const QString &oid)
    {
        abc::FileManager &fm = Access_KM_MSG(*ctx);
        fm.clearBuffer();
        // The key field is set in the cleared buffer first, as fetch() looks up the value found
        // there.
        KM_MSG_RECORD(*ctx).OID = oid;
        return fm.fetch("PK_OID").ok();
    }
};

TEST_F(SentMail, ThePurgeTakesTheRangesSendingsStopsOnCancelAndLeavesTemplates)
{
    QFile attached(dir.filePath(QStringLiteral("price list.pdf")));
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.close();
    // Before lies outside the range of the 5th to the 6th. Template lies inside it but has module
    // MCR, not MCA. Only First and Second may be touched, and Second has 120 entries so that there
    // is something left to cancel.
    const QString before = sending("MCA", day(1), "Before", 2);
    const QString first = sending("MCA", day(5), "First", 3);
    const QString second = sending("MCA", day(6), "Second", 120);
    const QString templ = sending("MCR", day(5), "Template", 1);
    int runs = 0;
    // Each sending is purged in a process window of its own. The second run is cancelled straight
    // away, and waitFinished() lets the worker stop before the prompt goes on.
    const auto purge = [&](ui::WindowManager &w) {
        auto &p = static_cast<ui::ProcessWindow &>(w);
        if (++runs == 2)
            p.progress().cancel();
        p.waitFinished();
    };
    // Registered twice, one handler for each of the two windows expected.
    windows.on("PurgeEmailLog", purge).on("PurgeEmailLog", purge);
    GV_CSYSTEM.FM.DT = "@d6";
    // The prompt offers the current period moved back a year. The end, 29 February 2024, becomes
    // the 28th because 2023 has no 29th.
    GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2024, 2, 1);
    GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2024, 2, 29);
    ui::WindowContext context;
    auto prompt = makePurgeEmailLogGet(context);
    ASSERT_TRUE(prompt->open());
    EXPECT_EQ(prompt->fieldText("STARTDATE"), rt::FORMAT(rt::makeDate(2023, 2, 1), QStringLiteral("@d6")));
    EXPECT_EQ(prompt->fieldText("ENDDATE"), rt::FORMAT(rt::makeDate(2023, 2, 28), QStringLiteral("@d6")));
    ASSERT_TRUE(prompt->setFieldText("STARTDATE", rt::FORMAT(day(6), QStringLiteral("@d6"))));
    ASSERT_TRUE(prompt->setFieldText("ENDDATE", rt::FORMAT(day(5), QStringLiteral("@d6"))));
    // Start and end are swapped on purpose. The prompt refuses and stays open, so the next OK can
    // run with the right range.
    prompt->press("OK");
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Ending value lower than starting value."));
    ASSERT_TRUE(prompt->setFieldText("STARTDATE", rt::FORMAT(day(5), QStringLiteral("@d6"))));
    ASSERT_TRUE(prompt->setFieldText("ENDDATE", rt::FORMAT(day(6), QStringLiteral("@d6"))));
    prompt->press("OK");
    EXPECT_EQ(runs, 2);
    const QString total = messages.shown().last().text;
    ASSERT_TRUE(total.startsWith(QStringLiteral("Total log records deleted: ")));
    EXPECT_FALSE(exists(first));
    // A sending goes only when all its log entries are gone; a cancelled one keeps its message, so
    // the rest can be purged later.
    EXPECT_TRUE(exists(second)) << "cancelled with entries left";
    EXPECT_TRUE(exists(before));
    EXPECT_TRUE(exists(templ));
    std::int64_t left = 0;
    EXPECT_TRUE(Access_KM_MLOG(*ctx).records(left).ok());
    // The number starts at position 27, right after "Total log records deleted: ". Three of the
    // total belong to First, so the rest were taken from Second. With a total of 13, for example,
    // 2 + 120 + 1 - 10 = 113 entries must remain. The exact point of the cancel may vary, so the
    // total isn't fixed.
    EXPECT_EQ(left, 2 + 120 + 1 - (total.mid(27).toInt() - 3));
    // Before and Template account for 3 entries, so anything above that belongs to Second.
    EXPECT_GT(left, 3) << "the second sending keeps entries";
    std::int64_t attachments = 0;
    EXPECT_TRUE(Access_KM_MSGDTL(*ctx).records(attachments).ok());
    // Four sendings had one attachment row each, and only First's was deleted.
    EXPECT_EQ(attachments, 3);
    EXPECT_TRUE(attached.exists()) << "attached files are never deleted";

    // A range without sendings reports 0.
    const sentmail::PurgeOutcome none = sentmail::purgeBroadcastLogs(
        *ctx, day(20), day(21), [](const QString &, std::int32_t &) -> std::int16_t { return 0; });
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(sentmail::yearEarlier(rt::makeDate(2024, 2, 29)), rt::makeDate(2023, 2, 28));
    // Goes back by the calendar, not by 365 days, which would give 2 March 2023 here.
    EXPECT_EQ(sentmail::yearEarlier(rt::makeDate(2024, 3, 1)), rt::makeDate(2023, 3, 1));
}

TEST_F(SentMail, TheViewShowsTheSendingReadOnlyAndAMissingOneSaysSo)
{
    const QString oid = sending("MCA", day(5), "Spring", 1);
    ui::WindowContext context;
    auto missing = makeViewMessageLog(context, QStringLiteral("NOSUCH"));
    // open() fails after the message, so no empty view is left on the screen.
    EXPECT_FALSE(missing->open());
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Message record not found"));
    auto view = makeViewMessageLog(context, oid);
    ASSERT_TRUE(view->open());
    EXPECT_EQ(view->title(), QStringLiteral("View Sent Message "));
    EXPECT_EQ(view->fieldText("MSG_NAME"), QStringLiteral("Spring"));
    EXPECT_EQ(view->fieldText("SUBJ"), QStringLiteral("Spring offer"));
    auto *files = qobject_cast<QTreeWidget *>(view->control("ATTACHMENTS"));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->topLevelItemCount(), 1);
    EXPECT_TRUE(files->topLevelItem(0)->text(0).endsWith(QStringLiteral("price list.pdf")));
    QString shown;
    // The preview would wait for the user. Posting the cancel request lets it close, and control
    // returns to press().
    windows.on("PreViewHtml", [&](ui::WindowManager &w) {
        shown = w.title();
        w.post(ui::RequestCancelled);
    });
    view->press("PREVIEWHTML");
    EXPECT_EQ(windows.opened().count(QStringLiteral("PreViewHtml")), 1);
}

TEST_F(SentMail, WithResponseListsOnlyRecipientsWithAnActivityOfTheSending)
{
    contact("K1", QStringLiteral("Ann"));
    contact("K2", QStringLiteral("Ben"));
    // Three log entries for K1, K2 and K3, but only K1 and K2 have contacts. This is what makes
    // the third recipient nameless.
    const QString oid = sending("MCA", day(5), "Spring", 3); // K3 has no contact record
    // The activity is tied to the sending through SOID and to the recipient through
    // CONTACT_PERSON; a response needs both to match.
    const auto activity = [&](const char *contactOid, rt::Date date, const char *type) {
        abc::FileManager &fm = Access_KM_ACT(*ctx);
        KM_ACT_Record &a = KM_ACT_RECORD(*ctx);
        fm.clearBuffer();
        a.OID = GV_CSYSTEM.GETOID(2);
        a.SOID = oid;
        a.CONTACT_PERSON = contactOid;
        a.ACTIVITY_DATE = date;
        a.ACTIVITY_TYPE = "EMAIL";
        a.SYSTEM7 = type;
        a.COMMENTS = "Interested";
        ASSERT_TRUE(fm.insert().ok());
    };
    activity("K2", day(7), "REPLY");
    activity("K2", day(8), "LATER");
    const std::optional<kmcrm::BroadcastResponse> k2 = kmcrm::firstResponse(*ctx, oid, QStringLiteral("K2"));
    ASSERT_TRUE(k2);
    EXPECT_EQ(k2->responseType, QStringLiteral("REPLY")) << "the first in key order";
    EXPECT_FALSE(kmcrm::firstResponse(*ctx, oid, QStringLiteral("K1")));
    // The id is compared with its case, so k2 doesn't receive K2's reply.
    EXPECT_FALSE(kmcrm::firstResponse(*ctx, oid, QStringLiteral("k2"))) << "another contact's id";
    EXPECT_FALSE(kmcrm::firstResponse(*ctx, QStringLiteral("NONE"), QStringLiteral("K2")));

    ui::WindowContext context;
    auto w = makeViewMsgBroadcastResponse(context);
    ASSERT_TRUE(w->open());
    auto *recipients = qobject_cast<QTreeWidget *>(w->control("RECIPIENTS"));
    ASSERT_EQ(recipients->topLevelItemCount(), 3);
    EXPECT_EQ(recipients->topLevelItem(2)->text(0), QString()) << "a deleted contact stays, nameless";
    auto *tabs = qobject_cast<QTabBar *>(w->control("RECIPIENTTABS"));
    tabs->setCurrentIndex(1);
    // The second tab leaves out recipients without a response, so only Ben remains.
    ASSERT_EQ(recipients->topLevelItemCount(), 1);
    EXPECT_EQ(recipients->topLevelItem(0)->text(0), QStringLiteral("Ben"));
    // Back to all three, with Ann highlighted. Her blank date shows that the fields don't keep
    // what was shown for Ben.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(w->fieldText("RESPONSEDATE"), QString()) << "Ann has no response";
    recipients->setCurrentItem(recipients->topLevelItem(1));
    // 7 March, day before month: the earlier of Ben's two activities.
    EXPECT_EQ(w->fieldText("RESPONSEDATE"), QStringLiteral("07/03/2024"));
    EXPECT_EQ(w->fieldText("RESPONSETYPE"), QStringLiteral("REPLY"));
    // Another order of the sendings keeps the highlighted one, and its recipients stay as they were.
    auto *orders = qobject_cast<QTabBar *>(w->control("Tabs"));
    auto *sendings = qobject_cast<QAbstractItemView *>(w->control("List"));
    ASSERT_TRUE(orders && sendings);
    orders->setCurrentIndex(1);
    EXPECT_EQ(recipients->topLevelItemCount(), 3);
    EXPECT_EQ(recipients->currentItem(), recipients->topLevelItem(1));
    EXPECT_EQ(w->fieldText("RESPONSETYPE"), QStringLiteral("REPLY"));
    orders->setCurrentIndex(0);

    // Added while the first window is open. A second window is opened to list both sendings.
    sending("MCA", day(6), "Autumn", 1);
    auto again = makeViewMsgBroadcastResponse(context);
    ASSERT_TRUE(again->open());
    auto *list = qobject_cast<QAbstractItemView *>(again->control("List"));
    auto *theirs = qobject_cast<QTreeWidget *>(again->control("RECIPIENTS"));
    ASSERT_TRUE(list && theirs);
    // In the first order Spring, of the 5th, is row 0 and Autumn, of the 6th, is row 1.
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(theirs->topLevelItemCount(), 1) << "Autumn's one recipient";
    qobject_cast<QTabBar *>(again->control("Tabs"))->setCurrentIndex(1); // by name Autumn comes first
    // The highlight follows the sending and not the row number: Autumn moves from row 1 to row 0
    // and stays selected with its one recipient.
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(theirs->topLevelItemCount(), 1);
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(theirs->topLevelItemCount(), 3) << "Spring's";
    again->close();

    // "Analysis" hands the sending's OID where the dispatcher's table reads it.
    QString analysed;
    ReportCommand capture;
    // Returns no window, so the analysis doesn't open and only the OID it was given is recorded.
    capture.open = [&](ui::WindowContext &, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        analysed = run.first;
        return nullptr;
    };
    ASSERT_TRUE(registerReportCommand(200, capture));
    w->press("ANALYSIS");
    // Put back right after the press. The table outlives the test, and capture refers to a local
    // variable.
    registerReportCommand(200, kmrpta::responseAnalysisCommand());
    EXPECT_EQ(analysed, oid);
}

// ---------------------------------------------------------------------------------------------
// Fax hand-over

TEST_F(MailMerge, MassFaxRunsTheFaxProgramOnceWithItsArgumentsAndFailsWithoutIt)
{
    CRPTPREVIEWER previewer;
    // Points at a file that doesn't exist, so the fax program counts as not installed.
    rt::setProgramPath(QStringLiteral("faxdispatch"), dir.filePath(QStringLiteral("nofax")));
    EXPECT_EQ(previewer.MASSFAX(report::PageSet(), QStringLiteral("555")), QStringLiteral("1=Fail"));
    EXPECT_EQ(messages.shown().last().text,
        QStringLiteral("Fax add-on accessory not install.|You can download it from our web site."));
    EXPECT_EQ(messages.shown().last().title, QStringLiteral("Message"));

    const QString script = dir.filePath(QStringLiteral("faxdispatch"));
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    // Writes a script that puts each argument on a line of its own in args.txt and then runs tail.
    // It is closed before use, so the next run finds the whole script.
    const auto standIn = [&](const QByteArray &tail) {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + "'\n").toUtf8() + tail + '\n');
        f.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    standIn("exit 3");
    rt::setProgramPath(QStringLiteral("faxdispatch"), script);
    const QDir fax(report::faxFolder());
    QDir().mkpath(fax.path());
    const QString old = fax.filePath(QStringLiteral("fax42.txt"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Needs the file open. Two days back makes it old enough to be purged.
        f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    }
    EXPECT_EQ(previewer.MASSFAX(report::PageSet(), QStringLiteral("555")), QStringLiteral("1=Fail"));
    EXPECT_FALSE(QFile::exists(out)) << "no pages, no fax run";
    EXPECT_FALSE(QFile::exists(old)) << "old fax lists are purged all the same";

    const QString pages = dir.filePath(QStringLiteral("pages"));
    QDir().mkpath(pages);
    QStringList files;
    for (const char *name : { "page000001.kpg", "page000002.kpg" }) {
        files << pages + u'/' + QString::fromLatin1(name);
        // Two empty portrait pages are enough, as the test looks at what is handed over and not at
        // the drawing.
        ASSERT_FALSE(report::writePageFile(files.last(), report::makePage(report::Orientation::Portrait)).isError());
    }
    // The result is the program's exit code as text, here the 3 of "exit 3". The quotes, the
    // semicolon and the space in the text would split or end a command if a shell read it.
    EXPECT_EQ(previewer.MASSFAX(report::PageSet::fromFiles(files), QStringLiteral("Ann; 555-1234 \"x\"")),
        QStringLiteral("3"));
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList given = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The three are the command word, the list file and the caller's text. More lines would mean
    // the text had been split.
    ASSERT_EQ(given.size(), 3);
    EXPECT_EQ(given[0], QStringLiteral("massfax"));
    EXPECT_EQ(QFileInfo(given[1]).absolutePath(), fax.absolutePath());
    EXPECT_TRUE(QFileInfo(given[1]).fileName().startsWith(QStringLiteral("fax")));
    EXPECT_EQ(given[2], QStringLiteral("Ann; 555-1234 \"x\"")) << "the caller's text is one argument, never a command";
    QFile list(given[1]);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The list file names one bitmap a line, in place of the page files that were passed in.
    const QStringList bitmaps = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(bitmaps.size(), 2) << "a bitmap of each page";
    for (const QString &b : bitmaps)
        EXPECT_EQ(QImage(b, "BMP").depth(), 1) << b.toStdString();

    // A fax program that does not end in the set time is stopped, and the user told.
    rt::Registry(QStringLiteral("Fax")).setValue(QStringLiteral("WaitSeconds"), 1);
    // exec lets sleep take the place of the shell, so stopping the process stops the sleep too and
    // leaves no child running for 30 seconds.
    standIn("exec sleep 30");
    EXPECT_EQ(previewer.MASSFAX(report::PageSet::fromFiles(files), QStringLiteral("555")), QStringLiteral("1=Fail"));
    EXPECT_TRUE(messages.shown().last().text.contains(QStringLiteral("did not finish in 1 seconds and was stopped")))
        << messages.shown().last().text.toStdString();
    // Removed because the setting is stored outside the test and would cut later fax runs to one
    // second.
    rt::Registry(QStringLiteral("Fax")).remove(QStringLiteral("WaitSeconds"));
    rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
}

} // namespace

#include "sys/settings/helpviewer.h"

namespace
{

TEST(MailMergeHelp, EveryTopicTheseWindowsOpenHasItsPage)
{
    // The pages are looked up in the source tree, so KM_SOURCE_DIR has to be set for this test to
    // find them.
    const QString folder = qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/help");
    // A topic is the help file's name, two colons and the page's path with backslashes, in the
    // form the windows pass it.
    for (const char *topic : { "kestrova.chm::Main_Menu\\DocCenter\\QuickLetterMailMerge.htm",
             "kestrova.chm::messages\\MailListWordMerge.htm", "kestrova.chm::File\\PurgeBroadcastLog.htm" }) {
        const HelpPage page = resolveHelpTopic(folder, QString::fromLatin1(topic));
        EXPECT_TRUE(page.ok()) << topic << ": " << page.error.toStdString();
    }
}

} // namespace
