/*
 * Prompts for a stock transaction type with a date or document number range, and prints the
 * matching documents either with their item lines or as one summed line per document. A command
 * loads the types, runs the prompt over a local options object and hands that to a report, which
 * keeps its own copy. The shared base class scans the document headers by the key of the chosen
 * order, filters them by type and writes the page header; the two derived reports add their bands
 * and print a document per accepted header. Headers, accounts and lines are read through one
 * context, so the record the scan has just filled is the one the printing code reads. Preparation
 * has to succeed before a record is validated or printed.
 */
#include "reports/kmrptb/stock/stocktrans.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/sysoption.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/stock/stocklisting.h"
#include "reports/kmrptb/stock/stocklookups.h"
#include "sys/records.h"
#include "trade/objects/documentuse.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

#include <optional>

using namespace kmdata;
using namespace stocklisting;

namespace
{

// The company value in SYS_ANO whose rows are the transaction types; the loading scan starts at it
// and ends at the first row with another value.
const QString kTypeCompany = QStringLiteral("998");

// Holds the caller's options by reference: Init reads the starting values from them and
// takeAnswers writes the answers back, so the object must outlive the prompt.
class StockTranPrompt : public ReportPrompt
{
public:
    StockTranPrompt(ui::WindowContext &context, const QString &caption, StockTranOptions &options)
        : ReportPrompt(context, s("GetDate"), caption)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        // The base class goes first, and a level other than Benign is passed on before a widget is
        // made or a member pointer set.
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QHBoxLayout *typeRow = row(s("Transaction type:"));
        m_type = new QComboBox(window());
        m_type->setObjectName(s("TYPE"));
        // The box holds descriptions only. The code is looked up again from the chosen text when
        // the answers are taken.
        for (const TransactionType &t : m_options.types)
            m_type->addItem(t.description);
        // SEO is the starting choice. If the list has no such code the lookup gives an empty text,
        // and a non-editable combo box then keeps its current entry because nothing matches.
        m_type->setCurrentText(GetStockTranTypeDesc(m_options.types, s("SEO")));
        typeRow->addWidget(m_type);
        typeRow->addStretch();

        // One exclusive group spans both rows, so choosing Document No unchecks Date and the other
        // way round.
        auto *group = new QButtonGroup(window());
        const QString picture = GV_CSYSTEM.datePicture();
        QHBoxLayout *dateRow = row(s("Order report by:"));
        m_byDate = new QRadioButton(s("Date"), window());
        m_byDate->setObjectName(s("ORDER_0"));
        group->addButton(m_byDate);
        dateRow->addWidget(m_byDate);
        m_date1 = dateEntry(dateRow, s("G_DATE1"), s("Starting date"), GV_CSYSTEM.KM.CUR_START_DATE);
        dateRow->addWidget(new QLabel(s("to"), window()));
        m_date2 = dateEntry(dateRow, s("G_DATE2"), s("Ending date"), GV_CSYSTEM.KM.CUR_END_DATE);
        dateRow->addStretch();
        QHBoxLayout *docRow = row(QString());
        m_byDoc = new QRadioButton(s("Document No"), window());
        m_byDoc->setObjectName(s("ORDER_1"));
        group->addButton(m_byDoc);
        docRow->addWidget(m_byDoc);
        m_doc1 = addEntry(docRow, s("DOC1"), 15);
        docRow->addWidget(new QLabel(s("to"), window()));
        m_doc2 = addEntry(docRow, s("DOC2"), 15);
        docRow->addStretch();
        // One connection is enough: within the exclusive group, a click on either button toggles
        // Date. The four entries must exist by now, because setChecked below emits the signal at
        // once and enableOrder uses them without a null test.
        QObject::connect(m_byDate, &QRadioButton::toggled, window(), [this] { enableOrder(); });
        m_byDate->setChecked(true);
        enableOrder();

