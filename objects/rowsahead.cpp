/*
 * Fetches many records in a few statements instead of one each. Both readers cut their list into
 * slices and turn each slice into one test with many alternatives. recordsById hands the rows to
 * the caller, while readCountriesAhead collects country codes from the addresses and leaves the
 * countries with the country file manager until they are dropped. Each returns the first error it
 * meets.
 */
#include "objects/rowsahead.h"

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/joinedread.h"

#include <algorithm>

namespace kmcrm
{

namespace
{

// Tests of one statement's read at most: a page or a run's batch is well within it.
constexpr std::size_t kSlice = 250;

} // namespace

store::Error recordsById(
    abc::FileManager &fm, const std::vector<store::RowId> &ids, std::map<store::RowId, store::Row> &out)
{
    using store::JoinedRead;
    if (!fm.table() || !fm.table()->isOpen())
        return store::Error::of(store::FileNotOpen, fm.fileName());
    const int columns = fm.info().store.columnCount;
    std::vector<store::Row> rows;
    // With 600 ids the slices start at 0, 250 and 500, the last holding 100. An empty list runs no
    // statement and succeeds.
    for (std::size_t from = 0; from < ids.size(); from += kSlice) {
        JoinedRead r;
        r.sources.push_back({ fm.table() });
        std::vector<JoinedRead::Test> any;
        for (std::size_t i = from; i < std::min(ids.size(), from + kSlice); ++i)
            any.push_back({ JoinedRead::rowId(0), store::Condition::Cmp::Eq, std::int64_t(ids[i]) });
        r.tests.push_back(std::move(any));
        // The row id goes in front of the table's columns, so column c sits at c + 1 until the id
        // is erased below; after that the row has the table's own order.
        r.columns.push_back(JoinedRead::rowId(0));
        for (int c = 0; c < columns; ++c)
            r.columns.push_back(JoinedRead::column(0, c));
        // Rows of earlier slices stay in `out` when a later one fails.
        if (store::Error e = store::joinedRead(r, rows); !e.ok())
            return e;
        for (store::Row &row : rows) {
            const store::RowId id = store::asInt(row.front());
            row.erase(row.begin());
            // `out` is not cleared first: an id already there gets the fresh row, others stay.
            out.insert_or_assign(id, std::move(row));
        }
    }
    return {};
}

store::Error readCountriesAhead(abc::Context &db, const QStringList &owners)
{
    using store::JoinedRead;
    abc::FileManager &addresses = kmdata::Access_HV_ADDRESS(db);
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
    // Dropped before any return, so countries of an earlier list never outlive this call.
    countries.dropReadAhead();
    // Not an error: without the read-ahead there is simply nothing prepared.
    if (!addresses.isOpen() || !countries.isOpen())
        return {};
    const int soid = addresses.info().fieldIndex("SOID");
    const int country = addresses.info().fieldIndex("COUNTRY");
    QStringList wanted;
    for (const QString &owner : owners)
        if (!owner.trimmed().isEmpty())
            wanted.append(owner);
    // The codes, each once.
    QStringList codes;
    std::vector<store::GroupedRow> groups;
    for (qsizetype from = 0; from < wanted.size(); from += qsizetype(kSlice)) {
        JoinedRead r;
        r.sources.push_back({ addresses.table() });
        std::vector<JoinedRead::Test> any;
        for (qsizetype i = from; i < std::min(wanted.size(), from + qsizetype(kSlice)); ++i)
            any.push_back({ JoinedRead::column(0, soid), store::Condition::Cmp::Eq, wanted.at(i), true });
        r.tests.push_back(std::move(any));
        // Grouped by country with no sums asked for, so a slice yields each code once. The
        // contains() test below removes repeats between slices.
        if (store::Error e = store::joinedSums(r, { JoinedRead::column(0, country) }, {}, groups); !e.ok())
            return e;
        for (const store::GroupedRow &g : groups) {
            const QString code = store::asText(g.values.front());
            if (!code.trimmed().isEmpty() && !codes.contains(code))
                codes.append(code);
        }
    }
    if (codes.isEmpty())
        return {};
    return countries.readAhead(countries.info().keyIndex("PK_COUNTRY_CODE"), codes);
}

void dropCountriesAhead(abc::Context &db)
{
    kmdata::Access_HV_COUNTRY(db).dropReadAhead();
}

} // namespace kmcrm
