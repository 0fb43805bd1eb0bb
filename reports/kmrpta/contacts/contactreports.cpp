/*
 * Builds the contact and company details, phone lists, custom lists and mailing labels, and holds
 * helpers that contactlists.cpp shares. contactReportCommand turns a code into a command whose
 * callback runs a prompt and gives the selected tables to makeContactReport; other codes go on to
 * the contact lists. Constructors fix the layout, prepareMore readies lookups, openReport puts in
 * chosen headings, and takeRecord sets named values and prints bands for each row, until kill
 * drops the lookups. Layout and values meet by name alone, so a renamed field must change on both
 * sides.
 */
#include "reports/kmrpta/contacts/contactreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/labels.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "objects/filters/fieldcatalogue.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactlistparts.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/contacts/criteriaprompt.h"

using namespace kmdata;

namespace kmrpta
{

// Returns the first two ticked phones in number order. A tick is exactly 1, and a ticked blank
// phone still takes a place: with 1, 3 and 5 ticked and 1 empty, the result is a blank and phone
// 3, and phone 5 is left out.
PrintedPhones choosePhones(const std::array<std::uint8_t, 10> &ticked, const std::array<QString, 10> &numbers,
    const std::array<QString, 10> &extensions)
{
    std::array<QString, 2> printed;
    std::size_t taken = 0;
    for (std::size_t n = 0; n < 10 && taken < 2; ++n) {
        if (ticked[n] != 1)
            continue;
        const QString number = rt::clip(numbers[n]);
        const QString extension = rt::clip(extensions[n]);
        // "5551234" with extension "12" prints as "5551234 x: 12", cut to 40. An extension without
        // a number is dropped, so the place stays blank.
        printed[taken++] = !number.isEmpty() && !extension.isEmpty()
            ? rt::cutToWidth(number + QStringLiteral(" x: ") + extension, 40)
            : number;
    }
    return { printed[0], printed[1] };
}

// Counts up to the first blank name, so a gap ends the list: A, B, blank, D counts as 2. The size
// is tested before the element is read, which makes a full list stop at its end.
std::size_t chosenFieldCount(const kmcrm::ReportSettings &settings)
{
    std::size_t n = 0;
    while (n < settings.R_FIELDNAME.size() && !rt::clip(settings.R_FIELDNAME[n].str()).isEmpty())
        ++n;
    return n;
}

// Pads on the left so that numbers line up at the right: "12.5" in a width of 8 gets four spaces
// in front. A number longer than the width is returned as it came, unclipped and not shortened.
QString alignedUserNumber(const QString &value, int width)
{
    const QString clipped = rt::clip(value);
    return clipped.size() <= width ? clipped.rightJustified(width, u' ') : value;
}

namespace
{

// Layout positions are whole thousandths of an inch, so 2.625 becomes 2625. The product is rounded
// before the conversion, which would otherwise just drop the fraction.
int thousandths(const rt::Decimal &inches)
{
    return static_cast<int>((inches * rt::Decimal(1000)).rounded(0).toLongLong());
}

} // namespace

// Turns the inch measures of a label type into layout units. The margins become the left and top
// of the body, and the page measures its width and height.
LabelGeometry labelGeometry(const LabelType &type)
{
    LabelGeometry g;
    g.body = { thousandths(type.leftMargin), thousandths(type.topMargin), thousandths(type.pageWidth),
        thousandths(type.pageHeight) };
    g.labelWidth = thousandths(type.labelWidth);
    g.labelHeight = thousandths(type.labelHeight);
    // Whole labels that fit side by side: a body of 8000 with labels of 2625 gives 3, and the rest
    // stays empty. A zero label width gives 0 instead of dividing by it.
    g.across = g.labelWidth > 0 ? g.body.width / g.labelWidth : 0;
    g.fontSize = type.fontSize;
    // The band sits at the vertical offset and each line one step below the control before it.
    const int step = type.fontSize * 16;
    // The step is added before each line is stored, so even the first line stands one step below
    // the offset. With font size 10 and an offset of 0.05 inch, the lines stand at 210, 370, 530
    // and so on.
    int y = thousandths(type.offsetY);
    for (std::size_t n = 0; n < g.lineY.size(); ++n) {
        y += step;
        g.lineY[n] = y;
        g.lineX[n] = thousandths(type.offsetX);
    }
    return g;
}

// Looks the type up by its key in LABELS. A table that will not open and a type that is not there
// both give an empty result, so the caller cannot tell the two apart.
std::optional<LabelType> readLabelType(abc::Context &db, const QString &type)
{
    abc::FileManager &labels = Access_LABELS(db);
    LABELS_Record &lab = LABELS_RECORD(db);
    if (!GV_CHKOPEN.OPENFILE(labels).ok())
        return std::nullopt;
    labels.clearBuffer();
    lab.LABELTYPE = type;
    if (!labels.fetch("TYPE_KEY").ok())
        return std::nullopt;
    // The measures are copied out of the record buffer, so a later read of LABELS does not change
    // them.
    LabelType t;
    t.pageWidth = lab.PAGEWIDTH.value();
    t.pageHeight = lab.PAGEHEIGHT.value();
    t.labelWidth = lab.LABELWIDTH.value();
    t.labelHeight = lab.LABELHEIGHT.value();
    t.topMargin = lab.TOPMARGIN.value();
    t.leftMargin = lab.LEFTMARGIN.value();
    t.fontSize = lab.FONTSIZE;
    // The text offsets inside a label are kept in SYSTEM3 for the horizontal and SYSTEM4 for the
    // vertical one.
    t.offsetX = lab.SYSTEM3.value();
    t.offsetY = lab.SYSTEM4.value();
    return t;
}

namespace
{

// Built once, on the first call, from the sort choices the contact prompt offers, and then shared
// by every contact shape.
const QStringList &contactOrderFields()
{
    static const QStringList fields = [] {
        QStringList f;
        for (const SortPair &p : sortPairs(PromptKind::Contact))
            f << p.expression;
        return f;
    }();
    return fields;
}

} // namespace

// The common description of a report over the contact work table WKMTMP1. `failure` counts only
// together with `userRows`; without user rows the key and its failure text are not set at all.
SelectionReport::Shape contactShape(const char *procedure, bool userRows, const QString &failure, bool promptOrder)
{
    SelectionReport::Shape s;
    s.procedure = QString::fromLatin1(procedure);
    s.rows = &WKMTMP1::info();
    if (userRows) {
        s.userRows = &WKMTMP2::info();
        s.userKey = QStringLiteral("CONTACT_OID_IX");
        s.userKeyField = QStringLiteral("CONTACT_OID");
        s.indexFailure = failure;
    }
    s.promptOrder = promptOrder;
    // Order by name. A report with a fixed order of its own replaces this in the shape it gets
    // back.
    s.fallbackOrder = QStringLiteral("+wkmtmp1:name1");
    s.orderFields = contactOrderFields();
    return s;
}

// The company counterpart of contactShape, over WKMTMP4 and WKMTMP5. It always includes the user
// rows and the prompt's order, so a report that wants neither has to change the returned shape.
SelectionReport::Shape companyShape(const char *procedure)
{
    SelectionReport::Shape s;
    s.procedure = QString::fromLatin1(procedure);
    s.rows = &WKMTMP4::info();
    s.userRows = &WKMTMP5::info();
    s.userKey = QStringLiteral("COMPANY_OID_IX");
    s.userKeyField = QStringLiteral("COMPANY_OID");
    s.indexFailure = kIndexUnbuilt;
    s.promptOrder = true;
    s.fallbackOrder = QStringLiteral("+wkmtmp4:company_name");
    for (const SortPair &p : sortPairs(PromptKind::Company))
        s.orderFields << p.expression;
    return s;
}

// For reports whose details print in a fixed rectangle. `headerTop` places the page header and
// `top` the first detail, so the header has to fit between them.
report::PageSetup pageOf(report::Orientation orientation, int left, int top, int width, int height, int headerTop)
{
    report::PageSetup page;
    page.orientation = orientation;
    // The right margin is what the paper has left: 8500 wide with a left margin of 700 and a body
    // of 7500 leaves 300. The orientation must be set first, since it decides which side width()
    // returns.
    page.margins = { left, headerTop, page.width() - left - width, 250 };
    page.detailArea = report::Rect { left, top, width, height };
    return page;
}

// A page whose details flow under the page header, a body 7.5 inches wide.
report::PageSetup flowingPage(report::Orientation orientation, int left, int width)
{
    // Unlike pageOf, this sets no detail rectangle, so the header may be of any height without a
    // matching body top. The orientation again comes before the width is asked for.
    report::PageSetup page;
    page.orientation = orientation;
    page.margins = { left, 250, page.width() - left - width, 500 };
    return page;
}

// The reports' body text is smaller than the default; the header's own sizes stay.
void smallFont(report::ReportLayout &layout)
{
    for (report::Band &band : layout.bands())
        for (report::Control &control : band.controls())
            if (control.font.size == report::FontSpec().size)
                control.font.size = kFont;
}

// A text column of the current row by its name, clipped.
QString textColumn(abc::FileManager &table, const QString &name)
{
    // Columns that do not hold text come back as an empty string. A number therefore has to be set
    // from the typed record, as the company detail does for EMPLOYEES and REVENUE.
    const store::Value v = table.column(table.columnOf(name.toLatin1().constData()));
    return std::holds_alternative<QString>(v) ? rt::clip(std::get<QString>(v)) : QString();
}

// Every named text column of the current row into the writer under its own name.
void setTexts(report::ReportWriter &w, abc::FileManager &table, const QStringList &names)
{
    // The column name and the writer's value name are the same here, so a layout field must carry
    // the column's name to show it.
    for (const QString &name : names)
        w.set(name, textColumn(table, name));
}

// Both ends are included: ADDRESS from 1 to 3 gives ADDRESS1, ADDRESS2 and ADDRESS3. A start
// beyond the end gives an empty list.
QStringList numbered(const char *stem, int from, int to)
{
    QStringList names;
    for (int n = from; n <= to; ++n)
        names << QString::fromLatin1(stem) + QString::number(n);
    return names;
}

// The 24 values that phoneTable places, to be added to a report's list for setTexts. A change to
// the phones placed there needs the same change here.
QStringList phoneFields()
{
    return numbered("PHONE_DESC", 1, 8) + numbered("PHONE", 1, 8) + numbered("PHONE_EXT", 1, 8);
}

// The phone table of the detail blocks: captions, numbers and extensions of phones 1 to 8 under
// their headings; the height it takes.
int phoneTable(report::Band &band, int x, int y, bool captions)
{
    // The caption column takes 1300 of the width; without it the numbers start at `x` itself.
    const int number = captions ? x + 1300 : x;
    if (captions)
        band.text(x, y, 1250, kLine, QStringLiteral("Phone Type")).bold();
    // The table ends short of a column beside it (the e-mails at x + 3800) and of a 7.5-inch page
    // when it stands at x 3800.
    band.text(number, y, 1650, kLine, QStringLiteral("Phone Numbers")).bold();
    // With captions the table is 1300 + 1700 + 650 = 3650 wide. From x 0 it ends at 3650, before a
    // column at 3800, and from 3800 it ends at 7450 on a body of 7500.
    band.text(number + 1700, y, 650, kLine, QStringLiteral("Extension")).bold();
    for (int n = 1; n <= 8; ++n) {
        const int row = y + n * kLine;
        if (captions)
            band.field(QStringLiteral("PHONE_DESC%1").arg(n), x, row, 1250, kLine);
        band.field(QStringLiteral("PHONE%1").arg(n), number, row, 1650, kLine);
        band.field(QStringLiteral("PHONE_EXT%1").arg(n), number + 1700, row, 650, kLine);
    }
    // One heading line and eight phones. Callers add this height themselves when they place
    // something beneath the table.
    return 9 * kLine;
}

// The value of `field` that `labelled` placed, to share its line with another value.
static void narrow(report::Band &band, const char *field, int width)
{
    // Changes the fields already placed in the band under this name, so it has to follow the
    // `labelled` call. Captions are left alone because the control's kind is tested too.
    for (report::Control &c : band.controls())
        if (c.kind == report::ControlKind::Field && c.field == QLatin1String(field))
            c.at.width = width;
}

// Labelled values one under the other; the y after the last.
int labelled(report::Band &band, int x, int labelWidth, int valueWidth, int y,
    const std::vector<std::pair<const char *, const char *>> &rows)
{
    // An empty label or field places nothing, but its line is still used. That lets an address run
    // on under one label, and a caption stand alone where the caller adds a specially formatted
    // value.
    for (const auto &[label, field] : rows) {
        if (*label)
            band.text(x, y, labelWidth, kLine, QString::fromLatin1(label));
        if (*field)
            band.field(QString::fromLatin1(field), x + labelWidth, y, valueWidth, kLine);
        y += kLine;
    }
    return y;
}

namespace
{

// The detail reports: one block a contact or company with its type and category descriptions and
// its notes, under a rule.
class BlockReport : public SelectionReport
{
public:
    using SelectionReport::SelectionReport;

