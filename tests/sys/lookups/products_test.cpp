/*
 * Checks the lookup windows for products, groups, locations, areas and salespersons, and the range
 * functions behind the selective ones. The fixture's helpers store the records, and a handler
 * registered under the window's name acts as the user while the lookup call runs. What was picked
 * comes back in a queue, as a returned description or in the window's record buffer, depending on
 * the lookup. For the windows that pick a single record, the tests set the request to SelectRecord
 * before the call.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "sys/records.h"

#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/pro_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_loc.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/products.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QTableWidget>

namespace
{

// Reduces a queue to its codes, keeping their order, so one comparison covers both content and
// sorting.
QStringList codesOf(const std::vector<SelectedRow> &queue)
{
    QStringList out;
    for (const SelectedRow &row : queue)
        out.append(row.code);
    return out;
}

// Fixture with one helper for each kind of record. Each helper fills the shared buffer afresh, so
// nothing carries over from the record before.
class TradeLookups : public LookupInstallation
{
protected:
    // Stores a product. The flag inactive goes to SYSTEM2: "N" puts the product on the first tab
    // of the lookup and "Y" on the tab for the others.
    void product(const QString &code, const QString &desc, const char *inactive = "N", const char *group = "")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::PRODUCT_RECORD(ctx);
        file.PRIMEFIELDS();
        rec.PROD_CODE = code;
        rec.DESC = desc;
        rec.SYSTEM2 = inactive;
        rec.GROUP = group;
        ASSERT_TRUE(file.insert().ok());
    }

    // A product's picture is a path in a separate record, tied to the product by its code. The
    // path is stored as given, even where no such file exists.
    void picture(const QString &code, const QString &path)
    {
        abc::FileManager &file = kmdata::Access_PRO_SUB(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::PRO_SUB_RECORD(ctx);
        file.PRIMEFIELDS();
        rec.SRC_MODULE = "PR1";
        rec.PROD_CODE = code;
        rec.PCX_NAME = path;
        ASSERT_TRUE(file.insert().ok());
    }

    // A code belongs to its type, so the same code can be stored under two types, as G2 is in the
    // range test.
    void group(const char *type, const char *code, const char *desc)
    {
        abc::FileManager &file = kmdata::Access_GROUP(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::GROUP_RECORD(ctx);
        file.PRIMEFIELDS();
        rec.TYPE = type;
        rec.GROUP = code;
        rec.DESC = desc;
        ASSERT_TRUE(file.insert().ok());
    }

    void location(const char *code, const char *desc)
    {
        abc::FileManager &file = kmdata::Access_STC_LOC(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::STC_LOC_RECORD(ctx);
        file.PRIMEFIELDS();
        rec.LOCATION = code;
        rec.DESC = desc;
        ASSERT_TRUE(file.insert().ok());
    }

    // Holds the picture files of a test. The directory and its content are removed when the
    // fixture is destroyed.
    QTemporaryDir files;
};

// A height over 127 sets the scale: 200 x 400 gives 200 * 127 / 400 = 63.5, cut to 63, and 400 x
// 254 stays 200 wide although the limit is 100. With the height in range the width decides, so 300
// x 60 becomes 100 x 20. A smaller picture is not enlarged, and 1000 x 1 keeps a height of 1 where
// scaling alone would give 0.
TEST_F(TradeLookups, APictureIsScaledFromItsOwnSizeKeepingItsProportions)
{
    const QSize limit(100, 127);
    const std::pair<QSize, QSize> cases[] = { { { 200, 400 }, { 63, 127 } }, { { 400, 254 }, { 200, 127 } },
        { { 300, 60 }, { 100, 20 } }, { { 80, 100 }, { 80, 100 } }, { { 1000, 1 }, { 100, 1 } } };
    for (const auto &[natural, shown] : cases)
        EXPECT_EQ(kmsys::pictureSize(natural, limit), shown) << natural.width() << "x" << natural.height();
}

// The image is 100 x 1000, so the shown one must be ten times as high as wide. The tolerance of 1
// covers whole pixels: at a height of 127 the width 12.7 is cut to 12, a ratio of about 10.6.
TEST_F(TradeLookups, TheProductPictureShowsOnlyAFileThatReadsAsAnImage)
{
    const QString tall = files.filePath("tall.png");
    QImage image(100, 1000, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(tall));
    const QString gone = files.filePath("gone.png");
    const QString text = files.filePath("notes.png");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    // Closing writes the text out before the lookup reads the file. Its name ends in .png, so the
    // content has to be what decides.
    notes.close();
    product("P1", "Tall");
    product("P2", "Gone");
    product("P3", "Text");
    picture("P1", tall);
    // This file is never created, so P2 stands for a path that leads nowhere.
    picture("P2", gone);
    picture("P3", text);
    windows.on("Valid_Product", [](ui::WindowManager &w) {
        auto *shown = w.window()->findChild<QLabel *>(QStringLiteral("Picture"));
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(w.isVisible("NoPicture"));
        // One tenth as wide as high, whatever the limit.
        EXPECT_NEAR(double(shown->pixmap().height()) / shown->pixmap().width(), 10.0, 1.0);
        // Rows 1 and 2 are P2 and P3. Moving to them must also take away the picture of P1 that
        // was shown before.
        for (int row : { 1, 2 }) {
            lookup(w).browse().highlight(row);
            EXPECT_TRUE(w.isVisible("NoPicture")) << row;
            EXPECT_FALSE(w.isVisible("Picture")) << row;
        }
    });
    Valid_Product(window);
}

// A2 is inactive and so missing from the first tab, but the filter tab searches active and
// inactive products alike. The text may stand anywhere in the description and in either case, and
// the result is in description order, not code order.
TEST_F(TradeLookups, TheFilterTabKeepsEveryProductWhoseDescriptionContainsTheText)
{
    product("A1", "Light blue pen");
    product("A2", "BLUEBERRY jam", "Y");
    product("A3", "Red pen");
    product("A4", "100% blue_ink");
    windows.on("Valid_Product", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Product Record"));
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "A1", "A3", "A4" }));
        lookup(w).browse().selectTab(3);
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "A2" }));
        lookup(w).browse().selectTab(4);
        lookup(w).browse().locate("blue");
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "A4", "A2", "A1" }));
        // Percent sign and underscore are taken literally. As wildcards they would let "% blue_"
        // match "Light blue pen" too, and "_" would match all four products.
        lookup(w).browse().locate("% blue_");
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "A4" }));
        lookup(w).browse().locate("_");
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "A4" }));
    });
    Valid_Product(window);
}

// A range is merged into the queue: codes already there are not repeated, and the queue stays
// sorted with the entry ZZ at its end. B4 does not exist, and B2 is inactive but is still added.
TEST_F(TradeLookups, RangesAddEachCodeOnceInCodeOrder)
{
    for (const char *code : { "B1", "B2", "B3", "B5" })
        product(
            code, QStringLiteral("Product %1").arg(QLatin1String(code)), code == std::string_view("B2") ? "Y" : "N");
    ProductSelectedQueue queue { { "ZZ", "Kept" } };
    abc::Context db(kmdata::registry());
    // A reversed range is refused before anything is added, so the queue still holds just ZZ.
    EXPECT_EQ(kmsys::addProductRange(db, "B3", "B1", queue), kmsys::RangeResult::Reversed);
    EXPECT_EQ(codesOf(queue), (QStringList { "ZZ" }));
    EXPECT_EQ(kmsys::addProductRange(db, "B1", "B3", queue), kmsys::RangeResult::Added);
    EXPECT_EQ(codesOf(queue), (QStringList { "B1", "B2", "B3", "ZZ" }));
    EXPECT_EQ(kmsys::addProductRange(db, "B1", "B3", queue), kmsys::RangeResult::Added);
    EXPECT_EQ(kmsys::addProductRange(db, "", "B5", queue), kmsys::RangeResult::Added);
    // A start code without a product and an empty end code still count as Added; neither is an
    // error.
    EXPECT_EQ(kmsys::addProductRange(db, "B4", "", queue), kmsys::RangeResult::Added);
    EXPECT_EQ(codesOf(queue), (QStringList { "B1", "B2", "B3", "B5", "ZZ" }));
    EXPECT_EQ(queue.front().desc, QStringLiteral("Product B1"));
    // Stopped after the first code.
    ProductSelectedQueue stopped;
    int told = 0;
    // The callback answers true for the first code (1 < 2) and false for the second (2 < 2), which
    // ends the walk. What was added until then stays, and the result is still Added.
    EXPECT_EQ(kmsys::addProductRange(db, "B1", "B5", stopped, [&told](const QString &) { return ++told < 2; }), kmsys::RangeResult::Added);
    EXPECT_EQ(codesOf(stopped), (QStringList { "B1" }));
    // A range longer than a slice of the walk, up to its end code.
    for (int i = 0; i < 1100; ++i)
        product(QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Ranged"));
    ProductSelectedQueue ranged;
    EXPECT_EQ(kmsys::addProductRange(db, "R0000", "R1049", ranged), kmsys::RangeResult::Added);
    // R0000 to R1049 are 1050 codes. The 50 products after R1049 must stay out, so the end code
    // has to be checked in later slices as well.
    ASSERT_EQ(ranged.size(), 1050u);
    EXPECT_EQ(ranged.back().code, QStringLiteral("R1049"));
    EXPECT_EQ(ranged.back().desc, QStringLiteral("Ranged"));

    group("P", "G1", "One");
    group("P", "G2", "Two");
    group("P", "G3", "Three");
    // The same code under another type. If the walk ignored the type, its description could turn
    // up in place of "Two".
    group("S", "G2", "Other type");
    GroupSelectedQueue groups;
    // The start is positioned cut to the five characters of a code: "G2XXX" comes after "G2".
    EXPECT_EQ(kmsys::addGroupRange(db, "P", "G2XXXXXX", "G9", groups), kmsys::RangeResult::Added);
    EXPECT_EQ(codesOf(groups), (QStringList { "G3" }));
    // An empty start does not mean from the beginning: just the end code G2 is added, and G1 stays
    // out.
    EXPECT_EQ(kmsys::addGroupRange(db, "P", "", "G2", groups), kmsys::RangeResult::Added);
    EXPECT_EQ(codesOf(groups), (QStringList { "G2", "G3" }));
    EXPECT_EQ(groups.front().desc, QStringLiteral("Two"));
}

// Three presses of Add are followed: C2 is added, the range C3 to C1 is refused with a message,
// and two empty fields add the highlighted C1. Removing C2 then leaves C1.
TEST_F(TradeLookups, TheRangeEditorAddsRemovesAndRefusesAReversedRange)
{
    for (const char *code : { "C1", "C2", "C3" })
        product(code, QStringLiteral("Product %1").arg(QLatin1String(code)));
    ProductSelectedQueue queue;
    windows.on("Valid_Product_Selective", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select Products"));
        EXPECT_FALSE(w.isVisible("Select"));
        // The helper sets nothing for this column, so this is the text for a product left at its
        // default values.
        EXPECT_EQ(column(lookup(w), 3).value(0), QStringLiteral("Raw Material"));
        // Moving the highlight writes the row's code into both fields, so pressing Add right away
        // takes that single product.
        lookup(w).browse().highlight(1);
        EXPECT_EQ(w.fieldText("STARTPROD"), QStringLiteral("C2"));
        EXPECT_EQ(w.fieldText("ENDPROD"), QStringLiteral("C2"));
        EXPECT_TRUE(w.press("Add"));
        EXPECT_TRUE(w.setFieldText("STARTPROD", "C3"));
        EXPECT_TRUE(w.setFieldText("ENDPROD", "C1"));
        EXPECT_TRUE(w.press("Add"));
        EXPECT_TRUE(w.setFieldText("STARTPROD", ""));
        EXPECT_TRUE(w.setFieldText("ENDPROD", ""));
        lookup(w).browse().highlight(0);
        // Highlighting a row has filled the fields again, so they are emptied a second time. With
        // both empty, Add takes the highlighted row and not all products.
        EXPECT_TRUE(w.setFieldText("STARTPROD", ""));
        EXPECT_TRUE(w.setFieldText("ENDPROD", ""));
        EXPECT_TRUE(w.press("Add"));
        auto *selected = w.window()->findChild<QTableWidget *>(QStringLiteral("Selected"));
        ASSERT_NE(selected, nullptr);
        ASSERT_EQ(selected->rowCount(), 2);
        // The selection is in code order, C1 then C2, so row 1 is C2 although it was added first.
        selected->setCurrentCell(1, 0);
        EXPECT_TRUE(w.press("Remove"));
        EXPECT_TRUE(w.press("Close"));
    });
    Valid_Product_Selective(window, queue);
    EXPECT_EQ(messages.texts(), (QStringList { "Starting value bigger than ending value." }));
    EXPECT_EQ(codesOf(queue), (QStringList { "C1" }));
}

// The queue works both ways: its entries mark the rows when the window opens, and it holds the
// chosen rows when the window closes. The handler captures it by reference to see its state in
// between.
TEST_F(TradeLookups, LocationMarksComeFromTheCallerAndAnEmptySelectionKeepsTheWindowOpen)
{
    location("L1", "One");
    location("L2", "Two");
    location("L3", "Three");
    StkLocationQueue queue { { "L1", "One", 1 }, { "L3", "Three", 1 } };
    windows.on("Valid_Location_Selective", [&queue](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Stock Location record"));
        auto *list = w.window()->findChild<QTableWidget *>(QStringLiteral("List"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
        EXPECT_TRUE(list->selectionModel()->isRowSelected(2, QModelIndex()));
        EXPECT_TRUE(w.press("ClearAll"));
        // With nothing marked, Close gives the message and leaves the window open. The queue is
        // already empty by then, so the caller's earlier marks are gone.
        EXPECT_TRUE(w.press("Close"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(queue.empty());
        // Row 1 is L2. With a row marked the next Close is accepted, and the queue is filled from
        // the marks.
        list->selectRow(1);
        EXPECT_TRUE(w.press("Close"));
        EXPECT_FALSE(w.isOpen());
    });
    Valid_Location_Selective(window, queue);
    EXPECT_EQ(messages.texts(), (QStringList { "No location selected." }));
    EXPECT_EQ(codesOf(queue), (QStringList { "L2" }));
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
}

// The type chooses both the title and the rows, so SG1 of type S is missing from the list. An
// unknown type gets the general title.
TEST_F(TradeLookups, AGroupLookupIsTitledByItsTypeAndAnswersTheDescription)
{
    group("P", "PG1", "Pens");
    group("S", "SG1", "Sub");
    EXPECT_EQ(kmsys::groupTitle("Q", false), QStringLiteral("Select a Code"));
    EXPECT_EQ(kmsys::groupTitle("Sub", true), QStringLiteral("Select Product Sub-Group Code"));
    windows.on("Valid_Group", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Product Group Code"));
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "PG1" }));
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    // The description is compared without surrounding blanks, so padding to the field's length
    // does not matter.
    EXPECT_EQ(Valid_Group(window, "P").trimmed(), QStringLiteral("Pens"));
    windows.on("Valid_Group", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Close")); });
    window.GLOBALREQUEST() = ui::SelectRecord;
    // Closing without a pick answers an empty string, not the description found by the call
    // before.
    EXPECT_EQ(Valid_Group(window, "P"), QString());
}

// Two windows are nested: pressing Insert opens UpdateArea, and its handler runs before that press
// returns. The new area is therefore already in the list on the next line. Both handlers have to
// be registered before the lookup is called.
TEST_F(TradeLookups, AnAreaAddedFromTheLookupIsStored)
{
    windows.on("Valid_Area", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Sales Area record"));
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "NORTH" }));
        EXPECT_TRUE(w.press("Select"));
    });
    windows.on("UpdateArea", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Sales Area Record"));
        EXPECT_TRUE(w.setFieldText("AREA", "NORTH"));
        EXPECT_TRUE(w.setFieldText("DESC", "Northern region"));
        EXPECT_TRUE(w.press("OK"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_Area(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // The picked record is read through the records of the calling window, not through the
    // fixture's own context.
    EXPECT_EQ(kmdata::DB_AREA_RECORD(kmsys::records(window)).AREA.str(), QStringLiteral("NORTH"));
}

// The first tab takes status A or blank and a kind that is blank or S, so E3 with kind X is
// missing despite its status A. Status T is on tab 3 and R on tab 4.
TEST_F(TradeLookups, SalesPersonsAreListedByTheirStatus)
{
    abc::FileManager &file = kmdata::Access_PERSON(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    auto &rec = kmdata::PERSON_RECORD(ctx);
    // Each entry holds the number, the kind stored in SYSTEM1 and the status stored in SYSTEM2.
    const std::tuple<const char *, const char *, const char *> people[]
        = { { "E1", "", "A" }, { "E2", "S", "" }, { "E3", "X", "A" }, { "E4", "S", "T" }, { "E5", "", "R" } };
    for (const auto &[id, kind, status] : people) {
        file.PRIMEFIELDS();
        rec.ID_NO = id;
        rec.NAME = QStringLiteral("Name ") + id;
        rec.SYSTEM1 = kind;
        rec.SYSTEM2 = status;
        ASSERT_TRUE(file.insert().ok());
    }
    windows.on("Valid_Salesman", [](ui::WindowManager &w) {
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "E1", "E2" }));
        lookup(w).browse().selectTab(3);
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "E4" }));
        lookup(w).browse().selectTab(4);
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "E5" }));
    });
    Valid_Salesman(window);
}

} // namespace

namespace
{

// The lower-case "b" finds BETA, the first of the two locations starting with B. The "c" that
// follows starts a new search instead of looking for "bc", and so reaches CEE.
TEST_F(TradeLookups, ACharacterTypedOnTheLocationListGoesToTheFirstLocationStartingWithIt)
{
    location("ALPHA", "A");
    location("BETA", "B");
    location("BRAVO", "B2");
    location("CEE", "C");
    windows.on("Valid_Location", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Stock Location "));
        lookup(w).browse().typeOnList("b");
        EXPECT_EQ(lookup(w).browse().rowTexts(lookup(w).browse().highlighted()).value(0), QStringLiteral("BETA"));
        lookup(w).browse().typeOnList("c");
        EXPECT_EQ(lookup(w).browse().rowTexts(lookup(w).browse().highlighted()).value(0), QStringLiteral("CEE"));
        // Select takes the row that typing has highlighted, so the record handed back is CEE.
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_Location(window);
    EXPECT_EQ(kmdata::STC_LOC_RECORD(kmsys::records(window)).LOCATION.str(), QStringLiteral("CEE"));
}

} // namespace
