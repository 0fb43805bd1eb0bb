// The second report library: its start and end, its dispatcher (table, rights, strings, work tables,
// the account query's statement) and the receivables listings it prints.
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/dispatchers.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/poform.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/receivables/ledgerlists.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <memory>

using namespace kmdata;

namespace
{

// Takes the tree's location from KM_SOURCE_DIR and falls back to the current directory, so without
// the variable the seed file is found only when the test is started from the source root.
QString sourceRoot()
{
    const char *root = std::getenv("KM_SOURCE_DIR");
    return QString::fromUtf8(root ? root : ".");
}

using testsupport::dec;

// Checks the dispatch table against the seed in both directions: the loop looks up each kmrptb row
// of the seed by its code, and the counts after it catch a table row that the seed does not have.
TEST(KmrptbTable, IsTheSeedsKmrptbRows)
{
    QFile seed(sourceRoot() + QStringLiteral("/data/seed/dispatch_codes.tsv"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    // Maps the wording of the seed's strings column to the enum value and the fixed text expected
    // in the table. A quoted letter such as 'D' means the report gets that constant, so it expects
    // Fixed together with "D".
    const std::map<QString, std::pair<ReportStrings, QString>> strings = {
        { QString(), { ReportStrings::None, QString() } },
        { QStringLiteral("first, second"), { ReportStrings::Both, QString() } },
        { QStringLiteral("first"), { ReportStrings::First, QString() } },
        { QStringLiteral("second"), { ReportStrings::Second, QString() } },
        { QStringLiteral("'D'"), { ReportStrings::Fixed, QStringLiteral("D") } },
        { QStringLiteral("'P'"), { ReportStrings::Fixed, QStringLiteral("P") } },
    };
    int rows = 0;
    for (const QString &line : QString::fromUtf8(seed.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // The split keeps empty columns, so the indexes below stay right when a middle column is
        // blank. value() gives an empty string for a column past the end, so a row cut short reads
        // as one that passes no strings.
        const QStringList f = line.split(u'\t');
        if (f.value(0) != u"kmrptb")
            continue;
        ++rows;
        SCOPED_TRACE(line.toStdString());
        const auto code = static_cast<std::int16_t>(f.value(1).toInt());
        const auto row = std::find_if(kmrptbCommands().begin(), kmrptbCommands().end(),
            [code](const ReportCommandRow &r) { return r.code == code; });
        // Must stop the test on failure, because the checks below dereference the iterator.
        ASSERT_NE(row, kmrptbCommands().end());
        // A table row without a procedure has a null name, which the seed writes as "(nothing)".
        EXPECT_EQ(row->procedure ? QString::fromLatin1(row->procedure) : QStringLiteral("(nothing)"), f.value(2));
        EXPECT_EQ(row->right, f.value(3).toInt());
        EXPECT_EQ(kmrptbCommandRight(code), f.value(3).toInt());
        EXPECT_EQ(row->direct, f.value(5) == u"caller's thread");
        EXPECT_EQ(row->stack, f.value(6).toInt());
        // Fails with the unknown wording as its message; without this check the at() calls below
        // would throw instead.
        ASSERT_TRUE(strings.count(f.value(7))) << f.value(7).toStdString();
        EXPECT_EQ(row->strings, strings.at(f.value(7)).first);
        EXPECT_EQ(QString::fromLatin1(row->fixedFirst), strings.at(f.value(7)).second);
    }
    // Guards the loop as well: a seed with no kmrptb rows would otherwise pass without a single
    // comparison.
    EXPECT_EQ(rows, 46);
    EXPECT_EQ(kmrptbCommands().size(), 46u);
    EXPECT_TRUE(std::is_sorted(kmrptbCommands().begin(), kmrptbCommands().end(),
        [](const ReportCommandRow &a, const ReportCommandRow &b) { return a.code < b.code; }));
    for (const std::int16_t built : { 1, 4, 5, 6, 10, 11, 14, 500 })
        EXPECT_TRUE(kmrptbCommandBuilt(built)) << built;
    for (const std::int16_t built : { 2, 3, 7, 8, 9, 13 })
        EXPECT_TRUE(kmrptbCommandBuilt(built)) << built;
    EXPECT_FALSE(kmrptbCommandBuilt(104));
    // Registration is refused both for 104, which the dispatcher passes over without a box, and
    // for 17, which it reports as not available.
    EXPECT_FALSE(registerKmrptbCommand(104, chartOfAccCommand()));
    EXPECT_FALSE(registerKmrptbCommand(17, chartOfAccCommand()));
}

// The count of one expected below needs the INIT body to run inside this test. The fixtures
// further down also call KMRPTB_INIT, so this test has to come before them in the same process.
TEST(KmrptbLibrary, StartsAndEndsOnceChainingTheCallersObjectsToKmdataKmsysAndKmrpta)
{
    // Each INIT and KILL body acts once per process: the ends run in a child.
    QStringList bodies;
    // Logs a start under the library's name and an end with a leading "~". The callback holds a
    // reference to the local list, so it has to be removed again before the test returns.
    LibraryState::setStartTrace(
        [&](const QString &library, bool init) { bodies << (init ? QString() : QStringLiteral("~")) + library; });
    KMRPTB_INIT(nullptr, nullptr);
    rt::ERRORCLASS other;
    // Passes a real error object this time: had the second call taken effect, kmrptbErrors() would
    // return its address.
    KMRPTB_INIT(&other, nullptr);
    LibraryState::setStartTrace({});
    EXPECT_EQ(bodies.count(QStringLiteral("kmrptb")), 1);
    // Started with nulls: the library keeps its own objects, the second call changes nothing.
    EXPECT_TRUE(kmrptbInitialised());
    EXPECT_NE(kmrptbErrors(), &other);
    EXPECT_TRUE(kmrptaInitialised());
    EXPECT_TRUE(bool(libraryDispatcher(QStringLiteral("kmrptb"))));
    // The child starts afresh (the window system runs threads a fork would not take along).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs this test again from its beginning up to this
    // statement, so the two KMRPTB_INIT calls above have started the library there before it is
    // ended. The verdict travels back as the exit code, and the empty pattern accepts whatever is
    // written to stderr.
    EXPECT_EXIT(
        {
            QStringList ends;
            LibraryState::setStartTrace([&](const QString &library, bool init) {
                if (!init)
                    ends << library;
            });
            KMRPTB_KILL();
            KMRPTB_KILL();
            const bool once = ends.count(QStringLiteral("kmrptb")) == 1 && ends.contains(QStringLiteral("kmrpta"))
                && ends.indexOf(QStringLiteral("kmrptb")) == 0;
            std::exit(once && kmrptbKilled() && !libraryDispatcher(QStringLiteral("kmrptb")) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// What a procedure registered by a test saw of its run.
struct Started {
    ReportRun run;
    // Used for comparing addresses only. The work table's name is copied out while the procedure
    // runs, so the test need not reach into the context afterwards.
    ui::WindowContext *context = nullptr;
    QString contextWfile04;
};

// Gives each test a user without granted rights, a preview that closes by itself and a way to swap
// a report's procedure for a recording one. The user, the preview runner and the procedures live
// outside the fixture, so TearDown has to put them back.
class KmrptbDispatcher : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        clerkOid = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "CLERK";
        GV_CSYSTEM.UP.OID = clerkOid;
        // Stands in for showing the dialog: it counts the preview and returns at once, so no test
        // waits for someone to close a window. It captures the fixture, which is why TearDown must
        // reinstate the old runner.
        m_oldRunner = setPreviewDialogRunner([this](QDialog &) {
            ++previews;
            return 0;
        });
    }
    void TearDown() override
    {
        setPreviewDialogRunner(std::move(m_oldRunner));
        // An empty command put back here leaves its code unbuilt; a code gets a real procedure
        // again only if the test handed one to restoreBuilt.
        for (const auto &[code, procedure] : m_saved)
            registerKmrptbCommand(code, procedure);
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    // Replaces the procedure of a code with one that notes the run and returns no window manager,
    // so the test sees what the dispatcher passed on without a report being printed.
    void record(std::int16_t code)
    {
        // Keeps an entry already made by restoreBuilt; otherwise an empty command is noted for
        // TearDown.
        if (!m_saved.count(code))
            m_saved[code] = ReportCommand {};
        ReportCommand procedure;
        procedure.open = [this, code](ui::WindowContext &context, const ReportRun &run) {
            // The file name is read here, inside open, which shows that the dispatcher named the
            // context's work table before it called the procedure.
            Started s { run, &context, kmsys::records(context).fileNameOf(WFILE04::info()) };
            started[code].push_back(s);
            return std::unique_ptr<ui::WindowManager>();
        };
        ASSERT_TRUE(registerKmrptbCommand(code, procedure));
    }
    // Sets what TearDown registers for this code. It overwrites an earlier entry, so it may be
    // called before or after record().
    void restoreBuilt(std::int16_t code, ReportCommand original) { m_saved[code] = std::move(original); }

    QString clerkOid;
    std::map<int, std::vector<Started>> started;
    int previews = 0;
    ui::ScriptedWindows windows;

private:
    std::map<std::int16_t, ReportCommand> m_saved;
    PreviewDialogRunner m_oldRunner;
};

// Follows one call through the dispatcher's outcomes: refused for want of the right, started once
// the right is granted, passed over without a word, and reported as not available.
TEST_F(KmrptbDispatcher, RightsRefuseWithTheBoxUnknownCodesAndUnbuiltReportsSaySo104DoesNothing)
{
    // Hands TearDown the real procedure before the recording one takes its place.
    restoreBuilt(1, chartOfAccCommand());
    record(1);
    KMRPTB(QString(), QString(), 1);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, noAccessText());
    EXPECT_TRUE(started[1].empty());
    // The same call that was refused above now reaches the procedure, so this grant alone makes
    // the difference.
    grant(clerkOid, 8505, QStringLiteral("Yes"), QStringLiteral("Transaction category"));
    KMRPTB(QString(), QString(), 1);
    EXPECT_EQ(started[1].size(), 1u);

    boxes.clear();
    KMRPTB(QStringLiteral("a"), QStringLiteral("b"), 104);
    EXPECT_EQ(boxes.count(), 0);
    for (const std::int16_t unknown : { 17, 999, -1 }) {
        KMRPTB(QStringLiteral("a"), QStringLiteral("b"), unknown);
        ASSERT_EQ(boxes.count(), 1) << unknown;
        EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("is not available in this build yet.")));
        boxes.clear();
    }
    // A report not built yet: refused without its right, else it says it is not available.
    KMRPTB(QString(), QString(), 6);
    EXPECT_EQ(boxes.last().text, noAccessText());
    // This user passes the rights check without a grant, so the next call gets as far as looking
    // for a procedure.
    GV_CSYSTEM.UP.USERID = "KORBEL";
    restoreBuilt(12, purchaseOrderCommand());
    // Registering an empty command is accepted for a code that is in the table and makes it
    // unbuilt, which leads to the "not available" box.
    ASSERT_TRUE(registerKmrptbCommand(12, {}));
    KMRPTB(QStringLiteral("PO1"), QString(), 12);
    EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("is not available in this build yet.")));
    EXPECT_TRUE(windows.opened().isEmpty());
}

TEST_F(KmrptbDispatcher, EachCodeGetsTheStringsOfItsRowOnAContextWithItsOwnWorkTables)
{
    // Signs on the user who needs no grants, so the cases below test the strings and not the
    // rights.
    GV_CSYSTEM.UP.USERID = "KORBEL";
    const struct {
        std::int16_t code;
        const char *first;
        // The strings expected in the run, not the ones passed in. Code 10 keeps both, 11 drops
        // the second, 16 receives the caller's second string as its first, and 500 gets the fixed
        // "D" in place of "IV000001".
        const char *second;
    } cases[] = {
        { 1, "", "" },
        { 10, "IV000001", "ARB" },
        { 11, "IV000001", "" },
        { 16, "QT000001", "" },
        { 109, "DO000001", "SDO" },
        { 403, "IV000001", "" },
        { 500, "D", "" },
        { 501, "P", "" },
    };
    ui::WindowContext caller;
    // Makes this the calling context, so the checks below can tell that the report was given
    // another one and that this one's file names were left alone.
    ui::CallingScope scope(caller);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        record(c.code);
        // The callers' strings: the code 16 caller passes its quotation in both.
        const QString first = c.code == 16 ? QStringLiteral("ignored") : QStringLiteral("IV000001");
        KMRPTB(c.code == 109 ? QStringLiteral("DO000001") : first,
            c.code == 109 ? QStringLiteral("SDO") : (c.code == 16 ? QStringLiteral("QT000001") : QStringLiteral("ARB")),
            c.code);
        ASSERT_EQ(started[c.code].size(), 1u);
        const Started &s = started[c.code].front();
        EXPECT_EQ(s.run.first, QString::fromLatin1(c.first));
        EXPECT_EQ(s.run.second, QString::fromLatin1(c.second));
        EXPECT_NE(s.context, &caller);
        EXPECT_FALSE(s.run.wfile04.isEmpty());
        EXPECT_EQ(s.contextWfile04, s.run.wfile04);
    }
    // Two runs must not share a work table, or one report could overwrite the rows of the other.
    EXPECT_NE(started[1][0].run.wfile02, started[10][0].run.wfile02);
    // The caller's own work tables were never renamed.
    EXPECT_TRUE(kmsys::records(caller).fileNameOf(WFILE02::info()).isEmpty());
}

// A WFILE02 as the account query writes it, in the private folder unless `folder` says otherwise.
QString statementTable(const std::vector<std::array<const char *, 5>> &rows, const QString &folder = QString())
{
    const QString path = rt::freshWorkTableName(QStringLiteral("WFILE02"), folder);
    abc::Context db(kmdata::registry());
    // The name has to be set before the file manager creates the table, so that the rows go to the
    // fresh path. The context is local, so the name affects no other one.
    db.setFileName(WFILE02::info(), path);
    abc::FileManager &work = Access_WFILE02(db);
    EXPECT_TRUE(work.create().ok());
    EXPECT_TRUE(work.open().ok());
    auto &w = WFILE02_RECORD(db);
    int day = 1;
    for (const auto &r : rows) {
        work.clearBuffer();
        // Dates run from 1 June 2026, one day per row, so date order equals the order given. This
        // allows for at most 30 rows.
        w.INV_DATE = rt::makeDate(2026, 6, day++);
        w.CRE_INV = r[0];
        w.DESC = r[1];
        w.DEBIT = dec(r[2]);
        w.CREDIT = dec(r[3]);
        w.AMT = dec(r[4]);
        EXPECT_TRUE(work.insert().ok());
    }
    work.close();
    return path;
}

// Runs the statement with its real procedure and checks both sides of the path rule: a table in a
// folder from createTempDir is previewed, while one elsewhere or an empty name gives one box and
// no preview.
TEST_F(KmrptbDispatcher, TheStatementRunsOnTheCallersThreadUntilItsPreviewClosesFromAPrivateTableOnly)
{
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
    SETALLFILENAME();
    rt::TempPaths cleanup;
    const QString folder = rt::createTempDir(QStringLiteral("stmt"));
    cleanup.add(folder);
    const QString table = statementTable({ { { "IV1", "Invoice", "100", "0", "350" } } }, folder);
    // The second string carries the account code padded to ten characters, followed by ten more
    // digits.
    KMRPTB(table, QStringLiteral("C001      0000000000"), 14);
    // The preview has come and gone when the call returns; the table stays the caller's.
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder));

    QTemporaryDir elsewhere;
    // The same row as above, so the folder is the only thing that can cause the refusal.
    const QString outside = statementTable({ { { "IV1", "Invoice", "100", "0", "350" } } }, elsewhere.path());
    for (const QString &name : { outside, QString() }) {
        boxes.clear();
        KMRPTB(name, QStringLiteral("C001"), 14);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("The account statement cannot be printed")));
    }
    EXPECT_EQ(previews, 1);
}

