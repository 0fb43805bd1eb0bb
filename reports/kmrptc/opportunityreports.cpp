/*
 * Selects opportunities by a set of criteria and prints them on landscape pages, ordered by name
 * or grouped by contact. The command first shows a prompt, which writes the criteria only when its
 * answers are accepted, and then builds the report procedure. Preparing the report reads the
 * opportunity table in open-date order, filters each record, looks up its names and appends it to
 * a work table, whose order keys decide the print order. Reader and report share the record
 * buffers of one database context, so values are copied out of a buffer before the next read
 * replaces them.
 */
#include "reports/kmrptc/opportunityreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/wkmoppr.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/privaterule.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/rpttitle.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptc/activityprompt.h"
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/reportparts.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/maillookups.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace kmdata;

namespace
{

// Both sides are clipped, so the padding of a stored field does not make equal keys differ. Letter
// case still counts.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a) == rt::clip(b);
}

// Both ends belong to the range, so one day is selected by giving the same date twice. A low end
// above the high end matches nothing.
bool inRange(rt::Date value, rt::Date low, rt::Date high)
{
    return low <= value && value <= high;
}

bool inRange(const rt::Decimal &value, const rt::Decimal &low, const rt::Decimal &high)
{
    return low <= value && value <= high;
}

// Reads a code's description by its OID. An empty OID returns at once without a read, and an OID
// that is not found gives an empty text. The text is returned by value because the next call
// overwrites the same record buffer.
QString descOf(abc::FileManager &codes, KM_CTRL_Record &code, const QString &oid)
{
    if (rt::clip(oid).isEmpty())
        return QString();
    codes.clearBuffer();
    code.OID = oid;
    return codes.fetch("PK_OID").ok() ? rt::clip(code.DESC1.str()) : QString();
}

} // namespace

COPPORTUNITY::COPPORTUNITY(abc::Context &context)
    : m_db(context)
{
}

// Returns 0 when the opportunity table is open and 1 when it is not. Only the address of `system`
// is kept, so the object has to outlive this one; eachOpportunity takes the date picture of its
// progress text from it.
std::int16_t COPPORTUNITY::INIT(CVQXSYSTEM &system)
{
    m_system = &system;
    return GV_CHKOPEN.OPENFILE(Access_KM_OPPORTUNITY(m_db)).ok() ? 0 : 1;
}

// Collects the selection in memory. The queue is emptied first, and its callback accepts every
// entry, so a result of 1 can only mean that `progress` stopped the read; the queue then holds the
// entries found up to that point.
std::int16_t COPPORTUNITY::LOADOPPORTUNITYQ(
    const QString &userId, rt::Date today, const std::function<bool(const QString &)> &progress)
{
    OPPORTUNITYQ.clear();
    return eachOpportunity(userId, today, progress, [this](OpportunityEntry &&e) {
        OPPORTUNITYQ.push_back(std::move(e));
        return true;
    });
}

