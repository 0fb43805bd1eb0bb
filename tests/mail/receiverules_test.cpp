// The receive rules without a server: loading, the exclude list, the conditions on each field, the
// order of the rules and what each of the ten actions does, with a fake receive run for the store.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_msch.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "mail/receive/receiverules.h"
#include "objects/mail/msgrule.h"
#include "platform/net/mailparse.h"

#include <QThread>

#include <tuple>
#include <utility>

namespace
{

using namespace kmdata;
using mailreceive::RuleStage;

// Folder numbers handed to the rules object in SetUp. Moves and copies in the tests mostly use
// other numbers, such as 10 or 50, so a store into the Inbox stands out in the recorded list.
constexpr std::int32_t kInbox = 1;
constexpr std::int32_t kOutbox = 2;

// The receive run as the rules see it: what they asked to store, in order, and the error lines.
class FakeRun : public mailreceive::RuleHost
{
public:
    // Folder and again flag of each store, in call order. The tests compare the whole list, so a
    // missing, extra or reordered store fails. The flag is expected true just for the Inbox store
    // that a copy action makes, and false elsewhere.
    std::vector<std::pair<std::int32_t, bool>> stores;
    QStringList errors;
    void storeReceivedMail(std::int32_t folder, bool again) override { stores.push_back({ folder, again }); }
    void addError(const QString &text) override { errors << text; }
};

using Stores = std::vector<std::pair<std::int32_t, bool>>;

// Fixture state feeds apply(): tests fill the rule lists and the mail, call apply(), then look at
// the outcome, at run and at the tables. Lists, mail and run keep their content between calls
// inside one test, so a test that applies twice sees the stores of both unless it clears them.
class Rules : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CMSGRULEOBJ> rules;
    FakeRun run;
    net::ReceivedMail mail;
    // Size of the mail, passed beside the mail itself. The size condition divides by 1024, so this
    // default stays below one unit.
    qint64 bytes = 1000;
    // The entries point to ReceivedPart objects owned by the test, which must stay alive for as
    // long as apply() is called with them.
    std::vector<mailreceive::NamedPart> files;

    void SetUp() override
    {
        // Has to run first: the directories and ctx used below come from the base fixture.
        CrmTest::SetUp();
        const QString d = data();
        // The tables are redirected to this test's own files before a table is opened, so rows
        // start from nothing and the row counts in the tests are exact.
        GV3_FP_KM_MRUL = d + QStringLiteral("km_mrul.tps");
        GV3_FP_KM_MRULD = d + QStringLiteral("km_mruld.tps");
        GV3_FP_KM_MEXCL = d + QStringLiteral("km_mexcl.tps");
        GV3_FP_KM_MAILDTL = d + QStringLiteral("km_maildtl.tps");
        GV3_FP_KM_MSG = d + QStringLiteral("km_msg.tps");
        GV3_FP_KM_MSGDTL = d + QStringLiteral("km_msgdtl.tps");
        GV3_FP_KM_MSCH = d + QStringLiteral("km_msch.tps");
        GV3_FP_KM_RECMAIL = d + QStringLiteral("km_recmail.tps");
        GV3_FP_KM_RECMATH = d + QStringLiteral("km_recmath.tps");
        GV3_FP_SYS_ANO = d + QStringLiteral("sys_ano.tps");
        GV3_FP_SYS_ANO1 = install() + QStringLiteral("sys_ano1.tps");
        GV_CSYSTEM.UP.OID = "ALICE-OID";
        // Built once ctx, the table paths and the user are in place.
        rules = std::make_unique<CMSGRULEOBJ>(*ctx);
        rules->INBOX_FNO = kInbox;
        rules->OUTBOX_FNO = kOutbox;
        mail.from = QStringLiteral("Ann <ann@example.com>");
        mail.to = QStringLiteral("office@example.com");
        mail.subject = QStringLiteral("Hello");
        mail.text = QStringLiteral("Body text.");
    }
    void TearDown() override
    {
        // The rules object was built on *ctx, so it goes before the base takes that down.
        rules.reset();
        CrmTest::TearDown();
    }

    // A rule in memory, as the loading leaves it.
    void condition(int seq, int code, const QString &words, int whole = 0, int found = 1, int stat = 1)
    {
        // There is no rule object: a rule is the set of conditions and actions that carry the same
        // SEQ. condition(1, ...) and action(1, ...) therefore belong together, and a rule may have
        // several of either or no action at all.
        CMSGRULEOBJ::Condition c;
        // The text comes from the same function family the error lines are checked against, so a
        // test can expect "The Subject field contains specific words" for code 1.
        c.COND_NAME = CMSGRULEOBJ::CONDITIONTEXT(std::int16_t(code));
        c.PRO_TYPE = std::int16_t(code);
        c.WORDS = words;
        // 1 asks for all of the words, 0 for any one of them. It does not mean whole words:
        // "bigdealer" satisfies "big deal".
        c.MATCH_WHOLE = std::uint8_t(whole);
        // 1 means the words must occur, 0 that they must not.
        c.WORD_FOUND = std::uint8_t(found);
        c.STAT = std::int16_t(stat);
        c.SEQ = rt::Dec<11, 0>(seq);
        rules->USERCQ.push_back(c);
    }
    // The meaning of the arguments depends on the code. For moves and copies folder is the target;
    // for forwards (5) and redirects (10) it is 1 for a contact and 0 for a list, with the
    // target's id in OID1. words holds a reply's template name or a program's path; addr holds a
    // list's OID, the program's arguments or a redirect's template name.
    CMSGRULEOBJ::Action &action(
        int seq, int code, std::int32_t folder = 0, const QString &words = QString(), const QString &addr = QString())
    {
        CMSGRULEOBJ::Action a;
        a.ACT_NAME = CMSGRULEOBJ::ACTIONTEXT(std::int16_t(code));
        a.PRO_TYPE = std::int16_t(code);
        a.FOLDER_LOC = folder;
        a.WORDS = words;
        a.ADDR = addr;
        a.STAT = 1;
        a.SEQ = rt::Dec<11, 0>(seq);
        rules->USERAQ.push_back(a);
        // Returned by reference so that a test can still set STAT, OID1 or OID2. A later action()
        // call may move the stored elements, so finish with the reference before adding the next
        // one.
        return rules->USERAQ.back();
    }

