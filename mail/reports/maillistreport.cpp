/*
 * Asks for a mailing list and prints a report of its contacts, with company, first e-mail address
 * and the date each was added. R_MailingList1() starts a thread where the prompt fills the
 * parameters; only a result of 0 leads on to the report object, which runs in the report frame.
 * prepare() does the reading, date filtering and sorting, so that openReport() and takeRecord()
 * just hand finished values to the layout. Contacts with their own entry on the list come from one
 * joined statement, while those reached through groups are read in slices and looked up for their
 * date. Both ways depend on OIDs matching without regard to case or trailing blanks.
 */
#include "mail/reports/maillistreport.h"

#include "objects/lists/listtools.h"
#include "objects/contacts/email.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/system.h"
#include "mail/lists/listprompt.h"
#include "mail/reports/mailmerge.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QGroupBox>
#include <QHash>

#include <algorithm>
#include <functional>
#include <vector>

using namespace kmdata;

namespace
{

// Group members read at a time, a statement a table for all of them.
constexpr qsizetype kSlice = 1000;

// An OID as keys compare it: without trailing blanks, in any case.
QString foldedKey(const QString &oid)
{
    // "AB1  " and "ab1" both give "ab1". The hashes here are keyed by this form, so an OID has to
    // be folded both when it is inserted and when it is looked up, or the same contact would be
    // missed.
    return rt::clip(oid).toCaseFolded();
}

// What the report prints of a contact: its name, the name of its company and its first e-mail
// address; and the date it was added to the list.
struct ContactLine {
    QString oid;
    QString name;
    QString company;
    QString email;
    // Filled from the list entry by readListContacts(); readContactLines() leaves it 0, and
    // prepare() then takes the date from mailmerge::dateAdded().
    rt::Date date = 0;
};

// The list's own contact entries with their lines, in the order of the contacts' OIDs (as the
// list's walk gives them: without trailing blanks, in any case), each contact once. Their
// contacts, companies and first e-mail addresses come from one joined statement, as the contact's
// load finds them (the address of type "EMAIL1" the contact module keeps). A list with groups
// reaches their members too: then `contacts` are those the list's walk through the groups gives,
// and the lines of members without an entry of their own are left to readContactLines().
struct ListContacts {
    std::vector<ContactLine> own;
    bool groups = false;
    // Filled only when `groups` is true; without groups the report walks `own` instead.
    QStringList contacts;
};
store::Error readListContacts(abc::Context &db, const QString &listOid, const std::function<bool()> &cancelled,
    ListContacts &out)
{
    using store::JoinedRead;
    abc::FileManager &entries = Access_KM_MAILDTL(db);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    abc::FileManager &companies = Access_KM_COMPANY(db);
    abc::FileManager &mails = Access_HV_MADDR(db);
    // Any table that fails to open ends the read here, as the joined statement needs all four.
    for (abc::FileManager *fm : { &entries, &contacts, &companies, &mails })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm))
            return e;
    const auto column = [](int source, abc::FileManager &fm, const char *field) {
        return JoinedRead::column(source, fm.columnOf(field));
    };
    JoinedRead read;
    // The sources are known by their index from here on: 0 the list's entries, 1 contacts, 2
    // companies, 3 addresses. The numbers given to column() must stay in step with this order.
    read.sources.resize(4);
    read.sources[0].table = entries.table();
    read.sources[1].table = contacts.table();
    read.sources[1].on = { { column(0, entries, "SOID"), contacts.columnOf("OID"), true } };
    read.sources[2].table = companies.table();
    read.sources[2].on = { { column(1, contacts, "COM_OID"), companies.columnOf("OID"), true } };
    // A contact without a company still gets its row, with a blank company name. The contact
    // source is not outer, so an entry whose contact no longer exists gives no line.
    read.sources[2].outer = true;
    read.sources[3].table = mails.table();
    read.sources[3].on = { { column(1, contacts, "OID"), mails.columnOf("SOID"), true } };
    // These two conditions belong to the join of the address and not to the tests on the whole
    // row, so a contact that has no such address stays in the report with a blank e-mail.
    read.sources[3].fixed = { { mails.columnOf("TYPE1"), store::Value(CEMAILADDRESS::slotType(1)) },
        { mails.columnOf("SRC_MODULE"), store::Value(QStringLiteral("MCR")) } };
    read.sources[3].outer = true;
    // Entries of type "C" name a contact directly and those of type "G" name a group; this read
    // takes only the first kind.
    read.tests = { { { column(0, entries, "MOID"), store::Condition::Cmp::Eq, rt::clip(listOid), true } },
        { { column(0, entries, "TYPE1"), store::Condition::Cmp::Eq, QStringLiteral("C"), false } } };
    // The loop below picks the values by position, r[0] to r[4], so a change of order here must be
    // made there too.
    read.columns = { column(1, contacts, "OID"), column(1, contacts, "NAME1"), column(2, companies, "COMPANY_NAME"),
        column(3, mails, "E_ADDRESS"), column(0, entries, "DATE_UPDATED") };
    // In the list's key order, which is mostly the OIDs' order already.
    read.order = { { column(0, entries, "SOID"), false, true } };
    read.inOrder = true;
    std::vector<store::Row> rows;
    // One statement: a page of it after another would look for where the last one ended.
    if (store::Error e = store::joinedRead(read, rows))
        return e;
    out.own.reserve(rows.size());
    for (const store::Row &r : rows)
        out.own.push_back({ rt::clip(store::asText(r[0])), store::asText(r[1]), store::asText(r[2]),
            store::asText(r[3]), rt::Date(store::asInt(r[4])) });
    const auto before = [](const ContactLine &a, const ContactLine &b) {
        return a.oid.compare(b.oid, Qt::CaseInsensitive) < 0;
    };
    // The statement's order can differ from a case-insensitive comparison of clipped OIDs, so the
    // order is checked and the sort is paid for only when needed. The sort must come before
    // std::unique below, which drops only neighbours that are equal.
    if (!std::is_sorted(out.own.begin(), out.own.end(), before))
        std::stable_sort(out.own.begin(), out.own.end(), before);
    // A contact entered twice, or joined to more than one address, comes as several rows; the
    // first of them in the sorted order is kept, with its date and address.
    out.own.erase(std::unique(out.own.begin(), out.own.end(),
                      [](const ContactLine &a, const ContactLine &b) {
                          return a.oid.compare(b.oid, Qt::CaseInsensitive) == 0;
                      }),
        out.own.end());
    // Cancelling is not an error: `out` is returned half filled, and the caller has to ask for
    // cancellation itself before using it.
    if (cancelled())
        return {};
    // Whether the list has a group.
    JoinedRead groups;
    groups.sources.resize(1);
    groups.sources[0].table = entries.table();
    // The test on the list's OID is reused from the first read, which works because the entries
    // table is source 0 in both.
    groups.tests = { read.tests[0], { { column(0, entries, "TYPE1"), store::Condition::Cmp::Eq, QStringLiteral("G"), false } } };
    // Only whether there is a group matters, so counting can stop at the first one.
    groups.limit = 1;
    std::int64_t grouped = 0;
    if (store::Error e = store::joinedCount(groups, grouped))
        return e;
    out.groups = grouped > 0;
    if (out.groups)
        out.contacts = listtools::listRecipients(db, listOid, cancelled);
    return {};
}

