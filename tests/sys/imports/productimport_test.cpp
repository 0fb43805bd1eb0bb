/*
 * Runs the product import against a test installation and checks what it leaves in the product
 * table, the log and the returned counts. A test writes a small comma-separated file, builds
 * options that map its columns to fields, runs the import, then reads the products back by code.
 * The cases cover new products, updates of existing ones, refused lines, a cancelled run, the
 * preview reader and the stored settings. The last fixture drives the same import through its
 * window, with scripted handlers standing in for the lookup and preview windows.
 */
#include "tests/sys/imports/importfixture.h"
#include "tests/sys/imports/importhelpers.h"

#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/product.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/productimport.h"
#include "sys/imports/productwindows.h"

#include <QStandardPaths>
#include <QTreeWidget>

namespace
{

// The import and the checks use separate contexts: run() makes its own, while product() and the
// counts read through the fixture's ctx. A check therefore sees rows that reached the database,
// not values left in the importer's record buffer.
class ProductImport : public ImportInstallation
{
protected:
    void SetUp() override
    {
        // The base set-up goes first, as the product file is opened in the installation it
        // prepares. A failed ASSERT in SetUp keeps the test body from running, so no test reads a
        // product file that did not open.
        ImportInstallation::SetUp();
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_PRODUCT(ctx), QStringLiteral("S")).ok());
    }

    // Code, description, detailed description, unit, prices 1 and 2, group, vendor in columns 1 to 8.
    kmsys::ProductImportOptions options(const QString &path)
    {
        kmsys::ProductImportOptions o;
        o.settings.fileName = path;
        o.settings.glCode = QStringLiteral("5000");
        o.settings.defLoc = QStringLiteral("MAIN");
        // Each slot stands for a target field and holds the 1-based file column that feeds it; 0
        // means no column. The tenth slot, the group, takes column 7 and the eleventh, the vendor,
        // column 8, because the three slots before them are unused.
        o.settings.positions = { 1, 2, 3, 4, 5, 6, 0, 0, 0, 7, 8 };
        o.logPath = m_dir.filePath(QStringLiteral("product.log"));
        return o;
    }

    kmsys::ProductImportResult run(const kmsys::ProductImportOptions &o, ui::Progress *progress = nullptr)
    {
        abc::Context own(kmdata::registry());
        return kmsys::importProducts(own, o, progress);
    }

    // Looks a product up by its code and gives nullopt when the fetch fails. The buffer is cleared
    // first so that nothing from an earlier record stays in it. The optional holds its own copy,
    // so a test can keep one product while it fetches the next.
    std::optional<kmdata::PRODUCT_Record> product(const QString &code)
    {
        abc::FileManager &f = kmdata::Access_PRODUCT(ctx);
        f.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = code;
        if (!f.fetch("PROD_CODE_KEY").ok())
            return std::nullopt;
        return kmdata::PRODUCT_RECORD(ctx);
    }

    static QStringList log(const kmsys::ProductImportOptions &o) { return importLogTexts(o.logPath); }
};

