/*
 * Shows and edits rich text held as HTML, with a read-only view and an editor that share one
 * document class, so both draw pictures only from data the HTML itself carries. The editor is
 * driven by command numbers: queryStatus answers whether a command is on at the cursor, and
 * execCommand runs it, using that answer to toggle. Text is loaded through setDocumentHtml and
 * read back through documentHtml, with the document's modified flag deciding whether the loaded
 * text or newly generated HTML is returned. Changes and cursor moves end in formatChanged, from
 * which a toolbar can refresh its state.
 */
#include "platform/ui/htmleditor.h"

#include "platform/rt/messages.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <optional>

namespace ui
{

namespace
{

// Index i holds the points of HTML size i + 1, so size 1 is 8 points and size 7 is 36.
constexpr int kPointSizes[] = { 8, 10, 12, 14, 18, 24, 36 };

// A picture the document carries itself ("data:image/png;base64,..."); anything else is not
// fetched.
QVariant embeddedImage(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource || name.scheme() != u"data")
        return {};
    // The path is all that follows "data:", such as "image/png;base64,iVBO"; the first comma parts
    // the header from the payload, and without one there is no picture.
    const QString path = name.path();
    const qsizetype comma = path.indexOf(u',');
    if (comma < 0)
        return {};
    const QString header = path.left(comma);
    if (!header.startsWith(QStringLiteral("image/"), Qt::CaseInsensitive))
        return {};
    const QByteArray payload = path.mid(comma + 1).toLatin1();
    const QByteArray bytes = header.endsWith(QStringLiteral(";base64"), Qt::CaseInsensitive)
        ? QByteArray::fromBase64(payload)
        : QByteArray::fromPercentEncoding(payload);
    // The bytes must decode as an image whatever type the header claims; otherwise the result is
    // an empty QVariant, as for a refused address.
    QImage image;
    if (!image.loadFromData(bytes))
        return {};
    return image;
}

// A document that loads only what embeddedImage allows: QTextDocument's own loader would go on
// to read a file the document names when its view found nothing.
class SafeDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    // Never calls the base class, which would pass the request on to the owning widget and then
    // try the name as a file.
    QVariant loadResource(int type, const QUrl &name) override { return embeddedImage(type, name); }
};

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

} // namespace

// Wider than isWebAddress: mailto is accepted too, provided something other than blanks follows
// the colon.
bool isLinkAddress(const QUrl &url)
{
    if (isWebAddress(url))
        return true;
    return url.isValid() && url.scheme() == u"mailto" && !url.path().trimmed().isEmpty();
}

// Maps 3 to 12 and 5 to 18; a size outside 1 to 7 gives 0, which callers take as no size.
int pointSizeOfHtmlSize(int htmlSize)
{
    return htmlSize >= 1 && htmlSize <= 7 ? kPointSizes[htmlSize - 1] : 0;
}

// Matches exact sizes only, and everything else falls back to 3: both 12 and 13 points give 3. A
// caller that must tell them apart converts the answer back and compares, as the FontSize command
// does.
int htmlSizeOfPointSize(int pointSize)
{
    for (int i = 0; i < 7; ++i)
        if (kPointSizes[i] == pointSize)
            return i + 1;
    return 3;
}

QStringList installedTypefaces()
{
    QStringList names;
    // Family names shorter than three characters are left out of the list.
    for (const QString &family : QFontDatabase::families())
        if (family.size() >= 3)
            names << family;
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

HtmlView::HtmlView(QWidget *parent)
    : QTextBrowser(parent)
{
    setDocument(new SafeDocument(this));
    // With the browser's own navigation off, a click only emits anchorClicked, and the handler
    // below decides. It hands http and https addresses to the desktop; clicks on other links,
    // mailto included, do nothing here.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (isWebAddress(url))
            QDesktopServices::openUrl(url);
    });
}

void HtmlView::setDocumentHtml(const QString &html)
{
    setHtml(html);
}

