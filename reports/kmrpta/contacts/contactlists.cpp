// The contact lists: notes (19), by company (70), by country and state (71), phone list 3 (72), last
// activity (73) and by lead source (74).

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactlistparts.h"
#include "reports/kmrpta/contacts/contactreports.h"


using namespace kmdata;

namespace kmrpta
{

namespace
{

// The two ticked phones of the current contact row (ticked blank phones keep their column).
PrintedPhones tickedPhones(abc::FileManager &rows, const kmcrm::ReportSettings &settings)
{
    // Ten slots because choosePhones takes arrays as long as R_PHONE, though eight are filled
    // here. Slots nine and ten stay empty, so a tick on one of them would use up a printed place
    // and show blank.
    std::array<QString, 10> numbers;
    std::array<QString, 10> extensions;
    for (std::size_t n = 0; n < 8; ++n) {
        numbers[n] = textColumn(rows, QStringLiteral("PHONE%1").arg(n + 1));
        extensions[n] = textColumn(rows, QStringLiteral("PHONE_EXT%1").arg(n + 1));
    }
    return choosePhones(settings.R_PHONE, numbers, extensions);
}

// Headings across a box at `top` of the page header, with their detail fields on one line.
struct Column {
    // Positions and widths are in thousandths of an inch: 7500 is the 7.5-inch body. An empty
    // `field` places no detail field and an empty `name` leaves the heading unnamed. The strings
    // are tested by their first character, so none may be null.
    int x, w;
    const char *field, *heading, *name;
};
// Text is inset 30 from the column's left edge and narrowed by the same 30, so its right edge
// stays on the column's. A column at 3000 that is 4500 wide gives text from 3030, 4470 wide,
// ending at 7500.
void columns(report::Band &head, report::Band &detail, int top, int width, const std::vector<Column> &cols)
{
    head.box(0, top - 20, width, kLine + 40);
    for (const Column &c : cols) {
        report::Control &h = head.text(c.x + 30, top, c.w - 30, kLine, QString::fromLatin1(c.heading)).bold();
        // The name is what lets phoneTitles find this heading again and replace its text when the
        // report opens.
        if (*c.name)
            h.withName(QString::fromLatin1(c.name));
        if (*c.field)
            detail.field(QString::fromLatin1(c.field), c.x + 30, 0, c.w - 30, kLine);
    }
}

// The phone headings take the titles typed in the prompt.
void phoneTitles(report::ReportLayout &layout, const kmcrm::ReportSettings &s, int count)
{
    // Titles are counted from 1 in the control names and from 0 in R_COLTITLE, so COLTITLE2 takes
    // R_COLTITLE[1]. A layout without the named heading is passed over.
    for (int n = 1; n <= count; ++n)
        if (report::Control *c = layout.control(QStringLiteral("COLTITLE%1").arg(n)))
            c->text = rt::clip(s.R_COLTITLE[std::size_t(n - 1)].str());
}

// R_ContactNotes: name and company beside the contact's notes.
class NotesList : public SelectionReport
{
public:
    // Asks contactShape for user-field rows, since the notes come from there, and for the order
    // chosen in the prompt.
    explicit NotesList(std::unique_ptr<SelectionTables> tables)
        : SelectionReport(contactShape("R_ContactNotes", true, kIndexUnbuilt, true), std::move(tables),
            flowingPage(report::Orientation::Portrait, 500))
    {
        report::Band &head = standardHeader(560 + kLine + 60, 7500);
        // Two lines high because the name stands on the first line and the company on the second;
        // `columns` places fields on the first line alone, so the company is added by hand.
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 2 * kLine + 60);
        columns(head, detail, 560, 7500,
            { { 0, 3000, "NAME1", "Contact Name & Company Name", "" }, { 3000, 4500, "", "Notes", "" } });
        detail.field(QStringLiteral("COMPANY_NAME"), 30, kLine, 2970, kLine);
        // Starts at 3030 and is 4470 wide, just where `columns` would have put it. It is placed
        // separately because it has to wrap, and the Notes column above therefore has an empty
        // field name.
        detail.field(QStringLiteral("NOTES"), 3030, 0, 4470, kLine).wrapping();
        recordCountFooter(7500);
        // Comes last because it walks the controls that exist at this moment; one added afterwards
        // would keep the default size.
        smallFont(m_layout);
    }

