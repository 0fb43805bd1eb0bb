// The cleaner of received HTML: what a mail needs to look right stays, and nothing that a browser
// would load by itself survives. The last test lets the real browser judge, with a watcher on
// loopback standing in for the tracker.
#include "platform/net/htmlclean.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using net::HtmlCleaner;

namespace
{

// Tracking tricks. "@W@" is the watcher's address; each case's paths carry its own token.
struct Trick {
    const char *name;
    // The address stays a placeholder because the watcher's port is known only at run time. The
    // path token must be "t" plus the entry's two-digit place in the table, since the browser test
    // computes it from the index.
    const char *html;
    bool loadsWhenUncleaned; // the browser does fetch the uncleaned copy
};

// Order matters here: entry 7 must carry "t07", and the browser test opens "cleaned-7.html" by
// number for the meta refresh. A new entry belongs at the end with the next token; one put in the
// middle shifts every later token and file number.
const Trick kTricks[] = {
    { "plain picture", "<img src=\"http://@W@/t01.png\">", true },
    { "entity-encoded scheme", "<img src=\"&#104;ttp://@W@/t02.png\">", true },
    { "scheme split by a tab", "<img src=\"ht&#x09;tp://@W@/t03.png\">", true },
    { "protocol-relative address", "<img src=\"//@W@/t04.png\">", false },
    { "srcset", "<img srcset=\"http://@W@/t05.png 1x\">", true },
    { "base", "<base href=\"http://@W@/t06/\"><img src=\"p.png\">", true },
    { "meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=http://@W@/t07\">", true },
    { "link stylesheet", "<link rel=\"stylesheet\" href=\"http://@W@/t08.css\">", true },
    { "style @import", "<style>@import url(http://@W@/t09.css);</style>", true },
    { "style url()", "<style>p{background:url(http://@W@/t10.png)}</style>", true },
    { "style rule with escapes", "<style>p{background:\\75rl(http://@W@/t11.png)}</style>", true },
    { "style @font-face", "<style>@font-face{font-family:t;src:url(http://@W@/t12.woff)} p{font-family:t}</style>",
        true },
    { "inline style with escapes", "<p style=\"background:u\\72l(http://@W@/t13.png)\">x</p>", true },
    { "inline style with an entity", "<p style=\"background:url&#40;http://@W@/t14.png)\">x</p>", true },
    { "inline image-set()", "<p style=\"background-image:image-set('http://@W@/t15.png' 1x)\">x</p>", true },
    { "background attribute", "<table background=\"http://@W@/t16.png\"><tr><td>x</td></tr></table>", true },
    { "svg image href", "<svg width=9 height=9><image href=\"http://@W@/t17.png\" width=9 height=9/></svg>", true },
    { "svg image xlink:href", "<svg width=9 height=9><image xlink:href=\"http://@W@/t18.png\" width=9 height=9/></svg>",
        true },
    { "mathml href", "<math><mi href=\"http://@W@/t19\">m</mi></math>", false },
    { "object", "<object data=\"http://@W@/t20.png\" type=\"image/png\"></object>", true },
    { "iframe", "<iframe src=\"http://@W@/t21.html\"></iframe>", true },
    { "video poster", "<video poster=\"http://@W@/t22.png\"></video>", true },
    { "image button", "<form><input type=image src=\"http://@W@/t23.png\"></form>", true },
    { "script", "<script>new Image().src = 'http://@W@/t24.png';</script>", true },
    { "svg inline picture",
        "<img src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><image href='http://@W@/t25.png'/>"
        "</svg>\">",
        false },
    { "javascript link", "<a href=\"jav&#x09;ascript:fetch('http://@W@/t26')\">x</a>", false },
};

QString withWatcher(const char *html, const QString &watcher)
{
    return QString::fromUtf8(html).replace(QStringLiteral("@W@"), watcher);
}

// A page of one case: the trick and a paragraph that styles can reach.
QString casePage(const Trick &trick, const QString &watcher)
{
    // The style tricks select "p", and a background or font is fetched only once an element uses
    // it, so without this paragraph they would load nothing even uncleaned. Its text also serves
    // as a marker that the tests look for afterwards.
    return withWatcher(trick.html, watcher) + QStringLiteral("<p>case text</p>");
}

} // namespace