TEST_F(ProductImport, AddsEachLineWithTheDefaultsOfANewProduct)
{
    // The file packs several cases together: a title line, blanks before a code, a comma inside
    // quotes, an empty detail column, a price with five decimals and a word as a price. Its lines
    // end in CR LF, so the vendor in the last column must come back without the carriage return.
    const QString path = writeFile(QStringLiteral("p.csv"),
        "Code,Description,Detail,Unit,Price1,Price2,Group,Vendor\r\n"
        "  w1,\"Widget, large\",Big one,EA,12.3456,7,GRP,V001\r\n"
        "w2,Gadget,,BOX,1.23456,ten,GRP,V002\r\n");
    const kmsys::ProductImportOptions o = options(path);
    const std::int64_t before = count(kmdata::Access_PRODUCT(ctx));
    const kmsys::ProductImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(count(kmdata::Access_PRODUCT(ctx)), before + 3);

    // The title line is a product like any other, its prices no numbers.
    const auto title = product(QStringLiteral("Code"));
    ASSERT_TRUE(title.has_value());
    EXPECT_TRUE(title->PRICE[0].isZero());

    // The key ignores case: "W1" finds the product, while the stored code keeps the file's lower
    // case and loses only its leading blanks.
    const auto w1 = product(QStringLiteral("W1"));
    ASSERT_TRUE(w1.has_value());
    EXPECT_EQ(w1->PROD_CODE.str(), QStringLiteral("w1"));
    EXPECT_EQ(w1->DESC.str(), QStringLiteral("Widget, large"));
    EXPECT_EQ(w1->DESC2.str(), QStringLiteral("Big one"));
    EXPECT_EQ(w1->UNIT.str(), QStringLiteral("EA"));
    EXPECT_EQ(w1->PRICE[0].value().toString(4), QStringLiteral("12.3456"));
    EXPECT_EQ(w1->PRICE[1].value().toString(4), QStringLiteral("7.0000"));
    EXPECT_EQ(w1->GROUP.str(), QStringLiteral("GRP"));
    EXPECT_EQ(w1->VEND_CODE.str(), QStringLiteral("V001"));
    EXPECT_EQ(w1->SALES_GLED.str(), QStringLiteral("5000"));
    // Only the 5000 comes from the options. This account, like the type, system, currency and
    // costing values below, is filled in by the import for a new product.
    EXPECT_EQ(w1->PURC_GLED.str(), QStringLiteral("4010"));
    EXPECT_EQ(w1->DEF_LOC.str(), QStringLiteral("MAIN"));
    EXPECT_EQ(w1->TYPE.str(), QStringLiteral("N"));
    EXPECT_EQ(w1->SYSTEM.str(), QStringLiteral("A"));
    EXPECT_EQ(w1->SYSTEM2.str(), QStringLiteral("N"));
    EXPECT_EQ(w1->CUR.str(), GV_CSYSTEM.KM.CURRENCY.str());
    EXPECT_EQ(w1->COSTING.str(), QStringLiteral("A"));

    // Up to four places, rounded half away from zero; a word leaves a new product's price 0.
    const auto w2 = product(QStringLiteral("w2"));
    ASSERT_TRUE(w2.has_value());
    // 1.23456 has a fifth decimal of 6, so the fourth goes up from 5 to 6.
    EXPECT_EQ(w2->PRICE[0].value().toString(4), QStringLiteral("1.2346"));
    EXPECT_TRUE(w2->PRICE[1].isZero());

    EXPECT_EQ(log(o).join(u'|').toStdString(),
        "Imported. Code Description|Imported. w1 Widget, large|Imported. w2 Gadget");
}

TEST_F(ProductImport, AnExistingCodeIsUpdatedOnlyWhenAsked)
{
    const QString first = writeFile(QStringLiteral("a.csv"), "A1,First,,EA,5.5,6,G,V\n");
    ASSERT_EQ(run(options(first)).total, 1);
    const QString second = writeFile(QStringLiteral("b.csv"), "a1,Second,,,word,9,,\n");
    // The order matters: the pass without update must find "First" still in place, and the
    // updating pass then changes that same product.
    for (const bool update : { false, true }) {
        SCOPED_TRACE(update);
        kmsys::ProductImportOptions o = options(second);
        o.updateExisting = update;
        // Each pass starts without a log, so value(0) below is the line this pass wrote.
        QFile::remove(o.logPath);
        const kmsys::ProductImportResult r = run(o);
        EXPECT_EQ(r.total, update ? 1 : 0);
        const auto a1 = product(QStringLiteral("A1"));
        ASSERT_TRUE(a1.has_value());
        EXPECT_EQ(a1->DESC.str(), update ? QStringLiteral("Second") : QStringLiteral("First"));
        // A word in a price column leaves an updated product's price as it was.
        EXPECT_EQ(a1->PRICE[0].value().toString(2), QStringLiteral("5.50"));
        EXPECT_EQ(a1->PRICE[1].value().toString(2), update ? QStringLiteral("9.00") : QStringLiteral("6.00"));
        // The code the product was added with stays.
        EXPECT_EQ(a1->PROD_CODE.str(), QStringLiteral("A1"));
        // An update is logged with the stored code A1, a refusal with the file's line as it was
        // read, a1 included.
        EXPECT_EQ(log(o).value(0),
            update ? QStringLiteral("Updated. A1 Second")
                   : QStringLiteral("Import Error.  Creates Duplicate Key - a1,Second,,,word,9,,"));
    }
}