    // A new ReceiveRules is made for each call, so nothing it remembers about one mail, such as
    // having stored it already, reaches the next. Two calls thus stand for two received mails.
    mailreceive::RuleOutcome apply(RuleStage stage = RuleStage::AfterDownload)
    {
        mailreceive::ReceiveRules unit(*ctx, *rules, run);
        unit.account = { QStringLiteral("ann"), QStringLiteral("Office"), QStringLiteral("office@example.com"),
            QStringLiteral("reply@example.com") };
        unit.attachmentDir = install() + QStringLiteral("attach/");
        // Low on purpose: the 3-byte parts in the forward test pass and the 200-byte one does not.
        unit.maxFileSize = 100;
        // "MAIL-OID" names the received mail and is expected back in OID3 of the queued jobs.
        return unit.ApplyMessageRules(stage, { &mail, bytes, QStringLiteral("MAIL-OID"), &files });
    }

    // A contact with a first e-mail address.
    void contact(const char *oid, const char *name, const char *address)
    {
        abc::FileManager &cfm = opened(Access_KM_CONTACT(*ctx));
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(*ctx);
        cfm.PRIMEFIELDS();
        c.OID = oid;
        // ID_NO repeats the OID because the next contact number is taken from it: after "000041" a
        // new contact gets "000042".
        c.ID_NO = oid;
        c.NAME1 = name;
        // A failing ASSERT leaves just this helper; the calling test is marked failed but runs on.
        ASSERT_TRUE(cfm.insert().ok());
        abc::FileManager &afm = opened(Access_HV_MADDR(*ctx));
        HV_MADDR_Record &a = HV_MADDR_RECORD(*ctx);
        afm.PRIMEFIELDS();
        a.OID = QString::fromLatin1(oid) + QStringLiteral("-MAIL");
        // SOID ties the address to its contact. With an empty address the row is still written,
        // which gives a contact whose e-mail is blank rather than missing.
        a.SOID = oid;
        a.TYPE1 = "EMAIL1";
        a.SRC_MODULE = "MCR";
        a.E_ADDRESS = address;
        ASSERT_TRUE(afm.insert().ok());
    }

    // Writes a plain text template. Replies look it up by MSG_NAME; redirects try the name and
    // then the OID, which is why the tests choose both.
    void messageTemplate(const char *oid, const char *name, const char *subject, const char *body)
    {
        abc::FileManager &tfm = opened(Access_KM_MSG(*ctx));
        KM_MSG_Record &t = KM_MSG_RECORD(*ctx);
        tfm.PRIMEFIELDS();
        t.OID = oid;
        t.SRC_MODULE = "MCR";
        t.MSG_NAME = name;
        t.SUBJ = subject;
        t.FROM_NAME = "Office";
        t.FROM_ADDR = "office@example.com";
        t.TEXT_TYPE = "T";
        t.BODY_TEXT = body;
        ASSERT_TRUE(tfm.insert().ok());
    }

    // The mails the rules wrote into the Outbox: "to|subject|part types".
    QStringList outgoing()
    {
        QStringList out;
        abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
        KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(*ctx);
        std::vector<std::pair<QString, QString>> mails;
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok()) {
            // Holds for the whole table, since received mail goes to FakeRun and never gets here:
            // a row with another type or folder would be a mail the rules filed wrongly.
            EXPECT_EQ(r.TYPE1.str(), QStringLiteral("2"));
            EXPECT_EQ(r.FOLDER_LOC, kOutbox);
            mails.push_back({ r.OID.str(), r.TO_LIST.str() + u'|' + r.SUBJ.str() });
        }
        abc::FileManager &pfm = opened(Access_KM_RECMATH(*ctx));
        KM_RECMATH_Record &p = KM_RECMATH_RECORD(*ctx);
        for (const auto &[oid, text] : mails) {
            QString types;
            pfm.set(pfm.info().keyIndex("PK_OID"));
            while (pfm.next().ok())
                if (p.SOID.str() == oid)
                    types += p.TYPE1.str();
            // Parts come in OID order, which says nothing about their type; sorting the letters
            // makes "TW" the same whichever was written first.
            std::sort(types.begin(), types.end());
            out << text + u'|' + types;
        }
        // For the same reason the lines are sorted, so a test compares content and not the order
        // of sending.
        out.sort();
        return out;
    }

    std::int64_t rows(abc::FileManager &fm) { return count(fm); }
    // The first record of a table in OID order, into its buffer.
    bool first(abc::FileManager &fm)
    {
        // False for an empty table. On success the record sits in the table's shared buffer, so
        // tests that go on to other calls copy it first.
        opened(fm);
        fm.set(fm.info().keyIndex("PK_OID"));
        return fm.next().ok();
    }
};