    // Values go to the writer by name before the band is printed. Each name set here has to match
    // a field name given in the constructor.
    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        setTexts(w, rowTable(), { QStringLiteral("NAME1"), QStringLiteral("COMPANY_NAME") });
        // The selection writes one user-field row a contact; one without prints blank notes.
        QString notes;
        // `notes` starts empty for every contact, so nothing carries over from the row before.
        // Should a contact have several user rows, the last one visited gives the text.
        forEachUserRow(WKMTMP1_RECORD(db()).OID.str(), [&] { notes = rt::clip(WKMTMP2_RECORD(db()).NOTES.str()); });
        w.set(QStringLiteral("NOTES"), notes);
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        w.print(QStringLiteral("detail"));
    }
};

// R_ContactListByState (landscape), R_ContactPhoneList3 and R_ContactLeadSource: the ticked phones
// of each contact, under headings on the country and state or the lead source.
class PhoneChoiceList : public SelectionReport
{
public:
    enum class Kind { ByState, PhoneList3, LeadSource };

    // The base class is built before m_kind, so the shape and the page are worked out from the
    // `kind` argument and shapeOf is static.
    PhoneChoiceList(Kind kind, std::unique_ptr<SelectionTables> tables)
        : SelectionReport(shapeOf(kind), std::move(tables),
            kind == Kind::ByState ? flowingPage(report::Orientation::Landscape, 250, 10500)
                                  : flowingPage(report::Orientation::Portrait, 500))
        , m_kind(kind)
    {
        const int width = kind == Kind::ByState ? 10500 : 7500;
        // The top of the column headings. The header height is derived from it, one line plus 60,
        // so moving the headings moves the end of the header too.
        const int top = kind == Kind::ByState ? 780 : 560;
        report::Band &head = standardHeader(top + kLine + 60, width);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), kLine + 20);
        switch (kind) {
        case Kind::ByState: {
            // The six widths add up to the 10500 of the landscape body. A column made wider has to
            // take the space from another, and the `x` values after it must move along.
            columns(head, detail, top, width,
                { { 0, 2500, "NAME1", "Name", "" }, { 2500, 2500, "COMPANY_NAME", "Company", "" },
                    { 5000, 1400, "JOB_TITLE", "Job Title", "" }, { 6400, 1300, "DEPT", "Department", "" },
                    { 7700, 1400, "PHONE1", "Phone1", "COLTITLE1" }, { 9100, 1400, "PHONE2", "Phone2", "COLTITLE2" } });
            // The heading breaks on the printed text, so a blank country and state share one.
            m_layout.group(QStringLiteral("place"),
                [](const report::Values &v) { return v.value(QStringLiteral("COUNTRYSTATE")).text(); });
            // Prints the same COUNTRYSTATE value that the group breaks on, so takeRecord must set
            // it before it prints the detail band.
            report::Band &heading = m_layout.groupHeader(QStringLiteral("place"), kLine + 80);
            heading.text(0, 40, 1400, kLine, QStringLiteral("Country/State:")).bold();
            heading.field(QStringLiteral("COUNTRYSTATE"), 1400, 40, 8000, kLine).bold();
            break;
        }
        case Kind::PhoneList3:
            columns(head, detail, top, width,
                { { 0, 3000, "NAME1", "Name", "" }, { 3000, 2250, "PHONE1", "Phone1", "COLTITLE1" },
                    { 5250, 2250, "PHONE2", "Phone2", "COLTITLE2" } });
            break;
        case Kind::LeadSource: {
            columns(head, detail, top, width,
                { { 0, 2200, "COMPANY_NAME", "Company", "" }, { 2200, 2000, "NAME1", "Name", "" },
                    { 4200, 1300, "JOB_TITLE", "Job Title", "" }, { 5500, 1400, "PHONE1", "Phone", "COLTITLE1" },
                    { 6900, 600, "EXT1", "Ext", "" } });
            // Breaks when SYSTEM10 changes from one row to the next. Each source gets a single
            // block because shapeOf sorts by that column first.
            m_layout.group(QStringLiteral("source"), QStringList { QStringLiteral("SYSTEM10") });
            report::Band &heading = m_layout.groupHeader(QStringLiteral("source"), kLine + 80);
            heading.text(0, 40, 1400, kLine, QStringLiteral("Lead Source:")).bold();
            heading.field(QStringLiteral("SYSTEM10"), 1400, 40, 3000, kLine).bold();
            report::Band &footer = m_layout.groupFooter(QStringLiteral("source"), kLine + 80);
            // The total is the running LEADCNT that takeRecord keeps, not a sum made by the
            // footer.
            footer.text(3000, 20, 2200, kLine, QStringLiteral("Total for lead source:")).bold();
            footer.field(QStringLiteral("LEADCNT"), 5200, 20, 800, kLine, QStringLiteral("@n8")).bold();
            break;
        }
        }
        recordCountFooter(width);
        smallFont(m_layout);
    }

    // Replaces the default phone headings with the titles from the prompt. The lead source layout
    // names COLTITLE1 alone, its extension column keeping a fixed heading, so it asks for one
    // title and the other layouts for two.
    void openReport(report::ReportWriter &w) override
    {
        SelectionReport::openReport(w);
        phoneTitles(m_layout, tables().settings, m_kind == Kind::LeadSource ? 1 : 2);
    }

    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        abc::FileManager &rows = rowTable();
        // The same texts are set for all three kinds; a value with no field in the current layout,
        // such as DEPT in the phone list, is simply not placed.
        setTexts(w, rows,
            { QStringLiteral("NAME1"), QStringLiteral("COMPANY_NAME"), QStringLiteral("JOB_TITLE"), QStringLiteral("DEPT"),
                QStringLiteral("SYSTEM10") });
        if (m_kind == Kind::LeadSource) {
            // The first ticked phone and its extension in columns of their own.
            QString number, extension;
            // Stops at the first tick even when that phone is blank. With phones 2 and 5 ticked
            // and 2 empty, the column prints blank and phone 5 is not tried. With no tick both
            // values stay empty.
            for (std::size_t n = 0; n < 8; ++n)
                if (tables().settings.R_PHONE[n] == 1) {
                    number = rt::cutToWidth(textColumn(rows, QStringLiteral("PHONE%1").arg(n + 1)), 25);
                    extension = textColumn(rows, QStringLiteral("PHONE_EXT%1").arg(n + 1));
                    break;
                }
            w.set(QStringLiteral("PHONE1"), number);
            w.set(QStringLiteral("EXT1"), extension);
            const QString source = textColumn(rows, QStringLiteral("SYSTEM10"));
            // Restarts the count when the source differs from the row before: sources A, A, B give
            // 1, 2, 1. The comparison is exact, so the same source in another letter case starts a
            // new count.
            if (m_leadCount == 0 || source != m_lastSource)
                m_leadCount = 0;
            m_lastSource = source;
            w.set(QStringLiteral("LEADCNT"), ++m_leadCount);
        } else {
            // Number and extension come back joined in one string here, which is why these layouts
            // have no EXT1 column.
            const PrintedPhones phones = tickedPhones(rows, tables().settings);
            w.set(QStringLiteral("PHONE1"), phones.first);
            w.set(QStringLiteral("PHONE2"), phones.second);
        }
        // The separator is added even when a part is blank: no state gives "Canada , " and neither
        // gives " , ". Rows with the same two texts therefore always make the same group value.
        w.set(QStringLiteral("COUNTRYSTATE"),
            QString(textColumn(rows, QStringLiteral("COUNTRY_NAME")) + QStringLiteral(" , ") + textColumn(rows, QStringLiteral("STATE"))));
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        w.print(QStringLiteral("detail"));
    }