    // Runs after the derived constructor, which may have switched m_describes off. The code tables
    // are then never made, and `describe` must not be called.
    report::Error prepareMore(abc::Context &db) override
    {
        if (m_describes)
            m_codes = std::make_unique<CCTRLOBJ>(db);
        return {};
    }

    // Drops the code tables before the base class closes down; this does nothing for a report that
    // never made them.
    void kill() override
    {
        m_codes.reset();
        SelectionReport::kill();
    }

protected:
    // GRPDESC and CATEGORYDESC from their code tables; blank for a code that is not there.
    void describe(report::ReportWriter &w, const char *groups, const QString &group, const char *categories,
        const QString &category)
    {
        // The caller names the two code tables: contacts pass MD2 for groups and MD1 for
        // categories, companies MC2 and MC1.
        w.set(QStringLiteral("GRPDESC"), m_codes->GETDESC(QString::fromLatin1(groups), group));
        w.set(QStringLiteral("CATEGORYDESC"), m_codes->GETDESC(QString::fromLatin1(categories), category));
    }
    // NOTES of the row's user-field row: blank when it has none, never the previous row's.
    template <class UserRecord> void notes(report::ReportWriter &w, const QString &oid, const UserRecord &record)
    {
        // The read has to come first. `record` is a reference to the table's own record, so it
        // shows the row just read.
        readUserRow(oid);
        w.set(QStringLiteral("NOTES"), rt::clip(record.NOTES.str()));
    }
    // "Notes:" across the block at `y`, the block ending under it.
    static void notesLine(report::Band &detail, int y, int labelWidth, int width)
    {
        detail.text(0, y, labelWidth, kLine, QStringLiteral("Notes:"));
        detail.field(QStringLiteral("NOTES"), labelWidth, y, width - labelWidth, kLine).wrapping();
        // The height is taken from the notes line, so this is called with the lowest position of
        // the block, after everything above is placed.
        detail.height = y + kLine + 60;
    }
    // The rule under each block, the record count and the body's font size.
    void finishLayout(int width)
    {
        // The rule is a band apart from the detail, so it prints below the block even where the
        // notes have wrapped onto more lines.
        report::Band &rule = m_layout.detail(QStringLiteral("rule"), 80);
        rule.line(0, 30, width, 0);
        recordCountFooter(width);
        // Kept last so that it also reaches the controls of the rule and the footer.
        smallFont(m_layout);
    }
    // The last step of takeRecord. All values of the block must be set by now, since the detail
    // band prints with what the writer holds.
    void printBlock(report::ReportWriter &w)
    {
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        w.print(QStringLiteral("detail"));
        w.print(QStringLiteral("rule"));
    }

