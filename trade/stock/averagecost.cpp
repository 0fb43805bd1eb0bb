/*
 * Maintains the monthly average cost rows of module SM1 in STCMPRC: a browse, a form for one row,
 * and two bulk runs that delete a month or fill one. The bulk runs are functions without any
 * window; they report the codes they pass through a progress callback, whose false answer cancels
 * them. The mass delete is one transaction, so a cancel undoes it, while the quick update commits
 * slice by slice and keeps what was committed. The windows share the record buffers of their
 * context: the browse leaves the highlighted product there for the quick update, and the lookups
 * hand back their choice the same way. Helpers that borrow a buffer just for a search therefore
 * put its contents back.
 */
#include "trade/stock/averagecost.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcmprc.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/keyedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/formsheet.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "trade/objects/codes.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kmtrade
{

namespace
{

// The source module that marks the cost rows handled here. The browse, both bulk runs and new
// records from the form use it, so rows of other modules in the same table are left alone.
const QString kModule = QStringLiteral("SM1");
const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu\\InventoryMonthlyAverageCost.htm");

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

QString homeCurrency()
{
    return rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
}

// Answers whether to go on. Without a callback the answer is yes, so a caller that needs neither
// progress nor cancelling can pass an empty one.
bool tell(const AverageCostProgress &progress, const QString &code)
{
    return !progress || progress(QStringLiteral("Process: ") + rt::clip(code));
}

// The rows a slice of the quick update writes in one unit: enough that its commit costs little
// beside its writes, few enough that Cancel is heard within a moment.
constexpr int kSliceRows = 5000;

// The products of the copy's range in PROD_CODE_KEY order, a slice at a time with their code,
// group and average cost only; `take` answers false to stop the walk.
template <typename Take> void eachProductSlice(abc::FileManager &products, const AverageCostCopy &copy, Take take)
{
    const int code = products.columnOf("PROD_CODE");
    const int group = products.columnOf("GROUP");
    // Three columns are read to keep a slice small, yet the values of a slice row are still
    // addressed by the table's column numbers, as the lookups below and in the callers do.
    abc::SliceReader reader(products, products.info().keyIndex("PROD_CODE_KEY"), { code, group,
        products.columnOf("FRCOST_AVE") });
    // The reader takes its starting key from the record buffer. The buffer is filled for that
    // moment and restored right after from(), before the callbacks run.
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    const kmdata::PRODUCT_Record kept = pro;
    products.clearBuffer();
    if (!copy.byGroup)
        pro.PROD_CODE = rt::clip(copy.prod1).left(15);
    // By code the walk starts at the first code of the range. Groups are scattered over a key
    // ordered by code, so a group run starts at the beginning and has to filter the whole table.
    reader.from(copy.byGroup ? 0 : 1);
    pro = kept;
    std::vector<store::SliceRow> slice, chosen;
    while (reader.next(kSliceRows, slice).ok() && !slice.empty()) {
        chosen.clear();
        bool last = false;
        for (store::SliceRow &r : slice) {
            if (copy.byGroup) {
                // A row outside the groups is skipped and the walk goes on, because a later code
                // can still belong to one of them.
                const QString g = store::asText(r.values[std::size_t(group)]);
                if (compareCodes(g, copy.grp1) < 0 || compareCodes(g, copy.grp2) > 0)
                    continue;
            } else if (compareCodes(store::asText(r.values[std::size_t(code)]), copy.prod2) > 0) {
                // The key is in code order, so the first code above the range ends the walk. With
                // a range of A to C, meeting D stops it, and the rows already chosen from this
                // slice are still handed over below.
                last = true;
                break;
            }
            chosen.push_back(std::move(r));
        }
        // The order of the two tests matters: the last slice must be taken before the walk ends. A
        // slice with no chosen row is not handed over and does not stop the walk.
        if ((!chosen.empty() && !take(chosen)) || last)
            return;
    }
}

// Every column of the table, for reading and writing whole rows.
std::vector<int> everyColumn(abc::FileManager &file)
{
    // Column numbers run from 0 without gaps, so the list is simply 0, 1, 2 up to the column count
    // less one.
    std::vector<int> every(std::size_t(file.table()->columnCount()));
    for (std::size_t c = 0; c < every.size(); ++c)
        every[c] = int(c);
    return every;
}

// The "SM1" rows of one month whose product code is one of `codes` (as the key compares them),
// whole; in the home currency only when `currency` is given.
store::Error monthRowsOf(abc::FileManager &costs, const std::vector<store::Value> &codes, std::int16_t year,
    std::int16_t month, const QString *currency, std::vector<store::SliceRow> &out)
{
    using store::Condition;
    // Module and currency are compared without regard to case, in line with costKey, so a row
    // found here can also be matched there.
    const auto nocase = [](int column, const QString &value) {
        Condition c = Condition::compare(column, Condition::Cmp::Eq, value);
        c.nocase = true;
        return c;
    };
    std::vector<Condition> parts { Condition::compare(costs.columnOf("YR"), Condition::Cmp::Eq, std::int64_t(year)),
        Condition::compare(costs.columnOf("MTH"), Condition::Cmp::Eq, std::int64_t(month)),
        nocase(costs.columnOf("SRC_MODULE"), kModule) };
    // Without a currency the rows of the month come back in whatever currencies they have, and the
    // caller must tell them apart by costKey.
    if (currency)
        parts.push_back(nocase(costs.columnOf("CUR"), *currency));
    // Emptied first so that rows from an earlier call are not taken for a result of this one.
    out.clear();
    return store::readKeyedIn(*costs.table(), costs.info().keyIndex("PK_PROD_CODE"), codes,
        Condition::join(Condition::Kind::And, std::move(parts)), everyColumn(costs), out);
}

// A code and currency as the cost key compares them, for matching a slice's rows.
using CostKey = std::pair<QByteArray, QByteArray>;
// Both parts are clipped and turned into case-blind sort keys, so "ab1 " with usd equals AB1 with
// USD. Comparing raw text instead would miss an existing row and lead to adding it a second time.
CostKey costKey(const QString &code, const QString &currency)
{
    return { store::noCaseSortKey(rt::clip(code)), store::noCaseSortKey(rt::clip(currency)) };
}

} // namespace

// Runs in two passes within one transaction: the first collects the row ids of the month, the
// second removes them. A cancel or a failed commit reports a count of 0, because nothing of the
// run remains then.
AverageCostRun massDeleteAverageCosts(
    abc::Context &db, std::int16_t year, std::int16_t month, const AverageCostProgress &progress)
{
    AverageCostRun run;
    abc::FileManager &costs = kmdata::Access_STCMPRC(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(costs)) {
        run.error = e.code;
        return run;
    }
    auto &row = costs.rec<kmdata::STCMPRC_Record>();
    // Opened before the walk, so the list of rows and their removal belong to the same unit.
    store::Transaction unit(db.session(), { costs.fileName() });
    if (!unit.ok()) {
        run.error = unit.error().code;
        return run;
    }
    costs.clearBuffer();
    row.YR = year;
    row.MTH = month;
    // Positions on the first two parts of DK_YR, year and month. For 2024 and 3 the walk begins at
    // the first row of March and the loop below ends at the first row of another month.
    costs.setFrom(costs.info().keyIndex("DK_YR"), 2);
    std::vector<std::pair<store::RowId, QString>> rows;
    // The ids are gathered before anything is removed, so the walk does not have to keep its place
    // in a key that is losing rows. The module is tested in the body and not in the loop
    // condition: a row of another module is passed over without ending the walk.
    while (costs.next().ok() && row.YR == year && row.MTH == month)
        if (rt::clip(row.SRC_MODULE.str()) == kModule)
            rows.emplace_back(costs.position(), rt::clip(row.PROD_CODE.str()));
    for (const auto &[id, code] : rows) {
        // Asked before the row is removed. The rollback also brings back the rows removed earlier
        // in this pass.
        if (!tell(progress, code)) {
            unit.rollback();
            return AverageCostRun { 0, 0, true };
        }
        // A row that can no longer be read or removed is left out of the count, and the pass
        // carries on with the next one.
        if (costs.get(id).ok() && costs.remove().ok())
            ++run.count;
    }
    if (store::Error e = unit.commit())
        return AverageCostRun { 0, e.code, false };
    return run;
}

// There are three routes. Copying from the product's own average cost and copying a month by
// product group both walk the products through eachProductSlice; copying a month by product code
// walks the cost table itself. On each route a slice is first told to the progress callback and
// then written by writeSlice, and a false from either ends the run. The count then covers the
// slices committed up to that point.
AverageCostRun quickUpdateAverageCosts(
    abc::Context &db, const AverageCostCopy &copy, const AverageCostProgress &progress)
{
    AverageCostRun run;
    abc::FileManager &costs = kmdata::Access_STCMPRC(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    for (abc::FileManager *file : { &costs, &products })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file)) {
            run.error = e.code;
            return run;
        }
    const QString currency = homeCurrency();
    // Resolved once, since the loops below use these positions for each row of a slice.
    const std::size_t codeAt = std::size_t(costs.columnOf("PROD_CODE"));
    const std::size_t currencyAt = std::size_t(costs.columnOf("CUR"));
    const std::size_t oidAt = std::size_t(costs.columnOf("OID"));
    const std::size_t yearAt = std::size_t(costs.columnOf("YR"));
    const std::size_t monthAt = std::size_t(costs.columnOf("MTH"));
    const std::size_t productCodeAt = std::size_t(products.columnOf("PROD_CODE"));
    const std::size_t productCostAt = std::size_t(products.columnOf("FRCOST_AVE"));
    // A slice row carries the cost as a whole number scaled by this many decimal places. With 4
    // places the stored value 125000 stands for 12.5.
    const int productCostPlaces = products.table()->def().columns[productCostAt].places;

    // Each slice decides and writes under the cost table's write lock and keeps what it wrote: a run
    // stopped or failed later leaves the rows done so far, and no other window waits on the table
    // for the whole run. `decide` fills the rows to add and the rows to write over whole.
    using Decide = std::function<store::Error(std::vector<store::Row> &, std::vector<store::SliceRow> &)>;
    // decide runs inside the transaction on purpose: it looks up which target rows exist, and that
    // answer must still hold when the rows are inserted. Looking first and locking afterwards
    // would let another window add the same row in between. The first error skips the remaining
    // steps, is kept in run.error, and makes the result false so that the walk stops.
    const auto writeSlice = [&](const Decide &decide) -> bool {
        store::Transaction unit(db.session(), { costs.fileName() });
        if (!unit.ok()) {
            run.error = unit.error().code;
            return false;
        }
        std::vector<store::Row> added;
        std::vector<store::SliceRow> replaced;
        store::Error e = decide(added, replaced);
        std::int64_t adds = 0, rewrites = 0;
        if (!e && !added.empty())
            e = costs.insertSlice(added, &adds);
        if (!e && !replaced.empty()) {
            // A row another workstation holds stays as it is and is not counted.
            std::vector<store::RowId> held;
            e = costs.updateSlice(everyColumn(costs), replaced, &rewrites, &held);
        }
        if (!e)
            e = unit.commit();
        if (e) {
            run.error = e.code;
            return false;
        }
        // Counted after the commit has succeeded, so a failed slice adds nothing to the count.
        run.count += int(adds + rewrites);
        return true;
    };
    // Tells each code of a slice; false (the run cancelled) when the answer is to stop.
    const auto told = [&](const std::vector<store::SliceRow> &rows, std::size_t at) {
        // Called before the slice is written. A cancel during the telling therefore leaves this
        // slice unwritten, while the slices before it stay.
        for (const store::SliceRow &r : rows)
            if (!tell(progress, store::asText(r.values[at]))) {
                run.cancelled = true;
                return false;
            }
        return true;
    };
    const auto codesOf = [](const std::vector<store::SliceRow> &rows, std::size_t at) {
        std::vector<store::Value> codes;
        codes.reserve(rows.size());
        for (const store::SliceRow &r : rows)
            codes.push_back(r.values[at]);
        return codes;
    };

    // First route: the target rows are built from the product records in the home currency, and
    // the source year and month play no part.
    if (!copy.fromMonth) {
        // The cost buffer serves as scratch space for composing rows, so its contents are kept
        // here and put back after the walk.
        auto &row = costs.rec<kmdata::STCMPRC_Record>();
        const kmdata::STCMPRC_Record kept = row;
        eachProductSlice(products, copy, [&](const std::vector<store::SliceRow> &slice) {
            if (!told(slice, productCodeAt))
                return false;
            const std::vector<store::Value> codes = codesOf(slice, productCodeAt);
            return writeSlice([&](std::vector<store::Row> &added, std::vector<store::SliceRow> &replaced) {
                std::vector<store::SliceRow> existing;
                // One keyed read fetches the existing target rows for the whole slice, which
                // spares a search for each product.
                if (store::Error e = monthRowsOf(costs, codes, copy.toYear, copy.toMth, &currency, existing))
                    return e;
                // Maps the key of an existing row to its row id, which is needed to write over
                // that row. A product that is not in the map gets a new row.
                std::map<CostKey, store::RowId> there;
                for (const store::SliceRow &r : existing)
                    there.emplace(costKey(store::asText(r.values[codeAt]), store::asText(r.values[currencyAt])), r.rowid);
                for (const store::SliceRow &pro : slice) {
                    const QString code = store::asText(pro.values[productCodeAt]);
                    const auto found = there.find(costKey(code, currency));
                    // Without the overwrite choice a product that already has a row for the target
                    // month is passed over and not counted.
                    if (found != there.end() && !copy.overwrite)
                        continue;
                    // A fresh row, also in place of an existing one: only the cost and the key survive.
                    costs.clearBuffer();
                    row.PROD_CODE = code;
                    row.SRC_MODULE = kModule;
                    row.CUR = currency;
                    // A new object id is drawn for a replaced row too; what such a row keeps is
                    // its row id, taken from the map.
                    row.OID = GV_CSYSTEM.GETOID(2).str();
                    row.YR = copy.toYear;
                    row.MTH = copy.toMth;
                    // Rebuilds the decimal from the scaled number with the places of the product
                    // column, since that is the column it was read from. Using another column's
                    // places would shift the decimal point.
                    row.AVE_COST
                        = rt::Decimal::fromScaled(store::asInt(pro.values[productCostAt]), productCostPlaces);
                    row.EX_RATE = rt::Decimal();
                    store::Row fresh;
                    costs.rowOfBuffer(fresh);
                    // Decides between the two lists that writeSlice hands to the store: an
                    // existing row is written over under its row id, the others are inserted.
                    if (found != there.end())
                        replaced.push_back({ found->second, std::move(fresh) });
                    else
                        added.push_back(std::move(fresh));
                }
                return store::Error();
            });
        });
        row = kept;
        return run;
    }

    // A copy of another month: each source row of the slice whose target row is not there yet is
    // added with a new object id and the target month; an existing target row is left as it is.
    const auto copySources = [&](const std::vector<store::SliceRow> &sources, std::vector<store::Row> &added) {
        // The target rows are read for any currency, because the sources may come in several.
        // Restricting this to one would make rows in the others look absent.
        std::vector<store::SliceRow> existing;
        if (store::Error e = monthRowsOf(costs, codesOf(sources, codeAt), copy.toYear, copy.toMth, nullptr, existing))
            return e;
        std::set<CostKey> there;
        for (const store::SliceRow &r : existing)
            there.insert(costKey(store::asText(r.values[codeAt]), store::asText(r.values[currencyAt])));
        for (const store::SliceRow &source : sources) {
            // The insert does two jobs. It fails for a key the target month already has, and it
            // records the key of a row being added, so a second source with the same key is
            // skipped as well. With A1 in USD already in the target month, a source A1 in USD is
            // skipped while A1 in EUR is added.
            if (!there.insert(costKey(store::asText(source.values[codeAt]), store::asText(source.values[currencyAt])))
                     .second)
                continue;
            // Starts from a copy of the whole source row, so columns not set below, such as the
            // cost and the currency, carry over unchanged.
            store::Row target = source.values;
            target[oidAt] = GV_CSYSTEM.GETOID(2).str();
            target[yearAt] = std::int64_t(copy.toYear);
            target[monthAt] = std::int64_t(copy.toMth);
            added.push_back(std::move(target));
        }
        return store::Error();
    };

    if (copy.byGroup) {
        // The home currency's row of the source month of each product of the groups, read inside
        // the slice's unit.
        eachProductSlice(products, copy, [&](const std::vector<store::SliceRow> &slice) {
            if (!told(slice, productCodeAt))
                return false;
            const std::vector<store::Value> codes = codesOf(slice, productCodeAt);
            return writeSlice([&](std::vector<store::Row> &added, std::vector<store::SliceRow> &) {
                std::vector<store::SliceRow> sources;
                // Reads the source rows under the same transaction that writes their copies, so a
                // slice does not copy a cost that another window is changing meanwhile.
                if (store::Error e = monthRowsOf(costs, codes, copy.fromYear, copy.fromMth, &currency, sources))
                    return e;
                return copySources(sources, added);
            });
        });
        return run;
    }

    // By product code the cost table itself is walked by PK_PROD_CODE from the first code's source
    // month on, to the first row above the last code: the source month's rows in any currency.
    abc::SliceReader reader(costs, costs.info().keyIndex("PK_PROD_CODE"), everyColumn(costs));
    {
        auto &row = costs.rec<kmdata::STCMPRC_Record>();
        const kmdata::STCMPRC_Record kept = row;
        // Fills the parts of the starting key in the buffer, which is needed for from() alone and
        // is restored right after it.
        costs.clearBuffer();
        row.PROD_CODE = copy.prod1;
        row.YR = copy.fromYear;
        row.MTH = copy.fromMth;
        row.SRC_MODULE = kModule;
        row.CUR = currency;
        reader.from();
        row = kept;
    }
    const std::size_t moduleAt = std::size_t(costs.columnOf("SRC_MODULE"));
    std::vector<store::SliceRow> slice, sources;
    while (reader.next(kSliceRows, slice).ok() && !slice.empty()) {
        sources.clear();
        bool last = false;
        for (store::SliceRow &r : slice) {
            // Rows come in product code order, so a code above the range ends the walk, but the
            // sources already gathered from this slice are still written below.
            if (compareCodes(store::asText(r.values[codeAt]), copy.prod2) > 0) {
                last = true;
                break;
            }
            // The walk passes the other months and modules of a product too, and this test drops
            // them. It also drops the rows this run has added should the walk meet them: copying
            // March to April, a new row carries month 4 and is not taken as a source.
            if (rt::clip(store::asText(r.values[moduleAt])) == kModule && store::asInt(r.values[yearAt]) == copy.fromYear
                && store::asInt(r.values[monthAt]) == copy.fromMth)
                sources.push_back(std::move(r));
        }
        // An empty slice of sources opens no transaction. Telling comes before writing here as on
        // the other routes, and a false from either returns with the count so far.
        if (!sources.empty()
            && (!told(sources, codeAt)
                || !writeSlice([&](std::vector<store::Row> &added, std::vector<store::SliceRow> &) {
                       return copySources(sources, added);
                   })))
            return run;
        if (last)
            break;
    }
    return run;
}

