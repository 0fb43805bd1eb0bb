/*
 * Prepares a program for its first window: its names, icons, list rows and message boxes. The
 * Application constructor calls startProgram once its QApplication base exists, which the
 * program's path and the icon's pixmaps need. installIcons settles where themes are found and
 * which one applies, then gives the windows the icon that programIcon draws.
 */
#include "platform/ui/programstart.h"

#include "platform/rt/timezone.h"
#include "platform/ui/listrows.h"
#include "platform/ui/messagebox_presenter.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

namespace ui
{

void startProgram(const ProgramOptions &options)
{
    rt::keepLocalTimeZone();
    // Qt derives the place of default QSettings and of the application's own standard paths from
    // these two names, so changing either makes the program look elsewhere for what it stored.
    QApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setDesktopFileName(desktopEntryName(QCoreApplication::applicationFilePath()));
    QApplication::setQuitOnLastWindowClosed(options.quitOnLastWindowClosed);
    installIcons();
    installListRowHeights();
    installMessageBoxPresenter();
}

QString desktopEntryName(const QString &program)
{
    // The file itself, never the link it was started through (applicationFilePath reads /proc/self/exe).
    const QString name = QFileInfo(program).fileName();
    // The whole file name must match, case included: "docpad" gives "kestrova-docpad", while a
    // copy named "docpad2" gets "kestrova".
    if (name == QLatin1String("docpad") || name == QLatin1String("formlayout"))
        return QStringLiteral("kestrova-") + name;
    return QStringLiteral("kestrova");
}

Application::Application(int &argc, char **argv, const ProgramOptions &options)
    : QApplication(argc, argv)
{
    startProgram(options);
}

void installIcons()
{
    // Theme folders of the system (XDG_DATA_DIRS) after Qt's own, for a session without a desktop.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir(data).filePath(QStringLiteral("icons"));
        // Earlier folders are searched first, so these come after Qt's own, without duplicates.
        if (!paths.contains(icons) && QFileInfo(icons).isDir())
            paths << icons;
    }
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString theme = QIcon::themeName();
    // "hicolor" is the icon theme standard's fallback theme, so like an empty name it counts as no
    // desktop theme.
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(programIcon());
}

QIcon programIcon()
{
    // A blue tile with the product's initial, drawn so that it is sharp at every size.
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 64, 128 }) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined; clearing it keeps the corners outside the rounded
        // tile transparent.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal r = size / 6.0;
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, size, size), r, r);
        QLinearGradient gradient(0, 0, 0, size);
        gradient.setColorAt(0, QColor(0x2f, 0x7d, 0xc4));
        gradient.setColorAt(1, QColor(0x1b, 0x4f, 0x86));
        painter.fillPath(tile, gradient);
        QFont font(QStringLiteral("Verdana"));
        // Cut to whole pixels: size 48 gives 34.56, so 34, and size 16 gives 11.
        font.setPixelSize(int(size * 0.72));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ui
