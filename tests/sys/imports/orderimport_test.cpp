/*
 * Runs the sales-order import on small CSV files and checks the rows, result counts and log texts
 * it leaves. Each test writes a file, builds options with a fixed column layout and mostly calls
 * run(), which imports through a context of its own. The lookup helpers then read the tables
 * through the fixture's ctx, so what they see has been stored and is not left over in the
 * importer's record buffers. The helpers share ctx's one buffer per table and therefore set their
 * key fields anew and hand back copies. The last two tests cover the stored settings and the
 * import window.
 */
#include "tests/sys/imports/importfixture.h"

#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/sysdef.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/orderimport.h"
#include "sys/imports/orderwindows.h"

#include "tests/sys/imports/importhelpers.h"

#include <QTabWidget>

namespace
{

// Order, item and detail rows hang together by TRAN_NO: order() finds the header by its sales
// number, items() walks its lines, and details() takes one line's TRAN_NO and NUM. Accounts and
// shipping addresses are linked by ACC_CODE in the same way.
class OrderImport : public ImportInstallation
{
protected:
    void SetUp() override
    {
        // The base installation has to be up before the tables below can be opened through ctx.
        ImportInstallation::SetUp();
        // These are the tables the helpers read or fill directly. A failed open is fatal here, and
        // GoogleTest then skips the test body.
        for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx),
                 &kmdata::Access_ORI_SUB(ctx), &kmdata::Access_COMPANY(ctx), &kmdata::Access_COM_DO(ctx),
                 &kmdata::Access_PRODUCT(ctx), &kmdata::Access_SYSDEF(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")).ok());
    }

    // Header field n in column n + 1 (the marker is column 1); item field n in column n, no amount.
    kmsys::OrderImportOptions options(const QString &path)
    {
        // With this layout a header line reads: column 2 account code, 3 date, 4 customer name, 12
        // sales number, 13 onward the shipping address. Item lines have the code in column 1, the
        // description in 2, the quantity in 4, the price in 6 and the discount in 7.
        kmsys::OrderImportOptions o;
        o.settings.fileName = path;
        // The array counts from 0 and the fields from 1, so field 11, the sales number, sits at
        // index 10 and gets column 12.
        for (int n = 1; n <= 20; ++n)
            o.settings.header[std::size_t(n - 1)] = n + 1;
        // The 0 at index 7 leaves the amount unmapped, so the importer has to work it out from
        // price and quantity.
        o.settings.items = { 1, 2, 3, 4, 5, 6, 7, 0, 9, 10 };
        // The log lies in the test's own directory, and tests read it back through the same
        // options object.
        o.logPath = m_dir.filePath(QStringLiteral("salesorder.log"));
        return o;
    }

    kmsys::OrderImportResult run(const kmsys::OrderImportOptions &o)
    {
        // A separate context keeps the importer's record buffers apart from those of ctx, which
        // the test goes on using for its lookups.
        abc::Context own(kmdata::registry());
        return kmsys::importSalesOrders(own, o, nullptr);
    }

    static QStringList log(const kmsys::OrderImportOptions &o) { return importLogTexts(o.logPath); }

    // Looks up an order by module "ORD" and sales number. The number must be given as stored, in
    // upper case, even where the file has it in lower case. An order that was refused comes back
    // as nullopt.
    std::optional<kmdata::ORDER_Record> order(const QString &salesNo)
    {
        abc::FileManager &f = kmdata::Access_ORDER(ctx);
        // Clearing first keeps values of an earlier lookup out of the key.
        f.clearBuffer();
        kmdata::ORDER_RECORD(ctx).SRC_MODULE = "ORD";
        kmdata::ORDER_RECORD(ctx).SALES_NO = salesNo;
        if (!f.fetch("SRC_MODULE_KEY").ok())
            return std::nullopt;
        // The return value is a copy, so a later lookup that refills the buffer does not change
        // it.
        return kmdata::ORDER_RECORD(ctx);
    }

