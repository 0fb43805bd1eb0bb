#include "trade/objects/posting.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxbal.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_acc.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "trade/objects/codes.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/products.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kSystemAccount = QStringLiteral("1");
const QString kIncomeStatementKinds = QStringLiteral("MNOPRX");
constexpr std::int16_t kAccountLevel = 1;
constexpr std::int16_t kDepartmentLevel = 11;
constexpr int kDepartmentGroupWidth = 5;

bool isDebit(const kmdata::LETXSUB_Record &line)
{
    return rt::clip(line.DRCR.str()) == u"D";
}

bool isPosted(const kmdata::LETRANS_Record &header)
{
    return rt::clip(header.POSTED.str()) == u"Y";
}

bool isReceiptCode(const QString &code)
{
    return sameCode(code, s("ARR")) || sameCode(code, s("ARO"));
}

// The lines of a transaction in line order, read through `file` (LETXSUB or one of its aliases),
// each with its position so that it can be written back.
std::vector<std::pair<store::RowId, kmdata::LETXSUB_Record>> linesOf(abc::FileManager &file, std::int64_t tranNo)
{
    std::vector<std::pair<store::RowId, kmdata::LETXSUB_Record>> out;
    auto &les = file.rec<kmdata::LETXSUB_Record>();
    file.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
    while (file.next().ok() && les.TRAN_NO == tranNo)
        out.emplace_back(file.position(), les);
    return out;
}

// Whether GLEDGER holds the account; on true its buffer holds the row.
bool readAccount(abc::FileManager &accounts, const QString &code)
{
    accounts.clearBuffer();
    accounts.rec<kmdata::GLEDGER_Record>().GLED_CODE = rt::clip(code);
    return !rt::clip(code).isEmpty() && accounts.fetch("GLED_CODE_KEY").ok();
}

bool readSystemAccount(abc::FileManager &system)
{
    system.clearBuffer();
    system.rec<kmdata::SYS_ACC_Record>().SERIAL_NO = kSystemAccount;
    return system.fetch("SERIAL_NO_KEY").ok();
}

// The first header of the code and number, through `file` (an alias of LETRANS); on true its
// buffer holds it.
bool readDocument(abc::FileManager &file, const QString &code, const QString &number)
{
    auto &h = file.rec<kmdata::LETRANS_Record>();
    file.clearBuffer();
    h.SRC_MODULE = rt::clip(code);
    h.DOC_NO = rt::clip(number);
    file.setFrom(file.info().keyIndex("SRC_MODULE_KEY"));
    return file.next().ok() && sameCode(h.SRC_MODULE.str(), code) && sameCode(h.DOC_NO.str(), number);
}

bool readHeader(abc::FileManager &file, std::int64_t tranNo)
{
    file.clearBuffer();
    file.rec<kmdata::LETRANS_Record>().TRAN_NO = std::int32_t(tranNo);
    return file.fetch("TRAN_NO_KEY").ok();
}

// A balance row: account, year, level and group.
struct BalanceKey {
    QString account;
    std::int16_t year;
    std::int16_t level;
    QString group;
};

// An item line of an invoice, cash sale, debit or credit note as the document's form numbers it:
// the user never sees the ledger's own numbers (11 and up).
bool productLine(const kmdata::LETRANS_Record &header, const kmdata::LETXSUB_Record &line)
{
    static const QStringList codes { s("ARB"), s("ACS"), s("ADN"), s("ACN") };
    return line.ITEMNO > 10
        && std::any_of(codes.begin(), codes.end(), [&](const QString &c) { return sameCode(header.SRC_MODULE.str(), c); });
}

QString formLineNumber(const kmdata::LETXSUB_Record &line)
{
    return QString::number(line.NUM_PRN > 0 ? int(line.NUM_PRN) : line.ITEMNO - 10);
}

// "Line 3 (product P1)" on a document's item line; else the line by its ledger number.
QString lineName(const kmdata::LETRANS_Record &header, const kmdata::LETXSUB_Record &line)
{
    if (!productLine(header, line))
        return s("Line ") + QString::number(line.ITEMNO);
    const QString product = rt::clip(line.PROD_CODE.str());
    return s("Line ") + formLineNumber(line) + (product.isEmpty() ? QString() : s(" (product ") + product + s(")"));
}

