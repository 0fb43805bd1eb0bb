/*
 * Tests the conditions and actions of a mail rule, the creation of the system mail folders, and
 * the functions that match words and split addresses. The loads fill CQ and AQ from one detail
 * table, where REC_TYPE "C" or "A" tells the two kinds apart, and complete them with the codes
 * that have no row; the saves write both queues back. CREATEDEFAULTFOLDERS finds or adds four
 * folders and leaves their numbers in the _FNO members, by which ADDRESSTEXT then decides. The
 * fixture seeds rows, makes chosen writes fail and collects the reported errors. One test runs two
 * helper processes against the same database.
 */
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "objects/mail/msgrule.h"
#include "tests/support/crmfixture.h"

#include "platform/store/table.h"

#include <QProcess>

#include <set>

namespace
{

using namespace kmdata;

// Gives each test a fresh rule object on the fixture's context, with the four table paths set
// before it is created.
class MessageRules : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CMSGRULEOBJ> rules;

    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_MRUL = data() + QStringLiteral("km_mrul.tps");
        GV3_FP_KM_MRULD = data() + QStringLiteral("km_mruld.tps");
        GV3_FP_KM_MEXCL = data() + QStringLiteral("km_mexcl.tps");
        GV3_FP_KM_MFOLDER = data() + QStringLiteral("km_mfolder.tps");
        rules = std::make_unique<CMSGRULEOBJ>(*ctx);
        ASSERT_EQ(rules->INIT(GV_CSYSTEM), 0);
        // Sends the object's error reports to the fixture's collector, where the save tests read
        // them back.
        rules->setReporter(&errors);
        // The same id that the tests pass to the loads, so that saved entries belong to the rule
        // that is loaded again.
        rules->RULE.OID = "RULE-1";
    }
    void TearDown() override
    {
        // Built on *ctx, so it is released before the base class tears down.
        rules.reset();
        CrmTest::TearDown();
    }

    // Stores one condition ("C") or action ("A") of a rule. STAT, MATCH_CASE, MATCH_WHOLE and
    // WORD_FOUND are the opposite of what an entry without a row gets (1, 1, 0, 0 against 0, 0, 1,
    // 1), and FOLDER_LOC is 7 instead of 0, so a loaded row cannot be mistaken for a filled-in
    // one.
    void storeDetail(const char *rule, const char *kind, std::int16_t code, const char *oid, const char *words)
    {
        abc::FileManager &fm = opened(Access_KM_MRULD(*ctx));
        KM_MRULD_Record &r = KM_MRULD_RECORD(*ctx);
        // Clears what an earlier row left in the shared buffer, so that fields not set below do
        // not carry over.
        fm.clearBuffer();
        r.OID = oid;
        r.SOID = rule;
        r.REC_TYPE = kind;
        r.PRO_TYPE = code;
        r.STAT = 1;
        r.WORDS = words;
        r.MATCH_CASE = 1;
        r.MATCH_WHOLE = 0;
        r.WORD_FOUND = 0;
        r.FOLDER_LOC = 7;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Stores a folder under a number of the test's choice. Type "1" is a system folder, "0" a
    // user's own.
    void storeFolder(int number, const char *name, const char *type)
    {
        abc::FileManager &fm = opened(Access_KM_MFOLDER(*ctx));
        KM_MFOLDER_Record &r = KM_MFOLDER_RECORD(*ctx);
        fm.clearBuffer();
        r.FOLDER_NO = number;
        r.FOLDER_NAME = name;
        r.TYPE1 = type;
        r.USER_OID = "DEFAULT";
        // Written as it stands: an add through the file manager would number it.
        store::Row row;
        // The filled buffer is turned into a row and handed straight to the table, so gaps such as
        // 5, 9 and 17 stay as given.
        fm.info().toRow(fm.buffer(), row);
        ASSERT_TRUE(fm.table()->insert(row).ok());
    }
    // Folder name -> number of every folder in the table.
    std::map<QString, int> folders()
    {
        std::map<QString, int> out;
        abc::FileManager &fm = opened(Access_KM_MFOLDER(*ctx));
        const KM_MFOLDER_Record &r = KM_MFOLDER_RECORD(*ctx);
        fm.set(fm.info().keyIndex("PK_FOLDER_NO"));
        while (fm.next().ok()) {
            // The map would silently merge two folders of one name, so a double is reported before
            // it is overwritten. Callers can then take the map's size as the number of rows.
            EXPECT_EQ(out.count(r.FOLDER_NAME.str()), 0u) << r.FOLDER_NAME.str().toStdString();
            out[r.FOLDER_NAME.str()] = int(r.FOLDER_NO.scaled());
        }
        return out;
    }
};