// ---- loading and the exclude list ------------------------------------------------------------

TEST_F(Rules, LoadingTakesTheUsersEnabledRulesInSequenceWithTheirSwitchedOnRows)
{
    abc::FileManager &rfm = opened(Access_KM_MRUL(*ctx));
    abc::FileManager &dfm = opened(Access_KM_MRULD(*ctx));
    KM_MRUL_Record &r = KM_MRUL_RECORD(*ctx);
    KM_MRULD_Record &d = KM_MRULD_RECORD(*ctx);
    // R1 and R3 are the rules that should survive for ALICE-OID: R2 is disabled and RB belongs to
    // another user.
    struct Rule {
        const char *oid;
        const char *user;
        int seq;
        int enabled;
    };
    // Stored out of order; BOB's and the disabled rule never run.
    for (const Rule &rule : { Rule { "R3", "ALICE-OID", 3, 1 }, Rule { "R1", "ALICE-OID", 1, 1 },
             Rule { "R2", "ALICE-OID", 2, 0 }, Rule { "RB", "BOB-OID", 1, 1 } }) {
        rfm.PRIMEFIELDS();
        r.OID = rule.oid;
        r.USER_OID = rule.user;
        r.SEQ = rt::Dec<11, 0>(rule.seq);
        r.RULES_NAME = rule.oid;
        r.SYSTEM2 = std::uint8_t(rule.enabled);
        ASSERT_TRUE(rfm.insert().ok());
        // Each rule gets two conditions and two actions, one of each switched off. A rule that
        // loads must therefore bring exactly one condition (code 1) and one action (code 7).
        for (const auto &[type, code, stat] : { std::tuple { "C", 1, 1 }, std::tuple { "C", 3, 0 },
                 std::tuple { "A", 7, 1 }, std::tuple { "A", 9, 0 } }) {
            dfm.PRIMEFIELDS();
            d.OID = QString::fromLatin1(rule.oid) + QString::fromLatin1(type) + QString::number(code);
            d.SOID = rule.oid;
            d.REC_TYPE = type;
            d.PRO_TYPE = std::int16_t(code);
            d.STAT = std::int16_t(stat);
            // The rule's own id serves as the search words, so the loaded rows show which rule
            // they came from.
            d.WORDS = rule.oid;
            d.ADDR = "LIST-OID";
            ASSERT_TRUE(dfm.insert().ok());
        }
    }
    abc::FileManager &efm = opened(Access_KM_MEXCL(*ctx));
    for (const char *address : { "spam.example", "junk@example.com" }) {
        efm.PRIMEFIELDS();
        KM_MEXCL_RECORD(*ctx).E_ADDRESS = address;
        ASSERT_TRUE(efm.insert().ok());
    }
    mailreceive::ReceiveRules unit(*ctx, *rules, run);
    unit.load(QStringLiteral("ALICE-OID"));
    QStringList conditions;
    // SEQ has no decimals, so its scaled value is the number itself. R3 keeps 3 although R2 was
    // dropped: the loading does not renumber.
    for (const auto &c : rules->USERCQ)
        conditions << c.WORDS.str() + u':' + c.COND_NAME.str() + u':' + QString::number(qint64(c.SEQ.scaled()));
    EXPECT_EQ(conditions,
        (QStringList { QStringLiteral("R1:The Subject field contains specific words:1"),
            QStringLiteral("R3:The Subject field contains specific words:3") }));
    QStringList actions;
    for (const auto &a : rules->USERAQ)
        actions << a.WORDS.str() + u':' + a.ACT_NAME.str() + u':' + a.ADDR.str();
    EXPECT_EQ(actions,
        (QStringList {
            QStringLiteral("R1:Add to mailing list:LIST-OID"), QStringLiteral("R3:Add to mailing list:LIST-OID") }));
    EXPECT_EQ(rules->EXCLUDELISTQ.size(), 2u);

    // Loading again replaces what was there.
    unit.load(QStringLiteral("BOB-OID"));
    // Just RB's one condition and one action remain; appending to Alice's would give three of
    // each.
    EXPECT_EQ(rules->USERCQ.size(), 1u);
    EXPECT_EQ(rules->USERAQ.size(), 1u);
    // The list is the same for both users, and loading it twice must not double it to four.
    EXPECT_EQ(rules->EXCLUDELISTQ.size(), 2u);
}

TEST_F(Rules, TheExcludeListHoldsSendersByWholeTextOrByAnyPartInAnyCase)
{
    // Entries go straight into memory, without load(). The blank one matters because an empty text
    // is part of any text, so a plain substring test would exclude every sender.
    for (const char *entry : { "spam.example", "Exact Sender", "" })
        rules->EXCLUDELISTQ.push_back({ rt::Text<80>(QString::fromLatin1(entry)) });
    mailreceive::ReceiveRules unit(*ctx, *rules, run);
    const std::vector<std::pair<const char *, bool>> cases = {
        { "x@SPAM.example", true },
        { "\"Spammer\" <offers@spam.EXAMPLE>", true },
        { "Exact Sender", true },
        { "exact sender <e@x.com>", true },
        { "ann@example.com", false }, // a blank entry excludes nobody
        { "", false },
    };
    for (const auto &[sender, excluded] : cases)
        EXPECT_EQ(unit.ISEXCLUDED(QString::fromLatin1(sender)), excluded) << sender;
}

