// The first report library's dispatcher (its table, rights, threads, strings and work tables) and
// the quick searches' result reports.
#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "platform/report/run.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/quicksearchreports.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"
#include "sysfixture.h"

#include <QCoreApplication>
#include <QFile>

#include <map>
#include <memory>

namespace
{

// Relative paths to the seed data hang off this root. With KM_SOURCE_DIR unset it falls back to
// ".", so the tests then have to be started from the top of the source tree.
QString sourceRoot()
{
    const char *root = std::getenv("KM_SOURCE_DIR");
    return QString::fromUtf8(root ? root : ".");
}

// Walks the tab-separated seed and compares the rows whose first column is "kmrpta" with the
// compiled table. The columns used are 1 for the code, 2 the procedure, 3 the right, 5 the thread,
// 6 the stack and 7 the wording for the strings. QStringList::value gives an empty string for a
// missing column, so a short row reads as right 0, stack 0 and no strings.
TEST(ReportDispatcherTable, IsTheSeedsKmrptaRowsWithTheCriteriaRunsGuarded)
{
    QFile seed(sourceRoot() + QStringLiteral("/data/seed/dispatch_codes.tsv"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    // These write data (marks, member groups, plan actions, a merge file): they carry the rights of
    // the buttons that call them, where the seed has none.
    const std::map<int, int> guarded = { { 101, 1016 }, { 104, 1155 }, { 105, 1613 }, { 107, 271 }, { 130, 1105 } };
    // Translates the wording of the seed's last column into the strings kind and the two fixed
    // strings a table row should hold. A new wording in the seed needs an entry here, or the row
    // stops at the ASSERT on strings.count.
    const std::map<QString, std::tuple<ReportStrings, QString, QString>> strings = {
        { QString(), { ReportStrings::None, QString(), QString() } },
        { QStringLiteral("both"), { ReportStrings::Both, QString(), QString() } },
        { QStringLiteral("second string (message OID)"), { ReportStrings::Second, QString(), QString() } },
        { QStringLiteral("second string, SHORT 1"), { ReportStrings::SecondAndOne, QString(), QString() } },
        { QStringLiteral("'', '1'"), { ReportStrings::Fixed, QString(), QStringLiteral("1") } },
        { QStringLiteral("'', '3'"), { ReportStrings::Fixed, QString(), QStringLiteral("3") } },
        { QStringLiteral("'MF1'"), { ReportStrings::Fixed, QStringLiteral("MF1"), QString() } },
    };
    // Counted because the comparisons below sit inside the loop: a seed without matching rows
    // would otherwise pass with nothing checked.
    int rows = 0;
    for (const QString &line : QString::fromUtf8(seed.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.value(0) != u"kmrpta")
            continue;
        ++rows;
        SCOPED_TRACE(line.toStdString());
        const auto code = static_cast<std::int16_t>(f.value(1).toInt());
        const auto row = std::find_if(kmrptaCommands().begin(), kmrptaCommands().end(),
            [code](const ReportCommandRow &r) { return r.code == code; });
        ASSERT_NE(row, kmrptaCommands().end());
        EXPECT_EQ(QString::fromLatin1(row->procedure), f.value(2));
        // The guarded map wins over the seed. Code 104, for example, is expected to carry 1155
        // whatever column 3 says, while a code outside the map must match its column.
        const int right = guarded.count(code) ? guarded.at(code) : f.value(3).toInt();
        EXPECT_EQ(row->right, right);
        EXPECT_EQ(kmrptaCommandRight(code), right);
        EXPECT_EQ(row->direct, f.value(5) == u"caller's thread");
        // The seed holds text here: "50000" must give a stack of 50000, and other text, an empty
        // column included, must give 0.
        EXPECT_EQ(row->stack, f.value(6) == u"50000" ? 50000 : 0);
        ASSERT_TRUE(strings.count(f.value(7))) << f.value(7).toStdString();
        const auto &[kind, first, second] = strings.at(f.value(7));
        EXPECT_EQ(row->strings, kind);
        EXPECT_EQ(QString::fromLatin1(row->fixedFirst), first);
        EXPECT_EQ(QString::fromLatin1(row->fixedSecond), second);
    }
    // The loop proves that seed rows are in the table, not the reverse. Equal totals on both sides
    // are what expose an extra table row, so adding a command means changing the seed, the table
    // and both numbers.
    EXPECT_EQ(rows, 83);
    EXPECT_EQ(kmrptaCommands().size(), 83u);
    // -1 stands for a code that is not in the table. It must stay distinct from 0, which a listed
    // row uses when no right is needed.
    for (const std::int16_t unlisted : { 0, 14, 20, 21, 999 })
        EXPECT_EQ(kmrptaCommandRight(unlisted), -1) << unlisted;
    for (const std::int16_t built : { 1, 2, 6, 9, 304 })
        EXPECT_TRUE(kmrptaCommandBuilt(built)) << built;
    // Code 14 is not in the table, so registration is refused even though a usable open function
    // is supplied.
    EXPECT_FALSE(registerReportCommand(14, ReportCommand { .make = {}, .open = [](auto &, auto &) { return nullptr; } }));
}

// A window a procedure opens: it stays open until closed. It leaves the list of open ones when
// it goes, since a direct run's window goes with its call.
class RunWindow : public ui::WindowManager
{
public:
    // Keeps a reference to the caller's list, not a copy, so the list has to outlive the window.
    RunWindow(ui::WindowContext &context, const ReportRun &run, std::vector<RunWindow *> &open)
        : ui::WindowManager(context, QStringLiteral("RunWindow"))
        , run(run)
        , m_open(open)
    {
        m_open.push_back(this);
    }
    // Harmless when closeWindows has already taken the pointer out, since std::erase does nothing
    // if there is no match.
    ~RunWindow() override { std::erase(m_open, this); }
    ReportRun run;

private:
    std::vector<RunWindow *> &m_open;
};

// What a procedure registered by a test saw of its run.
struct Started {
    // A copy of the run's details. Holding it does not keep the work tables on disk: the tests
    // still have these copies when they expect the folders to be gone.
    ReportRun run;
    // May be followed only while the run's window is open. After that the tests use it just to
    // compare addresses.
    ui::WindowContext *context = nullptr;
    // The two names are noted while the procedure is being opened, because the context they come
    // from may have ended by the time a test looks.
    QString contextWfile02;
    QString contextWfile03;
    bool wfile02Existed = false;
};

// Calls KMRPTA as the signed-in user CLERK, who starts without the rights the tests ask about.
// Procedures put in place by record() note what they were given in `started`, keyed by code, and
// the tests read it afterwards.
class ReportDispatcher : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        clerkOid = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
        // Both the user name and the OID are set. Tests that switch to KORBEL replace the name
        // alone, so the administrator's free pass must come from USERID while the clerk's OID
        // stays in place.
        GV_CSYSTEM.UP.USERID = "CLERK";
        GV_CSYSTEM.UP.OID = clerkOid;
    }
    void TearDown() override
    {
        // The library's own procedures (the quick-search reports) come back; the others go.
        for (const std::int16_t code : m_registered)
            registerReportCommand(code, quickSearchReportCommand(code));
        closeWindows();
        // The signed-in user is global state and would otherwise carry over into the next test.
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    // Closes the windows the procedures opened; their contexts end with them.
    void closeWindows()
    {
        // Closing a window ends it, and it leaves the list.
        while (!m_windows.empty()) {
            RunWindow *w = m_windows.front();
            w->close();
            // Makes the loop advance even if close() puts the deletion off and the destructor has
            // not yet run. The pointer serves for comparison here and is not followed.
            std::erase(m_windows, w);
        }
        // Plain event processing does not deliver deferred deletes posted outside a running event
        // loop, so they are sent explicitly. Tests that look for removed work tables after this
        // call depend on the windows really being destroyed.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Registers a procedure that notes its run; with `window` it opens a window that stays open.
    void record(std::int16_t code, bool window = false)
    {
        // Noted before the registration is attempted, so TearDown covers the code even when the
        // ASSERT below ends this function early.
        m_registered.push_back(code);
        ReportCommand procedure;
        // Runs inside KMRPTA's run. Returning no window lets the run end at once, while returning
        // a RunWindow keeps its context and work tables alive until the window closes.
        procedure.open = [this, code, window](ui::WindowContext &context,
                             const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
            Started s;
            s.run = run;
            s.context = &context;
            abc::Context &db = kmsys::records(context);
            s.contextWfile02 = db.fileNameOf(kmdata::WFILE02::info());
            s.contextWfile03 = db.fileNameOf(kmdata::WFILE03::info());
            // Looks at the folder that is to hold the work table, not at the table file itself,
            // since absolutePath() drops the file name.
            s.wfile02Existed = QFileInfo::exists(QFileInfo(run.wfile02).absolutePath());
            started[code].push_back(s);
            if (!window)
                return nullptr;
            return std::make_unique<RunWindow>(context, run, m_windows);
        };
        ASSERT_TRUE(registerReportCommand(code, procedure));
    }

    QString clerkOid;
    std::map<int, std::vector<Started>> started;
    ui::ScriptedWindows windows;

private:
    std::vector<std::int16_t> m_registered;
    // Open RunWindows refer to this list and remove themselves from it, so TearDown has to close
    // them before the fixture's members are destroyed.
    std::vector<RunWindow *> m_windows;
};

// Goes through refusal, a row without a right, a right granted during the session, and the
// administrator, in that order. The counts rely on it: started[304] and started[104] must still be
// empty when their turn to pass comes.
TEST_F(ReportDispatcher, ARefusedRightShowsTheBoxAndStartsNothingTheAdministratorPassesEverywhere)
{
    for (const std::int16_t code : { 5, 104, 107, 200, 304 })
        record(code);
    // Right 8301 (the account list) and the member builder's 1155 refused; 200 has no right at all.
    for (const std::int16_t code : { 304, 5, 104, 107 }) {
        KMRPTA(QStringLiteral("a"), QStringLiteral("b"), code);
        ASSERT_EQ(boxes.count(), 1) << code;
        EXPECT_EQ(boxes.last().text, noAccessText());
        EXPECT_EQ(noAccessText(),
            QStringLiteral("User has no access to this function.\r\nCheck with system administrator for permission to "
                           "this function."));
        EXPECT_TRUE(started[code].empty()) << code;
        // Cleared on each pass so that a count of 1 means one box for this code and not a running
        // total.
        boxes.clear();
    }
    KMRPTA(QString(), QStringLiteral("M1"), 200);
    EXPECT_EQ(started[200].size(), 1u);
    EXPECT_EQ(boxes.count(), 0);

    // The grant has to work on the very next call, without the user signing in again.
    grant(clerkOid, 8301, QStringLiteral("Yes"), QStringLiteral("Account list"));
    KMRPTA(QString(), QString(), 304);
    EXPECT_EQ(started[304].size(), 1u);

    GV_CSYSTEM.UP.USERID = "KORBEL";
    for (const std::int16_t code : { 5, 104, 107 })
        KMRPTA(QString(), QString(), code);
    EXPECT_EQ(started[5].size(), 1u);
    EXPECT_EQ(started[104].size(), 1u);
    EXPECT_EQ(started[107].size(), 1u);
    EXPECT_EQ(boxes.count(), 0);
}

// Runs the unlisted codes as the administrator, so the five boxes, one for each of the five codes,
// cannot be put down to a missing right.
TEST_F(ReportDispatcher, UnlistedCodesStartNothingAndAListedCodeNotBuiltSaysSoAfterItsRight)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    for (const std::int16_t code : { 14, 20, 21, 999, -1 })
        KMRPTA(QStringLiteral("a"), QStringLiteral("b"), code);
    EXPECT_EQ(boxes.count(), 5);
    EXPECT_TRUE(windows.opened().isEmpty());

    // A guarded code of the table that no procedure stands behind yet, while there is one.
    const auto unbuilt = std::find_if(kmrptaCommands().begin(), kmrptaCommands().end(),
        [](const ReportCommandRow &r) { return r.right != 0 && !kmrptaCommandBuilt(r.code); });
    if (unbuilt == kmrptaCommands().end())
        return;
    GV_CSYSTEM.UP.USERID = "KORBEL";
    boxes.clear();
    KMRPTA(QString(), QString(), unbuilt->code);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("is not available in this build yet.")));
    // A user without the right is refused before that.
    GV_CSYSTEM.UP.USERID = "CLERK";
    KMRPTA(QString(), QString(), unbuilt->code);
    // The box from the administrator's call is still in the list, so last() is what picks out the
    // clerk's refusal.
    EXPECT_EQ(boxes.last().text, noAccessText());
}