namespace
{

// Gives a blank text when the table cannot be opened or the code is unknown, so it can feed a
// column or label directly. The browse calls it while building its rows, which is why the product
// buffer has to come back unchanged.
QString productDescription(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (GV_CHKOPEN.OPENFILE(products))
        return QString();
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    const kmdata::PRODUCT_Record kept = pro;
    products.clearBuffer();
    // The search uses at most the first 15 characters of the code, here and in productKnown, so
    // the two agree on which product a longer code means.
    pro.PROD_CODE = rt::clip(code).left(15);
    const QString desc = products.fetch("PROD_CODE_KEY").ok() ? rt::clip(pro.DESC.str()) : QString();
    pro = kept;
    return desc;
}

// A failed open counts as unknown. The buffer is restored whether or not the product is found, so
// the answer is the sole result; a caller that wants the record must read it itself.
bool productKnown(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (GV_CHKOPEN.OPENFILE(products))
        return false;
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    const kmdata::PRODUCT_Record kept = pro;
    products.clearBuffer();
    pro.PROD_CODE = rt::clip(code).left(15);
    const bool found = products.fetch("PROD_CODE_KEY").ok();
    pro = kept;
    return found;
}

bool productGroupKnown(abc::Context &db, const QString &code)
{
    abc::FileManager &groups = kmdata::Access_GROUP(db);
    if (GV_CHKOPEN.OPENFILE(groups))
        return false;
    auto &gro = groups.rec<kmdata::GROUP_Record>();
    const kmdata::GROUP_Record kept = gro;
    groups.clearBuffer();
    // The type is set together with the code, so a group of another type that has the same code is
    // not taken for a product group.
    gro.TYPE = QStringLiteral("P");
    gro.GROUP = rt::clip(code);
    const bool found = groups.fetch("GROUP_KEY").ok();
    gro = kept;
    return found;
}

// Opens the product lookup on the context; the chosen code, or nothing when cancelled.
std::optional<QString> pickProduct(ui::WindowContext &context, const QString &start)
{
    abc::Context &db = kmsys::records(context);
    // The product buffer carries data both ways: the start code goes in here and the chosen code
    // is read from it after the lookup. Unlike the search helpers, this one leaves the buffer as
    // the lookup left it.
    kmdata::PRODUCT_RECORD(db).PROD_CODE = rt::clip(start).left(15);
    context.GLOBALREQUEST() = ui::SelectRecord;
    Valid_Product(context);
    // A response other than completed is a cancel, and the buffer must not be read as a choice
    // then. The empty optional keeps that apart from a code that is blank.
    if (context.GLOBALRESPONSE() != ui::RequestCompleted)
        return std::nullopt;
    return rt::clip(kmdata::PRODUCT_RECORD(db).PROD_CODE.str());
}

class AverageCostBrowseWindow : public ui::WindowManager
{
public:
    explicit AverageCostBrowseWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseMonthlyAverageStockPrice"))
        , m_rows(kmdata::Relate_STCMPRC(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Stock Monthly Average Cost"));
        setHelpTopic(kHelpTopic);
        // Given to both sort orders, so the two tabs show the same module's rows and differ in
        // order and locator.
        const auto own = [](const ui::RowView &row) { return rt::clip(row.text(s("SRC_MODULE"))) == kModule; };
        m_browse.addTab(s("By Product Code"));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("PK_PROD_CODE")).where(own).locate(ui::LocatorKind::Incremental, s("PROD_CODE")));
        m_browse.addTab(s("By Year/Month"));
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_YR")).where(own).locate(ui::LocatorKind::Incremental, s("YR")));
        m_browse.setFindPrompt(s("Find:"));
        abc::Context &db = kmsys::records(context());
        m_browse.addColumn(s("Product Code"), s("PROD_CODE"), s("@s25"));
        // A computed column has no picture to size it by: 30 characters of the description.
        m_browse.addColumn(
            s("Product Description"),
            [&db](const ui::RowView &row) { return productDescription(db, row.text(s("PROD_CODE"))); },
            30 * window()->fontMetrics().averageCharWidth());
        m_browse.addColumn(s("Year"), s("YR"), s("@n_4"));
        m_browse.addColumn(s("Month"), s("MTH"), s("@n_2"));
        // The number of decimals comes from the system option: with 4 places the picture is
        // @n15.4.
        m_browse.addColumn(
            s("Average Cost"), s("AVE_COST"), s("@n15.") + QString::number(GV_SYSOPTION.INVGRP.PRICEDECPLACE));
        m_browse.addColumn(s("Cur"), s("CUR"), s("@s3"));
        m_browse.setButtons(true, true, true);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateMonthlyAverageStockPrice(c); });
        auto *buttons = new QHBoxLayout;
        addButton(
            s("QuickUpdate"), s("&Quick Update"),
            [this] {
                MonthlyAverageCostQuickUpdate(context());
                m_browse.resetFromFile();
            },
            buttons);
        addButton(
            s("MassDelete"), s("&Mass Delete"),
            [this] {
                MonthlyAverageCostMassDelete(context());
                // The highlighted row may be among the deleted ones, so the list begins again from
                // the start instead of looking for its old place.
                m_browse.resetFromStart();
            },
            buttons);
        buttons->addStretch();
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        m_browse.open();
        return rt::Level::Benign;
    }

    // The control names here must match the button names, since an unmatched name passes without a
    // right being checked. The right is tested before the product buffer is touched, so a refusal
    // leaves it as it was.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::pair<const char *, std::int32_t> rights[] = { { "Insert", 4441 }, { "Change", 4442 },
            { "Delete", 4443 }, { "QuickUpdate", 4444 }, { "MassDelete", 4445 } };
        for (const auto &[name, right] : rights)
            if (control == QLatin1String(name)) {
                if (!kmsys::lookupAccess(right))
                    return rt::Level::Notify;
                // The bulk windows start from the highlighted row's product.
                if (control == u"QuickUpdate" || control == u"MassDelete") {
                    abc::Context &db = kmsys::records(context());
                    // Cleared first, so an empty list hands over a blank code and not a product
                    // left from earlier use. The quick update window reads this code as both ends
                    // of its range.
                    kmdata::PRODUCT_RECORD(db) = kmdata::PRODUCT_Record();
                    if (m_browse.loadHighlighted())
                        kmdata::PRODUCT_RECORD(db).PROD_CODE = kmdata::STCMPRC_RECORD(db).PROD_CODE.str().left(15);
                }
            }
        return rt::Level::Benign;
    }

    ui::BrowseClass &browse() { return m_browse; }

