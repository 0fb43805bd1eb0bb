/*
 * Checks how a topic such as kestrova.chm::Tools\System_Settings.htm is resolved to a page of the
 * help folder, and how that page is shown. Tests of the resolver pass it a small help folder built
 * in a temporary directory. Tests of the viewer first write that folder's path to an ini file and
 * point the global system record at it, because the viewer is not given the folder directly; they
 * clear the record at the end. The remaining tests run over the help shipped in the source tree,
 * and compare it with the topics named in the program's sources.
 */
#include "sys/settings/helpviewer.h"

#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

class HelpTopics : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString help;

    void SetUp() override
    {
        // The help folder is a subfolder of the temporary directory, so that a real file,
        // secret.htm, can lie just outside it.
        help = dir.filePath(QStringLiteral("help"));
        QDir(help).mkpath(QStringLiteral("Tools"));
        QDir(help).mkpath(QStringLiteral("Getting_Started"));
        write(QStringLiteral("index.htm"), "<h1>Index</h1>");
        write(QStringLiteral("Tools/System_Settings.htm"), "<h1>System Settings</h1>");
        write(QStringLiteral("Getting_Started/Databases.htm"), "<h1>Databases</h1>");
        QFile outside(dir.filePath(QStringLiteral("secret.htm")));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("secret");
    }
    void write(const QString &name, const char *text)
    {
        QFile f(QDir(help).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The absolute path of a page, in the form in which the resolver is expected to return it.
    QString page(const QString &name) const { return QFileInfo(QDir(help).filePath(name)).absoluteFilePath(); }
};

TEST_F(HelpTopics, TopicPathsLeadToTheirPages)
{
    // An empty page marks a topic that must be refused. Backslashes and slashes are both
    // separators, case does not matter though the page is returned under its real name, an anchor
    // such as #top is dropped, and a topic without a page leads to index.htm.
    const struct {
        const char *topic;
        const char *page;
    } cases[] = {
        { "kestrova.chm::Tools\\System_Settings.htm", "Tools/System_Settings.htm" },
        { "kestrova.chm::Tools/System_Settings.htm", "Tools/System_Settings.htm" },
        { "kestrova.chm::tools/system_settings.htm", "Tools/System_Settings.htm" },
        { "kestrova.chm::/Getting_Started\\Databases.htm", "" }, // a leading separator is not a page
        { "kestrova.chm::Getting_Started\\Databases.htm", "Getting_Started/Databases.htm" },
        { "kestrova.chm::Getting_Started\\Databases.htm#top", "Getting_Started/Databases.htm" },
        { "kestrova.chm", "index.htm" },
        { "kestrova.chm::", "index.htm" },
    };
    for (const auto &c : cases) {
        const HelpPage p = resolveHelpTopic(help, QString::fromUtf8(c.topic));
        if (*c.page) {
            EXPECT_TRUE(p.ok()) << c.topic << " " << p.error.toStdString();
            EXPECT_EQ(p.path, page(QString::fromUtf8(c.page))) << c.topic;
        } else {
            EXPECT_FALSE(p.ok()) << c.topic;
        }
    }
}

TEST_F(HelpTopics, MissingPagesAndEscapesAreRefusedWithAReason)
{
    // The quoted name is made from the file's own name: Tools\Nothing_Here.htm loses its folder
    // and extension, and the underscore becomes a space, giving "Nothing Here".
    const HelpPage missing = resolveHelpTopic(help, QStringLiteral("kestrova.chm::Tools\\Nothing_Here.htm"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.contains(QStringLiteral("cannot be found"))) << missing.error.toStdString();
    // Named by the page, or by the title of the window that asked, never by the topic's inner path.
    EXPECT_TRUE(missing.error.contains(QStringLiteral("\"Nothing Here\""))) << missing.error.toStdString();
    // A title passed as third argument takes the place of the name made from the file.
    const HelpPage titled
        = resolveHelpTopic(help, QStringLiteral("kestrova.chm::Tools\\Nothing.htm"), QStringLiteral("Contact Profile"));
    EXPECT_TRUE(titled.error.contains(QStringLiteral("\"Contact Profile\""))) << titled.error.toStdString();
    for (const HelpPage &p : { missing, titled })
        EXPECT_FALSE(p.error.contains(QStringLiteral("chm"))) << p.error.toStdString();

    // The first two lead to secret.htm, which exists, so they cannot be refused merely for being
    // missing: Tools/../../secret.htm enters Tools, returns to the help folder and then leaves it.
    // The other two are absolute paths, one of them with a drive letter. The reason given differs
    // from that for a missing page.
    for (const char *topic : { "kestrova.chm::..\\secret.htm", "kestrova.chm::Tools/../../secret.htm",
             "kestrova.chm::/etc/passwd", "kestrova.chm::C:\\Windows\\win.ini" }) {
        const HelpPage p = resolveHelpTopic(help, QString::fromUtf8(topic));
        EXPECT_FALSE(p.ok()) << topic;
        EXPECT_TRUE(p.error.contains(QStringLiteral("is not a page of the help"))) << topic;
    }
}

// The link's own name lies inside the help folder and only its target lies outside, so comparing
// the topic's path alone would let it through. The resolver has to look at where the link leads.
TEST_F(HelpTopics, LinkOutOfTheFolderIsRefused)
{
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("secret.htm")), QDir(help).filePath(QStringLiteral("link.htm"))));
    EXPECT_FALSE(resolveHelpTopic(help, QStringLiteral("kestrova.chm::link.htm")).ok());
}

