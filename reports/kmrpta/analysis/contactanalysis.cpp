/*
 * Counts the contacts of a selection by person, job, lead, area, place and user flag, and turns
 * the counts into percentages of all contacts. SETSOURCE binds the selection first; RUN then
 * drives START, repeated STEP calls and FINISH inside a process window, and other callers can
 * drive the same three themselves. Rows go from WKMTMP1 into a pending queue and from there into
 * the public result queues, where hash indexes of row positions find the row to raise. FINISH
 * sorts those queues last, because sorting moves rows and makes the positions stale.
 */
#include "reports/kmrpta/analysis/contactanalysis.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/userfields.h"
#include "objects/filters/criteria.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "reports/kmrpta/contacts/contactrun.h"

#include <QHash>
#include <QRegularExpression>


#include <algorithm>
#include <deque>
#include <limits>

using namespace kmdata;

namespace
{

// Contacts counted per step, as the window's batches; rows read per query.
constexpr int kBatch = 30;
// One full read feeds sixteen steps of 30 contacts and leaves 20 rows for the next, so a step does
// not need a query each time.
constexpr int kRead = 500;
// Bounds the accepted flag numbers, the size of flagRow and the run of flag columns read from a
// user-field row.
constexpr int kFlags = 20;

// The position here is the group number computed in countPerson. The 17 labels here and the 9
// below must keep step with the array sizes in AR and with the caps 16 and 8 used there.
const char *const kAgeGroup1[] = { " 1 to  5", " 6 to 10", "11 to 15", "16 to 20", "21 to 25", "26 to 30", "31 to 35",
    "36 to 40", "41 to 45", "46 to 50", "51 to 55", "56 to 60", "61 to 65", "66 to 70", "71 to 75", "76 to 80",
    "Above 80" };
const char *const kAgeGroup2[] = { " 1 to 10", "11 to 20", "21 to 30", "31 to 40", "41 to 50", "51 to 60", "61 to 70",
    "71 to 80", "Above 80" };

// The fields of a WKMTMP1 row the analysis reads, in statement order.
const char *const kContactFields[] = { "OID", "ID_NO", "NAME1", "GENDER", "MARITAL", "BIRTHDAY", "JOB_TITLE",
    "SYSTEM10", "SYSTEM3", "HOMECOUNTRY_NAME", "HOMESTATE", "HOMECITY", "HOMEZIPCODE", "COUNTRY_NAME", "STATE", "CITY",
    "ZIPCODE" };
// Each value is the position of its name in kContactFields, so the two lists must change together.
// F_LEAD stands at SYSTEM10 and F_AREA at SYSTEM3.
enum ContactField {
    F_OID,
    F_ID_NO,
    F_NAME1,
    F_GENDER,
    F_MARITAL,
    F_BIRTHDAY,
    F_JOB_TITLE,
    F_LEAD,
    F_AREA,
    F_HOMECOUNTRY,
    F_HOMESTATE,
    F_HOMECITY,
    F_HOMEZIP,
    F_COUNTRY,
    F_STATE,
    F_CITY,
    F_ZIP,
    F_COUNT
};

// A contact's values copied out of the table row, so that it can wait in the pending queue. The
// birthday goes into its own member as a number, and its slot in `text` stays empty.
struct Contact {
    std::array<QString, F_COUNT> text;
    rt::Date birthday = 0;
};

// A count as a percentage of `total` with two places, rounded half away from zero.
rt::Decimal percentOf(std::int64_t count, std::int64_t total)
{
    // Covers the empty total, which would otherwise divide by zero below.
    if (total <= 0)
        return rt::Decimal::fromScaled(0, 2);
    // Works in hundredths of a percent with integers only; adding `total` before dividing by twice
    // the total does the rounding. 1 of 3 gives 20003 / 6 = 3333, which is 33.33, and 2 of 3 gives
    // 40003 / 6 = 6667, which is 66.67. The 64-bit type matters: count * 20000 leaves the 32-bit
    // range from 107375 contacts on.
    return rt::Decimal::fromScaled((count * 10000 * 2 + total) / (2 * total), 2);
}

QString folded(std::initializer_list<QString> parts)
{
    QString key;
    // The separator after each part keeps neighbouring parts apart: "AB" with "C" and "A" with
    // "BC" give different keys. Case is folded, so spellings that differ only in case share a row.
    for (const QString &p : parts)
        key += rt::clip(p).toCaseFolded() + QChar(0x1f);
    return key;
}

// Rows of one queue with the index of their keys.
template <typename Row>
struct Tally {
    // Refers to the public queue itself, so a count raised here is at once visible in the result.
    // The index holds positions and not pointers, because a growing vector may move its rows.
    std::vector<Row> &rows;
    QHash<QString, std::size_t> index;

