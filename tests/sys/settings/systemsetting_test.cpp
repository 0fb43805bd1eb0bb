// The system settings window: copies of the CRM options and the field format, written only on OK.

#include "sys/settings/settings.h"

#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmoption.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/data/sysobject_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QCoreApplication>

#include <cstdlib>

namespace
{

// SetUp fills the global options and field format in memory only and saves neither. A record found
// later must therefore come from the window's OK, which is what the two "stored" checks rely on.
class SystemSettings : public sysobject_test::InstallTest
{
protected:
    ui::WindowContext context;

    void SetUp() override
    {
        InstallTest::SetUp();
        kmdata::GV3_FP_HV_COUNTRY = install() + QStringLiteral("hv_country.tps");
        GV_CKMOPTION = CVQXKMOPTION();
        // INIT ties the options to the system object, and stored() does the same before it loads.
        GV_CKMOPTION.INIT(GV_CSYSTEM);
        GV_CKMOPTION.KMGRP.LOGSIZE = 50000;
        // Kept in thousandths of a second while the window shows whole seconds: 7500 opens as 7
        // and is written back as 7000.
        GV_CKMOPTION.KMGRP.DNSSERVERTIMEOUT = 7500;
        GV_CKMOPTION.KMGRP.MIMETEXTCHARSET = "iso-8859-1";
        // The window has no entry for this value, so it shows whether OK keeps what it does not
        // edit.
        GV_CKMOPTION.KMGRP.SENDMAILPRG = 3;
        GV_CKMOPTION.KMGRP.INTERNET_CONNECT = 1;
        GV_CKMOPTION.KMGRP.DUN_ENTRYNAME = "Office line";
        // At 18 characters this is longer than the 15 the window's entry takes.
        GV_CKMOPTION.KMGRP2.PHONE_DESC[0] = "Business telephone";
        GV_CKMOPTION.KMGRP2.PHONE_DESC[9] = "Tenth";
        GV_CSYSTEM.FM.DT = "@d17";
        GV_CSYSTEM.FM.DEF_COUNTRY = "DE";
        addCountry("DE", "Germany");
        addCountry("FR", "France");
    }

    void addCountry(const char *code, const char *name)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_HV_COUNTRY(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        // Priming comes before the assignments so that it cannot overwrite them. A failing ASSERT
        // in here ends only this helper, not the test that called it.
        file.PRIMEFIELDS();
        auto &r = kmdata::HV_COUNTRY_RECORD(db);
        r.OID = GV_CSYSTEM.GETOID(2);
        r.COUNTRY_CODE = code;
        r.COUNTRY_NAME = name;
        ASSERT_TRUE(file.insert().ok());
    }

