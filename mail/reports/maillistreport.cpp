#include "mail/reports/maillistreport.h"

#include "objects/filters/criteria.h"
#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/system.h"
#include "mail/lists/listprompt.h"
#include "mail/reports/mailmerge.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/store/session.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

#include <QAbstractButton>
#include <QDateTime>

#include <optional>
#include <QGroupBox>

using namespace kmdata;

namespace
{

// The work table read in the order of its dynamic key.
class WorkTableRows : public report::RowSource
{
public:
    void reset(abc::FileManager *table, int key, long long count)
    {
        m_table = table;
        m_key = key;
        m_count = count;
    }
    report::Error open() override
    {
        if (m_table)
            m_table->set(m_key);
        return {};
    }
    bool next() override { return m_table && m_table->next().ok(); }
    long long rowCount() const override { return m_count; }

private:
    abc::FileManager *m_table = nullptr;
    int m_key = 0;
    long long m_count = 0;
};

class MailingListReport : public report::ReportProcedure
{
public:
    explicit MailingListReport(const MailingListReportParams &params)
        : m_params(params)
    {
        report::Band &head = m_layout.pageHeader(1200);
        head.field(QStringLiteral("COMNAME"), 0, 0, 5000, 220).withName(QStringLiteral("COMNAME")).bold();
        head.text(5600, 0, 600, 200, QStringLiteral("Date:"));
        head.field(QStringLiteral("REPORTDATE"), 6200, 0, 1800, 200).withName(QStringLiteral("REPORTDATE"));
        head.field(QStringLiteral("RPTTITLE"), 0, 260, 5000, 240).withName(QStringLiteral("RPTTITLE")).bold();
        head.text(5600, 250, 600, 200, QStringLiteral("Time:"));
        head.field(QStringLiteral("REPORTTIME"), 6200, 250, 1800, 200, QStringLiteral("@t4"));
        head.text(5600, 500, 600, 200, QStringLiteral("Page "));
        head.pageNumber(6200, 500, 800, 200);
        head.text(0, 850, 2200, 200, QStringLiteral("Name")).bold();
        head.text(2250, 850, 2200, 200, QStringLiteral("Company")).bold();
        head.text(4500, 850, 2400, 200, QStringLiteral("Email")).bold();
        head.text(6950, 850, 1050, 200, QStringLiteral("Date Added")).bold();
        head.line(0, 1100, 8000, 0);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 200);
        detail.field(QStringLiteral("NAME1"), 0, 0, 2200, 200);
        detail.field(QStringLiteral("COMPANY_NAME"), 2250, 0, 2200, 200);
        detail.field(QStringLiteral("E_ADDRESS1"), 4500, 0, 2400, 200);
        detail.field(QStringLiteral("DATE_ENTERED"), 6950, 0, 1050, 200).withName(QStringLiteral("DATE_ENTERED"));
        report::Band &footer = m_layout.reportFooter(400);
        footer.line(0, 50, 8000, 0);
        footer.text(0, 150, 2000, 200, QStringLiteral("Total No of Records:")).bold();
        footer.field(QStringLiteral("RECORDS"), 2000, 150, 1000, 200, QStringLiteral("@n9"));
        for (report::Band *band : { &head, &detail, &footer })
            for (report::Control &c : band->controls())
                c.font.size = 9;
    }