// "|Line 3, product P1" after a refusal about an item line's account; "" on other lines.
QString itemLineOf(const kmdata::LETRANS_Record &header, const kmdata::LETXSUB_Record &line)
{
    if (!productLine(header, line))
        return QString();
    const QString product = rt::clip(line.PROD_CODE.str());
    return s("|Line ") + formLineNumber(line) + (product.isEmpty() ? QString() : s(", product ") + product);
}

QString balanceFailure(const QString &head, const store::Error &e)
{
    return head + s("File error: ") + e.text() + s("\r\n") + s("Error: ") + e.file;
}

// The balance rows one transaction changes, each with what its debit and credit side get: a row
// several lines reach is read and written once.
struct BalanceChange {
    BalanceKey key;
    rt::Decimal debit;
    rt::Decimal credit;
};

void addChange(std::vector<BalanceChange> &changes, const BalanceKey &key, bool debit, const rt::Decimal &amount)
{
    auto it = std::find_if(changes.begin(), changes.end(), [&](const BalanceChange &c) {
        return c.key.year == key.year && c.key.level == key.level && c.key.account == key.account
            && c.key.group == key.group;
    });
    if (it == changes.end())
        it = changes.insert(changes.end(), BalanceChange { key, {}, {} });
    (debit ? it->debit : it->credit) += amount;
}

// A balance row's sides get the change. A row not there yet is added with the change alone.
store::Error applyChange(abc::FileManager &balances, const BalanceChange &change, bool &failedRead)
{
    auto &leb = balances.rec<kmdata::LETXBAL_Record>();
    balances.clearBuffer();
    leb.GLED_CODE = change.key.account;
    leb.YEAR = change.key.year;
    leb.PERIOD = 0;
    leb.LEVEL = change.key.level;
    leb.GROUP = change.key.group;
    const store::Error read = balances.fetch("GL_DATE_KEY");
    failedRead = read && read.code != store::RecordNotFound;
    if (failedRead)
        return read;
    const bool exists = read.ok();
    if (exists) {
        // Only the two sides are written: the row's key stays as its index holds it.
        store::Row before;
        balances.rowOfBuffer(before);
        balances.guardUpdate(balances.position(), std::move(before), {});
    } else {
        leb.DEBIT = 0;
        leb.CREDIT = 0;
    }
    leb.DEBIT = leb.DEBIT.value() + change.debit;
    leb.CREDIT = leb.CREDIT.value() + change.credit;
    return exists ? balances.update() : balances.insert();
}

// One balance-sheet line: its account's row and, with a department, the department's row.
void balanceSheetLine(std::vector<BalanceChange> &changes, const kmdata::LETXSUB_Record &line, std::int16_t year,
    std::int16_t mode)
{
    // The amount keeps the line's four places: the opening balances take exactly what posting adds.
    const rt::Decimal amount = mode == 0 ? line.AMOUNT.value() : -line.AMOUNT.value();
    const QString account = rt::clip(line.GLED_CODE.str());
    const QString department = rt::clip(line.DEPT.str());
    addChange(changes, { account, year, kAccountLevel, QString() }, isDebit(line), amount);
    if (!department.isEmpty())
        addChange(changes, { account, year, kDepartmentLevel, department.left(kDepartmentGroupWidth) }, isDebit(line),
            amount);
}

// Whether the chart holds an account of the group: the first row at (group, blank code) tells.
bool groupHeld(abc::FileManager &accounts, const QString &group)
{
    auto &led = accounts.rec<kmdata::GLEDGER_Record>();
    accounts.clearBuffer();
    led.ACC_GROUP = group;
    accounts.setFrom(accounts.info().keyIndex("ACC_GROUP_KEY"), 1);
    return accounts.next().ok() && sameCode(led.ACC_GROUP.str(), group);
}

// The accounts of a fresh chart, each added while the chart has none of its group.
struct DefaultAccount {
    const char *code;
    const char *group;
    const char *marking;
};
constexpr DefaultAccount kDefaultAccounts[]
    = { { "INCOME", "R", "N" }, { "EXPENSES", "X", "N" }, { "BANK", "A", "Y" }, { "PURCHASE", "M", "N" } };

