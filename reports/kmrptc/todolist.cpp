#include "reports/kmrptc/todolist.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_ctrl.h"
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
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/reportparts.h"

#include <algorithm>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");

struct ToDoRow {
    QString priority; // the stored code: the order
    QString priorityCode; // as printed
    QString status;
    QString subject;
    QString comments;
};

class ToDoList : public report::ReportProcedure
{
public:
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
        abc::FileManager &acts = Access_KM_ACT(*m_db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(acts); !e.ok())
            return report::makeError(e.text(), procedureName());
        KM_ACT_Record &a = KM_ACT_RECORD(*m_db);
        std::vector<ToDoRow> &rows = m_rows.rows();
        // Only the user's rows are read: the sales-person key from the user's id to the last of it.
        acts.clearBuffer();
        a.SALES_PERSON = m_user;
        acts.setFrom(KM_ACT::info().keyIndex("DK_SALES_PERSON"), 1);
        while (acts.next().ok()) {
            if (run.isCancelled())
                return {};
            if (QString::compare(rt::clip(a.SALES_PERSON.str()), m_user, Qt::CaseInsensitive) != 0)
                break;
            if (rt::clip(a.SRC_MODULE.str()) != QLatin1String("TDO"))
                continue;
            ToDoRow row;
            row.priority = a.PRIORITY.str();
            row.status = CCONTACTACTOBJ::STATUSTEXT(a.STAT.str());
            row.subject = rt::clip(a.SUBJECT1.str());
            row.comments = rt::clip(a.COMMENTS.str());
            rows.push_back(std::move(row));
        }
        PriorityCodes priorities(*m_db);
        for (ToDoRow &row : rows)
            row.priorityCode = priorities.text(row.priority);
        // Priority codes compare as text ("1" before "2"), then the subjects.
        std::stable_sort(rows.begin(), rows.end(), [](const ToDoRow &x, const ToDoRow &y) {
            if (int c = QString::compare(x.priority, y.priority, Qt::CaseInsensitive))
                return c < 0;
            return QString::compare(x.subject, y.subject, Qt::CaseInsensitive) < 0;
        });
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        openReportHeading(w, m_layout, QStringLiteral("TO DO"), { "RPT_DATE" });
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const ToDoRow &row = m_rows.current();
        ++m_count;
        w.set(QStringLiteral("RECCOUNT"), m_count);
        w.set(QStringLiteral("PRIORITYCODE"), row.priorityCode);
        w.set(QStringLiteral("ACSTATUS"), row.status);
        w.set(QStringLiteral("SUBJECT1"), row.subject);
        w.set(QStringLiteral("COMMENTS"), row.comments);
        w.print(kDetail);
    }

    void kill() override { m_db.reset(); }

private:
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
        for (report::Band &band : l.bands())
            for (report::Control &control : band.controls())
                control.font.size = 8;
        l.control(QStringLiteral("COMNAME"))->font.size = 11;
        l.control(QStringLiteral("RPT_TITLE"))->font.size = 10;
    }

    QString m_user;
    report::ReportLayout m_layout;
    report::ListSource<ToDoRow> m_rows;
    std::unique_ptr<abc::Context> m_db;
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
    command.make = [](ui::WindowContext &, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        return makeToDoList(GV_CSYSTEM.UP.USERID.str());
    };
    command.progressTitle = QStringLiteral("Progress...");
    command.previewTitle = QStringLiteral("To Do");
    return command;
}
