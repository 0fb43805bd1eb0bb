/*
 * Selects and reads stock documents for the printed forms and sets the values they share. The
 * tables have to be opened with openStockDocTables() before the readers run. Records arrive in one
 * buffer per table that the next read overwrites, so headers and lines are copied into vectors
 * before they are used. The form reader returns a row per line, the label reader a row per
 * document.
 */
#include "reports/kmrptb/forms/stockdocrows.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/sys_ano.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/kmrptb/forms/orderforms.h"
#include "trade/objects/documentuse.h"

#include <algorithm>

using namespace kmdata;

namespace
{

const QString kStockTypes = QStringLiteral("998");

// Codes match regardless of case and of what clip() removes, so "ab1" equals "AB1".
bool sameCode(const QString &a, const QString &b)
{
    return QString::compare(rt::clip(a), rt::clip(b), Qt::CaseInsensitive) == 0;
}

// An empty list matches nothing: a location filter without picks drops every line.
bool atLocation(const StkLocationQueue &locations, const QString &location)
{
    return std::any_of(locations.begin(), locations.end(), [&location](const SelectedRow &r) { return sameCode(r.code, location); });
}

// Looks up the extra text by the line's TRAN_NO and NUM, blank when there is none. The buffer is
// cleared first so that no old value gets into the key, and again afterwards so that the text
// isn't left behind; the memo is copied out before that.
QString memoOf(abc::Context &db, const STCITEM_Record &line)
{
    abc::FileManager &extra = Access_STCISUB(db);
    auto &ste = STCISUB_RECORD(db);
    extra.clearBuffer();
    ste.TRAN_NO = line.TRAN_NO;
    ste.NUM = line.NUM;
    const QString memo = extra.fetch("TRAN_NO_KEY").ok() ? ste.MEMO1.str() : QString();
    extra.clearBuffer();
    return memo;
}

} // namespace

