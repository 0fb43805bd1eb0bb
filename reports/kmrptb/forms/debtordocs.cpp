/*
 * Prints receivables documents (invoices, debit notes, credit notes, cash sales) on a form the
 * user picks, then marks them as printed. The command asks for the range, runs the report in the
 * frame, and hands the numbers that came out to the marking step. Inside the report, a walk moves
 * through the headers by number or by date, a row source turns each selected header into its item
 * lines, and the report fills the writer's fields line by line. The walk leaves its result in the
 * shared header record of the report's own context, so that record must be copied before the walk
 * moves on. The tables must be open before the first read, and the form is applied only once a
 * printable document has been found.
 */
#include "reports/kmrptb/forms/debtordocs.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/framestatus.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "sys/records.h"

#include <QSet>

#include <algorithm>

using namespace kmdata;

namespace
{

// Height of one text line in layout units, so a page 11000 high has room for 65 of them. It is
// also what an item gives up when its detailed description is empty.
constexpr int kLine = 167;
// These names tie the bands made in the constructor to the print calls and to the quantity total,
// so both sides must use the same constant.
const QString kItem = QStringLiteral("item");
const QString kBlank = QStringLiteral("blank");
const QString kDocGroup = QStringLiteral("doc");

// The document's header fields (page-relative, printed on each of its pages) and its footer's.
const char *const kHeaderFields[] = { "DocumentNo", "AccountName", "DocDate", "BillAddressLine1", "AccCode",
    "BillAddressLine2", "PageNo", "Terms", "BillAddressLine3", "TermInWord", "Salesman", "VatNo", "DO_No",
    "AttentionLine", "UserOwnVatNo", "PO_No", "ShipVia", "CustomerTel", "DO_Date", "CustomerFax", "Currency",
    "BillAddressCity", "ShipAddressLine1", "BillAddressState", "ShipAddressLine2", "ShipAddressLine3",
    "BillAddressCountry", "BillAddressPostCode", "ShipTel", "ShipAttn", "RecordDescription", "ShipAddressState",
    "ShipAddressCity", "ShipAddressCountry", "ShipAddressPostCode", "InvDueDate", "ShipAddressCityPCode",
    "ShipAddressStatePCod", "BillAddressCityPCode", "BillAddrStatePCode" };
// Each name serves as control name and as the field name set on the writer. A name added here also
// needs a value set in takeRecord().
const char *const kItemFields[]
    = { "Qty", "Unit", "ItemNo", "ProductCode", "Description", "Amount", "Discount", "BefDiscPrice", "DetailedDesc", "Price" };
const char *const kFooterFields[] = { "TaxAmount", "BillTotalWithTax", "TotalQty", "InvDiscount", "ShippingCharge",
    "BillTotal", "CurrencyWordLine1", "Deposit", "CurrencyWordLine2", "CurrencyWordLine3", "BillTotalDeposit" };

// Names that are not in the table, such as the address lines, get an empty picture.
QString picture(const QString &name)
{
    static const QHash<QString, QString> pictures = {
        { "Qty", "@n_5b" }, { "Unit", "@s5" }, { "ItemNo", "@n3b" }, { "ProductCode", "@s15" },
        { "Description", "@s40" }, { "Amount", "@n_11.2b" }, { "Discount", "@n_5.2" }, { "BefDiscPrice", "@n-_7.2" },
        { "Price", "@n_11.2b" }, { "DocDate", "@d6" }, { "DO_Date", "@d6" }, { "InvDueDate", "@d6" },
        { "PageNo", "@n3" }, { "TaxAmount", "@n-_12.2" }, { "BillTotalWithTax", "@n_12.2" },
        { "TotalQty", "@n-_10.2" }, { "InvDiscount", "@n-_10.2" }, { "ShippingCharge", "@n12.2" },
        { "BillTotal", "@n_11.2" }, { "Deposit", "@n-12.2" }, { "BillTotalDeposit", "@n-14.2" },
    };
    return pictures.value(name);
}

// Holds a copy of the header, so reading other records into the context does not change the
// document in print.
struct Document {
    LETRANS_Record let;
    bool hasFirst = false;
    LETXSUB_Record first; // line 1: the totals and the record description
};

// The printed lines (item 11 on) of the walk's documents, one document at a time; a document
// without such a line prints nothing.
class DocumentLines : public report::RowSource
{
public:
    // Reads ahead to the first document that prints.
    void start(std::unique_ptr<DebtorDocWalk> walk, abc::Context &db, report::RunContext &run)
    {
        // Only a pointer to the context and the run is kept, so both must outlive the reading.
        m_walk = std::move(walk);
        m_db = &db;
        m_run = &run;
        m_ready = load();
    }
    bool ready() const { return m_ready; }
    bool next() override
    {
        if (!m_ready)
            return false;
        if (m_first) {
            m_first = false;
            m_current = 0;
            return true;
        }
        if (++m_current < m_lines.size())
            return true;
        m_ready = load();
        m_first = false;
        m_current = 0;
        return m_ready;
    }
    const Document &document() const { return m_document; }
    // Valid only after next() returned true; at() needs an index inside the list.
    const LETXSUB_Record &line() const { return m_lines.at(m_current); }

private:
    bool load()
    {
        // Goes on past documents without item lines, so one call may read several headers before
        // it finds one to print. Cancelling ends the search through the walk.
        while (m_walk && m_walk->next(*m_run)) {
            m_document = Document();
            m_document.let = LETRANS_RECORD(*m_db);
            m_lines.clear();
            for (const LETXSUB_Record &les : documentLines(*m_db, m_document.let.TRAN_NO)) {
                if (les.ITEMNO == 1) {
                    m_document.hasFirst = true;
                    m_document.first = les;
                } else if (les.ITEMNO > 10) {
                    m_lines.push_back(les);
                }
            }
            if (!m_lines.empty()) {
                m_first = true;
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<DebtorDocWalk> m_walk;
    abc::Context *m_db = nullptr;
    report::RunContext *m_run = nullptr;
    Document m_document;
    std::vector<LETXSUB_Record> m_lines;
    std::size_t m_current = 0;
    bool m_first = false;
    bool m_ready = false;
};

// Both ends are included and the order is that of text, not of numbers: the range INV1 to INV9
// also takes in INV10, because "1" sorts before "9". An empty first end lets every value through
// at the bottom.
bool textBetween(const QString &value, const QString &first, const QString &last, Qt::CaseSensitivity cs)
{
    const QString v = rt::clip(value);
    return QString::compare(rt::clip(first), v, cs) <= 0 && QString::compare(v, rt::clip(last), cs) <= 0;
}

} // namespace

// Decides on one header alone; every test must pass. The walk relies on it for whatever its key
// order does not settle, such as the module when reading by date.
bool debtorDocSelected(const LETRANS_Record &let, const QString &sourceModule, const DebtorDocOptions &options)
{
    if (QString::compare(rt::clip(let.SRC_MODULE.str()), rt::clip(sourceModule), Qt::CaseInsensitive) != 0)
        return false;
    // A document still being typed in its form is not current: nothing of it is printed.
    if (let.PURGE != 0)
        return false;
    // With the filter on and no accounts chosen, no document passes.
    if (options.accountFilter
        && std::none_of(options.accounts.begin(), options.accounts.end(), [&let](const AccountSelected &a) {
               return QString::compare(rt::clip(a.ACC_CODE), rt::clip(let.ACC_CODE.str()), Qt::CaseInsensitive) == 0;
           }))
        return false;
    // Either the dates or the numbers count, not both. A range whose first end lies after its last
    // selects nothing.
    if (options.byDate ? (let.DOC_DATE < options.firstDate || let.DOC_DATE > options.lastDate)
                       : !textBetween(let.DOC_NO.str(), options.firstNumber, options.lastNumber, Qt::CaseSensitive))
        return false;
    // "1" in SYSTEM5 is the mark that markDocumentsPrinted() writes.
    return !(options.unprintedOnly && rt::clip(let.SYSTEM5.str()) == u"1");
}

// Touches no record yet; the position in the file is set by the first call of next().
DebtorDocWalk::DebtorDocWalk(abc::Context &db, const QString &sourceModule, const DebtorDocOptions &options)
    : m_db(db)
    , m_source(rt::clip(sourceModule))
    , m_options(options)
{
}

// On true the selected header stands in the context's LETRANS record, and the next call overwrites
// it.
bool DebtorDocWalk::next(report::RunContext &run)
{
    abc::FileManager &headers = Access_LETRANS(m_db);
    auto &let = LETRANS_RECORD(m_db);
    if (!m_started) {
        m_started = true;
        headers.clearBuffer();
        if (m_options.byDate) {
            let.DOC_DATE = m_options.firstDate;
            // The count given with the key matches the key fields filled just above: the date
            // alone here, module and number below. Reading by date therefore meets the documents
            // of other modules too, and the selection drops them.
            headers.setFrom(headers.info().keyIndex("DATE_KEY"), 1);
        } else {
            let.SRC_MODULE = m_source;
            let.DOC_NO = m_options.firstNumber;
            headers.setFrom(headers.info().keyIndex("SRC_MODULE_KEY"), 2);
        }
    }
    // The walk ends where the key (case ignored) passes the range; the selection then compares the
    // numbers as stored.
    while (!m_ended && !run.isCancelled() && headers.next().ok()) {
        // Only the upper end is tested, as the start position took care of the lower one; that is
        // why the first number is passed empty. By number, leaving the module ends the walk as
        // well.
        if (m_options.byDate ? let.DOC_DATE > m_options.lastDate
                             : (QString::compare(rt::clip(let.SRC_MODULE.str()), m_source, Qt::CaseInsensitive) != 0
                                   || !textBetween(let.DOC_NO.str(), QString(), m_options.lastNumber, Qt::CaseInsensitive)))
            break;
        // Shown before the selection, so the progress keeps moving through long stretches of
        // documents that are passed over.
        run.progress().setText(let.DOC_NO.str());
        if (debtorDocSelected(let, m_source, m_options))
            return true;
    }
    // Reached at the end of the range, on cancel and when a read fails. From then on each call
    // returns false without reading.
    m_ended = true;
    return false;
}

// The report itself: the constructor builds a layout of hidden fields, prepare() finds the first
// document and applies the form, and takeRecord() fills and prints one line at a time. It collects
// the numbers it prints, for the caller to read after the run.
class DebtorInvoiceReport : public PrintFormReport
{
public:
    DebtorInvoiceReport(const QString &sourceModule, const DebtorDocOptions &options, const PrintFormChoice &form)
        : m_source(sourceModule.left(3))
        , m_options(options)
        , m_form(form)
        , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 0, 0, 0, 0 }, {} })
    {
        // The top at 3500 equals the height of the page header, so items begin right below it.
        m_layout.page().detailArea = report::Rect { 0, 3500, 8500, 5104 };
        const report::FontSpec courier { QStringLiteral("Courier New"), 10, report::fontstyle::kNormal, 0 };
        report::Band &pageForm = m_layout.pageForm();
        add(pageForm, QStringLiteral("for_CompanyName"), courier, false);
        m_header = &m_layout.pageHeader(3500);
        for (const char *name : { "CompanyNameLine1", "CompanyNameLine2", "AddressLine1", "AddressLine2", "AddressLine3" })
            add(*m_header, QString::fromLatin1(name), courier, false);
        for (const char *name : kHeaderFields)
            add(*m_header, QString::fromLatin1(name), courier, false);
        // The group breaks when DOC_KEY changes, which newDocument() sets once for each document.
        m_layout.group(kDocGroup, { QStringLiteral("DOC_KEY") });
        // Each document starts a page of its own: its header and footer stand at fixed places.
        m_layout.groupHeader(kDocGroup, 0).pageBefore = true;
        // As tall as the page and fixed at its top, so the positions of footer fields count from
        // the top of the page, like those of the header.
        m_footer = &m_layout.groupFooter(kDocGroup, 11000);
        m_footer->fixedTop = 0;
        m_item = &m_layout.detail(kItem, kLine);
        for (const char *name : kItemFields)
            add(*m_item, QString::fromLatin1(name), courier, true);
        // A band without fields, printed after an item when the form asks for a blank line.
        m_layout.detail(kBlank, kLine);
        for (const char *name : kFooterFields)
            add(*m_footer, QString::fromLatin1(name), courier, false);
        // Adds up Qty over the item bands and starts again with each document. Blank bands are not
        // in the tally, so they cannot count the same quantity again.
        report::Control *qty = m_layout.control(QStringLiteral("TotalQty"));
        qty->kind = report::ControlKind::Total;
        qty->field = QStringLiteral("Qty");
        qty->reset = kDocGroup;
        qty->tally = { kItem };
        m_layout.control(QStringLiteral("PageNo"))->kind = report::ControlKind::PageNumber;
        m_layout.control(QStringLiteral("DetailedDesc"))->multiLine = true;
    }

