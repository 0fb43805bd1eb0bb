/*
 * Runs long jobs over whole tables in small pieces: purging the user log and the activities,
 * exporting products to a spreadsheet, filling ids with leading zeros and handing a sales area to
 * another user. A caller repeats step() until it returns false; flags and read positions in each
 * job's Private carry the work from one step to the next. The jobs that change tables open a
 * BatchUnit, change one batch and commit it within the step, and their counts grow only by what
 * was committed. The product export changes no table; it needs start() before the first step() and
 * finish() once the rows are in.
 */
#include "desk/batchtools.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/userlog.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/process.h"

#include <QElapsedTimer>
#include <QHash>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <deque>

namespace desk
{

namespace
{

// A unit ends after this many records or this much time, whichever comes first: short enough that
// other windows and programs never wait long for the tables, long enough that committing is not
// the work.
constexpr int kBatchRecords = 5000;
// Looked at between two records, so a single slow record can run past it. The user log purge and
// the id walk work in slices and go by their record counts alone.
constexpr int kBatchMs = 250;
// The id walk goes in name order, so every slice touches pages all over the table and its keys and
// each commit writes them out again: fewer, larger slices keep that from being the work (a slice
// still takes about a second at most).
constexpr int kIdSliceRecords = 20000;

// Tells the normal end of a walk from a read error: the walks end quietly on the first and set a
// failure text on the second.
bool atEnd(const store::Error &e)
{
    return e.code == store::RecordNotAvailable;
}

QString openFailure(const abc::FileManager &file, const store::Error &e)
{
    return QStringLiteral("Unable to open ") + file.fileName() + QStringLiteral("|Error: ") + e.text();
}

QString progressLine(const QString &text, int width)
{
    return text.left(width);
}

// Clipped texts equal as a key without regard to case would find them.
bool sameNoCase(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// An invalid date gives kNoDate instead of being taken apart into year, month and day.
rt::Date yearEarlier(rt::Date date)
{
    if (!rt::isValidDate(date))
        return rt::kNoDate;
    return rt::makeDate(rt::yearOf(date) - 1, rt::monthOf(date), rt::dayOf(date));
}

// Quotes a field when asked to or when it holds a comma, a quote or a line break, any of which
// would otherwise split the field or the record. Quotes inside are doubled: 5" disk becomes "5""
// disk".
QString csvField(const QString &text, bool quoted)
{
    const bool needs
        = quoted || text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!needs)
        return text;
    QString out = text;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// Formats whatever record is in the file's buffer, so the caller has to load the row first. Date
// and time are quoted only if their text needs it; user, function and memo are quoted even when
// empty, and line breaks in a memo stay inside the quotes.
QString userLogLine(const abc::FileManager &file, const QString &datePicture)
{
    // rec() is not callable on a const file manager; the cast serves reading only, and the record
    // is bound as const.
    const auto &log = const_cast<abc::FileManager &>(file).rec<kmdata::USERLOG_Record>();
    return csvField(rt::FORMAT(log.AUDDATE, datePicture).trimmed(), false) + u','
        + csvField(rt::FORMAT(log.AUDTIME, QStringLiteral("@t4")).trimmed(), false) + u','
        + csvField(rt::clip(log.USERID.str()), true) + u',' + csvField(rt::clip(log.FUNCDESC.str()), true) + u','
        + csvField(rt::clip(log.MEMO1.str()), true);
}

BatchUnit::BatchUnit(abc::Context &db)
    : m_db(db)
{
}

BatchUnit::~BatchUnit() = default;

// Opens the transaction unless one is open already, so calling it twice is harmless. When opening
// fails the object is dropped again, which keeps open() false and lets a later begin() try afresh.
bool BatchUnit::begin(QString &error)
{
    if (m_unit)
        return true;
    m_unit = std::make_unique<store::Transaction>(m_db.session());
    if (!m_unit->ok()) {
        error = m_unit->error().text();
        m_unit.reset();
        return false;
    }
    return true;
}

// With no unit open there is nothing to do and that counts as success. The unit is released
// whether or not the commit worked, so after a failure the next begin() starts a new transaction.
bool BatchUnit::commit(QString &error)
{
    if (!m_unit)
        return true;
    const store::Error e = m_unit->commit();
    m_unit.reset();
    if (e) {
        error = e.text();
        return false;
    }
    return true;
}

bool BatchUnit::open() const
{
    return bool(m_unit);
}

// --- User log -----------------------------------------------------------------------------------

struct UserLogPurge::Private {
    Private(abc::Context &db)
        : file(kmdata::Access_USERLOG(db))
        , unit(db)
    {
    }
    abc::FileManager &file;
    BatchUnit unit;
    rt::Date from = 0;
    rt::Date to = 0;
    // Null when no export is wanted. The purge neither opens nor deletes the device, so the caller
    // must keep it alive for as long as step() is called.
    QIODevice *out = nullptr;
    QString picture;
    bool started = false;
    // No further slice will be read. Rows in rest may still be waiting, so this flag alone does
    // not mean that the purge is over.
    bool ended = false;
    std::unique_ptr<abc::SliceReader> reader;
    std::vector<store::SliceRow> rest; // what a slice left after a line that failed
};

UserLogPurge::UserLogPurge(abc::Context &db, rt::Date from, rt::Date to, QIODevice *exportFile, QString datePicture)
    : d(std::make_unique<Private>(db))
{
    d->from = from;
    d->to = to;
    d->out = exportFile;
    d->picture = std::move(datePicture);
}

UserLogPurge::~UserLogPurge() = default;

// One call handles one slice: read it, cut it at the last date, leave out held records, write the
// export lines, delete the records and commit. It returns true while there is more to do.
bool UserLogPurge::step(ui::Progress &progress)
{
    // Both conditions matter: the slice that reached the last date may have left rows behind after
    // a failed export line, and those still have to be worked off.
    if (d->ended && d->rest.empty())
        return false;
    abc::FileManager &file = d->file;
    auto &log = file.rec<kmdata::USERLOG_Record>();
    if (!d->started) {
        d->started = true;
        if (const store::Error e = GV_CHKOPEN.OPENFILE(file)) {
            m_failure = openFailure(file, e);
            d->ended = true;
            return false;
        }
        // The cleared buffer with the first date and time 0 is the starting point for the reader,
        // so no leftover time from an earlier record cuts into the first day.
        file.clearBuffer();
        log.AUDDATE = d->from;
        log.AUDTIME = 0;
        // What the progress line and the export need, and no more.
        std::vector<int> columns;
        for (const char *field : { "AUDDATE", "AUDTIME", "USERID", "FUNCDESC", "MEMO1" })
            columns.push_back(file.columnOf(field));
        d->reader = std::make_unique<abc::SliceReader>(file, file.info().keyIndex("DATE_KEY"), std::move(columns));
        d->reader->from();
    }
    if (progress.isCancelled()) {
        d->ended = true;
        return false;
    }
    // Null when there is no export or when the device is not a file. Only a file can be cut back,
    // so takeLinesBack does nothing in those cases.
    auto *device = qobject_cast<QFileDevice *>(d->out);
    // What the export held before this slice: a slice whose deletes are rolled back takes its
    // lines back with it, so the file never lists a record that is still there.
    const qint64 batchStart = d->out ? d->out->pos() : 0;
    const auto takeLinesBack = [&] {
        if (device) {
            device->resize(batchStart);
            device->seek(batchStart);
        }
    };
    std::vector<store::SliceRow> slice;
    // Rows left over from a failed line come before a new slice; reading on first would put later
    // records ahead of them.
    if (!d->rest.empty()) {
        slice = std::move(d->rest);
        d->rest.clear();
    } else if (const store::Error e = d->reader->next(kBatchRecords, slice)) {
        m_failure = QStringLiteral("Unable to read ") + file.fileName() + QStringLiteral("|Error: ") + e.text();
        d->ended = true;
        return false;
    }
    // The values of a slice row are indexed by the table's own column number, not by the position
    // in the list of columns asked for.
    const int dateColumn = file.columnOf("AUDDATE");
    const auto past = std::find_if(slice.begin(), slice.end(),
        [&](const store::SliceRow &r) { return store::asInt(r.values[std::size_t(dateColumn)]) > d->to; });
    // The rows come in date order, so everything from the first row past the last date can go and
    // no later slice is needed. An empty slice means that the table has run out.
    if (past != slice.end() || slice.empty()) {
        slice.erase(past, slice.end());
        d->ended = true;
    }
    if (slice.empty())
        return false;
    std::vector<store::RowId> ids;
    ids.reserve(slice.size());
    for (const store::SliceRow &r : slice)
        ids.push_back(r.rowid);
    // A record another user holds is passed over, and so is its line.
    std::vector<store::RowId> held;
    if (const store::Error e = file.heldInSlice(ids, held)) {
        m_failure = QStringLiteral("Unable to purge the user log.|Error: ") + e.text();
        d->ended = true;
        return false;
    }
    if (!held.empty())
        std::erase_if(slice, [&held](const store::SliceRow &r) {
            return std::find(held.begin(), held.end(), r.rowid) != held.end();
        });
    // All rows of this slice were held by others. That is no reason to stop unless the last date
    // or the end of the table was reached as well.
    if (slice.empty())
        return !d->ended;
    // Loads the last row into the file's buffer, which is what log refers to, so the progress line
    // shows how far this slice reaches.
    file.info().fromRow(slice.back().values, file.buffer());
    progress.setText(progressLine(
        QStringLiteral("Purging ") + rt::FORMAT(log.AUDDATE, d->picture).trimmed() + u' ' + rt::clip(log.FUNCDESC.str()),
        50));
    // The slice's lines go first: its records go only once their lines are safe.
    std::size_t safe = slice.size();
    QString writeError;
    if (d->out) {
        for (std::size_t i = 0; i < slice.size(); ++i) {
            const qint64 linePos = d->out->pos();
            file.info().fromRow(slice[i].values, file.buffer());
            const QByteArray line = (userLogLine(file, d->picture) + QStringLiteral("\r\n")).toUtf8();
            // A short write can leave part of a line behind. Cutting the file back to where the
            // line began keeps only whole lines, those of the records before it.
            if (d->out->write(line) != line.size()) {
                writeError = d->out->errorString();
                if (device) {
                    device->resize(linePos);
                    device->seek(linePos);
                }
                safe = i;
                break;
            }
        }
        // Lines that write() accepted may still sit in the device's buffer, so an error can first
        // show up here. The deletes wait for this call for that reason.
        if (device && !device->flush()) {
            // Nothing of the slice is known to be on the disk: all of it stays.
            if (writeError.isEmpty())
                writeError = device->errorString();
            takeLinesBack();
            safe = 0;
        }
    }
    // Only records whose lines are written may be deleted. With five rows and a failure at index
    // 2, safe is 2: rows 0 and 1 are deleted, row 2 stays, and rows 3 and 4 go into rest if the
    // user goes on.
    ids.clear();
    for (std::size_t i = 0; i < safe; ++i)
        ids.push_back(slice[i].rowid);
    if (!d->unit.begin(m_failure)) {
        m_failure = QStringLiteral("Unable to purge the user log.|Error: ") + m_failure;
        takeLinesBack();
        d->ended = true;
        return false;
    }
    std::int64_t deleted = 0;
    const store::Error removed = file.removeSlice(ids, &deleted);
    QString commitError;
    if (!d->unit.commit(commitError) || removed) {
        m_failure = QStringLiteral("Unable to purge the user log.|Error: ") + (removed ? removed.text() : commitError);
        takeLinesBack();
        d->ended = true;
        return false;
    }
    // Counted after the commit, so the total never includes deletes that did not take effect.
    m_deleted += deleted;
    progress.advance(qint64(safe));
    // The question comes after the commit, so no transaction is open while the user thinks about
    // it. With no askContinue set, the answer counts as no.
    if (!writeError.isEmpty()) {
        if (!askContinue || !askContinue(QStringLiteral("Unable to add to csv file.|") + writeError)) {
            d->ended = true;
            return false;
        }
        // Yes: the record whose line failed stays, and the purge goes on with the next one.
        if (safe + 1 < slice.size())
            d->rest.assign(std::make_move_iterator(slice.begin() + std::ptrdiff_t(safe + 1)),
                std::make_move_iterator(slice.end()));
    }
    // After the last slice the purge still goes on while rows are left in rest.
    return !d->ended || !d->rest.empty();
}

// --- Activities ---------------------------------------------------------------------------------

struct ActivityPurge::Private {
    Private(abc::Context &db)
        : file(kmdata::Access_KM_ACT(db))
        , unit(db)
    {
    }
    abc::FileManager &file;
    BatchUnit unit;
    rt::Date from = 0;
    rt::Date to = 0;
    bool byType = false;
    QString type;
    QString picture;
    bool started = false;
    bool ended = false;
};

ActivityPurge::ActivityPurge(
    abc::Context &db, rt::Date from, rt::Date to, bool byType, const QString &type, QString datePicture)
    : d(std::make_unique<Private>(db))
{
    d->from = from;
    d->to = to;
    d->byType = byType;
    // Clipped and put in upper case once here; step() does the same to each record's type, so the
    // comparison ignores case and trailing blanks.
    d->type = rt::clip(type).toUpper();
    d->picture = std::move(datePicture);
}

ActivityPurge::~ActivityPurge() = default;

// Walks the activities by date from the first day on and deletes inside one transaction per call.
// Kept records count towards the batch limit too, so a long run of them cannot stretch a step.
bool ActivityPurge::step(ui::Progress &progress)
{
    if (d->ended)
        return false;
    abc::FileManager &file = d->file;
    auto &act = file.rec<kmdata::KM_ACT_Record>();
    if (!d->started) {
        d->started = true;
        if (const store::Error e = GV_CHKOPEN.OPENFILE(file)) {
            m_failure = openFailure(file, e);
            d->ended = true;
            return false;
        }
        // Starting at time 0 of the first date brings in that whole day. The position stays in the
        // file manager, so later steps simply go on with next().
        file.clearBuffer();
        act.ACTIVITY_DATE = d->from;
        act.ACTIVITY_TIME = 0;
        file.setFrom(file.info().keyIndex("DK_DATE"));
    }
    if (!d->unit.begin(m_failure)) {
        m_failure = QStringLiteral("Unable to purge the activities.|Error: ") + m_failure;
        d->ended = true;
        return false;
    }
    std::int64_t pending = 0;
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < kBatchRecords && clock.elapsed() < kBatchMs; ++n) {
        // Cancelling leaves the loop but not the method: the commit below still runs, so records
        // deleted earlier in this step stay deleted and are counted.
        if (progress.isCancelled()) {
            d->ended = true;
            break;
        }
        const store::Error e = file.next();
        if (e) {
            // A read error ends the walk with a failure text, yet the deletes made before it are
            // still committed below.
            if (!atEnd(e))
                m_failure = QStringLiteral("Unable to read ") + file.fileName() + QStringLiteral("|Error: ") + e.text();
            d->ended = true;
            break;
        }
        // Records come in date order, so the first one past the last date ends the walk.
        if (act.ACTIVITY_DATE > d->to) {
            d->ended = true;
            break;
        }
        progress.advance();
        // To-do tasks are kept: they have a list of their own.
        if (act.SRC_MODULE == "TDO")
            continue;
        const QString shown = rt::FORMAT(act.ACTIVITY_DATE, d->picture).trimmed() + u' ' + rt::clip(act.SUBJECT1.str());
        if (d->byType && rt::clip(act.ACTIVITY_TYPE.str()).toUpper() != d->type) {
            progress.setText(progressLine(QStringLiteral("Read ") + shown, 50));
            continue;
        }
        progress.setText(progressLine(QStringLiteral("Purging ") + shown, 50));
        // A record that cannot be removed is passed over without a question and is not counted.
        if (file.remove().ok())
            ++pending;
    }
    QString commitError;
    if (!d->unit.commit(commitError)) {
        m_failure = QStringLiteral("Unable to purge the activities.|Error: ") + commitError;
        d->ended = true;
        return false;
    }
    m_deleted += pending;
    return !d->ended;
}

// --- Product export -----------------------------------------------------------------------------

bool productChosen(const ProductExportChoice &choice, const QString &system2, const QString &type)
{
    const QString flag = rt::clip(system2);
    if ((choice.status == u"P" && flag != u"N") || (choice.status == u"I" && flag != u"Y")
        || (choice.status == u"C" && flag != u"C"))
        return false;
    const QString t = rt::clip(type);
    if ((t == u"N" && !choice.normal) || (t == u"S" && !choice.service) || (t == u"T" && !choice.text)
        || (t == u"O" && !choice.other))
        return false;
    return true;
}

namespace
{

// The order is that of the cells array in step(): fourteen headers for fourteen cells, columns A
// to N. A column added to one needs its place in the other and in the range finish() selects.
const char *const kProductHeaders[] = { "ProductCode", "Description", "ProductGroup", "SellingPrice1", "SellingPrice2",
    "SellingPrice3", "SellingPrice4", "SellingPrice5", "Unit", "LastPurchasedPrice", "AverageCost", "Vendor",
    "MinOrder", "MinStockLevel" };

// A text cell stays a text whatever it holds ("00123", "=1+1", "-5"): the apostrophe says so and
// is not part of the cell.
QString textCell(const QString &value)
{
    // An empty text gets no apostrophe, so its cell stays empty; 00123 is passed on as '00123.
    const QString v = rt::clip(value);
    return v.isEmpty() ? v : u'\'' + v;
}

// The last row a sheet reference of the spreadsheet object can name.
constexpr int kLastRow = 32767;

} // namespace

struct ProductExport::Private {
    Private(abc::Context &db, CVQXEXCEL &x)
        : products(kmdata::Access_PRODUCT(db))
        , accounts(kmdata::Access_COMPANY(db))
        , excel(x)
    {
    }
    abc::FileManager &products;
    abc::FileManager &accounts;
    // Held by reference, so the spreadsheet object must outlive the export.
    CVQXEXCEL &excel;
    ProductExportChoice choice;
    bool ended = false;
};

ProductExport::ProductExport(abc::Context &db, CVQXEXCEL &excel, const ProductExportChoice &choice)
    : d(std::make_unique<Private>(db, excel))
{
    d->choice = choice;
}

ProductExport::~ProductExport() = default;

// Opens both tables before the spreadsheet is touched, so a table that cannot be opened leaves no
// half-made document. It then writes the header row and places the product walk at the first group
// or product chosen.
bool ProductExport::start()
{
    for (abc::FileManager *f : { &d->accounts, &d->products })
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
            m_failure = openFailure(*f, e);
            d->ended = true;
            return false;
        }
    CVQXEXCEL &x = d->excel;
    x.INIT();
    x.SHOWEXCEL(1);
    x.CREATEDOCUMENT();
    x.CALCULATION(-4135);
    short column = 1;
    for (const char *header : kProductHeaders)
        x.ASSIGNCELLVALUE(1, 1, column++, QString::fromLatin1(header));
    // The header takes row 1. m_rows is the number of the last row in use, so the first product
    // goes to row 2.
    m_rows = 1;