    // Reads the order's lines in key order, so the tests can address them by position. An order
    // without lines gives an empty vector.
    std::vector<kmdata::ORDITEM_Record> items(const kmdata::ORDER_Record &o)
    {
        std::vector<kmdata::ORDITEM_Record> out;
        abc::FileManager &f = kmdata::Access_ORDITEM(ctx);
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        f.clearBuffer();
        ori.TRAN_NO = o.TRAN_NO.value();
        // The read starts at the order's place in the key and runs on into the next order's rows,
        // so the loop has to stop itself when TRAN_NO changes.
        f.setFrom(f.info().keyIndex("TRAN_NO_KEY"), 1);
        while (f.next().ok() && ori.TRAN_NO == o.TRAN_NO)
            out.push_back(ori);
        return out;
    }

    // Finds the detail row that belongs to one item line; nullopt means the line has none, which
    // is the expected result for an item without a description.
    std::optional<kmdata::ORI_SUB_Record> details(const kmdata::ORDITEM_Record &line)
    {
        abc::FileManager &f = kmdata::Access_ORI_SUB(ctx);
        f.clearBuffer();
        kmdata::ORI_SUB_RECORD(ctx).TRAN_NO = line.TRAN_NO.value();
        kmdata::ORI_SUB_RECORD(ctx).NUM = line.NUM;
        if (!f.fetch("TRAN_NO_KEY").ok())
            return std::nullopt;
        return kmdata::ORI_SUB_RECORD(ctx);
    }

    std::optional<kmdata::COMPANY_Record> account(const QString &code)
    {
        abc::FileManager &f = kmdata::Access_COMPANY(ctx);
        f.clearBuffer();
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = code;
        if (!f.fetch("ACC_CODE_KEY").ok())
            return std::nullopt;
        return kmdata::COMPANY_RECORD(ctx);
    }

    // Collects the shipping addresses of one account by the same key walk as items(). The code is
    // compared with the stored text, so "00000001" needs its leading zeros.
    std::vector<kmdata::COM_DO_Record> shipping(const QString &code)
    {
        std::vector<kmdata::COM_DO_Record> out;
        abc::FileManager &f = kmdata::Access_COM_DO(ctx);
        auto &cdo = kmdata::COM_DO_RECORD(ctx);
        f.clearBuffer();
        cdo.ACC_CODE = code;
        f.setFrom(f.info().keyIndex("ACC_CODE_KEY"), 1);
        while (f.next().ok() && cdo.ACC_CODE.str() == code)
            out.push_back(cdo);
        return out;
    }

    // A customer account as the account form would leave it.
    void addAccount(const QString &code, const QString &name, const QString &address1, const QString &postCode)
    {
        abc::FileManager &f = kmdata::Access_COMPANY(ctx);
        auto &com = kmdata::COMPANY_RECORD(ctx);
        // Priming comes before the assignments, so that the values set below are the ones
        // inserted.
        f.PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = name;
        com.ADDRESS1 = address1;
        com.POSTCODE = postCode;
        com.STATE = "NSW";
        // A fatal assertion in a helper only returns from the helper; the calling test would run
        // on with the failure recorded.
        ASSERT_TRUE(f.insert().ok());
    }