// Hands each selected opportunity to `take` as soon as it is read, so the whole selection need not
// be in memory. The result is 1 when `progress` or `take` returns false. It is 0 at the end of the
// records and also when the opportunity table cannot be opened, so a caller that must tell these
// apart checks INIT first.
std::int16_t COPPORTUNITY::eachOpportunity(const QString &userId, rt::Date today,
    const std::function<bool(const QString &)> &progress, const std::function<bool(OpportunityEntry &&)> &take)
{
    abc::FileManager &opps = Access_KM_OPPORTUNITY(m_db);
    abc::FileManager &codes = Access_KM_CTRL(m_db);
    abc::FileManager &contacts = Access_KM_CONTACT(m_db);
    abc::FileManager &companies = Access_KM_COMPANY(m_db);
    if (!GV_CHKOPEN.OPENFILE(opps).ok())
        return 0;
    // These three tables only supply names. If one cannot be opened the read goes on and the names
    // from it stay empty.
    const bool codesOpen = GV_CHKOPEN.OPENFILE(codes).ok();
    const bool contactsOpen = GV_CHKOPEN.OPENFILE(contacts).ok();
    const bool companiesOpen = GV_CHKOPEN.OPENFILE(companies).ok();
    KM_OPPORTUNITY_Record &o = KM_OPPORTUNITY_RECORD(m_db);
    KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
    const OpportunityCriteria &s = SELGRP;
    // Without a preceding INIT the progress text falls back to the picture @d6.
    const QString picture = m_system ? m_system->datePicture() : QStringLiteral("@d6");

    // By open date; a selected open-date range is read from its first date and only to its last.
    const int key = KM_OPPORTUNITY::info().keyIndex("DK_OPEN_DATE");
    opps.clearBuffer();
    // The first date must be in the buffer before setFrom, which takes its starting position from
    // there, and after clearBuffer, which would wipe it. Without a selected range the key is read
    // from its beginning.
    if (s.SELDATEOPEN == 1) {
        o.OPEN_DATE = s.DATEOPEN1;
        opps.setFrom(key, 1);
    } else {
        opps.set(key);
    }
    // The position in this array is the status number, so the order must stay open 0, won 1, lost
    // 2, inactive 3.
    const std::uint8_t statusTicked[4] = { s.STATUSOPEN, s.STATUSCLOSEWIN, s.STATUSCLOSELOST, s.STATUSINACTIVE };
    while (opps.next().ok()) {
        // The key delivers rising open dates, so the first one past the end of the range means
        // that no later record can match. Leaving the loop here counts as a normal end and returns
        // 0.
        if (s.SELDATEOPEN == 1 && o.OPEN_DATE > s.DATEOPEN2)
            break;
        // Called before the filters, so a user can also cancel during a long stretch of records
        // that do not match.
        if (progress && !progress(rt::FORMAT(o.OPEN_DATE, picture).trimmed() + u' ' + rt::clip(o.OPPR_NAME.str())))
            return 1;
        // With STATUSCLOSELOST at 0 a record of status 2 is dropped here. A status outside 0 to 3,
        // for example 4, has no tick box and passes whatever is ticked.
        if (o.STATUSNUM >= 0 && o.STATUSNUM <= 3 && statusTicked[o.STATUSNUM] != 1)
            continue;
        // A criterion counts only while its SEL flag is 1; otherwise its limits are ignored. The
        // selected criteria all have to hold, so the first one that fails drops the record.
        if ((s.SELDATEOPEN == 1 && !inRange(o.OPEN_DATE, s.DATEOPEN1, s.DATEOPEN2))
            || (s.SELDATECLOSE == 1 && !inRange(o.ESTIMATEDCLOSEDATE, s.DATECLOSE1, s.DATECLOSE2))
            || (s.SELDATEACTUALCLOSE == 1 && !inRange(o.ACTUALCLOSEDATE, s.DATEACTUALCLOSE1, s.DATEACTUALCLOSE2)))
            continue;
        if ((s.SELMANAGER == 1 && !sameText(o.MANAGER.str(), s.MANAGER))
            || (s.SELSALESPERSON == 1 && !sameText(o.SALESPERSON.str(), s.SALESPERSON)))
            continue;
        // One match in the list is enough. With an empty list none_of is true, so a selected
        // contact criterion without contacts drops every record.
        if (s.SELCONTACT == 1
            && std::none_of(s.CONTACTSELECTEDQ.begin(), s.CONTACTSELECTEDQ.end(),
                [&](const CCONTACTACTOBJ::SelectedContact &c) { return sameText(c.OID.str(), o.CONTACT_OID.str()); }))
            continue;
        if ((s.SELCOMPANY == 1 && !sameText(o.COMPANY_OID.str(), s.COMPANYOID))
            || (s.SELPROCESS == 1 && !sameText(o.PROCESS_OID.str(), s.PROCESSOID))
            || (s.SELSTAGE == 1 && !sameText(o.STAGE_OID.str(), s.STAGEOID))
            || (s.SELSOURCE == 1 && !sameText(o.SOURCE.str(), s.SOURCE)))
            continue;
        if ((s.SELTOTALAMT == 1 && !inRange(o.TOTALAMOUNT.value(), s.TOTALAMT1, s.TOTALAMT2))
            || (s.SELFORECASTAMT == 1 && !inRange(o.FORECASTAMT.value(), s.FORECASTAMT1, s.FORECASTAMT2))
            || (s.SELACTUALAMT == 1 && !inRange(o.ACTUALAMT.value(), s.ACTUALAMT1, s.ACTUALAMT2)))
            continue;
        // Private opportunities stay with the people who work on them, as in the lookup.
        if (!kmcrm::opportunityVisible(o.ISPRIVATE, o.CREATED_BY.str(), o.MANAGER.str(), o.SALESPERSON.str(), userId))
            continue;

        // Everything is copied out of the record buffer here. Texts for printing are clipped,
        // while the OIDs stay as stored because they go back into key fields for the lookups
        // below.
        OpportunityEntry e;
        e.OPPR_NAME = rt::clip(o.OPPR_NAME.str());
        e.OPPORTUNITY_OID = o.OPPORTUNITY_OID.str();
        e.CONTACT_OID = o.CONTACT_OID.str();
        e.COMPANY_OID = o.COMPANY_OID.str();
        e.ISPRIVATE = o.ISPRIVATE;
        e.OPEN_DATE = o.OPEN_DATE;
        e.ESTIMATEDCLOSEDATE = o.ESTIMATEDCLOSEDATE;
        e.ACTUALCLOSEDATE = o.ACTUALCLOSEDATE;
        e.STATUSNUM = o.STATUSNUM;
        e.STATUSDESC = rt::clip(o.STATUSDESC.str());
        e.PROCESS_OID = o.PROCESS_OID.str();
        e.STAGE_OID = o.STAGE_OID.str();
        e.SOURCE = rt::clip(o.SOURCE.str());
        e.CLOSEREASON = rt::clip(o.CLOSEREASON.str());
        e.TOTALAMOUNT = o.TOTALAMOUNT.value();
        e.TOTALCOST = o.TOTALCOST.value();
        e.PROBABILITYPCT = o.PROBABILITYPCT;
        e.ACTUALAMT = o.ACTUALAMT.value();
        e.FORECASTAMT = o.FORECASTAMT.value();
        e.GROSSMARGIN = o.GROSSMARGIN.value();
        e.WEIGHTEDAMT = o.WEIGHTEDAMT.value();
        e.ISFOLLOWUP = o.ISFOLLOWUP;
        e.MANAGER = rt::clip(o.MANAGER.str());
        e.SALESPERSON = rt::clip(o.SALESPERSON.str());
        e.OBJECTIVE = rt::clip(o.OBJECTIVE.str());
        // The caller passes `today` once for the whole read, so a run that crosses midnight still
        // counts each opportunity against the same day.
        e.DAYSOPEN = kmsys::opportunityDaysOpen(o.STATUSNUM, o.OPEN_DATE, today);
        // The names, read by their OID keys.
        if (codesOpen) {
            // Both lookups go through the same code buffer; this works because descOf returns its
            // text before the next fetch replaces the record.
            e.PROCESSDESC = descOf(codes, code, e.PROCESS_OID);
            e.STAGEDESC = descOf(codes, code, e.STAGE_OID);
        }
        // An empty OID is not looked up, and a contact that is not found leaves the name empty;
        // the opportunity is still delivered. The company below is handled the same way.
        if (contactsOpen && !rt::clip(e.CONTACT_OID).isEmpty()) {
            contacts.clearBuffer();
            KM_CONTACT_RECORD(m_db).OID = e.CONTACT_OID;
            if (contacts.fetch("PK_OID").ok())
                e.CONTACTNAME = rt::clip(KM_CONTACT_RECORD(m_db).NAME1.str());
        }
        if (companiesOpen && !rt::clip(e.COMPANY_OID).isEmpty()) {
            companies.clearBuffer();
            KM_COMPANY_RECORD(m_db).OID = e.COMPANY_OID;
            if (companies.fetch("PK_OID").ok())
                e.COMPANYNAME = rt::clip(KM_COMPANY_RECORD(m_db).COMPANY_NAME.str());
        }
        // The entry is moved away, so it must not be used after this call. A false answer ends the
        // read with the same result as a cancelled one.
        if (!take(std::move(e)))
            return 1;
    }
    return 0;
}

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kGroup = QStringLiteral("contact");

// The fixed texts of one report kind: the procedure name used for the run and its error messages,
// the heading offered as the default title, and the window title of the prompt.
struct Texts {
    const char *procedure;
    const char *title;
    const char *caption;
};

Texts textsOf(OpportunityReportKind kind)
{
    return kind == OpportunityReportKind::ByContact
        ? Texts { "R_OpportunityByContact", "OPPORTUNITIES BY CONTACT", "Opportunites By Contact" }
        : Texts { "R_Opportunity", "OPPORTUNITIES BY NAME", "Opportunites By Name" };
}

