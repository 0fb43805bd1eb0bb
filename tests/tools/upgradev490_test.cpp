// The conversions of 4.90: invoice totals from their lines, the sales-tax line as a tax code,
// customers and the invoice history.

#include "tests/tools/upgradefixture.h"

#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/v485company.h"
#include "data/dictionary/tables/v485les.h"
#include "data/dictionary/tables/v485let.h"
#include "data/dictionary/tables/v485wles.h"
#include "data/dictionary/tables/v485wlet.h"
#include "data/dictionary/tables/v500let.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/dictionary/tables/wletxsub.h"
#include "platform/rt/date.h"
#include "tools/upgrade/steps.h"

#include <QMap>

namespace
{

using upgrade::Fields;

// Takes invoices, invoice lines, customers and history from the 4.85 layout through ConvertV490,
// and in places on through ConvertV505, and checks the rows that come out. SetUp leaves each test
// an old database without tax codes. The tests write 4.85 files with the invoice() and line()
// builders, run the step and read the same file names back in the new layout with converted().
// Amounts change scale on the way, four decimal places in a line and two in an invoice total, so
// the expected numbers differ by a factor of 100.
class Version490 : public UpgradeInstallation
{
protected:
    void SetUp() override
    {
        UpgradeInstallation::SetUp();
        code = oldDatabase(QStringLiteral("Old"));
        // A database of that version had no tax codes yet.
        store::Table codes(ctx.session(), kmdata::ACCTRL::info().store);
        // A true result is an error, and then there is no table to remove codes from.
        if (codes.open(fileOf(code, QStringLiteral("acctrl.tps"))))
            return;
        // keys() returns a list of its own that lives as long as the loop, so removing rows does
        // not disturb the names still to come.
        for (const QString &name : taxCodes().keys())
            removeCode(codes, name);
    }
    void removeCode(store::Table &codes, const QString &name)
    {
        const abc::TableInfo &info = kmdata::ACCTRL::info();
        // w writes into want, so setting the two key fields there prepares the row fetch()
        // searches with. The row found and its id come back separately, and a name that is not
        // found is passed over.
        store::Row want = blank(info), row;
        Fields w(info, want);
        w["TYPE1"] = QStringLiteral("TAX");
        w["CODESTR"] = name;
        store::RowId id;
        if (codes.fetch(info.keyIndex("PK_TYPE1"), want, row, id).ok()) {
            EXPECT_TRUE(codes.remove(id).ok());
        }
    }
    // The tax codes: name to rate in thousandths.
    QMap<QString, std::int64_t> taxCodes()
    {
        QMap<QString, std::int64_t> out;
        const abc::TableInfo &info = kmdata::ACCTRL::info();
        for (store::Row &r : rows(info, fileOf(code, QStringLiteral("acctrl.tps")))) {
            Fields f(info, r);
            // SYSTEM9 holds the rate with four decimal places. Dividing by 10 gives thousandths,
            // so 50000 is returned as 5000, which is 5 percent.
            if (f.text("TYPE1") == u"TAX")
                out.insert(f.text("CODESTR"), f.number("SYSTEM9") / 10);
        }
        return out;
    }
    // Without docNo the document number is built from the module, as in ARB1. A docNo of DUP gives
    // DUP1 and the OID O1DUP, so two invoices can share TRAN_NO 1 and still be told apart. The
    // date is fixed at 15 March 2004, from which the year and period checks follow.
    static std::function<void(Fields &)> invoice(int tranNo, const char *module, const char *docNo = "")
    {
        return [=](Fields &f) {
            f["TRAN_NO"] = std::int64_t(tranNo);
            f["SRC_MODULE"] = QString::fromLatin1(module);
            f["DOC_NO"] = QString::fromLatin1(*docNo ? docNo : module) + QString::number(tranNo);
            f["OID"] = QStringLiteral("O%1%2").arg(tranNo).arg(QString::fromLatin1(docNo));
            f["DOC_DATE"] = std::int64_t(rt::makeDate(2004, 3, 15));
        };
    }
    // The amount goes in twice at different scales: 1150000 is 115.00 in AMOUNT and becomes 11500
    // in SYSTEM10. discRate is in thousandths of a percent, so 5000 means 5 percent.
    static std::function<void(Fields &)> line(int tranNo, int item, const char *module, const char *drcr,
        std::int64_t amount, std::int64_t discRate = 0, const char *desc2 = "")
    {
        return [=](Fields &f) {
            f["TRAN_NO"] = std::int64_t(tranNo);
            f["ITEMNO"] = std::int64_t(item);
            f["SRC_MODULE"] = QString::fromLatin1(module);
            f["DRCR"] = QString::fromLatin1(drcr);
            f["AMOUNT"] = amount; // four places
            f["SYSTEM10"] = amount / 100; // two places
            f["DISC_RT"] = discRate;
            f["PROD_CODE"] = QStringLiteral("P%1").arg(item);
            f["DESC2"] = QString::fromLatin1(desc2);
        };
    }
    // The file name is the same before and after a step, so info must be the layout the file has
    // at that moment.
    template <typename Info>
    std::vector<store::Row> converted(const Info &info, const char *file)
    {
        return rows(info, fileOf(code, QString::fromLatin1(file)));
    }