private:
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

// Edits one cost row. The typed product code must exist: it is checked when the entry is accepted
// and again on completion, and an unknown code leads to the lookup. The description label is
// refreshed by hand at each of these points because it is no field of the record.
class AverageCostForm : public ui::FormWindow
{
public:
    AverageCostForm(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, s("UpdateMonthlyAverageStockPrice"), rows)
    {
    }

    rt::Level Init() override
    {
        setTitles(s("Adding a Monthly Average Cost Record"), s("Changing a Monthly Average Cost  Record"));
        setHelpTopic(kHelpTopic);
        setFieldLayout(ui::addSheetPage(*this, s("General")));
        addField(s("Product Code:"), s("PROD_CODE"), s("@s25"));
        QAbstractButton *lookup = addFieldButton(s("PROD_CODE"), s("ProductLookup"), s("..."), [this] {
            // The typed text is moved into the record first, because the lookup starts from the
            // code held there.
            updateBuffer();
            if (const auto code = pickProduct(context(), file().record().text(s("PROD_CODE")))) {
                file().record().setText(s("PROD_CODE"), *code);
                updateEntries();
            }
            showDescription();
        });
        // The product's description beside its code, for display only.
        m_description = new QLabel(window());
        m_description->setObjectName(s("PROD_DESC"));
        // The row layout built for the field and its button is not returned, so it is found by
        // asking which one holds the button. Without a button the label stays outside these rows.
        for (QHBoxLayout *row : window()->findChildren<QHBoxLayout *>())
            if (lookup && row->indexOf(lookup) >= 0)
                row->addWidget(m_description, 1);
        addField(s("Average Cost:"), s("AVE_COST"), s("@n14.") + QString::number(GV_SYSOPTION.INVGRP.PRICEDECPLACE));
        addField(s("Year:"), s("YR"), s("@n_4"));
        addField(s("Month:"), s("MTH"), s("@n_2"));
        setFieldLayout(nullptr);
        const rt::Level level = FormWindow::Init();
        // Comes after the base class has run its Init, so that the description belongs to the
        // record the form then holds.
        showDescription();
        return level;
    }

