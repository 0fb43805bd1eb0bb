// The HTML editor and viewer: documents kept as given until edited, commands and their states,
// nothing fetched that a document names, links opened for web addresses only.

#include "platform/ui/htmleditor.h"
#include "platform/ui/htmlpages.h"

#include "platform/rt/messages.h"

#include <QBuffer>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

// Records the addresses the desktop would have opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Called by the desktop services through its name, so it must remain a slot called "open" that
    // takes one address.
    void open(const QUrl &url) { opened << url; }
};

// Makes a tiny picture that is carried whole inside its own address, so a document can show it
// without reading a file or the network.
QString pictureDataUrl()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The picture is written as PNG into memory; the buffer has to be open for writing before the
    // save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

TEST(HtmlEditor, ADocumentComesBackAsGivenUntilItIsEdited)
{
    ui::HtmlEditor editor;
    // Capital tags, doubled spaces, a line break and trailing blanks would not survive being
    // written out again by Qt, so an exact match proves that the original text was kept.
    const QString given = QStringLiteral("<HTML><BODY>  <P>one</P>\r\n</BODY></HTML>  ");
    editor.setDocumentHtml(given);
    EXPECT_FALSE(editor.edited());
    EXPECT_EQ(editor.documentHtml(), given);
    EXPECT_FALSE(editor.busy());

    QTextCursor cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::End);
    // textCursor() returns a copy, so a moved cursor has no effect until it is set back.
    editor.setTextCursor(cursor);
    editor.insertPlainText(QStringLiteral(" two"));
    EXPECT_TRUE(editor.edited());
    EXPECT_TRUE(editor.documentHtml().contains(QStringLiteral(" two")));
    EXPECT_NE(editor.documentHtml(), given);
}

TEST(HtmlEditor, CommandsChangeTheFormatAndTheirStatesFollowTheCursor)
{
    ui::HtmlEditor editor;
    editor.setDocumentHtml(QStringLiteral("<p>some text</p>"));
    QTextCursor cursor = editor.textCursor();
    // The format commands need something to act on; the word under the cursor serves for the
    // character formats, and its paragraph for the list and the alignment.
    cursor.select(QTextCursor::WordUnderCursor);
    editor.setTextCursor(cursor);
    int changes = 0;
    QObject::connect(&editor, &ui::HtmlEditor::formatChanged, [&] { ++changes; });
    const int toggles[] = { ui::HtmlCommand::Bold, ui::HtmlCommand::Italic, ui::HtmlCommand::Underline,
        ui::HtmlCommand::OrderedList, ui::HtmlCommand::JustifyRight };
    // Each command is asked for its state before and after, so one that is switched on by another
    // command would be noticed.
    for (int command : toggles) {
        EXPECT_EQ(editor.queryStatus(command), ui::kHtmlCommandOff) << command;
        editor.execCommand(command);
        EXPECT_EQ(editor.queryStatus(command), ui::kHtmlCommandOn) << command;
    }
    EXPECT_GT(changes, 0);
    editor.execCommand(ui::HtmlCommand::Bold);
    EXPECT_EQ(editor.queryStatus(ui::HtmlCommand::Bold), ui::kHtmlCommandOff);
    // A paragraph has one kind of list at a time: choosing bullets takes the place of the
    // numbering set above, and choosing them again removes the list.
    editor.execCommand(ui::HtmlCommand::UnorderedList);
    EXPECT_EQ(editor.queryStatus(ui::HtmlCommand::UnorderedList), ui::kHtmlCommandOn);
    EXPECT_EQ(editor.queryStatus(ui::HtmlCommand::OrderedList), ui::kHtmlCommandOff);
    editor.execCommand(ui::HtmlCommand::UnorderedList);
    EXPECT_EQ(editor.queryStatus(ui::HtmlCommand::UnorderedList), ui::kHtmlCommandOff);

    editor.setHtmlFontSize(6);
    // Called without a value, this command changes nothing and returns the size at the cursor, in
    // HTML sizes and not points. FontName is read the same way.
    EXPECT_EQ(editor.execCommand(ui::HtmlCommand::FontSize), QStringLiteral("6"));
    editor.execCommand(ui::HtmlCommand::SetFontName, 0, QStringLiteral("Courier"));
    EXPECT_EQ(editor.execCommand(ui::HtmlCommand::FontName), QStringLiteral("Courier"));
    EXPECT_TRUE(editor.edited());
}