// Checks the ends of both code ranges, 1 to 6 for conditions and 1 to 10 for actions, and that a
// code just outside gives an empty text.
TEST_F(MessageRules, TextsOfTheCodes)
{
    EXPECT_EQ(CMSGRULEOBJ::CONDITIONTEXT(1), QStringLiteral("The Subject field contains specific words"));
    EXPECT_EQ(CMSGRULEOBJ::CONDITIONTEXT(6), QStringLiteral("Message is over a certain size"));
    EXPECT_EQ(CMSGRULEOBJ::CONDITIONTEXT(0), QString());
    EXPECT_EQ(CMSGRULEOBJ::ACTIONTEXT(1), QStringLiteral("Move to specified folder (workgroup)"));
    EXPECT_EQ(CMSGRULEOBJ::ACTIONTEXT(10), QStringLiteral("Redirect message"));
    EXPECT_EQ(CMSGRULEOBJ::ACTIONTEXT(11), QString());
}

// A rule with no stored rows still loads complete: entry i carries code i + 1, is switched off and
// has default match settings, so a caller can show and save it like a stored one.
TEST_F(MessageRules, ARuleWithoutRowsGetsEveryCodeSwitchedOff)
{
    rules->LOADCONDITIONS(QStringLiteral("RULE-1"));
    rules->LOADACTIONS(QStringLiteral("RULE-1"));
    ASSERT_EQ(rules->CQ.size(), 6u);
    ASSERT_EQ(rules->AQ.size(), 10u);
    std::set<QString> ids;
    for (std::size_t i = 0; i < rules->CQ.size(); ++i) {
        const auto &c = rules->CQ[i];
        EXPECT_EQ(c.PRO_TYPE, int(i) + 1);
        EXPECT_EQ(c.COND_NAME.str(), CMSGRULEOBJ::CONDITIONTEXT(c.PRO_TYPE));
        EXPECT_EQ(c.STAT, 0);
        EXPECT_EQ(c.MATCH_CASE, 0);
        EXPECT_EQ(c.MATCH_WHOLE, 1);
        EXPECT_EQ(c.WORD_FOUND, 1);
        EXPECT_TRUE(c.WORDS.isBlank() && c.ADDR.isBlank());
        ids.insert(c.OID.str());
    }
    for (std::size_t i = 0; i < rules->AQ.size(); ++i) {
        const auto &a = rules->AQ[i];
        EXPECT_EQ(a.PRO_TYPE, int(i) + 1);
        EXPECT_EQ(a.ACT_NAME.str(), CMSGRULEOBJ::ACTIONTEXT(a.PRO_TYPE));
        EXPECT_EQ(a.STAT, 0);
        EXPECT_EQ(a.FOLDER_LOC, 0);
        EXPECT_TRUE(a.OID1.isBlank() && a.OID2.isBlank());
        ids.insert(a.OID.str());
    }
    // Blank ids would count as one distinct value in the set. With that value removed, 6
    // conditions and 10 actions must leave 16 ids.
    ids.erase(QString());
    EXPECT_EQ(ids.size(), 16u) << "every entry has an id of its own";
}