// Calls each code with "heading" and "hits" and compares what the procedure received. This pins
// down how a row's strings kind reshapes the two arguments.
TEST_F(ReportDispatcher, EachCodeGetsTheStringsOfItsRowAndItsContext)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    struct Case {
        std::int16_t code;
        QString first;
        QString second;
        std::int16_t number;
        bool direct;
    };
    // A row of the "second string" kind hands the caller's second argument on as the run's first:
    // 200 turns ("heading", "hits") into "hits" and an empty string. Code 107 does the same and
    // also sets number to 1. Rows with fixed strings ignore both arguments, so 203 gets "" and
    // "1".
    const Case cases[] = {
        { 1, QStringLiteral("heading"), QStringLiteral("hits"), 0, true },
        { 5, QString(), QString(), 0, false },
        { 100, QStringLiteral("heading"), QStringLiteral("hits"), 0, false },
        { 107, QStringLiteral("hits"), QString(), 1, true },
        { 200, QStringLiteral("hits"), QString(), 0, false },
        { 203, QString(), QStringLiteral("1"), 0, false },
        { 204, QStringLiteral("MF1"), QString(), 0, false },
        { 422, QString(), QStringLiteral("3"), 0, false },
    };
    ui::WindowContext caller;
    // Makes `caller` the current calling context. A direct code must run in that very context, and
    // the other codes must be given a different one.
    ui::CallingScope scope(caller);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        record(c.code);
        KMRPTA(QStringLiteral("heading"), QStringLiteral("hits"), c.code);
        ASSERT_EQ(started[c.code].size(), 1u);
        const Started &s = started[c.code].front();
        EXPECT_EQ(s.run.first, c.first);
        EXPECT_EQ(s.run.second, c.second);
        EXPECT_EQ(s.run.number, c.number);
        EXPECT_EQ(s.context == &caller, c.direct);
    }
}

