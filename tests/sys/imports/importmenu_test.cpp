/*
 * Sends the menu commands 201, 206 and 207 through KMSYS for two users and checks what each gets:
 * the clerk without the right a refusal box, the boss with it a visible dialog with the expected
 * title. The users are made once; the loop grants the rights for its command and logs in again
 * before each call.
 */
#include "tests/sys/imports/importfixture.h"

#include "sys/overwrite.h"

#include <QApplication>
#include <QDialog>

namespace
{

using ImportMenu = ImportInstallation;

// Hidden windows are skipped, so one that was closed does not count as open. Null means no visible
// match, or a match that is no QDialog.
QDialog *openWindow(const QString &procedure)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == procedure && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

// File > Import > Contacts from data file, Products and Sales orders open their windows for a user
// with their right, and say so to one without.
TEST_F(ImportMenu, EachImportOpensItsWindowOnlyWithItsRight)
{
    struct Case {
        std::int16_t command;
        int right;
        const char *procedure;
        const char *title;
    };
    const Case cases[] = { { 201, 252, "ImportContact_tps", "Import Contacts (within Kestrova)" },
        { 206, 253, "ImportProduct", "Import Products" }, { 207, 254, "ImportSalesOrder", "Import Sales Orders" } };
    const QString clerk = addUser(QStringLiteral("NOBODY"), QStringLiteral("pw"));
    const QString boss = addUser(QStringLiteral("IMPORTER"), QStringLiteral("pw"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        grant(clerk, c.right, QStringLiteral("No"), QStringLiteral("Import"));
        grant(boss, c.right, QStringLiteral("Yes"), QStringLiteral("Import"));
        logIn(QStringLiteral("NOBODY"), clerk);
        KMSYS(QString(), QString(), c.command);
        EXPECT_EQ(boxes.last().text, noAccessText());
        EXPECT_EQ(openWindow(QString::fromLatin1(c.procedure)), nullptr);
        logIn(QStringLiteral("IMPORTER"), boss);
        KMSYS(QString(), QString(), c.command);
        QDialog *window = openWindow(QString::fromLatin1(c.procedure));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.title));
        // Closed so that it does not stay open into the next command's round.
        window->close();
    }
}

} // namespace
