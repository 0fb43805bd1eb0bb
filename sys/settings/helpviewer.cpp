/*
 * Finds pages in the help folder and shows them in a viewer window. Requests from the window
 * framework and from SHOWHTMLHELP meet in showHelpFor, which picks the folder, has
 * resolveHelpTopic turn the topic into a file, and then reuses or creates a HelpWindow. Links
 * clicked in the viewer go through the same resolver, and HelpBrowser checks each resource again
 * as it loads. Viewers delete themselves on closing, so the two shared pointers to them are
 * QPointers that turn null on their own.
 */
#include "sys/settings/helpviewer.h"

#include "data/system.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QShortcut>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace
{

const QString kHelp = QStringLiteral("Help");
// Serves as the page for an empty topic and as the mark by which helpFolder recognises a help
// folder.
const QString kIndexPage = QStringLiteral("index.htm");

QString systemIni()
{
    return rt::clip(GV_CSYSTEM.KM.INIFILE.str());
}

bool isInside(const QString &folder, const QString &path)
{
    // Canonical paths have links and ".." resolved and are empty for something that does not
    // exist, so a missing file counts as outside. The added slash keeps /opt/help2/a.htm from
    // passing as part of /opt/help.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !file.isEmpty() && (file == root || file.startsWith(root + u'/'));
}

// A browser that loads only files of the help folder: no remote pictures, style sheets or pages.
class HelpBrowser : public QTextBrowser
{
public:
    HelpBrowser(QString folder, QWidget *parent)
        : QTextBrowser(parent)
        , m_folder(std::move(folder))
    {
        setObjectName(QStringLiteral("HelpBrowser"));
        setOpenExternalLinks(false);
        // With this off, a click only emits anchorClicked, which leads to follow.
        setOpenLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { follow(url); });
    }

    void showPage(const QString &path)
    {
        setSearchPaths({ QFileInfo(path).absolutePath() });
        // setSource fetches the page through loadResource below, so the page itself is held to the
        // help folder too.
        setSource(QUrl::fromLocalFile(path));
    }

    void showMessage(const QString &text)
    {
        setHtml(QStringLiteral("<html><body><h2>Help</h2><p>%1</p></body></html>").arg(text.toHtmlEscaped()));
    }

    QVariant loadResource(int type, const QUrl &name) override
    {
        if (!name.isLocalFile() && !name.isRelative())
            return QVariant();
        // A relative name is taken from the folder of the page on show: in /h/a/p.htm,
        // ../img/x.png becomes /h/a/../img/x.png, which isInside resolves before judging it. The
        // base class then gets the full path and has nothing left to search for.
        QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
        if (QFileInfo(path).isRelative())
            path = QDir(QFileInfo(source().toLocalFile()).absolutePath()).filePath(path);
        if (!isInside(m_folder, path))
            return QVariant();
        return QTextBrowser::loadResource(type, QUrl::fromLocalFile(path));
    }

private:
    void follow(const QUrl &url)
    {
        if (!url.isLocalFile() && !url.isRelative())
            return; // pages of the help only; the web is not opened from here
        QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        // A link with only a fragment stays on the current page.
        if (path.isEmpty()) {
            if (url.hasFragment())
                scrollToAnchor(url.fragment());
            return;
        }
        if (QFileInfo(path).isRelative()) {
            const QString here = QFileInfo(source().toLocalFile()).absolutePath();
            path = QDir(here).filePath(path);
        }
        // Made relative to the help folder so that the resolver can judge it like any topic. With
        // the folder /h, a link to /x/y.htm becomes ../x/y.htm and is refused for its "..".
        const QString relative = QDir(m_folder).relativeFilePath(path);
        const HelpPage page = resolveHelpTopic(m_folder, relative);
        if (page.ok()) {
            showPage(page.path);
            if (url.hasFragment())
                scrollToAnchor(url.fragment());
        } else {
            showMessage(page.error);
        }
    }

    QString m_folder;
};

class HelpWindow : public QWidget
{
public:
    explicit HelpWindow(const QString &folder)
    {
        setObjectName(QStringLiteral("HelpViewer"));
        // Closing frees the window, so no plain pointer to a viewer may be kept across calls.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Kestrova Help"));
        auto *layout = new QVBoxLayout(this);
        m_browser = new HelpBrowser(folder, this);
        layout->addWidget(m_browser);
        resize(800, 600);
        // Escape closes the viewer as it closes the system's other windows.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
    }
    HelpBrowser *browser() const { return m_browser; }

private:
    HelpBrowser *m_browser = nullptr;
};

