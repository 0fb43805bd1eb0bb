/*
 * Lists the delivery orders of a date range that have no invoice yet. The prompt writes two dates
 * and a matching rule into the caller's options, and the report keeps its own copy of them.
 * Preparation opens the tables and places a row source on the document headers in date order; each
 * header then passes validateRecord, which drops other documents and orders counted as invoiced,
 * before takeRecord prints one detail line. All table access goes through one record context, so
 * the record buffers are shared between the row walk and the lookups.
 */
#include "reports/kmrptb/stock/stockcheckdo.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/stock/stocklisting.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stocksql.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

using namespace kmdata;
using namespace stocklisting;

namespace
{

// Compared with a header's SRC_MODULE after trailing blanks are clipped; documents with another
// module code never reach the list.
const QString kDeliveryOrder = QStringLiteral("SEO");

// Asks for the dates and the matching rule. It holds a reference to the caller's options, so these
// must outlive the prompt.
class DeliveryCheckPrompt : public ReportPrompt
{
public:
    DeliveryCheckPrompt(ui::WindowContext &context, const QString &caption, DeliveryCheckOptions &options)
        : ReportPrompt(context, s("GetDateDOCheck"), caption)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        // The base prompt has to be built first, because everything below adds to its layout and
        // window; any other level ends the set-up at once.
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        // Each label goes in just before the layout's last item, so that item stays last and the
        // two lines keep their order. The max keeps the index at 0 when the layout is empty.
        for (const char *line :
            { "This report lists delivery order without invoice by matching", "with the delivery order field in invoice." })
            layout()->insertWidget(std::max(0, layout()->count() - 1), new QLabel(s(line), window()));
        addDatePair(s("G_DATE"), s("Transaction Date:"));
        auto *group = new QButtonGroup(window());
        const char *rules[]
            = { "One-to-One - Use Invoice header record DO No", "Multi DO-to-one invoice - use invoice item DO No link" };
        // The button's id in the group is the rule number itself: checkedId() later returns 0 or 1
        // straight into the options, so the order of the texts must match the cases in
        // validateRecord.
        for (int r = 0; r < 2; ++r) {
            auto *b = new QRadioButton(s(rules[r]), window());
            b->setObjectName(s("G_OPT_1_") + QString::number(r));
            group->addButton(b, r);
            layout()->insertWidget(std::max(0, layout()->count() - 1), b);
        }
        group->button(0)->setChecked(true);
        m_rules = group;
        return rt::Level::Benign;
    }

protected:
    // Copies the answers into the caller's options; the rule comes from the button group, as it is
    // not one of the named answers.
    void takeAnswers() override
    {
        const PromptAnswers a = answers();
        m_options.date1 = a.date(s("G_DATE1"));
        m_options.date2 = a.date(s("G_DATE2"));
        m_options.rule = m_rules->checkedId();
    }

private:
    DeliveryCheckOptions &m_options;
    QButtonGroup *m_rules = nullptr;
};