HtmlEditor::HtmlEditor(QWidget *parent)
    : QTextEdit(parent)
{
    setDocument(new SafeDocument(this));
    // Without a size of its own the text went out in the desktop's font size, whatever the box showed.
    QFont normal = document()->defaultFont();
    // Size 3 (12 points) is also the fallback of htmlSizeOfPointSize, so text without a size of
    // its own reports HTML size 3. The font must be set after setDocument, since it belongs to the
    // new document.
    normal.setPointSize(pointSizeOfHtmlSize(3));
    document()->setDefaultFont(normal);
    setAcceptRichText(true);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &HtmlEditor::formatChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &HtmlEditor::formatChanged);
}

void HtmlEditor::setDocumentHtml(const QString &html)
{
    // Kept so that text nobody edits goes back exactly as it came, not as Qt would rewrite it. The
    // modified flag is cleared after setHtml, because from then on it marks the user's changes and
    // makes documentHtml switch to toHtml.
    m_original = html;
    setHtml(html);
    document()->setModified(false);
    Q_EMIT formatChanged();
}

QString HtmlEditor::documentHtml() const
{
    return edited() ? toHtml() : m_original;
}

bool HtmlEditor::edited() const
{
    return document()->isModified();
}

// Commands that have no on state, such as Copy or Undo, answer kHtmlCommandOff.
int HtmlEditor::queryStatus(int command) const
{
    const QTextCharFormat format = currentCharFormat();
    const QTextCursor cursor = textCursor();
    const QTextList *list = cursor.currentList();
    // The mask drops AlignAbsolute, which execCommand sets along with left and right; with it
    // still present the comparisons below would not match.
    const Qt::Alignment align = alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    bool on = false;
    switch (command) {
    case HtmlCommand::Bold:
        // Weights heavier than Bold count as bold too, so toggling them goes to Normal.
        on = format.fontWeight() >= QFont::Bold;
        break;
    case HtmlCommand::Italic:
        on = format.fontItalic();
        break;
    case HtmlCommand::Underline:
        on = format.fontUnderline();
        break;
    case HtmlCommand::JustifyLeft:
        on = align == Qt::AlignLeft;
        break;
    case HtmlCommand::JustifyCenter:
        on = align == Qt::AlignHCenter;
        break;
    case HtmlCommand::JustifyRight:
        on = align == Qt::AlignRight;
        break;
    case HtmlCommand::OrderedList:
        on = list && list->format().style() == QTextListFormat::ListDecimal;
        break;
    case HtmlCommand::UnorderedList:
        // Any style but decimal counts as unordered, so a list of circles or squares from loaded
        // HTML also shows as on. toggleList uses the same division.
        on = list && list->format().style() != QTextListFormat::ListDecimal;
        break;
    default:
        break;
    }
    return on ? kHtmlCommandOn : kHtmlCommandOff;
}