    void addProduct(const QString &code, const QString &location)
    {
        abc::FileManager &f = kmdata::Access_PRODUCT(ctx);
        auto &pro = kmdata::PRODUCT_RECORD(ctx);
        f.PRIMEFIELDS();
        pro.PROD_CODE = code;
        // The import file has no location, so this is where an imported line's LOCATION has to
        // come from.
        pro.DEF_LOC = location;
        ASSERT_TRUE(f.insert().ok());
    }
};

TEST_F(OrderImport, HeadersTakeTheItemLinesBelowThem)
{
    // Only P1 is set up as a product by this test; the lines for H and P2 are expected to be
    // imported all the same.
    addProduct(QStringLiteral("P1"), QStringLiteral("STORE"));
    addAccount(QStringLiteral("C100"), QStringLiteral("Known Pty"), QStringLiteral("1 Road"), QStringLiteral("2000"));
    // A header is marked by an H in quotes, and the lines under it belong to its order until the
    // next header. The first line stands above any header, and the fourth has a bare H, which
    // makes it an item.
    const QString path = writeFile(QStringLiteral("o.csv"),
        "Code,Desc,Qty\r\n"
        "\"H\",c100,12/25/2026,Known Pty,,,,,,,,so-1\r\n"
        "p1,Widget,,3,EA,100.00,10,,01/15/2027,fast\r\n"
        "H,Not a header,,1,EA,2\r\n"
        "\"H\",c100,0,Known Pty,,,,,,,,SO-2\r\n"
        "\"H\",c100,,Known Pty,,,,,,,,SO-3\r\n"
        "P2,,,2,EA,1.005,0\r\n");
    const kmsys::OrderImportOptions o = options(path);
    const kmsys::OrderImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    // Three quoted headers give three orders; items and the stray title line do not count.
    EXPECT_EQ(r.total, 3);

    // The file has so-1 and c100; both are stored in upper case.
    const auto so1 = order(QStringLiteral("SO-1"));
    ASSERT_TRUE(so1.has_value());
    EXPECT_EQ(so1->ACC_CODE.str(), QStringLiteral("C100"));
    // The header line gives no other value for this field, so it takes the sales number.
    EXPECT_EQ(so1->PO_NO.str(), QStringLiteral("SO-1"));
    EXPECT_EQ(so1->SALES_DT, rt::makeDate(2026, 12, 25));
    // Period and year follow from the order date: 12/25/2026, read as month, day, year, gives 12
    // and 2026.
    EXPECT_EQ(so1->PERIOD, 12);
    EXPECT_EQ(so1->YEAR, 2026);
    EXPECT_EQ(so1->POSTED.str(), QStringLiteral("N"));
    EXPECT_EQ(so1->ISSUED_BY.str(), QStringLiteral("CLERK"));
    const auto lines = items(*so1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].PROD_CODE.str(), QStringLiteral("P1"));
    // 100.00 less 10 percent is 90.00, and 3 of them extend to 270.00. The price before discount
    // and the discount itself stay on the line in SYSTEM5 and SYSTEM4.
    EXPECT_EQ(lines[0].PRICE.value().toString(2), QStringLiteral("90.00"));
    EXPECT_EQ(lines[0].EXTENDED.value().toString(2), QStringLiteral("270.00"));
    EXPECT_EQ(lines[0].SYSTEM5.value().toString(2), QStringLiteral("100.00"));
    EXPECT_EQ(lines[0].SYSTEM4.str(), QStringLiteral("10"));
    EXPECT_EQ(lines[0].LOCATION.str(), QStringLiteral("STORE"));
    EXPECT_EQ(lines[0].NUM, 1);
    const auto sub = details(lines[0]);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sub->DESC2.str(), QStringLiteral("Widget"));
    EXPECT_EQ(sub->SYSTEM4, rt::makeDate(2027, 1, 15));
    EXPECT_EQ(sub->SYSTEM9.str(), QStringLiteral("FAST"));
    // "H" without quotes is an item of the order above.
    EXPECT_EQ(lines[1].PROD_CODE.str(), QStringLiteral("H"));
    // The imported line commits its quantity as any sales-order line does.
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(ctx).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    // Three is the quantity of the single P1 line in the file.
    EXPECT_EQ(kmdata::PRODUCT_RECORD(ctx).SYSTEM8.value().toString(0), QStringLiteral("3"));

    // Date 0 and a blank date take the system date; a header without items has none.
    const auto so2 = order(QStringLiteral("SO-2"));
    ASSERT_TRUE(so2.has_value());
    EXPECT_EQ(so2->SALES_DT, rt::today());
    // SO-2 is followed directly by another header, so an order with no lines is still a valid
    // import.
    EXPECT_TRUE(items(*so2).empty());
    const auto so3 = order(QStringLiteral("SO-3"));
    ASSERT_TRUE(so3.has_value());
    const auto three = items(*so3);
    ASSERT_EQ(three.size(), 1u);
    // The unit price is rounded to cents before it is multiplied: 1.005 becomes 1.01, and 2 x 1.01
    // is 2.02. Rounding only the product would give 2 x 1.005 = 2.01.
    EXPECT_EQ(three[0].PRICE.value().toString(2), QStringLiteral("1.01"));
    EXPECT_EQ(three[0].EXTENDED.value().toString(2), QStringLiteral("2.02"));
    // An item without a description gets no detail row.
    EXPECT_FALSE(details(three[0]).has_value());

    const QStringList logged = log(o);
    // The title line is taken for an item, and with no order open it can only be logged. The
    // import goes on after it.
    EXPECT_EQ(logged.value(0), QStringLiteral("Import Error. No header. Code,Desc,Qty"));
    EXPECT_EQ(logged.value(1), QStringLiteral("Imported. \"H\",c100,12/25/2026,Known Pty,,,,,,,,so-1"));
}