// Runs each trick through a default cleaner and searches the whole output for the watcher's host.
// The link check at the end compares exact text: the space before the address, "ping" and "target"
// go, while the scheme keeps its capitals. A link with a refused address (file, data, or a
// relative page) stays as a bare <a> around its text.
TEST(HtmlCleaner, LeavesNoAddressOfATrackingTrick)
{
    // Nothing is contacted in this test; the address is only a text to search for, so the port has
    // no meaning.
    const QString watcher = QStringLiteral("127.0.0.1:8");
    for (const Trick &trick : kTricks) {
        const QString cleaned = HtmlCleaner().clean(casePage(trick, watcher));
        // The tricks disguise the scheme, the function name or the attribute but spell the host
        // plainly, so a plain search finds an address left in markup, style or script alike.
        EXPECT_FALSE(cleaned.contains(QStringLiteral("127.0.0.1"))) << trick.name << "\n" << cleaned.toStdString();
        // Guards against passing by deleting too much: the harmless paragraph after the trick has
        // to come through unchanged.
        EXPECT_TRUE(cleaned.contains(QStringLiteral("<p>case text</p>"))) << trick.name;
    }
    // A link is kept to be clicked (http, https, mailto, within the page) and never loads by itself.
    EXPECT_EQ(HtmlCleaner().clean(QStringLiteral("<a href=\" HTTPS://shop.test/?a=1&amp;b=2\" ping=\"http://x/\" "
                                                 "target=_blank>shop</a><a href=\"mailto:a@b.test\">m</a>"
                                                 "<a href=\"#top\">t</a><a href=\"file:///etc/passwd\">f</a>"
                                                 "<a href=\"data:text/html,x\">d</a><a href=\"page.html\">r</a>")),
        QStringLiteral(
            "<html><head></head><body><a href=\"HTTPS://shop.test/?a=1&amp;b=2\">shop</a>"
            "<a href=\"mailto:a@b.test\">m</a><a href=\"#top\">t</a><a>f</a><a>d</a><a>r</a></body></html>"));
}

// Compares one whole mail as exact text, so any change in the writer's spacing, quoting or
// attribute order shows here. The charset meta, "onload" and "position:fixed" are dropped, bare
// attribute values gain quotes, and the parser's implied <tbody> appears. Cleaning twice must
// equal cleaning once.
TEST(HtmlCleaner, KeepsWhatAMailNeedsToLookRight)
{
    // The blank line in <pre> is deliberate: an HTML parser drops the first newline after that
    // tag, so one of the two is lost on reading and the writer has to put it back, or each
    // cleaning would eat a line.
    const QString mail = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
        "<html><head><meta charset=utf-8><title>News &amp; offers</title>"
        "<style>@media screen and (max-width: 600px) { .wide > td { width: 100% !important } }"
        " p { color: #333; margin: 0 }</style></head>"
        "<body bgcolor=\"#ffffff\" text=black onload=\"go()\">"
        "<table width=\"600\" cellpadding=\"4\" border=0 align=center style=\"border-collapse:collapse; "
        "font-family:'Segoe UI', Arial; position:fixed\"><tr class=wide><td valign=top bgcolor=#eee>"
        "<font face=Verdana size=2 color=\"red\">Dear <b>Ann</b> &lt;3</font></td>"
        "<td><img src=\"cid:logo@mail.test\" width=80 alt=\"Logo\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">"
        "<img src=\"cid:missing\" alt=\"Chart <1>\"></td></tr></table>"
        "<p style=\"color: rgb(10, 20, 30); font-size: 12px\">Kind regards</p><pre>\n\ncode</pre></body></html>");
    // Only the two "cid:" pictures differ between the runs below, so they are %1 and %2. The "100%
    // !important" is no placeholder, because no digit follows its percent sign.
    const QString expected = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html><head><title>News &amp; offers</title>"
        "<style>\n@media screen and (max-width: 600px) {\n.wide > td { width: 100% !important }\n}\n"
        "p { color: #333; margin: 0 }\n</style></head>"
        "<body bgcolor=\"#ffffff\" text=\"black\">"
        "<table width=\"600\" cellpadding=\"4\" border=\"0\" align=\"center\" style=\"border-collapse: collapse; "
        "font-family: 'Segoe UI', Arial\"><tbody><tr class=\"wide\"><td valign=\"top\" bgcolor=\"#eee\">"
        "<font face=\"Verdana\" size=\"2\" color=\"red\">Dear <b>Ann</b> &lt;3</font></td>"
        "<td>%1<img src=\"data:image/png;base64,iVBORw0KGgo=\">%2</td></tr></tbody></table>"
        "<p style=\"color: rgb(10, 20, 30); font-size: 12px\">Kind regards</p><pre>\n\ncode</pre></body></html>");
    // The mail view serves "cid:" itself; a copy for the browser points at the files written for it.
    EXPECT_EQ(HtmlCleaner().clean(mail),
        expected.arg(QStringLiteral("<img src=\"cid:logo@mail.test\" width=\"80\" alt=\"Logo\">"),
            QStringLiteral("<img src=\"cid:missing\" alt=\"Chart &lt;1&gt;\">")));
    // The function gets the address with its "cid:" prefix and returns what to write instead. An
    // empty answer means there is no such file: the picture is then replaced by its alt text,
    // escaped, so "Chart <1>" becomes "Chart &lt;1&gt;". Without a function, as in the run above,
    // "cid:" addresses stay as they are.
    const HtmlCleaner toFiles([](const QString &cid) {
        return cid == QLatin1String("cid:logo@mail.test") ? QStringLiteral("pictures/Img1.png") : QString();
    });
    EXPECT_EQ(toFiles.clean(mail),
        expected.arg(QStringLiteral("<img src=\"pictures/Img1.png\" width=\"80\" alt=\"Logo\">"),
            QStringLiteral("Chart &lt;1&gt;")));
    // What is clean stays as it is when cleaned again.
    EXPECT_EQ(HtmlCleaner().clean(HtmlCleaner().clean(mail)), HtmlCleaner().clean(mail));
}