    abc::FileManager &file = d->products;
    auto &pro = file.rec<kmdata::PRODUCT_Record>();
    file.clearBuffer();
    if (d->choice.byGroup) {
        // The blank product code under the first group makes the walk start with that group's
        // first product.
        pro.GROUP = d->choice.firstGroup;
        pro.PROD_CODE = QString();
        file.setFrom(file.info().keyIndex("GROUP_KEY"));
    } else {
        pro.PROD_CODE = d->choice.firstProduct;
        file.setFrom(file.info().keyIndex("PROD_CODE_KEY"));
    }
    return true;
}

// Writes products until the batch limit is reached and returns true to be called again; the place
// in the walk and the row number carry over. Rows already written stay in the sheet when the
// export is cancelled or fails.
bool ProductExport::step(ui::Progress &progress)
{
    if (d->ended)
        return false;
    abc::FileManager &file = d->products;
    auto &pro = file.rec<kmdata::PRODUCT_Record>();
    auto &com = d->accounts.rec<kmdata::COMPANY_Record>();
    CVQXEXCEL &x = d->excel;
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < kBatchRecords && clock.elapsed() < kBatchMs; ++n) {
        if (progress.isCancelled()) {
            d->ended = true;
            return false;
        }
        const store::Error e = file.next();
        if (e) {
            if (!atEnd(e))
                m_failure = QStringLiteral("Unable to read ") + file.fileName() + QStringLiteral("|Error: ") + e.text();
            d->ended = true;
            return false;
        }
        // The ends compare as the case-insensitive keys order them.
        const bool past = d->choice.byGroup
            ? rt::clip(pro.GROUP.str()).compare(rt::clip(d->choice.lastGroup), Qt::CaseInsensitive) > 0
            : rt::clip(pro.PROD_CODE.str()).compare(rt::clip(d->choice.lastProduct), Qt::CaseInsensitive) > 0;
        // With B as the last group, b still belongs to the range, while B1 and C lie past it. In
        // key order nothing after that can belong to the range again.
        if (past) {
            d->ended = true;
            return false;
        }
        progress.setText(QStringLiteral("Export ") + pro.PROD_CODE.str() + u' ' + pro.GROUP.str());
        // Products that the filters leave out count as progress as well, since they were read.
        progress.advance();
        if (!productChosen(d->choice, pro.SYSTEM2.str(), pro.TYPE.str()))
            continue;
        // Checked only for a product that would really be written, so a full sheet is no failure
        // if nothing chosen follows.
        if (m_rows >= kLastRow) {
            m_failure = QStringLiteral("The worksheet is full: the export stopped before product ")
                + rt::clip(pro.PROD_CODE.str()) + u'.';
            d->ended = true;
            return false;
        }
        QString vendor;
        if (!pro.VEND_CODE.isBlank()) {
            // Clearing the buffer first keeps values of the previous vendor out of the lookup.
            // With a blank code or no matching account the vendor cell stays empty.
            d->accounts.clearBuffer();
            com.ACC_CODE = pro.VEND_CODE.str();
            if (d->accounts.fetch("ACC_CODE_KEY").ok())
                vendor = com.COMPANYNAME.str();
        }
        // The check above keeps m_rows at 32767 or less after this increment, which is the largest
        // value a 16-bit short can hold.
        const short row = short(++m_rows);
        const QString cells[] = { textCell(pro.PROD_CODE.str()), textCell(pro.DESC.str()), textCell(pro.GROUP.str()),
            pro.PRICE[0].value().toString(), pro.PRICE[1].value().toString(), pro.PRICE[2].value().toString(),
            pro.PRICE[3].value().toString(), pro.PRICE[4].value().toString(), textCell(pro.UNIT.str()),
            pro.COST_LAST.value().toString(), pro.COST_AVE.value().toString(), textCell(vendor),
            pro.MIN_ORDER.value().toString(), pro.MIN_STOCK.value().toString() };
        short column = 1;
        for (const QString &cell : cells)
            x.ASSIGNCELLVALUE(1, row, column++, cell);
    }
    return true;
}