private:
    // PhoneList3 alone follows the prompt's order and keeps the fallback order by name from
    // contactShape. The other two print groups, and an order not led by the group's own columns
    // would split one country or source into several blocks.
    static SelectionReport::Shape shapeOf(Kind kind)
    {
        SelectionReport::Shape s = contactShape(kind == Kind::ByState ? "R_ContactListByState"
                : kind == Kind::PhoneList3                            ? "R_ContactPhoneList3"
                                                                      : "R_ContactLeadSource",
            false, QString(), kind == Kind::PhoneList3);
        // Fixed orders: by country and state, or by lead source and company.
        if (kind == Kind::ByState)
            s.fallbackOrder = QStringLiteral("+wkmtmp1:country_name,+wkmtmp1:state,+wkmtmp1:name1");
        else if (kind == Kind::LeadSource)
            s.fallbackOrder = QStringLiteral("wkmtmp1:system10,wkmtmp1:company_name,wkmtmp1:name1");
        return s;
    }

    Kind m_kind;
    // The lead source of the row before and the count within it, carried from one takeRecord to
    // the next. They mean something only while the rows arrive sorted by source.
    QString m_lastSource;
    int m_leadCount = 0;
};

// R_ContactLastActivity: each contact's latest activity of the contact module.
class LastActivityList : public SelectionReport
{
public:
    // Lays out a two-line heading box and a matching two-line detail. The shape has no user rows,
    // and the prompt's order is not used.
    explicit LastActivityList(std::unique_ptr<SelectionTables> tables)
        : SelectionReport(contactShape("R_ContactLastActivity", false, QString(), false), std::move(tables),
            flowingPage(report::Orientation::Portrait, 500))
    {
        report::Band &head = standardHeader(560 + 2 * kLine + 60, 7500);
        // Drawn by hand because these headings stand on two lines, while `columns` makes a box one
        // line high.
        head.box(0, 540, 7500, 2 * kLine + 40);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 2 * kLine + 60);
        // `y` is a line index, 0 or 1, multiplied by the line height below. Heading and field
        // share a cell, so each value prints in the place its heading has in the box.
        const struct {
            int x, y, w;
            const char *heading, *field;
        } cells[] = { { 0, 0, 2600, "Name", "NAME1" }, { 0, 1, 2600, "Company", "COMPANY_NAME" },
            { 2600, 0, 2600, "Activity date", "ACTIVITY_DATE" }, { 2600, 1, 2600, "Comments", "COMMENTS" },
            { 5200, 0, 1150, "Activity Type", "ACTIVITY_TYPE" }, { 6350, 0, 1150, "Assigned to", "ASSIGN_TO" } };
        for (const auto &c : cells) {
            head.text(c.x + 30, 560 + c.y * kLine, c.w - 30, kLine, QString::fromLatin1(c.heading)).bold();
            report::Control &f = detail.field(QString::fromLatin1(c.field), c.x + 30, c.y * kLine, c.w - 30, kLine);
            // Comments are free text and may need several lines. They stand on the lower line of
            // the detail, with no other field beneath them.
            if (QLatin1String(c.field) == QLatin1String("COMMENTS"))
                f.wrapping();
        }
        recordCountFooter(7500);
        smallFont(m_layout);
    }

    // Opens the activity table and builds the read once for the whole report; takeRecord then
    // changes nothing in it but the contact to look for.
    report::Error prepareMore(abc::Context &db) override
    {
        abc::FileManager &acts = Access_KM_ACT(db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(acts); !e.ok())
            return report::makeError(e.text(), procedureName());
        // The contact's latest activity of the module by one read of its activities from the latest
        // (date, time, then the latest added), the fields printed read into the record.
        using store::JoinedRead;
        // Starts from an empty read, so nothing set by an earlier run of this method remains in
        // it.
        m_latest = JoinedRead();
        m_latest.sources.resize(1);
        m_latest.sources[0].table = acts.table();
        // The contact test has to stay first with its value left empty, because takeRecord writes
        // the contact's OID into tests[0][0]. The module test is fixed at "MCR" for the whole
        // report.
        m_latest.tests = { { { acts.columnOf("CONTACT_PERSON"), store::Condition::Cmp::Eq, QString(), false } },
            { { acts.columnOf("SRC_MODULE"), store::Condition::Cmp::Eq, QStringLiteral("MCR"), false } } };
        // The row id settles ties: of two activities with the same date and time, the one added
        // later comes first, and the limit of 1 keeps that one.
        m_latest.order = { { acts.columnOf("ACTIVITY_DATE"), true, false }, { acts.columnOf("ACTIVITY_TIME"), true, false },
            { JoinedRead::rowId(0), true, false } };
        m_latest.limit = 1;
        m_latestColumns.clear();
        // The order of this list fixes the order of the values in each row read, and takeRecord
        // pairs the two by position. SALES_PERSON is what prints under "Assigned to".
        for (const char *field : { "ACTIVITY_DATE", "COMMENTS", "ACTIVITY_TYPE", "SALES_PERSON" })
            m_latestColumns.push_back(acts.columnOf(field));
        m_latest.columns = m_latestColumns;
        return {};
    }

    // Prints one detail for each contact whether or not it has an activity; the four activity
    // values are local and start blank.
    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        setTexts(w, rowTable(), { QStringLiteral("NAME1"), QStringLiteral("COMPANY_NAME") });
        const QString oid = WKMTMP1_RECORD(db()).OID.str();
        QString date, comments, type, assignee;
        abc::FileManager &acts = Access_KM_ACT(db());
        KM_ACT_Record &a = KM_ACT_RECORD(db());
        // Empties the activity record so that nothing of the previous contact's activity is left
        // when this one's columns are put in.
        acts.clearBuffer();
        m_latest.tests[0][0].value = rt::clip(oid);
        std::vector<store::Row> latest;
        // A failed read is treated like a contact without activities: the line still prints with
        // its name and company, and the activity cells stay blank.
        if (store::joinedRead(m_latest, latest).ok() && !latest.empty()) {
            // Goes through setColumn so the values can be used below as typed fields of the
            // record, the date as a number.
            for (std::size_t i = 0; i < m_latestColumns.size(); ++i)
                acts.setColumn(m_latestColumns[i], latest.front()[i]);
            // A zero date means there is none and prints blank instead of being formatted.
            if (a.ACTIVITY_DATE != 0)
                date = rt::FORMAT(QString::number(a.ACTIVITY_DATE), QStringLiteral("@d6")).trimmed();
            comments = rt::clip(a.COMMENTS.str().left(1024));
            type = rt::clip(a.ACTIVITY_TYPE.str());
            assignee = rt::clip(a.SALES_PERSON.str());
        }
        w.set(QStringLiteral("ACTIVITY_DATE"), date);
        w.set(QStringLiteral("COMMENTS"), comments);
        w.set(QStringLiteral("ACTIVITY_TYPE"), type);
        w.set(QStringLiteral("ASSIGN_TO"), assignee);
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        w.print(QStringLiteral("detail"));
    }

