/*
 * Prints purchase orders from a range of numbers on a chosen form. The command asks for the range
 * and form, then builds the report from the confirmed choice. prepare opens the tables, collects
 * the orders and their lines in memory and applies the form. After that each row goes through
 * takeRecord, which calls newOrder to set the order's own values whenever the row belongs to
 * another order, and then prints the line. All steps share the database context in m_db, which
 * lives from prepare until kill.
 */
#include "reports/kmrptb/forms/poform.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/a_puitem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/orderforms.h"
#include "sys/lookups/pricehistory.h"

using namespace kmdata;

namespace
{

// Serves as the first part of the key that readNumberRange starts from, and as the module at whose
// end it stops.
const QString kOrders = QStringLiteral("POR");

// Each name ties a control to the value set under it in takeRecord or newOrder and to the field of
// the print form, so renaming one here means renaming it there too.
OrderFormFields purchaseOrderFields()
{
    OrderFormFields f;
    f.header = { { "VendorCompanyName", "@s40" }, { "DeliveryDate", "@d6" }, { "PONo", "@s10" },
        { "VendorAddrLine1", "@s40" }, { "VendorAddrLine2", "@s40" }, { "VendorAddrLine3", "@s40" },
        { "PODate", "@d6" }, { "ShipVia", "@s10" }, { "Terms", "@n_3" }, { "PaymentBy", "@s10" },
        { "PageNo", "@n2" }, { "UserOwnVatNo", "@s20" }, { "AttentionLine", "@s35" }, { "VendorAddrCity", "@s20" },
        { "IssuedBy", "@s15" }, { "ShipAddrState", "@s20" }, { "ShipAddrCity", "@s20" },
        { "ShipAddrCountry", "@s40" }, { "ShipAddrStatePCode", "@s35" }, { "ShipAddrPostCode", "@s10" },
        { "RecordDescription", "@s40" }, { "ShipAddrCityPCode", "@s35" }, { "VendorTel", "@s40" },
        { "VendorAddrState", "@s20" }, { "VendorFax", "@s40" }, { "VendorAddrCountry", "@s40" },
        { "VendorAddrPostCode", "@s10" }, { "VendorAddrStatePCode", "@s35" }, { "VendorAddrCityPCode", "@s40" },
        { "VatNo", "@s15" }, { "Currency", "@s3" }, { "Requestor", "@s20" },
        { "ShipAddrLine1", "@s40" }, { "ShipAddrLine2", "@s40" }, { "ShipAddrLine3", "@s40" }, { "QuoteNo", "@s10" },
        { "BuyerName", "@s15" }, { "StockSale", "@s15" },
        { "EffectiveDate", "@d6" }, { "SellingPrice", "@n-_11.2" }, { "BuyerDate", "@d6" }, { "Project", "@s15" },
        { "ShipTel", "@s40" }, { "ShipAttn", "@s40" } };
    f.items = { { "DetailDescription", "" }, { "Qty", "@n_6b" }, { "Unit", "@s5" }, { "ItemNo", "@n3b" },
        { "ProductCode", "@s15" }, { "Description", "@s40" }, { "Amount", "@n_10.2b" }, { "Price", "@n_10.2b" } };
    // The closing fields print at their places after the order's last line.
    f.footer = { { "BillTotal", "@n_11.2" }, { "TotalQty", "@n_6" }, { "CurrencyWordLine1", "@s50" },
        { "CurrencyWordLine2", "@s50" }, { "CurrencyWordLine3", "@s50" }, { "for_CompanyName", "@s60" },
        { "SupplierInstruction", "@s30" }, { "ApprovedBy", "@s15" } };
    f.unnamed = { "ADDRESS4", "ADDRESS5", "SHIP_ADDR4", "SHIP_ADDR5" };
    // Both totals have to be names from the footer list, or the constructor finds no control to
    // turn into a total. They add up Qty and Amount of the printed lines, which is why newOrder
    // sets neither.
    f.qtyTotal = QStringLiteral("TotalQty");
    f.amountTotal = QStringLiteral("BillTotal");
    return f;
}

// One printed row: a purchase-order line and the index in m_orders of the order it belongs to. An
// index stays valid while that vector grows, which a pointer would not.
struct PoLine {
    std::size_t order = 0;
    PUITEM_Record line;
};

class PurchaseOrderReport : public OrderFormReport
{
public:
    explicit PurchaseOrderReport(const PrintFormChoice &form)
        : OrderFormReport(form, purchaseOrderFields())
    {
    }