    QString procedureName() const override { return QStringLiteral("R_MailingList1"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
        m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
        m_db = makeReportContext();
        m_criteria = std::make_unique<CCONTACTCRITERIA>(*m_db);
        m_criteria->INIT(GV_CSYSTEM);
        run.onCleanup([this] {
            if (m_criteria)
                m_criteria->RUN.removeTables();
        });
        const QStringList contacts
            = listtools::listRecipients(*m_db, m_params.listOid, [&run] { return run.isCancelled(); });
        if (run.isCancelled())
            return {};
        if (store::Error e = m_criteria->RUN.begin())
            return report::makeError(e.text(), QStringLiteral("R_MailingList1"));
        const abc::TableInfo &rowsInfo = WKMTMP1::info();
        WKMTMP1_Record &row = WKMTMP1_RECORD(*m_db);
        long long written = 0;
        long long seen = 0;
        // Each contact is a dozen reads by key: a snapshot per slice of contacts takes the database's
        // read lock once for the slice instead of once for every read.
        std::optional<store::ReadUnit> snapshot;
        const QString contactsFile = kmdata::Access_KM_CONTACT(*m_db).fileName();
        for (const QString &contact : contacts) {
            if (run.isCancelled())
                return {};
            if (seen % 500 == 0) {
                snapshot.reset();
                snapshot.emplace(m_db->session(), contactsFile);
            }
            run.progress().setPercent(int(++seen * 100 / std::max<qsizetype>(1, contacts.size())));
            const mailmerge::DateAdded added = mailmerge::dateAdded(
                *m_db, m_params.listOid, contact, m_params.range == 1, m_params.firstDate, m_params.lastDate);
            if (added.outside)
                continue;
            m_criteria->LOAD(contact, QStringLiteral("MCR"));
            const KM_CONTACT_Record &loaded = *m_criteria;
            if (!kmcrm::sameKey(loaded.OID.str(), contact))
                continue;
            run.progress().setText(QStringLiteral("Process: ") + rt::clip(loaded.NAME1.str()));
            KM_CONTACT_RECORD(*m_db).DATE_ENTERED = added.date;
            m_criteria->WRITEROW(2);
            row.DATE_ENTERED = added.date;
            if (m_criteria->RUN.append(rowsInfo).ok())
                ++written;
        }
        if (store::Error e = m_criteria->RUN.end())
            return report::makeError(e.text(), QStringLiteral("R_MailingList1"));
        abc::FileManager &table = Access_WKMTMP1(*m_db);
        if (store::Error e = table.open(); e && e.code != store::FileAlreadyOpen)
            return report::makeError(e.text(), QStringLiteral("R_MailingList1"));
        const int key = rowsInfo.keyIndex("DYN_IX");
        std::vector<store::KeyPart> parts;
        if (m_params.order == 1)
            parts.push_back({ rowsInfo.fields[rowsInfo.fieldIndex("DATE_ENTERED")].firstColumn, false });
        parts.push_back({ rowsInfo.fields[rowsInfo.fieldIndex("NAME1")].firstColumn, false });
        if (store::Error e = table.buildDynamicKey(key, parts))
            return report::makeError(e.text(), QStringLiteral("R_MailingList1"));
        m_rows.reset(&table, key, written);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        const QString picture = mailmerge::datePicture();
        m_layout.control(QStringLiteral("REPORTDATE"))->picture = picture;
        m_layout.control(QStringLiteral("DATE_ENTERED"))->picture = picture;
        w.set(QStringLiteral("COMNAME"), rt::clip(reportCompanyName()));
        w.set(QStringLiteral("RPTTITLE"), m_params.title);
        w.set(QStringLiteral("REPORTDATE"), report::Value::date(m_date));
        w.set(QStringLiteral("REPORTTIME"), report::Value::time(m_time));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WKMTMP1_Record &row = WKMTMP1_RECORD(*m_db);
        w.set(QStringLiteral("NAME1"), rt::clip(row.NAME1.str()));
        w.set(QStringLiteral("COMPANY_NAME"), rt::clip(row.COMPANY_NAME.str()));
        w.set(QStringLiteral("E_ADDRESS1"), rt::clip(row.E_ADDRESS1.str()));
        w.set(QStringLiteral("DATE_ENTERED"), report::Value::date(row.DATE_ENTERED));
        w.set(QStringLiteral("RECORDS"), report::Value(++m_count));
        w.print(QStringLiteral("detail"));
    }

    void kill() override
    {
        if (m_criteria)
            m_criteria->RUN.removeTables();
        m_criteria.reset();
        m_db.reset();
    }

private:
    MailingListReportParams m_params;
    report::ReportLayout m_layout;
    WorkTableRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
    long long m_count = 0;
};

class MailingListPrompt : public mailmerge::ListPromptWindow
{
public:
    MailingListPrompt(ui::WindowContext &context, const QString &title, MailingListReportParams &params)
        : mailmerge::ListPromptWindow(context, QStringLiteral("Get_MailingList1"), title, QString(), params.listOid)
        , m_params(params)
    {
    }
    std::int16_t result = 1;

    rt::Level Init() override
    {
        const rt::Level level = mailmerge::ListPromptWindow::Init();
        if (auto *ok = qobject_cast<QAbstractButton *>(control(QStringLiteral("OK"))))
            ok->setText(QStringLiteral("&OK"));
        return level;
    }

protected:
    void build() override
    {
        addDateAddedRange(QStringLiteral("Date Contact Added to List"));
        QHBoxLayout *row = addRow(QStringLiteral("Report Title:"));
        m_title = addEntry(row, QStringLiteral("RPTTITLE"), 60);
        m_title->setText(m_params.title);
        row = addRow(QStringLiteral("Order Report By:"));
        auto *order = new QButtonGroup(window());
        radio(row, order, QStringLiteral("RPTORDER0"), QStringLiteral("Contact Name"), 0)->setChecked(true);
        radio(row, order, QStringLiteral("RPTORDER1"), QStringLiteral("Date added"), 1);
        m_order = order;
    }

    void ok() override
    {
        const QString list = chosenList(QStringLiteral("Mail list is blank"));
        if (list.isEmpty())
            return;
        m_params.listOid = list;
        m_params.listName = listName();
        const QString picture = mailmerge::datePicture();
        m_params.firstDate = rt::DEFORMAT(m_from->text(), picture).toInt();
        m_params.lastDate = rt::DEFORMAT(m_to->text(), picture).toInt();
        m_params.range = datesSelected() ? 1 : 0;
        m_params.title = rt::clip(m_title->text()).left(60);
        m_params.order = m_order->checkedId() == 1 ? 1 : 0;
        result = 0;
        post(ui::RequestCompleted);
    }

private:
    MailingListReportParams &m_params;
    QLineEdit *m_title = nullptr;
    QButtonGroup *m_order = nullptr;
};

} // namespace

std::int16_t Get_MailingList1(ui::WindowContext &context, const QString &windowTitle, MailingListReportParams &params)
{
    MailingListPrompt prompt(context, windowTitle, params);
    prompt.run();
    return prompt.result;
}

std::unique_ptr<report::ReportProcedure> makeMailingListReport(const MailingListReportParams &params)
{
    return std::make_unique<MailingListReport>(params);
}

void R_MailingList1()
{
    ui::WindowManager::startThread([](ui::WindowContext &context) -> std::unique_ptr<ui::WindowManager> {
        MailingListReportParams params;
        params.title = QStringLiteral("MAILING LIST");
        if (Get_MailingList1(context, QStringLiteral("Mailing List"), params) != 0)
            return nullptr;
        std::unique_ptr<report::ReportProcedure> procedure = makeMailingListReport(params);
        ReportFrameOptions options;
        options.progressTitle = QStringLiteral("Progress...");
        options.previewTitle = params.title;
        runReportFrame(*procedure, options);
        return nullptr;
    });
}