private:
    // Made by prepareMore and reused for each contact, along with the columns it reads. takeRecord
    // depends on both being filled first.
    store::JoinedRead m_latest;
    std::vector<int> m_latestColumns;
};

// R_ContactListByCompany: a block for each company, then its contacts with their two phones.
class ByCompanyList : public SelectionReport
{
public:
    // The company's data stands in a group header and its contacts in detail bands below. The page
    // header has no column headings, as those are printed again for each company.
    explicit ByCompanyList(std::unique_ptr<SelectionTables> tables)
        : SelectionReport(shape(), std::move(tables), flowingPage(report::Orientation::Portrait, 500))
    {
        standardHeader(600, 7500);
        // The block breaks on the company itself: two companies of one name each get their own.
        m_layout.group(QStringLiteral("company"), QStringList { QStringLiteral("COMPANY_OID") });
        // A provisional height; the real one is set once the phones and faxes are placed.
        report::Band &block = m_layout.groupHeader(QStringLiteral("company"), 12 * kLine);
        const int labelWidth = 900;
        int y = 40;
        const std::pair<const char *, const char *> rows[] = { { "Company:", "COMPANY_NAME" }, { "Address:", "ADDRESS1" },
            { "", "ADDRESS2" }, { "", "ADDRESS3" }, { "City:", "CITY" }, { "State:", "ZIPCODE" }, { "Country:", "COUNTRY_NAME" },
            { "Category:", "CATEGORYDESC" }, { "Group:", "GRPDESC" }, { "ID:", "ACC_CODE" } };
        for (const auto &[label, field] : rows) {
            if (*label)
                block.text(0, y, labelWidth, kLine, QString::fromLatin1(label)).bold();
            // The "State:" line holds two values, the ZIP code in a short field and the state
            // beside it. The state starts at 900 + 950 = 1850 and is 1850 wide, so it ends at
            // 3700, like the 2800-wide fields on the other lines.
            const bool state = QLatin1String(field) == QLatin1String("ZIPCODE");
            block.field(QString::fromLatin1(field), labelWidth, y, state ? 900 : 2800, kLine);
            if (state)
                block.field(QStringLiteral("STATE"), labelWidth + 950, y, 1850, kLine);
            y += kLine;
        }
        phoneTable(block, 3800, 40 + kLine, true);
        block.text(3800, 40 + 10 * kLine, 600, kLine, QStringLiteral("Fax1:"));
        block.field(QStringLiteral("FAX1"), 4400, 40 + 10 * kLine, 1500, kLine);
        block.text(3800, 40 + 11 * kLine, 600, kLine, QStringLiteral("Fax2:"));
        block.field(QStringLiteral("FAX2"), 4400, 40 + 11 * kLine, 1500, kLine);
        block.height = 40 + 12 * kLine + 40;
        // An empty band one unit high. takeRecord prints it once for a company, whose visible text
        // is all in the group header.
        m_layout.detail(QStringLiteral("detail"), 1);
        // A detail band of its own, so that takeRecord can leave it out for a company without
        // contacts.
        report::Band &heading = m_layout.detail(QStringLiteral("contactHeading"), kLine + 40);
        report::Band &line = m_layout.detail(QStringLiteral("contact"), kLine);
        const struct {
            int x, w;
            const char *heading, *field;
        } cols[] = { { 300, 2600, "Contact", "CONTACT_NAME" }, { 2900, 1600, "Job Title", "JOB_TITLE" },
            { 4500, 1500, "Tel1", "TEL1" }, { 6000, 1500, "Tel2", "TEL2" } };
        for (const auto &c : cols) {
            heading.text(c.x, 20, c.w, kLine, QString::fromLatin1(c.heading)).bold();
            line.field(QString::fromLatin1(c.field), c.x, 0, c.w, kLine);
        }
        report::Band &close = m_layout.groupFooter(QStringLiteral("company"), 80);
        close.line(0, 40, 7500, 0);
        // Replaces the usual record count footer with its own caption. RECCOUNT rises once for
        // each company here, and contacts are not counted.
        report::Band &footer = m_layout.reportFooter(300);
        footer.text(0, 80, 2200, 200, QStringLiteral("Total No of Companies:")).bold();
        footer.field(QStringLiteral("RECCOUNT"), 2200, 80, 1400, 200, QStringLiteral("@n-14")).bold();
        smallFont(m_layout);
    }

