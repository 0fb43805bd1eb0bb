// The contact and company reports: detail blocks, phone lists, custom lists and labels, printed from
// small work tables and read back from the band log.
#include "objects/contacts/codetable.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/labels.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "platform/report/run.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactreports.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "tests/reports/goldenpdf.h"
#include "sysfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

using namespace kmdata;
using kmrpta::SelectionTables;

namespace
{

TEST(PhoneChoice, TheFirstTwoTickedPhonesPrintWithTheirExtensions)
{
    std::array<QString, 10> numbers;
    std::array<QString, 10> extensions;
    // Index n holds phone n + 1, so phones 1 to 8 get 555-0101 to 555-0108, and phones 9 and 10
    // stay blank. Phones 3 and 4 are then changed for the cases below.
    for (std::size_t n = 0; n < 8; ++n)
        numbers[n] = QStringLiteral("555-010%1").arg(n + 1);
    numbers[2] = QStringLiteral("555-0100");
    extensions[2] = QStringLiteral("12");
    numbers[3].clear();
    extensions[3] = QStringLiteral("77"); // an extension without a number
    // The ticked numbers count from 1. With 2, 5 and 7 ticked, the third tick is dropped. A ticked
    // phone without a number still takes its place, as 6 and 10 show, and the extension of phone 4
    // does not print without its number.
    const struct {
        std::vector<int> ticked;
        const char *first;
        const char *second;
    } cases[] = {
        { { 3 }, "555-0100 x: 12", "" },
        { { 4 }, "", "" },
        { { 1 }, "555-0101", "" },
        { {}, "", "" },
        { { 2, 5, 7 }, "555-0102", "555-0105" },
        { { 9 }, "", "" },
        { { 6, 10 }, "555-0106", "" },
    };
    for (const auto &c : cases) {
        std::array<std::uint8_t, 10> ticked {};
        // The cases count phones from 1, the array from 0.
        for (const int n : c.ticked)
            ticked[std::size_t(n - 1)] = 1;
        const kmrpta::PrintedPhones p = kmrpta::choosePhones(ticked, numbers, extensions);
        EXPECT_EQ(p.first, QString::fromLatin1(c.first)) << c.ticked.size();
        EXPECT_EQ(p.second, QString::fromLatin1(c.second)) << c.ticked.size();
    }
    // The joined text is cut to the printed width.
    std::array<std::uint8_t, 10> one {};
    one[0] = 1;
    // Thirty digits, the four characters " x: " and ten digits make 44, so the limit of 40 cuts
    // four characters off the extension.
    numbers[0] = QString(30, u'9');
    extensions[0] = QString(10, u'8');
    EXPECT_EQ(kmrpta::choosePhones(one, numbers, extensions).first.size(), 40);
}

// Sizes go in as inches and come out in thousandths, so 0.19 becomes 190 and 8.5 becomes 8500. No
// table or installation is needed, because the geometry depends on the label type alone.
TEST(LabelLayout, LabelsGoAcrossTheBodyAndLinesStepByTheFontSize)
{
    kmrpta::LabelType t;
    // 85 times 0.1 gives exactly 8.5 in decimal arithmetic.
    t.pageWidth = rt::Decimal(85) * *rt::Decimal::parse(QStringLiteral("0.1"));
    t.pageHeight = rt::Decimal(11);
    t.labelWidth = *rt::Decimal::parse(QStringLiteral("2.5"));
    t.labelHeight = rt::Decimal(1);
    t.topMargin = *rt::Decimal::parse(QStringLiteral("0.5"));
    t.leftMargin = *rt::Decimal::parse(QStringLiteral("0.19"));
    t.fontSize = 10;
    t.offsetX = *rt::Decimal::parse(QStringLiteral("0.125"));
    t.offsetY = *rt::Decimal::parse(QStringLiteral("0.05"));
    const kmrpta::LabelGeometry g = kmrpta::labelGeometry(t);
    EXPECT_EQ(g.body.x, 190);
    EXPECT_EQ(g.body.y, 500);
    // The body keeps the full page width; the left margin of 190 moves its start but is not taken
    // off.
    EXPECT_EQ(g.body.width, 8500);
    EXPECT_EQ(g.labelWidth, 2500);
    EXPECT_EQ(g.labelHeight, 1000);
    // 8500 / 2500 is 3.4, and just the three whole labels count.
    EXPECT_EQ(g.across, 3);
    // The first line lies one step of 160 below the offset of 50, and the eighth lies eight steps
    // below it, at 1330. That is past the label height of 1000, so the line positions are not held
    // to the label.
    EXPECT_EQ(g.lineY[0], 50 + 160);
    EXPECT_EQ(g.lineY[7], 50 + 8 * 160);
    EXPECT_EQ(g.lineX[3], 125);
}

// An installation with its first database open to the reports.
class ReportInstallation : public Installation
{
protected:
    // The company number and data path are set before SETALLFILENAME is called, so that the file
    // names are set up with this company in place.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
    }
};