    QString procedureName() const override { return QStringLiteral("R_DebtorInvoice"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    // In the order of printing, each number once.
    const QStringList &printed() const { return m_printed; }

    // The order matters: the context comes first, then the open tables, and only then the row
    // source, because it reads at once.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        if (store::Error e = openDocumentTables(*m_db))
            return report::makeError(e.text(), procedureName());
        // The documents are read one at a time as they print: only the one in print and its lines
        // are held. The first is read here, since the form is applied only to a run that prints.
        m_rows.start(std::make_unique<DebtorDocWalk>(*m_db, m_source, m_options), *m_db, run);
        // Nothing to print is not an error; the form is then left unapplied.
        if (!m_rows.ready())
            return {};
        return applyChosenForm(*m_db);
    }

    // Fits the layout to the chosen form. The half-page limits come after ApplyPrintForm(), which
    // receives this layout, so they apply to the heights as the form leaves them.
    report::Error applyChosenForm(abc::Context &db) override
    {
        PrintFormTarget target = formTarget();
        report::Result<PrintFormApplied> applied = ApplyPrintForm(db, target, m_form);
        if (!applied.ok())
            return applied.error();
        m_applied = *applied;
        if (m_form.opt1 == 2) {
            m_layout.page().paperHeight = 5500;
            m_header->height = std::min(m_header->height, 5500);
            m_footer->height = 5500;
            // Keeps items on the half page: an area starting at 3500 with height 5104 shrinks to
            // 2000. One that starts below 5500 gets height 0 rather than a negative one.
            report::Rect &area = *m_layout.page().detailArea;
            area.height = std::max(0, std::min(area.height, 5500 - area.y));
        }
        return {};
    }

    // Tells the form code which fields it may place and in which bands. True stands for the fields
    // repeated on each item, false for those of the page or document.
    PrintFormTarget formTarget()
    {
        PrintFormTarget target;
        target.layout = &m_layout;
        target.formType = m_form.formType;
        for (const char *name : kItemFields)
            target.fields.insert(QString::fromLatin1(name), true);
        for (const char *name : kHeaderFields)
            target.fields.insert(QString::fromLatin1(name), false);
        for (const char *name : kFooterFields)
            target.fields.insert(QString::fromLatin1(name), false);
        for (const char *name : { "CompanyNameLine1", "CompanyNameLine2", "AddressLine1", "AddressLine2",
                 "AddressLine3", "for_CompanyName" })
            target.fields.insert(QString::fromLatin1(name), false);
        target.pageForm = m_layout.pageFormBand();
        target.pageHeader = m_header;
        target.item = m_item;
        return target;
    }

    void openReport(report::ReportWriter &w) override { setCompanyHeader(*m_db, w); }

    void takeRecord(report::ReportWriter &w) override
    {
        const Document &doc = m_rows.document();
        const LETRANS_Record &let = doc.let;
        const bool credit = m_source.compare(QStringLiteral("ACN"), Qt::CaseInsensitive) == 0;
        // A change of number means a new document. The flag covers the first one, whose number
        // could be blank and so equal the empty starting value.
        if (rt::clip(let.DOC_NO.str()) != m_previous || !m_started) {
            m_started = true;
            newDocument(w, doc, credit);
        }
        const LETXSUB_Record &les = m_rows.line();
        // The foreign amount wins; the local one is used only when the foreign one is zero.
        rt::Decimal amount = les.FOREIGNAMOUNT.value() != rt::Decimal(0) ? les.FOREIGNAMOUNT.value() : les.AMOUNT.value();
        // A debit line lowers an invoice, debit note or cash sale: 50.00 marked "D" prints as
        // -50.00. On a credit note the stored sign stays.
        if (!credit && rt::clip(les.DRCR.str()) == u"D")
            amount = -amount;
        w.set(QStringLiteral("Qty"), les.QNTY.value());
        w.set(QStringLiteral("Unit"), les.UNIT.str());
        w.set(QStringLiteral("ItemNo"), static_cast<int>(les.NUM_PRN));
        w.set(QStringLiteral("ProductCode"), les.PROD_CODE.str());
        w.set(QStringLiteral("Description"), les.DESC.str());
        w.set(QStringLiteral("Amount"), amount);
        w.set(QStringLiteral("Discount"), les.DISC_RT.value());
        w.set(QStringLiteral("BefDiscPrice"), les.DISC.value());
        w.set(QStringLiteral("DetailedDesc"), rt::clip(les.DESC2.str()));
        w.set(QStringLiteral("Price"), les.PRICE.value());
        m_previous = rt::clip(let.DOC_NO.str());
        report::Control *memo = m_layout.control(QStringLiteral("DetailedDesc"));
        // When the form shows the detailed description, a line without one gives its row back: an
        // item height of 334 becomes 167. The height is set for each line, since the band keeps
        // the value of the line before.
        if (memo && !memo->hidden)
            m_item->height = rt::clip(les.DESC2.str()).isEmpty() ? std::max(0, m_applied.itemHeight - kLine)
                                                                 : m_applied.itemHeight;
        // The set answers quickly whether a number is already listed, and the list keeps the
        // order. A document of many lines is entered once.
        if (!m_printedSet.contains(m_previous)) {
            m_printedSet.insert(m_previous);
            m_printed.append(m_previous);
        }
        w.print(kItem);
        if (m_applied.blankLine)
            w.print(kBlank);
    }

    // Releases the context but not the list of printed numbers, which the command still reads
    // after the run.
    void kill() override { m_db.reset(); }

private:
    // Sets the values that stay the same for all lines of a document. It must run before the first
    // item is printed, as the group break depends on DOC_KEY.
    void newDocument(report::ReportWriter &w, const Document &doc, bool credit)
    {
        const LETRANS_Record &let = doc.let;
        const rt::Decimal tax = let.TAX.value();
        rt::Decimal amt = 0;
        rt::Decimal amt2 = 0;
        QString recdesc;
        if (doc.hasFirst) {
            recdesc = doc.first.DESC.str();
            amt = doc.first.FOREIGNAMOUNT.value();
            // Works back from the final total to the one before discount, tax and charges. For an
            // invoice of 106 with tax 6 and discount 10, extras is 4 and the bill total 110. A
            // credit note turns the sign, so a stored -106 gives -110.
            const rt::Decimal extras = let.DISCOUNT.value() - tax - let.FREIGHT.value() - let.MISC_CHARGE1.value();
            amt2 = credit ? amt - extras : amt + extras;
        }
        w.set(QStringLiteral("DOC_KEY"), let.DOC_NO.str());
        w.set(QStringLiteral("TAX"), tax);
        w.set(QStringLiteral("RecordDescription"), recdesc);
        w.set(QStringLiteral("BillTotalWithTax"), amt);
        w.set(QStringLiteral("BillTotal"), amt2);
        w.set(QStringLiteral("BillTotalDeposit"), amt - let.DEPOSIT.value());
        w.set(QStringLiteral("TaxAmount"), tax);
        w.set(QStringLiteral("InvDiscount"), let.DISCOUNT.value());
        w.set(QStringLiteral("ShippingCharge"), let.FREIGHT.value());
        w.set(QStringLiteral("Deposit"), let.DEPOSIT.value());

        const COMPANY_Record &com = setAccount(*m_db, w, let.ACC_CODE.str());
        w.set(QStringLiteral("VatNo"), com.VAT_NO.str());
        w.set(QStringLiteral("AttentionLine"), com.CONTACT.str());
        w.set(QStringLiteral("CustomerTel"), com.TELEPHONE.str());
        w.set(QStringLiteral("CustomerFax"), com.FAX.str());

        abc::FileManager &addresses = Access_COM_DO(*m_db);
        auto &cdo = COM_DO_RECORD(*m_db);
        bool found = false;
        // A document with address number 0 has no separate delivery address, so the table is not
        // even opened for it.
        if (let.DOADDR != 0 && GV_CHKOPEN.OPENFILE(addresses).ok()) {
            addresses.clearBuffer();
            cdo.ACC_CODE = let.ACC_CODE;
            cdo.NUM = let.DOADDR;
            found = addresses.fetch("ACC_CODE_KEY").ok();
        }
        // Without this the delivery address of an earlier document would still be in the record
        // and print on this one.
        if (!found)
            addresses.clearBuffer();
        // The last two address lines hold fixed columns: city in the first 20 characters and state
        // in the next 20, then a country code of 3 followed by a post code of 10. "USA90210"
        // splits into "USA" and "90210".
        const QString addr4 = cdo.SHIP_ADDR4.str().leftJustified(40, u' ');
        const QString addr5 = cdo.SHIP_ADDR5.str().leftJustified(40, u' ');
        const QString city = rt::clip(addr4.mid(0, 20));
        const QString state = rt::clip(addr4.mid(20, 20));
        const QString post = rt::clip(addr5.mid(3, 10));
        w.set(QStringLiteral("ShipAddressLine1"), cdo.SHIP_ADDR1.str());
        w.set(QStringLiteral("ShipAddressLine2"), cdo.SHIP_ADDR2.str());
        w.set(QStringLiteral("ShipAddressLine3"), cdo.SHIP_ADDR3.str());
        w.set(QStringLiteral("SHIP_ADDR4"), cdo.SHIP_ADDR4.str());
        w.set(QStringLiteral("SHIP_ADDR5"), cdo.SHIP_ADDR5.str());
        w.set(QStringLiteral("ShipTel"), cdo.SHIP_PHONE.str());
        w.set(QStringLiteral("ShipAttn"), cdo.SHIP_ATTN.str());
        w.set(QStringLiteral("ShipAddressCity"), city);
        w.set(QStringLiteral("ShipAddressState"), state);
        w.set(QStringLiteral("ShipAddressPostCode"), post);
        w.set(QStringLiteral("ShipAddressCountry"), countryName(*m_db, rt::clip(addr5.mid(0, 3))));
        // City, two blanks and post code come to at most 20 + 2 + 10 = 32 characters, so the limit
        // of 35 cuts nothing.
        w.set(QStringLiteral("ShipAddressCityPCode"), QString(city + QStringLiteral("  ") + post).left(35));
        w.set(QStringLiteral("ShipAddressStatePCod"), QString(state + QStringLiteral("  ") + post).left(35));

        // Spells out the total with tax, not the bill total. The list must hold at least three
        // entries, as at() does not allow for a missing one.
        const QStringList words = amountInWordLines(amt);
        w.set(QStringLiteral("CurrencyWordLine1"), words.at(0));
        w.set(QStringLiteral("CurrencyWordLine2"), words.at(1));
        w.set(QStringLiteral("CurrencyWordLine3"), words.at(2));
        w.set(QStringLiteral("Terms"), rt::FORMAT(let.TERMS, QStringLiteral("@n_3")));
        w.set(QStringLiteral("DocumentNo"), let.DOC_NO.str());
        w.set(QStringLiteral("DocDate"), report::Value::date(let.DOC_DATE));
        w.set(QStringLiteral("AccCode"), let.ACC_CODE.str());
        w.set(QStringLiteral("TermInWord"), let.TERM_WORD.str());
        w.set(QStringLiteral("Salesman"), let.SALESMAN.str());
        w.set(QStringLiteral("DO_No"), let.DO_NO.str());
        w.set(QStringLiteral("PO_No"), let.PO_NO.str());
        w.set(QStringLiteral("ShipVia"), let.SHIPVIA.str());
        w.set(QStringLiteral("DO_Date"), report::Value::date(let.DO_DT));
        w.set(QStringLiteral("Currency"), let.CUR.str());
        // The terms count as days after the document date. A missing date stays missing; adding
        // the terms to it would print a made-up due date.
        w.set(QStringLiteral("InvDueDate"),
            report::Value::date(let.DOC_DATE == rt::kNoDate ? rt::kNoDate : let.DOC_DATE + let.TERMS));
    }

    // Width and place are only starting values at the corner of the band. The control gets the
    // name of its field, which is how the layout finds it again by name.
    void add(report::Band &band, const QString &name, const report::FontSpec &font, bool item)
    {
        // Every named field starts hidden: only an active record of the form shows it.
        band.field(name, 0, 0, item ? 1000 : 2000, kLine, picture(name)).withName(name).withFont(font).hide();
    }

    QString m_source;
    DebtorDocOptions m_options;
    PrintFormChoice m_form;
    report::ReportLayout m_layout;
    // These three point into bands that m_layout owns, so they are never deleted here.
    report::Band *m_header = nullptr;
    report::Band *m_footer = nullptr;
    report::Band *m_item = nullptr;
    DocumentLines m_rows;
    PrintFormApplied m_applied;
    // Clipped number of the line handled last; takeRecord() compares it to spot the next document.
    QString m_previous;
    bool m_started = false;
    QStringList m_printed;
    QSet<QString> m_printedSet;
    std::unique_ptr<abc::Context> m_db;
};

// Any module other than the three tested, a blank one included, is treated as an invoice.
DebtorDocKind debtorDocKind(const QString &sourceModule)
{
    const QString module = rt::clip(sourceModule).toUpper();
    if (module == u"ADN")
        return { QStringLiteral("D"), QStringLiteral("Print Debit Note") };
    if (module == u"ACN")
        return { QStringLiteral("C"), QStringLiteral("Print Credit Note") };
    if (module == u"ACS")
        return { QStringLiteral("S"), QStringLiteral("Print Cash Sale") };
    return { QStringLiteral("I"), QStringLiteral("Print Invoice") };
}

// Only the first character counts, and its case matters: "Invoice" gives 10, "i" gives 0. 0 means
// there is no form type for the letter.
std::int16_t debtorFormType(const QString &letter)
{
    const QString l = letter.left(1);
    if (l == u"I")
        return 10;
    if (l == u"D")
        return 11;
    if (l == u"C")
        return 12;
    if (l == u"S")
        return 13;
    if (l == u"O")
        return 18;
    return 0;
}

std::unique_ptr<report::ReportProcedure> makeDebtorInvoiceReport(
    const QString &sourceModule, const DebtorDocOptions &options, const PrintFormChoice &form)
{
    return std::make_unique<DebtorInvoiceReport>(sourceModule, options, form);
}

// The class is known only in this source, so callers holding the general report type get the
// numbers through here. A report of another kind gives an empty list.
QStringList printedDocuments(const report::ReportProcedure &report)
{
    const auto *debtor = dynamic_cast<const DebtorInvoiceReport *>(&report);
    return debtor ? debtor->printed() : QStringList();
}

// Writes all marks in one unit, committed only at the end; a failure on the way returns before the
// commit.
store::Error markDocumentsPrinted(abc::Context &db, const QString &sourceModule, const QStringList &documents)
{
    abc::FileManager &headers = Access_LETRANS(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(headers))
        return e;
    auto &let = LETRANS_RECORD(db);
    const int mark = headers.columnOf("SYSTEM5");
    // The documents are read inside the unit, and only the mark is written: what another user
    // changed on them since the print stays.
    store::Transaction unit(db.session(), { headers.fileName() });
    if (!unit.ok())
        return unit.error();
    std::vector<store::SliceRow> marked;
    for (const QString &number : documents) {
        showFrameStatus(QStringLiteral("Update sales printed field ") + number);
        headers.clearBuffer();
        let.SRC_MODULE = sourceModule;
        let.DOC_NO = number;
        // A document that can no longer be read under its number is passed over without an error,
        // and the others are still marked.
        if (headers.fetch("SRC_MODULE_KEY").ok())
            marked.push_back({ headers.position(), { QStringLiteral("1") } });
    }
    // Cleared before the update, so an error return does not leave the message standing.
    showFrameStatus(QString());
    // Each row carries a single value because a single column is named; the two lists must stay
    // the same length.
    if (store::Error e = headers.updateSlice({ mark }, marked))
        return e;
    return unit.commit();
}

ReportCommand debtorInvoiceCommand()
{
    ReportCommand command;
    command.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        const DebtorDocKind kind = debtorDocKind(run.second);
        DebtorDocOptions options;
        // The number the command was started with, cut to 15 characters, becomes both ends of the
        // range, so the prompt opens on that one document.
        options.firstNumber = run.first.left(15);
        options.lastNumber = options.firstNumber;
        if (!GetDocno2(context, kind.letter, kind.caption, options))
            return nullptr;
        const QString source = run.second.left(3);
        auto report = makeDebtorInvoiceReport(source, options, printFormChoice());
        const ReportFrameResult result = runReportFrame(*report);
        // Marks are set only after a run that printed. If marking fails the paper is already out,
        // so the error is only shown.
        if (result.printed)
            if (store::Error e = markDocumentsPrinted(kmsys::records(context), source, printedDocuments(*report)))
                GV_CTERMS.showError(QStringLiteral("Unable to mark the documents printed."), e);
        // The prompt and the frame have finished by now, so there is no window to hand back,
        // whatever the outcome.
        return nullptr;
    };
    return command;
}