// Stored rows come in code order, not in the order they were added: 5 and 2 load as 2, 5, and then
// the missing codes 1, 3, 4, 6 follow. The row "A3" is kept out by its kind and "OTHER" by its
// rule.
TEST_F(MessageRules, StoredConditionsComeFirstThenTheMissingOnes)
{
    storeDetail("RULE-1", "C", 5, "C5", "invoice");
    storeDetail("RULE-1", "C", 2, "C2", "sales@example.com");
    storeDetail("RULE-1", "A", 3, "A3", "");
    storeDetail("RULE-2", "C", 1, "OTHER", "not this rule");
    rules->LOADCONDITIONS(QStringLiteral("RULE-1"));
    std::vector<int> order;
    for (const auto &c : rules->CQ)
        order.push_back(c.PRO_TYPE);
    EXPECT_EQ(order, (std::vector<int> { 2, 5, 1, 3, 4, 6 }));
    // Code 5 is second, after the stored code 2.
    const auto &c5 = rules->CQ[1];
    EXPECT_EQ(c5.OID.str(), QStringLiteral("C5"));
    EXPECT_EQ(c5.WORDS.str(), QStringLiteral("invoice"));
    EXPECT_EQ(c5.STAT, 1);
    EXPECT_EQ(c5.MATCH_CASE, 1);
    EXPECT_EQ(c5.MATCH_WHOLE, 0);
    EXPECT_EQ(c5.WORD_FOUND, 0);
    EXPECT_EQ(c5.COND_NAME.str(), QStringLiteral("The Body field contains specific words"));

    rules->LOADACTIONS(QStringLiteral("RULE-1"));
    ASSERT_EQ(rules->AQ.size(), 10u);
    // The one stored action leads, and the missing codes start after it with 1.
    EXPECT_EQ(rules->AQ[0].PRO_TYPE, 3);
    EXPECT_EQ(rules->AQ[0].FOLDER_LOC, 7);
    EXPECT_EQ(rules->AQ[1].PRO_TYPE, 1);
}

// Saving twice without a reload changes the rows the first save added instead of adding them again.
TEST_F(MessageRules, SavingTwiceWithoutReloadKeepsOneRowPerEntry)
{
    rules->LOADCONDITIONS(QStringLiteral("RULE-1"));
    rules->LOADACTIONS(QStringLiteral("RULE-1"));
    rules->CQ[0].STAT = 1;
    rules->CQ[0].WORDS = "urgent";
    rules->AQ[0].FOLDER_LOC = 12;
    rules->AQ[0].OID1 = "LIST-OID";
    EXPECT_EQ(rules->SAVECONDITIONS(), 0);
    EXPECT_EQ(rules->SAVEACTIONS(), 0);
    // Changed between the saves, so that the second save has something new to write to the row the
    // first one added.
    rules->CQ[0].WORDS = "urgent offer";
    EXPECT_EQ(rules->SAVECONDITIONS(), 0);
    EXPECT_EQ(rules->SAVEACTIONS(), 0);
    // 6 conditions and 10 actions make 16 rows; a second save that added them again would give 32.
    EXPECT_EQ(count(Access_KM_MRULD(*ctx)), 16);
    EXPECT_TRUE(errors.empty());

    const QString subjectOid = rules->CQ[0].OID.str();
    // A new object has empty queues, so what it shows must have come from the table.
    CMSGRULEOBJ again(*ctx);
    ASSERT_EQ(again.INIT(GV_CSYSTEM), 0);
    again.LOADCONDITIONS(QStringLiteral("RULE-1"));
    again.LOADACTIONS(QStringLiteral("RULE-1"));
    // Now that all the codes have rows, the load is in plain code order and index 0 is code 1
    // again.
    EXPECT_EQ(again.CQ[0].OID.str(), subjectOid);
    EXPECT_EQ(again.CQ[0].WORDS.str(), QStringLiteral("urgent offer"));
    EXPECT_EQ(again.CQ[0].STAT, 1);
    EXPECT_EQ(again.AQ[0].FOLDER_LOC, 12);
    EXPECT_EQ(again.AQ[0].OID1.str(), QStringLiteral("LIST-OID"));
}

