// The user preferences: KM_CTRL "MU1"/"MU5", the user INI and the registry, written only on OK.

#include "sys/settings/settings.h"

#include "data/kmdata.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/data/sysobject_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>

namespace
{

// Fixture that opens the preferences window as user ANNA. The user INI is given a path but no
// file, so its existence later proves that something wrote it. The tests seed or read the stores
// directly and drive the window only through its named controls and buttons.
class Preferences : public sysobject_test::InstallTest
{
protected:
    ui::WindowContext context;
    QString ini;

    // The base set-up comes first, and the user and paths are then laid over it. The system folder
    // must exist before a save can create ANNA.ini in it. The registry key is removed because
    // values kept from an earlier test would otherwise open as stored preferences.
    void SetUp() override
    {
        InstallTest::SetUp();
        GV_CSYSTEM.UP.USERID = "ANNA";
        QDir().mkpath(GV_CSYSTEM.systemFolder());
        ini = QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("ANNA.ini"));
        GV_USERINI = ini;
        rt::Registry(QStringLiteral("UserPreference")).removeKey();
    }
    // These globals outlive a test, so each is put back. Dropping the lookup matters most: one
    // test installs a lambda that captures a local list by reference, and a later call would use
    // it after its end.
    void TearDown() override
    {
        GV_USERINI = QString();
        GV_CSYSTEM.UP.USERID = QString();
        GV_ACTIVITYCHECKTHREAD = 0;
        setPreferenceLookup({});
        InstallTest::TearDown();
    }

    // Fetches one control record through PK_TYPE1 by type and code, and gives nullopt when the
    // fetch fails. The context is local, so the caller receives a copy of the record buffer and
    // each call reads what is stored at that moment. A file that won't open is reported as a test
    // failure, but the fetch is still tried.
    std::optional<kmdata::KM_CTRL_Record> ctrl(const char *type, const char *code = "ANNA")
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_KM_CTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &r = kmdata::KM_CTRL_RECORD(db);
        // The buffer is cleared before the key fields are set; clearing it afterwards would blank
        // the key that the fetch uses.
        file.clearBuffer();
        r.TYPE1 = type;
        r.CODESTR = code;
        if (!file.fetch("PK_TYPE1").ok())
            return std::nullopt;
        return r;
    }
    // The cast gives null when the name is not that of a spin box, and callers use the result at
    // once, so pass only names of spin boxes.
    static QSpinBox *spin(ui::WindowManager &w, const char *name)
    {
        return qobject_cast<QSpinBox *>(w.control(QString::fromLatin1(name)));
    }
    // The assertion on a missing button returns from this helper only; the calling test records
    // the failure and runs on.
    static void click(ui::WindowManager &w, const char *name)
    {
        auto *b = qobject_cast<QAbstractButton *>(w.control(QString::fromLatin1(name)));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
};

// With no stored record, the alarm field must take its default from the sounds folder under
// XDG_DATA_DIRS. An empty file is enough here, as only the path is compared.
TEST_F(Preferences, TheDefaultAlarmIsTheDesktopSoundThemesAlarm)
{
    QTemporaryDir share;
    const QString sound = share.filePath(QStringLiteral("sounds/freedesktop/stereo/alarm-clock-elapsed.oga"));
    QDir().mkpath(QFileInfo(sound).absolutePath());
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The environment belongs to the whole process, so the old value is kept for the end of the
    // test. The new one has to be in place before the window is made and opened.
    const QByteArray before = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", share.path().toUtf8());
    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->fieldText(QStringLiteral("WAVFILE")), sound);
    w->close();
    qputenv("XDG_DATA_DIRS", before);
}

