// The program's icon and the toolbar's theme icons.

#include "platform/ui/programstart.h"
#include "sys/menu/menuicons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

namespace
{

TEST(Icons, EveryMenuIconNameMapsToThemeNamesAndThePackagedThemeHasThem)
{
    ui::installIcons();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(ui::programIcon().pixmap(16, 16).isNull());
    EXPECT_TRUE(themeIconNames(QStringLiteral("unknown-thing")).isEmpty());
    EXPECT_FALSE(themeIconNames(QStringLiteral("contacts")).isEmpty());
    EXPECT_EQ(themeIconNames(QStringLiteral("~Contacts.ico")), themeIconNames(QStringLiteral("contacts")));

    // Every icon name the seeded menu uses has a theme name.
    QFile seed(QStringLiteral(":/kestrova/seed/menu_sm1.tsv"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&seed);
    in.readLine();
    int named = 0;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        const QString icon = fields.value(4).trimmed();
        if (icon.isEmpty())
            continue;
        ++named;
        EXPECT_FALSE(themeIconNames(icon).isEmpty()) << icon.toStdString();
        // The fallback theme is installed with the program (scripts/deps.sh).
        if (QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists()) {
            EXPECT_FALSE(themeIcon(icon).isNull()) << icon.toStdString();
        }
    }
    EXPECT_GT(named, 10);
}

} // namespace