// The accounts that documents and new products name, each added while the chart lacks its code.
struct SeedAccount {
    QString code;
    const char *name;
    const char *group;
};
const std::vector<SeedAccount> &seedAccounts()
{
    static const std::vector<SeedAccount> seeds {
        { s("1010"), "Debtors", "A" },
        { s("2010"), "Creditors", "L" },
        { s("2020"), "Tax", "L" },
        { kSeededSalesAccount, "Sales", "R" },
        { s("3010"), "Shipping charges", "R" },
        { s("3020"), "Discount", "P" },
        { kSeededPurchaseAccount, "Purchases", "M" },
        { kSeededProfitAccount, "Accumulated Profit", "F" },
    };
    return seeds;
}

// Whether the chart already holds all that seedPostingAccounts would add, read without a lock.
bool chartSeeded(abc::Context &db)
{
    abc::FileManager &accounts = kmdata::Access_GLEDGER(db);
    abc::FileManager &system = kmdata::Access_SYS_ACC(db);
    for (abc::FileManager *file : { &accounts, &system })
        if (GV_CHKOPEN.OPENFILE(*file))
            return false;
    for (const DefaultAccount &d : kDefaultAccounts)
        if (!groupHeld(accounts, QString::fromLatin1(d.group)))
            return false;
    for (const SeedAccount &seed : seedAccounts())
        if (!readAccount(accounts, seed.code))
            return false;
    return readSystemAccount(system);
}

} // namespace

const std::vector<PostingType> &postingTypes()
{
    static const std::vector<PostingType> types {
        { "ARB", "Customer Invoice", 3116, 3117 },
        { "ACS", "Customer Cash Sale", 3276, 3277 },
        { "ADN", "Customer Debit Note", 3176, 3177 },
        { "ACN", "Customer Credit Note", 3236, 3237 },
        { "ARR", "Customer Receipt", 4109, 4110 },
        { "BNK", "Bank Book", 4215, 4216 },
    };
    return types;
}

const PostingType *postingType(const QString &code)
{
    for (const PostingType &type : postingTypes())
        if (sameCode(code, s(type.code)))
            return &type;
    return nullptr;
}

store::Error CreateDefaultGLAccounts(abc::Context &db)
{
    abc::FileManager &accounts = kmdata::Access_GLEDGER(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(accounts))
        return e;
    // Decided under the write lock, so two lists opening at once add each account once.
    store::Transaction unit(db.session(), { accounts.fileName() });
    if (!unit.ok())
        return unit.error();
    auto &led = accounts.rec<kmdata::GLEDGER_Record>();
    for (const DefaultAccount &d : kDefaultAccounts) {
        const QString group = QString::fromLatin1(d.group);
        if (groupHeld(accounts, group))
            continue;
        const QString code = QString::fromLatin1(d.code);
        accounts.clearBuffer();
        led.GLED_CODE = code;
        led.NAME = code;
        led.DESC1 = code;
        led.TYPE = QStringLiteral("D");
        led.LEVEL = 1;
        led.ACC_GROUP = group;
        led.MARKING = QString::fromLatin1(d.marking);
        // A code already held in another group leaves that default missing, as designed.
        if (store::Error e = accounts.insert(); e && e.code != store::DuplicateKey)
            return e;
    }
    return unit.commit();
}

store::Error seedPostingAccounts(abc::Context &db)
{
    // The defaults come first: the debtors account below is an asset, after which the bank account
    // would never be added.
    if (store::Error e = CreateDefaultGLAccounts(db))
        return e;
    abc::FileManager &accounts = kmdata::Access_GLEDGER(db);
    abc::FileManager &system = kmdata::Access_SYS_ACC(db);
    for (abc::FileManager *file : { &accounts, &system })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e;
    // What is missing is decided under the write lock, so two windows never add a row twice.
    store::Transaction unit(db.session(), { accounts.fileName(), system.fileName() });
    if (!unit.ok())
        return unit.error();
    auto &led = accounts.rec<kmdata::GLEDGER_Record>();
    for (const SeedAccount &seed : seedAccounts()) {
        if (readAccount(accounts, seed.code))
            continue;
        accounts.PRIMEFIELDS();
        led.GLED_CODE = seed.code;
        led.NAME = s(seed.name);
        led.DESC1 = s(seed.name);
        led.LEVEL = 1;
        led.TYPE = s("D");
        led.ACC_GROUP = s(seed.group);
        led.MARKING = s("N");
        if (store::Error e = accounts.insert())
            return e;
    }
    if (!readSystemAccount(system)) {
        system.clearBuffer();
        auto &sya = system.rec<kmdata::SYS_ACC_Record>();
        sya.SERIAL_NO = kSystemAccount;
        sya.FCHG_GLED = kSeededProfitAccount;
        if (store::Error e = system.insert())
            return e;
    }
    return unit.commit();
}