// A header whose quote is left open refuses its order with the items below it, which go to no
// other order; an item line left open is refused alone; the orders after are imported.
TEST_F(OrderImport, AnOpenQuoteRefusesItsLineOrItsOrderOnly)
{
    const QString path = writeFile(QStringLiteral("open.csv"),
        "\"H\",c100,,Known Pty,,,,,,,,SO-1\n"
        "P1,\"Open widget,,1,EA,1\n"
        "P2,Fine,,1,EA,1\n"
        "\"H\",c100,,\"Known Pty,,,,,,,,SO-2\n"
        "P3,Lost with its order,,1,EA,1\n"
        "\"H\",c100,,Known Pty,,,,,,,,SO-3\n"
        "P4,Kept,,1,EA,1\n"
        "P5,\"Two\nlines\",,1,EA,1\n");
    const kmsys::OrderImportOptions o = options(path);
    const kmsys::OrderImportResult r = run(o);
    EXPECT_EQ(r.total, 2);
    // Only the order SO-2 counts as refused. The items P1 and P5 are dropped from orders that are
    // themselves imported and show up in the log alone.
    EXPECT_EQ(r.refused, 1);
    const auto so1 = order(QStringLiteral("SO-1"));
    ASSERT_TRUE(so1.has_value());
    const auto one = items(*so1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].PROD_CODE.str(), QStringLiteral("P2"));
    EXPECT_FALSE(order(QStringLiteral("SO-2")).has_value());
    const auto so3 = order(QStringLiteral("SO-3"));
    ASSERT_TRUE(so3.has_value());
    // The one line is P4. P3 went down with SO-2 instead of sliding into a neighbouring order, and
    // P5 was refused.
    EXPECT_EQ(items(*so3).size(), 1u);
    // Item messages begin with "Import Error." and order messages with "Error:". The line break
    // inside P5 is logged as a space, so the entry stays on one line.
    const QStringList lines = log(o);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Import Error. Line 2 has a quote that is not closed. P1,\"Open widget,,1,EA,1")))
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "Error: Line 4 has a quote that is not closed.  \"H\",c100,,\"Known Pty,,,,,,,,SO-2")))
        << lines.join(u'|').toStdString();
    // A description over two lines has no field to go to: the item is refused whole.
    EXPECT_TRUE(lines.contains(QStringLiteral("Import Error. Lines 8-9 hold a value with a line break, which no field "
                                              "of the import can hold. P5,\"Two lines\",,1,EA,1")))
        << lines.join(u'|').toStdString();
}

