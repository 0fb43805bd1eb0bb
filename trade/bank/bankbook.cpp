/*
 * Keeps the bank book and clears its lines against the bank. An entry is a LETRANS header with
 * LETXSUB lines: item 1 carries the bank's total, items from 11 on the categories. newBankEntry
 * reserves a header that is not yet current, and saveBankEntry completes it or discardBankEntry
 * removes it. Saves, deletions and status changes run inside bankUnit, which undoes the whole unit
 * on an error or a refusal. Lookups mostly go through the A_ buffers, so they leave the record
 * being written in the main buffers alone. Reconciliation loads an account's open lines into
 * memory, marks them there and writes the marked ones back as cleared.
 */
#include "trade/bank/bankbook.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/requests.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/invoicelines.h"

#include <algorithm>

namespace kmtrade
{

namespace
{

// The total line has a fixed number below the categories, so reading from kFirstCategory on leaves
// it out.
constexpr std::int16_t kTotalLine = 1;
constexpr std::int16_t kFirstCategory = 11;

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

LedgerResult refused(const QString &message)
{
    return { 1, message, {} };
}

// An error without a code still yields 1, so the result cannot be taken for success.
LedgerResult failed(const QString &head, const store::Error &e)
{
    return { e.code ? e.code : 1, fileErrorMessage(head, e), e };
}

// A unit holding the header and line files from its start; `write` sets `refusal` to refuse, and
// then nothing it wrote is kept.
LedgerResult bankUnit(
    abc::Context &db, const QString &failureHead, const std::function<store::Error(QString &refusal)> &write)
{
    // The A_ files are opened along with the main ones, because the callbacks look things up
    // through them inside the unit and some do so without opening them again.
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    for (abc::FileManager *f : { &headers, &lines, &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return failed(failureHead, e);
    QString refusal;
    const LedgerResult r = writeWholeDocument(
        db, { headers.fileName(), lines.fileName() },
        [&]() -> store::Error {
            // An error ends the callback at once; a refusal alone is turned into an error below,
            // since only an error makes writeWholeDocument undo the unit.
            if (store::Error e = write(refusal))
                return e;
            return refusal.isEmpty() ? store::Error() : store::Error::of(store::RecordNotAvailable, headers.fileName());
        },
        failureHead);
    // The error made up for a refusal is dropped here and the caller gets the refusal's own text.
    // If both a refusal and a real error were set, the refusal is what is reported.
    return refusal.isEmpty() ? r : refused(refusal);
}

// Reads through the A_ buffer and returns a copy, so edits waiting in the LETRANS buffer survive
// and later reads do not change the result. Empty when the file does not open or the header is not
// found.
std::optional<kmdata::LETRANS_Record> storedHeader(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return std::nullopt;
    auto &alet = kmdata::A_LETRANS_RECORD(db);
    reader.clearBuffer();
    alet.TRAN_NO = std::int32_t(tranNo);
    if (!reader.fetch("TRAN_NO_KEY").ok())
        return std::nullopt;
    return kmdata::LETRANS_Record(alet);
}

// Whether the header of `tranNo` is open for change in a form elsewhere, its name in `which`: the
// form puts back what it stored when it is left without OK, so a status written meanwhile would be
// lost. Asked inside the writing unit.
bool headerInUse(abc::Context &db, std::int64_t tranNo, QString &which)
{
    // Relies on bankUnit having opened the file. The row is fetched first because the hold is
    // looked up by the reader's position; a header that is not found counts as not in use.
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    auto &alet = kmdata::A_LETRANS_RECORD(db);
    reader.clearBuffer();
    alet.TRAN_NO = std::int32_t(tranNo);
    if (!reader.fetch("TRAN_NO_KEY").ok() || !heldElsewhere(reader, reader.position()))
        return false;
    // Filled only when the answer is true: the source module, a blank and the document number.
    which = rt::clip(alet.SRC_MODULE.str()) + u' ' + rt::clip(alet.DOC_NO.str());
    return true;
}

// Counts the document `tranNo` as left in use in `inUse` when it is; each named once.
bool leftInUse(abc::Context &db, std::int64_t tranNo, QStringList &inUse)
{
    // Returns true for each line of a held document, so all of them are skipped, while the
    // document's name goes into the list just once.
    QString which;
    if (!headerInUse(db, tranNo, which))
        return false;
    if (!inUse.contains(which))
        inUse << which;
    return true;
}

// Reads a line into the LETXSUB buffer by its key; false when it is not on file.
bool fetchLine(abc::Context &db, std::int64_t tranNo, std::int16_t item)
{
    // On success the line is the current LETXSUB record, so the caller can update or remove it
    // straight away.
    return kmtrade::fetchLine(kmdata::Access_LETXSUB(db), kmdata::LETXSUB_RECORD(db), tranNo, item);
}

// The item numbers of the entry's lines from `first` on.
std::vector<std::int16_t> lineNumbers(abc::Context &db, std::int64_t tranNo, std::int16_t first)
{
    // The numbers are gathered before the caller writes anything, so no update or removal happens
    // in the middle of the walk.
    std::vector<std::int16_t> out;
    for (const kmdata::LETXSUB_Record &l : bankLines(db, tranNo, first))
        out.push_back(l.ITEMNO);
    return out;
}

// Returns the reason the entry cannot be saved, or an empty text. The lines must already be
// written, as the total is read from the file.
QString typeRefusal(const BankEntrySave &save, abc::Context &db)
{
    if (rt::clip(save.bank).isEmpty())
        return s("Bank account field is empty.|Cancel and retry key in.");
    // Compared at two decimals. An amount of 100.00 balances with categories of 120.00 and -20.00,
    // but not with 60.00 and 39.99.
    if (save.amount.rounded(2) != bankCategoryTotal(db, save.header.TRAN_NO).rounded(2))
        return s("Allocation amount not balance.");
    return QString();
}

// Sets the side, year and period of every category line of the entry.
store::Error writeSides(abc::Context &db, const BankEntrySave &save, std::int16_t year, std::int16_t period)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    for (std::int16_t item : lineNumbers(db, save.header.TRAN_NO, kFirstCategory)) {
        // Makes the line current before it is changed; a number no longer on file is passed over.
        if (!fetchLine(db, save.header.TRAN_NO, item))
            continue;
        // Worked out afresh from the typed, signed amount at each save, so the lines follow when
        // the entry's type has been switched.
        les.DRCR = bankLineSide(save.type, les.SYSTEM9.value());
        les.TRXYEAR = year;
        les.TRXPERIOD = period;
        if (store::Error e = lines.update())
            return e;
    }
    return {};
}

// Writes item 1 from the entry's own values, inserting it if it is not there yet, so an entry
// keeps a single total line.
store::Error writeTotalLine(abc::Context &db, const BankEntrySave &save, std::int16_t year, std::int16_t period)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    const std::int64_t tranNo = save.header.TRAN_NO;
    const bool stored = fetchLine(db, tranNo, kTotalLine);
    // Only a new line needs its key and primed defaults; a stored one keeps the fields not set
    // below.
    if (!stored) {
        lines.clearBuffer();
        lines.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = kTotalLine;
    }
    les.SRC_MODULE = kBankBookCode;
    les.GLED_CODE = rt::clip(save.bank);
    les.DEPT = rt::clip(save.dept).left(5);
    les.AMOUNT = save.amount;
    les.FOREIGNAMOUNT = save.amount;
    // The opposite side to a positive category line: a deposit of 100 debits the bank by 100 and
    // credits its categories by 100.
    les.DRCR = save.type == u'D' ? s("D") : s("C");
    les.DESC = save.description;
    les.DESC2 = save.detail.left(180);
    les.SYSTEM5 = "O";
    les.TRXYEAR = year;
    les.TRXPERIOD = period;
    return stored ? lines.update() : lines.insert();
}

// Rewrites the stored header: as edited when `header` is given, else only its amounts.
store::Error writeHeader(
    abc::Context &db, std::int64_t tranNo, const kmdata::LETRANS_Record *header, const rt::Decimal &amount)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    auto &let = kmdata::LETRANS_RECORD(db);
    // The stored row is fetched before the edited header is copied over it. That makes it the row
    // update writes to; fetched afterwards, it would wipe out the edits.
    headers.clearBuffer();
    let.TRAN_NO = std::int32_t(tranNo);
    if (store::Error e = headers.fetch("TRAN_NO_KEY"))
        return e;
    if (header)
        let = *header;
    // Set after the copy, so the entry's amount wins over whatever amount the edited header
    // carries.
    let.AMOUNT = amount;
    let.FOREIGNAMOUNT = amount;
    return headers.update();
}

// Removes the lines first and the header last. It must run inside a unit, since an error half way
// leaves some lines already gone.
store::Error removeEntry(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    // Starting from 0 takes in the total line as well as the categories.
    for (std::int16_t item : lineNumbers(db, tranNo, 0))
        if (fetchLine(db, tranNo, item))
            if (store::Error e = lines.remove())
                return e;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    headers.clearBuffer();
    kmdata::LETRANS_RECORD(db).TRAN_NO = std::int32_t(tranNo);
    // With no header to fetch there is nothing more to remove, and the lines already removed stay
    // removed.
    if (!headers.fetch("TRAN_NO_KEY").ok())
        return {};
    return headers.remove();
}

// An entry is locked once POSTED is Y; blanks and letter case do not matter.
bool locked(const kmdata::LETRANS_Record &h)
{
    return rt::clip(h.POSTED.str()).toUpper() == u"Y";
}

bool ofBankBook(const kmdata::LETRANS_Record &h)
{
    return rt::clip(h.SRC_MODULE.str()).toUpper() == kBankBookCode;
}

} // namespace