// ---- conditions ----------------------------------------------------------------------------

TEST_F(Rules, EachConditionTestsItsFieldWithTheWordTest)
{
    // Tells the loop which part of the mail the value goes into; the condition code is given
    // separately, so the table shows both.
    enum Field { Subject, To, From, Cc, Text, Html, Size };
    struct Case {
        Field field;
        const char *value; // the field's text, or the size in bytes
        int code;
        const char *words;
        int whole;
        int found;
        bool holds;
    };
    const Case cases[] = {
        // Subject: any case, plain substrings, any or all of the words.
        { Subject, "Your INVOICE", 1, "invoice", 0, 1, true },
        { Subject, "a BIG Deal", 1, "big deal", 1, 1, true },
        { Subject, "Deal, big", 1, "big deal", 1, 1, true },
        { Subject, "only big", 1, "big deal", 1, 1, false },
        { Subject, "bigdealer", 1, "big deal", 1, 1, true },
        { Subject, "only big", 1, "big deal", 0, 1, true },
        // Must not contain: any word (none may occur) and all words (one missing is enough).
        { Subject, "hello", 1, "spam", 0, 0, true },
        { Subject, "SPAM here", 1, "spam", 0, 0, false },
        { Subject, "", 1, "spam", 0, 0, false }, // an empty field never holds
        { Subject, "   ", 1, "spam", 1, 0, false },
        { Subject, "first only", 1, "first second", 1, 0, true },
        { Subject, "first and second", 1, "first second", 1, 0, false },
        // Blanks and control characters separate words; no words at all never hold.
        { Subject, "beta", 1, "alpha\tbeta", 0, 1, true },
        { Subject, "hello", 1, "   ", 0, 1, false },
        { Subject, "hello", 1, "", 0, 0, false },
        // The other header fields.
        { To, "sales@example.com", 2, "SALES", 0, 1, true },
        { To, "office@example.com", 2, "sales", 0, 1, false },
        { From, "Billing <billing@example.com>", 3, "billing", 0, 1, true },
        { From, "ann@example.com", 3, "billing", 0, 1, false },
        { Cc, "boss@example.com", 4, "boss", 0, 1, true },
        { Cc, "", 4, "boss", 0, 0, false },
        // The body: the text part, else the HTML part.
        { Text, "Please call me", 5, "call", 0, 1, true },
        { Html, "<p>Please CALL me</p>", 5, "call", 0, 1, true },
        { Text, "nothing here", 5, "call", 0, 1, false },
        // Size: the exact quotient by 1024 above N; a parameter that is no number never holds.
        { Size, "10241", 6, "10", 0, 1, true },
        { Size, "10240", 6, "10", 0, 1, false },
        { Size, "10241", 6, " 10 ", 0, 1, true },
        { Size, "999999", 6, "ten", 0, 1, false },
        { Size, "999999", 6, "", 0, 1, false },
        { Size, "999999", 6, "99999999999999999", 0, 1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.words);
        // Drops the addresses, subject and body from SetUp; otherwise a condition reading the
        // wrong field could hold by accident.
        mail = {};
        bytes = 100;
        const QString value = QString::fromLatin1(c.value);
        switch (c.field) {
        case Subject:
            mail.subject = value;
            break;
        case To:
            mail.to = value;
            break;
        case From:
            mail.from = value;
            break;
        case Cc:
            mail.cc = value;
            break;
        case Text:
            mail.text = value;
            // The decoy contains the searched word: the case "nothing here" would hold if the HTML
            // were looked at as well.
            mail.html = QStringLiteral("<p>call</p>"); // never read when there is text
            break;
        case Html:
            mail.html = value;
            break;
        case Size:
            // 10241 / 1024 is just above 10 and holds, while 10240 / 1024 is exactly 10 and does
            // not. 999999 bytes is about 976.6, so reading "ten" or a blank parameter as zero
            // would make those cases hold.
            bytes = value.toLongLong();
            break;
        }
        // Rules and stores outlive a case, so they are emptied here; a leftover rule from an
        // earlier line could match and add a store of its own.
        rules->USERCQ.clear();
        rules->USERAQ.clear();
        run.stores.clear();
        condition(1, c.code, QString::fromLatin1(c.words), c.whole, c.found);
        // A move into folder 50 makes the match visible twice: in the outcome and as one store.
        action(1, 1, 50);
        const auto outcome = apply();
        EXPECT_EQ(outcome.matched, c.holds);
        EXPECT_EQ(run.stores, (c.holds ? Stores { { 50, false } } : Stores {}));
    }
}

// Conditions of one rule are joined by "or": the subject holds "invoice" and the sender lacks
// "billing", yet rule 1 matches.
TEST_F(Rules, AnyHoldingConditionMatchesItsRuleAndSwitchedOffOnesAreNotTested)
{
    mail.subject = QStringLiteral("invoice 42");
    mail.from = QStringLiteral("ann@example.com");
    condition(1, 1, QStringLiteral("invoice"));
    condition(1, 3, QStringLiteral("billing"));
    action(1, 1, 10);
    // Rule 2 would match only through a condition that is switched off.
    condition(2, 1, QStringLiteral("invoice"), 0, 1, 0);
    condition(2, 3, QStringLiteral("billing"));
    action(2, 1, 20);
    EXPECT_TRUE(apply().matched);
    EXPECT_EQ(run.stores, (Stores { { 10, false } }));
}

