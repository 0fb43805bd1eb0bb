#include "mail/reports/maillistreport.h"

#include "objects/filters/criteria.h"
#include "objects/lists/listtools.h"
#include "objects/contacts/email.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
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
#include "platform/store/table.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

#include <QAbstractButton>
#include <QDateTime>

#include <QHash>

#include <functional>
#include <set>
#include <QGroupBox>

using namespace kmdata;

namespace
{

// Contacts read at a time, a statement a table for all of them.
constexpr qsizetype kSlice = 1000;

// An OID as keys compare it: without trailing blanks, in any case.
QString foldedKey(const QString &oid)
{
    return rt::clip(oid).toCaseFolded();
}

struct KeyLess {
    bool operator()(const QString &a, const QString &b) const
    {
        return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) < 0;
    }
};

// The list's entries, read by one statement: the contacts it reaches, each once in key order, and
// the date each contact entry was added, by its folded OID. A list with groups reaches their
// members too: then the contacts come from the list's walk through the groups.
struct ListContacts {
    QStringList contacts;
    QHash<QString, rt::Date> dates;
};
store::Error readListContacts(abc::Context &db, const QString &listOid, const std::function<bool()> &cancelled,
    ListContacts &out)
{
    abc::FileManager &entries = Access_KM_MAILDTL(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(entries))
        return e;
    const int moid = entries.columnOf("MOID");
    const int soid = entries.columnOf("SOID");
    const int type = entries.columnOf("TYPE1");
    const int date = entries.columnOf("DATE_UPDATED");
    std::vector<store::SliceRow> rows;
    if (store::Error e = entries.table()->matchingIn(entries.info().keyIndex("PK_MOID"), moid,
            { store::Value(rt::clip(listOid)) }, -1, {}, { soid, type, date }, rows))
        return e;
    std::set<QString, KeyLess> contacts;
    bool groups = false;
    for (const store::SliceRow &r : rows) {
        const QString oid = rt::clip(store::asText(r.values[std::size_t(soid)]));
        const QString kind = rt::clip(store::asText(r.values[std::size_t(type)]));
        out.dates.insert(foldedKey(oid), rt::Date(store::asInt(r.values[std::size_t(date)])));
        if (kind == u"C")
            contacts.insert(oid);
        else if (kind == u"G")
            groups = true;
    }
    out.contacts = groups ? listtools::listRecipients(db, listOid, cancelled)
                          : QStringList(contacts.begin(), contacts.end());
    return {};
}

