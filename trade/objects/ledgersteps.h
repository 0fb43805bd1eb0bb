#pragma once

// The steps every sales, purchase and receivables document shares: its next number, the
// placeholder of a new header, the one-number-per-code check of the ledger, the unit a whole
// document is written in, the lock flag, line moves and the amounts of ledger lines.

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/decimal.h"
#include "platform/store/error.h"
#include "platform/store/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace kmtrade
{

class DocumentHold;

// A step's outcome: 0 or the error number, with the message to show.
struct [[nodiscard]] LedgerResult {
    int error = 0;
    QString message;
    store::Error fileError; // the file error behind it, if any
    bool ok() const { return error == 0; }
};

// The message of a failed file step: the step's own text, then the file error and the file.
QString fileErrorMessage(const QString &head, const store::Error &e);

// --- Numbers

// The number the next document of `code` takes in a header table whose key `numberKey` runs over
// (code, number): the one after the highest number of the code that fits its series (read through
// `reader`, an alias, so the form's own buffer keeps its record), else the series' first. `manual`
// is set when the series is kept by hand: the number is then not usable.
QString nextDocumentNumber(abc::Context &db, abc::FileManager &reader, const char *numberKey, const QString &code,
    bool &manual, QString &picture);

// The number a new header carries until it gets its own: the prefix (" New", " NewNo") and the
// header's serial. Where that would not fit `width`, the prefix gives up letters from its end, so
// two headers never share one under a unique key.
QString placeholderNumber(const QString &prefix, std::int64_t serial, int width);

// A new header of `code`: `prime` fills the buffer of `headers` (after its defaults), then the
// header is numbered and added in one unit that holds the header file from its start, so two
// workstations never take one number. A series kept by hand gives the placeholder. The header is
// left in the buffer; `failureHead` starts the message of a failed add. A form's reserve passes its
// `hold`: the headers of the table that forms left behind are tidied away first, and the new one
// is held by it and listed as reserved from the same unit (see documentuse.h).
LedgerResult reserveDocument(abc::Context &db, abc::FileManager &headers, abc::FileManager &reader,
    const char *numberKey, const QString &code, const QString &placeholderPrefix, const std::function<void()> &prime,
    const QString &failureHead, bool &manual, DocumentHold *hold = nullptr);

// --- Holds

// Holds the record `key` finds from the values in the buffer of `file` until the open unit ends:
// another unit's hold or change of that record waits for this one, the rest of the table stays
// free, and a read after the hold sees whatever a unit that held it before had written. The hold
// names a whole-number field, which it leaves as it is. 35 when the key finds no record; the
// buffer is kept.
store::Error holdRecord(abc::FileManager &file, const char *key, const char *numberField);

// Holds the number series of a document code (its SYS_ANO record) until the open unit ends: the
// numbers of the code read after it are the ones every station's reserve and save of the code
// read, so no two documents of the code take one number. A code without a series yet takes the
// write lock of `headers`' file instead.
store::Error holdNumberSeries(abc::Context &db, abc::FileManager &headers, const QString &code);

// --- Ledger numbers

// LETRANS allows one number many times under its key: "" when no other transaction of the code
// (TRAN_NO other than `tranNo`) and no history header holds the number, else the message to show.
QString ledgerNumberProblem(abc::Context &db, const QString &code, const QString &number, std::int64_t tranNo);

// --- Whole documents

// Runs `write` as one unit that holds the files `lockFiles` from its start: all of it is kept or
// none. A failure's message starts with `failureHead`.
LedgerResult writeWholeDocument(abc::Context &db, const QStringList &lockFiles,
    const std::function<store::Error()> &write, const QString &failureHead);

// A ledger transaction to add: the header (its TRAN_NO is drawn by the add, a blank OID gets a new
// one) and its lines (each takes the TRAN_NO and the header's YEAR and PERIOD); `more` writes what
// hangs on it (links, quantities, account totals) inside the same unit.
struct LedgerDocument {
    kmdata::LETRANS_Record header;
    std::vector<kmdata::LETXSUB_Record> lines;
    std::function<store::Error(std::int64_t tranNo)> more;
    // The number is the series' next, proposed before the unit (a generator's): one that another
    // station took meanwhile gives way to the next free number of the code, drawn under the
    // series' hold, rather than refusing the document. The header carries the number written.
    bool numberFromSeries = false;
};

// Adds the document in one unit; its number is checked again inside it. On success the header's
// TRAN_NO is set (and the LETRANS buffer holds it); on failure nothing of it stays.
LedgerResult addLedgerDocument(abc::Context &db, LedgerDocument &document, const QString &failureHead);

// A generator's run: each document one unit, in order, until the first failure, whose result
// ends the run; the documents before it stay. `written` counts them.
LedgerResult addLedgerDocuments(abc::Context &db, std::vector<LedgerDocument> &documents, const QString &failureHead,
    int &written, const std::function<void(const LedgerDocument &)> &progress = {});

// --- Locked documents

// Whether the stored header with the serial (read again through `reader`, an alias of the form's
// table) carries "Y" in `flagField`. A save calls it inside its unit, the header file held.
bool storedAsLocked(
    abc::FileManager &reader, const char *serialKey, std::int64_t serial, const char *flagField = "POSTED");

// The lock and unlock runs: each header with one of the serials whose flag is not yet `value`
// takes it (and whatever `alsoWrite` writes for it, the header in the buffer), one unit per
// header. Stops at the first failure, whose message starts with `failureHead` and whose header is
// left in the buffer; `changed` counts the headers changed before it. A header open for change
// elsewhere (another session holds it) is left as it is and its serial added to `inUse`.
LedgerResult setLockFlags(abc::Context &db, abc::FileManager &headers, const char *serialKey,
    const std::vector<std::int64_t> &serials, const char *flagField, const QString &value, int &changed,
    const std::function<store::Error()> &alsoWrite = {}, const QString &failureHead = QString(),
    std::vector<std::int64_t> *inUse = nullptr);

// --- Line moves

// Rows that belong to a document's line: a table and its key whose first two components are the
// document's serial and the line's number, and the rows of it that count (all when empty).
struct LineRows {
    abc::FileManager *file = nullptr;
    const char *key = nullptr;
    std::function<bool(abc::FileManager &)> only;
};

// Whether a key component holds a document's serial: a number, or an object id compared as the
// case-blind keys compare it.
bool sameDocumentSerial(const store::Value &held, const store::Value &serial);

// The column of a key's component.
int keyColumn(abc::FileManager &file, int key, int component);

// The number after the highest line of the document `serial` in `lines`, whose key `key` leads with
// the serial and then the line number: one read backward from past the last number, however many
// lines the document has. 1 for a document without lines, or when the lines cannot be read.
std::int16_t numberAfterLastLine(abc::FileManager &lines, const char *key, const store::Value &serial);

// Swaps the numbers of two lines, and of the rows `along` that belong to them, through a number
// none of them uses, in one unit. `up` chooses the failure's message.
LedgerResult swapDocumentLines(abc::Context &db, const LineRows &lines, const std::vector<LineRows> &along,
    std::int64_t serial, std::int16_t line, std::int16_t other, bool up);
// The same for lines that name their document by a text (an object id).
LedgerResult swapDocumentLines(abc::Context &db, const LineRows &lines, const std::vector<LineRows> &along,
    const store::Value &serial, std::int16_t line, std::int16_t other, bool up);

// Swaps two lines of a ledger transaction with the document links (type 1) of their item lines.
LedgerResult swapLedgerLines(abc::Context &db, std::int64_t tranNo, std::int16_t line, std::int16_t other, bool up);

// --- Amounts

// An exchange rate as the amounts use it: 0 counts as 1.
rt::Decimal effectiveRate(const rt::Decimal &rate);
// A ledger amount: to the cent, half away from zero.
rt::Decimal ledgerAmount(const rt::Decimal &amount);
// A foreign amount in the base currency at the rate, to the cent.
rt::Decimal baseAmount(const rt::Decimal &foreign, const rt::Decimal &rate);
// A base amount in the document's currency at the rate, to the cent.
rt::Decimal foreignAmount(const rt::Decimal &base, const rt::Decimal &rate);

// Debits less credits of the lines' base amounts: 0 for a transaction that balances.
rt::Decimal ledgerImbalance(const std::vector<kmdata::LETXSUB_Record> &lines);
// The same over the stored lines of a transaction (what posting proves before it posts).
rt::Decimal storedImbalance(abc::Context &db, std::int64_t tranNo);
// Sets the total line's side and amounts to the exact sum of the other lines, so the transaction
// balances: the total takes the side opposite to the others' net.
void balanceWithTotal(kmdata::LETXSUB_Record &total, const std::vector<kmdata::LETXSUB_Record> &others);

} // namespace kmtrade