    QString code;
};

TEST_F(Version490, InvoiceTotalsComeFromLineOneOrTheDebitLinesBySourceModule)
{
    makeTable(kmdata::V485LET::info(), fileOf(code, QStringLiteral("letrans.tps")),
        { invoice(1, "ARB"), invoice(2, "ARB"), invoice(3, "ARR"), invoice(4, "XYZ"), invoice(5, "BNK"),
            invoice(1, "ARB", "DUP") });
    makeTable(kmdata::V485LES::info(), fileOf(code, QStringLiteral("letxsub.tps")),
        { line(1, 1, "ARB", "D", 1150000), line(1, 11, "ARB", "D", 1000000), line(2, 3, "ARB", "D", 1000000),
            line(2, 4, "ARB", "D", 150000), line(2, 5, "ARB", "C", 990000), line(3, 2, "ARR", "D", 500000),
            line(4, 1, "XYZ", "D", 500000), line(5, 1, "BNK", "D", 777700) });
    upgrade::ConvertV490(tool());
    // One box names the database and the kept file, and after the bar the number that was
    // repeated.
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral(
        "Old: these records repeat a number already converted and are kept only in letrans.485:|1") });
    const abc::TableInfo &info = kmdata::V500LET::info();
    QMap<std::int64_t, std::pair<std::int64_t, std::int64_t>> totals;
    std::vector<store::Row> got = converted(info, "letrans.tps");
    ASSERT_EQ(got.size(), 5u) << "the second invoice 1 stays in the kept file";
    for (store::Row &r : got) {
        Fields f(info, r);
        totals.insert(f.number("TRAN_NO"), { f.number("AMOUNT"), f.number("FOREIGNAMOUNT") });
        EXPECT_EQ(f.number("YEAR"), 2004);
        EXPECT_EQ(f.number("PERIOD"), 3);
    }
    EXPECT_EQ(totals.value(1), std::make_pair(std::int64_t(11500), std::int64_t(11500))) << "line 1 alone";
    EXPECT_EQ(totals.value(2).first, 11500) << "no line 1: the D lines";
    EXPECT_EQ(totals.value(3).first, 0) << "a receipt without line 1";
    EXPECT_EQ(totals.value(4).first, 0) << "another module";
    EXPECT_EQ(totals.value(5).first, 7777);
    // The kept file still has the old layout and holds all six headers, the repeated one included.
    EXPECT_EQ(rows(kmdata::V485LET::info(), fileOf(code, QStringLiteral("letrans.485"))).size(), 6u);
    // Then 5.05 reads the 4.90 headers.
    upgrade::ConvertV505(tool());
    EXPECT_EQ(converted(kmdata::LETRANS::info(), "letrans.tps").size(), 5u);

    const QString once = dump();
    // The fixture's run is dropped so that tool() does not go on with the finished one. The files
    // have been through 5.05 by now, and 4.90 must leave them as they are.
    m_run.reset();
    upgrade::ConvertV490(tool());
    expectSame(once, dump(), "second run");
}