// Builds its layout once in the constructor, then serves the run through prepare, openReport,
// validateRecord and takeRecord, with the current header held in the STC_HDR record.
class StockCheckDOReport : public report::ReportProcedure
{
public:
    explicit StockCheckDOReport(const DeliveryCheckOptions &options)
        : m_options(options)
        , m_stamp(ReportRunStamp::now(60))
    {
        m_stamp.company = rt::cutToWidth(rt::clip(reportCompanyName()), 60);
        report::Band &head = m_layout.pageHeader(1300);
        reportPageTop(head, 5600);
        head.text(0, 760, 700, 200, s("Date:"));
        head.field(s("G_DATE1"), 700, 760, 1000, 200).withName(s("G_DATE1"));
        head.text(1750, 760, 300, 200, s("to"));
        head.field(s("G_DATE2"), 2100, 760, 1000, 200).withName(s("G_DATE2"));
        head.box(0, 1000, kBodyWidth, 260);
        report::Band &detail = m_layout.detail(kDetail, 200);
        // Heading, its column and field, width in characters.
        const std::tuple<const char *, int, const char *, int> columns[] = { { "Date", 10, "DATE", 0 },
            { "Document No", 760, "DOC_NO", 10 }, { "Account", 1625, "ACC_CODE", 10 }, { "", 2531, "COMPANYNAME", 40 },
            { "Sales Person", 5800, "SALESMAN", 15 }, { "P/O No", 6900, "PO_NO", 15 } };
        for (std::size_t c = 0; c < std::size(columns); ++c) {
            const auto &[title, x, field, chars] = columns[c];
            // A column reaches to the start of the next one, the last to the body's width, with 20
            // units free on either side. Date starts at 10 and Document No at 760, so the date
            // field sits at 30 and is 710 wide. A character count of 0 gives an empty picture,
            // which openReport fills for the date.
            const int end = c + 1 < std::size(columns) ? std::get<1>(columns[c + 1]) : kBodyWidth;
            if (*title)
                head.text(x + 20, 1030, end - x - 40, 200, s(title)).bold();
            detail.field(s(field), x + 20, 0, end - x - 40, 200, chars ? s("@s") + QString::number(chars) : QString())
                .withName(s(field));
        }
        smallFont(m_layout);
    }

