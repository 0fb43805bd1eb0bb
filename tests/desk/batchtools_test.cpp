// The desk's batch tools: the two purges, the product export, leading zeros on ids and the
// sales-area reassignment, as walks and as the windows the dispatcher starts.

#include "deskfixture.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/userlog.h"
#include "data/excel.h"
#include "desk/batchtools.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/ui/process.h"
#include "sys/overwrite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

// Runs a Python script with arguments and gives what it printed.
QByteArray python(const QString &script, const QStringList &args)
{
    // The script goes in through -c, so its own arguments begin at sys.argv[1].
    QProcess p;
    // The system's python, where the Debian packages put openpyxl.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral("-c"), script } + args);
    // The limit of one minute keeps a hung script from blocking the run, and a failed script's
    // error output becomes the test's message.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QJsonArray pythonJson(const QString &script, const QStringList &args)
{
    // Output that is not a JSON array gives an empty array, so callers check the size before they
    // look at rows.
    return QJsonDocument::fromJson(python(script, args)).array();
}

// Runs a walk to its end as the process window would.
template <class Walk> void runToEnd(Walk &walk)
{
    // The progress is never cancelled here, so the loop ends only when step returns false, be it
    // at the last record or after a failure.
    ui::Progress progress;
    while (walk.step(progress)) { }
}

// A device that takes `lines` writes and then fails, as a full disk would.
class FailingDevice : public QBuffer
{
public:
    explicit FailingDevice(int lines)
        : m_lines(lines)
    {
    }

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        // Counts calls of writeData, which equals lines only while the writer sends each line in
        // one call. With 2, the calls see 2, 1 and 0: two pass, the third fails, and so does each
        // call after it.
        if (m_lines-- <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        return QBuffer::writeData(data, len);
    }

private:
    int m_lines;
};

// Fixture for the walks and their windows. The add helpers write through ctx, while the readers
// logRows, ids and linkOf each open a context of their own, so they report what is stored and not
// what a walk left in the buffers or file positions of ctx.
class BatchTools : public DeskTest
{
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        GV_CSYSTEM.FM.DT = "@d10-"; // yyyy-mm-dd: unambiguous in the files read back
    }

    void TearDown() override
    {
        // The user type is global, so the administrator set by beAdministrator must not carry over
        // into the next test.
        GV_CSYSTEM.UP.USER_TYPE = 101;
        DeskTest::TearDown();
    }

    void addLog(rt::Date date, rt::Time time, const QString &user, const QString &desc, const QString &memo = {})
    {
        abc::FileManager &log = kmdata::Access_USERLOG(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(log).ok());
        auto &rec = log.rec<kmdata::USERLOG_Record>();
        log.clearBuffer();
        rec.USERID = user;
        rec.AUDDATE = date;
        rec.AUDTIME = time;
        rec.FUNCDESC = desc;
        rec.MEMO1 = memo;
        // Every row of a test gets its own SEQ, also when date, time and user are the same.
        rec.SEQ = std::int16_t(++m_seq);
        ASSERT_TRUE(log.insert().ok());
    }

    // The user log as "date time user desc", in date order.
    QStringList logRows()
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &log = kmdata::Access_USERLOG(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(log).ok());
        auto &rec = log.rec<kmdata::USERLOG_Record>();
        QStringList out;
        // Setting the key places the walk before the first row in date order. Each entry holds the
        // date and the description, as in "2026-03-10 Kept".
        log.set(log.info().keyIndex("DATE_KEY"));
        while (log.next().ok())
            out << QStringLiteral("%1 %2").arg(rt::FORMAT(rec.AUDDATE, QStringLiteral("@d10-")), rec.FUNCDESC.str());
        return out;
    }

    // The type is also used as the comment, or "untyped" when it is empty, so that a test can tell
    // from the subjects which activities are left.
    QString addActivityOf(rt::Date date, const QString &type, const QString &module = QStringLiteral("MCR"),
        const QString &user = QStringLiteral("ANNA"))
    {
        Activity a;
        a.date = date;
        a.time = rt::makeTime(9, 0) + 1;
        a.module = module;
        a.user = user;
        a.comments = type.isEmpty() ? QStringLiteral("untyped") : type;
        const QString oid = addActivity(a);
        abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
        auto &act = acts.rec<kmdata::KM_ACT_Record>();
        // The activity is stored without its type first; it is fetched again by OID so that the
        // update changes only that field.
        acts.clearBuffer();
        act.OID = oid;
        EXPECT_TRUE(acts.fetch("PK_OID").ok());
        act.ACTIVITY_TYPE = type;
        EXPECT_TRUE(acts.update().ok());
        return oid;
    }

    // A company keeps its id in ACC_CODE and its user in SALES_PERSON. PRIMEFIELDS runs before the
    // assignments, so that the values given here are the ones stored.
    QString addCompany(const QString &name, const QString &id, const QString &area = {}, const QString &person = {})
    {
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
        auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
        companies.PRIMEFIELDS();
        kmb.OID = GV_CSYSTEM.GETOID(2);
        kmb.COMPANY_NAME = name;
        kmb.ACC_CODE = id;
        kmb.AREA = area;
        kmb.SALES_PERSON = person;
        EXPECT_TRUE(companies.insert().ok());
        return kmb.OID.str();
    }

    // A contact keeps the same facts under other names: the id in ID_NO, the sales area in SYSTEM3
    // and the user in ASSIGN_TO.
    QString addContactWith(const QString &name, const QString &id, const QString &area = {}, const QString &user = {})
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        contacts.PRIMEFIELDS();
        kmc.OID = GV_CSYSTEM.GETOID(2);
        kmc.NAME1 = name;
        kmc.ID_NO = id;
        kmc.SYSTEM3 = area;
        kmc.ASSIGN_TO = user;
        EXPECT_TRUE(contacts.insert().ok());
        return kmc.OID.str();
    }

    // A link of a CRM id to an accounting account that names the id back in SYSTEM8.
    void addLink(std::int16_t type, const QString &id, const QString &account)
    {
        // Type 1 links a contact and type 2 a company, so one id can occur under both. The account
        // itself is created here too, and a test need not add it.
        abc::FileManager &links = kmdata::Access_KM_LKCOM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
        auto &lk = links.rec<kmdata::KM_LKCOM_Record>();
        links.clearBuffer();
        lk.OID = GV_CSYSTEM.GETOID(2);
        lk.ID = id;
        lk.TYPE1 = type;
        lk.ACC_CODE = account;
        ASSERT_TRUE(links.insert().ok());
        addAccount(account, account + QStringLiteral(" Ltd"), id);
    }

    void addAccount(const QString &code, const QString &name, const QString &system8 = {})
    {
        abc::FileManager &accounts = kmdata::Access_COMPANY(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
        auto &com = accounts.rec<kmdata::COMPANY_Record>();
        accounts.PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = name;
        com.SYSTEM8 = system8;
        ASSERT_TRUE(accounts.insert().ok());
    }

    // Per record in name order: "id" for contacts, "id" for companies.
    QStringList ids(desk::IdTable table)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &rows
            = table == desk::IdTable::Company ? kmdata::Access_KM_COMPANY(db) : kmdata::Access_KM_CONTACT(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(rows).ok());
        // The order is by name, not by id, so an expected list keeps its order when the ids
        // change.
        rows.set(rows.info().keyIndex(table == desk::IdTable::Company ? "DK_COMPANY_NAME" : "DK_NAME1"));
        QStringList out;
        while (rows.next().ok())
            out << (table == desk::IdTable::Company ? rows.rec<kmdata::KM_COMPANY_Record>().ACC_CODE.str()
                                                    : rows.rec<kmdata::KM_CONTACT_Record>().ID_NO.str());
        return out;
    }

    // "link id -> account SYSTEM8" for the link of `account`.
    QString linkOf(const QString &account)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &links = kmdata::Access_KM_LKCOM(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
        // The link is looked up by its account, because its id is the very value the walks
        // rewrite.
        links.clearBuffer();
        links.rec<kmdata::KM_LKCOM_Record>().ACC_CODE = account;
        // A missing link becomes a text of its own, so the comparison in the test fails with a
        // readable value.
        if (!links.fetch("PK_ACC_CODE").ok())
            return QStringLiteral("no link");
        abc::FileManager &accounts = kmdata::Access_COMPANY(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
        accounts.clearBuffer();
        accounts.rec<kmdata::COMPANY_Record>().ACC_CODE = account;
        EXPECT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
        return links.rec<kmdata::KM_LKCOM_Record>().ID.str() + QStringLiteral(" -> ")
            + accounts.rec<kmdata::COMPANY_Record>().SYSTEM8.str();
    }

    void beAdministrator() { GV_CSYSTEM.UP.USER_TYPE = 1; }

    const rt::Date day = rt::makeDate(2026, 3, 10);
    int m_seq = 0;
    // The directory and the files in it are removed with the fixture.
    QTemporaryDir m_files;
};