// A negative amount turns the side round. In a deposit 50 gives C and -50 gives D; in any other
// type 50 gives D and -50 gives C. Zero counts as positive.
QString bankLineSide(QChar entryType, const rt::Decimal &typed)
{
    const bool deposit = entryType.toUpper() == u'D';
    const bool negative = typed < rt::Decimal();
    return (deposit != negative) ? s("C") : s("D");
}

// Returns an empty text when the request may go ahead. The order of the tests picks the message:
// for a posted record of another module, a delete reports the lock and a change reports the
// origin. Requests other than delete and change are not refused.
QString bankEntryRefusal(const kmdata::LETRANS_Record &stored, std::int32_t request)
{
    if (request == ui::DeleteRecord && locked(stored))
        return lockedNoDeletionText();
    if (request == ui::DeleteRecord && !ofBankBook(stored))
        return s("This record originated from customer receipt or|creditor payment. NO deletion is allowed "
                 "using|this function.");
    if (request == ui::ChangeRecord && !ofBankBook(stored))
        return s("This record originated from customer receipt or|creditor payment. NO changes is allowed "
                 "using|this function.");
    if (request == ui::ChangeRecord && locked(stored))
        return lockedNoChangeText();
    return QString();
}

// Reserves a number and stores a header for it at once, so the form has a record to work on. Such
// an entry must later be saved or discarded, or its header stays behind.
LedgerResult newBankEntry(abc::Context &db, bool &manual, DocumentHold *hold)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    for (abc::FileManager *f : { &headers, &reader, &kmdata::Access_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return failed(s("Unable to add the bank book entry."), e);
    auto &let = kmdata::LETRANS_RECORD(db);
    return reserveDocument(
        db, headers, reader, "SRC_MODULE_KEY", kBankBookCode, s(" NewNo"),
        [&] {
            // Fills the header being reserved. A document date already set is kept, otherwise the
            // system date is used.
            let.SRC_MODULE = kBankBookCode;
            if (!let.DOC_DATE)
                let.DOC_DATE = GV_CSYSTEM.KM.SYSDT;
            // Year and period are the calendar year and month of the date: one in March 2024 gives
            // 2024 and 3.
            let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
            let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
            let.CUR = rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
            let.EX_RATE = 1;
            let.POSTED = "N";
            // Not current until its form saves it: no list shows it while it is being typed.
            let.PURGE = 1;
        },
        s("Unable to add the bank book entry."), manual, hold);
}

// Returns an empty text when the number can be used.
QString bankNumberProblem(abc::Context &db, const QString &number, std::int64_t tranNo)
{
    // The ledger's own check, in the bank book's words.
    const QString problem = ledgerNumberProblem(db, kBankBookCode, number, tranNo);
    if (problem.isEmpty())
        return QString();
    // The two cases are told apart by the end of the ledger's message, so a change to that wording
    // must be matched here.
    return problem.endsWith(s("history file.")) ? s("Duplicate document number in history file.")
                                                : s("Duplicate Document number.");
}

// Fetches item 1 through the A_ buffer and returns a copy. Empty when the entry has no total line
// yet.
std::optional<kmdata::LETXSUB_Record> bankTotalLine(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETXSUB(db);
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return std::nullopt;
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    reader.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = kTotalLine;
    if (!reader.fetch("TRAN_NO_KEY").ok())
        return std::nullopt;
    return kmdata::LETXSUB_Record(les);
}

// Does nothing when the line exists, so it can be called again for the same entry. writeTotalLine
// later replaces the values given here.
LedgerResult ensureBankTotalLine(abc::Context &db, const kmdata::LETRANS_Record &header, const QString &bank)
{
    return bankUnit(db, s("Unable to add the bank line."), [&](QString &) -> store::Error {
        if (fetchLine(db, header.TRAN_NO, kTotalLine))
            return {};
        abc::FileManager &lines = kmdata::Access_LETXSUB(db);
        auto &les = kmdata::LETXSUB_RECORD(db);
        lines.clearBuffer();
        lines.PRIMEFIELDS();
        les.TRAN_NO = header.TRAN_NO;
        les.ITEMNO = kTotalLine;
        les.SRC_MODULE = rt::clip(header.SRC_MODULE.str());
        // A starting side only; saving the entry sets it from the entry's type.
        les.DRCR = "D";
        les.GLED_CODE = rt::clip(bank);
        // O stands for open: isCleared looks for C, so the line starts uncleared.
        les.SYSTEM5 = "O";
        les.TRXYEAR = header.YEAR;
        les.TRXPERIOD = header.PERIOD;
        return lines.insert();
    });
}

// Returns copies of the entry's lines in item order, starting at `first`: with 11, an entry
// holding items 1, 11 and 12 gives 11 and 12.
std::vector<kmdata::LETXSUB_Record> bankLines(abc::Context &db, std::int64_t tranNo, std::int16_t first)
{
    std::vector<kmdata::LETXSUB_Record> out;
    abc::FileManager &reader = kmdata::Access_A_LETXSUB(db);
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return out;
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    reader.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = first;
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"), 2);
    // The key runs on into the next entry, so the walk ends at the first line with another
    // TRAN_NO.
    while (reader.next().ok() && les.TRAN_NO == tranNo)
        out.push_back(les);
    return out;
}

// Adds up SYSTEM9, the amount as typed with its sign, and not AMOUNT. A negative line therefore
// lowers the total without a look at its side.
rt::Decimal bankCategoryTotal(abc::Context &db, std::int64_t tranNo)
{
    rt::Decimal total;
    for (const kmdata::LETXSUB_Record &l : bankLines(db, tranNo))
        total += l.SYSTEM9.value();
    return total;
}

// One more than the last item, as the lines come in item order. Gaps are not filled: 11, 12 and 14
// give 15, and an entry without categories gives 11.
std::int16_t nextBankItem(abc::Context &db, std::int64_t tranNo)
{
    const std::vector<std::int16_t> items = lineNumbers(db, tranNo, kFirstCategory);
    return items.empty() ? kFirstCategory : std::int16_t(items.back() + 1);
}

// Every check and write shares one unit, so a refusal or an error at any step also undoes the line
// changes made at the start.
LedgerResult saveBankEntry(abc::Context &db, BankEntrySave &save)
{
    const std::int64_t tranNo = save.header.TRAN_NO;
    return bankUnit(db, s("Unable to save the bank book entry."), [&](QString &refusal) -> store::Error {
        // The pending line changes are written first, because the balance check and the sides
        // below are read from the file.
        if (save.lines) {
            if (store::Error e = save.lines(refusal); e || !refusal.isEmpty())
                return e;
        }
        // Read again inside the unit, since the entry may have been posted or removed while the
        // form was open.
        const std::optional<kmdata::LETRANS_Record> stored = storedHeader(db, tranNo);
        if (!stored)
            return store::Error::of(store::RecordNotAvailable, kmdata::Access_LETRANS(db).fileName());
        if (locked(*stored)) {
            refusal = lockedNoChangeText();
            return {};
        }
        refusal = typeRefusal(save, db);
        if (refusal.isEmpty())
            refusal = bankNumberProblem(db, save.header.DOC_NO.str(), tranNo);
        if (!refusal.isEmpty())
            return {};
        auto &header = save.header;
        // Clearing PURGE makes a newly reserved entry current. Year and period are taken from the
        // date again because it may have been edited, and they must be set before the lines are
        // given them.
        header.SRC_MODULE = kBankBookCode;
        header.PURGE = 0;
        header.YEAR = std::int16_t(rt::yearOf(header.DOC_DATE));
        header.PERIOD = std::int16_t(rt::monthOf(header.DOC_DATE));
        if (rt::clip(header.CUR.str()).isEmpty())
            header.CUR = rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
        if (store::Error e = writeSides(db, save, header.YEAR, header.PERIOD))
            return e;
        if (store::Error e = writeHeader(db, tranNo, &header, save.amount))
            return e;
        // Hands the caller the header as written, amounts included. It is copied before the next
        // call works on the same file.
        header = kmdata::LETRANS_RECORD(db);
        if (store::Error e = endReserved(db, kmdata::Access_LETRANS(db), tranNo))
            return e;
        return writeTotalLine(db, save, header.YEAR, header.PERIOD);
    });
}

// Skips the refusals deleteBankEntry makes, so pass it only the number of an entry newBankEntry
// has just reserved.
LedgerResult discardBankEntry(abc::Context &db, std::int64_t tranNo)
{
    return bankUnit(
        db, s("Unable to remove the new bank book entry."), [&](QString &) { return removeEntry(db, tranNo); });
}

// Decides on the header as stored at that moment, not as a list showed it. An entry without a
// header counts as deleted, and nothing is touched.
LedgerResult deleteBankEntry(abc::Context &db, std::int64_t tranNo)
{
    return bankUnit(db, s("Unable to delete the bank book entry."), [&](QString &refusal) -> store::Error {
        const std::optional<kmdata::LETRANS_Record> stored = storedHeader(db, tranNo);
        if (!stored)
            return {};
        refusal = bankEntryRefusal(*stored, ui::DeleteRecord);
        if (!refusal.isEmpty())
            return {};
        return removeEntry(db, tranNo);
    });
}

// --- Clearing

namespace
{

// Walks the account's lines in GLED_CODE_KEY order, each with its header (lines without one are
// skipped): lines and headers read together, a slice of them by one statement. The records carry
// only what the walks look at: the line's TRAN_NO, ITEMNO, DESC, DRCR, AMOUNT, SYSTEM5 and SYSTEM7,
// the header's TRAN_NO, DOC_NO, REF_NO and DOC_DATE; a thousand whole rows of both would cost the
// server several times the reading.
void eachAccountLine(abc::Context &db, const QString &bank,
    const std::function<void(const kmdata::LETXSUB_Record &, const kmdata::LETRANS_Record &)> &visit)
{
    using store::JoinedRead;
    abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
    abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
    // A blank account would match lines that name none, so it ends the walk before anything is
    // read.
    if (!GV_CHKOPEN.OPENFILE(lines).ok() || !GV_CHKOPEN.OPENFILE(headers).ok() || rt::clip(bank).isEmpty())
        return;
    store::Table *l = lines.table();
    store::Table *h = headers.table();
    if (!l || !h)
        return;
    // The account test takes its column and its rule on letter case from the key itself, so it
    // matches as a search by that key would.
    const store::KeyDef &key = l->def().keys[lines.info().keyIndex("GLED_CODE_KEY")];
    JoinedRead read;
    read.sources = { { l, {}, {}, false, {} },
        { h, { { JoinedRead::column(0, lines.columnOf("TRAN_NO")), headers.columnOf("TRAN_NO"), false } }, {}, false,
            {} } };
    read.tests = { { { JoinedRead::column(0, key.parts[0].column), store::Condition::Cmp::Eq, rt::clip(bank),
        key.noCase() } } };
    // The key's lines of one code follow each other in the order they were written.
    read.order = { { JoinedRead::rowId(0) } };
    // The size of a slice; the loop below also uses it to tell whether another slice may follow.
    read.limit = 1000;
    std::vector<int> lineColumns, headerColumns;
    // A visitor that needs another field must have it added here or to the header's list below;
    // otherwise it finds the record's initial value.
    for (const char *c : { "TRAN_NO", "ITEMNO", "DESC", "DRCR", "AMOUNT", "SYSTEM5", "SYSTEM7" })
        lineColumns.push_back(lines.columnOf(c));
    for (const char *c : { "TRAN_NO", "DOC_NO", "REF_NO", "DOC_DATE" })
        headerColumns.push_back(headers.columnOf(c));
    for (const int c : lineColumns)
        read.columns.push_back(JoinedRead::column(0, c));
    for (const int c : headerColumns)
        read.columns.push_back(JoinedRead::column(1, c));
    // The row id goes last, behind the line's and the header's columns, because the loop takes the
    // last cell of the last row as the point to go on from.
    read.columns.push_back(JoinedRead::rowId(0));
    std::vector<store::Row> rows;
    kmdata::LETXSUB_Record line;
    kmdata::LETRANS_Record header;
    // Reads on until a slice comes back short: 2500 lines take slices of 1000, 1000 and 500. With
    // exactly 2000 a third, empty slice ends the walk.
    do {
        rows.clear();
        if (!store::joinedRead(read, rows).ok())
            return;
        for (const store::Row &r : rows) {
            // The cells are taken in the order the columns were asked for, the line's first and
            // then the header's. The row id left over belongs to neither record.
            std::size_t at = 0;
            for (const int c : lineColumns)
                lines.info().setColumn(&line, c, r[at++]);
            for (const int c : headerColumns)
                headers.info().setColumn(&header, c, r[at++]);
            visit(line, header);
        }
        if (!rows.empty())
            read.after = { rows.back().back() };
    } while (int(rows.size()) == read.limit);
}

bool isCleared(const kmdata::LETXSUB_Record &line)
{
    return rt::clip(line.SYSTEM5.str()).toUpper() == u"C";
}

// Debits count as positive and the rest as negative, so on a bank account money in is above zero
// and money out below.
rt::Decimal signedAmount(const kmdata::LETXSUB_Record &line)
{
    const rt::Decimal amount = line.AMOUNT.value();
    return rt::clip(line.DRCR.str()).toUpper() == u"D" ? amount : -amount;
}

} // namespace

// Splits the account's lines up to endDate into a total of what is already cleared and a list of
// what is still open.
Reconciliation loadReconciliation(abc::Context &db, const QString &bank, std::int32_t endDate, std::int32_t period,
    const std::function<void(const QString &)> &progress)
{
    Reconciliation out;
    eachAccountLine(db, bank, [&](const kmdata::LETXSUB_Record &line, const kmdata::LETRANS_Record &header) {
        if (progress)
            progress(s("Reading record: ") + rt::clip(header.DOC_NO.str()) + u' ' + rt::clip(header.REF_NO.str()));
        if (std::int32_t(header.DOC_DATE) > endDate)
            return;
        // A line cleared in a later period goes into neither result: with period 5, one whose
        // SYSTEM7 is 6 is left out of the total and of the open list.
        if (isCleared(line)) {
            if (line.SYSTEM7 <= period)
                out.cleared += signedAmount(line);
            return;
        }
        ReconLine r;
        r.tranNo = line.TRAN_NO;
        r.itemNo = line.ITEMNO;
        r.chequeNo = rt::clip(header.REF_NO.str());
        r.date = std::int32_t(header.DOC_DATE);
        r.amount = signedAmount(line);
        r.documentNo = rt::clip(header.DOC_NO.str());
        r.description = rt::clip(line.DESC.str());
        out.open.push_back(r);
    });
    sortReconciliation(out.open, ReconOrder::Cheque);
    return out;
}

// Both totals come out positive: marked lines of 100, -30 and -20 give deposits of 100 and cheques
// of 50. A zero amount adds to neither.
MarkedTotals markedTotals(const std::vector<ReconLine> &lines)
{
    MarkedTotals t;
    for (const ReconLine &l : lines) {
        if (!l.marked)
            continue;
        if (rt::Decimal() < l.amount)
            t.deposits += l.amount;
        else if (l.amount < rt::Decimal())
            t.cheques -= l.amount;
    }
    return t;
}

// Cheque and document numbers are compared as text, so 1000 comes before 999. Lines of equal rank
// keep the order they had, and equal dates go by cheque number.
void sortReconciliation(std::vector<ReconLine> &lines, ReconOrder order)
{
    const auto by = [order](const ReconLine &a, const ReconLine &b) {
        switch (order) {
        case ReconOrder::Date:
            return std::tie(a.date, a.chequeNo) < std::tie(b.date, b.chequeNo);
        case ReconOrder::Amount:
            return a.amount < b.amount;
        case ReconOrder::Document:
            return a.documentNo < b.documentNo;
        case ReconOrder::Cheque:
            break;
        }
        return a.chequeNo < b.chequeNo;
    };
    std::stable_sort(lines.begin(), lines.end(), by);
}

// Writes the marked lines as cleared in `period`. Documents held in a form elsewhere are skipped
// and named in inUse, while the rest are still saved.
LedgerResult saveReconciliation(abc::Context &db, const std::vector<ReconLine> &lines, std::int32_t period,
    QStringList &inUse, const std::function<void(const ReconLine &)> &progress)
{
    abc::FileManager &file = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    inUse.clear();
    const LedgerResult r = bankUnit(db, s("Error in updating marked items."), [&](QString &) -> store::Error {
        // Emptied again inside the callback, so a repeated run does not start with the names of an
        // earlier one.
        inUse.clear();
        for (const ReconLine &l : lines) {
            // The mark is tested first, so documents of unmarked lines are not reported as in use.
            if (!l.marked || leftInUse(db, l.tranNo, inUse))
                continue;
            file.clearBuffer();
            les.TRAN_NO = std::int32_t(l.tranNo);
            les.ITEMNO = l.itemNo;
            // A marked line that is no longer on file fails the whole save, so the lines before it
            // are not cleared either.
            if (store::Error e = file.fetch("TRAN_NO_KEY"))
                return e;
            if (progress)
                progress(l);
            les.SYSTEM7 = period;
            les.SYSTEM5 = "C";
            if (store::Error e = file.update())
                return e;
        }
        return {};
    });
    // After a failure nothing was saved, so there are no left-out documents to tell of.
    if (!r.ok())
        inUse.clear();
    return r;
}

// Changes one line, so a document in use is a refusal here, whereas the bulk updates skip it and
// go on.
LedgerResult setLineStatus(
    abc::Context &db, std::int64_t tranNo, std::int16_t itemNo, const QString &status, std::int32_t period)
{
    return bankUnit(db, s("Unable to update the reconciliation status."), [&](QString &refusal) -> store::Error {
        QString which;
        if (headerInUse(db, tranNo, which)) {
            refusal = inUseText();
            return {};
        }
        abc::FileManager &file = kmdata::Access_LETXSUB(db);
        auto &les = kmdata::LETXSUB_RECORD(db);
        file.clearBuffer();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = itemNo;
        if (store::Error e = file.fetch("TRAN_NO_KEY"))
            return e;
        les.SYSTEM5 = status;
        les.SYSTEM7 = period;
        return file.update();
    });
}

// Moves the account's lines from one period to another, in two steps: it picks them by date and
// period first, then writes them in one unit.
LedgerResult quickUpdateStatus(abc::Context &db, const QString &bank, std::int32_t from, std::int32_t to,
    std::int32_t fromPeriod, std::int32_t toPeriod, bool reset, int &updated, QStringList &inUse,
    const std::function<void(const kmdata::LETRANS_Record &)> &progress)
{
    updated = 0;
    inUse.clear();
    int count = 0;
    std::vector<std::pair<std::int64_t, std::int16_t>> chosen;
    eachAccountLine(db, bank, [&](const kmdata::LETXSUB_Record &line, const kmdata::LETRANS_Record &header) {
        if (progress)
            progress(header);
        const std::int32_t date = std::int32_t(header.DOC_DATE);
        // Both end dates are included, and the line's period must equal fromPeriod exactly.
        if (date < from || date > to || line.SYSTEM7 != fromPeriod)
            return;
        chosen.emplace_back(line.TRAN_NO, line.ITEMNO);
    });
    const LedgerResult r = bankUnit(db, s("Error in updating bankreg record."), [&](QString &) -> store::Error {
        abc::FileManager &file = kmdata::Access_LETXSUB(db);
        auto &les = kmdata::LETXSUB_RECORD(db);
        // Starts from zero in each run of the callback, and `updated` receives the count only
        // after success.
        count = 0;
        inUse.clear();
        for (const auto &[tranNo, item] : chosen) {
            // Lines were picked before the unit began, so each is read afresh and skipped if it is
            // gone or its period has changed since.
            if (!fetchLine(db, tranNo, item) || les.SYSTEM7 != fromPeriod || leftInUse(db, tranNo, inUse))
                continue;
            les.SYSTEM7 = toPeriod;
            // With reset, a cleared line is opened again; without it only the period moves and the
            // status stays.
            if (reset && isCleared(les))
                les.SYSTEM5 = "O";
            if (store::Error e = file.update())
                return e;
            ++count;
        }
        return {};
    });
    if (r.ok())
        updated = count;
    else
        inUse.clear();
    return r;
}

// Returns how many lines this call marked. Lines marked before and lines without a cheque number
// are neither changed nor counted.
int markChequeRange(std::vector<ReconLine> &lines, const QString &from, const QString &to)
{
    const QString low = from.trimmed();
    // A blank upper end means the single cheque `from`; a blank lower end marks nothing.
    const QString high = to.trimmed().isEmpty() ? low : to.trimmed();
    if (low.isEmpty())
        return 0;
    bool lowNumber = false, highNumber = false;
    const qulonglong lowValue = low.toULongLong(&lowNumber);
    const qulonglong highValue = high.toULongLong(&highNumber);
    int marked = 0;
    for (ReconLine &l : lines) {
        const QString cheque = l.chequeNo.trimmed();
        if (cheque.isEmpty() || l.marked)
            continue;
        bool number = false;
        const qulonglong value = cheque.toULongLong(&number);
        // Compared as numbers only if both ends and the cheque are numeric, so 98 to 102 takes in
        // 100 and 0099. Otherwise text order applies, and A1 to A2 takes in A10.
        const bool inRange = lowNumber && highNumber && number
            ? value >= lowValue && value <= highValue
            : cheque.compare(low, Qt::CaseInsensitive) >= 0 && cheque.compare(high, Qt::CaseInsensitive) <= 0;
        if (inRange) {
            l.marked = true;
            ++marked;
        }
    }
    return marked;
}

} // namespace kmtrade
