// The to-do list: the logged-in user's to-dos only, every status, by priority then subject.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "reports/kmrptc/todolist.h"

using namespace kmdata;

namespace
{

// Writes to-dos through a helper, prints the to-do list for one user into a band log and compares
// the printed columns. Printing also stores the outcome of the run in a member, because the log
// alone does not tell a completed run from one without records. The tests cover which activities
// are listed, how codes and statuses are printed, and the order of the subjects.
class ToDoListTest : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_ACT = data() + QStringLiteral("km_act.tps");
    }
    // Adds one activity. Only the module TDO makes it a to-do for the list; the status defaults to
    // N, which prints as Not Started.
    void todo(const char *user, const char *module, const char *priority, const char *subject, const char *stat = "N")
    {
        abc::FileManager &fm = opened(Access_KM_ACT(*ctx));
        fm.PRIMEFIELDS();
        KM_ACT_Record &a = KM_ACT_RECORD(*ctx);
        a.OID = GV_CSYSTEM.GETOID(2);
        a.SALES_PERSON = user;
        a.SRC_MODULE = module;
        a.PRIORITY = priority;
        a.SUBJECT1 = subject;
        a.STAT = stat;
        a.COMMENTS = QStringLiteral("about %1").arg(QString::fromLatin1(subject));
        ASSERT_TRUE(fm.insert().ok());
    }
    report::BandLog print(const QString &user)
    {
        Access_KM_ACT(*ctx).close();
        Access_KM_CTRL(*ctx).close();
        std::unique_ptr<report::ReportProcedure> r = makeToDoList(user);
        report::BandLog log;
        report::Progress progress;
        // The status is kept and not checked here, so a test may also expect a run without
        // records.
        result = report::runReport(*r, progress, &log);
        return log;
    }
    report::RunResult result;
};

TEST_F(ToDoListTest, ListsTheUsersToDosOnlyByPriorityAsTextThenSubject)
{
    abc::FileManager &codes = opened(Access_KM_CTRL(*ctx));
    codes.PRIMEFIELDS();
    KM_CTRL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
    KM_CTRL_RECORD(*ctx).TYPE1 = "MD9";
    KM_CTRL_RECORD(*ctx).CODESTR = "1";
    // Only priority 1 gets a code row, so the other priorities show what prints when there is
    // none.
    KM_CTRL_RECORD(*ctx).DESC3 = "Urgent";
    ASSERT_TRUE(codes.insert().ok());

    todo("ALICE", "TDO", "3", "Archive");
    todo("ALICE", "TDO", "1", "Zebra", "C");
    todo("ALICE", "TDO", "1", "Apple");
    // Three rows that must stay out: ALICE's own activity from another module, and to-dos of two
    // other users.
    todo("ALICE", "MCR", "1", "A contact activity");
    todo("BOB", "TDO", "1", "Bob's");
    todo("ADMIN", "TDO", "2", "The administrator's");
    todo("ALICE", "TDO", "2", "Budget", "D");
    const report::BandLog log = print(QStringLiteral("ALICE"));
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // Apple comes before Zebra although it was entered later and Zebra is completed: within a
    // priority the subject alone decides.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("SUBJECT1")),
        (QStringList { "Apple", "Zebra", "Budget", "Archive" }));
    // The column takes five characters, so Urgent prints as Urgen; priorities without a code row
    // print their own value.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PRIORITYCODE")),
        (QStringList { "Urgen", "Urgen", "2", "3" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("ACSTATUS")),
        (QStringList { "Not Started", "Completed", "Deferred", "Not Started" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("COMMENTS")).first(), QStringLiteral("about Apple"));
    // Each row prints a running count, so the last one agrees with the total in the footer.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("COUNT")).last().trimmed(), QStringLiteral("4"));
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("RECCOUNT")), (QStringList { "4" }));

    // A user without to-dos gets the no-records notice.
    print(QStringLiteral("CAROL"));
    EXPECT_EQ(result.status, report::RunResult::Status::NoRecords);
}

TEST_F(ToDoListTest, SubjectsKeepTheOrderOfACaseInsensitiveComparisonOfTheirTexts)
{
    // An accented capital after every plain letter, as the comparison of the texts puts it (the
    // collation of nocase keys would put it beside its base letter); equal subjects as entered.
    todo("ALICE", "TDO", "1", "\xc3\x89mile");
    todo("ALICE", "TDO", "1", "Eve");
    todo("ALICE", "TDO", "1", "zed");
    // Equal to Eve when case is ignored, so it must stay behind it, as entered.
    todo("ALICE", "TDO", "1", "EVE");
    const report::BandLog log = print(QStringLiteral("ALICE"));
    // In lower case the accented letter is U+00E9, above z at U+007A, so Émile comes last.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("SUBJECT1")),
        (QStringList { "Eve", "EVE", "zed", QStringLiteral("\u00c9mile") }));
}

} // namespace