        m_price = new QCheckBox(s("Print item price"), window());
        m_price->setObjectName(s("PRINT_PRICE"));
        m_price->setChecked(m_options.printPrice);
        // With a fixed price choice the box is greyed but still read by takeAnswers, so the preset
        // value comes back unchanged.
        m_price->setEnabled(!m_options.priceFixed);
        row(QString())->addWidget(m_price);
        return rt::Level::Benign;
    }

protected:
    // The pair of the chosen order is checked, the other is left as it stands.
    bool acceptAll() override
    {
        const QString picture = GV_CSYSTEM.datePicture();
        // Dates are compared as values, document numbers as text, character by character and with
        // case: 9 to 10 counts as reversed because '9' sorts after '1'. Equal ends pass, which
        // allows a single day or a single document. A filled start with a blank end is refused.
        const bool reversed = m_byDate->isChecked()
            ? rt::deformatDate(m_date1->text().trimmed(), picture) > rt::deformatDate(m_date2->text().trimmed(), picture)
            : m_doc1->text().trimmed() > m_doc2->text().trimmed();
        if (!reversed)
            return true;
        rt::message(s("Ending value lower than starting value."));
        (m_byDate->isChecked() ? m_date1 : m_doc1)->setFocus();
        return false;
    }

    // Both ranges are stored, including the pair that is greyed out; `order` decides which of them
    // the report uses.
    void takeAnswers() override
    {
        const QString picture = GV_CSYSTEM.datePicture();
        StockTranOptions &o = m_options;
        const QString code = GetProductTypeCode(o.types, m_type->currentText());
        o.typeCode = code;
        // The description comes from the code rather than from the box, so the heading names the
        // type that the scan selects by.
        o.typeDesc = GetStockTranTypeDesc(o.types, code);
        o.order = m_byDate->isChecked() ? 0 : 1;
        o.date1 = rt::deformatDate(m_date1->text().trimmed(), picture);
        o.date2 = rt::deformatDate(m_date2->text().trimmed(), picture);
        o.doc1 = m_doc1->text().trimmed();
        o.doc2 = m_doc2->text().trimmed();
        o.printPrice = m_price->isChecked();
    }

private:
    QHBoxLayout *row(const QString &label) { return stocklookups::promptRow(*this, label); }

    // Adds a date entry and keeps its calendar button as well, since enableOrder has to switch the
    // two together.
    QLineEdit *dateEntry(QHBoxLayout *r, const QString &name, const QString &tip, rt::Date start)
    {
        DateEntryOptions options;
        options.tip = tip;
        QAbstractButton *calendar = nullptr;
        QLineEdit *entry = addDateEntry(*this, r, name, start, options, &calendar);
        m_calendars.push_back(calendar);
        return entry;
    }

    // Makes only the pair of the chosen order editable. Greyed entries keep their text, so
    // switching back restores what was typed.
    void enableOrder()
    {
        const bool byDate = m_byDate->isChecked();
        for (QWidget *w : { static_cast<QWidget *>(m_date1), static_cast<QWidget *>(m_date2) })
            w->setEnabled(byDate);
        for (QWidget *w : m_calendars)
            w->setEnabled(byDate);
        m_doc1->setEnabled(!byDate);
        m_doc2->setEnabled(!byDate);
    }

    StockTranOptions &m_options;
    QComboBox *m_type = nullptr;
    QRadioButton *m_byDate = nullptr;
    QRadioButton *m_byDoc = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_doc1 = nullptr;
    QLineEdit *m_doc2 = nullptr;
    QCheckBox *m_price = nullptr;
    // The calendar buttons of both date entries. enableOrder calls them without a null test, so
    // addDateEntry must have filled in each pointer.
    std::vector<QWidget *> m_calendars;
};

// The band for a document's header values, printed apart from the kDetail band that carries its
// lines.
const QString kDocument = QStringLiteral("document");

// What both reports share: the documents of the type in the chosen order, their accounts, and the
// page header with the type and the range.
class StockTranListing : public report::ReportProcedure
{
public:
    // The options are copied here, which lets the command pass a local object that is gone once
    // the report has been made.
    StockTranListing(QString procedure, QString title, const StockTranOptions &options)
        : m_options(options)
        , m_procedure(std::move(procedure))
        , m_title(std::move(title))
        , m_stamp(ReportRunStamp::now(60))
    {
        m_stamp.company = rt::cutToWidth(rt::clip(reportCompanyName()), 60);
    }

    QString procedureName() const override { return m_procedure; }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    // Releases the context with its tables and records. The scan's range test refers to a header
    // record reached through it, so prepare must run again before more rows are read.
    void kill() override { m_db.reset(); }

