#pragma once

#include "data/checkopen.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/runstamp.h"
#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "trade/objects/stockslice.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What the stock report procedures share: the run's options, the page header and their tables on a
// context of their own.
namespace stocklisting
{

using kmdata::Access_PRODUCT;
using kmdata::PRODUCT_RECORD;
using kmdata::PRODUCT_Record;

inline const QString kDetail = QStringLiteral("detail");
inline const QString kEveryLocation(10, QChar(0xFF));
constexpr int kBodyWidth = 7800;
constexpr int kFontSize = 8;

inline QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Codes compare as the keys do, without regard to case.
inline bool notAfter(const QString &code, const QString &last)
{
    return rt::clip(code).compare(rt::clip(last), Qt::CaseInsensitive) <= 0;
}

inline void smallFont(report::ReportLayout &layout)
{
    for (report::Band &band : layout.bands())
        for (report::Control &control : band.controls())
            control.font.size = kFontSize;
}

// The balance columns: product code, description, balance (and unit).
constexpr int kCode = 0, kDesc = 1500, kBal = 5000, kUnit = 6500;

// One column of a landscape list with two heading lines: where it starts, its headings, its field
// and whether it is a right-aligned figure. A column ends where the next starts.
struct StockColumn {
    int x;
    const char *top;
    const char *bottom;
    const char *field;
    bool figure;
};

constexpr int kLandscapeWidth = 10400;

inline int columnEnd(const std::vector<StockColumn> &columns, std::size_t c)
{
    return c + 1 < columns.size() ? columns[c + 1].x : kLandscapeWidth;
}

// The boxed two-line headings at `y` and a detail band of the columns' fields, named after them.
inline void landscapeColumns(report::ReportLayout &layout, report::Band &head, int y,
    const std::vector<StockColumn> &columns)
{
    layout.page().orientation = report::Orientation::Landscape;
    head.box(0, y, kLandscapeWidth, 440);
    report::Band &detail = layout.detail(kDetail, 200);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const StockColumn &col = columns[c];
        const int width = columnEnd(columns, c) - col.x - 60;
        int line = 0;
        for (const char *text : { col.top, col.bottom }) {
            if (*text) {
                report::Control &t = head.text(col.x + 30, y + 20 + line * 200, width, 200, s(text)).bold();
                if (col.figure)
                    t.right();
            }
            ++line;
        }
        report::Control &f = detail.field(s(col.field), col.x + 30, 0, width, 200).withName(s(col.field));
        if (col.figure)
            f.right();
    }
}

// What the stock reports share: the run's options, the header stamp taken at the start, and their
// tables on a context of their own, closed however the run ends.
class StockListing : public report::ReportProcedure
{
public:
    StockListing(QString procedure, QString title, const StockReportOptions &options, int comnameWidth)
        : m_options(options)
        , m_procedure(std::move(procedure))
        , m_title(std::move(title))
        , m_stamp(ReportRunStamp::now(60))
    {
        m_stamp.company = rt::cutToWidth(reportCompanyName(), comnameWidth);
    }

    QString procedureName() const override { return m_procedure; }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    void kill() override { m_db.reset(); }

    void openReport(report::ReportWriter &w) override { m_stamp.write(m_layout, w, m_title); }

protected:
    abc::Context &db()
    {
        if (!m_db)
            m_db = makeReportContext();
        return *m_db;
    }

    // PRODUCT from the first product of the range in the order of `key`, while `within` holds.
    report::Error openProducts(
        const char *key, const std::function<void(PRODUCT_Record &)> &start, std::function<bool()> within)
    {
        abc::FileManager &products = Access_PRODUCT(db());
        if (store::Error e = GV_CHKOPEN.OPENFILE(products))
            return report::makeError(e.text(), procedureName());
        products.clearBuffer();
        start(PRODUCT_RECORD(db()));
        m_rows.reset(&products, products.info().keyIndex(key), 1, std::move(within));
        return {};
    }

