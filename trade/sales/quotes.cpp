/*
 * Keeps a quotation as one header and its lines, tied by the header's OID in each line's SOID,
 * through reserving, saving, deleting, reordering, locking and copying. Walks over stored rows go
 * through the alias tables A_SQUOTE and A_SQUOITEM, because the SQUOTE and SQUOITEM buffers are
 * shared with the caller and may hold its record. Changes go through those main tables, after a
 * fetch that makes the stored row current. Steps that touch several rows run in one unit, and a
 * quotation flagged as locked is refused for saving and deleting. Locking stores the totals in the
 * header, while unlocking and copying set them to zero.
 */
#include "trade/sales/quotes.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_squoitem.h"
#include "data/dictionary/tables/a_squote.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "sys/autono.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"

#include <optional>
#include <vector>

namespace kmtrade
{

namespace
{

const QString kSeries = QStringLiteral("999");
// Stored numbers are cut to this width before GETAUTONO counts on from them.
constexpr int kNumberWidth = 10;
constexpr int kPictureWidth = 30;

// An error that carries code 0 is passed on as 1, so a failed step never yields a result with code
// 0.
QuoteResult failedStep(const QString &head, const store::Error &e)
{
    return { e.code ? e.code : 1, fileErrorMessage(head, e), e };
}

// For a refusal by rule, not by a file: it has a code and a text, but the store error in it stays
// empty.
QuoteResult refused(const char *text)
{
    return { store::RecordNotAvailable, QString::fromLatin1(text), {} };
}

// Stops at the first file that fails to open. The public functions that write call it before they
// touch a buffer or start a unit.
store::Error openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_SQUOTE(db), &kmdata::Access_A_SQUOTE(db),
             &kmdata::Access_SQUOITEM(db), &kmdata::Access_A_SQUOITEM(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return {};
}

// Key values are compared clipped and without case, so "quo" matches "QUO".
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// The stored lines of a quotation, read through the alias so that the form's line buffer keeps its
// record.
std::vector<kmdata::SQUOITEM_Record> storedLines(abc::Context &db, const QString &oid)
{
    std::vector<kmdata::SQUOITEM_Record> out;
    abc::FileManager &lines = kmdata::Access_A_SQUOITEM(db);
    // A blank OID must not start the walk: it would match lines whose SOID is blank and give them
    // to a quotation that has none. A file that does not open gives an empty list too.
    if (rt::clip(oid).isEmpty() || !GV_CHKOPEN.OPENFILE(lines).ok())
        return out;
    auto &line = kmdata::A_SQUOITEM_RECORD(db);
    lines.clearBuffer();
    line.SOID = oid;
    lines.setFrom(lines.info().keyIndex("PK_SOID"), 1);
    // The key keeps the lines of one quotation together, so the first row with another SOID ends
    // the walk.
    while (lines.next().ok() && sameText(line.SOID.str(), oid))
        out.push_back(line);
    return out;
}

// The sum is left unrounded for the caller to round: two lines of 0.004 make 0.008, which rounds
// to 0.01, while rounding each line first would give 0.00.
rt::Decimal linesTotal(const std::vector<kmdata::SQUOITEM_Record> &lines)
{
    rt::Decimal total;
    for (const kmdata::SQUOITEM_Record &line : lines)
        total += line.EXTENDED.value();
    return total;
}

// Works from copies gathered before the first removal, so removing rows cannot disturb the walk.
// It stops at the first failure with the earlier lines already removed, so it belongs inside a
// unit, as both callers have it.
store::Error removeLines(abc::Context &db, const QString &oid)
{
    abc::FileManager &lines = kmdata::Access_SQUOITEM(db);
    auto &line = kmdata::SQUOITEM_RECORD(db);
    for (const kmdata::SQUOITEM_Record &stored : storedLines(db, oid)) {
        lines.clearBuffer();
        line.SOID = stored.SOID.str();
        line.NUM = stored.NUM;
        if (store::Error e = lines.fetch("PK_SOID"))
            return e;
        if (store::Error e = lines.remove())
            return e;
    }
    return {};
}

// The quotations of the code numbered from `from` to `to`, in number order: serial, number, flag.
struct Listed {
    std::int64_t tranNo;
    QString number;
    // "Y" on a locked quotation; lockQuotations writes "N" when it unlocks.
    QString posted;
};

// Both ends are included, and the same number for both finds that one quotation. The comparison is
// by text: the range "1" to "2" takes in "10". The list is complete before the caller writes
// anything, so its updates cannot shift the walk; the flags in it may be out of date by then.
std::vector<Listed> quotationsInRange(abc::Context &db, const QString &code, const QString &from, const QString &to)
{
    std::vector<Listed> out;
    abc::FileManager &reader = kmdata::Access_A_SQUOTE(db);
    auto &q = kmdata::A_SQUOTE_RECORD(db);
    const QString last = rt::clip(to);
    reader.clearBuffer();
    q.SRC_MODULE = rt::clip(code);
    q.QUOTE_NO = rt::clip(from);
    reader.setFrom(reader.info().keyIndex("PK_SRC_MODULE"));
    while (reader.next().ok() && sameText(q.SRC_MODULE.str(), code)
        && rt::clip(q.QUOTE_NO.str()).compare(last, Qt::CaseInsensitive) <= 0)
        out.push_back({ q.TRAN_NO.value().toLongLong(), rt::clip(q.QUOTE_NO.str()), rt::clip(q.POSTED.str()) });
    return out;
}

} // namespace

// The match is exact: "C" is accepted and "L" cancelled, while a lower case or empty status gives
// "Unknown".
QString quoteStatusText(const QString &status)
{
    const QString s = rt::clip(status);
    if (s == u"N")
        return QStringLiteral("Open");
    if (s == u"P")
        return QStringLiteral("Pending");
    if (s == u"C")
        return QStringLiteral("Accepted");
    if (s == u"D")
        return QStringLiteral("Declined");
    if (s == u"L")
        return QStringLiteral("Cancelled");
    return QStringLiteral("Unknown");
}

// reserveDocument does the work on the header table and its alias; the callback only fills in the
// fields particular to a quotation. The reservation lasts until saveQuotation ends it.
QuoteResult reserveQuotation(
    abc::Context &db, const QString &user, std::int32_t validDate, bool &manual, DocumentHold *hold)
{
    if (store::Error e = openAll(db))
        return failedStep(QString(), e);
    auto &q = kmdata::SQUOTE_RECORD(db);
    return reserveDocument(
        db, kmdata::Access_SQUOTE(db), kmdata::Access_A_SQUOTE(db), "PK_SRC_MODULE", QStringLiteral("QUO"),
        QStringLiteral(" New"),
        [&] {
            q.TRAN_NO = 0;
            q.ISSUED_BY = user;
            q.VALID_DATE = validDate;
        },
        QString(), manual, hold);
}

// Expects the edited header in the SQUOTE buffer. `lines` may be empty when only the header is to
// be saved; otherwise it runs inside the unit, before the header is written, and its error stops
// the save.
QuoteResult saveQuotation(abc::Context &db, const std::function<store::Error()> &lines)
{
    if (store::Error e = openAll(db))
        return failedStep(QString(), e);
    abc::FileManager &headers = kmdata::Access_SQUOTE(db);
    auto &q = kmdata::SQUOTE_RECORD(db);
    bool locked = false;
    const QuoteResult r = writeWholeDocument(
        db, { headers.fileName() },
        [&]() -> store::Error {
            // The copy is needed because the fetch below overwrites the buffer, and with it the
            // user's changes.
            const kmdata::SQUOTE_Record edited = q;
            // A lock run while the form was open wins: the locked amounts stay as the run stored them.
            if (storedAsLocked(kmdata::Access_A_SQUOTE(db), "PK_TRAN_NO", edited.TRAN_NO.value().toLongLong())) {
                // The returned error ends the unit; the flag then lets the lock's own message
                // replace the general file error.
                locked = true;
                return store::Error::of(store::RecordNotAvailable, headers.fileName());
            }
            if (lines)
                if (store::Error e = lines())
                    return e;
            headers.clearBuffer();
            q.TRAN_NO = edited.TRAN_NO.value();
            const store::Error found = headers.fetch("PK_TRAN_NO");
            // The fetch made the stored row current for the update but filled the buffer with the
            // old values. The edits go back before the fetch's outcome is tested, so they are
            // still in the buffer if it failed.
            q = edited;
            if (found)
                return found;
            if (store::Error e = headers.update())
                return e;
            // Ended in the same unit as the header update, and only once that has succeeded.
            return endReserved(db, headers, edited.TRAN_NO.value().toLongLong());
        },
        QString());
    if (locked)
        return refused("Record locked. Cannot change record.");
    return r;
}

// Deletes the quotation in the SQUOTE buffer, lines first and then the header. The lock is read
// from the stored row inside the unit, since the buffer may be older than a lock run.
QuoteResult deleteQuotation(abc::Context &db)
{
    if (store::Error e = openAll(db))
        return failedStep(QString(), e);
    abc::FileManager &headers = kmdata::Access_SQUOTE(db);
    auto &q = kmdata::SQUOTE_RECORD(db);
    const kmdata::SQUOTE_Record chosen = q;
    bool locked = false;
    const QuoteResult r = writeWholeDocument(
        db, { headers.fileName() },
        [&]() -> store::Error {
            if (storedAsLocked(kmdata::Access_A_SQUOTE(db), "PK_TRAN_NO", chosen.TRAN_NO.value().toLongLong())) {
                locked = true;
                return store::Error::of(store::RecordNotAvailable, headers.fileName());
            }
            if (store::Error e = removeLines(db, chosen.OID.str()))
                return e;
            headers.clearBuffer();
            q.TRAN_NO = chosen.TRAN_NO.value();
            if (store::Error e = headers.fetch("PK_TRAN_NO"))
                return e;
            return headers.remove();
        },
        QString());
    // The buffer gets the chosen record back whether or not the deletion succeeded.
    q = chosen;
    if (locked)
        return refused("Record locked. Cannot delete record.");
    return r;
}

// Needs only the serial, not a filled buffer. Unlike deleteQuotation it does not ask about a lock,
// and it does not put the header buffer back.
QuoteResult abandonQuotation(abc::Context &db, std::int64_t tranNo)
{
    if (store::Error e = openAll(db))
        return failedStep(QString(), e);
    abc::FileManager &headers = kmdata::Access_SQUOTE(db);
    auto &q = kmdata::SQUOTE_RECORD(db);
    return writeWholeDocument(
        db, { headers.fileName() },
        [&]() -> store::Error {
            headers.clearBuffer();
            q.TRAN_NO = static_cast<long long>(tranNo);
            // A header that cannot be fetched counts as already gone, so abandoning a quotation
            // twice still succeeds.
            if (!headers.fetch("PK_TRAN_NO").ok())
                return {};
            if (store::Error e = removeLines(db, q.OID.str()))
                return e;
            // Fetched afresh after the lines are gone, so that the header is the current row when
            // it is removed.
            headers.clearBuffer();
            q.TRAN_NO = static_cast<long long>(tranNo);
            if (store::Error e = headers.fetch("PK_TRAN_NO"))
                return e;
            return headers.remove();
        },
        QString());
}

// Returns copies of the stored lines, without changes still waiting in a form; a blank OID gives
// none.
std::vector<kmdata::SQUOITEM_Record> quotationLines(abc::Context &db, const QString &oid)
{
    return storedLines(db, oid);
}

std::int16_t nextQuoteLineNumber(abc::Context &db, const QString &oid)
{
    return numberAfterLastLine(kmdata::Access_A_SQUOITEM(db), "PK_SOID", oid);
}

QuoteResult swapQuoteLines(abc::Context &db, const QString &oid, std::int16_t line, std::int16_t other, bool up)
{
    if (store::Error e = openAll(db))
        return { e.code ? e.code : 1,
            lineMoveFailedText(up) + e.text(),
            e };
    abc::FileManager &lines = kmdata::Access_SQUOITEM(db);
    auto &rec = kmdata::SQUOITEM_RECORD(db);
    // Besides returning the number, it leaves the fetched row current in `rec`; the update in the
    // loop below relies on that.
    const auto printedOf = [&](std::int16_t num) -> std::optional<std::int16_t> {
        lines.clearBuffer();
        rec.SOID = oid;
        rec.NUM = num;
        if (!lines.fetch("PK_SOID").ok())
            return std::nullopt;
        return rec.NUM_PRN;
    };
    store::Transaction unit(db.session(), { lines.fileName() });
    const auto printedLine = printedOf(line);
    const auto printedOther = printedOf(other);
    QuoteResult r = swapDocumentLines(db, LineRows { &lines, "PK_SOID", {} }, {}, store::Value(rt::clip(oid)), line,
        other, up);
    if (!r.ok())
        return r;
    // The printed numbers belong to the positions, as the line numbers do.
    for (const auto &[num, printed] : { std::pair { line, printedLine }, std::pair { other, printedOther } }) {
        // A position that had no row before the swap, or has none after it, is passed over.
        if (!printed || !printedOf(num))
            continue;
        rec.NUM_PRN = *printed;
        if (store::Error e = lines.update())
            return { e.code, lineMoveFailedText(up) + e.text(), e };
    }
    if (store::Error e = unit.commit())
        return { e.code, e.text(), e };
    return {};
}

// Rounded to the cent: 3 at 1.3333 is 3.9999, giving 4.00.
rt::Decimal quoteLineAmount(const rt::Decimal &quantity, const rt::Decimal &price)
{
    return (price * quantity).rounded(2);
}

// Keeps four decimals where quoteLineAmount keeps two: 3 at 1.3333 stays 3.9999.
rt::Decimal calculatedQuoteAmount(const rt::Decimal &quantity, const rt::Decimal &price)
{
    return (price * quantity).rounded(4);
}

// Levels 1 to 5 are kept; anything else, such as 0 or 6, falls back to 1.
int quotePriceLevel(int priceSel)
{
    return priceSel < 1 || priceSel > 5 ? 1 : priceSel;
}

// Each quotation goes through setLockFlags on its own, so a failure stops the run but `count`
// still tells how many were changed before it. Quotations in use are listed and passed over
// without stopping the run.
QuoteRun lockQuotations(abc::Context &db, const QString &code, const QString &from, const QString &to, bool lock,
    const std::function<void(const QString &number, int count)> &progress)
{
    QuoteRun run;
    if (store::Error e = openAll(db)) {
        run.error = e.code ? e.code : 1;
        run.message = fileErrorMessage(QString(), e);
        return run;
    }
    abc::FileManager &headers = kmdata::Access_SQUOTE(db);
    auto &q = kmdata::SQUOTE_RECORD(db);
    const QString value = lock ? QStringLiteral("Y") : QStringLiteral("N");
    for (const Listed &listed : quotationsInRange(db, code, from, to)) {
        // Already as wanted. A blank flag differs from "N", so an unlock run still writes it.
        if (listed.posted == value)
            continue;
        // The count passed is of quotations changed so far, so the first call gets 0.
        if (progress)
            progress(listed.number, run.count);
        int changed = 0;
        std::vector<std::int64_t> held;
        const QuoteResult r = setLockFlags(
            db, headers, "PK_TRAN_NO", { listed.tranNo }, "POSTED", value, changed,
            [&]() -> store::Error {
                if (!lock) {
                    q.AMT = 0;
                    q.FRAMT = 0;
                    return {};
                }
                // The lines as they stand inside the unit, summed exactly and rounded once.
                const kmdata::SQUOTE_Record header = q;
                const rt::Decimal total = linesTotal(storedLines(db, header.OID.str()));
                q = header;
                q.FRAMT = total.rounded(2);
                // Taken from the unrounded total, not from FRAMT: 10.004 at a rate of 100 gives
                // 1000.40, where the rounded 10.00 would give 1000.00.
                q.AMT = (total * header.EX_RATE.value()).rounded(2);
                return {};
            },
            (lock ? QStringLiteral("Locking Error.\r\nQuotation No: ")
                  : QStringLiteral("UnLocking Error.\r\nQuotation No: "))
                + listed.number,
            &held);
        if (!r.ok()) {
            run.error = r.error;
            run.message = r.message;
            return run;
        }
        // The list was read before the unit, so a quotation can turn out neither held nor changed;
        // those go to `elsewhere`.
        if (!held.empty())
            run.inUse.append(listed.number);
        else if (changed == 0)
            run.elsewhere.append(listed.number);
        run.count += changed;
    }
    return run;
}

// Finds the last quotation of the code and lets GETAUTONO count on from its number. Nothing is
// reserved here, so another station may be proposed the same number.
QString proposedQuotationNumber(abc::Context &db, const QString &code)
{
    abc::FileManager &reader = kmdata::Access_A_SQUOTE(db);
    QString number, picture;
    std::int16_t error = 0;
    if (GV_CHKOPEN.OPENFILE(reader).ok()) {
        auto &q = kmdata::A_SQUOTE_RECORD(db);
        reader.clearBuffer();
        q.SRC_MODULE = rt::clip(code);
        // A filler meant to sort after the real numbers, so that stepping back from it lands on
        // the code's last quotation. When the code has none, the step lands on another code's row,
        // which the comparison below turns away.
        q.QUOTE_NO = QString(15, QChar(0xFF));
        reader.setFrom(reader.info().keyIndex("PK_SRC_MODULE"));
        if (reader.previous().ok() && sameText(q.SRC_MODULE.str(), code)) {
            number = rt::clip(q.QUOTE_NO.str()).left(kNumberWidth);
            GETAUTONO(db, rt::clip(code), kSeries, 0, number, picture, error, kNumberWidth, kPictureWidth);
            return number;
        }
    }
    // Reached when the code has no quotation yet or the file does not open.
    number = QStringLiteral("1");
    GETAUTONO(db, rt::clip(code), kSeries, 1, number, picture, error, kNumberWidth, kPictureWidth);
    return number;
}

// Counts on from the given number without looking at the stored quotations, so it does not itself
// check whether the result is taken.
QString followingQuotationNumber(abc::Context &db, const QString &code, const QString &number)
{
    QString next = rt::clip(number).left(kNumberWidth), picture;
    std::int16_t error = 0;
    GETAUTONO(db, rt::clip(code), kSeries, 0, next, picture, error, kNumberWidth, kPictureWidth);
    return next;
}

// Copies the header and its lines in one unit, as an open and unlocked quotation whatever the
// source's state. On success the SQUOTE buffer holds the copy; on failure it has its earlier
// record back.
QuoteRun duplicateQuotation(abc::Context &db, const QString &code, const QString &from, const QString &newNumber,
    const std::function<void(const QString &number)> &progress)
{
    QuoteRun run;
    if (store::Error e = openAll(db)) {
        run.error = e.code ? e.code : 1;
        run.message = fileErrorMessage(QString(), e);
        return run;
    }
    const std::vector<Listed> found = quotationsInRange(db, code, from, from);
    // No such quotation: the run returns with no error and a count of 0, which the caller must
    // tell apart from a copy made.
    if (found.empty())
        return run;
    const Listed &source = found.front();
    if (progress)
        progress(source.number);
    abc::FileManager &headers = kmdata::Access_SQUOTE(db);
    abc::FileManager &lines = kmdata::Access_SQUOITEM(db);
    auto &q = kmdata::SQUOTE_RECORD(db);
    auto &line = kmdata::SQUOITEM_RECORD(db);
    bool headerAdded = false;
    const kmdata::SQUOTE_Record kept = q;
    store::Transaction unit(db.session(), { headers.fileName() });
    store::Error e = unit.error();
    if (e.ok()) {
        abc::FileManager &reader = kmdata::Access_A_SQUOTE(db);
        auto &original = kmdata::A_SQUOTE_RECORD(db);
        reader.clearBuffer();
        original.TRAN_NO = static_cast<long long>(source.tranNo);
        e = reader.fetch("PK_TRAN_NO");
        // A quotation open for change in a form has lines half entered: nothing is copied of it.
        if (e.ok() && heldElsewhere(reader, reader.position())) {
            unit.rollback();
            run.error = store::RecordHeld;
            run.message = inUseText();
            return run;
        }
        if (e.ok()) {
            q = original;
            q.TRAN_NO = 0;
            // Lines find their header by OID, so a copy that kept the source's would share its
            // lines.
            q.OID = GV_CSYSTEM.GETOID(2);
            q.QUOTE_NO = rt::clip(newNumber);
            q.SRC_MODULE = rt::clip(code);
            q.POSTED = "N";
            q.QUOTE_STAT = "N";
            // An open quotation carries no locked amounts, as an unlock leaves it.
            q.AMT = 0;
            q.FRAMT = 0;
            e = headers.insert();
        }
        const QString sourceOid = original.OID.str();
        const QString copyOid = q.OID.str();
        if (e.ok()) {
            headerAdded = true;
            // The source's lines are all read before the first insert. Each copy gets its own OID
            // and the new header's, but keeps its line number and so its place.
            for (const kmdata::SQUOITEM_Record &stored : storedLines(db, sourceOid)) {
                line = stored;
                line.SOID = copyOid;
                line.OID = GV_CSYSTEM.GETOID(2);
                if ((e = lines.insert()))
                    break;
            }
        }
        if (e.ok())
            e = unit.commit();
    }
    // Catches a failure at any step, from opening the unit to the commit. `headerAdded` only
    // decides whether the message speaks of an item or of the whole generation.
    if (e) {
        unit.rollback();
        q = kept;
        run.error = e.code ? e.code : 1;
        const QString fileError = QStringLiteral("File error: ") + e.text() + QStringLiteral("\r\nFile: ") + e.file;
        if (headerAdded)
            run.message = QStringLiteral("Unable to add item record.\r\nDocument No: ") + source.number
                + QStringLiteral("\r\n") + fileError;
        else
            run.message = QStringLiteral("Generation Error.|Document No: ") + source.number + QStringLiteral("\r\n")
                + fileError + QStringLiteral("\r\nRetry generation.");
        return run;
    }
    run.count = 1;
    return run;
}

} // namespace kmtrade
