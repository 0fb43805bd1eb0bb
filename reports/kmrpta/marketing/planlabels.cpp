/*
 * Prints a mailing label for each open label action of one user within a date range, then marks
 * those actions done. The command gathers the dates, the user and the contact prompt's settings
 * into a run; the report lists the matching actions while it prepares, loads a contact only when
 * its label prints, and notes the action's OID. Marking comes last, from that list, and only after
 * the report frame says the labels were printed. The report reads on a context of its own, while
 * marking works on the caller's.
 */
#include "reports/kmrpta/marketing/planlabels.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactreports.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "sys/records.h"

#include <algorithm>

using namespace kmdata;

namespace kmrpta
{

namespace
{

const QString kLabel = QStringLiteral("label");
const QString kTitle = QStringLiteral("Print Contact Mailing Label");
// The most lines a label can hold; with ten fields chosen, the ninth and tenth are not printed.
constexpr int kLines = 8;

struct DueLabel {
    QString action;
    QString contact;
};

// Expects prepare, then takeRecord per row, then kill. The printed list belongs to the object and
// is not cleared by kill, so it can still be read once the run is over.
class PlanLabels : public PlanLabelReport
{
public:
    explicit PlanLabels(const PlanLabelRun &run)
        : m_run(run)
    {
        // Until the label type sizes it, the label holds all its lines.
        report::Band &label = m_layout.detail(kLabel, kLines * 160);
        label.width = 2500;
        for (int n = 1; n <= kLines; ++n)
            label.field(QStringLiteral("PRT_LINE_%1").arg(n), 0, (n - 1) * 160, 2500, 160, QStringLiteral("@s60"));
    }

    QString procedureName() const override { return QStringLiteral("R_MktPlanMailLabel"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    const QStringList &printedActions() const override { return m_printed; }

    // The label type is checked first, so a bad one ends the run before the action tables are
    // opened. A cancelled run returns no error and leaves the rows gathered so far.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        abc::Context &db = *m_db;
        if (report::Error e = labelType(db))
            return e;
        abc::FileManager &actions = Access_KM_MKTA(db);
        abc::FileManager &steps = Access_KM_MKTS(db);
        for (abc::FileManager *f : { &actions, &steps })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok())
                return report::makeError(e.text(), procedureName());
        m_criteria = std::make_unique<CCONTACTCRITERIA>(db);
        if (m_criteria->INIT(GV_CSYSTEM) != 0)
            return report::makeError(QStringLiteral("Unable to open the contact tables."), procedureName());
        // Assigns the settings part of the criteria object alone; what INIT set up in the rest of
        // it stays.
        static_cast<kmcrm::ReportSettings &>(*m_criteria) = m_run.settings;

        const KM_MKTA_Record &mka = KM_MKTA_RECORD(db);
        const KM_MKTS_Record &mks = KM_MKTS_RECORD(db);
        // The date key is entered at the first date and read until a date passes the last, so both
        // ends are included. A last date before the first gives no labels.
        actions.clearBuffer();
        KM_MKTA_RECORD(db).ACTION_DATE = m_run.first;
        actions.setFrom(actions.info().keyIndex("DK_DATE"), 1);
        while (actions.next().ok() && mka.ACTION_DATE <= m_run.last) {
            if (run.isCancelled())
                return {};
            const QString contact = rt::clip(mka.CONTACT_OID.str());
            if (rt::clip(mka.STAT.str()) == u"Y" || contact.isEmpty())
                continue;
            steps.clearBuffer();
            KM_MKTS_RECORD(db).SOID = mka.PLAN_OID;
            KM_MKTS_RECORD(db).STEP1 = mka.STEP1;
            // The kind of an action is held by its step, not by the action, hence the fetch by
            // plan and step. Type 4 is "Label" in the step type list of the plan reports; an
            // action whose step is gone is skipped.
            if (!steps.fetch("PK_STEP").ok() || mks.TYPE1 != 4 || rt::clip(mka.ACTION_BY.str()) != m_run.user)
                continue;
            m_rows.rows().push_back({ rt::clip(mka.OID.str()), contact });
        }
        return {};
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const DueLabel &due = m_rows.current();
        CCONTACTCRITERIA &k = *m_criteria;
        k.LOAD(due.contact, QStringLiteral("MCR"));
        k.WRITEROW(2);
        k.WRITEUSERFIELDS(2);
        const std::size_t chosen = std::min<std::size_t>(chosenFieldCount(m_run.settings), kLines);
        for (std::size_t n = 0; n < std::size_t(kLines); ++n) {
            QString value;
            if (n < chosen) {
                const std::int16_t no = m_run.settings.R_FIELDNO[n];
                // The number tells where a field comes from: 12 is read as a contact field, 1003
                // as a user field, and 2000 or more leaves the line blank.
                value = no < 1000 ? k.CONTFILTEROBJ.GETFIELDVALUE(no, QStringLiteral("1"))
                    : no <= 1999  ? k.CONTFILTEROBJ.GETUSERFIELDVALUE(no, QStringLiteral("1"))
                                  : QString();
            }
            w.set(QStringLiteral("PRT_LINE_%1").arg(n + 1), rt::cutToWidth(value, 40));
        }
        w.print(kLabel);
        // Noted after the print call, in print order; this is the list that gets marked done.
        m_printed << due.action;
    }