    // PRODUCT in code order over the run's product range (a blank end bounds nothing).
    report::Error openProductRange()
    {
        const QString first = m_options.prod1;
        const QString last = m_options.prod2;
        PRODUCT_Record &pro = PRODUCT_RECORD(db());
        return openProducts(
            "PROD_CODE_KEY", [first](PRODUCT_Record &p) { p.PROD_CODE = first; },
            [&pro, last] { return last.isEmpty() || notAfter(pro.PROD_CODE.str(), last); });
    }

    // The balance reports' detail columns: code, description, balance.
    void balanceDetail(report::Band &detail)
    {
        detail.field(s("PROD_CODE"), kCode + 30, 0, kDesc - kCode - 60, 200);
        detail.field(s("DESC"), kDesc + 30, 0, kBal - kDesc - 60, 200);
        detail.field(s("BAL"), kBal + 30, 0, kUnit - kBal - 60, 200).withName(s("BAL")).right();
    }

    // A ruled sum of the balances under the balance column.
    report::Control &balanceTotal(report::Band &band, const QString &label, const QString &name)
    {
        band.line(kBal, 20, kUnit - kBal, 0);
        band.text(kDesc + 30, 60, kBal - kDesc - 60, 200, label).right().bold();
        return band.total(s("BAL"), report::TotalKind::Sum, kBal + 30, 60, kUnit - kBal - 60, 200)
            .withName(name)
            .talliedBy({ kDetail })
            .right();
    }

    // The page header's top lines and below them `lines` lines of ranges; returns the band.
    report::Band &header(int height)
    {
        report::Band &head = m_layout.pageHeader(height);
        reportPageTop(head, 5600);
        return head;
    }

    // The boxed column headings at `y`.
    void headings(report::Band &head, int y, const std::vector<std::pair<int, QString>> &columns,
        const std::vector<int> &rightAligned = {})
    {
        head.box(0, y, kBodyWidth, 260);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int x = columns[c].first;
            const int end = c + 1 < columns.size() ? columns[c + 1].first : kBodyWidth;
            report::Control &t = head.text(x + 30, y + 30, end - x - 60, 200, columns[c].second).bold();
            if (std::find(rightAligned.begin(), rightAligned.end(), int(c)) != rightAligned.end())
                t.right();
        }
    }

    // The codes of the current product and of those after it in the walk's order of `key`, a slice
    // of them (the current one alone when they cannot be read).
    std::vector<QString> productsAhead(const QString &code, const char *key, int count)
    {
        abc::FileManager &products = Access_PRODUCT(db());
        const int column = products.columnOf("PROD_CODE");
        abc::SliceReader ahead(products, products.info().keyIndex(key), { column });
        ahead.from();
        std::vector<store::SliceRow> next;
        std::vector<QString> codes { code };
        if (ahead.next(count, next).ok())
            for (const store::SliceRow &r : next)
                codes.push_back(store::asText(r.values[std::size_t(column)]));
        return codes;
    }

    // The stock rows of the current product and of those after it in the walk's order of `key`, read
    // a slice of products at a time; null when they cannot be read so (the product's own statements
    // then).
    const stockslice::ProductRows *sliceRows(const QString &code, const char *key)
    {
        if (m_sliceFailed)
            return nullptr;
        if (const stockslice::ProductRows *rows = m_slice.find(code))
            return rows;
        // Codes of a walk of the product code key follow each other in the stock tables' keys too.
        m_sliceFailed
            = !m_slice.read(db(), productsAhead(code, key, kSliceProducts), qstrcmp(key, "PROD_CODE_KEY") == 0);
        return m_sliceFailed ? nullptr : m_slice.find(code);
    }

    // The stock figures of the current product of a walk of the product code key, from the sums of
    // a run of products from it on, read together; nothing when they cannot be read so. `read`
    // reads them for the run from the product to `last` (its codes `codes`); by default the stock
    // on hand at the run's date and locations.
    std::optional<stockslice::OnHand> summed(const QString &code,
        const std::function<bool(const QString &last, const std::vector<QString> &codes)> &read = {})
    {
        if (m_sumsFailed)
            return std::nullopt;
        if (!m_sums.covers(code)) {
            const std::vector<QString> codes = productsAhead(code, "PROD_CODE_KEY", kSumProducts);
            m_sumsFailed = read ? !read(codes.back(), codes)
                                : !m_sums.read(db(), code, codes.back(), stockLocationHigh(m_options), m_options.asAt,
                                    m_options.asAt, stockLocationLow(m_options));
            if (m_sumsFailed)
                return std::nullopt;
        }
        return m_sums.find(code);
    }

    // CALCSTOCKBF of the current product at the run's date and locations, from the sums of a run of
    // products (a walk of the product code key) or from its slice.
    rt::Decimal stockOnHand(const QString &code, const char *key)
    {
        if (qstrcmp(key, "PROD_CODE_KEY") == 0)
            if (const std::optional<stockslice::OnHand> sums = summed(code))
                return sums->at;
        const QString high = stockLocationHigh(m_options);
        const QString low = stockLocationLow(m_options);
        if (const stockslice::ProductRows *rows = sliceRows(code, key))
            return stockslice::stockOnHand(m_slice, *rows, high, m_options.asAt, low);
        return CALCSTOCKBF(db(), high, m_options.asAt, low, code);
    }

    static constexpr int kSliceProducts = 500;
    static constexpr int kSumProducts = 2000;
    stockslice::Slice m_slice;
    bool m_sliceFailed = false;
    stockslice::Sums m_sums;
    bool m_sumsFailed = false;

    QString locationText() const
    {
        return m_options.allLocations ? s("All") : m_options.area1 + s(" to ") + m_options.area2;
    }

    StockReportOptions m_options;
    report::ReportLayout m_layout;
    QString m_procedure;
    QString m_title;
    ReportRunStamp m_stamp;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
};

