/*
 * Prints the top and bottom ten customers by quantity and by amount, as four ranked lists on one
 * page-high detail row. prepareSales() adds the sales work lines up by customer, writes the totals
 * to a second work table and reads that table in four different orders to fill the lists.
 * takeRecord() then runs once and copies the lists into numbered fields that the constructor laid
 * out beforehand. List numbers 0 to 3 mean the same in the titles, the sort orders and the stored
 * lists, so these must stay in step.
 */
#include "reports/kmrpta/sales/salestopten.h"

#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wprintrow.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salessheet.h"

#include <array>
#include <map>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");
constexpr int kWidth = 8000;
constexpr int kRanks = 10;

struct CustomerTotal {
    QString acc;
    rt::Decimal qty; // a whole number, rounded at every line: 0.4 and 0.4 make 0
    rt::Decimal amt; // rounded to 2 decimals at every line
};

// One ranked line of a list.
struct RankedLine {
    QString text;
    rt::Decimal qty;
    rt::Decimal amt;
};

// The four lists: top by quantity, top by amount, bottom by quantity, bottom by amount.
using TopTenLists = std::array<std::vector<RankedLine>, 4>;

const char *const kTitles[] = { "Top 10 customer by quantity", "Top 10 customer by amount",
    "Bottom 10 customer by quantity", "Bottom 10 customer by amount" };

// Turns positions counted from 0 into names counted from 1: QTY, list 0, rank 9 gives "QTY_1_10".
// The layout, openReport() and takeRecord() all build names here, so they agree.
QString fieldName(const char *what, int list, int rank)
{
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(what)).arg(list + 1).arg(rank + 1);
}