// Belongs after the last row: it replaces the calculation setting made in start(), and the columns
// have to be filled before they can be fitted to their contents. COLUMNSELECT goes first because
// AUTOFITCOLUMN is given no range of its own.
void ProductExport::finish(CVQXEXCEL &x)
{
    x.CALCULATION(-4105);
    x.COLUMNSELECT(1, QStringLiteral("A:N"));
    x.AUTOFITCOLUMN();
    x.MINIMIZE();
}

// --- Leading zeros ------------------------------------------------------------------------------

QString zeroFilledId(const QString &old, int target)
{
    const QString id = rt::clip(old);
    if (id.size() >= target)
        return id;
    const QString filled = QStringLiteral("0000000000").left(target - int(id.size())) + id;
    // The cut matters only for a target above 10, which IdZeroFill::step() refuses; up to 10 the
    // padded id is exactly as long as the target.
    return filled.left(10);
}

namespace
{

// The walked table's name key, id and link type.
struct IdWalk {
    abc::FileManager &rows;
    const char *nameKey;
    std::int16_t linkType;
};

// Picks the table to walk for both the id filling and the sales-area job; the latter has no use
// for the link type.
IdWalk idWalk(abc::Context &db, IdTable table)
{
    if (table == IdTable::Company)
        return { kmdata::Access_KM_COMPANY(db), "DK_COMPANY_NAME", 2 };
    return { kmdata::Access_KM_CONTACT(db), "DK_NAME1", 1 };
}

} // namespace