// Nothing is stored for ANNA here, so each field shows its fallback. MENULANGFILE already shows a
// file name although it is disabled, and MEMBERGRP is disabled until its option is chosen.
TEST_F(Preferences, DefaultsWhenNothingIsStored)
{
    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("User Preferences"));
    EXPECT_EQ(w->fieldText(QStringLiteral("WAVFILE")), QString()) << "no sound theme is installed for the tests";
    EXPECT_EQ(w->fieldText(QStringLiteral("CHKTIMEDESC")), QStringLiteral("NoAutoCheck"));
    EXPECT_EQ(spin(*w, "CHECKEMAILTIME")->value(), 0);
    EXPECT_EQ(w->fieldText(QStringLiteral("MENULANGFILE")), QStringLiteral("menu_lang.txt"));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("MENULANGFILE")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("MEMBERGRP")));
    EXPECT_EQ(w->fieldText(QStringLiteral("BIRTHDAYDAYFORWARD")), QStringLiteral("0"));
}

// Two fields are changed first, so that there is something to lose. Both records, the INI file and
// the registry key are then checked, because a write to any one of them would break the rule that
// only OK saves.
TEST_F(Preferences, CancelWritesNothing)
{
    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    w->setFieldText(QStringLiteral("ENABLEALARM"), QStringLiteral("1"));
    w->setFieldText(QStringLiteral("AUTOSTARTNAVPANE"), QStringLiteral("1"));
    w->press(QStringLiteral("Cancel"));
    EXPECT_FALSE(ctrl("MU1"));
    EXPECT_FALSE(ctrl("MU5"));
    EXPECT_FALSE(QFileInfo::exists(ini));
    EXPECT_TRUE(rt::Registry(QStringLiteral("UserPreference")).valueNames().isEmpty());
}

TEST_F(Preferences, FirstOkAddsTheRecordsAndWritesTheKeysAsNamed)
{
    // A second context plays the activity check thread. Its number goes into
    // GV_ACTIVITYCHECKTHREAD, which is how the window finds whom to tell about changed alarm
    // settings.
    ui::WindowContext alarm;
    GV_ACTIVITYCHECKTHREAD = alarm.threadNo();
    int told = 0;
    QObject::connect(&alarm, &ui::WindowContext::userEvent, [&](int event, const QVariant &) {
        if (event == kAlarmSettingsChangedEvent)
            ++told;
    });
    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    w->setFieldText(QStringLiteral("ENABLEALARM"), QStringLiteral("1"));
    spin(*w, "LEADTIMEHOUR")->setValue(2);
    spin(*w, "LEADTIMEMINUTE")->setValue(5);
    w->setFieldText(QStringLiteral("WAVFILE"), QStringLiteral("/tmp/bell.wav"));
    w->setFieldText(QStringLiteral("CHKTIMEDESC"), QStringLiteral("Minutes"));
    spin(*w, "CHECKEMAILTIME")->setValue(15);
    w->setFieldText(QStringLiteral("CHECKEMAILSILENT"), QStringLiteral("1"));
    w->setFieldText(QStringLiteral("AUTOSTARTNAVPANE"), QStringLiteral("1"));
    // The third contact group option is the one that enables MEMBERGRP, and its number is what
    // ContactListCondition holds after the save.
    click(*w, "WORKPLACECONTACTGROUP_3");
    EXPECT_TRUE(w->isEnabled(QStringLiteral("MEMBERGRP")));
    w->setFieldText(QStringLiteral("BIRTHDAYDAYFORWARD"), QStringLiteral("7"));
    w->setFieldText(QStringLiteral("AUTOSTARTMYWORKPLACE"), QStringLiteral("1"));
    w->press(QStringLiteral("OK"));
    EXPECT_FALSE(w->isOpen());

    const auto mu1 = ctrl("MU1");
    ASSERT_TRUE(mu1);
    EXPECT_EQ(mu1->SYSTEM1, 1);
    // The lead time is kept as minutes in one field: 2 hours and 5 minutes give 2 * 60 + 5 = 125.
    EXPECT_EQ(mu1->SYSTEM3, 125);
    EXPECT_EQ(mu1->DESC2, "/tmp/bell.wav");
    EXPECT_FALSE(mu1->OID.isBlank());
    EXPECT_TRUE(ctrl("MU5"));

    const QString work = QStringLiteral("MyWorkPlace");
    EXPECT_EQ(rt::readIni(ini, work, QStringLiteral("ContactListCondition")), QStringLiteral("3"));
    EXPECT_EQ(rt::readIni(ini, work, QStringLiteral("BirthdayDayForward")), QStringLiteral("7"));
    // This field was not touched by the test, so its default must be written out too.
    EXPECT_EQ(rt::readIni(ini, work, QStringLiteral("ActivityDayForward")), QStringLiteral("0"));
    EXPECT_EQ(rt::readIni(ini, work, QStringLiteral("AutoStart")), QStringLiteral("1"));
    // No member group was entered, so the check is for the presence of the key and not for its
    // text.
    EXPECT_TRUE(rt::IniFile(ini).find(work, QStringLiteral("MemberGroup")).has_value());
    EXPECT_EQ(rt::readIni(ini, QStringLiteral("NavigationPane"), QStringLiteral("AutoOpen")), QStringLiteral("1"));
    EXPECT_EQ(rt::readIni(ini, QStringLiteral("Language"), QStringLiteral("Menu")), QStringLiteral("0"));
    EXPECT_EQ(rt::readIni(ini, QStringLiteral("Language"), QStringLiteral("MenuLanguageFile")),
        QStringLiteral("menu_lang.txt"));

    const rt::Registry reg(QStringLiteral("UserPreference"));
    EXPECT_EQ(reg.key(), QStringLiteral("Software\\Palu Software\\Kestrova\\UserPreference"));
    // The registry holds the one-letter code of the interval, so Minutes becomes M. The silent
    // flag is kept under the name ReceiveEmailProcess.
    EXPECT_EQ(reg.text(QStringLiteral("AutoCheckEmailCode")), QStringLiteral("M"));
    EXPECT_EQ(reg.text(QStringLiteral("AutoCheckEmailTime")), QStringLiteral("15"));
    EXPECT_EQ(reg.text(QStringLiteral("ReceiveEmailProcess")), QStringLiteral("1"));

    // Waiting events are run before the count is read. It must be exactly one, so a repeated
    // notice fails the test as well as a lost one.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
}

