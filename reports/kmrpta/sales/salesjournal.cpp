/*
 * Prompts for and prints the sales journals: a detail list with the item lines of each document,
 * and a summary with one line per document in two column layouts. A command shows the prompt, and
 * its confirmed choice is copied into a report object that opens its own database context. Both
 * reports walk the document table by key and keep the documents of one source module. A document's
 * lines are split by ITEMNO: those up to 10 hold its total, tax and other charges, and those from
 * 11 on are the items sold. The last confirmed number range is shared by the whole program behind
 * a mutex.
 */
#include "reports/kmrpta/sales/salesjournal.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kDoc = QStringLiteral("doc");
// Names the footer band of the kDoc group, for the grand total that is tallied by it. It is built
// on the text of kDoc, so the two must be changed together.
const QString kDocFooter = QStringLiteral("doc.footer");

// One row per document kind. The type letter is what the prompt answers, and the module is the
// value that a document's SRC_MODULE must hold to belong to the kind.
struct Kind {
    const char *type, *text, *module, *detailTitle, *summaryTitle;
};
// The prompt makes its radio buttons in this order and finds the chosen kind by the button's
// index. The first row is both the preselected button and the fallback of kindOf.
const Kind kKinds[] = {
    { "I", "Invoice", "ARB", "CUSTOMER INVOICE DETAIL LIST", "CUSTOMER INVOICE SUMMARY" },
    { "D", "Debit Note", "ADN", "DEBIT NOTE DETAIL LIST", "CUSTOMER DEBIT NOTE SUMMARY" },
    { "C", "Credit Note", "ACN", "CUSTOMER CREDIT NOTE DETAIL LIST", "CUSTOMER CREDIT NOTE SUMMARY" },
    { "S", "Cash Sales", "ACS", "CUSTOMER CASH SALES DETAIL LIST", "CUSTOMER CASH SALES SUMMARY" },
};

// An unknown or empty type falls back to the invoice row, so callers always get a valid reference.
const Kind &kindOf(const QString &type)
{
    for (const Kind &k : kKinds)
        if (type == QLatin1String(k.type))
            return k;
    return kKinds[0];
}

// A static inside a function is built on first use, and the language makes that safe when two
// threads arrive at once.
QMutex &memoryMutex()
{
    static QMutex m;
    return m;
}

// Returns a reference to the shared pair, so a caller must hold memoryMutex for as long as it uses
// the reference.
std::pair<QString, QString> &idMemory()
{
    static std::pair<QString, QString> range;
    return range;
}

QString picture()
{
    return GV_CSYSTEM.datePicture();
}

QString formatDate(rt::Date d)
{
    return rt::FORMAT(d, picture()).trimmed();
}

// GetDate and GetDate2: the kind of document, the dates and (GetDate2) the order and the
// document-number range. The window edits its own values; the caller gets them on OK only.
class JournalPrompt : public ReportPrompt
{
public:
    JournalPrompt(ui::WindowContext &context, const QString &procedure, const QString &title, const QString &mode,
        bool summary)
        : ReportPrompt(context, procedure,
            title.isEmpty() ? QStringLiteral("Print Journal - Debtor Invoice/Debit Note/Credit Note") : title)
        , m_mode(mode)
        , m_summary(summary)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        // Puts a row just before the last item already in the layout. Each new row lands below the
        // earlier ones, so the rows appear in the order of the calls.
        const auto insert = [this](QLayout *row) { layout()->insertLayout(std::max(0, layout()->count() - 1), row); };

        auto *type = new QHBoxLayout;
        type->addWidget(new QLabel(QStringLiteral("Transaction type:"), parent));
        auto *types = new QButtonGroup(parent);
        for (const Kind &k : kKinds) {
            auto *b = new QRadioButton(QString::fromLatin1(k.text), parent);
            b->setObjectName(QStringLiteral("G_TYPE_") + QLatin1String(k.type));
            // Both pointers come from kKinds itself, so comparing addresses is enough: it is true
            // for the first row alone.
            b->setChecked(k.type == kKinds[0].type);
            // Mode P hides Cash Sales. The button is still created and stored, because m_types
            // must keep one entry per row of kKinds.
            b->setVisible(!(m_mode == u"P" && QLatin1String(k.type) == u"S"));
            types->addButton(b);
            type->addWidget(b);
            m_types.push_back(b);
        }
        type->addStretch(1);
        insert(type);

        if (m_summary) {
            auto *order = new QHBoxLayout;
            order->addWidget(new QLabel(QStringLiteral("Order Report By:"), parent));
            auto *orders = new QButtonGroup(parent);
            m_byDate = new QRadioButton(QStringLiteral("Date"), parent);
            m_byDate->setObjectName(QStringLiteral("G_ORDER_1"));
            m_byDate->setChecked(true);
            m_byNumber = new QRadioButton(QStringLiteral("Document No"), parent);
            m_byNumber->setObjectName(QStringLiteral("G_ORDER_2"));
            for (QRadioButton *b : { m_byDate, m_byNumber }) {
                orders->addButton(b);
                order->addWidget(b);
                // clicked comes from the user and not from setChecked, so applyOrder does not run
                // while the fields it touches are still null. Init calls it once itself when they
                // all exist.
                QObject::connect(b, &QRadioButton::clicked, parent, [this] { applyOrder(); });
            }
            order->addStretch(1);
            insert(order);
        }