    // The row of `key`, made by `make` when there is none yet.
    template <typename Make>
    Row &at(const QString &key, Make make)
    {
        if (const auto it = index.constFind(key); it != index.constEnd())
            return rows[*it];
        // The size before push_back is the position the new row will get. The reference returned
        // holds only until the next row is added, so callers raise the count in the same
        // statement.
        index.insert(key, rows.size());
        rows.push_back(make());
        return rows.back();
    }
};

// Orders by the first pair that differs. Rows equal in every pair give false both ways, which the
// standard sorts require of a comparison.
bool before(std::initializer_list<std::pair<const QString &, const QString &>> pairs)
{
    for (const auto &[a, b] : pairs)
        if (const int c = rt::compareFixed(a, b); c != 0)
            return c < 0;
    return false;
}

} // namespace

// The working state of a run. It holds a reference to its owner and fills the owner's queues
// directly, which works because the owner can be neither copied nor moved.
struct CCONTACTANALYSIS::Impl {
    // Must stay the first member: the tallies below bind to its queues, and members are
    // initialised in the order of declaration.
    CCONTACTANALYSIS &q;
    CVQXSYSTEM *system = nullptr;
    CCONTACTCRITERIA *criteria = nullptr;
    Tally<COUNTRYQUEUE> homeCountry { q.HOMECOUNTRYQ, {} }, bizCountry { q.BIZCOUNTRYQ, {} };
    Tally<STATEQUEUE> homeState { q.HOMESTATEQ, {} }, bizState { q.BIZSTATEQ, {} };
    Tally<CITYQUEUE> homeCity { q.HOMECITYQ, {} }, bizCity { q.BIZCITYQ, {} };
    Tally<POSTCODEQUEUE> homeZip { q.HOMEZIPQ, {} }, bizZip { q.BIZZIPQ, {} };
    Tally<JOBQUEUE> job { q.JOBQ, {} };
    Tally<LEADQUEUE> lead { q.LEADQ, {} };
    Tally<AREAQUEUE> area { q.AREAQ, {} };
    // The user-field rows, read by their key for each contact counted; null when user flags are
    // not counted or the table cannot be read.
    abc::FileManager *userRows = nullptr;
    bool countFlags = false;
    // FLAGNO - 1 to its USERFLAGSTATQ row, -1 for none.
    std::array<int, kFlags> flagRow {};
    // Contacts read but not yet counted; STEP takes them from the front and asks for more only
    // when none is left.
    std::deque<Contact> pending;
    // The id of the last row read, from which the next query goes on.
    store::RowId lastRow = 0;
    bool readable = false;
    bool atEnd = false;
    int thisYear = 0;

    explicit Impl(CCONTACTANALYSIS &owner)
        : q(owner)
    {
    }

    abc::Context &db() const { return criteria->context(); }