TEST_F(HelpTopics, ShowTopicWritesInstanceOnceAndShowsThePage)
{
    const QString ini = dir.filePath(QStringLiteral("quelmo.ini"));
    // The viewer finds its settings through this global record, so it must be set before a topic
    // is shown. It is emptied at the end because the ini file goes away with the temporary
    // directory.
    GV_CSYSTEM.KM.INIFILE = ini;
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("Folder"), help).ok());
    rt::ScriptedMessages messages;
    // Has to come first, as showTopic below is reached through the service that ui::helpService()
    // returns.
    installHelpViewer();
    ui::helpService()->showTopic(QStringLiteral("kestrova.chm::Tools\\System_Settings.htm"));
    // INSTANCE was not in the ini file before, so the S was written by showing the topic.
    EXPECT_EQ(rt::readIni(ini, QStringLiteral("Help"), QStringLiteral("INSTANCE")), QStringLiteral("S"));
    ASSERT_NE(currentHelpBrowser(), nullptr);
    EXPECT_TRUE(currentHelpBrowser()->toPlainText().contains(QStringLiteral("System Settings")));

    // The first call used a viewer of its own; from now on with "S" every topic goes to one window.
    QTextBrowser *plain = currentHelpBrowser();
    SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm::Getting_Started/Databases.htm"));
    // The second call reads the S and opens the shared window, a different browser from the first.
    // The third call must then reuse that one and only change its page.
    QTextBrowser *shared = currentHelpBrowser();
    EXPECT_NE(shared, plain);
    SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm::Tools/System_Settings.htm"));
    EXPECT_EQ(currentHelpBrowser(), shared);
    EXPECT_TRUE(shared->toPlainText().contains(QStringLiteral("System Settings")));
    EXPECT_EQ(messages.count(), 0);

    // A missing page is told in exactly one message, and none may have come from the topics shown
    // before it.
    SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm::Tools\\Missing.htm"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("cannot be found")));
    GV_CSYSTEM.KM.INIFILE = QString();
}

// Escape closes the viewer, from its page as from anywhere in it.
TEST_F(HelpTopics, EscapeClosesTheViewer)
{
    const QString ini = dir.filePath(QStringLiteral("quelmo.ini"));
    GV_CSYSTEM.KM.INIFILE = ini;
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("Folder"), help).ok());
    // INSTANCE is written beforehand, so this viewer is not the shared one that S selects.
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("INSTANCE"), QStringLiteral("N")).ok());
    rt::ScriptedMessages messages;
    SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm::Tools/System_Settings.htm"));
    // A guarded pointer, because closing may delete the viewer. It then turns null instead of
    // dangling, and the last check accepts either a deleted or a hidden window.
    QPointer<QWidget> viewer = currentHelpBrowser() ? currentHelpBrowser()->window() : nullptr;
    ASSERT_TRUE(viewer);
    // The window must be on screen and have the focus before the key is sent, so that Escape
    // arrives at the page as it would from a user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    viewer->activateWindow();
    currentHelpBrowser()->setFocus();
    QTest::keyClick(currentHelpBrowser(), Qt::Key_Escape);
    // A deferred deletion is not carried out until an event loop handles it. No loop runs here, so
    // it is delivered by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!viewer || !viewer->isVisible());
    GV_CSYSTEM.KM.INIFILE = QString();
}