    QString procedureName() const override { return QStringLiteral("R_PO"); }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        // The first table that fails to open ends the run with its error, before anything is read.
        for (abc::FileManager *file : { &Access_PURORD(*m_db), &Access_PUITEM(*m_db), &Access_A_PUITEM(*m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
                return report::makeError(e.text(), procedureName());
        // Calls takeOrder for each order in the range, in key order, so the rows of one order
        // stand together and takeRecord can detect a new order by comparing with the previous row.
        readNumberRange(Access_PURORD(*m_db), PURORD_RECORD(*m_db), "SRC_MODULE_KEY", &PURORD_Record::SRC_MODULE,
            &PURORD_Record::PO_NO, kOrders, m_form.idNo1, m_form.idNo2, run,
            [this](const PURORD_Record &pur) { takeOrder(pur); });
        // takeOrder adds at least one row per order, so no rows means that no order was taken.
        // That is not an error, and the form is then not applied.
        if (m_rows.rows().empty())
            return {};
        return applyChosenForm(*m_db);
    }

    report::Error applyChosenForm(abc::Context &db) override
    {
        // The form's blank-line setting is read, but this form has no blank line.
        return applyForm(db, false);
    }

    void openReport(report::ReportWriter &w) override { setCompanyHeader(*m_db, w); }

    void takeRecord(report::ReportWriter &w) override
    {
        const PoLine &row = m_rows.current();
        // The first order has index 0, which is also the initial m_current. Without m_started its
        // header values would never be set.
        if (!m_started || row.order != m_current) {
            m_started = true;
            m_current = row.order;
            newOrder(w, m_orders.at(row.order));
        }
        const PUITEM_Record &pui = row.line;
        // The values have to be set before printLine, which prints the band with whatever is
        // current. DESC2 is also passed to it, since a blank detail text makes the band one line
        // shorter.
        w.set(kDetail, rt::clip(pui.DESC2.str()));
        w.set(QStringLiteral("Qty"), pui.QNTY.value());
        w.set(QStringLiteral("Unit"), pui.UNIT.str());
        w.set(QStringLiteral("ItemNo"), static_cast<int>(pui.NUM_PRN));
        w.set(QStringLiteral("ProductCode"), pui.PROD_CODE.str());
        w.set(QStringLiteral("Description"), pui.DESC.str());
        w.set(QStringLiteral("Amount"), pui.EXTENDED.value());
        w.set(QStringLiteral("Price"), pui.PRICE.value());
        printLine(w, pui.DESC2.str());
    }

    // The context cannot be released at the end of prepare, because openReport and newOrder still
    // read through it while printing.
    void kill() override { m_db.reset(); }

private:
    // Runs inside the read loop over PURORD, so it moves only the PUITEM file and leaves the
    // position in the orders alone.
    void takeOrder(const PURORD_Record &pur)
    {
        // Taken before the order is appended, so it is the position the order is about to get: 0
        // for the first, 1 for the second.
        const std::size_t index = m_orders.size();
        m_orders.push_back(pur);
        abc::FileManager &items = Access_PUITEM(*m_db);
        auto &pui = PUITEM_RECORD(*m_db);
        // Kept apart from the buffer, because each next() overwrites pui.TRAN_NO and the loop
        // needs the wanted number to compare with.
        const rt::Decimal tran = pur.TRAN_NO.value();
        items.clearBuffer();
        pui.TRAN_NO = tran;
        // Positions on the first key part only, the transaction number. The key keeps an order's
        // lines together, so the first line with another number ends the loop.
        items.setFrom(items.info().keyIndex("TRAN_NO_KEY"), 1);
        bool any = false;
        while (items.next().ok() && pui.TRAN_NO.value() == tran) {
            m_rows.rows().push_back(PoLine { index, pui });
            any = true;
        }
        // A purchase order without lines prints its form with one empty line.
        if (!any)
            m_rows.rows().push_back(PoLine { index, {} });
    }

    // Sets everything that belongs to the order rather than to a line. It has to run before the
    // order's first line is printed, since the header and footer fields take their values from
    // here.
    void newOrder(report::ReportWriter &w, const PURORD_Record &pur)
    {
        // The key is the order's index, not its number, so it differs for every order. The change
        // starts a new page and resets the totals.
        w.set(kDocKey, QString::number(m_current));
        // A purchase order without an extension record prints those fields blank, never another's.
        abc::FileManager &extensions = Access_PUR_SUB(*m_db);
        auto &pus = PUR_SUB_RECORD(*m_db);
        const bool open = GV_CHKOPEN.OPENFILE(extensions).ok();
        // Cleared once so that nothing of the previous order's extension is left beside the new
        // key, and again below when the table or the record is not available, so that the key
        // itself does not remain either.
        extensions.clearBuffer();
        pus.TRAN_NO = pur.TRAN_NO;
        if (!open || !extensions.fetch("TRAN_NO_KEY").ok())
            extensions.clearBuffer();
        const PUR_SUB_Record sub = pus;

        const COMPANY_Record com = setAccount(*m_db, w, pur.ACC_CODE.str());
        // Trimmed once for the two joined values below, where trailing blanks would otherwise
        // count towards the cut.
        const QString post = rt::clip(com.POSTCODE.str());
        w.set(QStringLiteral("VendorCompanyName"), com.COMPANYNAME.str());
        w.set(QStringLiteral("VendorAddrLine1"), com.ADDRESS1.str());
        w.set(QStringLiteral("VendorAddrLine2"), com.ADDRESS2.str());
        w.set(QStringLiteral("VendorAddrLine3"), com.ADDRESS3.str());
        w.set(QStringLiteral("VendorAddrCity"), com.CITY.str());
        w.set(QStringLiteral("VendorAddrState"), com.STATE.str());
        w.set(QStringLiteral("VendorAddrPostCode"), com.POSTCODE.str());
        w.set(QStringLiteral("VendorAddrCountry"), countryName(*m_db, com.COUNTRY.str()));
        // Town and post code are joined by two blanks, as in "Ipoh  30000". The cuts to 40 here
        // and 35 below equal the lengths in the two fields' pictures.
        w.set(QStringLiteral("VendorAddrCityPCode"), QString(rt::clip(com.CITY.str()) + QStringLiteral("  ") + post).left(40));
        w.set(QStringLiteral("VendorAddrStatePCode"), QString(rt::clip(com.STATE.str()) + QStringLiteral("  ") + post).left(35));
        w.set(QStringLiteral("VendorTel"), com.TELEPHONE.str());
        w.set(QStringLiteral("VendorFax"), com.FAX.str());
        w.set(QStringLiteral("AttentionLine"), com.CONTACT.str());
        w.set(QStringLiteral("VatNo"), com.VAT_NO.str());

        w.set(QStringLiteral("DeliveryDate"), report::Value::date(pur.DEL_DT));
        w.set(QStringLiteral("PONo"), pur.PO_NO.str());
        w.set(QStringLiteral("PODate"), report::Value::date(pur.PO_DT));
        w.set(QStringLiteral("ShipVia"), pur.SHIPVIA.str());
        w.set(QStringLiteral("Terms"), static_cast<int>(pur.TERMS));
        w.set(QStringLiteral("PaymentBy"), pur.SYSTEM4.str());
        w.set(QStringLiteral("IssuedBy"), pur.ISSUED_BY.str());
        w.set(QStringLiteral("RecordDescription"), pur.DESC.str());
        w.set(QStringLiteral("Currency"), pur.CUR.str());

        // These values come from the extension record and are blank for an order that has none.
        w.set(QStringLiteral("Requestor"), sub.REQUESTOR.str());
        w.set(QStringLiteral("QuoteNo"), sub.QUOTENO.str());
        w.set(QStringLiteral("SupplierInstruction"), sub.INTRUCTION.str());
        w.set(QStringLiteral("BuyerName"), sub.BUYERNAME.str());
        w.set(QStringLiteral("StockSale"), sub.STOCKSALE.str());
        w.set(QStringLiteral("EffectiveDate"), report::Value::date(sub.EFFECTDATE));
        w.set(QStringLiteral("SellingPrice"), sub.SELLPRICE.value());
        w.set(QStringLiteral("BuyerDate"), report::Value::date(sub.BUYERDATE));
        w.set(QStringLiteral("Project"), sub.PROJECT.str());
        w.set(QStringLiteral("ApprovedBy"), sub.APPROVEDBY.str());

        // The address is looked up under the order's own account, by the number in the extension
        // record. Number 0 gives a blank address, so the values below are still set and replace
        // those of the previous order.
        const ShipToAddress ship = readShipTo(*m_db, pur.ACC_CODE.str(), sub.DOADDR);
        w.set(QStringLiteral("ShipAddrLine1"), ship.line1);
        w.set(QStringLiteral("ShipAddrLine2"), ship.line2);
        w.set(QStringLiteral("ShipAddrLine3"), ship.line3);
        w.set(QStringLiteral("SHIP_ADDR4"), ship.line4);
        w.set(QStringLiteral("SHIP_ADDR5"), ship.line5);
        w.set(QStringLiteral("ShipAddrCity"), ship.city);
        w.set(QStringLiteral("ShipAddrState"), ship.state);
        w.set(QStringLiteral("ShipAddrPostCode"), ship.postCode);
        w.set(QStringLiteral("ShipAddrCountry"), ship.countryName);
        w.set(QStringLiteral("ShipAddrCityPCode"), ship.cityPostCode);
        w.set(QStringLiteral("ShipAddrStatePCode"), ship.statePostCode);
        w.set(QStringLiteral("ShipTel"), ship.phone);
        w.set(QStringLiteral("ShipAttn"), ship.attention);

        // The amount in the order's own currency, kept as a decimal to its words.
        const rt::Decimal amount = SF_CALCPOAMT_DEC(*m_db, 0, static_cast<std::int32_t>(pur.TRAN_NO.value().toLongLong()),
            1, pur.EX_RATE.value());
        // The loop reads entries 0 to 2 with at(), so the list has to hold at least three lines.
        // They fill CurrencyWordLine1 to CurrencyWordLine3.
        const QStringList words = amountInWordLines(amount);
        for (int i = 0; i < 3; ++i)
            w.set(QStringLiteral("CurrencyWordLine%1").arg(i + 1), words.at(i));
    }

    report::ListSource<PoLine> m_rows;
    std::vector<PURORD_Record> m_orders;
    // Index of the order whose values are set now; it means something only once m_started is true.
    std::size_t m_current = 0;
    bool m_started = false;
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makePurchaseOrderReport(const PrintFormChoice &form)
{
    return std::make_unique<PurchaseOrderReport>(form);
}

ReportCommand purchaseOrderCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        // A prompt that is not confirmed returns null, so no report is made. run.first presets
        // both ends of the range.
        if (!GetDocNo(context, QStringLiteral("P"), QStringLiteral("Purchase Order"), run.first))
            return nullptr;
        // printFormChoice() is read only after the prompt is confirmed, because the prompt fills
        // it. The report keeps its own copy of the choice, so a later prompt does not change this
        // run.
        return makePurchaseOrderReport(printFormChoice());
    };
    return command;
}