// A write that fails keeps nothing of the save and is reported with the table's text.
TEST_F(MessageRules, AFailedSaveKeepsNothingAndSaysSo)
{
    rules->LOADCONDITIONS(QStringLiteral("RULE-1"));
    // The entries with codes 1 to 3 come before the failing one, so a count of 0 below means that
    // rows already written were taken back.
    failWrites("km_mruld", "INSERT", "NEW.PRO_TYPE = 4");
    EXPECT_EQ(rules->SAVECONDITIONS(), 1);
    EXPECT_EQ(errors.texts(), QStringList { QStringLiteral("Error in updating km_mruld record|") });
    EXPECT_EQ(count(Access_KM_MRULD(*ctx)), 0);
    allowWrites("km_mruld");
    // The retry uses the same queue without a reload. The entries must still count as not stored
    // after the failure, or the second save would try to change rows that do not exist.
    EXPECT_EQ(rules->SAVECONDITIONS(), 0);
    EXPECT_EQ(count(Access_KM_MRULD(*ctx)), 6);
}

// On an empty table the four folders take the numbers 1 to 4, in the order inbox, outbox, sent
// items, deleted items.
TEST_F(MessageRules, SystemFoldersAreMadeOnAnEmptyTable)
{
    rules->CREATEDEFAULTFOLDERS();
    EXPECT_EQ(rules->INBOX_FNO, 1);
    EXPECT_EQ(rules->OUTBOX_FNO, 2);
    EXPECT_EQ(rules->SENTITEMS_FNO, 3);
    EXPECT_EQ(rules->DELETEDITEMS_FNO, 4);
    abc::FileManager &fm = opened(Access_KM_MFOLDER(*ctx));
    const KM_MFOLDER_Record &r = KM_MFOLDER_RECORD(*ctx);
    fm.clearBuffer();
    // fetch() looks up by the key field in the buffer and fills that same buffer, which r refers
    // to. The number must therefore be set after the clear and before the fetch.
    KM_MFOLDER_RECORD(*ctx).FOLDER_NO = 3;
    ASSERT_TRUE(fm.fetch("PK_FOLDER_NO").ok());
    EXPECT_EQ(r.FOLDER_NAME.str(), QStringLiteral("Sent Items"));
    EXPECT_EQ(r.USER_OID.str(), QStringLiteral("DEFAULT"));
    EXPECT_EQ(r.LVL.str(), QStringLiteral("000"));
    // Here the value is LVL, "000", followed by the folder's number 3 as "003".
    EXPECT_EQ(r.NEXTLVL.str(), QStringLiteral("000003"));
    EXPECT_EQ(r.TYPE1.str(), QStringLiteral("1"));
    EXPECT_EQ(r.UPDATE_BY.str(), QStringLiteral("ALICE"));
    EXPECT_NE(r.DATE_UPDATED, rt::Date());

    // A second call finds them.
    CMSGRULEOBJ other(*ctx);
    // A second object starts without the numbers, so it has to find the folders by looking them
    // up.
    ASSERT_EQ(other.INIT(GV_CSYSTEM), 0);
    other.CREATEDEFAULTFOLDERS();
    EXPECT_EQ(other.DELETEDITEMS_FNO, 4);
    EXPECT_EQ(folders().size(), 4u);
}

// New numbers continue after the highest in the table, whatever the folder's type, and gaps stay
// open. With 17 as the highest, the inbox becomes 18, the outbox is found at 5, and sent items and
// deleted items become 19 and 20.
TEST_F(MessageRules, MissingSystemFoldersTakeTheNumbersAfterTheHighest)
{
    storeFolder(17, "Customers", "0");
    storeFolder(5, "Outbox", "1");
    storeFolder(9, "Sent Items", "0"); // a user's folder of that name is not the system folder
    rules->CREATEDEFAULTFOLDERS();
    EXPECT_EQ(rules->INBOX_FNO, 18);
    EXPECT_EQ(rules->OUTBOX_FNO, 5);
    EXPECT_EQ(rules->SENTITEMS_FNO, 19);
    EXPECT_EQ(rules->DELETEDITEMS_FNO, 20);
    // The name matches regardless of case, and the type decides between the two folders called
    // Sent Items. A folder that is not found gives 0.
    EXPECT_EQ(rules->FINDFOLDER(QStringLiteral("0"), QStringLiteral("sent items")), 9);
    EXPECT_EQ(rules->FINDFOLDER(QStringLiteral("1"), QStringLiteral("Sent Items")), 19);
    EXPECT_EQ(rules->FINDFOLDER(QStringLiteral("1"), QStringLiteral("Drafts")), 0);
}