    report::Error prepare(report::RunContext &) override
    {
        abc::Context &db = context();
        abc::FileManager &headers = Access_STC_HDR(db);
        // Without the headers there is nothing to list, so this failure ends the run, unlike one
        // on the two tables below.
        if (store::Error e = GV_CHKOPEN.OPENFILE(headers))
            return report::makeError(e.text(), procedureName());
        // Missing accounts leave names blank; missing lines leave documents without lines.
        GV_CHKOPEN.openShown(Access_COMPANY(db));
        GV_CHKOPEN.openShown(Access_STCITEM(db));
        // Built for this run and dereferenced in validateRecord without a test, so it has to be in
        // place before the first header is judged.
        m_reserved.emplace(db, headers);
        // The buffer is cleared before the key fields are filled, so nothing left from an earlier
        // read can shift the starting point of the scan.
        headers.clearBuffer();
        STC_HDR_Record &sth = STC_HDR_RECORD(db);
        if (m_options.order == 1) {
            sth.SRC_MODULE = m_options.typeCode;
            sth.DOC_NO = m_options.doc1;
            const QString code = m_options.typeCode;
            const QString last = m_options.doc2;
            // The record is captured by reference, so the test judges the header currently in the
            // buffer, while code and end value are copies. The type is compared without case here
            // but exactly in validateRecord: for SEO, a header with seo passes this test and is
            // then left out.
            m_rows.reset(&headers, headers.info().keyIndex("SRC_MODULE_KEY"), 2, [&sth, code, last] {
                return rt::clip(sth.SRC_MODULE.str()).compare(rt::clip(code), Qt::CaseInsensitive) == 0
                    && notAfter(sth.DOC_NO.str(), last);
            });
        } else {
            sth.DATE = m_options.date1;
            const rt::Date last = m_options.date2;
            // This key starts with the date, so the range test looks at the date alone and headers
            // of other types come through too; validateRecord drops them.
            m_rows.reset(&headers, headers.info().keyIndex("DATE_KEY"), 1, [&sth, last] { return sth.DATE <= last; });
        }
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // Both reports must name their date field DATE, since the picture is set through that
        // name. It is set at the start of the run because it comes from the system settings.
        m_layout.control(s("DATE"))->picture = GV_CSYSTEM.datePicture();
        m_stamp.write(m_layout, w, m_title);
        w.set(s("STR"), m_options.typeDesc);
        const QString picture = GV_CSYSTEM.datePicture();
        w.set(s("HDR1"),
            m_options.order == 1
                ? QString(s("Doc No: ") + rt::clip(m_options.doc1) + s(" to ") + m_options.doc2)
                : QString(s("Date: ") + rt::FORMAT(m_options.date1, picture).trimmed() + s(" to ")
                      + rt::FORMAT(m_options.date2, picture).trimmed()));
    }

    // Decides on the header now in the buffer. In date order this is the only place where the type
    // is checked.
    bool validateRecord() override
    {
        // A new document another form is still typing is listed nowhere until its save.
        const STC_HDR_Record &sth = STC_HDR_RECORD(context());
        return rt::clip(sth.SRC_MODULE.str()) == rt::clip(m_options.typeCode)
            && !m_reserved->has(sth.TRAN_NO.value().toLongLong());
    }

protected:
    // Creates the context on first use and returns the same one until kill. Table access has to go
    // through here, or the header read by the scan and the one read by takeRecord would be
    // different records.
    abc::Context &context()
    {
        if (!m_db)
            m_db = makeReportContext();
        return *m_db;
    }

    // The page header: the stamp, the type and range lines and the boxed headings at 1000.
    report::Band &pageHeader(const std::vector<std::pair<int, const char *>> &headings)
    {
        // The range line stands on a line of its own, above the box.
        report::Band &head = m_layout.pageHeader(1500);
        reportPageTop(head, 5600);
        head.text(0, 760, 1500, 200, s("Transaction type:"));
        head.field(s("STR"), 1500, 760, 4000, 200);
        head.field(s("HDR1"), 0, 960, 5000, 200);
        head.box(0, 1200, kBodyWidth, 260);
        for (std::size_t c = 0; c < headings.size(); ++c) {
            // A column runs to the start of the next one, the last to the body width, so headings
            // must be given from left to right. Date at 0 before Document No at 900 gets text from
            // 20, 860 wide, leaving 20 free on either side.
            const int end = c + 1 < headings.size() ? headings[c + 1].first : kBodyWidth;
            head.text(headings[c].first + 20, 1230, end - headings[c].first - 40, 200, s(headings[c].second)).bold();
        }
        return head;
    }