// A landscape list over a product range at one date, under the product date prompt's answers:
// the page header with the ranges and the date, then the columns.
class ProductDateListing : public StockListing
{
public:
    ProductDateListing(QString procedure, QString title, const StockReportOptions &options, const char *asAtLabel,
        const std::vector<StockColumn> &columns)
        : StockListing(std::move(procedure), std::move(title), options, 60)
    {
        report::Band &head = m_layout.pageHeader(1650);
        reportPageTop(head, 8200);
        head.text(0, 760, 1100, 200, s("Product:"));
        head.field(s("G_PROD"), 1100, 760, 4000, 200);
        head.text(0, 960, 1100, 200, s("Location:"));
        head.field(s("G_AREA"), 1100, 960, 4000, 200);
        head.text(7800, 760, 1600, 200, s(asAtLabel));
        head.field(s("G_DATE1"), 9400, 760, 1000, 200).withName(s("G_DATE1"));
        landscapeColumns(m_layout, head, 1180, columns);
    }

    report::Error prepare(report::RunContext &) override { return openProductRange(); }

    void openReport(report::ReportWriter &w) override
    {
        m_layout.control(s("G_DATE1"))->picture = GV_CSYSTEM.datePicture();
        StockListing::openReport(w);
        w.set(s("G_PROD"), QString(m_options.prod1 + s(" to ") + m_options.prod2));
        w.set(s("G_AREA"), locationText());
        w.set(s("G_DATE1"), report::Value::date(m_options.asAt));
    }
};

// Runs a prompt window made of (context, caption, options); true when confirmed with OK.
template <class Prompt, class Options>
bool runPrompt(ui::WindowContext &context, const QString &caption, Options &options)
{
    Prompt prompt(context, caption, options);
    prompt.run();
    return prompt.result() == 0;
}

// A report that asks its prompt first; a cancelled prompt makes no report.
template <class Options>
ReportCommand promptedCommand(bool (*prompt)(ui::WindowContext &, const QString &, Options &), const QString &title,
    std::unique_ptr<report::ReportProcedure> (*make)(const Options &))
{
    ReportCommand command;
    command.make = [prompt, title, make](
                       ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        Options options;
        if (!prompt(context, title, options))
            return nullptr;
        return make(options);
    };
    return command;
}

} // namespace stocklisting
