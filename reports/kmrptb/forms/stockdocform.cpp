/*
 * Prints stock documents on a user form, one row per document line. The preparation reads the
 * lines of the chosen type and number range, each with its header and memo text, and then applies
 * the form, cutting the page to half its height if that was chosen. While printing, the first row
 * of a document fills the header fields, and each row fills the line fields and prints a band
 * whose height depends on whether the line has a memo. Rows of one document must follow each
 * other, since a change of document is noticed by comparing with the row before.
 */
#include "reports/kmrptb/forms/stockdocform.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sysform.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/orderforms.h"
#include "reports/kmrptb/forms/stockdocrows.h"


#include <algorithm>

using namespace kmdata;

namespace
{

// Lists the fields and pictures this form can show, with the names of the totals, for the base
// class to build the layout from.
OrderFormFields stockDocFields()
{
    OrderFormFields f;
    f.header = { { "Tran_Desc", "@s40" }, { "AccountName", "@s40" }, { "ShipAddressLine1", "@s40" },
        { "ShipAddressLine2", "@s40" }, { "ShipAddressLine3", "@s40" }, { "PageNo", "@n3" }, { "DocumentNo", "@s10" },
        { "BillAddressLine1", "@s40" }, { "BillAddressLine2", "@s40" }, { "BillAddressLine3", "@s40" },
        { "TermInWord", "@s10" }, { "DocDate", "@d6" }, { "DatePrinted", "@d6" }, { "ShipVia", "@s10" },
        { "TimePrinted", "@t1" }, { "PrintedBy", "@s20" }, { "ShipAttn", "@s40" }, { "Terms", "@n_3" },
        { "AttentionLine", "@s35" }, { "Salesman", "@s15" }, { "BillAddressCity", "@s20" }, { "VatNo", "@s15" },
        { "CustomerFax", "@s20" }, { "AccCode", "@s10" }, { "PO_No", "@s15" }, { "ShipTel", "@s40" },
        { "CustomerTel", "@s20" }, { "UserOwnVatNo", "@s20" }, { "BillAddressState", "@s20" },
        { "ShipAddressState", "@s20" }, { "BillAddressPostCode", "@s10" }, { "ShipAddressCity", "@s20" },
        { "BillAddressCountry", "@s40" }, { "ShipAddressCountry", "@s40" }, { "BillAddressCityPCode", "@s40" },
        { "ShipAddressPostCode", "@s10" }, { "BillAddrStatePCode", "@s35" }, { "ShipAddressCityPCode", "@s35" },
        { "ShipAddressStatePCod", "@s35" }, { "for_CompanyName", "@s80" } };
    f.items = { { "Qty", "@n_10.2b" }, { "Unit", "@s5" }, { "ItemNo", "@n3" }, { "ProductCode", "@s15" },
        { "Amount", "@n_12.2b" }, { "Location", "@s10" }, { "DetailedDescription", "" }, { "Description", "@s40" },
        { "Price", "@n_10.2b" } };
    f.footer = { { "TotalQty", "@n_10.2" }, { "BillTotal", "@n_12.2" } };
    f.unnamed = { "SHIPCOUNTRYCODE" };
    // Both names must match entries of the footer list above.
    f.qtyTotal = QStringLiteral("TotalQty");
    f.amountTotal = QStringLiteral("BillTotal");
    f.headerHeight = 3500;
    return f;
}

const QString kMemo = QStringLiteral("DetailedDescription");

class StockDocFormReport : public OrderFormReport
{
public:
    StockDocFormReport(const StockDocSelection &selection, const PrintFormChoice &form)
        : OrderFormReport(form, stockDocFields())
        , m_selection(selection)
    {
        // The memo may run over several lines. The base class has already built the controls by
        // now, and the test covers a layout without this one.
        if (report::Control *memo = m_layout.control(kMemo))
            memo->multiLine = true;
    }

    QString procedureName() const override { return QStringLiteral("R_InventoryForm"); }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        if (store::Error e = openStockDocTables(*m_db))
            return report::makeError(e.text(), procedureName());
        // The document type and other settings come from the selection, but the number range comes
        // from the form choice. The numbers in the selection passed to the constructor are
        // therefore not the ones read.
        StockDocSelection numbers = m_selection;
        numbers.first = m_form.idNo1;
        numbers.last = m_form.idNo2;
        readStockDocLines(*m_db, numbers, run, m_rows.rows());
        // Nothing found means nothing to lay out, and the run ends without an error.
        if (m_rows.rows().empty())
            return {};
        return applyChosenForm(*m_db);
    }