// The lines of contacts the list reaches only through a group, read by one statement a table as
// a contact's load reads them one by one; added to `out`.
store::Error readContactLines(abc::Context &db, const QStringList &oids, QHash<QString, ContactLine> &out)
{
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(contacts))
        return e;
    // The company and the addresses are left blank when their tables cannot be opened.
    (void)GV_CHKOPEN.OPENFILE(Access_KM_COMPANY(db));
    (void)GV_CHKOPEN.OPENFILE(Access_HV_MADDR(db));
    // `values` is indexed by the table's column number, not by the position in the list of
    // requested columns; only columns named in the matchingIn() call may be asked for.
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
        // The first row for a key wins; a repeated one changes neither the line nor its company.
        if (out.contains(key))
            continue;
        out.insert(key, { text(r, oid), text(r, name), QString(), QString(), 0 });
        const QString company = text(r, comOid);
        // A contact with a blank company OID is left out of the company read and keeps an empty
        // company name.
        if (!rt::clip(company).isEmpty()) {
            // The company's name is not known yet, so the contact's key is remembered with the
            // company's key and the two are brought together after the company read.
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
        // Contacts that share a company put its OID into `companies` more than once, but its name
        // is held here once and given to each of them.
        QHash<QString, QString> names;
        for (const store::SliceRow &r : found)
            names.insert(foldedKey(text(r, coOid)), text(r, coName));
        // Each key in `companyOf` was put into `out` in the same step, so the lookup by [] adds no
        // new line. A company that was not found gives an empty name.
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
        // The key leads by owner alone, so the addresses of each wanted contact come back whatever
        // their type, and the loop below picks out the right ones.
        if (store::Error e = mails.table()->matchingIn(
                mails.info().keyIndex("PK_SOID"), owner, wanted, -1, {}, { owner, type, module, address }, found))
            return e;
        // The key's other components compare as the key does.
        const QString first = foldedKey(CEMAILADDRESS::slotType(1));
        const QString mcr = foldedKey(QStringLiteral("MCR"));
        for (const store::SliceRow &r : found) {
            if (foldedKey(text(r, type)) != first || foldedKey(text(r, module)) != mcr)
                continue;
            // Looked up with find() and not [], so that an address whose contact was not read does
            // not create an empty line.
            const auto at = out.find(foldedKey(text(r, owner)));
            if (at != out.end())
                at->email = text(r, address);
        }
    }
    return {};
}