// Only FontName and FontSize return text, and they leave early without emitting formatChanged, as
// they change nothing. The other commands, unknown ones included, reach the end, emit it and
// return an empty string. For Find, Hyperlink and Image, an option of 1 asks the user; any other
// value uses the argument.
QString HtmlEditor::execCommand(int command, int option, const QString &argument)
{
    QTextCharFormat change;
    switch (command) {
    case HtmlCommand::Bold:
        change.setFontWeight(queryStatus(command) == kHtmlCommandOn ? QFont::Normal : QFont::Bold);
        mergeCurrentCharFormat(change);
        break;
    case HtmlCommand::Italic:
        change.setFontItalic(queryStatus(command) != kHtmlCommandOn);
        mergeCurrentCharFormat(change);
        break;
    case HtmlCommand::Underline:
        change.setFontUnderline(queryStatus(command) != kHtmlCommandOn);
        mergeCurrentCharFormat(change);
        break;
    case HtmlCommand::Copy:
        copy();
        break;
    case HtmlCommand::Cut:
        cut();
        break;
    case HtmlCommand::Paste:
        paste();
        break;
    case HtmlCommand::Delete: {
        QTextCursor cursor = textCursor();
        // Without a selection this removes the character after the cursor, like the Delete key.
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        else
            cursor.deleteChar();
        setTextCursor(cursor);
        break;
    }
    case HtmlCommand::JustifyLeft:
        // AlignAbsolute keeps left as left in right-to-left paragraphs, where Qt would otherwise
        // mirror it; the same holds for right below.
        setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    case HtmlCommand::JustifyCenter:
        setAlignment(Qt::AlignHCenter);
        break;
    case HtmlCommand::JustifyRight:
        setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case HtmlCommand::Indent:
    case HtmlCommand::Outdent: {
        QTextCursor cursor = textCursor();
        QTextBlockFormat block = cursor.blockFormat();
        // The indent stops at 0, so Outdent on an unindented paragraph leaves it as it is.
        block.setIndent(qMax(0, block.indent() + (command == HtmlCommand::Indent ? 1 : -1)));
        cursor.setBlockFormat(block);
        break;
    }
    case HtmlCommand::OrderedList:
    case HtmlCommand::UnorderedList:
        toggleList(command == HtmlCommand::OrderedList);
        break;
    case HtmlCommand::Undo:
        undo();
        break;
    case HtmlCommand::Redo:
        redo();
        break;
    case HtmlCommand::FontName: {
        const QStringList families = currentCharFormat().fontFamilies().toStringList();
        // The format names families only where the text sets one; elsewhere the widget's current
        // font answers.
        return families.isEmpty() ? currentFont().family() : families.first();
    }
    case HtmlCommand::FontSize: {
        const double points = currentCharFormat().fontPointSize();
        // A format without a size reports 0 points, and the document's default font then supplies
        // it.
        const int size = points > 0 ? qRound(points) : document()->defaultFont().pointSize();
        const int html = htmlSizeOfPointSize(size);
        // Empty when the text's size is not one of the seven: 18 points gives "5", while 13 maps
        // to 3, which is 12 points, so the answer is empty.
        return pointSizeOfHtmlSize(html) == size ? QString::number(html) : QString();
    }
    case HtmlCommand::SetFontName:
        if (!argument.isEmpty()) {
            change.setFontFamilies({ argument });
            mergeCurrentCharFormat(change);
        }
        break;
    case HtmlCommand::FontDialog: {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, currentFont(), this);
        if (ok)
            setCurrentFont(font);
        break;
    }
    case HtmlCommand::Find: {
        const QString text = option == 1
            ? QInputDialog::getText(this, QStringLiteral("Find"), QStringLiteral("Find what:"))
            : argument;
        if (!text.isEmpty() && !find(text)) {
            // Go on from the top once, as a find that wraps around.
            QTextCursor cursor = textCursor();
            cursor.movePosition(QTextCursor::Start);
            setTextCursor(cursor);
            find(text);
        }
        break;
    }
    case HtmlCommand::Hyperlink: {
        const QString address = option == 1 ? QInputDialog::getText(this, QStringLiteral("Hyperlink"),
                                    QStringLiteral("URL:"), QLineEdit::Normal, QStringLiteral("http://"))
                                            : argument;
        if (address.trimmed().isEmpty())
            break;
        if (!isLinkAddress(QUrl(address.trimmed())))
            rt::message(QStringLiteral("Only http, https and mailto addresses can be linked."), rt::kInformationWindow,
                rt::Icon::Exclamation);
        else
            insertLink(address.trimmed());
        break;
    }
    case HtmlCommand::Image: {
        const std::optional<QString> path = option == 1 ? rt::chooseOpenFile(QStringLiteral("Insert image"), QString(),
                                                QStringLiteral("Pictures|*.png;*.jpg;*.jpeg;*.gif;*.bmp|All files|*.*"))
                                                        : std::optional<QString>(argument);
        // No path or an empty one does nothing; the message is only for a chosen file that
        // insertImageFile refuses.
        if (path && !path->isEmpty() && !insertImageFile(*path))
            rt::message(QStringLiteral("The file is not a picture."), rt::kInformationWindow, rt::Icon::Exclamation);
        break;
    }
    default:
        break;
    }
    Q_EMIT formatChanged();
    return {};
}