// A price its field cannot hold refuses its line, named with what the field holds: neither a new
// product with 0 nor an old one with a cut price; the other lines go in.
TEST_F(ProductImport, APriceItsFieldCannotHoldRefusesItsLineByName)
{
    ASSERT_EQ(run(options(writeFile(QStringLiteral("a.csv"), "U1,Old,,EA,5,6,G,V\n"))).total, 1);
    // The field ends at 999999999.9999 either way. B1 breaks that with its second price, U1 with
    // its first, 1000000000, which is just past the end; B2 sits on the upper limit and must go
    // in.
    const QString path = writeFile(QStringLiteral("big.csv"),
        "B1,Big,,EA,5,99999999999,G,V\n"
        "B2,Fits,,EA,999999999.9999,-999999999,G,V\n"
        "U1,Updated,,EA,1000000000,7,G,V\n");
    // The pass without update has to come first: it adds B2, and the second pass then updates it.
    // In the other order B2 would meet its own code as a duplicate.
    for (const bool update : { false, true }) {
        SCOPED_TRACE(update);
        kmsys::ProductImportOptions o = options(path);
        o.updateExisting = update;
        QFile::remove(o.logPath);
        const kmsys::ProductImportResult r = run(o);
        EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
        // U1 already exists, yet both passes refuse it for its price, even the one that does not
        // update. The value is thus reported ahead of the duplicate code.
        EXPECT_EQ(r.refused, 2);
        EXPECT_FALSE(product(QStringLiteral("B1")).has_value());
        const auto b2 = product(QStringLiteral("B2"));
        ASSERT_TRUE(b2.has_value());
        EXPECT_EQ(b2->PRICE[0].value().toString(), QStringLiteral("999999999.9999"));
        EXPECT_EQ(b2->PRICE[1].value().toString(), QStringLiteral("-999999999.0000"));
        const auto u1 = product(QStringLiteral("U1"));
        ASSERT_TRUE(u1.has_value());
        // The new description would fit, but one bad price holds back the whole line, so the old
        // text stays too.
        EXPECT_EQ(u1->DESC.str(), QStringLiteral("Old"));
        EXPECT_EQ(u1->PRICE[0].value().toString(2), QStringLiteral("5.00"));
        const QStringList lines = log(o);
        ASSERT_EQ(lines.size(), 3);
        // The log counts prices from 1, so its PRICE[2] is PRICE[1] in the record.
        EXPECT_EQ(lines.value(0),
            QStringLiteral("Import Error.  Value Does Not Fit Its Field: PRICE[2] (-999999999.9999 .. "
                           "999999999.9999) - B1,Big,,EA,5,99999999999,G,V"));
        EXPECT_TRUE(
            lines.value(2).startsWith(QStringLiteral("Import Error.  Value Does Not Fit Its Field: PRICE[1] (")))
            << lines.value(2).toStdString();
    }
}

TEST_F(ProductImport, LinesWithoutAProductCodeAreRefused)
{
    const QString path = writeFile(QStringLiteral("nocode.csv"), "X1,One\nX2,Two\n");
    kmsys::ProductImportOptions o = options(path);
    // With no column for the code, each line yields a blank one. Both lines still count in
    // records, while total counts only products written.
    o.settings.positions[0] = 0;
    const std::int64_t before = count(kmdata::Access_PRODUCT(ctx));
    const kmsys::ProductImportResult r = run(o);
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(r.records, 2);
    EXPECT_EQ(count(kmdata::Access_PRODUCT(ctx)), before);
    EXPECT_EQ(log(o).value(1), QStringLiteral("Import Error.  Blank product code. - X2,Two"));
}

