/*
 * Prints address labels for receivables documents, filling a label sheet from a chosen place.
 * Unlike a report that loads its rows first, it steps through the documents while printing and
 * reads just the first one ahead, to learn whether there is anything to print. If there is, the
 * form places the fields, and its paper record sets the page, the size of a label's place and the
 * number of places to skip. The first row prints those skipped places as empty bands before its
 * own label.
 */
#include "reports/kmrptb/forms/shippinglabel.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/orderforms.h"
#include "reports/kmrptb/forms/stocklabels.h"

using namespace kmdata;

namespace
{

const QString kLabel = QStringLiteral("label");
const QString kEmpty = QStringLiteral("empty");
const QString kPaper = QStringLiteral("_PAPERSIZE");

// A4 in thousandths of an inch.
constexpr int kA4Width = 8268;
constexpr int kA4Height = 11693;

// One list for both uses: the constructor makes a control for each name, and applyChosenForm
// offers the same names to the form.
const char *const kFields[] = { "AccCode", "AccountName", "AddressLine1", "AddressLine2", "AddressLine3",
    "AttentionLine", "BillAddressLine1", "BillAddressLine2", "BillAddressLine3", "BillAddressCity", "BillAddressState",
    "BillAddressPostCode", "BillAddressCountry", "BillAddressCityPCode", "BillAddrStatePCode", "CompanyNameLine1",
    "CompanyNameLine2", "Currency", "CustomerTel", "CustomerFax", "DocumentNo", "DocDate", "DO_No", "DO_Date", "PO_No",
    "RecordDescription", "Salesman", "ShipVia", "ShipAddressLine1", "ShipAddressLine2", "ShipAddressLine3",
    "ShipAddressCity", "ShipAddressState", "ShipAddressPostCode", "ShipAddressCountry", "ShipAddressCityPCode",
    "ShipAddressStatePCod", "ShipAttn", "ShipTel" };

// The two dates need a date picture; the other fields print their text without one.
QString picture(const QString &name)
{
    return name == u"DocDate" || name == u"DO_Date" ? QStringLiteral("@d6") : QString();
}

// The walk's documents, one at a time.
class DocumentHeaders : public report::RowSource
{
public:
    // Reads ahead to the first document.
    void start(std::unique_ptr<DebtorDocWalk> walk, abc::Context &db, report::RunContext &run)
    {
        // The walk is owned here, while the context and the run are only pointed to and must live
        // as long as documents are still being read.
        m_walk = std::move(walk);
        m_db = &db;
        m_run = &run;
        // Both flags are set if a document was found: m_ready says there is something to print,
        // m_ahead that next() has not handed it out yet.
        m_ahead = m_ready = load();
    }
    bool ready() const { return m_ready; }
    bool next() override
    {
        // The first call hands out the document that start() already read. Moving on here would
        // lose its label.
        if (m_ahead) {
            m_ahead = false;
            return true;
        }
        // Once a load fails m_ready stays false, so further calls return false without touching
        // the walk again.
        return m_ready && (m_ready = load());
    }
    const LETRANS_Record &current() const { return m_current; }

private:
    bool load()
    {
        if (!m_walk || !m_walk->next(*m_run))
            return false;
        // Copies the record out of the shared buffer, so the current document does not change if
        // the buffer is used for something else.
        m_current = LETRANS_RECORD(*m_db);
        return true;
    }