// The keys of the format buttons act in the editor even where a menu holds the same keys.
TEST(HtmlEditor, ControlBIAndUSwitchTheFormatOfTheSelection)
{
    QMainWindow frame;
    auto *editor = new ui::HtmlEditor;
    frame.setCentralWidget(editor);
    QMenu *menu = frame.menuBar()->addMenu(QStringLiteral("&Edit"));
    int menuHits = 0;
    for (const QKeySequence key : { QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::CTRL | Qt::Key_U) })
        menu->addAction(QStringLiteral("Other"), key, [&] { ++menuHits; });
    frame.show();
    editor->setDocumentHtml(QStringLiteral("<p>word</p>"));
    editor->setFocus();
    editor->selectAll();
    // The fragments are written the way Qt puts these formats into HTML, including the blank after
    // "text-decoration:".
    const struct {
        Qt::Key key;
        int command;
        const char *html;
    } cases[] = {
        { Qt::Key_B, ui::HtmlCommand::Bold, "font-weight:700" },
        { Qt::Key_I, ui::HtmlCommand::Italic, "font-style:italic" },
        { Qt::Key_U, ui::HtmlCommand::Underline, "text-decoration: underline" },
    };
    for (const auto &c : cases) {
        QTest::keyClick(editor, c.key, Qt::ControlModifier);
        EXPECT_EQ(editor->queryStatus(c.command), ui::kHtmlCommandOn) << c.html;
        EXPECT_TRUE(editor->documentHtml().contains(QString::fromLatin1(c.html))) << c.html;
    }
    // A second press switches the format off again, still without reaching the menu.
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(editor->queryStatus(ui::HtmlCommand::Bold), ui::kHtmlCommandOff);
    EXPECT_EQ(menuHits, 0);
}

// What the size box shows is what the mail carries: its first 12 points, or the size chosen, even
// once the cursor is put back into the empty document.
TEST(HtmlEditor, TheTextGoesOutInTheSizeTheBoxShows)
{
    // Zero stands for leaving the box alone, which must give its first size of 12; 14 stands for a
    // choice made by the user.
    for (const int chosen : { 0, 14 }) {
        SCOPED_TRACE(chosen);
        ui::HtmlPages pages(QStringLiteral("Edit"), QStringLiteral("Source"), QStringLiteral("Preview"));
        pages.show();
        ui::HtmlEditor *editor = pages.editor();
        editor->setDocumentHtml(QString());
        auto *sizes = pages.findChild<QComboBox *>(QStringLiteral("FontSize"));
        ASSERT_NE(sizes, nullptr);
        EXPECT_EQ(sizes->currentText(), QStringLiteral("12"));
        if (chosen) {
            sizes->setCurrentIndex(sizes->findData(chosen));
            // Setting the index from code does not emit activated, which Qt sends only for a
            // user's choice, so the test sends it itself.
            Q_EMIT sizes->activated(sizes->currentIndex());
            // A fresh cursor carries no format of its own, so the chosen size must be kept by the
            // editor and not just by the old cursor.
            editor->setTextCursor(QTextCursor(editor->document()));
        }
        QTest::keyClicks(editor, QStringLiteral("Hello"));
        const QString html = pages.documentHtml();
        const QString size = QStringLiteral("font-size:%1pt").arg(chosen ? chosen : 12);
        EXPECT_TRUE(html.contains(size)) << html.toStdString();
        // The pattern matches a font size that is not followed by the expected number: with 14
        // chosen, a leftover "font-size:12pt" would be found and fail the test.
        EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("font-size:(?!%1pt)").arg(chosen ? chosen : 12))))
            << html.toStdString();
        EXPECT_EQ(sizes->currentText(), QString::number(chosen ? chosen : 12));
    }
}