// ---- order and stages ----------------------------------------------------------------------

TEST_F(Rules, MatchingRulesActInSequenceAndRulesSharingOneActAsOne)
{
    mail.subject = QStringLiteral("alpha beta");
    // Rule 1 matches on both conditions, yet acts once; rule 2 does not match; rule 3 matches.
    condition(1, 1, QStringLiteral("alpha"));
    condition(1, 1, QStringLiteral("beta"));
    condition(2, 1, QStringLiteral("gamma"));
    condition(3, 1, QStringLiteral("beta"));
    action(1, 1, 11);
    action(2, 1, 22);
    action(3, 1, 33);
    // Code 2 copies: besides folder 34 it stores the mail into the Inbox with the again flag set,
    // which is the fourth entry expected below. A move (code 1) makes one store.
    action(3, 2, 34);
    // A switched-off action does nothing.
    action(3, 1, 99).STAT = 0;
    EXPECT_TRUE(apply().matched);
    // Trace: 11 from rule 1, nothing from rule 2, then 33, 34 and the Inbox from rule 3. A second
    // 11 would mean that rule 1 acted once per condition.
    EXPECT_EQ(run.stores, (Stores { { 11, false }, { 33, false }, { 34, false }, { kInbox, true } }));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(u'\n').toStdString();
}

TEST_F(Rules, BeforeTheDownloadOnlyServerActionsActAndTheBodyIsUnknown)
{
    mail.subject = QStringLiteral("big file");
    condition(1, 1, QStringLiteral("big"));
    // Codes 3 and 6 are the server actions, delete and skip the download. They are reported
    // through the outcome, and carrying them out is left to the caller.
    action(1, 3);
    action(1, 1, 50);
    action(1, 7, 0, QString(), QStringLiteral("LIST-1"));
    condition(2, 5, QStringLiteral("body"));
    action(2, 6);
    // Set although the stage is before the download, so that rule 2 fails because the stage
    // ignores the body and not because the body is empty.
    mail.text = QStringLiteral("body text");

    auto before = apply(RuleStage::BeforeDownload);
    EXPECT_TRUE(before.matched);
    EXPECT_TRUE(before.deleteOnServer);
    EXPECT_FALSE(before.skipDownload) << "the body condition never holds on the headers";
    EXPECT_TRUE(run.stores.empty());
    EXPECT_EQ(rows(Access_KM_MAILDTL(*ctx)), 0);

    // Counterpart of rule 2: the same skip action under a subject condition does take effect, so
    // the false above came from the condition.
    condition(3, 1, QStringLiteral("file"));
    action(3, 6);
    before = apply(RuleStage::BeforeDownload);
    EXPECT_TRUE(before.skipDownload);

    // After the download the server actions do nothing and the others act.
    const auto after = apply(RuleStage::AfterDownload);
    EXPECT_FALSE(after.deleteOnServer);
    EXPECT_FALSE(after.skipDownload);
    // The earlier calls left no store, and the list action adds none here because the move has
    // already stored the mail. Rule 2 now matches on the body, but its skip has no effect at this
    // stage.
    EXPECT_EQ(run.stores, (Stores { { 50, false } }));
    EXPECT_EQ(rows(Access_KM_MAILDTL(*ctx)), 1);
}

TEST_F(Rules, AMatchedRuleStoresTheMailOnlyThroughItsActions)
{
    mail.subject = QStringLiteral("drop me");
    condition(1, 1, QStringLiteral("drop"));
    action(1, 3);
    action(1, 6);
    // A rule without actions still counts as matched. Together with rule 1, whose server actions
    // are idle after the download, nothing is left that would store the mail.
    condition(2, 1, QStringLiteral("me"));
    EXPECT_TRUE(apply().matched) << "the receive run then stores nothing";
    EXPECT_TRUE(run.stores.empty());

    mail.subject = QStringLiteral("other");
    EXPECT_FALSE(apply().matched) << "the receive run then stores into the Inbox";
    EXPECT_TRUE(run.stores.empty());
}

TEST_F(Rules, MovesAndCopiesStoreEachTimeTheOtherActionsStoreOncePerMail)
{
    mail.subject = QStringLiteral("all");
    condition(1, 1, QStringLiteral("all"));
    action(1, 8, 0, QString(), QStringLiteral("LIST-1"));
    condition(2, 1, QStringLiteral("all"));
    action(2, 9, 0, QStringLiteral("relative"), QString());
    condition(3, 1, QStringLiteral("all"));
    action(3, 2, kInbox); // a copy into the Inbox itself is one store
    action(3, 1, 60);
    apply();
    // The list action stores into the Inbox first; the program action finds the mail stored and
    // adds nothing. The copy then stores again, hence the flag, and the move adds folder 60.
    EXPECT_EQ(run.stores, (Stores { { kInbox, false }, { kInbox, true }, { 60, false } }));
}

// ---- the actions ---------------------------------------------------------------------------