struct IdZeroFill::Private {
    Private(abc::Context &db, IdTable t)
        : walk(idWalk(db, t))
        , links(kmdata::Access_KM_LKCOM(db))
        , accounts(kmdata::Access_COMPANY(db))
        , unit(db)
        , table(t)
    {
    }
    IdWalk walk;
    abc::FileManager &links;
    abc::FileManager &accounts;
    BatchUnit unit;
    IdTable table;
    int target = 5;
    bool started = false;
    bool ended = false;
    std::unique_ptr<abc::SliceReader> reader;
    int idColumn = -1;
    int nameColumn = -1;
    // Records of a slice that one statement could not write (held by another user, or a new id
    // that a key already has): they go one at a time, each failure with its question.
    std::deque<store::RowId> oneByOne;

    QString name()
    {
        return table == IdTable::Company ? walk.rows.rec<kmdata::KM_COMPANY_Record>().COMPANY_NAME.str()
                                         : walk.rows.rec<kmdata::KM_CONTACT_Record>().NAME1.str();
    }
    QString id()
    {
        return table == IdTable::Company ? walk.rows.rec<kmdata::KM_COMPANY_Record>().ACC_CODE.str()
                                         : walk.rows.rec<kmdata::KM_CONTACT_Record>().ID_NO.str();
    }
    void setId(const QString &id)
    {
        if (table == IdTable::Company)
            walk.rows.rec<kmdata::KM_COMPANY_Record>().ACC_CODE = id;
        else
            walk.rows.rec<kmdata::KM_CONTACT_Record>().ID_NO = id;
    }

