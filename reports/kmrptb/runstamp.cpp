/*
 * Takes the company name and the clock once for a run and writes them into the header that
 * reportPageTop() lays out. The control names tie the two together: a layout needs a control named
 * RPT_DATE before the write() that takes the layout can be used. One stamp kept for the whole run
 * gives its pages the same time.
 */
#include "reports/kmrptb/runstamp.h"

#include "data/system.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

#include <QDateTime>

#include <algorithm>

ReportRunStamp ReportRunStamp::now(int companyWidth)
{
    // Date and time come from a single reading, so they cannot fall on different sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    ReportRunStamp s;
    s.company = rt::clip(reportCompanyName());
    if (companyWidth > 0)
        s.company = rt::cutToWidth(s.company, companyWidth);
    s.date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
    s.time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
    return s;
}

void ReportRunStamp::write(report::ReportWriter &w, const QString &title) const
{
    w.set(QStringLiteral("COMNAME"), company);
    w.set(QStringLiteral("RPT_TITLE"), title);
    w.set(QStringLiteral("RPT_DATE"), report::Value::date(date));
    w.set(QStringLiteral("RPT_TIME"), report::Value::time(time));
}

void ReportRunStamp::write(report::ReportLayout &layout, report::ReportWriter &w, const QString &title) const
{
    // reportPageTop() gives this control no picture, so it is set before the value.
    layout.control(QStringLiteral("RPT_DATE"))->picture = GV_CSYSTEM.datePicture();
    write(w, title);
}

void reportPageTop(report::Band &head, int right)
{
    // The company and the title stop short of the date and time on a narrow page.
    const int wide = std::min(6000, right - 100);
    // With `right` at 5600 the width is 5500; from 6100 upwards it stays at 6000.
    head.field(QStringLiteral("COMNAME"), 0, 0, wide, 220).withName(QStringLiteral("COMNAME")).bold();
    head.text(right, 0, 600, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), right + 650, 0, 1500, 200).withName(QStringLiteral("RPT_DATE"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 250, wide, 240).withName(QStringLiteral("RPT_TITLE")).bold();
    head.text(right, 250, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), right + 650, 250, 1500, 200, QStringLiteral("@t4"));
    head.pageNumber(right, 500, 2000, 200, QStringLiteral("@p Page:<<<#p"));
}