class TopTen : public SalesAnalysis
{
public:
    TopTen(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_ARTop10Company"), options, record, 6, 80)
    {
        report::ReportLayout &l = m_layout;
        const std::vector<int> x { 0, 4500, 6200, kWidth };
        pageHeader(l.pageHeader(salesHeaderHeight(5)), kWidth,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Salesman:"), QStringLiteral("Area:"),
                QStringLiteral("Product:") },
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("G/L Code:"), 8 },
                { QStringLiteral("Company type:"), 9 } },
            {}, x);
        constexpr int row = 150;
        // Height of one list: title 200, headings 180, ten ranks of 150 and a gap of 60 make 1940.
        // The third list therefore starts at 3880, and the band is 7760 high.
        constexpr int block = 200 + 180 + kRanks * row + 60;
        report::Band &detail = l.detail(kDetail, 4 * block);
        for (int list = 0; list < 4; ++list) {
            int y = list * block;
            detail.text(20, y, 4000, 200, QString::fromLatin1(kTitles[list])).bold();
            y += 200;
            detail.text(x[1] + 20, y, x[2] - x[1] - 40, 180, QStringLiteral("Quantity")).right().bold();
            detail.text(x[2] + 20, y, x[3] - x[2] - 40, 180, QStringLiteral("Amount")).right().bold();
            y += 180;
            for (int rank = 0; rank < kRanks; ++rank, y += row) {
                detail.field(fieldName("ACC", list, rank), 20, y, x[1] - 40, row, QStringLiteral("@s60"));
                // Named so that openReport() can find the control again; the picture given here is
                // replaced there.
                detail.field(fieldName("QTY", list, rank), x[1] + 20, y, x[2] - x[1] - 40, row,
                          QStringLiteral("@n-14.4b"))
                    .right()
                    .withName(fieldName("QTY", list, rank));
                detail.field(fieldName("AMT", list, rank), x[2] + 20, y, x[3] - x[2] - 40, row,
                          QStringLiteral("@n-14.2b"))
                    .right();
            }
        }
        salesSmallFont(l);
        // The single entry makes takeRecord() run once; its value is not used.
        m_rows.rows().push_back(0);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        // Quantity decimals come from salesQuantityPicture() when the report opens, so the
        // constructor's picture is only a first setting. The trailing b is added to match it.
        const QString picture = salesQuantityPicture("n-14.") + u'b';
        for (int list = 0; list < 4; ++list)
            for (int rank = 0; rank < kRanks; ++rank)
                if (report::Control *c = m_layout.control(fieldName("QTY", list, rank)))
                    c->picture = picture;
    }

    void takeRecord(report::ReportWriter &w) override
    {
        for (int list = 0; list < 4; ++list) {
            const std::vector<RankedLine> &lines = m_lists[std::size_t(list)];
            // A list may hold fewer than ten lines, so only the ranks that exist are set.
            for (int rank = 0; rank < int(lines.size()); ++rank) {
                const RankedLine &r = lines[std::size_t(rank)];
                w.set(fieldName("ACC", list, rank), r.text);
                w.set(fieldName("QTY", list, rank), r.qty);
                w.set(fieldName("AMT", list, rank), r.amt);
            }
        }
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // Keyed by account, the map hands the customers out in account order, which is how the
        // rows enter the work table.
        std::map<QString, CustomerTotal> customers;
        abc::FileManager &work = Access_WFILE03(db());
        const WFILE03_Record &r = WFILE03_RECORD(db());
        std::int64_t count = 0;
        if (store::Error e = work.records(count))
            return report::makeError(e.text(), procedureName());
        FileOrderRows stored;
        stored.reset(&work, count);
        while (stored.next()) {
            // Cancelling returns without an error and leaves the lists empty.
            if (run.isCancelled())
                return {};
            run.progress().setText(QStringLiteral("Sorting record... ") + r.BILL_CODE.str());
            const QString acc = r.ACC_CODE.str();
            CustomerTotal &c = customers[acc];
            c.acc = acc;
            // Rounding the running total at each line is part of the result: quantities 0.6 and
            // 0.6 give 1, then 1.6 and so 2, where rounding their sum of 1.2 once would give 1.
            c.qty = (c.qty + r.QNTY.value()).rounded(0);
            c.amt = (c.amt + r.AMOUNT.value()).rounded(2);
        }
        // The totals go to a work table a customer a row, in account order, and each list reads
        // them by a key on its value: equal values keep account order in every list.
        abc::FileManager &order = Access_WPRINTROW(db());
        WPRINTROW_Record &o = WPRINTROW_RECORD(db());
        // A minus sign means largest first. The order follows the titles: top by quantity, top by
        // amount, then the same two from the smallest up.
        const char *const orders[] = { "-QNTY", "-AMOUNT", "QNTY", "AMOUNT" };
        auto next = customers.begin();
        // Hands over one customer a call by filling the work table's record buffer, and answers
        // false when none are left.
        const auto customer = [&] {
            if (next == customers.end())
                return false;
            o.FIELD1 = next->second.acc;
            o.QNTY = next->second.qty;
            o.AMOUNT = next->second.amt;
            ++next;
            return true;
        };
        KeyOrderRows ranked;
        if (report::Error e = fillOrderedWorkTable(order, run, customer, { orders[0] }, ranked, procedureName()))
            return e;
        // The totals are in the work table now. Clearing the map also invalidates `next`, so
        // `customer` must not be called after this.
        customers.clear();
        for (std::size_t list = 0; list < 4 && !run.isCancelled(); ++list) {
            // The first list was ordered while the table was filled; the later ones only put the
            // same rows under another key.
            if (list > 0)
                if (report::Error e = orderWorkTable(order, { orders[list] }, ranked, procedureName()))
                    return e;
            if (report::Error e = ranked.open())
                return e;
            const bool byQnty = list % 2 == 0;
            std::vector<RankedLine> &lines = m_lists[list];
            // The size is tested first, so no row is read once ten are held. With only three
            // customers, the same three can stand in both the top and the bottom lists.
            while (int(lines.size()) < kRanks && ranked.next()) {
                // A zero in the ranked value takes no rank, while negatives do: bottom values -5,
                // 0 and 3 print as 1 for -5 and 2 for 3. The customer can still appear in the
                // lists ranked by the other value.
                if ((byQnty ? o.QNTY.value() : o.AMOUNT.value()).isZero())
                    continue;
                const QString acc = o.FIELD1.str();
                // The rank is the number of lines already kept plus one, so skipped customers
                // leave no gaps. Code and name are padded or cut to 10 and 40 characters to line
                // up; with "10. " the text is 55 long, within the 60 allowed.
                const QString text = QString::number(lines.size() + 1) + QStringLiteral(". ")
                    + acc.leftJustified(10, u' ', true) + u' '
                    + salesCompanyName(db(), acc).leftJustified(40, u' ', true);
                lines.push_back({ rt::cutToWidth(text, 60), o.QNTY.value(), o.AMOUNT.value().rounded(2) });
            }
        }
        return {};
    }

private:
    report::ReportLayout m_layout;
    // One row: the report prints its lists once, with or without sales.
    report::ListSource<int> m_rows;
    // Filled by prepareSales() and read by takeRecord(), which relies on that order.
    TopTenLists m_lists;
};

} // namespace

std::unique_ptr<SalesAnalysis> makeSalesTopTen(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<TopTen>(options, record);
}

ReportCommand salesTopTenCommand()
{
    return salesAnalysisCommand(QStringLiteral("Print Top/Bottom 10 Customer"), QStringLiteral("TOP/BOTTOM 10 CUSTOMER"),
        0x07FF, QStringLiteral("S"), makeSalesTopTen);
}