    // Derived constructors may turn this off for a layout without type and category; it settles
    // whether prepareMore makes the code tables.
    bool m_describes = true;

private:
    // Stays null when m_describes is false.
    std::unique_ptr<CCTRLOBJ> m_codes;
};

// R_ContactDetail, R_ContactPhonesAddress and R_ContactPhones.
class ContactDetailReport : public BlockReport
{
public:
    enum class Kind { Detail, PhonesAddress, Phones };

    // The three layouts share one class and one list of values. The detail form alone asks for
    // user rows, since no other prints notes.
    ContactDetailReport(Kind kind, std::unique_ptr<SelectionTables> tables)
        : BlockReport(contactShape(kind == Kind::Detail ? "R_ContactDetail"
                                  : kind == Kind::PhonesAddress ? "R_ContactPhonesAddress"
                                                                : "R_ContactPhones",
                              kind == Kind::Detail, kIndexMayBeWrong, false),
            std::move(tables), flowingPage(report::Orientation::Portrait, 500))
        , m_kind(kind)
    {
        // Has to be set in the constructor because prepareMore already depends on it. The phones
        // layout shows neither type nor category.
        m_describes = kind != Kind::Phones;
        constexpr int width = 7500;
        report::Band &head = standardHeader(800, width);
        // A provisional height that both branches below replace with the real one.
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 200);
        if (kind == Kind::Detail) {
            head.line(0, 700, width, 0);
            const int left = labelled(detail, 0, 1300, 2300, 0,
                { { "ID:", "ID_NO" }, { "Name:", "NAME1" }, { "Prefix:", "TITLE" }, { "Informal:", "NICK_NAME" },
                    { "Job Title:", "JOB_TITLE" }, { "Company:", "COMPANY_NAME" }, { "Department:", "DEPT" },
                    { "Manager's Name:", "MANAGER_NAME" }, { "Assistant Name:", "ASSISTANTS_NAME" },
                    { "Type:", "GRPDESC" }, { "Category:", "CATEGORYDESC" }, { "Assign to:", "ASSIGN_TO" },
                    { "Sales area:", "SYSTEM3" } });
            int right = labelled(detail, 3800, 1100, 2600, 0,
                { { "Address:", "ADDRESS1" }, { "", "ADDRESS2" }, { "", "ADDRESS3" }, { "", "ADDRESS4" },
                    { "", "ADDRESS5" }, { "City:", "CITY" }, { "State:", "STATE" }, { "Country:", "COUNTRY_NAME" } });
            // State and ZIP code share a line. The state runs from 4900 for 1550 to 6450, and the
            // ZIP code from 6500 to 7500.
            narrow(detail, "STATE", 1550);
            // `right` is the y after the last of the eight lines, so two lines back is the State
            // line, the one before Country. A line added after State would need this changed.
            detail.field(QStringLiteral("ZIPCODE"), 3800 + 1100 + 1600, right - 2 * kLine, 1000, kLine);
            right = labelled(detail, 3800, 1100, 2600, right + kLine / 2,
                { { "Fax1:", "FAX1" }, { "Fax2:", "FAX2" }, { "Business Web:", "BIZ_WEB1" }, { "Home Web:", "HOME_WEB" } });
            // The phones start half a line below the longer column. The left one has 13 lines and
            // the right one 8, a half and 4 more, 12.5 in all, so the table starts at 13.5 lines.
            const int phones = std::max(left, right) + kLine / 2;
            phoneTable(detail, 0, phones, true);
            // Starts one line below the table's top, so the first e-mail is level with the first
            // phone and not with the headings.
            labelled(detail, 3800, 1100, 2600, phones + kLine,
                { { "Email1:", "E_ADDRESS1" }, { "Email2:", "E_ADDRESS2" }, { "Email3:", "E_ADDRESS3" },
                    { "Email4:", "E_ADDRESS4" }, { "Email5:", "E_ADDRESS5" } });
            notesLine(detail, phones + 9 * kLine + kLine / 2, 1300, width);
        } else {
            // The boxed column headings stand as the block does: the name column's one under the other.
            const bool address = kind == Kind::PhonesAddress;
            // With addresses, the name column ends at 1450 and the address column at 3650, so the
            // phones start at 3700. Without them, the names end at 2900 and the phones start at
            // 3000. The phones take 2200 and the mails follow 100 further on.
            const int phoneX = address ? 3700 : 3000;
            const int mailX = address ? 6000 : 5300;
            QStringList first = { QStringLiteral("Name"), QStringLiteral("Company") };
            if (address)
                first << QStringLiteral("Job Title") << QStringLiteral("Type") << QStringLiteral("Category");
            head.box(0, 620, width, int(first.size()) * kLine + 40);
            for (int n = 0; n < first.size(); ++n)
                head.text(30, 640 + n * kLine, 1400, kLine, first[n]).bold();
            if (address)
                head.text(1530, 640, 1400, kLine, QStringLiteral("Address")).bold();
            // Over the phones' captions and numbers.
            head.text(phoneX + 30, 640, 1470, kLine, QStringLiteral("Phone Numbers")).bold();
            head.text(phoneX + 1530, 640, 700, kLine, QStringLiteral("Extension")).bold();
            head.text(mailX + 30, 640, 1400, kLine, QStringLiteral("Emails")).bold();
            // Replaces the 800 given at the start, because the box is two lines high without
            // addresses and five with them.
            head.height = 640 + int(first.size()) * kLine + 80;
            // A label width of 0 puts the value at `x` itself; the captions are in the page header
            // instead.
            int y = labelled(detail, 0, 0, address ? 1450 : 2900, 0,
                { { "", "NAME1" }, { "", "COMPANY_NAME" } });
            if (address) {
                y = labelled(detail, 0, 0, 1450, y, { { "", "JOB_TITLE" }, { "", "GRPDESC" }, { "", "CATEGORYDESC" } });
                // Returns the y after six lines. State and ZIP code share the seventh, ending at
                // 2800 and starting at 2850, and the country takes the eighth.
                int a = labelled(detail, 1500, 0, 2150, 0,
                    { { "", "ADDRESS1" }, { "", "ADDRESS2" }, { "", "ADDRESS3" }, { "", "ADDRESS4" },
                        { "", "ADDRESS5" }, { "", "CITY" } });
                detail.field(QStringLiteral("STATE"), 1500, a, 1300, kLine);
                detail.field(QStringLiteral("ZIPCODE"), 2850, a, 800, kLine);
                detail.field(QStringLiteral("COUNTRY_NAME"), 1500, a + kLine, 2150, kLine);
            }
            // Placed here instead of through phoneTable because the headings stand in the page
            // header: the first phone starts at the top of the block.
            for (int n = 1; n <= 8; ++n) {
                detail.field(QStringLiteral("PHONE_DESC%1").arg(n), phoneX, (n - 1) * kLine, 700, kLine);
                detail.field(QStringLiteral("PHONE%1").arg(n), phoneX + 700, (n - 1) * kLine, 800, kLine);
                detail.field(QStringLiteral("PHONE_EXT%1").arg(n), phoneX + 1500, (n - 1) * kLine, 700, kLine);
            }
            // The value takes what is left up to the page's right edge: 950 with addresses and
            // 1650 without.
            const int mails = labelled(detail, mailX, 550, width - mailX - 550, 0,
                { { "Fax1:", "FAX1" }, { "Fax2:", "FAX2" }, { "Email1:", "E_ADDRESS1" }, { "Email2:", "E_ADDRESS2" },
                    { "Email3:", "E_ADDRESS3" }, { "Email4:", "E_ADDRESS4" }, { "Email5:", "E_ADDRESS5" },
                    { "ID No:", "ID_NO" } });
            // The mails and the phones are both eight lines, so the block comes to eight lines and
            // 60. The address column is not part of the maximum but also ends at the eighth line.
            detail.height = std::max({ y, mails, 8 * kLine }) + 60;
        }
        finishLayout(width);
    }