// One report run. The constructor builds the layout, prepare() fills the work table and sets up
// the row source, openReport() fills the page heading, and takeRecord() prints one detail per work
// record. The database context made in prepare() has to stay until the run's clean-up, since
// takeRecord() reads its work record.
class OpportunityReport : public report::ReportProcedure
{
public:
    explicit OpportunityReport(const OpportunityReportRun &run)
        : m_run(run)
        // The columns reach past nine and a half inches: a landscape page.
        , m_layout(report::PageSetup { report::Orientation::Landscape, 8500, 11000, report::Margins { 400, 400, 400, 400 }, {} })
    {
        // build() asks m_run for the report kind and writes into m_layout, so both members have to
        // be initialised before it runs.
        build();
    }

    QString procedureName() const override { return QString::fromLatin1(textsOf(m_run.kind).procedure); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        // Each run gets a context of its own, so its record buffers and work table are separate
        // from those the windows use.
        m_db = makeReportContext();
        m_db->setErrors(kmrptcErrors());
        // The work table is removed when the run ends, on this context: it goes after that.
        run.onCleanup([this] { m_db.reset(); });
        COPPORTUNITY opportunities(*m_db);
        opportunities.SELGRP = m_run.criteria;
        // The open is tested here because eachOpportunity would return 0 for a table it cannot
        // open, and the run would then look like a successful one with no records.
        if (opportunities.INIT(GV_CSYSTEM) != 0)
            return report::makeError(QStringLiteral("KM_OPPORTUNITY cannot be opened."), procedureName());
        // Each opportunity goes to the work table as it is read, keyed on the names it prints by.
        const bool byContact = m_run.kind == OpportunityReportKind::ByContact;
        abc::FileManager &work = Access_WKMOPPR(*m_db);
        WKMOPPR_Record &w = WKMOPPR_RECORD(*m_db);
        // The callbacks hold references to locals of prepare(), so they may be called only until
        // it returns. A cancelled status line or a row that was not written makes eachOpportunity
        // return 1, and `fill` then reports false.
        const auto fill = [&](WorkTableBuild &build) {
            const auto line = [&build](const QString &text) {
                build.status(text);
                return !build.cancelled();
            };
            const auto write = [&](OpportunityEntry &&e) {
                // Clears what the previous row left, including CONTACT_ORDER, which the by-name
                // report does not set.
                work.clearBuffer();
                w.OPPR_NAME = e.OPPR_NAME;
                w.PROCESSDESC = e.PROCESSDESC;
                w.STAGEDESC = e.STAGEDESC;
                w.CONTACTNAME = e.CONTACTNAME;
                w.COMPANYNAME = e.COMPANYNAME;
                w.OPEN_DATE = e.OPEN_DATE;
                w.ESTIMATEDCLOSEDATE = e.ESTIMATEDCLOSEDATE;
                w.ACTUALCLOSEDATE = e.ACTUALCLOSEDATE;
                w.TOTALAMOUNT = e.TOTALAMOUNT;
                w.FORECASTAMT = e.FORECASTAMT;
                w.ACTUALAMT = e.ACTUALAMT;
                w.GROSSMARGIN = e.GROSSMARGIN;
                w.PROBABILITYPCT = e.PROBABILITYPCT;
                w.MANAGER = e.MANAGER;
                w.SALESPERSON = e.SALESPERSON;
                w.STATUSDESC = e.STATUSDESC;
                w.DAYSOPEN = e.DAYSOPEN;
                w.SOURCE = e.SOURCE;
                w.OBJECTIVE = e.OBJECTIVE;
                w.CLOSEREASON = e.CLOSEREASON;
                // The order texts are kept beside the printed names, so sorting can ignore case
                // while the report still shows the names as they were entered.
                if (byContact)
                    w.CONTACT_ORDER = caseInsensitiveOrderText(e.CONTACTNAME);
                w.NAME_ORDER = caseInsensitiveOrderText(e.OPPR_NAME);
                // Any outcome other than Written ends the read at this record.
                return build.append(worktable::kAdd) == WorkTableBuild::Added::Written;
            };
            return opportunities.eachOpportunity(m_run.userId, rt::today(), line, write) == 0;
        };
        // By contact, the rows sort on the contact first and on the opportunity name within it.
        // The contact has to lead, because the group header depends on equal contacts standing
        // together.
        const std::vector<const char *> order = byContact ? std::vector<const char *> { "CONTACT_ORDER", "NAME_ORDER" }
                                                          : std::vector<const char *> { "NAME_ORDER" };
        return fillOrderedWorkTable(work, run, fill, order, m_rows, procedureName());
    }

    void openReport(report::ReportWriter &w) override
    {
        // These are the date fields that build() creates without a picture. The names must match
        // the control names given there.
        openReportHeading(w, m_layout, m_run.title, { "RPT_DATE", "OPEN_DATE", "ESTIMATEDCLOSEDATE", "ACTUALCLOSEDATE" });
    }

    // Called with the current row in the work record buffer. The names passed to set() are the
    // field names used in build(); a field renamed in one place must be renamed in the other.
    void takeRecord(report::ReportWriter &w) override
    {
        const WKMOPPR_Record &e = WKMOPPR_RECORD(*m_db);
        ++m_count;
        // The count is set on every row, so the report footer prints the value of the last one,
        // which is the total.
        w.set(QStringLiteral("RECCOUNT"), m_count);
        // Process and stage share one field. A process "Sales" with the stage "Offer" prints as
        // "Sales Offer", and the joined text is cut to the 80 characters that its @s80 picture
        // shows.
        w.set(QStringLiteral("PROCESSSTAGE"), QString(e.PROCESSDESC.str() + u' ' + e.STAGEDESC.str()).left(80));
        w.set(QStringLiteral("OPPR_NAME"), e.OPPR_NAME.str());
        w.set(QStringLiteral("CONTACTNAME"), e.CONTACTNAME.str());
        w.set(QStringLiteral("COMPANYNAME"), e.COMPANYNAME.str());
        w.set(QStringLiteral("OPEN_DATE"), report::Value::date(e.OPEN_DATE));
        w.set(QStringLiteral("ESTIMATEDCLOSEDATE"), report::Value::date(e.ESTIMATEDCLOSEDATE));
        w.set(QStringLiteral("ACTUALCLOSEDATE"), report::Value::date(e.ACTUALCLOSEDATE));
        w.set(QStringLiteral("TOTALAMOUNT"), e.TOTALAMOUNT.value());
        w.set(QStringLiteral("FORECASTAMT"), e.FORECASTAMT.value());
        w.set(QStringLiteral("ACTUALAMT"), e.ACTUALAMT.value());
        w.set(QStringLiteral("GROSSMARGIN"), e.GROSSMARGIN.value());
        w.set(QStringLiteral("PROBABILITYPCT"), int(e.PROBABILITYPCT));
        w.set(QStringLiteral("MANAGER"), e.MANAGER.str());
        w.set(QStringLiteral("SALESPERSON"), e.SALESPERSON.str());
        w.set(QStringLiteral("STATUSDESC"), e.STATUSDESC.str());
        w.set(QStringLiteral("DAYSOPEN"), int(e.DAYSOPEN));
        w.set(QStringLiteral("SOURCE"), e.SOURCE.str());
        w.set(QStringLiteral("OBJECTIVE"), e.OBJECTIVE.str());
        w.set(QStringLiteral("CLOSEREASON"), e.CLOSEREASON.str());
        // Printing comes last, because the detail band shows the values set up to this moment.
        w.print(kDetail);
    }