    void prepare()
    {
        for (std::size_t g = 0; g < 17; ++g)
            q.AR.AGEGRP1DESC[g] = QString::fromLatin1(kAgeGroup1[g]);
        for (std::size_t g = 0; g < 9; ++g)
            q.AR.AGEGRP2DESC[g] = QString::fromLatin1(kAgeGroup2[g]);
        // The indexes and the queues have to be emptied together, since an index left over from an
        // earlier run would point past the end of its empty queue.
        for (auto *t : { &homeCountry.index, &bizCountry.index, &homeState.index, &bizState.index, &homeCity.index,
                 &bizCity.index, &homeZip.index, &bizZip.index, &job.index, &lead.index, &area.index })
            t->clear();
        q.HOMECOUNTRYQ.clear();
        q.BIZCOUNTRYQ.clear();
        q.HOMESTATEQ.clear();
        q.BIZSTATEQ.clear();
        q.HOMECITYQ.clear();
        q.BIZCITYQ.clear();
        q.HOMEZIPQ.clear();
        q.BIZZIPQ.clear();
        q.JOBQ.clear();
        q.LEADQ.clear();
        q.AREAQ.clear();
        q.USERFLAGSTATQ.clear();
        // Comes before the early return, so a run without a system has no flag row to count into.
        flagRow.fill(-1);
        if (!system)
            return;
        CFLDGRPOBJ group(db());
        group.INIT(*system);
        group.LOAD(QStringLiteral("ContactProfile"));
        // Only the start of the name counts: "Flag07" followed by anything gives 7, while "Flag7"
        // does not match because two digits are needed.
        static const QRegularExpression flagName(QStringLiteral("^Flag(\\d\\d)"));
        for (const HV_FLDITM_Record &item : group.ITMQ) {
            const QRegularExpressionMatch m = flagName.match(item.FLD_NAME.str());
            const int number = m.hasMatch() ? m.captured(1).toInt() : 0;
            // Drops names without a number, "Flag00" and numbers above 20. For a number met twice
            // the first item wins.
            if (number < 1 || number > kFlags || flagRow[std::size_t(number - 1)] >= 0)
                continue;
            USERFLAGSTATQUEUE row;
            row.FLAGNO = static_cast<std::int16_t>(number);
            row.FLAGNAME = rt::cutToWidth(item.TEXT_LINE.str(), 30);
            q.USERFLAGSTATQ.push_back(row);
            // Only marks the number as taken for the duplicate test above; the real position is
            // known after the sort.
            flagRow[std::size_t(number - 1)] = 0;
        }
        std::sort(q.USERFLAGSTATQ.begin(), q.USERFLAGSTATQ.end(),
            [](const USERFLAGSTATQUEUE &a, const USERFLAGSTATQUEUE &b) { return a.FLAGNO < b.FLAGNO; });
        // Positions are set now that the order is final. With flags 3 and 1 in the profile the
        // queue holds 1, 3, so flagRow[0] becomes 0, flagRow[2] becomes 1 and the others stay -1.
        for (std::size_t r = 0; r < q.USERFLAGSTATQ.size(); ++r)
            flagRow[std::size_t(q.USERFLAGSTATQ[r].FLAGNO - 1)] = int(r);
    }

    // The user-field rows' key built for this run. A failure is told and the run goes on: the
    // flags are counted from whatever the key gives.
    void openUserRows()
    {
        userRows = nullptr;
        abc::FileManager &rows = Access_WKMTMP2(db());
        store::Error e = rows.openFile();
        // A file that is already open is as good as one opened here, and its keys still have to be
        // rebuilt.
        if (e.code == store::FileAlreadyOpen)
            e = store::Error();
        if (e.ok())
            e = rows.rebuildKeys();
        if (!e.ok())
            rt::message(kmrpta::kIndexMayBeWrong + QStringLiteral("|Error: ") + e.text(), rt::kInformationWindow);
        // Asks whether the table is usable, not whether the steps above succeeded, so a failed key
        // build alone does not switch the flag counting off.
        if (rows.isOpen() && rows.table())
            userRows = &rows;
    }

