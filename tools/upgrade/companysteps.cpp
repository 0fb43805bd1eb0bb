// The numbering fix, the company conversion and the conversions of 4.35.

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/v420company.h"
#include "data/dictionary/tables/v425company.h"
#include "data/dictionary/tables/v430les.h"
#include "data/dictionary/tables/v430let.h"
#include "data/dictionary/tables/v430wlet.h"
#include "data/dictionary/tables/v435let.h"
#include "data/dictionary/tables/v435wlet.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/progress.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

#include <memory>

namespace upgrade
{

namespace
{

// Gives a fresh id on each call, so the copy callbacks call it once for each record they build
// instead of taking one id up front.
QString newOid()
{
    return GV_CSYSTEM.GETOID(2).str();
}

// The messages of a flag-guarded conversion that name the file and its extensions.
void nameMessages(TableConversion &cv, const QString &word)
{
    // The texts are built here from `base` and the two extensions, so those must be set before
    // this is called. With base "letrans" and old extension ".430" the first rename message reads
    // "Error in rename tps to letrans.430 .". `word` goes only into the clear and open messages.
    cv.clearFailure = QStringLiteral("Unable to clear previous upgrade for %1.|Continue next database conversion.|").arg(word);
    cv.openFailure = QStringLiteral("Unable to open %1 file.|Continue next database conversion?|").arg(word);
    cv.firstRename = QStringLiteral("Error in rename tps to %1%2 .|Error:").arg(cv.base, cv.oldExtension);
    cv.secondRename = QStringLiteral("Error in rename %1%2 to tps.|Error:").arg(cv.base, cv.newExtension);
}

// Decides whether an invoice's own number and dates also fill its purchase-order fields. The match
// is exact and case-sensitive, so a blank module or one in lower case counts as not purchase.
bool isPurchaseModule(const QString &module)
{
    static const QStringList modules = { QStringLiteral("CCN"), QStringLiteral("CIN"), QStringLiteral("CDN"),
        QStringLiteral("CRL"), QStringLiteral("CRM") };
    return modules.contains(module);
}

// The two invoice conversions of 4.35 differ in their files, the blank currency and the rate.
void convertInvoices(Run &run, bool history)
{
    // The flag is looked up before any file is touched and set only at the end, under the same
    // key. The current invoices and the history have separate flags, so one can be finished while
    // the other still waits.
    const QString key = history ? QStringLiteral("v435wLetrans") : QStringLiteral("v435Letrans");
    if (!run.toDo(key))
        return;
    TableConversion cv;
    cv.base = history ? QStringLiteral("wletrans") : QStringLiteral("letrans");
    cv.oldLayout = history ? &kmdata::V430WLET::info() : &kmdata::V430LET::info();
    cv.newLayout = history ? &kmdata::V435WLET::info() : &kmdata::V435LET::info();
    cv.newExtension = QStringLiteral(".435");
    cv.oldExtension = QStringLiteral(".430");
    cv.readKey = "SRC_MODULE_KEY";
    cv.windowText = history ? QStringLiteral("Updating wletrans record...") : QStringLiteral("Updating letrans record...");
    nameMessages(cv, cv.base);
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    const abc::TableInfo &newInfo = *cv.newLayout;
    // `Fields` hands out references that can be written through, so it needs a row it may change.
    // The old row is const here, hence the copy.
    cv.progressLine = [&oldInfo](std::int64_t n, std::int64_t total, const store::Row &old) -> QString {
        store::Row row = old;
        return QStringLiteral("Process: %1 of %2 ").arg(n).arg(total) + Fields(oldInfo, row).text("DOC_NO");
    };
    // The invoice lines, read beside the headers for the exchange rate.
    store::Session &session = run.context().session();
    // The hooks and the copy callback must see the same table, which is opened and dropped once
    // per company. A `std::function` needs a copyable callable, so the `unique_ptr` sits inside a
    // `shared_ptr` that each lambda can hold.
    auto lines = std::make_shared<std::unique_ptr<store::Table>>();
    if (!history) {
        cv.beforeCopy = [&session, lines](const Company &company) {
            *lines = std::make_unique<store::Table>(session, kmdata::V430LES::info().store);
            // Lines that do not open give no rate: each invoice then converts with the rate 1.
            (void)(*lines)->open(Run::fileIn(company.folder, QStringLiteral("letxsub.tps")));
        };
        // Drops the lines table before the next company is reached, so no invoice can take its
        // rate from another company's lines.
        cv.afterCopy = [lines] { lines->reset(); };
    }
    const QString issuer = GV_CSYSTEM.UP.USERID.str();
    // Runs after the copy by label, so `out` already holds the old values of the fields both
    // layouts share. What is set here replaces them, and what is not mentioned stays as copied.
    cv.copy = [&, history, lines, issuer](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(newInfo, out);
        const bool purchase = isPurchaseModule(old.text("SRC_MODULE"));
        f["PO_DATE"] = purchase ? old.number("DOC_DATE") : std::int64_t(0);
        // Other modules keep the purchase-order number they had.
        if (purchase)
            f["PO_NO"] = old.text("DOC_NO");
        f["INV_DT"] = purchase ? old.number("DO_DT") : std::int64_t(0);
        f["POST_METHOD"] = QStringLiteral("0");
        // The currency is the first three characters of SYSTEM2 without trailing blanks: "SGD
        // 1.35" gives "SGD". A blank one becomes RM in the history and USD in the current
        // invoices.
        const QString currency = rt::clip(old.text("SYSTEM2").left(3));
        f["CUR"] = !currency.isEmpty() ? currency : history ? QStringLiteral("RM") : QStringLiteral("USD");
        std::int64_t rate = 1000000; // 1 with six places
        // The history never opens the lines table, so its records keep the rate 1. So does an
        // invoice that has no line with item number 1, or whose line holds a zero cost.
        if (!history && *lines && (*lines)->isOpen()) {
            const abc::TableInfo &les = kmdata::V430LES::info();
            // The search row has a value for each column of the layout, all zero, and then the
            // transaction number and item number are filled in. Item 1 alone supplies the rate for
            // the whole invoice.
            store::Row want(les.store.columnCount, store::Value(std::int64_t(0)));
            Fields w(les, want);
            w["TRAN_NO"] = old.number("TRAN_NO");
            w["ITEMNO"] = std::int64_t(1);
            store::Row line;
            store::RowId id;
            if ((*lines)->fetch(les.keyIndex("TRAN_NO_KEY"), want, line, id).ok()) {
                const std::int64_t cost = Fields(les, line).number("COST"); // four places
                // Moves the value from four decimal places to six: a cost of 3.8 is stored as
                // 38000 and becomes 3800000, which is 3.8 with six places.
                if (cost != 0)
                    rate = cost * 100;
            }
        }
        f["EX_RATE"] = rate;
        f["TERM_WORD"] = old.text("SYSTEM4");
        f["DEPOSIT"] = old.number("SYSTEM9");
        f["REF_NO2"] = QString();
        f["MISC_CHARGE1"] = std::int64_t(0);
        f["MISC_CHARGE2"] = std::int64_t(0);
        f["ISSUED_BY"] = issuer;
        f["TRAN_STAT"] = QString();
        f["TRAN_TYPE"] = QStringLiteral("N");
        f["CATEGORY1"] = QString();
        f["SALES_NO"] = old.text("SYSTEM6");
        f["OID"] = newOid();
    };
    const ConversionResult r = convertTable(run, cv);
    // With no company converted the flag stays unset even though nothing failed, so the step is
    // still to do the next time.
    if (!r.failed && r.converted > 0)
        run.setKey(key, QStringLiteral("1"));
}

} // namespace

// Brings each company's numbering file in line with the template table. Templates a company lacks
// are inserted whole. Records it already has are left alone, except that those of company "930"
// take over the template's token. The templates stay open throughout, while the numbering manager
// is closed and pointed at one company's file after another.
void FixAutoNumbers(Run &run)
{
    abc::Context &context = run.context();
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade Auto Numbers"), QString(), 40);
    abc::FileManager &templates = kmdata::Access_SYS_ANO1(context);
    abc::FileManager &numbers = kmdata::Access_SYS_ANO(context);
    // Without the templates there is nothing to compare with, so the step ends here before any
    // company's file has been opened.
    if (!GV_CHKOPEN.OPENFILE(templates, QStringLiteral("S")).ok()) {
        progress.close();
        return;
    }
    const auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
    auto &san = numbers.rec<kmdata::SYS_ANO_Record>();
    const int templateKey = templates.info().keyIndex("SRC_MODULE_KEY");
    bool stop = false;
    for (const Company &company : run.companies()) {
        numbers.close();
        const QString file = Run::fileIn(company.folder, QStringLiteral("sys_ano.tps"));
        bool exists = false;
        // The returned error means the check itself failed, and the company is then marked
        // unfinished. A file that is simply absent comes back through `exists` and passes the
        // company by without a mark.
        if (store::tableExists(context.session(), file, exists)) {
            run.unfinished(company);
            continue;
        }
        if (!exists)
            continue;
        context.setFileName(numbers.info(), file);
        if (store::Error e = GV_CHKOPEN.OPENFILE(numbers, QStringLiteral("S"))) {
            run.unfinished(company);
            continue;
        }
        // A company's numbering changes as a whole or not at all.
        store::Transaction tx(context.session());
        // Restarts the walk at the beginning of the key. The template table is shared by all
        // companies, and without this the second company would begin where the first one ended.
        templates.set(templateKey);
        while (!stop && templates.next().ok()) {
            progress.setMsg2(QStringLiteral("Processing : ") + company.dataPath + u' ' + sa1.DESC.str());
            // The buffer is emptied before the two key fields are set, so nothing from the
            // previous template's record stays in it when the fetch misses.
            numbers.clearBuffer();
            san.COMPANY = sa1.COMPANY;
            san.SRC_MODULE = sa1.SRC_MODULE;
            const store::Error e = numbers.fetch("SRC_MODULE_KEY");
            if (e.code == store::RecordNotFound) {
                // Columns are copied by position, not by name, so both tables must keep the same
                // columns in the same order.
                for (int c = 0; c < templates.info().store.columnCount; ++c)
                    numbers.setColumn(c, templates.column(c));
                if (store::Error a = numbers.insert()) {
                    inform(QStringLiteral("Unable to insert auto number record.|File error: ") + a.text()
                        + QStringLiteral("File: ") + file);
                    // Ends the whole step, not just this company: the loop below the walk marks
                    // the company unfinished and leaves without a commit, and later companies are
                    // not visited.
                    stop = true;
                }
            } else if (e) {
                inform(QStringLiteral("Unable to read auto number record.(sys_ano)|File error: ") + e.text()
                    + QStringLiteral("|File: ") + file);
                stop = true;
            } else if (sa1.COMPANY == "930" && san.TOKEN.str() != sa1.TOKEN.str()) {
                san.TOKEN = sa1.TOKEN;
                if (store::Error u = numbers.update())
                    inform(QStringLiteral("Unable to update auto number record for '930' series .|File error: ") + u.text());
            }
        }
        if (stop) {
            run.unfinished(company);
            break;
        }
        if (store::Error e = tx.commit())
            run.unfinished(company);
        progress.yield();
    }
    numbers.close();
    context.setFileName(numbers.info(), QString());
    templates.close();
    progress.close();
}

// Converts the customer and vendor file of each company from the 4.20 to the 4.25 layout. The work
// of reading, writing and swapping is done by `convertTable`; what is set up here is the file
// names, the messages and the fields that copying by label cannot fill.
void ConvertV425Company(Run &run)
{
    TableConversion cv;
    cv.base = QStringLiteral("company");
    cv.oldLayout = &kmdata::V420COMPANY::info();
    cv.newLayout = &kmdata::V425COMPANY::info();
    cv.newExtension = QStringLiteral(".425");
    cv.oldExtension = QStringLiteral(".420");
    cv.windowText = QStringLiteral("Updating customer/vendor record...");
    nameMessages(cv, QStringLiteral("company"));
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    const abc::TableInfo &newInfo = *cv.newLayout;
    cv.progressLine = [&oldInfo](std::int64_t n, std::int64_t, const store::Row &old) -> QString {
        store::Row row = old;
        return QStringLiteral("Process: %1 ").arg(n) + Fields(oldInfo, row).text("ACC_CODE");
    };
    // Taken once before the run, so each record gets the same opening date even if the conversion
    // passes midnight.
    const std::int64_t today = rt::today();
    cv.copy = [&oldInfo, &newInfo, today](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(newInfo, out);
        f["OID"] = newOid();
        // The update date and time do not fit discounts of five digits: the new discounts start
        // at nothing instead.
        f["DISCOUNT2"] = std::int64_t(0);
        f["DISCOUNT3"] = std::int64_t(0);
        f["DEBTOR_OS_AMT"] = old.number("SYSTEM7"); // hundredths, as two places hold them
        f["DATE_OPENED"] = today;
        const QString address5 = old.text("ADDRESS5");
        // ADDRESS5 is split by position: characters 0 to 9 are the postcode and 10 to 29 the
        // state. "12345     Penang" gives "12345" and "Penang", since the name starts at position
        // 10.
        f["POSTCODE"] = rt::clip(address5.left(10));
        f["STATE"] = rt::clip(address5.mid(10, 30).left(20));
        f["SYSTEM3"] = QString();
        // The copy by label has brought the old amount along under its old name as well. It now
        // lives in DEBTOR_OS_AMT, so the old field is emptied. The value was read from the old
        // row, so clearing it here loses nothing.
        f["SYSTEM7"] = std::int64_t(0);
        f["REC_UPD_DATE"] = std::int64_t(0);
        f["REC_UPD_TIME"] = std::int64_t(0);
        f["ADDRESS5"] = QString();
    };
    // Unlike the invoice steps, this does not ask how many companies were converted: a run that
    // found no company file also sets the flag.
    if (!convertTable(run, cv).failed)
        run.setKey(QStringLiteral("v425Company"), QStringLiteral("1"));
}

void ConvertV435Invoices(Run &run)
{
    convertInvoices(run, false);
}

void ConvertV435InvoiceHistory(Run &run)
{
    convertInvoices(run, true);
}

// Records each default mail server's account name as an option of the user who last updated that
// server. The servers are only read; the writes go to KM_CTRL, in one transaction per company. The
// flag is set only if no company failed, so one failure leaves the whole step open.
void ConvertV435MailServers(Run &run)
{
    abc::Context &context = run.context();
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade progress"), QStringLiteral("Updating customer/vendor record..."));
    abc::FileManager &servers = kmdata::Access_KM_WSVR(context);
    abc::FileManager &options = kmdata::Access_KM_CTRL(context);
    const auto &svr = servers.rec<kmdata::KM_WSVR_Record>();
    auto &ctl = options.rec<kmdata::KM_CTRL_Record>();
    store::Session &session = context.session();
    const int recover = session.recoverSeconds();
    // Keeps a locked database from holding up the run for long. The value is shared by the whole
    // session, so the loop is left only by `break`, never by `return`, and the old value is put
    // back after it.
    session.setRecoverSeconds(1);
    bool failed = false;
    for (const Company &company : run.companies()) {
        servers.close();
        options.close();
        const QString file = Run::fileIn(company.folder, QStringLiteral("km_wsvr.tps"));
        bool exists = false;
        if (store::tableExists(session, file, exists)) {
            failed = true;
            run.unfinished(company);
            continue;
        }
        if (!exists)
            continue;
        context.setFileName(servers.info(), file);
        context.setFileName(options.info(), Run::fileIn(company.folder, QStringLiteral("km_ctrl.tps")));
        progress.setMsg2(company.name + u' ' + file);
        store::Transaction tx(session, { file });
        // A failure to start the transaction is treated like a failure to open the file: the open
        // is then not tried, and the same branches below handle both errors.
        store::Error e = tx.error();
        if (!e)
            e = servers.openFile();
        // A file whose layout does not match the declared one is passed by without being marked as
        // failed, as `convertCompany` does too.
        if (e.code == store::InvalidRecordDeclaration)
            continue;
        // A lock ends the run without a question, while other open errors let the user choose
        // whether to go on with the next database.
        if (e.code == store::FileLocked || e.code == 5) {
            failed = true;
            run.unfinished(company);
            inform(QStringLiteral("Another upgrade is in progress.|Upgrade aborted.|") + e.text());
            break;
        }
        if (e) {
            failed = true;
            run.unfinished(company);
            servers.close();
            if (!ask(QStringLiteral("Unable to open email server file.|Continue next database conversion?|") + e.text()))
                break;
            continue;
        }
        // A table that did not open fails the first write below.
        GV_CHKOPEN.openShown(options, QStringLiteral("S"));
        servers.set(servers.info().keyIndex("PK_OID"));
        std::int64_t n = 0;
        store::Error written;
        while (!written && servers.next().ok()) {
            progress.setMsg2(QStringLiteral("Process: %1 ").arg(n++) + svr.ACC_NAME.str());
            // Only servers marked as default are carried over; the others do not touch the
            // options.
            if (svr.DEF_SVR != "Y")
                continue;
            options.clearBuffer();
            ctl.TYPE1 = "MU1";
            ctl.CODESTR = svr.UPDATE_BY.str();
            // There is one "MU1" option per user. If two default servers carry the same UPDATE_BY,
            // the first inserts the option and the second finds and overwrites it, so the last one
            // in PK_OID order wins.
            if (options.fetch("PK_TYPE1").ok()) {
                ctl.DESC1 = svr.ACC_NAME.str();
                written = options.update();
            } else {
                // The failed fetch may have left its mark on the buffer, so it is emptied and the
                // key fields are set again before the insert.
                options.clearBuffer();
                ctl.TYPE1 = "MU1";
                ctl.CODESTR = svr.UPDATE_BY.str();
                ctl.OID = newOid();
                ctl.DESC1 = svr.ACC_NAME.str();
                written = options.insert();
            }
        }
        servers.close();
        options.close();
        // A failed write leaves the unit uncommitted: the database's accounts stay as they were.
        if (written || tx.commit()) {
            failed = true;
            run.unfinished(company);
        }
    }
    session.setRecoverSeconds(recover);
    servers.close();
    options.close();
    context.setFileName(servers.info(), QString());
    context.setFileName(options.info(), QString());
    progress.close();
    if (!failed)
        run.setKey(QStringLiteral("v435EmailDef"), QStringLiteral("1"));
}

} // namespace upgrade