    // The run's clean-up lets the context go.
    void kill() override { }

private:
    void build();

    OpportunityReportRun m_run;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    // Counts from 0 over the life of the object, and makeOpportunityReport creates a new object at
    // each call.
    int m_count = 0;
};

// One entry of a heading or detail line. `x` is its left edge in layout units. An empty `picture`
// means none, and one that starts with "@n" marks a number, which build() aligns to the right.
struct Cell {
    const char *field; // a heading's text when in the heading rows
    int x;
    const char *picture;
};

// Builds the bands from two parallel tables, `heads` and `cells`, so each detail line stands under
// a heading line of the same number. Both must hold exactly `lines` rows, because the band heights
// are worked out from that count before the tables are filled.
void OpportunityReport::build()
{
    report::ReportLayout &l = m_layout;
    // Takes off the left and right margins of 400 each. With 11000 across this leaves 10200, and
    // the date and page block, which starts 1700 from the right edge, begins at 8500.
    const int width = l.page().width() - 800;
    const bool byContact = m_run.kind == OpportunityReportKind::ByContact;
    const int lines = byContact ? 5 : 6;
    const int lineHeight = 180;

    // The headings start at 600, below the titles. Six lines give a band of 600 + 6 * 180 + 80 =
    // 1760, and the five of the contact report give 1580.
    report::Band &head = l.pageHeader(600 + lines * lineHeight + 80);
    head.field(QStringLiteral("COMNAME"), 0, 0, 7000, 230, QStringLiteral("@s80")).bold().withName(QStringLiteral("COMNAME"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 240, 7000, 230, QStringLiteral("@s80")).bold().withName(QStringLiteral("RPT_TITLE"));
    const int right = width - 1700;
    head.text(right, 0, 600, 180, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), right + 600, 0, 1100, 180).withName(QStringLiteral("RPT_DATE"));
    head.text(right, 180, 600, 180, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), right + 600, 180, 1100, 180, QStringLiteral("@t4"));
    head.pageNumber(right, 360, 1700, 180, QStringLiteral("@p Page <<<#p"));

    // Headings and detail lines, line by line.
    std::vector<std::vector<Cell>> heads;
    std::vector<std::vector<Cell>> cells;
    const std::vector<Cell> line1h = { { "Opportunity Name", 21, "" }, { "Date open", 4813, "" }, { "Amount", 6313, "" },
        { "Manager", 6917, "" }, { "Status", 8104, "" } };
    const std::vector<Cell> line1 = { { "OPPR_NAME", 0, "@s60" }, { "OPEN_DATE", 4750, "" }, { "TOTALAMOUNT", 5781, "@n14.2" },
        { "MANAGER", 6781, "@s15" }, { "STATUSDESC", 7969, "@s15" } };
    const std::vector<Cell> contact2h = { { "Contact Name", 21, "" }, { "Est. close date ", 4802, "" },
        { "Forecast amount", 5781, "" }, { "Sales person", 6917, "" }, { "Days open", 8104, "" } };
    const std::vector<Cell> contact2 = { { "CONTACTNAME", 0, "@s40" }, { "ESTIMATEDCLOSEDATE", 4750, "" },
        { "FORECASTAMT", 5781, "@n14.2" }, { "SALESPERSON", 6781, "@s15" }, { "DAYSOPEN", 8094, "@n5" } };
    const std::vector<Cell> company3h = { { "Company Name", 21, "" }, { "Actual close date", 4802, "" },
        { "Actual amount", 5938, "" }, { "Source", 6917, "" } };
    const std::vector<Cell> company3 = { { "COMPANYNAME", 0, "@s40" }, { "ACTUALCLOSEDATE", 4750, "" },
        { "ACTUALAMT", 5781, "@n14.2" }, { "SOURCE", 6781, "@s15" } };
    const std::vector<Cell> process4h = { { "Process/Stage", 21, "" }, { "Probability", 6094, "" }, { "Gross margin", 6917, "" } };
    const std::vector<Cell> process4 = { { "PROCESSSTAGE", 0, "@s80" }, { "PROBABILITYPCT", 6333, "@n_3" },
        { "GROSSMARGIN", 6896, "@n7.2" } };
    if (!byContact) {
        heads = { line1h, contact2h, company3h, process4h, { { "Objective", 21, "" } }, { { "Close reason", 21, "" } } };
        cells = { line1, contact2, company3, process4, { { "OBJECTIVE", 10, "@s80" } }, { { "CLOSEREASON", 10, "@s128" } } };
    } else {
        // The contact heads its group: its lines carry the company, then the process and stage.
        std::vector<Cell> h2 = contact2h, c2 = contact2;
        h2[0] = { "Company Name", 21, "" };
        c2[0] = { "COMPANYNAME", 0, "@s40" };
        std::vector<Cell> h3 = company3h, c3 = company3;
        h3[0] = { "Process/Stage", 21, "" };
        c3[0] = { "PROCESSSTAGE", 0, "@s80" };
        // With the process moved up a line, its old line keeps only the probability and the gross
        // margin. They join the objective here, which is why this report needs five lines instead
        // of six.
        std::vector<Cell> h4 = { { "Objective", 21, "" }, process4h[1], process4h[2] };
        std::vector<Cell> c4 = { { "OBJECTIVE", 10, "@s80" }, process4[1], process4[2] };
        heads = { line1h, h2, h3, h4, { { "Close reason", 21, "" } } };
        cells = { line1, c2, c3, c4, { { "CLOSEREASON", 10, "@s128" } } };
    }
    // A cell reaches to the next one; a number closing its line keeps the width of its column.
    const auto widthAt = [&](const std::vector<Cell> &line, std::size_t i) {
        // The 40 is the gap between neighbours: OPPR_NAME at 0 is followed by OPEN_DATE at 4750
        // and gets a width of 4710.
        if (i + 1 < line.size())
            return line[i + 1].x - line[i].x - 40;
        // DAYSOPEN closes its line with @n5 and gets 1100, so its right-aligned number stays near
        // its heading. Texts, and headings with their empty picture, run on to the right edge.
        return QByteArray(line[i].picture).startsWith("@n") ? 1100 : width - line[i].x;
    };
    head.line(0, 560, width, 0);
    for (std::size_t r = 0; r < heads.size(); ++r)
        for (std::size_t i = 0; i < heads[r].size(); ++i)
            head.text(heads[r][i].x, 600 + int(r) * lineHeight, widthAt(heads[r], i), lineHeight,
                QString::fromLatin1(heads[r][i].field)).bold();
    head.line(0, 600 + lines * lineHeight + 40, width, 0);

    if (byContact) {
        // The group breaks when the contact name changes between rows. It relies on the
        // CONTACT_ORDER sorting from prepare(); unsorted rows would repeat the header for the same
        // contact.
        l.group(kGroup, QStringList { QStringLiteral("CONTACTNAME") });
        report::Band &gh = l.groupHeader(kGroup, 260);
        gh.text(0, 40, 800, 200, QStringLiteral("Contact:")).bold();
        gh.field(QStringLiteral("CONTACTNAME"), 850, 40, 4000, 200, QStringLiteral("@s40")).bold().withName(QStringLiteral("GROUPCONTACT"));
    }

    report::Band &detail = l.detail(kDetail, lines * lineHeight + 80);
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t i = 0; i < cells[r].size(); ++i) {
            const Cell &c = cells[r][i];
            // Lines start 20 below the top of the band and follow each other every 180, so the
            // third line is at 20 + 2 * 180 = 380.
            report::Control &f = detail.field(QString::fromLatin1(c.field), c.x, 20 + int(r) * lineHeight,
                widthAt(cells[r], i), lineHeight, QString::fromLatin1(c.picture));
            f.withName(QString::fromLatin1(c.field));
            if (QByteArray(c.picture).startsWith("@n"))
                f.right();
        }

    report::Band &footer = l.reportFooter(300);
    footer.line(0, 20, width, 0);
    footer.text(0, 60, 2000, 200, QStringLiteral("Total No of Records:"));
    footer.field(QStringLiteral("RECCOUNT"), 2000, 60, 1300, 200, QStringLiteral("@n-14")).right().withName(QStringLiteral("RECCOUNT"));
    // Sets every control to size 8, so it has to run after all bands are complete. The two larger
    // headings come after it, since this loop would set them back to 8.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
    l.control(QStringLiteral("COMNAME"))->font.size = 11;
    l.control(QStringLiteral("RPT_TITLE"))->font.size = 10;
}