// Gives the tests small helpers to fill the four work tables and run a report on them. Contacts
// use WKMTMP1 with their user fields in WKMTMP2; companies use WKMTMP4 with WKMTMP5.
class ContactReports : public ReportInstallation
{
protected:
    void SetUp() override
    {
        ReportInstallation::SetUp();
        m_folder = rt::createTempDir(QStringLiteral("contactreports"));
        ASSERT_FALSE(m_folder.isEmpty());
        // Each table gets a fresh file in the test's own folder before it is opened, so two tests
        // never share rows.
        for (const abc::TableInfo *t : { &WKMTMP1::info(), &WKMTMP2::info(), &WKMTMP4::info(), &WKMTMP5::info() }) {
            ctx.setFileName(*t, rt::freshWorkTableName(QString::fromLatin1(t->label()), m_folder));
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctx.access(*t)).ok()) << t->label();
        }
        CCTRLOBJ codes(ctx);
        // Contacts and companies look in different code lists: MD2 and MD1 describe a contact's
        // GRP and CATEGORY, MC2 and MC1 a company's. A code left out here, such as ZZ or K9,
        // prints a blank description.
        EXPECT_TRUE(codes.ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MD2"), QStringLiteral("T1"), QStringLiteral("Trade")).ok());
        EXPECT_TRUE(codes.ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MD1"), QStringLiteral("C1"), QStringLiteral("Key account")).ok());
        EXPECT_TRUE(codes.ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MC2"), QStringLiteral("G1"), QStringLiteral("Retail")).ok());
        EXPECT_TRUE(codes.ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MC1"), QStringLiteral("K1"), QStringLiteral("Wholesale")).ok());
    }
    void TearDown() override
    {
        if (!m_folder.isEmpty())
            rt::removeTempPath(m_folder);
    }

    // Primes the table's record, fills the key fields and returns that record by reference.
    // Nothing is stored until add(), so further fields must be set between the two calls, and the
    // next contact() starts the record over.
    WKMTMP1_Record &contact(const char *oid, const char *id, const char *name, const char *grp = "")
    {
        abc::FileManager &rows = Access_WKMTMP1(ctx);
        rows.PRIMEFIELDS();
        WKMTMP1_Record &r = WKMTMP1_RECORD(ctx);
        r.OID = oid;
        r.ID_NO = id;
        r.NAME1 = name;
        r.GRP = grp;
        return r;
    }
    // Inserts whatever the WKMTMP1 record holds at that moment, so it must follow the contact()
    // call it belongs to.
    void add() { EXPECT_TRUE(Access_WKMTMP1(ctx).insert().ok()); }
    WKMTMP4_Record &company(const char *oid, const char *code, const char *name)
    {
        Access_WKMTMP4(ctx).PRIMEFIELDS();
        WKMTMP4_Record &c = WKMTMP4_RECORD(ctx);
        c.OID = oid;
        c.ACC_CODE = code;
        c.COMPANY_NAME = name;
        return c;
    }
    void addCompany() { EXPECT_TRUE(Access_WKMTMP4(ctx).insert().ok()); }
    // CONTACT_OID ties the row to the contact with the same OID. A contact for which no such row
    // is added is the case of missing user fields.
    WKMTMP2_Record &userRow(const char *oid)
    {
        Access_WKMTMP2(ctx).PRIMEFIELDS();
        WKMTMP2_Record &u = WKMTMP2_RECORD(ctx);
        u.CONTACT_OID = oid;
        return u;
    }
    void addUserRow() { EXPECT_TRUE(Access_WKMTMP2(ctx).insert().ok()); }

    // The run's tables as a selection hands them over; `removed` says when they went.
    std::unique_ptr<SelectionTables> tables(bool companies = false)
    {
        // All four are closed whichever pair is used, because the report opens the files by name.
        // A test that wants to change rows after a run has to open the table again first.
        for (const abc::TableInfo *t : { &WKMTMP1::info(), &WKMTMP2::info(), &WKMTMP4::info(), &WKMTMP5::info() })
            ctx.access(*t).close();
        // The flag is cleared for each run, so a value left by the previous report can't pass for
        // this one.
        removed = false;
        const abc::TableInfo &rows = companies ? WKMTMP4::info() : WKMTMP1::info();
        const abc::TableInfo &users = companies ? WKMTMP5::info() : WKMTMP2::info();
        // The callback does no more than set the flag, and the files stay in the test's folder.
        // That is what lets several runs in one test read the same rows.
        return std::make_unique<SelectionTables>(
            ctx.fileNameOf(rows), ctx.fileNameOf(users), settings, [this] { removed = true; });
    }

    struct Printed {
        report::RunResult::Status status;
        report::BandLog log;
        QString message;
    };
    // Builds the report for a command, runs it and returns its status, message and band log. The
    // report is destroyed in here, so a test that needs its layout or pages must build and run it
    // directly.
    std::unique_ptr<Printed> print(std::int16_t command, bool companies = false)
    {
        auto out = std::make_unique<Printed>();
        std::unique_ptr<report::ReportProcedure> report = kmrpta::makeContactReport(command, tables(companies));
        EXPECT_TRUE(report);
        report::Progress progress;
        const report::RunResult result = report::runReport(*report, progress, &out->log);
        out->status = result.status;
        out->message = result.message.text;
        EXPECT_FALSE(removed) << "the tables stay until the report goes";
        // Destroying the report releases the tables it owns. The two checks around this line pin
        // the order: still there after the run, gone with the report.
        report.reset();
        EXPECT_TRUE(removed);
        return out;
    }

    kmcrm::ReportSettings settings;
    bool removed = false;
    QString m_folder;
};

// The three contacts are set up so that insertion order, ID order and name order all differ;
// Adams, Brown, Clark can come from the name alone.
TEST_F(ContactReports, TheDetailReportsPrintByNameWithTypesNotesAndTheCount)
{
    contact("OB", "001", "Brown", "T1").CATEGORY = "C1";
    add();
    contact("OA", "002", "Adams", "ZZ"); // a type without a code
    add();
    WKMTMP1_Record &clark = contact("OC", "000", "Clark");
    clark.PHONE3 = "555-0100";
    clark.PHONE_EXT3 = "12";
    clark.E_ADDRESS2 = "clark@example.com";
    add();
    userRow("OA").NOTES = "Adams prefers mornings";
    addUserRow();
    userRow("OB").NOTES = ""; // a row with blank notes
    addUserRow();
    settings.R_RPTTITLE = "CONTACT DETAILS";

    const auto detail = print(5);
    ASSERT_EQ(detail->status, report::RunResult::Status::Completed);
    const report::BandLog &log = detail->log;
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        (QStringList { "Adams", "Brown", "Clark" }));
    // Adams has the type ZZ, which has no code, and Clark has no type; both print blank, and Clark
    // does not inherit Trade from Brown, printed just before.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("GRPDESC")), (QStringList { "", "Trade", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("CATEGORYDESC")),
        (QStringList { "", "Key account", "" }));
    // Clark has no user-field row: blank notes, not Brown's or Adams's.
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    // Guards the fixed indexes used below.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value(QStringLiteral("NOTES")).text(), QStringLiteral("Adams prefers mornings"));
    EXPECT_EQ(rows[2].value(QStringLiteral("NOTES")).text(), QString());
    EXPECT_EQ(rows[2].value(QStringLiteral("PHONE3")).text(), QStringLiteral("555-0100"));
    EXPECT_EQ(rows[2].value(QStringLiteral("PHONE_EXT3")).text(), QStringLiteral("12"));
    EXPECT_EQ(rows[2].value(QStringLiteral("E_ADDRESS2")).text(), QStringLiteral("clark@example.com"));
    const report::PrintedBand footer = log.printed(QStringLiteral("reportFooter")).at(0);
    EXPECT_EQ(footer.value(QStringLiteral("RECCOUNT")).text(), QStringLiteral("3"));
    const report::PrintedBand head = log.printed(QStringLiteral("pageHeader")).at(0);
    EXPECT_EQ(head.value(QStringLiteral("RPT_TITLE")).text(), QStringLiteral("CONTACT DETAILS"));
    EXPECT_EQ(head.value(QStringLiteral("COMNAME")).text(), QStringLiteral("Palu Trading"));
    // Both sides lose their outer blanks, but the blanks between the word and the number still
    // have to match.
    EXPECT_EQ(head.text(QStringLiteral("PAGE")).trimmed(), QStringLiteral("Page    1").trimmed());

    // The address and phone lists: the same order; the phones list looks up no type.
    for (const std::int16_t command : { 4, 3 }) {
        const auto list = print(command);
        ASSERT_EQ(list->status, report::RunResult::Status::Completed) << command;
        EXPECT_EQ(list->log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
            (QStringList { "Adams", "Brown", "Clark" }));
        EXPECT_EQ(list->log.texts(QStringLiteral("detail"), QStringLiteral("GRPDESC")),
            command == 4 ? (QStringList { "", "Trade", "" }) : (QStringList { "", "", "" }));
        // One rule for each of the three contacts.
        EXPECT_EQ(list->log.count(QStringLiteral("rule")), 3);
    }

    // A blank title prints blank; an empty selection prints nothing.
    settings.R_RPTTITLE = "";
    EXPECT_EQ(print(5)->log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("RPT_TITLE")).text(),
        QString());
    // The runs above closed the table, so it is opened again before it is emptied; print() then
    // closes it for the report.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP1(ctx)).ok());
    ASSERT_TRUE(Access_WKMTMP1(ctx).empty().ok());
    // No rows is a status of its own, apart from both success and failure.
    EXPECT_EQ(print(5)->status, report::RunResult::Status::NoRecords);
}

