#pragma once

// What the purchase-order and sales-order reports share: their page header, column headings and
// font, the run's stamp, and the lines of one stock document.

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrptb/runstamp.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace abc
{
class Context;
}
namespace kmdata
{
struct STCITEM_Record;
}
namespace report
{
class Band;
class ReportLayout;
class ReportWriter;
} // namespace report

namespace orderreport
{

// The company, "Date:" with the run date (in `datePicture`), the title, "Time:" and the page
// number, on a page `width` wide.
report::Band &pageHeader(report::ReportLayout &layout, int width, int height, const QString &datePicture = {});
// Bold headings at `y`, each from its x to the next one's.
void headings(report::Band &head, int y, const std::vector<std::pair<int, const char *>> &columns, int width);
void smallFont(report::ReportLayout &layout);

// The clipped name of an account (blank when it is not on file); COMPANY must be open.
QString companyName(abc::Context &db, const QString &code);

// Each line of the stock document `tran`, in line order.
void forEachStockLine(
    abc::Context &db, const rt::Decimal &tran, const std::function<void(const kmdata::STCITEM_Record &)> &take);

} // namespace orderreport