store::Error seedDatabaseChart(abc::Context &db)
{
    if (chartSeeded(db))
        return {};
    return seedPostingAccounts(db);
}

namespace
{

// What a run has read of the chart of accounts: each account's group (upper case) and the system
// account's profit account, read once for the whole run rather than once per line.
struct ChartCache {
    bool haveProfit = false;
    QString profit;
    std::map<QString, QString> groups;
};

using TransactionLines = std::vector<std::pair<store::RowId, kmdata::LETXSUB_Record>>;

LedgerResult balanceForward(abc::Context &db, const kmdata::LETRANS_Record &header, const TransactionLines &lines,
    std::int16_t year, std::int16_t mode, ChartCache *cache)
{
    abc::FileManager &accounts = kmdata::Access_GLEDGER(db);
    abc::FileManager &system = kmdata::Access_SYS_ACC(db);
    abc::FileManager &balances = kmdata::Access_LETXBAL(db);
    for (abc::FileManager *file : { &accounts, &system, &balances })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return { e.code, balanceFailure(s("Unable to update G/L balance record. \r\n"), e), e };
    // Nothing is carried forward by half: a transaction the balances cannot take whole is refused
    // before anything is written.
    const auto refused = [](const QString &why) { return LedgerResult { store::RecordNotFound, why, {} }; };
    ChartCache none;
    ChartCache &chart = cache ? *cache : none;
    // The group of an account of the chart, in upper case; nothing when the chart lacks it.
    const auto groupOf = [&](const QString &code) -> std::optional<QString> {
        if (const auto known = chart.groups.find(code); known != chart.groups.end())
            return known->second;
        if (!readAccount(accounts, code))
            return std::nullopt;
        const QString group = rt::clip(accounts.rec<kmdata::GLEDGER_Record>().ACC_GROUP.str()).toUpper();
        chart.groups.emplace(code, group);
        return group;
    };
    if (!chart.haveProfit) {
        if (!readSystemAccount(system))
            return refused(s("System account record 1 is missing."));
        chart.profit = rt::clip(system.rec<kmdata::SYS_ACC_Record>().FCHG_GLED.str());
        chart.haveProfit = true;
    }
    const QString &profit = chart.profit;
    if (!groupOf(profit))
        return refused(profit.isEmpty() ? s("System account record 1 names no profit account.")
                                        : s("G/L account not found: ") + profit);
    std::vector<std::pair<const kmdata::LETXSUB_Record *, bool>> kinds; // each line, and whether it is income or cost
    for (const auto &[id, line] : lines) {
        const QString code = rt::clip(line.GLED_CODE.str());
        if (code.isEmpty())
            return refused(lineName(header, line) + s(" has no G/L account."));
        const std::optional<QString> kind = groupOf(code);
        if (!kind)
            return refused(s("G/L account not found: ") + code + itemLineOf(header, line));
        kinds.emplace_back(&line, kind->size() == 1 && kIncomeStatementKinds.contains(*kind));
    }
    rt::Decimal debit, credit;
    std::vector<BalanceChange> changes;
    for (const auto &[line, incomeStatement] : kinds) {
        if (incomeStatement)
            (isDebit(*line) ? debit : credit) += line->AMOUNT.value();
        else
            balanceSheetLine(changes, *line, year, mode);
    }
    // The net of the income-statement lines goes to the profit account on one side; the row is
    // written even when the net is 0.
    const bool onDebit = debit > credit;
    const rt::Decimal net = onDebit ? debit - credit : credit - debit;
    const std::size_t balanceSheetRows = changes.size();
    addChange(changes, { profit, year, kAccountLevel, QString() }, onDebit, mode == 0 ? net : -net);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        bool failedRead = false;
        store::Error e = applyChange(balances, changes[i], failedRead);
        if (!e)
            continue;
        // A row a balance-sheet line reaches fails as that line's write; the profit row as its own.
        if (i < balanceSheetRows)
            return { e.code, s("Unable to update Balace forward record.||Transaction:") + rt::clip(header.SRC_MODULE.str())
                    + s(" ") + rt::clip(header.DOC_NO.str()) + s("|") + s("Error: ") + e.text(),
                e };
        return { e.code,
            failedRead ? balanceFailure(s("Unable to read G/L balance record. \r\n"), e)
                       : balanceFailure(s("Unable to update G/L balance record. \r\nPlease retry year end process.\r\n"), e),
            e };
    }
    return {};
}

} // namespace