TEST(HtmlEditor, AnImageIsEmbeddedAndALinkKeepsItsAddressAsData)
{
    // The directory and the files in it are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));
    const QString text = dir.filePath(QStringLiteral("t.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();

    ui::HtmlEditor editor;
    editor.setDocumentHtml(QStringLiteral("<p>x</p>"));
    // A file that is no picture is refused, and the result tells the caller so.
    EXPECT_FALSE(editor.insertImageFile(text));
    ASSERT_TRUE(editor.insertImageFile(picture));
    const QString html = editor.documentHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,"))) << html.toStdString();
    EXPECT_FALSE(html.contains(picture)) << "the file's path stays out of the document";

    // The angle brackets in the address must come out as character entities, so they stay part of
    // the address and do not become a bold tag.
    editor.insertLink(QStringLiteral("https://example.org/?a=<b>"));
    EXPECT_TRUE(editor.documentHtml().contains(QStringLiteral("https://example.org/?a=&lt;b&gt;")));
}

TEST(HtmlEditor, SizesMapBetweenPointsAndHtmlSizes)
{
    // HTML sizes run from 1 to 7 and index this list from its start: size 3 is 12 points, and 12
    // points is size 3 again.
    const int points[] = { 8, 10, 12, 14, 18, 24, 36 };
    for (int html = 1; html <= 7; ++html) {
        EXPECT_EQ(ui::pointSizeOfHtmlSize(html), points[html - 1]) << html;
        EXPECT_EQ(ui::htmlSizeOfPointSize(points[html - 1]), html) << html;
    }
    for (int other : { 0, 8 })
        EXPECT_EQ(ui::pointSizeOfHtmlSize(other), 0) << other;
    // A point size that is not in the list gives 3, the size for 12 points, while an unknown HTML
    // size gives 0.
    for (int other : { 0, 9, 11, 72 })
        EXPECT_EQ(ui::htmlSizeOfPointSize(other), 3) << other;
    const QStringList faces = ui::installedTypefaces();
    for (const QString &face : faces)
        EXPECT_GE(face.size(), 3) << face.toStdString();
    // A set drops repeated names, so equal sizes mean that no typeface is listed twice.
    EXPECT_EQ(faces.size(), QSet<QString>(faces.begin(), faces.end()).size());
}

TEST(HtmlEditor, OnlyWebAndMailAddressesAreLinkedAndOnlyPictureFilesInserted)
{
    for (const char *good : { "http://example.org/", "https://example.org/a?b=1", "mailto:a@example.org" })
        EXPECT_TRUE(ui::isLinkAddress(QUrl(QString::fromLatin1(good)))) << good;
    for (const char *bad : { "file:///etc/passwd", "javascript:alert(1)", "mailto:", "http:///x", "ftp://a.org/" })
        EXPECT_FALSE(ui::isLinkAddress(QUrl(QString::fromLatin1(bad)))) << bad;

    // Must exist before the refused link below, whose message is then counted here and needs no
    // user to close it.
    rt::ScriptedMessages messages;
    ui::HtmlEditor editor;
    editor.setDocumentHtml(QStringLiteral("<p>x</p>"));
    editor.execCommand(ui::HtmlCommand::Hyperlink, 0, QStringLiteral("javascript:alert(1)"));
    // A refused link leaves the document untouched, so it would still come back exactly as given.
    EXPECT_FALSE(editor.edited());
    EXPECT_EQ(messages.count(), 1);
    editor.execCommand(ui::HtmlCommand::Hyperlink, 0, QStringLiteral("mailto:a@example.org"));
    EXPECT_TRUE(editor.documentHtml().contains(QStringLiteral("href=\"mailto:a@example.org\"")));
    // Not a regular file: a device is never read.
    EXPECT_FALSE(editor.insertImageFile(QStringLiteral("/dev/zero")));
    // A directory can be opened by name as well, but it is no picture file.
    EXPECT_FALSE(editor.insertImageFile(QDir::tempPath()));
}

TEST(HtmlView, OnlyEmbeddedPicturesAreLoadedAndOnlyWebLinksOpen)
{
    ui::HtmlView view;
    QTextDocument *doc = view.document();
    const QString embedded = pictureDataUrl();
    // One embedded picture stands among a local file, a web address and a relative name; only the
    // first may yield a picture.
    view.setDocumentHtml(QStringLiteral("<img src=\"%1\"><img src=\"file:///etc/hostname\">"
                                        "<img src=\"http://example.org/p.png\"><img src=\"local.png\">")
                             .arg(embedded));
    EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl(embedded)).isNull());
    for (const char *name : { "file:///etc/hostname", "http://example.org/p.png", "local.png" })
        EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name))).isNull()) << name;

    // The handlers are set for refused schemes as well, so an address opened by mistake is
    // recorded here and not passed to the desktop.
    UrlCatcher catcher;
    for (const char *scheme : { "http", "https", "file", "mailto", "javascript" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    // Sending the signal has the effect of a click on the link, without having to find its place
    // on the screen.
    for (const char *link : { "http://example.org/", "https://example.org/a", "file:///etc/passwd",
             "mailto:a@example.org", "javascript:alert(1)" })
        Q_EMIT view.anchorClicked(QUrl(QString::fromLatin1(link)));
    // The handlers hold for the whole process, so they are removed before later tests run.
    for (const char *scheme : { "http", "https", "file", "mailto", "javascript" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // The mail address is missing here although the editor accepts it for a link: the view opens
    // web addresses only.
    EXPECT_EQ(catcher.opened,
        (QList<QUrl> { QUrl(QStringLiteral("http://example.org/")), QUrl(QStringLiteral("https://example.org/a")) }));
}

} // namespace

#include "htmleditor_test.moc"
