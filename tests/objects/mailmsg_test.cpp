/*
 * Checks the mail message object against a database of the test's own, from merging tags into
 * text, through saving a message with its attachments, to building the recipients and the log of a
 * sending. Merging reads the object's public fields, while the log and recipient builds start from
 * list entries, group members and address rows that the fixture's helpers insert. ADDLOGENTRY and
 * BUILDMAILLOG write log rows and also keep them in a queue in the object, so clearLog has to come
 * before LOADLOG or a fresh comparison of addresses. Reported errors gather in errors and message
 * boxes in messages, where answers to questions are set beforehand. Long builds run in time
 * slices, and a slice length of zero lets a test cancel after a known entry.
 */
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "objects/lists/listtools.h"
#include "objects/mail/mailmsg.h"
#include "platform/store/session.h"
#include "tests/support/crmfixture.h"

#include <QTemporaryDir>

#include <map>

using namespace kmdata;

namespace
{

// Holds one CMAILMSG for the length of a test. A test that needs an empty queue and fields of its
// own makes a second object on the same context.
class MailMsgTest : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CMAILMSG> mail;

    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_MSG = data() + QStringLiteral("km_msg.tps");
        GV3_FP_KM_MSGDTL = data() + QStringLiteral("km_msgdtl.tps");
        GV3_FP_KM_MLOG = data() + QStringLiteral("km_mlog.tps");
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        mail = std::make_unique<CMAILMSG>(*ctx);
        // Set before INIT, so that an error reported while starting up is collected as well.
        mail->setReporter(&errors);
        ASSERT_EQ(mail->INIT(GV_CSYSTEM), 0);
        // Fills MMTQ, which the tag queue test reads. The second objects made in the log tests go
        // without this call, since adding log entries does not need it.
        mail->BUILDTAGQ();
    }
    void TearDown() override
    {
        // The object was made from *ctx, so it has to go before the base class takes the context
        // down.
        mail.reset();
        CrmTest::TearDown();
    }

    // The slot number decides both the TYPE1 of the row and the end of its key: slot 2 of contact
    // C2 gives the oid C22. The default mark is a flag on the address row, so a contact can have
    // it on any slot, or on none.
    void addAddress(const QString &owner, int slot, const QString &address, bool isDefault = false)
    {
        abc::FileManager &fm = opened(Access_HV_MADDR(*ctx));
        HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = owner + QString::number(slot);
        r.SOID = owner;
        r.TYPE1 = CEMAILADDRESS::slotType(slot);
        r.SRC_MODULE = "MCR";
        r.E_ADDRESS = address;
        r.DEFAULT_EMAIL = isDefault ? 1 : 0;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Unlike the address and member helpers, this one does not open its table and relies on it
    // being open once SetUp is through. The oid joins list and soid, as in L1C1.
    void addListEntry(const QString &list, const QString &soid, const char *type)
    {
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = list + soid;
        r.MOID = list;
        r.SOID = soid;
        r.TYPE1 = type;
        ASSERT_TRUE(fm.insert().ok());
    }
    void addMember(const QString &group, const QString &contact)
    {
        abc::FileManager &fm = opened(Access_KM_MEMBER(*ctx));
        KM_MEMBER_Record &r = KM_MEMBER_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = group + contact;
        r.GRP_OID = group;
        r.SOID = contact;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Type "F" is a file that LOADATTACHMENTS tries to copy, "L" a link that it passes on
    // unchanged. The row's oid is generated, so one message can have several rows, and the file
    // itself need not exist.
    void addAttachment(const QString &message, const QString &file, const char *type = "F")
    {
        abc::FileManager &fm = Access_KM_MSGDTL(*ctx);
        KM_MSGDTL_Record &r = KM_MSGDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = message;
        r.FILE_ATTACH = file;
        r.TYPE1 = type;
        ASSERT_TRUE(fm.insert().ok());
    }
    // The log rows of a sending by contact: address and flag.
    std::map<QString, std::pair<QString, int>> logRows(const QString &send)
    {
        // Keyed by contact, so that a second row for the same contact fails to go in and is
        // reported below instead of quietly replacing the first.
        std::map<QString, std::pair<QString, int>> rows;
        abc::FileManager &fm = Access_KM_MLOG(*ctx);
        KM_MLOG_Record &r = KM_MLOG_RECORD(*ctx);
        fm.clearBuffer();
        r.SOID = send;
        fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
        // The key continues with the rows of the next sending, so the loop ends at the first row
        // whose SOID differs.
        while (fm.next().ok() && r.SOID.str() == send) {
            EXPECT_EQ(r.STAT.str(), QStringLiteral("2"));
            EXPECT_TRUE(rows.emplace(r.CONTACT_PERSON.str(), std::make_pair(r.EMAIL_ADDR.str(), int(r.SYSTEM2))).second)
                << "two rows for " << r.CONTACT_PERSON.str().toStdString();
        }
        return rows;
    }
};

TEST_F(MailMsgTest, TagQueueHoldsTheFiftyNineTagsInNameOrderWithTheirGroups)
{
    // Nineteen named tags and forty user strings.
    ASSERT_EQ(mail->MMTQ.size(), 59u);
    EXPECT_TRUE(std::is_sorted(
        mail->MMTQ.begin(), mail->MMTQ.end(), [](const auto &a, const auto &b) { return a.TAGNAME < b.TAGNAME; }));
    // Reading a missing tag from this map gives 0, which none of the expected groups is, so an
    // absent tag fails its check too.
    std::map<QString, int> groups;
    for (const auto &t : mail->MMTQ)
        groups[t.TAGNAME] = t.GRP;
    EXPECT_EQ(groups["[[COMPANY_NAME]]"], 1);
    EXPECT_EQ(groups["[[PREFIX]]"], 2);
    EXPECT_EQ(groups["[[EMAIL1]]"], 3);
    EXPECT_EQ(groups["[[FAX1]]"], 4);
    EXPECT_EQ(groups["[[ZIPCODE]]"], 5);
    EXPECT_EQ(groups["[[USERSTRING40]]"], 6);
    // Uses count() because the index operator would insert the very tag that must be absent.
    EXPECT_EQ(groups.count("[[USERSTRING41]]"), 0u);
}

TEST_F(MailMsgTest, EveryTagIsReplacedByItsField)
{
    CMAILMSG &m = *mail;
    m.TITLE = "Dr";
    m.NAME1 = "Ann";
    m.LAST_NAME = "Lee";
    m.NICK_NAME = "Annie";
    m.COMPANY_NAME = "Acme";
    m.CONTACT_ID = "C1";
    m.EMAIL1 = "ann@acme.test";
    m.FAX1 = "F1";
    m.JOB_TITLE = "CEO";
    m.PHONE1 = "P1";
    for (int i = 0; i < 5; ++i)
        m.ADDRESS[i] = QStringLiteral("A%1").arg(i + 1);
    m.CITY = "Town";
    m.STATE = "St";
    m.COUNTRY_NAME = "Land";
    m.ZIPCODE = "Z9";
    for (int i = 0; i < CMAILMSG::kUserStrings; ++i)
        m.USERSTRING[i] = QStringLiteral("u%1").arg(i + 1);
    QString text, expected;
    // The text follows the order of tagTable(), not the name order of MMTQ, so the expected string
    // below has to list the values in table order. The bar after each tag keeps neighbouring
    // values apart.
    for (const auto &t : CMAILMSG::tagTable())
        text += QString::fromLatin1(t.tag) + u'|';
    expected = QStringLiteral("Dr|Ann|Lee|Annie|Acme|C1|ann@acme.test|F1|CEO|P1|A1|A2|A3|A4|A5|Town|St|Land|Z9|");
    for (int i = 1; i <= 40; ++i)
        expected += QStringLiteral("u%1|").arg(i);
    // Source 3 merges the text passed in.
    EXPECT_EQ(m.MERGE(3, text), expected);
}

TEST_F(MailMsgTest, MergeTable)
{
    struct Case {
        const char *name;
        const char *text;
        const char *name1;
        const char *job;
        std::uint8_t source;
        const char *type;
        const char *expected;
    };
    // The source picks the text: 1 the subject, 2 the body, 3 the text passed in, and an unknown
    // one such as 9 gives nothing. Values are escaped for an HTML body but not for a plain one.
    // Line breaks are taken out of subject values, as a break there would begin a new mail header
    // line. In "[[not a tag at all [[NAME]]" the first brackets lead nowhere, so the search has to
    // start again inside them to find the real tag.
    const Case cases[] = {
        { "three occurrences", "[[NAME]] [[NAME]] [[NAME]]", "Bob", "", 3, "T", "Bob Bob Bob" },
        { "blank value removes its tag", "a [[JOB_TITLE]] b", "", "", 3, "T", "a  b" },
        { "lower case and unknown tags stay", "[[name]] [[USERSTRING41]] [[X]]", "Bob", "", 3, "T",
            "[[name]] [[USERSTRING41]] [[X]]" },
        { "a tag inside brackets", "[[[NAME]]]", "Bob", "", 3, "T", "[Bob]" },
        { "a value holding a tag is not merged again", "[[NAME]]", "[[NAME]] x", "", 3, "T", "[[NAME]] x" },
        { "a value holding another tag", "[[NAME]]", "[[JOB_TITLE]]", "CEO", 3, "T", "[[JOB_TITLE]]" },
        { "HTML body escapes values", "<b>[[NAME]]</b>", "<i>A&B</i> 'x'", "", 2, "H",
            "<b>&lt;i&gt;A&amp;B&lt;/i&gt; &#39;x&#39;</b>" },
        { "plain body keeps values", "[[NAME]]", "<i>", "", 2, "T", "<i>" },
        { "subject values lose line breaks", "Hi [[NAME]]", "Bob\r\nBcc: x@y", "", 1, "H", "Hi BobBcc: x@y" },
        { "unclosed bracket", "[[NAME", "Bob", "", 3, "T", "[[NAME" },
        { "bracketed text before a tag", "[[not a tag at all [[NAME]]", "Bob", "", 3, "T", "[[not a tag at all Bob" },
        { "unknown source merges nothing", "[[NAME]]", "Bob", "", 9, "T", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mail->NAME1 = c.name1;
        mail->JOB_TITLE = c.job;
        mail->TEXT_TYPE = c.type;
        // Subject and body both hold the case's text, so one loop serves the sources that read a
        // field and the one that takes the argument.
        mail->SUBJ = c.text;
        mail->HTMLBODY = c.text;
        EXPECT_EQ(mail->MERGE(c.source, c.text), QString::fromUtf8(c.expected));
    }
}

TEST_F(MailMsgTest, MergeReplacesEveryOccurrenceAndDoesNotCutLongResults)
{
    mail->NAME1 = "Bob";
    QString twelve;
    for (int i = 0; i < 12; ++i)
        twelve += QStringLiteral("[[NAME]].");
    EXPECT_EQ(mail->MERGE(3, twelve), QStringLiteral("Bob.").repeated(12));

    mail->NAME1 = QString(40, u'n');
    // The tag is eight characters long and ends a body of 59990. Its value has forty, so the
    // result grows to 60022, and the check on the last forty characters shows that nothing is cut
    // off the end.
    const QString body = QString(59990 - 8, u'x') + QStringLiteral("[[NAME]]");
    mail->HTMLBODY = body;
    const QString merged = mail->MERGE(2);
    EXPECT_EQ(merged.size(), 59990 - 8 + 40);
    EXPECT_TRUE(merged.endsWith(QString(40, u'n')));
}

TEST_F(MailMsgTest, ReplaceAllIsOnePass)
{
    // The arguments are the text sought, the text searched and the replacement. The replacement
    // contains the sought text itself, so scanning it again would never finish. Its trailing
    // blanks are dropped, though the one inside stays.
    EXPECT_EQ(CMAILMSG::REPLACEALL("ab", "ab-ab-ab", "ab ab  "), "ab ab-ab ab-ab ab");
    // A blank search text leaves the input as it is.
    EXPECT_EQ(CMAILMSG::REPLACEALL("  ", "text", "x"), "text");
}

TEST_F(MailMsgTest, ScanTagsMarksTheGroupsUsed)
{
    mail->SUBJ = "Hello [[CITY]]";
    // Neither the lower-case tag nor the one missing a bracket counts, so CITY in the subject is
    // the sole hit.
    mail->HTMLBODY = "Body [[city]] [[NAME]";
    mail->SCANTAGS(0);
    // Group n is held at index n - 1: CITY is in group 5 and sets the fifth element.
    EXPECT_EQ(mail->GRPEXIST, (std::array<std::uint8_t, 6> { 0, 0, 0, 0, 1, 0 }));
    EXPECT_EQ(mail->NOMERGETAG, 0);

    mail->SUBJ = "Hello";
    // [[PHONE]] has the form of a tag but is not one, so NOMERGETAG is set although brackets are
    // present.
    mail->HTMLBODY = "no tags [[PHONE]]";
    mail->SCANTAGS(0);
    EXPECT_EQ(mail->NOMERGETAG, 1);

    // Mode 1 scans the text passed in instead of the subject and body. The three tags belong to
    // groups 6, 4 and 1, which sets the elements at 5, 3 and 0.
    mail->SCANTAGS(1, "[[USERSTRING07]] [[FAX1]] [[COMPANY_NAME]]");
    EXPECT_EQ(mail->GRPEXIST, (std::array<std::uint8_t, 6> { 1, 0, 0, 1, 0, 1 }));
    // Mode 2 switches on all six groups without looking for a tag; the text here is empty.
    mail->SCANTAGS(2, "");
    EXPECT_EQ(mail->GRPEXIST, (std::array<std::uint8_t, 6> { 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ(mail->NOMERGETAG, 0);
}

TEST_F(MailMsgTest, GetAddress)
{
    EXPECT_EQ(CMAILMSG::GETADDRESS("1", "Ann Lee <ann@x.test>"), "ann@x.test");
    EXPECT_EQ(CMAILMSG::GETADDRESS("1", "ann@x.test"), "ann@x.test");
    // An opening bracket without its closing one gives nothing, rather than the rest of the string
    // or the whole of it.
    EXPECT_EQ(CMAILMSG::GETADDRESS("1", "Ann <ann@x.test"), "");
    // The first closing bracket stands before the opening one, so no address is taken, not even
    // the c that is properly enclosed.
    EXPECT_EQ(CMAILMSG::GETADDRESS("1", "a > b <c>"), "");
    EXPECT_EQ(CMAILMSG::GETADDRESS("2", "Ann <ann@x.test>"), "");
}

TEST_F(MailMsgTest, LoadFileText)
{
    QString body = QStringLiteral("unchanged");
    EXPECT_FALSE(CMAILMSG::LOADFILETEXT("wdos01", dir.path() + "/missing.txt", 64000, body));
    EXPECT_EQ(messages.last().text, "File not exist.|" + dir.path() + "/missing.txt");
    EXPECT_EQ(messages.last().title, "ERROR");
    EXPECT_EQ(body, "unchanged");

    // A folder exists but cannot be read as a file, so this gets past the existence check and ends
    // in the message for a failed open. The body must stay untouched here too.
    EXPECT_FALSE(CMAILMSG::LOADFILETEXT("wdos01", dir.path(), 64000, body));
    EXPECT_TRUE(messages.last().text.startsWith("File: " + dir.path() + "|Error: "));
    EXPECT_EQ(body, "unchanged");

    const QString path = dir.path() + "/long.txt";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(70000, 'a'));
    f.close();
    messages.clear();
    // 70000 bytes against a limit of 64000: the load still succeeds, the body is cut to the limit,
    // and one message tells the user.
    EXPECT_TRUE(CMAILMSG::LOADFILETEXT("wdos01", path, 64000, body));
    EXPECT_EQ(body.size(), 64000);
    EXPECT_EQ(messages.count(), 1);

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The umlaut and the sharp s take two bytes each in UTF-8, so the body matches only if the
    // bytes are decoded and not taken one by one.
    f.write("Grüße\n");
    f.close();
    messages.clear();
    EXPECT_TRUE(CMAILMSG::LOADFILETEXT("wdos01", path, 64000, body));
    EXPECT_EQ(body, QStringLiteral("Grüße\n"));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(MailMsgTest, AttachmentsAreCopiedUnderSafeNamesIntoTheSendingsFolder)
{
    const QString oid = QStringLiteral("MSGOID0001");
    QTemporaryDir store;
    // Stored files carry the message oid in their name. The copy goes without it, so
    // MSGOID0001report.pdf becomes report.pdf.
    const QString good = store.path() + "/" + oid + "report.pdf";
    // Taking the oid out of this name leaves "..", which means the parent folder and cannot serve
    // as a file name.
    const QString hostile = store.path() + "/" + oid + "..";
    // Opening for writing creates an empty file, and the temporary QFile closes it again at the
    // end of the statement.
    QFile(good).open(QIODevice::WriteOnly);
    QFile(hostile).open(QIODevice::WriteOnly);
    // A file beside the stored one under the target name is never touched.
    const QString victim = store.path() + "/report.pdf";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    addAttachment(oid, good);
    addAttachment(oid, "../../" + oid + "x/../" + oid + ".bashrc");
    addAttachment(oid, store.path() + "/missing" + oid + ".txt");
    addAttachment(oid, "/some/link.doc", "L");
    addAttachment("OTHER", good);

    mail->LOADATTACHMENTS(oid);
    const QString folder = mail->attachmentFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Three files and a link. The row of OTHER belongs to another message and is not loaded.
    ASSERT_EQ(mail->ATTACHFILEQ.size(), 4);
    QStringList names = mail->ATTACHFILEQ;
    names.sort();
    EXPECT_TRUE(names.contains(folder + "/report.pdf"));
    EXPECT_TRUE(names.contains("/some/link.doc"));
    // Files that cannot be copied keep their stored names.
    EXPECT_TRUE(names.contains(store.path() + "/missing" + oid + ".txt"));
    EXPECT_TRUE(names.contains("../../" + oid + "x/../" + oid + ".bashrc"));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    EXPECT_TRUE(QFile::exists(good));

    // A hostile stored name lands in the folder under a plain name.
    addAttachment(oid, hostile);
    // The second load goes into the same folder as the first, so folder, read before, still holds
    // for the checks below.
    mail->LOADATTACHMENTS(oid);
    // When nothing usable is left of a name, the copy is called "attachment".
    EXPECT_TRUE(mail->ATTACHFILEQ.contains(folder + "/attachment"));
    for (const QString &n : mail->ATTACHFILEQ) {
        if (n.startsWith(folder)) {
            // Comparing the parent folder, and not just the start of the path, catches a name that
            // climbs out through ".." or lands in a subfolder.
            EXPECT_EQ(QFileInfo(n).absolutePath(), folder);
        }
    }

    // The folder belongs to the object and is deleted with it, along with the copies inside.
    mail.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(MailMsgTest, SaveMessageCopiesTheMessageAndItsAttachmentsOrNothing)
{
    mail->MESSAGEOID = "TEMPLATE";
    mail->MAILLISTOID = "LIST1";
    mail->MSG_NAME = "News";
    mail->SUBJ = "Hello [[NAME]]";
    mail->HTMLBODY = "<p>body</p>";
    mail->TEXT_TYPE = "H";
    mail->CHARSET = "utf-8";
    mail->STAT = "P";
    // Neither file exists on disk: saving copies the attachment rows, not the files.
    addAttachment("TEMPLATE", "/a/TEMPLATEa.pdf");
    addAttachment("TEMPLATE", "/a/TEMPLATEb.pdf");

    const QString oid = mail->SAVEMESSAGE();
    ASSERT_FALSE(oid.isEmpty());
    KM_MSG_Record &m = KM_MSG_RECORD(*ctx);
    // The fetch takes its key from the record buffer, and the row found is then read through the
    // same reference.
    m.OID = oid;
    ASSERT_TRUE(Access_KM_MSG(*ctx).fetch("PK_OID").ok());
    // The new row points back to the message it was copied from.
    EXPECT_EQ(m.MOID.str(), "TEMPLATE");
    EXPECT_EQ(m.SRC_MODULE.str(), "MCA");
    EXPECT_EQ(m.BODY_TEXT.str(), "<p>body</p>");
    // The character set is stored in SYSTEM1 and the oid of the mailing list in SYSTEM8.
    EXPECT_EQ(m.SYSTEM1.str(), "utf-8");
    EXPECT_EQ(m.SYSTEM8.str(), "LIST1");
    EXPECT_EQ(m.UPDATE_BY.str(), "ALICE");
    mail->LOADATTACHMENTS(oid);
    EXPECT_EQ(mail->ATTACHFILEQ.size(), 2);
    EXPECT_TRUE(errors.empty());

    // The second attachment row fails: nothing of the sending stays.
    const std::int64_t messagesBefore = count(Access_KM_MSG(*ctx));
    const std::int64_t rowsBefore = count(Access_KM_MSGDTL(*ctx));
    // The condition refuses just the row for TEMPLATEb.pdf. Whatever the save wrote before
    // reaching it has to be taken back, which the two counts show.
    failWrites("km_msgdtl", "INSERT", "NEW.FILE_ATTACH LIKE '%b.pdf'");
    EXPECT_EQ(mail->SAVEMESSAGE(), "");
    ASSERT_EQ(errors.texts().size(), 1);
    EXPECT_EQ(errors.texts()[0], "Unable to add record to attachments file(km_msgdtl).");
    EXPECT_EQ(count(Access_KM_MSG(*ctx)), messagesBefore);
    EXPECT_EQ(count(Access_KM_MSGDTL(*ctx)), rowsBefore);

    // The attachment table is released and the old error cleared, so that the next failure comes
    // from the message row alone.
    allowWrites("km_msgdtl");
    errors.clear();
    failWrites("km_msg");
    EXPECT_EQ(mail->SAVEMESSAGE(), "");
    ASSERT_EQ(errors.texts().size(), 1);
    EXPECT_EQ(errors.texts()[0], "Unable to add record to km_msg");
    EXPECT_EQ(count(Access_KM_MSGDTL(*ctx)), rowsBefore);
}

TEST_F(MailMsgTest, ContactAddressFollowsTheDefaultSlot)
{
    CEMAILADDRESS a(*ctx);
    a.EMAIL[0] = "first@x.test";
    a.EMAIL[2] = "third@x.test";
    a.DEFAULT_EMAIL = 3;
    EXPECT_EQ(CMAILMSG::contactAddress(a), "third@x.test");
    // Slots are counted from one, so 3 above means EMAIL[2]. Numbers outside the slots fall back
    // to the first.
    for (std::int16_t d : { 0, 7, -1 }) {
        a.DEFAULT_EMAIL = d;
        EXPECT_EQ(CMAILMSG::contactAddress(a), "first@x.test") << d;
    }
    // Slot 2 is valid but blank. The result is then blank; there is no search for another address
    // that is filled.
    a.DEFAULT_EMAIL = 2;
    EXPECT_EQ(CMAILMSG::contactAddress(a), "");
}

TEST_F(MailMsgTest, BuildLogGivesOneRowPerContactWithItsAddressAndFlag)
{
    addAddress("C1", 1, "one@x.test", true);
    addAddress("C2", 1, "old@x.test");
    addAddress("C2", 2, "two@x.test", true);
    addAddress("C3", 1, "one@x.test", true); // the same address as C1
    // C4 has no address
    addAddress("C5", 1, "five@x.test", true);
    addListEntry("L1", "C1", "C");
    addListEntry("L1", "C4", "C");
    addListEntry("L1", "G1", "G");
    addListEntry("L1", "G2", "G");
    addListEntry("L1", "X9", "X"); // another kind: passed over
    addListEntry("L2", "C9", "C"); // another list
    addMember("G1", "C1"); // also listed directly
    addMember("G1", "C2");
    addMember("G2", "C2"); // in two groups
    addMember("G2", "C3");
    addMember("G0", "C5"); // a group between others, not in the list
    // In key order G15 lies between G1 and G2, both on the list, so a read that runs from the
    // lowest to the highest group has to skip its members.
    addMember("G15", "C5");

    EXPECT_EQ(mail->BUILDMAILLOG(0, "L1", "S1"), 0);
    const auto rows = logRows("S1");
    // C1 and C3 share an address, yet the build leaves both at 0; the repeat is flagged when the
    // log is loaded. C4 has no address and gets 2, but still has its row.
    const std::map<QString, std::pair<QString, int>> expected { { "C1", { "one@x.test", 0 } },
        { "C2", { "two@x.test", 0 } }, { "C3", { "one@x.test", 0 } }, { "C4", { "", 2 } } };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(mail->LOGQ().size(), 4u);
    EXPECT_TRUE(std::is_sorted(
        mail->LOGQ().begin(), mail->LOGQ().end(), [](const auto &a, const auto &b) { return a.EMAIL < b.EMAIL; }));
    EXPECT_TRUE(errors.empty());

    // Loading the log flags the later row of a repeated address.
    mail->clearLog();
    EXPECT_EQ(mail->LOADLOG("S1"), 0);
    const auto loaded = logRows("S1");
    // Which of the two rows comes later is left open, so the test asks just that exactly one of
    // them is flagged.
    EXPECT_EQ(loaded.at("C1").second + loaded.at("C3").second, 1);
    EXPECT_EQ(loaded.at("C2").second, 0);
    EXPECT_EQ(loaded.at("C4").second, 2);
    EXPECT_EQ(mail->LOGQ().size(), 4u);

    // A list without entries.
    EXPECT_EQ(mail->BUILDMAILLOG(0, "EMPTY", "S2"), 0);
    EXPECT_TRUE(logRows("S2").empty());
}

TEST_F(MailMsgTest, LoadingALogFlagsOnlyItsOwnRows)
{
    // Every row goes in unflagged: each one written as if it were the first.
    const std::pair<const char *, const char *> rows[]
        = { { "S0", "C0" }, { "S1", "C1" }, { "S1", "C2" }, { "S2", "C3" }, { "S2", "C4" } };
    for (const auto &[send, contact] : rows) {
        // A new address is compared with the queue. Emptying it before each entry makes every row
        // look like the first with its address.
        mail->clearLog();
        mail->EMAIL_TO = "same@x.test";
        ASSERT_EQ(mail->ADDLOGENTRY(send, contact), 0);
    }
    mail->clearLog();
    EXPECT_EQ(mail->LOADLOG("S1"), 0);
    EXPECT_EQ(mail->LOGQ().size(), 2u);
    const auto loaded = logRows("S1");
    EXPECT_EQ(loaded.at("C1").second + loaded.at("C2").second, 1);
    // S0 and S2 lie on either side of S1 in the key and hold the same address, so a load that
    // reads or updates past its own sending would show up here.
    for (const char *other : { "S0", "S2" })
        for (const auto &[contact, row] : logRows(other))
            EXPECT_EQ(row.second, 0) << other << ' ' << qPrintable(contact);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MailMsgTest, AnAddressSetByTheSenderIsComparedWithTheLog)
{
    // An address already in EMAIL_TO is used as it is; neither contact has an address row to look
    // up.
    mail->EMAIL_TO = "same@x.test";
    EXPECT_EQ(mail->ADDLOGENTRY("S1", "C1"), 0);
    mail->EMAIL_TO = "same@x.test";
    EXPECT_EQ(mail->ADDLOGENTRY("S1", "C2"), 0);
    // C2 is already in this sending, so the entry is refused with 1 and no second row is written.
    EXPECT_EQ(mail->ADDLOGENTRY("S1", "C2"), 1);
    const auto rows = logRows("S1");
    EXPECT_EQ(rows.at("C1").second, 0);
    EXPECT_EQ(rows.at("C2").second, 1);

    failWrites("km_mlog");
    mail->EMAIL_TO = "other@x.test";
    EXPECT_EQ(mail->ADDLOGENTRY("S1", "C3"), 1);
    // The single message comes from the failed write, so the refusal of the repeated C2 above
    // reported nothing.
    EXPECT_EQ(errors.texts(), QStringList { "Unable to add record to km_mlog" });
    // The queue follows the table: neither the refused entry nor the failed one was added to it.
    EXPECT_EQ(mail->LOGQ().size(), 2u);
}

TEST_F(MailMsgTest, BuildLogFindsTheAddressesTheContactByContactLookupFinds)
{
    // More contacts than one read-ahead holds, each with one of these address layouts.
    abc::FileManager &fm = opened(Access_HV_MADDR(*ctx));
    HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
    // Takes type and module as given, where addAddress fixes the module and derives the type from
    // a slot. The layouts below need other modules, other letter case and a type that is no mail
    // address.
    auto add = [&](const QString &owner, const char *type, const char *module, const QString &address, int flag) {
        fm.clearBuffer();
        r.OID = owner + type + module;
        r.SOID = owner;
        r.TYPE1 = type;
        r.SRC_MODULE = module;
        r.E_ADDRESS = address;
        r.DEFAULT_EMAIL = flag;
        ASSERT_TRUE(fm.insert().ok());
    };
    const int contacts = 530;
    QStringList ids;
    {
        // The enclosing braces end the transaction before the build reads the rows.
        store::Transaction tx(ctx->session());
        for (int i = 0; i < contacts; ++i) {
            const QString c = QStringLiteral("C%1").arg(i, 5, 10, QLatin1Char('0'));
            const QString a = c + QStringLiteral("@x.test");
            ids << c;
            addListEntry("L1", c, "C");
            // The layouts repeat every nine contacts, so C00003 and C00012 both get case 3. Each
            // address contains its contact's oid, which keeps them distinct and the repeat flag
            // out of the comparison.
            switch (i % 9) {
            case 0: add(c, "EMAIL1", "MCR", a, 1); break;
            case 1: add(c, "EMAIL1", "MCR", "old" + a, 0); add(c, "EMAIL2", "MCR", a, 1); break;
            case 2: add(c, "EMAIL1", "MCR", a, 0); add(c, "EMAIL3", "MCR", "three" + a, 0); break;
            case 3: add(c, "EMAIL2", "MCR", a, 0); break; // the default slot is blank
            case 4: break; // no address
            case 5: add(c, "EMAIL1", "MCR", a, 1); add(c, "EMAIL4", "MCR", "four" + a, 1); break;
            case 6: add(c, "EMAIL1", "MCO", a, 1); break; // another module's address
            case 7: add(c, "email1", "mcr", a, 1); break; // the key ignores case
            case 8: add(c.toLower(), "EMAIL5", "MCR", a, 1); add(c, "FAX1", "MCR", "fax" + a, 1); break;
            }
        }
        ASSERT_TRUE(tx.commit().ok());
    }
    ASSERT_EQ(mail->BUILDMAILLOG(0, "L1", "S1"), 0);

    // The same contacts, each looked up by its own keyed reads.
    CMAILMSG single(*ctx);
    // A separate object has a queue of its own, so the entries of the build do not affect these.
    single.setReporter(&errors);
    ASSERT_EQ(single.INIT(GV_CSYSTEM), 0);
    for (const QString &c : ids) {
        // A blank EMAIL_TO makes ADDLOGENTRY look up the contact's address. One left from the
        // contact before would be taken in its place.
        single.EMAIL_TO.clear();
        ASSERT_EQ(single.ADDLOGENTRY("S0", c), 0);
    }
    const auto built = logRows("S1");
    const auto expected = logRows("S0");
    ASSERT_EQ(built.size(), std::size_t(contacts));
    EXPECT_EQ(built, expected);
    // Comparing the two ways with each other would miss a mistake they share, so some layouts are
    // checked against fixed values too.
    EXPECT_EQ(built.at("C00001"), std::make_pair(QStringLiteral("C00001@x.test"), 0));
    EXPECT_EQ(built.at("C00003"), std::make_pair(QString(), 2));
    // Both slots 1 and 4 are marked as default here, and the higher one wins.
    EXPECT_EQ(built.at("C00005").first, "fourC00005@x.test");
    EXPECT_EQ(built.at("C00006").second, 2);
    EXPECT_EQ(built.at("C00007").first, "C00007@x.test");
    EXPECT_EQ(built.at("C00008").first, "C00008@x.test");
    EXPECT_TRUE(errors.empty());
}

namespace
{
// Presses Cancel once after the first slice.
class CancelOnce : public kmcrm::MailLogProgress
{
public:
    QString title;
    QStringList texts;
    bool pressed = false;
    bool closed = false;
    void open(const QString &t) override { title = t; }
    void setText(const QString &t) override { texts.append(t); }
    // The exchange returns the old value and sets the flag, so the first call gives true and later
    // ones false. The test can thus answer one question and let the rest of the build run.
    bool cancelPressed() override { return !std::exchange(pressed, true); }
    void close() override { closed = true; }
};
} // namespace

TEST_F(MailMsgTest, AbortKeepsTheRowsAndRecoveryAddsOnlyTheMissingOnes)
{
    // Each slice is one entry here, so the build is cancelled after the first.
    const int contacts = 200;
    {
        store::Transaction tx(ctx->session());
        opened(Access_HV_MADDR(*ctx));
        for (int i = 0; i < contacts; ++i) {
            const QString c = QStringLiteral("C%1").arg(i, 5, 10, QLatin1Char('0'));
            addListEntry("L1", c, "C");
            addAddress(c, 1, c + "@x.test", true);
        }
        ASSERT_TRUE(tx.commit().ok());
    }
    CancelOnce window;
    // With a slice length of zero the build turns to the window after each entry.
    mail->sliceMs = 0;
    // The answer has to be set before the build, which puts the question while it is running.
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(mail->BUILDMAILLOG(0, "L1", "S1", &window), 1);
    EXPECT_EQ(window.title, "Building mailing list recipients....");
    EXPECT_EQ(messages.last().text, "Abort recipients building process?");
    EXPECT_EQ(messages.last().title, "Information Window");
    EXPECT_TRUE(window.closed);
    ASSERT_FALSE(window.texts.isEmpty());
    EXPECT_EQ(window.texts[0], "Process: 1 C00000");
    // The aborted build keeps what it has written. The number is taken from the table, and the
    // recovery below is measured against it.
    const std::size_t partial = logRows("S1").size();
    EXPECT_GT(partial, 0u);
    ASSERT_LT(partial, std::size_t(contacts));

    // Declining the question goes on; recovery adds the rest only.
    CMAILMSG again(*ctx);
    again.setReporter(&errors);
    ASSERT_EQ(again.INIT(GV_CSYSTEM), 0);
    again.sliceMs = 0;
    CancelOnce window2;
    messages.answer(rt::Button::No);
    // The first argument chooses recovery, which passes over contacts that already have a row in
    // this sending. The new object begins with an empty queue, so its final size is the number of
    // rows added.
    EXPECT_EQ(again.BUILDMAILLOG(1, "L1", "S1", &window2), 0);
    EXPECT_EQ(window2.title, "Recover error using mailing list....");
    EXPECT_EQ(messages.last().text, "Abort error recovery process?");
    EXPECT_EQ(logRows("S1").size(), std::size_t(contacts));
    EXPECT_EQ(again.LOGQ().size(), std::size_t(contacts) - partial);
    EXPECT_TRUE(errors.empty());
}

// Presses Cancel at the given turn between slices.
class CancelAt : public kmcrm::MailLogProgress
{
public:
    // Turns are counted from one, so turn 0 never comes and such a window does not cancel at all.
    explicit CancelAt(int turn)
        : m_turn(turn)
    {
    }
    QString title;
    QString text;
    bool closed = false;
    void open(const QString &t) override { title = t; }
    void setText(const QString &t) override { text = t; }
    // True for a single call, the one whose number equals the chosen turn. If the question is
    // answered with No, the build is not asked to stop again.
    bool cancelPressed() override { return ++m_turns == m_turn; }
    void close() override { closed = true; }

private:
    int m_turn;
    int m_turns = 0;
};

QStringList contactOids(const std::vector<CMAILMSG::LogEntry> &queue)
{
    QStringList oids;
    // Keeps the order of the queue, since the tests compare order as well as content.
    for (const CMAILMSG::LogEntry &e : queue)
        oids << e.CONTOID;
    return oids;
}

TEST_F(MailMsgTest, RecipientsAreEachContactOnceInOidOrderWhetherEnteredOrThroughGroups)
{
    // K7 goes in before K3 so that the order of entry differs from the order of oids the result
    // must have.
    addListEntry("L1", "K7", "C");
    addListEntry("L1", "K3", "C");
    addListEntry("L1", "G1", "G");
    addListEntry("L1", "G5", "G");
    addListEntry("L1", "G9", "G"); // a group without members
    addListEntry("L1", "K0", "X"); // another kind: passed over
    addListEntry("L2", "K4", "C"); // another list
    addMember("G1", "K5");
    addMember("G1", "K3"); // also entered directly
    addMember("G1", "K1");
    addMember("G5", "K9");
    addMember("G5", "K5"); // in two groups of the list
    addMember("G3", "K2"); // a group between the list's groups, not on the list
    // G95 sorts after G9, the list's last group, although it begins with the same characters.
    addMember("G95", "K8"); // beyond the list's highest group
    const QStringList expected { "K1", "K3", "K5", "K7", "K9" };

    CancelAt never(0);
    EXPECT_EQ(mail->BUILDRECIPIENTS("L1", &never), 0);
    EXPECT_EQ(never.title, "Process mailing list recipients....");
    EXPECT_TRUE(never.closed);
    EXPECT_EQ(contactOids(mail->RCPTQ), expected);
    for (const CMAILMSG::LogEntry &e : mail->RCPTQ) {
        // The queue uses the log's entry type, but address and ACTOID stay blank: this step
        // collects contacts and looks up no addresses.
        EXPECT_EQ(e.STAT, "2");
        EXPECT_TRUE(e.EMAIL.isEmpty() && e.ACTOID.isEmpty());
    }
    EXPECT_EQ(messages.count(), 0);
    // Work off the window's thread gets the same contacts in the same order.
    EXPECT_EQ(listtools::listRecipients(*ctx, "L1"), expected);

    // A run starts from an empty queue.
    EXPECT_EQ(mail->BUILDRECIPIENTS("EMPTY"), 0);
    EXPECT_TRUE(mail->RCPTQ.empty());
}

TEST_F(MailMsgTest, RecipientBuildAsksBeforeAbortingAndGoesOnAfterNo)
{
    {
        store::Transaction tx(ctx->session());
        for (int i = 0; i < 30; ++i)
            addListEntry("L1", QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')), "C");
        ASSERT_TRUE(tx.commit().ok());
    }
    mail->sliceMs = 0; // one entry a slice

    // The fourth turn comes when three entries are in the queue, so the aborted run ends with C000
    // to C002.
    CancelAt yes(4);
    messages.answer(rt::Button::Yes);
    // An aborted run returns 1 and leaves the partial queue in place.
    EXPECT_EQ(mail->BUILDRECIPIENTS("L1", &yes), 1);
    EXPECT_EQ(messages.last().text, "Abort mail list recipient process?");
    EXPECT_EQ(messages.last().title, "Information Window");
    EXPECT_TRUE(yes.closed);
    EXPECT_EQ(contactOids(mail->RCPTQ), (QStringList { "C000", "C001", "C002" }));
    EXPECT_EQ(yes.text, "Process: 3 C002");

    CancelAt no(4);
    messages.answer(rt::Button::No);
    EXPECT_EQ(mail->BUILDRECIPIENTS("L1", &no), 0);
    // The count covers both runs: one question in each.
    EXPECT_EQ(messages.count(), 2);
    // Thirty and not thirty-three: the second run on the same object does not add to what the
    // aborted one left.
    EXPECT_EQ(mail->RCPTQ.size(), 30u);
}

} // namespace