// The handler closes the window from inside its modal run, which lets KMRPTA return. The flag then
// shows that the window was run within the call and not left open behind it.
TEST_F(ReportDispatcher, ADirectCodeReturnsWhenItsWindowHasClosed)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    record(15, true);
    bool ranModally = false;
    windows.on(QStringLiteral("RunWindow"), [&](ui::WindowManager &w) {
        ranModally = true;
        w.close();
    });
    KMRPTA(QString(), QString(), 15);
    EXPECT_TRUE(ranModally);
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("RunWindow") });
}

// Both windows stay open, so the two runs overlap. That is what makes a clash of work table names
// possible and worth checking.
TEST_F(ReportDispatcher, TwoQuickCallsGiveTwoRunsWorkTablesOfTheirOwnThatGoWithThem)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    record(201, true);
    KMRPTA(QString(), QString(), 201);
    KMRPTA(QString(), QString(), 201);
    ASSERT_EQ(started[201].size(), 2u);
    // These references point into the vector, so code 201 must not be started again while they are
    // in use.
    const Started &first = started[201][0];
    const Started &second = started[201][1];
    EXPECT_NE(first.context, second.context);
    for (const Started *s : { &first, &second }) {
        EXPECT_FALSE(s->run.wfile02.isEmpty());
        EXPECT_NE(s->run.wfile02, s->run.wfile03);
        // The run's context works on the run's names, which exist while it runs.
        EXPECT_EQ(s->contextWfile02, s->run.wfile02);
        EXPECT_EQ(s->contextWfile03, s->run.wfile03);
        EXPECT_TRUE(s->wfile02Existed);
    }
    EXPECT_NE(first.run.wfile02, second.run.wfile02);
    EXPECT_NE(first.run.wfile03, second.run.wfile03);
    // The second call renamed nothing of the first run's.
    EXPECT_EQ(kmsys::records(*first.context).fileNameOf(kmdata::WFILE02::info()), first.run.wfile02);
    EXPECT_EQ(kmsys::records(*first.context).fileNameOf(kmdata::WFILE03::info()), first.run.wfile03);

    // A report's worker context takes the run's names.
    abc::Context worker(kmdata::registry());
    first.run.nameWorkFiles(worker);
    EXPECT_EQ(worker.fileNameOf(kmdata::WFILE02::info()), first.run.wfile02);

    // The tables go when their run's window closes.
    const QString folder = QFileInfo(first.run.wfile02).absolutePath();
    EXPECT_TRUE(QFileInfo::exists(folder));
    closeWindows();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second.run.wfile02).absolutePath()));
}