TEST_F(Rules, MailingListActionsFindOrMakeTheSendersContact)
{
    // The contact series stands at 000041; the new contact takes its next id.
    contact("000041", "Earlier", "earlier@example.com");
    // The quoted name becomes the new contact's NAME1 without its quotes, which the lookup below
    // relies on.
    mail.from = QStringLiteral("\"New Person\" <new@example.com>");
    mail.subject = QStringLiteral("join");
    condition(1, 1, QStringLiteral("join"));
    action(1, 7, 0, QString(), QStringLiteral("LIST-1"));
    apply();
    apply(); // a second mail of the sender finds the contact, and the list holds it once
    // The earlier contact plus one: a second new contact would mean that the second mail did not
    // find the first.
    EXPECT_EQ(rows(Access_KM_CONTACT(*ctx)), 2);
    abc::FileManager &contacts = Access_KM_CONTACT(*ctx);
    // Clears what other reads left in the shared buffer, so the key search depends on NAME1 alone.
    contacts.clearBuffer();
    KM_CONTACT_RECORD(*ctx).NAME1 = "New Person";
    ASSERT_TRUE(contacts.fetch("DK_NAME1").ok());
    EXPECT_EQ(KM_CONTACT_RECORD(*ctx).ID_NO.str(), QStringLiteral("000042"));
    const QString contactOid = KM_CONTACT_RECORD(*ctx).OID.str();
    abc::FileManager &addresses = Access_HV_MADDR(*ctx);
    EXPECT_EQ(rows(addresses), 2);
    addresses.clearBuffer();
    HV_MADDR_RECORD(*ctx).SOID = contactOid;
    // Positions on the first component of the key, the contact's id. The check of SOID further
    // down makes sure the row read is really this contact's.
    addresses.setFrom(addresses.info().keyIndex("PK_SOID"), 1);
    ASSERT_TRUE(addresses.next().ok());
    EXPECT_EQ(HV_MADDR_RECORD(*ctx).E_ADDRESS.str(), QStringLiteral("new@example.com"));
    EXPECT_EQ(HV_MADDR_RECORD(*ctx).TYPE1.str(), QStringLiteral("EMAIL1"));
    EXPECT_EQ(HV_MADDR_RECORD(*ctx).SOID.str(), contactOid);
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(u'|').toStdString();
    ASSERT_EQ(rows(Access_KM_MAILDTL(*ctx)), 1);
    ASSERT_TRUE(first(Access_KM_MAILDTL(*ctx)));
    const KM_MAILDTL_Record entry = KM_MAILDTL_RECORD(*ctx);
    EXPECT_EQ(entry.MOID.str(), QStringLiteral("LIST-1"));
    EXPECT_EQ(entry.SOID.str(), contactOid);
    EXPECT_EQ(entry.TYPE1.str(), QStringLiteral("C"));
    // One Inbox store for each of the two calls, both without the again flag, since each call is a
    // mail of its own.
    EXPECT_EQ(run.stores, (Stores { { kInbox, false }, { kInbox, false } }));

    // Removing takes the sender off that list only; an unknown sender changes nothing.
    rules->USERAQ.clear();
    action(1, 8, 0, QString(), QStringLiteral("LIST-2"));
    apply();
    EXPECT_EQ(rows(Access_KM_MAILDTL(*ctx)), 1);
    rules->USERAQ.clear();
    action(1, 8, 0, QString(), QStringLiteral("LIST-1"));
    // Unlike adding, removing must not create a contact for a sender it does not know; the contact
    // count stays at 2.
    mail.from = QStringLiteral("stranger@example.com");
    apply();
    EXPECT_EQ(rows(Access_KM_MAILDTL(*ctx)), 1);
    EXPECT_EQ(rows(Access_KM_CONTACT(*ctx)), 2);
    // Written in another case than the stored address, which must still find the contact.
    mail.from = QStringLiteral("New@Example.com");
    apply();
    EXPECT_EQ(rows(Access_KM_MAILDTL(*ctx)), 0);
}

TEST_F(Rules, RepliesAnswerWithTheTemplateOrSayItIsMissing)
{
    messageTemplate("TPL1", "Thanks", "We got it", "Thank you.");
    mail.subject = QStringLiteral("order");
    // Differs from the From address set in SetUp, so the recipient expected below shows that
    // Reply-To wins and that just the bare address is used.
    mail.replyTo = QStringLiteral("Sales <sales@example.com>");
    condition(1, 1, QStringLiteral("order"));
    action(1, 4, 0, QStringLiteral("Thanks"));
    apply();
    EXPECT_EQ(outgoing(), QStringList { QStringLiteral("sales@example.com|We got it|TW") });
    EXPECT_EQ(run.stores, (Stores { { kInbox, false } }));

    // Bulk mail gets no answer; a missing template is an error line and the mail is still stored.
    mail.precedence = QStringLiteral("bulk");
    apply();
    mail.precedence.clear();
    rules->USERAQ.clear();
    action(1, 4, 0, QStringLiteral("Gone"));
    apply();
    // Still the single answer of the first call: neither the bulk mail nor the missing template
    // sent one.
    EXPECT_EQ(outgoing().size(), 1);
    // The bulk mail is passed over silently; the one error line belongs to the missing template.
    ASSERT_EQ(run.errors.size(), 1);
    EXPECT_EQ(run.errors.at(0),
        QStringLiteral("Auto respond messsage not found.The Subject field contains specific words;Reply with "
                       "message (workgroup)"));
    // One store for each of the three calls, whether the reply was sent, withheld or failed.
    EXPECT_EQ(run.stores.size(), 3u);
}