    // The next rows of WKMTMP1 in the order the selection wrote them.
    void read()
    {
        abc::FileManager &contacts = Access_WKMTMP1(db());
        store::Table *t = contacts.table();
        if (!readable || !t) {
            atEnd = true;
            return;
        }
        std::vector<int> columns;
        for (const char *f : kContactFields)
            columns.push_back(contacts.columnOf(f));
        std::vector<store::SliceRow> rows;
        if (!t->rowsAfter(lastRow, std::numeric_limits<store::RowId>::max(), kRead, columns, rows).ok()) {
            atEnd = true;
            return;
        }
        const int n = int(rows.size());
        for (const store::SliceRow &r : rows) {
            lastRow = r.rowid;
            Contact c;
            for (int f = 0; f < F_COUNT; ++f) {
                // A slice row is indexed by the table's column number, not by the position in the
                // list of requested columns, hence the detour through `columns`.
                const store::Value &v = r.values[std::size_t(columns[std::size_t(f)])];
                if (f == F_BIRTHDAY)
                    c.birthday = rt::Date(store::asInt(v));
                else
                    c.text[std::size_t(f)] = rt::clip(store::asText(v));
            }
            pending.push_back(std::move(c));
        }
        // Fewer rows than asked for means the table is exhausted. When the last read returns
        // exactly 500 rows, one more read that finds nothing is needed to learn this.
        if (n < kRead)
            atEnd = true;
    }

    // Raises the total for each contact, but a gender or marital code only when it is one of those
    // listed. A blank or other code appears in no group, so the shares of a set may add up to less
    // than 100.
    void countPerson(const Contact &c)
    {
        auto &ar = q.AR;
        ++ar.CONTACTS;
        const QString &gender = c.text[F_GENDER];
        if (gender == u"F")
            ++ar.FEMALE;
        else if (gender == u"M")
            ++ar.MALE;
        const QString &marital = c.text[F_MARITAL];
        if (marital == u"S")
            ++ar.SINGLE;
        else if (marital == u"M")
            ++ar.MARRIED;
        else if (marital == u"D")
            ++ar.DIVORED;
        else if (marital == u"W")
            ++ar.WIDOWED;
        // A birthday of 0 stands for no date, and the contact is then left out of both age
        // groupings.
        if (c.birthday != 0) {
            // The age is the difference of the calendar years: someone born in December 1990
            // counts as 34 throughout 2024. A birth year still to come gives 0 instead of a
            // negative age.
            const int age = std::max(0, thisYear - rt::yearOf(c.birthday));
            if (age <= 200) {
                // Group 0 takes the ages 0 to 5; age 6 gives 5 / 5 = 1, age 80 gives 79 / 5 = 15,
                // and from 81 on the cap holds the result at 16. In the ten-year groups 10 gives
                // 0, 11 gives 1, 80 gives 7 and 81 or more gives 8.
                ++ar.AGEGRP1[std::size_t(age <= 5 ? 0 : std::min(16, (age - 1) / 5))];
                ++ar.AGEGRP2[std::size_t(age <= 10 ? 0 : std::min(8, (age - 1) / 10))];
            }
        }
        // A blank value gets a row of its own, so the counts of each of these three queues add up
        // to CONTACTS. The key is the text as it stands: titles that differ in case are separate
        // rows.
        ++job.at(c.text[F_JOB_TITLE], [&] { return JOBQUEUE { c.text[F_JOB_TITLE], 0, {} }; }).TITLECNT;
        ++lead.at(c.text[F_LEAD], [&] { return LEADQUEUE { c.text[F_LEAD], 0, {} }; }).LEADCNT;
        ++area.at(c.text[F_AREA], [&] { return AREAQUEUE { c.text[F_AREA], 0, {} }; }).AREACNT;
    }

