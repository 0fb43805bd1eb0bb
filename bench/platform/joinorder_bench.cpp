// Opportunities read in their companies' name order (the opportunity lookup's "By Company Name"
// tab): the first page, the page after it and a page from a position in the middle, each a query
// over both tables. No bare side: the first page is held to the lists' aim of a first screen under
// 50 ms. One figure per line.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "platform/ui/tablerows.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace
{

// Companies and opportunities are written in one transaction, then read back through ui::TableRows
// in an order that belongs to the other table. There is one company for every ten opportunities,
// and at least one. Company names are scattered with a factor of 7919, so name order does not
// follow key order: of 5,000 companies, number 1 is called "Company 002919". The first page
// supplies the key from which the second continues, so the reads must keep their order.
bool fill(abc::Context &context, int opportunities)
{
    using namespace kmdata;
    abc::FileManager &companies = Access_KM_COMPANY(context);
    abc::FileManager &deals = Access_KM_OPPORTUNITY(context);
    for (abc::FileManager *f : { &companies, &deals })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction unit(context.session());
    auto &kmb = KM_COMPANY_RECORD(context);
    auto &opp = KM_OPPORTUNITY_RECORD(context);
    const int companyCount = std::max(1, opportunities / 10);
    for (int i = 0; i < companyCount; ++i) {
        companies.PRIMEFIELDS();
        kmb.OID = QStringLiteral("B%1").arg(i, 31, 10, QLatin1Char('0'));
        kmb.ACC_CODE = QStringLiteral("C-%1").arg(i, 6, 10, QLatin1Char('0'));
        kmb.COMPANY_NAME = QStringLiteral("Company %1").arg((i * 7919) % companyCount, 6, 10, QLatin1Char('0'));
        if (companies.insert())
            return false;
    }
    // With 50,000 opportunities and 5,000 companies, 2,500 opportunities have no company. Because
    // 20 divides 5,000, these are always the ones that would have gone to companies 0, 20, 40 and
    // so on. Those 250 companies stay without opportunities, and the other 4,750 get ten each.
    for (int i = 0; i < opportunities; ++i) {
        deals.PRIMEFIELDS();
        opp.OPPR_NAME = QStringLiteral("Deal %1").arg(i);
        // One in twenty has no company.
        opp.COMPANY_OID
            = i % 20 == 0 ? QString() : QStringLiteral("B%1").arg(i % companyCount, 31, 10, QLatin1Char('0'));
        if (deals.insert())
            return false;
    }
    return unit.commit().ok();
}

// Counts in nanoseconds and converts, so reads shorter than a millisecond keep their fraction.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int opportunities = benchargs::size(argc, argv, 1, 10, 50000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    using namespace kmdata;
    GV3_FP_KM_COMPANY = data + QStringLiteral("km_company.tps");
    GV3_FP_KM_OPPORTUNITY = data + QStringLiteral("km_opportunity.tps");
    abc::Context context(kmdata::registry());
    if (!fill(context, opportunities)) {
        std::printf("could not write the opportunities\n");
        return 1;
    }
    ui::TableRows rows(Relate_KM_OPPORTUNITY(context));
    ui::RowQuery q;
    // Joins the opportunity's COMPANY_OID to the company's OID and sorts by COMPANY_NAME. The
    // returned key goes into the query, which all the reads below share.
    q.key = rows.addJoinedOrder(QStringLiteral("BY_COMPANY_NAME"), Access_KM_COMPANY(context),
        QStringLiteral("COMPANY_OID"), QStringLiteral("OID"), QStringLiteral("COMPANY_NAME"));
    constexpr int page = 30;
    QElapsedTimer t;
    t.start();
    const auto first = rows.fetch(q, std::nullopt, ui::RowSource::Forward, false, page);
    const double firstMs = ms(t);
    t.restart();
    // Continues from the key of the last row already read, so the first page must hold at least
    // one row.
    const auto second = rows.fetch(q, first.back().key, ui::RowSource::Forward, false, page);
    const double secondMs = ms(t);
    // The clock restarts before keyOf(), so finding the row's position in the name order counts
    // towards the middle page's time.
    t.restart();
    const auto middle = rows.keyOf(q, store::RowId(opportunities / 2));
    // If the row has no key in this order, the page stays empty and prints as a page of 0.
    const auto around = middle ? rows.fetch(q, *middle, ui::RowSource::Forward, true, page) : decltype(first)();
    const double middleMs = ms(t);
    std::printf("opportunities: %d, companies: %d\n", opportunities, std::max(1, opportunities / 10));
    std::printf("first page of %zu by company name: %.1f ms\n", first.size(), firstMs);
    // Only the first page is held to an aim; the other two figures are just printed.
    benchaim::under("opportunities by company name, first page", firstMs, benchaim::kFirstScreenMs);
    std::printf("next page of %zu: %.1f ms\n", second.size(), secondMs);
    std::printf("page of %zu from a row in the middle: %.1f ms\n", around.size(), middleMs);
    return 0;
}
