/*
 * Checks the Registry class, which keeps named values under nested keys, and INICLASS working on
 * top of it. Objects here are only handles: several are opened on one key, often in different
 * spellings, and what one writes another must read. The tests follow values through that shared
 * store, down to the QSettings file below it and up to window placements.
 */
#include "platform/rt/inifile.h"
#include "platform/rt/registry.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace
{

// The store outlasts a test and is shared by all of them, so the application's whole key is
// removed before and after each one. Checks on the full list of subkeys depend on that empty
// start.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { rt::Registry().removeKey(); }
    void TearDown() override { rt::Registry().removeKey(); }
};

TEST_F(RegistryTest, UserPreferenceValuesLiveUnderTheProgramsKey)
{
    rt::Registry prefs(QStringLiteral("UserPreference"));
    EXPECT_EQ(prefs.key(), QStringLiteral("Software\\Palu Software\\Kestrova\\UserPreference"));
    // Reading with a default must not create the value, which the contains check after it
    // confirms.
    EXPECT_EQ(prefs.text(QStringLiteral("AutoCheckEmailCode"), QStringLiteral("N")), QStringLiteral("N"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("AutoCheckEmailCode")));

    prefs.setValue(QStringLiteral("AutoCheckEmailCode"), QStringLiteral("M"));
    prefs.setValue(QStringLiteral("AutoCheckEmailTime"), 15);
    ASSERT_TRUE(prefs.sync().ok());

    // Names are found without regard to case, like the registry's.
    const rt::Registry again = rt::Registry(QStringLiteral("userpreference"));
    EXPECT_EQ(again.text(QStringLiteral("autocheckemailcode")), QStringLiteral("M"));
    EXPECT_EQ(again.number(QStringLiteral("AUTOCHECKEMAILTIME")), 15);
    EXPECT_EQ(again.number(QStringLiteral("AutoCheckEmailCode"), -1), -1); // not a number

    // Writing under another spelling changes the stored value, it does not add a second one.
    rt::Registry(QStringLiteral("USERPREFERENCE")).setValue(QStringLiteral("autocheckemailcode"), QStringLiteral("H"));
    // The list keeps the spelling of the first write, and prefs, opened before the other object
    // wrote H, sees the new value.
    EXPECT_EQ(prefs.valueNames(),
        (QStringList { QStringLiteral("AutoCheckEmailCode"), QStringLiteral("AutoCheckEmailTime") }));
    EXPECT_EQ(prefs.text(QStringLiteral("AutoCheckEmailCode")), QStringLiteral("H"));
    EXPECT_EQ(rt::Registry().subkeys(), QStringList { QStringLiteral("UserPreference") });
}

TEST_F(RegistryTest, StoredInTheNativeStoreOfTheOrganisationAndApplication)
{
    rt::Registry(QStringLiteral("Toolbar1")).setValue(QStringLiteral("Visible"), QStringLiteral("1"));
    ASSERT_TRUE(rt::Registry().sync().ok());
    // A separate QSettings object reads the value past Registry: the key Toolbar1 becomes a group,
    // joined to the value name with a slash. On Linux the native format is a file below the user's
    // configuration folder.
    QSettings native(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Palu Software"), QStringLiteral("Kestrova"));
    EXPECT_EQ(native.value(QStringLiteral("Toolbar1/Visible")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(native.fileName().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

TEST_F(RegistryTest, RemovesValuesAndKeys)
{
    rt::Registry toolbar(QStringLiteral("Toolbar1"));
    toolbar.setValue(QStringLiteral("A"), 1);
    toolbar.subkey(QStringLiteral("Buttons")).setValue(QStringLiteral("B"), 2);
    EXPECT_EQ(rt::Registry(QStringLiteral("toolbar1\\buttons")).number(QStringLiteral("b")), 2);
    toolbar.remove(QStringLiteral("a"));
    EXPECT_FALSE(toolbar.contains(QStringLiteral("A")));
    // Buttons still holds B here, so the empty subkey list shows that removeKey takes nested keys
    // along with the key itself.
    toolbar.removeKey();
    EXPECT_TRUE(rt::Registry().subkeys().isEmpty());
}

TEST_F(RegistryTest, FromKeyNamesTheOrganisationAndApplication)
{
    // The root name HKEY_CURRENT_USER is dropped, leaving the same key() as opening UserPreference
    // directly.
    const rt::Registry reg
        = rt::Registry::fromKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Palu Software\\Kestrova\\UserPreference"));
    EXPECT_EQ(reg.key(), QStringLiteral("Software\\Palu Software\\Kestrova\\UserPreference"));
}

TEST_F(RegistryTest, SettingsObjectOnTheRegistry)
{
    rt::INICLASS settings(QStringLiteral("Software\\Palu Software\\Kestrova"), rt::INICLASS::Storage::Registry);
    const rt::WindowPlacement placement { 5, 6, 800, 600, false };
    ASSERT_TRUE(settings.UpdateWindow(QStringLiteral("BrowseContacts"), placement).ok());
    EXPECT_EQ(settings.FetchWindow(QStringLiteral("browsecontacts")), placement);
    ASSERT_TRUE(
        settings.Update(QStringLiteral("UserPreference"), QStringLiteral("ReceiveEmailProcess"), QStringLiteral("1"))
            .ok());
    // An INICLASS section is a subkey and its entry a value there, so Registry can read what
    // Update wrote.
    EXPECT_EQ(rt::Registry(QStringLiteral("UserPreference")).text(QStringLiteral("ReceiveEmailProcess")),
        QStringLiteral("1"));
    EXPECT_EQ(settings.Fetch(QStringLiteral("UserPreference"), QStringLiteral("Missing"), QStringLiteral("d")),
        QStringLiteral("d"));
    EXPECT_TRUE(settings.Sections().contains(QStringLiteral("BrowseContacts")));
    ASSERT_TRUE(settings.DeleteSection(QStringLiteral("BrowseContacts")).ok());
    // A placement that is not stored comes back as an empty optional, not as a window of zero
    // size.
    EXPECT_FALSE(settings.FetchWindow(QStringLiteral("BrowseContacts")).has_value());
    // Kill comes last because the object no longer counts as initialised after it.
    EXPECT_TRUE(settings.Kill().ok());
    EXPECT_FALSE(settings.isInitialised());
}

} // namespace