TEST_F(Version490, TheSalesTaxLineBecomesATaxCodeOncePerRate)
{
    makeTable(kmdata::V485LET::info(), fileOf(code, QStringLiteral("letrans.tps")),
        { invoice(1, "ARB"), invoice(2, "ARB"), invoice(3, "ARB"), invoice(4, "ACN") });
    makeTable(kmdata::V485LES::info(), fileOf(code, QStringLiteral("letxsub.tps")),
        { line(1, 1, "ARB", "D", 1000000, 0, "The long text of line one"), line(1, 2, "ARB", "C", 50000, 5000),
            line(2, 2, "ARB", "C", 75000, 7500), line(3, 2, "ARB", "C", 25000, 5000), line(4, 2, "ACN", "C", 0, 9000),
            line(4, 3, "ACN", "D", 10000), line(4, 12, "ACN", "D", 10000), line(4, 12, "ACN", "D", 99) });
    upgrade::ConvertV490(tool());
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral(
        "Old: these records repeat a number already converted and are kept only in letxsub.485:|4/12") });
    const QMap<QString, std::int64_t> codes = taxCodes();
    EXPECT_EQ(codes, (QMap<QString, std::int64_t> { { QStringLiteral("TAX"), 5000 }, { QStringLiteral("T7.5"), 7500 } }))
        << "5 makes TAX, 7.5 makes T7.5, 5 again finds TAX, a line 2 of 0 makes none";

    const abc::TableInfo &let = kmdata::V500LET::info();
    QMap<std::int64_t, QString> invoiceCode;
    QMap<std::int64_t, std::int64_t> invoiceRate;
    for (store::Row &r : converted(let, "letrans.tps")) {
        Fields f(let, r);
        invoiceCode.insert(f.number("TRAN_NO"), f.text("TAX_CODE"));
        invoiceRate.insert(f.number("TRAN_NO"), f.number("TAX_RT"));
    }
    EXPECT_EQ(invoiceCode.value(1), u"TAX");
    EXPECT_EQ(invoiceCode.value(2), u"T7.5");
    EXPECT_EQ(invoiceCode.value(3), u"TAX");
    EXPECT_EQ(invoiceRate.value(2), 7500);
    EXPECT_TRUE(invoiceCode.value(4).isEmpty());

    const abc::TableInfo &les = kmdata::LETXSUB::info();
    std::vector<store::Row> lines = converted(les, "letxsub.tps");
    ASSERT_EQ(lines.size(), 7u) << "line 12 of invoice 4 is taken once";
    // Looked up by invoice and line number, so the checks do not depend on the order of the rows
    // in the file.
    QMap<QPair<std::int64_t, std::int64_t>, store::Row> byKey;
    for (store::Row &r : lines) {
        Fields f(les, r);
        byKey.insert({ f.number("TRAN_NO"), f.number("ITEMNO") }, r);
    }
    const auto field = [&](int tranNo, int item, const char *name) {
        // value() returns a copy, and a default Row for a key that is not there, so a wrong pair
        // of numbers shows up as a failed comparison further down.
        store::Row r = byKey.value({ tranNo, item });
        return Fields(les, r).text(name);
    };
    EXPECT_EQ(field(1, 1, "DESC2"), u"The long text of line one") << "the long text is carried";
    EXPECT_EQ(field(1, 2, "PROD_CODE"), u"TAX") << "the line that made the code names it";
    EXPECT_EQ(field(3, 2, "PROD_CODE"), u"P2") << "a line that found its code keeps its product";
    EXPECT_EQ(field(1, 2, "TAX_RT"), u"5000");
    // The tax is the line's own amount at two decimal places: 50000 is 5.00 and becomes 500.
    EXPECT_EQ(field(1, 2, "TAX"), u"500");
    EXPECT_EQ(field(4, 12, "TAXABLE"), u"Y");
    EXPECT_EQ(field(4, 3, "TAXABLE"), u"N");
    // line() sets no date, so the year and period of a line have to come from its invoice.
    EXPECT_EQ(field(1, 1, "TRXYEAR"), u"2004");
    EXPECT_EQ(field(1, 1, "TRXPERIOD"), u"3");
    // Unlike an invoice total, the foreign amount of a line keeps four decimal places: 1000000 is
    // still 100.00.
    EXPECT_EQ(field(1, 1, "FOREIGNAMOUNT"), u"1000000");
}

