/*
 * Prints one user's to-do list. Before the first row prints, prepare copies the user's "TDO"
 * activities into a work table with two sort texts, and the report then takes the rows in the
 * order of those texts. Each row's values are set by name into fields that the constructor has
 * already laid out. The reading, the priority lookup and the printing share one database context,
 * so it has to last until the run's clean-up.
 */
#include "reports/kmrptc/todolist.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtodo.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/activity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/reportparts.h"

#include <optional>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");

class ToDoList : public report::ReportProcedure
{
public:
    // The id is clipped once here because prepare compares it with the clipped SALES_PERSON of
    // each row; with trailing spaces left on, no row would match.
    explicit ToDoList(const QString &userId)
        : m_user(rt::clip(userId))
        , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 400, 400, 400, 400 }, {} })
    {
        build();
    }

    QString procedureName() const override { return QStringLiteral("R_ToDo"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        m_db->setErrors(kmrptcErrors());
        // The work table is removed when the run ends, on this context: it goes after that.
        run.onCleanup([this] {
            // The lookup holds a reference to the context, so it has to go first.
            m_priorities.reset();
            m_db.reset();
        });
        abc::FileManager &acts = Access_KM_ACT(*m_db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(acts); !e.ok())
            return report::makeError(e.text(), procedureName());
        // Both are references to the context's record buffers: after each acts.next() the same `a`
        // shows the new row.
        const KM_ACT_Record &a = KM_ACT_RECORD(*m_db);
        WKMTODO_Record &w = WKMTODO_RECORD(*m_db);
        abc::FileManager &work = Access_WKMTODO(*m_db);
        // Only the user's rows are read: the sales-person key from the user's id to the last of it.
        acts.clearBuffer();
        // The scan starts from the key value in the record buffer, so the id is set after the
        // clearing and before setFrom.
        KM_ACT_RECORD(*m_db).SALES_PERSON = m_user;
        acts.setFrom(KM_ACT::info().keyIndex("DK_SALES_PERSON"), 1);
        const auto fill = [&](WorkTableBuild &build) {
            while (acts.next().ok()) {
                // Asked for every row read, also those skipped below, so a long stretch of other
                // activities can still be cancelled.
                if (build.cancelled())
                    return false;
                // Rows come in key order, so the first one of another user ends the scan. Case is
                // ignored: "AB" and "ab" are one user.
                if (QString::compare(rt::clip(a.SALES_PERSON.str()), m_user, Qt::CaseInsensitive) != 0)
                    break;
                // The user's other activities lie between the to-dos in this key, so they are
                // skipped and do not end the scan.
                if (rt::clip(a.SRC_MODULE.str()) != QLatin1String("TDO"))
                    continue;
                // Keeps values of the previous row out of the next one.
                work.clearBuffer();
                w.PRIORITY = a.PRIORITY.str();
                w.STAT = a.STAT.str();
                w.SUBJECT1 = a.SUBJECT1.str();
                w.COMMENTS = a.COMMENTS.str();
                // Priority codes compare as text ("1" before "2"), then the subjects.
                w.PRIORITY_ORDER = caseInsensitiveOrderText(w.PRIORITY.str());
                w.SUBJECT_ORDER = caseInsensitiveOrderText(w.SUBJECT1.str());
                if (build.append(worktable::kAdd) != WorkTableBuild::Added::Written)
                    return false;
            }
            // A user without to-dos also ends here, with nothing written; false is kept for a
            // cancel or a row that was not written.
            return true;
        };
        // The order of the names is the sort order: subjects are sorted only within one priority.
        // As the codes are text, "10" comes before "2".
        if (report::Error e
            = fillOrderedWorkTable(work, run, fill, { "PRIORITY_ORDER", "SUBJECT_ORDER" }, m_rows, procedureName()))
            return e;
        // takeRecord uses the lookup without a check, so rows may be taken only after prepare has
        // succeeded.
        m_priorities.emplace(*m_db);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // Only RPT_DATE is named, so it gets the user's date picture; RPT_TIME keeps the "@t4"
        // given in build.
        openReportHeading(w, m_layout, QStringLiteral("TO DO"), { "RPT_DATE" });
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WKMTODO_Record &row = WKMTODO_RECORD(*m_db);
        // RECCOUNT is set again with each row, so the report footer shows the last value: after
        // three rows it prints 3.
        ++m_count;
        w.set(QStringLiteral("RECCOUNT"), m_count);
        w.set(QStringLiteral("PRIORITYCODE"), m_priorities->text(row.PRIORITY.str()));
        w.set(QStringLiteral("ACSTATUS"), CCONTACTACTOBJ::STATUSTEXT(row.STAT.str()));
        w.set(QStringLiteral("SUBJECT1"), row.SUBJECT1.str());
        w.set(QStringLiteral("COMMENTS"), rt::clip(row.COMMENTS.str()));
        w.print(kDetail);
    }

    // The run's clean-up lets the context go.
    void kill() override { }

private:
    // Positions count from the left margin. The width is the page's 8500 less the two side margins
    // of 400, so 7700; the description then runs from 3200 to 7100 and the row count from 7200 to
    // 7700.
    void build()
    {
        report::ReportLayout &l = m_layout;
        const int width = l.page().width() - 800;
        report::Band &head = l.pageHeader(1000);
        head.pageNumber(width - 1500, 0, 1500, 200, QStringLiteral("@p Page <<<#p")).right();
        head.text(width - 1500, 200, 500, 200, QStringLiteral("Date:"));
        head.field(QStringLiteral("RPT_DATE"), width - 1000, 200, 1000, 200).withName(QStringLiteral("RPT_DATE"));
        head.text(width - 1500, 400, 500, 200, QStringLiteral("Time:"));
        head.field(QStringLiteral("RPT_TIME"), width - 1000, 400, 1000, 200, QStringLiteral("@t4"));
        head.field(QStringLiteral("COMNAME"), 0, 0, width - 1600, 250, QStringLiteral("@s80")).bold().withName(QStringLiteral("COMNAME"));
        head.field(QStringLiteral("RPT_TITLE"), 0, 260, width - 1600, 250, QStringLiteral("@s80")).bold().withName(QStringLiteral("RPT_TITLE"));
        head.line(0, 700, width, 0);
        head.text(0, 740, 700, 200, QStringLiteral("Priority")).bold();
        head.text(750, 740, 2400, 200, QStringLiteral("Status")).bold();
        head.text(3200, 740, 3000, 200, QStringLiteral("Description")).bold();
        head.line(0, 960, width, 0);

        report::Band &detail = l.detail(kDetail, 460);
        detail.field(QStringLiteral("PRIORITYCODE"), 0, 20, 700, 200, QStringLiteral("@s5")).withName(QStringLiteral("PRIORITYCODE"));
        detail.field(QStringLiteral("ACSTATUS"), 750, 20, 2400, 200, QStringLiteral("@s25")).withName(QStringLiteral("ACSTATUS"));
        detail.field(QStringLiteral("SUBJECT1"), 3200, 20, width - 3800, 200, QStringLiteral("@s30")).withName(QStringLiteral("SUBJECT1"));
        detail.total(QStringLiteral("SUBJECT1"), report::TotalKind::Count, width - 500, 20, 500, 200, QStringLiteral("@n_3"))
            .talliedBy({ kDetail })
            .right()
            .withName(QStringLiteral("COUNT"));
        detail.field(QStringLiteral("COMMENTS"), 3200, 240, width - 3200, 200).withName(QStringLiteral("COMMENTS")).wrapping();

        report::Band &footer = l.reportFooter(300);
        footer.line(0, 20, width, 0);
        footer.text(0, 60, 2000, 200, QStringLiteral("Total No of Records:"));
        footer.field(QStringLiteral("RECCOUNT"), 2000, 60, 1300, 200, QStringLiteral("@n-14")).right().withName(QStringLiteral("RECCOUNT"));
        // This has to follow the last control added, and the two heading sizes have to follow it,
        // or they would be set back to 8.
        for (report::Band &band : l.bands())
            for (report::Control &control : band.controls())
                control.font.size = 8;
        l.control(QStringLiteral("COMNAME"))->font.size = 11;
        l.control(QStringLiteral("RPT_TITLE"))->font.size = 10;
    }

    QString m_user;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    // Declared before m_priorities, which refers to it: members are destroyed in reverse order, so
    // the lookup goes first even if no clean-up has run.
    std::unique_ptr<abc::Context> m_db;
    std::optional<PriorityCodes> m_priorities;
    int m_count = 0;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makeToDoList(const QString &userId)
{
    return std::make_unique<ToDoList>(userId);
}

ReportCommand toDoListCommand()
{
    ReportCommand command;
    // The user id is read when the report is made, not when the command is built, so the list
    // belongs to whoever is logged in at that moment.
    command.make = [](ui::WindowContext &, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        return makeToDoList(GV_CSYSTEM.UP.USERID.str());
    };
    command.progressTitle = QStringLiteral("Progress...");
    command.previewTitle = QStringLiteral("To Do");
    return command;
}
