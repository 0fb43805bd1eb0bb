// The conversions of 4.90: invoice headers gain their totals from their lines, invoice lines their
// tax fields (the old sales-tax line becomes a tax code), customers their credit and personal
// fields. The invoice history, when it holds records, is converted the same way.

#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/v485company.h"
#include "data/dictionary/tables/v485les.h"
#include "data/dictionary/tables/v485let.h"
#include "data/dictionary/tables/v485wles.h"
#include "data/dictionary/tables/v485wlet.h"
#include "data/dictionary/tables/v500let.h"
#include "data/dictionary/tables/v500wlet.h"
#include "data/dictionary/tables/wletxsub.h"
#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

#include <memory>

namespace upgrade
{

namespace
{

const QString kCaption = QStringLiteral("Upgrade progress(v490)");

// Halves away from zero when dropping `places` decimal places.
std::int64_t dropPlaces(std::int64_t v, int places)
{
    std::int64_t by = 1;
    while (places-- > 0)
        by *= 10;
    const std::int64_t half = v < 0 ? -by / 2 : by / 2;
    return (v + half) / by;
}

bool isSalesModule(const QString &module)
{
    return module == u"ARB" || module == u"ACN" || module == u"ADN" || module == u"ACS";
}

// A table of the company read beside the one being converted. A read or write of it that fails is
// kept in `failed` (the first one), for the user to be told when the company's copy ends.
struct Beside {
    const abc::TableInfo &info;
    std::unique_ptr<store::Table> table;
    store::Error failed;
    explicit Beside(const abc::TableInfo &i)
        : info(i)
    {
    }
    bool open(store::Session &session, const QString &path, bool create = false)
    {
        table = std::make_unique<store::Table>(session, info.store);
        failed = store::Error();
        if (create)
            (void)table->createMissing(path); // one that cannot be made does not open below
        if (table->open(path)) {
            table.reset();
            return false;
        }
        return true;
    }
    int column(const char *field) const { return info.fields[info.fieldIndex(field)].firstColumn; }
    store::Row blank() const { return blankRecord(info); }
    // The records whose leading fields equal these, in the order of `key`.
    std::vector<store::RowId> matching(const char *key, std::initializer_list<std::pair<const char *, store::Value>> values)
    {
        std::vector<store::RowId> ids;
        if (!table)
            return ids;
        store::Row want = blank();
        std::vector<int> columns;
        for (const auto &[field, value] : values) {
            columns.push_back(column(field));
            want[columns.back()] = value;
        }
        if (store::Error e = table->matching(info.keyIndex(key), columns, want, ids))
            keep(e);
        return ids;
    }
    void keep(const store::Error &e)
    {
        if (!failed)
            failed = e;
    }
    // Tells the user of a failure kept, then closes the table.
    void close(const QString &what)
    {
        if (failed)
            inform(QStringLiteral("Unable to read or update ") + what
                + QStringLiteral(" beside the conversion: some records were converted without them.|") + failed.text());
        failed = store::Error();
        table.reset();
    }
};

// The rate with as few decimals as it needs: 5, 7.5, 7.125.
QString shortRate(std::int64_t thousandths)
{
    QString text = QString::number(thousandths / 1000);
    std::int64_t fraction = thousandths % 1000;
    if (fraction < 0)
        fraction = -fraction;
    if (fraction == 0)
        return text;
    QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
    while (digits.endsWith(u'0'))
        digits.chop(1);
    if (thousandths < 0 && thousandths > -1000)
        text = QStringLiteral("-0");
    return text + u'.' + digits;
}

// Invoice headers: the totals come from the invoice's lines in the still old line file.
void convertHeaders(Run &run, bool history)
{
    const QString base = history ? QStringLiteral("wletrans") : QStringLiteral("letrans");
    const QString linesFile = history ? QStringLiteral("wletxsub.tps") : QStringLiteral("letxsub.tps");
    TableConversion cv = loggedConversion(base, history ? kmdata::V485WLET::info() : kmdata::V485LET::info(),
        history ? kmdata::V500WLET::info() : kmdata::V500LET::info(), QStringLiteral(".490"), QStringLiteral(".485"),
        kCaption, history ? QStringLiteral("Upgrade invoice history record") : QStringLiteral("Upgrade invoice main record"),
        history ? QStringLiteral("v490hist") : QStringLiteral("v490invhdr"),
        history ? QStringLiteral("v490history") : QStringLiteral("v490letrans"), "DOC_NO");
    store::Session &session = run.context().session();
    cv.wanted = [&run, &session, linesFile](const Company &company) {
        bool exists = false;
        // One that cannot be looked for passes the company by, unlogged, after telling the user; left
        // unfinished, it is not stamped current, so the next run looks again.
        if (store::Error e = store::tableExists(session, Run::fileIn(company.folder, linesFile), exists)) {
            inform(QStringLiteral("Unable to open ") + linesFile + QStringLiteral(".|") + e.text());
            run.unfinished(company);
        }
        return exists;
    };
    auto lines = std::make_shared<Beside>(history ? kmdata::V485WLES::info() : kmdata::V485LES::info());
    cv.beforeCopy = [&session, lines, linesFile](const Company &company) {
        lines->open(session, Run::fileIn(company.folder, linesFile));
    };
    cv.afterCopy = [lines, linesFile] { lines->close(linesFile); };
    keepFirstOf(cv, { "TRAN_NO" });
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    const abc::TableInfo &newInfo = *cv.newLayout;
    cv.copy = [&oldInfo, &newInfo, lines](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(newInfo, out);
        f["USEDISCOUNTPERCENTAGE"] = std::int64_t(0);
        const rt::Date date = rt::Date(old.number("DOC_DATE"));
        f["YEAR"] = std::int64_t(date ? rt::yearOf(date) : 0);
        f["PERIOD"] = std::int64_t(date ? rt::monthOf(date) : 0);
        const QString module = old.text("SRC_MODULE");
        const bool sales = isSalesModule(module);
        const bool receipt = module == u"ARR" || module == u"BNK";
        std::int64_t amount = 0, foreign = 0; // two places
        if (sales || receipt) {
            const std::int64_t tranNo = old.number("TRAN_NO");
            bool first = false;
            std::int64_t debits = 0, foreignDebits = 0;
            for (store::RowId id : lines->matching("TRAN_NO_KEY", { { "TRAN_NO", tranNo } })) {
                store::Row row;
                if (lines->table->get(id, row))
                    continue;
                Fields line(lines->info, row);
                const std::int64_t lineAmount = dropPlaces(line.number("AMOUNT"), 2);
                if (line.number("ITEMNO") == 1 && !first) {
                    first = true;
                    amount = lineAmount;
                    foreign = line.number("SYSTEM10");
                }
                if (line.text("DRCR") == u"D") {
                    debits += lineAmount;
                    foreignDebits += line.number("SYSTEM10");
                }
            }
            if (!first && sales) {
                amount = debits;
                foreign = foreignDebits;
            }
        }
        f["AMOUNT"] = amount;
        f["FOREIGNAMOUNT"] = foreign;
    };
    convertTable(run, cv);
}

// The tax code of a rate: the first code at that rate, else a new one under the first free name.
QString taxCodeFor(Beside &codes, std::int64_t rate, std::int64_t *codeRate, bool *added)
{
    for (store::RowId id : codes.matching("PK_TYPE1", { { "TYPE1", QStringLiteral("TAX") } })) {
        store::Row row;
        if (codes.table->get(id, row))
            continue;
        Fields code(codes.info, row);
        const std::int64_t r = dropPlaces(code.number("SYSTEM9"), 1);
        if (r == rate) {
            *codeRate = r;
            *added = false;
            return code.text("CODESTR");
        }
    }
    QStringList names = { QStringLiteral("TAX"), QStringLiteral("T") + shortRate(rate) };
    for (int n = 4; n <= 98; ++n)
        names << QStringLiteral("T%1").arg(n);
    for (const QString &name : names) {
        store::Row row = codes.blank();
        Fields code(codes.info, row);
        code["TYPE1"] = QStringLiteral("TAX");
        code["OID"] = GV_CSYSTEM.GETOID(2).str();
        code["SYSTEM1"] = std::int64_t(0);
        code["SYSTEM9"] = rate * 10;
        code["CODESTR"] = name.left(10);
        code["DESC1"] = QStringLiteral("Sales Tax");
        if (codes.table->insert(row).ok()) {
            *codeRate = rate;
            *added = true;
            return name.left(10);
        }
    }
    return QString();
}

// Invoice lines: tax fields, the invoice's year and period, and the sales-tax line's code.
void convertLines(Run &run, bool history)
{
    const QString base = history ? QStringLiteral("wletxsub") : QStringLiteral("letxsub");
    const QString headersFile = history ? QStringLiteral("wletrans.tps") : QStringLiteral("letrans.tps");
    const QString headersLog = history ? QStringLiteral("v490hist") : QStringLiteral("v490invhdr");
    TableConversion cv = loggedConversion(base, history ? kmdata::V485WLES::info() : kmdata::V485LES::info(),
        history ? kmdata::WLETXSUB::info() : kmdata::LETXSUB::info(), QStringLiteral(".490"), QStringLiteral(".485"),
        kCaption, history ? QStringLiteral("Upgrade invoice history item record") : QStringLiteral("Upgrade invoice item record"),
        history ? QStringLiteral("v490histitm") : QStringLiteral("v490invitm"),
        history ? QStringLiteral("v490wletxsub") : QStringLiteral("v490letxsub"), "PROD_CODE");
    if (!history)
        cv.clearFailure = QStringLiteral("Unable to clear previous upgrade letxsub temp file.|Continue next database conversion.|");
    store::Session &session = run.context().session();
    // The lines wait for their invoices: they read the converted headers.
    cv.wanted = [&run, &session, headersFile, headersLog](const Company &company) {
        bool exists = false;
        // One that cannot be looked for passes the company by, unlogged and unfinished, after telling
        // the user.
        if (store::Error e = store::tableExists(session, Run::fileIn(company.folder, headersFile), exists)) {
            inform(QStringLiteral("Unable to open ") + headersFile + QStringLiteral(".|") + e.text());
            run.unfinished(company);
        }
        return exists && WriteUpgradeLog(run, 0, company.folder, headersLog) == 1;
    };
    auto headers = std::make_shared<Beside>(history ? kmdata::V500WLET::info() : kmdata::V500LET::info());
    auto codes = std::make_shared<Beside>(kmdata::ACCTRL::info());
    cv.beforeCopy = [&session, headers, codes, headersFile, history](const Company &company) {
        headers->open(session, Run::fileIn(company.folder, headersFile));
        if (!history)
            codes->open(session, Run::fileIn(company.folder, QStringLiteral("acctrl.tps")), true);
    };
    cv.afterCopy = [headers, codes, headersFile] {
        headers->close(headersFile);
        codes->close(QStringLiteral("acctrl.tps"));
    };
    keepFirstOf(cv, { "TRAN_NO", "ITEMNO" });
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    const abc::TableInfo &newInfo = *cv.newLayout;
    cv.copy = [&oldInfo, &newInfo, headers, codes](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(newInfo, out);
        const std::int64_t item = old.number("ITEMNO");
        f["USEDISCOUNTPERCENTAGE"] = std::int64_t(1);
        f["TAXABLE"] = isSalesModule(old.text("SRC_MODULE")) && item > 10 ? QStringLiteral("Y") : QStringLiteral("N");
        f["FOREIGNAMOUNT"] = old.number("SYSTEM10") * 100; // two places to four
        store::Row invoice;
        store::RowId invoiceId = 0;
        const std::vector<store::RowId> found = headers->matching("TRAN_NO_KEY", { { "TRAN_NO", old.number("TRAN_NO") } });
        const bool hasInvoice = !found.empty() && headers->table->get(found.front(), invoice).ok();
        if (hasInvoice) {
            invoiceId = found.front();
            Fields h(headers->info, invoice);
            f["TRXYEAR"] = h.number("YEAR");
            f["TRXPERIOD"] = h.number("PERIOD");
        }
        // The second line of an old invoice is its sales tax: the rate in DISC_RT, the tax in AMOUNT.
        if (item != 2 || old.number("AMOUNT") == 0)
            return;
        const std::int64_t rate = old.number("DISC_RT");
        f["TAX_RT"] = rate;
        f["TAX"] = dropPlaces(old.number("AMOUNT"), 2);
        if (!codes->table)
            return;
        std::int64_t codeRate = 0;
        bool added = false;
        const QString code = taxCodeFor(*codes, rate, &codeRate, &added);
        if (code.isEmpty())
            return;
        if (added)
            f["PROD_CODE"] = code;
        if (!hasInvoice)
            return;
        Fields h(headers->info, invoice);
        h["TAX_CODE"] = code.left(6);
        h["TAX_RT"] = codeRate;
        h["TAX"] = dropPlaces(f.number("FOREIGNAMOUNT"), 2);
        if (store::Error e = headers->table->update(invoiceId, invoice))
            headers->keep(e);
    };
    convertTable(run, cv);
}

} // namespace

void ConvertV490(Run &run)
{
    if (!run.toDo(QStringLiteral("v490All")))
        return;
    convertHeaders(run, false);
    convertLines(run, false);
    TableConversion cv = loggedConversion(QStringLiteral("company"), kmdata::V485COMPANY::info(), kmdata::COMPANY::info(),
        QStringLiteral(".490"), QStringLiteral(".485"), kCaption, QStringLiteral("Upgrade customer record"),
        QStringLiteral("v490cust"), QStringLiteral("v490company"), "ACC_CODE");
    // Every old field by label, the notes with them; the city and second name fit the wider fields.
    cv.copy = [](const store::Row &, store::Row &out) {
        Fields f(kmdata::COMPANY::info(), out);
        f["CREDITLIMITCHECK"] = QStringLiteral("G");
        f["GENDER"] = QStringLiteral("M");
    };
    convertTable(run, cv);
    // A history that holds records is converted like the invoices: left in the old layout it could
    // no longer be opened. An empty one is set aside and a fresh one takes its place.
    convertHeaders(run, true);
    convertLines(run, true);
}

} // namespace upgrade