// Name order again differs from code order, and just the company that prints first has a
// user-field row.
TEST_F(ContactReports, CompanyDetailsPrintByNameAndNeverCarryNotesOver)
{
    for (const auto &[oid, code, name] : { std::tuple { "O1", "A001", "Zeta Works" },
             std::tuple { "O2", "A002", "Alpha Supplies" }, std::tuple { "O3", "A003", "Midway Trading" } }) {
        WKMTMP4_Record &c = company(oid, code, name);
        c.GRP = "G1";
        // K9 is not in the company code list, so the category description stays blank while G1
        // prints as Retail.
        c.CATEGORY = "K9";
        c.EMPLOYEES = 12;
        addCompany();
    }
    Access_WKMTMP5(ctx).PRIMEFIELDS();
    WKMTMP5_RECORD(ctx).COMPANY_OID = "O2";
    WKMTMP5_RECORD(ctx).NOTES = "Pays on time";
    ASSERT_TRUE(Access_WKMTMP5(ctx).insert().ok());
    settings.R_RPTTITLE = "COMPANY DETAILS";

    const auto printed = print(50, true);
    ASSERT_EQ(printed->status, report::RunResult::Status::Completed);
    const report::BandLog &log = printed->log;
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("COMPANY_NAME")),
        (QStringList { "Alpha Supplies", "Midway Trading", "Zeta Works" }));
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    EXPECT_EQ(rows[0].value(QStringLiteral("NOTES")).text(), QStringLiteral("Pays on time"));
    // Midway prints directly after Alpha, the one company with notes, so this is where notes
    // carried over from the previous row would show.
    EXPECT_EQ(rows[1].value(QStringLiteral("NOTES")).text(), QString());
    EXPECT_EQ(rows[0].value(QStringLiteral("GRPDESC")).text(), QStringLiteral("Retail"));
    EXPECT_EQ(rows[0].value(QStringLiteral("CATEGORYDESC")).text(), QString());
    EXPECT_EQ(rows[0].value(QStringLiteral("EMPLOYEES")).text(), QStringLiteral("12"));
    EXPECT_EQ(log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("RECCOUNT")).text(),
        QStringLiteral("3"));
}

// Brown lives in Albany and Adams in Perth, so city order and name order are opposites and the
// names show which one was used.
TEST_F(ContactReports, PhoneListsPrintTheChosenPhonesBothFaxesAndThePromptsOrder)
{
    WKMTMP1_Record &a = contact("OA", "001", "Adams");
    a.CITY = "Perth";
    a.PHONE3 = "555-0100";
    a.PHONE_EXT3 = "12";
    a.PHONE5 = "555-0500";
    a.FAX1 = "555-0901";
    a.FAX2 = "555-0902";
    add();
    WKMTMP1_Record &b = contact("OB", "002", "Brown");
    b.CITY = "Albany";
    b.PHONE_EXT3 = "40";
    b.PHONE5 = "555-1500";
    add();
    // The ticks count from 0, so these are phones 3 and 5.
    settings.R_PHONE[2] = 1;
    settings.R_PHONE[4] = 1;
    // The first fax is left unticked, yet the loop below expects FAX2 to print: this list does not
    // go by the fax tick.
    settings.R_FAX[0] = 0;
    settings.R_COLTITLE[0] = "Office";
    settings.R_COLTITLE[1] = "Mobile";
    // The trailing comma is part of the text and must not make the order count as unknown.
    settings.R_RPTORDER = "wkmtmp1:city,";

    for (const std::int16_t command : { 7, 8 }) {
        const auto list = print(command);
        ASSERT_EQ(list->status, report::RunResult::Status::Completed);
        const report::BandLog &log = list->log;
        EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")), (QStringList { "Brown", "Adams" }));
        // Brown has an extension for phone 3 but no number, so his first column is blank while
        // phone 5 still prints in the second.
        EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PHONE1")), (QStringList { "", "555-0100 x: 12" }));
        EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PHONE2")),
            (QStringList { "555-1500", "555-0500" }));
        EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("FAX2")), (QStringList { "", "555-0902" }));
    }
    // The column headings are the prompt's titles.
    std::unique_ptr<report::ReportProcedure> report = kmrpta::makeContactReport(7, tables());
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress).status, report::RunResult::Status::Completed);
    EXPECT_EQ(report->layout().control(QStringLiteral("COLTITLE1"))->text, QStringLiteral("Office"));
    EXPECT_EQ(report->layout().control(QStringLiteral("COLTITLE2"))->text, QStringLiteral("Mobile"));

    // An order the prompt does not offer is not taken: name order.
    settings.R_RPTORDER = "wkmtmp1:city; drop table x";
    EXPECT_EQ(print(8)->log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")), (QStringList { "Adams", "Brown" }));
}

// Commands 11, 12 and 13 print three, five and ten columns from one set of chosen fields, so each
// value can be followed by its position in the list.
TEST_F(ContactReports, CustomListsAndLabelsPrintTheChosenFieldsUpToTheFirstBlankName)
{
    WKMTMP1_Record &b = contact("OB", "002", "Brown");
    b.COMPANY_NAME = "Brown & Co";
    b.TITLE = "Mr";
    add();
    contact("OA", "001", "Adams").COMPANY_NAME = "Adams Ltd";
    add();
    WKMTMP2_Record &u = userRow("OA");
    u.USERSTR[0] = "Gold";
    u.USERNUMBER[0] = *rt::Decimal::parse(QStringLiteral("12.5"));
    addUserRow();
    // Twelve fields: ID, Name, User01, Number01, Company, Prefix and six more.
    const std::pair<const char *, int> fields[] = { { "ID", 2 }, { "Name", 3 }, { "User01", 1001 },
        { "Number01", 1301 }, { "CompanyName", 4 }, { "Prefix", 5 }, { "JobTitle", 6 }, { "Informal", 7 },
        { "Department", 8 }, { "ManagerName", 9 }, { "AssistantName", 10 }, { "AssignTo", 11 } };
    for (std::size_t n = 0; n < std::size(fields); ++n) {
        settings.R_FIELDNAME[n] = fields[n].first;
        settings.R_FIELDNO[n] = std::int16_t(fields[n].second);
    }
    // The leading minus sorts downwards, so Brown is row 0 and Adams row 1 in the checks of this
    // test.
    settings.R_RPTORDER = "-wkmtmp1:name1";

    const auto three = print(11);
    ASSERT_EQ(three->status, report::RunResult::Status::Completed);
    EXPECT_EQ(three->log.texts(QStringLiteral("detail"), QStringLiteral("PRT_LINE_2")), (QStringList { "Brown", "Adams" }));
    EXPECT_EQ(three->log.texts(QStringLiteral("detail"), QStringLiteral("PRT_LINE_3")), (QStringList { "", "Gold" }));
    // The three-column layout has no fourth control at all, so the value is missing from the band
    // and not merely blank.
    EXPECT_EQ(three->log.printed(QStringLiteral("detail")).at(0).values.count(QStringLiteral("PRT_LINE_4")), 0);
    EXPECT_EQ(three->log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("COL_HDR_3")).text(),
        QStringLiteral("User01"));

    const auto five = print(12);
    const std::vector<report::PrintedBand> rows = five->log.printed(QStringLiteral("detail"));
    ASSERT_EQ(rows.size(), 2u);
    // The user number right-aligned in 15; Brown has no user-field row and prints it blank.
    EXPECT_EQ(rows[1].value(QStringLiteral("PRT_LINE_4")).text(), QStringLiteral("12.5").rightJustified(15));
    EXPECT_EQ(rows[0].value(QStringLiteral("PRT_LINE_4")).text(), QString());
    EXPECT_EQ(rows[1].value(QStringLiteral("PRT_LINE_5")).text(), QStringLiteral("Adams Ltd"));
    EXPECT_EQ(five->log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("RECCOUNT")).text(),
        QStringLiteral("2"));

    const auto ten = print(13);
    // The sixth chosen field is Prefix, which prints the contact's TITLE; row 0 is Brown, who has
    // Mr.
    EXPECT_EQ(ten->log.printed(QStringLiteral("detail")).at(0).value(QStringLiteral("PRT_LINE_6")).text(),
        QStringLiteral("Mr"));
    // ManagerName is the tenth name in the list, so it heads the last column; the two names after
    // it have no column here.
    EXPECT_EQ(ten->log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("COL_HDR_10")).text(),
        QStringLiteral("ManagerName"));

    // A blank name midway ends the list there: no value, heading or line after it.
    settings.R_FIELDNAME[2] = "";
    const auto cut = print(13);
    // Row 1 is Adams, who has both a User01 and a Number01 value. Blanks in those columns
    // therefore come from the cut list and not from missing data.
    const report::PrintedBand first = cut->log.printed(QStringLiteral("detail")).at(1);
    EXPECT_EQ(first.value(QStringLiteral("PRT_LINE_2")).text(), QStringLiteral("Adams"));
    EXPECT_EQ(first.value(QStringLiteral("PRT_LINE_3")).text(), QString());
    EXPECT_EQ(first.value(QStringLiteral("PRT_LINE_4")).text(), QString());
    EXPECT_EQ(cut->log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("COL_HDR_4")).text(), QString());
}

