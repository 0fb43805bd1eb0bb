#pragma once

// The lead analysis: analysis sets ("MF1" records of KM_CTRL) and their lead-source lines ("MF2"
// records whose DESC1 holds the set's OID), the lines' sort measures, the cost recomputation and
// the deletion of a set with its lines.

#include "platform/rt/decimal.h"
#include "platform/store/table.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmrpta
{

// One lead-source line as the lines list shows it.
struct LeadLine {
    store::RowId id = 0;
    QString source;
    std::int32_t leads = 0;
    std::int32_t closed = 0;
    rt::Decimal ratio;
    rt::Decimal sales;
    rt::Decimal cost;
    rt::Decimal profit;
    rt::Decimal salesPerLead;
    rt::Decimal costPerLead;
    rt::Decimal profitPerLead;
    std::int32_t firstLead = 0; // day numbers
    std::int32_t lastLead = 0;
    std::int32_t lifeSpan = 0; // days
    std::int32_t salesCycle = 0; // days
};

// The system's date picture, for the lines' and the report's dates.
QString leadDatePicture();

// The ten sort measures of the "Sort:" list, numbered from 1.
const QStringList &leadSortMeasures();

// The set's lines in key order (by source).
std::vector<LeadLine> readLeadLines(abc::Context &db, const QString &setOid);

// What the line card shows of a set: its description and last run; empty when the set is gone.
struct LeadSetHead {
    QString description;
    std::int32_t runDate = 0;
    std::int32_t runTime = 0;
};
std::optional<LeadSetHead> readLeadSet(abc::Context &db, const QString &setOid);

// The line of `source` among `lines`, the sources compared as the 20 characters a contact's lead
// source holds; -1 when none.
int findLeadLine(const std::vector<LeadLine> &lines, const QString &source);

// Re-sorts in memory: 1 by source ascending, 2..10 by their measure descending; ties keep their order.
void sortLeadLines(std::vector<LeadLine> &lines, int measure);

// The figures the cost form stores, each at its field's places.
struct LeadCost {
    rt::Decimal profit; // 4 places
    rt::Decimal profitPerLead; // 2 places
    rt::Decimal costPerLead; // 4 places
};
LeadCost leadCost(const rt::Decimal &sales, const rt::Decimal &cost, std::int32_t leads);

enum class LeadSetDelete { Deleted, Gone, Failed };

// Deletes the set and every line of it, never another set's, in one transaction. A set already
// gone deletes nothing (its lines stay for whoever removed it).
LeadSetDelete deleteLeadSet(abc::Context &db, const QString &setOid);

// Re-reads the set by its OID and stamps the run's date and time on it; false when it is gone.
bool stampLeadSetRun(abc::Context &db, const QString &setOid, std::int32_t date, std::int32_t time);

} // namespace kmrpta