// --- Small rules --------------------------------------------------------------------------------

TEST(BatchRules, AYearEarlierKeepsMonthAndDayAndLeapDaysRollOver)
{
    // 29 February 2028 has no counterpart in 2027 and becomes 1 March. The 28th stays the 28th
    // even when the earlier February has 29 days, so a month's end is not kept as such. An empty
    // date stays empty.
    const std::pair<rt::Date, rt::Date> cases[] = {
        { rt::makeDate(2027, 3, 1), rt::makeDate(2026, 3, 1) },
        { rt::makeDate(2027, 3, 31), rt::makeDate(2026, 3, 31) },
        { rt::makeDate(2028, 2, 29), rt::makeDate(2027, 3, 1) },
        { rt::makeDate(2025, 2, 28), rt::makeDate(2024, 2, 28) },
        { rt::kNoDate, rt::kNoDate },
    };
    for (const auto &[date, earlier] : cases)
        EXPECT_EQ(desk::yearEarlier(date), earlier) << date;
}

TEST(BatchRules, NewIdsGetZerosInFrontUpToTheTarget)
{
    // Zeros fill only what is lacking: "1234" to 5 gets one, "7" to 10 gets nine, and an empty id
    // becomes all zeros. An id already at or over the target comes back whole and is never cut.
    const std::tuple<const char *, int, const char *> cases[] = {
        { "1234", 5, "01234" },
        { "12345", 5, "12345" },
        { "123456", 5, "123456" },
        { "7", 10, "0000000007" },
        { "", 5, "00000" },
        { "ABCDEFGHIJKL", 10, "ABCDEFGHIJKL" },
        { "123456789", 10, "0123456789" },
    };
    for (const auto &[old, target, id] : cases)
        EXPECT_EQ(desk::zeroFilledId(QString::fromUtf8(old), target), QString::fromUtf8(id)) << old;
}