// Stores one label type, prints four labels with it and checks their places on the page, then asks
// for a type that is not on file.
TEST_F(ContactReports, LabelsComeFromTheirTypeInNameOrderAndAMissingTypePrintsNothing)
{
    abc::FileManager &labels = Access_LABELS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(labels).ok());
    labels.PRIMEFIELDS();
    LABELS_Record &lab = LABELS_RECORD(ctx);
    lab.LABELTYPE = "AVERY3";
    lab.PAGEWIDTH = *rt::Decimal::parse(QStringLiteral("8.5"));
    lab.PAGEHEIGHT = rt::Decimal(10);
    lab.LABELWIDTH = *rt::Decimal::parse(QStringLiteral("2.5"));
    lab.LABELHEIGHT = rt::Decimal(1);
    lab.TOPMARGIN = *rt::Decimal::parse(QStringLiteral("0.5"));
    lab.LEFTMARGIN = rt::Decimal(0);
    lab.FONTSIZE = 10;
    ASSERT_TRUE(labels.insert().ok());
    // The type has to be stored and the table closed before the report looks it up by name.
    labels.close();
    // One text serves as OID, ID number and name, and the names go in unsorted so that the printed
    // order has to come from a sort.
    for (const char *name : { "Young", "Adams", "Mills", "Brown" }) {
        WKMTMP1_Record &r = contact(name, name, name);
        r.ADDRESS1 = QStringLiteral("1 %1 Road").arg(QLatin1String(name));
        add();
    }
    settings.R_FIELDNAME[0] = "Name";
    settings.R_FIELDNO[0] = 3;
    settings.R_FIELDNAME[1] = "Prefix"; // empty on every contact: an empty line
    settings.R_FIELDNO[1] = 5;
    settings.R_FIELDNAME[2] = "BusinessAddress1";
    settings.R_FIELDNO[2] = 101;
    // Asks for names from Z to A, but the labels are expected from A to Z: this report keeps its
    // own name order.
    settings.R_RPTORDER = "-wkmtmp1:name1";
    settings.R_MAILLABEL = "AVERY3";

    std::unique_ptr<report::ReportProcedure> report = kmrpta::makeContactReport(10, tables());
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_1")),
        (QStringList { "Adams", "Brown", "Mills", "Young" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_2")), (QStringList { "", "", "", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_3")).at(0), QStringLiteral("1 Adams Road"));
    const report::Band *label = report->layout().band(QStringLiteral("label"));
    EXPECT_EQ(label->width, 2500);
    EXPECT_EQ(label->height, 1000);
    // The control at index 1 is the second line: two steps of 160, with no offset set in the label
    // type.
    EXPECT_EQ(label->controls().at(1).at.y, 320);
    EXPECT_EQ(report->layout().page().detailArea->width, 8500);
    // Three labels across from the left margin: the fourth starts the second row of the first page.
    ASSERT_EQ(result.pages.count(), 1);
    const report::Result<report::Page> page = result.pages.page(0);
    ASSERT_TRUE(page.ok());
    // Finds each printed text's box by the text itself, which works because no two texts on this
    // page are alike once trimmed, apart from any blank ones.
    std::map<QString, report::Rect> at;
    for (const report::TextRun &run : page->texts)
        at[run.text.trimmed()] = run.box;
    ASSERT_TRUE(at.count(QStringLiteral("Adams")) && at.count(QStringLiteral("Young")));
    // Neighbouring labels lie one label width apart: 2.5 inches is 2500.
    EXPECT_EQ(at[QStringLiteral("Brown")].x - at[QStringLiteral("Adams")].x, 2500);
    EXPECT_EQ(at[QStringLiteral("Mills")].x - at[QStringLiteral("Brown")].x, 2500);
    EXPECT_EQ(at[QStringLiteral("Mills")].y, at[QStringLiteral("Adams")].y);
    EXPECT_EQ(at[QStringLiteral("Young")].x, at[QStringLiteral("Adams")].x);
    EXPECT_EQ(at[QStringLiteral("Young")].y - at[QStringLiteral("Adams")].y, 1000);
    // The top margin of 0.5 inch gives 500, and the first line lies one step of 160 below it.
    EXPECT_EQ(at[QStringLiteral("Adams")].y, 500 + 160);
    // The address two line steps under the name.
    EXPECT_EQ(at[QStringLiteral("1 Adams Road")].y - at[QStringLiteral("Adams")].y, 320);
    report.reset();

    settings.R_MAILLABEL = "NOPE";
    const auto missing = print(10);
    // A type that can't be found makes the run fail with a message, and no label band is printed.
    EXPECT_EQ(missing->status, report::RunResult::Status::Failed);
    EXPECT_EQ(missing->message, QStringLiteral("No label type found: NOPE"));
    EXPECT_EQ(missing->log.count(QStringLiteral("label")), 0);
}

// Runs a detail report and a custom list against a user-field table that can't be opened. Each
// must show one message, print the contact all the same and leave the user field blank.
TEST_F(ContactReports, AnUnreadableUserFieldTableIsReportedAndTheReportGoesOn)
{
    contact("OA", "001", "Adams");
    add();
    userRow("OA").NOTES = "never read";
    addUserRow();
    settings.R_FIELDNAME[0] = "Name";
    settings.R_FIELDNO[0] = 3;
    settings.R_FIELDNAME[1] = "User01";
    settings.R_FIELDNO[1] = 1001;
    for (const auto &[command, text] : { std::pair { 5, kmrpta::kIndexMayBeWrong }, std::pair { 11, kmrpta::kIndexUnbuilt } }) {
        // The message log lasts for the whole test, so it is cleared for each command to make the
        // count of 1 mean this run.
        boxes.clear();
        // Closes the work tables and supplies the name of a good contact table. It stays alive to
        // the end of the pass, longer than the report that reads those rows.
        std::unique_ptr<SelectionTables> own = tables();
        // Pairs the good contact table with a user-field path in a folder that does not exist. Its
        // callback does nothing, since the tables do not belong to this object's run.
        auto broken = std::make_unique<SelectionTables>(
            own->rows, m_folder + QStringLiteral("/missing/wkmtmp2"), settings, [] { });
        std::unique_ptr<report::ReportProcedure> report = kmrpta::makeContactReport(std::int16_t(command), std::move(broken));
        report::BandLog log;
        report::Progress progress;
        ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed) << command;
        ASSERT_EQ(boxes.count(), 1) << command;
        // Just the start is compared, so the message may go on with details of its own.
        EXPECT_TRUE(boxes.last().text.startsWith(text)) << boxes.last().text.toStdString();
        const report::PrintedBand row = log.printed(QStringLiteral("detail")).at(0);
        // Command 5 shows the user table as NOTES; command 11 shows it as PRT_LINE_2, its second
        // chosen field. A stored row exists, so a blank here means it was not read.
        EXPECT_EQ(row.value(QString::fromLatin1(command == 5 ? "NOTES" : "PRT_LINE_2")).text(), QString());
    }
}