TEST_F(Version490, LinesWaitForTheirInvoices)
{
    makeTable(kmdata::V485LET::info(), fileOf(code, QStringLiteral("letrans.tps")), { invoice(1, "ARB") });
    makeTable(kmdata::V485LES::info(), fileOf(code, QStringLiteral("letxsub.tps")), { line(1, 1, "ARB", "D", 10000) });
    // Makes each append to a letrans file fail while appends to letxsub would succeed, so the
    // lines can only stay behind because their invoices did.
    upgrade::setAppendFault([](const QString &file, std::int64_t) {
        return file.contains(QStringLiteral("letrans")) ? store::Error::of(store::FileSystemError) : store::Error();
    });
    upgrade::ConvertV490(tool());
    // Code 0 means the file opens in the given layout. Both files must still open as 4.85, and the
    // company must not count as finished.
    EXPECT_EQ(openCode(kmdata::V485LET::info(), fileOf(code, QStringLiteral("letrans.tps"))), 0);
    EXPECT_EQ(openCode(kmdata::V485LES::info(), fileOf(code, QStringLiteral("letxsub.tps"))), 0);
    EXPECT_FALSE(tool().finished(upgrade::Company { code, {}, {}, {} }));
    // The fault stays in force until it is cleared. The checks above are EXPECTs, so this line is
    // reached even when one of them fails.
    upgrade::setAppendFault(nullptr);
    m_run.reset();
    upgrade::ConvertV490(tool());
    EXPECT_EQ(converted(kmdata::LETXSUB::info(), "letxsub.tps").size(), 1u);
}

TEST_F(Version490, CustomersKeepEveryValueAndTheirNotes)
{
    // The city has 24 characters and the notes contain a line break, so a shortened field or a
    // changed line end would show in the comparison.
    makeTable(kmdata::V485COMPANY::info(), fileOf(code, QStringLiteral("company.tps")),
        { [](Fields &f) {
            f["ACC_CODE"] = QStringLiteral("A100");
            f["COMPANYNAME"] = QStringLiteral("Acme");
            f["CITY"] = QStringLiteral("Saint-Remy-de-Provence-X"); // 24
            f["COMPANYNAME2"] = QStringLiteral("Acme Trading");
            f["OID"] = QStringLiteral("C1");
            f["NOTES"] = QStringLiteral("Pays late.\r\nCall first.");
        } });
    upgrade::ConvertV490(tool());
    const abc::TableInfo &info = kmdata::COMPANY::info();
    std::vector<store::Row> got = converted(info, "company.tps");
    ASSERT_EQ(got.size(), 1u);
    Fields f(info, got[0]);
    EXPECT_EQ(f.text("CITY"), u"Saint-Remy-de-Provence-X");
    EXPECT_EQ(f.text("COMPANYNAME2"), u"Acme Trading");
    // The old row sets neither this field nor GENDER, so G and M are defaults filled in by the
    // conversion.
    EXPECT_EQ(f.text("CREDITLIMITCHECK"), u"G");
    EXPECT_EQ(f.text("GENDER"), u"M");
    EXPECT_EQ(f.text("NOTES"), u"Pays late.\r\nCall first.");
}

TEST_F(Version490, HistoryWithRecordsIsConvertedThroughToTheCurrentLayout)
{
    makeTable(kmdata::V485WLET::info(), fileOf(code, QStringLiteral("wletrans.tps")), { invoice(9, "ARB") });
    makeTable(kmdata::V485WLES::info(), fileOf(code, QStringLiteral("wletxsub.tps")),
        { line(9, 1, "ARB", "D", 420000), line(9, 2, "ARB", "C", 21000, 5000) });
    upgrade::ConvertV490(tool());
    // The checks read the history in its current layout, which is reached only after this second
    // conversion, so the order of the two calls matters.
    upgrade::ConvertV505(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    std::vector<store::Row> headers = converted(kmdata::WLETRANS::info(), "wletrans.tps");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(Fields(kmdata::WLETRANS::info(), headers[0]).number("AMOUNT"), 4200);
    std::vector<store::Row> lines = converted(kmdata::WLETXSUB::info(), "wletxsub.tps");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(kmdata::WLETXSUB::info(), lines[1]).number("TAX_RT"), 5000);
    // The 5 percent line keeps its rate in the history, but unlike the same line in a current
    // invoice it must not add a TAX code. SetUp removed the codes, so any found here would come
    // from the conversion.
    EXPECT_TRUE(taxCodes().isEmpty()) << "the history makes no tax codes";
}

} // namespace