    std::unique_ptr<DebtorDocWalk> m_walk;
    abc::Context *m_db = nullptr;
    report::RunContext *m_run = nullptr;
    LETRANS_Record m_current;
    bool m_ahead = false;
    bool m_ready = false;
};

class ShippingLabelReport : public PrintFormReport
{
public:
    // The document type is cut to 3 characters and stripped of trailing blanks before the walk
    // uses it.
    ShippingLabelReport(const QString &sourceModule, const DebtorDocOptions &options, int startPosition,
        const PrintFormChoice &form)
        : m_source(rt::clip(sourceModule.left(3)))
        , m_options(options)
        , m_start(startPosition)
        , m_form(form)
        , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 0, 0, 0, 0 }, {} })
    {
        const report::FontSpec courier { QStringLiteral("Courier New"), 10, report::fontstyle::kNormal, 0 };
        m_label = &m_layout.detail(kLabel, 1500);
        for (const char *name : kFields) {
            const QString n = QString::fromLatin1(name);
            // Every field starts hidden: only an active record of the form shows it.
            m_label->field(n, 0, 0, 2000, 167, picture(n)).withName(n).withFont(courier).hide();
        }
        // A band without fields, used to move past a place on the sheet that has no label left.
        m_empty = &m_layout.detail(kEmpty, 1500);
    }

    QString procedureName() const override { return QStringLiteral("R_DebtorInvoiceShippingLabel"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        if (store::Error e = openDocumentTables(*m_db))
            return report::makeError(e.text(), procedureName());
        // The documents are read one at a time as their labels print; the first is read here, since
        // the form is applied only to a run that prints.
        m_rows.start(std::make_unique<DebtorDocWalk>(*m_db, m_source, m_options), *m_db, run);
        // With no document found the form is left unapplied and the run ends without an error.
        if (!m_rows.ready())
            return {};
        return applyChosenForm(*m_db);
    }

    report::Error applyChosenForm(abc::Context &db) override
    {
        PrintFormTarget target;
        target.layout = &m_layout;
        target.formType = m_form.formType;
        for (const char *name : kFields)
            target.fields.insert(QString::fromLatin1(name), false);
        target.single = m_label;
        report::Result<PrintFormApplied> applied = ApplyPrintForm(db, target, m_form);
        if (!applied.ok())
            return applied.error();
        // The sheet, and the empty places before the first label, come from the form's paper record.
        const auto records = readPrintForm(db, m_form.formType, m_form.formName);
        // If the form's records could not be read, the iterator is a placeholder that must not be
        // compared or followed; the test below checks records first for that reason.
        const auto paper = records ? std::find_if(records->begin(), records->end(),
                                         [](const FormRecord &r) { return rt::clip(r.name) == kPaper; })
                                   : std::vector<FormRecord>::const_iterator {};
        if (records && paper != records->end()) {
            applySheet(labelSheet(*paper));
            // Places count from 1: starting at 5 leaves 4 places empty, starting at 1 or less
            // leaves none. Without a paper record this step is skipped, so printing begins at the
            // first place, with the layout's own page size.
            m_empties = std::max(0, m_start - 1);
        }
        return {};
    }

    void openReport(report::ReportWriter &w) override { setCompanyHeader(*m_db, w); }

    void takeRecord(report::ReportWriter &w) override
    {
        // The places of a partly used sheet stay empty.
        for (; m_empties > 0; --m_empties)
            w.print(kEmpty);
        const LETRANS_Record &let = m_rows.current();
        QString description;
        for (const LETXSUB_Record &les : documentLines(*m_db, let.TRAN_NO))
            if (les.ITEMNO == 1) {
                description = les.DESC.str();
                break;
            }
        const COMPANY_Record &com = setAccount(*m_db, w, let.ACC_CODE.str());
        w.set(QStringLiteral("AttentionLine"), com.CONTACT.str());
        w.set(QStringLiteral("CustomerTel"), com.TELEPHONE.str());
        w.set(QStringLiteral("CustomerFax"), com.FAX.str());
        w.set(QStringLiteral("AccCode"), let.ACC_CODE.str());
        w.set(QStringLiteral("Currency"), let.CUR.str());
        w.set(QStringLiteral("DocumentNo"), let.DOC_NO.str());
        w.set(QStringLiteral("DocDate"), report::Value::date(let.DOC_DATE));
        w.set(QStringLiteral("DO_No"), let.DO_NO.str());
        w.set(QStringLiteral("DO_Date"), report::Value::date(let.DO_DT));
        w.set(QStringLiteral("PO_No"), let.PO_NO.str());
        w.set(QStringLiteral("RecordDescription"), description);
        w.set(QStringLiteral("Salesman"), let.SALESMAN.str());
        w.set(QStringLiteral("ShipVia"), let.SHIPVIA.str());
        const ShipToAddress ship = readShipTo(*m_db, let.ACC_CODE.str(), let.DOADDR);
        setShipToValues(w, ship);
        w.print(kLabel);
    }

    void kill() override { m_db.reset(); }

private:
    // Turns the sheet's measures into the page and the two bands. It runs before anything prints,
    // as part of applying the form.
    void applySheet(const LabelSheet &sheet)
    {
        report::PageSetup &page = m_layout.page();
        // The paper size switches to A4 for a high sheet, while the area for the labels below
        // keeps to the sizes in the form.
        page.paperWidth = sheet.a4 ? kA4Width : sheet.pageWidth;
        page.paperHeight = sheet.a4 ? kA4Height : sheet.pageHeight;
        // Labels fill the sheet across, then down, from the margins to the foot of the page.
        page.detailArea = report::Rect { sheet.leftMargin, sheet.topMargin, sheet.pageWidth - sheet.leftMargin,
            sheet.pageHeight - sheet.topMargin };
        // A band covers the label and the gap after it, so neighbours keep their distance: a label
        // of 3500 with a gap of 250 takes 3750 across. Both bands get the same size, or the
        // skipped places would not line up with the labels.
        for (report::Band *band : { m_label, m_empty }) {
            band->width = sheet.labelWidth + sheet.gapAcross;
            band->height = sheet.labelHeight + sheet.gapDown;
        }
    }

    QString m_source;
    DebtorDocOptions m_options;
    int m_start = 1;
    int m_empties = 0;
    PrintFormChoice m_form;
    report::ReportLayout m_layout;
    report::Band *m_label = nullptr;
    report::Band *m_empty = nullptr;
    DocumentHeaders m_rows;
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

// Reads the sheet's measures from the form's paper record, replacing the defaults of LabelSheet.
LabelSheet labelSheet(const FormRecord &paper)
{
    const LabelPageSetup p = labelPageSetup(paper);
    LabelSheet s;
    s.pageWidth = p.PAPERWIDTH;
    s.pageHeight = p.PAPERHEIGHT;
    s.labelWidth = p.LABELWIDTH;
    s.labelHeight = p.LABELHEIGHT;
    s.leftMargin = p.PAPERLEFTMARGIN;
    s.topMargin = p.PAPERTOPMARGIN;
    s.gapAcross = p.LABELHORIZONTALGAP;
    s.gapDown = p.LABELVERTICALGAP;
    s.measurement = p.MEASUREMENT;
    // Exactly 11000 is still not A4; 11693 is, and so is any greater height.
    s.a4 = s.pageHeight > 11000;
    return s;
}

// Matches the type exactly, capitals included. An unlisted type is shown as it is: "XYZ" gives
// "Print Shipping Label (XYZ)".
QString shippingLabelCaption(const QString &sourceModule)
{
    const QString type = rt::clip(sourceModule);
    if (type == u"ARB")
        return QStringLiteral("Print Shipping Label - Invoice");
    if (type == u"ADN")
        return QStringLiteral("Print Shipping Label - Debit Note");
    if (type == u"ACN")
        return QStringLiteral("Print Shipping Label - Credit Note");
    if (type == u"ACS")
        return QStringLiteral("Print Shipping Label - Cash Sale");
    return QStringLiteral("Print Shipping Label (") + type + u')';
}

std::unique_ptr<report::ReportProcedure> makeShippingLabelReport(
    const QString &sourceModule, const DebtorDocOptions &options, int startPosition, const PrintFormChoice &form)
{
    return std::make_unique<ShippingLabelReport>(sourceModule, options, startPosition, form);
}

ReportCommand shippingLabelCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        DebtorDocOptions options;
        // Offers the caller's document as a range of one, with the number cut to 15 characters,
        // before the prompt is shown.
        options.firstNumber = run.first.left(15);
        options.lastNumber = options.firstNumber;
        int start = 1;
        // The range and the start place are taken as they stand after the prompt; if it returns
        // false, no report is made.
        if (!GetShippingLabel(context, shippingLabelCaption(run.second), options, start))
            return nullptr;
        return makeShippingLabelReport(run.second, options, start, printFormChoice());
    };
    return command;
}