    // Sets the values of all three layouts, whichever is printed; those without a field in the
    // layout do not show.
    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        abc::FileManager &rows = rowTable();
        const WKMTMP1_Record &row = WKMTMP1_RECORD(db());
        setTexts(w, rows,
            QStringList { "ID_NO", "NAME1", "TITLE", "NICK_NAME", "JOB_TITLE", "COMPANY_NAME", "DEPT", "MANAGER_NAME",
                "ASSISTANTS_NAME", "ASSIGN_TO", "SYSTEM3", "CITY", "STATE", "ZIPCODE", "COUNTRY_NAME", "FAX1", "FAX2",
                "BIZ_WEB1", "HOME_WEB" }
                + numbered("ADDRESS", 1, 5) + numbered("E_ADDRESS", 1, 5) + phoneFields());
        // The same flag that made the code tables in prepareMore guards their use here.
        if (m_describes)
            describe(w, "MD2", row.GRP.str(), "MD1", row.CATEGORY.str());
        // The other two kinds have no user rows in their shape, so there is nothing to read notes
        // from.
        if (m_kind == Kind::Detail)
            notes(w, row.OID.str(), WKMTMP2_RECORD(db()));
        printBlock(w);
    }

private:
    Kind m_kind;
};

// R_CompanyProfileDetail.
class CompanyDetailReport : public BlockReport
{
public:
    explicit CompanyDetailReport(std::unique_ptr<SelectionTables> tables)
        : BlockReport(companyShape(), std::move(tables), flowingPage(report::Orientation::Portrait, 250))
    {
        constexpr int width = 7500;
        report::Band &head = standardHeader(700, width);
        head.line(0, 650, width, 0);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 200);
        const int left = labelled(detail, 0, 1100, 2700, 0,
            { { "Company:", "COMPANY_NAME" }, { "Address:", "ADDRESS1" }, { "", "ADDRESS2" }, { "", "ADDRESS3" },
                { "City:", "CITY" }, { "State:", "ZIPCODE" }, { "Country:", "COUNTRY_NAME" },
                { "Category:", "CATEGORYDESC" }, { "Group:", "GRPDESC" } });
        // The line labelled "State:" holds the ZIP code first, from 1100 to 2150, and then the
        // state from 2200 to 3800, the right edge of the other values.
        narrow(detail, "ZIPCODE", 1050);
        // Five lines down is the "State:" line, the sixth of the list above. A line added before
        // it has to move this field along.
        detail.field(QStringLiteral("STATE"), 1100 + 1100, 5 * kLine, 1600, kLine);
        const int right = labelled(detail, 4000, 1400, 2100, 0,
            { { "ID:", "ACC_CODE" }, { "Products:", "PRODUCTS" }, { "No of employees:", "" }, { "Revenue:", "" },
                { "Markets:", "MARKETS" }, { "Sales Person:", "SALES_PERSON" }, { "Sales area:", "AREA" } });
        // These two stand on the lines that `labelled` left without a value. They are placed
        // separately because they need a number picture and right alignment.
        detail.field(QStringLiteral("EMPLOYEES"), 5400, 2 * kLine, 1200, kLine, QStringLiteral("@n-14")).right();
        detail.field(QStringLiteral("REVENUE"), 5400, 3 * kLine, 1200, kLine, QStringLiteral("@n-17.2")).right();
        // The left column has nine lines and the right one seven, so the phone table starts at 9.5
        // lines.
        const int phones = std::max(left, right) + kLine / 2;
        phoneTable(detail, 0, phones, true);
        // Eight lines starting level with the first phone, so this column ends where the phone
        // table does and the notes can go below both.
        labelled(detail, 4000, 1100, 2400, phones + kLine,
            { { "Fax1:", "FAX1" }, { "Fax2:", "FAX2" }, { "Business Web:", "BIZ_WEB1" }, { "Email1:", "E_ADDRESS1" },
                { "Email2:", "E_ADDRESS2" }, { "Email3:", "E_ADDRESS3" }, { "Email4:", "E_ADDRESS4" },
                { "Email5:", "E_ADDRESS5" } });
        notesLine(detail, phones + 9 * kLine + kLine / 2, 1100, width);
        finishLayout(width);
    }

    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        const WKMTMP4_Record &row = WKMTMP4_RECORD(db());
        setTexts(w, rowTable(),
            QStringList { "COMPANY_NAME", "CITY", "ZIPCODE", "STATE", "COUNTRY_NAME", "ACC_CODE", "PRODUCTS", "MARKETS",
                "SALES_PERSON", "AREA", "FAX1", "FAX2", "BIZ_WEB1" }
                + numbered("ADDRESS", 1, 3) + numbered("E_ADDRESS", 1, 5) + phoneFields());
        // Set from the typed record because setTexts would give a blank for a column that is not
        // text.
        w.set(QStringLiteral("EMPLOYEES"), static_cast<int>(row.EMPLOYEES));
        w.set(QStringLiteral("REVENUE"), row.REVENUE);
        describe(w, "MC2", row.GRP.str(), "MC1", row.CATEGORY.str());
        notes(w, row.OID.str(), WKMTMP5_RECORD(db()));
        printBlock(w);
    }