// Cancelling before the run starts gives the Cancelled status, and the tables are still released
// when the report is destroyed.
TEST_F(ContactReports, ACancelledRunLeavesNoPagesAndItsTablesGo)
{
    contact("OA", "001", "Adams");
    add();
    std::unique_ptr<report::ReportProcedure> report = kmrpta::makeContactReport(5, tables());
    report::Progress progress;
    progress.cancel();
    EXPECT_EQ(report::runReport(*report, progress).status, report::RunResult::Status::Cancelled);
    report.reset();
    EXPECT_TRUE(removed);
}

TEST_F(ContactReports, CountryStateAndLeadSourceListsHeadTheirGroupsAndPrintTheTickedPhones)
{
    // The reference in the return type matters: without it the lambda would return a copy, and
    // phones set on the result would never reach the record that add() inserts.
    const auto person = [&](const char *oid, const char *name, const char *country, const char *state,
                            const char *source) -> WKMTMP1_Record & {
        WKMTMP1_Record &r = contact(oid, oid, name);
        r.COUNTRY_NAME = country;
        r.STATE = state;
        r.SYSTEM10 = source;
        r.COMPANY_NAME = "Firm";
        return r;
    };
    WKMTMP1_Record &a = person("OA", "Adams", "France", "Nord", "Web");
    a.PHONE3 = "";
    a.PHONE_EXT3 = "9";
    a.PHONE6 = "555-0106";
    a.PHONE_EXT6 = "12";
    a.PHONE1 = "555-0101";
    add();
    person("OB", "Brown", "France", "Nord", "").PHONE6 = "555-0206";
    add();
    person("OC", "Clark", "", "", "Web");
    add();
    person("OD", "Dunn", "Germany", "Bayern", "Fair");
    add();
    WKMTMP2_Record &u = userRow("OB");
    u.NOTES = "Call after six";
    addUserRow();
    // Phones 3 and 6 are ticked. Adams's phone 1 has a number but no tick, so it must not fill the
    // column phone 3 leaves blank.
    settings.R_PHONE = { 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 };
    settings.R_COLTITLE[0] = "Office";
    settings.R_COLTITLE[1] = "Mobile";

    const auto states = print(71);
    ASSERT_EQ(states->status, report::RunResult::Status::Completed);
    // Country, state, then name: Clark, with both places blank, comes first, Adams and Brown share
    // France and Nord, and Dunn follows under Germany.
    EXPECT_EQ(states->log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        (QStringList { "Clark", "Adams", "Brown", "Dunn" }));
    // One heading for each country and state, the blank pair as " , " alone.
    QStringList places;
    for (const report::PrintedBand &b : states->log.printed(QStringLiteral("place.header")))
        places << b.value(QStringLiteral("COUNTRYSTATE")).text();
    EXPECT_EQ(places, (QStringList { " , ", "France , Nord", "Germany , Bayern" }));
    // Phone 3 is ticked but blank: it keeps its column, and phone 6 comes second.
    const report::PrintedBand adams = states->log.printed(QStringLiteral("detail")).at(1);
    EXPECT_EQ(adams.value(QStringLiteral("PHONE1")).text(), QString());
    EXPECT_EQ(adams.value(QStringLiteral("PHONE2")).text(), QStringLiteral("555-0106 x: 12"));
    std::unique_ptr<report::ReportProcedure> titled = kmrpta::makeContactReport(71, tables());
    report::Progress progress;
    ASSERT_EQ(report::runReport(*titled, progress).status, report::RunResult::Status::Completed);
    EXPECT_EQ(titled->layout().control(QStringLiteral("COLTITLE1"))->text, QStringLiteral("Office"));
    EXPECT_EQ(titled->layout().control(QStringLiteral("COLTITLE2"))->text, QStringLiteral("Mobile"));
    titled.reset();

    // The same contacts grouped by SYSTEM10: blank for Brown, Fair for Dunn, and Web for Adams and
    // Clark.
    const auto sources = print(74);
    ASSERT_EQ(sources->status, report::RunResult::Status::Completed);
    EXPECT_EQ(sources->log.texts(QStringLiteral("source.header"), QStringLiteral("SYSTEM10")),
        (QStringList { "", "Fair", "Web" }));
    // The footer count starts again with each source: 1, 1 and 2.
    EXPECT_EQ(sources->log.texts(QStringLiteral("source.footer"), QStringLiteral("LEADCNT")),
        (QStringList { "1", "1", "2" }));
    EXPECT_EQ(sources->log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        (QStringList { "Brown", "Dunn", "Adams", "Clark" }));
    // Row 2 is Adams. This list has a column of its own for the extension, so the 9 prints
    // although phone 3 is blank, unlike in the joined text of the state list.
    EXPECT_EQ(sources->log.texts(QStringLiteral("detail"), QStringLiteral("EXT1")).at(2), QStringLiteral("9"));
    EXPECT_EQ(sources->log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("RECCOUNT")).text(),
        QStringLiteral("4"));

    // Two sort keys in one setting: the source first, then the name, which puts Adams before Clark
    // within Web.
    settings.R_RPTORDER = "wkmtmp1:system10,wkmtmp1:name1";
    const auto phones = print(72);
    EXPECT_EQ(phones->log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        (QStringList { "Brown", "Dunn", "Adams", "Clark" }));
    EXPECT_EQ(phones->log.texts(QStringLiteral("detail"), QStringLiteral("PHONE2")).at(0), QStringLiteral("555-0206"));

    // Notes: a contact without a user-field row prints blank notes.
    settings.R_RPTORDER = "";
    const auto notes = print(19);
    ASSERT_EQ(notes->status, report::RunResult::Status::Completed);
    EXPECT_EQ(notes->log.texts(QStringLiteral("detail"), QStringLiteral("NOTES")),
        (QStringList { "", "Call after six", "", "" }));
}

