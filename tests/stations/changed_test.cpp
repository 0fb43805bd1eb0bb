#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "stationsfixture.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/products.h"

namespace
{

class ChangedStations : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        KMTRADE_INIT(nullptr, nullptr);
        useExampleDatabase();
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        products.PRIMEFIELDS();
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        pro.PROD_CODE = "P1";
        pro.DESC = "Lamp";
        pro.SYSTEM7 = 10;
        ASSERT_TRUE(products.insert().ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STCITEM(*context)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_ORDITEM(*context)).ok());
    }

    // Work done by the second station while this one's form is open.
    void otherStation(const QStringList &arguments)
    {
        QProcess other;
        other.setProcessEnvironment(office.station(QStringLiteral("station2")));
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(worker(), arguments);
        ASSERT_TRUE(other.waitForFinished(60000));
        ASSERT_EQ(other.exitCode(), 0) << arguments.join(u' ').toStdString();
    }

    kmdata::PRODUCT_Record stored()
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        products.clearBuffer();
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        pro.PROD_CODE = "P1";
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        return pro;
    }

    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

// A product changed on another station while its form is open here: a field the form lets the user
// change refuses the save with a clear message and shows what is stored now; quantities the other
// station's lines move meanwhile are kept by the save that follows, as is the other's change.
TEST_F(ChangedStations, ASaveOverAnotherStationsChangeIsRefusedAndKeepsWhatItMoved)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(kmsys::records(window));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(kmsys::records(window)).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());

    bool refused = false;
    windows.on("UpdateProduct", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("DESC", "Mine"));
        otherStation({ QStringLiteral("describeproduct"), QStringLiteral("P1"), QStringLiteral("Theirs") });
        const int shown = boxes.count();
        EXPECT_TRUE(form.press("OK"));
        refused = form.isOpen();
        EXPECT_TRUE(refused) << "the save went over the other station's change";
        ASSERT_EQ(boxes.count(), shown + 1);
        EXPECT_EQ(boxes.last().text,
            QStringLiteral("This record of the PRODUCT file was changed by another user since it was read.|Your "
                           "changes were not saved."));
        EXPECT_EQ(form.fieldText("DESC"), QStringLiteral("Theirs"));
        // Lines of the other station move the product's running and committed quantities.
        otherStation({ QStringLiteral("stocklines"), QStringLiteral("P1"), QStringLiteral("6"), QStringLiteral("2"),
            QStringLiteral("1") });
        otherStation({ QStringLiteral("orderlines"), QStringLiteral("P1"), QStringLiteral("7"), QStringLiteral("3"),
            QStringLiteral("2") });
        EXPECT_TRUE(form.setFieldText("UNIT", "BOX"));
        EXPECT_TRUE(form.press("OK"));
        EXPECT_FALSE(form.isOpen());
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    kmtrade::UpdateProduct(window);
    EXPECT_TRUE(refused);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    const kmdata::PRODUCT_Record p = stored();
    EXPECT_EQ(p.DESC.str(), QStringLiteral("Theirs"));
    EXPECT_EQ(p.UNIT.str(), QStringLiteral("BOX"));
    EXPECT_EQ(p.SYSTEM7.value().toLongLong(), 12);
    EXPECT_EQ(p.SYSTEM8.value().toLongLong(), 6);
}

} // namespace