    // The link of the old id follows, and the account it links keeps the new id; either may be
    // missing.
    void carry(const QString &oldId, const QString &newId)
    {
        // A single pair goes the same way as a whole slice, so both follow the same rules.
        carryAll({ { oldId, newId } });
    }

    // The same for every (old id, new id) of a slice, in walk order, by a statement per table: a
    // link or an account that cannot be written is passed over, as a single write would be.
    void carryAll(const std::vector<std::pair<QString, QString>> &ids)
    {
        const int linkId = links.columnOf("ID");
        const int linkAccount = links.columnOf("ACC_CODE");
        // Keys compare without case: the first record of the walk with an old id decides its new id.
        QHash<QString, QString> newOf;
        std::vector<store::Value> olds;
        // For ids ab1 and AB1 with target 5, only the first counts: links found under either
        // spelling get 00ab1. A second entry would make the result depend on which came last.
        for (const auto &[oldId, newId] : ids) {
            const QString folded = oldId.toCaseFolded();
            if (newOf.contains(folded))
                continue;
            newOf.insert(folded, newId);
            olds.push_back(oldId);
        }
        std::vector<store::SliceRow> found;
        // Matching on the link type as well as the id keeps the two tables apart: a company and a
        // contact may share an id, and only the link of the walked table may follow.
        if (links.table()->matchingIn(links.info().keyIndex("PK_ID"), linkId, olds, links.columnOf("TYPE1"),
                std::int64_t(walk.linkType), { linkId, linkAccount }, found))
            return;
        std::vector<store::SliceRow> linkChanges;
        for (const store::SliceRow &r : found)
            linkChanges.push_back(
                { r.rowid, { newOf.value(rt::clip(store::asText(r.values[std::size_t(linkId)])).toCaseFolded()) } });
        // Only links that were really written come back, so an account never receives a new id
        // from a link that still holds the old one.
        const auto carried = writeEach(links, linkId, linkChanges);
        QHash<QString, QString> accountOf;
        std::vector<store::Value> codes;
        for (const store::SliceRow &r : found) {
            if (!carried.contains(r.rowid))
                continue;
            const QString code = rt::clip(store::asText(r.values[std::size_t(linkAccount)]));
            // Several links can name the same account. Its code is looked up once, and the new id
            // from the last of those links is the one it gets.
            if (!accountOf.contains(code.toCaseFolded()))
                codes.push_back(code);
            accountOf.insert(code.toCaseFolded(), store::asText(carried.value(r.rowid)));
        }
        const int accCode = accounts.columnOf("ACC_CODE");
        if (accounts.table()->matchingIn(
                accounts.info().keyIndex("ACC_CODE_KEY"), accCode, codes, -1, {}, { accCode }, found))
            return;
        std::vector<store::SliceRow> accountChanges;
        for (const store::SliceRow &r : found)
            accountChanges.push_back({ r.rowid,
                { accountOf.value(rt::clip(store::asText(r.values[std::size_t(accCode)])).toCaseFolded()) } });
        // The account's own code is left alone; the new id goes into SYSTEM8.
        writeEach(accounts, accounts.columnOf("SYSTEM8"), accountChanges);
    }