// The viewer reused while INSTANCE is S; null before the first one and after it has closed.
QPointer<HelpWindow> g_shared;

// To the right of `other` where the screen has room, else to its left, so that neither hides
// the other; level with it, but never with its lower edge below the screen.
void placeBeside(QWidget *window, QWidget *other)
{
    const QRect next = other->frameGeometry();
    QScreen *screen = other->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // What the window's frame adds to its contents: the room is for the frame. Before it shows, its
    // frame is not known yet: the other window's is the same kind.
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (frame.isNull())
        frame = next.size() - other->geometry().size();
    QSize whole = window->size() + frame;
    // QRect::right() is the last pixel inside, hence the + 1 in the limits below. Take a screen
    // 1920 wide and a viewer 800 wide with its frame. Beside a window at 900 to 1399, x is 1407,
    // which is too far right, so it goes to 900 - 8 - 800 = 92. Beside one at 700 to 1199 the left
    // side would give -108, so it stays at 1207 and shrinks to 713.
    int x = next.right() + 8;
    int y = next.top();
    if (room.isValid()) {
        whole = whole.boundedTo(room.size());
        if (x + whole.width() > room.right() + 1) {
            const int left = next.left() - 8 - whole.width();
            if (left >= room.left())
                x = left;
            else
                whole.setWidth(std::max(320, room.right() + 1 - x));
        }
        // When less than 320 remains on the right, the width stays 320 and this moves the viewer
        // back over the other window rather than off the screen.
        x = std::max(room.left(), std::min(x, room.right() + 1 - whole.width()));
        y = std::max(room.top(), std::min(y, room.bottom() + 1 - whole.height()));
    }
    // resize counts the contents only, while move places the frame, so the frame is taken off
    // here.
    window->resize(whole - frame);
    window->move(x, y);
}

// A viewer opening on its own: in the middle of the screen of the window in use, whole on it.
void keepOnScreen(QWidget *window)
{
    const QWidget *near = QApplication::activeWindow();
    QScreen *screen = near ? near->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize size = window->size().boundedTo(room.size() - frame);
    window->resize(size);
    const QSize whole = size + frame;
    // The room's own corner is added because a second screen does not start at 0. In a room of
    // 1920 by 1040 at the origin, an 800 by 600 window lands at 560, 220.
    window->move(room.left() + (room.width() - whole.width()) / 2, room.top() + (room.height() - whole.height()) / 2);
}

// The viewer used last, shared or not, for currentHelpBrowser.
QPointer<HelpWindow> g_last;

class ViewerService : public ui::HelpService
{
public:
    void showTopic(const QString &topic) override { SHOWHTMLHELP(QString(), topic); }
    void showTopicFor(const QString &topic, const QString &title) override { showHelpFor(topic, title); }
};

// The entry of `dir` named `name` without regard to case; empty when none.
QString findEntry(const QDir &dir, const QString &name)
{
    // The exact spelling wins, which matters where the file system holds names that differ only in
    // case.
    if (dir.exists(name))
        return name;
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

} // namespace

// A folder set in the ini file wins and is not checked here; resolveHelpTopic reports it if it is
// missing. The candidates beside the program count only if they hold the index page, and the
// folder fixed at build time is the last resort.
QString helpFolder()
{
    const QString ini = systemIni();
    if (!ini.isEmpty()) {
        const QString set = rt::readIni(ini, kHelp, QStringLiteral("Folder")).trimmed();
        if (!set.isEmpty())
            return QDir::cleanPath(set);
    }
    const QString app = QCoreApplication::applicationDirPath();
    const QStringList candidates { app + QStringLiteral("/help"), app + QStringLiteral("/" KM_INSTALLED_HELP_DIR) };
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate + u'/' + kIndexPage).isFile())
            return QDir::cleanPath(candidate);
    return QStringLiteral(KM_SOURCE_HELP_DIR);
}

