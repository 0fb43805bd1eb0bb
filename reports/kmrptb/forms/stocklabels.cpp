/*
 * Prints one shipping label for each selected stock document, on a sheet that the chosen label
 * form can define. The command runs the prompt and builds the report from its answers. prepare()
 * then reads the documents and fits the layout to the form, openReport() sets the values common to
 * all labels, and takeRecord() prints. The functions at the end turn the form's stored records
 * into sheet and label sizes, which must be applied before printing starts.
 */
#include "reports/kmrptb/forms/stockdocform.h"
#include "reports/kmrptb/forms/stocklabels.h"

#include "data/labelpage.h"
#include "platform/store/error.h"
#include "platform/abc/context.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/stockdocrows.h"

#include <algorithm>

using namespace kmdata;

namespace
{

const QString kLabel = QStringLiteral("label");
const QString kEmpty = QStringLiteral("empty");

// The values a label form can show. The list is used twice, to make the hidden controls and to
// tell ApplyPrintForm() which fields exist, so a new name belongs here only once. It must match
// the name under which the value is set.
const char *const kFields[] = { "AccCode", "AccountName", "AddressLine1", "AddressLine2", "AddressLine3",
    "AttentionLine", "BillAddressCity", "BillAddressCityPCode", "BillAddressLine1", "BillAddressLine2",
    "BillAddressLine3", "BillAddressState", "BillAddrStatePCode", "BillAddressCountry", "BillAddressPostCode",
    "CompanyNameLine1", "CompanyNameLine2", "DatePrinted", "CustomerFax", "CustomerTel", "DocDate", "DocumentNo",
    "PageNo", "PO_No", "PrintedBy", "Salesman", "ShipAddressCity", "ShipAddressCityPCode", "ShipAddressCountry",
    "ShipAddressLine1", "ShipAddressLine2", "ShipAddressLine3", "ShipAddressPostCode", "ShipAddressState",
    "ShipAddressStatePCod", "ShipAttn", "ShipTel", "ShipVia", "TimePrinted", "Tran_Desc" };

// Goes by the field's name, so a renamed date, time or page field would lose its picture. Other
// fields have none.
QString picture(const QString &name)
{
    if (name == u"DocDate" || name == u"DatePrinted")
        return QStringLiteral("@d6");
    if (name == u"TimePrinted")
        return QStringLiteral("@t1");
    if (name == u"PageNo")
        return QStringLiteral("@n3");
    return QString();
}

// Either mark is enough, the kind or the name.
bool isPageSetup(const FormRecord &r)
{
    return r.kind == 100 || rt::clip(r.name) == u"_PAPERSIZE";
}

// The database context lives from prepare() to kill(), and the printing steps between them depend
// on it.
class StockLabelReport : public PrintFormReport
{
public:
    StockLabelReport(const StockDocSelection &selection, const PrintFormChoice &form)
        : m_selection(selection)
        , m_form(form)
        , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 0, 0, 0, 0 }, {} })
    {
        const report::FontSpec courier { QStringLiteral("Courier New"), 10, report::fontstyle::kNormal, 0 };
        // Without a page setup: three labels of 2.75 by 1 inch across a letter sheet.
        m_layout.page().detailArea = report::Rect { 0, 0, 8500, 11000 };
        m_label = &m_layout.detail(kLabel, 1000);
        // Sizes are in thousandths of an inch: three bands take 8250 of the 8500 across, and a
        // fourth doesn't fit.
        m_label->width = 2750;
        for (const char *name : kFields) {
            const QString n = QString::fromLatin1(name);
            // Every field starts hidden: only an active record of the form shows it.
            m_label->field(n, 0, 0, 2000, 167, picture(n)).withName(n).withFont(courier).hide();
        }
        // The page number is counted by the report, not set as a value, so this control gets
        // another kind.
        if (report::Control *page = m_layout.control(QStringLiteral("PageNo")))
            page->kind = report::ControlKind::PageNumber;
        // Has no fields: printing it only uses up a place on the sheet.
        m_empty = &m_layout.detail(kEmpty, 1000);
        m_empty->width = 2750;
    }

    QString procedureName() const override { return QStringLiteral("R_InventoryShipLabel"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // The tables are opened before the first read, and a failure is returned under the report's
    // name. With no documents the form isn't applied at all.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        if (store::Error e = openStockDocTables(*m_db))
            return report::makeError(e.text(), procedureName());
        readStockDocs(*m_db, m_selection, run, m_rows.rows());
        if (m_rows.rows().empty())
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
        // The chosen form's own page setup: its sheet, and the places skipped on it.
        const auto records = readPrintForm(db, m_form.formType, m_form.formName);
        if (!records)
            return {};
        const StockLabelSheet sheet = stockLabelSheet(*records);
        if (!sheet.setup)
            return {};
        // Comes after ApplyPrintForm(), so the label size of the page setup replaces a band size
        // set before.
        applySheet(*sheet.setup, sheet.areaFromSetup);
        // Start position 5 leaves 4 places empty; 1 and 0 leave none.
        m_empties = std::max(0, m_selection.labelStart - 1);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        setCompanyHeader(*m_db, w, 80);
        // The type name is looked up once, since a run covers a single document type.
        setPrintedValues(w, stockDocTypeName(*m_db, m_selection.sourceModule));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        // The counter runs down to zero at the first document, so the skipped places come once,
        // before the first label.
        for (; m_empties > 0; --m_empties)
            w.print(kEmpty);
        setStockDocValues(*m_db, w, m_rows.current());
        w.print(kLabel);
    }

    void kill() override { m_db.reset(); }

private:
    void applySheet(const LabelPageSetup &s, bool area)
    {
        report::PageSetup &page = m_layout.page();
        const QSize paper = labelPaperSize(s);
        page.paperWidth = paper.width();
        page.paperHeight = paper.height();
        // The top margin is taken off the height: paper 11000 high with a margin of 500 leaves
        // 10500 for labels. Without `area` the detail area stays as it was.
        if (area)
            page.detailArea = report::Rect { s.PAPERLEFTMARGIN, s.PAPERTOPMARGIN, s.PAPERWIDTH, s.PAPERHEIGHT - s.PAPERTOPMARGIN };
        // The gap is part of the band, so bands can follow each other directly: a label of 2625
        // with a gap of 125 repeats every 2750. Both bands get the same size, or skipped places
        // would shift the labels.
        for (report::Band *band : { m_label, m_empty }) {
            band->width = s.LABELWIDTH + s.LABELHORIZONTALGAP;
            band->height = s.LABELHEIGHT + s.LABELVERTICALGAP;
        }
    }

    // Held by value, because the command's own selection is gone once the report has been made.
    StockDocSelection m_selection;
    PrintFormChoice m_form;
    report::ReportLayout m_layout;
    report::Band *m_label = nullptr;
    report::Band *m_empty = nullptr;
    report::ListSource<STC_HDR_Record> m_rows;
    // Places still to be skipped on the first sheet.
    int m_empties = 0;
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

// Finds the page setup and says whether it also places the detail area. When several records of a
// sort exist, the last one counts. Without a page setup the result has none, and the caller keeps
// its default sheet.
StockLabelSheet stockLabelSheet(const std::vector<FormRecord> &records)
{
    StockLabelSheet sheet;
    int setupAt = -1;
    int areaAt = -1;
    for (int i = 0; i < int(records.size()); ++i) {
        const FormRecord &r = records[size_t(i)];
        if (isPageSetup(r))
            setupAt = i;
        else if (rt::clip(r.name) == u"_RB_DETAILAREA")
            areaAt = i;
    }
    if (setupAt < 0)
        return sheet;
    sheet.setup = labelPageSetup(records[size_t(setupAt)]);
    // Both place the detail area: the record read later decides.
    sheet.areaFromSetup = setupAt > areaAt;
    return sheet;
}

// LabelPageSetup loads from a control record, so the form record's values are put back into those
// columns first. The section is narrowed to eight bits on the way.
LabelPageSetup labelPageSetup(const FormRecord &r)
{
    SYSCTRL_Record scn;
    scn.WIDTH = r.width;
    scn.HEIGHT = r.height;
    scn.FONTCOLOR = r.fontColor;
    scn.FONTSTYLE = r.fontStyle;
    scn.XPOS = r.x;
    scn.YPOS = r.y;
    scn.FILLCOLOR = r.fillColor;
    scn.FONTSIZE = r.fontSize;
    scn.SYSTEM1 = r.system1;
    scn.RPTSEC = static_cast<std::uint8_t>(r.section);
    LabelPageSetup setup;
    setup.load(scn);
    return setup;
}

// Width and height in thousandths of an inch. A4 is 210 by 297 mm, which makes 8268 by 11693; the
// fanfold sheets are 12 and 13 inches long. For other papers the setup's own measures apply.
QSize labelPaperSize(const LabelPageSetup &s)
{
    switch (s.paper()) {
    case LabelPageSetup::kA4:
        return { 8268, 11693 };
    case LabelPageSetup::kFanfold12:
        return { 8500, 12000 };
    case LabelPageSetup::kFanfold13:
        return { 8500, 13000 };
    default:
        return { s.PAPERWIDTH, s.PAPERHEIGHT };
    }
}

std::unique_ptr<report::ReportProcedure> makeStockLabelReport(const StockDocSelection &selection, const PrintFormChoice &form)
{
    return std::make_unique<StockLabelReport>(selection, form);
}

ReportCommand stockLabelCommand()
{
    ReportCommand command;
    // A cancelled prompt gives no report. The form choice is read only after the prompt has
    // returned, as it is made there.
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        StockDocSelection selection = stockDocSelectionOf(run);
        if (!GetDocNo_InventoryLabel(context, QStringLiteral("Print Inventory/Delivery Order Shipping Label"), selection))
            return nullptr;
        return makeStockLabelReport(selection, printFormChoice());
    };
    return command;
}
