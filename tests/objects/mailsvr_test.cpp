/*
 * Tests the loading of mail accounts into MAILSVRQ, the opening of their sealed passwords, and the
 * loading of exclude-list addresses. A test inserts rows through the record layer, loads them by
 * mode or list id, then compares the queue in memory with what went in. Some tests read or change
 * the database by plain SQL as well, to see what is really stored. ExcludeLists builds on
 * MailAccounts, so its table paths are set before the lists are opened. The sealing key outlives a
 * fixture, so tests that swap it rely on TearDown to put it back.
 */
#include "data/dictionary/tables/km_mexd.h"
#include "data/dictionary/tables/km_mexh.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/mailsvr.h"
#include "platform/rt/sealed.h"
#include "tests/support/crmfixture.h"

#include <sys/stat.h>

namespace
{

using namespace kmdata;

// The three values differ and none is part of another, so a password taken from the wrong account
// or column fails the comparison, and a search of the raw file bytes finds exactly the one asked
// for.
const QString kAlicePop = QStringLiteral("alice-Pop3-Secret");
const QString kAliceSmtp = QStringLiteral("alice-Smtp-Secret");
const QString kBobSmtp = QStringLiteral("bob-Smtp-Secret");

// The tests take ALICE as the signed-in user; rows whose creator is BOB stand for another user's
// accounts.
class MailAccounts : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CMAILSVROBJ> servers;

    void SetUp() override
    {
        // The base set-up has to come first, because ctx is dereferenced further down.
        CrmTest::SetUp();
        GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
        GV3_FP_KM_MEXH = data() + QStringLiteral("km_mexh.tps");
        GV3_FP_KM_MEXD = data() + QStringLiteral("km_mexd.tps");
        // The default account is known by its name. Several accounts may bear that name, which is
        // why the tests below also check whose account was picked.
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        servers = std::make_unique<CMAILSVROBJ>(*ctx);
        ASSERT_EQ(servers->INIT(GV_CSYSTEM), 0);
    }
    void TearDown() override
    {
        // The object was built on *ctx, so it goes before the base class tears down.
        servers.reset();
        // A test may have left a foreign key or none at all in use; the next one must find the
        // installation's own key again.
        ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
        CrmTest::TearDown();
    }