private:
    // Hides the shared function of the same name within this class. It differs by its index
    // failure text, by leaving promptOrder unset and by offering a single order column.
    static Shape companyShape()
    {
        Shape s;
        s.procedure = QStringLiteral("R_CompanyProfileDetail");
        s.rows = &WKMTMP4::info();
        s.userRows = &WKMTMP5::info();
        s.userKey = QStringLiteral("COMPANY_OID_IX");
        s.userKeyField = QStringLiteral("COMPANY_OID");
        s.indexFailure = kIndexMayBeWrong;
        s.fallbackOrder = QStringLiteral("+wkmtmp4:company_name");
        // Drops the leading "+", so the order "+wkmtmp4:company_name" becomes the bare column
        // "wkmtmp4:company_name".
        s.orderFields = QStringList { s.fallbackOrder.mid(1) };
        return s;
    }
};

// R_ContactPhoneList1 (two lines a contact, portrait) and R_ContactPhoneList2 (one line, landscape).
class PhoneListReport : public SelectionReport
{
public:
    // `first` chooses between the two layouts, which differ in page and column positions but share
    // the values set in takeRecord.
    PhoneListReport(bool first, std::unique_ptr<SelectionTables> tables)
        : SelectionReport(contactShape(first ? "R_ContactPhoneList1" : "R_ContactPhoneList2", false, QString(), true),
            std::move(tables),
            first ? pageOf(report::Orientation::Portrait, 700, 1170, 7500, 9200)
                  : pageOf(report::Orientation::Landscape, 250, 1450, 10500, 6500))
    {
        const int width = first ? 7500 : 10500;
        report::Band &head = standardHeader(first ? 960 : 1180, width);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), first ? 2 * kLine + 40 : kLine + 20);
        // `y` is a line index, 0 or 1, used for both the heading and the detail, so a value stands
        // in the same place as its heading in the box.
        struct Column {
            int x, y, w;
            const char *field, *heading, *name;
        };
        // Both sets must name a COLTITLE1 and a COLTITLE2 heading, because openReport looks the
        // two up without testing for null.
        const std::vector<Column> columns = first
            ? std::vector<Column> { { 0, 0, 2900, "NAME1", "Name", "" }, { 3000, 0, 2150, "PHONE1", "Phone1", "COLTITLE1" },
                  { 5250, 0, 2250, "PHONE2", "Phone2", "COLTITLE2" }, { 0, 1, 2900, "COMPANY_NAME", "Company", "" },
                  { 3000, 1, 2150, "FAX1", "Fax1", "" }, { 5250, 1, 2250, "FAX2", "Fax2", "" } }
            : std::vector<Column> { { 0, 0, 2450, "NAME1", "Name", "" }, { 2500, 0, 2450, "COMPANY_NAME", "Company", "" },
                  { 5000, 0, 1750, "PHONE1", "Phone1", "COLTITLE1" }, { 6800, 0, 1750, "PHONE2", "Phone2", "COLTITLE2" },
                  { 8600, 0, 950, "FAX1", "Fax 1", "" }, { 9600, 0, 900, "FAX2", "Fax 2", "" } };
        const int headingTop = first ? 540 : 780;
        head.box(0, headingTop - 20, width, first ? 2 * kLine + 40 : kLine + 40);
        for (const Column &c : columns) {
            report::Control &h = head.text(c.x + 30, headingTop + c.y * kLine, c.w - 30, kLine, QString::fromLatin1(c.heading)).bold();
            if (*c.name)
                h.withName(QString::fromLatin1(c.name));
            detail.field(QString::fromLatin1(c.field), c.x + 30, c.y * kLine, c.w - 30, kLine);
        }
        recordCountFooter(width);
        smallFont(m_layout);
    }

    // Puts the titles from the prompt over the default "Phone1" and "Phone2" headings.
    void openReport(report::ReportWriter &w) override
    {
        SelectionReport::openReport(w);
        const kmcrm::ReportSettings &s = tables().settings;
        m_layout.control(QStringLiteral("COLTITLE1"))->text = rt::clip(s.R_COLTITLE[0].str());
        m_layout.control(QStringLiteral("COLTITLE2"))->text = rt::clip(s.R_COLTITLE[1].str());
    }

    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        setTexts(w, rowTable(), QStringList { "NAME1", "COMPANY_NAME", "FAX1", "FAX2" });
        std::array<QString, 10> numbers;
        std::array<QString, 10> extensions;
        // Phones 9 and 10 stay blank: a contact has eight.
        for (std::size_t n = 0; n < 8; ++n) {
            numbers[n] = textColumn(rowTable(), QStringLiteral("PHONE%1").arg(n + 1));
            extensions[n] = textColumn(rowTable(), QStringLiteral("PHONE_EXT%1").arg(n + 1));
        }
        // The two ticked phones go out as PHONE1 and PHONE2 whichever they are: with 3 and 6
        // ticked, phone 3 prints in the PHONE1 field.
        const PrintedPhones printed = choosePhones(tables().settings.R_PHONE, numbers, extensions);
        w.set(QStringLiteral("PHONE1"), printed.first);
        w.set(QStringLiteral("PHONE2"), printed.second);
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        w.print(QStringLiteral("detail"));
    }
};