TEST(BatchRules, ProductsAreChosenByStatusAndType)
{
    desk::ProductExportChoice c;
    // Each row is the status choice, the product's flag, its type and the result. "A" takes any
    // flag, "P" only "N", "I" only "Y" and "C" only "C". The three types used here are on by
    // default, so the flag alone decides.
    const std::tuple<const char *, const char *, const char *, bool> cases[] = {
        { "A", "Y", "N", true },
        { "P", "N", "N", true },
        { "P", "Y", "N", false },
        { "I", "Y", "S", true },
        { "I", "N", "S", false },
        { "C", "C", "T", true },
        { "C", "N", "T", false },
    };
    for (const auto &[status, flag, type, chosen] : cases) {
        c.status = QString::fromUtf8(status);
        EXPECT_EQ(desk::productChosen(c, QString::fromUtf8(flag), QString::fromUtf8(type)), chosen)
            << status << flag << type;
    }
    c.status = QStringLiteral("A");
    // Switching texts off drops type "T". A type that has no switch, such as "X", is still
    // exported.
    c.text = false;
    EXPECT_FALSE(desk::productChosen(c, QStringLiteral("N"), QStringLiteral("T")));
    EXPECT_TRUE(desk::productChosen(c, QStringLiteral("N"), QStringLiteral("X")));
}

// --- User log purge -----------------------------------------------------------------------------

TEST_F(BatchTools, TheUserLogPurgeTakesWholeDaysAndItsExportReadsBackAsCsv)
{
    // The neighbours lie as close to the range as possible, at the last time of the day before and
    // the first of the day after, so a limit that is off by one would delete them.
    addLog(day - 1, rt::kLastTime, "ANNA", "Before");
    addLog(day, 1, "ANNA", "Midnight", "plain");
    // A comma, quotes and a line break in the fields test the quoting: without it the reader would
    // split this record into more columns or rows.
    addLog(day, rt::makeTime(12, 0) + 1, "BEN", "Comma, \"quoted\"", "line one\nline two");
    addLog(day, rt::kLastTime, "ANNA", "Last of the day", "say \"hi\", then go");
    addLog(day + 1, 1, "ANNA", "After");

    const QString path = m_files.filePath(QStringLiteral("PurgeLog.csv"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The walk writes to a device that the caller opens and closes, and the file is closed before
    // Python reads it so that buffered lines are on disk.
    desk::UserLogPurge walk(ctx, day, day, &out, QStringLiteral("@d10-"));
    runToEnd(walk);
    out.close();
    EXPECT_TRUE(walk.failure().isEmpty()) << walk.failure().toStdString();
    EXPECT_EQ(walk.deleted(), 3);
    EXPECT_EQ(logRows(), QStringList({ "2026-03-09 Before", "2026-03-11 After" }));

    // Python's csv module reads the file independently of the code that wrote it. Opening with
    // newline='' leaves the line break inside a field as it was written.
    const QJsonArray rows = pythonJson(QStringLiteral("import csv, json, sys\n"
                                                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                                      "    print(json.dumps(list(csv.reader(f))))\n"),
        { path });
    ASSERT_EQ(rows.size(), 3);
    // Time 1 is midnight and prints as 0:00:00; the last time of a day prints as 23:59:59. The
    // rows come out in order of time.
    const QStringList expected[] = {
        { "2026-03-10", "0:00:00", "ANNA", "Midnight", "plain" },
        { "2026-03-10", "12:00:00", "BEN", "Comma, \"quoted\"", "line one\nline two" },
        { "2026-03-10", "23:59:59", "ANNA", "Last of the day", "say \"hi\", then go" },
    };
    for (int i = 0; i < 3; ++i) {
        QStringList got;
        for (const QJsonValue &v : rows.at(i).toArray())
            got << v.toString();
        EXPECT_EQ(got, expected[i]) << i;
    }

    // An empty range deletes nothing.
    desk::UserLogPurge none(ctx, day + 5, day + 9, nullptr, QStringLiteral("@d10-"));
    runToEnd(none);
    EXPECT_EQ(none.deleted(), 0);
}

TEST_F(BatchTools, ALineThatCannotBeWrittenKeepsItsRecord)
{
    for (int i = 0; i < 4; ++i)
        addLog(day, rt::makeTime(8 + i, 0) + 1, "ANNA", QStringLiteral("Entry %1").arg(i));
    // Two lines fit; the third fails. "Yes" goes on with the next record, whose line fails as well;
    // "No" ends the purge.
    FailingDevice device(2);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    desk::UserLogPurge walk(ctx, day, day, &device, QStringLiteral("@d10-"));
    QStringList asked;
    walk.askContinue = [&](const QString &error) {
        asked << error;
        // The error is added before the size is compared, so the first question gets true and the
        // second false.
        return asked.size() == 1;
    };
    runToEnd(walk);
    EXPECT_EQ(walk.deleted(), 2);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.front().startsWith(QStringLiteral("Unable to add to csv file.|"))) << asked.front().toStdString();
    EXPECT_EQ(logRows(), QStringList({ "2026-03-10 Entry 2", "2026-03-10 Entry 3" }));
    // The two line ends show that the failed records left no part of a line behind.
    EXPECT_EQ(QString::fromUtf8(device.data()).count(QStringLiteral("\r\n")), 2);
}

TEST_F(BatchTools, ACancelledPurgeStopsBeforeTheNextRecord)
{
    addLog(day, 1, "ANNA", "Kept");
    QBuffer out;
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ui::Progress cancelled;
    // Cancelled before the first step, so even the first record must be neither exported nor
    // deleted.
    cancelled.cancel();
    desk::UserLogPurge walk(ctx, day, day, &out, QStringLiteral("@d10-"));
    EXPECT_FALSE(walk.step(cancelled));
    EXPECT_EQ(walk.deleted(), 0);
    EXPECT_TRUE(out.data().isEmpty());
    EXPECT_EQ(logRows(), QStringList({ "2026-03-10 Kept" }));
}

TEST_F(BatchTools, TheUserLogWindowKeepsAnExistingFileOnNoAndIsForAdministratorsOnly)
{
    addLog(day, 1, "ANNA", "Kept");
    ui::WindowContext window;
    {
        auto w = desk::makePurgeUserLogRecord(window);
        // The refusal comes from open, not from making the window, so a caller must check the
        // result of open.
        EXPECT_FALSE(w->open());
        EXPECT_EQ(boxes.last().text, QStringLiteral("Only system administrator can access this function."));
    }
    beAdministrator();
    // The current period is February of a leap year: its end a year back is 1 March.
    GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2028, 2, 1);
    GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2028, 2, 29);
    auto w = desk::makePurgeUserLogRecord(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Purge User System  Activity Log"));
    EXPECT_EQ(w->fieldText("FromDate"), QStringLiteral("2027-02-01"));
    EXPECT_EQ(w->fieldText("ToDate"), QStringLiteral("2027-03-01"));
    EXPECT_FALSE(w->isEnabled("FileName"));
    EXPECT_TRUE(w->fieldText("FileName").endsWith(QStringLiteral("/PurgeLog.csv")));

    // A reversed range stays in the window.
    w->setFieldText("FromDate", "2026-03-11");
    w->setFieldText("ToDate", "2026-03-10");
    // The range is checked before anything else happens, and the window stays open so that the
    // dates can be corrected.
    w->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("Ending value lower than starting value."));
    EXPECT_TRUE(w->isOpen());

    const QString path = m_files.filePath(QStringLiteral("old.csv"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier purge\r\n");
    old.close();
    w->setFieldText("FromDate", "2026-03-10");
    // FileName starts disabled, so Export is ticked before the name is filled in. ToDate still
    // holds the 10th from the reversed range, which makes this a range of one day.
    w->setFieldText("Export", "1");
    ASSERT_TRUE(w->setFieldText("FileName", path));
    // The answer is queued before OK is pressed, because the question comes up while press is
    // still running.
    boxes.answer(rt::Button::No);
    w->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("CSV file exists, choose Yes to overwrite or No to abort process."));
    // No gives up the whole purge, not just the export: the window closes, the log row stays and
    // the old file keeps its bytes.
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(logRows(), QStringList({ "2026-03-10 Kept" }));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("earlier purge\r\n"));
    old.close();

    // Yes: the file is written again and the count shown.
    ui::ScriptedWindows windows;
    // The purge runs in a process window. Waiting for it here means that press returns only when
    // the records are gone and the count has been shown.
    windows.on("PurgeUserLogProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    auto again = desk::makePurgeUserLogRecord(window);
    ASSERT_TRUE(again->open());
    again->setFieldText("FromDate", "2026-03-10");
    again->setFieldText("ToDate", "2026-03-10");
    again->setFieldText("Export", "1");
    again->setFieldText("FileName", path);
    boxes.answer(rt::Button::Yes);
    again->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("Total records deleted: 1"));
    EXPECT_TRUE(logRows().isEmpty());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Date and time are written bare and the texts in quotes, with an empty memo as a pair of
    // quotes. Nothing of the earlier content is left, so the file is replaced and not appended to.
    EXPECT_EQ(old.readAll(), QByteArray("2026-03-10,0:00:00,\"ANNA\",\"Kept\",\"\"\r\n"));
}