        auto *dates = new QHBoxLayout;
        dates->addWidget(new QLabel(QStringLiteral("Date:"), parent));
        m_date1 = dateEntry(dates, QStringLiteral("G_DATE1"), QStringLiteral("VQXCALENDAR"));
        dates->addWidget(new QLabel(QStringLiteral("to"), parent));
        m_date2 = dateEntry(dates, QStringLiteral("G_DATE2"), QStringLiteral("VQXCALENDAR_2"));
        insert(dates);

        if (m_summary) {
            auto *numbers = new QHBoxLayout;
            numbers->addWidget(new QLabel(QStringLiteral("Document No:"), parent));
            m_no1 = new QLineEdit(parent);
            m_no1->setObjectName(QStringLiteral("G_ID_NO1"));
            m_no2 = new QLineEdit(parent);
            m_no2->setObjectName(QStringLiteral("G_ID_NO2"));
            numbers->addWidget(m_no1, 1);
            numbers->addWidget(new QLabel(QStringLiteral("to"), parent));
            numbers->addWidget(m_no2, 1);
            // Ten characters is also the width to which the summary pads each number in its
            // heading line.
            for (QLineEdit *e : { m_no1, m_no2 })
                e->setMaxLength(10);
            insert(numbers);
            applyOrder();
        }
        window()->resize(560, m_summary ? 260 : 200);
        return rt::Level::Benign;
    }

    const JournalChoice &choice() const { return m_choice; }

protected:
    // Checks only the range that the chosen order uses. By number the dates are not compared, and
    // by date the numbers are not. Equal ends pass, so a single day or a single document is a
    // valid range.
    bool acceptAll() override
    {
        const bool byNumber = m_summary && m_byNumber->isChecked();
        if (byNumber) {
            if (rt::compareFixed(m_no1->text(), m_no2->text()) > 0)
                return refuse(m_no1);
            return true;
        }
        const rt::Date d1 = rt::deformatDate(m_date1->text().trimmed(), picture());
        const rt::Date d2 = rt::deformatDate(m_date2->text().trimmed(), picture());
        if (d2 < d1) {
            // Only the detail journal's prompt sounds a beep first.
            if (!m_summary)
                QApplication::beep();
            return refuse(m_date1);
        }
        return true;
    }

    // Runs on the accepted values and fills m_choice, which choice() hands out. Both ranges are
    // copied whichever order is chosen, and the reports pick the one that belongs to the order.
    void takeAnswers() override
    {
        for (std::size_t k = 0; k < m_types.size(); ++k)
            if (m_types[k]->isChecked())
                m_choice.type = QString::fromLatin1(kKinds[k].type);
        m_choice.date1 = rt::deformatDate(m_date1->text().trimmed(), picture());
        m_choice.date2 = rt::deformatDate(m_date2->text().trimmed(), picture());
        if (m_summary) {
            m_choice.order = m_byNumber->isChecked() ? 2 : 1;
            m_choice.docNo1 = rt::clip(m_no1->text());
            m_choice.docNo2 = rt::clip(m_no2->text());
            // The number range is remembered on each confirmed summary prompt, even one ordered by
            // date.
            setLastIdRange(m_choice.docNo1, m_choice.docNo2);
        }
    }

private:
    // Returns false so that acceptAll can pass it straight on. The first field of the range gets
    // the focus with its text selected, ready to be typed over.
    bool refuse(QLineEdit *first)
    {
        rt::message(QStringLiteral("Ending value lower than starting value."));
        first->setFocus();
        first->selectAll();
        return false;
    }

    // Both date fields open with the system date held in GV_CSYSTEM, so an untouched prompt covers
    // that one day.
    QLineEdit *dateEntry(QHBoxLayout *row, const QString &name, const QString &calendar)
    {
        DateEntryOptions options;
        options.button = calendar;
        return addDateEntry(*this, row, name, GV_CSYSTEM.KM.SYSDT, options);
    }

    // By date: the dates are entered and the numbers not; by number the reverse.
    void applyOrder()
    {
        // Reads the number fields as well as the dates, so it may be called only in the summary
        // prompt, where m_byDate and the number fields exist.
        const bool byDate = m_byDate->isChecked();
        m_date1->setEnabled(byDate);
        m_date2->setEnabled(byDate);
        m_no1->setEnabled(!byDate);
        m_no2->setEnabled(!byDate);
    }

    QString m_mode;
    bool m_summary;
    JournalChoice m_choice;
    std::vector<QRadioButton *> m_types;
    QRadioButton *m_byDate = nullptr;
    QRadioButton *m_byNumber = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_no1 = nullptr;
    QLineEdit *m_no2 = nullptr;
};

// Shared by GetDate and GetDate2. A result other than 0 means that the prompt was not confirmed,
// and the caller gets nothing. The choice is returned as a copy because the prompt object ends
// here.
std::optional<JournalChoice> runJournalPrompt(
    ui::WindowContext &context, const QString &procedure, const QString &mode, const QString &title, bool summary)
{
    JournalPrompt prompt(context, procedure, title, mode, summary);
    prompt.run();
    if (prompt.result() != 0)
        return std::nullopt;
    return prompt.choice();
}