// Help asked from a modal window (the login) opens where the user can reach it: a window of the
// modal one, beside it, not behind its modality.
TEST_F(HelpTopics, HelpFromAModalWindowIsAWindowOfIt)
{
    const QString ini = dir.filePath(QStringLiteral("quelmo.ini"));
    GV_CSYSTEM.KM.INIFILE = ini;
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("Folder"), help).ok());
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("INSTANCE"), QStringLiteral("S")).ok());
    rt::ScriptedMessages messages;
    QDialog login;
    login.setGeometry(40, 40, 300, 200);
    QTextBrowser *shown = nullptr;
    // exec() blocks until the dialog is closed, so the help is asked for from a timer that fires
    // inside its loop, while the dialog really is modal. Rejecting the dialog there lets exec()
    // return.
    QTimer::singleShot(0, [&] {
        SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm::Getting_Started\\Databases.htm"));
        shown = currentHelpBrowser();
        login.reject();
    });
    login.exec();
    ASSERT_NE(shown, nullptr);
    // A modal dialog blocks input to other windows but not to its own child windows, so the parent
    // is what keeps the help usable. The viewer must still be a window of its own, and not cover
    // the login.
    EXPECT_EQ(shown->window()->parentWidget(), &login);
    EXPECT_TRUE(shown->window()->isWindow());
    EXPECT_FALSE(shown->window()->geometry().intersects(login.frameGeometry()));
    GV_CSYSTEM.KM.INIFILE = QString();
}

// Beside a modal window low on the screen, the viewer still shows whole: its lower edge stays on
// the screen, however tall it would be.
TEST_F(HelpTopics, HelpBesideAWindowLowOnTheScreenStaysOnIt)
{
    const QString ini = dir.filePath(QStringLiteral("quelmo.ini"));
    GV_CSYSTEM.KM.INIFILE = ini;
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("Folder"), help).ok());
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("INSTANCE"), QStringLiteral("S")).ok());
    rt::ScriptedMessages messages;
    QDialog form;
    // The available geometry leaves out panels and docks, so the viewer has to stay clear of those
    // too.
    const QRect room = form.screen()->availableGeometry();
    // The form's top is set halfway down the screen. A tall viewer aligned with that top would run
    // past the lower edge.
    form.setGeometry(room.left() + 40, room.top() + room.height() / 2, 300, 200);
    QRect viewer;
    QTimer::singleShot(0, [&] {
        SHOWHTMLHELP(QString(), QStringLiteral("kestrova.chm::Getting_Started\\Databases.htm"));
        // The rectangle is copied while the form is still open, frame included, because the title
        // bar and borders must fit on the screen as well. It stays empty if no viewer appeared,
        // which the first check after exec() catches.
        if (QTextBrowser *shown = currentHelpBrowser())
            viewer = shown->window()->frameGeometry();
        form.reject();
    });
    form.exec();
    ASSERT_FALSE(viewer.isEmpty());
    EXPECT_TRUE(room.contains(viewer)) << viewer.x() << "," << viewer.y() << " " << viewer.width() << "x"
                                       << viewer.height() << " on " << room.width() << "x" << room.height();
    GV_CSYSTEM.KM.INIFILE = QString();
}