// Seeds a view set, a user record that points to it and a registry interval, then checks both how
// they open and what an OK does to them.
TEST_F(Preferences, StoredValuesOpenAsTheyWereKept)
{
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &file = kmdata::Access_KM_CTRL(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &r = kmdata::KM_CTRL_RECORD(db);
        file.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.TYPE1 = "MG1";
        r.CODESTR = "V1";
        r.DESC1 = "Sales view";
        ASSERT_TRUE(file.insert().ok());
        // The OID is copied out before the next clearBuffer, since both records are built in the
        // same buffer.
        const QString viewOid = r.OID.str();
        file.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.TYPE1 = "MU1";
        r.CODESTR = "ANNA";
        r.SYSTEM3 = 125;
        r.DESC1 = "Main account";
        // The user record refers to the view set by OID, while the window shows the DESC1 of the
        // record it points to, here Sales view.
        r.MEMO1 = viewOid;
        ASSERT_TRUE(file.insert().ok());
    }
    rt::Registry reg(QStringLiteral("UserPreference"));
    // Code N means no automatic check, so the stored 15 must not show: the window opens with an
    // interval of 0.
    reg.setValue(QStringLiteral("AutoCheckEmailCode"), QStringLiteral("N"));
    reg.setValue(QStringLiteral("AutoCheckEmailTime"), QStringLiteral("15"));

    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(spin(*w, "LEADTIMEHOUR")->value(), 2);
    EXPECT_EQ(spin(*w, "LEADTIMEMINUTE")->value(), 5);
    EXPECT_EQ(w->fieldText(QStringLiteral("CONTACTPROFILEVIEWSET")), QStringLiteral("Sales view"));
    EXPECT_EQ(w->fieldText(QStringLiteral("CHKTIMEDESC")), QStringLiteral("NoAutoCheck"));
    EXPECT_EQ(spin(*w, "CHECKEMAILTIME")->value(), 0);

    // Clearing the view set stores a blank OID; the user's mail account is left alone.
    w->setFieldText(QStringLiteral("CONTACTPROFILEVIEWSET"), QString());
    w->press(QStringLiteral("OK"));
    const auto mu1 = ctrl("MU1");
    ASSERT_TRUE(mu1);
    // The lead time makes the full round trip: 125 opens as 2 and 5, and is put together as 125
    // again on OK.
    EXPECT_EQ(mu1->SYSTEM3, 125);
    EXPECT_TRUE(mu1->MEMO1.isBlank());
    EXPECT_EQ(mu1->DESC1, "Main account");
}