    // Looks up the current header's account by its unique code. A table that is not open or a
    // failed fetch gives a blank name, and the document is still printed.
    QString accountName()
    {
        abc::Context &db = context();
        abc::FileManager &accounts = Access_COMPANY(db);
        if (!accounts.isOpen())
            return {};
        accounts.clearBuffer();
        COMPANY_RECORD(db).ACC_CODE = STC_HDR_RECORD(db).ACC_CODE.str();
        return accounts.fetch("ACC_CODE_KEY").ok() ? COMPANY_RECORD(db).COMPANYNAME.str() : QString();
    }

    // The document's lines in line order.
    std::vector<STCITEM_Record> documentLines()
    {
        abc::Context &db = context();
        std::vector<STCITEM_Record> out;
        abc::FileManager &lines = Access_STCITEM(db);
        if (!lines.isOpen())
            return out;
        // The number is copied first and then serves both as the start of the scan and as its end
        // mark.
        const rt::Decimal tranNo = STC_HDR_RECORD(db).TRAN_NO.value();
        STCITEM_Record &stc = STCITEM_RECORD(db);
        lines.clearBuffer();
        stc.TRAN_NO = tranNo;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        // The scan begins at the document's first line in key order and stops at the first line of
        // another document or a failed read. Lines are copied out because next() refills the same
        // record.
        while (lines.next().ok() && stc.TRAN_NO.value() == tranNo)
            out.push_back(stc);
        return out;
    }

    StockTranOptions m_options;
    report::ReportLayout m_layout;
    QString m_procedure;
    QString m_title;
    ReportRunStamp m_stamp;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    // Empty until prepare fills it, as it needs the context and the header table.
    std::optional<kmtrade::ReservedSerials> m_reserved;
};

// Prints two kinds of band: one for the document with its account and description, and one for
// each of its lines.
class StockTransactionReport : public StockTranListing
{
public:
    explicit StockTransactionReport(const StockTranOptions &options)
        : StockTranListing(s("R_StockTransaction"), s("INVENTORY TRANSACTION"), options)
    {
        pageHeader(
            { { 0, "Date" }, { 900, "Document No" }, { 1900, "Account" }, { 5200, "Sales Person" }, { 6300, "Description" } });
        // The band is 460 high: the document's values stand at 20 and the headings of its lines at
        // 240.
        report::Band &doc = m_layout.detail(kDocument, 460);
        doc.field(s("DATE"), 20, 20, 860, 200).withName(s("DATE"));
        doc.field(s("DOC_NO"), 920, 20, 960, 200);
        doc.field(s("ACC_CODE"), 1920, 20, 900, 200);
        doc.field(s("COMPANYNAME"), 2850, 20, 2330, 200);
        doc.field(s("SALESMAN"), 5220, 20, 1060, 200);
        doc.field(s("HDESC"), 6320, 20, 1480, 200, s("@s35"));
        // These headings belong to the document band, so they are repeated for every document,
        // even one without lines. Their left edges match the fields of the line band below; move
        // both together.
        const std::pair<int, const char *> lineHeads[] = { { 200, "Product" }, { 1500, "Description" },
            { 3600, "Quantity" }, { 4500, "Unit" }, { 5000, "Currency" }, { 5600, "Price" }, { 6300, "Amount" },
            { 7100, "Location" } };
        for (std::size_t c = 0; c < std::size(lineHeads); ++c) {
            // The same width rule as in the page header but without the inset: Product from 200 to
            // Description at 1500 gives 1260, the width of the PROD_CODE field.
            const int end = c + 1 < std::size(lineHeads) ? lineHeads[c + 1].first : kBodyWidth;
            doc.text(lineHeads[c].first, 240, end - lineHeads[c].first - 40, 200, s(lineHeads[c].second)).bold();
        }
        report::Band &line = m_layout.detail(kDetail, 200);
        line.field(s("PROD_CODE"), 200, 0, 1260, 200);
        line.field(s("DESC"), 1500, 0, 2060, 200);
        line.field(s("QNTY"), 3600, 0, 860, 200).withName(s("QNTY")).right();
        line.field(s("UNIT"), 4500, 0, 460, 200);
        line.field(s("CUR"), 5000, 0, 560, 200);
        line.field(s("PRICE"), 5600, 0, 660, 200).withName(s("PRICE")).right();
        line.field(s("EXTENDED"), 6300, 0, 760, 200, s("@n-14.2")).withName(s("EXTENDED")).right();
        line.field(s("LOCATION"), 7100, 0, 700, 200);
        smallFont(m_layout);
    }