// A line of the report as a work row would keep it: its texts cut to the row's widths, its name
// also as the sort key of case-insensitive keys, for the order.
struct ReportLine {
    QString name;
    QString company;
    QString email;
    rt::Date date = 0;
    // Made from the cut and clipped name, so two names that differ only past the column's width
    // sort as equal. Keeping the key in the line saves making it anew at each comparison.
    QByteArray order;
};

// The report itself, driven through its overrides: prepare() collects the lines, openReport() sets
// the heading, takeRecord() prints one line at a time and kill() lets go of the lines and the
// database context.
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
        // The detail fields stand at the same left edges and widths as the headings above: 0,
        // 2250, 4500 and 6950. The last one ends at 6950 + 1050 = 8000, the length of the ruled
        // lines, so a column has to be moved in both bands.
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 200);
        detail.field(QStringLiteral("NAME1"), 0, 0, 2200, 200);
        detail.field(QStringLiteral("COMPANY_NAME"), 2250, 0, 2200, 200);
        detail.field(QStringLiteral("E_ADDRESS1"), 4500, 0, 2400, 200);
        // Named so that openReport() can find the control and give it the date picture.
        detail.field(QStringLiteral("DATE_ENTERED"), 6950, 0, 1050, 200).withName(QStringLiteral("DATE_ENTERED"));
        report::Band &footer = m_layout.reportFooter(400);
        footer.line(0, 50, 8000, 0);
        footer.text(0, 150, 2000, 200, QStringLiteral("Total No of Records:")).bold();
        footer.field(QStringLiteral("RECORDS"), 2000, 150, 1000, 200, QStringLiteral("@n9"));
        // Has to follow the building of the bands, since it reaches only the controls they already
        // hold.
        for (report::Band *band : { &head, &detail, &footer })
            for (report::Control &c : band->controls())
                c.font.size = 9;
    }

    QString procedureName() const override { return QStringLiteral("R_MailingList1"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        // The clock is read once, so that the date and the time in the heading belong to the same
        // moment even around midnight.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
        m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
        m_db = makeReportContext();
        const auto failed = [](const store::Error &e) { return report::makeError(e.text(), QStringLiteral("R_MailingList1")); };
        ListContacts list;
        if (store::Error e = readListContacts(*m_db, m_params.listOid, [&run] { return run.isCancelled(); }, list))
            return failed(e);
        // A cancelled read comes back without an error, so this test keeps a half-filled list from
        // being turned into lines.
        if (run.isCancelled())
            return {};
        // The lines in the order of the contacts the list reaches; a contact on the list only
        // through a group has its line read with the others of its slice and looks its date up by
        // itself.
        const bool range = m_params.range == 1;
        std::vector<ReportLine> &lines = m_rows.rows();
        // One work record serves for all lines: assigning to its fields cuts the texts to their
        // widths, and the results are copied out before the next line overwrites them.
        WKMTMP1_Record cut;
        const auto take = [&](const ContactLine &line, rt::Date date) {
            cut.NAME1 = line.name;
            cut.COMPANY_NAME = line.company;
            cut.E_ADDRESS1 = line.email;
            const QString name = rt::clip(cut.NAME1.str());
            lines.push_back({ name, rt::clip(cut.COMPANY_NAME.str()), rt::clip(cut.E_ADDRESS1.str()), date,
                store::noCaseSortKey(name) });
        };
        // Both ends count as inside: with dates 100 to 110, lines dated 100 and 110 stay while 99
        // and 111 are dropped. Without a range no date is outside.
        const auto outside = [&](rt::Date d) { return range && (d < m_params.firstDate || d > m_params.lastDate); };
        if (!list.groups) {
            for (const ContactLine &line : list.own)
                if (!outside(line.date))
                    take(line, line.date);
        } else {
            // Holds pointers into list.own, which must not grow, shrink or be reordered while this
            // hash is in use.
            QHash<QString, const ContactLine *> own;
            for (const ContactLine &line : list.own)
                own.insert(foldedKey(line.oid), &line);
            const QStringList &contacts = list.contacts;
            const QString contactsFile = Access_KM_CONTACT(*m_db).fileName();
            QHash<QString, ContactLine> members;
            for (qsizetype from = 0; from < contacts.size(); from += kSlice) {
                if (run.isCancelled())
                    return {};
                const QStringList oids = contacts.mid(from, kSlice);
                // Contacts with an entry of their own were read by the joined statement already;
                // only the rest of the slice needs another read.
                QStringList others;
                for (const QString &contact : oids)
                    if (!own.contains(foldedKey(contact)))
                        others << contact;
                // Holds the lines of the current slice only, so memory does not grow with the size
                // of the groups; take() has copied what is needed from the slice before.
                members.clear();
                if (!others.isEmpty()) {
                    // Lives to the end of this block, so it spans the contact, company and address
                    // reads of the slice but not the date lookups below.
                    store::ReadUnit snapshot(m_db->session(), contactsFile);
                    if (store::Error e = readContactLines(*m_db, others, members))
                        return failed(e);
                }
                // A second walk over the slice in its own order, as the hash has none; the order
                // in which lines are added decides between equal ones in the final sort.
                for (const QString &contact : oids) {
                    const QString key = foldedKey(contact);
                    if (const ContactLine *line = own.value(key)) {
                        if (!outside(line->date))
                            take(*line, line->date);
                        // A contact's own entry settles the matter even when its date is outside
                        // the range: it is then dropped, and its groups are not asked for another
                        // date.
                        continue;
                    }
                    const mailmerge::DateAdded added = mailmerge::dateAdded(
                        *m_db, m_params.listOid, contact, range, m_params.firstDate, m_params.lastDate);
                    // A contact the walk names but whose row was not found is passed over without
                    // an error.
                    const auto member = members.constFind(key);
                    if (!added.outside && member != members.cend())
                        take(*member, added.date);
                }
                // With 2500 contacts the three slices report 40, 80 and 100 percent.
                run.progress().setPercent(int((from + oids.size()) * 100 / std::max<qsizetype>(1, contacts.size())));
            }
        }
        // By name, or by date then name, as the work row's report key orders them: names as
        // case-insensitive keys compare, equal ones in the contacts' order.
        const bool byDate = m_params.order == 1;
        // For Bob on day 5, amy on day 7 and Amy on day 5, the order by date gives Amy, Bob, amy.
        // By name, amy and Amy are equal and stay in the order they were added, followed by Bob.
        // The sort has to be stable for that.
        std::stable_sort(lines.begin(), lines.end(), [byDate](const ReportLine &a, const ReportLine &b) {
            if (byDate && a.date != b.date)
                return a.date < b.date;
            return a.order < b.order;
        });
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // The date picture is asked for when the report opens, not when the layout is built, and
        // set on both date controls before any line is printed.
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
        const ReportLine &line = m_rows.current();
        w.set(QStringLiteral("NAME1"), line.name);
        w.set(QStringLiteral("COMPANY_NAME"), line.company);
        w.set(QStringLiteral("E_ADDRESS1"), line.email);
        w.set(QStringLiteral("DATE_ENTERED"), report::Value::date(line.date));
        // The running count is set with each line, so the footer shows the value left by the last
        // one: after three lines, 3.
        w.set(QStringLiteral("RECORDS"), report::Value(++m_count));
        w.print(QStringLiteral("detail"));
    }

    void kill() override
    {
        // The lines hold copies of their texts, so they do not depend on the context released
        // next.
        m_rows.rows().clear();
        m_db.reset();
    }

private:
    // A copy, so the report does not depend on the caller's parameters staying alive or unchanged.
    MailingListReportParams m_params;
    report::ReportLayout m_layout;
    report::ListSource<ReportLine> m_rows;
    std::unique_ptr<abc::Context> m_db;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
    long long m_count = 0;
};