// Stops at the first table that fails and returns its error; an empty error means all four are
// open. SYS_ANO isn't among them, stockDocTypeName() opens it itself.
store::Error openStockDocTables(abc::Context &db)
{
    for (abc::FileManager *file : { &Access_STC_HDR(db), &Access_STCITEM(db), &Access_STCISUB(db), &Access_COMPANY(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e;
    return {};
}

bool stockDocSelected(const STC_HDR_Record &sth, const StockDocSelection &s)
{
    if (!sameCode(sth.SRC_MODULE.str(), s.sourceModule))
        return false;
    // Either the dates or the numbers count, and both ends belong to the range: for dates 100 to
    // 110, documents of 100 and 110 pass while 99 and 111 fail.
    if (s.byDate ? (sth.DATE < s.firstDate || sth.DATE > s.lastDate) : !numberInRange(sth.DOC_NO.str(), s.first, s.last))
        return false;
    // With the filter on and no account picked, no document passes.
    if (s.accountFilter)
        return std::any_of(s.accounts.begin(), s.accounts.end(),
            [&sth](const AccountSelected &a) { return sameCode(a.ACC_CODE, sth.ACC_CODE.str()); });
    return true;
}

// Here the number range always applies and the dates narrow it further, unlike in
// stockDocSelected(), where dates replace the numbers.
void readStockDocLines(abc::Context &db, const StockDocSelection &selection, report::RunContext &run,
    std::vector<StockDocLine> &rows)
{
    std::vector<STC_HDR_Record> docs;
    readNumberRange(Access_STC_HDR(db), STC_HDR_RECORD(db), "SRC_MODULE_KEY", &STC_HDR_Record::SRC_MODULE,
        &STC_HDR_Record::DOC_NO, rt::clip(selection.sourceModule), selection.first, selection.last, run,
        [&docs](const STC_HDR_Record &sth) { docs.push_back(sth); });
    abc::FileManager &items = Access_STCITEM(db);
    auto &stc = STCITEM_RECORD(db);
    std::size_t kept = 0;
    for (const STC_HDR_Record &sth : docs) {
        // The copy has byDate off, which makes stockDocSelected() test the number range. The dates
        // are then tested separately below.
        StockDocSelection byNumber = selection;
        byNumber.byDate = false;
        if (!stockDocSelected(sth, byNumber))
            continue;
        if (selection.byDate && (sth.DATE < selection.firstDate || sth.DATE > selection.lastDate))
            continue;
        const rt::Decimal tran = sth.TRAN_NO.value();
        items.clearBuffer();
        stc.TRAN_NO = tran;
        items.setFrom(items.info().keyIndex("TRAN_NO_KEY"), 1);
        std::vector<STCITEM_Record> lines;
        // The read starts at the document's TRAN_NO in key order, so the first line with another
        // TRAN_NO ends it, as does a failed read.
        while (items.next().ok() && stc.TRAN_NO.value() == tran)
            if (!selection.locationFilter || atLocation(selection.locations, stc.LOCATION.str()))
                lines.push_back(stc);
        for (const STCITEM_Record &line : lines)
            rows.push_back(StockDocLine { kept, sth, line, memoOf(db, line) });
        // Counts only documents that kept a line, so the numbering has no gaps: documents with 2,
        // 0 and 3 kept lines give rows numbered 0, 0, 1, 1, 1.
        if (!lines.empty())
            ++kept;
    }
}

void readStockDocs(abc::Context &db, const StockDocSelection &selection, report::RunContext &run,
    std::vector<STC_HDR_Record> &docs)
{
    abc::FileManager &headers = Access_STC_HDR(db);
    auto &sth = STC_HDR_RECORD(db);
    if (!selection.byDate) {
        readNumberRange(headers, sth, "SRC_MODULE_KEY", &STC_HDR_Record::SRC_MODULE, &STC_HDR_Record::DOC_NO,
            rt::clip(selection.sourceModule), selection.first, selection.last, run, [&](const STC_HDR_Record &r) {
                if (stockDocSelected(r, selection))
                    docs.push_back(r);
            });
        return;
    }
    // Built once for the whole walk. It takes the same file manager, so it comes before the key is
    // set.
    const kmtrade::ReservedSerials reserved(db, headers);
    headers.clearBuffer();
    sth.DATE = selection.firstDate;
    headers.setFrom(headers.info().keyIndex("DATE_KEY"), 1);
    // DATE_KEY runs in date order, so the first document after lastDate ends the walk. A cancelled
    // run stops as well and leaves the documents found so far in the list.
    while (headers.next().ok() && !run.isCancelled() && sth.DATE <= selection.lastDate) {
        run.progress().setText(sth.DOC_NO.str());
        // The walk is limited by date alone; type and accounts are tested for each document. Those
        // with a reserved serial are left out.
        if (stockDocSelected(sth, selection) && !reserved.has(sth.TRAN_NO.value().toLongLong()))
            docs.push_back(sth);
    }
}

QString stockDocTypeName(abc::Context &db, const QString &sourceModule)
{
    abc::FileManager &types = Access_SYS_ANO(db);
    // A table that can't be opened gives a blank name, the same as a type not on file, so printing
    // goes on.
    if (!GV_CHKOPEN.OPENFILE(types).ok())
        return QString();
    auto &san = SYS_ANO_RECORD(db);
    types.clearBuffer();
    san.COMPANY = kStockTypes;
    san.SRC_MODULE = rt::clip(sourceModule);
    const QString name = types.fetch("SRC_MODULE_KEY").ok() ? san.DESC.str().left(40) : QString();
    types.clearBuffer();
    return name;
}

// Date and time are those of the call. The label report calls this from openReport(), not for each
// document.
void setPrintedValues(report::ReportWriter &w, const QString &typeName)
{
    w.set(QStringLiteral("Tran_Desc"), typeName);
    w.set(QStringLiteral("PrintedBy"), rt::clip(GV_CSYSTEM.UP.USERID.str()).left(20));
    w.set(QStringLiteral("DatePrinted"), report::Value::date(rt::today()));
    w.set(QStringLiteral("TimePrinted"), report::Value::time(rt::clockNow()));
}

void setStockDocValues(abc::Context &db, report::ReportWriter &w, const STC_HDR_Record &sth)
{
    // The account is a reference, not a copy, so its values are set before readShipTo() looks up
    // the delivery address.
    const COMPANY_Record &com = setAccount(db, w, sth.ACC_CODE.str());
    w.set(QStringLiteral("VatNo"), com.VAT_NO.str());
    w.set(QStringLiteral("AttentionLine"), com.CONTACT.str());
    w.set(QStringLiteral("CustomerTel"), com.TELEPHONE.str());
    w.set(QStringLiteral("CustomerFax"), com.FAX.str());
    w.set(QStringLiteral("AccCode"), sth.ACC_CODE.str());
    w.set(QStringLiteral("DocumentNo"), sth.DOC_NO.str());
    w.set(QStringLiteral("DocDate"), report::Value::date(sth.DATE));
    w.set(QStringLiteral("PO_No"), sth.PO_NO.str());
    w.set(QStringLiteral("Salesman"), sth.SALESMAN.str());
    w.set(QStringLiteral("ShipVia"), sth.SHIPVIA.str());
    w.set(QStringLiteral("Terms"), static_cast<int>(sth.TERMS));
    // The wording of the terms comes from SYSTEM4; TERMS holds only the number.
    w.set(QStringLiteral("TermInWord"), sth.SYSTEM4.str());
    const ShipToAddress ship = readShipTo(db, sth.ACC_CODE.str(), sth.DOADDR);
    setShipToValues(w, ship);
    w.set(QStringLiteral("SHIPCOUNTRYCODE"), ship.countryCode);
}