// A description whose quote is left open is refused on its own line; the lines after it are
// products of their own, not more of that description. One whose quoted value runs over two lines
// is read as one record and refused whole: a product's fields hold one line.
TEST_F(ProductImport, AnOpenQuoteRefusesItsLineAlone)
{
    QByteArray bytes;
    for (int i = 1; i <= 100; ++i)
        bytes += i == 3 ? QByteArray("P3,\"Open description,Detail\n")
            : i == 5    ? QByteArray("P5,\"Two\nlines\",Detail\n")
                        : "P" + QByteArray::number(i) + ",Desc " + QByteArray::number(i) + "\n";
    const kmsys::ProductImportOptions o = options(writeFile(QStringLiteral("open.csv"), bytes));
    ui::Progress progress;
    const kmsys::ProductImportResult r = run(o, &progress);
    EXPECT_EQ(r.total, 98);
    EXPECT_EQ(r.refused, 2);
    EXPECT_FALSE(product(QStringLiteral("P3")).has_value());
    EXPECT_FALSE(product(QStringLiteral("P5")).has_value());
    EXPECT_EQ(product(QStringLiteral("P4"))->DESC.str(), QStringLiteral("Desc 4"));
    EXPECT_EQ(product(QStringLiteral("P6"))->DESC.str(), QStringLiteral("Desc 6"));
    // The log has one entry per record, in file order, so index 2 is P3 and index 4 is P5 although
    // P5 spans two lines. The line break inside P5 is logged as a blank, which keeps the entry on
    // one line.
    EXPECT_EQ(log(o).value(2).toStdString(),
        "Import Error.  Line 3 has a quote that is not closed. - P3,\"Open description,Detail");
    EXPECT_EQ(log(o).value(4).toStdString(),
        "Import Error.  Lines 5-6 hold a value with a line break, which no field of the import can hold. - "
        "P5,\"Two lines\",Detail");
    EXPECT_EQ(progress.text().toStdString(), "Import Done. Total Records=98 (2 refused; the log says why)");
}

TEST_F(ProductImport, ACancelledRunKeepsWhatItCommitted)
{
    const QString path = writeFile(QStringLiteral("c.csv"), "C1,One\nC2,Two\n");
    ui::Progress progress;
    // The cancel is set before the run starts, so the import has to notice it before it writes the
    // first product.
    progress.cancel();
    const kmsys::ProductImportResult r = run(options(path), &progress);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.total, 0);
    EXPECT_FALSE(product(QStringLiteral("C1")).has_value());
}

TEST_F(ProductImport, TestReadsAtMostSevenLines)
{
    const kmsys::ProductImportSettings s = options(QString()).settings;
    // Three lines stay below the limit and all come back; of ten, only the first seven do, so the
    // last row is P7 with price 7.5000.
    for (const auto &[lines, rows] : { std::pair { 3, 3 }, std::pair { 10, 7 } }) {
        QString text;
        for (int n = 1; n <= lines; ++n)
            text += QStringLiteral("P%1,Desc %1,,EA,%1.5\n").arg(n);
        const auto read = kmsys::testProductLines(text.toUtf8(), s);
        // This must be an ASSERT, since back() on an empty result is undefined.
        ASSERT_EQ(int(read.size()), rows);
        EXPECT_EQ(read.back().PROD_CODE, QStringLiteral("P%1").arg(rows));
        EXPECT_EQ(read.back().PRICE[0].toString(4), QStringLiteral("%1.5000").arg(rows));
    }
}

TEST_F(ProductImport, SettingsAreStoredAndReadBack)
{
    const kmsys::ProductImportSettings fresh = kmsys::readProductImportSettings(ctx);
    EXPECT_EQ(fresh.fileName,
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("product.csv")));
    EXPECT_EQ(fresh.separator, QStringLiteral(","));
    kmsys::ProductImportSettings s = options(QStringLiteral("/tmp/x.csv")).settings;
    // Column 7 now feeds two slots, this one and the group's. Both must survive storing, as one
    // column may serve several fields.
    s.positions[6] = 7;
    s.separator = QStringLiteral(";");
    ASSERT_EQ(kmsys::storeProductImportSettings(ctx, s), 0);
    const kmsys::ProductImportSettings back = kmsys::readProductImportSettings(ctx);
    EXPECT_EQ(back.positions, s.positions);
    EXPECT_EQ(back.fileName, s.fileName);
    EXPECT_EQ(back.glCode, QStringLiteral("5000"));
    EXPECT_EQ(back.defLoc, QStringLiteral("MAIN"));
    EXPECT_EQ(back.separator, QStringLiteral(";"));
    abc::FileManager &ctrl = kmdata::Access_CTRLCODE(ctx);
    ctrl.clearBuffer();
    kmdata::CTRLCODE_RECORD(ctx).TYPE = "IM1";
    kmdata::CTRLCODE_RECORD(ctx).CODESTR = "IM5";
    ASSERT_TRUE(ctrl.fetch("TYPE_KEY").ok());
    // The columns are stored as text in slot order, each followed by a blank. Eleven one-digit
    // columns take 11 x 2 = 22 characters, and the padded value is compared so that the final
    // blank counts.
    EXPECT_EQ(kmdata::CTRLCODE_RECORD(ctx).DESC3.padded().left(22), QStringLiteral("1 2 3 4 5 6 7 0 0 7 8 "));
}

