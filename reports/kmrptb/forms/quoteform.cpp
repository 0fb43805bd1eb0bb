/*
 * Prints quotations, one form per SQUOTE record with its SQUOITEM lines. prepare reads the whole
 * number range into memory, quotations in one vector and lines in the row source, and then applies
 * the user's form. After that takeRecord runs once per row: it sets the line's values and, when
 * the row belongs to another quotation than the one before, first calls newQuote for the heading.
 * The lookups for the headings still use the context created in prepare, so it has to live until
 * kill. quotationCommand ties this to the prompt.
 */
#include "reports/kmrptb/forms/quoteform.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/orderforms.h"

using namespace kmdata;

namespace
{

const QString kQuotations = QStringLiteral("QUO");
const QString kJobTitle = QStringLiteral("SalesPersonJobTitle");

// Declares the form's field names with their display pictures. The names must match those set in
// takeRecord and newQuote, letter for letter, or a value does not reach its field.
OrderFormFields quotationFields()
{
    OrderFormFields f;
    f.header = { { "AccountName", "@s40" }, { "DeliveryDate", "@d6" }, { "QuotationNo", "@s15" },
        { "BillAddressLine1", "@s40" }, { "BillAddressLine2", "@s40" }, { "BillAddressLine3", "@s40" },
        { "QuotationDate", "@d6" }, { "ShipVia", "@s10" }, { "Terms", "@n_3" }, { "PaymentBy", "@s10" },
        { "PageNo", "@n3" }, { "EffectiveDate", "@d6" }, { "CustomerTel", "@s40" }, { "CustomerFax", "@s40" },
        { "ValidDate", "@d6" }, { "SalesPersonID", "@s15" }, { "Currency", "@s3" }, { "RecordDescription", "@s40" },
        { "BillAddressState", "@s20" }, { "BillAddressPostCode", "@s10" }, { "BillAddressCityPCode", "@s40" },
        { "BillAddrStatePCode", "@s35" }, { "BillAddressCountry", "@s40" }, { "DeliveryDateInWord", "@s30" },
        { "TermInWord", "@s10" }, { "ValidDateInWord", "@s30" }, { "CC", "@s40" }, { "AttentionLine", "@s40" },
        { "BillAddressCity", "@s20" } };
    f.items = { { "Remark", "@s10" }, { "Qty", "@n_6b" }, { "Unit", "@s5" }, { "ItemNo", "@n3b" },
        { "ProductCode", "@s15" }, { "Description", "@s40" }, { "Amount", "@n_10.2b" }, { "DetailDescription", "" },
        { "Price", "@n_10.2b" } };
    // The closing fields print at their places after the quotation's last line.
    f.footer = { { "QuoteTotal", "@n_12.2" }, { "TotalQty", "@n_6" }, { "QuotationRemark", "" },
        { "IssuedBy", "@s15" }, { "SalesPersonJobTitle", "@s40" }, { "SalesPersonEmail", "@s40" } };
    // The fifth address line too: no name shows it, so it never prints over the user's form.
    f.unnamed = { "ADDRESS4", "ADDRESS5", "CONTACT", "COUNTRY" };
    // The names must be those of the footer entries above; neither takeRecord nor newQuote sets
    // these two totals.
    f.qtyTotal = QStringLiteral("TotalQty");
    f.amountTotal = QStringLiteral("QuoteTotal");
    return f;
}

// One printed row. The quotation is held as an index into m_quotes and not as a pointer, because
// that vector may move its elements while prepare is still adding to it.
struct QuoteLine {
    std::size_t quote = 0;
    SQUOITEM_Record line;
};

class QuotationReport : public OrderFormReport
{
public:
    explicit QuotationReport(const PrintFormChoice &form)
        : OrderFormReport(form, quotationFields())
    {
        // The control is looked up by name and may be absent, hence the test.
        if (report::Control *remark = m_layout.control(QStringLiteral("QuotationRemark")))
            remark->multiLine = true;
    }