// ---------------------------------------------------------------------------------------------
// The listings

class Listings : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        // Called once the company and data path are set, the same order as in the statement test
        // above.
        SETALLFILENAME();
        m_folder = rt::createTempDir(QStringLiteral("listings"));
        m_paths.add(m_folder);
    }

    void category(const char *code, const char *name, const char *desc, const char *group, const char *type = "D")
    {
        abc::FileManager &fm = Access_GLEDGER(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        auto &led = GLEDGER_RECORD(ctx);
        led.GLED_CODE = code;
        led.NAME = name;
        led.DESC1 = desc;
        led.ACC_GROUP = group;
        led.TYPE = type;
        ASSERT_TRUE(fm.insert().ok());
    }
    void group(const char *type, const char *code, const char *desc)
    {
        abc::FileManager &fm = Access_GROUP(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        auto &gro = GROUP_RECORD(ctx);
        gro.TYPE = type;
        gro.GROUP = code;
        gro.DESC = desc;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Clears both tables so that a listing can contain only the rows its test adds. Each file is
    // opened first, because it is emptied through its open manager.
    void emptyTables()
    {
        for (abc::FileManager *fm : { &Access_GLEDGER(ctx), &Access_GROUP(ctx) }) {
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
            ASSERT_TRUE(fm->empty().ok());
        }
    }

    // Passes the log to the report engine, which fills it with the bands and values as they are
    // printed; the tests compare those instead of the page images.
    report::RunResult run(report::ReportProcedure &procedure, report::BandLog &log)
    {
        report::Progress progress;
        return report::runReport(procedure, progress, &log);
    }

    QString m_folder;

private:
    rt::TempPaths m_paths;
};

TEST_F(Listings, TransactionCategoriesPrintInTextOrderWithTheirGroupNames)
{
    emptyTables();
    // Codes are text and sort character by character: "1000", "200", "2000", "30", where numeric
    // order would put 30 first. They are inserted in another order, so the listing has to do the
    // sorting.
    category("30", "Cash", "Cash in hand", "A");
    category("1000", "Sales", "Sales of goods", "R", "S");
    category("200", "Odd", "Unknown group", "Z");
    category("2000", "Lower", "Lower-case group", "r");
    auto report = makeChartOfAccReport();
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("GLED_CODE")),
        (QStringList { "1000", "200", "2000", "30" }));
    // A summary account prints as a detail one; unknown (and wrong-case) letters leave the type blank.
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    EXPECT_EQ(rows[0].value(QStringLiteral("AC_GRP")).text(), QStringLiteral("Income"));
    EXPECT_EQ(rows[1].value(QStringLiteral("AC_GRP")).text(), QString());
    EXPECT_EQ(rows[2].value(QStringLiteral("AC_GRP")).text(), QString());
    EXPECT_EQ(rows[3].value(QStringLiteral("AC_GRP")).text(), QStringLiteral("Asset"));
    EXPECT_EQ(rows[0].value(QStringLiteral("DESC1")).text(), QStringLiteral("Sales of goods"));
    const report::PrintedBand head = log.printed(QStringLiteral("pageHeader")).at(0);
    EXPECT_EQ(head.value(QStringLiteral("RPT_TITLE")).text(), QStringLiteral("TRANSACTION CATEGORY"));
    EXPECT_EQ(head.value(QStringLiteral("COMNAME")).text(), QStringLiteral("Palu Trading"));

    // An empty table: the no-records notice, nothing to preview.
    emptyTables();
    auto none = makeChartOfAccReport();
    report::BandLog empty;
    EXPECT_EQ(run(*none, empty).status, report::RunResult::Status::NoRecords);
}

