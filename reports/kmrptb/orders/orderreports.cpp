/*
 * Gives the order reports a common page layout and two reads of shared data. The layout helpers
 * add or change controls on the layout they are handed; the data helpers move the COMPANY and
 * STCITEM buffers of the given context, so a caller must copy what it still needs from them first.
 * companyName relies on COMPANY being open, while forEachStockLine opens STCITEM itself.
 */
#include "reports/kmrptb/orders/orderreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"

#include <QDateTime>

#include <algorithm>

using namespace kmdata;

namespace orderreport
{

report::Band &pageHeader(report::ReportLayout &layout, int width, int height, const QString &datePicture)
{
    report::Band &head = layout.pageHeader(height);
    head.field(QStringLiteral("COMNAME"), 0, 0, 5200, 220).bold();
    // The right-hand block is placed back from the page width: at 10000 the labels start at 7800
    // and the values run from 8400 to the edge.
    head.text(width - 2200, 0, 600, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), width - 1600, 0, 1600, 200, datePicture)
        .withName(QStringLiteral("RPT_DATE"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, 5200, 240).bold();
    head.text(width - 2200, 250, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), width - 1600, 250, 1600, 200, QStringLiteral("@t4"));
    head.pageNumber(width - 2200, 500, 2200, 200, QStringLiteral("@p Page:<<<#p"));
    return head;
}

void headings(report::Band &head, int y, const std::vector<std::pair<int, const char *>> &columns, int width)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int x = columns[i].first;
        // The last column ends at the page width. With columns at 0 and 1000 on a width of 1500,
        // the texts are 960 and 460 wide; a gap under 240 still gets 200.
        const int next = i + 1 < columns.size() ? columns[i + 1].first : width;
        head.text(x + 20, y, std::max(200, next - x - 40), 200, QString::fromLatin1(columns[i].second)).bold();
    }
}

// Call it once the bands are complete: a control added later keeps its own size.
void smallFont(report::ReportLayout &layout)
{
    for (report::Band &band : layout.bands())
        for (report::Control &control : band.controls())
            control.font.size = 7;
}

QString companyName(abc::Context &db, const QString &code)
{
    abc::FileManager &companies = Access_COMPANY(db);
    companies.clearBuffer();
    COMPANY_RECORD(db).ACC_CODE = code;
    return companies.fetch("ACC_CODE_KEY").ok() ? rt::clip(COMPANY_RECORD(db).COMPANYNAME.str()) : QString();
}

void forEachStockLine(
    abc::Context &db, const rt::Decimal &tran, const std::function<void(const kmdata::STCITEM_Record &)> &take)
{
    abc::FileManager &items = Access_STCITEM(db);
    if (!GV_CHKOPEN.OPENFILE(items).ok())
        return;
    STCITEM_Record &stc = STCITEM_RECORD(db);
    items.clearBuffer();
    stc.TRAN_NO = tran;
    items.setFrom(items.info().keyIndex("TRAN_NO_KEY"), 1);
    // Stops at the first line of another document. `take` is handed the live buffer, so it must
    // not move STCITEM, and must copy whatever it keeps.
    while (items.next().ok() && stc.TRAN_NO.value() == tran)
        take(stc);
}

} // namespace orderreport
