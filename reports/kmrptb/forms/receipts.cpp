/*
 * Prints official receipts in two stages. Before printing, the report walks the receipt headers in
 * key order, sums each receipt's lines and keeps the results as rows; if there are rows, it then
 * fits the layout to the user's form. While printing, each row fills the named fields and prints
 * the detail band once, or several times when the list of paid items is too long for its field.
 * The form must be applied before the first row prints, because it decides whether that list is
 * built and how much of it fits. The data context opened at the start serves the print stage too
 * and is dropped at the end.
 */
#include "reports/kmrptb/forms/receipts.h"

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
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/formprompts.h"

#include <cmath>

using namespace kmdata;

namespace
{

const QString kItem = QStringLiteral("item");
const QString kPayFor = QStringLiteral("PaymentforLine");

// Named fields with their built-in pictures, in control order.
const std::pair<const char *, const char *> kFields[] = { { "CompanyNameLine1", "@s60" },
    { "CompanyNameLine2", "@s60" }, { "AddressLine1", "@s80" }, { "AddressLine2", "@s80" }, { "AddressLine3", "@s80" },
    { "AccCode", "@s10" }, { "PaymentforLine", "" }, { "ReceiptNo", "@s10" }, { "AccountName", "@s40" },
    { "BillAddressLine1", "@s40" }, { "BillAddressLine2", "@s40" }, { "ChequeNo", "@s10" }, { "Description", "@s40" },
    { "ReceiptTotal", "@n13.2" }, { "BillAddressLine3", "@s40" }, { "SalesArea", "@s10" },
    { "BillAddressState", "@s20" }, { "BillAddressPostCode", "@s10" }, { "BillAddressCountry", "@s40" },
    { "CurrencyWordLine1", "@s50" }, { "BillAddressCityPCode", "@s40" }, { "BillAddrStatePCode", "@s35" },
    { "CurrencyWordLine2", "@s50" }, { "CurrencyWordLine3", "@s50" }, { "BillAddressCity", "@s20" },
    { "ReceiptDate", "@d6" } };

// One receipt with its lines already summed up, so printing a row does not read the lines again.
struct Receipt {
    LETRANS_Record let;
    QString description; // line 1
    rt::Decimal total = 0;
    QStringList entries; // "DOC(amount),"
};

class ReceiptReport : public PrintFormReport
{
public:
    // Builds the layout with placeholder positions and sizes; the form's records give the real
    // ones later, in applyChosenForm.
    explicit ReceiptReport(const PrintFormChoice &form)
        : m_form(form)
        , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 0, 0, 0, 0 }, {} })
    {
        const report::FontSpec courier { QStringLiteral("Courier New"), 10, report::fontstyle::kNormal, 0 };
        m_layout.pageHeader(0);
        m_layout.pageForm();
        m_item = &m_layout.detail(kItem, 5500);
        // The same table names the controls here and the fields offered to the form in
        // applyChosenForm, so a new field is added in one place. The controls stay hidden at 0,0
        // until the form is applied.
        for (const auto &[name, picture] : kFields)
            m_item->field(QString::fromLatin1(name), 0, 0, 2000, 167, QString::fromLatin1(picture))
                .withName(QString::fromLatin1(name))
                .withFont(courier)
                .hide();
        // This must follow the loop above, which creates the control being looked up. The list of
        // paid items can then run over several lines of the field.
        m_layout.control(kPayFor)->multiLine = true;
        // These two get no control name and are not in kFields, so applyChosenForm does not offer
        // them to the form.
        m_item->field(QStringLiteral("ADDRESS4"), 0, 0, 2000, 167).withFont(courier).hide();
        m_item->field(QStringLiteral("ADDRESS5"), 0, 0, 2000, 167).withFont(courier).hide();
    }

    QString procedureName() const override { return QStringLiteral("R_Receipt"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        if (store::Error e = openDocumentTables(*m_db))
            return report::makeError(e.text(), procedureName());
        abc::FileManager &headers = Access_LETRANS(*m_db);
        auto &let = LETRANS_RECORD(*m_db);
        const QString last = rt::clip(m_form.idNo2);
        // Starts the walk at the first number of the range: the buffer is cleared, the two leading
        // parts of the key are filled in, and setFrom positions on them.
        headers.clearBuffer();
        let.SRC_MODULE = "ARR";
        let.DOC_NO = m_form.idNo1;
        headers.setFrom(headers.info().keyIndex("SRC_MODULE_KEY"), 2);
        // The walk relies on key order: the first header of another module, or with a number past
        // the last, ends it. Numbers compare as text and without regard to case, so "R20" counts
        // as past "R100". A cancelled run keeps the receipts read so far.
        while (headers.next().ok() && !run.isCancelled()) {
            if (rt::clip(let.SRC_MODULE.str()).compare(QStringLiteral("ARR"), Qt::CaseInsensitive) != 0
                || rt::clip(let.DOC_NO.str()).compare(last, Qt::CaseInsensitive) > 0)
                break;
            run.progress().setText(let.DOC_NO.str());
            // Each receipt's lines are read before it prints: every part of it shows its own data.
            Receipt receipt;
            // A copy is needed, since the next step of the walk overwrites the shared record
            // buffer.
            receipt.let = let;
            for (const LETXSUB_Record &les : documentLines(*m_db, let.TRAN_NO)) {
                if (les.ITEMNO == 1) {
                    receipt.description = les.DESC.str();
                } else if (les.ITEMNO > 10) {
                    // Debit lines count against the receipt: a line of 100 that is not "D" and a
                    // "D" line of 30 give a total of 70, and the second is listed with a negative
                    // amount.
                    rt::Decimal amount = les.AMOUNT.value();
                    if (rt::clip(les.DRCR.str()) == u"D")
                        amount = -amount;
                    receipt.total += amount;
                    receipt.entries.append(rt::clip(les.PROD_CODE.str()) + u'('
                        + rt::FORMAT(amount, QStringLiteral("@n-_11.2")).trimmed() + QStringLiteral("),"));
                }
            }
            m_rows.rows().push_back(std::move(receipt));
        }
        // With no receipts found the form is not applied, and the run ends without an error.
        if (m_rows.rows().empty())
            return {};
        return applyChosenForm(*m_db);
    }

    report::Error applyChosenForm(abc::Context &db) override
    {
        PrintFormTarget target;
        target.layout = &m_layout;
        target.formType = m_form.formType;
        for (const auto &[name, picture] : kFields)
            target.fields.insert(QString::fromLatin1(name), false);
        target.single = m_item;
        target.reserved = false;
        // Takes the size of the list field from the form's record and derives the capacity from
        // the same numbers, so the split in takeRecord matches the field as printed. If the form
        // has no such record, m_buildList stays false and each receipt prints once with an empty
        // list.
        target.extra = [this](const FormRecord &r, report::Control &c) {
            if (rt::clip(r.name) != kPayFor)
                return;
            c.at.width = r.width;
            c.at.height = r.height;
            m_capacity = paymentForCapacity(r.width, r.height);
            m_buildList = r.stat == 1;
        };
        report::Result<PrintFormApplied> applied = ApplyPrintForm(db, target, m_form);
        return applied.ok() ? report::Error {} : applied.error();
    }

    void openReport(report::ReportWriter &w) override { setCompanyHeader(*m_db, w); }

    void takeRecord(report::ReportWriter &w) override
    {
        const Receipt &receipt = m_rows.current();
        const LETRANS_Record &let = receipt.let;
        const COMPANY_Record &com = setAccount(*m_db, w, let.ACC_CODE.str());
        w.set(QStringLiteral("SalesArea"), com.AREA.str());
        w.set(QStringLiteral("AccCode"), let.ACC_CODE.str());
        w.set(QStringLiteral("ReceiptNo"), let.DOC_NO.str());
        w.set(QStringLiteral("ReceiptDate"), report::Value::date(let.DOC_DATE));
        w.set(QStringLiteral("ChequeNo"), let.REF_NO.str());
        w.set(QStringLiteral("Description"), receipt.description);
        w.set(QStringLiteral("ReceiptTotal"), receipt.total);
        // The loop below reads three entries by index, so amountInWordLines has to return at least
        // three, blank ones included.
        const QStringList words = amountInWordLines(receipt.total);
        for (int i = 0; i < 3; ++i)
            w.set(QStringLiteral("CurrencyWordLine%1").arg(i + 1), words.at(i));
        QString payFor;
        if (m_buildList)
            for (const QString &entry : receipt.entries) {
                // With a capacity of 24 and entries of 10 characters, the first makes 11 with its
                // leading space, the second still fits (10 + 11 = 21) and makes 22, and the third
                // (10 + 22 = 32) starts a continuation. The other fields are not touched between
                // the prints, so each continuation repeats the receipt's number and full total.
                if (!payFor.isEmpty() && entry.size() + rt::clip(payFor).size() > m_capacity) {
                    // A continuation receipt with the list so far; an entry longer than the
                    // field makes no empty one.
                    w.set(kPayFor, payFor);
                    w.print(kItem);
                    payFor = entry;
                } else {
                    payFor += u' ' + entry;
                }
            }
        // Prints what is left of the list. This also prints the receipt when it has no entries or
        // the list is not wanted.
        w.set(kPayFor, payFor);
        w.print(kItem);
    }

    void kill() override { m_db.reset(); }

private:
    PrintFormChoice m_form;
    report::ReportLayout m_layout;
    report::Band *m_item = nullptr;
    report::ListSource<Receipt> m_rows;
    int m_capacity = 0;
    bool m_buildList = false;
    // Created in prepare and needed until the last row has printed, because openReport and
    // takeRecord still look up data through it.
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

int paymentForCapacity(int width, int height)
{
    // Dividing by 1000.0 keeps fractions of an inch. A field of 4000 by 500 holds 48 characters on
    // 3 lines, so 144; one of 2000 by 167 gives 24.048, rounded down to 24.
    return static_cast<int>(std::floor((width / 1000.0 * 12) * (height / 1000.0 * 6)));
}

std::unique_ptr<report::ReportProcedure> makeReceiptReport(const PrintFormChoice &form)
{
    return std::make_unique<ReceiptReport>(form);
}

ReportCommand receiptCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        // A prompt that returns false yields no report. The form choice is read after the prompt
        // has returned true.
        if (!GetDocNo(context, QStringLiteral("R"), QStringLiteral("Print Official Receipt"), run.first))
            return nullptr;
        return makeReceiptReport(printFormChoice());
    };
    return command;
}