    QString procedureName() const override { return s("R_StockCheckDO"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    void kill() override { m_db.reset(); }

    // Only the header table is essential: failing to open it ends the run with an error, while the
    // other tables are opened without stopping the report.
    report::Error prepare(report::RunContext &) override
    {
        abc::Context &db = context();
        abc::FileManager &headers = Access_STC_HDR(db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(headers))
            return report::makeError(e.text(), procedureName());
        // Missing account, invoice or line tables leave names blank and nothing invoiced.
        for (abc::FileManager *fm : { &Access_COMPANY(db), &Access_LETRANS(db), &Access_STCITEM(db) })
            GV_CHKOPEN.openShown(*fm);
        // Built once the headers are open; validateRecord uses it to recognise orders whose number
        // is reserved but not yet saved.
        m_reserved.emplace(db, headers);
        headers.clearBuffer();
        STC_HDR_Record &sth = STC_HDR_RECORD(db);
        // The start date goes into the cleared buffer as the first key component, so the walk
        // begins at date1. The end test reads the same record after each step and stops once the
        // date passes date2, which is itself included.
        sth.DATE = m_options.date1;
        const rt::Date last = m_options.date2;
        m_rows.reset(&headers, headers.info().keyIndex("DATE_KEY"), 1, [&sth, last] { return sth.DATE <= last; });
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // These controls are dereferenced without a null test, so each name listed must stay a
        // named control of the layout.
        for (const char *name : { "G_DATE1", "G_DATE2", "DATE" })
            m_layout.control(s(name))->picture = GV_CSYSTEM.datePicture();
        m_stamp.write(m_layout, w, s("OUTSTANDING D/O"));
        w.set(s("G_DATE1"), report::Value::date(m_options.date1));
        w.set(s("G_DATE2"), report::Value::date(m_options.date2));
    }

    bool validateRecord() override
    {
        const STC_HDR_Record &sth = STC_HDR_RECORD(context());
        // A new delivery order another form is still typing is outstanding nowhere until its save.
        if (rt::clip(sth.SRC_MODULE.str()) != kDeliveryOrder || m_reserved->has(sth.TRAN_NO.value().toLongLong()))
            return false;
        // Each rule returns true to keep the order, hence the negations. A rule other than 0 or 1
        // applies no invoice test at all.
        switch (m_options.rule) {
        case 0:
            return !invoicedByHeader(sth.ACC_CODE.str(), sth.DOC_NO.str());
        case 1:
            return !invoicedByLines(sth.TRAN_NO.value());
        default:
            return true;
        }
    }

    void takeRecord(report::ReportWriter &w) override
    {
        abc::Context &db = context();
        const STC_HDR_Record &sth = STC_HDR_RECORD(db);
        abc::FileManager &accounts = Access_COMPANY(db);
        // The name stays blank when the account table is closed or has no such code; the order is
        // printed either way.
        QString name;
        if (accounts.isOpen()) {
            accounts.clearBuffer();
            COMPANY_RECORD(db).ACC_CODE = sth.ACC_CODE.str();
            if (accounts.fetch("ACC_CODE_KEY").ok())
                name = COMPANY_RECORD(db).COMPANYNAME.str();
        }
        w.set(s("DATE"), report::Value::date(sth.DATE));
        w.set(s("DOC_NO"), sth.DOC_NO.str());
        w.set(s("ACC_CODE"), sth.ACC_CODE.str());
        w.set(s("COMPANYNAME"), name);
        w.set(s("SALESMAN"), sth.SALESMAN.str());
        w.set(s("PO_NO"), sth.PO_NO.str());
        w.print(kDetail);
    }

private:
    // Creates the record context on first use and returns the same one until kill drops it.
    abc::Context &context()
    {
        if (!m_db)
            m_db = makeReportContext();
        return *m_db;
    }

    // Whether a receivables document of the account carries this delivery-order number: one
    // indexed read with bound values, codes compared without their trailing blanks, the account
    // as its key compares it.
    bool invoicedByHeader(const QString &account, const QString &deliveryOrder)
    {
        abc::FileManager &file = Access_LETRANS(context());
        GV_CHKOPEN.openShown(file, QStringLiteral("S"));
        if (!file.isOpen())
            return false;
        using store::JoinedRead;
        JoinedRead read;
        read.sources = { { file.table(), {}, {}, false } };
        read.tests = { { { JoinedRead::column(0, file.columnOf("ACC_CODE")), store::Condition::Cmp::Eq,
                           stocksql::clipped(account), true } },
            { { JoinedRead::column(0, file.columnOf("DO_NO")), store::Condition::Cmp::Eq,
                stocksql::clipped(deliveryOrder), false } } };
        // One match settles the question, so the count stops at 1. A failed read gives false, and
        // the order is then listed as outstanding.
        read.limit = 1;
        std::int64_t n = 0;
        return store::joinedCount(read, n).ok() && n > 0;
    }

    // Whether every line of the delivery order was billed (a link whose invoice exists); a
    // delivery order without lines counts as invoiced.
    bool invoicedByLines(const rt::Decimal &tranNo)
    {
        abc::Context &db = context();
        abc::FileManager &lines = Access_STCITEM(db);
        if (!lines.isOpen())
            return true;
        // The line numbers are collected before any of them is tested, because stockLineInvoiced
        // works on the same context and could disturb the walk over the lines.
        std::vector<std::int16_t> numbers;
        lines.clearBuffer();
        STCITEM_Record &stc = STCITEM_RECORD(db);
        stc.TRAN_NO = tranNo;
        // Starting at number 0 with one key component places the walk at the first line of this
        // transaction; it ends at the first line of another one.
        stc.NUM = 0;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        for (store::Error e = lines.next(); e.ok() && stc.TRAN_NO.value() == tranNo; e = lines.next())
            numbers.push_back(stc.NUM);
        for (std::int16_t number : numbers)
            if (!kmtrade::stockLineInvoiced(db, tranNo, number))
                return false;
        return true;
    }

    DeliveryCheckOptions m_options;
    report::ReportLayout m_layout;
    ReportRunStamp m_stamp;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    std::optional<kmtrade::ReservedSerials> m_reserved;
};

} // namespace

bool GetDateDOCheck(ui::WindowContext &context, const QString &title, DeliveryCheckOptions &options)
{
    return runPrompt<DeliveryCheckPrompt>(context, title, options);
}

std::unique_ptr<report::ReportProcedure> makeStockCheckDOReport(const DeliveryCheckOptions &options)
{
    return std::make_unique<StockCheckDOReport>(options);
}

// Ties the prompt to the factory: the options filled by the first are what the second builds the
// report from.
ReportCommand stockCheckDOCommand()
{
    return promptedCommand(&GetDateDOCheck, s("Outstanding Delivery Order"), &makeStockCheckDOReport);
}
