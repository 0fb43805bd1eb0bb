#pragma once

#include <QTextBrowser>
#include <QTextEdit>

class QUrl;

namespace ui
{

// The editing commands of the HTML editor by the numbers the windows send them with.
namespace HtmlCommand
{
enum : int {
    Bold = 5000,
    Copy = 5002,
    Cut = 5003,
    Delete = 5004,
    Find = 5008,
    FontDialog = 5009,
    FontName = 5013, // the current typeface
    FontSize = 5014, // the current HTML size "1" to "7"
    Hyperlink = 5016,
    Image = 5017,
    Indent = 5018,
    Italic = 5023,
    JustifyCenter = 5024,
    JustifyLeft = 5025,
    JustifyRight = 5026,
    OrderedList = 5030,
    Outdent = 5031,
    Paste = 5032,
    Redo = 5033,
    SetFontName = 5044,
    Underline = 5048,
    Undo = 5049,
    UnorderedList = 5051,
};
} // namespace HtmlCommand

// A command's state as queryStatus answers it: supported and enabled, and also latched (on).
constexpr int kHtmlCommandOff = 3;
constexpr int kHtmlCommandOn = 7;

// The point size of an HTML font size 1 to 7 (8, 10, 12, 14, 18, 24, 36); 0 for any other.
int pointSizeOfHtmlSize(int htmlSize);
// The HTML size of a point size: 1 for 8 ... 7 for 36, 3 for any size the scale does not hold.
int htmlSizeOfPointSize(int pointSize);
// Whether a link may go into a document: http and https with a host, or mailto with an address.
bool isLinkAddress(const QUrl &url);
// The typefaces of the installed font families: names of three characters or more, each once,
// sorted.
QStringList installedTypefaces();

// A read-only HTML view. It fetches nothing a document names: only pictures embedded in the
// document itself (data: URLs) are shown. A clicked link opens the desktop's browser, for http
// and https only.
class HtmlView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit HtmlView(QWidget *parent = nullptr);
    void setDocumentHtml(const QString &html);
};

// The HTML editor of the composing windows. A document put in comes back as it was, character
// for character, until the user edits it; after an edit it is the editor's own HTML. The editor
// is never busy: busy() stays for callers written against editors that load in the background.
// Ctrl+B, Ctrl+I and Ctrl+U switch bold, italic and underline, before any menu's keys. Text of no
// size of its own is of HTML size 3 (12 points), as the size boxes show, and is written so.
class HtmlEditor : public QTextEdit
{
    Q_OBJECT
public:
    explicit HtmlEditor(QWidget *parent = nullptr);

    void setDocumentHtml(const QString &html);
    QString documentHtml() const;
    bool edited() const;
    bool busy() const { return false; }

    // kHtmlCommandOn when the command's state is on at the cursor, else kHtmlCommandOff.
    int queryStatus(int command) const;
    // Runs a command; FontName and FontSize answer with a text, the others with an empty one.
    // Option 1 lets find, hyperlink and image ask the user first.
    QString execCommand(int command, int option = 0, const QString &argument = QString());
    void setHtmlFontSize(int htmlSize);
    void focusDocument();
    void printDocument();

    // Embeds a picture file at the cursor; false when the file is not a picture.
    bool insertImageFile(const QString &path);
    // Makes the selection (or the inserted address) a link.
    void insertLink(const QString &address);

Q_SIGNALS:
    // The format at the cursor may have changed: the toolbar reads the states again.
    void formatChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggleList(bool ordered);
    QString m_original;
};

} // namespace ui