// A folder that could not be added has no number, rather than one that names nothing.
TEST_F(MessageRules, AFolderThatCouldNotBeAddedHasNoNumber)
{
    // The highest number is 2, so the inbox becomes 3. The failed add uses up no number, and the
    // deleted items folder gets 4.
    storeFolder(2, "Outbox", "1");
    failWrites("km_mfolder", "INSERT", "NEW.FOLDER_NAME = 'Sent Items'");
    rules->CREATEDEFAULTFOLDERS();
    EXPECT_EQ(rules->INBOX_FNO, 3);
    EXPECT_EQ(rules->OUTBOX_FNO, 2);
    EXPECT_EQ(rules->SENTITEMS_FNO, 0);
    EXPECT_EQ(rules->DELETEDITEMS_FNO, 4);
    // Outbox, inbox and deleted items; the refused folder left no row.
    EXPECT_EQ(folders().size(), 3u);
}

// Two workstations that open the e-mail centre at once make the four folders once.
TEST_F(MessageRules, TwoProcessesMakeTheFoldersOnce)
{
    opened(Access_KM_MFOLDER(*ctx)); // the database is there, as after the first start
    const QString go = dir.filePath(QStringLiteral("go"));
    QProcess first;
    QProcess second;
    for (QProcess *p : { &first, &second }) {
        // The helpers' error output goes through to the test's own, while their standard output
        // stays readable here.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(KM_MAILRUN_HELPER), { QStringLiteral("folders"), go });
    }
    // Both wait at the start line, so that their look-ups and adds meet.
    for (QProcess *p : { &first, &second }) {
        ASSERT_TRUE(p->waitForReadyRead(20000));
        // Reading the line takes "ready" out of the pipe, so the output read at the end holds just
        // the folder numbers.
        ASSERT_EQ(p->readLine().trimmed(), QByteArray("ready"));
    }
    // The existence of this file is the start signal. Both helpers check for it every 200
    // microseconds, so they begin almost together.
    QFile flag(go);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray a = first.readAllStandardOutput().trimmed();
    const QByteArray b = second.readAllStandardOutput().trimmed();
    // Both must report the same numbers: the process that comes second has to take over the
    // folders of the first instead of adding its own.
    EXPECT_EQ(a, QByteArray("1 2 3 4"));
    EXPECT_EQ(b, QByteArray("1 2 3 4"));
    // folders() also fails on a name that occurs twice, so this covers doubled rows as well as
    // wrong numbers.
    EXPECT_EQ(folders(),
        (std::map<QString, int> {
            { "Inbox-General", 1 }, { "Outbox", 2 }, { "Sent Items", 3 }, { "Deleted Items", 4 } }));
}

// The outbox and sent items show the recipient, and so do the deleted items for status "2" or "3".
// The other cases, including a folder number that is none of the four, show the sender.
TEST_F(MessageRules, AddressTextFollowsTheFolder)
{
    rules->INBOX_FNO = 1;
    rules->OUTBOX_FNO = 2;
    rules->SENTITEMS_FNO = 3;
    rules->DELETEDITEMS_FNO = 4;
    const QString from = QStringLiteral("ann@example.com");
    // The trailing blanks tell the branches apart: outbox and sent items give the address without
    // them, the deleted items give it as it stands.
    const QString to = QStringLiteral("bob@example.com   ");
    struct Case {
        const char *status;
        int folder;
        QString expected;
    };
    const Case cases[] = {
        { "1", 2, QStringLiteral("bob@example.com") },
        { "1", 3, QStringLiteral("bob@example.com") },
        { "2", 4, to },
        { "3", 4, to },
        { "1", 4, from },
        { "2", 1, from },
        { "2", 9, from },
    };
    for (const Case &c : cases)
        EXPECT_EQ(rules->ADDRESSTEXT(QString::fromLatin1(c.status), from, to, c.folder), c.expected)
            << c.status << " " << c.folder;
}

