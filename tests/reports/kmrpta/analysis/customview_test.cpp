// The contact and company custom views over a small selection: the chosen columns, the sorts by
// value, a new build in selection order, and "&Go To" with and without its right.
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/userfields.h"
#include "objects/filters/criteria.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/customview.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

#include <QAbstractItemModel>

#include <functional>

using namespace kmdata;
using kmrpta::CustomViewWindow;

// googletest finds PrintTo through the namespace of its argument, so the function has to stand in
// the namespace Qt was built with. With a Qt built without one, these macros expand to nothing.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

// Opens the views on its own window context and reads and writes the tables through the records of
// that same context, so a test can look at the buffer a view has just filled.
class CustomView : public Installation
{
protected:
    // The file names are set before the two tables are opened. The date picture makes 5 March 2000
    // print as 05/03/2000, which the expected column texts depend on.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.UP.USERID = "KORBEL";
        SETALLFILENAME();
        for (abc::FileManager *fm : { &Access_KM_CONTACT(db()), &Access_KM_COMPANY(db()) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
    }
    void TearDown() override
    {
        // The Go To test registers a function that holds references to its local variables. The
        // registration outlives the test, so it is replaced by an empty one here; the user fields
        // set afterwards are global state as well.
        registerLibraryDispatcher(QStringLiteral("kmcrm"), {});
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }
    // The records belong to the window context and not to the base fixture's own context, so rows
    // and buffers are those the views work on.
    abc::Context &db() { return kmsys::records(window); }

    // Writes two things: the contact itself and, through the user-field object, its user values.
    // SOID carries the contact's OID and joins the two.
    void contact(const char *oid, const char *name, rt::Date birthday, int number)
    {
        abc::FileManager &fm = Access_KM_CONTACT(db());
        fm.clearBuffer();
        KM_CONTACT_Record &r = KM_CONTACT_RECORD(db());
        r.OID = oid;
        r.ID_NO = oid;
        r.NAME1 = name;
        r.GENDER = "F";
        r.MARITAL = "S";
        r.BIRTHDAY = birthday;
        r.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
        CUSERFLDOBJ values(db());
        // The object is initialised first, then cleared and filled, and SAVE comes last. Clearing
        // after the assignments would lose the number.
        ASSERT_EQ(values.INIT(GV_CSYSTEM), 0);
        values.clear();
        values.SOID = oid;
        values.SRC_MODULE = "MCR";
        values.TYPE1 = "Contact";
        // Element 0 is what the column Number01 lists, so this is the value the number sort is
        // tested on.
        values.USERNUMBER[0] = rt::Decimal(number);
        ASSERT_EQ(values.SAVE(), 0);
    }
    void company(const char *oid, const char *name, int revenue)
    {
        abc::FileManager &fm = Access_KM_COMPANY(db());
        fm.clearBuffer();
        KM_COMPANY_Record &r = KM_COMPANY_RECORD(db());
        r.OID = oid;
        r.ACC_CODE = oid;
        r.COMPANY_NAME = name;
        r.REVENUE = rt::Decimal(revenue);
        r.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
    // The columns the prompt offers: the record brings them.
    static void choose(kmcrm::ReportSettings &s, std::initializer_list<std::pair<const char *, int>> fields)
    {
        // One counter runs through both loops: the first writes the chosen columns, the second
        // blanks the remaining slots so that an earlier choice cannot show through. The first loop
        // does not check the size, so a caller must not pass more columns than the record has
        // slots.
        std::size_t n = 0;
        for (const auto &[name, no] : fields) {
            s.R_FIELDNAME[n] = name;
            s.R_FIELDNO[n++] = std::int16_t(no);
        }
        for (; n < s.R_FIELDNAME.size(); ++n) {
            s.R_FIELDNAME[n].clear();
            s.R_FIELDNO[n] = 0;
        }
    }
    void select(CustomViewWindow &view, const char *prompt)
    {
        // Both answers are registered before SELECT is pressed, because the prompts open one after
        // the other inside that press. Range leads on to the prompt whose OK starts the build.
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
        windows.on(QString::fromLatin1(prompt), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
        view.press(QStringLiteral("SELECT"));
    }
    // The first column of every listed row, top to bottom.
    static QStringList firstColumn(CustomViewWindow &view)
    {
        // value(0) gives an empty text for a row without columns, where at(0) would stop the test.
        // Trimming removes the padding of the display pictures.
        QStringList out;
        for (int r = 0; r < view.list().rowCount(); ++r)
            out << view.list().rowTexts(r).value(0).trimmed();
        return out;
    }
    static QString header(CustomViewWindow &view, int column)
    {
        return view.list().model()->headerData(column, Qt::Horizontal).toString();
    }
    // Takes the column headings, as the sort fields hold names and not numbers. The list is in its
    // new order when both fields are set, with no further press.
    static void sortBy(CustomViewWindow &view, const QString &primary, const QString &secondary)
    {
        EXPECT_TRUE(view.setFieldText(QStringLiteral("PRIMARYSORT"), primary));
        EXPECT_TRUE(view.setFieldText(QStringLiteral("SECONDARYSORT"), secondary));
    }

    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

TEST_F(CustomView, ContactsListTheChosenColumnsAndSortDatesAndUserNumbersByValue)
{
    // As text, "02/01/2000" < "05/03/2000" < "25/12/1999" and "-5" < "100" < "20".
    contact("K1", "Ann", rt::makeDate(2000, 3, 5), 20);
    contact("K2", "Bob", rt::makeDate(1999, 12, 25), 100);
    contact("K3", "Cid", rt::makeDate(2000, 1, 2), -5);
    CustomViewWindow view(window, CustomViewWindow::Kind::Contacts);
    ASSERT_TRUE(view.open());
    EXPECT_EQ(view.title(), QStringLiteral("Contacts Custom View"));
    // Before the first selection the view already has its twenty columns, under placeholder
    // headings.
    EXPECT_EQ(header(view, 0), QStringLiteral("Column1"));
    EXPECT_EQ(view.list().model()->columnCount(), 20);

    // 22 columns chosen: the first twenty are listed.
    choose(view.criteria(),
        { { "Name", 3 }, { "Birthday", 403 }, { "Number01", 1301 }, { "CompanyName", 4 }, { "Prefix", 5 },
            { "JobTitle", 6 }, { "Informal", 7 }, { "Department", 8 }, { "ManagerName", 9 }, { "AssistantName", 10 },
            { "AssignTo", 11 }, { "Source", 14 }, { "SalesArea", 15 }, { "LastName", 16 }, { "FirstName", 17 },
            { "OfficeLocation", 18 }, { "BusinessAddress1", 101 }, { "BusinessAddress2", 102 }, { "BusinessCity", 106 },
            { "ID", 2 }, { "BusinessState", 107 }, { "Anniversary", 404 } });
    select(view, "GetContact");
    ASSERT_EQ(view.count(), 3);
    EXPECT_EQ(view.fieldText(QStringLiteral("COUNTER")), QStringLiteral("3"));
    EXPECT_EQ(view.list().model()->columnCount(), 20);
    // The headings are read back from the criteria, so the test compares with the names as the
    // record holds them.
    const QString birthday = view.criteria().R_FIELDNAME[1].str();
    const QString number = view.criteria().R_FIELDNAME[2].str();
    EXPECT_EQ(header(view, 0), view.criteria().R_FIELDNAME[0].str());
    EXPECT_EQ(header(view, 1), birthday);
    EXPECT_EQ(header(view, 19), view.criteria().R_FIELDNAME[19].str());
    EXPECT_EQ(firstColumn(view), (QStringList { "Ann", "Bob", "Cid" }));
    EXPECT_EQ(view.list().rowTexts(0).value(1).trimmed(), QStringLiteral("05/03/2000"));
    EXPECT_EQ(view.list().rowTexts(2).value(2).trimmed(), QStringLiteral("-5"));
    // ID is the twentieth column chosen, which makes it the last one listed. BusinessState and
    // Anniversary come after it and are dropped.
    EXPECT_EQ(view.list().rowTexts(0).value(19).trimmed(), QStringLiteral("K1"));

    sortBy(view, birthday, view.criteria().R_FIELDNAME[0].str());
    // By date the order is 25/12/1999, 02/01/2000, 05/03/2000. Sorted as text, Bob's 25/12/1999
    // would come last.
    EXPECT_EQ(firstColumn(view), (QStringList { "Bob", "Cid", "Ann" }));
    sortBy(view, number, birthday);
    // By value -5, 20, 100. As text 100 would come before 20 and put Bob ahead of Ann.
    EXPECT_EQ(firstColumn(view), (QStringList { "Cid", "Ann", "Bob" }));

    // A new build lists in selection order, both sorts back on the first column.
    select(view, "GetContact");
    EXPECT_EQ(firstColumn(view), (QStringList { "Ann", "Bob", "Cid" }));
    // The new build also resets the sort fields, so what they show agrees with the unsorted list.
    EXPECT_EQ(view.fieldText(QStringLiteral("PRIMARYSORT")), view.criteria().R_FIELDNAME[0].str());
    EXPECT_EQ(view.fieldText(QStringLiteral("SECONDARYSORT")), view.criteria().R_FIELDNAME[0].str());

    // A cancelled selection keeps the list.
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
    // The choice of selection type is cancelled, so the contact prompt does not open and needs no
    // answer here.
    view.press(QStringLiteral("SELECT"));
    EXPECT_EQ(view.count(), 3);
    EXPECT_EQ(firstColumn(view).size(), 3);
    view.close();
}

TEST_F(CustomView, CompaniesSortNumbersByValueAndTextsAsText)
{
    // As text, "-50" < "12000" < "900".
    company("C1", "beta", 900);
    company("C2", "Alpha", 12000);
    company("C3", "Gamma", -50);
    CustomViewWindow view(window, CustomViewWindow::Kind::Companies);
    ASSERT_TRUE(view.open());
    EXPECT_EQ(view.title(), QStringLiteral("Companies Custom View"));
    choose(view.criteria(), { { "CompanyName", 3 }, { "Revenue", 9 } });
    select(view, "GetCompanyProfile");
    ASSERT_EQ(view.count(), 3);
    EXPECT_EQ(firstColumn(view), (QStringList { "beta", "Alpha", "Gamma" }));
    const QString name = view.criteria().R_FIELDNAME[0].str();
    const QString revenue = view.criteria().R_FIELDNAME[1].str();
    sortBy(view, revenue, name);
    // By value -50, 900, 12000. As text 12000 would come before 900 and put Alpha ahead of beta.
    EXPECT_EQ(firstColumn(view), (QStringList { "Gamma", "beta", "Alpha" }));
    // Texts without regard to case.
    sortBy(view, name, revenue);
    // By character code the capitals would come first, giving Alpha, Gamma, beta.
    EXPECT_EQ(firstColumn(view), (QStringList { "Alpha", "beta", "Gamma" }));
    view.close();
}

// "&Go To" of both views: the right first, then a row, then the record read by its OID and the
// profile form opened on the view's context over it.
TEST_F(CustomView, GoToAsksItsRightThenARowThenOpensTheProfileFormOnTheRecord)
{
    contact("K1", "Ann", 0, 1);
    company("C1", "Alpha", 1);
    // A user who is given no rights here. Its OID is needed together with the name when the test
    // switches the current user.
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    struct Case {
        CustomViewWindow::Kind kind;
        const char *prompt;
        std::pair<const char *, int> column;
        std::int16_t command;
        const char *none;
        const char *oid;
        const char *readError;
    };
    // Both views go through the same steps; they differ in the prompt, the command sent (42 or 44)
    // and the texts. The read error is held only up to the bar, as the error detail follows it.
    const Case cases[] = {
        { CustomViewWindow::Kind::Contacts, "GetContact", { "Name", 3 }, 42, "No contact selected.", "K1",
            "Unable to read contact record.|" },
        { CustomViewWindow::Kind::Companies, "GetCompanyProfile", { "CompanyName", 3 }, 44, "No company selected.",
            "C1", "Unable to read company record.|" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt);
        std::vector<std::pair<std::int16_t, QString>> opened;
        ui::WindowContext *on = nullptr;
        // Takes the place of the library that opens the profile forms. It notes the command and
        // the OID that is in the record buffer at that moment, which shows that the record was
        // read before the command was sent.
        registerLibraryDispatcher(QStringLiteral("kmcrm"), [&](const QString &, const QString &, std::int16_t code) {
            on = ui::WindowContext::calling();
            abc::Context &records = kmsys::records(*on);
            opened.emplace_back(code,
                code == 42 ? KM_CONTACT_RECORD(records).OID.str() : KM_COMPANY_RECORD(records).OID.str());
        });
        GV_CSYSTEM.UP.USERID = "KORBEL";
        GV_CSYSTEM.UP.OID.clear();
        CustomViewWindow view(window, c.kind);
        ASSERT_TRUE(view.open());
        choose(view.criteria(), { c.column });

        boxes.clear();
        view.press(QStringLiteral("GOTO"));
        // Nothing has been selected yet and this user has the right, so the one box is about the
        // missing row.
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.none));
        EXPECT_EQ(boxes.last().title, QStringLiteral("Information Window"));

        select(view, c.prompt);
        ASSERT_EQ(view.count(), 1);
        // Go To works on the highlighted row, so a row is highlighted before the right is tested.
        // That way the refusal that follows cannot be due to a missing row.
        view.list().highlight(0);
        // A user without the right is refused before anything is read.
        GV_CSYSTEM.UP.USERID = "CLERK";
        GV_CSYSTEM.UP.OID = clerk;
        boxes.clear();
        view.press(QStringLiteral("GOTO"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, noAccessText());
        EXPECT_TRUE(opened.empty());

        GV_CSYSTEM.UP.USERID = "KORBEL";
        GV_CSYSTEM.UP.OID.clear();
        boxes.clear();
        view.press(QStringLiteral("GOTO"));
        EXPECT_EQ(boxes.count(), 0);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].first, c.command);
        EXPECT_EQ(opened[0].second, QString::fromLatin1(c.oid));
        // The form must be called from the view's own context, since it finds the record in that
        // context's buffer.
        EXPECT_EQ(on, &window);

        // The record gone since the build: its read error, and no form.
        abc::FileManager &records = c.command == 42 ? Access_KM_CONTACT(db()) : Access_KM_COMPANY(db());
        // Removes the record that is in the buffer, the one Go To has just read. The list was
        // built earlier and still shows the row, so the next press tries to read a record that is
        // gone.
        ASSERT_TRUE(records.remove().ok());
        boxes.clear();
        view.press(QStringLiteral("GOTO"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith(QString::fromLatin1(c.readError))) << boxes.last().text.toStdString();
        // Still the one call from before: the failed read sent no command.
        EXPECT_EQ(opened.size(), 1u);
        view.close();
    }
}

TEST_F(CustomView, TheDispatcherHasBothViews)
{
    EXPECT_TRUE(kmrptaCommandBuilt(205));
    EXPECT_TRUE(kmrptaCommandBuilt(206));
    // The commands ask separate rights, so holding the right to one view does not open the other.
    EXPECT_EQ(kmrptaCommandRight(205), 7025);
    EXPECT_EQ(kmrptaCommandRight(206), 7035);
}

} // namespace