// Checks the two static entry points directly, without a page around them: first a bare list of
// declarations, then a whole style sheet. Both are compared as exact text.
TEST(HtmlCleaner, StyleKeepsAllowedPropertiesWithPlainValuesOnly)
{
    const struct {
        const char *css;
        // Survivors are written as "name: value" joined by "; " with none at the end. Names become
        // lower case and values keep theirs, so "COLOR: Red" gives "color: Red". A refused
        // declaration vanishes alone, but an unclosed quote or bracket swallows the semicolons
        // after it: "width: (1px; color: red" is a single bad declaration and leaves nothing. A
        // backslash costs even a harmless value such as "\72 ed".
        const char *kept;
    } cases[] = {
        { "color:red; background-color : #fff ;font:bold 12px/1.5 Arial",
            "color: red; background-color: #fff; "
            "font: bold 12px/1.5 Arial" },
        { "COLOR: Red !important; width: calc(100% - (2 * 4px))",
            "color: Red !important; width: calc(100% - (2 * "
            "4px))" },
        { "font-family: \"a;b\", serif; color: blue", "font-family: \"a;b\", serif; color: blue" },
        { "color:red; position:fixed; behavior:url(x.htc); -moz-binding:url(x)", "color: red" },
        { "background:url(http://t.test/x.png) red; color:red", "color: red" },
        { "background: URL( 'x' ); list-style: url(x)", "" },
        { "background:u\\72l(x); color:\\72 ed", "" },
        { "background-image:image-set('x' 1x); background:-webkit-image-set(url(x) 1x)", "" },
        { "width:expression(alert(1)); background: image(x); background: cross-fade(x)", "" },
        { "color:/* hidden */green; margin:0/* open comment", "color: green; margin: 0" },
        { "color: red\"; background: x", "" },
        { "width: (1px; color: red", "" },
        { "font-family: x</style><script>", "" },
        { "@import url(x); color: red", "color: red" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlCleaner::cleanDeclarations(QString::fromLatin1(c.css)), QString::fromLatin1(c.kept)) << c.css;

    // Of the at-rules given here only the outer @media survives; "@mediax" must not pass by its
    // prefix, and a second @media inside the first is dropped. Rules left without declarations
    // disappear, as ".b" does, and so does a selector with an escape. The last rule is never
    // closed in the input, yet it is kept and closed.
    EXPECT_EQ(
        HtmlCleaner::cleanStyleSheet(QStringLiteral(
            "@charset \"utf-8\"; @import 'x.css'; @namespace svg url(x);"
            "@font-face { font-family: a; src: url(x.woff) } @keyframes k { from { color: red } }"
            "@supports (display:grid) { p { color: red } } @mediax { p { color: red } }"
            "td.a, p > b { color: red; background: url(x) } .b { background: url(x) }"
            "a\\3a b { color: red } @media print { p { color: blue } .c { src: url(x) } @media x { b { color: red } } }"
            "p { color: green")),
        QStringLiteral("td.a, p > b { color: red }\n@media print {\np { color: blue }\n}\np { color: green }\n"));
}

TEST(HtmlCleaner, DeeplyNestedElementsAreFlattenedBeyondAMailsDepth)
{
    // The parser would look down a stack this deep for every tag, for minutes.
    const int depth = 200000;
    const QString page = QStringLiteral("<div>").repeated(depth) + QStringLiteral("deep text")
        + QStringLiteral("</div>").repeated(depth) + QStringLiteral("<p>after</p>");
    const QString cleaned = HtmlCleaner().clean(page);
    // This text sits inside the innermost <div>, far beyond the depth that is kept, so finding it
    // shows that only the surplus tags go and not their content.
    EXPECT_TRUE(cleaned.contains(QStringLiteral("deep text")));
    EXPECT_TRUE(cleaned.contains(QStringLiteral("<p>after</p>")));
    // Of 200000 nested elements the outer 2000 remain. The equal count of end tags below shows
    // that those of the dropped elements are dropped too and do not close a kept one early.
    EXPECT_EQ(cleaned.count(QStringLiteral("<div>")), 2000);
    EXPECT_EQ(cleaned.count(QStringLiteral("</div>")), 2000);
}

namespace
{

// Counts every connection and request line that reaches it, answering each with 404.
class Watcher
{
public:
    Watcher()
    {
        // Port 0 lets the system choose a free one, so two watchers can run side by side. If
        // listening fails, the port stays 0, which the test asserts against before it starts the
        // browser.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so take them until none is
            // left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Counted before any byte is read, so a connection opened without a request is
                // noticed too.
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request line may arrive in pieces. Until its newline is there the bytes
                    // stay in the socket's buffer, and the next readyRead tries again.
                    if (!socket->canReadLine())
                        return;
                    // Stores a line such as "GET /t01.png HTTP/1.1", whose path tells which trick
                    // was loaded.
                    m_requests.append(QString::fromLatin1(socket->readLine()).trimmed());
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the answer just written has been sent.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    const QStringList &requests() const { return m_requests; }
    void clear()
    {
        m_connections = 0;
        m_requests.clear();
    }

private:
    QTcpServer m_server;
    int m_connections = 0;
    QStringList m_requests;
};

// Runs an event loop instead of sleeping, because the watchers live in this thread and can accept
// and read only while events are processed.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Opens one page in headless Chromium as a user's browser would (file://), and returns the page
// it built. Anything not for loopback goes to `proxyPort`, a dead end on loopback, and no host
// name resolves, so the browser sends nothing off this machine.
QString openInChromium(const QString &chromium, const QString &page, const QString &profile, quint16 proxyPort)
{
    QProcess browser;
    browser.setProgram(chromium);
    // The caller gives each run its own profile directory, so nothing cached in one run can hide a
    // load in the next. "--dump-dom" prints the page as built, which is the text returned below,
    // and the virtual time budget lets timers in the page run ahead before that.
    browser.setArguments({ QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
        QStringLiteral("--disable-gpu"), QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-extensions"), QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-breakpad"), QStringLiteral("--mute-audio"), QStringLiteral("--no-pings"),
        QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(proxyPort),
        QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
        QStringLiteral("--window-size=1600,1200"), QStringLiteral("--virtual-time-budget=2000"),
        QStringLiteral("--dump-dom"), QUrl::fromLocalFile(page).toString() });
    QEventLoop loop;
    QObject::connect(&browser, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(90000, &loop, &QEventLoop::quit);
    browser.start();
    // Waiting has to happen in an event loop: a blocking wait for the process would also stop the
    // watchers, and the browser's requests would stay unanswered. Either the browser's end or the
    // 90 s timer ends the loop.
    loop.exec();
    // Still running here means that the timer ended the loop. The failure is recorded without
    // leaving the function, so the caller still gets whatever was printed.
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        browser.waitForFinished(5000);
        ADD_FAILURE() << "Chromium did not finish within 90 s";
    }
    // Requests sent just before the end may still be on their way in.
    wait(500);
    return QString::fromUtf8(browser.readAllStandardOutput());
}

} // namespace

// Works as an experiment with a control: the uncleaned pages go first and must reach the watcher,
// since silence from the cleaned ones proves something only if the setup can see a load. Both runs
// use the same tricks, the same frame layout and the same browser options.
TEST(HtmlCleaner, TheBrowserLoadsNothingFromACleanedCopy)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it): the browser check is skipped";
    Watcher watcher;
    Watcher deadEnd; // the proxy for everything not on loopback: the browser's own calls home end there
    ASSERT_NE(watcher.port(), 0);
    ASSERT_NE(deadEnd.port(), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Every case is a page of its own, and one page holds them all in frames: the browser opens
    // each copy as a document, and the same frame page with the uncleaned copies shows that the
    // watcher sees what the tricks load.
    auto writePages = [&](const QString &kind, bool clean) {
        QString frames;
        for (std::size_t i = 0; i < std::size(kTricks); ++i) {
            const QString name = QStringLiteral("%1-%2.html").arg(kind).arg(i + 1);
            const QString page = casePage(kTricks[i], watcher.address());
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // Cleaning is the only difference between the two sets of case pages. Each file closes
            // at the end of its turn, so it is fully written before the browser starts.
            file.write((clean ? HtmlCleaner().clean(page) : page).toUtf8());
            // The relative name works because the frame page is written to the same directory.
            frames += QStringLiteral("<iframe width=40 height=40 src=\"%1\"></iframe>").arg(name);
        }
        const QString all = dir.filePath(kind + QStringLiteral(".html"));
        QFile file(all);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The closing paragraph names the kind, and finding it in the dumped page shows that the
        // browser opened the right page and read it to its end.
        file.write((frames + QStringLiteral("<p>all %1 pages</p>").arg(kind)).toUtf8());
        return all;
    };

    const QString uncleaned
        = openInChromium(chromium, writePages(QStringLiteral("uncleaned"), false), dir.filePath("p1"), deadEnd.port());
    ASSERT_TRUE(uncleaned.contains(QStringLiteral("all uncleaned pages"))) << uncleaned.toStdString();
    const QString seen = watcher.requests().join(u'\n');
    for (std::size_t i = 0; i < std::size(kTricks); ++i) {
        if (kTricks[i].loadsWhenUncleaned) {
            // Builds the token from the index, padded to two digits: index 6 gives "/t07". The
            // base trick matches as well, since its picture resolves to "/t06/p.png".
            EXPECT_TRUE(seen.contains(QStringLiteral("/t%1").arg(i + 1, 2, 10, QLatin1Char('0'))))
                << "the uncleaned " << kTricks[i].name << " was not seen loading:\n"
                << seen.toStdString();
        }
    }

    // Without this the connections of the uncleaned run would count against the cleaned one.
    watcher.clear();
    deadEnd.clear();
    const QString cleaned
        = openInChromium(chromium, writePages(QStringLiteral("cleaned"), true), dir.filePath("p2"), deadEnd.port());
    ASSERT_TRUE(cleaned.contains(QStringLiteral("all cleaned pages"))) << cleaned.toStdString();
    // Checks connections and not requests, so a connection that never sends a request line fails
    // the test as well. The requests are printed only to show which trick got through.
    EXPECT_EQ(watcher.connections(), 0) << watcher.requests().join(u'\n').toStdString();

    // A cleaned copy opened on its own (not in a frame) loads nothing either.
    watcher.clear();
    // Number 7 is the meta refresh, which would take the whole window elsewhere. The file comes
    // from the second writePages call, so this has to follow it, and the case text below shows
    // that the browser stayed on the page.
    const QString single = openInChromium(chromium, dir.filePath("cleaned-7.html"), dir.filePath("p3"), deadEnd.port());
    EXPECT_TRUE(single.contains(QStringLiteral("case text")));
    EXPECT_EQ(watcher.connections(), 0);
}