LedgerResult UpdateBalanceForward(abc::Context &db, std::int16_t year, std::int16_t mode, double tranNo)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(lines))
        return { e.code, balanceFailure(s("Unable to update G/L balance record. \r\n"), e), e };
    const kmdata::LETRANS_Record header = kmdata::LETRANS_RECORD(db);
    return balanceForward(db, header, linesOf(lines, std::int64_t(tranNo)), year, mode, nullptr);
}

namespace
{

// The document that an allocation line pays is settled by the posted receipts and set-offs that
// pay it: dated by the latest of them and cleared once they cover its total.
store::Error settle(abc::Context &db, const QString &code, const QString &paid)
{
    abc::FileManager &payers = kmdata::Access_A_LETXSUB2(db);
    abc::FileManager &payerHeaders = kmdata::Access_A_LETRANS(db);
    abc::FileManager &documents = kmdata::Access_A_LETRANS2(db);
    abc::FileManager &totals = kmdata::Access_A_LETXSUB(db);
    auto &pay = payers.rec<kmdata::LETXSUB_Record>();
    const auto &payer = payerHeaders.rec<kmdata::LETRANS_Record>();
    rt::Decimal net;
    rt::Date latest = rt::kNoDate;
    payers.clearBuffer();
    pay.SRC_MODULE = code;
    pay.PROD_CODE = paid;
    payers.setFrom(payers.info().keyIndex("SRC_MODULE_KEY"));
    while (payers.next().ok() && sameCode(pay.SRC_MODULE.str(), code) && sameCode(pay.PROD_CODE.str(), paid)) {
        // Item lines of other documents carry a product code here: only allocation lines of
        // receipts and set-offs whose header is there count.
        if (pay.ITEMNO <= 10 || !readHeader(payerHeaders, pay.TRAN_NO) || !isReceiptCode(payer.SRC_MODULE.str())
            || !isPosted(payer))
            continue;
        latest = std::max(latest, rt::Date(payer.DOC_DATE));
        net += rt::clip(pay.DRCR.str()) == u"C" ? pay.AMOUNT.value() : -pay.AMOUNT.value();
    }
    if (!readDocument(documents, code, paid.left(10)))
        return store::Error();
    auto &doc = documents.rec<kmdata::LETRANS_Record>();
    bool changed = false;
    if (doc.LASTDT < latest) {
        doc.LASTDT = latest;
        changed = true;
    }
    const std::vector<std::pair<store::RowId, kmdata::LETXSUB_Record>> lines = linesOf(totals, doc.TRAN_NO);
    const auto total = std::find_if(lines.begin(), lines.end(), [](const auto &l) { return l.second.ITEMNO == 1; });
    if (total != lines.end() && total->second.AMOUNT.value() <= net.abs() && doc.CLR != 1) {
        doc.CLR = 1;
        changed = true;
    }
    return changed ? documents.update() : store::Error();
}

} // namespace