// The contact and company custom lists (3, 5 or 2x5 columns) and the mailing labels: the chosen
// fields' values.
class FieldListReport : public SelectionReport
{
public:
    enum class Kind { Three, Five, TwoByFive, Labels };

    // The choice of fields is not known when the layout is made, so the bands hold numbered
    // places, COL_HDR_n and PRT_LINE_n, that take whatever fields were chosen.
    FieldListReport(Kind kind, std::unique_ptr<SelectionTables> tables, bool companies = false)
        : SelectionReport(companies ? companyShape(procedureOf(kind, true))
                                    : contactShape(procedureOf(kind, false), true, kIndexUnbuilt,
                                        // The labels always go in name order.
                                        kind != Kind::Labels),
            std::move(tables), pageFor(kind))
        , m_kind(kind)
        , m_companies(companies)
    {
        if (kind == Kind::Labels) {
            // Until the label type sizes it, the label holds its eight lines.
            report::Band &label = m_layout.detail(QStringLiteral("label"), 8 * kLine);
            label.width = 2500;
            for (int n = 1; n <= 8; ++n)
                label.field(QStringLiteral("PRT_LINE_%1").arg(n), 0, (n - 1) * kLine, 2500, kLine);
            // Labels have no page header, record count or small font; prepareMore sets their size
            // and type from the label type.
            return;
        }
        const int width = kind == Kind::Three ? 7500 : 10500;
        const int columns = kind == Kind::Three ? 3 : 5;
        const int lines = kind == Kind::TwoByFive ? 2 : 1;
        const int headingTop = kind == Kind::Three ? 530 : kind == Kind::Five ? 780 : 900;
        report::Band &head = standardHeader(headingTop + lines * kLine + 60, width);
        head.box(0, headingTop - 20, width, lines * kLine + 40);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), lines * kLine + (lines > 1 ? 80 : 20));
        // Left edges shared by the three and five column layouts. The last column ends at the page
        // width, so the third is 7500 - 5115 - 60 = 2325 wide with three columns, but 7063 - 5115
        // - 60 = 1888 with five.
        static const int xs[] = { 0, 2563, 5115, 7063, 8698 };
        for (int line = 0; line < lines; ++line)
            for (int c = 0; c < columns; ++c) {
                // Numbers the places across and then down: the first column of the second line is
                // 1 * 5 + 0 + 1 = 6. The layout with two lines has five columns, which is why the
                // step is 5.
                const int n = line * 5 + c + 1;
                const int x = xs[c];
                const int w = (c + 1 < columns ? xs[c + 1] : width) - x - 60;
                head.field(QStringLiteral("COL_HDR_%1").arg(n), x + 30, headingTop + line * kLine, w, kLine).bold();
                detail.field(QStringLiteral("PRT_LINE_%1").arg(n), x + 30, line * kLine, w, kLine);
            }
        // With two lines a record, a rule below shows where one ends and the next begins.
        if (lines > 1)
            detail.line(0, 2 * kLine + 30, width, 0);
        recordCountFooter(width);
        smallFont(m_layout);
    }

    // Makes the catalogue that turns field numbers into values and, for labels, replaces the
    // provisional page and label size with those of the chosen type.
    report::Error prepareMore(abc::Context &db) override
    {
        if (m_companies) {
            auto catalogue = std::make_unique<CCOMPFILTEROBJ>(db);
            // The notes switch is set before INIT is called, here and for contacts below; keep
            // that order.
            catalogue->ADDCOMPANYNOTES = 1;
            catalogue->INIT(GV_CSYSTEM);
            m_catalogue = std::move(catalogue);
        } else {
            auto catalogue = std::make_unique<CCONTFILTEROBJ>(db);
            catalogue->ADDCONTACTNOTES = 1;
            catalogue->INIT(GV_CSYSTEM);
            m_catalogue = std::move(catalogue);
        }
        if (m_kind != Kind::Labels)
            return {};
        // A missing label type has no measures to lend: the labels are not printed.
        const QString type = rt::clip(tables().settings.R_MAILLABEL.str());
        const std::optional<LabelType> t = readLabelType(db, type);
        // Also reached when LABELS cannot be opened, as readLabelType gives the same empty result
        // for both.
        if (!t)
            return report::makeError(QStringLiteral("No label type found: ") + type, QStringLiteral("Error"));
        const LabelGeometry g = labelGeometry(*t);
        report::PageSetup &page = m_layout.page();
        // The margins go to zero because the body taken from the label type already includes its
        // left and top margin.
        page.margins = { 0, 0, 0, 0 };
        page.detailArea = g.body;
        report::Band &label = *m_layout.band(QStringLiteral("label"));
        // A label type with a zero width or height still gives a band of at least one unit.
        label.width = std::max(g.labelWidth, 1);
        label.height = std::max(g.labelHeight, 1);
        int n = 0;
        // The nth control takes the nth line position. The controls were added in the order
        // PRT_LINE_1 to 8, and the band must not hold more of them than the geometry has lines.
        for (report::Control &line : label.controls()) {
            line.font.size = g.fontSize;
            // Each line runs from its offset to the label's right edge: a label of 2625 with an
            // offset of 100 leaves 2525. The line height is the same 16 units a point that
            // labelGeometry steps by.
            line.at = { g.lineX[std::size_t(n)], g.lineY[std::size_t(n)], std::max(label.width - g.lineX[std::size_t(n)], 1),
                std::max(g.fontSize * 16, 1) };
            ++n;
        }
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // Returns before the base class's own opening, since the labels have no header to fill.
        if (m_kind == Kind::Labels)
            return;
        SelectionReport::openReport(w);
        const kmcrm::ReportSettings &s = tables().settings;
        const std::size_t chosen = chosenFieldCount(s);
        // All ten headings are set, the unused ones to blank. With three fields chosen, headings 4
        // to 10 are empty.
        for (std::size_t n = 0; n < 10; ++n)
            w.set(QStringLiteral("COL_HDR_%1").arg(n + 1), n < chosen ? rt::clip(s.R_FIELDNAME[n].str()) : QString());
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const bool list = m_kind != Kind::Labels;
        if (list)
            ++m_count;
        const kmcrm::ReportSettings &s = tables().settings;
        const std::size_t chosen = chosenFieldCount(s);
        // One value for each chosen field, in the order chosen. The array is new for every record,
        // so a field that gets no value prints blank instead of the previous row's.
        std::array<QString, 100> values;
        for (std::size_t n = 0; n < chosen; ++n)
            if (s.R_FIELDNO[n] <= 1000)
                values[n] = rt::cutToWidth(m_catalogue->GETFIELDVALUE(s.R_FIELDNO[n], QStringLiteral("1")), 40);
        const int numberWidth = m_kind == Kind::Three ? 20 : 15;
        // The user values are read inside the callback, while the user row is current. A record
        // without such a row leaves those fields blank.
        forEachUserRow(m_companies ? WKMTMP4_RECORD(db()).OID.str() : WKMTMP1_RECORD(db()).OID.str(), [&] {
            for (std::size_t n = 0; n < chosen; ++n) {
                const std::int16_t no = s.R_FIELDNO[n];
                if (no < 1000 || no > 1999)
                    continue;
                QString v = rt::cutToWidth(m_catalogue->GETUSERFIELDVALUE(no, QStringLiteral("1")), 40);
                // Fields 1300 to 1399 are set to the right in the lists: "42" in the five column
                // list gets 13 spaces in front to fill 15. Labels print them as they are.
                if (list && no >= 1300 && no <= 1399)
                    v = alignedUserNumber(v, numberWidth);
                values[n] = v;
            }
        });
        // As many values as the layout has places; fields chosen beyond that number are not
        // printed. Places without a chosen field are set to blank.
        const std::size_t lines = list ? (m_kind == Kind::Three ? 3 : m_kind == Kind::Five ? 5 : 10) : 8;
        for (std::size_t n = 0; n < lines; ++n)
            w.set(QStringLiteral("PRT_LINE_%1").arg(n + 1), n < chosen ? values[n] : QString());
        if (list) {
            w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
            w.print(QStringLiteral("detail"));
        } else {
            w.print(QStringLiteral("label"));
        }
    }

    // Drops the field catalogue, which was made on the report's context, before the base class
    // closes down.
    void kill() override
    {
        m_catalogue.reset();
        SelectionReport::kill();
    }