// Three cases: in a list of the wanted kind, the cursor's paragraph leaves it; in a list of the
// other kind, the whole list changes style; outside a list, a new one is created.
void HtmlEditor::toggleList(bool ordered)
{
    QTextCursor cursor = textCursor();
    const QTextListFormat::Style style = ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    if (QTextList *list = cursor.currentList()) {
        const bool same = (list->format().style() == QTextListFormat::ListDecimal) == ordered;
        if (same) {
            // Off: the paragraph leaves its list.
            list->remove(cursor.block());
            // Read again after the removal: a format fetched before it would still tie the
            // paragraph to the list. Removal also adds the list's indent to the paragraph, which
            // is why it is set back to 0.
            QTextBlockFormat block = cursor.blockFormat();
            block.setIndent(0);
            cursor.setBlockFormat(block);
            return;
        }
        QTextListFormat format = list->format();
        format.setStyle(style);
        list->setFormat(format);
        return;
    }
    cursor.createList(style);
}

// Takes an HTML size from 1 to 7 and ignores others. The size applies to the selection or to what
// is typed next; in an empty document it becomes the default font size as well.
void HtmlEditor::setHtmlFontSize(int htmlSize)
{
    const int points = pointSizeOfHtmlSize(htmlSize);
    if (points <= 0)
        return;
    // A size chosen before any text is the document's: the typing format alone is lost as soon as
    // a click puts the cursor back into the empty document.
    if (document()->isEmpty()) {
        QFont font = document()->defaultFont();
        font.setPointSize(points);
        document()->setDefaultFont(font);
    }
    setFontPointSize(points);
    Q_EMIT formatChanged();
}

namespace
{
// Returns 0 for any other key, so these commands need non-zero values. Ctrl must be the only one
// of the four modifiers held: Ctrl+Shift+B is not Bold.
int formatCommandOf(const QKeyEvent *key)
{
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))
        != Qt::ControlModifier)
        return 0;
    switch (key->key()) {
    case Qt::Key_B:
        return HtmlCommand::Bold;
    case Qt::Key_I:
        return HtmlCommand::Italic;
    case Qt::Key_U:
        return HtmlCommand::Underline;
    default:
        return 0;
    }
}
} // namespace

bool HtmlEditor::event(QEvent *event)
{
    // The keys are the editor's while it has the focus, not a menu's or a window's shortcut.
    if (event->type() == QEvent::ShortcutOverride && !isReadOnly()
        && formatCommandOf(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then turns into the command. A read-only editor leaves it to the window's
        // shortcuts.
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void HtmlEditor::keyPressEvent(QKeyEvent *event)
{
    if (const int command = formatCommandOf(event); command && !isReadOnly()) {
        execCommand(command);
        Q_EMIT formatChanged();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void HtmlEditor::focusDocument()
{
    setFocus();
}

void HtmlEditor::printDocument()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        document()->print(&printer);
}

bool HtmlEditor::insertImageFile(const QString &path)
{
    // A device or a pipe would block the read or never end it.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The format is detected from the content, not from the file's extension, and becomes the type
    // in the data address below.
    const QByteArray format = reader.format();
    QImage image;
    if (format.isEmpty() || !image.loadFromData(bytes))
        return false;
    // The file's own bytes are embedded without encoding them again, so the saved HTML carries the
    // picture in the form embeddedImage reads when it is loaded.
    const QString name = QStringLiteral("data:image/") + QString::fromLatin1(format) + QStringLiteral(";base64,")
        + QString::fromLatin1(bytes.toBase64());
    // Registered under the same name the image format uses, so the document finds the decoded
    // picture without loading it from the address.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat picture;
    picture.setName(name);
    textCursor().insertImage(picture);
    return true;
}

// Does not check the address; execCommand passes it through isLinkAddress first. Selected text
// becomes the link and keeps its other formatting, while without a selection the address itself is
// inserted as the link's text.
void HtmlEditor::insertLink(const QString &address)
{
    QTextCursor cursor = textCursor();
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(address);
    link.setFontUnderline(true);
    link.setForeground(palette().link());
    if (cursor.hasSelection())
        cursor.mergeCharFormat(link);
    else
        cursor.insertText(address, link);
    setTextCursor(cursor);
}

} // namespace ui
