#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "stationsfixture.h"
#include "sys/setallfilename.h"

namespace
{

class QuantityStations : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.UP.OID = "X";
        SETALLFILENAME();
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        products.PRIMEFIELDS();
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        pro.PROD_CODE = "P1";
        pro.SYSTEM7 = *rt::Decimal::parse(QStringLiteral("10"));
        ASSERT_TRUE(products.insert().ok());
        // The line tables exist before the race, as after the first window that opened them.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STCITEM(*context)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_ORDITEM(*context)).ok());
    }

    kmdata::PRODUCT_Record product()
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        products.clearBuffer();
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        pro.PROD_CODE = "P1";
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        return pro;
    }
};

// Stock lines move the product's running quantity and sales order lines its committed quantity,
// each line by itself: 2 x 200 lines from two stations at once end at the exact sum.
TEST_F(QuantityStations, TwoStationsAddingLinesForOneProductEndAtTheExactSum)
{
    for (const char *command : { "stocklines", "orderlines" }) {
        const auto [a, b] = office.runTwo(worker(),
            { QString::fromLatin1(command), QStringLiteral("p1"), QStringLiteral("1"), QStringLiteral("200"),
                QStringLiteral("1.0625") },
            { QString::fromLatin1(command), QStringLiteral("P1"), QStringLiteral("2"), QStringLiteral("200"),
                QStringLiteral("1.0625") });
        EXPECT_EQ(a, 0) << command;
        EXPECT_EQ(b, 0) << command;
    }
    const kmdata::PRODUCT_Record pro = product();
    EXPECT_EQ(pro.SYSTEM7.value().toString(4), QStringLiteral("435.0000")); // 10 + 400 x 1.0625
    EXPECT_EQ(pro.SYSTEM8.value().toString(4), QStringLiteral("425.0000"));
}

// Units that hold the product's record by a quantity step and read, from two stations at once: one
// steps first and then reads, the other adds and reads first and then steps. Neither waits for the
// other's record while it keeps the other waiting, so no unit is ended as locked, and every step
// counts.
TEST_F(QuantityStations, UnitsThatStepAndReadInEitherOrderNeverLockEachOther)
{
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_LETXSUB(*context)).ok());
    constexpr int units = 150;
    const auto [a, b] = office.runTwo(worker(),
        { QStringLiteral("stepunits"), QStringLiteral("stepfirst"), QString::number(units) },
        { QStringLiteral("stepunits"), QStringLiteral("addfirst"), QString::number(units) });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(product().SYSTEM7.value().toString(4).toStdString(), "310.0000"); // 10 + 2 x 150
}

} // namespace