// The frame of the three journals: the run's own choice and context, the header values.
class JournalReport : public report::ReportProcedure
{
public:
    JournalReport(QString procedure, const JournalChoice &choice)
        : m_procedure(std::move(procedure))
        , m_choice(choice)
        , m_module(journalSourceModule(choice.type))
    {
        // Taken once at construction, so that all pages carry the same print time.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::fromQDate(now.date());
        m_time = rt::fromQTime(now.time());
        m_layout.page().orientation = report::Orientation::Landscape;
    }

    QString procedureName() const override { return m_procedure; }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // Dropping the context also invalidates the record references and the raw pointer that the row
    // sources keep, so no row may be read after this.
    void kill() override { m_db.reset(); }

protected:
    // Must succeed before any record is touched, since db() dereferences the context made here.
    // The first table that fails to open stops the loop, and its text becomes the run's error.
    report::Error openTables()
    {
        m_db = makeReportContext();
        for (abc::FileManager *f : { &Access_LETRANS(*m_db), &Access_LETXSUB(*m_db), &Access_COMPANY(*m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok())
                return report::makeError(e.text(), m_procedure);
        return {};
    }

    void setHeader(report::ReportWriter &w, const QString &title)
    {
        // The date picture is a system setting, so it is applied when the run opens and not in the
        // layout. Controls are found by the names given with withName; one that a layout does not
        // have is skipped.
        for (const QString &name : { QStringLiteral("RPT_DATE"), QStringLiteral("DOC_DATE") })
            if (report::Control *c = m_layout.control(name))
                c->picture = picture();
        w.set(QStringLiteral("COMNAME"), rt::cutToWidth(reportCompanyName(), 60));
        w.set(QStringLiteral("RPT_TITLE"), title);
        w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
        w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
    }

    // The document's header fields and its account's name (blank when the account is missing).
    void setDocument(report::ReportWriter &w)
    {
        const LETRANS_Record &let = LETRANS_RECORD(*m_db);
        // The name is read again only when the account changes, so the item lines of one document
        // share one lookup. A failed lookup is kept as a blank name and is not tried again for the
        // same account. m_companyRead forces the first read even when the first account code is
        // blank and so equals the initial m_companyOf.
        if (m_companyOf != let.ACC_CODE.str() || !m_companyRead) {
            COMPANY_RECORD(*m_db).ACC_CODE = let.ACC_CODE;
            m_companyName = Access_COMPANY(*m_db).fetch("ACC_CODE_KEY").ok() ? COMPANY_RECORD(*m_db).COMPANYNAME.str()
                                                                              : QString();
            m_companyOf = let.ACC_CODE.str();
            m_companyRead = true;
        }
        w.set(QStringLiteral("TRAN_NO"), static_cast<long long>(let.TRAN_NO));
        w.set(QStringLiteral("DOC_DATE"), report::Value::date(let.DOC_DATE));
        w.set(QStringLiteral("DOC_NO"), let.DOC_NO.str());
        w.set(QStringLiteral("ACC_CODE"), let.ACC_CODE.str());
        w.set(QStringLiteral("COMPANYNAME"), m_companyName);
        w.set(QStringLiteral("PO_NO"), let.PO_NO.str());
        w.set(QStringLiteral("DO_NO"), let.DO_NO.str());
        w.set(QStringLiteral("SALESMAN"), let.SALESMAN.str());
        w.set(QStringLiteral("TERMS"), static_cast<long long>(let.TERMS));
        w.set(QStringLiteral("SHIPVIA"), let.SHIPVIA.str());
    }

    abc::Context &db() { return *m_db; }

    QString m_procedure;
    JournalChoice m_choice;
    QString m_module;
    report::ReportLayout m_layout;
    std::unique_ptr<abc::Context> m_db;
    KeyOrderRows m_rows;
    rt::Date m_date = 0;
    rt::Time m_time = 0;

private:
    QString m_companyOf;
    QString m_companyName;
    bool m_companyRead = false;
};

// The page width that both journals share. The last columns and the right-hand heading block are
// measured from it.
const int kWidth = 10500;

// Columns of the detail journal's document header and of its item lines.
const int kDocX[] = { 0, 900, 1900, 4700, 5700, 6900, 7400, 8300, 8900 };
const char *const kDocHeadings[] = { "Date", "Document No", "Account", "P/O No", "Sales Person", "Term", "Ship Via",
    "Dept", "D/O No" };
// Left edges of the eight item columns. The Amount column ends at 9900, where the Category column
// starts.
const int kItemX[] = { 300, 1800, 4300, 5400, 6000, 7100, 7800, 8900 };
const char *const kItemHeadings[] = { "Product", "Description", "Quantity", "Unit", "Price", "Discount", "Disc. Price",
    "Amount" };

class SalesJournalReport : public JournalReport
{
public:
    explicit SalesJournalReport(const JournalChoice &choice)
        : JournalReport(QStringLiteral("R_SalesJournal"), choice)
    {
        report::Band &head = m_layout.pageHeader(1100);
        listPageHeader(head, kWidth);
        head.text(0, 560, 600, 200, QStringLiteral("Date:"));
        head.field(QStringLiteral("G_DATE1"), 600, 560, 1200, 200).withName(QStringLiteral("G_DATE1"));
        head.text(1800, 560, 300, 200, QStringLiteral("to"));
        head.field(QStringLiteral("G_DATE2"), 2100, 560, 1200, 200).withName(QStringLiteral("G_DATE2"));
        head.box(0, 820, kWidth, 250);
        // Each heading runs to the next column's edge less 60. Date gets 900 - 0 - 60 = 840, and
        // the ninth heading, with no next edge, is measured to kWidth: 10500 - 8900 - 60 = 1540.
        for (int c = 0; c < 9; ++c)
            head.text(kDocX[c] + 30, 840, (c < 8 ? kDocX[c + 1] : kWidth) - kDocX[c] - 60, 200,
                    QString::fromLatin1(kDocHeadings[c]))
                .bold();

        m_layout.group(QStringLiteral("date"), QStringList { QStringLiteral("DOC_DATE") });
        // TRAN_NO is part of the break, so two documents that carry the same number still get
        // their own header, footer and totals.
        m_layout.group(kDoc, QStringList { QStringLiteral("DOC_NO"), QStringLiteral("TRAN_NO") });
        report::Band &doc = m_layout.groupHeader(kDoc, 500);
        doc.field(QStringLiteral("DOC_DATE"), kDocX[0], 20, 880, 200).withName(QStringLiteral("DOC_DATE"));
        doc.field(QStringLiteral("DOC_NO"), kDocX[1], 20, 980, 200);
        doc.field(QStringLiteral("ACC_CODE"), kDocX[2], 20, 900, 200);
        doc.field(QStringLiteral("COMPANYNAME"), kDocX[2] + 900, 20, 1880, 200);
        doc.field(QStringLiteral("PO_NO"), kDocX[3], 20, 980, 200);
        doc.field(QStringLiteral("SALESMAN"), kDocX[4], 20, 1180, 200);
        doc.field(QStringLiteral("TERMS"), kDocX[5], 20, 480, 200, QStringLiteral("@n2"));
        doc.field(QStringLiteral("SHIPVIA"), kDocX[6], 20, 880, 200);
        doc.field(QStringLiteral("DEPT"), kDocX[7], 20, 580, 200);
        doc.field(QStringLiteral("DO_NO"), kDocX[8], 20, 1000, 200);
        for (int c = 0; c < 8; ++c)
            doc.text(kItemX[c], 260, (c < 7 ? kItemX[c + 1] : 9900) - kItemX[c] - 40, 200,
                   QString::fromLatin1(kItemHeadings[c]))
                .bold();
        doc.text(9900, 260, 600, 200, QStringLiteral("Category")).bold();

        report::Band &detail = m_layout.detail(kDetail, 200);
        detail.field(QStringLiteral("NUM_PRN"), 0, 0, 280, 200, QStringLiteral("@n_3b"));
        detail.field(QStringLiteral("PROD_CODE"), kItemX[0], 0, 1480, 200, QStringLiteral("@s15"));
        detail.field(QStringLiteral("DESC"), kItemX[1], 0, 2480, 200);
        detail.field(QStringLiteral("QNTY"), kItemX[2], 0, 1050, 200).withName(QStringLiteral("QNTY")).right();
        detail.field(QStringLiteral("UNIT"), kItemX[3], 0, 580, 200, QStringLiteral("@s5"));
        // Fields follow the column headings and not their own names: DISC stands under Price, and
        // PRICE under Disc. Price.
        detail.field(QStringLiteral("DISC"), kItemX[4], 0, 1080, 200, QStringLiteral("@n-_12.2")).right();
        detail.field(QStringLiteral("DISC_RT"), kItemX[5], 0, 680, 200, QStringLiteral("@n_5.2")).right();
        detail.field(QStringLiteral("PRICE"), kItemX[6], 0, 1080, 200, QStringLiteral("@n-_12.2")).right();
        detail.field(QStringLiteral("AMOUNT"), kItemX[7], 0, 980, 200, QStringLiteral("@n-14.2")).right();
        detail.field(QStringLiteral("GLED_CODE"), 9900, 0, 600, 200);

        report::Band &foot = m_layout.groupFooter(kDoc, 1350);
        foot.text(0, 20, 1100, 200, QStringLiteral("Description:"));
        foot.field(QStringLiteral("DESC1"), 1100, 20, 4000, 200);
        foot.line(kItemX[7], 10, 980, 0);
        // Prints one label and value per footer row, 220 apart. Row 0 is the sub-total placed
        // separately below, so Shipping in row 1 sits at 240 and Total Amount in row 4 at 900.
        const auto amount = [&foot](int row, const char *label, const QString &field, const QString &pict) -> report::Control & {
            foot.text(kItemX[5], 20 + row * 220, 1750, 200, QString::fromLatin1(label)).right();
            return foot.field(field, kItemX[7], 20 + row * 220, 980, 200, pict).right();
        };
        foot.total(QStringLiteral("AMOUNT"), report::TotalKind::Sum, kItemX[7], 20, 980, 200, QStringLiteral("@n-14.2"))
            .withName(QStringLiteral("SUB_TOTAL"))
            .resetOn(kDoc)
            .talliedBy({ kDetail })
            .right();
        foot.text(kItemX[5], 20, 1750, 200, QStringLiteral("Sub Total:")).right();
        amount(1, "Shipping:", QStringLiteral("FREIGHT"), QStringLiteral("@n10.2"));
        amount(2, "Discount:", QStringLiteral("DISCOUNT"), QStringLiteral("@n-_10.2"));
        amount(3, "Sales tax:", QStringLiteral("TAX"), QStringLiteral("@n-12.2"));
        amount(4, "Total Amount:", QStringLiteral("INV_AMT"), QStringLiteral("@n13.2"));

        report::Band &end = m_layout.reportFooter(400);
        end.line(kItemX[7], 20, 980, 0);
        end.text(kItemX[5], 80, 1750, 200, QStringLiteral("Grand total:")).right().bold();
        // Once per document: the footer that closes it adds its total.
        end.total(QStringLiteral("INV_AMT"), report::TotalKind::Sum, kItemX[7], 80, 980, 200, QStringLiteral("@n-14.2"))
            .withName(QStringLiteral("GRAND_TOTAL"))
            .talliedBy({ kDocFooter })
            .right();
        for (report::Band &band : m_layout.bands())
            for (report::Control &control : band.controls())
                control.font.size = 8;
    }

    // The tables must be open before the row source gets the context. Lines keeps only a raw
    // pointer to it, which is valid until kill.
    report::Error prepare(report::RunContext &) override
    {
        if (report::Error e = openTables())
            return e;
        m_lines.reset(&db(), m_choice, m_module);
        return {};
    }

    report::RowSource &rows() override { return m_lines; }

    void openReport(report::ReportWriter &w) override
    {
        // With 2 decimal places the picture becomes @n-_12.2, with 0 it is @n-_12. The controls
        // are used without a null test, so the names QNTY, G_DATE1 and G_DATE2 must stay as the
        // constructor sets them.
        const int places = GV_SYSOPTION.ARGRP.QTYDECPLACE;
        m_layout.control(QStringLiteral("QNTY"))->picture
            = places > 0 ? QStringLiteral("@n-_12.%1").arg(places) : QStringLiteral("@n-_12");
        for (const QString &name : { QStringLiteral("G_DATE1"), QStringLiteral("G_DATE2") })
            m_layout.control(name)->picture = picture();
        setHeader(w, journalDetailTitle(m_choice.type));
        w.set(QStringLiteral("G_DATE1"), report::Value::date(m_choice.date1));
        w.set(QStringLiteral("G_DATE2"), report::Value::date(m_choice.date2));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const LETRANS_Record &let = LETRANS_RECORD(db());
        const LETXSUB_Record &les = LETXSUB_RECORD(db());
        // Values that belong to the whole document are read once, at its first item line, and then
        // set again for each line. TRAN_NO is compared as well, because the number alone need not
        // tell two documents apart.
        if (let.DOC_NO.str() != m_lastDocNo || let.TRAN_NO != m_lastTranNo)
            readDocumentLines();
        m_lastDocNo = let.DOC_NO.str();
        m_lastTranNo = let.TRAN_NO;
        setDocument(w);
        w.set(QStringLiteral("INV_AMT"), m_invAmt);
        w.set(QStringLiteral("DESC1"), m_desc1);
        w.set(QStringLiteral("DEPT"), m_dept);
        w.set(QStringLiteral("FREIGHT"), let.FREIGHT.value());
        w.set(QStringLiteral("DISCOUNT"), let.DISCOUNT.value());
        w.set(QStringLiteral("TAX"), let.TAX.value());
        w.set(QStringLiteral("NUM_PRN"), static_cast<long long>(les.NUM_PRN));
        w.set(QStringLiteral("PROD_CODE"), les.PROD_CODE.str());
        w.set(QStringLiteral("DESC"), les.DESC.str());
        w.set(QStringLiteral("QNTY"), les.QNTY.value());
        w.set(QStringLiteral("UNIT"), les.UNIT.str());
        // Prices are kept in the document's currency; the amount already is in the home one.
        const rt::Decimal rate = let.EX_RATE.value();
        w.set(QStringLiteral("DISC"), les.DISC.value() * rate);
        w.set(QStringLiteral("DISC_RT"), les.DISC_RT.value());
        w.set(QStringLiteral("PRICE"), les.PRICE.value() * rate);
        w.set(QStringLiteral("AMOUNT"), les.AMOUNT.value());
        w.set(QStringLiteral("GLED_CODE"), les.GLED_CODE.str());
        w.print(kDetail);
    }

private:
    // The document's total, description and department from its line 1, through a second buffer
    // so the report's own place in the lines stays where it is.
    void readDocumentLines()
    {
        m_invAmt = rt::Decimal(0);
        const std::int32_t tranNo = LETRANS_RECORD(db()).TRAN_NO;
        abc::FileManager &lines = Access_A_LETXSUB(db());
        if (!lines.isOpen() && !GV_CHKOPEN.OPENFILE(lines).ok())
            return;
        LETXSUB_Record &ales = A_LETXSUB_RECORD(db());
        lines.clearBuffer();
        ales.TRAN_NO = tranNo;
        ales.ITEMNO = 1;
        // Positions on the first two key fields, TRAN_NO and ITEMNO. The buffer is cleared and
        // both fields are filled beforehand, because the position is taken from the buffer's
        // values.
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
        while (lines.next().ok() && ales.TRAN_NO == tranNo && ales.ITEMNO <= 10) {
            if (ales.ITEMNO == 1) {
                m_invAmt = ales.AMOUNT.value();
                m_desc1 = ales.DESC.str();
                m_dept = rt::cutToWidth(ales.DEPT.str(), 5);
            }
        }
    }

    // The item lines (11 on) of the documents of the chosen kind, documents in date order.
    class Lines : public report::RowSource
    {
    public:
        void reset(abc::Context *db, const JournalChoice &choice, const QString &module)
        {
            m_db = db;
            m_choice = choice;
            m_module = module;
        }
        // Positions on the first document dated date1 or later. Nothing is read here; the first
        // call of next does that.
        report::Error open() override
        {
            abc::FileManager &docs = Access_LETRANS(*m_db);
            docs.clearBuffer();
            LETRANS_RECORD(*m_db).DOC_DATE = m_choice.date1;
            docs.setFrom(docs.info().keyIndex("DATE_KEY"), 1);
            m_inDocument = false;
            m_lastDate = 0;
            return {};
        }
        // Walks two tables as one list. While m_inDocument is set it hands out the next item line
        // of the current document. When the lines run out it moves to the next document, positions
        // the lines on item 11 and loops. A document without items from 11 on gives no row, so it
        // appears neither on the list nor in the grand total.
        bool next() override
        {
            abc::FileManager &lines = Access_LETXSUB(*m_db);
            const LETRANS_Record &let = LETRANS_RECORD(*m_db);
            LETXSUB_Record &les = LETXSUB_RECORD(*m_db);
            for (;;) {
                if (m_inDocument) {
                    if (lines.next().ok() && les.TRAN_NO == let.TRAN_NO)
                        return true;
                    m_inDocument = false;
                }
                // The key gives the documents in date order, so the first one after date2 ends the
                // list.
                if (!Access_LETRANS(*m_db).next().ok() || let.DOC_DATE > m_choice.date2)
                    return false;
                // Noted before the module test, so the progress also moves across long stretches
                // of documents of other kinds.
                m_lastDate = let.DOC_DATE;
                if (!rt::equalsFixed(let.SRC_MODULE.str().toUpper(), m_module))
                    continue;
                lines.clearBuffer();
                les.TRAN_NO = let.TRAN_NO;
                les.ITEMNO = 11;
                lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
                m_inDocument = true;
            }
        }

        // The thermometer steps over the days of the range.
        int percentDone() const override
        {
            // Both ends count, so 1 to 10 of a month is 10 days. A document of the 6th gives 5 *
            // 100 / 10 = 50 percent, and one of the last day gives 90. The test for days <= 0
            // keeps the division from a zero divisor.
            const long long days = static_cast<long long>(m_choice.date2) - m_choice.date1 + 1;
            if (days <= 0 || m_lastDate < m_choice.date1)
                return m_lastDate == 0 ? 0 : -1;
            return static_cast<int>(std::min<long long>(100, (m_lastDate - m_choice.date1) * 100 / days));
        }

    private:
        abc::Context *m_db = nullptr;
        rt::Date m_lastDate = 0;
        JournalChoice m_choice;
        QString m_module;
        bool m_inDocument = false;
    };

    Lines m_lines;
    QString m_lastDocNo;
    std::int32_t m_lastTranNo = 0;
    rt::Decimal m_invAmt;
    QString m_desc1;
    QString m_dept;
};

// Prints one line per document, straight from the document table through m_rows. The flag second
// picks the columns, the procedure name and the way takeRecord works out the amounts.
class SalesJournalSummaryReport : public JournalReport
{
public:
    SalesJournalSummaryReport(const JournalChoice &choice, bool second)
        : JournalReport(second ? QStringLiteral("R_SalesJournalSummary2") : QStringLiteral("R_SalesJournalSummary"),
            choice)
        , m_second(second)
    {
        report::Band &head = m_layout.pageHeader(1100);
        listPageHeader(head, kWidth);
        head.field(QStringLiteral("STR1"), 0, 560, 4000, 200);
        head.box(0, 820, kWidth, 250);
        // Describes a column once for heading, detail field and grand total. A null total means
        // that the column is not summed, and amount sets right alignment.
        struct Column {
            const char *heading, *field, *picture, *total;
            int x, width;
            bool amount;
        };
        std::vector<Column> columns = {
            { "Date", "DOC_DATE", "", nullptr, 0, 830, false },
            { "Document No", "DOC_NO", "", nullptr, 850, 880, false },
            { "Account", "ACC_CODE", "", nullptr, 1750, 880, false },
            { "", "COMPANYNAME", "@s40", nullptr, 2650, 2330, false },
            { "Sales Person", "SALESMAN", "", nullptr, 5000, 1080, false },
        };
        if (second)
            columns.insert(columns.end(),
                { { "Sub-total", "INV_AMT", "@n13.2", "@n14.2", 6100, 880, true },
                    { "Discount", "DISCOUNT", "@n-_11.2", "@n-_11.2", 7000, 880, true },
                    { "Shipping", "FREIGHT", "@n-12.2", "@n-12.2", 7900, 880, true },
                    { "Tax", "TAX", "@n-_10.2", "@n_10.2", 8800, 780, true },
                    { "Total", "INV_TOT", "@n-14.2", "@n-14.2", 9600, 880, true } });
        else
            columns.insert(columns.end(),
                { { "Amount", "INV_AMT", "@n13.2", "@n14.2", 6100, 930, true },
                    { "Tax", "TAX", "@n_9.2", "@n_10.2", 7050, 930, true },
                    { "Total", "INV_TOT", "@n-14.2", "@n-14.2", 8000, 930, true },
                    { "Terms", "TERMS", "@n3", nullptr, 8950, 380, false },
                    { "P/O No", "PO_NO", "", nullptr, 9350, 580, false },
                    { "D/O No", "DO_NO", "", nullptr, 9950, 530, false } });
        report::Band &detail = m_layout.detail(kDetail, 200);
        report::Band &end = m_layout.reportFooter(400);
        // The rule covers the money columns only. They run from 6100 to the page edge in the
        // second layout, and to 8950, where Terms starts, in the first.
        end.line(6100, 20, (second ? kWidth : 8950) - 6100, 0);
        end.text(1750, 80, 4250, 200, QStringLiteral("Grand total:")).right().bold();
        for (const Column &c : columns) {
            const QString field = QString::fromLatin1(c.field);
            report::Control &h = head.text(c.x + 20, 840, c.width, 200, QString::fromLatin1(c.heading)).bold();
            report::Control &d = detail.field(field, c.x + 20, 0, c.width, 200, QString::fromLatin1(c.picture));
            // The detail field carries its own name so that setHeader can find DOC_DATE. The
            // totals get the prefix TOTAL_, which keeps the two apart.
            d.withName(field);
            if (c.amount) {
                h.right();
                d.right();
            }
            if (c.total)
                end.total(field, report::TotalKind::Sum, c.x + 20, 80, c.width, 200, QString::fromLatin1(c.total))
                    .withName(QStringLiteral("TOTAL_") + field)
                    .right();
        }
        for (report::Band &band : m_layout.bands())
            for (report::Control &control : band.controls())
                control.font.size = 8;
    }

    // Chooses the key, the starting position and the stop condition for m_rows. The start values
    // must be written into the record after clearBuffer, since clearing would wipe them. The
    // conditions look at the record through a reference into the context, so they hold only while
    // m_db lives.
    report::Error prepare(report::RunContext &run) override
    {
        if (report::Error e = openTables())
            return e;
        m_run = &run;
        abc::FileManager &docs = Access_LETRANS(db());
        LETRANS_Record &let = LETRANS_RECORD(db());
        std::int64_t count = -1;
        (void)docs.records(count); // the count only sizes the progress
        docs.clearBuffer();
        // By number, the key groups documents by module and then by number. Reading starts at
        // docNo1 within the module and stops at the first record of another module or beyond
        // docNo2.
        if (m_choice.order == 2) {
            let.SRC_MODULE = m_module;
            let.DOC_NO = m_choice.docNo1;
            const QString module = m_module;
            const QString last = m_choice.docNo2;
            m_rows.reset(&docs, docs.info().keyIndex("SRC_MODULE_KEY"), 2, [&let, module, last] {
                return rt::equalsFixed(let.SRC_MODULE.str().toUpper(), module)
                    && rt::compareFixed(let.DOC_NO.str().toUpper(), last.toUpper()) <= 0;
            }, count);
        } else {
            // By date, documents of all kinds come mixed, and the condition only limits the dates.
            // validateRecord then keeps those of the chosen kind.
            let.DOC_DATE = m_choice.date1;
            const rt::Date last = m_choice.date2;
            m_rows.reset(&docs, docs.info().keyIndex("DATE_KEY"), 1, [&let, last] { return let.DOC_DATE <= last; }, count);
        }
        return {};
    }

    // Needed for the date order, where other modules lie between the wanted documents. In number
    // order the stop condition has already made the same test.
    bool validateRecord() override
    {
        return rt::equalsFixed(LETRANS_RECORD(db()).SRC_MODULE.str().toUpper(), m_module);
    }

    void openReport(report::ReportWriter &w) override
    {
        setHeader(w, journalSummaryTitle(m_choice.type));
        // The number form takes 13 + 10 + 4 + 10 = 37 characters, which fits the 40 that the line
        // is cut to.
        QString str1 = m_choice.order == 2
            ? QStringLiteral("Document No: ") + rt::padToWidth(m_choice.docNo1, 10) + QStringLiteral(" to ")
                + rt::padToWidth(m_choice.docNo2, 10)
            : QStringLiteral("Date: ") + formatDate(m_choice.date1) + QStringLiteral(" to ") + formatDate(m_choice.date2);
        w.set(QStringLiteral("STR1"), rt::cutToWidth(str1, 40));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const LETRANS_Record &let = LETRANS_RECORD(db());
        if (m_choice.order == 2 && m_run)
            m_run->progress().setText(QStringLiteral("Processing ") + let.DOC_NO.str());
        // Read from the lines for the print only; the document keeps what it stores.
        rt::Decimal total(0), tax(0);
        rt::Decimal freight = let.FREIGHT.value();
        rt::Decimal discount = let.DISCOUNT.value();
        abc::FileManager &lines = Access_LETXSUB(db());
        LETXSUB_Record &les = LETXSUB_RECORD(db());
        lines.clearBuffer();
        les.TRAN_NO = let.TRAN_NO;
        les.ITEMNO = 1;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
        while (lines.next().ok() && les.TRAN_NO == let.TRAN_NO && les.ITEMNO <= 10) {
            const rt::Decimal amount = les.AMOUNT.value();
            if (les.ITEMNO == 1)
                total = amount.rounded(2);
            else if (les.ITEMNO <= 5)
                tax = tax + amount;
            else if (les.ITEMNO == 6 && m_second)
                freight = amount;
            else if (les.ITEMNO == 10 && m_second)
                discount = amount;
        }
        // Rounded once, after adding. Two lines of 1.004 make 2.008 and print as 2.01; rounded one
        // by one they would give 2.00.
        tax = tax.rounded(2);
        // The first layout takes only the tax off: a total of 106.00 with 6.00 tax shows an amount
        // of 100.00.
        rt::Decimal amount = total - tax;
        if (m_second) {
            const rt::Decimal misc = let.MISC_CHARGE1.value();
            // Works back from the total to the sub-total. For an invoice with total 106, discount
            // 10, tax 6, freight 10 and no misc charge this is 106 + 10 - 6 - 10 = 100. For module
            // ACN each of the four adjustments is applied with the opposite sign.
            amount = rt::equalsFixed(m_module, QStringLiteral("ACN")) ? total - discount + tax + freight + misc
                                                                       : total + discount - tax - freight - misc;
        }
        setDocument(w);
        w.set(QStringLiteral("INV_TOT"), total);
        w.set(QStringLiteral("INV_AMT"), amount);
        w.set(QStringLiteral("TAX"), tax);
        w.set(QStringLiteral("FREIGHT"), freight.rounded(2));
        w.set(QStringLiteral("DISCOUNT"), discount.rounded(2));
        w.print(kDetail);
    }

    // The run context is only borrowed, so the pointer is cleared before the base class drops the
    // database context.
    void kill() override
    {
        m_run = nullptr;
        JournalReport::kill();
    }

private:
    bool m_second;
    report::RunContext *m_run = nullptr;
};

} // namespace

// The result is compared with SRC_MODULE in upper case, so the modules in kKinds must be written
// in capitals.
QString journalSourceModule(const QString &type)
{
    return QString::fromLatin1(kindOf(type).module);
}

QString journalDetailTitle(const QString &type)
{
    return QString::fromLatin1(kindOf(type).detailTitle);
}

QString journalSummaryTitle(const QString &type)
{
    return QString::fromLatin1(kindOf(type).summaryTitle);
}

// The pair is copied while the lock is still held, so the caller owns its values and needs no
// lock.
std::pair<QString, QString> lastIdRange()
{
    QMutexLocker lock(&memoryMutex());
    return idMemory();
}

// Both ends are replaced under one lock, so a reader cannot get the start of one range with the
// end of another.
void setLastIdRange(const QString &first, const QString &last)
{
    QMutexLocker lock(&memoryMutex());
    idMemory() = { first, last };
}

// The detail prompt: without the summary rows the order and the document numbers in the choice
// stay at their defaults.
std::optional<JournalChoice> GetDate(ui::WindowContext &context, const QString &mode, const QString &title)
{
    return runJournalPrompt(context, QStringLiteral("GetDate"), mode, title, false);
}

std::optional<JournalChoice> GetDate2(ui::WindowContext &context, const QString &mode, const QString &title)
{
    return runJournalPrompt(context, QStringLiteral("GetDate2"), mode, title, true);
}

// The right-hand block is placed from the page edge: at a width of 10500 its labels start at 8000
// and its values at 8600. The title ends at 500, and both journals put their own line at 560. The
// names COMNAME, RPT_DATE, RPT_TIME and RPT_TITLE are those that setHeader fills.
void listPageHeader(report::Band &head, int width)
{
    head.field(QStringLiteral("COMNAME"), 0, 0, width - 2600, 220).bold();
    head.text(width - 2500, 0, 600, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), width - 1900, 0, 1900, 200).withName(QStringLiteral("RPT_DATE"));
    head.text(width - 2500, 200, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), width - 1900, 200, 1900, 200, QStringLiteral("@t4"));
    head.text(width - 2500, 400, 600, 200, QStringLiteral("Page:"));
    head.pageNumber(width - 1900, 400, 800, 200);
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, width - 2600, 240).bold();
}