store::Error refreshSettlements(abc::Context &db, std::int64_t tranNo, bool unposted)
{
    abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
    abc::FileManager &documents = kmdata::Access_A_LETRANS2(db);
    for (abc::FileManager *file : { &lines, &documents, &kmdata::Access_A_LETXSUB2(db), &kmdata::Access_A_LETRANS(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e;
    for (const auto &[id, line] : linesOf(lines, tranNo)) {
        if (line.ITEMNO <= 10)
            continue;
        const QString code = rt::clip(line.SRC_MODULE.str());
        const QString paid = rt::clip(line.PROD_CODE.str());
        if (unposted && readDocument(documents, code, paid.left(10))) {
            auto &doc = documents.rec<kmdata::LETRANS_Record>();
            doc.LASTDT = rt::kNoDate;
            doc.CLR = 0;
            if (store::Error e = documents.update())
                return e;
        }
        if (store::Error e = settle(db, code, paid))
            return e;
    }
    return store::Error();
}

// --- The run

struct PostingRun::Private {
    Private(abc::Context &context, PostingMode m, const PostingRange &r)
        : db(context)
        , mode(m)
        , range(r)
    {
    }

    abc::Context &db;
    PostingMode mode;
    QStringList codes;
    PostingRange range;
    int nextCode = 0;
    QString code;
    std::vector<std::int64_t> serials;
    std::size_t nextSerial = 0;
    QString progress;
    QString document;
    int count = 0;
    // Documents another workstation's run locked or unlocked between this run's list and its turn.
    QStringList elsewhere;
    // Documents left as they were because a form elsewhere has them open for change.
    QStringList inUse;
    bool failed = false;
    bool refused = false; // a document the balances could not take: the run ends as an error
    bool stopped = false;
    bool ended = false;
    bool opened = false;
    ChartCache chart;

    bool locking() const { return mode == PostingMode::Lock; }

    // Every file the run reads or writes; false (the failure shown) when one cannot be opened.
    bool openFiles()
    {
        for (abc::FileManager *file : { &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db),
                 &kmdata::Access_GLEDGER(db), &kmdata::Access_SYS_ACC(db), &kmdata::Access_LETXBAL(db),
                 &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db), &kmdata::Access_A_LETRANS2(db),
                 &kmdata::Access_A_LETXSUB2(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file)) {
                show(fileErrorMessage(locking() ? s("Locking Error.|Unable to open file.") : s("Unlocking Error.|Unable to open file."), e));
                return false;
            }
        return true;
    }

    // The headers of the code in the range, in key order, that are not yet in the run's state:
    // each is read again inside its own unit.
    void collect()
    {
        serials.clear();
        nextSerial = 0;
        abc::FileManager &walk = kmdata::Access_A_LETRANS2(db);
        if (GV_CHKOPEN.OPENFILE(walk))
            return;
        auto &h = walk.rec<kmdata::LETRANS_Record>();
        store::ReadUnit snapshot(db.session(), walk.fileName());
        walk.clearBuffer();
        if (range.byDate) {
            h.DOC_DATE = range.firstDate;
            walk.setFrom(walk.info().keyIndex("DATE_KEY"));
        } else {
            h.SRC_MODULE = code;
            h.DOC_NO = rt::clip(range.firstNo);
            walk.setFrom(walk.info().keyIndex("SRC_MODULE_KEY"));
        }
        while (walk.next().ok()) {
            if (range.byDate) {
                if (h.DOC_DATE > range.lastDate)
                    break;
                if (!sameCode(h.SRC_MODULE.str(), code))
                    continue;
            } else if (!sameCode(h.SRC_MODULE.str(), code) || compareCodes(h.DOC_NO.str(), range.lastNo) > 0) {
                break;
            }
            if (isPosted(h) != locking())
                serials.push_back(h.TRAN_NO);
        }
    }

    void show(const QString &text, rt::Icon icon = rt::Icon::Exclamation) const
    {
        rt::message(text, rt::kInformationWindow, icon);
    }

    // Proves the document balances and, on a receipt, that it pays only its own account's
    // documents; stamps its lines with its period, all by one set statement. "" or the refusal.
    QString proveAndStamp(const kmdata::LETRANS_Record &header, const TransactionLines &transactionLines)
    {
        abc::FileManager &lines = kmdata::Access_LETXSUB(db);
        abc::FileManager &others = kmdata::Access_A_LETRANS(db);
        auto &les = kmdata::LETXSUB_RECORD(db);
        const bool receipt = sameCode(header.SRC_MODULE.str(), s("ARR"));
        bool wrongAccount = false;
        rt::Decimal debit, credit;
        const std::vector<int> stampColumns { lines.columnOf("TRXYEAR"), lines.columnOf("TRXPERIOD"),
            lines.columnOf("FOREIGNAMOUNT") };
        std::vector<store::SliceRow> stamps;
        for (const auto &[id, line] : transactionLines) {
            (isDebit(line) ? debit : credit) += line.AMOUNT.value();
            if (receipt && line.ITEMNO != 1 && line.ITEMNO != 2
                && readDocument(others, line.SRC_MODULE.str(), rt::clip(line.PROD_CODE.str()).left(10))
                && !sameCode(others.rec<kmdata::LETRANS_Record>().ACC_CODE.str(), header.ACC_CODE.str()))
                wrongAccount = true;
            const bool stamped = line.TRXYEAR == header.YEAR && line.TRXPERIOD == header.PERIOD
                && (line.AMOUNT.value().isZero() || !line.FOREIGNAMOUNT.value().isZero());
            if (stamped)
                continue;
            les = line;
            les.TRXYEAR = header.YEAR;
            les.TRXPERIOD = header.PERIOD;
            if (les.FOREIGNAMOUNT.value().isZero() && !les.AMOUNT.value().isZero())
                les.FOREIGNAMOUNT = les.AMOUNT.value();
            store::Row whole;
            lines.rowOfBuffer(whole);
            store::SliceRow stamp { id, {} };
            for (const int column : stampColumns)
                stamp.values.push_back(whole[std::size_t(column)]);
            stamps.push_back(std::move(stamp));
        }
        // A stamp that cannot be written (a line another workstation holds) does not stop the posting.
        if (!stamps.empty()) {
            std::vector<store::RowId> held;
            (void)lines.updateSlice(stampColumns, stamps, nullptr, &held);
        }
        const QString which = rt::clip(header.SRC_MODULE.str()) + s(" ") + rt::clip(header.DOC_NO.str());
        if (receipt && wrongAccount)
            return s("Locking Error.|Wrong account for customer invoice and receipt.|") + which;
        if (debit != credit)
            return s("Locking Error.|Debit and credit not equal.|Debit amount=") + plainNumber(debit)
                + s("|Credit amount=") + plainNumber(credit) + s("|Please check ") + which;
        return QString();
    }

    // Posts or unposts one document in a unit of its own.
    void handle(std::int64_t serial)
    {
        abc::FileManager &headers = kmdata::Access_LETRANS(db);
        auto &let = kmdata::LETRANS_RECORD(db);
        const QString errorHead = locking() ? s("Locking Error.|") : s("Unlocking Error.|");
        QString refusal;
        LedgerResult balances;
        bool settlementFailed = false;
        bool changed = false;
        bool held = false;
        QString which;
        const LedgerResult r = writeWholeDocument(
            db, { headers.fileName() },
            [&]() -> store::Error {
                // Read under the write lock: a document another run changed meanwhile is left alone.
                if (!readHeader(headers, serial))
                    return store::Error();
                which = rt::clip(let.SRC_MODULE.str()) + s(" ") + rt::clip(let.DOC_NO.str());
                if (isPosted(let) != !locking()) {
                    elsewhere << which;
                    return store::Error();
                }
                // Open for change in a form elsewhere, its lines may be half entered: it is in use,
                // not unbalanced, and nothing of it is written.
                held = heldElsewhere(headers, headers.position());
                if (held)
                    return store::Error();
                document = locking() ? s("Locking: ") + rt::clip(let.SRC_MODULE.str()) + s("  ") + rt::clip(let.DOC_NO.str())
                                     : QString(s("Unlocking: ") + rt::clip(let.DOC_NO.str()));
                const TransactionLines lines = linesOf(kmdata::Access_LETXSUB(db), let.TRAN_NO);
                if (locking())
                    refusal = proveAndStamp(let, lines);
                if (!refusal.isEmpty())
                    return store::Error(); // the stamps stay
                // The flag, the balance rows and the settlements go together or not at all.
                store::Transaction posting(db.session());
                if (!posting.ok())
                    return posting.error();
                // Only the flag is written, and only while the stored header still has the state
                // read above: the header's other columns and their keys stay as they are.
                store::Row before;
                headers.rowOfBuffer(before);
                headers.guardUpdate(headers.position(), std::move(before), { headers.columnOf("POSTED") });
                let.POSTED = locking() ? s("Y") : s("N");
                if (store::Error e = headers.update())
                    return e;
                balances = balanceForward(db, let, lines, std::int16_t(let.YEAR + 1), locking() ? 0 : 1, &chart);
                if (!balances.ok()) {
                    posting.rollback();
                    // A refusal keeps what was stamped; a failed write undoes the document.
                    return balances.fileError.ok() ? store::Error() : balances.fileError;
                }
                if (isReceiptCode(let.SRC_MODULE.str()))
                    if (store::Error e = refreshSettlements(db, let.TRAN_NO, !locking())) {
                        balances = { e.code, fileErrorMessage(errorHead + s("Unable to update letrans."), e), e };
                        settlementFailed = true;
                        return e;
                    }
                if (store::Error e = posting.commit())
                    return e;
                changed = true;
                return store::Error();
            },
            errorHead + s("Unable to update letrans."));
        // Held from between the test and the write, it is in use all the same.
        if (held || (!r.ok() && r.fileError.code == store::RecordHeld)) {
            inUse << which;
            return;
        }
        if (!balances.ok()) {
            const QString which = s("|Please check ") + rt::clip(let.SRC_MODULE.str()) + s(" ") + rt::clip(let.DOC_NO.str());
            show(balances.fileError.ok() ? errorHead + balances.message + which : balances.message);
            // A settled document that cannot be written fails the run as its header would; a
            // document the balances refuse (a line without its account) leaves it an error.
            if (settlementFailed)
                failed = true;
            else if (balances.fileError.ok())
                refused = true;
        } else if (!r.ok()) {
            // The header could not be written: the run ends here.
            failed = true;
            show(r.message);
        } else if (!refusal.isEmpty()) {
            show(refusal);
        } else if (changed) {
            ++count;
        }
    }
};

PostingRun::PostingRun(abc::Context &db, PostingMode mode, const QStringList &codes, const PostingRange &range)
    : d(std::make_unique<Private>(db, mode, range))
{
    if (mode == PostingMode::Unlock) {
        d->codes = codes.mid(0, 1);
    } else {
        for (const PostingType &type : postingTypes())
            if (std::any_of(codes.begin(), codes.end(), [&](const QString &c) { return sameCode(c, s(type.code)); }))
                d->codes << s(type.code);
    }
}

PostingRun::~PostingRun() = default;

bool PostingRun::step()
{
    if (!d->opened) {
        d->opened = true;
        d->failed = !d->openFiles();
    }
    while (!d->ended && d->nextSerial >= d->serials.size()) {
        if (d->failed || d->stopped || d->nextCode >= d->codes.size()) {
            d->ended = true;
            break;
        }
        d->code = d->codes.at(d->nextCode++);
        d->progress = d->locking() ? s("Locking in progress. Please wait...") : s("Unlocking in progress. Please wait...");
        d->collect();
    }
    if (d->ended)
        return false;
    if (d->stopped || d->failed) {
        d->ended = true;
        return false;
    }
    d->handle(d->serials[d->nextSerial++]);
    return true;
}

void PostingRun::stop()
{
    d->stopped = true;
}

void PostingRun::finish()
{
    // A run that lost documents to another workstation's says which, whatever it did itself.
    const auto meanwhile = [this](const char *done) -> QString {
        if (d->elsewhere.isEmpty())
            return QString();
        return s("Another workstation ") + s(done) + s(" meanwhile: ") + d->elsewhere.join(s(", ")) + s(".|");
    };
    const QString inUse = inUseNote(d->inUse, d->locking());
    if (d->locking()) {
        if (d->failed || d->refused)
            d->show(s("Error in locking"));
        else if (d->count > 0)
            d->show(s("Locking done.|") + meanwhile("locked") + inUse + s(" Press OK button to continue."),
                rt::Icon::Information);
        else
            d->show(s("No transaction to lock.|") + meanwhile("locked") + inUse + s(" Press OK button to continue."));
    } else if (!d->failed) {
        if (d->count > 0)
            d->show(s("Unlocking done.|") + meanwhile("unlocked") + inUse + s(" Press OK button to continue."),
                rt::Icon::Information);
        else
            d->show(
                s("No transaction to unlock.|") + meanwhile("unlocked") + inUse + s(" Press OK button to continue."));
    }
}

const QString &PostingRun::progressText() const
{
    return d->progress;
}

const QString &PostingRun::documentText() const
{
    return d->document;
}

int PostingRun::count() const
{
    return d->count;
}

bool PostingRun::failed() const
{
    return d->failed;
}

int runPosting(abc::Context &db, PostingMode mode, const QStringList &codes, const PostingRange &range)
{
    PostingRun run(db, mode, codes, range);
    while (run.step()) { }
    run.finish();
    return run.count();
}

} // namespace kmtrade