    void openReport(report::ReportWriter &w) override
    {
        // The decimals follow the inventory settings, so the pictures are put together at the
        // start of the run: 2 quantity places give @n_10.2.
        m_layout.control(s("QNTY"))->picture = s("@n_10.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        m_layout.control(s("PRICE"))->picture = s("@n-14.") + QString::number(GV_SYSOPTION.INVGRP.PRICEDECPLACE);
        // takeRecord sets price and amount in either case; whether they show is decided here
        // alone.
        m_layout.control(s("PRICE"))->hidden = !m_options.printPrice;
        m_layout.control(s("EXTENDED"))->hidden = !m_options.printPrice;
        StockTranListing::openReport(w);
    }

    // The document's header, then its lines; a document without lines prints its header alone.
    void takeRecord(report::ReportWriter &w) override
    {
        const STC_HDR_Record &sth = STC_HDR_RECORD(context());
        w.set(s("DATE"), report::Value::date(sth.DATE));
        w.set(s("DOC_NO"), sth.DOC_NO.str());
        w.set(s("ACC_CODE"), sth.ACC_CODE.str());
        w.set(s("COMPANYNAME"), accountName());
        w.set(s("SALESMAN"), sth.SALESMAN.str());
        w.set(s("HDESC"), sth.DESC.str());
        w.print(kDocument);
        // The currency is kept on the header, so every line of a document shows the same one.
        const QString currency = sth.CUR.str();
        for (const STCITEM_Record &stc : documentLines()) {
            w.set(s("PROD_CODE"), stc.PROD_CODE.str());
            w.set(s("DESC"), stc.DESC.str());
            w.set(s("QNTY"), stc.QNTY.value());
            w.set(s("UNIT"), stc.UNIT.str());
            w.set(s("CUR"), currency);
            w.set(s("PRICE"), stc.PRICE.value());
            w.set(s("EXTENDED"), stc.EXTENDED.value());
            w.set(s("LOCATION"), stc.LOCATION.str());
            w.print(kDetail);
        }
    }
};

// Prints one line per document, with its item lines read only to be summed.
class StockTranSummaryReport : public StockTranListing
{
public:
    explicit StockTranSummaryReport(const StockTranOptions &options)
        : StockTranListing(s("R_StockTranSummary"), s("INVENTORY TRANSACTION SUMMARY"), options)
    {
        const std::vector<std::pair<int, const char *>> columns = { { 0, "Date" }, { 800, "Document No" },
            { 1700, "Account" }, { 3800, "Total Qty" }, { 4650, "Amount" }, { 5600, "Cur" }, { 5950, "Sales Person" },
            { 6850, "Sales Order No" } };
        pageHeader(columns);
        report::Band &line = m_layout.detail(kDetail, 200);
        line.field(s("DATE"), 20, 0, 760, 200).withName(s("DATE"));
        line.field(s("DOC_NO"), 820, 0, 860, 200);
        line.field(s("ACC_CODE"), 1720, 0, 800, 200);
        // Code and name share the Account column: the code runs from 1720 to 2520 and the name
        // from 2550 to 3780, just short of Total Qty at 3800.
        line.field(s("COMPANYNAME"), 2550, 0, 1230, 200);
        line.field(s("QTY"), 3820, 0, 810, 200).withName(s("QTY")).right();
        line.field(s("AMT"), 4670, 0, 910, 200, s("@n-14.2")).right();
        line.field(s("CUR"), 5620, 0, 310, 200);
        line.field(s("SALESMAN"), 5970, 0, 860, 200);
        line.field(s("SALES_NO"), 6870, 0, 910, 200);
        smallFont(m_layout);
    }