// What the report prints of a slice of contacts, read by one statement a table as a contact's
// load reads them one by one: its name, the name of its company and its first e-mail address.
struct ContactLine {
    QString name;
    QString company;
    QString email;
};
store::Error readContactLines(abc::Context &db, const QStringList &oids, QHash<QString, ContactLine> &out)
{
    out.clear();
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(contacts))
        return e;
    // The company and the addresses are left blank when their tables cannot be opened.
    (void)GV_CHKOPEN.OPENFILE(Access_KM_COMPANY(db));
    (void)GV_CHKOPEN.OPENFILE(Access_HV_MADDR(db));
    const auto text = [](const store::SliceRow &r, int c) { return store::asText(r.values[std::size_t(c)]); };
    const std::vector<store::Value> wanted(oids.begin(), oids.end());
    std::vector<store::SliceRow> found;
    const int oid = contacts.columnOf("OID");
    const int name = contacts.columnOf("NAME1");
    const int comOid = contacts.columnOf("COM_OID");
    if (store::Error e = contacts.table()->matchingIn(
            contacts.info().keyIndex("PK_OID"), oid, wanted, -1, {}, { oid, name, comOid }, found))
        return e;
    QHash<QString, QString> companyOf;
    std::vector<store::Value> companies;
    for (const store::SliceRow &r : found) {
        const QString key = foldedKey(text(r, oid));
        if (out.contains(key))
            continue;
        out.insert(key, { text(r, name), QString(), QString() });
        const QString company = text(r, comOid);
        if (!rt::clip(company).isEmpty()) {
            companyOf.insert(key, foldedKey(company));
            companies.emplace_back(company);
        }
    }
    abc::FileManager &company = Access_KM_COMPANY(db);
    if (!companies.empty() && company.isOpen()) {
        const int coOid = company.columnOf("OID");
        const int coName = company.columnOf("COMPANY_NAME");
        if (store::Error e = company.table()->matchingIn(
                company.info().keyIndex("PK_OID"), coOid, companies, -1, {}, { coOid, coName }, found))
            return e;
        QHash<QString, QString> names;
        for (const store::SliceRow &r : found)
            names.insert(foldedKey(text(r, coOid)), text(r, coName));
        for (auto it = companyOf.cbegin(); it != companyOf.cend(); ++it)
            out[it.key()].company = names.value(it.value());
    }
    // The first address is the one of type "EMAIL1" the contact module keeps.
    abc::FileManager &mails = Access_HV_MADDR(db);
    if (mails.isOpen()) {
        const int owner = mails.columnOf("SOID");
        const int module = mails.columnOf("SRC_MODULE");
        const int address = mails.columnOf("E_ADDRESS");
        const int type = mails.columnOf("TYPE1");
        if (store::Error e = mails.table()->matchingIn(
                mails.info().keyIndex("PK_SOID"), owner, wanted, -1, {}, { owner, type, module, address }, found))
            return e;
        // The key's other components compare as the key does.
        const QString first = foldedKey(CEMAILADDRESS::slotType(1));
        const QString mcr = foldedKey(QStringLiteral("MCR"));
        for (const store::SliceRow &r : found) {
            if (foldedKey(text(r, type)) != first || foldedKey(text(r, module)) != mcr)
                continue;
            const auto at = out.find(foldedKey(text(r, owner)));
            if (at != out.end())
                at->email = text(r, address);
        }
    }
    return {};
}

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
        const auto failed = [](const store::Error &e) { return report::makeError(e.text(), QStringLiteral("R_MailingList1")); };
        ListContacts list;
        if (store::Error e = readListContacts(*m_db, m_params.listOid, [&run] { return run.isCancelled(); }, list))
            return failed(e);
        if (run.isCancelled())
            return {};
        if (store::Error e = m_criteria->RUN.begin())
            return failed(e);
        // The work table holds what the report prints of each contact, a slice of contacts read
        // and written by one statement a table; a contact on the list only through a group looks
        // its date up by itself.
        const abc::TableInfo &rowsInfo = WKMTMP1::info();
        const bool range = m_params.range == 1;
        const QStringList &contacts = list.contacts;
        const QString contactsFile = Access_KM_CONTACT(*m_db).fileName();
        QHash<QString, ContactLine> lines;
        std::vector<store::Row> slice;
        WKMTMP1_Record row;
        long long written = 0;
        for (qsizetype from = 0; from < contacts.size(); from += kSlice) {
            if (run.isCancelled())
                return {};
            const QStringList oids = contacts.mid(from, kSlice);
            {
                store::ReadUnit snapshot(m_db->session(), contactsFile);
                if (store::Error e = readContactLines(*m_db, oids, lines))
                    return failed(e);
            }
            slice.clear();
            QString last;
            for (const QString &contact : oids) {
                mailmerge::DateAdded added;
                if (const auto at = list.dates.constFind(foldedKey(contact)); at != list.dates.cend()) {
                    added.found = true;
                    added.date = *at;
                    added.outside = range && (added.date < m_params.firstDate || added.date > m_params.lastDate);
                } else {
                    added = mailmerge::dateAdded(
                        *m_db, m_params.listOid, contact, range, m_params.firstDate, m_params.lastDate);
                }
                const auto line = lines.constFind(foldedKey(contact));
                if (added.outside || line == lines.cend())
                    continue;
                rowsInfo.clearRecord(&row);
                row.OID = contact;
                row.NAME1 = line->name;
                row.COMPANY_NAME = line->company;
                row.E_ADDRESS1 = line->email;
                row.DATE_ENTERED = added.date;
                slice.emplace_back();
                rowsInfo.toRow(&row, slice.back());
                last = line->name;
            }
            if (!slice.empty()) {
                if (store::Error e = m_criteria->RUN.appendRows(rowsInfo, slice))
                    return failed(e);
                written += static_cast<long long>(slice.size());
                run.progress().setText(QStringLiteral("Process: ") + rt::clip(last));
            }
            run.progress().setPercent(int((from + oids.size()) * 100 / std::max<qsizetype>(1, contacts.size())));
        }
        if (store::Error e = m_criteria->RUN.end())
            return failed(e);
        abc::FileManager &table = Access_WKMTMP1(*m_db);
        if (store::Error e = table.open(); e && e.code != store::FileAlreadyOpen)
            return failed(e);
        const int key = rowsInfo.keyIndex("DYN_IX");
        std::vector<store::KeyPart> parts;
        if (m_params.order == 1)
            parts.push_back({ rowsInfo.fields[rowsInfo.fieldIndex("DATE_ENTERED")].firstColumn, false });
        parts.push_back({ rowsInfo.fields[rowsInfo.fieldIndex("NAME1")].firstColumn, false });
        if (store::Error e = table.buildDynamicKey(key, parts))
            return failed(e);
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