// Each listed contact gets the latest activity that carries the module MCR, with the time deciding
// within a day. One without such an activity still prints, with blank columns.
TEST_F(ContactReports, TheLastActivityIsTheLatestOfTheContactModuleAndStopsAtTheContact)
{
    abc::FileManager &acts = Access_KM_ACT(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(acts).ok());
    int n = 0;
    // Inserts one activity, giving it a numbered OID; the comment is built from the type, so a
    // printed comment shows which row it came from.
    const auto activity = [&](const char *person, rt::Date date, rt::Time time, const char *module, const char *type) {
        acts.PRIMEFIELDS();
        KM_ACT_Record &r = KM_ACT_RECORD(ctx);
        r.OID = QStringLiteral("ACT%1").arg(++n);
        r.CONTACT_PERSON = person;
        r.ACTIVITY_DATE = date;
        r.ACTIVITY_TIME = time;
        r.SRC_MODULE = module;
        r.ACTIVITY_TYPE = type;
        r.SALES_PERSON = "KORBEL";
        r.COMMENTS = QStringLiteral("note %1").arg(type);
        EXPECT_TRUE(acts.insert().ok());
    };
    // A key with no room left after it checks that the search for a contact's last activity also
    // works when the OID fills the field.
    const QString full(32, u'F'); // an OID that fills its field
    const rt::Date may = rt::makeDate(2024, 5, 2);
    activity("OA", may, 900, "MCR", "Call");
    activity("OA", may, 1500, "MCR", "Visit"); // the same day, later
    activity("OA", rt::makeDate(2024, 5, 1), 2000, "MCR", "Letter");
    // Later than the visit, but from MAC, so it must not win for Adams. Brown has nothing but a
    // MAC row and so prints blanks.
    activity("OA", rt::makeDate(2024, 6, 1), 100, "MAC", "Invoice"); // another module
    activity("OB", rt::makeDate(2024, 4, 1), 100, "MAC", "Invoice");
    // qPrintable points into a temporary that lives until the end of this statement, long enough
    // for the call to fill the record.
    activity(qPrintable(full), rt::makeDate(2023, 1, 1), 100, "MCR", "Meeting");
    activity("OZ", rt::makeDate(2025, 1, 1), 100, "MCR", "Other"); // a contact not listed
    acts.close();
    contact("OA", "1", "Adams");
    add();
    contact("OB", "2", "Brown");
    add();
    contact(qPrintable(full), "3", "Carter");
    add();

    const auto printed = print(73);
    ASSERT_EQ(printed->status, report::RunResult::Status::Completed);
    EXPECT_EQ(printed->log.texts(QStringLiteral("detail"), QStringLiteral("ACTIVITY_TYPE")),
        (QStringList { "Visit", "", "Meeting" }));
    EXPECT_EQ(printed->log.texts(QStringLiteral("detail"), QStringLiteral("ACTIVITY_DATE")),
        (QStringList { "02/05/2024", "", "01/01/2023" }));
    EXPECT_EQ(printed->log.texts(QStringLiteral("detail"), QStringLiteral("COMMENTS")).at(0), QStringLiteral("note Visit"));
    // The ASSIGN_TO column shows the sales person of the activity found, not a field of the
    // contact, so it is blank for Brown too.
    EXPECT_EQ(printed->log.texts(QStringLiteral("detail"), QStringLiteral("ASSIGN_TO")),
        (QStringList { "KORBEL", "", "KORBEL" }));
}

// Contacts are read from KM_CONTACT through the company's OID, and their phones from HV_COMM
// through the contact's OID, while the companies come from the work table.
TEST_F(ContactReports, ByCompanyEachCompanyHasItsOwnBlockAndContacts)
{
    abc::FileManager &people = Access_KM_CONTACT(ctx);
    abc::FileManager &comms = Access_HV_COMM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(people).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comms).ok());
    const auto person = [&](const char *oid, const char *company, const char *id, const char *name) {
        people.PRIMEFIELDS();
        KM_CONTACT_Record &k = KM_CONTACT_RECORD(ctx);
        k.OID = oid;
        k.COM_OID = company;
        k.ID_NO = id;
        k.NAME1 = name;
        k.SRC_MODULE = "MCR";
        EXPECT_TRUE(people.insert().ok());
    };
    // The second contact is inserted first, so the printed order has to come from the ID number,
    // 001 before 002.
    person("P2", "C1", "002", "Second of one");
    person("P1", "C1", "001", "First of one");
    person("P3", "C2", "003", "Only of two");
    comms.PRIMEFIELDS();
    HV_COMM_Record &m = HV_COMM_RECORD(ctx);
    m.OID = "M1";
    // Ties the phones to First of one; the other two contacts have no such row and print blank
    // numbers.
    m.SOID = "P1";
    m.TYPE1 = "COMM";
    m.SRC_MODULE = "MCR";
    m.PHONE1 = "555-0101";
    m.PHONE_EXT1 = "7";
    m.PHONE2 = "555-0102";
    ASSERT_TRUE(comms.insert().ok());
    people.close();
    comms.close();
    // Two companies of one name, and one without contacts.
    for (const auto &[oid, code, name, city] : { std::tuple { "C1", "A1", "Acme", "Leeds" },
             std::tuple { "C2", "A2", "Acme", "York" }, std::tuple { "C3", "A3", "Bare Ltd", "Hull" } }) {
        WKMTMP4_Record &c = company(oid, code, name);
        c.CITY = city;
        c.GRP = "G1";
        c.CATEGORY = "K1";
        addCompany();
    }

    const auto printed = print(70, true);
    ASSERT_EQ(printed->status, report::RunResult::Status::Completed);
    const report::BandLog &log = printed->log;
    EXPECT_EQ(log.texts(QStringLiteral("company.header"), QStringLiteral("CITY")), (QStringList { "Leeds", "York", "Hull" }));
    EXPECT_EQ(log.texts(QStringLiteral("company.header"), QStringLiteral("GRPDESC")).at(0), QStringLiteral("Retail"));
    EXPECT_EQ(log.texts(QStringLiteral("company.header"), QStringLiteral("CATEGORYDESC")).at(0), QStringLiteral("Wholesale"));
    EXPECT_EQ(log.texts(QStringLiteral("contact"), QStringLiteral("CONTACT_NAME")),
        (QStringList { "First of one", "Second of one", "Only of two" }));
    // Here the extension follows "x:" without a blank, unlike the " x: " of the phone lists.
    EXPECT_EQ(log.texts(QStringLiteral("contact"), QStringLiteral("TEL1")), (QStringList { "555-0101 x:7", "", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("contact"), QStringLiteral("TEL2")).at(0), QStringLiteral("555-0102"));
    const QStringList order = log.sequence();
    // The first company has two contact bands and the second one. Bare Ltd has no contacts, so it
    // prints neither the contact heading nor a contact band, but keeps its header, detail and
    // footer.
    const QStringList expected { "company.header", "detail", "contactHeading", "contact", "contact", "company.footer",
        "company.header", "detail", "contactHeading", "contact", "company.footer", "company.header", "detail",
        "company.footer", "reportFooter" };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("RECCOUNT")).text(), QStringLiteral("3"));
}