    // Enters the contact once in the home and once in the business queue of each kind of place,
    // blank places included.
    void countPlaces(const Contact &c)
    {
        const auto country = [](Tally<COUNTRYQUEUE> &t, const QString &name) {
            // Countries are both matched and shown in capitals, whereas state, city and post code
            // rows keep the spelling of the first contact that made them.
            const QString upper = name.toUpper();
            ++t.at(upper, [&] { return COUNTRYQUEUE { upper, 0, {} }; }).COUNTRYCNT;
        };
        const auto state = [](Tally<STATEQUEUE> &t, const QString &name, const QString &country) {
            // The country is part of the key, so states of the same name in two countries stay
            // apart.
            ++t.at(folded({ country, name }), [&] { return STATEQUEUE { name, 0, {}, country }; }).STATECNT;
        };
        // A row holds the city on 20 characters, and compares on them.
        const auto city = [](Tally<CITYQUEUE> &t, const QString &full, const QString &state, const QString &country) {
            const QString name = rt::clip(rt::cutToWidth(full, 20));
            ++t.at(folded({ country, state, name }), [&] { return CITYQUEUE { name, 0, {}, state, country }; }).CITYCNT;
        };
        const auto zip = [](Tally<POSTCODEQUEUE> &t, const QString &code, const QString &full, const QString &state,
                             const QString &country) {
            const QString name = rt::clip(rt::cutToWidth(full, 20));
            // The whole place is the key: one post code used with two city names makes two rows.
            ++t.at(folded({ country, state, name, code }),
                   [&] { return POSTCODEQUEUE { code, 0, {}, name, state, country }; })
                  .POSTCODECNT;
        };
        country(homeCountry, c.text[F_HOMECOUNTRY]);
        country(bizCountry, c.text[F_COUNTRY]);
        state(homeState, c.text[F_HOMESTATE], c.text[F_HOMECOUNTRY]);
        state(bizState, c.text[F_STATE], c.text[F_COUNTRY]);
        city(homeCity, c.text[F_HOMECITY], c.text[F_HOMESTATE], c.text[F_HOMECOUNTRY]);
        city(bizCity, c.text[F_CITY], c.text[F_STATE], c.text[F_COUNTRY]);
        zip(homeZip, c.text[F_HOMEZIP], c.text[F_HOMECITY], c.text[F_HOMESTATE], c.text[F_HOMECOUNTRY]);
        zip(bizZip, c.text[F_ZIP], c.text[F_CITY], c.text[F_STATE], c.text[F_COUNTRY]);
    }

    // The contact's user-field rows by the key (which compares without case), and of each only
    // its first twenty flags: a user-field row is a wide record.
    void countUserFlags(const Contact &c)
    {
        if (!userRows || c.text[F_OID].isEmpty())
            return;
        store::Table &t = *userRows->table();
        const int oid = userRows->columnOf("CONTACT_OID");
        const int first = userRows->columnOf("USERFLAG");
        std::vector<int> columns;
        // Relies on the twenty flag columns standing side by side in the table, beginning with
        // USERFLAG.
        for (int f = 0; f < kFlags; ++f)
            columns.push_back(first + f);
        store::Cursor cursor(t, userRows->info().keyIndex("CONTACT_OID_IX"));
        cursor.setColumns(std::move(columns));
        // Both bounds carry the same OID, which limits the cursor to the rows of this contact.
        cursor.setBounds({ { 0, false, true, c.text[F_OID] }, { 0, true, true, c.text[F_OID] } });
        cursor.setFirstBatch(2);
        store::Row at(std::size_t(t.columnCount()), store::Value(QString()));
        at[std::size_t(oid)] = c.text[F_OID];
        cursor.seek(at, 1, store::Cursor::Forward);
        store::Row row;
        store::RowId id = 0;
        while (cursor.next(row, id).ok())
            for (std::size_t f = 0; f < kFlags; ++f)
                if (const int r = flagRow[f]; r >= 0) {
                    USERFLAGSTATQUEUE &stat = q.USERFLAGSTATQ[std::size_t(r)];
                    // Any value other than 0 counts as set. Each user-field row found adds one to
                    // either side, so a contact without such a row adds to neither.
                    ++(store::asInt(row[std::size_t(first) + f]) != 0 ? stat.FLAG1CNT : stat.FLAG0CNT);
                }
    }