    // Adds one account row. The creator goes into UPDATE_BY, by which the tests tell whose account
    // it is, and with a suffix into USER_OID: "ALICE" gives "ALICE-OID". A stat of "I" puts the
    // account in the mode 0 list, an empty one keeps it out. A failed ASSERT here leaves this
    // helper but not the calling test, which runs on with the failure recorded.
    void account(const char *name, const char *creator, const char *stat, const QString &smtp = QString(),
        const QString &pop = QString())
    {
        abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
        KM_WSVR_Record &r = KM_WSVR_RECORD(*ctx);
        // Priming comes before the assignments, since it works on the same record buffer that
        // insert() then writes.
        fm.PRIMEFIELDS();
        r.ACC_NAME = name;
        r.UPDATE_BY = creator;
        r.USER_OID = QString::fromLatin1(creator) + QStringLiteral("-OID");
        r.STAT = stat;
        // The value that the mode test expects to see loaded as IncomingSaveTo::Personal.
        r.SYSTEM2 = 2;
        // Callers that give no password pass an empty string, and seal() must report success for
        // that too.
        ASSERT_TRUE(r.SMTP_PASSWORD.seal(smtp));
        ASSERT_TRUE(r.POP3_PASSWORD.seal(pop));
        ASSERT_TRUE(fm.insert().ok());
    }
    // The rows go in out of name order, so a list in insertion order fails the mode test. Two
    // accounts share the name Office, so telling them apart takes the creator as well.
    void standardAccounts()
    {
        account("Office", "ALICE", "I", kAliceSmtp, kAlicePop);
        account("Home", "ALICE", "", QStringLiteral("home-pw"));
        account("Office", "BOB", "I", kBobSmtp);
        account("Archive", "BOB", "I");
    }
    // "name/creator" of each entry, in list order.
    QStringList listed() const
    {
        QStringList out;
        for (const auto &e : servers->MAILSVRQ)
            out << e.REC.ACC_NAME.str() + u'/' + e.REC.UPDATE_BY.str();
        return out;
    }
    // The stored SMTP password of the only account, read past the record layer.
    QString storedSmtpPassword() const
    {
        return testsupport::rawValue(data(), QStringLiteral("SELECT SMTP_PASSWORD FROM km_wsvr"));
    }
    // Reads the write-ahead log along with the database, because recent commits can stand in the
    // log alone until a checkpoint. A file that cannot be opened, such as a log that does not
    // exist, adds nothing.
    QByteArray databaseBytes() const
    {
        QByteArray all;
        for (const char *f : { "kestrova.db", "kestrova.db-wal" }) {
            QFile file(data() + QLatin1String(f));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

// All modes run on one object over the same four rows, so the exact comparison also shows that a
// load replaces the previous list. Mode 0 leaves out Home, whose STAT is empty, and mode 7 brings
// it in; modes 1 to 3 give just Alice's Office.
TEST_F(MailAccounts, TheModesChooseTheAccountsInNameOrder)
{
    standardAccounts();
    struct Case {
        int mode;
        QStringList expected;
    };
    const Case cases[] = {
        { 0, { "Archive/BOB", "Office/ALICE", "Office/BOB" } },
        { 1, { "Office/ALICE" } },
        { 2, { "Office/ALICE" } },
        { 3, { "Office/ALICE" } },
        { 7, { "Archive/BOB", "Home/ALICE", "Office/ALICE", "Office/BOB" } },
    };
    for (const Case &c : cases) {
        servers->LOADSERVERS(std::int16_t(c.mode));
        EXPECT_EQ(listed(), c.expected) << "mode " << c.mode;
    }
    // The last case left the mode 7 list, where index 1 is Home/ALICE. After this reload index 1
    // is Office/ALICE.
    servers->LOADSERVERS(0);
    EXPECT_EQ(servers->MAILSVRQ[1].INCOMINGEMAILSAVEMODE, IncomingSaveTo::Personal) << "stored 2: personal inbox";
}

// Lists of every user's accounts carry no other user's secrets; the user's own open only through
// password().
TEST_F(MailAccounts, OnlyTheUsersOwnPasswordsAreLoaded)
{
    standardAccounts();
    servers->LOADSERVERS(7);
    QString clear;
    for (const auto &e : servers->MAILSVRQ) {
        const bool mine = e.REC.UPDATE_BY == "ALICE";
        EXPECT_EQ(servers->ownAccount(e), mine);
        if (!mine) {
            // Bob's Office row does have a stored password, so a blank here means that the load
            // took it out of the entry.
            EXPECT_TRUE(e.REC.SMTP_PASSWORD.isBlank());
            EXPECT_EQ(servers->password(e, CMAILSVROBJ::Secret::Smtp, clear), CMAILSVROBJ::PasswordState::None);
            EXPECT_TRUE(clear.isEmpty());
        }
    }
    // In the mode 7 order index 0 is Archive/BOB, 1 is Home/ALICE and 2 is Office/ALICE; the
    // ASSERT guards that count.
    const auto &office = servers->MAILSVRQ[2];
    ASSERT_EQ(office.REC.ACC_NAME.str() + office.REC.UPDATE_BY.str(), QStringLiteral("OfficeALICE"));
    // The entry itself carries the sealed form; the clear text comes out through password().
    EXPECT_NE(office.REC.SMTP_PASSWORD.sealedForm(), kAliceSmtp);
    EXPECT_EQ(servers->password(office, CMAILSVROBJ::Secret::Smtp, clear), CMAILSVROBJ::PasswordState::Open);
    EXPECT_EQ(clear, kAliceSmtp);
    EXPECT_EQ(servers->password(office, CMAILSVROBJ::Secret::Pop3, clear), CMAILSVROBJ::PasswordState::Open);
    EXPECT_EQ(clear, kAlicePop);
    // account() sets no news password, and a blank field must give None rather than Open with an
    // empty text.
    EXPECT_EQ(servers->password(office, CMAILSVROBJ::Secret::News, clear), CMAILSVROBJ::PasswordState::None);

    // The data file never holds them in the clear, and the key beside it is its owner's only.
    const QByteArray bytes = databaseBytes();
    for (const QString &secret : { kAlicePop, kAliceSmtp, kBobSmtp, QStringLiteral("home-pw") })
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();
    struct stat st {
    };
    // The mask drops the file-type bits, so a regular file with mode 0100600 compares as 0600:
    // read and write for the owner, nothing for group or others.
    ASSERT_EQ(::stat(QFile::encodeName(install() + QStringLiteral("kestrova.key")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A password sealed under another key (or with no key) reads as none to be entered again.
TEST_F(MailAccounts, AChangedKeyGivesNoPassword)
{
    // Sealed under the installation's key, before the swap below.
    account("Office", "ALICE", "I", kAliceSmtp);
    QTemporaryDir otherInstall;
    // The temporary directory holds no key file yet, and the call must still succeed.
    ASSERT_TRUE(rt::useSealingKey(otherInstall.filePath(QStringLiteral("kestrova.key"))));
    servers->LOADSERVERS(2);
    ASSERT_EQ(servers->MAILSVRQ.size(), 1u);
    // A non-empty start value shows that password() clears its output when it cannot open the
    // password.
    QString clear = QStringLiteral("stale");
    EXPECT_EQ(servers->password(servers->MAILSVRQ[0], CMAILSVROBJ::Secret::Smtp, clear),
        CMAILSVROBJ::PasswordState::Unreadable);
    EXPECT_TRUE(clear.isEmpty());
    rt::dropSealingKey();
    EXPECT_EQ(servers->password(servers->MAILSVRQ[0], CMAILSVROBJ::Secret::Smtp, clear),
        CMAILSVROBJ::PasswordState::Unreadable);
    // Neither failure may raise a message box; the returned state is all the caller gets.
    EXPECT_EQ(messages.count(), 0);
}

// A password that older data holds in the clear is taken, and the next save of the row seals it.
TEST_F(MailAccounts, AClearPasswordOfOlderDataIsSealedAtTheNextSave)
{
    account("Office", "ALICE", "I");
    sql(data(), "UPDATE km_wsvr SET SMTP_PASSWORD = 'older-clear-pw'");
    // Moves the clear text from the log into the main database file and empties the log. Without
    // this step the final byte search would not show that the row's place in the main file was
    // overwritten.
    sql(data(), "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(storedSmtpPassword(), QStringLiteral("older-clear-pw"));
    servers->LOADSERVERS(2);
    ASSERT_EQ(servers->MAILSVRQ.size(), 1u);
    QString clear;
    EXPECT_EQ(
        servers->password(servers->MAILSVRQ[0], CMAILSVROBJ::Secret::Smtp, clear), CMAILSVROBJ::PasswordState::Open);
    EXPECT_EQ(clear, QStringLiteral("older-clear-pw"));

    abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
    fm.set(fm.info().keyIndex("PK_OID"));
    // next() brings the row into the buffer and update() writes it back with no field changed, so
    // the sealing must come from the save itself.
    ASSERT_TRUE(fm.next().ok());
    ASSERT_TRUE(fm.update().ok());
    EXPECT_TRUE(storedSmtpPassword().startsWith(QLatin1String("$sb1$")));
    // The row's old bytes are not left behind in the file's free space either.
    sql(data(), "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_FALSE(databaseBytes().contains("older-clear-pw"));
}

// HASDEFAULT looks at the loaded list, not at the table, so each change of rows is followed by a
// load. An argument of 1 lets it show a message, 0 keeps it silent. An empty list and a list
// without the user's own default give different texts.
TEST_F(MailAccounts, TheDefaultAccountMustBeTheUsersOwn)
{
    servers->LOADSERVERS(0);
    EXPECT_EQ(servers->HASDEFAULT(1), 0);
    EXPECT_EQ(messages.last().text, QStringLiteral("No mail server setting or default mail server."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));

    // Bob's account bears the name of Alice's default.
    account("Office", "BOB", "I");
    servers->LOADSERVERS(0);
    ASSERT_EQ(servers->MAILSVRQ.size(), 1u);
    EXPECT_EQ(servers->HASDEFAULT(1), 0);
    EXPECT_EQ(messages.last().text, QStringLiteral("No default mail server selected"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    messages.clear();
    EXPECT_EQ(servers->HASDEFAULT(0), 0);
    servers->LOADSERVERS(2);
    EXPECT_EQ(servers->HASDEFAULT(0), 0);
    EXPECT_EQ(messages.count(), 0);

    account("Office", "ALICE", "");
    servers->LOADSERVERS(0); // Alice's does not check for mail: not in this list
    EXPECT_EQ(servers->HASDEFAULT(0), 0);
    // Mode 2 lists the default account even with an empty STAT, so the row that mode 0 left out
    // now counts.
    servers->LOADSERVERS(2);
    EXPECT_EQ(servers->HASDEFAULT(1), 1);
    EXPECT_EQ(messages.count(), 0);
}

// Codes and names must convert both ways, and anything else falls back to "Undefined" or "U". The
// match is on the whole text and on case: "d" and "days" fail, and so do a name given as a code
// and a code given as a name.
TEST(MailIntervals, CodesAndNamesAreExact)
{
    const std::pair<const char *, const char *> units[] = {
        { "S", "Seconds" },
        { "M", "Minutes" },
        { "H", "Hours" },
        { "D", "Days" },
        { "W", "Weeks" },
        { "N", "NoAutoCheck" },
    };
    for (const auto &[code, name] : units) {
        EXPECT_EQ(CMAILSVROBJ::INTERVALTEXT(QString::fromLatin1(code)), QString::fromLatin1(name));
        EXPECT_EQ(CMAILSVROBJ::INTERVALCODE(QString::fromLatin1(name)), QString::fromLatin1(code));
    }
    for (const char *code : { "d", "X", "", "Days" })
        EXPECT_EQ(CMAILSVROBJ::INTERVALTEXT(QString::fromLatin1(code)), QStringLiteral("Undefined")) << code;
    for (const char *name : { "days", "Undefined", "", "D" })
        EXPECT_EQ(CMAILSVROBJ::INTERVALCODE(QString::fromLatin1(name)), QStringLiteral("U")) << name;
}

// Records the calls of a load in order instead of showing a window, and answers each cancel query
// with the current value of cancel.
class Progress : public kmcrm::MailLogProgress
{
public:
    QStringList seen;
    bool cancel = false;
    void open(const QString &title) override { seen << QStringLiteral("open ") + title; }
    void setText(const QString &text) override { seen << text; }
    bool cancelPressed() override { return cancel; }
    void close() override { seen << QStringLiteral("close"); }
};

// Adds rows to exclude lists; the inherited set-up has already set the path of their table.
class ExcludeLists : public MailAccounts
{
protected:
    void address(const char *list, const QString &address)
    {
        abc::FileManager &fm = opened(Access_KM_MEXD(*ctx));
        KM_MEXD_Record &r = KM_MEXD_RECORD(*ctx);
        fm.PRIMEFIELDS();
        r.SOID = list;
        r.E_ADDRESS = address;
        ASSERT_TRUE(fm.insert().ok());
    }
};

TEST_F(ExcludeLists, AddressesComeInAddressOrder)
{
    for (const char *a : { "zed@example.com", "Amy@example.com", "bob@example.com" })
        address("LIST-1", QString::fromLatin1(a));
    // Both foreign addresses would sort ahead of the expected ones if they slipped in. "LIST" is
    // also the beginning of "LIST-1", so a match on part of the id would show.
    address("LIST-2", QStringLiteral("aaron@example.com"));
    address("LIST", QStringLiteral("abe@example.com"));
    CEXCLUDELISTOBJ list(*ctx);
    ASSERT_EQ(list.INIT(GV_CSYSTEM), 0);
    Progress window;
    EXPECT_TRUE(list.LOADADDRESSES(QStringLiteral("LIST-1"), &window));
    QStringList got;
    for (const auto &a : list.EXDLISTQ) {
        got << a.PE_ADDRESS.str();
        EXPECT_FALSE(a.OID.isBlank());
    }
    EXPECT_EQ(got, (QStringList { "Amy@example.com", "bob@example.com", "zed@example.com" }));
    EXPECT_EQ(window.seen,
        (QStringList { "open Creating exlude list", "Process: 1 Amy@example.com", "Process: 2 bob@example.com",
            "Process: 3 zed@example.com", "close" }));

    window.seen.clear();
    // An unknown list is no failure: the load returns true, drops the three addresses of the
    // previous load, and still opens and closes the window.
    EXPECT_TRUE(list.LOADADDRESSES(QStringLiteral("NO-SUCH-LIST"), &window));
    EXPECT_TRUE(list.EXDLISTQ.empty());
    EXPECT_EQ(window.seen, (QStringList { "open Creating exlude list", "close" }));
}

// A cancelled load leaves no part of the list to filter with.
TEST_F(ExcludeLists, ACancelledLoadLeavesTheListEmpty)
{
    // The number is padded to three digits, so i = 7 gives user007 and address order equals the
    // order of i.
    for (int i = 0; i < 120; ++i)
        address("LIST-1", QStringLiteral("user%1@example.com").arg(i, 3, 10, QLatin1Char('0')));
    CEXCLUDELISTOBJ list(*ctx);
    ASSERT_EQ(list.INIT(GV_CSYSTEM), 0);
    Progress window;
    // The window says yes from the first query on. Whatever has been read by then must be dropped,
    // and the window must still be closed.
    window.cancel = true;
    EXPECT_FALSE(list.LOADADDRESSES(QStringLiteral("LIST-1"), &window));
    EXPECT_TRUE(list.EXDLISTQ.empty());
    EXPECT_EQ(window.seen.last(), QStringLiteral("close"));
    window.cancel = false;
    // The same object must load in full afterwards: a cancel leaves nothing behind that stops or
    // doubles a later load.
    EXPECT_TRUE(list.LOADADDRESSES(QStringLiteral("LIST-1"), &window));
    EXPECT_EQ(list.EXDLISTQ.size(), 120u);
}

} // namespace