    // The options as stored: a fresh object loaded from the records.
    CVQXKMOPTION stored()
    {
        CVQXKMOPTION o;
        o.INIT(GV_CSYSTEM);
        o.REFRESHKMVALUE();
        return o;
    }
    // Looks up the field format record and returns false when there is none, in which case the
    // caller's strings stay as they were. Either pointer may be null if only the record's
    // existence matters.
    bool fieldFormatStored(QString *picture = nullptr, QString *country = nullptr)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SYSDEF(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &r = kmdata::SYSDEF_RECORD(db);
        // The buffer is cleared before the key fields are set, so the lookup uses nothing left
        // from an earlier record.
        file.clearBuffer();
        r.TYPE1 = "FM1";
        r.CODESTR = "FM1";
        if (!file.fetch("PK_TYPE1").ok())
            return false;
        if (picture)
            *picture = r.STR1.str();
        if (country)
            *country = r.SYSTEM18.str();
        return true;
    }
    // A radio of a tab that is not in front.
    static void click(ui::WindowManager &w, const char *name)
    {
        // click() works on a button whose tab is hidden, but does nothing on a disabled one.
        auto *b = qobject_cast<QAbstractButton *>(w.control(QString::fromLatin1(name)));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    // Tells whether the options were ever saved. stored() cannot show this, as it returns an
    // object whether or not there is a record.
    bool optionRecordStored()
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_KM_CTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &r = kmdata::KM_CTRL_RECORD(db);
        file.clearBuffer();
        r.TYPE1 = "SO1";
        r.CODESTR = "SO1";
        return file.fetch("PK_TYPE1").ok();
    }
};

TEST_F(SystemSettings, OpensWithCopiesOfTheOptions)
{
    auto w = makeSystemSetting_Km(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("System Settings"));
    EXPECT_EQ(w->fieldText(QStringLiteral("LOGSIZE")), QStringLiteral("50000"));
    // 7500 / 1000 drops the half second.
    EXPECT_EQ(qobject_cast<QSpinBox *>(w->control(QStringLiteral("DNSSERVERTIMEOUT")))->value(), 7);
    // Picture and country are kept as codes, "@d17" and "DE", but shown by label and name.
    EXPECT_EQ(w->fieldText(QStringLiteral("QDT")), QStringLiteral("Windows Short Date"));
    EXPECT_EQ(w->fieldText(QStringLiteral("COUNTRY")), QStringLiteral("Germany"));
    // The entry cuts the text to its first 15 characters.
    EXPECT_EQ(w->fieldText(QStringLiteral("PHONE_DESC_1")), QStringLiteral("Business teleph"));
    EXPECT_EQ(w->fieldText(QStringLiteral("MIMETEXTCHARSET")), QStringLiteral("iso-8859-1"));
    // SetUp chose connection 1, which needs the dial-up entry; the pattern below stays disabled
    // until phone format 1 is chosen.
    EXPECT_TRUE(w->isEnabled(QStringLiteral("DUN_ENTRYNAME")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("PHONEFORMATPATTERN")));
    EXPECT_EQ(w->helpTopic(), QStringLiteral("kestrova.chm::Tools\\System_Settings.htm"));

    // LAN connection disables the dial-up entry and its button.
    click(*w, "INTERNET_CONNECT_0");
    EXPECT_FALSE(w->isEnabled(QStringLiteral("DUN_ENTRYNAME")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("DunSetting")));
    click(*w, "PHONEFORMAT_1");
    EXPECT_TRUE(w->isEnabled(QStringLiteral("PHONEFORMATPATTERN")));
}

TEST_F(SystemSettings, CancelWritesNothing)
{
    auto w = makeSystemSetting_Km(context);
    ASSERT_TRUE(w->open());
    // All three values would be accepted by OK, so Cancel alone is the reason nothing changes.
    w->setFieldText(QStringLiteral("LOGSIZE"), QStringLiteral("2000"));
    w->setFieldText(QStringLiteral("QDT"), QStringLiteral("MM/DD/YYYY"));
    w->setFieldText(QStringLiteral("COUNTRY"), QStringLiteral("France"));
    w->press(QStringLiteral("Cancel"));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(GV_CKMOPTION.KMGRP.LOGSIZE, 50000);
    EXPECT_EQ(GV_CSYSTEM.FM.DT, "@d17");
    EXPECT_EQ(GV_CSYSTEM.FM.DEF_COUNTRY, "DE");
    // Beyond the unchanged globals, neither record may have been created.
    EXPECT_FALSE(optionRecordStored());
    EXPECT_FALSE(fieldFormatStored());
}

// The units sit beside their entries and the phone types under their caption.
TEST_F(SystemSettings, CaptionsAndUnitsSitWithTheirEntries)
{
    auto w = makeSystemSetting_Km(context);
    ASSERT_TRUE(w->open());
    auto *types = qobject_cast<QGroupBox *>(w->control(QStringLiteral("PhoneTypes")));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->title(), QStringLiteral("Phone Type defaults:"));
    EXPECT_TRUE(types->isAncestorOf(w->control(QStringLiteral("PHONE_DESC_1"))));
    QWidget *timeout = w->control(QStringLiteral("DNSSERVERTIMEOUT"));
    auto *tabs = w->window()->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    // Widgets on a tab that has not been shown have no settled positions. The page is brought to
    // the front and the pending events are run before any geometry is read.
    tabs->setCurrentWidget(timeout->parentWidget());
    QCoreApplication::processEvents();
    QLabel *seconds = nullptr;
    // The label is found by its text, and only within the spin box's own page.
    for (QLabel *l : timeout->parentWidget()->findChildren<QLabel *>())
        if (l->text() == u"seconds")
            seconds = l;
    ASSERT_NE(seconds, nullptr);
    EXPECT_GT(seconds->geometry().left(), timeout->geometry().left());
    // Centres may differ by less than half the spin box's height: at a height of 22, for example,
    // 10 pixels pass and 11 do not.
    EXPECT_LT(std::abs(seconds->geometry().center().y() - timeout->geometry().center().y()), timeout->height() / 2)
        << "on the spin box's row";
    w->close();
}

TEST_F(SystemSettings, LogSizeBelowAThousandIsRefused)
{
    auto w = makeSystemSetting_Km(context);
    ASSERT_TRUE(w->open());
    w->setFieldText(QStringLiteral("LOGSIZE"), QStringLiteral("999"));
    w->press(QStringLiteral("OK"));
    EXPECT_TRUE(w->isOpen());
    EXPECT_EQ(messages.texts(), QStringList { QStringLiteral("Minimum size is 1000 bytes") });
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    EXPECT_EQ(GV_CKMOPTION.KMGRP.LOGSIZE, 50000);
    // The refusal stops the whole save, so the other groups are not written either.
    EXPECT_FALSE(fieldFormatStored());
    EXPECT_FALSE(optionRecordStored());

    // Beyond what the stored LONG holds: refused, never stored as another number.
    w->setFieldText(QStringLiteral("LOGSIZE"), QStringLiteral("9999999999"));
    // Cut to 32 bits, 9999999999 would become 1410065407, which passes the minimum of 1000. The
    // range must therefore be checked on the text as typed.
    w->press(QStringLiteral("OK"));
    EXPECT_TRUE(w->isOpen());
    EXPECT_EQ(messages.last().text,
        QStringLiteral("The value of Maximum Import/Export Error Log File Size must be in range 1000 .. 2147483647."));
    EXPECT_EQ(GV_CKMOPTION.KMGRP.LOGSIZE, 50000);

    // The limit itself is accepted, and the same window can still save after two refusals.
    w->setFieldText(QStringLiteral("LOGSIZE"), QStringLiteral("1000"));
    w->press(QStringLiteral("OK"));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(stored().KMGRP.LOGSIZE, 1000);
}