private:
    // Static, like pageFor, because both are called for the base class before this object's
    // members exist. The labels have one name for either source.
    static const char *procedureOf(Kind kind, bool companies)
    {
        switch (kind) {
        case Kind::Three:
            return companies ? "R_CompanyProfileCustom1" : "R_ContactCustom1";
        case Kind::Five:
            return companies ? "R_CompanyProfileCustom2" : "R_ContactCustom2";
        case Kind::TwoByFive:
            return companies ? "R_CompanyProfileCustom3" : "R_ContactCustom3";
        default:
            return "R_ContactMailLabel";
        }
    }
    static report::PageSetup pageFor(Kind kind)
    {
        switch (kind) {
        case Kind::Three:
            return pageOf(report::Orientation::Portrait, 250, 1000, 7500, 9370);
        case Kind::Five:
            return pageOf(report::Orientation::Landscape, 250, 1460, 10500, 6530);
        case Kind::TwoByFive:
            return pageOf(report::Orientation::Landscape, 250, 1610, 10500, 6400);
        // prepareMore replaces both the margins and the body of this page before a label prints.
        default:
            // Until the label type is read: the design's body.
            return pageOf(report::Orientation::Portrait, 250, 250, 7500, 9200);
        }
    }

    Kind m_kind;
    bool m_companies;
    // Held by the common base, so takeRecord asks contacts and companies for values in the same
    // way. It is null until prepareMore has run.
    std::unique_ptr<kmcrm::FieldCatalogue> m_catalogue;
};

