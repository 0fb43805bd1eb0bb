#pragma once

// Sales by contact and lead source (R_Sales_Contact): the contacts a contact selection keeps, their
// customer accounts and those accounts' sales in a period. One run serves three analyses: "1"
// sales by contact, "2" the lead analysis (its results stored as "MF2" records of the analysis
// set), "3" the lead source sales analysis.

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CCONTACTCRITERIA;
struct SalesOptions;
struct RPTOPTIONGRP;

namespace abc
{
class Context;
}

namespace report
{
class RunContext;
}

namespace ui
{
class WindowContext;
}

// One lead source's figures; the list is kept in source order.
struct LeadSourceEntry {
    QString SRC;
    std::int32_t TOTLEAD = 0;
    std::int32_t CLOSED = 0;
    rt::Decimal SALEAMT = rt::Decimal::fromScaled(0, 2);
    std::int32_t NOOFSALES = 0;
    rt::Date FIRSTLEAD = 0;
    rt::Date LASTLEAD = 0;
};

// One product's sales over the selected accounts; the list is kept in product order.
struct ProductSalesEntry {
    QString PROD_CODE;
    QString DESC1; // the text of the product's first line met
    rt::Decimal QTY;
    rt::Decimal AMOUNT = rt::Decimal::fromScaled(0, 2);
};

// A row the lead source sales report prints, with the totals over every row.
struct LeadSourceRow {
    QString ACC_NAME; // the source
    std::int32_t REV_DATE = 0; // leads
    std::int32_t INV_DATE = 0; // closed
    rt::Decimal CREDIT; // number of sales
    rt::Decimal AMT; // sales value
    rt::Decimal DEBIT; // sales value of every source
    rt::Decimal AMT_PAID; // number of sales of every source
};

// One run after its two prompts. Everything it keeps belongs to the run; its work tables go with it.
class SalesContactAnalysis
{
public:
    SalesContactAnalysis(abc::Context &db, QString key, QString mode);
    ~SalesContactAnalysis();
    SalesContactAnalysis(const SalesContactAnalysis &) = delete;
    SalesContactAnalysis &operator=(const SalesContactAnalysis &) = delete;

    // The contact criteria the prompt fills (INIT done); 1 when its tables could not be opened.
    std::int16_t init();
    CCONTACTCRITERIA &criteria();

    // Builds the work table, selects the contacts through `select` (the selection run with its
    // progress and abort) and adds the sales of their accounts. 0 done; 1 cancelled, aborted or
    // failed: the run then has no output.
    using Select = std::function<std::int16_t(CCONTACTCRITERIA &)>;
    std::int16_t run(report::RunContext &run, const SalesOptions &options, const RPTOPTIONGRP &record,
        const Select &select);

    // Mode "2": replaces the analysis set's "MF2" records with this run's and stamps the run's date
    // and time on the set, in one unit: the lines and the date that says when they were counted
    // always go together. False (the set as it was) when that failed or the set is gone.
    bool storeResults(std::int32_t runDate, std::int32_t runTime);
    // Mode "3": the rows of the lead source report, in source order.
    std::vector<LeadSourceRow> leadSourceRows() const;

    const std::map<QString, LeadSourceEntry> &sources() const { return m_sources; }
    const std::map<QString, ProductSalesEntry> &products() const { return m_products; }
    // Account to the lead source its sales count for: the first selected contact's.
    const std::map<QString, QString> &accounts() const { return m_accounts; }

private:
    friend class SalesContactCriteria;
    std::int16_t validateContact();

    abc::Context &m_db;
    QString m_key;
    QString m_mode;
    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
    std::map<QString, LeadSourceEntry> m_sources;
    std::map<QString, ProductSalesEntry> m_products;
    std::map<QString, QString> m_accounts;
    bool m_workTable = false;
};

// The procedure: the contact prompt, the sales prompt, the run and the mode's output, on the
// caller's window context. The lead analysis calls it with its set's id and "2".
void R_Sales_Contact(ui::WindowContext &context, const QString &key, const QString &mode);

// The dispatcher's procedures of codes 203 (sales by contact) and 422 (lead source sales).
ReportCommand salesContactCommand(std::int16_t code);
