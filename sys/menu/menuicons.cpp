/*
 * Finds a picture for a menu entry by trying sources in a fixed order: a PNG on disk, a PNG in the
 * program's resources, an icon of the desktop theme and last a tile drawn on the spot.
 * menuEntryIcon() asks menuIcon(), which falls through to themeIcon(), which walks the names that
 * themeIconNames() reads from a constant table. A null QIcon means "not found" between these
 * steps, so no error has to be passed along. The table is the only state kept here; files and
 * theme are looked up anew on each call.
 */
#include "sys/menu/menuicons.h"

#include "data/system.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

namespace
{

const QHash<QString, QStringList> &iconNames()
{
    static const QHash<QString, QStringList> names = {
        { QStringLiteral("contacts"), { QStringLiteral("x-office-address-book"), QStringLiteral("contact-new") } },
        { QStringLiteral("companies"), { QStringLiteral("system-users"), QStringLiteral("user-home") } },
        { QStringLiteral("activities"), { QStringLiteral("appointment-new"), QStringLiteral("x-office-calendar") } },
        { QStringLiteral("calendar"), { QStringLiteral("x-office-calendar"), QStringLiteral("appointment-new") } },
        { QStringLiteral("todo"), { QStringLiteral("task-due"), QStringLiteral("appointment-soon") } },
        { QStringLiteral("newmessage"), { QStringLiteral("mail-message-new") } },
        { QStringLiteral("receivemail"), { QStringLiteral("mail-send-receive"), QStringLiteral("mail-unread") } },
        { QStringLiteral("sendoutbox"), { QStringLiteral("mail-send") } },
        { QStringLiteral("mailbox"), { QStringLiteral("mail-unread"), QStringLiteral("mail-read") } },
        { QStringLiteral("mailclient"), { QStringLiteral("mail-read"), QStringLiteral("mail-unread") } },
        { QStringLiteral("emailcentre"), { QStringLiteral("mail-send-receive"), QStringLiteral("mail-read") } },
        { QStringLiteral("mailinglists"), { QStringLiteral("contact-new"), QStringLiteral("x-office-address-book") } },
        { QStringLiteral("membergroups"), { QStringLiteral("system-users") } },
        { QStringLiteral("contactviews"), { QStringLiteral("view-sort-ascending"), QStringLiteral("edit-find") } },
        { QStringLiteral("templates"), { QStringLiteral("text-x-generic-template"), QStringLiteral("document-new") } },
        { QStringLiteral("calculator"), { QStringLiteral("accessories-calculator") } },
        { QStringLiteral("stopwatch"), { QStringLiteral("appointment-soon") } },
        { QStringLiteral("help"), { QStringLiteral("help-browser"), QStringLiteral("help-contents") } },
        { QStringLiteral("exit"), { QStringLiteral("application-exit") } },
        { QStringLiteral("search"), { QStringLiteral("edit-find"), QStringLiteral("system-search") } },
        { QStringLiteral("preferences"), { QStringLiteral("preferences-system") } },
        { QStringLiteral("reportsarchive"), { QStringLiteral("document-open-recent"), QStringLiteral("folder-documents") } },
        { QStringLiteral("products"), { QStringLiteral("package-x-generic") } },
        { QStringLiteral("stockdocuments"), { QStringLiteral("package-x-generic") } },
        { QStringLiteral("stockbalance"), { QStringLiteral("x-office-spreadsheet") } },
        { QStringLiteral("quotations"), { QStringLiteral("document-new"), QStringLiteral("x-office-document") } },
        { QStringLiteral("salesorders"), { QStringLiteral("x-office-document") } },
        { QStringLiteral("purchaseorders"), { QStringLiteral("document-send"), QStringLiteral("x-office-document") } },
        { QStringLiteral("invoices"), { QStringLiteral("document-properties"), QStringLiteral("x-office-document") } },
        { QStringLiteral("receipts"), { QStringLiteral("emblem-documents"), QStringLiteral("x-office-document") } },
        { QStringLiteral("accounts"), { QStringLiteral("x-office-address-book"), QStringLiteral("system-users") } },
        { QStringLiteral("accountbalance"), { QStringLiteral("x-office-spreadsheet") } },
        { QStringLiteral("workplace"), { QStringLiteral("user-desktop") } },
        { QStringLiteral("knowledgebase"), { QStringLiteral("accessories-dictionary"), QStringLiteral("help-contents") } },
        { QStringLiteral("filters"), { QStringLiteral("system-search"), QStringLiteral("edit-find") } },
        { QStringLiteral("favourites"), { QStringLiteral("emblem-favorite"), QStringLiteral("bookmark-new") } },
        { QStringLiteral("marketingplans"), { QStringLiteral("x-office-presentation") } },
    };
    return names;
}

} // namespace

QStringList themeIconNames(const QString &menuIconName)
{
    // "~name" names a picture of the program's own resources.
    QString name = QFileInfo(menuIconName.trimmed()).completeBaseName().toLower();
    // By now "~Contacts.ico" has become "~contacts"; without the mark it is the key "contacts".
    if (name.startsWith(QLatin1Char('~')))
        name.remove(0, 1);
    // An unknown key gives an empty list, so the loop in themeIcon() ends in a null icon without a
    // special case.
    return iconNames().value(name);
}

QIcon themeIcon(const QString &menuIconName)
{
    for (const QString &name : themeIconNames(menuIconName))
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    return QIcon();
}

QIcon menuIcon(const QString &iconName)
{
    const QString name = iconName.trimmed();
    if (name.isEmpty())
        return QIcon();
    // Unlike in themeIconNames(), the case of the name is kept: on a case-sensitive file system
    // "Contacts" needs Contacts.png.
    QString base = QFileInfo(name).completeBaseName();
    if (base.startsWith(QLatin1Char('~')))
        base.remove(0, 1);
    // The installation's folder comes first, so a PNG put there replaces the built-in one of the
    // same name. INSTALL_DIR is joined without a separator and has to end in one.
    for (const QString &path : QStringList {
             GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("icons/") + base + QStringLiteral(".png"),
            QStringLiteral(":/kestrova/icons/") + base + QStringLiteral(".png") }) {
        if (QFileInfo::exists(path))
            return QIcon(path);
    }
    return themeIcon(name);
}

QIcon menuEntryIcon(const QString &iconName, const QString &caption, const QWidget *widget)
{
    if (const QIcon icon = menuIcon(iconName); !icon.isNull())
        return icon;
    // With no letter to draw, the widget's style supplies a standard picture. From here on
    // `widget` is dereferenced and must not be null.
    if (caption.isEmpty())
        return widget->style()->standardIcon(QStyle::SP_FileDialogListView);
    QPixmap tile(16, 16);
    // A new pixmap's content is undefined; without this the corners outside the rounded square
    // could show leftover pixels.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(widget->palette().color(QPalette::Highlight));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(tile.rect(), 3, 3);
    QFont font = widget->font();
    // A size in pixels keeps the letter in proportion to the 16-pixel tile, whatever point size
    // the widget's font has.
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    // Text is drawn with the pen, which was switched off above to leave the square without an
    // outline; without a new one no letter would appear.
    painter.setPen(widget->palette().color(QPalette::HighlightedText));
    // The first character is taken as it stands, so the caption should come without access-key
    // marks: "File" shows "F", but "&File" would show "&".
    painter.drawText(tile.rect(), Qt::AlignCenter, caption.left(1).toUpper());
    return QIcon(tile);
}
