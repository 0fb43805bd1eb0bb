#pragma once

#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace report
{
class ReportProcedure;
}

// The quick searches' result reports: the hits a search wrote into its work table WKMTMP1, listed
// in the order the search found them under the search's heading. Commands 6 (contacts), 1 (e-mail
// addresses), 2 (phone numbers) and 9 (duplicates).

// The report of command `command` on the hit table at `hitTable`; null for another command. The
// report reads the table and leaves it where it is: the search that wrote it removes it.
std::unique_ptr<report::ReportProcedure> makeQuickSearchReport(
    std::int16_t command, const QString &heading, const QString &hitTable);

// Whether a hit table's folder resolves to the user's private temporary folder or one inside it,
// where the searches write them: the only place the reports read one from.
bool isPrivateHitTable(const QString &hitTable);

// The dispatcher's procedure for command 1, 2, 6 or 9: the heading and the hit table are the call's
// two strings. A hit table outside the private folder prints nothing.
ReportCommand quickSearchReportCommand(std::int16_t command);