TEST(MatchWords, TheFourWaysOfMatching)
{
    const QStringList both { QStringLiteral("price"), QStringLiteral("refund") };
    // The one real word sits between blanks, in capitals and with spaces around it, so a match
    // needs the blanks skipped, the spaces trimmed and the case ignored.
    const QStringList withBlank { QString(), QStringLiteral("  PRICE "), QString() };
    struct Case {
        const char *text;
        const QStringList *words;
        int count;
        int allWords;
        int contains;
        int expected;
    };
    // With contains = 1 the result is whether some word (allWords = 0) or all the words (allWords
    // = 1) occur; contains = 0 turns that answer round. "Our Pricelist for May" holds "price" but
    // not "refund", so the four settings give 1, 0, 1, 0 in the order listed. A blank text or a
    // count of 0 gives 0 even with contains = 0.
    const Case cases[] = {
        // The text holds the first word (inside a longer word) but not the second.
        { "Our Pricelist for May", &both, 2, 0, 1, 1 },
        { "Our Pricelist for May", &both, 2, 1, 1, 0 },
        { "Our Pricelist for May", &both, 2, 1, 0, 1 },
        { "Our Pricelist for May", &both, 2, 0, 0, 0 },
        { "a refund of the price", &both, 2, 1, 1, 1 },
        { "a refund of the price", &both, 2, 1, 0, 0 },
        { "nothing here", &both, 2, 0, 0, 1 },
        // Blank words are passed over; only `count` words are looked at.
        { "the price", &withBlank, 3, 1, 1, 1 },
        { "a refund", &both, 1, 0, 1, 0 },
        { "   ", &both, 2, 0, 0, 0 },
        { "the price", &both, 0, 0, 1, 0 },
        { "the price", &both, 0, 0, 0, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMSGRULEOBJ::MATCHWORDS(QString::fromLatin1(c.text), std::int16_t(c.count), 128, *c.words,
                      std::uint8_t(c.allWords), std::uint8_t(c.contains)),
            c.expected)
            << c.text << " all=" << c.allWords << " contains=" << c.contains;
    // Words are cut to their size.
    EXPECT_EQ(CMSGRULEOBJ::MATCHWORDS(QStringLiteral("pri"), 1, 3, { QStringLiteral("price") }, 0, 1), 1);
}

// Mode 1 gives the address between the angle brackets, mode 2 the name before them without its
// quotes, and mode 3 an empty text. A text without brackets is returned whole in both modes. If
// the closing bracket is missing or stands before the opening one, mode 1 gives an empty text.
TEST(ParseAddress, AddressAndDisplayName)
{
    struct Case {
        int mode;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        { 1, "\"Ann Lee\" <ann@example.com>", "ann@example.com" },
        { 2, "\"Ann Lee\" <ann@example.com>", "Ann Lee" },
        { 2, "Ann Lee   <ann@example.com>", "Ann Lee" },
        { 2, "\"Ann Lee <ann@example.com>", "Ann Lee " },
        { 1, "ann@example.com", "ann@example.com" },
        { 2, "ann@example.com", "ann@example.com" },
        { 1, "Ann <ann@example.com", "" },
        { 1, "a > b <c", "" },
        { 3, "\"Ann Lee\" <ann@example.com>", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CMSGRULEOBJ::PARSEADDRESS(std::uint8_t(c.mode), QString::fromLatin1(c.text)),
            rt::clip(QString::fromLatin1(c.expected)))
            << c.mode << " " << c.text;
}

} // namespace