// The company lists number their fields separately from the contact lists: CompanyName is 3 here
// and 4 there, while Number01 is 1301 in both.
TEST_F(ContactReports, CompanyCustomListsPrintTheChosenColumnsAndUserNumbers)
{
    company("C1", "A1", "Zeta").CATEGORY = "K1";
    addCompany();
    company("C2", "A2", "Alpha").CATEGORY = "K1";
    addCompany();
    Access_WKMTMP5(ctx).PRIMEFIELDS();
    WKMTMP5_RECORD(ctx).COMPANY_OID = "C1";
    WKMTMP5_RECORD(ctx).USERNUMBER[0] = *rt::Decimal::parse(QStringLiteral("12.5"));
    ASSERT_TRUE(Access_WKMTMP5(ctx).insert().ok());
    const std::pair<const char *, int> fields[] = { { "ID", 2 }, { "CompanyName", 3 }, { "Number01", 1301 },
        { "Category", 4 } };
    for (std::size_t n = 0; n < std::size(fields); ++n) {
        settings.R_FIELDNAME[n] = fields[n].first;
        settings.R_FIELDNO[n] = std::int16_t(fields[n].second);
    }
    // Blank order: by company name.
    const auto three = print(51, true);
    ASSERT_EQ(three->status, report::RunResult::Status::Completed);
    EXPECT_EQ(three->log.texts(QStringLiteral("detail"), QStringLiteral("PRT_LINE_2")), (QStringList { "Alpha", "Zeta" }));
    // Row 1 is Zeta, the company with the user number. The three-column list right-aligns it in 20
    // characters, the five-column list below in 15.
    EXPECT_EQ(three->log.printed(QStringLiteral("detail")).at(1).value(QStringLiteral("PRT_LINE_3")).text(),
        QStringLiteral("12.5").rightJustified(20));
    EXPECT_EQ(three->log.printed(QStringLiteral("pageHeader")).at(0).value(QStringLiteral("COL_HDR_3")).text(),
        QStringLiteral("Number01"));
    const auto five = print(52, true);
    EXPECT_EQ(five->log.printed(QStringLiteral("detail")).at(1).value(QStringLiteral("PRT_LINE_3")).text(),
        QStringLiteral("12.5").rightJustified(15));
    // The Category field prints the description of K1 and not the code itself.
    EXPECT_EQ(five->log.texts(QStringLiteral("detail"), QStringLiteral("PRT_LINE_4")).at(0), QStringLiteral("Wholesale"));
    // Naming the same column twice is accepted. By code Zeta comes first, the reverse of the name
    // order used above.
    settings.R_RPTORDER = "wkmtmp4:acc_code,wkmtmp4:acc_code";
    const auto ten = print(53, true);
    EXPECT_EQ(ten->log.texts(QStringLiteral("detail"), QStringLiteral("PRT_LINE_1")), (QStringList { "A1", "A2" }));
    EXPECT_EQ(ten->log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("RECCOUNT")).text(), QStringLiteral("2"));
}

// Compares the text of the finished pages with stored text for one contact list and one company
// list. The rows and settings below all feed that text, so changing them calls for new golden
// files.
TEST_F(ContactReports, GoldenPdfsOfTheCountryStateListAndACompanyCustomList)
{
    WKMTMP1_Record &a = contact("OA", "001", "Adams");
    a.COMPANY_NAME = "Adams Ltd";
    a.COUNTRY_NAME = "France";
    a.STATE = "Nord";
    a.JOB_TITLE = "Buyer";
    a.PHONE1 = "555-0101";
    a.PHONE_EXT1 = "12";
    a.PHONE2 = "555-0102";
    add();
    WKMTMP1_Record &b = contact("OB", "002", "Brown");
    b.COMPANY_NAME = "Brown & Co";
    b.COUNTRY_NAME = "Germany";
    b.STATE = "Bayern";
    b.PHONE2 = "555-0202";
    add();
    for (const auto &[oid, code, name] : { std::tuple { "C1", "A001", "Zeta Works" }, std::tuple { "C2", "A002", "Alpha" } }) {
        WKMTMP4_Record &c = company(oid, code, name);
        c.CATEGORY = "K1";
        c.GRP = "G1";
        addCompany();
    }
    settings.R_RPTTITLE = "GOLDEN LIST";
    // Ticks phones 1 and 2; Brown has no phone 1, so the golden page also covers a blank first
    // column.
    settings.R_PHONE = { 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 };
    settings.R_COLTITLE[0] = "Phone1";
    settings.R_COLTITLE[1] = "Phone2";
    const std::pair<const char *, int> fields[] = { { "ID", 2 }, { "CompanyName", 3 }, { "Category", 4 }, { "Group", 5 },
        { "SalesPerson", 6 } };
    for (std::size_t n = 0; n < std::size(fields); ++n) {
        settings.R_FIELDNAME[n] = fields[n].first;
        settings.R_FIELDNO[n] = std::int16_t(fields[n].second);
    }
    for (const auto &[command, companies, golden] : { std::tuple { 71, false, "contact_list_by_state.pdf.txt" },
             std::tuple { 52, true, "company_custom_five.pdf.txt" } }) {
        std::unique_ptr<report::ReportProcedure> procedure = kmrpta::makeContactReport(std::int16_t(command), tables(companies));
        report::Progress progress;
        const report::RunResult result = report::runReport(*procedure, progress);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed);
        std::optional<QString> pages = pdfLayoutText(result.pages);
        // Without the tool there is no text to compare, so the test is skipped and not failed; the
        // skip leaves the whole test, not just this pass of the loop.
        if (!pages)
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        // The run's date and time are the clock's.
        QString text = *pages;
        // Keeps the label and the blanks after it and replaces the value, with AM or PM if
        // present: "Date:  02/05/2024" becomes "Date:  CLOCK". Otherwise the comparison would fail
        // as soon as the clock moved on.
        text.replace(QRegularExpression(QStringLiteral("(Date:|Time:)(\\s*)\\d[\\d/:]*( ?[AP]M)?"),
                         QRegularExpression::MultilineOption),
            QStringLiteral("\\1\\2CLOCK"));
        expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/") + QLatin1String(golden));
    }
}