// A menu language file must exist in the system folder before OK is accepted. The first OK fails
// and the second succeeds in the same window, so a refusal must leave it usable with its entries
// intact.
TEST_F(Preferences, MissingLanguageFileKeepsTheWindowOpen)
{
    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    click(*w, "MENULANGOPT_1");
    EXPECT_TRUE(w->isEnabled(QStringLiteral("MENULANGFILE")));
    w->setFieldText(QStringLiteral("MENULANGFILE"), QStringLiteral("german.txt"));
    w->press(QStringLiteral("OK"));
    EXPECT_TRUE(w->isOpen());
    EXPECT_EQ(messages.texts(),
        QStringList { QStringLiteral("Cannot find menu language file german.txt in kestrova system folder.") });
    // A refused OK leaves no half-saved state: neither the record nor the INI file has been
    // written at this point.
    EXPECT_FALSE(ctrl("MU1"));
    EXPECT_FALSE(QFileInfo::exists(ini));

    // An empty file of that name is enough for the second OK to pass.
    QFile lang(QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("german.txt")));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    lang.close();
    w->press(QStringLiteral("OK"));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(
        rt::readIni(ini, QStringLiteral("Language"), QStringLiteral("MenuLanguageFile")), QStringLiteral("german.txt"));
}

// A typed value that matches no record opens the lookup for its kind, starting from the typed
// text.
TEST_F(Preferences, TypedValuesThatAreNotFoundOpenTheLookups)
{
    QStringList asked;
    // Stands in for the lookup window. It notes each request as type and start text, such as
    // ME1:NOSUCH, and returns nullopt as if the user had chosen nothing.
    setPreferenceLookup([&](const QString &type, const QString &start) -> std::optional<LookupChoice> {
        asked << type + u':' + start;
        return std::nullopt;
    });
    auto w = makeUserPreference(context);
    ASSERT_TRUE(w->open());
    // MEMBERGRP is disabled until this option is picked, so the click has to come before the field
    // is filled.
    click(*w, "WORKPLACECONTACTGROUP_3");
    w->setFieldText(QStringLiteral("MEMBERGRP"), QStringLiteral("NOSUCH"));
    w->setFieldText(QStringLiteral("COMPANYPROFILEVIEWSET"), QStringLiteral("Unknown set"));
    EXPECT_EQ(asked, (QStringList { QStringLiteral("ME1:NOSUCH"), QStringLiteral("MG2:Unknown set") }));

    // A blank name and a name without a file are told apart, so each click must give its own
    // message, in this order.
    w->setFieldText(QStringLiteral("WAVFILE"), QString());
    click(*w, "TestSound");
    w->setFieldText(QStringLiteral("WAVFILE"), QStringLiteral("/no/such/file.wav"));
    click(*w, "TestSound");
    EXPECT_EQ(messages.texts(),
        (QStringList { QStringLiteral("WAV file is blank."), QStringLiteral("WAV file does not exists.") }));
}

// The two directions have different fallbacks: an unknown code reads as Undefined, and an unknown
// text becomes code U.
TEST(CheckIntervals, CodesAndTexts)
{
    EXPECT_EQ(checkIntervalText(QStringLiteral("H")), QStringLiteral("Hours"));
    EXPECT_EQ(checkIntervalText(QStringLiteral("X")), QStringLiteral("Undefined"));
    EXPECT_EQ(checkIntervalCode(QStringLiteral("Weeks")), QStringLiteral("W"));
    EXPECT_EQ(checkIntervalCode(QStringLiteral("Often")), QStringLiteral("U"));
}

} // namespace