    report::Error applyChosenForm(abc::Context &db) override
    {
        // The form goes first: the half page below trims the heights that it has set.
        if (report::Error e = applyForm(db))
            return e;
        if (m_form.opt1 == 2) {
            // The half page: 8.5 by 5.5 inches, the document's block and totals on it.
            m_layout.page().paperHeight = 5500;
            m_header->height = std::min(m_header->height, 5500);
            m_footer->height = 5500;
            if (m_layout.pageFormBand())
                m_layout.pageFormBand()->height = 5500;
            // The detail area must be present at this point, as it is used without a test. It is
            // cut to end at the foot of the half page: starting at 3500 it can be 2000 high at
            // most, and starting below 5500 its height becomes 0 rather than negative.
            report::Rect &area = *m_layout.page().detailArea;
            area.height = std::max(0, std::min(area.height, 5500 - area.y));
        }
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        setCompanyHeader(*m_db, w, 80);
        setPrintedValues(w, stockDocTypeName(*m_db, m_selection.sourceModule));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const StockDocLine &row = m_rows.current();
        // The first document may have the same index as m_current's starting value, 0, so
        // m_started makes sure its header is filled in.
        if (!m_started || row.document != m_current) {
            m_started = true;
            m_current = row.document;
            // The document's index is the key, so it changes with each new document even if two
            // carry the same number.
            w.set(kDocKey, QString::number(m_current));
            setStockDocValues(*m_db, w, row.header);
        }
        const STCITEM_Record &stc = row.line;
        w.set(QStringLiteral("Qty"), stc.QNTY.value());
        w.set(QStringLiteral("Unit"), stc.UNIT.str());
        w.set(QStringLiteral("ItemNo"), static_cast<int>(stc.NUM_PRN));
        w.set(QStringLiteral("ProductCode"), stc.PROD_CODE.str());
        w.set(QStringLiteral("Description"), stc.DESC.str());
        w.set(QStringLiteral("Price"), stc.PRICE.value());
        w.set(QStringLiteral("Amount"), stc.EXTENDED.value());
        w.set(QStringLiteral("Location"), stc.LOCATION.str());
        w.set(kMemo, rt::clip(row.memo));
        printStockLine(w, row.memo);
    }

    void kill() override { m_db.reset(); }

private:
    // The memo is this form's detail text: a line without one is a line shorter.
    void printStockLine(report::ReportWriter &w, const QString &memo)
    {
        // The band is shared by all lines, so its height is set again for each one; otherwise a
        // line with a memo would keep the shorter height of the line before. An item height of 334
        // becomes 167 without a memo, and one below 167 becomes 0. If the form does not show the
        // memo, the height is left alone.
        if (shown(kMemo))
            m_item->height = rt::clip(memo).isEmpty() ? std::max(0, m_applied.itemHeight - 167) : m_applied.itemHeight;
        w.print(kItem);
        // A form that asks for a blank line gets one after each item, the last included.
        if (m_applied.blankLine)
            w.print(kBlank);
    }

    StockDocSelection m_selection;
    report::ListSource<StockDocLine> m_rows;
    std::size_t m_current = 0;
    bool m_started = false;
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

QStringList stockDocFormNames(abc::Context &db, const QString &sourceModule)
{
    // A blank type names no forms: every stock document form is made for one.
    return rt::clip(sourceModule).isEmpty() ? QStringList() : printFormNames(db, kStockDocForm, sourceModule);
}

// Turns the caller's arguments into a selection: the type from the first 3 characters of the
// second, and the number, cut to 15, as a range of one document.
StockDocSelection stockDocSelectionOf(const ReportRun &run)
{
    StockDocSelection selection;
    selection.sourceModule = rt::clip(run.second.left(3));
    selection.first = run.first.left(15);
    selection.last = selection.first;
    return selection;
}

std::unique_ptr<report::ReportProcedure> makeStockDocFormReport(const StockDocSelection &selection, const PrintFormChoice &form)
{
    return std::make_unique<StockDocFormReport>(selection, form);
}

ReportCommand stockDocFormCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        StockDocSelection selection = stockDocSelectionOf(run);
        // The prompt gets the prefilled selection. If it returns false, no report is made;
        // otherwise the form choice is read after it, because prepare takes the numbers from
        // there.
        if (!GetDocNo_Inventory(context, QStringLiteral("A"), QStringLiteral("Print Inventory Form"), selection))
            return nullptr;
        return makeStockDocFormReport(selection, printFormChoice());
    };
    return command;
}