TEST_F(Listings, TheRunDatePrintsInTheUsersPictureButTheDepartmentListKeepsItsOwn)
{
    emptyTables();
    category("100", "Cash", "Cash", "A");
    group("D", "SAL", "Sales department");
    // Differs from the department list's own @D6, so the two checks below can tell which picture
    // each report used.
    GV_CSYSTEM.FM.DT = "@d17";
    const QDate today = QDate::currentDate();
    // Converted to the runtime's date type so that the expected text comes from formatInteger,
    // given the picture each report should use.
    const rt::Date date = rt::makeDate(today.year(), today.month(), today.day());
    auto chart = makeChartOfAccReport();
    report::BandLog chartLog;
    ASSERT_EQ(run(*chart, chartLog).status, report::RunResult::Status::Completed);
    EXPECT_EQ(chartLog.printed(QStringLiteral("pageHeader")).at(0).text(QStringLiteral("RPT_DATE")),
        rt::formatInteger(date, QStringLiteral("@d17")).trimmed());
    auto dept = makeGLDeptReport(QStringLiteral("D"));
    report::BandLog deptLog;
    ASSERT_EQ(run(*dept, deptLog).status, report::RunResult::Status::Completed);
    EXPECT_EQ(deptLog.printed(QStringLiteral("pageHeader")).at(0).text(QStringLiteral("RPT_DATE")),
        rt::formatInteger(date, QStringLiteral("@D6")).trimmed());
    // The setting is global and outlives the test, so it is cleared for the tests that follow.
    GV_CSYSTEM.FM.DT = "";
}