// An item whose description cannot be written stays on its order without it, and the log says so.
TEST_F(OrderImport, AnItemDescriptionThatCannotBeWrittenIsLogged)
{
    const QString path = writeFile(QStringLiteral("d.csv"), "\"H\",,,Desc Co,,,,,,,,D-1\nP1,Widget,,1,EA,5\n");
    // Only the detail table is made to fail, so the order and its item line can still be written.
    // It has to be set before the run.
    failInserts(install() + QStringLiteral("00000001"), "ori_sub");
    const kmsys::OrderImportOptions o = options(path);
    const kmsys::OrderImportResult r = run(o);
    EXPECT_EQ(r.total, 1);
    const auto d1 = order(QStringLiteral("D-1"));
    ASSERT_TRUE(d1.has_value());
    const auto lines = items(*d1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(details(lines[0]).has_value());
    const QStringList logged = log(o);
    // The item's error is logged ahead of the order's own "Imported." entry, and there is nothing
    // else in the log.
    ASSERT_EQ(logged.size(), 2) << logged.join(u'|').toStdString();
    EXPECT_TRUE(logged.value(0).startsWith(QStringLiteral("Error in add sales item description.")))
        << qPrintable(logged.value(0));
    EXPECT_EQ(logged.value(1), QStringLiteral("Imported. \"H\",,,Desc Co,,,,,,,,D-1"));
}

TEST_F(OrderImport, AnAmountColumnGivesTheExtendedAmount)
{
    const QString path = writeFile(QStringLiteral("a.csv"), "\"H\",,,Amount Co,,,,,,,,A-1\nP1,Thing,,3,EA,100,10,250\n");
    kmsys::OrderImportOptions o = options(path);
    // Index 7 is item field 8, the amount, which options() leaves unmapped. Column 8 of the item
    // line holds 250.
    o.settings.items[7] = 8;
    ASSERT_EQ(run(o).total, 1);
    const auto lines = items(*order(QStringLiteral("A-1")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].PRICE.value().toString(2), QStringLiteral("90.00"));
    // A given amount wins over the calculated one: 3 x 90.00 would be 270.00, but 250.00 is
    // stored, while the price keeps its discount.
    EXPECT_EQ(lines[0].EXTENDED.value().toString(2), QStringLiteral("250.00"));
}

TEST_F(OrderImport, ItemsBeyondTheHundredthAreKept)
{
    QByteArray text = "\"H\",,,Big Order Co,,,,,,,,BIG-1\n";
    // The lines run from P1 to P105, five past the hundredth, so code, position and NUM of the
    // last line can all be checked against 105.
    for (int n = 1; n <= 105; ++n)
        text += "P" + QByteArray::number(n) + ",Item,,1,EA,2\n";
    ASSERT_EQ(run(options(writeFile(QStringLiteral("big.csv"), text))).total, 1);
    const auto lines = items(*order(QStringLiteral("BIG-1")));
    ASSERT_EQ(lines.size(), 105u);
    EXPECT_EQ(lines.back().NUM, 105);
    EXPECT_EQ(lines.back().PROD_CODE.str(), QStringLiteral("P105"));
}

TEST_F(OrderImport, NewCustomersGetFreeMadeUpCodes)
{
    // Takes the first code the importer would make up, so the numbering has to step over it.
    addAccount(QStringLiteral("00000000"), QStringLiteral("Earlier"), QString(), QString());
    const QString path = writeFile(QStringLiteral("n.csv"),
        "\"H\",,01/02/2026,First New,1 Main St,,,Sydney,NSW,2000,,N-1,9 Dock Rd,,,Botany,NSW,2019,,555,Jo\n"
        "\"H\",,01/02/2026,Second New,2 Main St,,,Perth,WA,6000,,N-2\n");
    const kmsys::OrderImportOptions o = options(path);
    const kmsys::OrderImportResult r = run(o);
    EXPECT_EQ(r.total, 2);
    // The result carries the next number to try: 0 was taken, 1 and 2 went to the new customers,
    // so 3 is left.
    EXPECT_EQ(r.accountNo, 3);
    EXPECT_EQ(order(QStringLiteral("N-1"))->ACC_CODE.str(), QStringLiteral("00000001"));
    EXPECT_EQ(order(QStringLiteral("N-2"))->ACC_CODE.str(), QStringLiteral("00000002"));
    const auto first = account(QStringLiteral("00000001"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->COMPANYNAME.str(), QStringLiteral("First New"));
    EXPECT_EQ(first->CITY.str(), QStringLiteral("Sydney"));
    EXPECT_EQ(first->POSTCODE.str(), QStringLiteral("2000"));
    // The line names no country, so the account gets the system's default.
    EXPECT_EQ(first->COUNTRY.str(), GV_CSYSTEM.FM.DEF_COUNTRY.str());
    EXPECT_EQ(first->DEBTOR_GLED.str(), QStringLiteral("1010"));
    EXPECT_EQ(first->DEBTOR_COM.str(), QStringLiteral("Y"));
    EXPECT_EQ(account(QStringLiteral("00000000"))->COMPANYNAME.str(), QStringLiteral("Earlier"));
    // The first order's shipping address is added and becomes the order's.
    const auto ship = shipping(QStringLiteral("00000001"));
    ASSERT_EQ(ship.size(), 1u);
    EXPECT_EQ(ship[0].SHIP_ADDR1.str(), QStringLiteral("9 Dock Rd"));
    // City and state share one field, with the city padded to 20 characters: "Botany" plus 14
    // blanks, then "NSW".
    EXPECT_EQ(ship[0].SHIP_ADDR4.str(), QStringLiteral("Botany              NSW"));
    // Country and post code are joined the same way, the country at its full padded width.
    EXPECT_EQ(ship[0].SHIP_ADDR5.str(), GV_CSYSTEM.FM.DEF_COUNTRY.padded() + QStringLiteral("2019"));
    EXPECT_EQ(ship[0].SHIP_ATTN.str(), QStringLiteral("Jo"));
    // The order points to its shipping address by that row's NUM. The second order gives no
    // shipping address, so it has 0 here and its account has no address rows.
    EXPECT_EQ(order(QStringLiteral("N-1"))->SYSTEM8, ship[0].NUM);
    EXPECT_TRUE(shipping(QStringLiteral("00000002")).empty());
    EXPECT_EQ(order(QStringLiteral("N-2"))->SYSTEM8, 0);
    // The state and the city join their lists.
    abc::FileManager &places = kmdata::Access_SYSDEF(ctx);
    auto &def = kmdata::SYSDEF_RECORD(ctx);
    // Walks the whole table, as it may hold other entries besides the two looked for. City names
    // are kept under LV2 and states under LV1.
    places.set(places.info().keyIndex("PK_TYPE1"));
    bool perth = false;
    bool wa = false;
    while (places.next().ok()) {
        perth = perth || (def.TYPE1 == "LV2" && def.DESC1 == "Perth");
        wa = wa || (def.TYPE1 == "LV1" && def.DESC1 == "WA");
    }
    EXPECT_TRUE(perth);
    EXPECT_TRUE(wa);
}

TEST_F(OrderImport, ACustomerIsFoundByNameOnlyWithTheSameAddress)
{
    addAccount(QStringLiteral("K1"), QStringLiteral("Same Name"), QStringLiteral("1 Road"), QStringLiteral("2000"));
    abc::FileManager &addresses = kmdata::Access_COM_DO(ctx);
    auto &cdo = kmdata::COM_DO_RECORD(ctx);
    addresses.clearBuffer();
    cdo.ACC_CODE = "K1";
    // The unusual number 4 lets the test tell this row from one the import might add.
    cdo.NUM = 4;
    cdo.SHIP_ADDR1 = "Dock 4";
    // Must have the same layout the importer builds, city padded to 20 and then the state, or the
    // address in the file would not match this row.
    cdo.SHIP_ADDR4 = QStringLiteral("Botany").leftJustified(20) + QStringLiteral("NSW");
    ASSERT_TRUE(addresses.insert().ok());
    // Both lines have the same name, street and state and no account code. They differ from each
    // other in the post code, 2000 against 2999, and only the first agrees with K1.
    const QString path = writeFile(QStringLiteral("k.csv"),
        "\"H\",,,Same Name,1 Road,,,,NSW,2000,,K-1,Dock 4,,,Botany,NSW\n"
        "\"H\",,,Same Name,1 Road,,,,NSW,2999,,K-2\n");
    kmsys::OrderImportOptions o = options(path);
    // Made-up codes start from this number, padded to eight digits, so the new customer for K-2
    // becomes 00000050.
    o.accountNo = 50;
    const kmsys::OrderImportResult r = run(o);
    EXPECT_EQ(r.total, 2);
    // A known shipping address is not added again.
    EXPECT_EQ(order(QStringLiteral("K-1"))->ACC_CODE.str(), QStringLiteral("K1"));
    EXPECT_EQ(order(QStringLiteral("K-1"))->SYSTEM8, 4);
    EXPECT_EQ(shipping(QStringLiteral("K1")).size(), 1u);
    // Another post code is another customer.
    EXPECT_EQ(order(QStringLiteral("K-2"))->ACC_CODE.str(), QStringLiteral("00000050"));
    EXPECT_EQ(account(QStringLiteral("00000050"))->POSTCODE.str(), QStringLiteral("2999"));
}

TEST_F(OrderImport, AnOrderIsKeptWholeOrNotAtAll)
{
    // The first order is complete but its customer cannot be created; the second has nothing in
    // column 12, the sales number.
    const QString path = writeFile(QStringLiteral("f.csv"),
        "\"H\",,,Refused Co,,,,,,,,F-1,1 Ship St\nP1,Thing,,1,EA,5\n"
        "\"H\",,,No Number Co,,,,,,,,\n");
    // Counted beforehand because the check below is that the table has not grown, whatever it held
    // at the start.
    const std::int64_t lines = count(kmdata::Access_ORDITEM(ctx));
    failInserts(install() + QStringLiteral("00000001"), "company");
    const kmsys::OrderImportOptions o = options(path);
    const kmsys::OrderImportResult r = run(o);
    EXPECT_EQ(r.total, 0);
    // The number is not used up by a customer that was not created.
    EXPECT_EQ(r.accountNo, 0);
    EXPECT_FALSE(order(QStringLiteral("F-1")).has_value());
    EXPECT_EQ(count(kmdata::Access_ORDITEM(ctx)), lines);
    // 00000000 is the code the refused customer would have had; its shipping address must not stay
    // behind without an account.
    EXPECT_TRUE(shipping(QStringLiteral("00000000")).empty());
    const QStringList logged = log(o);
    EXPECT_TRUE(logged.value(0).startsWith(
        QStringLiteral("Error: Error in creating customer account record. Refused Co ")))
        << qPrintable(logged.value(0));
    EXPECT_EQ(logged.value(1), QStringLiteral("Error: No sales order no.  \"H\",,,No Number Co,,,,,,,,"));
}

TEST_F(OrderImport, ASecondImportOfTheFileAddsNothing)
{
    const QString path = writeFile(QStringLiteral("twice.csv"),
        "\"H\",,,Twice Co,1 Road,,,,,,,T-1,1 Ship St\nP1,Thing,,1,EA,5\n");
    const kmsys::OrderImportOptions o = options(path);
    ASSERT_EQ(run(o).total, 1);
    // The counts are taken after the first run, so they already include the order, customer, item
    // and address it added.
    const std::int64_t orders = count(kmdata::Access_ORDER(ctx));
    const std::int64_t companies = count(kmdata::Access_COMPANY(ctx));
    const std::int64_t lines = count(kmdata::Access_ORDITEM(ctx));
    const std::int64_t addresses = count(kmdata::Access_COM_DO(ctx));
    // With the old log gone, the first entry read below comes from the second run.
    QFile::remove(o.logPath);
    const kmsys::OrderImportResult again = run(o);
    EXPECT_EQ(again.total, 0);
    EXPECT_EQ(count(kmdata::Access_ORDER(ctx)), orders);
    EXPECT_EQ(count(kmdata::Access_COMPANY(ctx)), companies);
    EXPECT_EQ(count(kmdata::Access_ORDITEM(ctx)), lines);
    EXPECT_EQ(count(kmdata::Access_COM_DO(ctx)), addresses);
    // The repeat is stopped by the duplicate key on the order header, and the unchanged counts
    // above show that nothing else of the order was kept.
    EXPECT_TRUE(log(o).value(0).startsWith(QStringLiteral("Error: Error creating sales order header record. Creates Duplicate Key")))
        << qPrintable(log(o).value(0));
}

TEST_F(OrderImport, SettingsAreStoredAndReadBack)
{
    // Read before anything is stored, so this shows the default file name.
    const kmsys::OrderImportSettings fresh = kmsys::readOrderImportSettings(ctx);
    EXPECT_TRUE(fresh.fileName.endsWith(QStringLiteral("SalesOrder.csv")));
    kmsys::OrderImportSettings s = options(QStringLiteral("/tmp/o.csv")).settings;
    s.separator = QStringLiteral(";");
    // Zero means the settings were stored. The path is only saved and compared; no file is opened
    // there.
    ASSERT_EQ(kmsys::storeOrderImportSettings(ctx, s), 0);
    const kmsys::OrderImportSettings back = kmsys::readOrderImportSettings(ctx);
    EXPECT_EQ(back.header, s.header);
    EXPECT_EQ(back.items, s.items);
    EXPECT_EQ(back.separator, QStringLiteral(";"));
    EXPECT_EQ(back.fileName, QStringLiteral("/tmp/o.csv"));
}

TEST_F(OrderImport, TheWindowRefusesColumnsBeyondTheLineAndImports)
{
    const QString path = writeFile(QStringLiteral("w.csv"), "\"H\",,,Window Co,,,,,,,,W-1\nP1,Thing,,2,EA,5\n");
    ui::WindowContext window;
    // Records the windows that get opened, which is how the test can tell whether the import was
    // started.
    ui::ScriptedWindows windows;
    auto w = kmsys::makeImportSalesOrder(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Import Sales Orders"));
    EXPECT_EQ(w->fieldText(QStringLiteral("ACC_NO")), QStringLiteral("0"));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FILENAME1"), path));
    // These are the columns this file needs: customer name and sales number for the header, then
    // code, quantity and price for the item.
    for (const auto &[entry, column] : { std::pair { "HDR_POS_3", "4" }, std::pair { "HDR_POS_11", "12" },
             std::pair { "POS_1", "1" }, std::pair { "POS_4", "4" }, std::pair { "POS_6", "6" } })
        EXPECT_TRUE(w->setFieldText(QString::fromLatin1(entry), QString::fromLatin1(column)));
    // 60 lies outside the allowed 0 to 50.
    EXPECT_TRUE(w->setFieldText(QStringLiteral("HDR_POS_19"), QStringLiteral("60")));
    // The press itself succeeds even when the import is refused. The refusal shows in the message,
    // in no window having been opened, and in the window turning to the second tab.
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Import file column must be from 0 to 50."));
    EXPECT_TRUE(windows.opened().isEmpty());
    auto *tabs = static_cast<QTabWidget *>(w->control(QStringLiteral("Tabs")));
    EXPECT_EQ(tabs->currentIndex(), 1);
    // 0 is within the range and means the field has no column.
    EXPECT_TRUE(w->setFieldText(QStringLiteral("HDR_POS_19"), QStringLiteral("0")));
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(w->press(QStringLiteral("StartImport")));
    // The first entry belongs to this press, since the refused one opened nothing.
    EXPECT_EQ(windows.opened().value(0), QStringLiteral("ImportSalesOrderProcess"));
    EXPECT_EQ(w->fieldText(QStringLiteral("MSG1")), kmsys::importDoneText(1));
    // The window shows the next free number after the run: it began at 0, and the new customer
    // took 00000000.
    EXPECT_EQ(w->fieldText(QStringLiteral("ACC_NO")), QStringLiteral("1"));
    EXPECT_EQ(order(QStringLiteral("W-1"))->ACC_CODE.str(), QStringLiteral("00000000"));
    w->close();
    // A second window built from the same context must come up with the columns and file name
    // entered in the first.
    auto again = kmsys::makeImportSalesOrder(window);
    ASSERT_TRUE(again->open());
    EXPECT_EQ(again->fieldText(QStringLiteral("HDR_POS_11")), QStringLiteral("12"));
    EXPECT_EQ(again->fieldText(QStringLiteral("FILENAME1")), path);
    again->close();
}

} // namespace