    // One column of these records by one statement; when that fails, one record at a time. The
    // records written, with their values.
    static QHash<store::RowId, store::Value> writeEach(
        abc::FileManager &file, int column, const std::vector<store::SliceRow> &changes)
    {
        QHash<store::RowId, store::Value> written;
        std::vector<store::RowId> held;
        // The statement can succeed and still leave out records that others hold. These come back
        // in held and must not be reported as written.
        if (file.updateSlice({ column }, changes, nullptr, &held).ok()) {
            for (const store::SliceRow &r : changes)
                if (std::find(held.begin(), held.end(), r.rowid) == held.end())
                    written.insert(r.rowid, r.values.front());
            return written;
        }
        for (const store::SliceRow &r : changes) {
            // Each record is read again before its column is set, so that update() writes the one
            // change on top of the record's present contents. One that is gone or cannot be
            // written is left out of the result.
            if (!file.get(r.rowid).ok())
                continue;
            file.setColumn(column, r.values.front());
            if (file.update().ok())
                written.insert(r.rowid, r.values.front());
        }
        return written;
    }
};

IdZeroFill::IdZeroFill(abc::Context &db, IdTable table, int target)
    : d(std::make_unique<Private>(db, table))
{
    d->target = target;
}

IdZeroFill::~IdZeroFill() = default;