TEST_F(Listings, TheGroupListPrintsOneTypeInCodeOrderUnderItsTitle)
{
    emptyTables();
    // SAL goes in before ADM, so the expected ADM, SAL shows sorting by code and not by insertion.
    // The G, J and E rows must be filtered out.
    group("D", "SAL", "Sales");
    group("G", "AAA", "A group");
    group("D", "ADM", "Administration");
    group("J", "P01", "Project");
    group("E", "ZZZ", "Another type");
    auto report = makeGLDeptReport(QStringLiteral("D"));
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("GROUP")), (QStringList { "ADM", "SAL" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("DESC")), (QStringList { "Administration", "Sales" }));
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("RPT_TITLE")).text(),
        QStringLiteral("DEPARTMENT LIST"));
    // D, G and J have titles of their own; another letter and an empty type both get the general
    // one.
    const std::pair<const char *, const char *> titles[] = { { "D", "DEPARTMENT LIST" }, { "G", "GROUP LIST" },
        { "J", "PROJECT LIST" }, { "X", "GROUP CODE LIST" }, { "", "GROUP CODE LIST" } };
    for (const auto &[type, title] : titles)
        EXPECT_EQ(groupListTitle(QString::fromLatin1(type)), QString::fromLatin1(title)) << type;
    // The table still holds rows, but none of type Q, so the filter alone leads to the no-records
    // result.
    auto none = makeGLDeptReport(QStringLiteral("Q"));
    report::BandLog empty;
    EXPECT_EQ(run(*none, empty).status, report::RunResult::Status::NoRecords);
}