// The option prompt: two tabs of criteria, each an "All" or "Selected" choice.
class OpportunityPrompt : public ui::WindowManager
{
public:
    // Criteria and title are held by reference and must outlive the window. The contact list is a
    // working copy, so choosing contacts and then cancelling leaves the caller's list as it was.
    OpportunityPrompt(ui::WindowContext &context, const QString &caption, OpportunityCriteria &criteria, CRPTTITLE &title)
        : ui::WindowManager(context, QStringLiteral("GetOpportunityRptOption"))
        , m_caption(caption)
        , m_criteria(criteria)
        , m_title(title)
        , m_contacts(criteria.CONTACTSELECTEDQ)
    {
    }

    // Stays 1 until ok() accepts the answers, so closing the window in another way counts as a
    // cancel.
    int result() const { return m_result; }

    rt::Level Init() override
    {
        // The base class goes first, and a level other than Benign ends the start before any
        // control is made.
        if (rt::Level l = ui::WindowManager::Init(); l != rt::Level::Benign)
            return l;
        QWidget *w = window();
        w->setWindowTitle(m_caption);
        auto *tabs = new QTabWidget(w);
        tabs->setObjectName(QStringLiteral("TABS"));
        auto *first = new QWidget;
        auto *firstGrid = new QGridLayout(first);
        auto *second = new QWidget;
        auto *secondGrid = new QGridLayout(second);
        tabs->addTab(first, QStringLiteral("Criteria &1"));
        tabs->addTab(second, QStringLiteral("Criteria &2"));
        layout()->addWidget(tabs);

        // The helper methods below place their controls in m_grid at m_row and advance the row.
        // Both are set before the first helper call for a tab and set again when the second tab
        // begins.
        m_grid = firstGrid;
        m_row = 0;
        dateRange(QStringLiteral("Date open:"), QStringLiteral("DATEOPEN"));
        auto *status = new QGroupBox(QStringLiteral("Oppotunity Status:"), first);
        auto *statusRow = new QHBoxLayout(status);
        const char *const statusNames[4][2] = { { "STATUSOPEN", "Open" }, { "STATUSCLOSEWIN", "Closed - Won" },
            { "STATUSCLOSELOST", "Closed - Lost" }, { "STATUSINACTIVE", "Inactive" } };
        // All four boxes start ticked, so by default the status leaves nothing out. The object
        // names are the ones ok() reads back.
        for (const auto &s : statusNames) {
            auto *box = new QCheckBox(QString::fromLatin1(s[1]), status);
            box->setObjectName(QString::fromLatin1(s[0]));
            box->setChecked(true);
            statusRow->addWidget(box);
        }
        // Seven columns make up a full row: label, choice, first entry, its button, the word "to",
        // second entry and its button.
        m_grid->addWidget(status, m_row++, 0, 1, 7);
        dateRange(QStringLiteral("Estimated closed date:"), QStringLiteral("DATECLOSE"));
        dateRange(QStringLiteral("Actual closed date:"), QStringLiteral("DATEACTUALCLOSE"));
        // Process and stage show a description on screen, but the selection compares OIDs, so the
        // check stores the OID in a member beside the entry.
        lookupEntry(QStringLiteral("Process:"), QStringLiteral("PROCESS"), 40, [this](QLineEdit *e, bool pick) {
            return codeDesc(e, QStringLiteral("ME4"), pick, &m_processOid);
        });
        lookupEntry(QStringLiteral("Stage:"), QStringLiteral("STAGE"), 40, [this](QLineEdit *e, bool pick) {
            return codeDesc(e, QStringLiteral("ME5"), pick, &m_stageOid);
        });
        lookupEntry(QStringLiteral("Manager:"), QStringLiteral("MANAGER"), 15, [this](QLineEdit *e, bool pick) { return user(e, pick); });
        lookupEntry(QStringLiteral("Sales Person:"), QStringLiteral("SALESPERSON"), 15, [this](QLineEdit *e, bool pick) { return user(e, pick); });
        // The empty last row takes up the spare height and keeps the criteria together at the top
        // of the tab.
        m_grid->setRowStretch(m_row, 1);

        m_grid = secondGrid;
        m_row = 0;
        choice(QStringLiteral("Contact:"), QStringLiteral("CONTACT"));
        auto *contactLine = new QHBoxLayout;
        addButton(QStringLiteral("SELECTCONTACT"), QStringLiteral("Select contact"), [this] { selectContacts(); }, contactLine);
        contactLine->addStretch(1);
        m_grid->addLayout(contactLine, m_row++, 2, 1, 5);
        enableWith(QStringLiteral("CONTACT"), { QStringLiteral("SELECTCONTACT") });
        lookupEntry(QStringLiteral("Company:"), QStringLiteral("COMPANY"), 40, [this](QLineEdit *e, bool pick) { return company(e, pick); });
        lookupEntry(QStringLiteral("Source:"), QStringLiteral("SOURCE"), 20, [this](QLineEdit *e, bool pick) {
            return codeDesc(e, QStringLiteral("MD5"), pick, nullptr);
        });
        amountRange(QStringLiteral("Total amount:"), QStringLiteral("TOTALAMT"));
        amountRange(QStringLiteral("Forecasted amount:"), QStringLiteral("FORECASTAMT"));
        amountRange(QStringLiteral("Actual amount:"), QStringLiteral("ACTUALAMT"));
        m_grid->setRowStretch(m_row, 1);

        auto *buttons = new QHBoxLayout;
        // The title is edited in the caller's object straight away, apart from the criteria, which
        // wait for OK.
        addButton(QStringLiteral("PROPERTIES"), QStringLiteral("Report Properties"), [this] { m_title.EDITTITLE(context()); }, buttons);
        buttons->addStretch(1);
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, buttons);
        addButton(QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] { close(); }, buttons);
        keepAtBottom(buttons);
        // Runs once all controls exist, because refresh() finds them by name. Each choice starts
        // on "All", so this disables the entries of every group.
        for (const QString &group : m_groups.keys())
            refresh(group);
        return rt::Level::Benign;
    }

