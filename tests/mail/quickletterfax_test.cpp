// Faxing a quick letter to a mailing list: the paper table, the number check, the sending's log
// and the fax run with a stand-in fax program.

#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "desk/faxlog.h"
#include "desk/quickletterfax.h"
#include "mail/reports/mailmerge.h"
#include "objects/lists/listtools.h"
#include "platform/report/fax.h"
#include "platform/rt/process.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/overwrite.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <map>

using namespace kmdata;

namespace
{

// Walks a table of paper codes and compares both unit systems. The millimetre figures have to be
// listed by hand, since no single rounding yields them from the inch figures: 8500 thousandths are
// 215.9 mm and give 215, while 8267 are 209.98 mm and give 210.
TEST(FaxPaperSize, EveryCodeInBothUnitsAndTheCodesOutside)
{
    // w and h are in thousandths of an inch, so 8500 by 11000 is 8.5 by 11 inches; mmW and mmH are
    // whole millimetres.
    struct Row {
        int code;
        long w, h, mmW, mmH;
    };
    // Codes 1 to 41 are the table proper. The last four rows lie outside it on both sides and must
    // come back as zero by zero in every unit tried, so a caller can tell an unknown code by its
    // size.
    const Row rows[] = { { 1, 8500, 11000, 215, 279 }, { 2, 8500, 11000, 215, 279 }, { 3, 11000, 17000, 279, 431 },
        { 4, 17000, 11000, 431, 279 }, { 5, 8500, 14000, 215, 355 }, { 6, 5500, 8500, 139, 215 },
        { 7, 7250, 10500, 184, 266 }, { 8, 11692, 16535, 297, 420 }, { 9, 8267, 11692, 210, 297 },
        { 10, 8267, 11692, 210, 297 }, { 11, 5826, 8267, 148, 210 }, { 12, 9842, 13937, 250, 354 },
        { 13, 7165, 10118, 182, 257 }, { 14, 8500, 13000, 215, 330 }, { 15, 8464, 10826, 215, 275 },
        { 16, 10000, 14000, 254, 355 }, { 17, 11000, 17000, 279, 431 }, { 18, 8500, 11000, 215, 279 },
        { 19, 3875, 8875, 98, 225 }, { 20, 4125, 9500, 104, 241 }, { 21, 4500, 10375, 114, 263 },
        { 22, 4750, 11000, 120, 279 }, { 23, 5000, 11500, 127, 292 }, { 24, 10000, 10000, 254, 254 },
        { 25, 10000, 10000, 254, 254 }, { 26, 10000, 10000, 254, 254 }, { 27, 4330, 8661, 110, 220 },
        { 28, 6377, 9015, 162, 229 }, { 29, 12755, 18031, 324, 458 }, { 30, 9015, 12755, 229, 324 },
        { 31, 4488, 6377, 114, 162 }, { 32, 4488, 9015, 114, 229 }, { 33, 9842, 13897, 250, 353 },
        { 34, 6929, 9842, 176, 250 }, { 35, 6929, 4921, 176, 125 }, { 36, 4330, 9055, 110, 230 },
        { 37, 3875, 7500, 98, 190 }, { 38, 3625, 6500, 92, 165 }, { 39, 14875, 11000, 377, 279 },
        { 40, 8500, 12000, 215, 304 }, { 41, 8500, 13000, 215, 330 }, { 0, 0, 0, 0, 0 }, { 42, 0, 0, 0, 0 },
        { 256, 0, 0, 0, 0 }, { -1, 0, 0, 0, 0 } };
    for (const Row &r : rows) {
        // Units 0 and 2 must give the same thousandths of an inch; unit 1 is the one that switches
        // to millimetres.
        for (int unit : { 0, 2 }) {
            const faxletters::PaperSize s = CRPTTITLE::PAPERSIZE(r.code, unit);
            EXPECT_EQ(s.width, r.w) << r.code << " unit " << unit;
            EXPECT_EQ(s.height, r.h) << r.code << " unit " << unit;
        }
        const faxletters::PaperSize mm = CRPTTITLE::PAPERSIZE(r.code, 1);
        EXPECT_EQ(mm.width, r.mmW) << r.code << " mm";
        EXPECT_EQ(mm.height, r.mmH) << r.code << " mm";
    }
}

// The one rule of both fax paths: what the fax program gets, blank for a number it cannot dial.
TEST(FaxNumber, OnlyDialableNumbersAreHandedOverAsDigitsAndSlashes)
{
    // Spaces, dots, hyphens and brackets are dropped, while a leading plus and a slash between
    // digits stay. One character outside that set blanks the whole number instead of being cut
    // out: "12a" gives nothing, not "12", because a shortened number could reach somebody else. A
    // line break counts as such a character although a space does not, and punctuation without a
    // digit is blank too.
    const struct {
        const char *number;
        const char *dialled;
    } cases[] = {
        { "555 1234", "5551234" },
        { "+44 (20) 7946-0000", "+442079460000" },
        { "089/123 45", "089/12345" },
        { "1.2.3", "123" },
        { "0", "0" },
        { "-5551234", "5551234" },
        { "", "" },
        { "   ", "" },
        { "+-()/", "" },
        { "555;rm", "" },
        { "555\n1", "" },
        { "12a", "" },
        { "1-800-FLOWERS", "" },
        { "\xd9\xa1\xd9\xa2", "" },
    };
    // The input is read as UTF-8 so that the last case arrives as two non-ASCII characters rather
    // than four Latin-1 ones; the expected side is plain ASCII.
    for (const auto &c : cases)
        EXPECT_EQ(report::dialledFaxNumber(QString::fromUtf8(c.number)), QString::fromLatin1(c.dialled)) << c.number;
}

TEST(FaxMargins, MarginsThatLeaveNoBodyAreRefused)
{
    // Default margins have to pass, since a caller that sets nothing relies on them.
    EXPECT_TRUE(faxletters::marginsFit({}));
    // The values run top, bottom, left, right in inches, then paper width and height in
    // thousandths. Here 4.5 + 4.0 = 8.5 inches uses up exactly the 8500 of the width, so a body of
    // zero width is already refused.
    EXPECT_FALSE(faxletters::marginsFit({ 1.0, 1.0, 4.5, 4.0, 8500, 11000 })) << "left + right wider than the paper";
    // The same limit in the other direction: 6 + 5 = 11 inches equals the height of 11000.
    EXPECT_FALSE(faxletters::marginsFit({ 6.0, 5.0, 1.0, 1.0, 8500, 11000 })) << "top + bottom fill the page";
    EXPECT_TRUE(faxletters::marginsFit({ 0, 0, 0, 0, 8500, 11000 }));
}

// Gives each test an empty mailing list, one quick letter and a shell script in place of the fax
// program. A test adds contacts and list entries, turns the list into contacts with
// listRecipients, logs them with logSending and hands the resulting rows to faxRecipients. It then
// compares two independent traces: the log rows in the database, and what the script wrote into
// the out folder.
class QuickLetterFax : public testsupport::CrmTest
{
protected:
    // OID of the list "Faxes"; entry() puts its rows under it.
    QString list;
    // OID of the letter's note. The text itself sits in a second table and is found through this
    // OID.
    QString letter;
    // Folder the script writes to: a file named calls, and one folder for each number with the
    // pages it received.
    QString out;