// A step does one of two things: it works off the records queued in oneByOne, or it reads a new
// slice and tries to write it with one statement. If that is not possible the slice is queued and
// the next step takes it up.
bool IdZeroFill::step(ui::Progress &progress)
{
    if (d->ended)
        return false;
    abc::FileManager &rows = d->walk.rows;
    if (!d->started) {
        d->started = true;
        // Checked before any table is opened; zeroFilledId() has only ten zeros to give and cuts
        // its result at ten characters.
        if (d->target < 1 || d->target > 10) {
            d->ended = true;
            return false;
        }
        for (abc::FileManager *f : { &rows, &d->links, &d->accounts })
            if (const store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
                m_failure = openFailure(*f, e);
                d->ended = true;
                return false;
            }
        d->idColumn = rows.columnOf(d->table == IdTable::Company ? "ACC_CODE" : "ID_NO");
        d->nameColumn = rows.columnOf(d->table == IdTable::Company ? "COMPANY_NAME" : "NAME1");
        d->reader = std::make_unique<abc::SliceReader>(
            rows, rows.info().keyIndex(d->walk.nameKey), std::vector<int> { d->idColumn, d->nameColumn });
    }
    if (!d->unit.begin(m_failure)) {
        m_failure = QStringLiteral("Unable to update the id numbers.|Error: ") + m_failure;
        d->ended = true;
        return false;
    }
    std::int64_t pending = 0;
    QString commitError;
    // Ends the unit and only then adds pending to the total. Resetting pending keeps the same
    // records from being counted twice. After a failed commit the run is over.
    auto commit = [&] {
        if (!d->unit.commit(commitError)) {
            m_failure = QStringLiteral("Unable to update the id numbers.|Error: ") + commitError;
            d->ended = true;
            return false;
        }
        m_updated += pending;
        pending = 0;
        return true;
    };
    if (progress.isCancelled()) {
        d->ended = true;
        // Nothing has been changed in this step yet; the commit closes the unit opened above.
        commit();
        return false;
    }
    if (!d->oneByOne.empty()) {
        while (!d->oneByOne.empty()) {
            const store::RowId at = d->oneByOne.front();
            // Taken off the queue before the attempt, so a record that fails is not tried again
            // when the user chooses to go on.
            d->oneByOne.pop_front();
            if (!rows.get(at).ok())
                continue;
            // The record may have changed since the slice was read, so its id is taken and
            // measured afresh; one that is long enough by now is left alone.
            const QString oldId = rt::clip(d->id());
            if (oldId.size() >= d->target)
                continue;
            const QString newId = zeroFilledId(oldId, d->target);
            d->setId(newId);
            if (const store::Error put = rows.update()) {
                // The units written so far stay; the question waits without holding the tables.
                if (!commit())
                    return false;
                if (askAbort
                    && askAbort(
                        QStringLiteral("Error in updating id no.|") + put.text() + QStringLiteral("|Abort process?"))) {
                    d->ended = true;
                    return false;
                }
                // The user goes on: the rest of the queue waits for the next step, which opens a
                // new unit for it.
                return true;
            }
            ++pending;
            // Only after the record itself was written, so link and account do not move to an id
            // that the record never got.
            d->carry(oldId, newId);
        }
        return commit();
    }
    std::vector<store::SliceRow> slice;
    if (const store::Error e = d->reader->next(kIdSliceRecords, slice)) {
        m_failure = QStringLiteral("Unable to read ") + rows.fileName() + QStringLiteral("|Error: ") + e.text();
        d->ended = true;
        commit();
        return false;
    }
    if (slice.empty()) {
        d->ended = true;
        commit();
        return false;
    }
    progress.setText(progressLine(
        QStringLiteral("Process ") + store::asText(slice.back().values[std::size_t(d->nameColumn)]), 40));
    progress.advance(qint64(slice.size()));
    std::vector<store::SliceRow> changes;
    std::vector<std::pair<QString, QString>> ids;
    for (const store::SliceRow &r : slice) {
        // Ids are measured without trailing blanks. With target 5, 1234 is due for a change, while
        // 12345 and anything longer is skipped.
        const QString oldId = rt::clip(store::asText(r.values[std::size_t(d->idColumn)]));
        if (oldId.size() >= d->target)
            continue;
        const QString newId = zeroFilledId(oldId, d->target);
        changes.push_back({ r.rowid, { newId } });
        ids.emplace_back(oldId, newId);
    }
    std::vector<store::RowId> changed;
    for (const store::SliceRow &r : changes)
        changed.push_back(r.rowid);
    std::vector<store::RowId> held;
    std::int64_t written = 0;
    const store::Error readHolds = rows.heldInSlice(changed, held);
    // The conditions are tried in order: if holds cannot be read or any record is held, the joint
    // update is not attempted at all.
    if (readHolds || !held.empty() || rows.updateSlice({ d->idColumn }, changes, &written)) {
        // Something of the slice cannot be written by one statement: each record then gets its
        // own write, and a failing one its question.
        d->oneByOne.assign(changed.begin(), changed.end());
        // Nothing is pending here; this closes the unit so that none stays open between two steps.
        return commit();
    }
    pending += written;
    // Runs before the commit, so the ids and the links and accounts that follow them belong to the
    // same transaction.
    d->carryAll(ids);
    return commit();
}

