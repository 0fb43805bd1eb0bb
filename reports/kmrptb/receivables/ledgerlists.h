#pragma once

#include "reports/kmrpta.h"

#include <QString>

#include <memory>

namespace report
{
class ReportProcedure;
}

// The receivables listings without a prompt: the transaction categories (R_ChartOfAcc), the codes
// of one type of the group table (R_GLDept) and the account query's statement (R_DebCredCombine).

// Every transaction category (GLEDGER) in code order, which is text order, with its group's name.
std::unique_ptr<report::ReportProcedure> makeChartOfAccReport();

// The group codes of one type ("D" departments, "G" groups, "J" projects) in code order.
std::unique_ptr<report::ReportProcedure> makeGLDeptReport(const QString &type);
// The title of the group-code list of a type.
QString groupListTitle(const QString &type);

// The statement the account query wrote into the work table at `workTable`, in the order it wrote
// the rows, for the account in the first 10 characters of `account`. The table stays the caller's.
std::unique_ptr<report::ReportProcedure> makeDebCredCombineReport(const QString &workTable, const QString &account);

// The dispatcher's procedures of codes 1, 500 and 14.
ReportCommand chartOfAccCommand();
ReportCommand glDeptCommand();
ReportCommand debCredCombineCommand();
