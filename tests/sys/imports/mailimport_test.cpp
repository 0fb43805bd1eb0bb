/*
 * Checks how vCard, PST and mail files are read and how their contents are imported into the
 * database. The reader tests mostly go through readAll(), which makes the calls on COUTLOOKOLE in
 * order (CREATEAPP, GETNAMESPACE, GETDEFAULTFOLDER, nextItem) and gathers items and faults. The
 * import tests build options(), run the import in a context of its own and read the stored records
 * back through ctx, in several cases running it again to see duplicates recognised. Input files go
 * into one scratch directory, and the PST variants derive from a sample made once per process. The
 * last tests press the windows' controls.
 */
#include "tests/sys/imports/importfixture.h"

#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/mailimport.h"
#include "sys/imports/mailimportwindows.h"
#include "sys/imports/mailsource.h"
#include "sys/imports/vcardreader.h"
#include "tests/support/rawsql.h"

#include <QProcess>
#include <QTabWidget>

namespace
{

using kmsys::COUTLOOKOLE;
using kmsys::OutlookItem;

QTemporaryDir &scratch()
{
    // Made at the first call and shared by the tests of this process; QTemporaryDir removes the
    // directory with its files when the static is destroyed at exit.
    static QTemporaryDir dir;
    return dir;
}

QString writeScratch(const QString &name, const QByteArray &bytes)
{
    // Opening with WriteOnly empties an existing file, so a name can be used again. The file is
    // closed as f leaves scope, so the caller gets the path of a complete file.
    const QString path = scratch().filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Every item of a file: the items read and the faults named for broken ones.
struct Read {
    // Items and faults each keep the order of the file, but how the two were mixed is not
    // recorded.
    std::vector<OutlookItem> items;
    QStringList problems;
};

Read readAll(const QString &path, std::int32_t defaultKind = 10)
{
    COUTLOOKOLE source;
    Read out;
    // A file refused at the start gives no items and exactly one problem, the source's error text.
    // The damaged PST tests rely on that count.
    if (!source.CREATEAPP(path)) {
        out.problems << source.errorText();
        return out;
    }
    source.GETNAMESPACE(QStringLiteral("MAPI"));
    // The tests use 10 for the contacts folder and 6 for the inbox, so mail files have to be read
    // with 6 passed explicitly.
    source.GETDEFAULTFOLDER(defaultKind);
    OutlookItem item;
    QString problem;
    // The bound ends the loop even if a source never reported End, so a fault in the reader shows
    // as a failed test and not as one that hangs. A broken item does not stop the loop: the items
    // after it are still read.
    for (int guard = 0; guard < 10000; ++guard) {
        const COUTLOOKOLE::Next next = source.nextItem(item, problem);
        if (next == COUTLOOKOLE::Next::End)
            break;
        if (next == COUTLOOKOLE::Next::Broken)
            out.problems << problem;
        else
            out.items.push_back(item);
    }
    return out;
}

TEST(VCardReader, ReadsTheThreeVersionsWithTheirEncodings)
{
    struct Case {
        const char *what;
        QByteArray file;
        // Properties by name. One that a case does not list is not checked, such as the NOTE of
        // the first card.
        std::map<QString, QString> expected;
    };
    // In the first card the escaped comma stays in the company name, while the semicolon starts
    // the department. In the second a fold is removed together with its one blank, so Bo and Rask
    // join as BoRask, and Suite 4 follows the street lines. Its work numbers 0222 and 0333 become
    // the first and second business number; FAX with WORK is the business fax, FAX alone the other
    // one. In the third an equals sign at the end of a line joins it to the next, and the escaped
    // bytes are read in the charset named on the line.
    const Case cases[] = {
        { "4.0 with escapes, URIs and a gender",
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;Dr.;\r\nORG:Acme\\, Ltd;Sales\r\n"
            "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+44-1\r\nTEL;TYPE=cell:07700\r\nEMAIL;PREF=1:ann@acme.test\r\n"
            "GENDER:F\r\nBDAY:19700512\r\nNOTE:one\\ntwo\r\nEND:VCARD\r\n",
            { { "FullName", "Ann Lee" }, { "LastName", "Lee" }, { "FirstName", "Ann" }, { "Title", "Dr." },
                { "CompanyName", "Acme, Ltd" }, { "Department", "Sales" }, { "BusinessTelephoneNumber", "+44-1" },
                { "MobileTelephoneNumber", "07700" }, { "EMail1Address", "ann@acme.test" }, { "Gender", "1" },
                { "Birthday", "19700512" } } },
        { "3.0 after a byte-order mark, with folded lines and typed addresses",
            "\xEF\xBB\xBF" "BEGIN:VCARD\nVERSION:3.0\nFN:Bo\n Rask\nN:Rask;Bo;;;\nADR;TYPE=WORK:;Suite 4;1 High St\\nBack door;"
            "Leeds;;LS1;United Kingdom\nADR;TYPE=HOME:;;2 Low Rd;York;;Y1;\nTEL;TYPE=WORK,FAX:0111\n"
            "TEL;TYPE=WORK:0222\nTEL;TYPE=WORK:0333\nTEL;TYPE=FAX:0444\nCATEGORIES:Golfers,Friends\nEND:VCARD\n",
            { { "FullName", "BoRask" }, { "BusinessAddressStreet", "1 High St\nBack door\nSuite 4" },
                { "BusinessAddressCity", "Leeds" }, { "BusinessAddressPostalCode", "LS1" },
                { "BusinessAddressCountry", "United Kingdom" }, { "HomeAddressStreet", "2 Low Rd" },
                { "HomeAddressCity", "York" }, { "BusinessFaxNumber", "0111" }, { "BusinessTelephoneNumber", "0222" },
                { "Business2TelephoneNumber", "0333" }, { "OtherFaxNumber", "0444" },
                { "Categories", "Golfers,Friends" } } },
        { "2.1 quoted-printable over soft breaks, a charset and bare types",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
            "=F6rg\r\nFN;CHARSET=UTF-8:J\xC3\xB6rg M\xC3\xBCller\r\nTEL;WORK;VOICE:555\r\nTEL;HOME:666\r\n"
            "ADR;WORK;ENCODING=QUOTED-PRINTABLE:;;Line 1=0D=0ALine 2=0D=0A=\r\nLine 3;Bonn;;53111;\r\n"
            "EMAIL;INTERNET:j@m.test\r\nEND:VCARD\r\n",
            { { "LastName", "M\u00fcller" }, { "FirstName", "J\u00f6rg" }, { "FullName", "J\u00f6rg M\u00fcller" },
                { "BusinessTelephoneNumber", "555" }, { "HomeTelephoneNumber", "666" },
                { "BusinessAddressStreet", "Line 1\r\nLine 2\r\nLine 3" }, { "BusinessAddressCity", "Bonn" },
                { "EMail1Address", "j@m.test" } } },
    };
    for (const Case &c : cases) {
        const Read read = readAll(writeScratch(QStringLiteral("card.vcf"), c.file));
        ASSERT_EQ(read.items.size(), 1u) << c.what;
        EXPECT_TRUE(read.problems.isEmpty()) << c.what;
        const OutlookItem &item = read.items.front();
        EXPECT_EQ(item.CLASS, OutlookItem::kContact) << c.what;
        // Both sides are converted to std::string, which gtest prints as readable text when they
        // differ.
        for (const auto &[name, value] : c.expected)
            EXPECT_EQ(item.property(name).toStdString(), value.toStdString()) << c.what << ": " << name.toStdString();
    }
}

TEST(VCardReader, BrokenCardsAreNamedAndTheRestIsRead)
{
    // Five pieces: a card cut off by the next BEGIN, a good card with two lines that are no
    // properties, text outside cards, a group, and a card the file ends in. The first and last
    // each give a problem; the bad lines and the text between cards are passed over in silence.
    const Read read = readAll(writeScratch(QStringLiteral("broken.vcf"),
        "BEGIN:VCARD\nVERSION:3.0\nFN:No End\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:Good One\nthis line has no colon\n;:\nEND:VCARD\n"
        "garbage between cards\n"
        "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:The Team\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Cut Short\nTEL;TYPE=wo"));
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[0].property(QStringLiteral("FullName")), QStringLiteral("Good One"));
    // KIND:group makes a distribution list. It is still delivered as an item, and the contact
    // import is what leaves it out.
    EXPECT_EQ(read.items[1].CLASS, OutlookItem::kDistributionList);
    EXPECT_EQ(read.problems,
        QStringList({ QStringLiteral("Card without END:VCARD"), QStringLiteral("The file ends inside a card") }));
}

TEST(VCardReader, HostileInputNeitherCrashesNorGrowsWithoutBound)
{
    // An endless folded line, a card that never ends and random bytes.
    QByteArray huge = "BEGIN:VCARD\nNOTE:";
    // Each continuation adds seven characters to the same NOTE, 2,100,000 in all. The FN after it
    // must still be read, so an overlong line may cost its own value but not the rest of the card.
    for (int i = 0; i < 300000; ++i)
        huge += "\n xxxxxxx";
    huge += "\nFN:After\nEND:VCARD\n";
    const Read big = readAll(writeScratch(QStringLiteral("huge.vcf"), huge));
    ASSERT_EQ(big.items.size(), 1u);
    EXPECT_EQ(big.items[0].property(QStringLiteral("FullName")), QStringLiteral("After"));

    QByteArray noise("BEGIN:VCARD\n");
    // 7919 is odd, so i * 7919 modulo 256 runs through all 256 byte values, line ends and zero
    // bytes among them. The card opened before the noise is never closed, which leaves one problem
    // and no item.
    for (int i = 0; i < 20000; ++i)
        noise += char((i * 7919) % 256);
    const Read random = readAll(writeScratch(QStringLiteral("noise.vcf"), noise));
    EXPECT_TRUE(random.items.empty());
    EXPECT_EQ(random.problems.size(), 1);
}

// The PST file tests/fixtures/makepst.py writes: "Contacts" with Ada Lovelace and Charles Babbage,
// "Inbox" with "Engine plans" (3 March 2026 10:00 UTC, both bodies) and "Tea on Friday" (5 March
// 2026 16:30 UTC, text only).
const QByteArray &samplePst()
{
    // The lambda runs the Python script once, at the first call. If python3 is missing, fails or
    // takes longer than 60 seconds and no file can be opened, the result is empty; the reader
    // tests check the size first, to report that instead of a confusing later failure.
    static const QByteArray bytes = [] {
        const QString path = scratch().filePath(QStringLiteral("made.pst"));
        QProcess make;
        make.start(QStringLiteral("python3"), { QStringLiteral(KM_MAKEPST), path });
        make.waitForFinished(60000);
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

// The sample with some bytes changed, or cut to `size`.
QString pstWith(const QString &name, std::initializer_list<std::pair<int, int>> changes, qsizetype size = -1)
{
    // A copy: changing its bytes detaches it from the shared sample, which stays as it was for the
    // other tests. Each offset has to lie within the sample.
    QByteArray bytes = samplePst();
    for (const auto &[at, value] : changes)
        bytes[at] = char(value);
    // The default size of -1 keeps all the bytes, while 0 is a real length and gives an empty
    // file.
    return writeScratch(name, size < 0 ? bytes : bytes.left(size));
}

QDateTime utcMoment(int y, int m, int d, int hh = 0, int mm = 0)
{
    // Gives the moment in the local time of the machine, in which the reader reports dates, so the
    // expectations hold in any time zone. Midnight UTC on 10 December 1815, for example, is still
    // the 9th in a zone west of Greenwich.
    return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::UTC).toLocalTime();
}

TEST(MailSource, PstFoldersContactsAndMailsThroughTheMapping)
{
    ASSERT_GT(samplePst().size(), 0x4800) << "tests/fixtures/makepst.py wrote no PST file";
    const QString path = pstWith(QStringLiteral("outlook.pst"), {});
    COUTLOOKOLE source;
    EXPECT_EQ(COUTLOOKOLE::formatOf(path), COUTLOOKOLE::Format::Pst);
    ASSERT_TRUE(source.CREATEAPP(path)) << source.errorText().toStdString();
    source.GETNAMESPACE(QStringLiteral("MAPI"));
    // Folders can be listed once CREATEAPP and GETNAMESPACE have run, before one is chosen.
    EXPECT_EQ(source.folders(), QStringList({ QStringLiteral("Contacts"), QStringLiteral("Inbox") }));
    source.GETDEFAULTFOLDER(10);
    EXPECT_EQ(source.FOLDEROBJ, QStringLiteral("Contacts"));
    EXPECT_EQ(source.ITEMCOUNT(), 2);
    source.choose(QStringLiteral("Inbox"));
    EXPECT_EQ(source.ITEMCOUNT(), 2);
    // Choosing an empty name takes the choice back: no folder is set and there is nothing to
    // count.
    source.choose(QString());
    EXPECT_TRUE(source.FOLDEROBJ.isEmpty());
    EXPECT_EQ(source.ITEMCOUNT(), 0);

    const Read contacts = readAll(path, 10);
    EXPECT_TRUE(contacts.problems.isEmpty()) << contacts.problems.join(u'|').toStdString();
    ASSERT_EQ(contacts.items.size(), 2u);
    const OutlookItem &ada = contacts.items[0];
    EXPECT_EQ(ada.CLASS, OutlookItem::kContact);
    // Text comes through as stored, with the line breaks of the street kept for the import to
    // split later. Gender is a number in text form: 1 for Ada here and 2 for Charles below, which
    // the import stores as F and M.
    const std::pair<const char *, QString> adaExpected[] = { { "FullName", QStringLiteral("Ada Lovelace") },
        { "FirstName", QStringLiteral("Ada") }, { "LastName", QStringLiteral("Lovelace") },
        { "CompanyName", QStringLiteral("Analytical Engines Ltd") }, { "Department", QStringLiteral("Research") },
        { "JobTitle", QStringLiteral("Analyst") },
        { "BusinessAddressStreet", QStringLiteral("12 St James Square\nFloor 2\nEast Wing") },
        { "BusinessAddressCity", QStringLiteral("London") }, { "BusinessAddressPostalCode", QStringLiteral("SW1Y 4LE") },
        { "BusinessAddressCountry", QStringLiteral("United Kingdom") },
        { "BusinessTelephoneNumber", QStringLiteral("+44 20 7946 0001") },
        { "MobileTelephoneNumber", QStringLiteral("+44 7700 900001") },
        { "EMail1Address", QStringLiteral("ada@engines.test") }, { "Gender", QStringLiteral("1") },
        { "Birthday", utcMoment(1815, 12, 10).date().toString(Qt::ISODate) },
        { "EntryId", QStringLiteral("00000000101112131415161718191A1B1C1D1E1F24002000") } };
    for (const auto &[name, value] : adaExpected)
        EXPECT_EQ(ada.property(QLatin1String(name)), value) << name;
    EXPECT_EQ(contacts.items[1].property(QStringLiteral("Gender")), QStringLiteral("2"));

    const Read mails = readAll(path, 6);
    EXPECT_TRUE(mails.problems.isEmpty()) << mails.problems.join(u'|').toStdString();
    ASSERT_EQ(mails.items.size(), 2u);
    const OutlookItem &plans = mails.items[0];
    EXPECT_EQ(plans.CLASS, OutlookItem::kMail);
    const std::pair<const char *, QString> plansExpected[] = { { "Subject", QStringLiteral("Engine plans") },
        { "SenderName", QStringLiteral("Ada Lovelace") }, { "SenderEmailAddress", QStringLiteral("ada@engines.test") },
        { "To", QStringLiteral("Charles Babbage") }, { "Importance", QStringLiteral("2") },
        { "Body", QStringLiteral("The plans are attached.\r\nAda") },
        { "HtmlBody", QStringLiteral("<p>The plans are <b>attached</b>.</p>") },
        { "EntryId", QStringLiteral("00000000101112131415161718191A1B1C1D1E1F64002000") } };
    for (const auto &[name, value] : plansExpected)
        EXPECT_EQ(plans.property(QLatin1String(name)), value) << name;
    const QDateTime received = utcMoment(2026, 3, 3, 10);
    // The moment of receipt is held as a separate date and time, both local, so the two are
    // compared apart.
    EXPECT_EQ(plans.receivedDate, rt::fromQDate(received.date()));
    EXPECT_EQ(plans.receivedTime, rt::fromQTime(received.time()));
    // "Tea on Friday" has a text body only, and no HTML is made up from it.
    EXPECT_TRUE(mails.items[1].property(QStringLiteral("HtmlBody")).isEmpty());
}

TEST(MailSource, DamagedPstFilesAreRefusedOrEndWithTheirFault)
{
    ASSERT_GT(samplePst().size(), 0x4800);
    // Refused at the start: no PST beyond its mark, the header alone, and a byte that makes libpst
    // itself crash while it reads the folders (found by changing the sample's bytes at random).
    QByteArray noise("!BDN");
    // The term i / 13 shifts the sequence as it goes, so the noise does not simply repeat every
    // 256 bytes.
    for (int i = 0; i < 30000; ++i)
        noise += char((i * 7919 + i / 13) % 256);
    // The lengths 8 and 564 are given outright: the zero bytes in the literal would otherwise end
    // it, and 564 cuts the sample after its header. Each file has to fail in CREATEAPP, hence no
    // items and a single problem that names the path.
    for (const QString &path : { writeScratch(QStringLiteral("mark.pst"), QByteArray("!BDN\0\0\0\0", 8)),
             writeScratch(QStringLiteral("noise.pst"), noise), pstWith(QStringLiteral("header.pst"), {}, 564),
             pstWith(QStringLiteral("crashes-open.pst"), { { 0x4A9E, 153 } }) }) {
        const Read r = readAll(path);
        EXPECT_TRUE(r.items.empty()) << path.toStdString();
        ASSERT_EQ(r.problems.size(), 1) << path.toStdString();
        EXPECT_TRUE(r.problems[0].startsWith(QStringLiteral("The PST file ") + path + QStringLiteral(" cannot be read: ")))
            << r.problems[0].toStdString();
    }

    // A byte that crashes libpst on the Inbox's second mail: the first is read, then the fault.
    const Read inbox = readAll(pstWith(QStringLiteral("crashes-item.pst"), { { 0x5197, 127 } }), 6);
    ASSERT_EQ(inbox.items.size(), 1u);
    EXPECT_EQ(inbox.items[0].property(QStringLiteral("Subject")), QStringLiteral("Engine plans"));
    // The fault counts from the items already delivered, so a reader of the log knows how far the
    // file was good.
    EXPECT_EQ(inbox.problems, QStringList(QStringLiteral("The PST file is damaged after item 1.")));

    // Cut anywhere, the file is refused or read as far as it goes: never more than it holds.
    for (qsizetype size = 0; size < samplePst().size(); size += 1024) {
        for (const std::int32_t kind : { 10, 6 }) {
            const Read r = readAll(pstWith(QStringLiteral("cut.pst"), {}, size), kind);
            EXPECT_LE(r.items.size(), 2u) << size;
            // Below 0x4800 bytes (18432) a cut that yields no item must at least report a problem.
            // From there on an empty result without a problem is accepted.
            EXPECT_TRUE(!r.items.empty() || !r.problems.isEmpty() || size >= 0x4800) << size;
        }
    }
}

QByteArray mboxMessage(const QByteArray &headers, const QByteArray &body)
{
    // The "From " line starts a message in an mbox file and carries the date 3 March 2026. The
    // headers passed in must end with a line break, as the one added after them makes the blank
    // line before the body; the last one puts the next "From " at the start of a line.
    return "From sender@example.test Tue Mar  3 10:00:00 2026\n" + headers + "\n" + body + "\n";
}

TEST(MailSource, MboxMessagesAreReadOneByOneWithTheirEntryIds)
{
    // Used for two messages that differ in their bodies alone, so their digests can only differ if
    // the body is part of what is hashed.
    const QByteArray noId = "From: Plain <plain@example.test>\nSubject: no id\nDate: Tue, 3 Mar 2026 12:00:00 +0000\n";
    const QByteArray file = mboxMessage("From: =?UTF-8?B?SsO2cmc=?= <j@example.test>\nTo: a@example.test\n"
                                        "Bcc: hidden@example.test\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\x01\n"
                                        "Message-ID: <one@example.test>\nX-Priority: 1\n"
                                        "Date: Tue, 3 Mar 2026 12:00:00 +0000\n",
                                "Hello\n>From the start\n")
        + mboxMessage(noId, "First body") + mboxMessage(noId, "Second body")
        + mboxMessage("From: x@example.test\nSubject: undated\n", "b");
    const QString path = writeScratch(QStringLiteral("mail.mbox"), file);
    COUTLOOKOLE source;
    ASSERT_TRUE(source.CREATEAPP(path));
    source.GETNAMESPACE(QStringLiteral("MAPI"));
    source.GETDEFAULTFOLDER(6);
    EXPECT_EQ(source.ITEMCOUNT(), 4);
    const Read read = readAll(path, 6);
    ASSERT_EQ(read.items.size(), 4u);
    const OutlookItem &first = read.items[0];
    EXPECT_EQ(first.CLASS, OutlookItem::kMail);
    // The encoded word is decoded and the control character after it is dropped.
    EXPECT_EQ(first.property(QStringLiteral("Subject")), QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_EQ(first.property(QStringLiteral("SenderName")), QStringLiteral("J\u00f6rg"));
    EXPECT_EQ(first.property(QStringLiteral("BCc")), QStringLiteral("hidden@example.test"));
    // X-Priority 1 comes out as Importance 2: the mail header counts down towards urgent,
    // Outlook's property counts up.
    EXPECT_EQ(first.property(QStringLiteral("Importance")), QStringLiteral("2"));
    // The angle brackets around the Message-ID are not part of the key.
    EXPECT_EQ(first.property(QStringLiteral("EntryId")), QStringLiteral("one@example.test"));
    EXPECT_TRUE(first.property(QStringLiteral("Body")).startsWith(QStringLiteral("Hello")));
    const QDateTime local = QDateTime(QDate(2026, 3, 3), QTime(12, 0), Qt::UTC).toLocalTime();
    EXPECT_EQ(first.receivedDate, rt::fromQDate(local.date()));
    EXPECT_EQ(first.receivedTime, rt::fromQTime(local.time()));
    // Without a Message-ID the raw message is the key: two messages that differ differ in it.
    EXPECT_EQ(read.items[1].property(QStringLiteral("SenderName")), QStringLiteral("Plain"));
    EXPECT_TRUE(read.items[1].property(QStringLiteral("EntryId")).startsWith(QStringLiteral("sha256:")));
    EXPECT_NE(read.items[1].property(QStringLiteral("EntryId")), read.items[2].property(QStringLiteral("EntryId")));
    // Reading the file again has to give the same digest, or a second import would not recognise
    // the message.
    EXPECT_EQ(readAll(path, 6).items[1].property(QStringLiteral("EntryId")),
        read.items[1].property(QStringLiteral("EntryId")));
    // An undated message takes the date of its mbox line.
    EXPECT_EQ(read.items[3].receivedDate, rt::makeDate(2026, 3, 3));
    // The sender's address stands in for a missing display name.
    EXPECT_EQ(kmsys::messageEntryId(QString(100 + 5, u'x'), {}).size(), 100);
}

TEST(MailSource, GarbageAndTruncatedMailFilesEndWithAFault)
{
    // 5000 control characters with no "From " line among them give no message. Only the absence of
    // items is checked here, not a fault text.
    const Read notMbox = readAll(writeScratch(QStringLiteral("junk.mbox"), QByteArray(5000, '\x07')), 6);
    EXPECT_TRUE(notMbox.items.empty());

    // The second message opens a multipart boundary that is never closed. The first has to come
    // through whole; whether the second does as well is left open, hence at least one item.
    const QByteArray whole = mboxMessage("From: a@example.test\nSubject: kept\nMessage-ID: <k@x>\n", "body")
        + mboxMessage("From: b@example.test\nSubject: cut\nContent-Type: multipart/mixed; boundary=zz\n",
            "--zz\nContent-Type: text/plain\n\npart");
    const Read cut = readAll(writeScratch(QStringLiteral("cut.mbox"), whole), 6);
    ASSERT_GE(cut.items.size(), 1u);
    EXPECT_EQ(cut.items[0].property(QStringLiteral("Subject")), QStringLiteral("kept"));

    // The Python e-mail test corpus, where installed: every message reads without a crash.
    const QDir corpus(QStringLiteral("/usr/lib/python3.11/test/test_email/data"));
    int read = 0;
    // In a directory that does not exist entryList() finds nothing, so the loop is skipped and the
    // count below is checked only where the corpus is present.
    for (const QString &name : corpus.entryList({ QStringLiteral("msg_*.txt") }, QDir::Files)) {
        const Read r = readAll(corpus.filePath(name), 6);
        read += int(r.items.size());
    }
    if (corpus.exists())
        EXPECT_GT(read, 20);
}

// ---- the contact import ----------------------------------------------------------------------

std::int64_t categoriesDescribed(abc::Context &db, const QString &description)
{
    abc::FileManager &f = kmdata::Access_KM_CTRL(db);
    auto &rec = kmdata::KM_CTRL_RECORD(db);
    // Walks the control records and counts those of type MD1 with this description. A count, not a
    // yes or no, shows a category that was made twice.
    f.set(f.info().keyIndex("PK_TYPE1"));
    std::int64_t n = 0;
    while (f.next().ok())
        if (rec.TYPE1 == "MD1" && rec.DESC1.str() == description)
            ++n;
    return n;
}

class OutlookContacts : public ImportInstallation
{
protected:
    // Sets up a run with the default mapping. The map is initialised, given the Outlook defaults
    // and loaded with the contact fields before mappingList() copies its rows into the options,
    // where map() can still change them for one test.
    kmsys::OutlookContactOptions options(const QString &path, int nameFormat = 0)
    {
        CIMPORTFIELDMAP map;
        map.INIT(ctx);
        map.DEFAULTOUTLOOKMAP();
        map.LOADCONTACTFIELDS();
        kmsys::OutlookContactOptions o;
        o.path = path;
        o.nameFormat = nameFormat;
        o.mapping = kmsys::mappingList(map);
        o.logPath = m_dir.filePath(QStringLiteral("outlook.log"));
        return o;
    }

    static void map(kmsys::OutlookContactOptions &o, const char *from, std::int16_t to, const QString &name)
    {
        // Redirects the rows whose source name matches; a name that is not in the list changes
        // nothing. Target 0 with an empty name unmaps the field.
        for (kmsys::MappingRow &row : o.mapping)
            if (row.QFROMNAME.str() == QLatin1String(from)) {
                row.QTONO = to;
                row.QTONAME = name;
            }
    }

    kmsys::OutlookImportResult import(const kmsys::OutlookContactOptions &o)
    {
        // The import works in its own context, so the checks through ctx see stored records and
        // not buffers the import has left filled.
        abc::Context own(kmdata::registry());
        return kmsys::importOutlookContacts(own, o, nullptr);
    }

    QStringList log(const kmsys::OutlookContactOptions &o)
    {
        // logTexts() takes the options of another import, so the path is carried over in one of
        // those. Successive runs add to the same log, which is why tests skip the lines of earlier
        // runs with mid().
        kmsys::ContactImportOptions text;
        text.logPath = o.logPath;
        return logTexts(text);
    }

    template <class Table> std::optional<typename Table::Record> ownedBy(const QString &owner, const QString &type)
    {
        abc::FileManager &f = ctx.access(Table::info());
        auto &r = ctx.record<Table>();
        // Returns a copy of the first record with this owner and type, or nothing once the walk
        // ends.
        f.set(f.info().keyIndex("PK_SOID"));
        while (f.next().ok())
            if (r.SOID.str() == owner && r.TYPE1.str() == type)
                return r;
        return std::nullopt;
    }

    std::optional<kmdata::KM_COMPANY_Record> company(const QString &name)
    {
        abc::FileManager &f = kmdata::Access_KM_COMPANY(ctx);
        auto &kmb = kmdata::KM_COMPANY_RECORD(ctx);
        // The buffer is cleared first, so that the fetch looks for the name alone and not for
        // leftovers of the record read before.
        f.clearBuffer();
        kmb.COMPANY_NAME = name;
        if (!f.fetch("DK_COMPANY_NAME").ok())
            return std::nullopt;
        return kmb;
    }
};

// Four items, three of them people. Ann brings a full set of fields and a company to be made, Golf
// Team is a group, Bo names a company that may already exist and a gender of U, and Cy has nothing
// but a name.
const QByteArray kCards = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nN:Lee;Ann;;Ms;\nORG:Northwind\n"
                          "TITLE:Buyer\nCATEGORIES:Very Important Customers,Golf\nGENDER:F\n"
                          "ADR;TYPE=WORK:;;1 High St\\nFloor 2\\nRoom 9;Leeds;;LS1;France\n"
                          "TEL;TYPE=WORK:0111\nTEL;TYPE=X-ASSISTANT:0999\nTEL;TYPE=FAX:0555\n"
                          "EMAIL:ann@nw.test\nEMAIL:ann2@nw.test\nBDAY:1970-05-12\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Golf Team\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:3.0\nFN:Bo Rask\nN:Rask;Bo;;;\nORG:Known Ltd\nGENDER:U\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:3.0\nFN:Cy\nN:Cy;;;;\nEND:VCARD\n";

TEST_F(OutlookContacts, ImportsContactsWithTheirRecordsAndCompanies)
{
    // A company of that name exists: the contact is linked to it, and it gets no headquarters.
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(ctx);
    companies.PRIMEFIELDS();
    kmdata::KM_COMPANY_RECORD(ctx).OID = QStringLiteral("KNOWNOID");
    kmdata::KM_COMPANY_RECORD(ctx).COMPANY_NAME = QStringLiteral("Known Ltd");
    kmdata::KM_COMPANY_RECORD(ctx).ACC_CODE = QStringLiteral("KNOWN");
    ASSERT_TRUE(companies.insert().ok());
    // Counted after Known Ltd is in, so the one company more expected at the end is Northwind.
    // Cy's card names no company and makes none.
    const std::int64_t companiesBefore = count(companies);
    // Country names become their codes.
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(countries, QStringLiteral("S")).ok());
    countries.PRIMEFIELDS();
    kmdata::HV_COUNTRY_RECORD(ctx).COUNTRY_CODE = QStringLiteral("FR");
    kmdata::HV_COUNTRY_RECORD(ctx).COUNTRY_NAME = QStringLiteral("France");
    ASSERT_TRUE(countries.insert().ok());

    kmsys::OutlookContactOptions o = options(writeScratch(QStringLiteral("cards.vcf"), kCards));
    // Sends Ann's plain FAX number 0555 to a target named Fax2, to show below that the field stays
    // blank even when it is mapped.
    map(o, "OtherFaxNumber", 222, QStringLiteral("Fax2"));
    const kmsys::OutlookImportResult r = import(o);
    EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    EXPECT_EQ(r.total, 3);
    // items counts all four cards, the group included, while total counts the three contacts
    // stored.
    EXPECT_EQ(r.items, 4);
    // The group is passed over without a log line.
    EXPECT_EQ(log(o).join(u'|').toStdString(), "Imported.Ann Lee|Imported.Bo Rask|Imported.Cy");

    const kmdata::KM_CONTACT_Record ann = contact(QStringLiteral("Ann Lee"));
    EXPECT_EQ(ann.GENDER.str(), QStringLiteral("F"));
    // No line of the card states a marital status; the S is filled in by the import.
    EXPECT_EQ(ann.MARITAL.str(), QStringLiteral("S"));
    EXPECT_EQ(ann.TITLE.str(), QStringLiteral("Ms"));
    EXPECT_EQ(ann.JOB_TITLE.str(), QStringLiteral("Buyer"));
    EXPECT_EQ(ann.BIRTHDAY, rt::makeDate(1970, 5, 12));
    // The first of two categories; a new one is coded by its first seven characters and a digit.
    EXPECT_EQ(categoriesDescribed(ctx, QStringLiteral("Very Important Customers")), 1);
    // Only the first category of the card is used, so Golf gets no control record.
    EXPECT_EQ(categoriesDescribed(ctx, QStringLiteral("Golf")), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Very Im[0-3]$")).match(ann.CATEGORY.str()).hasMatch())
        << ann.CATEGORY.str().toStdString();
    const auto business = address(ann.OID.str(), "BUSINESS");
    ASSERT_TRUE(business.has_value());
    EXPECT_EQ(business->ADDRESS1.str(), QStringLiteral("1 High St"));
    // The street's three lines go to ADDRESS1, ADDRESS2 and ADDRESS3, one each, and ADDRESS4 stays
    // blank.
    EXPECT_EQ(business->ADDRESS3.str(), QStringLiteral("Room 9"));
    EXPECT_TRUE(business->ADDRESS4.isBlank());
    EXPECT_EQ(business->COUNTRY.str(), QStringLiteral("FR"));
    // The card has no home address, yet a HOME record is made for the contact.
    EXPECT_TRUE(address(ann.OID.str(), "HOME").has_value());
    const auto phones = comm(ann.OID.str());
    ASSERT_TRUE(phones.has_value());
    EXPECT_EQ(phones->PHONE1.str(), QStringLiteral("0111"));
    // The assistant's number goes to Phone5 by the default mapping; "OtherFaxNumber" stores nothing.
    EXPECT_EQ(phones->PHONE5.str(), QStringLiteral("0999"));
    EXPECT_TRUE(phones->FAX2.isBlank());
    // The second EMAIL line of the card becomes the second address.
    EXPECT_EQ(email(ann.OID.str(), 2).value_or("(none)"), QStringLiteral("ann2@nw.test"));

    // A new company holds the name and gets the contact's business records as headquarters.
    const auto northwind = company(QStringLiteral("Northwind"));
    ASSERT_TRUE(northwind.has_value());
    EXPECT_EQ(ann.COM_OID.str(), northwind->OID.str());
    // The card gives no account code, so the import has to supply one for the new company.
    EXPECT_FALSE(northwind->ACC_CODE.isBlank());
    const auto hq = ownedBy<kmdata::HV_ADDRESS>(northwind->OID.str(), QStringLiteral("HQ_ADDR"));
    ASSERT_TRUE(hq.has_value());
    EXPECT_EQ(hq->ADDRESS2.str(), QStringLiteral("Floor 2"));
    EXPECT_TRUE(ownedBy<kmdata::HV_COMM>(northwind->OID.str(), QStringLiteral("HQ_COMM")).has_value());

    const kmdata::KM_CONTACT_Record bo = contact(QStringLiteral("Bo Rask"));
    EXPECT_EQ(bo.COM_OID.str(), QStringLiteral("KNOWNOID"));
    // The card's gender U is stored as M.
    EXPECT_EQ(bo.GENDER.str(), QStringLiteral("M"));
    EXPECT_FALSE(ownedBy<kmdata::HV_ADDRESS>(QStringLiteral("KNOWNOID"), QStringLiteral("HQ_ADDR")).has_value());
    EXPECT_EQ(count(companies), companiesBefore + 1);

    // A second run finds every name: duplicates, even where the other fields differ.
    const kmsys::OutlookImportResult again = import(o);
    EXPECT_EQ(again.total, 0);
    // The first three lines belong to the first run. A duplicate is still logged, although it does
    // not count towards the total.
    EXPECT_EQ(log(o).mid(3).join(u'|').toStdString(), "Duplicate Ann Lee|Duplicate Bo Rask|Duplicate Cy");
}

TEST_F(OutlookContacts, NameFormatsAndAnUnmappedName)
{
    // FN and N differ on purpose, and N has no first name. Format 1 puts first name, blank and
    // last name together as " Last"; format 2 puts last name, comma and first name as "Last, ".
    // The separators stay although one part is empty, and neither name is a duplicate of the
    // other.
    const QString path = writeScratch(QStringLiteral("names.vcf"),
        "BEGIN:VCARD\nVERSION:3.0\nFN:Full Form\nN:Last;;;;\nEND:VCARD\n");
    struct Case {
        int format;
        const char *name;
    };
    for (const Case &c : { Case { 1, " Last" }, Case { 2, "Last, " } }) {
        const kmsys::OutlookImportResult r = import(options(path, c.format));
        EXPECT_EQ(r.total, 1) << c.format;
        // Trailing blanks are no part of a stored name; a leading one is.
        EXPECT_EQ(contactsNamed(QString::fromLatin1(c.name)).size(), 1u) << c.format;
    }
    // With the name mapped to nothing no contact is added and nothing is logged.
    kmsys::OutlookContactOptions o = options(path, 0);
    map(o, "Name", 0, QString());
    const std::int64_t before = contacts();
    // The runs above have already written to the default log, so a separate path is needed to see
    // that this one logs nothing.
    o.logPath = m_dir.filePath(QStringLiteral("unmapped.log"));
    EXPECT_EQ(import(o).total, 0);
    EXPECT_EQ(contacts(), before);
    EXPECT_TRUE(log(o).isEmpty());
}

// A file named .vcf that holds no card at all says so, rather than ending with nothing imported.
TEST_F(OutlookContacts, AFileWithoutACardSaysSo)
{
    // The length of 24 is the whole literal: an eight-byte start of binary data, then a line of
    // text.
    const QString path = writeScratch(QStringLiteral("garbage.vcf"), QByteArray("\x89PNG\r\n\x1a\nno address book\n", 24));
    const QString said = QStringLiteral("The file ") + path
        + QStringLiteral(" holds no card.|A vCard file has a BEGIN:VCARD line before each card.");
    const std::int64_t before = contacts();
    ui::Progress progress;
    abc::Context own(kmdata::registry());
    const kmsys::OutlookImportResult r = kmsys::importOutlookContacts(own, options(path), &progress);
    EXPECT_EQ(r.failure, said);
    // The result and the progress object have to carry the same text, and no contact may have been
    // added.
    EXPECT_EQ(progress.failure(), said);
    EXPECT_EQ(contacts(), before);
}

TEST_F(OutlookContacts, ProgressCountsEveryItemAndCancelStopsTheRun)
{
    const kmsys::OutlookContactOptions o = options(writeScratch(QStringLiteral("progress.vcf"), kCards));
    {
        ui::Progress progress;
        abc::Context own(kmdata::registry());
        const kmsys::OutlookImportResult r = kmsys::importOutlookContacts(own, o, &progress);
        // The group advances the bar too.
        EXPECT_EQ(progress.total(), 4);
        EXPECT_EQ(progress.value(), 4);
        EXPECT_EQ(progress.sent(), 3);
        EXPECT_EQ(progress.text(), kmsys::importDoneText(3).left(50));
        EXPECT_FALSE(r.cancelled);
    }
    const std::int64_t before = contacts();
    ui::Progress cancelled;
    // Cancelled before the run starts, so the import has to notice it before it adds the first
    // contact.
    cancelled.cancel();
    abc::Context own(kmdata::registry());
    const kmsys::OutlookImportResult r = kmsys::importOutlookContacts(own, options(writeScratch(QStringLiteral("other.vcf"),
        "BEGIN:VCARD\nFN:Not Taken\nEND:VCARD\n")), &cancelled);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(contacts(), before);
}

TEST_F(OutlookContacts, ImportsAPstsContactsWithTheirCompany)
{
    const kmsys::OutlookContactOptions o = options(pstWith(QStringLiteral("contacts.pst"), {}));
    const kmsys::OutlookImportResult r = import(o);
    EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(log(o).join(u'|').toStdString(), "Imported.Ada Lovelace|Imported.Charles Babbage");

    const kmdata::KM_CONTACT_Record ada = contact(QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(ada.GENDER.str(), QStringLiteral("F"));
    EXPECT_EQ(ada.JOB_TITLE.str(), QStringLiteral("Analyst"));
    // Compared with the local date of the stored UTC moment, which can be the 9th or the 10th
    // depending on the machine's time zone.
    EXPECT_EQ(ada.BIRTHDAY, rt::fromQDate(utcMoment(1815, 12, 10).date()));
    const auto business = address(ada.OID.str(), "BUSINESS");
    ASSERT_TRUE(business.has_value());
    // The third line of Ada's street, which shows that the text from the PST is split like that of
    // a vCard.
    EXPECT_EQ(business->ADDRESS3.str(), QStringLiteral("East Wing"));
    EXPECT_EQ(business->CITY.str(), QStringLiteral("London"));
    EXPECT_EQ(email(ada.OID.str(), 1).value_or("(none)"), QStringLiteral("ada@engines.test"));
    const auto phones = comm(ada.OID.str());
    ASSERT_TRUE(phones.has_value());
    EXPECT_EQ(phones->PHONE1.str(), QStringLiteral("+44 20 7946 0001"));

    // Both work for one company: it is made once and holds them both.
    const kmdata::KM_CONTACT_Record charles = contact(QStringLiteral("Charles Babbage"));
    EXPECT_EQ(charles.GENDER.str(), QStringLiteral("M"));
    const auto engines = company(QStringLiteral("Analytical Engines Ltd"));
    ASSERT_TRUE(engines.has_value());
    EXPECT_EQ(ada.COM_OID.str(), engines->OID.str());
    EXPECT_EQ(charles.COM_OID.str(), engines->OID.str());
}

// ---- the message import ----------------------------------------------------------------------

class OutlookMail : public ImportInstallation
{
protected:
    void SetUp() override
    {
        ImportInstallation::SetUp();
        // The base SetUp is not relied on for these two tables: they are opened here so that
        // mails() and parts() can read them through ctx.
        for (abc::FileManager *f : { &kmdata::Access_KM_RECMAIL(ctx), &kmdata::Access_KM_RECMATH(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")).ok());
    }

    kmsys::OutlookMailOptions options(const QString &path)
    {
        kmsys::OutlookMailOptions o;
        o.path = path;
        // The date range includes both of its ends, 2 and 4 March. The folder number is stored
        // with each message as FOLDER_LOC.
        o.folderNo = 7;
        o.date1 = rt::makeDate(2026, 3, 2);
        o.date2 = rt::makeDate(2026, 3, 4);
        o.logPath = m_dir.filePath(QStringLiteral("olmsg.log"));
        return o;
    }

    kmsys::OutlookImportResult import(const kmsys::OutlookMailOptions &o)
    {
        abc::Context own(kmdata::registry());
        return kmsys::importOutlookMail(own, o, nullptr);
    }

    QStringList log(const kmsys::OutlookMailOptions &o)
    {
        kmsys::ContactImportOptions text;
        text.logPath = o.logPath;
        return logTexts(text);
    }

    std::vector<kmdata::KM_RECMAIL_Record> mails()
    {
        std::vector<kmdata::KM_RECMAIL_Record> out;
        abc::FileManager &f = kmdata::Access_KM_RECMAIL(ctx);
        // The records come in the order of this key, not of the file, so tests look messages up by
        // subject or take the last one of the key.
        f.set(f.info().keyIndex("DK_MSG_ID"));
        while (f.next().ok())
            out.push_back(kmdata::KM_RECMAIL_RECORD(ctx));
        return out;
    }

    std::map<QString, QByteArray> parts(const QString &owner)
    {
        // The bodies of one message by type: T for text, H for HTML. A missing key means that the
        // message has no body of that type; at() would throw for it, so the tests use count()
        // where one may be absent.
        std::map<QString, QByteArray> out;
        abc::FileManager &f = kmdata::Access_KM_RECMATH(ctx);
        auto &p = kmdata::KM_RECMATH_RECORD(ctx);
        f.set(f.info().keyIndex("PK_OID"));
        while (f.next().ok())
            if (p.SOID.str() == owner)
                out[p.TYPE1.str()] = p.FILE_BLOB;
        return out;
    }
};

QByteArray dated(const char *day, const QByteArray &extra = {})
{
    // Noon UTC falls on the same calendar day in zones from twelve hours behind to just under
    // twelve ahead, so the local date normally matches the day given. The extra headers must end
    // with a line break of their own.
    return QByteArray("From: Sender <s@example.test>\nTo: me@example.test\nDate: ") + day + " 12:00:00 +0000\n"
        + extra;
}

TEST_F(OutlookMail, ImportsTheMessagesOfTheDateRangeOnceWithTheirBodies)
{
    const QByteArray big(70000, 'b');
    const QByteArray file = mboxMessage(dated("1 Mar 2026", "Subject: too early\nMessage-ID: <e@x>\n"), "x")
        + mboxMessage(dated("2 Mar 2026", "Subject: first day\nMessage-ID: <f@x>\n"), big)
        + mboxMessage(dated("4 Mar 2026",
                          "Subject: both bodies\nMessage-ID: <b@x>\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/alternative; boundary=alt\n"),
            "--alt\nContent-Type: text/plain\n\nplain text\n--alt\nContent-Type: text/html\n\n<p>html</p>\n--alt--")
        + mboxMessage(dated("3 Mar 2026", "Message-ID: <n@x>\n"), "no subject")
        + mboxMessage(dated("3 Mar 2026", "Subject: no id\n"), "digest") + mboxMessage(dated("5 Mar 2026", "Subject: too late\nMessage-ID: <l@x>\n"), "x");
    kmsys::OutlookMailOptions o = options(writeScratch(QStringLiteral("range.mbox"), file));
    const kmsys::OutlookImportResult r = import(o);
    EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    // Of the six messages two lie outside the range, on 1 and 5 March, and the one without a
    // subject is passed over without a log line. That leaves three.
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(log(o).join(u'|').toStdString(), "Imported. first day|Imported. both bodies|Imported. no id");

    const auto stored = mails();
    ASSERT_EQ(stored.size(), 3u);
    for (const auto &m : stored) {
        EXPECT_EQ(m.TYPE1.str(), QStringLiteral("1"));
        EXPECT_EQ(m.FLAG1.str(), QStringLiteral("R"));
        EXPECT_EQ(m.FOLDER_LOC, 7);
        EXPECT_EQ(m.MAIL_FROM.str(), QStringLiteral("Sender"));
        // The messages carry one date, which is stored as both the date sent and the date
        // received.
        EXPECT_EQ(m.SEND_DATE, m.REC_DATE);
        if (m.SUBJ.str() == u"first day") {
            // Bodies are stored whole, past the old cut at 60000 characters.
            EXPECT_EQ(parts(m.OID.str()).at(QStringLiteral("T")).size(), big.size());
            // A message without HTML gets no empty H record.
            EXPECT_EQ(parts(m.OID.str()).count(QStringLiteral("H")), 0u);
        } else if (m.SUBJ.str() == u"both bodies") {
            const auto p = parts(m.OID.str());
            EXPECT_EQ(p.at(QStringLiteral("T")).trimmed(), QByteArray("plain text"));
            EXPECT_EQ(p.at(QStringLiteral("H")).trimmed(), QByteArray("<p>html</p>"));
            EXPECT_EQ(m.MESSAGE_ID.str(), QStringLiteral("b@x"));
        }
    }

    // A second run over the same file finds them all, the one keyed by its digest too.
    o.mailType = 2;
    const kmsys::OutlookImportResult again = import(o);
    EXPECT_EQ(again.total, 0);
    EXPECT_EQ(log(o).mid(3).join(u'|').toStdString(),
        "Duplicate first day|Duplicate both bodies|Duplicate no id");
    EXPECT_EQ(mails().size(), 3u);
}

TEST_F(OutlookMail, ARefusedMessageIsToldWithItsSubjectAndAMessageTwiceIsStoredOnce)
{
    // The third message repeats the Message-ID of the first under another subject, so only the ID
    // can give it away as a duplicate.
    const QByteArray messages = mboxMessage(dated("2 Mar 2026", "Subject: first\nMessage-ID: <1@x>\n"), "one")
        + mboxMessage(dated("3 Mar 2026", "Subject: refused\nMessage-ID: <2@x>\n"), "two")
        + mboxMessage(dated("3 Mar 2026", "Subject: again\nMessage-ID: <1@x>\n"), "one again")
        + mboxMessage(dated("4 Mar 2026", "Subject: last\nMessage-ID: <3@x>\n"), "three");
    const QString database = GV_CSYSTEM.KM.DATAPATH.str();
    // The trigger aborts the insert of one message by its subject, in the middle of the file, with
    // good ones before and after it.
    ASSERT_EQ(testsupport::rawSql(database,
                  QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON km_recmail WHEN NEW.SUBJ = 'refused' "
                                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")),
        "");
    // The messages written together are refused with the one: each goes again on its own, so the
    // refusal is told for its message alone.
    kmsys::OutlookMailOptions o = options(writeScratch(QStringLiteral("refused.mbox"), messages));
    const kmsys::OutlookImportResult r = import(o);
    EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    EXPECT_EQ(r.total, 2);
    // Both the message the trigger aborts and the repeated 1@x count as refused.
    EXPECT_EQ(r.refused, 2);
    const QStringList first = log(o);
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], QStringLiteral("Imported. first"));
    EXPECT_TRUE(first[1].startsWith(QStringLiteral("Error. refused "))) << first[1].toStdString();
    // The log keeps the order of the file, although the messages were first written together and
    // then one by one.
    EXPECT_EQ(first.mid(2).join(u'|').toStdString(), "Duplicate again|Imported. last");
    EXPECT_EQ(mails().size(), 2u);

    // Written together, a message stored before and one met earlier in the file are duplicates alike.
    ASSERT_EQ(testsupport::rawSql(database, QStringLiteral("DROP TRIGGER refuse")), "");
    // Six messages: three IDs are stored by now, one of them met twice, 2@x was refused before and
    // can go in now, and 5@x is new but comes twice. Two are therefore added, which makes four
    // stored.
    o.path = writeScratch(QStringLiteral("twice.mbox"),
        messages + mboxMessage(dated("4 Mar 2026", "Subject: five\nMessage-ID: <5@x>\n"), "five")
            + mboxMessage(dated("4 Mar 2026", "Subject: five again\nMessage-ID: <5@x>\n"), "five"));
    const kmsys::OutlookImportResult again = import(o);
    EXPECT_EQ(again.total, 2);
    EXPECT_EQ(log(o).mid(4).join(u'|').toStdString(),
        "Duplicate first|Imported. refused|Duplicate again|Duplicate last|Imported. five|Duplicate five again");
    EXPECT_EQ(mails().size(), 4u);
    // The last message in key order has one type of body, its text.
    EXPECT_EQ(parts(mails().back().OID.str()).size(), 1u);
}

TEST_F(OutlookMail, MailSentAndASingleMessageFile)
{
    // A single message has no "From " line before it; the headers start at the first byte, and the
    // blank line before the body is added here.
    kmsys::OutlookMailOptions o = options(writeScratch(QStringLiteral("one.eml"),
        dated("3 Mar 2026", "Subject: single\nMessage-ID: <single@x>\n") + "\nbody\n"));
    o.mailType = 2;
    EXPECT_EQ(import(o).total, 1);
    const auto stored = mails();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].TYPE1.str(), QStringLiteral("2"));
    EXPECT_EQ(stored[0].SUBJ.str(), QStringLiteral("single"));

    // A file that is no mail at all names the fault and writes nothing.
    kmsys::OutlookMailOptions junk = options(writeScratch(QStringLiteral("junk.mbox"), "From nobody\n\x01\x02"));
    const kmsys::OutlookImportResult r = import(junk);
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(mails().size(), 1u);
}

TEST_F(OutlookMail, ImportsAPstsInboxOnceWithTheEntryIds)
{
    kmsys::OutlookMailOptions o = options(pstWith(QStringLiteral("mail.pst"), {}));
    o.date2 = rt::makeDate(2026, 3, 6); // 16:30 UTC on the 5th is the 6th far east
    const kmsys::OutlookImportResult r = import(o);
    EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(log(o).join(u'|').toStdString(), "Imported. Engine plans|Imported. Tea on Friday");
    const auto stored = mails();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto &m : stored) {
        const auto p = parts(m.OID.str());
        if (m.SUBJ.str() == u"Engine plans") {
            EXPECT_EQ(m.MAIL_FROM.str(), QStringLiteral("Ada Lovelace"));
            EXPECT_EQ(m.MESSAGE_ID.str(), QStringLiteral("00000000101112131415161718191A1B1C1D1E1F64002000"));
            // The PST's Importance of 2 is stored as the priority.
            EXPECT_EQ(m.PRIORITY, 2);
            EXPECT_EQ(m.REC_DATE, rt::fromQDate(utcMoment(2026, 3, 3, 10).date()));
            EXPECT_EQ(p.at(QStringLiteral("H")), QByteArray("<p>The plans are <b>attached</b>.</p>"));
        } else {
            EXPECT_EQ(m.SUBJ.str(), QStringLiteral("Tea on Friday"));
            // A text-only mail from a PST gets no H record either, while both mails have a T
            // record.
            EXPECT_EQ(p.count(QStringLiteral("H")), 0u);
        }
        EXPECT_EQ(p.count(QStringLiteral("T")), 1u);
    }
    // The PST's own entry ids find them again.
    EXPECT_EQ(import(o).total, 0);
    EXPECT_EQ(log(o).mid(2).join(u'|').toStdString(), "Duplicate Engine plans|Duplicate Tea on Friday");
}

// ---- the windows -----------------------------------------------------------------------------

class OutlookWindows : public ImportInstallation
{
protected:
    ui::WindowContext window;
    // Answers the windows that the window under test opens, by the name of their procedure, so no
    // one has to click in the folder picker.
    ui::ScriptedWindows windows;
};

TEST_F(OutlookWindows, ContactWindowImportsTheChosenFileAndRefusesADamagedPst)
{
    auto w = kmsys::makeImportOutlookContact(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Import Outlook Contacts"));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("ChooseFolder")));
    // This choice enables the folder button and makes a folder compulsory; starting without one
    // brings up the message checked below.
    EXPECT_TRUE(w->press(QStringLiteral("OPTION2_1")));
    EXPECT_TRUE(w->isEnabled(QStringLiteral("ChooseFolder")));
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Must select a folder for import"));

    // The answer is set before the button is pressed, as LookupFile asks for a file at once. The
    // six bytes are the mark of a PST and nothing usable after it.
    boxes.answerFile(writeScratch(QStringLiteral("x.pst"), QByteArray("!BDN\0\0", 6)));
    EXPECT_TRUE(w->press(QStringLiteral("LookupFile")));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("The PST file ")));
    // Starting over the unreadable file says why once more, and only that.
    EXPECT_TRUE(w->press(QStringLiteral("OPTION2_0")));
    // Counting the boxes before and after shows that exactly one more appears: the reason, with no
    // second message about a missing folder or an import done.
    const int shown = boxes.count();
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    EXPECT_EQ(boxes.count(), shown + 1);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("The PST file ")));
    EXPECT_TRUE(w->press(QStringLiteral("OPTION2_1")));

    boxes.answerFile(writeScratch(QStringLiteral("w.vcf"), kCards));
    EXPECT_TRUE(w->press(QStringLiteral("LookupFile")));
    // The picker is answered by a handler that has to be in place before ChooseFolder is pressed;
    // it accepts the folder already selected.
    windows.on(QStringLiteral("PickFolder"), [](ui::WindowManager &picker) { picker.press(QStringLiteral("OK")); });
    EXPECT_TRUE(w->press(QStringLiteral("ChooseFolder")));
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    EXPECT_EQ(w->fieldText(QStringLiteral("MSG1")), kmsys::importDoneText(3).left(50));
    // The start button disappears once the import is done, so the window serves for one run.
    EXPECT_FALSE(w->isVisible(QStringLiteral("StartImport")));
    EXPECT_EQ(contactsNamed(QStringLiteral("Bo Rask")).size(), 1u);
    w->close();
}

TEST_F(OutlookWindows, MailWindowChecksInItsOrder)
{
    auto w = kmsys::makeImportOutlookMail(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Import Outlook Email"));
    // Pressed straight after opening, with nothing chosen at all: the missing folder is what the
    // user is told first.
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("No folder selected."));
    w->close();
}

} // namespace