    // Currency, exchange rate and module have no entry on the form, so a new record gets them
    // here. The module matters most: without it the new row would be filtered out of the browse.
    // Year and month start from the system date and can be changed.
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        const rt::Date today = GV_CSYSTEM.KM.SYSDT;
        rec.setText(s("CUR"), homeCurrency());
        rec.setText(s("EX_RATE"), s("1"));
        rec.setText(s("SRC_MODULE"), kModule);
        rec.setText(s("YR"), QString::number(rt::yearOf(today)));
        rec.setText(s("MTH"), QString::number(rt::monthOf(today)));
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"PROD_CODE") {
            updateBuffer();
            const bool known = checkProduct();
            // Shown after the check, since checkProduct may have replaced the typed code with the
            // one picked in the lookup.
            showDescription();
            if (!known)
                return rt::Level::Notify;
        }
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        updateBuffer();
        // A deletion skips the check, so a cost row whose product is gone can still be removed
        // without first picking another product.
        if (request() != ui::DeleteRecord && !checkProduct())
            return rt::Level::Notify;
        return FormWindow::TakeCompleted();
    }

private:
    // A typed code that is no product is chosen in the lookup; a cancelled lookup keeps the focus here.
    bool checkProduct()
    {
        const QString code = rt::clip(file().record().text(s("PROD_CODE")));
        // An empty code passes here without opening the lookup, and the decision about it is left
        // to the base class.
        if (code.isEmpty() || productKnown(kmsys::records(context()), code))
            return true;
        const auto picked = pickProduct(context(), code);
        if (!picked) {
            if (QWidget *entry = control(s("PROD_CODE")))
                entry->setFocus();
            return false;
        }
        file().record().setText(s("PROD_CODE"), *picked);
        updateEntries();
        return true;
    }

    void showDescription()
    {
        if (m_description)
            m_description->setText(productDescription(kmsys::records(context()), file().record().text(s("PROD_CODE"))));
    }

    QLabel *m_description = nullptr;
};