// --- Sales-area reassignment --------------------------------------------------------------------

struct SalesAreaReassign::Private {
    Private(abc::Context &db, IdTable t)
        : walk(idWalk(db, t))
        , unit(db)
        , table(t)
    {
    }
    IdWalk walk;
    BatchUnit unit;
    IdTable table;
    QString area, fromUser, toUser;
    bool started = false;
    bool ended = false;
};

SalesAreaReassign::SalesAreaReassign(
    abc::Context &db, IdTable table, const QString &area, const QString &fromUser, const QString &toUser)
    : d(std::make_unique<Private>(db, table))
{
    // Clipped once here, because the comparisons in step() clip the record's side and would not
    // match a value with trailing blanks.
    d->area = rt::clip(area);
    d->fromUser = rt::clip(fromUser);
    d->toUser = rt::clip(toUser);
}

SalesAreaReassign::~SalesAreaReassign() = default;

// Walks the whole table in name order, since neither the area nor the user narrows the key used.
// It writes the new user to records that match both, in one transaction per call.
bool SalesAreaReassign::step(ui::Progress &progress)
{
    if (d->ended)
        return false;
    abc::FileManager &rows = d->walk.rows;
    if (!d->started) {
        d->started = true;
        if (const store::Error e = GV_CHKOPEN.OPENFILE(rows)) {
            m_failure = openFailure(rows, e);
            d->ended = true;
            return false;
        }
        // No starting value is set, unlike in the purges: the walk covers the table from its first
        // name.
        rows.set(rows.info().keyIndex(d->walk.nameKey));
    }
    if (!d->unit.begin(m_failure)) {
        m_failure = QStringLiteral("Unable to reassign the sales area.|Error: ") + m_failure;
        d->ended = true;
        return false;
    }
    std::int64_t pending = 0;
    QElapsedTimer clock;
    clock.start();
    const bool company = d->table == IdTable::Company;
    for (int n = 0; n < kBatchRecords && clock.elapsed() < kBatchMs; ++n) {
        if (progress.isCancelled()) {
            // Leaves only the loop, so changes made before the cancel are committed and counted
            // below.
            d->ended = true;
            break;
        }
        const store::Error e = rows.next();
        if (e) {
            if (!atEnd(e))
                m_failure = QStringLiteral("Unable to read ") + rows.fileName() + QStringLiteral("|Error: ") + e.text();
            d->ended = true;
            break;
        }
        progress.advance();
        // Areas compare as their key does (without regard to case), user ids exactly.
        if (company) {
            auto &kmb = rows.rec<kmdata::KM_COMPANY_Record>();
            progress.setText(progressLine(QStringLiteral("Process ") + kmb.COMPANY_NAME.str(), 40));
            // Both must match: a record of the area that belongs to someone else keeps its user,
            // and so does a record of the old user in another area.
            if (!sameNoCase(kmb.AREA.str(), d->area) || rt::clip(kmb.SALES_PERSON.str()) != d->fromUser)
                continue;
            kmb.SALES_PERSON = d->toUser;
        } else {
            auto &kmc = rows.rec<kmdata::KM_CONTACT_Record>();
            progress.setText(progressLine(QStringLiteral("Process ") + kmc.NAME1.str(), 40));
            if (!sameNoCase(kmc.SYSTEM3.str(), d->area) || rt::clip(kmc.ASSIGN_TO.str()) != d->fromUser)
                continue;
            kmc.ASSIGN_TO = d->toUser;
        }
        // A record that cannot be written keeps its old user and is not counted; the walk goes on
        // without a question.
        if (rows.update().ok())
            ++pending;
    }
    QString commitError;
    if (!d->unit.commit(commitError)) {
        m_failure = QStringLiteral("Unable to reassign the sales area.|Error: ") + commitError;
        d->ended = true;
        return false;
    }
    // Added only after the commit succeeded; on failure the method has already returned with the
    // earlier total.
    m_updated += pending;
    return !d->ended;
}

} // namespace desk
