#include "trade/objects/ledgersteps.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardocument.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "platform/store/columnstep.h"
#include "platform/store/session.h"
#include "platform/store/unitguard.h"
#include "sys/autono.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace kmtrade
{

namespace
{

const QString kSeries = QStringLiteral("999");
constexpr int kPictureWidth = 30;

int fieldColumn(abc::FileManager &file, const char *field)
{
    const abc::TableInfo &info = file.info().base();
    return info.fields[info.fieldIndex(field)].firstColumn;
}

QString clippedText(abc::FileManager &file, int column)
{
    return rt::clip(store::asText(file.column(column)));
}

LedgerResult failedStep(const QString &head, const store::Error &e)
{
    return { e.code ? e.code : 1, fileErrorMessage(head, e), e };
}

// The buffer's values, to put back after a unit ends.
store::Row snapshot(abc::FileManager &file)
{
    store::Row row;
    for (int c = 0; c < file.info().store.columnCount; ++c)
        row.push_back(file.column(c));
    return row;
}

void restore(abc::FileManager &file, const store::Row &row)
{
    for (int c = 0; c < int(row.size()); ++c)
        file.setColumn(c, row[std::size_t(c)]);
}

// The rows of one line in a LineRows table, by position.
std::vector<store::RowId> rowsOfLine(const LineRows &rows, int key, const store::Value &serial, std::int16_t num)
{
    abc::FileManager &file = *rows.file;
    const int serialColumn = keyColumn(file, key, 0);
    const int numColumn = keyColumn(file, key, 1);
    std::vector<store::RowId> out;
    file.clearBuffer();
    file.setColumn(serialColumn, serial);
    file.setColumn(numColumn, std::int64_t(num));
    file.setFrom(key, 2);
    while (file.next().ok() && sameDocumentSerial(file.column(serialColumn), serial)
        && store::asInt(file.column(numColumn)) == num)
        if (!rows.only || rows.only(file))
            out.push_back(file.position());
    return out;
}

// The lowest line number a table uses for the serial, or `below` when lower.
std::int64_t lowestLine(const LineRows &rows, const store::Value &serial, std::int64_t below)
{
    abc::FileManager &file = *rows.file;
    const int key = file.info().keyIndex(rows.key);
    const int serialColumn = keyColumn(file, key, 0);
    const int numColumn = keyColumn(file, key, 1);
    file.clearBuffer();
    file.setColumn(serialColumn, serial);
    file.setFrom(key, 1);
    std::int64_t lowest = below;
    while (file.next().ok() && sameDocumentSerial(file.column(serialColumn), serial))
        lowest = std::min(lowest, store::asInt(file.column(numColumn)));
    return lowest;
}

store::Error renumber(const LineRows &rows, const store::Value &serial, std::int16_t from, std::int16_t to, bool required)
{
    abc::FileManager &file = *rows.file;
    const int key = file.info().keyIndex(rows.key);
    const std::vector<store::RowId> ids = rowsOfLine(rows, key, serial, from);
    if (ids.empty() && required)
        return store::Error::of(store::RecordNotAvailable, file.fileName());
    const int numColumn = keyColumn(file, key, 1);
    for (store::RowId id : ids) {
        if (store::Error e = file.get(id))
            return e;
        file.setColumn(numColumn, std::int64_t(to));
        if (store::Error e = file.update())
            return e;
    }
    return store::Error();
}

} // namespace

bool sameDocumentSerial(const store::Value &held, const store::Value &serial)
{
    if (std::holds_alternative<QString>(serial))
        return rt::clip(store::asText(held)).compare(rt::clip(store::asText(serial)), Qt::CaseInsensitive) == 0;
    return store::asInt(held) == store::asInt(serial);
}

int keyColumn(abc::FileManager &file, int key, int component)
{
    return file.info().store.keys[std::size_t(key)].parts[std::size_t(component)].column;
}

std::int16_t numberAfterLastLine(abc::FileManager &lines, const char *key, const store::Value &serial)
{
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return 1;
    const int index = lines.info().keyIndex(key);
    const int serialColumn = keyColumn(lines, index, 0);
    const int numberColumn = keyColumn(lines, index, 1);
    lines.clearBuffer();
    lines.setColumn(serialColumn, serial);
    lines.setColumn(numberColumn, std::int64_t(std::numeric_limits<std::int16_t>::max()));
    lines.setFrom(index);
    if (lines.previous().ok() && sameDocumentSerial(lines.column(serialColumn), serial))
        return std::int16_t(store::asInt(lines.column(numberColumn)) + 1);
    return 1;
}

QString fileErrorMessage(const QString &head, const store::Error &e)
{
    return head + QStringLiteral("|File error: ") + e.text() + QStringLiteral("|File: ") + e.file;
}

namespace
{

// The code's highest number up to `top` (the highest its series can show), empty when it has none.
QString highestNumber(abc::FileManager &reader, const char *numberKey, const QString &code, const QString &top)
{
    const int key = reader.info().keyIndex(numberKey);
    const int codeColumn = keyColumn(reader, key, 0);
    const int numberColumn = keyColumn(reader, key, 1);
    reader.clearBuffer();
    reader.setColumn(codeColumn, rt::clip(code));
    reader.setColumn(numberColumn, top);
    reader.setFrom(key);
    if (reader.previous().ok() && clippedText(reader, codeColumn) == rt::clip(code))
        return clippedText(reader, numberColumn);
    return QString();
}

// The number of the code's series that follows `highest`, the code's highest number (none when
// empty), in the series' picture.
QString numberAfter(abc::Context &db, abc::FileManager &reader, const char *numberKey, const QString &code,
    const QString &picture, const QString &highest)
{
    const int width = reader.info().store.columns[keyColumn(reader, reader.info().keyIndex(numberKey), 1)].width;
    if (!highest.isEmpty()) {
        QString next = highest;
        std::int16_t used = 0;
        QString shape = picture;
        GETAUTONO(db, code, kSeries, 0, next, shape, used, width, kPictureWidth);
        if (used == 0)
            return next;
    }
    QString number = QStringLiteral("1");
    QString shape = picture;
    std::int16_t ignored = 0;
    GETAUTONO(db, code, kSeries, 1, number, shape, ignored, width, kPictureWidth);
    return number;
}

// The next number of the code's series, with the series' top number and the code's highest number
// it follows (empty when none).
QString drawNumber(abc::Context &db, abc::FileManager &reader, const char *numberKey, const QString &code,
    bool &manual, QString &picture, QString &top, QString &highest)
{
    const int key = reader.info().keyIndex(numberKey);
    const int width = reader.info().store.columns[keyColumn(reader, key, 1)].width;
    std::int16_t flag = 0;
    GETAUTONO(db, code, kSeries, 3, top, picture, flag, width, kPictureWidth);
    manual = flag != 0;
    highest.clear();
    if (!manual && GV_CHKOPEN.OPENFILE(reader).ok())
        highest = highestNumber(reader, numberKey, code, top);
    return numberAfter(db, reader, numberKey, code, picture, highest);
}

} // namespace

QString nextDocumentNumber(abc::Context &db, abc::FileManager &reader, const char *numberKey, const QString &code,
    bool &manual, QString &picture)
{
    QString top, highest;
    return drawNumber(db, reader, numberKey, code, manual, picture, top, highest);
}

store::Error holdRecord(abc::FileManager &file, const char *key, const char *numberField)
{
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e;
    if (!file.table())
        return store::Error::of(store::FileNotOpen, file.fileName());
    // Nothing added, but the record is written: the engine holds it for the unit.
    return store::addToColumns(*file.table(), file.info().keyIndex(key), snapshot(file),
        { { fieldColumn(file, numberField), store::Value(std::int64_t(0)), {} } });
}

namespace
{

// Runs `step` on the code's number series row put in the buffer by its key, the buffer kept around it.
store::Error onSeries(abc::Context &db, const QString &code, const std::function<store::Error(abc::FileManager &)> &step)
{
    abc::FileManager &series = kmdata::Access_SYS_ANO(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(series))
        return e;
    auto &san = kmdata::SYS_ANO_RECORD(db);
    const store::Row kept = snapshot(series);
    series.clearBuffer();
    san.COMPANY = kSeries;
    san.SRC_MODULE = rt::clip(code);
    const store::Error e = step(series);
    restore(series, kept);
    return e;
}

store::Error holdSeries(abc::Context &db, const QString &code)
{
    return onSeries(db, code, [](abc::FileManager &series) { return holdRecord(series, "SRC_MODULE_KEY", "NUM"); });
}

// Whether the code has its number series (none until its first number is drawn).
bool hasSeries(abc::Context &db, const QString &code)
{
    return onSeries(db, code, [](abc::FileManager &series) { return series.fetch("SRC_MODULE_KEY"); }).ok();
}

} // namespace

store::Error holdNumberSeries(abc::Context &db, abc::FileManager &headers, const QString &code)
{
    store::Error e = holdSeries(db, code);
    if (e.code != store::RecordNotFound)
        return e;
    // No series yet: it is made under the header file's write lock, and the series another unit
    // made meanwhile is held all the same, so that this unit never reads beside one that holds it.
    if (store::Error locked = db.session().lock(headers.fileName()))
        return locked;
    e = holdSeries(db, code);
    return e.code == store::RecordNotFound ? store::Error() : e;
}

QString placeholderNumber(const QString &prefix, std::int64_t serial, int width)
{
    const QString digits = QString::number(serial);
    const qsizetype room = std::max<qsizetype>(1, width - digits.size());
    return prefix.left(room) + digits;
}

LedgerResult reserveDocument(abc::Context &db, abc::FileManager &headers, abc::FileManager &reader,
    const char *numberKey, const QString &code, const QString &placeholderPrefix, const std::function<void()> &prime,
    const QString &failureHead, bool &manual, DocumentHold *hold)
{
    if (store::Error e = GV_CHKOPEN.OPENFILE(headers))
        return failedStep(failureHead, e);
    // A header a form left behind is neither counted nor shown: its number is free again.
    if (hold)
        tidyReservedDocuments(db, &headers.info());
    // The next number is drawn before the hold of the code's series, and the code's highest number
    // read again under it: another reserve that took a number meanwhile has ended by then, and the
    // number is drawn again after theirs. The header holding it is added before the hold goes, so
    // that a reserve of the code holds the series for a moment only, and other codes and saves go
    // on beside it. A code without a series yet draws its first number, which makes the series,
    // under the hold only (see holdNumberSeries). The header's serial is drawn under the file's
    // write lock, taken before the hold as every unit that holds a series and then adds a header
    // takes them: on the server that lock keeps such units' draws apart and nothing else.
    store::Transaction unit(db.session());
    if (!unit.ok())
        return failedStep(failureHead, unit.error());
    if (store::Error e = store::guardByHolds(db.session(), headers.fileName()))
        return failedStep(failureHead, e);
    QString picture, top, highest, number;
    const bool drawn = hasSeries(db, code);
    if (drawn)
        number = drawNumber(db, reader, numberKey, code, manual, picture, top, highest);
    if (store::Error e = db.session().lock(headers.fileName()))
        return failedStep(failureHead, e);
    if (store::Error e = holdNumberSeries(db, headers, code))
        return failedStep(failureHead, e);
    if (!drawn || (!manual && !GV_CHKOPEN.OPENFILE(reader).ok())) {
        number = drawNumber(db, reader, numberKey, code, manual, picture, top, highest);
    } else if (!manual) {
        // Another reserve took a number meanwhile: the one after the highest read under the hold,
        // in the series' picture read before it.
        const QString now = highestNumber(reader, numberKey, code, top);
        if (now != highest)
            number = numberAfter(db, reader, numberKey, code, picture, now);
    }
    const int key = headers.info().keyIndex(numberKey);
    const int codeColumn = keyColumn(headers, key, 0);
    const int numberColumn = keyColumn(headers, key, 1);
    const int width = headers.info().store.columns[numberColumn].width;
    headers.PRIMEFIELDS();
    if (prime)
        prime();
    headers.setColumn(codeColumn, rt::clip(code));
    // Another reserve of the code waits for the series' hold: none carries the interim
    // placeholder meanwhile.
    headers.setColumn(numberColumn, manual ? placeholderPrefix + u'?' : number);
    if (store::Error e = headers.insert())
        return failedStep(failureHead, e);
    if (manual) {
        const int serialColumn = fieldColumn(headers, "TRAN_NO");
        headers.setColumn(
            numberColumn, placeholderNumber(placeholderPrefix, store::asInt(headers.column(serialColumn)), width));
        if (store::Error e = headers.update())
            return failedStep(failureHead, e);
    }
    if (hold) {
        const std::int64_t serial = store::asInt(headers.column(fieldColumn(headers, "TRAN_NO")));
        if (store::Error e = markReserved(db, headers, serial))
            return failedStep(failureHead, e);
        if (store::Error e = hold->take(headers, headers.position()))
            return failedStep(failureHead, e);
    }
    const store::Row written = snapshot(headers);
    if (store::Error e = unit.commit()) {
        if (hold)
            hold->release();
        return failedStep(failureHead, e);
    }
    restore(headers, written);
    return {};
}

QString ledgerNumberProblem(abc::Context &db, const QString &code, const QString &number, std::int64_t tranNo)
{
    abc::FileManager &others = kmdata::Access_A_LETRANS(db);
    if (GV_CHKOPEN.OPENFILE(others).ok()) {
        auto &alet = kmdata::A_LETRANS_RECORD(db);
        const QString c = rt::clip(code);
        const QString n = rt::clip(number);
        others.clearBuffer();
        alet.SRC_MODULE = c;
        alet.DOC_NO = n;
        others.setFrom(others.info().keyIndex("SRC_MODULE_KEY"));
        while (others.next().ok() && alet.SRC_MODULE.str().compare(c, Qt::CaseInsensitive) == 0
            && alet.DOC_NO.str().compare(n, Qt::CaseInsensitive) == 0)
            if (alet.TRAN_NO != tranNo)
                return QStringLiteral("Duplicate invoice/DN/CN number.");
    }
    if (DocNoFreeInHistory(db, number, code) == 0)
        return QStringLiteral("Duplicate invoice/DN/CN number in history file.");
    return QString();
}

LedgerResult writeWholeDocument(abc::Context &db, const QStringList &lockFiles,
    const std::function<store::Error()> &write, const QString &failureHead)
{
    store::Transaction unit(db.session());
    if (!unit.ok())
        return failedStep(failureHead, unit.error());
    for (const QString &file : lockFiles)
        if (store::Error e = db.session().lock(file))
            return failedStep(failureHead, e);
    if (store::Error e = write())
        return failedStep(failureHead, e);
    if (store::Error e = unit.commit())
        return failedStep(failureHead, e);
    return {};
}

LedgerResult addLedgerDocument(abc::Context &db, LedgerDocument &document, const QString &failureHead)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    for (abc::FileManager *f : { &headers, &lines })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return failedStep(failureHead, e);
    QString refused;
    std::int64_t tranNo = 0;
    // A document is added, and its number read under the hold of its code's series: stations adding
    // documents wait for each other only on one code's number. What hangs on it may read what it
    // changes: then the header file is held whole from the start, as before.
    QStringList lockFiles;
    if (document.more)
        lockFiles << headers.fileName();
    const LedgerResult r = writeWholeDocument(
        db, lockFiles,
        [&]() -> store::Error {
            // The header's serial is drawn under the file's write lock, taken before the series'
            // hold (see reserveDocument).
            if (!document.more)
                if (store::Error e = store::guardByHolds(db.session(), headers.fileName());
                    e || (e = db.session().lock(headers.fileName())))
                    return e;
            const QString number = rt::clip(document.header.DOC_NO.str());
            // Placeholders start with a blank and are no number of the code yet.
            if (!number.isEmpty() && !number.startsWith(u' ')) {
                if (store::Error e = holdNumberSeries(db, headers, document.header.SRC_MODULE.str()))
                    return e;
                refused = ledgerNumberProblem(db, document.header.SRC_MODULE.str(), number, 0);
                // Under the hold every station reads the same highest number of the code: the one
                // after it is no other's.
                abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
                for (int tries = 0; !refused.isEmpty() && document.numberFromSeries && tries < 2; ++tries) {
                    bool manual = false;
                    QString picture;
                    if (GV_CHKOPEN.OPENFILE(reader))
                        break;
                    const QString next = rt::clip(nextDocumentNumber(db, reader, "SRC_MODULE_KEY",
                        rt::clip(document.header.SRC_MODULE.str()), manual, picture))
                                             .left(10); // DOC_NO's width
                    if (manual || next.isEmpty() || next.compare(number, Qt::CaseInsensitive) == 0)
                        break;
                    refused = ledgerNumberProblem(db, document.header.SRC_MODULE.str(), next, 0);
                    if (refused.isEmpty())
                        document.header.DOC_NO = next;
                }
                if (!refused.isEmpty())
                    return store::Error::of(store::DuplicateKey, headers.fileName());
            }
            auto &let = kmdata::LETRANS_RECORD(db);
            let = document.header;
            let.TRAN_NO = 0;
            // Each transaction has an object id of its own under its unique key.
            if (rt::clip(let.OID.str()).isEmpty())
                let.OID = GV_CSYSTEM.GETOID(2);
            if (store::Error e = headers.insert())
                return e;
            tranNo = let.TRAN_NO;
            // The lines by one set statement; the buffer is left holding the last, as adding
            // each would leave it.
            auto &les = kmdata::LETXSUB_RECORD(db);
            std::vector<store::Row> rows(document.lines.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                les = document.lines[i];
                les.TRAN_NO = std::int32_t(tranNo);
                les.TRXYEAR = document.header.YEAR;
                les.TRXPERIOD = document.header.PERIOD;
                lines.rowOfBuffer(rows[i]);
            }
            if (!rows.empty())
                if (store::Error e = lines.insertSlice(rows))
                    return e;
            return document.more ? document.more(tranNo) : store::Error();
        },
        failureHead);
    if (!refused.isEmpty())
        return { store::DuplicateKey, refused, {} };
    if (r.ok())
        document.header.TRAN_NO = std::int32_t(tranNo);
    return r;
}