    void SetUp() override
    {
        CrmTest::SetUp();
        // These paths are set before the loop below opens the tables; set afterwards they would
        // come too late for the files being opened.
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        GV3_FP_KM_MLOG = data() + QStringLiteral("km_mlog.tps");
        GV3_FP_HV_NOTES = data() + QStringLiteral("hv_notes.tps");
        GV3_FP_HV_NOTE_MEMO = data() + QStringLiteral("hv_note_memo.tps");
        for (abc::FileManager *fm : { &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx), &Access_KM_CONTACT(*ctx),
                 &Access_KM_MEMBER(*ctx), &Access_KM_MLOG(*ctx), &Access_HV_NOTES(*ctx), &Access_HV_NOTE_MEMO(*ctx),
                 &Access_HV_COMM(*ctx), &Access_KM_CTRL(*ctx) })
            opened(*fm);
        list = listtools::findOrCreateList(*ctx, QStringLiteral("Faxes"));
        letter = addLetter("{\\rtf1\\ansi Dear [[NAME]]\\par}");
        out = dir.filePath(QStringLiteral("faxed"));
        QDir().mkpath(out);
        // The stand-in copies each recipient's pages under its number and fails number 444.
        const QString script = dir.filePath(QStringLiteral("faxdispatch"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script receives three arguments: the first is only noted down, the second names a
        // file with one page path on each line, the third is the number. The number is added to
        // calls before the test for 444, so a failed fax still shows up there. The closing exit 0
        // is needed: without it the false comparison would be the script's last result, and every
        // other number would seem to fail as well.
        f.write(("#!/bin/sh\nd='" + out
            + "'/\"$3\"\nmkdir -p \"$d\"\necho \"$1\" > \"$d/args\"\n"
              "while read p; do cp \"$p\" \"$d/\"; done < \"$2\"\necho \"$3\" >> '"
            + out
            + "/calls'\n"
              "[ \"$3\" = 444 ] && exit 5\nexit 0\n")
                    .toUtf8());
        // Closing writes out the buffered text, so the script is complete before anything can
        // start it.
        f.close();
        // A newly written file has no execute permission, and the script is started as a program
        // by its path.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        rt::setProgramPath(QStringLiteral("faxdispatch"), script);
    }
    void TearDown() override
    {
        // The program path is kept outside the fixture, so it is replaced here rather than left
        // pointing at this test's script.
        rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
        CrmTest::TearDown();
    }

    // Stores a letter the way the fax code reads it, as a note with the subject and a memo row
    // with the RTF, joined by the memo's SOID holding the note's OID. Returns the note's OID.
    QString addLetter(const QByteArray &rtf)
    {
        abc::FileManager &notes = Access_HV_NOTES(*ctx);
        HV_NOTES_Record &n = HV_NOTES_RECORD(*ctx);
        notes.clearBuffer();
        const QString oid = GV_CSYSTEM.GETOID(2).str();
        n.OID = oid;
        // The module tells letters from sendings: a letter is "MCS", while the note logSending
        // writes for a sending is "MCG".
        n.NOTE_MODULE = "MCS";
        n.SUBJECT1 = "Spring offer";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns the OID.
        EXPECT_TRUE(notes.insert().ok());
        abc::FileManager &bodies = Access_HV_NOTE_MEMO(*ctx);
        HV_NOTE_MEMO_Record &m = HV_NOTE_MEMO_RECORD(*ctx);
        bodies.clearBuffer();
        m.OID = GV_CSYSTEM.GETOID(2);
        m.SOID = oid;
        m.MEMO_TYPE = 1;
        m.TEXT_TYPE = "R";
        m.BLOB1 = rtf;
        EXPECT_TRUE(bodies.insert().ok());
        return oid;
    }
    // Without fax1 the contact gets no communication row at all, which is a different case from a
    // row whose numbers are blank. The ASSERTs leave only this helper; the calling test carries on
    // after a failed insert.
    void contact(const char *oid, const char *name, const char *fax1 = nullptr, const char *fax2 = "")
    {
        abc::FileManager &c = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(*ctx);
        c.clearBuffer();
        kmc.OID = oid;
        kmc.ID_NO = oid;
        kmc.NAME1 = name;
        kmc.SRC_MODULE = "MCR";
        ASSERT_TRUE(c.insert().ok());
        if (!fax1)
            return;
        abc::FileManager &fm = Access_HV_COMM(*ctx);
        HV_COMM_Record &r = HV_COMM_RECORD(*ctx);
        fm.clearBuffer();
        // The row's own key is the contact's OID with an F added, K1F for K1, while SOID is the
        // link back to the contact.
        r.OID = QString::fromLatin1(oid) + u'F';
        r.SOID = oid;
        r.TYPE1 = "COMM";
        r.SRC_MODULE = "MCR";
        r.FAX1 = fax1;
        r.FAX2 = fax2;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Adds one line to the list. For type "C" soid is a contact, for "G" a member group, whose
    // people are the rows added by member() under the same group OID.
    void entry(const char *soid, const char *type = "C")
    {
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.MOID = list;
        r.SOID = soid;
        r.TYPE1 = type;
        r.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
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

    // The small list: K1 with numbers, K2 without a "COMM" row, K3 in two member groups (its
    // second number fails), K4 with a number no dialler takes.
    QStringList smallList()
    {
        contact("K1", "Ann", "111", "211");
        contact("K2", "Ben");
        contact("K3", "Cid", "333", "444");
        contact("K4", "Dee", "x", "-9 help");
        entry("K1");
        entry("K2");
        entry("K4");
        // K3 has no entry of its own and is reached only through G1 and G2, so it would be listed
        // twice if the expansion did not drop repeats. The result is four contacts from five
        // entries.
        entry("G1", "G");
        entry("G2", "G");
        member("G1", "K3");
        member("G2", "K3");
        return listtools::listRecipients(*ctx, list);
    }

    // Reads a sending's log rows afresh and keys them by contact, so tests need not depend on
    // their order. Two rows for one contact would show up as one, the later replacing the earlier.
    // The map holds copies: after a fax run it has to be read again to see new states.
    std::map<QString, KM_MLOG_Record> logRows(const QString &send)
    {
        std::map<QString, KM_MLOG_Record> rows;
        abc::FileManager &fm = Access_KM_MLOG(*ctx);
        KM_MLOG_Record &r = KM_MLOG_RECORD(*ctx);
        fm.clearBuffer();
        r.SOID = send;
        fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
        // The rows come in SOID order, so the first one with another SOID ends the sending.
        // Clipping takes off the padding before the comparison.
        while (fm.next().ok() && rt::clip(r.SOID.str()) == send)
            rows[rt::clip(r.CONTACT_PERSON.str())] = r;
        return rows;
    }
    // The numbers the script was started with, in order, including those it then failed. No file
    // means that it was never started, which reads as an empty list.
    QStringList calls() const
    {
        QFile f(out + QStringLiteral("/calls"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The fax bitmaps handed over for a number, each checked a 1-bit page; their bytes, joined.
    QByteArray faxedPages(const QString &number) const
    {
        QByteArray pages;
        const QDir folder(out + u'/' + number);
        // Sorting by name keeps the joined bytes comparable from one call to the next. A number
        // that was never faxed has no folder and yields an empty result.
        for (const QString &name : folder.entryList({ QStringLiteral("*.bmp") }, QDir::Files, QDir::Name)) {
            const QImage image(folder.filePath(name), "BMP");
            EXPECT_EQ(image.depth(), 1) << name.toStdString();
            QFile f(folder.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                pages += f.readAll();
        }
        return pages;
    }
};

TEST_F(QuickLetterFax, ASendingLogsEveryRecipientThenFaxesThoseWithAValidNumber)
{
    const QStringList contacts = smallList();
    ASSERT_EQ(contacts.size(), 4) << "K3 once, though in two groups";
    // The final 2 picks the contact's second fax number, which is why K1 is expected under 211 and
    // K3 under the failing 444.
    const faxletters::Sending sending = faxletters::logSending(*ctx, list, letter, contacts, 2);
    ASSERT_FALSE(sending.oid.isEmpty()) << sending.failure.toStdString();

    abc::FileManager &notes = Access_HV_NOTES(*ctx);
    HV_NOTES_Record &n = HV_NOTES_RECORD(*ctx);
    notes.clearBuffer();
    n.OID = sending.oid;
    ASSERT_TRUE(notes.fetch("PK_OID").ok());
    // A sending is a note of its own: it carries the list's OID in NEXT_LEVEL and its own copy of
    // the subject and text, so it does not lean on the letter afterwards.
    EXPECT_EQ(n.NOTE_MODULE.str(), QStringLiteral("MCG"));
    EXPECT_EQ(rt::clip(n.NEXT_LEVEL.str()), list);
    EXPECT_EQ(rt::clip(n.SUBJECT1.str()), QStringLiteral("Spring offer"));
    EXPECT_EQ(faxletters::letterText(*ctx, sending.oid), QByteArray("{\\rtf1\\ansi Dear [[NAME]]\\par}"));

    std::map<QString, KM_MLOG_Record> rows = logRows(sending.oid);
    ASSERT_EQ(rows.size(), 4u);
    // Each pair is the logged number and the remark code. K2 has no number and gets 2, blank, at
    // once. K4's unusable number is logged as it stands with no remark; it is judged only when the
    // run comes to it.
    const std::map<QString, std::pair<QString, int>> expected
        = { { "K1", { "211", 0 } }, { "K2", { "", 2 } }, { "K3", { "444", 0 } }, { "K4", { "-9 help", 0 } } };
    for (const auto &[contact, want] : expected) {
        const KM_MLOG_Record &r = rows[contact];
        EXPECT_EQ(rt::clip(r.EMAIL_ADDR.str()), want.first) << contact.toStdString();
        EXPECT_EQ(int(r.SYSTEM2), want.second) << contact.toStdString();
        // STAT is "2" while a recipient is unsent and becomes "1" once the fax program has
        // succeeded.
        EXPECT_EQ(r.STAT.str(), QStringLiteral("2"));
        EXPECT_EQ(r.SYSTEM1.str(), QStringLiteral("F"));
    }

    mailmerge::PrintGroup print;
    const QByteArray rtf = faxletters::letterText(*ctx, letter);
    const faxletters::FaxRun run = faxletters::faxRecipients(*ctx, rtf, print, sending.rows, {});
    // The four rows split three ways: K1 is faxed, K2 and K4 are skipped as bad numbers, and K3
    // was handed over but failed, so it appears in neither count.
    EXPECT_EQ(run.faxed, 1);
    EXPECT_EQ(run.badNumbers, 2);
    EXPECT_EQ(calls(), QStringList({ "211", "444" })) << "blank and undiallable numbers are not handed over";
    // Each recipient gets a letter of its own.
    EXPECT_FALSE(faxedPages(QStringLiteral("211")).isEmpty());
    EXPECT_FALSE(faxedPages(QStringLiteral("444")).isEmpty());
    // The letter holds [[NAME]], so one set of pages says Ann and the other Cid; equal bytes would
    // mean that one recipient's pages went to the other.
    EXPECT_NE(faxedPages(QStringLiteral("211")), faxedPages(QStringLiteral("444")));
    rows = logRows(sending.oid);
    EXPECT_EQ(rows["K1"].STAT.str(), QStringLiteral("1"));
    for (const char *c : { "K2", "K3", "K4" })
        EXPECT_EQ(rows[c].STAT.str(), QStringLiteral("2")) << c;
    EXPECT_EQ(int(rows["K4"].SYSTEM2), faxletters::kUndiallableNumber) << "the skip is logged";
    EXPECT_EQ(faxletters::remarkOf(rows["K4"].SYSTEM2), QStringLiteral("Fax number cannot be dialled"));

    // Faxing again skips the row now '1'.
    QFile::remove(out + QStringLiteral("/calls"));
    // The sending is const, so its rows still say what logging put there. The copy is given the
    // state that K1 now has in the log.
    std::vector<faxletters::Recipient> again = sending.rows;
    again[0].stat = QStringLiteral("1");
    faxletters::faxRecipients(*ctx, rtf, print, again, {});
    EXPECT_FALSE(calls().contains(QStringLiteral("211")));
}

TEST_F(QuickLetterFax, CancelStopsAfterTheRecipientInHandAndTheRestStayUnsent)
{
    contact("K1", "Ann", "111");
    contact("K2", "Ben", "222");
    contact("K3", "Cid", "333");
    for (const char *c : { "K1", "K2", "K3" })
        entry(c);
    const faxletters::Sending sending
        = faxletters::logSending(*ctx, list, letter, listtools::listRecipients(*ctx, list), 1);
    ASSERT_EQ(sending.rows.size(), 3u);
    std::vector<std::pair<int, int>> seen;
    // The callback is asked before each recipient, with a number counted from 1 and the total. It
    // agrees to 1 and refuses 2, so one fax goes out, the third recipient is never announced, and
    // two rows stay at "2".
    const int faxed = faxletters::faxRecipients(
        *ctx, faxletters::letterText(*ctx, letter), {}, sending.rows, [&](int number, int count) {
            seen.emplace_back(number, count);
            return number < 2;
        }).faxed;
    EXPECT_EQ(faxed, 1);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> { { 1, 3 }, { 2, 3 } }));
    EXPECT_EQ(calls().size(), 1);
    int unsent = 0;
    for (const auto &[c, r] : logRows(sending.oid))
        unsent += r.STAT.str() == QLatin1String("2");
    EXPECT_EQ(unsent, 2);
}

TEST_F(QuickLetterFax, AFailedLogWriteWritesNothingAndFaxesNobody)
{
    contact("K1", "Ann", "111");
    entry("K1");
    const QStringList contacts = listtools::listRecipients(*ctx, list);
    // The letter gone: nothing of the sending is written.
    faxletters::Sending sending = faxletters::logSending(*ctx, list, QStringLiteral("NOLETTER"), contacts, 1);
    EXPECT_TRUE(sending.oid.isEmpty());
    EXPECT_TRUE(sending.failure.startsWith(QStringLiteral("No quick letter record.|")));
    EXPECT_TRUE(sending.rows.empty());

    // A log the store cannot write: neither the note nor any recipient row stays.
    opened(Access_KM_MLOG(*ctx));
    // Only the recipient log fails here, so the sending's note can be written first and has to be
    // taken back. A note left behind would show up in the log window as a sending without
    // recipients.
    failWrites("km_mlog");
    sending = faxletters::logSending(*ctx, list, letter, contacts, 1);
    EXPECT_TRUE(sending.oid.isEmpty());
    EXPECT_FALSE(sending.failure.isEmpty());
    abc::FileManager &notes = Access_HV_NOTES(*ctx);
    HV_NOTES_Record &n = HV_NOTES_RECORD(*ctx);
    // Counts sendings over the whole notes table. The letter from SetUp is a note as well, but its
    // module is "MCS", so it does not disturb the expected zero.
    int logs = 0;
    notes.clearBuffer();
    notes.setFrom(notes.info().keyIndex("PK_OID"), 1);
    while (notes.next().ok())
        logs += n.NOTE_MODULE.str() == QLatin1String("MCG");
    EXPECT_EQ(logs, 0);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(QuickLetterFax, TheWindowChecksItsFieldsInOrderThenFaxesTheList)
{
    contact("K1", "Ann", "111");
    contact("K2", "Ben");
    contact("K3", "Cid", "089/123 45");
    contact("K4", "Dee", "fax me");
    for (const char *c : { "K1", "K2", "K3", "K4" })
        entry(c);
    ui::WindowContext context;
    // Each press of OK stops at the first check that fails, so the test mends one field at a time
    // and meets the checks in order: list name, letter name, fax program, margins. The contacts
    // have no second number, so the numbers faxed at the end also show that the window starts on
    // fax 1.
    auto w = makeQuickLetterFaxUseMailList(context, list);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Fax Quick Letter Using Mailing List"));
    EXPECT_EQ(w->fieldText("LISTNAME"), QStringLiteral("Faxes"));
    ASSERT_TRUE(w->setFieldText("LISTNAME", ""));
    w->press("OK");
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Mailing list is blank."));
    ASSERT_TRUE(w->setFieldText("LISTNAME", "Faxes"));
    w->press("OK");
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Quick letter name is blank."));
    ASSERT_TRUE(w->setFieldText("QUICKLETTER", "Spring offer"));
    // No file of this name exists, so the program counts as not installed. The path is put back
    // after the check.
    rt::setProgramPath(QStringLiteral("faxdispatch"), dir.filePath(QStringLiteral("nofax")));
    w->press("OK");
    EXPECT_EQ(messages.shown().last().text,
        QStringLiteral("Fax add-on accessory not install.|You can download it from our web site."));
    EXPECT_EQ(messages.shown().last().title, QStringLiteral("Message"));
    rt::setProgramPath(QStringLiteral("faxdispatch"), dir.filePath(QStringLiteral("faxdispatch")));
    const auto margin = [&](const char *name, double inches) {
        w->window()->findChild<QDoubleSpinBox *>(QString::fromLatin1(name))->setValue(inches);
    };
    // Five inches on each side make 10 inches across, more than the window's paper is wide.
    margin("PAPERLEFTMARGIN", 5);
    margin("PAPERRIGHTMARGIN", 5);
    w->press("OK");
    EXPECT_EQ(
        messages.shown().last().text, QStringLiteral("The paper margins leave no room for the letter on the paper."));
    // The refused presses must leave nothing behind: no call to the fax program and no log row.
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(logRows(QString()).empty());

    margin("PAPERLEFTMARGIN", 1);
    margin("PAPERRIGHTMARGIN", 1);
    w->press("OK");
    // K3's space is dropped and its slash kept. K2 has no number and K4's is made of letters,
    // which makes the 2 skipped in the message below.
    EXPECT_EQ(calls(), QStringList({ "111", "089/12345" })) << "a number with / is faxed as the previewer faxes it";
    EXPECT_FALSE(faxedPages(QStringLiteral("111")).isEmpty());
    EXPECT_EQ(w->fieldText("MSG1"),
        QStringLiteral("Fax process done. Skipped for a blank or undiallable fax number: 2."));
    // OK goes dead after a run, so a second press cannot fax the same list again; the other button
    // stays usable and turns into Close.
    EXPECT_FALSE(w->isEnabled("OK"));
    EXPECT_TRUE(w->isEnabled("Cancel")) << "the window can be closed after the run";
    EXPECT_EQ(w->fieldText("Cancel"), QStringLiteral("Close"));
}

TEST_F(QuickLetterFax, BothFaxWindowsShowTheirPromptsAndLetteredButtons)
{
    contact("K1", "Ann", "111");
    entry("K1");
    // The re-fax window is opened on a sending that exists, so one is logged first; it is never
    // faxed.
    const faxletters::Sending sending
        = faxletters::logSending(*ctx, list, letter, listtools::listRecipients(*ctx, list), 1);
    ui::WindowContext context;
    struct Case {
        // The case owns its window, which is why the loop below goes through the cases by
        // reference: a unique_ptr cannot be copied.
        std::unique_ptr<ui::WindowManager> window;
        QString title, listPrompt;
        // Only the first window lets the user look up a letter; the re-fax window belongs to a
        // sending that already has one.
        bool letterLookup;
    };
    Case cases[] = {
        { makeQuickLetterFaxUseMailList(context, list), QStringLiteral("Fax Quick Letter Using Mailing List"),
            QStringLiteral("Mailing List:"), true },
        { makeQuickLetterFaxResend(context, sending.oid, list), QStringLiteral("Re-Fax Quick Letter"),
            QStringLiteral("Recover error using mailing list:"), false },
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        ASSERT_TRUE(c.window->open());
        EXPECT_EQ(c.window->title(), c.title);
        QStringList prompts;
        for (const QLabel *label : c.window->window()->findChildren<QLabel *>())
            prompts.append(label->text());
        for (const QString &prompt :
            { c.listPrompt, QStringLiteral("Quick letter name:"), QStringLiteral("Top:"), QStringLiteral("Bottom:"),
                QStringLiteral("Left:"), QStringLiteral("Right:"), QStringLiteral("Use contact profile fax number :") })
            EXPECT_TRUE(prompts.contains(prompt)) << prompt.toStdString();
        // The ampersand marks the button's keyboard letter and is part of the text that is read
        // back.
        EXPECT_EQ(c.window->fieldText("OK"), QStringLiteral("&OK"));
        EXPECT_EQ(c.window->fieldText("Cancel"), QStringLiteral("&Cancel"));
        EXPECT_EQ(c.window->fieldText("Help"), QStringLiteral("&Help"));
        EXPECT_EQ(c.window->control(QStringLiteral("CALLLOOKUPQUICKLETTER")) != nullptr, c.letterLookup);
        c.window->press("Cancel");
    }
}

TEST_F(QuickLetterFax, AReFaxLogsTheNewMemberAndFaxesOnlyRowsNotSent)
{
    contact("K1", "Ann", "111");
    contact("K2", "Ben", "444");
    contact("K3", "Cid", "111");
    entry("K1");
    entry("K2");
    const faxletters::Sending sending
        = faxletters::logSending(*ctx, list, letter, listtools::listRecipients(*ctx, list), 1);
    const QByteArray rtf = faxletters::letterText(*ctx, sending.oid);
    faxletters::faxRecipients(*ctx, rtf, {}, sending.rows, {});
    ASSERT_EQ(calls(), QStringList({ "111", "444" }));
    // The script appends to this file, so it is removed to let the next check see the second run
    // alone.
    QFile::remove(out + QStringLiteral("/calls"));

    entry("K3"); // joins the list after the sending; its number repeats K1's, which was sent
    QString failure;
    // Compares the sending's log with the list as it is now. K1 and K2 already have rows, K3 gets
    // a new one, and all three are returned; leaving out those already sent is the work of
    // faxRecipients.
    const std::vector<faxletters::Recipient> rows
        = faxletters::resendRows(*ctx, sending.oid, listtools::listRecipients(*ctx, list), 1, &failure);
    EXPECT_TRUE(failure.isEmpty());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].contact, QStringLiteral("K1"));
    EXPECT_EQ(rows[2].contact, QStringLiteral("K3"));
    std::map<QString, KM_MLOG_Record> logged = logRows(sending.oid);
    ASSERT_EQ(logged.size(), 3u) << "one row added for the new member";
    EXPECT_EQ(logged["K3"].STAT.str(), QStringLiteral("2"));
    EXPECT_EQ(logged["K3"].SYSTEM1.str(), QStringLiteral("F"));

    faxletters::faxRecipients(*ctx, rtf, {}, rows, {});
    // Sent or not is decided by row, not by number: K3 is faxed at 111 although K1 was already
    // reached there. 444 is tried again and fails again, so K2 stays unsent.
    EXPECT_EQ(calls(), QStringList({ "444", "111" })) << "K1, sent, is left alone";
    logged = logRows(sending.oid);
    EXPECT_EQ(logged["K1"].STAT.str(), QStringLiteral("1"));
    EXPECT_EQ(logged["K2"].STAT.str(), QStringLiteral("2"));
    EXPECT_EQ(logged["K3"].STAT.str(), QStringLiteral("1"));
}

TEST_F(QuickLetterFax, TheLogShowsSendingsWithRecipientsAndTotalsAndRefusesButtonsWithoutRights)
{
    contact("K1", "Ann", "111");
    contact("K2", "Ben", "444");
    contact("K3", "Cid");
    for (const char *c : { "K1", "K2", "K3" })
        entry(c);
    const faxletters::Sending sending
        = faxletters::logSending(*ctx, list, letter, listtools::listRecipients(*ctx, list), 1);
    faxletters::faxRecipients(*ctx, faxletters::letterText(*ctx, letter), {}, sending.rows, {});
    // A deleted contact keeps its row, without a name.
    Access_KM_CONTACT(*ctx).clearBuffer();
    // remove() acts on the record in the buffer, so the contact is fetched by its key first.
    KM_CONTACT_RECORD(*ctx).OID = "K2";
    ASSERT_TRUE(Access_KM_CONTACT(*ctx).fetch("PK_OID").ok());
    ASSERT_TRUE(Access_KM_CONTACT(*ctx).remove().ok());

    ui::WindowContext context;
    FaxLogWindow w(context);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.title(), QStringLiteral("Quick Letter Fax Logs"));
    ASSERT_EQ(w.sendings().rowCount(), 1);
    EXPECT_EQ(w.sendings().rowTexts(0).value(2), QStringLiteral("Spring offer"));
    QStringList shown;
    for (int i = 0; i < w.recipients()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = w.recipients()->topLevelItem(i);
        shown << item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
    }
    // Sorting makes the check independent of the window's order. The bar sorts after the letters,
    // which puts the row of the deleted contact, with its empty name, last.
    shown.sort();
    EXPECT_EQ(shown, QStringList({ "Ann|111|", "Cid||Blank fax number", "|444|" }));
    const struct {
        // Tab 0 shows all recipients, tab 1 those sent, tab 2 those not sent. K1 went through, K2
        // failed and K3 had no number, so 3 = 1 + 2, and each of the other tabs counts only its
        // own rows.
        int tab, all, sent, notSent;
    } totals[] = { { 0, 3, 1, 2 }, { 1, 1, 1, 0 }, { 2, 2, 0, 2 } };
    for (const auto &t : totals) {
        w.tabs()->setCurrentIndex(t.tab);
        EXPECT_EQ(w.total(), t.all) << t.tab;
        EXPECT_EQ(w.sent(), t.sent) << t.tab;
        EXPECT_EQ(w.notSent(), t.notSent) << t.tab;
    }
    w.tabs()->setCurrentIndex(0);
    // Every button that changes something must refuse. Clearing the messages first makes sure that
    // the text checked comes from this press and not from the one before.
    for (const char *button : { "Change", "Delete", "EditLetter", "ReFax", "ChangeFaxNo", "DeleteRecipient" }) {
        messages.clear();
        EXPECT_TRUE(w.press(QString::fromLatin1(button)));
        ASSERT_FALSE(messages.shown().isEmpty()) << button;
        EXPECT_EQ(messages.shown().last().text, noAccessText()) << button;
    }
    EXPECT_EQ(logRows(sending.oid).size(), 3u) << "nothing removed without the rights";
    w.close();
}

TEST_F(QuickLetterFax, TheLogListsSendingsByDateOrNameAndReadsRecipientsAPageAtATime)
{
    // Three sendings on three days, and another module's note between them that no tab shows.
    abc::FileManager &notes = Access_HV_NOTES(*ctx);
    HV_NOTES_Record &n = HV_NOTES_RECORD(*ctx);
    // The insertion order Beta, Alpha, Gamma matches neither sort order, so a list that was not
    // sorted would fail both checks. "Other" shares Gamma's date and would stand next to it if the
    // module were not filtered.
    const struct {
        const char *module, *name;
        int date;
    } sent[] = { { "MCG", "Beta", 80003 }, { "MCG", "Alpha", 80001 }, { "MCS", "Other", 80002 },
        { "MCG", "Gamma", 80002 } };
    QString gamma;
    for (const auto &s : sent) {
        notes.clearBuffer();
        n.OID = GV_CSYSTEM.GETOID(2);
        n.NOTE_MODULE = s.module;
        n.SUBJECT1 = s.name;
        n.DATE_CREATED = s.date;
        ASSERT_TRUE(notes.insert().ok());
        if (QLatin1String(s.name) == QLatin1String("Gamma"))
            gamma = n.OID.str();
    }
    // Gamma has 230 recipients, every third one sent.
    abc::FileManager &log = Access_KM_MLOG(*ctx);
    KM_MLOG_Record &r = KM_MLOG_RECORD(*ctx);
    for (int i = 0; i < 230; ++i) {
        log.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = gamma;
        r.CONTACT_PERSON = QStringLiteral("C%1").arg(i);
        // The numbers run from 1000 to 1229 without a repeat, so they can identify the rows
        // further down.
        r.EMAIL_ADDR = QString::number(1000 + i);
        // A remainder of 0 counts as sent: 0, 3, 6 and so on up to 228, which makes 77 of the 230.
        r.STAT = i % 3 ? "2" : "1";
        r.SYSTEM1 = "F";
        ASSERT_TRUE(log.insert().ok());
    }
    ui::WindowContext context;
    FaxLogWindow w(context);
    ASSERT_TRUE(w.open());
    ui::BrowseClass &b = w.sendings();
    const auto names = [&] {
        QStringList out;
        for (int i = 0; i < b.rowCount(); ++i)
            out << b.rowTexts(i).value(2);
        return out;
    };
    EXPECT_EQ(names(), (QStringList { "Alpha", "Gamma", "Beta" }));
    b.selectTab(1);
    EXPECT_EQ(names(), (QStringList { "Alpha", "Beta", "Gamma" }));
    // A small g finds Gamma, so the search ignores case. The highlighted sending decides whose
    // recipients the window shows.
    b.locate(QStringLiteral("g"));
    ASSERT_EQ(b.rowTexts(b.highlighted()).value(2), QStringLiteral("Gamma"));
    // The recipients come a page at a time, the counts for the whole tab at once.
    EXPECT_EQ(w.recipients()->topLevelItemCount(), 100);
    EXPECT_EQ(w.total(), 230);
    // The first call brings the rows to 200 and the second to 230; the third has nothing left to
    // read and must add nothing.
    w.readMoreRecipients();
    w.readMoreRecipients();
    w.readMoreRecipients();
    EXPECT_EQ(w.recipients()->topLevelItemCount(), 230);
    QSet<QString> numbers;
    for (int i = 0; i < w.recipients()->topLevelItemCount(); ++i)
        numbers.insert(w.recipients()->topLevelItem(i)->text(1));
    // As many different numbers as rows shows that no row was read twice or passed over where one
    // page meets the next.
    EXPECT_EQ(numbers.size(), 230);
    w.tabs()->setCurrentIndex(1);
    // The 77 sent rows fit into one page, so no further reading is needed on this tab.
    EXPECT_EQ(w.recipients()->topLevelItemCount(), 77);
    EXPECT_EQ(w.total(), 77);
    EXPECT_EQ(w.notSent(), 0);
    w.close();
}

TEST_F(QuickLetterFax, CorrectingANumberSetsItsRemarkAndASentRowAsksFirst)
{
    contact("K1", "Ann", "111", "211");
    contact("K2", "Ben", "222");
    entry("K1");
    entry("K2");
    const faxletters::Sending sending
        = faxletters::logSending(*ctx, list, letter, listtools::listRecipients(*ctx, list), 1);
    ASSERT_EQ(sending.rows.size(), 2u);
    // Picks the log rows by contact, so the test does not rely on the order in which logSending
    // returns them.
    const QString k1 = sending.rows[0].contact == QLatin1String("K1") ? sending.rows[0].logOid : sending.rows[1].logOid;
    const QString k2 = sending.rows[0].contact == QLatin1String("K2") ? sending.rows[0].logOid : sending.rows[1].logOid;
    // Fetches a row by its OID and returns a copy, which a later fetch into the shared buffer
    // cannot change. The row also stays in that buffer, ready for an update.
    const auto stored = [&](const QString &oid) {
        Access_KM_MLOG(*ctx).clearBuffer();
        KM_MLOG_RECORD(*ctx).OID = oid;
        EXPECT_TRUE(Access_KM_MLOG(*ctx).fetch("PK_OID").ok());
        return KM_MLOG_RECORD(*ctx);
    };
    {
        // Marked a duplicate by an earlier re-fax.
        KM_MLOG_Record r = stored(k1);
        KM_MLOG_RECORD(*ctx) = r;
        // Remark 1 is the duplicate mark; saving a number in the form has to clear it.
        KM_MLOG_RECORD(*ctx).SYSTEM2 = 1;
        ASSERT_TRUE(Access_KM_MLOG(*ctx).update().ok());
    }
    ui::WindowContext context;
    {
        LogFaxNoForm form(context, k1);
        ASSERT_TRUE(form.open());
        EXPECT_EQ(form.title(), QStringLiteral("Change recipient fax number"));
        auto *sheet = form.window()->findChild<QTabWidget *>();
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), QStringLiteral("General"));
        auto *profile = sheet->widget(0)->findChild<QGroupBox *>();
        ASSERT_TRUE(profile) << "the profile's numbers sit in a group on the tab";
        EXPECT_EQ(profile->title(), QStringLiteral("Contact fax number in contact profile:"));
        for (const char *inGroup : { "FAXSEL", "Set", "FAX1", "FAX2" })
            EXPECT_TRUE(profile->findChild<QWidget *>(QString::fromLatin1(inGroup))) << inGroup;
        EXPECT_EQ(form.fieldText("ContactName"), QStringLiteral("Ann"));
        // Choice 2 by default: "Set" takes fax 2; 3 and 0 change nothing.
        form.press("Set");
        EXPECT_EQ(form.fieldText("EMAIL_ADDR"), QStringLiteral("211"));
        // Only 1 and 2 name a profile number. 999 is typed in before each press, so a Set that
        // wrongly took a number would be seen overwriting it.
        for (int choice : { 3, 0 }) {
            form.window()->findChild<QSpinBox *>(QStringLiteral("FAXSEL"))->setValue(choice);
            ASSERT_TRUE(form.setFieldText("EMAIL_ADDR", "999"));
            form.press("Set");
            EXPECT_EQ(form.fieldText("EMAIL_ADDR"), QStringLiteral("999"));
        }
        form.press("OK");
    }
    EXPECT_EQ(rt::clip(stored(k1).EMAIL_ADDR.str()), QStringLiteral("999"));
    EXPECT_EQ(int(stored(k1).SYSTEM2), 0) << "a number saved clears the duplicate mark";
    {
        LogFaxNoForm form(context, k2);
        ASSERT_TRUE(form.open());
        ASSERT_TRUE(form.setFieldText("EMAIL_ADDR", ""));
        // The answer is lined up before the press because the question is asked, and answered,
        // while OK is being handled.
        messages.answer(rt::Button::No);
        form.press("OK");
        EXPECT_EQ(messages.shown().last().text, QStringLiteral("Fax number is blank. Do you want to save it?"));
        // No keeps the stored number and leaves the form open, so the same form can go on to the
        // second try.
        EXPECT_EQ(rt::clip(stored(k2).EMAIL_ADDR.str()), QStringLiteral("222"));
        // The field takes the word shown to the user, while the row stores the code: "Sent" is
        // saved as "1".
        ASSERT_TRUE(form.setFieldText("STAT", "Sent"));
        messages.answer(rt::Button::Yes);
        form.press("OK");
    }
    EXPECT_EQ(rt::clip(stored(k2).EMAIL_ADDR.str()), QString());
    // Saving a blank number sets the same remark that logging gives to a contact without one.
    EXPECT_EQ(int(stored(k2).SYSTEM2), 2);
    EXPECT_EQ(faxletters::remarkOf(2), QStringLiteral("Blank fax number"));
    EXPECT_EQ(stored(k2).STAT.str(), QStringLiteral("1"));
    {
        // A sent row: No to the question leaves it as it was.
        LogFaxNoForm form(context, k2);
        messages.answer(rt::Button::No);
        // For a row already sent the question comes on opening, so No means that the form never
        // opens and nothing can be edited.
        EXPECT_FALSE(form.open());
        EXPECT_EQ(messages.shown().last().text,
            QStringLiteral("Fax has been sent to recipient, are you sure you want to change fax no or status?"));
    }
    EXPECT_EQ(stored(k2).STAT.str(), QStringLiteral("1"));
}

TEST_F(QuickLetterFax, TheFaxLetterViewShowsTheSendingsCopy)
{
    contact("K1", "Ann", "111");
    entry("K1");
    const faxletters::Sending sending
        = faxletters::logSending(*ctx, list, letter, listtools::listRecipients(*ctx, list), 1);
    ui::WindowContext context;
    auto view = makeViewFaxLetter(context, sending.oid);
    ASSERT_TRUE(view->open());
    EXPECT_EQ(view->title(), QStringLiteral("View Fax Letter"));
    QTextEdit *text = view->window()->findChild<QTextEdit *>(QStringLiteral("FAXLETTER"));
    ASSERT_TRUE(text);
    // The view shows the sending's text before merging, so the field is still there in brackets.
    // Trimming removes the line end that the closing paragraph mark may leave.
    EXPECT_EQ(text->toPlainText().trimmed(), QStringLiteral("Dear [[NAME]]"));
    EXPECT_TRUE(text->isReadOnly());
    view->close();

    // An OID without a sending must end in a message and a window that does not open, rather than
    // an empty view.
    EXPECT_FALSE(makeViewFaxLetter(context, QStringLiteral("GONE"))->open());
    EXPECT_EQ(messages.shown().last().text, QStringLiteral("Unable to get fax record."));
}

} // namespace