std::unique_ptr<report::ReportProcedure> makeSalesJournal(const JournalChoice &choice)
{
    return std::make_unique<SalesJournalReport>(choice);
}

std::unique_ptr<report::ReportProcedure> makeSalesJournalSummary(const JournalChoice &choice, bool second)
{
    return std::make_unique<SalesJournalSummaryReport>(choice, second);
}

// Code 400 gives the detail journal. Any other code gives the summary, and 460 picks its second
// layout, so the caller must pass only codes that belong here.
ReportCommand salesJournalCommand(std::int16_t code)
{
    ReportCommand command;
    if (code == 400) {
        command.make = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
            const std::optional<JournalChoice> choice
                = GetDate(context, QStringLiteral("0"), QStringLiteral("Customer Sales - Invoice/DR Note/CR Note/Cash Sales"));
            return choice ? makeSalesJournal(*choice) : nullptr;
        };
        command.previewTitle = QStringLiteral("Sales Journal");
        return command;
    }
    const bool second = code == 460;
    // The flag is captured by value because the command runs after this function has returned.
    // Cancelling the prompt gives a null procedure, and no report is made.
    command.make = [second](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        const std::optional<JournalChoice> choice = GetDate2(context, QStringLiteral("A"), QStringLiteral("Sales Summary"));
        return choice ? makeSalesJournalSummary(*choice, second) : nullptr;
    };
    command.previewTitle = QStringLiteral("Sales Summary");
    return command;
}