// A direct run shares the caller's window context but not its work tables. The caller's name for
// WFILE02 must be the same before and after two calls.
TEST_F(ReportDispatcher, ADirectRunHasItsOwnWorkTablesAndLeavesTheCallersAlone)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    record(15);
    ui::WindowContext caller;
    abc::Context &callerDb = kmsys::records(caller);
    // Gives the caller a work name of its own first, so that a run which forgot to put the name
    // back would show up at the end.
    const QString callerName = callerDb.useFreshWorkName(kmdata::WFILE02::info());
    {
        ui::CallingScope scope(caller);
        KMRPTA(QString(), QString(), 15);
        KMRPTA(QString(), QString(), 15);
    }
    ASSERT_EQ(started[15].size(), 2u);
    for (const Started &s : started[15]) {
        EXPECT_TRUE(s.wfile02Existed);
        // The recorded procedure opened no window, so each run was over when KMRPTA returned and
        // its folder must be gone, although it existed during the call.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(s.run.wfile02).absolutePath()));
        EXPECT_NE(s.run.wfile02, callerName);
    }
    EXPECT_NE(started[15][0].run.wfile02, started[15][1].run.wfile02);
    EXPECT_EQ(callerDb.fileNameOf(kmdata::WFILE02::info()), callerName);
}