TEST_F(Listings, TheStatementPrintsItsBroughtForwardOnceBeforeTheRowsAndOutsideTheTotals)
{
    abc::FileManager &companies = Access_COMPANY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
    // Comes before the two fields are filled in, so that priming the record cannot overwrite them.
    companies.PRIMEFIELDS();
    COMPANY_RECORD(ctx).ACC_CODE = "C001";
    COMPANY_RECORD(ctx).COMPANYNAME = "Acme Trading";
    ASSERT_TRUE(companies.insert().ok());
    struct Case {
        // The brought-forward amount follows from the first row: its balance less its debit plus
        // its credit. The first case gives 350 - 100 + 0 = 250 and the second 60 - 0 + 40 = 100.
        // The totals add up the rows alone, so the first case has debit 100 and credit 50, without
        // the 250.
        std::vector<std::array<const char *, 5>> rows;
        const char *bf;
        const char *debit;
        const char *credit;
    };
    const Case cases[] = {
        { { { "IV1", "Invoice", "100", "0", "350" }, { "RC1", "Receipt", "0", "50", "300" } }, "250", "100", "50" },
        { { { "CN1", "Credit note", "0", "40", "60" }, { "IV2", "Invoice", "15.5", "0", "75.5" } }, "100", "15.5",
            "40" },
    };
    for (const Case &c : cases) {
        const QString table = statementTable(c.rows, m_folder);
        auto report = makeDebCredCombineReport(table, QStringLiteral("C001      9999999999"));
        report::BandLog log;
        ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
        // The sequence leaves out the page header, although that band is in the log and is read
        // below.
        EXPECT_EQ(log.sequence(), (QStringList { "broughtForward", "detail", "detail", "reportFooter" }));
        EXPECT_EQ(log.printed(QStringLiteral("broughtForward")).at(0).value(QStringLiteral("BF")).number(), dec(c.bf));
        const report::PrintedBand footer = log.printed(QStringLiteral("reportFooter")).at(0);
        EXPECT_EQ(footer.value(QStringLiteral("TOTAL_DEBIT")).number(), dec(c.debit));
        EXPECT_EQ(footer.value(QStringLiteral("TOTAL_CREDIT")).number(), dec(c.credit));
        const report::PrintedBand head = log.printed(QStringLiteral("pageHeader")).at(0);
        // The header shows the code without its padding and without the digits that follow it in
        // the string passed in.
        EXPECT_EQ(head.value(QStringLiteral("ACC1")).text(), QStringLiteral("C001"));
        EXPECT_EQ(head.value(QStringLiteral("ACCNAME1")).text(), QStringLiteral("Acme Trading"));
        EXPECT_EQ(head.value(QStringLiteral("RPT_TITLE")).text(), QStringLiteral("CUSTOMER ACCOUNT ACTIVITY"));
        EXPECT_EQ(
            log.texts(QStringLiteral("detail"), QStringLiteral("CRE_INV")).at(0), QString::fromLatin1(c.rows[0][0]));
        // The report reads the caller's table and leaves it there.
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(table).absolutePath()));
    }
    // An account that is not on file prints a blank name.
    auto unknown = makeDebCredCombineReport(statementTable(cases[0].rows, m_folder), QStringLiteral("NOBODY"));
    report::BandLog log;
    ASSERT_EQ(run(*unknown, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("ACCNAME1")).text(), QString());
}