    void kill() override
    {
        // The criteria object was built on the context, so it must go first.
        m_criteria.reset();
        m_db.reset();
    }

private:
    // The sheet of the chosen label type: page, margins and label size in thousandths of an inch,
    // the lines 16 thousandths per point of its font size apart.
    report::Error labelType(abc::Context &db)
    {
        const QString type = rt::clip(m_run.settings.R_MAILLABEL.str());
        std::optional<LabelType> t = readLabelType(db, type);
        if (!t)
            return report::makeError(QStringLiteral("No label type found: ") + type, QStringLiteral("Error"));
        // Rows made before the label form checked its sizes may hold none.
        const rt::Decimal zero;
        if (!(zero < t->pageWidth) || !(zero < t->pageHeight))
            return report::makeError(
                QStringLiteral("The page width and height must be greater than zero."), QStringLiteral("Error"));
        // A font size of 0 would also make the line step 0 and put the eight lines on top of each
        // other.
        if (!(zero < t->labelWidth) || !(zero < t->labelHeight) || t->fontSize == 0)
            return report::makeError(
                QStringLiteral("The label width and height must be greater than zero."), QStringLiteral("Error"));
        // The lines start at the top of the label.
        t->offsetX = t->offsetY = zero;
        const LabelGeometry g = labelGeometry(*t);
        report::PageSetup &page = m_layout.page();
        page.orientation = report::Orientation::Portrait;
        page.paperWidth = g.body.width;
        page.paperHeight = g.body.height;
        page.margins = { 0, 0, 0, 0 };
        // The area is never smaller than one label, even when the offsets leave less room than
        // that on the sheet.
        page.detailArea = report::Rect { g.body.x, g.body.y, std::max(g.body.width - g.body.x, g.labelWidth),
            std::max(g.body.height - g.body.y, g.labelHeight) };
        report::Band &label = *m_layout.band(kLabel);
        label.width = g.labelWidth;
        label.height = g.labelHeight;
        // A 10 point font gives a step of 160: the lines start at 0, 160, 320 and so on, and eight
        // of them take 1280.
        const int step = 16 * g.fontSize;
        int y = 0;
        for (report::Control &line : label.controls()) {
            line.font.size = g.fontSize;
            line.at = { 0, y, label.width, step };
            y += step;
        }
        return {};
    }

    PlanLabelRun m_run;
    report::ReportLayout m_layout;
    report::ListSource<DueLabel> m_rows;
    QStringList m_printed;
    std::unique_ptr<abc::Context> m_db;
    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
};

} // namespace

std::unique_ptr<PlanLabelReport> makePlanLabelReport(const PlanLabelRun &run)
{
    return std::make_unique<PlanLabels>(run);
}

QString markPlanLabelsDone(abc::Context &db, const QStringList &actionOids)
{
    // Nothing printed is no failure: the empty text is returned without opening a unit of work.
    if (actionOids.isEmpty())
        return {};
    abc::FileManager &actions = Access_KM_MKTA(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(actions); !e.ok())
        return e.text();
    store::Transaction unit(db.session(), { actions.fileName() });
    if (!unit.ok())
        return unit.error().text();
    KM_MKTA_Record &mka = KM_MKTA_RECORD(db);
    for (const QString &oid : actionOids) {
        actions.clearBuffer();
        mka.OID = oid;
        store::Error e = actions.fetch("PK_OID");
        if (e.ok()) {
            mka.STAT = QStringLiteral("Y");
            e = actions.update();
        }
        // The first action that can't be read or updated ends the method before the commit, so the
        // ones already updated are not kept either.
        if (!e.ok())
            return e.text();
    }
    if (store::Error e = unit.commit(); !e.ok())
        return e.text();
    return {};
}

bool printPlanLabels(abc::Context &db, const PlanLabelRun &run)
{
    std::unique_ptr<PlanLabelReport> labels = makePlanLabelReport(run);
    ReportFrameOptions options;
    options.previewTitle = kTitle;
    // A preview closed without printing leaves the actions to do.
    if (!runReportFrame(*labels, options).printed)
        return false;
    // The labels are on paper by now, so the user is told why their actions are still open, and
    // the result is false as for a run that was not printed.
    if (const QString why = markPlanLabelsDone(db, labels->printedActions()); !why.isEmpty()) {
        rt::message(QStringLiteral("Unable to mark the label actions done.|") + why, rt::kInformationWindow,
            rt::Icon::Exclamation);
        return false;
    }
    return true;
}

ReportCommand planLabelCommand()
{
    ReportCommand c;
    // Does its work before returning and hands back no window on any path, whether it printed, was
    // refused by the prompt or failed to open the tables.
    c.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        abc::Context &db = kmsys::records(context);
        CCONTACTCRITERIA k(db);
        if (k.INIT(GV_CSYSTEM) != 0)
            return nullptr;
        kmcrm::UserFieldCriteria users;
        if (GetContact(context, 7, k, QString(), kTitle, kPromptPrime, users) != 0)
            return nullptr;
        PlanLabelRun r;
        // The command passes the last date first. Text that is no number becomes 0, which as a
        // first date starts at the lowest and as a last date shuts out every later one.
        r.last = run.first.trimmed().toInt();
        r.first = run.second.trimmed().toInt();
        r.user = rt::clip(GV_CSYSTEM.UP.USERID.str());
        r.settings = k;
        printPlanLabels(db, r);
        return nullptr;
    };
    return c;
}

} // namespace kmrpta
