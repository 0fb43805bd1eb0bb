// The third report library: its start and end and its dispatcher (table, rights, unknown codes),
// and the report title window.
#include "data/dispatchers.h"
#include "platform/rt/errorclass.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/rpttitle.h"
#include "reports/kmrptc/activityreports.h"
#include "reports/kmrptc/daycalendar.h"
#include "reports/kmrptc/opportunityreports.h"
#include "reports/kmrptc/todolist.h"
#include "reports/kmrptc/kmrptc.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"
#include "sysfixture.h"

#include <QFile>

#include <map>

using namespace kmdata;

namespace
{

// Checks the KMRPTC dispatcher against its seed rows, the start and end of its library, and the
// EditTitle window. The dispatcher fixture swaps the report procedures for stubs that only count
// their starts, so a test can tell which codes got past the right check without a report window
// opening. The registrations outlive a test, so the fixture's teardown puts the real procedures
// back. KMRPTC_INIT has to run before anything is dispatched, and the library is ended only in a
// child process, so the tests that follow still find it started.
QString sourceRoot()
{
    const char *root = std::getenv("KM_SOURCE_DIR");
    return QString::fromUtf8(root ? root : ".");
}

TEST(KmrptcTable, IsTheSeedsKmrptcRows)
{
    QFile seed(sourceRoot() + QStringLiteral("/data/seed/dispatch_codes.tsv"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    int rows = 0;
    for (const QString &line : QString::fromUtf8(seed.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // The columns used are the library, the code, the procedure name and the right. A missing
        // column reads as an empty string, which toInt() turns into 0.
        const QStringList f = line.split(u'\t');
        if (f.value(0) != u"kmrptc")
            continue;
        ++rows;
        SCOPED_TRACE(line.toStdString());
        const auto code = static_cast<std::int16_t>(f.value(1).toInt());
        const ReportCommandRow *row = findReportCommandRow(kmrptcCommands(), code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(QString::fromLatin1(row->procedure), f.value(2));
        EXPECT_EQ(row->right, f.value(3).toInt());
    }
    // Each seed row was found in the table above; equal counts on both sides then leave no room
    // for a table row the seed lacks.
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(kmrptcCommands().size(), 8u);
    // Only the chooser asks for 8110: the 12-hour calendar, the to-do list and opportunities ask none.
    EXPECT_EQ(kmrptcCommandRight(20), 8110);
    for (const std::int16_t open : { 21, 50, 100, 101 })
        EXPECT_EQ(kmrptcCommandRight(open), 0);
    // A code outside the table answers -1, which keeps it apart from 0, a known code that asks for
    // no right.
    EXPECT_EQ(kmrptcCommandRight(4), -1);
    for (const std::int16_t built : { 1, 2, 3, 20, 21, 50, 100, 101 })
        EXPECT_TRUE(kmrptcCommandBuilt(built));
    // Registering cannot add a code: 4 has no row, so the call is refused.
    EXPECT_FALSE(registerKmrptcCommand(4, ReportCommand {}));
}

TEST(KmrptcLibrary, StartsAndEndsOnceChainingTheCallersObjectsToKmdataAndKmsys)
{
    QStringList bodies;
    // Ends are recorded with a leading ~, so counting the plain name further down counts starts
    // only.
    LibraryState::setStartTrace(
        [&](const QString &library, bool init) { bodies << (init ? QString() : QStringLiteral("~")) + library; });
    KMRPTC_INIT(nullptr, nullptr);
    rt::ERRORCLASS other;
    KMRPTC_INIT(&other, nullptr);
    // The trace refers to the local list of names, so it must be taken off before that list goes
    // out of scope.
    LibraryState::setStartTrace({});
    // The count is 1 only if nothing in this process started the library earlier. The dispatcher
    // fixture also calls KMRPTC_INIT, but it is defined further down and runs later in the default
    // order.
    EXPECT_EQ(bodies.count(QStringLiteral("kmrptc")), 1);
    // A null error object keeps the library's own; the second call changes nothing.
    EXPECT_TRUE(kmrptcInitialised());
    EXPECT_NE(kmrptcErrors(), nullptr);
    EXPECT_NE(kmrptcErrors(), &other);
    EXPECT_TRUE(bool(libraryDispatcher(QStringLiteral("kmrptc"))));
    // The threadsafe style runs this test again from its beginning in the child process, so the
    // library has been started there too before it is ended.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QStringList ends;
            LibraryState::setStartTrace([&](const QString &library, bool init) {
                // Only ends are listed here. Index 0 means kmrptc ends ahead of the libraries it
                // chains to, and a count of 1 means the second KMRPTC_KILL ended nothing again.
                if (!init)
                    ends << library;
            });
            KMRPTC_KILL();
            KMRPTC_KILL();
            const bool once = ends.count(QStringLiteral("kmrptc")) == 1 && ends.indexOf(QStringLiteral("kmrptc")) == 0;
            std::exit(once && kmrptcKilled() && !libraryDispatcher(QStringLiteral("kmrptc")) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Dispatches as the user CLERK, who holds no rights until a test grants them. A code added to the
// stubs in SetUp needs its real command restored in TearDown as well.
class KmrptcDispatcher : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTC_INIT(nullptr, nullptr);
        clerkOid = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "CLERK";
        GV_CSYSTEM.UP.OID = clerkOid;
        for (const std::int16_t code : { 1, 2, 3, 20, 21, 50, 100, 101 }) {
            ReportCommand procedure;
            // The stub returns no window, so a start shows only in the counter. It captures the
            // fixture itself and must not stay registered once the test is over.
            procedure.open = [this, code](ui::WindowContext &, const ReportRun &) {
                ++started[code];
                return std::unique_ptr<ui::WindowManager>();
            };
            registerKmrptcCommand(code, procedure);
        }
    }
    void TearDown() override
    {
        registerKmrptcCommand(20, calendarListCommand());
        registerKmrptcCommand(21, dayCalendarCommand(DayCalendarKind::Hours12));
        registerKmrptcCommand(50, toDoListCommand());
        registerKmrptcCommand(100, opportunityReportCommand(OpportunityReportKind::ByName));
        registerKmrptcCommand(101, opportunityReportCommand(OpportunityReportKind::ByContact));
        registerKmrptcCommand(1, activityReportCommand(ActivityReportKind::ByDate));
        registerKmrptcCommand(2, activityReportCommand(ActivityReportKind::ByContact));
        registerKmrptcCommand(3, activityReportCommand(ActivityReportKind::ByProject));
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    QString clerkOid;
    // Reading a code that never started creates its entry with 0, so a comparison with 0 needs no
    // check for presence.
    std::map<int, int> started;
    ui::ScriptedWindows windows;

};

TEST_F(KmrptcDispatcher, RightsRefuseWithTheBoxUnguardedCodesStartAndUnknownCodesSaySo)
{
    const struct {
        std::int16_t code;
        int right;
    } guarded[] = { { 1, 8101 }, { 2, 8102 }, { 3, 8105 }, { 20, 8110 } };
    // Nothing has been granted yet, so this round covers a right with no answer on file at all.
    for (const auto &g : guarded) {
        SCOPED_TRACE(g.code);
        boxes.clear();
        KMRPTC(QStringLiteral("a"), QStringLiteral("b"), g.code);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, noAccessText());
        EXPECT_EQ(started[g.code], 0);
    }
    // An answer other than "Yes" refuses too; the 12-hour calendar asks nothing, even of a user
    // refused the chooser's right.
    const QString other = addUser(QStringLiteral("OTHER"), QStringLiteral("pw"));
    grant(other, 8110, QStringLiteral("No"), QStringLiteral("right"));
    GV_CSYSTEM.UP.OID = other;
    boxes.clear();
    KMRPTC(QString(), QString(), 20);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(started[20], 0);
    boxes.clear();
    KMRPTC(QString(), QString(), 21);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(started[21], 1);
    GV_CSYSTEM.UP.OID = clerkOid;
    for (const auto &g : guarded)
        grant(clerkOid, g.right, QStringLiteral("Yes"), QStringLiteral("right"));
    boxes.clear();
    // Code 20 was refused twice before and 21 has already started once, so 21 is left out here and
    // each of the eight counters ends at exactly 1.
    for (const auto &g : guarded)
        KMRPTC(QString(), QString(), g.code);
    for (const std::int16_t open : { 50, 100, 101 })
        KMRPTC(QStringLiteral("x"), QStringLiteral("y"), open);
    for (const std::int16_t code : { 1, 2, 3, 20, 21, 50, 100, 101 })
        EXPECT_EQ(started[code], 1) << code;
    // Codes outside the table say they are not available, and open nothing.
    EXPECT_EQ(boxes.count(), 0);
    for (const std::int16_t unknown : { 0, 4, 22, 999, -1 }) {
        boxes.clear();
        KMRPTC(QString(), QString(), unknown);
        ASSERT_EQ(boxes.count(), 1) << unknown;
        EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("is not available in this build yet."))) << unknown;
    }
    EXPECT_TRUE(windows.opened().isEmpty());
    boxes.clear();
    // A code of the table whose report is not built says so.
    registerKmrptcCommand(50, {});
    // Code 50 asks for no right, so the box can come only from the empty procedure and not from a
    // refusal.
    KMRPTC(QString(), QString(), 50);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("is not available in this build yet.")));
}

TEST(ReportTitle, OkStoresCancelAndTheCloseBoxKeep)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    CRPTTITLE title;
    title.RPT_TITLE = "ACTIVITIES BY DATE";
    const QString sixty(60, u'x');
    // A script answers a single opening of the window, which is why the loops below register it
    // afresh each time.
    windows.on(QStringLiteral("EditTitle"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Report Properties"));
        EXPECT_EQ(w.fieldText(QStringLiteral("RPT_TITLE")), QStringLiteral("ACTIVITIES BY DATE"));
        // Sixty-two characters go in and the entry field keeps the first 60, so the y and the z
        // are dropped before OK is pressed.
        w.setFieldText(QStringLiteral("RPT_TITLE"), sixty + QStringLiteral("yz"));
        EXPECT_EQ(w.fieldText(QStringLiteral("RPT_TITLE")), sixty);
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(title.EDITTITLE(context), 0);
    EXPECT_EQ(title.RPT_TITLE.str(), sixty);
    // Cancel after editing, twice: the confirmed title stays.
    for (int i = 0; i < 2; ++i) {
        windows.on(QStringLiteral("EditTitle"), [&](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("RPT_TITLE"), QStringLiteral("EDITED"));
            w.press(QStringLiteral("CANCEL"));
        });
        title.EDITTITLE(context);
        EXPECT_EQ(title.RPT_TITLE.str(), sixty);
    }
    // Unanswered (the close box): kept. Then two confirmations keep the last; an empty one prints empty.
    title.EDITTITLE(context);
    EXPECT_EQ(title.RPT_TITLE.str(), sixty);
    for (const char *text : { "FIRST", "" }) {
        windows.on(QStringLiteral("EditTitle"), [&](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("RPT_TITLE"), QString::fromLatin1(text));
            w.press(QStringLiteral("OK"));
        });
        title.EDITTITLE(context);
        // Trimmed, so that blanks padding the stored title do not count as a difference.
        EXPECT_EQ(title.RPT_TITLE.str().trimmed(), QString::fromLatin1(text));
    }
    EXPECT_FALSE(title.WINVER.str().trimmed().isEmpty());
}

} // namespace