LedgerResult addLedgerDocuments(abc::Context &db, std::vector<LedgerDocument> &documents, const QString &failureHead,
    int &written, const std::function<void(const LedgerDocument &)> &progress)
{
    written = 0;
    for (LedgerDocument &document : documents) {
        if (progress)
            progress(document);
        const LedgerResult r = addLedgerDocument(db, document, failureHead);
        if (!r.ok())
            return r;
        ++written;
    }
    return {};
}

bool storedAsLocked(abc::FileManager &reader, const char *serialKey, std::int64_t serial, const char *flagField)
{
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return false;
    const int key = reader.info().keyIndex(serialKey);
    reader.clearBuffer();
    reader.setColumn(keyColumn(reader, key, 0), serial);
    return reader.fetch(key).ok() && clippedText(reader, fieldColumn(reader, flagField)) == u"Y";
}

LedgerResult setLockFlags(abc::Context &db, abc::FileManager &headers, const char *serialKey,
    const std::vector<std::int64_t> &serials, const char *flagField, const QString &value, int &changed,
    const std::function<store::Error()> &alsoWrite, const QString &failureHead, std::vector<std::int64_t> *inUse)
{
    changed = 0;
    if (store::Error e = GV_CHKOPEN.OPENFILE(headers))
        return failedStep(failureHead, e);
    const int key = headers.info().keyIndex(serialKey);
    const int flagColumn = fieldColumn(headers, flagField);
    for (std::int64_t serial : serials) {
        bool changes = false;
        bool held = false;
        const LedgerResult r = writeWholeDocument(
            db, { headers.fileName() },
            [&]() -> store::Error {
                headers.clearBuffer();
                headers.setColumn(keyColumn(headers, key, 0), serial);
                // Read under the lock: a header another run flagged meanwhile is left alone.
                if (!headers.fetch(key).ok() || clippedText(headers, flagColumn) == rt::clip(value))
                    return store::Error();
                // A document open for change in a form elsewhere is in use there.
                held = heldElsewhere(headers, headers.position());
                if (held)
                    return store::Error();
                changes = true;
                headers.setColumn(flagColumn, rt::clip(value));
                if (alsoWrite)
                    if (store::Error e = alsoWrite())
                        return e;
                return headers.update();
            },
            failureHead);
        // Held from between the test and the write: in use all the same.
        held = held || r.fileError.code == store::RecordHeld;
        if (held && inUse) {
            inUse->push_back(serial);
            continue;
        }
        if (!r.ok())
            return r;
        changed += changes ? 1 : 0;
    }
    return {};
}