    QString procedureName() const override { return QStringLiteral("R_Quotation"); }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        // The report gets a context of its own, so its reads do not disturb the record buffers of
        // the window that started it.
        m_db = makeReportContext();
        for (abc::FileManager *file : { &Access_SQUOTE(*m_db), &Access_SQUOITEM(*m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
                return report::makeError(e.text(), procedureName());
        // takeQuote runs inside this scan for each quotation delivered. It reads SQUOITEM through
        // that table's own buffer and leaves the SQUOTE buffer, on which the scan depends, alone.
        readNumberRange(Access_SQUOTE(*m_db), SQUOTE_RECORD(*m_db), "PK_SRC_MODULE", &SQUOTE_Record::SRC_MODULE,
            &SQUOTE_Record::QUOTE_NO, kQuotations, m_form.idNo1, m_form.idNo2, run,
            [this](const SQUOTE_Record &quo) { takeQuote(quo); });
        // takeQuote adds at least one row per quotation, so no rows means no quotation in the
        // range. The form is then not read, and a missing form raises no error.
        if (m_rows.rows().empty())
            return {};
        return applyChosenForm(*m_db);
    }

    // Works on the context passed in and not on m_db, so it can also be called without prepare.
    report::Error applyChosenForm(abc::Context &db) override
    {
        // The form has to be applied before shown() is asked, since its records decide which
        // fields are hidden.
        if (report::Error e = applyForm(db))
            return e;
        // The job title is looked up only for a form that shows it.
        m_jobTitle = shown(kJobTitle);
        return {};
    }

    void openReport(report::ReportWriter &w) override { setCompanyHeader(*m_db, w); }

    void takeRecord(report::ReportWriter &w) override
    {
        const QuoteLine &row = m_rows.current();
        // m_started is needed for the first row: m_current starts at 0, which is also the index of
        // the first quotation, so comparing the indexes alone would skip its heading.
        if (!m_started || row.quote != m_current) {
            m_started = true;
            m_current = row.quote;
            newQuote(w, m_quotes.at(row.quote));
        }
        const SQUOITEM_Record &line = row.line;
        // Cut to 80 characters before clipping, so blanks that end up last after the cut are
        // removed too.
        const QString detail = rt::clip(line.DESC2.str().left(80));
        w.set(QStringLiteral("Remark"), line.REMARK.str());
        w.set(QStringLiteral("Qty"), line.QNTY.value());
        w.set(QStringLiteral("Unit"), line.UNIT.str());
        w.set(QStringLiteral("ItemNo"), static_cast<int>(line.NUM_PRN));
        w.set(QStringLiteral("ProductCode"), line.PROD_CODE.str());
        w.set(QStringLiteral("Description"), line.DESC1.str());
        w.set(QStringLiteral("Amount"), line.EXTENDED.value());
        w.set(kDetail, detail);
        w.set(QStringLiteral("Price"), line.PRICE.value());
        // Comes after all values of the row are set, and gets the same detail text that was set as
        // kDetail.
        printLine(w, detail);
    }

    // Releases the context and with it the record buffers; newQuote and openReport must not run
    // after this.
    void kill() override { m_db.reset(); }

private:
    // Stores one quotation and appends its lines, so the rows of a quotation stay together.
    // takeRecord relies on this when it takes a change of index as the start of a new document.
    void takeQuote(const SQUOTE_Record &quo)
    {
        // Taken before the push, the size is the position the new record will have: 0 for the
        // first quotation, 1 for the second.
        const std::size_t index = m_quotes.size();
        m_quotes.push_back(quo);
        abc::FileManager &items = Access_SQUOITEM(*m_db);
        auto &line = SQUOITEM_RECORD(*m_db);
        // Kept as a separate string because the line buffer is cleared and refilled during the
        // scan, and each record read is compared with it.
        const QString owner = quo.OID.str();
        items.clearBuffer();
        line.SOID = owner;
        items.setFrom(items.info().keyIndex("PK_SOID"), 1);
        bool any = false;
        while (items.next().ok() && line.SOID.str() == owner) {
            // Copies the line out of the buffer, which the next read overwrites.
            m_rows.rows().push_back(QuoteLine { index, line });
            any = true;
        }
        // A quotation without lines prints its form with one empty line.
        if (!any)
            m_rows.rows().push_back(QuoteLine { index, {} });
    }

    void newQuote(report::ReportWriter &w, const SQUOTE_Record &quo)
    {
        // The index and not the quotation number is the key, so two records with the same number
        // still count as separate documents.
        w.set(kDocKey, QString::number(m_current));
        // A copy, as setAccount returns the live COMPANY buffer. If the account is not on file, it
        // is blank, and so are the telephone, fax and salesman below.
        const COMPANY_Record com = setAccount(*m_db, w, quo.ACC_CODE.str());
        w.set(QStringLiteral("CustomerTel"), com.TELEPHONE.str());
        w.set(QStringLiteral("CustomerFax"), com.FAX.str());
        w.set(QStringLiteral("SalesPersonID"), com.SALESMAN.str());
        w.set(QStringLiteral("CONTACT"), com.CONTACT.str());
        w.set(QStringLiteral("COUNTRY"), com.COUNTRY.str());

        // Stays blank unless the salesman is found, so a failed lookup prints no e-mail address
        // and also skips the job title.
        PERSON_Record person;
        abc::FileManager &people = Access_PERSON(*m_db);
        if (GV_CHKOPEN.OPENFILE(people).ok()) {
            auto &per = PERSON_RECORD(*m_db);
            people.clearBuffer();
            per.ID_NO = com.SALESMAN;
            if (people.fetch("ID_NO_KEY").ok())
                person = per;
        }
        w.set(QStringLiteral("SalesPersonEmail"), person.EMAIL.str());
        QString jobTitle;
        // Both conditions save a read of GROUP: the form must show the title, and the person must
        // have a designation to look up.
        if (m_jobTitle && !rt::clip(person.DESIGNATION.str()).isEmpty()) {
            abc::FileManager &groups = Access_GROUP(*m_db);
            if (GV_CHKOPEN.OPENFILE(groups).ok()) {
                auto &gro = GROUP_RECORD(*m_db);
                groups.clearBuffer();
                // The designation is a code. Its text is the description of the GROUP record of
                // type "C" with that code.
                gro.TYPE = "C";
                gro.GROUP = person.DESIGNATION;
                if (groups.fetch("GROUP_KEY").ok())
                    jobTitle = gro.DESC.str();
            }
        }
        // Set even when empty, so the title of the quotation before is replaced.
        w.set(kJobTitle, jobTitle);

        w.set(QStringLiteral("DeliveryDate"), report::Value::date(quo.DEL_DT));
        w.set(QStringLiteral("QuotationNo"), quo.QUOTE_NO.str());
        w.set(QStringLiteral("QuotationDate"), report::Value::date(quo.QUOTE_DATE));
        w.set(QStringLiteral("ShipVia"), quo.SHIPVIA.str());
        w.set(QStringLiteral("Terms"), static_cast<int>(quo.TERMS));
        w.set(QStringLiteral("PaymentBy"), quo.PAYMENT_BY.str());
        w.set(QStringLiteral("EffectiveDate"), report::Value::date(quo.EFFECTIVE_DATE));
        w.set(QStringLiteral("IssuedBy"), quo.ISSUED_BY.str());
        w.set(QStringLiteral("QuotationRemark"), rt::clip(quo.DESC2.str()));
        w.set(QStringLiteral("ValidDate"), report::Value::date(quo.VALID_DATE));
        w.set(QStringLiteral("Currency"), quo.CUR.str());
        w.set(QStringLiteral("RecordDescription"), quo.DESC1.str());
        // The "InWord" values are texts stored with the quotation, not worked out from its dates
        // or terms.
        w.set(QStringLiteral("DeliveryDateInWord"), quo.DELIVERY_TERM.str());
        w.set(QStringLiteral("TermInWord"), quo.TERM_WORD.str());
        w.set(QStringLiteral("ValidDateInWord"), quo.VALIDITY.str());
        w.set(QStringLiteral("CC"), quo.CC_LINE.str());
        w.set(QStringLiteral("AttentionLine"), quo.ATTN.str());
    }

    report::ListSource<QuoteLine> m_rows;
    // Filled in takeQuote and not reordered afterwards; the indexes in m_rows depend on that.
    std::vector<SQUOTE_Record> m_quotes;
    std::size_t m_current = 0;
    bool m_started = false;
    // Set in applyChosenForm and read in newQuote, so the form must be applied before the first
    // row.
    bool m_jobTitle = false;
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makeQuotationReport(const PrintFormChoice &form)
{
    return std::make_unique<QuotationReport>(form);
}

ReportCommand quotationCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        // A false answer from the prompt ends the command with a null pointer instead of a report.
        if (!GetDocNo(context, QStringLiteral("Q"), QStringLiteral("Print Quotation"), run.second))
            return nullptr;
        // The shared choice is read after the prompt has returned, and the report receives a copy.
        return makeQuotationReport(printFormChoice());
    };
    return command;
}