// ---------------------------------------------------------------------------------------------
// The quick-search result reports

struct Hit {
    QString database;
    QString name;
    QString company;
    QString email;
    QString phone;
    // `field` and `matched` say where a search hit and on what, such as "Company" and "acme".
    // hitTable stores them in ADDRESS1 and ADDRESS2, so those columns do not hold addresses here.
    QString field;
    QString matched;
};

// Covers the reports at two levels: run() executes a report by itself and logs its bands, while
// the later tests go through KMRPTA to see the progress window, the preview and the boxes.
class QuickSearchReports : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        GV_CSYSTEM.UP.USERID = "KORBEL";
        // Replaces the step that would show the preview, so no test waits for a user. It counts
        // the dialogs handed to it and keeps the window state and zoom text of the latest preview.
        // The earlier runner is kept and must be put back, since this one captures the fixture.
        m_oldRunner = setPreviewDialogRunner([this](QDialog &d) {
            if (auto *w = dynamic_cast<PreviewWindow *>(&d)) {
                maximised = w->windowState().testFlag(Qt::WindowMaximized);
                zoom = w->statusZone(2);
            }
            ++previews;
            return 0;
        });
        m_folder = rt::createTempDir(QStringLiteral("qsearch"));
        ASSERT_FALSE(m_folder.isEmpty());
        m_paths.add(m_folder);
    }
    void TearDown() override
    {
        setPreviewDialogRunner(std::move(m_oldRunner));
        GV_CSYSTEM.UP.USERID.clear();
    }

    // A hit table as the searches write it, in the private folder (or `folder`).
    QString hitTable(const std::vector<Hit> &hits, const QString &folder = QString())
    {
        const QString path = rt::freshWorkTableName(QStringLiteral("WKMTMP1"), folder.isEmpty() ? m_folder : folder);
        abc::Context db(kmdata::registry());
        // The name has to be set before the file is created, so that the table lands on this fresh
        // path. An empty list of hits still leaves a valid table with no rows.
        db.setFileName(kmdata::WKMTMP1::info(), path);
        abc::FileManager &work = kmdata::Access_WKMTMP1(db);
        EXPECT_TRUE(work.create().ok());
        EXPECT_TRUE(work.open().ok());
        auto &w = kmdata::WKMTMP1_RECORD(db);
        for (const Hit &h : hits) {
            // The same record buffer serves all rows, so it is cleared to keep one hit's values
            // from reaching the next.
            work.clearBuffer();
            w.DBNAME = h.database;
            w.NAME1 = h.name;
            w.COMPANY_NAME = h.company;
            w.E_ADDRESS1 = h.email;
            w.PHONE1 = h.phone;
            w.ADDRESS1 = h.field;
            w.ADDRESS2 = h.matched;
            EXPECT_TRUE(work.insert().ok());
        }
        // Closed before the path is handed out, because the report and rowsIn open the table
        // through contexts of their own.
        work.close();
        return path;
    }

    // The rows of a hit table, -1 when it cannot be opened.
    std::int64_t rowsIn(const QString &path)
    {
        abc::Context db(kmdata::registry());
        db.setFileName(kmdata::WKMTMP1::info(), path);
        abc::FileManager &work = kmdata::Access_WKMTMP1(db);
        // Starting at -1 keeps a table that cannot be opened apart from one that opens with 0
        // rows.
        std::int64_t n = -1;
        if (work.openFile().ok()) {
            EXPECT_TRUE(work.records(n).ok());
        }
        return n;
    }

    // Bypasses the dispatcher and the preview. `command` must be a code that has a quick-search
    // report, since the procedure is used straight after the check. The caller owns the log and
    // reads the bands from it.
    report::RunResult run(std::int16_t command, const QString &heading, const QString &path, report::BandLog &log)
    {
        std::unique_ptr<report::ReportProcedure> procedure = makeQuickSearchReport(command, heading, path);
        EXPECT_TRUE(procedure);
        report::Progress progress;
        return report::runReport(*procedure, progress, &log);
    }

    int previews = 0;
    bool maximised = false;
    QString zoom;
    ui::ScriptedWindows windows;