// For tests that start at a prompt: the selection makes its own run folder here, so the tests
// watch the folders and not a flag.
class ContactPrompts : public ReportInstallation
{
protected:
    // The run folders the selections made and left behind.
    static QStringList runFolders()
    {
        // Folders of other runs may be there already, which is why the tests compare with a list
        // taken beforehand and do not expect an empty one.
        return QDir(rt::privateTempDir()).entryList({ QStringLiteral("run*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    ui::WindowContext context;
    ui::ScriptedWindows windows;
};

// First a range run from prompt to printed rows, then three ways to back out, each of which must
// return no tables and leave the folders as they were.
TEST_F(ContactPrompts, TheRangeRunSelectsByTheTitleLeftInThePromptAndAClosedChoiceSelectsNothing)
{
    // The prompts work with the records of the window context, so the contacts are filed through
    // that context and not through ctx.
    abc::Context &db = kmsys::records(context);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    for (const char *name : { "Brown", "Adams" }) {
        contacts.PRIMEFIELDS();
        KM_CONTACT_Record &k = KM_CONTACT_RECORD(db);
        k.OID = GV_CSYSTEM.GETOID(2);
        k.ID_NO = name;
        k.NAME1 = name;
        k.SRC_MODULE = "MCR";
        ASSERT_TRUE(contacts.insert().ok());
    }
    const QStringList before = runFolders();
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    std::unique_ptr<SelectionTables> tables = kmrpta::promptContacts(
        context, { 0, 3, QStringLiteral("Contact Details"), true });
    ASSERT_TRUE(tables);
    // The prompt was given "Contact Details" and its title went through unchanged by the user; the
    // setting holds it in capitals.
    EXPECT_EQ(tables->settings.R_RPTTITLE.str(), QStringLiteral("CONTACT DETAILS"));
    // While the tables are alive their run folder exists; it goes with the report that took them
    // over.
    EXPECT_EQ(runFolders().size(), before.size() + 1);
    std::unique_ptr<report::ReportProcedure> report = kmrpta::makeContactReport(5, std::move(tables));
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("NAME1")), (QStringList { "Adams", "Brown" }));
    report.reset();
    EXPECT_EQ(runFolders(), before);

    // The method window closed, and a cancelled prompt: nothing selected, nothing left behind.
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
    EXPECT_FALSE(kmrpta::promptContacts(context, { 0, 3, QStringLiteral("Contact Details"), true }));
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    EXPECT_FALSE(kmrpta::promptContacts(context, { 0, 3, QStringLiteral("Contact Details"), true }));
    // The saved-filter prompt cancelled: nothing either.
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Filter")); });
    windows.on(QStringLiteral("GetCompanyProfileFilter"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    EXPECT_FALSE(kmrpta::promptCompanies(context, { 0, 3, QStringLiteral("Company Details"), true }));
    EXPECT_EQ(runFolders(), before);
}

// Goes through the whole menu path for each command: method window, range prompt, run, preview.
// Each must show one preview and leave the run folders as they were.
TEST_F(ContactPrompts, TheMenuCommandsRunFromThePromptToThePreviewAndLeaveNoTablesBehind)
{
    abc::Context &db = kmsys::records(context);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    contacts.PRIMEFIELDS();
    KM_CONTACT_RECORD(db).OID = GV_CSYSTEM.GETOID(2);
    KM_CONTACT_RECORD(db).ID_NO = "001";
    KM_CONTACT_RECORD(db).NAME1 = "Adams";
    KM_CONTACT_RECORD(db).SRC_MODULE = "MCR";
    ASSERT_TRUE(contacts.insert().ok());
    GV_CSYSTEM.UP.USERID = "KORBEL";
    int previews = 0;
    QString title;
    // Takes the place of the real dialog, which would wait for a user. The lambda refers to local
    // variables, so the old runner is put back before the test ends.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        ++previews;
        title = d.windowTitle();
        return 0;
    });
    const QStringList before = runFolders();
    for (const std::int16_t command : { 3, 4, 5, 7, 8, 11, 12, 13 }) {
        // A registered script serves one opening of its window, so both are set again for each
        // command.
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
        windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
        KMRPTA(QString(), QString(), command);
        EXPECT_EQ(previews, 1) << command;
        EXPECT_EQ(runFolders(), before) << command;
        previews = 0;
    }
    // Holds the title of the last command in the list, 13.
    EXPECT_EQ(title, QStringLiteral("Contact List - Custom (2x5 columns)"));
    abc::FileManager &companies = Access_KM_COMPANY(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
    companies.PRIMEFIELDS();
    KM_COMPANY_RECORD(db).OID = GV_CSYSTEM.GETOID(2);
    KM_COMPANY_RECORD(db).ACC_CODE = "C001";
    KM_COMPANY_RECORD(db).COMPANY_NAME = "Acme Trading";
    ASSERT_TRUE(companies.insert().ok());
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetCompanyProfile"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    KMRPTA(QString(), QString(), 50);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(title, QStringLiteral("Company Details"));
    EXPECT_EQ(runFolders(), before);
    // Cleared so that the closed window below has to leave the count at 0.
    previews = 0;
    EXPECT_TRUE(windows.titles().contains(QStringLiteral("Progress...")));
    // A closed method window: no prompt, no selection, no preview.
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
    KMRPTA(QString(), QString(), 5);
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(runFolders(), before);
    setPreviewDialogRunner(std::move(old));
    // The user is global state, so it is cleared again for the tests that follow.
    GV_CSYSTEM.UP.USERID.clear();
}

// Runs nine commands twice, once by range and once by saved filter. One company and two contacts
// belonging to it are enough for each to have something to print.
TEST_F(ContactPrompts, TheListsRunByRangeAndBySavedFilterToThePreviewAndLeaveNoTablesBehind)
{
    abc::Context &db = kmsys::records(context);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    abc::FileManager &companies = Access_KM_COMPANY(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
    companies.PRIMEFIELDS();
    KM_COMPANY_RECORD(db).OID = GV_CSYSTEM.GETOID(2);
    KM_COMPANY_RECORD(db).ACC_CODE = "C001";
    KM_COMPANY_RECORD(db).COMPANY_NAME = "Acme Trading";
    ASSERT_TRUE(companies.insert().ok());
    // Kept aside so that both contacts can carry the company's OID, which is how the list by
    // company finds them.
    const QString firm = KM_COMPANY_RECORD(db).OID.str();
    for (const char *name : { "Adams", "Brown" }) {
        contacts.PRIMEFIELDS();
        KM_CONTACT_Record &k = KM_CONTACT_RECORD(db);
        k.OID = GV_CSYSTEM.GETOID(2);
        k.ID_NO = name;
        k.NAME1 = name;
        k.COM_OID = firm;
        k.SRC_MODULE = "MCR";
        ASSERT_TRUE(contacts.insert().ok());
    }
    // Saved filters: contacts named Adams, companies named Acme Trading.
    abc::FileManager &headers = Access_KM_FILHDR(db);
    abc::FileManager &lines = Access_KM_FILTERS(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
    // Each filter is a header with one line. Type 10 serves the contact prompt and type 11 the
    // company prompt, and the description is what the prompt is given later.
    for (const auto &[type, desc, field, value] :
        { std::tuple { 10, "Adams only", "3", "Adams" }, std::tuple { 11, "Acme only", "3", "Acme Trading" } }) {
        headers.PRIMEFIELDS();
        KM_FILHDR_RECORD(db).FILTER_TYPE = std::int16_t(type);
        KM_FILHDR_RECORD(db).FILTER_DESC = desc;
        KM_FILHDR_RECORD(db).OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(headers.insert().ok());
        lines.PRIMEFIELDS();
        // Ties the line to the header just inserted, whose record still holds its OID.
        KM_FILTERS_RECORD(db).SOID = KM_FILHDR_RECORD(db).OID.str();
        KM_FILTERS_RECORD(db).SEQ = 1;
        KM_FILTERS_RECORD(db).FILTER_FIELD = field;
        KM_FILTERS_RECORD(db).RELATION_NO = 1;
        KM_FILTERS_RECORD(db).CONDITION_STR = value;
        ASSERT_TRUE(lines.insert().ok());
    }
    GV_CSYSTEM.UP.USERID = "KORBEL";
    int previews = 0;
    // The comma counts the preview and then returns 0 as the dialog's result.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &) { return ++previews, 0; });
    const QStringList before = runFolders();
    for (const bool filter : { false, true }) {
        for (const std::int16_t command : { 19, 70, 71, 72, 73, 74, 51, 52, 53 }) {
            // Commands 70 and 51 to 53 select companies, so they open the company prompts; the
            // other five open the contact prompts.
            const bool firms = command == 70 || (command >= 51 && command <= 53);
            windows.on(QStringLiteral("GetSelectType"),
                [filter](ui::WindowManager &w) { w.press(filter ? QStringLiteral("Filter") : QStringLiteral("Range")); });
            // Each window takes the first script of its name, so only the one the run opens is set.
            if (!filter)
                windows.on(firms ? QStringLiteral("GetCompanyProfile") : QStringLiteral("GetContact"),
                    [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
            else
                windows.on(firms ? QStringLiteral("GetCompanyProfileFilter") : QStringLiteral("GetContactFilter"),
                [firms](ui::WindowManager &w) {
                    // The saved filter is picked by its description, and each prompt is given the
                    // one filed under its own type.
                    EXPECT_TRUE(w.setFieldText(
                        QStringLiteral("VFILTERDESC"), firms ? QStringLiteral("Acme only") : QStringLiteral("Adams only")));
                    w.press(QStringLiteral("OK"));
                });
            KMRPTA(QString(), QString(), command);
            EXPECT_EQ(previews, 1) << command << filter;
            EXPECT_EQ(runFolders(), before) << command << filter;
            // Reset in each pass, so the expected count stays 1 for every command.
            previews = 0;
        }
    }
    // A cancelled filter prompt shows nothing.
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Filter")); });
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    KMRPTA(QString(), QString(), 73);
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(runFolders(), before);
    setPreviewDialogRunner(std::move(old));
    GV_CSYSTEM.UP.USERID.clear();
}

} // namespace