LedgerResult swapDocumentLines(abc::Context &db, const LineRows &lines, const std::vector<LineRows> &along,
    std::int64_t serial, std::int16_t line, std::int16_t other, bool up)
{
    return swapDocumentLines(db, lines, along, store::Value(serial), line, other, up);
}

LedgerResult swapDocumentLines(abc::Context &db, const LineRows &lines, const std::vector<LineRows> &along,
    const store::Value &serial, std::int16_t line, std::int16_t other, bool up)
{
    const QString head = lineMoveFailedText(up);
    const auto failed = [&](const store::Error &e) { return LedgerResult { e.code ? e.code : 1, head + e.text(), e }; };
    if (store::Error e = GV_CHKOPEN.OPENFILE(*lines.file))
        return failed(e);
    for (const LineRows &rows : along)
        if (store::Error e = GV_CHKOPEN.OPENFILE(*rows.file))
            return failed(e);
    store::Transaction unit(db.session(), { lines.file->fileName() });
    if (!unit.ok())
        return failed(unit.error());
    // A number below every one the document and its rows use: any real number, 999 too, may be
    // a line.
    std::int64_t lowest = std::min<std::int64_t>(line, other);
    lowest = lowestLine(lines, serial, lowest);
    for (const LineRows &rows : along)
        lowest = lowestLine(rows, serial, lowest);
    if (lowest <= std::numeric_limits<std::int16_t>::min())
        return failed(store::Error::of(store::RecordNotAvailable, lines.file->fileName()));
    const auto spare = std::int16_t(lowest - 1);
    for (const auto &[from, to] :
        { std::pair { other, spare }, std::pair { line, other }, std::pair { spare, line } }) {
        if (store::Error e = renumber(lines, serial, from, to, true))
            return failed(e);
        for (const LineRows &rows : along)
            if (store::Error e = renumber(rows, serial, from, to, false))
                return failed(e);
    }
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

LedgerResult swapLedgerLines(abc::Context &db, std::int64_t tranNo, std::int16_t line, std::int16_t other, bool up)
{
    const LineRows lines { &kmdata::Access_LETXSUB(db), "TRAN_NO_KEY", {} };
    const LineRows links { &kmdata::Access_STDOLNK(db), "DK_TRAN_NO2",
        [](abc::FileManager &f) { return f.rec<kmdata::STDOLNK_Record>().TYPE1 == 1; } };
    return swapDocumentLines(db, lines, { links }, tranNo, line, other, up);
}

rt::Decimal effectiveRate(const rt::Decimal &rate)
{
    return rate.isZero() ? rt::Decimal(1) : rate;
}

rt::Decimal ledgerAmount(const rt::Decimal &amount)
{
    return amount.rounded(2);
}

rt::Decimal baseAmount(const rt::Decimal &foreign, const rt::Decimal &rate)
{
    return ledgerAmount(foreign * effectiveRate(rate));
}

rt::Decimal foreignAmount(const rt::Decimal &base, const rt::Decimal &rate)
{
    return ledgerAmount(base / effectiveRate(rate));
}

namespace
{

rt::Decimal signedAmount(const kmdata::LETXSUB_Record &line, const rt::Decimal &amount)
{
    return rt::clip(line.DRCR.str()) == u"C" ? -amount : amount;
}

} // namespace

rt::Decimal ledgerImbalance(const std::vector<kmdata::LETXSUB_Record> &lines)
{
    rt::Decimal net;
    for (const kmdata::LETXSUB_Record &line : lines)
        net += signedAmount(line, line.AMOUNT.value());
    return net;
}

rt::Decimal storedImbalance(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &file = kmdata::Access_A_LETXSUB(db);
    std::vector<kmdata::LETXSUB_Record> lines;
    if (GV_CHKOPEN.OPENFILE(file).ok()) {
        auto &line = kmdata::A_LETXSUB_RECORD(db);
        file.clearBuffer();
        line.TRAN_NO = std::int32_t(tranNo);
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
        while (file.next().ok() && line.TRAN_NO == tranNo)
            lines.push_back(line);
    }
    return ledgerImbalance(lines);
}

void balanceWithTotal(kmdata::LETXSUB_Record &total, const std::vector<kmdata::LETXSUB_Record> &others)
{
    rt::Decimal net, netForeign;
    for (const kmdata::LETXSUB_Record &line : others) {
        net += signedAmount(line, line.AMOUNT.value());
        netForeign += signedAmount(line, line.FOREIGNAMOUNT.value());
    }
    if (!net.isZero())
        total.DRCR = net.sign() < 0 ? QStringLiteral("D") : QStringLiteral("C");
    const bool debit = rt::clip(total.DRCR.str()) != u"C";
    // The total takes the others' net on the opposite side, exactly.
    total.AMOUNT = debit ? -net : net;
    total.FOREIGNAMOUNT = debit ? -netForeign : netForeign;
}

} // namespace kmtrade