    // Run once, after the last count: the positions in the tallies no longer fit the sorted
    // queues, and prepare clears them before the next run.
    void sortQueues()
    {
        const auto byCountry = [](auto &rows) {
            std::stable_sort(rows.begin(), rows.end(),
                [](const COUNTRYQUEUE &a, const COUNTRYQUEUE &b) { return before({ { a.COUNTRYNAME, b.COUNTRYNAME } }); });
        };
        byCountry(q.HOMECOUNTRYQ);
        byCountry(q.BIZCOUNTRYQ);
        for (auto *rows : { &q.HOMESTATEQ, &q.BIZSTATEQ })
            std::stable_sort(rows->begin(), rows->end(), [](const STATEQUEUE &a, const STATEQUEUE &b) {
                return before({ { a.STATE, b.STATE }, { a.COUNTRYNAME, b.COUNTRYNAME } });
            });
        for (auto *rows : { &q.HOMECITYQ, &q.BIZCITYQ })
            std::stable_sort(rows->begin(), rows->end(), [](const CITYQUEUE &a, const CITYQUEUE &b) {
                return before({ { a.CITY, b.CITY }, { a.STATE, b.STATE }, { a.COUNTRYNAME, b.COUNTRYNAME } });
            });
        // City and state take no part in this comparison. Rows with the same code and country keep
        // the order in which they were first met, which is why the sort must be stable.
        for (auto *rows : { &q.HOMEZIPQ, &q.BIZZIPQ })
            std::stable_sort(rows->begin(), rows->end(), [](const POSTCODEQUEUE &a, const POSTCODEQUEUE &b) {
                return before({ { a.POSTCODE, b.POSTCODE }, { a.COUNTRYNAME, b.COUNTRYNAME } });
            });
        std::stable_sort(q.JOBQ.begin(), q.JOBQ.end(),
            [](const JOBQUEUE &a, const JOBQUEUE &b) { return before({ { a.TITLE, b.TITLE } }); });
        std::stable_sort(q.LEADQ.begin(), q.LEADQ.end(),
            [](const LEADQUEUE &a, const LEADQUEUE &b) { return before({ { a.LEAD, b.LEAD } }); });
        std::stable_sort(q.AREAQ.begin(), q.AREAQ.end(),
            [](const AREAQUEUE &a, const AREAQUEUE &b) { return before({ { a.AREA, b.AREA } }); });
    }

    // Divides each count by the number of all contacts, not by the sum of its group. With 200
    // contacts, 50 of them female and 100 male, the shares are 25.00 and 50.00, and the remaining
    // quarter is shown nowhere.
    void percentages()
    {
        auto &ar = q.AR;
        const std::int64_t all = ar.CONTACTS;
        const auto pct = [all](std::int64_t n) { return percentOf(n, all); };
        ar.FEMALEPCTG = pct(ar.FEMALE);
        ar.MALEPCTG = pct(ar.MALE);
        ar.SINGLEPCTG = pct(ar.SINGLE);
        ar.MARRIEDPCTG = pct(ar.MARRIED);
        ar.DIVOREDPCTG = pct(ar.DIVORED);
        ar.WIDOWEDPCTG = pct(ar.WIDOWED);
        for (std::size_t g = 0; g < 17; ++g)
            ar.AGEGRP1PCTG[g] = pct(ar.AGEGRP1[g]);
        for (std::size_t g = 0; g < 9; ++g)
            ar.AGEGRP2PCTG[g] = pct(ar.AGEGRP2[g]);
        for (JOBQUEUE &r : q.JOBQ)
            r.TITLEPCTG = pct(r.TITLECNT);
        for (LEADQUEUE &r : q.LEADQ)
            r.LEADPCTG = pct(r.LEADCNT);
        for (AREAQUEUE &r : q.AREAQ)
            r.AREAPCTG = pct(r.AREACNT);
        for (auto *rows : { &q.HOMECOUNTRYQ, &q.BIZCOUNTRYQ })
            for (COUNTRYQUEUE &r : *rows)
                r.COUNTRYPCTG = pct(r.COUNTRYCNT);
        for (auto *rows : { &q.HOMESTATEQ, &q.BIZSTATEQ })
            for (STATEQUEUE &r : *rows)
                r.STATEPCTG = pct(r.STATECNT);
        for (auto *rows : { &q.HOMECITYQ, &q.BIZCITYQ })
            for (CITYQUEUE &r : *rows)
                r.CITYPCTG = pct(r.CITYCNT);
        for (auto *rows : { &q.HOMEZIPQ, &q.BIZZIPQ })
            for (POSTCODEQUEUE &r : *rows)
                r.POSTCODEPCTG = pct(r.POSTCODECNT);
        for (USERFLAGSTATQUEUE &r : q.USERFLAGSTATQ) {
            r.FLAG0PCTG = pct(r.FLAG0CNT);
            r.FLAG1PCTG = pct(r.FLAG1CNT);
        }
    }
};

