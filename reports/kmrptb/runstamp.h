#pragma once

// When a report was run, and the top of its pages: the company, the title, the run's date and time,
// and the page number. The receivables, bank, stock and order reports share them.

#include "platform/rt/date.h"

#include <QString>

namespace report
{
class Band;
class ReportLayout;
class ReportWriter;
} // namespace report

struct ReportRunStamp {
    QString company;
    rt::Date date = 0;
    rt::Time time = 0;
    // The company (clipped, and cut to `companyWidth` characters unless 0) and the clock now.
    static ReportRunStamp now(int companyWidth = 0);
    // COMNAME, RPT_TITLE, RPT_DATE and RPT_TIME.
    void write(report::ReportWriter &w, const QString &title) const;
    // The same, with RPT_DATE in the system's date picture.
    void write(report::ReportLayout &layout, report::ReportWriter &w, const QString &title) const;
};

// The company, title, date, time and page lines of a report's page header; the date, time and page
// from `right`.
void reportPageTop(report::Band &head, int right);