    void openReport(report::ReportWriter &w) override
    {
        m_layout.control(s("QTY"))->picture = s("@n-_12.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        StockTranListing::openReport(w);
    }

    // Quantities add as stored, whatever the type's direction; amounts are kept to two places.
    void takeRecord(report::ReportWriter &w) override
    {
        const STC_HDR_Record &sth = STC_HDR_RECORD(context());
        rt::Decimal qty, amount;
        for (const STCITEM_Record &stc : documentLines()) {
            qty = qty + stc.QNTY.value();
            // Rounding follows each addition, not the final sum: two lines of 0.004 give 0.00,
            // where rounding once at the end would give 0.01.
            amount = (amount + stc.EXTENDED.value()).rounded(2);
        }
        w.set(s("DATE"), report::Value::date(sth.DATE));
        w.set(s("DOC_NO"), sth.DOC_NO.str());
        w.set(s("ACC_CODE"), sth.ACC_CODE.str());
        w.set(s("COMPANYNAME"), accountName());
        w.set(s("QTY"), qty);
        w.set(s("AMT"), amount);
        w.set(s("CUR"), sth.CUR.str());
        w.set(s("SALESMAN"), sth.SALESMAN.str());
        w.set(s("SALES_NO"), sth.SALES_NO.str());
        w.print(kDetail);
    }
};

// Builds the command both reports share. The title is captured as a bare pointer and read when the
// command runs, so it must be a string that lives as long as the command, such as a literal.
ReportCommand tranCommand(const char *title, bool printPrice,
    std::unique_ptr<report::ReportProcedure> (*make)(const StockTranOptions &))
{
    ReportCommand command;
    command.make = [title, printPrice, make](
                       ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        StockTranOptions options;
        // Types are read anew on each run, so a changed list shows up the next time the prompt
        // opens.
        options.types = LoadStockTranTypes(kmsys::records(context));
        options.printPrice = printPrice;
        // A command that starts with prices off also locks the box, so the user cannot turn them
        // on.
        options.priceFixed = !printPrice;
        // No report is made when the prompt returns false, and the caller gets a null pointer.
        if (!GetDate(context, s(title), options))
            return nullptr;
        return make(options);
    };
    return command;
}

} // namespace

std::vector<TransactionType> LoadStockTranTypes(abc::Context &db)
{
    std::vector<TransactionType> types;
    abc::FileManager &codes = Access_SYS_ANO(db);
    // If the table cannot be opened the list is empty, and the prompt then offers no types.
    if (!GV_CHKOPEN.OPENFILE(codes, s("S")).ok())
        return types;
    SYS_ANO_Record &san = SYS_ANO_RECORD(db);
    // This reuses the SYS_ANO record of the caller's context, so whatever the caller had in that
    // buffer is overwritten.
    codes.clearBuffer();
    san.COMPANY = kTypeCompany;
    codes.setFrom(codes.info().keyIndex("SRC_MODULE_KEY"), 1);
    while (codes.next().ok() && rt::clip(san.COMPANY.str()) == kTypeCompany)
        types.push_back({ san.SRC_MODULE.str(), san.DESC.str() });
    return types;
}

// Returns the description of the first type whose clipped code matches with the same case, or an
// empty text if there is none.
QString GetStockTranTypeDesc(const std::vector<TransactionType> &types, const QString &code)
{
    for (const TransactionType &t : types)
        if (rt::clip(t.code) == rt::clip(code))
            return t.description;
    return {};
}

bool GetDate(ui::WindowContext &context, const QString &title, StockTranOptions &options)
{
    return runPrompt<StockTranPrompt>(
        context, title.isEmpty() ? s("Print Inventory Transaction Movement") : title, options);
}

std::unique_ptr<report::ReportProcedure> makeStockTransactionReport(const StockTranOptions &options)
{
    return std::make_unique<StockTransactionReport>(options);
}

std::unique_ptr<report::ReportProcedure> makeStockTranSummaryReport(const StockTranOptions &options)
{
    return std::make_unique<StockTranSummaryReport>(options);
}

ReportCommand stockTransactionCommand()
{
    return tranCommand("Inventory Transaction", true, &makeStockTransactionReport);
}

// The summary has no unit price column, so the price box starts off and stays locked.
ReportCommand stockTranSummaryCommand()
{
    return tranCommand("Inventory Transaction Summary", false, &makeStockTranSummaryReport);
}
