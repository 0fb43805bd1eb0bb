// The sales system options: trade options and the sales order colours, written only on OK.

#include "sys/settings/settings.h"

#include "data/dictionary/tables/salectrl.h"
#include "data/sysoption.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/data/sysobject_fixture.h"

#include <QAbstractButton>
#include <QSpinBox>

namespace
{

class SalesOptions : public sysobject_test::InstallTest
{
protected:
    ui::WindowContext context;

    void SetUp() override
    {
        InstallTest::SetUp();
        kmdata::GV2_FP_SALECTRL = install() + QStringLiteral("00000001/salectrl.tps");
        GV_SYSOPTION = CSYSOPTION();
        GV_SYSOPTION.REFRESHARVALUE();
        GV_SYSOPTION.REFRESHINVENTORYVALUE();
        GV_SYSOPTION.REFRESHORDERPROVALUE();
    }
    void TearDown() override
    {
        setColourChooser({});
        InstallTest::TearDown();
    }

    int colourRecords()
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SALECTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        std::int64_t n = 0;
        file.records(n);
        return int(n);
    }
    static QSpinBox *spin(ui::WindowManager &w, const char *name)
    {
        return qobject_cast<QSpinBox *>(w.control(QString::fromLatin1(name)));
    }
};

TEST_F(SalesOptions, DefaultColoursThenOkAddsTheRecordAndWritesTheOptions)
{
    auto w = makeSaleSystemOption(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Inventory / Sales / Pruchase System Settings"));
    EXPECT_EQ(w->control(QStringLiteral("COLOUR1"))->toolTip(), QStringLiteral("255"));
    EXPECT_EQ(w->control(QStringLiteral("COLOUR2"))->toolTip(), QStringLiteral("32768"));
    EXPECT_EQ(w->control(QStringLiteral("COLOUR3"))->toolTip(), QStringLiteral("16711808"));
    // The price spin takes 2 to 4 only, the quantity spins 0 to 4.
    spin(*w, "QUOTEPRICEDECPLACE")->setValue(1);
    EXPECT_EQ(spin(*w, "QUOTEPRICEDECPLACE")->value(), 2);
    spin(*w, "SOQTYDECPLACE")->setValue(9);
    EXPECT_EQ(spin(*w, "SOQTYDECPLACE")->value(), 4);
    spin(*w, "INVENTORYQTYDECPLACE")->setValue(3);
    qobject_cast<QAbstractButton *>(w->control(QStringLiteral("IV_CHECKINVOICEGEN_1")))->click();
    w->setFieldText(QStringLiteral("CALCTAXLABOR"), QStringLiteral("1"));
    setColourChooser([](std::int32_t) { return std::optional<std::int32_t>(0); }); // black
    w->press(QStringLiteral("SelectColor2"));
    EXPECT_EQ(colourRecords(), 0);
    w->press(QStringLiteral("OK"));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(colourRecords(), 1);

    CSYSOPTION o;
    o.REFRESHARVALUE();
    o.REFRESHINVENTORYVALUE();
    o.REFRESHORDERPROVALUE();
    EXPECT_EQ(o.ORDERPROGRP.SOQTYDECPLACE, 4);
    EXPECT_EQ(o.INVGRP.QTYDECPLACE, 3);
    EXPECT_EQ(o.INVGRP.CHECKINVOICEGEN, 1);
    EXPECT_EQ(o.ARGRP.CALCTAXLABOR, 1);
    // Black is stored as 0 and reads back as the row's default.
    const SalesOrderColours c = readSalesOrderColours();
    EXPECT_EQ(c.colour[0], 255);
    EXPECT_EQ(c.colour[1], 32768);
}

TEST_F(SalesOptions, CancelWritesNothing)
{
    const std::uint8_t before = GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE;
    auto w = makeSaleSystemOption(context);
    ASSERT_TRUE(w->open());
    spin(*w, "SOQTYDECPLACE")->setValue(before == 4 ? 3 : 4);
    setColourChooser([](std::int32_t) { return std::optional<std::int32_t>(123); });
    w->press(QStringLiteral("SelectColor1"));
    w->press(QStringLiteral("Cancel"));
    EXPECT_EQ(GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE, before);
    EXPECT_EQ(colourRecords(), 0);
    CSYSOPTION o;
    o.REFRESHORDERPROVALUE();
    EXPECT_EQ(o.ORDERPROGRP.SOQTYDECPLACE, before);
}

} // namespace