private:
    // "All" and "Selected" for a criterion: GROUP_ALL and GROUP_SEL.
    void choice(const QString &label, const QString &group)
    {
        QWidget *w = window();
        // Fills columns 0 and 1 and leaves m_row alone, so the caller can put its entries on the
        // same row before it moves on.
        m_grid->addWidget(new QLabel(label, w), m_row, 0);
        // Each criterion needs its own button group. Radio buttons with the same parent exclude
        // one another by default, so choosing "Selected" for one criterion would otherwise clear
        // the others.
        auto *buttons = new QButtonGroup(w);
        auto *all = new QRadioButton(QStringLiteral("All"), w);
        all->setObjectName(group + QStringLiteral("_ALL"));
        all->setChecked(true);
        auto *selected = new QRadioButton(QStringLiteral("Selected"), w);
        selected->setObjectName(group + QStringLiteral("_SEL"));
        buttons->addButton(all, 0);
        buttons->addButton(selected, 1);
        auto *line = new QHBoxLayout;
        line->addWidget(all);
        line->addWidget(selected);
        m_grid->addLayout(line, m_row, 1);
        // The two buttons exclude each other, so watching this one is enough: it signals when it
        // is switched on and when it is switched off.
        QObject::connect(selected, &QRadioButton::toggled, selected, [this, group](bool) { refresh(group); });
        m_groups.insert(group, {});
    }
    // Adds to the names already listed for the group. refresh() skips a name that has no control.
    void enableWith(const QString &group, const QStringList &controls) { m_groups[group] += controls; }
    void refresh(const QString &group)
    {
        const bool on = isSelected(group);
        for (const QString &name : m_groups.value(group))
            if (QWidget *c = control(name))
                c->setEnabled(on);
    }
    // A missing button counts as not selected, so the criterion then behaves as "All".
    bool isSelected(const QString &group) const
    {
        auto *b = qobject_cast<QAbstractButton *>(control(group + QStringLiteral("_SEL")));
        return b && b->isChecked();
    }

    void dateRange(const QString &label, const QString &group)
    {
        choice(label, group);
        QStringList names;
        for (int i = 1; i <= 2; ++i) {
            // The group DATEOPEN gives the entries DATEOPEN1 in column 2 and DATEOPEN2 in column
            // 5. ok() builds the same names to read them.
            const QString name = group + QString::number(i);
            auto *entry = new QLineEdit(window());
            entry->setObjectName(name);
            m_grid->addWidget(entry, m_row, i == 1 ? 2 : 5);
            // The button's cell is a layout of the grid, which owns it.
            auto *cell = new QHBoxLayout;
            DateEntryOptions options;
            options.calendar = &VQXAPI_CALENDAR2;
            options.checked = true;
            makeDateEntry(*this, entry, cell, options)->setMaximumWidth(32);
            m_grid->addLayout(cell, m_row, i == 1 ? 3 : 6);
            names << name << name + QStringLiteral("_CAL");
        }
        m_grid->addWidget(new QLabel(QStringLiteral("to"), window()), m_row, 4);
        ++m_row;
        enableWith(group, names);
    }

    void amountRange(const QString &label, const QString &group)
    {
        choice(label, group);
        QStringList names;
        for (int i = 1; i <= 2; ++i) {
            const QString name = group + QString::number(i);
            auto *entry = new QLineEdit(window());
            entry->setObjectName(name);
            entry->setMaxLength(18);
            entry->setAlignment(Qt::AlignRight);
            // Rewrites a valid amount in its printed form: 1234.5 becomes 1,234.50. Commas are
            // taken out before parsing, so an amount already formatted can be read again. Text
            // that is not a number stays as typed.
            watch(entry, [entry] {
                if (const std::optional<rt::Decimal> v = rt::Decimal::parse(entry->text().remove(u',')))
                    entry->setText(rt::FORMAT(*v, QStringLiteral("@n14.2")).trimmed());
            });
            m_grid->addWidget(entry, m_row, i == 1 ? 2 : 5);
            names << name;
        }
        m_grid->addWidget(new QLabel(QStringLiteral("to"), window()), m_row, 4);
        ++m_row;
        enableWith(group, names);
    }

    void lookupEntry(const QString &label, const QString &group, int length, std::function<bool(QLineEdit *, bool)> check)
    {
        choice(label, group);
        auto *entry = new QLineEdit(window());
        entry->setObjectName(group);
        entry->setMaxLength(length);
        // The entry passes false, which accepts a known value quietly, and the button passes true,
        // which goes straight to the lookup. Both callbacks copy `check`, since they outlive this
        // call.
        watch(entry, [entry, check] { check(entry, false); });
        m_grid->addWidget(entry, m_row, 2, 1, 4);
        auto *cell = new QHBoxLayout;
        QAbstractButton *button = addButton(group + QStringLiteral("_LOOKUP"), QStringLiteral("..."),
            [entry, check] { check(entry, true); }, cell);
        button->setMaximumWidth(32);
        m_grid->addLayout(cell, m_row, 6);
        ++m_row;
        enableWith(group, { group, group + QStringLiteral("_LOOKUP") });
    }

    // An entry checked against its table: empty or `found` passes; otherwise (or from its "..."
    // button) `lookup` opens, and a completed one passes with `chosen`; anything else runs
    // `refused` and puts the focus back.
    bool checkEntry(QLineEdit *e, bool pick, const std::function<bool()> &found, const std::function<void()> &lookup,
        const std::function<void()> &chosen, const std::function<void()> &refused = {})
    {
        // The order of the tests keeps an empty entry from being searched for, and `pick` skips
        // both tests so that the button opens the lookup even on a valid entry.
        if (!pick && (rt::clip(e->text()).isEmpty() || found()))
            return true;
        // `chosen` runs only after a completed lookup and takes its values from the record buffer,
        // so no other read of that table may come between the two.
        if (context().selectWith(lookup)) {
            chosen();
            return true;
        }
        if (refused)
            refused();
        e->setFocus();
        return false;
    }

    // A process, stage or source by its description; `oid` (none for the source, whose text is
    // the criterion) gets the record's OID.
    bool codeDesc(QLineEdit *e, const QString &type, bool pick, QString *oid)
    {
        ui::WindowContext &c = context();
        // The check, the lookup and the step after it all work with the window context's records,
        // which is how the chosen code reaches `keep`.
        abc::Context &db = kmsys::records(c);
        abc::FileManager &codes = Access_KM_CTRL(db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(db);
        const QString typed = rt::clip(e->text());
        const auto keep = [&] {
            if (oid)
                *oid = code.OID.str();
        };
        return checkEntry(
            e, pick,
            [&] {
                GV_CHKOPEN.openShown(codes);
                codes.clearBuffer();
                code.TYPE1 = type;
                code.DESC1 = typed;
                // The type is compared again after the fetch, so a description counts as found
                // only when the record belongs to the requested type.
                const bool on = codes.fetch("DK_TYPEDESC").ok() && rt::clip(code.TYPE1.str()) == type;
                if (on)
                    keep();
                return on;
            },
            [&] { Valid_KmControlDesc(c, typed, type); },
            [&] {
                const QString desc = rt::clip(code.DESC1.str());
                // A source is cut to 20 characters, the length of its entry and of the criterion.
                // Process and stage keep the full description because their OID does the
                // selecting.
                e->setText(oid ? desc : desc.left(20));
                keep();
            });
    }

    bool user(QLineEdit *e, bool pick)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        abc::FileManager &users = Access_USER_SYS(db);
        // The user's ID is itself the criterion, so there is no separate key to store or clear,
        // and no `refused` step is passed.
        return checkEntry(
            e, pick,
            [&] {
                GV_CHKOPEN.openShown(users);
                users.clearBuffer();
                USER_SYS_RECORD(db).ID_NO = rt::clip(e->text());
                return users.fetch("PK_ID_NO").ok();
            },
            [&] { Valid_User(c); }, [&] { e->setText(rt::clip(USER_SYS_RECORD(db).ID_NO.str())); });
    }

    bool company(QLineEdit *e, bool pick)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        abc::FileManager &companies = Access_KM_COMPANY(db);
        KM_COMPANY_Record &b = KM_COMPANY_RECORD(db);
        // m_companyOid follows the entry: a found or chosen company sets it, and a refused name
        // clears it, so the OID of an earlier company does not stay behind a name that was turned
        // down.
        return checkEntry(
            e, pick,
            [&] {
                GV_CHKOPEN.openShown(companies);
                companies.clearBuffer();
                b.COMPANY_NAME = rt::clip(e->text());
                const bool on = companies.fetch("DK_COMPANY_NAME").ok();
                if (on)
                    m_companyOid = b.OID.str();
                return on;
            },
            [&] { Valid_CompanyProfile(c); },
            [&] {
                e->setText(rt::clip(b.COMPANY_NAME.str()));
                m_companyOid = b.OID.str();
            },
            [&] { m_companyOid.clear(); });
    }

    void selectContacts() { selectContactsInto(context(), m_contacts); }

    rt::Date date(const QString &name) const { return rt::deformatDate(fieldText(name), GV_CSYSTEM.datePicture()); }
    rt::Decimal amount(const QString &name) const
    {
        // Commas are removed because the entry shows them after formatting. Text that cannot be
        // parsed, including an empty entry, gives a default Decimal.
        return rt::Decimal::parse(fieldText(name).remove(u',').trimmed()).value_or(rt::Decimal());
    }
    bool checked(const QString &name) const
    {
        auto *box = qobject_cast<QAbstractButton *>(control(name));
        return box && box->isChecked();
    }
    void focus(const QString &name)
    {
        if (QWidget *c = control(name)) {
            // Brings the tab that holds the control to the front before focusing it. COMPANY, for
            // example, is on the second tab, while OK can be pressed with the first one showing.
            if (auto *tabs = qobject_cast<QTabWidget *>(control(QStringLiteral("TABS"))))
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->isAncestorOf(c))
                        tabs->setCurrentIndex(i);
            c->setFocus();
        }
    }

    void ok()
    {
        // Refusals say nothing: the focus goes where the answer is wrong.
        for (const char *group : { "DATEOPEN", "DATECLOSE", "DATEACTUALCLOSE" }) {
            const QString g = QString::fromLatin1(group);
            // Only selected ranges are tested. Equal dates pass and select a single day; an end
            // before the start sends the focus to the first date.
            if (isSelected(g) && date(g + u'2') < date(g + u'1'))
                return focus(g + u'1');
        }
        for (const char *group : { "MANAGER", "SALESPERSON", "COMPANY" }) {
            const QString g = QString::fromLatin1(group);
            // Selected with no text is refused, since an empty criterion would match only the
            // opportunities whose own field is empty.
            if (isSelected(g) && rt::clip(fieldText(g)).isEmpty())
                return focus(g);
        }
        // Nothing is written before this point, so a refused answer or a cancel leaves the
        // caller's criteria unchanged. From here on each field is stored, including limits of
        // groups set to "All", which the reader ignores because their flag is 0.
        OpportunityCriteria &s = m_criteria;
        const auto sel = [this](const char *group) -> std::uint8_t { return isSelected(QString::fromLatin1(group)) ? 1 : 0; };
        s.SELDATEOPEN = sel("DATEOPEN");
        s.DATEOPEN1 = date(QStringLiteral("DATEOPEN1"));
        s.DATEOPEN2 = date(QStringLiteral("DATEOPEN2"));
        s.SELDATECLOSE = sel("DATECLOSE");
        s.DATECLOSE1 = date(QStringLiteral("DATECLOSE1"));
        s.DATECLOSE2 = date(QStringLiteral("DATECLOSE2"));
        s.SELDATEACTUALCLOSE = sel("DATEACTUALCLOSE");
        s.DATEACTUALCLOSE1 = date(QStringLiteral("DATEACTUALCLOSE1"));
        s.DATEACTUALCLOSE2 = date(QStringLiteral("DATEACTUALCLOSE2"));
        s.STATUSOPEN = checked(QStringLiteral("STATUSOPEN")) ? 1 : 0;
        s.STATUSCLOSEWIN = checked(QStringLiteral("STATUSCLOSEWIN")) ? 1 : 0;
        s.STATUSCLOSELOST = checked(QStringLiteral("STATUSCLOSELOST")) ? 1 : 0;
        s.STATUSINACTIVE = checked(QStringLiteral("STATUSINACTIVE")) ? 1 : 0;
        s.SELMANAGER = sel("MANAGER");
        s.MANAGER = rt::clip(fieldText(QStringLiteral("MANAGER")));
        s.SELSALESPERSON = sel("SALESPERSON");
        s.SALESPERSON = rt::clip(fieldText(QStringLiteral("SALESPERSON")));
        s.SELPROCESS = sel("PROCESS");
        s.PROCESSOID = m_processOid;
        s.SELSTAGE = sel("STAGE");
        s.STAGEOID = m_stageOid;
        s.SELCONTACT = sel("CONTACT");
        // The working copy of the contacts reaches the caller only here.
        s.CONTACTSELECTEDQ = m_contacts;
        s.SELCOMPANY = sel("COMPANY");
        s.COMPANYOID = m_companyOid;
        s.SELSOURCE = sel("SOURCE");
        s.SOURCE = rt::clip(fieldText(QStringLiteral("SOURCE"))).left(20);
        s.SELTOTALAMT = sel("TOTALAMT");
        s.TOTALAMT1 = amount(QStringLiteral("TOTALAMT1"));
        s.TOTALAMT2 = amount(QStringLiteral("TOTALAMT2"));
        s.SELFORECASTAMT = sel("FORECASTAMT");
        s.FORECASTAMT1 = amount(QStringLiteral("FORECASTAMT1"));
        s.FORECASTAMT2 = amount(QStringLiteral("FORECASTAMT2"));
        s.SELACTUALAMT = sel("ACTUALAMT");
        s.ACTUALAMT1 = amount(QStringLiteral("ACTUALAMT1"));
        s.ACTUALAMT2 = amount(QStringLiteral("ACTUALAMT2"));
        // Set just before closing: GetOpportunityRptOption reads it once the window has ended.
        m_result = 0;
        close();
    }

    QString m_caption;
    OpportunityCriteria &m_criteria;
    CRPTTITLE &m_title;
    std::vector<CCONTACTACTOBJ::SelectedContact> m_contacts;
    QString m_processOid;
    QString m_stageOid;
    QString m_companyOid;
    // Maps each criterion's group name to the names of the controls that are enabled only while
    // "Selected" is on.
    QMap<QString, QStringList> m_groups;
    QGridLayout *m_grid = nullptr;
    int m_row = 0;
    int m_result = 1;
};

} // namespace