// --- Activity purge -----------------------------------------------------------------------------

TEST_F(BatchTools, TheActivityPurgeKeepsToDosAndComparesTypesWithoutCase)
{
    struct Case {
        rt::Date from, to;
        bool byType;
        const char *type;
        QStringList left; // subjects remaining, in date order
    };
    // A to-do stays in every case, even inside the range. With byType off the type is ignored;
    // with byType on, an empty type matches only the untyped activity rather than all of them, and
    // "call out" finds "CALL OUT".
    const Case cases[] = {
        { day, day, false, "", { "Before", "todo", "After" } },
        { day, day, true, "call out", { "Before", "Meeting", "untyped", "todo", "After" } },
        { day, day, true, "", { "Before", "CALL OUT", "CALL OUT", "Meeting", "todo", "After" } },
        { day - 1, day + 1, false, "", { "todo" } },
    };
    for (const Case &c : cases) {
        {
            abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(acts).ok());
            // Each case starts from an empty table, since the one before left some of its rows.
            ASSERT_TRUE(acts.empty().ok());
        }
        addActivityOf(day - 1, "Before");
        // Two neighbours of one type, of two users: the second must not be passed over.
        addActivityOf(day, "CALL OUT");
        addActivityOf(day, "CALL OUT", QStringLiteral("MCR"), QStringLiteral("BEN"));
        addActivityOf(day, "Meeting");
        addActivityOf(day, "");
        addActivityOf(day, "todo", QStringLiteral("TDO"));
        addActivityOf(day + 1, "After");
        desk::ActivityPurge walk(ctx, c.from, c.to, c.byType, QString::fromUtf8(c.type), QStringLiteral("@d10-"));
        runToEnd(walk);
        EXPECT_TRUE(walk.failure().isEmpty());

        abc::Context db(kmdata::registry());
        abc::FileManager &acts = kmdata::Access_KM_ACT(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(acts).ok());
        acts.set(acts.info().keyIndex("DK_DATE"));
        QStringList left;
        while (acts.next().ok())
            left << acts.rec<kmdata::KM_ACT_Record>().SUBJECT1.str();
        EXPECT_EQ(left, c.left) << c.type;
        // Seven activities are added for each case, so the count must be seven less those left:
        // for "call out", 7 - 5 = 2.
        EXPECT_EQ(walk.deleted(), 7 - c.left.size()) << c.type;
    }
}

