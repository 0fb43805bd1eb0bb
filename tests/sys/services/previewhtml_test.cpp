// The HTML preview shows untrusted pages without loading anything they name; the about box.

#include "sys/services/previewhtml.h"

#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/kmsys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// Keeps the event loop turning for the whole time, in slices of at most 10 ms. The test's server
// reports a connection only through the event loop, so a plain sleep would leave the request count
// at zero whatever the preview did.
void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The page is found by its control name, HTML. The cast gives null when that control is absent or
// is not a text browser.
QTextBrowser *browserOf(ui::WindowManager &w)
{
    return qobject_cast<QTextBrowser *>(w.control(QStringLiteral("HTML")));
}

class PreviewHtml : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The windows are made as locals of the tests and are given this context, so they are gone
    // before it is.
    ui::WindowContext context;
    rt::ScriptedMessages messages;
};

TEST_F(PreviewHtml, AMailBodyLoadsNothingFromTheNetworkNorFromLocalFiles)
{
    QTcpServer server;
    // No port is given, so the system picks a free one, and the base URL below is built from it
    // afterwards.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // Takes whatever is pending and closes it unanswered, since only the number of connections
        // matters.
        while (server.hasPendingConnections()) {
            ++requests;
            server.nextPendingConnection()->close();
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString local = dir.filePath(QStringLiteral("secret.png"));
    // The picture must really exist. Otherwise the checks on local images would pass merely
    // because there was nothing to find.
    ASSERT_TRUE(picture.save(local));
    // Names the server as stylesheet, background, image and link, and the local picture both by
    // full path and by bare name. In mode 1 the page lies in the same folder as the picture, so
    // the bare name would be found if it were looked up beside the page.
    const QString html = QStringLiteral(
        "<html><head><link rel=\"stylesheet\" href=\"%1style.css\"></head>"
        "<body background=\"%1back.png\"><p>Dear customer</p><img src=\"%1track.png\">"
        "<img src=\"file://%2\"><img src=\"secret.png\"><a href=\"%1click\">offer</a></body></html>   ")
                             .arg(base, local);

    // Mode 0 takes the HTML text itself, mode 1 the path of a file that holds it. Both must show
    // the same page.
    for (const short mode : { 0, 1 }) {
        QString argument = html;
        if (mode == 1) {
            argument = dir.filePath(QStringLiteral("mail.htm"));
            // The file goes out of scope at the end of this block, which flushes and closes it
            // before the preview reads it.
            QFile f(argument);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(html.toUtf8());
        }
        auto w = makePreViewHtml(context, mode, argument);
        ASSERT_TRUE(w->open());
        EXPECT_EQ(w->title(), QStringLiteral("Preview Html"));
        QTextBrowser *browser = browserOf(*w);
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->isReadOnly());
        EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Dear customer"))) << mode;
        QTextDocument *doc = browser->document();
        const QStringList names { base + QStringLiteral("track.png"), QStringLiteral("file://") + local,
            QStringLiteral("secret.png") };
        for (const QString &name : names) {
            // Asking the document for a resource it does not hold makes it try to load it through
            // the browser, so an invalid result means that the load was refused.
            EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl(name)).isValid()) << name.toStdString();
        }
        // A clicked link goes nowhere.
        Q_EMIT browser->anchorClicked(QUrl(base + QStringLiteral("click")));
        // Leaves time for a late request to arrive before counting. The count is not reset between
        // the modes, so a request in mode 0 fails mode 1 as well.
        spin(300);
        EXPECT_EQ(requests, 0) << mode;
        w->press(QStringLiteral("Close"));
        EXPECT_FALSE(w->isOpen());
    }
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(PreviewHtml, EmptyTextsOtherModesAndMissingFilesShowAPageAndNoMessage)
{
    // Blank text and an unknown mode both give an empty page. A missing file is reported in the
    // page itself, not in a message.
    const struct {
        short mode;
        QString html;
        const char *shown;
    } cases[] = {
        { 0, QStringLiteral("    "), "" },
        { 7, QStringLiteral("<p>ignored</p>"), "" },
        { 1, dir.filePath(QStringLiteral("missing.htm")), "The page cannot be displayed." },
    };
    for (const auto &c : cases) {
        auto w = makePreViewHtml(context, c.mode, c.html);
        ASSERT_TRUE(w->open());
        EXPECT_TRUE(browserOf(*w)->toPlainText().trimmed().startsWith(QString::fromUtf8(c.shown))) << c.mode;
        // Any text starts with an empty string, so the check above proves nothing for the empty
        // cases and they need this one.
        if (!*c.shown) {
            EXPECT_TRUE(browserOf(*w)->toPlainText().trimmed().isEmpty()) << c.mode;
        }
        w->press(QStringLiteral("Close"));
    }
    EXPECT_EQ(messages.count(), 0);
}