// Adds the window context and the scripted windows to the import fixture. Both are members, so
// they outlive the window a test holds in a local pointer.
class ProductImportWindow : public ProductImport
{
protected:
    std::unique_ptr<ui::WindowManager> open()
    {
        auto w = kmsys::makeImportProduct(window);
        // EXPECT is used because ASSERT cannot return from a function that gives back a value; a
        // window that fails to open is still handed to the test.
        EXPECT_TRUE(w->open());
        return w;
    }

    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

// The steps build on each other: windows.opened() grows through the whole test, so the indexes 0,
// 1 and 2 below follow the order of the lookup, the run and the preview.
TEST_F(ProductImportWindow, StartImportsTheFileAndKeepsTheSettings)
{
    const QString path = writeFile(QStringLiteral("w.csv"), "WIN1,From the window\n");
    {
        auto w = open();
        EXPECT_EQ(w->title(), QStringLiteral("Import Products"));
        EXPECT_EQ(w->fieldText(QStringLiteral("INS")), QStringLiteral("1"));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("FILENAME1"), path));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_1"), QStringLiteral("1")));
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_2"), QStringLiteral("2")));
        // No default location: nothing runs.
        EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
        // press() gives true even when the import does not start, so the empty list of opened
        // windows is what shows that nothing ran.
        EXPECT_TRUE(windows.opened().isEmpty());
        // Locations are chosen from their list: an unknown one opens it.
        windows.on(QStringLiteral("Valid_Location"), [](ui::WindowManager &lookup) { lookup.post(ui::RequestCancelled); });
        // The lookup's handler is set up beforehand because entering the value opens the lookup at
        // once. It is cancelled, yet the field keeps NOWHERE, and that is enough for the later
        // start to go ahead.
        EXPECT_TRUE(w->setFieldText(QStringLiteral("DEF_LOC"), QStringLiteral("NOWHERE")));
        EXPECT_EQ(windows.opened().value(0), QStringLiteral("Valid_Location"));
        // A column the line reader cannot give is refused before the run.
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_9"), QStringLiteral("51")));
        EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Import file column must be from 0 to 50."));
        // The count is still 1, the earlier lookup: the refused column opened no process window.
        EXPECT_EQ(windows.opened().size(), 1);
        EXPECT_TRUE(w->setFieldText(QStringLiteral("POS_9"), QStringLiteral("0")));
        EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
        EXPECT_EQ(windows.opened().value(1), QStringLiteral("ImportProductProcess"));
        EXPECT_EQ(w->fieldText(QStringLiteral("MSG1")), kmsys::importDoneText(1));
        EXPECT_EQ(product(QStringLiteral("WIN1"))->DESC.str(), QStringLiteral("From the window"));

        // "Test" shows the file's lines without writing them.
        windows.on(QStringLiteral("ImportProductTest"), [](ui::WindowManager &test) {
            // static_cast does no check at run time, so the control named "List" has to be a
            // QTreeWidget.
            auto *list = static_cast<QTreeWidget *>(test.control(QStringLiteral("List")));
            EXPECT_EQ(test.title(), QStringLiteral("Test Import Data"));
            EXPECT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("WIN1"));
            test.press(QStringLiteral("Close"));
        });
        EXPECT_TRUE(w->press(QStringLiteral("Test")));
        EXPECT_EQ(windows.opened().value(2), QStringLiteral("ImportProductTest"));
        w->close();
    }
    // The first window is gone with its block, so these values come from the stored settings, not
    // from fields left on screen.
    auto again = open();
    EXPECT_EQ(again->fieldText(QStringLiteral("FILENAME1")), path);
    EXPECT_EQ(again->fieldText(QStringLiteral("POS_2")), QStringLiteral("2"));
    EXPECT_EQ(again->fieldText(QStringLiteral("DEF_LOC")), QStringLiteral("NOWHERE"));
    // The path is checked at the start, not on entry: the field accepts a missing file, and
    // pressing start reports it with the full path after the bar.
    EXPECT_TRUE(again->setFieldText(QStringLiteral("FILENAME1"), m_dir.filePath(QStringLiteral("gone.csv"))));
    EXPECT_TRUE(again->press(QStringLiteral("StartImport")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Import file does not exists.|") + m_dir.filePath(QStringLiteral("gone.csv")));
    again->close();
}

} // namespace