// One command's prompt and report.
struct Command {
    // `mode`, `options`, `title` and `userRows` are passed to the prompt. `userRows` has to agree
    // with the shape of the report that makeContactReport builds for the code.
    std::int16_t code;
    std::int16_t mode;
    std::int32_t options;
    const char *title;
    bool userRows;
};

const std::vector<Command> &contactCommands()
{
    // The code ties an entry to its case in makeContactReport, so the two are changed together.
    // Codes from 50 up are taken as company reports by contactReportCommand, so a contact report
    // added here needs a lower one.
    static const std::vector<Command> commands = {
        { 3, 0, 3, "Contact Phones & Emails", false },
        { 4, 0, 3, "Contact Address & Phones", false },
        { 5, 0, 3, "Contact Details", true },
        { 7, 2, 3, "Contact Phone List 1", false },
        { 8, 2, 3, "Contact Phone List 2", false },
        { 10, 4, 1, "Print Contact Mailing Label", true },
        { 11, 5, 3, "Contact List - Custom (3 columns)", true },
        { 12, 5, 3, "Contact List - Custom (5 columns)", true },
        { 13, 5, 3, "Contact List - Custom (2x5 columns)", true },
        { 50, 0, 3, "Company Details", true },
        { 51, 5, 3, "Company List - Custom (3 columns)", true },
        { 52, 5, 3, "Company List - Custom (5 columns)", true },
        { 53, 5, 3, "Company List - Custom (2x5 columns)", true },
    };
    return commands;
}

} // namespace

// Takes over the selection tables and passes them to the report it builds. Null tables from the
// prompt give a null report, before any command is looked at.
std::unique_ptr<report::ReportProcedure> makeContactReport(std::int16_t command, std::unique_ptr<SelectionTables> tables)
{
    using D = ContactDetailReport::Kind;
    using F = FieldListReport::Kind;
    if (!tables)
        return nullptr;
    switch (command) {
    case 3:
        return std::make_unique<ContactDetailReport>(D::Phones, std::move(tables));
    case 4:
        return std::make_unique<ContactDetailReport>(D::PhonesAddress, std::move(tables));
    case 5:
        return std::make_unique<ContactDetailReport>(D::Detail, std::move(tables));
    case 7:
    case 8:
        // Both phone lists are one class; true selects the portrait layout of list 1.
        return std::make_unique<PhoneListReport>(command == 7, std::move(tables));
    case 10:
        return std::make_unique<FieldListReport>(F::Labels, std::move(tables));
    case 11:
        return std::make_unique<FieldListReport>(F::Three, std::move(tables));
    case 12:
        return std::make_unique<FieldListReport>(F::Five, std::move(tables));
    case 13:
        return std::make_unique<FieldListReport>(F::TwoByFive, std::move(tables));
    case 50:
        return std::make_unique<CompanyDetailReport>(std::move(tables));
    case 51:
        return std::make_unique<FieldListReport>(F::Three, std::move(tables), true);
    case 52:
        return std::make_unique<FieldListReport>(F::Five, std::move(tables), true);
    case 53:
        return std::make_unique<FieldListReport>(F::TwoByFive, std::move(tables), true);
    default:
        // Codes not handled here are tried among the contact lists, which return null for one they
        // do not know either.
        return makeContactList(command, std::move(tables));
    }
}

ReportCommand selectionReportCommand(std::int16_t code, const PromptCall &call, bool companies)
{
    ReportCommand procedure;
    // `call` is captured by value because the callback runs after this function has returned, when
    // the reference would no longer hold.
    procedure.make = [code, call, companies](
                         ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        // The prompt runs only when the command is carried out, not when it is looked up, and its
        // tables go straight to the report.
        return makeContactReport(code, companies ? promptCompanies(context, call) : promptContacts(context, call));
    };
    procedure.progressTitle = QStringLiteral("Progress...");
    procedure.previewTitle = call.title;
    return procedure;
}

// Looks in this file's table first and then among the contact lists. A code found in neither comes
// back as a default ReportCommand.
ReportCommand contactReportCommand(std::int16_t code)
{
    for (const Command &c : contactCommands())
        if (c.code == code)
            return selectionReportCommand(
                c.code, { c.mode, c.options, QString::fromLatin1(c.title), c.userRows }, c.code >= 50);
    return contactListCommand(code);
}

} // namespace kmrpta