TEST_F(SystemSettings, OkWritesEveryValueThroughTheUpdates)
{
    auto w = makeSystemSetting_Km(context);
    ASSERT_TRUE(w->open());
    w->setFieldText(QStringLiteral("QDT"), QStringLiteral("DD.MM.YYYY"));
    w->setFieldText(QStringLiteral("COUNTRY"), QStringLiteral("France"));
    w->setFieldText(QStringLiteral("DNSSERVER"), QStringLiteral("192.168.1.1"));
    w->setFieldText(QStringLiteral("USE_SIGNATURE"), QStringLiteral("1"));
    w->setFieldText(QStringLiteral("SIGNATURE_BODY"), QStringLiteral("Regards"));
    w->setFieldText(QStringLiteral("HIDECONTACTPROFILEUSER2TAB"), QStringLiteral("1"));
    // The 3 at the end of the name is the value expected in AUTOFILLLASTNAME.
    click(*w, "AUTOFILLLASTNAME_3");
    w->press(QStringLiteral("OK"));
    EXPECT_FALSE(w->isOpen());

    const CVQXKMOPTION o = stored();
    // Though nobody touched this entry, OK writes the shown 7 seconds back and the half second is
    // lost.
    EXPECT_EQ(o.KMGRP.DNSSERVERTIMEOUT, 7000);
    EXPECT_EQ(o.KMGRP.DNSSERVER, "192.168.1.1");
    EXPECT_EQ(o.KMGRP.USESIGNATURE, 1);
    EXPECT_EQ(o.KMGRP.SIGNATUREBLOCK, "Regards");
    EXPECT_EQ(o.KMGRP.SENDMAILPRG, 3) << "kept though not shown";
    EXPECT_EQ(o.KMGRP.DUN_ENTRYNAME, "Office line");
    EXPECT_EQ(o.KMGRP2.HIDECONTACTPROFILEUSER2TAB, 1);
    EXPECT_EQ(o.KMGRP2.AUTOFILLLASTNAME, 3);
    // The shortened text replaces the longer one even without an edit, while a text that fits,
    // such as "Tenth", survives.
    EXPECT_EQ(o.KMGRP2.PHONE_DESC[0], "Business teleph");
    EXPECT_EQ(o.KMGRP2.PHONE_DESC[9], "Tenth");
    QString picture, country;
    ASSERT_TRUE(fieldFormatStored(&picture, &country));
    // The separator is part of the picture: the label with dots becomes "@d6.".
    EXPECT_EQ(picture, QStringLiteral("@d6."));
    EXPECT_EQ(country, QStringLiteral("FR"));
    // OK also refreshes the country name held in memory, not just the stored code.
    EXPECT_EQ(GV_CSYSTEM.FM.DEF_COUNTRY_NAME, "France");
}

TEST_F(SystemSettings, UnknownPictureShowsTheFirstLabelAndIsKept)
{
    // Neither value is known to the window, and the two are treated differently on OK: the picture
    // is kept, the country is replaced.
    GV_CSYSTEM.FM.DT = "@d9";
    GV_CSYSTEM.FM.DEF_COUNTRY = "XX";
    auto w = makeSystemSetting_Km(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->fieldText(QStringLiteral("QDT")), QStringLiteral("DD/MM/YYYY"));
    // Only Germany and France were added, so this fallback does not depend on a country record.
    EXPECT_EQ(w->fieldText(QStringLiteral("COUNTRY")), QStringLiteral("Malaysia"));
    w->press(QStringLiteral("OK"));
    QString picture, country;
    ASSERT_TRUE(fieldFormatStored(&picture, &country));
    // The box shows its first label, but since it was not changed the old picture is written back
    // and not that label's.
    EXPECT_EQ(picture, QStringLiteral("@d9"));
    EXPECT_EQ(country, QStringLiteral("MY"));
}

TEST(DateFormats, LabelsAndPictures)
{
    // Trailing blanks do not count when a picture is matched.
    EXPECT_EQ(dateLabelForPicture(QStringLiteral("@d17  ")), QStringLiteral("Windows Short Date"));
    EXPECT_EQ(dateLabelForPicture(QStringLiteral("@d2-")), QStringLiteral("MM-DD-YYYY"));
    EXPECT_EQ(datePictureForLabel(QStringLiteral("DD MMM YY")), QStringLiteral("@d7"));
    // An unknown label does not fail but gives "@d6".
    EXPECT_EQ(datePictureForLabel(QStringLiteral("nonsense")), QStringLiteral("@d6"));
}

} // namespace