// The window that asks for the list, dates, title and order. It writes into the caller's
// parameters directly, but only in ok(), once a list has been chosen.
class MailingListPrompt : public mailmerge::ListPromptWindow
{
public:
    MailingListPrompt(ui::WindowContext &context, const QString &title, MailingListReportParams &params)
        : mailmerge::ListPromptWindow(context, QStringLiteral("Get_MailingList1"), title, QString(), params.listOid)
        , m_params(params)
    {
    }
    // Stays 1 unless ok() gets through, so leaving the window in another way tells the caller not
    // to print.
    std::int16_t result = 1;

    rt::Level Init() override
    {
        const rt::Level level = mailmerge::ListPromptWindow::Init();
        // Done after the base class's Init(). If there is no button of that name the cast gives
        // null and the text is left alone. The ampersand makes O the button's shortcut letter.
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
        // Owned by the window as its Qt parent, so it is not deleted here.
        auto *order = new QButtonGroup(window());
        // The last argument is the button's id in the group, which ok() reads back through
        // checkedId(); 0 is by name and the default, 1 by date.
        radio(row, order, QStringLiteral("RPTORDER0"), QStringLiteral("Contact Name"), 0)->setChecked(true);
        radio(row, order, QStringLiteral("RPTORDER1"), QStringLiteral("Date added"), 1);
        m_order = order;
    }