// Impl binds to the queues of this object, which exist by now because the class declares them
// before `d`.
CCONTACTANALYSIS::CCONTACTANALYSIS()
    : d(std::make_unique<Impl>(*this))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl.
CCONTACTANALYSIS::~CCONTACTANALYSIS() = default;

// Keeps only the addresses, so both objects must live until the run has finished.
void CCONTACTANALYSIS::SETSOURCE(CVQXSYSTEM &system, CCONTACTCRITERIA &criteria)
{
    d->system = &system;
    d->criteria = &criteria;
}

void CCONTACTANALYSIS::START()
{
    // Has to precede prepare, which writes the age labels into AR; the other way round they would
    // be wiped.
    AR = {};
    d->prepare();
    d->pending.clear();
    d->lastRow = 0;
    d->atEnd = false;
    d->thisYear = rt::yearOf(rt::today());
    // When the table cannot be opened, the first read marks the end at once, and the run finishes
    // with no contacts.
    d->readable = d->criteria && GV_CHKOPEN.OPENFILE(Access_WKMTMP1(d->db())).ok();
    d->countFlags = d->criteria && d->criteria->BUILDWKMTMP2 == 1;
    d->userRows = nullptr;
    if (d->countFlags)
        d->openUserRows();
}

// Counts at most 30 contacts and returns, so that the window can show progress and react to Cancel
// between two calls.
bool CCONTACTANALYSIS::STEP(ui::Progress *progress)
{
    for (int n = 0; n < kBatch; ++n) {
        if (d->pending.empty() && !d->atEnd)
            d->read();
        if (d->pending.empty())
            return false;
        // Taken out before pop_front, which destroys the element in the queue.
        const Contact c = std::move(d->pending.front());
        d->pending.pop_front();
        if (progress)
            progress->setText(rt::cutToWidth(c.text[F_ID_NO] + u' ' + c.text[F_NAME1], 40));
        d->countPerson(c);
        d->countPlaces(c);
        if (d->countFlags)
            d->countUserFlags(c);
    }
    // Reports the end together with the last contacts when it is known by then. If the last read
    // was a full one, the next call finds nothing and returns false.
    return !(d->pending.empty() && d->atEnd);
}

std::int16_t CCONTACTANALYSIS::FINISH(bool cancelled)
{
    // Done for a cancelled run too, so that partial counts also come out in order.
    d->sortQueues();
    // A cancelled run keeps its counts; its percentages stay 0.
    if (!cancelled && AR.CONTACTS != 0)
        d->percentages();
    return cancelled ? 1 : 0;
}

std::int16_t CCONTACTANALYSIS::RUN(ui::WindowContext &context)
{
    ui::ProcessWindow window(context, QStringLiteral("CCONTACTANALYSIS"), QStringLiteral("Analyzing...."));
    window.setCancelQuestion(QStringLiteral("Abort process?"));
    START();
    window.setSlices([this](ui::Progress &progress) { return STEP(&progress); });
    const bool completed = window.run() == ui::RequestCompleted;
    if (completed)
        window.progress().setText(QStringLiteral("Process summary..."));
    // A window that ended in any way but completion counts as cancelled, and its result is 1.
    return FINISH(!completed);
}