TEST_F(Rules, ForwardsGoToAContactOrBecomeAJobForAList)
{
    contact("C7", "Carl Client", "carl@example.com");
    const net::ReceivedPart pdf { QStringLiteral("a.pdf"), "PDF", false };
    // 200 bytes against the limit of 100 set in apply().
    const net::ReceivedPart big { QStringLiteral("big.bin"), QByteArray(200, 'x'), false };
    // The last value marks a part embedded in the body, as opposed to an attachment.
    const net::ReceivedPart inline_ { QStringLiteral("logo.png"), "PNG", true };
    files = { { QStringLiteral("a.pdf"), QStringLiteral("a.pdf"), &pdf },
        { QStringLiteral("big.bin"), QStringLiteral("big.bin"), &big },
        { QStringLiteral("logo.png"), QStringLiteral("logo.png"), &inline_ } };
    mail.subject = QStringLiteral("fwd this");
    condition(1, 1, QStringLiteral("fwd"));
    // Folder 1 selects a contact, so the forward is written to the Outbox at once, keeping the
    // subject as it is.
    action(1, 5, 1).OID1 = "C7";
    apply();
    // The attachment above the size limit and the embedded picture stay behind.
    EXPECT_EQ(outgoing(), QStringList { QStringLiteral("Carl Client <carl@example.com>|fwd this|AT") });
    ASSERT_TRUE(first(Access_KM_RECMAIL(*ctx)));
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).MAIL_FROM.str(), QStringLiteral("Office<office@example.com>"));

    rules->USERAQ.clear();
    // Folder 0 selects a list: no mail is written now. A template is made from the received mail
    // and a job is queued that refers to both.
    action(1, 5, 0).OID1 = "LIST-9";
    apply();
    ASSERT_EQ(rows(Access_KM_MSCH(*ctx)), 1);
    ASSERT_TRUE(first(Access_KM_MSCH(*ctx)));
    const KM_MSCH_Record job = KM_MSCH_RECORD(*ctx);
    EXPECT_EQ(job.SCH_TYPE.str(), QStringLiteral("B02"));
    EXPECT_EQ(job.OCCURS.str(), QStringLiteral("Q"));
    EXPECT_EQ(job.OID1.str(), QStringLiteral("LIST-9"));
    EXPECT_EQ(job.OID3.str(), QStringLiteral("MAIL-OID"));
    // The forward to the contact made no template, so the one row here belongs to the job.
    ASSERT_EQ(rows(Access_KM_MSG(*ctx)), 1);
    ASSERT_TRUE(first(Access_KM_MSG(*ctx)));
    const KM_MSG_Record tpl = KM_MSG_RECORD(*ctx);
    EXPECT_EQ(job.OID2.str(), tpl.OID.str());
    EXPECT_EQ(job.DESC1.str(), tpl.MSG_NAME.str());
    EXPECT_EQ(tpl.SRC_MODULE.str(), QStringLiteral("MCF"));
    // The prefix appears just on this path; the direct forward above kept "fwd this".
    EXPECT_EQ(tpl.SUBJ.str(), QStringLiteral("Fwd:fwd this"));
    EXPECT_EQ(tpl.BODY_TEXT.str(), QStringLiteral("Body text."));
    // Both attachments are copied for the job under names that hold the template's id.
    abc::FileManager &dfm = opened(Access_KM_MSGDTL(*ctx));
    dfm.set(dfm.info().keyIndex("PK_OID"));
    QStringList copies;
    while (dfm.next().ok()) {
        const QString path = KM_MSGDTL_RECORD(*ctx).FILE_ATTACH.str();
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        copies << QFileInfo(path).fileName();
    }
    copies.sort();
    // The template's id goes between base name and extension, which keeps copies of equally named
    // files apart. big.bin is included although the size limit kept it out of the direct forward;
    // the embedded picture is absent on both paths.
    EXPECT_EQ(copies,
        (QStringList { QStringLiteral("a") + tpl.OID.str() + QStringLiteral(".pdf"),
            QStringLiteral("big") + tpl.OID.str() + QStringLiteral(".bin") }));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(u'\n').toStdString();
    EXPECT_EQ(run.stores, (Stores { { kInbox, false }, { kInbox, false } }));
}

TEST_F(Rules, RedirectsSendATemplateToAContactOrQueueAJobForAList)
{
    contact("C7", "Carl Client", "carl@example.com");
    messageTemplate("TPL1", "Moved", "We moved", "New address.");
    mail.subject = QStringLiteral("redirect");
    condition(1, 1, QStringLiteral("redirect"));
    // By the template's name, else by its OID.
    CMSGRULEOBJ::Action &byName = action(1, 10, 1, QString(), QStringLiteral("Moved"));
    byName.OID1 = "C7";
    // An OID that matches nothing: the redirect can succeed just by finding the name first.
    byName.OID2 = "NO-SUCH";
    CMSGRULEOBJ::Action &byOid = action(1, 10, 1, QString(), QStringLiteral("Renamed"));
    byOid.OID1 = "C7";
    // Here the name matches nothing, so the OID has to lead to the same template. Both actions
    // therefore give identical mails.
    byOid.OID2 = "TPL1";
    apply();
    EXPECT_EQ(outgoing(),
        (QStringList { QStringLiteral("Carl Client <carl@example.com>|We moved|TW"),
            QStringLiteral("Carl Client <carl@example.com>|We moved|TW") }));

    rules->USERAQ.clear();
    CMSGRULEOBJ::Action &toList = action(1, 10, 0);
    toList.OID1 = "LIST-9";
    toList.OID2 = "TPL1";
    apply();
    ASSERT_EQ(rows(Access_KM_MSCH(*ctx)), 1);
    ASSERT_TRUE(first(Access_KM_MSCH(*ctx)));
    const KM_MSCH_Record job = KM_MSCH_RECORD(*ctx);
    // Redirect jobs are B01 where forward jobs are B02. OID2 points at the existing template, as
    // no new one is needed.
    EXPECT_EQ(job.SCH_TYPE.str(), QStringLiteral("B01"));
    EXPECT_EQ(job.OID1.str(), QStringLiteral("LIST-9"));
    EXPECT_EQ(job.OID2.str(), QStringLiteral("TPL1"));
    EXPECT_EQ(job.OID3.str(), QStringLiteral("MAIL-OID"));
    // Just the start is compared; the rest of the description is left open.
    EXPECT_TRUE(job.DESC1.str().startsWith(QStringLiteral("Redirect Message "))) << job.DESC1.str().toStdString();
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(u'\n').toStdString();
}