    // Contacts and their phones are read while the companies print, so both tables must be open
    // beforehand. The first one that fails to open ends the report with its error text.
    report::Error prepareMore(abc::Context &db) override
    {
        for (abc::FileManager *f : { &Access_KM_CONTACT(db), &Access_HV_COMM(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok())
                return report::makeError(e.text(), procedureName());
        m_codes = std::make_unique<CCTRLOBJ>(db);
        return {};
    }

    // Sets and prints the company, then walks its contacts by key and prints a line for each.
    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        abc::FileManager &rows = rowTable();
        const WKMTMP4_Record &company = WKMTMP4_RECORD(db());
        setTexts(w, rows,
            QStringList { QStringLiteral("COMPANY_NAME"), QStringLiteral("ADDRESS1"), QStringLiteral("ADDRESS2"),
                QStringLiteral("ADDRESS3"), QStringLiteral("ZIPCODE"), QStringLiteral("STATE"),
                QStringLiteral("COUNTRY_NAME"), QStringLiteral("FAX1"), QStringLiteral("FAX2") }
                + phoneFields());
        // Cut to the width given, while the texts passed through setTexts are clipped but keep
        // their length.
        w.set(QStringLiteral("CITY"), rt::cutToWidth(textColumn(rows, QStringLiteral("CITY")), 20));
        w.set(QStringLiteral("ACC_CODE"), rt::cutToWidth(textColumn(rows, QStringLiteral("ACC_CODE")), 15));
        w.set(QStringLiteral("COMPANY_OID"), company.OID.str());
        w.set(QStringLiteral("GRPDESC"), rt::cutToWidth(m_codes->GETDESC(QStringLiteral("MC2"), company.GRP.str()), 30));
        w.set(QStringLiteral("CATEGORYDESC"),
            rt::cutToWidth(m_codes->GETDESC(QStringLiteral("MC1"), company.CATEGORY.str()), 30));
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        // Must come before the contact loop, so that the company's block opens ahead of its
        // contact lines.
        w.print(QStringLiteral("detail"));

        abc::FileManager &contacts = Access_KM_CONTACT(db());
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(db());
        abc::FileManager &comms = Access_HV_COMM(db());
        HV_COMM_Record &m = HV_COMM_RECORD(db());
        const QString oid = rt::clip(company.OID.str());
        contacts.clearBuffer();
        // The key is read from this column on, so it is the one value filled in after clearing the
        // buffer.
        c.COM_OID = company.OID.str();
        contacts.setFrom(KM_CONTACT::info().keyIndex("PK_COM_ID"), 1);
        bool first = true;
        // Rows come in key order, so the first contact of another company ends the walk: with
        // owners C1, C1, C2 two lines print. Both OIDs are compared clipped and without regard to
        // case.
        while (contacts.next().ok() && rt::clip(c.COM_OID.str()).compare(oid, Qt::CaseInsensitive) == 0) {
            if (first)
                w.print(QStringLiteral("contactHeading"));
            first = false;
            comms.clearBuffer();
            m.SOID = c.OID.str();
            m.TYPE1 = QStringLiteral("COMM");
            m.SRC_MODULE = c.SRC_MODULE.str();
            // Cleared again because the search values are still in the record. A contact without a
            // phone row then prints blank phones instead of the previous contact's.
            if (!comms.fetch("PK_SOID").ok())
                comms.clearBuffer();
            // "5551234" with extension "12" gives "5551234 x:12", cut to 25. Without an extension
            // the number is returned at its full length.
            const auto phone = [](const QString &number, const QString &extension) {
                const QString n = rt::clip(number);
                return rt::clip(extension).isEmpty() ? n : rt::cutToWidth(n + QStringLiteral(" x:") + rt::clip(extension), 25);
            };
            w.set(QStringLiteral("CONTACT_NAME"), rt::clip(c.NAME1.str()));
            w.set(QStringLiteral("JOB_TITLE"), rt::clip(c.JOB_TITLE.str()));
            w.set(QStringLiteral("TEL1"), phone(m.PHONE1.str(), m.PHONE_EXT1.str()));
            w.set(QStringLiteral("TEL2"), phone(m.PHONE2.str(), m.PHONE_EXT2.str()));
            w.print(QStringLiteral("contact"));
        }
    }

    // Lets go of the code tables, which were made on the report's context, before the base class
    // closes down.
    void kill() override
    {
        m_codes.reset();
        SelectionReport::kill();
    }

private:
    // Starts from the shared company shape and drops its user rows and the prompt's order, which
    // leaves the fallback order by company name.
    static SelectionReport::Shape shape()
    {
        SelectionReport::Shape s = companyShape("R_ContactListByCompany");
        s.userRows = nullptr; // the block reads no user field
        s.promptOrder = false;
        return s;
    }
    // Exists from prepareMore until kill. takeRecord uses it without a test, so it must not run
    // outside that span.
    std::unique_ptr<CCTRLOBJ> m_codes;
};

// What the prompt needs for one report. `userRows` agrees with the report's own shape: it is true
// for the notes list, which reads user fields, and false for the others.
struct ListCommand {
    std::int16_t code;
    std::int16_t mode;
    const char *title;
    bool userRows;
};

// A code here also needs a case in makeContactList. Without one, the prompt would run and no
// report would follow.
const ListCommand kLists[] = {
    { 19, 10, "Contact Notes", true },
    { 70, 0, "Contact List By Company", false },
    { 71, 11, "Contact List By Country/State", false },
    { 72, 2, "Contact Phone List 3", false },
    { 73, 0, "Contact Last Activity", false },
    { 74, 11, "Contact List By Lead Source", false },
};

} // namespace