// Returns 0 when the prompt was accepted with OK and 1 otherwise. The criteria are meaningful only
// with 0.
std::int16_t GetOpportunityRptOption(
    ui::WindowContext &context, const QString &caption, OpportunityCriteria &criteria, CRPTTITLE &title)
{
    OpportunityPrompt prompt(context, caption, criteria, title);
    prompt.run();
    return static_cast<std::int16_t>(prompt.result());
}

std::unique_ptr<report::ReportProcedure> makeOpportunityReport(const OpportunityReportRun &run)
{
    return std::make_unique<OpportunityReport>(run);
}

// Builds the command for one report kind. Its `make` step runs at each start, with fresh criteria
// and a fresh title, so answers do not carry over from one run to the next. A null result means
// the prompt was not accepted and there is no report to run.
ReportCommand opportunityReportCommand(OpportunityReportKind kind)
{
    ReportCommand command;
    command.make = [kind](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        const Texts texts = textsOf(kind);
        // Clears the request and response left by an earlier window, so the prompt and its lookups
        // do not start from them.
        context.GLOBALREQUEST() = 0;
        context.GLOBALRESPONSE() = 0;
        CRPTTITLE title;
        title.INIT();
        // The default heading is set after INIT and before the prompt, where the user can still
        // change it under Report Properties. That is why the run takes its title only after the
        // prompt has returned.
        title.RPT_TITLE = QString::fromLatin1(texts.title);
        OpportunityReportRun run;
        run.kind = kind;
        if (GetOpportunityRptOption(context, QString::fromLatin1(texts.caption), run.criteria, title) != 0)
            return nullptr;
        run.title = rt::clip(title.RPT_TITLE.str());
        // The signed-in user decides which private opportunities the reader lets through. It comes
        // from the system record and is not one of the prompt's criteria.
        run.userId = GV_CSYSTEM.UP.USERID.str();
        return makeOpportunityReport(run);
    };
    command.progressTitle = QStringLiteral("Progress...");
    command.previewTitle = QStringLiteral("Opportunities");
    return command;
}