// A target that is gone is an error line naming the rule; the mail is stored all the same.
TEST_F(Rules, AMissingTargetIsReportedAndTheMailIsStillStored)
{
    // Has an address row with an empty address, which is reported differently from a contact that
    // does not exist.
    contact("C8", "No Address", "");
    mail.subject = QStringLiteral("x");
    condition(1, 1, QStringLiteral("x"));
    struct Case {
        int code;
        std::int32_t folder;
        const char *oid1;
        const char *addr;
        // Compared as the start of the line, so some cases leave out the part that names the rule.
        const char *error;
    };
    const Case cases[] = {
        { 5, 1, "NO-CONTACT", "",
            "Unable to retrieve email address for forward message rule. The Subject field contains specific "
            "words;Forward message (workgroup)" },
        { 5, 1, "C8", "", "No email address for forward message rule. " },
        { 10, 1, "NO-CONTACT", "", "Unable to retrieve email address for forward message rule. " },
        { 10, 1, "C7", "No such template",
            "No redirect messsage not found.The Subject field contains specific words;Redirect message" },
    };
    // A usable target: in the last case the contact is found, so the error can come from the
    // missing template alone.
    contact("C7", "Carl Client", "carl@example.com");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        rules->USERAQ.clear();
        run.errors.clear();
        run.stores.clear();
        CMSGRULEOBJ::Action &a = action(1, c.code, c.folder, QString(), QString::fromLatin1(c.addr));
        a.OID1 = c.oid1;
        apply();
        // Stops the test unless there is exactly one line, as at(0) below needs it.
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors.at(0).startsWith(QString::fromLatin1(c.error))) << run.errors.at(0).toStdString();
        EXPECT_EQ(run.stores, (Stores { { kInbox, false } }));
    }
    EXPECT_TRUE(outgoing().isEmpty());

    // A job that cannot be written.
    rows(Access_KM_MSCH(*ctx));
    // From here on, writes to the job table fail, which takes both list actions down their error
    // path.
    failWrites("km_msch");
    rules->USERAQ.clear();
    run.errors.clear();
    action(1, 10, 0).OID1 = "LIST-9";
    action(1, 5, 0).OID1 = "LIST-9";
    apply();
    // The lines follow the order of the actions, redirect before forward. The first failure does
    // not keep the second action from running.
    ASSERT_EQ(run.errors.size(), 2);
    EXPECT_TRUE(run.errors.at(0).startsWith(QStringLiteral("Unable to create automated job for redirect message "
                                                           "rule. The Subject field contains specific words; Redirect "
                                                           "message; ")))
        << run.errors.at(0).toStdString();
    EXPECT_TRUE(run.errors.at(1).startsWith(
        QStringLiteral("Unable to create automated job for forward message rule.The Subject field contains")))
        << run.errors.at(1).toStdString();
    EXPECT_EQ(rows(Access_KM_MSG(*ctx)), 0) << "the forward's template goes with its job";
}

TEST_F(Rules, AnExternalProgramRunsByItsPathWithItsOwnArguments)
{
    // Blank, semicolon and "$(id)" would all be split or interpreted by a shell. A file of exactly
    // this name can appear just when the program is started directly with one argument.
    const QString marker = install() + QStringLiteral("a;b $(id)");
    mail.subject = QStringLiteral("run");
    condition(1, 1, QStringLiteral("run"));
    // The quotes keep the blank from cutting the name into two arguments and do not become part of
    // it.
    action(1, 9, 0, QStringLiteral("/usr/bin/touch"), u'"' + marker + u'"');
    // A bare name without a path is refused, even though the same program was started by its full
    // path just before.
    action(1, 9, 0, QStringLiteral("touch"), QStringLiteral("x"));
    apply();
    // The program runs on its own while the test goes on, so the file may show up late. 100 rounds
    // of 20 ms wait for at most about two seconds.
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(marker)) << "one argument, taken literally";
    ASSERT_EQ(run.errors.size(), 1);
    EXPECT_TRUE(run.errors.at(0).endsWith(QStringLiteral("the program could not be started: touch")))
        << run.errors.at(0).toStdString();
    // Two program actions, one of them failing, still store the mail just once.
    EXPECT_EQ(run.stores, (Stores { { kInbox, false } }));
}

} // namespace