// Compares the text layout of the finished PDF with a stored file, which covers headings and
// column positions that the band log does not check.
TEST_F(Listings, GoldenPdfOfTheTransactionCategoryListing)
{
    emptyTables();
    category("1000", "Sales", "Sales of goods", "R");
    category("2000", "Rent", "Office rent", "X");
    category("300", "Bank", "Current account", "A");
    // Fixes the date picture to day, month and four-digit year, the shape that the replacement
    // below looks for.
    GV_CSYSTEM.FM.DT = "@d6";
    auto report = makeChartOfAccReport();
    report::BandLog log;
    report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // Yields no value when the text cannot be extracted for lack of the tool; the test is then
    // skipped, not failed.
    std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The run's date and time are the clock's.
    QString text = *pages;
    text.replace(QRegularExpression(QStringLiteral("\\d{2}/\\d{2}/\\d{4}")), QStringLiteral("DD/MM/YYYY"));
    // Accepts one or two hour digits, optional seconds and an optional AM or PM, so "9:05",
    // "09:05:33" and "9:05 PM" all become HH:MM. Dates use slashes and are not touched by this
    // pattern.
    text.replace(QRegularExpression(QStringLiteral("\\d{1,2}:\\d{2}(:\\d{2})?( ?[AP]M)?")), QStringLiteral("HH:MM"));
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/transaction_category.pdf.txt"));
}

} // namespace