// Every topic a window opens with F1 or its Help button must have its page in the shipped help.
TEST(HelpPages, EveryTopicNamedInTheProgramHasItsPage)
{
    const QString folder = QStringLiteral(KM_SOURCE_HELP_DIR);
    // The program's source folders are looked for beside the help folder, under its parent.
    const QDir source(folder + QStringLiteral("/.."));
    // The pattern itself contains a closing parenthesis followed by a quote, which would end a
    // plain raw string, hence the re delimiter. The group captures the topic without its quotes.
    // Only literals with :: after kestrova.chm are found, so the bare name is not checked here.
    static const QRegularExpression topicLiteral(QStringLiteral(R"re("(kestrova\.chm::[^"]*)")re"));
    int topics = 0;
    for (const char *area : { "crm", "mail", "desk", "trade", "sys", "shell", "reports", "tools", "platform", "data", "util" }) {
        // A folder that does not exist yields no files and no failure, so a renamed area would
        // drop out of the scan silently.
        QDirIterator it(source.filePath(QString::fromLatin1(area)), { QStringLiteral("*.cpp"), QStringLiteral("*.h") },
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &m : topicLiteral.globalMatch(text)) {
                // The literal as the program sees it: an escaped backslash is one backslash.
                const QString topic = m.captured(1).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
                const HelpPage page = resolveHelpTopic(folder, topic);
                EXPECT_TRUE(page.ok()) << topic.toStdString() << " in " << path.toStdString() << ": "
                                       << page.error.toStdString();
                ++topics;
            }
        }
    }
    // Guards against a scan that found little or nothing, for instance because the folder was
    // wrong, and so passed without checking.
    EXPECT_GT(topics, 50);
}

// F1 in a window whose page is missing names the window, not the topic's path.
TEST_F(HelpTopics, F1WithoutItsPageNamesTheWindowsTitle)
{
    const QString ini = dir.filePath(QStringLiteral("quelmo.ini"));
    GV_CSYSTEM.KM.INIFILE = ini;
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("Help"), QStringLiteral("Folder"), help).ok());
    rt::ScriptedMessages messages;
    // Routes window.help() to this viewer, which then reports the missing page.
    installHelpViewer();
    ui::WindowContext context;
    ui::WindowManager window(context, QStringLiteral("UpdateContacts"));
    ASSERT_TRUE(window.open());
    window.setTitle(QStringLiteral("Contact Profile"));
    // SetUp writes no such page, so the topic cannot resolve. The window's title is expected in
    // the message, where the file's name would otherwise give "Gone".
    window.setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/Gone.htm"));
    window.help();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("\"Contact Profile\""))) << messages.last().text.toStdString();
    EXPECT_FALSE(messages.last().text.contains(QStringLiteral("chm")));
    window.close();
    GV_CSYSTEM.KM.INIFILE = QString();
}

// Buttons and menus are named as the user reads them: "View", never "&View" with its access-key mark.
TEST(HelpPages, ShippedPagesShowNoAccessKeyMarks)
{
    // An ampersand directly before a letter, digit or underscore. One standing alone, as in "Save
    // & Close", is followed by a space and does not match.
    static const QRegularExpression mark(QStringLiteral(R"(&\w)"));
    QDirIterator it(QStringLiteral(KM_SOURCE_HELP_DIR), { QStringLiteral("*.htm"), QStringLiteral("*.html") }, QDir::Files,
        QDirIterator::Subdirectories);
    int pages = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QTextDocument page;
        // The page is searched as the reader sees it, not as HTML source. There an entity such as
        // &amp; would match on its own, while in the plain text it is a single ampersand.
        page.setHtml(QString::fromUtf8(file.readAll()));
        const QString text = page.toPlainText();
        const QRegularExpressionMatch m = mark.match(text);
        // The failure quotes 40 characters starting 20 before the mark: a mark at 100 starts the
        // excerpt at 80, and one at 5 starts it at 0.
        EXPECT_FALSE(m.hasMatch()) << path.toStdString() << ": \"" << text.mid(std::max<qsizetype>(0, m.capturedStart() - 20), 40).toStdString() << '"';
        ++pages;
    }
    // Makes the test fail if the help folder was not found or held hardly any pages, since the
    // loop would then have checked nothing.
    EXPECT_GT(pages, 50);
}

// A fixed sample that includes the bare kestrova.chm, which the scan of the sources does not pick
// up and which needs the shipped index page.
TEST(HelpPages, EveryTopicOfTheShippedHelpResolves)
{
    const QString folder = QStringLiteral(KM_SOURCE_HELP_DIR);
    for (const char *topic :
        { "kestrova.chm", "kestrova.chm::Tools\\System_Settings.htm", "kestrova.chm::Tools\\UserPreferences.htm",
            "kestrova.chm::Tools\\SalesSystemSetting.htm", "kestrova.chm::Getting_Started\\Databases.htm" })
        EXPECT_TRUE(resolveHelpTopic(folder, QString::fromUtf8(topic)).ok()) << topic;
}

} // namespace