// Fills either the path or the error of the result. "help.chm::Contact_Profile.htm#top" is cut
// down to "Contact_Profile.htm", and a bare "help.chm" leads to the index page. The title is used
// only in error texts.
HelpPage resolveHelpTopic(const QString &folder, const QString &topic, const QString &title)
{
    QString page = topic.trimmed();
    const qsizetype sep = page.indexOf(QStringLiteral("::"));
    if (sep >= 0)
        page = page.mid(sep + 2);
    else if (page.endsWith(QStringLiteral(".chm"), Qt::CaseInsensitive))
        page.clear();
    const qsizetype hash = page.indexOf(u'#');
    if (hash >= 0)
        page.truncate(hash);
    // Must come before the checks below, which look for forward slashes only.
    page.replace(u'\\', u'/');
    if (page.isEmpty())
        page = kIndexPage;

    // "Contact_Profile.htm" reads as "Contact Profile".
    const QString shown = !title.trimmed().isEmpty()
        ? title.trimmed()
        : QFileInfo(page).completeBaseName().replace(u'_', u' ').trimmed();
    if (page.startsWith(u'/') || page.contains(u':') || QDir::isAbsolutePath(page))
        return { {}, QStringLiteral("The help topic \"%1\" is not a page of the help.").arg(shown) };
    const QStringList parts = page.split(u'/', Qt::SkipEmptyParts);
    // Refused wherever it stands, even in a/../b.htm, which would end inside the folder.
    for (const QString &part : parts)
        if (part == QLatin1String(".."))
            return { {}, QStringLiteral("The help topic \"%1\" is not a page of the help.").arg(shown) };

    QDir dir(folder);
    if (!dir.exists())
        return { {}, QStringLiteral("The help folder %1 cannot be found.").arg(QDir::toNativeSeparators(folder)) };
    QString path;
    // Goes down one folder per part and takes the spelling found on disk, so HTML/Page.htm also
    // finds html/page.htm on a file system that tells case apart.
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("."))
            continue;
        const QString entry = findEntry(dir, parts[i]);
        if (entry.isEmpty())
            return { {},
                QStringLiteral("The help page for \"%1\" cannot be found in the help folder %2.")
                    .arg(shown, QDir::toNativeSeparators(folder)) };
        path = dir.filePath(entry);
        if (i + 1 < parts.size())
            dir = QDir(path);
    }
    if (!QFileInfo(path).isFile())
        return { {},
            QStringLiteral("The help page for \"%1\" cannot be found in the help folder %2.")
                .arg(shown, QDir::toNativeSeparators(folder)) };
    // A link inside the folder may still point outside it.
    if (!isInside(folder, path))
        return { {}, QStringLiteral("The help topic \"%1\" is not a page of the help.").arg(shown) };
    return { QFileInfo(path).absoluteFilePath(), {} };
}

void SHOWHTMLHELP(const QString &, const QString &topic)
{
    showHelpFor(topic, QString());
}

void showHelpFor(const QString &topic, const QString &title)
{
    // Without an ini file the viewer is shared. An INSTANCE of S shares it too, any other value
    // opens a new window per call, and a missing one is written as S for the calls that follow.
    bool single = true;
    const QString ini = systemIni();
    if (!ini.isEmpty()) {
        const QString instance = rt::readIni(ini, kHelp, QStringLiteral("INSTANCE")).trimmed();
        if (instance.isEmpty()) {
            rt::writeIniOrTell(ini, kHelp, QStringLiteral("INSTANCE"), QStringLiteral("S"));
            single = false; // as the first call always did: a plain viewer
        } else {
            single = instance == QLatin1String("S");
        }
    }
    const QString folder = helpFolder();
    const HelpPage page = resolveHelpTopic(folder, topic, title);
    // Checked before any window is made, so a bad topic opens no empty viewer and an open one
    // keeps its page.
    if (!page.ok()) {
        rt::message(page.error, rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    HelpWindow *window = single ? g_shared.data() : nullptr;
    if (!window) {
        window = new HelpWindow(folder);
        if (single)
            g_shared = window;
    }
    // A modal window (the login) blocks every other window: the viewer becomes a window of the
    // modal one, usable beside it, and goes when it goes.
    QWidget *modal = QApplication::activeModalWidget();
    // False for a viewer that already belongs to this modal window, so a second topic does not
    // move it.
    const bool beside = modal && modal != window && window->parentWidget() != modal;
    // Qt::Window keeps the viewer a window of its own despite the parent. setParent also hides it,
    // so the show below is needed even for a viewer that was open.
    if (beside)
        window->setParent(modal, Qt::Window);
    g_last = window;
    window->browser()->showPage(page.path);
    if (beside)
        placeBeside(window, modal);
    else if (!window->isVisible())
        keepOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void installHelpViewer()
{
    // Static because the framework is given its address; a further call passes the same object
    // again.
    static ViewerService service;
    ui::setHelpService(&service);
}

// Null before the first viewer opens and after the last one used has closed.
QTextBrowser *currentHelpBrowser()
{
    return g_last ? g_last->browser() : nullptr;
}
