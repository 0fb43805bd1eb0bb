#pragma once

#include "objects/contacts/activity.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}
namespace report
{
class ReportProcedure;
}
namespace ui
{
class WindowContext;
}
class CRPTTITLE;
class CVQXSYSTEM;

// The opportunity reports: by name (R_Opportunity) and grouped by contact name
// (R_OpportunityByContact), over the opportunities that meet the prompt's criteria.
enum class OpportunityReportKind { ByName, ByContact };

// The criteria. Each SEL... flag is 1 for "Selected"; ranges include both bounds.
struct OpportunityCriteria {
    std::uint8_t SELDATEOPEN = 0;
    rt::Date DATEOPEN1 = 0, DATEOPEN2 = 0;
    std::uint8_t SELDATECLOSE = 0;
    rt::Date DATECLOSE1 = 0, DATECLOSE2 = 0;
    std::uint8_t SELDATEACTUALCLOSE = 0;
    rt::Date DATEACTUALCLOSE1 = 0, DATEACTUALCLOSE2 = 0;
    std::uint8_t SELSALESPERSON = 0;
    QString SALESPERSON;
    std::uint8_t SELMANAGER = 0;
    QString MANAGER;
    std::uint8_t STATUSOPEN = 1, STATUSCLOSEWIN = 1, STATUSCLOSELOST = 1, STATUSINACTIVE = 1;
    std::uint8_t SELCONTACT = 0;
    std::vector<CCONTACTACTOBJ::SelectedContact> CONTACTSELECTEDQ;
    std::uint8_t SELCOMPANY = 0;
    QString COMPANYOID;
    std::uint8_t SELPROCESS = 0;
    QString PROCESSOID;
    std::uint8_t SELSTAGE = 0;
    QString STAGEOID;
    std::uint8_t SELSOURCE = 0;
    QString SOURCE;
    std::uint8_t SELTOTALAMT = 0;
    rt::Decimal TOTALAMT1, TOTALAMT2;
    std::uint8_t SELFORECASTAMT = 0;
    rt::Decimal FORECASTAMT1, FORECASTAMT2;
    std::uint8_t SELACTUALAMT = 0;
    rt::Decimal ACTUALAMT1, ACTUALAMT2;
};

// One selected opportunity with the names of its process, stage, contact and company.
struct OpportunityEntry {
    QString OPPR_NAME, PROCESSDESC, STAGEDESC, CONTACTNAME, COMPANYNAME;
    std::int32_t DAYSOPEN = 0;
    QString OPPORTUNITY_OID, CONTACT_OID, COMPANY_OID;
    std::uint8_t ISPRIVATE = 0;
    rt::Date OPEN_DATE = 0, ESTIMATEDCLOSEDATE = 0, ACTUALCLOSEDATE = 0;
    std::int16_t STATUSNUM = 0;
    QString STATUSDESC, PROCESS_OID, STAGE_OID, SOURCE, CLOSEREASON;
    rt::Decimal TOTALAMOUNT, TOTALCOST;
    std::int16_t PROBABILITYPCT = 0;
    rt::Decimal ACTUALAMT, FORECASTAMT, GROSSMARGIN, WEIGHTEDAMT;
    std::uint8_t ISFOLLOWUP = 0;
    QString MANAGER, SALESPERSON, OBJECTIVE;
};

// The opportunity object of one report run, on the context whose buffers it reads.
class COPPORTUNITY
{
public:
    explicit COPPORTUNITY(abc::Context &context);

    OpportunityCriteria SELGRP;
    std::vector<OpportunityEntry> OPPORTUNITYQ;

    // Keeps the system object and opens KM_OPPORTUNITY; 0 when it opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Fills OPPORTUNITYQ with the opportunities that meet SELGRP and that `userId` may see, read by
    // open date (from the first date of a selected open-date range, and only to its last).
    // `progress` gets each record's line and may stop the reading by returning false; `today`
    // counts the days open. 0 ran to its end, 1 stopped.
    std::int16_t LOADOPPORTUNITYQ(const QString &userId, rt::Date today,
        const std::function<bool(const QString &)> &progress = {});
    // The same opportunities one at a time, in the same order, each handed to `take` instead of
    // kept (false from `take` stops the reading, as from `progress`).
    std::int16_t eachOpportunity(const QString &userId, rt::Date today,
        const std::function<bool(const QString &)> &progress, const std::function<bool(OpportunityEntry &&)> &take);

private:
    abc::Context &m_db;
    CVQXSYSTEM *m_system = nullptr;
};

// The option prompt, modal on `context`: 0 on OK with `criteria` filled, 1 on Cancel or the close
// box with `criteria` unchanged. "Report Properties" edits `title`.
std::int16_t GetOpportunityRptOption(
    ui::WindowContext &context, const QString &caption, OpportunityCriteria &criteria, CRPTTITLE &title);

struct OpportunityReportRun {
    OpportunityReportKind kind = OpportunityReportKind::ByName;
    QString title;
    OpportunityCriteria criteria;
    QString userId;
};

std::unique_ptr<report::ReportProcedure> makeOpportunityReport(const OpportunityReportRun &run);

// The dispatcher's procedures of codes 100 and 101.
ReportCommand opportunityReportCommand(OpportunityReportKind kind);