QLineEdit *numberEntry(ui::WindowManager &w, const QString &name, int digits, int value, QBoxLayout *into)
{
    auto *e = new QLineEdit(QString::number(value), w.window());
    e->setObjectName(name);
    // The length limit also keeps the later conversion to 16 bits in range: four digits reach 9999
    // at most, below the limit of 32767.
    e->setMaxLength(digits);
    into->addWidget(e);
    return e;
}

// Asks for a year and month, starting from the system date, and runs massDeleteAverageCosts on
// them. The work happens inside the OK handler, and the window closes after the count is shown.
class MassDeleteWindow : public ui::WindowManager
{
public:
    explicit MassDeleteWindow(ui::WindowContext &context)
        : WindowManager(context, s("MonthlyAverageCostMassDelete"))
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Mass Delete Monthly Average Cost Records"));
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(s("Mass delete year/month:")));
        const rt::Date today = GV_CSYSTEM.KM.SYSDT;
        m_year = numberEntry(*this, s("FROM_YR"), 4, rt::yearOf(today), row);
        m_month = numberEntry(*this, s("FROM_MTH"), 2, rt::monthOf(today), row);
        layout()->addLayout(row);
        m_msg = new QLabel(window());
        m_msg->setObjectName(s("MSG1"));
        layout()->addWidget(m_msg);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { apply(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    void apply()
    {
        const AverageCostRun result = massDeleteAverageCosts(kmsys::records(context()),
            std::int16_t(m_year->text().toInt()), std::int16_t(m_month->text().toInt()), [this](const QString &text) {
                // The callback shows the code and answers true each time, so a run started from
                // this window is not cancelled by it.
                m_msg->setText(text);
                return true;
            });
        rt::message(QStringLiteral("Records deleted: ") + QString::number(result.count), rt::kInformationWindow,
            rt::Icon::Information);
        post(ui::RequestCompleted);
    }

    QLineEdit *m_year = nullptr;
    QLineEdit *m_month = nullptr;
    QLabel *m_msg = nullptr;
};

// Collects the choices for quickUpdateAverageCosts and keeps the window responsive during the run.
// The two flags at the end carry its state: m_running tells Cancel whether to stop a run or close
// the window, and m_cancelled passes the request to the progress callback.
class QuickUpdateWindow : public ui::WindowManager
{
public:
    explicit QuickUpdateWindow(ui::WindowContext &context)
        : WindowManager(context, s("MonthlyAverageCostQuickUpdate"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // The tables are opened before the window is built, so a failure ends Init at once and the
        // entry checks below can rely on open files.
        for (abc::FileManager *file :
            { &kmdata::Access_GROUP(db), &kmdata::Access_PRODUCT(db), &kmdata::Access_STCMPRC(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitle(s("Update Monthly Average Cost"));
        // Comes from the product buffer, which the browse filled from its highlighted row. It
        // becomes both ends of the range, so the run covers a single product unless the user
        // widens it.
        const QString product = rt::clip(kmdata::PRODUCT_RECORD(db).PROD_CODE.str());
        // One tab "General"; the two choices each in their group.
        QFormLayout *form = ui::addSheetPage(*this, s("General"));
        auto *updateBy = new QGroupBox(s("Update by:"), window());
        updateBy->setObjectName(s("UpdateBy"));
        auto *byRows = new QFormLayout(updateBy);
        form->addRow(updateBy);
        auto *option = new QGroupBox(s("Option 2"), window());
        option->setObjectName(s("Option2"));
        auto *optionRows = new QFormLayout(option);
        form->addRow(option);
        m_byCode = radio(s("ByProduct"), s("Product Code:"));
        m_byGroup = radio(s("ByGroup"), s("Product Group:"));
        auto *codes = new QHBoxLayout;
        m_prod1 = text(s("PROD1"), product, codes);
        addButton(
            s("Prod1Lookup"), s("..."), [this] { lookup(m_prod1); }, codes);
        codes->addWidget(new QLabel(s("to")));
        m_prod2 = text(s("PROD2"), product, codes);
        addButton(
            s("Prod2Lookup"), s("..."), [this] { lookup(m_prod2); }, codes);
        byRows->addRow(m_byCode, codes);
        auto *groups = new QHBoxLayout;
        m_grp1 = text(s("GRP1"), QString(), groups);
        addButton(
            s("Grp1Lookup"), s("..."), [this] { lookupGroup(m_grp1); }, groups);
        groups->addWidget(new QLabel(s("to")));
        m_grp2 = text(s("GRP2"), QString(), groups);
        addButton(
            s("Grp2Lookup"), s("..."), [this] { lookupGroup(m_grp2); }, groups);
        byRows->addRow(m_byGroup, groups);
        // A button group for each pair keeps the two choices independent: picking a source does
        // not change the choice between code and group.
        auto *byGroupBox = new QButtonGroup(window());
        byGroupBox->addButton(m_byCode);
        byGroupBox->addButton(m_byGroup);
        m_fromProduct = radio(s("CopyFromProduct"), s("Copy from product's average cost"));
        m_fromMonth = radio(s("CopyFromMonth"), s("Copy from year/month"));
        auto *optionBox = new QButtonGroup(window());
        optionBox->addButton(m_fromProduct);
        optionBox->addButton(m_fromMonth);
        optionRows->addRow(m_fromProduct);
        auto *from = new QHBoxLayout;
        m_fromYr = numberEntry(*this, s("FROM_YR"), 4, 0, from);
        m_fromMth = numberEntry(*this, s("FROM_MTH"), 2, 0, from);
        optionRows->addRow(m_fromMonth, from);
        auto *to = new QHBoxLayout;
        const rt::Date today = GV_CSYSTEM.KM.SYSDT;
        m_toYr = numberEntry(*this, s("TO_YR"), 4, rt::yearOf(today), to);
        m_toMth = numberEntry(*this, s("TO_MTH"), 2, rt::monthOf(today), to);
        form->addRow(s("to year/month"), to);
        m_overwrite = new QCheckBox(s("Overwrite if record exists"), window());
        m_overwrite->setObjectName(s("OVERWRITE_EXISTS"));
        form->addRow(m_overwrite);
        m_msg = new QLabel(window());
        m_msg->setObjectName(s("MSG1"));
        form->addRow(m_msg);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { apply(); }, buttons);
        // While a run is under way Cancel stops it after the slice it is in; the rows written stay.
        addButton(
            s("Cancel"), s("Cancel"),
            [this] {
                // Cancel cannot interrupt the run directly. It raises a flag that the progress
                // callback returns at the next code, and the window then closes through the normal
                // end of apply.
                if (m_running)
                    m_cancelled = true;
                else
                    post(ui::RequestCancelled);
            },
            buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        // The defaults are set before toggled is connected, so they do not trigger enable(); the
        // explicit call at the end of Init brings the entries into the matching state.
        m_byCode->setChecked(true);
        m_fromProduct->setChecked(true);
        // Typed codes that are not there are chosen in their lookups.
        for (QLineEdit *entry : { m_prod1, m_prod2 })
            QObject::connect(entry, &QLineEdit::editingFinished, window(), [this, entry] {
                // A blank entry is allowed to stand. A cancelled lookup leaves the typed text and
                // returns the focus to the entry.
                if (!rt::clip(entry->text()).isEmpty() && !productKnown(kmsys::records(context()), entry->text()))
                    lookup(entry);
            });
        for (QLineEdit *entry : { m_grp1, m_grp2 })
            QObject::connect(entry, &QLineEdit::editingFinished, window(), [this, entry] {
                if (!rt::clip(entry->text()).isEmpty() && !productGroupKnown(kmsys::records(context()), entry->text()))
                    lookupGroup(entry);
            });
        // One click toggles both buttons of a pair, so enable() runs twice. That does no harm,
        // since it derives everything from the current choice.
        for (QRadioButton *r : { m_byCode, m_byGroup, m_fromProduct, m_fromMonth })
            QObject::connect(r, &QRadioButton::toggled, window(), [this] { enable(); });
        enable();
        return rt::Level::Benign;
    }

private:
    QRadioButton *radio(const QString &name, const QString &caption)
    {
        auto *r = new QRadioButton(caption, window());
        r->setObjectName(name);
        return r;
    }

    QLineEdit *text(const QString &name, const QString &value, QBoxLayout *into)
    {
        auto *e = new QLineEdit(value, window());
        e->setObjectName(name);
        into->addWidget(e);
        return e;
    }

    // Finds the entries and lookup buttons by object name, so the names in these lists must stay
    // equal to those given in Init. Leaving the month option also resets its entries to 0, and a
    // month typed before does not linger behind disabled entries.
    void enable()
    {
        const bool byGroup = m_byGroup->isChecked();
        for (const char *name : { "PROD1", "PROD2", "Prod1Lookup", "Prod2Lookup" })
            control(s(name))->setEnabled(!byGroup);
        for (const char *name : { "GRP1", "GRP2", "Grp1Lookup", "Grp2Lookup" })
            control(s(name))->setEnabled(byGroup);
        const bool fromMonth = m_fromMonth->isChecked();
        m_fromYr->setEnabled(fromMonth);
        m_fromMth->setEnabled(fromMonth);
        if (!fromMonth) {
            m_fromYr->setText(s("0"));
            m_fromMth->setText(s("0"));
        }
    }

    void lookup(QLineEdit *target)
    {
        if (const auto code = pickProduct(context(), target->text()))
            target->setText(*code);
        else
            target->setFocus();
    }

    void lookupGroup(QLineEdit *target)
    {
        abc::Context &db = kmsys::records(context());
        // The group buffer works like the product buffer in pickProduct: the typed code goes in
        // and the chosen one comes out, valid only when the response is completed.
        kmdata::GROUP_RECORD(db).GROUP = rt::clip(target->text());
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Group(context(), s("P"));
        if (context().GLOBALRESPONSE() == ui::RequestCompleted)
            target->setText(rt::clip(kmdata::GROUP_RECORD(db).GROUP.str()));
        else
            target->setFocus();
    }

    // Reads the entries into an AverageCostCopy once, so typing during the run does not affect it.
    // The run itself happens within this call, with events let in from the progress callback.
    void apply()
    {
        // Equal codes pass, which is the usual case after opening from a highlighted row. The
        // focus goes back to the first entry and the window stays open.
        if (compareCodes(m_prod1->text(), m_prod2->text()) > 0) {
            rt::message(
                s("Starting value must be smaller than ending value"), rt::kInformationWindow, rt::Icon::Information);
            m_prod1->setFocus();
            return;
        }
        AverageCostCopy copy;
        copy.byGroup = m_byGroup->isChecked();
        copy.prod1 = rt::clip(m_prod1->text());
        copy.prod2 = rt::clip(m_prod2->text());
        copy.grp1 = rt::clip(m_grp1->text());
        copy.grp2 = rt::clip(m_grp2->text());
        copy.fromMonth = m_fromMonth->isChecked();
        copy.fromYear = std::int16_t(m_fromYr->text().toInt());
        copy.fromMth = std::int16_t(m_fromMth->text().toInt());
        copy.toYear = std::int16_t(m_toYr->text().toInt());
        copy.toMth = std::int16_t(m_toMth->text().toInt());
        copy.overwrite = m_overwrite->isChecked();
        // Events are processed during the run, so a second OK could arrive while the first call is
        // still active. This test and the disabled button keep two runs from overlapping.
        if (m_running)
            return;
        m_running = true;
        // Must be cleared before the run starts, otherwise an earlier cancel would stop the new
        // run at its first code.
        m_cancelled = false;
        if (QWidget *ok = control(s("OK")))
            ok->setEnabled(false);
        QElapsedTimer slice;
        slice.start();
        // The window repaints and hears Cancel in time slices of the run.
        const AverageCostRun result
            = quickUpdateAverageCosts(kmsys::records(context()), copy, [this, &slice](const QString &text) {
                  // The callback comes once for each code, and repainting at that rate would slow
                  // the run. With a threshold of 50 ms the label and the event queue are served at
                  // most about 20 times a second.
                  if (slice.elapsed() >= 50) {
                      m_msg->setText(text);
                      // Lets the label repaint and a click on Cancel reach its handler; the flag
                      // it sets is returned just below and ends the run.
                      QCoreApplication::processEvents();
                      slice.restart();
                  }
                  return !m_cancelled;
              });
        // Reset before the message is shown, so from here on Cancel means closing the window
        // again.
        m_running = false;
        rt::message(QStringLiteral("Records updated: ") + QString::number(result.count), rt::kInformationWindow,
            rt::Icon::Information);
        post(ui::RequestCompleted);
    }

    QRadioButton *m_byCode = nullptr;
    QRadioButton *m_byGroup = nullptr;
    QRadioButton *m_fromProduct = nullptr;
    QRadioButton *m_fromMonth = nullptr;
    QLineEdit *m_prod1 = nullptr;
    QLineEdit *m_prod2 = nullptr;
    QLineEdit *m_grp1 = nullptr;
    QLineEdit *m_grp2 = nullptr;
    QLineEdit *m_fromYr = nullptr;
    QLineEdit *m_fromMth = nullptr;
    QLineEdit *m_toYr = nullptr;
    QLineEdit *m_toMth = nullptr;
    QCheckBox *m_overwrite = nullptr;
    QLabel *m_msg = nullptr;
    bool m_running = false;
    bool m_cancelled = false;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseMonthlyAverageStockPrice(ui::WindowContext &context)
{
    return std::make_unique<AverageCostBrowseWindow>(context);
}

void BrowseMonthlyAverageStockPrice(ui::WindowContext &context)
{
    AverageCostBrowseWindow window(context);
    window.run();
}

// Works on the cost record of the context it is given, for the request set there. The browse
// passes its own context when it calls this as its update procedure.
void UpdateMonthlyAverageStockPrice(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_STCMPRC(kmsys::records(context)));
    AverageCostForm window(context, rows);
    window.run();
}

void MonthlyAverageCostMassDelete(ui::WindowContext &context)
{
    MassDeleteWindow window(context);
    window.run();
}

void MonthlyAverageCostQuickUpdate(ui::WindowContext &context)
{
    QuickUpdateWindow window(context);
    window.run();
}

} // namespace kmtrade