// Takes over the selection tables and hands them to the report. Null tables give null, and for an
// unknown command the tables are released on return.
std::unique_ptr<report::ReportProcedure> makeContactList(std::int16_t command, std::unique_ptr<SelectionTables> tables)
{
    using P = PhoneChoiceList::Kind;
    if (!tables)
        return nullptr;
    switch (command) {
    case 19:
        return std::make_unique<NotesList>(std::move(tables));
    case 70:
        return std::make_unique<ByCompanyList>(std::move(tables));
    case 71:
        return std::make_unique<PhoneChoiceList>(P::ByState, std::move(tables));
    case 72:
        return std::make_unique<PhoneChoiceList>(P::PhoneList3, std::move(tables));
    case 73:
        return std::make_unique<LastActivityList>(std::move(tables));
    case 74:
        return std::make_unique<PhoneChoiceList>(P::LeadSource, std::move(tables));
    default:
        return nullptr;
    }
}

// A code not in the table returns a default ReportCommand, which is how the caller learns that it
// is unknown. Code 70 alone asks for the company prompt; the others select contacts.
ReportCommand contactListCommand(std::int16_t code)
{
    for (const ListCommand &l : kLists)
        if (l.code == code)
            return selectionReportCommand(l.code, { l.mode, 3, QString::fromLatin1(l.title), l.userRows }, l.code == 70);
    return {};
}

} // namespace kmrpta