private:
    rt::TempPaths m_paths;
    QString m_folder;
    PreviewDialogRunner m_oldRunner;
};

// The name column is 40 characters wide. "Zed" takes 3, so 37 blanks follow and the company starts
// at index 40. A name of exactly 40 runs into the company with no blank between. Zed was written
// first and must print first, which rules out sorting by name.
TEST_F(QuickSearchReports, TheContactColumnIsTheNameFilledToFortyThenTheCompanyInFileOrder)
{
    const QString name40 = QStringLiteral("Bartholomew Fitzwilliam-Ravensworth III.");
    ASSERT_EQ(name40.size(), 40);
    const QString path = hitTable({
        { "Main", "Zed", "Acme", {}, {}, "Company", "acme" },
        { "Main", name40, "Globex Corporation", {}, {}, "Contact name", "bart" },
    });
    // One character over the limit: 81 go in and the printed title must hold 80.
    const QString heading = QString(81, u'H');
    for (const std::int16_t command : { 6, 9 }) {
        SCOPED_TRACE(command);
        report::BandLog log;
        const report::RunResult result = run(command, heading, path, log);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed);
        const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
        ASSERT_EQ(rows.size(), 2u);
        const QString zed = rows[0].value(QStringLiteral("CONNAME")).toString();
        EXPECT_EQ(zed, QStringLiteral("Zed") + QString(37, u' ') + QStringLiteral("Acme"));
        EXPECT_EQ(zed.indexOf(QStringLiteral("Acme")), 40);
        EXPECT_EQ(rows[1].value(QStringLiteral("CONNAME")).toString(), name40 + QStringLiteral("Globex Corporation"));
        EXPECT_EQ(rows[0].value(QStringLiteral("ADDRESS1")).toString(), QStringLiteral("Company"));
        EXPECT_EQ(rows[1].value(QStringLiteral("ADDRESS2")).toString(), QStringLiteral("bart"));
        EXPECT_EQ(rows[0].value(QStringLiteral("DBNAME")).toString(), QStringLiteral("Main"));
        const std::vector<report::PrintedBand> heads = log.printed(QStringLiteral("pageHeader"));
        ASSERT_FALSE(heads.empty());
        EXPECT_EQ(heads.front().value(QStringLiteral("RPT_TITLE")).toString(), QString(80, u'H'));
    }
    // The report reads the table and leaves it to the search that wrote it.
    EXPECT_EQ(rowsIn(path), 2);
}