// The desktop's opener is a script that notes what it is given.
class AboutBox : public PreviewHtml
{
protected:
    void SetUp() override
    {
        const QString script = dir.filePath(QStringLiteral("opener"));
        m_log = dir.filePath(QStringLiteral("opened.log"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only %1 is replaced, by the path of the log, while %s is left for the shell's printf.
        // The script appends one line for each call, so several links can be read back from one
        // log.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_log).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), script);
    }
    void TearDown() override
    {
        // The program path and the registry key outlive the fixture, so both are put back for the
        // tests that follow.
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        rt::Registry(QStringLiteral("About")).removeKey();
    }

    // Polls the log, because the opener runs as a process of its own and may write after the press
    // has returned. It stops as soon as count lines are there; after ten seconds it returns what
    // there is, which may be fewer.
    QStringList opened(int count) const
    {
        QStringList lines;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QFile f(m_log);
            if (f.open(QIODevice::ReadOnly)) {
                lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
                if (lines.size() >= count)
                    break;
            }
            QThread::msleep(20);
        }
        return lines;
    }

    QString m_log;
};

TEST_F(AboutBox, ShowsTheVersionAndItsLinksOpenTheBrowserAndTheMailProgram)
{
    // Set before the box is made, since the support link's target is expected to come from this
    // value.
    rt::Registry(QStringLiteral("About")).setValue(QStringLiteral("SupportMail"), QStringLiteral("help@example.org"));
    auto w = makeKestrovaAboutBox(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("About Kestrova Solo"));
    EXPECT_EQ(w->fieldText(QStringLiteral("Version")), QStringLiteral("Version 5.10"));
    EXPECT_EQ(w->fieldText(QStringLiteral("SalesLink")), QStringLiteral("Sales"));
    EXPECT_EQ(w->fieldText(QStringLiteral("SupportLink")), QStringLiteral("Support and Feedback"));
    // Three line breaks make a notice of four lines.
    EXPECT_EQ(w->fieldText(QStringLiteral("LegalNotice")).count(u'\n'), 3);
    EXPECT_EQ(w->control(QStringLiteral("WebLink"))->cursor().shape(), Qt::PointingHandCursor);
    w->press(QStringLiteral("WebLink"));
    w->press(QStringLiteral("SalesLink"));
    w->press(QStringLiteral("SupportLink"));
    // The lists are compared in order, so the links must reach the opener in the order they were
    // pressed.
    EXPECT_EQ(opened(3),
        (QStringList { QStringLiteral("https://www.kestrova.example/"), QStringLiteral("mailto:sales@kestrova.example"),
            QStringLiteral("mailto:help@example.org") }));
    w->press(QStringLiteral("Close"));
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
}

TEST_F(AboutBox, KmsysCommand504ShowsIt)
{
    ui::ScriptedWindows windows;
    KMSYS(QString(), QString(), 504);
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("About Kestrova Solo") });
}

} // namespace