    void ok() override
    {
        const QString list = chosenList(QStringLiteral("Mail list is blank"));
        // Returning here leaves `result` at 1 and the parameters as they were, and does not post
        // the request that completes the window.
        if (list.isEmpty())
            return;
        m_params.listOid = list;
        m_params.listName = listName();
        // The entries are read back with the same picture function the report prints its dates
        // with.
        const QString picture = mailmerge::datePicture();
        m_params.firstDate = rt::DEFORMAT(m_from->text(), picture).toInt();
        m_params.lastDate = rt::DEFORMAT(m_to->text(), picture).toInt();
        // The two dates are stored in any case; the report looks at them only when this is 1.
        m_params.range = datesSelected() ? 1 : 0;
        // Trailing blanks go first, then the title is cut to the 60 given for its entry.
        m_params.title = rt::clip(m_title->text()).left(60);
        // Anything but id 1, including the -1 Qt gives when no button is checked, means the order
        // by name.
        m_params.order = m_order->checkedId() == 1 ? 1 : 0;
        result = 0;
        post(ui::RequestCompleted);
    }

private:
    // A reference to the caller's parameters, which must outlive the window.
    MailingListReportParams &m_params;
    QLineEdit *m_title = nullptr;
    QButtonGroup *m_order = nullptr;
};

} // namespace

// Runs the prompt to its end and returns 0 when `params` is filled and the report may be printed,
// 1 when the user left without a choice.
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
    // The parameters, the prompt and the report all live within this function on the new thread,
    // and nothing is captured from the caller, which may return at once. It returns null on both
    // paths, as no window is left to hand back.
    ui::WindowManager::startThread([](ui::WindowContext &context) -> std::unique_ptr<ui::WindowManager> {
        MailingListReportParams params;
        params.title = QStringLiteral("MAILING LIST");
        if (Get_MailingList1(context, QStringLiteral("Mailing List"), params) != 0)
            return nullptr;
        std::unique_ptr<report::ReportProcedure> procedure = makeMailingListReport(params);
        ReportFrameOptions options;
        options.progressTitle = QStringLiteral("Progress...");
        // The title as the user left it in the prompt, which may no longer be the default set
        // above.
        options.previewTitle = params.title;
        // Given by reference, so the procedure stays owned here and is destroyed when this
        // function returns.
        runReportFrame(*procedure, options);
        return nullptr;
    });
}
