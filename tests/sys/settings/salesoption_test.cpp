// The sales system options: trade options and the sales order colours, written only on OK.

#include "sys/settings/settings.h"

#include "data/dictionary/tables/salectrl.h"
#include "data/sysoption.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/data/sysobject_fixture.h"
#include "tests/support/rawsql.h"

#include <QAbstractButton>
#include <QSpinBox>

namespace
{

// The option object and the colour chooser are process-wide, so this fixture rebuilds the one
// before each test and clears the other after it. Tests judge a save by reading the tables again
// through fresh objects, not by looking at the window.
class SalesOptions : public sysobject_test::InstallTest
{
protected:
    ui::WindowContext context;

    void SetUp() override
    {
        InstallTest::SetUp();
        // The path has to point into this test's installation before anything opens the colour
        // table.
        kmdata::GV2_FP_SALECTRL = install() + QStringLiteral("00000001/salectrl.tps");
        // A new object replaces what an earlier test left in the global, and its groups are then
        // read from this installation. CancelWritesNothing relies on that when it takes its
        // starting value from the global.
        GV_SYSOPTION = CSYSOPTION();
        GV_SYSOPTION.REFRESHARVALUE();
        GV_SYSOPTION.REFRESHINVENTORYVALUE();
        GV_SYSOPTION.REFRESHORDERPROVALUE();
    }
    void TearDown() override
    {
        // An empty chooser removes the lambda a test installed, so it cannot answer for the next
        // one.
        setColourChooser({});
        InstallTest::TearDown();
    }

    int colourRecords()
    {
        // A context of its own makes the count come from the table and not from the window's
        // buffers. The checks are EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SALECTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        std::int64_t n = 0;
        EXPECT_TRUE(file.records(n).ok());
        return int(n);
    }
    static QSpinBox *spin(ui::WindowManager &w, const char *name)
    {
        // The name must be that of a spin box: the cast gives null for any other widget, and the
        // callers use the result directly.
        return qobject_cast<QSpinBox *>(w.control(QString::fromLatin1(name)));
    }
};

TEST_F(SalesOptions, DefaultColoursThenOkAddsTheRecordAndWritesTheOptions)
{
    auto w = makeSaleSystemOption(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Inventory / Sales / Pruchase System Settings"));
    // The tooltip carries the colour number in decimal. No colour record exists yet, so these
    // three are the defaults.
    EXPECT_EQ(w->control(QStringLiteral("COLOUR1"))->toolTip(), QStringLiteral("255"));
    EXPECT_EQ(w->control(QStringLiteral("COLOUR2"))->toolTip(), QStringLiteral("32768"));
    EXPECT_EQ(w->control(QStringLiteral("COLOUR3"))->toolTip(), QStringLiteral("16711808"));
    // The price spin takes 2 to 4 only, the quantity spins 0 to 4.
    spin(*w, "QUOTEPRICEDECPLACE")->setValue(1);
    // The spin box clamps what it is given: 1 rises to 2 here and 9 falls to 4 below, and that 4
    // is what OK stores.
    EXPECT_EQ(spin(*w, "QUOTEPRICEDECPLACE")->value(), 2);
    spin(*w, "SOQTYDECPLACE")->setValue(9);
    EXPECT_EQ(spin(*w, "SOQTYDECPLACE")->value(), 4);
    spin(*w, "INVENTORYQTYDECPLACE")->setValue(3);
    // The digit at the end of the control's name is the value stored for that choice, here 1.
    qobject_cast<QAbstractButton *>(w->control(QStringLiteral("IV_CHECKINVOICEGEN_1")))->click();
    w->setFieldText(QStringLiteral("CALCTAXLABOR"), QStringLiteral("1"));
    setColourChooser([](std::int32_t) { return std::optional<std::int32_t>(0); }); // black
    w->press(QStringLiteral("SelectColor2"));
    // Picking a colour changes only the window; the count goes from 0 to 1 at OK.
    EXPECT_EQ(colourRecords(), 0);
    w->press(QStringLiteral("OK"));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(colourRecords(), 1);

    // A separate object loaded from the tables shows that the values were stored and not merely
    // set in the global.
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
    // The array counts from 0, so this is COLOUR2: the picked 0 was saved, yet the default 32768
    // comes back.
    EXPECT_EQ(c.colour[1], 32768);
}

TEST_F(SalesOptions, CancelWritesNothing)
{
    const std::uint8_t before = GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE;
    auto w = makeSaleSystemOption(context);
    ASSERT_TRUE(w->open());
    // The new value must differ from the old and lie within 0 to 4, or clamping could hide a wrong
    // write.
    spin(*w, "SOQTYDECPLACE")->setValue(before == 4 ? 3 : 4);
    setColourChooser([](std::int32_t) { return std::optional<std::int32_t>(123); });
    w->press(QStringLiteral("SelectColor1"));
    w->press(QStringLiteral("Cancel"));
    // The global is checked first, then the stored record through a fresh object, since either
    // could change without the other.
    EXPECT_EQ(GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE, before);
    EXPECT_EQ(colourRecords(), 0);
    CSYSOPTION o;
    o.REFRESHORDERPROVALUE();
    EXPECT_EQ(o.ORDERPROGRP.SOQTYDECPLACE, before);
}

// A refused write shows its error and keeps the window open with what was set; once the fault is
// gone the same OK saves it.
TEST_F(SalesOptions, RefusedWriteShowsTheErrorAndKeepsTheWindowOpen)
{
    // Each case blocks one table, so the save fails at a different step and has to show that
    // step's message.
    const struct {
        const char *table;
        const char *shown;
    } cases[] = {
        { "salectrl", "Unable to save the sales order colours." },
        { "ctrlcode", "Unable to save the invoice options." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const std::uint8_t before = GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE;
        // The second pass starts from what the first one saved, so the value alternates: a start
        // of 4 types 3 and then 4, any other start types 4 and then 3.
        const int typed = before == 4 ? 3 : 4;
        auto w = makeSaleSystemOption(context);
        ASSERT_TRUE(w->open());
        // Both statements are refused because a save inserts a missing record but updates an
        // existing one. The triggers come after open(), so only the save meets them.
        for (const char *when : { "INSERT", "UPDATE" })
            sql(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                    .arg(QLatin1String(when), QLatin1String(c.table)));
        spin(*w, "SOQTYDECPLACE")->setValue(typed);
        w->press(QStringLiteral("OK"));
        EXPECT_TRUE(w->isOpen());
        EXPECT_TRUE(messages.texts().join(u'\n').contains(QLatin1String(c.shown)))
            << messages.texts().join(u'\n').toStdString();
        EXPECT_EQ(spin(*w, "SOQTYDECPLACE")->value(), typed);
        CSYSOPTION stored;
        stored.REFRESHORDERPROVALUE();
        // The quantity places must be unchanged even when it is the colour table that refuses, so
        // a failed save leaves no part of this behind.
        EXPECT_EQ(stored.ORDERPROGRP.SOQTYDECPLACE, before);

        // Dropping them lets the second OK succeed and frees the names, which the next pass
        // creates again.
        for (const char *when : { "INSERT", "UPDATE" })
            sql(QStringLiteral("DROP TRIGGER refuse_%1;").arg(QLatin1String(when)));
        w->press(QStringLiteral("OK"));
        EXPECT_FALSE(w->isOpen());
        stored.REFRESHORDERPROVALUE();
        EXPECT_EQ(stored.ORDERPROGRP.SOQTYDECPLACE, typed);
        // Messages pile up over the passes; clearing them keeps one case's text out of the next
        // case's check.
        messages.clear();
    }
}

} // namespace