TEST_F(BatchTools, TheActivityPurgeWindowCountsWhatItDeleted)
{
    beAdministrator();
    addActivityOf(day, "Meeting");
    addActivityOf(day, "todo", QStringLiteral("TDO"));
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    windows.on(
        "PurgeActivityProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    auto w = desk::makePurgeActivityRecord(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Purge Activity Records"));
    EXPECT_FALSE(w->isEnabled("ActivityType"));
    w->press("SelectType");
    EXPECT_TRUE(w->isEnabled("ActivityType"));
    // Returning to all types means the purge must not filter by type. The meeting goes and the
    // to-do stays, hence a count of 1.
    w->press("AllTypes");
    w->setFieldText("FromDate", "2026-03-10");
    w->setFieldText("ToDate", "2026-03-10");
    w->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("Total records deleted: 1"));
    EXPECT_FALSE(w->isOpen());
}

// --- Product export -----------------------------------------------------------------------------

class ProductExportTest : public BatchTools
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the accounts and products below go into the tables
        // it prepares.
        BatchTools::SetUp();
        // The desktop's opener notes each workbook it is given.
        m_opener = m_files.filePath(QStringLiteral("opener"));
        m_opened = m_files.filePath(QStringLiteral("opened.log"));
        QFile f(m_opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script appends its first argument to the log file, so no desktop program is started
        // when a workbook is handed over.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_opened).toUtf8());
        f.close();
        // Without the right to execute, the script could not be started as a program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), m_opener);

        addAccount("V1", "Vendor One");
        // Each product carries a special case: a code with leading zeros, a description that
        // begins like a formula and a vendor without an account, a withheld service with no
        // vendor, and a type outside the known ones.
        addProduct("00123", "Plain widget", "A", "N", "N", "V1", 12.5);
        addProduct("P2", "=1+1", "A", "N", "T", "MISSING", 3);
        addProduct("P3", "Held, \"special\"", "B", "C", "S", "", 0.25);
        addProduct("P4", "Odd type", "B", "N", "X", "V1", 100);
    }

    void TearDown() override
    {
        // The program path is global. An empty path takes the script out again before its
        // directory disappears.
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        BatchTools::TearDown();
    }

    // The status goes into SYSTEM2. The last cost is half the price, so 12.5 gives 6.25, and the
    // fifth price is 7 for every product, which lets a test tell the columns apart.
    void addProduct(const QString &code, const QString &desc, const QString &group, const QString &status,
        const QString &type, const QString &vendor, double price)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        products.PRIMEFIELDS();
        pro.PROD_CODE = code;
        pro.DESC = desc;
        pro.GROUP = group;
        pro.SYSTEM2 = status;
        pro.TYPE = type;
        pro.VEND_CODE = vendor;
        pro.UNIT = "pcs";
        pro.PRICE[0] = rt::Decimal::fromDouble(price, 4);
        pro.PRICE[4] = rt::Decimal(7);
        pro.COST_LAST = rt::Decimal::fromDouble(price / 2, 4);
        pro.COST_AVE = rt::Decimal(1);
        pro.MIN_ORDER = rt::Decimal(10);
        pro.MIN_STOCK = rt::Decimal(-2);
        ASSERT_TRUE(products.insert().ok());
    }

    // The workbook's first sheet as rows of [value, type name].
    QJsonArray sheet(const QString &file)
    {
        // An empty cell becomes '' in the value, but its type name is still taken from the cell as
        // read.
        return pythonJson(QStringLiteral("import json, sys, openpyxl\n"
                                         "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                         "print(json.dumps([[[c.value if c.value is not None else '', "
                                         "type(c.value).__name__] for c in r] for r in ws.iter_rows()]))\n"),
            { file });
    }

    // Runs an export in the order the process needs: start, the walk to its end, then finish,
    // after which the excel object can name the file. Returns the path of the one workbook, or an
    // empty string if there is none.
    QString exportWith(const desk::ProductExportChoice &choice)
    {
        CVQXEXCEL excel;
        desk::ProductExport walk(ctx, excel, choice);
        EXPECT_TRUE(walk.start());
        runToEnd(walk);
        EXPECT_TRUE(walk.failure().isEmpty()) << walk.failure().toStdString();
        desk::ProductExport::finish(excel);
        const QStringList files = excel.handedOverFiles();
        EXPECT_EQ(files.size(), 1);
        return files.value(0);
    }

    QStringList codes(const QJsonArray &rows)
    {
        QStringList out;
        // Starts at 1 to pass over the header row, and takes the value of the first column, the
        // product code.
        for (int i = 1; i < rows.size(); ++i)
            out << rows.at(i).toArray().at(0).toArray().at(0).toString();
        return out;
    }

    QString m_opener, m_opened;
};

TEST_F(ProductExportTest, TheWorkbookHoldsTheHeadersNumbersAsNumbersAndTextsAsTexts)
{
    desk::ProductExportChoice all;
    // The upper limit sorts after all the codes used here, and the lower one keeps its default, so
    // the range holds the four products. With the header row that makes five.
    all.lastProduct = QStringLiteral("ZZZ");
    const QJsonArray rows = sheet(exportWith(all));
    ASSERT_EQ(rows.size(), 5);
    QStringList headers;
    for (const QJsonValue &c : rows.at(0).toArray())
        headers << c.toArray().at(0).toString();
    EXPECT_EQ(headers,
        QStringList({ "ProductCode", "Description", "ProductGroup", "SellingPrice1", "SellingPrice2", "SellingPrice3",
            "SellingPrice4", "SellingPrice5", "Unit", "LastPurchasedPrice", "AverageCost", "Vendor", "MinOrder",
            "MinStockLevel" }));
    const QJsonArray first = rows.at(1).toArray();
    // The code must come back as text, since as a number "00123" would lose its zeros.
    EXPECT_EQ(first.at(0).toArray().at(0).toString(), QStringLiteral("00123"));
    EXPECT_EQ(first.at(0).toArray().at(1).toString(), QStringLiteral("str"));
    EXPECT_DOUBLE_EQ(first.at(3).toArray().at(0).toDouble(), 12.5);
    // Only text is ruled out, because the numeric type the reader chooses is of no interest here.
    EXPECT_NE(first.at(3).toArray().at(1).toString(), QStringLiteral("str"));
    EXPECT_DOUBLE_EQ(first.at(7).toArray().at(0).toDouble(), 7);
    EXPECT_DOUBLE_EQ(first.at(9).toArray().at(0).toDouble(), 6.25);
    EXPECT_EQ(first.at(11).toArray().at(0).toString(), QStringLiteral("Vendor One"));
    EXPECT_DOUBLE_EQ(first.at(13).toArray().at(0).toDouble(), -2);
    const QJsonArray second = rows.at(2).toArray();
    EXPECT_EQ(second.at(1).toArray().at(0).toString(), QStringLiteral("=1+1"));
    EXPECT_EQ(second.at(1).toArray().at(1).toString(), QStringLiteral("str"));
    EXPECT_EQ(second.at(11).toArray().at(0).toString(), QString()); // vendor missing: blank
    EXPECT_EQ(rows.at(3).toArray().at(1).toArray().at(0).toString(), QStringLiteral("Held, \"special\""));
}

TEST_F(ProductExportTest, RangesStatusAndTypesChooseTheRows)
{
    struct Case {
        const char *name;
        std::function<void(desk::ProductExportChoice &)> set;
        QStringList codes;
    };
    // Each case changes a fresh choice, so nothing carries over from the one before. The group
    // case sets no product limits, since it selects by group instead. The reversed range still
    // yields a workbook, with only its headers.
    const Case cases[] = {
        { "group A to A",
            [](auto &c) {
                c.byGroup = true;
                c.firstGroup = c.lastGroup = "A";
            },
            { "00123", "P2" } },
        { "withheld only",
            [](auto &c) {
                c.lastProduct = "ZZZ";
                c.status = "C";
            },
            { "P3" } },
        { "no texts",
            [](auto &c) {
                c.lastProduct = "ZZZ";
                c.text = false;
            },
            { "00123", "P3", "P4" } },
        { "products P2 to P3",
            [](auto &c) {
                // In character order "p2" comes after "P3" and the range would be empty, so
                // finding P2 and P3 shows that the limits are compared without regard to case.
                c.firstProduct = "p2";
                c.lastProduct = "P3";
            },
            { "P2", "P3" } },
        { "reversed products",
            [](auto &c) {
                c.firstProduct = "P4";
                c.lastProduct = "P2";
            },
            {} },
    };
    for (const Case &c : cases) {
        desk::ProductExportChoice choice;
        c.set(choice);
        EXPECT_EQ(codes(sheet(exportWith(choice))), c.codes) << c.name;
    }
}

TEST_F(ProductExportTest, TheWindowRefusesAReversedGroupRangeAndExportsOtherwise)
{
    abc::FileManager &groups = kmdata::Access_GROUP(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(groups).ok());
    for (const char *code : { "A", "B" }) {
        groups.PRIMEFIELDS();
        groups.rec<kmdata::GROUP_Record>().TYPE = "P";
        groups.rec<kmdata::GROUP_Record>().GROUP = code;
        ASSERT_TRUE(groups.insert().ok());
    }
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    auto w = desk::makeExportExcelProduct(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Export Products to Microsoft Excel"));
    EXPECT_FALSE(w->isEnabled("FirstGroup"));
    w->press("ByGroup");
    // The product and group ranges exclude each other: choosing groups disables the product
    // fields.
    EXPECT_FALSE(w->isEnabled("FirstProduct"));
    w->setFieldText("FirstGroup", "B");
    w->setFieldText("LastGroup", "A");
    w->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("Ending value lower than starting value."));
    EXPECT_TRUE(w->isOpen());

    windows.on(
        "ExportExcelProductProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    w->setFieldText("FirstGroup", "A");
    w->setFieldText("LastGroup", "B");
    w->setFieldText("Service", "0");
    w->press("OK");
    // The box says where the workbook went.
    const QString done = QStringLiteral("Export done|Workbook: ");
    ASSERT_TRUE(boxes.last().text.startsWith(done)) << boxes.last().text.toStdString();
    // Cuts off the fixed text so that the rest is the bare path, which must name a file that
    // exists.
    const QString file = boxes.last().text.mid(done.size());
    EXPECT_TRUE(file.endsWith(QStringLiteral(".xlsx")));
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_FALSE(w->isOpen());
}

// --- Leading zeros ------------------------------------------------------------------------------

TEST_F(BatchTools, LeadingZerosCarryTheNewIdIntoTheLinkAndTheAccount)
{
    // To five digits "1234" gains one zero and "7" gains four, while "12345" is long enough and is
    // not counted, so two records are updated.
    addContactWith("Adams", "1234");
    addContactWith("Baker", "12345");
    addContactWith("Clark", "7");
    addLink(1, "1234", "C001");
    addLink(1, "7", "C002");
    // A company link of the same id is not a contact's.
    addLink(2, "7", "C003");

    desk::IdZeroFill walk(ctx, desk::IdTable::Contact, 5);
    runToEnd(walk);
    EXPECT_EQ(walk.updated(), 2);
    EXPECT_EQ(ids(desk::IdTable::Contact), QStringList({ "01234", "12345", "00007" }));
    EXPECT_EQ(linkOf("C001"), QStringLiteral("01234 -> 01234"));
    EXPECT_EQ(linkOf("C002"), QStringLiteral("00007 -> 00007"));
    // The contact with id 7 was renumbered, but this link has type 2. Both the link and its
    // account must keep the old id, or a company would lose its account.
    EXPECT_EQ(linkOf("C003"), QStringLiteral("7 -> 7"));

    // A second run finds every id long enough.
    desk::IdZeroFill again(ctx, desk::IdTable::Contact, 5);
    runToEnd(again);
    EXPECT_EQ(again.updated(), 0);

    // Companies: an id longer than ten stays, a target outside 1 to 10 changes nothing.
    addCompany("North Ltd", "ABCDEFGHIJKL");
    addCompany("South Ltd", "42");
    addLink(2, "42", "C004");
    // Neither target may touch "42", although it is shorter than 11.
    for (int target : { 0, 11 }) {
        desk::IdZeroFill none(ctx, desk::IdTable::Company, target);
        runToEnd(none);
        EXPECT_EQ(none.updated(), 0);
    }
    // At the target of ten, "42" gets eight zeros, and its link and account follow. The id of
    // twelve letters stays as it is and is not counted.
    desk::IdZeroFill companies(ctx, desk::IdTable::Company, 10);
    runToEnd(companies);
    EXPECT_EQ(companies.updated(), 1);
    EXPECT_EQ(ids(desk::IdTable::Company), QStringList({ "ABCDEFGHIJKL", "0000000042" }));
    EXPECT_EQ(linkOf("C004"), QStringLiteral("0000000042 -> 0000000042"));
}

TEST_F(BatchTools, ARecordThatCannotTakeItsNewIdAsksAndKeepsItsLink)
{
    // "1" would become "01", which another contact has.
    addContactWith("Adams", "1");
    addContactWith("Baker", "01");
    addContactWith("Clark", "2");
    addLink(1, "1", "C001");
    desk::IdZeroFill walk(ctx, desk::IdTable::Contact, 2);
    QStringList asked;
    // Returning false means not to abort, so the walk passes over Adams and goes on to Clark,
    // whose "2" becomes "02". That is the one update counted.
    walk.askAbort = [&](const QString &question) {
        asked << question;
        return false;
    };
    runToEnd(walk);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().startsWith(QStringLiteral("Error in updating id no.|")));
    EXPECT_TRUE(asked.front().endsWith(QStringLiteral("|Abort process?")));
    EXPECT_EQ(walk.updated(), 1);
    EXPECT_EQ(ids(desk::IdTable::Contact), QStringList({ "1", "01", "02" }));
    // The link and the account must not change when the contact itself could not, or they would
    // point to Baker's id.
    EXPECT_EQ(linkOf("C001"), QStringLiteral("1 -> 1"));
}

TEST_F(BatchTools, TheLeadingZeroWindowConfirmsAndCounts)
{
    addContactWith("Adams", "12");
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    windows.on(
        "AppendContactIDNoProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    auto w = desk::makeAppendIdNo(window, desk::IdTable::Contact);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Append Zero to Contact ID"));
    EXPECT_EQ(w->fieldText("Digits"), QStringLiteral("5"));
    w->setFieldText("Digits", "4");
    boxes.answer(rt::Button::Yes);
    w->press("OK");
    // Two boxes are expected, the confirmation and then the result, so the confirmation is the
    // last but one.
    ASSERT_GE(boxes.count(), 2);
    EXPECT_EQ(boxes.shown().at(boxes.count() - 2).text, QStringLiteral("Confirm to append zero to contact id?"));
    EXPECT_EQ(boxes.shown().at(boxes.count() - 2).title, QStringLiteral("Confirmation"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Update done.|Record updated = 1"));
    // Four digits turn "12" into "0012"; the five offered at first would have given "00012".
    EXPECT_EQ(ids(desk::IdTable::Contact), QStringList({ "0012" }));
    EXPECT_FALSE(w->isOpen());

    // No closes the window without a change.
    auto no = desk::makeAppendIdNo(window, desk::IdTable::Company);
    ASSERT_TRUE(no->open());
    // Only the question may appear: no process window is scripted for companies, and the last box
    // is still the confirmation.
    boxes.answer(rt::Button::No);
    no->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("Confirm to append zero to company id?"));
    EXPECT_FALSE(no->isOpen());
}

// --- Sales-area reassignment --------------------------------------------------------------------

TEST_F(BatchTools, ReassignmentMovesOnlyTheAreasRecordsOfTheCurrentUser)
{
    addContactWith("Adams", "1", "NORTH", "ANNA");
    addContactWith("Baker", "2", "north", "ANNA");
    addContactWith("Clark", "3", "NORTH", "BEN");
    addContactWith("Davis", "4", "SOUTH", "ANNA");
    addContactWith("Evans", "5", "NORTH", "");
    // Both the area and the current user must match, the area without regard to case, so "north"
    // counts. Clark has another user, Davis another area and Evans no user, which leaves two of
    // the five.
    desk::SalesAreaReassign walk(ctx, desk::IdTable::Contact, "NORTH", "ANNA", "CAROL");
    runToEnd(walk);
    EXPECT_EQ(walk.updated(), 2);
    QStringList users;
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &rows = kmdata::Access_KM_CONTACT(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rows).ok());
        rows.set(rows.info().keyIndex("DK_NAME1"));
        while (rows.next().ok())
            users << rows.rec<kmdata::KM_CONTACT_Record>().ASSIGN_TO.str();
    }
    // The users follow the contacts' names, from Adams to Evans.
    EXPECT_EQ(users, QStringList({ "CAROL", "CAROL", "BEN", "ANNA", "" }));

    // Companies; the same user again writes each match unchanged and counts it.
    addCompany("North Ltd", "N1", "NORTH", "BEN");
    addCompany("Other Ltd", "N2", "NORTH", "ANNA");
    desk::SalesAreaReassign same(ctx, desk::IdTable::Company, "NORTH", "BEN", "BEN");
    runToEnd(same);
    EXPECT_EQ(same.updated(), 1);
}

TEST_F(BatchTools, TheReassignmentWindowNeedsEveryField)
{
    addUser(QStringLiteral("CAROL"), QStringLiteral("pw"));
    addContactWith("Adams", "1", "NORTH", "ANNA");
    abc::FileManager &areas = kmdata::Access_DB_AREA(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(areas).ok());
    areas.clearBuffer();
    areas.rec<kmdata::DB_AREA_Record>().AREA = "NORTH";
    ASSERT_TRUE(areas.insert().ok());

    ui::WindowContext window;
    ui::ScriptedWindows windows;
    auto w = desk::makeSalesAreaReassignment(window, desk::IdTable::Contact);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Contacts Sales Area Reassignment"));
    const std::pair<const char *, const char *> steps[] = { { "Area", "Sales area is blank." },
        { "FromUser", "From current user is blank." }, { "ToUser", "To user is blank." } };
    const char *values[] = { "NORTH", "ANNA", "CAROL" };
    // OK reports the first blank field in the order area, current user, new user. Filling that one
    // field lets the next press reach the next message.
    for (int i = 0; i < 3; ++i) {
        w->press("OK");
        EXPECT_EQ(boxes.last().text, QString::fromUtf8(steps[i].second));
        w->setFieldText(QString::fromUtf8(steps[i].first), QString::fromUtf8(values[i]));
    }
    // Up to here no window may have been opened, as none of the three presses had a complete set
    // of fields.
    EXPECT_TRUE(windows.opened().isEmpty()) << windows.opened().join(u',').toStdString();
    windows.on("ContactSalesAreaReassignmentProcess",
        [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    // Answers the confirmation, which comes only once the fields are filled.
    boxes.answer(rt::Button::Yes);
    w->press("OK");
    EXPECT_EQ(boxes.last().text, QStringLiteral("Reassignment done.|Record updated = 1"));
    EXPECT_FALSE(w->isOpen());
}

// --- Dispatcher ---------------------------------------------------------------------------------

TEST_F(BatchTools, TheRewritingToolsAskTheirRightsAndThePurgesAnAdministrator)
{
    // With no right granted, each of these commands must end in the no-access message.
    for (std::int16_t code : { 300, 301, 302, 303 }) {
        boxes.clear();
        KMDESK(QString(), QString(), code);
        EXPECT_EQ(boxes.last().text, noAccessText()) << code;
    }
    EXPECT_EQ(kmdeskCommandRight(300), desk::kSalesAreaReassignRight);
    EXPECT_EQ(kmdeskCommandRight(303), desk::kAppendZeroIdRight);

    // Command 302 asks for the right to append zeros, not for the right numbered 302. Both are
    // granted: this one for the command below, the other for the purge at the end.
    allow(desk::kAppendZeroIdRight);
    allow(302); // the user-log purge's right
    boxes.clear();
    KMDESK(QString(), QString(), 302);
    // The window is found only after pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.count(), 0);
    ASSERT_EQ(windowsOf(QStringLiteral("AppendContactIDNo")).size(), 1);
    windowsOf(QStringLiteral("AppendContactIDNo")).front()->close();

    // The right alone does not open the purge for an ordinary user.
    KMDESK(QString(), QString(), 101);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Only system administrator can access this function."));
    QCoreApplication::processEvents();
    // The window object may still exist after the refusal, so the test asks only that it is not
    // visible.
    for (QWidget *w : windowsOf(QStringLiteral("PurgeUserLogRecord")))
        EXPECT_FALSE(w->isVisible());
}

} // namespace