// Unlike commands 6 and 9, these print name and company as separate fields, so CONNAME must be
// missing from the band altogether. Code 3 belongs to none of these reports and must yield a null
// procedure.
TEST_F(QuickSearchReports, TheEmailAndPhoneReportsPrintTheirFieldsDirectly)
{
    const QString path = hitTable({ { "Main", "Ann Lee", "Acme", "ann@acme.test", "03-555 1234", {}, {} } });
    report::BandLog email;
    ASSERT_EQ(run(1, QStringLiteral("Mail"), path, email).status, report::RunResult::Status::Completed);
    const report::PrintedBand e = email.printed(QStringLiteral("detail")).at(0);
    EXPECT_EQ(e.value(QStringLiteral("E_ADDRESS1")).toString(), QStringLiteral("ann@acme.test"));
    EXPECT_EQ(e.value(QStringLiteral("NAME1")).toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(e.value(QStringLiteral("COMPANY_NAME")).toString(), QStringLiteral("Acme"));
    EXPECT_FALSE(e.values.contains(QStringLiteral("CONNAME")));
    report::BandLog phone;
    ASSERT_EQ(run(2, QStringLiteral("Phone"), path, phone).status, report::RunResult::Status::Completed);
    EXPECT_EQ(phone.printed(QStringLiteral("detail")).at(0).value(QStringLiteral("PHONE1")).toString(),
        QStringLiteral("03-555 1234"));
    EXPECT_EQ(makeQuickSearchReport(3, QString(), path), nullptr);
}

TEST_F(QuickSearchReports, PrintPreviewsMaximisedAtFullSizeAndAnEmptyTableShowsNoPreview)
{
    const QString path = hitTable({ { "Main", "Ann", "Acme", {}, {}, "Company", "acme" } });
    KMRPTA(QStringLiteral("Contacts matching a search string of \"acme\" for all databases"), path, 6);
    // The preview itself is missing from the titles because it goes to the replaced runner,
    // leaving the progress window as the one recorded here.
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Progress...") });
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(maximised);
    EXPECT_EQ(zoom, QStringLiteral("Zoom (100%)"));
    EXPECT_EQ(rowsIn(path), 1);

    const QString empty = hitTable({});
    KMRPTA(QStringLiteral("Contacts duplicate records for all databases"), empty, 9);
    // Still 1 from the first call: the empty table must lead to the "no records" box and not to a
    // second preview.
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(boxes.last().title, report::kNoRecordsTitle);
}

// Tries the outside table by its plain path, through a link, through "..", and as an empty path.
// Each must give one box and open nothing, so a path counts by where it leads and not by how it
// begins.
TEST_F(QuickSearchReports, AHitTableOutsideThePrivateFolderIsNeitherReadNorRemoved)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = hitTable({ { "Main", "Ann", "Acme", {}, {}, "Company", "acme" } }, elsewhere.path());
    // A folder inside the private one that links outside is no better.
    const QString link = rt::privateTempDir() + u'/' + rt::uniqueName(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    // Declared after `elsewhere`, so it is destroyed first and deals with the link while the
    // folder it points to still exists.
    rt::TempPaths cleanup;
    cleanup.add(link);
    const QString name = QFileInfo(outside).fileName();
    for (const QString &path : QStringList { outside, link + u'/' + name,
             rt::privateTempDir() + QStringLiteral("/../") + QFileInfo(elsewhere.path()).fileName() + u'/' + name,
             QString() }) {
        SCOPED_TRACE(path.toStdString());
        boxes.clear();
        KMRPTA(QStringLiteral("Heading"), path, 6);
        EXPECT_TRUE(windows.opened().isEmpty());
        EXPECT_EQ(previews, 0);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("The search result cannot be printed")));
    }
    // The outside table must still be there with its one row after the refused calls.
    EXPECT_EQ(rowsIn(outside), 1);
    // The opposite case: a table in the fixture's own folder is accepted even with no rows,
    // because the check concerns its place and not its content.
    EXPECT_TRUE(isPrivateHitTable(hitTable({})));
}

} // namespace
