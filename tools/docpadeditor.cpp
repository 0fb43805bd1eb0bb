/*
 * Implements the RTF editor: command line parsing, loading and saving, print preview, find and
 * replace, and the main window. The window parses nothing itself; it gets a CommandLine, loads the
 * file when that line allows it, and keeps the outcome in m_exitCode for the caller to read after
 * the event loop. Toolbar, menus and shortcuts share one set of actions looked up by name, so
 * these are built first. Edits go through the text cursor to the document, and showFormat() and
 * showStatus() carry the state back to the controls. A preview works on a temporary copy that is
 * deleted once it has been read.
 */
#include "tools/docpadeditor.h"

#include "platform/office/rtf.h"
#include "platform/report/richtext.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "reports/frame/previewer.h"
#include "util/rtffonts.h"
#include "util/tempnames.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace docpad
{

namespace
{

// Converts between the inches shown to the user and the document's positions: 1.5 inches is 144
// units, and 48 units show as 0.50.
constexpr int kPixelsPerInch = 96; // the document's layout unit
// A twip is 1/1440 inch, so 31,680 / 1,440 = 22. It bounds tab stops and, in the indents dialog,
// the margins and the first line.
constexpr double kMaxTabInches = 22.0; // RTF's limit of 31,680 twips

// Holds the hook that lets a test make a save fail. It is empty unless setSaveFaultForTests()
// fills it, and being a local static it is constructed on first use, whatever the order in which
// other statics are set up.
SaveFault &saveFault()
{
    static SaveFault fault;
    return fault;
}

QString unquoted(QString value)
{
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    // Only one pair is removed.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Cuts trailing white space only; leading blanks stay, unlike with trimmed(). A text of blanks
// alone becomes empty.
QString clipRight(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

} // namespace

// Command line and settings

bool CommandLine::fromKestrova() const
{
    // Blanks and case do not matter, so " KV " is accepted too.
    return clipRight(Sys).trimmed().toLower() == QLatin1String("kv");
}

// A file name alone is not enough to load: the Sys argument has to be right as well.
bool CommandLine::loads() const
{
    return fromKestrova() && !Rtf.trimmed().isEmpty();
}

// Takes name=value arguments in any order. Names ignore case, unknown ones are skipped, and the
// first of a repeated name wins, even when its value is empty; the seen flags exist for that, as
// an empty field could not tell "not given" from "given empty".
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool seenWt = false, seenRtf = false, seenSys = false;
    for (const QString &argument : arguments) {
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        // Skips arguments without an equals sign (-1) and those with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString name = argument.left(eq).trimmed().toLower();
        // Splits at the first equals sign only, so a path may contain more of them. The quotes
        // come off before the lengths are cut, so they do not use up the 40 or 20 characters.
        const QString value = unquoted(argument.mid(eq + 1));
        if (name == QLatin1String("wt") && !seenWt) {
            line.WT = value.left(40);
            seenWt = true;
        } else if (name == QLatin1String("rtf") && !seenRtf) {
            line.Rtf = value;
            seenRtf = true;
        } else if (name == QLatin1String("sys") && !seenSys) {
            line.Sys = value.left(20);
            seenSys = true;
        }
    }
    return line;
}

// Without the right Sys value the WT argument is ignored and the plain title is used. With it, a
// blank WT gives a fixed prefix, and any other WT goes before the title without its trailing
// blanks.
QString windowTitle(const CommandLine &line)
{
    if (!line.fromKestrova())
        return kTitle;
    const QString wt = clipRight(line.WT);
    if (wt.trimmed().isEmpty())
        return QStringLiteral("Kestrova ") + kTitle;
    return wt + QLatin1Char(' ') + kTitle;
}

QString settingsFile()
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Palu Software");
    // The folder may not exist on a first start, and the settings file cannot be created in a
    // folder that is not there.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/docpad.INI");
}

// Files

LoadStatus loadRtfFile(const QString &path, QTextDocument &document, QString *error)
{
    // Cleared before anything can fail, so a document that could not be loaded never shows the
    // text it held before. A missing file has its own status because the window treats it as a new
    // document and not as an error.
    document.clear();
    QFile file(path);
    if (!file.exists())
        return LoadStatus::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        // The error text is optional: callers may pass null.
        if (error)
            *error = file.errorString();
        return LoadStatus::Unreadable;
    }
    // Read whole: the original's 2,048,000-byte buffer was a limit of its control, not of letters.
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading broke off, so only the file's error state
    // tells a partial read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return LoadStatus::Unreadable;
    }
    // An empty or blank file counts as an empty document. It would fail the format test below.
    if (bytes.trimmed().isEmpty())
        return LoadStatus::Loaded;
    QString why;
    if (!office::isRtf(bytes) || !office::readRtf(bytes, document, &why)) {
        // readRtf() may have filled in part of the text before it gave up, and that part must not
        // be taken for the whole letter.
        document.clear();
        if (error)
            *error = why.isEmpty() ? QStringLiteral("The file is not in Rich Text Format.") : why;
        return LoadStatus::NotRtf;
    }
    document.setModified(false);
    return LoadStatus::Loaded;
}

// Writes through QSaveFile: the bytes go to a temporary file that replaces the target only in
// commit(). On any failure before that the existing file keeps its contents, which is what the
// window's error message promises.
bool saveRtfFile(const QString &path, const QTextDocument &document, QString *error)
{
    const QByteArray rtf = office::writeRtf(document);
    QSaveFile file(path);
    // A short write counts as a failure, so a full disk cannot leave a cut-off document in place
    // of the old one.
    bool ok = file.open(QIODevice::WriteOnly) && file.write(rtf) == rtf.size();
    // The hook is asked only after a good write and makes the save fail by returning false. At
    // that point the file itself has no error to report, which is why a general message is chosen
    // below.
    if (ok && saveFault() && !saveFault()())
        ok = false;
    if (!ok) {
        if (error)
            *error = file.errorString().isEmpty() || file.error() == QFileDevice::NoError
                ? QStringLiteral("The document could not be written.")
                : file.errorString();
        file.cancelWriting();
        return false;
    }
    // The target is replaced here, so this step can still fail after every byte was written.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Returns the hook that was set before, so a test can put it back. An empty one switches the fault
// off.
SaveFault setSaveFaultForTests(SaveFault fault)
{
    SaveFault old = std::move(saveFault());
    saveFault() = std::move(fault);
    return old;
}

// Printing

report::Result<report::PageSet> rtfPrintPages(const QString &fileName)
{
    // Deletes the temporary file on every way out, errors included. Declared before the QFile, it
    // is destroyed after it, so the file is closed by then. The caller must therefore hand over a
    // copy and never the user's document.
    struct RemoveFile {
        QString name;
        ~RemoveFile() { QFile::remove(name); }
    } removeFile { fileName };

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return report::makeError(
            QStringLiteral("Unable to open rtf file for printing.|") + file.errorString(), QStringLiteral("Error"));
    const QByteArray bytes = file.readAll();
    file.close();
    // The print copy gets the font families from the names; the saved document keeps its own table.
    const QString converted = VQXAPI_CONVERTRTFFONTSETTING(QString::fromLatin1(bytes));
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    QString why;
    // A blank file skips the reader and leaves the document empty, which still prints as one page.
    if (!converted.trimmed().isEmpty() && !office::readRtf(converted.toLatin1(), document, &why))
        return report::makeError(
            QStringLiteral("Unable to open rtf file for printing.|") + why, QStringLiteral("Error"));

    const report::Page blank = report::makePage(report::Orientation::Portrait);
    const report::Rect body { 1000, 1000, 6500, 9000 };
    std::vector<report::Page> pages = report::layoutRichText(document, blank, body);
    // Keeps at least one page in the set, so an empty document gives a blank sheet to preview.
    if (pages.empty())
        pages.push_back(blank);
    auto folder = report::SpoolFolder::create();
    if (!folder.ok())
        return folder.error();
    QStringList files;
    for (const report::Page &page : pages) {
        // Page numbers start at 1: files.size() is 0 for the first page and grows as each target
        // is added.
        const QString target = folder.value()->pagePath(files.size() + 1);
        if (report::Error e = report::writePageFile(target, page))
            return e;
        files << target;
    }
    return report::PageSet(folder.value(), files);
}

// Shows the preview of a temporary RTF file, which rtfPrintPages() has deleted by the time it
// returns. The previewer works from the spooled pages alone, and errors end in a message box.
void PrintRtf(const QString &fileName)
{
    report::Result<report::PageSet> pages = rtfPrintPages(fileName);
    if (!pages.ok()) {
        rt::message(pages.error().text, pages.error().title, rt::Icon::Exclamation);
        return;
    }
    CRPTPREVIEWER previewer;
    previewer.SHOWSAVETOTEXT = false;
    previewer.PREVIEW(kTitle, QStringLiteral("Zoom (100%)"), pages.value(), true);
}

// Find and replace

bool findNext(QTextEdit &editor, const QString &text, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return false;
    QTextDocument *document = editor.document();
    // A search from a cursor with a selection starts beyond it, so repeated calls move on from the
    // last match instead of finding it again.
    QTextCursor found = document->find(text, editor.textCursor(), flags);
    if (found.isNull()) {
        // Starts over from the other end, the beginning or, when searching up, the end. As this
        // second pass covers the whole document, a single match is found again on each call.
        QTextCursor start(document);
        if (flags & QTextDocument::FindBackward)
            start.movePosition(QTextCursor::End);
        found = document->find(text, start, flags);
    }
    if (found.isNull())
        return false;
    editor.setTextCursor(found);
    return true;
}

// Replaces from the start of the document to its end, wherever the cursor is, and returns the
// number of matches. The search resumes after each inserted text, so replacing "a" with "ab" in
// "aa" gives "abab" and ends.
int replaceAll(QTextEdit &editor, const QString &text, const QString &replacement, QTextDocument::FindFlags flags)
{
    if (text.isEmpty())
        return 0;
    // The loop moves forward through the document; with the upward flag it would search from the
    // start towards nothing.
    flags &= ~QTextDocument::FindBackward;
    QTextDocument *document = editor.document();
    QTextCursor edit(document);
    // The edit block belongs to the document, so it also takes in the changes made through the
    // other cursors, and one Undo reverts them all.
    edit.beginEditBlock();
    int count = 0;
    QTextCursor at(document);
    for (;;) {
        QTextCursor found = document->find(text, at, flags);
        if (found.isNull())
            break;
        // Keeps the format of the text it replaces.
        found.insertText(replacement);
        // insertText() leaves the cursor behind the new text, which is where the next search has
        // to start.
        at = found;
        ++count;
    }
    edit.endEditBlock();
    return count;
}

// Accepts positions separated by blanks, commas or semicolons and returns them sorted without
// duplicates: "2, 0.5;2" gives 0.5 and 2. A comma is never a decimal sign, so "1,5" means 1 and 5.
// One bad part refuses the whole text. An empty text is valid and gives an empty list, which means
// no tab stops.
std::optional<QList<double>> parseTabStops(const QString &text, QString *error)
{
    QList<double> stops;
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const double inches = part.toDouble(&ok);
        if (!ok || inches < 0 || inches > kMaxTabInches) {
            if (error)
                *error = QStringLiteral("\"%1\" is not a tab position from 0 to 22 inches.").arg(part);
            return std::nullopt;
        }
        stops << inches;
    }
    std::sort(stops.begin(), stops.end());
    // unique() only drops equal neighbours, so it depends on the sort before it.
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    return stops;
}

// The find and replace dialog: stays open beside the text while the user goes through it.
class FindDialog : public QDialog
{
public:
    // Builds the controls for both uses of the dialog; showFor() hides the replace part when only
    // finding. It keeps a reference to the editor, which must outlive it.
    FindDialog(QTextEdit &editor, QWidget *parent)
        : QDialog(parent)
        , m_editor(editor)
    {
        setObjectName(QStringLiteral("FindReplace"));
        auto *form = new QFormLayout(this);
        m_find = new QLineEdit(this);
        m_replace = new QLineEdit(this);
        m_replaceLabel = new QLabel(QStringLiteral("Replace &with:"), this);
        m_replaceLabel->setBuddy(m_replace);
        form->addRow(QStringLiteral("Fi&nd what:"), m_find);
        form->addRow(m_replaceLabel, m_replace);
        m_case = new QCheckBox(QStringLiteral("Match &case"), this);
        m_word = new QCheckBox(QStringLiteral("Find whole words &only"), this);
        m_up = new QCheckBox(QStringLiteral("Search &up"), this);
        form->addRow(m_case);
        form->addRow(m_word);
        form->addRow(m_up);
        auto *buttons = new QHBoxLayout;
        auto *next = new QPushButton(QStringLiteral("&Find Next"), this);
        m_replaceOne = new QPushButton(QStringLiteral("&Replace"), this);
        m_replaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        next->setDefault(true);
        buttons->addWidget(next);
        buttons->addWidget(m_replaceOne);
        buttons->addWidget(m_replaceAll);
        buttons->addWidget(close);
        form->addRow(buttons);
        connect(next, &QPushButton::clicked, this, [this] { findOne(); });
        connect(m_replaceOne, &QPushButton::clicked, this, [this] { replaceOne(); });
        connect(m_replaceAll, &QPushButton::clicked, this, [this] {
            const int n = docpad::replaceAll(m_editor, m_find->text(), m_replace->text(), flags());
            rt::message(QStringLiteral("%1 occurrence(s) replaced.").arg(n));
        });
        // Hides and does not destroy, so the texts and options are still there when the dialog is
        // shown again.
        connect(close, &QPushButton::clicked, this, &QDialog::hide);
    }

    void showFor(bool replace)
    {
        setWindowTitle(replace ? QStringLiteral("Find and Replace") : QStringLiteral("Find"));
        m_replaceLabel->setVisible(replace);
        m_replace->setVisible(replace);
        m_replaceOne->setVisible(replace);
        m_replaceAll->setVisible(replace);
        // A selection within one paragraph becomes the search text. One that spans paragraphs
        // holds separator characters that do not fit a one-line field, so the last search text
        // stays.
        const QString selected = m_editor.textCursor().selectedText();
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            m_find->setText(selected);
        show();
        raise();
        m_find->setFocus();
        m_find->selectAll();
    }

private:
    // Reads the check boxes on every call, so a change takes effect with the next click.
    QTextDocument::FindFlags flags() const
    {
        QTextDocument::FindFlags f;
        if (m_case->isChecked())
            f |= QTextDocument::FindCaseSensitively;
        if (m_word->isChecked())
            f |= QTextDocument::FindWholeWords;
        if (m_up->isChecked())
            f |= QTextDocument::FindBackward;
        return f;
    }
    void findOne()
    {
        if (!docpad::findNext(m_editor, m_find->text(), flags()))
            rt::message(QStringLiteral("Cannot find \"%1\".").arg(m_find->text()));
    }
    // Replaces only when the selection is already the search text, then goes on to the next match.
    // The first click on an unmatched place therefore just finds, and the user sees each match
    // before it is changed.
    void replaceOne()
    {
        QTextCursor cursor = m_editor.textCursor();
        const Qt::CaseSensitivity cs = m_case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (cursor.hasSelection() && QString::compare(cursor.selectedText(), m_find->text(), cs) == 0)
            cursor.insertText(m_replace->text());
        findOne();
    }

    QTextEdit &m_editor;
    QLineEdit *m_find = nullptr;
    QLineEdit *m_replace = nullptr;
    QLabel *m_replaceLabel = nullptr;
    QCheckBox *m_case = nullptr;
    QCheckBox *m_word = nullptr;
    QCheckBox *m_up = nullptr;
    QPushButton *m_replaceOne = nullptr;
    QPushButton *m_replaceAll = nullptr;
};

// The editor window

namespace
{

struct NamedColour {
    const char *name;
    QRgb rgb;
};

// The sixteen colours of the colour lists; "Automatic" follows them.
constexpr NamedColour kColours[] = {
    { "Black", 0x000000 },
    { "Maroon", 0x800000 },
    { "Green", 0x008000 },
    { "Olive", 0x808000 },
    { "Navy", 0x000080 },
    { "Purple", 0x800080 },
    { "Teal", 0x008080 },
    { "Gray", 0x808080 },
    { "Silver", 0xC0C0C0 },
    { "Red", 0xFF0000 },
    { "Lime", 0x00FF00 },
    { "Yellow", 0xFFFF00 },
    { "Blue", 0x0000FF },
    { "Fuchia", 0xFF00FF },
    { "Aqua", 0x00FFFF },
    { "White", 0xFFFFFF },
};

QComboBox *colourList(const QString &name, QWidget *parent)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(name);
    list->setToolTip(name);
    for (const NamedColour &c : kColours) {
        QPixmap swatch(16, 16);
        // QColor built from a QRgb ignores the alpha byte, so the table values without one give
        // opaque colours.
        swatch.fill(QColor(c.rgb));
        QPainter(&swatch).drawRect(0, 0, 15, 15);
        list->addItem(QIcon(swatch), QString::fromLatin1(c.name), QColor(c.rgb));
    }
    // The invalid colour is the mark for "no colour set": setTextColour() and setHighlight()
    // remove the property when they get it. It has to stay the last entry, since showFormat()
    // finds it at count() - 1.
    list->addItem(QStringLiteral("Automatic"), QColor());
    return list;
}

// The order fills the style list, so the first entry is what a new list gets until another style
// is chosen.
const QList<QPair<QString, QTextListFormat::Style>> &bulletStyles()
{
    static const QList<QPair<QString, QTextListFormat::Style>> styles {
        { QStringLiteral("Bullets"), QTextListFormat::ListDisc },
        { QStringLiteral("Arabic numbers"), QTextListFormat::ListDecimal },
        { QStringLiteral("Lower letters"), QTextListFormat::ListLowerAlpha },
        { QStringLiteral("Upper letters"), QTextListFormat::ListUpperAlpha },
        { QStringLiteral("Lower Roman numbers"), QTextListFormat::ListLowerRoman },
        { QStringLiteral("Upper Roman numbers"), QTextListFormat::ListUpperRoman },
    };
    return styles;
}

} // namespace

// The order of the steps matters: the toolbar and the menus look up actions by name, and the
// settings, when given, override the default size. The format and status signals are connected
// after loading, so the controls are filled once at the end rather than during the load.
EditRTFDocument::EditRTFDocument(const CommandLine &line, rt::INICLASS *settings, QWidget *parent)
    : QMainWindow(parent)
    , m_line(line)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("EditRTFDocument"));
    // The caller reads exitCode() after the window has closed, so closing must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_editor = new QTextEdit(this);
    m_editor->setObjectName(QStringLiteral("RtfText"));
    m_editor->setAcceptRichText(true);
    m_editor->document()->setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    buildActions();
    buildToolbar();
    buildMenus();
    buildButtons();

    setWindowTitle(docpad::windowTitle(m_line));
    resize(960, 680);
    if (m_settings)
        if (const auto placement = m_settings->FetchWindow(objectName());
            placement && placement->width > 0 && placement->height > 0) {
            setGeometry(placement->x, placement->y, placement->width, placement->height);
            // Set after the geometry, so leaving the maximized state returns to the stored size.
            if (placement->maximized)
                setWindowState(windowState() | Qt::WindowMaximized);
        }

    // Connected before loading, so the actions follow the document's undo state from its first
    // change.
    connect(document(), &QTextDocument::undoAvailable, action(QStringLiteral("Undo")), &QAction::setEnabled);
    connect(document(), &QTextDocument::redoAvailable, action(QStringLiteral("Redo")), &QAction::setEnabled);
    loadDocument();
    connect(m_editor, &QTextEdit::cursorPositionChanged, this, [this] {
        showFormat();
        showStatus();
    });
    connect(m_editor, &QTextEdit::currentCharFormatChanged, this, [this] { showFormat(); });
    connect(m_editor->document(), &QTextDocument::modificationChanged, this, [this] { showStatus(); });
    showFormat();
    showStatus();
    m_editor->setFocus();
}

EditRTFDocument::~EditRTFDocument() = default;

QTextDocument *EditRTFDocument::document() const
{
    return m_editor->document();
}

// Finds an action by its object name, not by its menu text. It returns null for an unknown name,
// so the names listed in buildToolbar() and buildMenus() must match those in buildActions()
// exactly.
QAction *EditRTFDocument::action(const QString &text) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == text)
            return a;
    return nullptr;
}

void EditRTFDocument::buildActions()
{
    // Creates an action, connects it and files it under its name. The name is also the tool tip,
    // while the text carries the menu mnemonic.
    auto add = [this](const QString &name, const QString &text, const char *icon, QKeySequence key,
                   std::function<void()> run) {
        auto *a = new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), text, this);
        a->setObjectName(name);
        a->setToolTip(name);
        // Cut, Copy, Paste, Undo and Redo get no key here, as QTextEdit handles those keys itself.
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, std::move(run));
        m_actions << a;
        // Adding the action to the window makes its shortcut work whether or not a bar or menu
        // shows it.
        addAction(a);
        return a;
    };
    add(QStringLiteral("Find"), QStringLiteral("&Find..."), "edit-find", QKeySequence::Find,
        [this] { showFind(false); });
    add(QStringLiteral("Find and Replace"), QStringLiteral("R&eplace..."), "edit-find-replace", QKeySequence::Replace,
        [this] { showFind(true); });
    add(QStringLiteral("Cut"), QStringLiteral("Cu&t"), "edit-cut", QKeySequence(), [this] { m_editor->cut(); });
    add(QStringLiteral("Copy"), QStringLiteral("&Copy"), "edit-copy", QKeySequence(), [this] { m_editor->copy(); });
    add(QStringLiteral("Paste"), QStringLiteral("&Paste"), "edit-paste", QKeySequence(), [this] { m_editor->paste(); });
    add(QStringLiteral("Undo"), QStringLiteral("&Undo"), "edit-undo", QKeySequence(), [this] {
        m_editor->undo();
    })->setEnabled(false);
    add(QStringLiteral("Redo"), QStringLiteral("&Redo"), "edit-redo", QKeySequence(), [this] {
        m_editor->redo();
    })->setEnabled(false);
    add(QStringLiteral("Tab stops"), QStringLiteral("&Tab stops..."), "format-indent-more", QKeySequence(),
        [this] { editTabStops(); });
    add(QStringLiteral("Paragraph indents"), QStringLiteral("Paragraph &indents..."), "format-indent-less",
        QKeySequence(), [this] { editIndents(); });
    add(QStringLiteral("Justify"), QStringLiteral("&Justify"), "format-justify-fill", QKeySequence(),
        [this] { setAlignment(Qt::AlignJustify); });
}

// Builds three bars and connects their controls. The connections use clicked, activated and
// textActivated, which fire for the user only. showFormat() sets the same controls from code, and
// with toggled or currentIndexChanged each move of the cursor would write formats back into the
// text.
void EditRTFDocument::buildToolbar()
{
    QToolBar *edit = addToolBar(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("EditBar"));
    edit->setMovable(false);
    for (const char *name :
        { "Find", "Find and Replace", "Cut", "Copy", "Paste", "Undo", "Redo", "Tab stops", "Paragraph indents" })
        edit->addAction(action(QString::fromLatin1(name)));
    addToolBarBreak();
    QToolBar *paragraph = addToolBar(QStringLiteral("Paragraph"));
    paragraph->setObjectName(QStringLiteral("ParagraphBar"));
    paragraph->setMovable(false);
    m_alignment = new QComboBox(this);
    m_alignment->setObjectName(QStringLiteral("Alignment"));
    m_alignment->setToolTip(QStringLiteral("Alignment"));
    // The flag is stored as the item's data, which showFormat() searches to find the entry for the
    // current paragraph.
    m_alignment->addItem(QStringLiteral("Left"), int(Qt::AlignLeft));
    m_alignment->addItem(QStringLiteral("Center"), int(Qt::AlignHCenter));
    m_alignment->addItem(QStringLiteral("Right"), int(Qt::AlignRight));
    paragraph->addWidget(m_alignment);
    paragraph->addAction(action(QStringLiteral("Justify")));
    m_bullets = new QCheckBox(QStringLiteral("Bullets and numbering"), this);
    m_bullets->setObjectName(QStringLiteral("Bullets and numbering"));
    paragraph->addWidget(m_bullets);
    m_bulletStyle = new QComboBox(this);
    m_bulletStyle->setObjectName(QStringLiteral("Bullets styles"));
    m_bulletStyle->setToolTip(QStringLiteral("Bullets styles"));
    for (const auto &style : bulletStyles())
        m_bulletStyle->addItem(style.first, int(style.second));
    paragraph->addWidget(m_bulletStyle);

    addToolBarBreak();
    QToolBar *font = addToolBar(QStringLiteral("Font"));
    font->setObjectName(QStringLiteral("FontBar"));
    font->setMovable(false);
    m_fontName = new QFontComboBox(this);
    m_fontName->setObjectName(QStringLiteral("Font name"));
    m_fontName->setToolTip(QStringLiteral("Font name"));
    font->addWidget(m_fontName);
    m_fontSize = new QComboBox(this);
    m_fontSize->setObjectName(QStringLiteral("Font size"));
    m_fontSize->setToolTip(QStringLiteral("Font size"));
    m_fontSize->setEditable(true);
    for (int size : { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 })
        m_fontSize->addItem(QString::number(size));
    font->addWidget(m_fontSize);
    // The character set narrows the font list to the fonts that can write it; the text itself is
    // stored as Unicode whatever the set.
    m_charset = new QComboBox(this);
    m_charset->setObjectName(QStringLiteral("Font charset"));
    m_charset->setToolTip(QStringLiteral("Font charset"));
    m_charset->addItem(QStringLiteral("(All)"), int(QFontDatabase::Any));
    m_charset->addItem(QStringLiteral("Western"), int(QFontDatabase::Latin));
    m_charset->addItem(QStringLiteral("Greek"), int(QFontDatabase::Greek));
    m_charset->addItem(QStringLiteral("Cyrillic"), int(QFontDatabase::Cyrillic));
    m_charset->addItem(QStringLiteral("Hebrew"), int(QFontDatabase::Hebrew));
    m_charset->addItem(QStringLiteral("Arabic"), int(QFontDatabase::Arabic));
    m_charset->addItem(QStringLiteral("Thai"), int(QFontDatabase::Thai));
    m_charset->addItem(QStringLiteral("Vietnamese"), int(QFontDatabase::Vietnamese));
    font->addWidget(m_charset);
    connect(m_charset, &QComboBox::activated, this, [this](int index) {
        m_fontName->setWritingSystem(QFontDatabase::WritingSystem(m_charset->itemData(index).toInt()));
        // Narrowing the list can change the family it shows, so the format of the text is put back
        // into the controls.
        showFormat();
    });
    m_bold = new QCheckBox(QStringLiteral("Bold"), this);
    m_italic = new QCheckBox(QStringLiteral("Italic"), this);
    m_underline = new QCheckBox(QStringLiteral("Underline"), this);
    for (QCheckBox *box : { m_bold, m_italic, m_underline }) {
        box->setObjectName(box->text());
        font->addWidget(box);
    }
    m_bold->setShortcut(QKeySequence::Bold);
    m_italic->setShortcut(QKeySequence::Italic);
    m_underline->setShortcut(QKeySequence::Underline);
    m_fontColour = colourList(QStringLiteral("Font color"), this);
    m_highlight = colourList(QStringLiteral("Highlight"), this);
    font->addWidget(new QLabel(QStringLiteral(" Color "), this));
    font->addWidget(m_fontColour);
    font->addWidget(new QLabel(QStringLiteral(" Highlight "), this));
    font->addWidget(m_highlight);

    connect(m_alignment, &QComboBox::activated, this,
        [this](int index) { setAlignment(Qt::Alignment(m_alignment->itemData(index).toInt())); });
    connect(
        m_bullets, &QCheckBox::clicked, this, [this](bool on) { setList(on, m_bulletStyle->currentData().toInt()); });
    connect(m_bulletStyle, &QComboBox::activated, this, [this](int index) {
        // Without a list at the cursor the choice is only kept for the moment the box is ticked.
        if (m_bullets->isChecked())
            setList(true, m_bulletStyle->itemData(index).toInt());
    });
    connect(m_fontName, &QFontComboBox::textActivated, this, [this](const QString &family) { setFontName(family); });
    connect(m_fontSize, &QComboBox::textActivated, this, [this](const QString &text) {
        bool ok = false;
        const double points = text.toDouble(&ok);
        // A text that is no number or lies outside 1 to 1638 is not applied, and showFormat()
        // writes the real size back over it.
        if (ok && points >= 1 && points <= 1638)
            setFontSize(points);
        else
            showFormat();
    });
    connect(m_bold, &QCheckBox::clicked, this, [this](bool on) { setBold(on); });
    connect(m_italic, &QCheckBox::clicked, this, [this](bool on) { setItalic(on); });
    connect(m_underline, &QCheckBox::clicked, this, [this](bool on) { setUnderline(on); });
    connect(m_fontColour, &QComboBox::activated, this,
        [this](int index) { setTextColour(m_fontColour->itemData(index).value<QColor>()); });
    connect(m_highlight, &QComboBox::activated, this,
        [this](int index) { setHighlight(m_highlight->itemData(index).value<QColor>()); });
}

void EditRTFDocument::buildMenus()
{
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The menu shares the toolbar's actions, so both are enabled and disabled together. An empty
    // name stands for a separator.
    for (const char *name : { "Undo", "Redo", "", "Cut", "Copy", "Paste", "", "Find", "Find and Replace" }) {
        if (!*name)
            edit->addSeparator();
        else
            edit->addAction(action(QString::fromLatin1(name)));
    }
    QMenu *format = menuBar()->addMenu(QStringLiteral("F&ormat"));
    format->addAction(QStringLiteral("&Left"), this, [this] { setAlignment(Qt::AlignLeft); });
    format->addAction(QStringLiteral("&Center"), this, [this] { setAlignment(Qt::AlignHCenter); });
    format->addAction(QStringLiteral("&Right"), this, [this] { setAlignment(Qt::AlignRight); });
    format->addAction(action(QStringLiteral("Justify")));
    format->addSeparator();
    format->addAction(action(QStringLiteral("Tab stops")));
    format->addAction(action(QStringLiteral("Paragraph indents")));
}

void EditRTFDocument::buildButtons()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    // The layout moves the editor from the window into the central widget, with the stretch factor
    // giving it the spare height.
    layout->addWidget(m_editor, 1);
    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("&Save and exit"), central);
    m_exit = new QPushButton(QStringLiteral("E&xit without save"), central);
    m_preview = new QPushButton(QStringLiteral("Print pre&view"), central);
    m_save->setObjectName(QStringLiteral("Save and exit"));
    m_exit->setObjectName(QStringLiteral("Exit without save"));
    m_preview->setObjectName(QStringLiteral("Print preview"));
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);
    buttons->addStretch(1);
    buttons->addWidget(m_preview);
    layout->addLayout(buttons);
    setCentralWidget(central);
    connect(m_save, &QPushButton::clicked, this, [this] { saveAndExit(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { exitWithoutSave(); });
    connect(m_preview, &QPushButton::clicked, this, [this] { printPreview(); });

    // Created empty; showStatus() fills them at the end of the constructor and after each change.
    m_fileField = new QLabel(this);
    m_lineField = new QLabel(this);
    m_columnField = new QLabel(this);
    m_changedField = new QLabel(this);
    statusBar()->addWidget(m_fileField, 1);
    statusBar()->addPermanentWidget(m_lineField);
    statusBar()->addPermanentWidget(m_columnField);
    statusBar()->addPermanentWidget(m_changedField);
}

// Fills the document when the command line allows it. A missing file is no error: the editor
// starts empty and saving creates the file. One that exists but cannot be read or is not RTF is
// refused, which blocks saving and sets exit code 2.
void EditRTFDocument::loadDocument()
{
    if (!m_line.loads())
        return;
    QString error;
    const LoadStatus status = loadRtfFile(m_line.Rtf, *document(), &error);
    if (status == LoadStatus::Unreadable || status == LoadStatus::NotRtf) {
        // The file stays as it was: saving over it would lose what we could not read.
        m_refused = true;
        m_exitCode = 2;
        m_save->setEnabled(false);
        rt::message(QStringLiteral("The file %1 cannot be edited.|%2|It will not be changed.").arg(m_line.Rtf, error),
            QStringLiteral("Error"), rt::Icon::Exclamation);
    }
    // Undo starts at the document as loaded, never at the empty one before it.
    document()->clearUndoRedoStacks();
    document()->setModified(false);
    m_editor->moveCursor(QTextCursor::Start);
}

// Returns true once the document is written and the window told to close. When it returns false,
// because the file was refused, the dialog cancelled or the write failed, the text is still in the
// editor.
bool EditRTFDocument::saveAndExit()
{
    if (m_refused)
        return false;
    // A name of blanks counts as none and leads to the file dialog.
    QString path = m_line.Rtf.trimmed().isEmpty() ? QString() : m_line.Rtf;
    if (path.isEmpty()) {
        const auto chosen = rt::chooseSaveFile(
            QStringLiteral("Save the document as"), QString(), QStringLiteral("Rich Text Format|*.rtf|All files|*.*"));
        if (!chosen || chosen->isEmpty())
            return false;
        path = *chosen;
    }
    QString error;
    if (!saveRtfFile(path, *document(), &error)) {
        // Stays set if the user then leaves without saving, so the caller learns of the failure. A
        // later successful save sets it back to 0.
        m_exitCode = 1;
        rt::message(QStringLiteral("Unable to save the document to %1.|%2|The file is unchanged.").arg(path, error),
            QStringLiteral("Error"), rt::Icon::Exclamation);
        return false;
    }
    m_line.Rtf = path;
    m_exitCode = 0;
    document()->setModified(false);
    // Tells closeEvent() that the user has already decided, so it asks nothing.
    m_closing = true;
    close();
    return true;
}

void EditRTFDocument::exitWithoutSave()
{
    // A failed save before stays known to the caller; otherwise the file is simply left alone.
    m_closing = true;
    close();
}

// Previews the text as it is now, unsaved changes included. It writes a temporary copy, so neither
// the user's file nor the changed mark is touched.
void EditRTFDocument::printPreview()
{
    const QString file = VQXAPI_TEMPFILENAME(
        QDir::currentPath() + QLatin1Char('/'), QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("rtf"));
    QString error;
    if (file.isEmpty() || !saveRtfFile(file, *document(), &error)) {
        // The name may already stand for a created file, and nobody else would delete it after
        // this failure.
        QFile::remove(file);
        rt::message(QStringLiteral("Unable to create rtf file for printing.|") + error, QStringLiteral("Error"),
            rt::Icon::Exclamation);
        return;
    }
    // From here on the file belongs to PrintRtf(), which sees to its removal.
    PrintRtf(file);
}

void EditRTFDocument::closeEvent(QCloseEvent *event)
{
    // Asks only when there are changes that could be saved. It is skipped after one of the two
    // exit buttons, and for a refused file, where a Yes could not be carried out.
    if (!m_closing && document()->isModified() && !m_refused) {
        const rt::Button answer = rt::message(QStringLiteral("Save the changes to the document?"),
            rt::kInformationWindow, rt::Icon::Question, rt::ButtonSet::YesNoCancel);
        if (answer == rt::Button::Cancel) {
            event->ignore();
            return;
        }
        if (answer == rt::Button::Yes) {
            event->ignore();
            saveAndExit();
            return;
        }
    }
    // Reached when nothing had to be asked or the answer was No; a cancelled close does not store
    // the window's place.
    savePlacement();
    event->accept();
}

void EditRTFDocument::savePlacement()
{
    if (!m_settings)
        return;
    // The geometry of the window when not maximized. Storing the maximized size would leave
    // nothing smaller to return to.
    const QRect g = normalGeometry();
    if (const rt::FileError e
        = m_settings->UpdateWindow(objectName(), { g.x(), g.y(), g.width(), g.height(), isMaximized() });
        !e.ok())
        rt::tellFileError(QStringLiteral("The window's place could not be kept."), e);
}

// Formats

void EditRTFDocument::mergeFormat(const QTextCharFormat &format)
{
    QTextCursor cursor = m_editor->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    // Also sets the format for text typed next, which matters where there is no word under the
    // cursor.
    m_editor->mergeCurrentCharFormat(format);
    // The click moved the focus to the toolbar; this lets the user go on typing.
    m_editor->setFocus();
}

void EditRTFDocument::setFontName(const QString &family)
{
    QTextCharFormat f;
    f.setFontFamilies({ family });
    mergeFormat(f);
}

void EditRTFDocument::setFontSize(double points)
{
    QTextCharFormat f;
    f.setFontPointSize(points);
    mergeFormat(f);
}

void EditRTFDocument::setBold(bool on)
{
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    mergeFormat(f);
}

void EditRTFDocument::setItalic(bool on)
{
    QTextCharFormat f;
    f.setFontItalic(on);
    mergeFormat(f);
}

void EditRTFDocument::setUnderline(bool on)
{
    QTextCharFormat f;
    f.setFontUnderline(on);
    mergeFormat(f);
}

// A valid colour is merged like any other property. An invalid one, from "Automatic", means
// removing the colour, and merging can only add or change properties, so that case clears it in a
// complete format and sets this instead.
void EditRTFDocument::setTextColour(const QColor &colour)
{
    QTextCharFormat f;
    if (colour.isValid()) {
        f.setForeground(colour);
        mergeFormat(f);
        return;
    }
    QTextCursor cursor = m_editor->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    QTextCharFormat current = cursor.charFormat();
    current.clearForeground();
    cursor.setCharFormat(current);
}

// Works like setTextColour(), with the background in place of the foreground: a valid colour is
// merged and "Automatic" removes the property.
void EditRTFDocument::setHighlight(const QColor &colour)
{
    QTextCursor cursor = m_editor->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    if (colour.isValid()) {
        QTextCharFormat f;
        f.setBackground(colour);
        mergeFormat(f);
        return;
    }
    QTextCharFormat current = cursor.charFormat();
    current.clearBackground();
    cursor.setCharFormat(current);
}

void EditRTFDocument::setAlignment(Qt::Alignment alignment)
{
    m_editor->setAlignment(alignment);
    showFormat();
}

// Switches the list on or off for the paragraphs at the cursor. The edit block makes it one step
// for Undo, even when it touches many paragraphs.
void EditRTFDocument::setList(bool on, int style)
{
    QTextCursor cursor = m_editor->textCursor();
    cursor.beginEditBlock();
    if (on) {
        QTextListFormat format;
        format.setStyle(QTextListFormat::Style(style));
        // Inside a list the style is set on the list object, so all its items change and not just
        // the selected ones. Elsewhere the selected paragraphs become a new list.
        if (QTextList *list = cursor.currentList())
            list->setFormat(format);
        else
            cursor.createList(format);
    } else if (QTextList *list = cursor.currentList()) {
        const QTextBlock first = m_editor->document()->findBlock(cursor.selectionStart());
        const QTextBlock last = m_editor->document()->findBlock(cursor.selectionEnd());
        // Walks from the first to the last selected paragraph, both included; without a selection
        // they are the same one.
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            if (b.textList() == list)
                list->remove(b);
            QTextCursor c(b);
            QTextBlockFormat bf = b.blockFormat();
            // QTextList::remove() hands the list's indent over to the paragraph, which would
            // otherwise stay shifted to the right.
            bf.setIndent(0);
            c.setBlockFormat(bf);
            if (b == last)
                break;
        }
    }
    cursor.endEditBlock();
    showFormat();
}

// Replaces the tab stops of every selected paragraph with left tabs at the given places: 0.5 and 2
// inches become 48 and 192. An empty list leaves no stops.
void EditRTFDocument::applyTabStops(const QList<double> &inches)
{
    QList<QTextOption::Tab> tabs;
    for (double at : inches)
        tabs << QTextOption::Tab(at * kPixelsPerInch, QTextOption::LeftTab);
    QTextBlockFormat f;
    f.setTabPositions(tabs);
    m_editor->textCursor().mergeBlockFormat(f);
}

// Takes inches. `first` is relative to the left margin, so left 0.5 with first -0.5 starts the
// first line at the edge and hangs the others by half an inch.
void EditRTFDocument::applyIndents(double left, double right, double first)
{
    QTextBlockFormat f;
    f.setLeftMargin(left * kPixelsPerInch);
    f.setRightMargin(right * kPixelsPerInch);
    f.setTextIndent(first * kPixelsPerInch);
    m_editor->textCursor().mergeBlockFormat(f);
}

void EditRTFDocument::editTabStops()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("TabStops"));
    dialog.setWindowTitle(QStringLiteral("Tab stops"));
    auto *form = new QFormLayout(&dialog);
    auto *stops = new QLineEdit(&dialog);
    QStringList now;
    // Shows the stops of the paragraph at the cursor with two decimals, so position 144 reads
    // 1.50. Blanks join them, which parseTabStops() splits again.
    for (const QTextOption::Tab &t : m_editor->textCursor().blockFormat().tabPositions())
        now << QString::number(t.position / kPixelsPerInch, 'f', 2);
    stops->setText(now.join(QStringLiteral(" ")));
    form->addRow(QStringLiteral("&Tab stops (inches):"), stops);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
        QString error;
        // A bad entry shows its message and leaves the dialog open, so the text can be corrected.
        if (!parseTabStops(stops->text(), &error)) {
            rt::message(error, rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        dialog.accept();
    });
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted)
        applyTabStops(*parseTabStops(stops->text()));
}

void EditRTFDocument::editIndents()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ParagraphIndents"));
    dialog.setWindowTitle(QStringLiteral("Paragraph indents"));
    auto *form = new QFormLayout(&dialog);
    const QTextBlockFormat now = m_editor->textCursor().blockFormat();
    // Makes one field in inches from a value in layout units. The lower limit is a parameter
    // because margins start at 0 while the first line may go negative.
    auto spin = [&](double pixels, double low) {
        auto *s = new QDoubleSpinBox(&dialog);
        s->setRange(low, kMaxTabInches);
        s->setDecimals(2);
        s->setSingleStep(0.25);
        s->setSuffix(QStringLiteral(" in"));
        s->setValue(pixels / kPixelsPerInch);
        return s;
    };
    QDoubleSpinBox *left = spin(now.leftMargin(), 0);
    QDoubleSpinBox *right = spin(now.rightMargin(), 0);
    QDoubleSpinBox *first = spin(now.textIndent(), -kMaxTabInches);
    form->addRow(QStringLiteral("&Left:"), left);
    form->addRow(QStringLiteral("&Right:"), right);
    form->addRow(QStringLiteral("&First line:"), first);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted)
        applyIndents(left->value(), right->value(), first->value());
}

void EditRTFDocument::showFind(bool replace)
{
    // Made on first use and kept, so the dialog remembers its last search. The window is its
    // parent and deletes it.
    if (!m_find)
        m_find = new FindDialog(*m_editor, this);
    m_find->showFor(replace);
}

// Copies the format at the cursor into the toolbar. It must only set the controls in ways that do
// not fire the signals connected in buildToolbar(), or it would change the text it is describing.
void EditRTFDocument::showFormat()
{
    const QTextCharFormat f = m_editor->currentCharFormat();
    const QFont font = f.font();
    m_fontName->setCurrentFont(font);
    // Text without a size of its own reports 0, so the document's default size is shown instead.
    const double points = f.fontPointSize() > 0 ? f.fontPointSize() : document()->defaultFont().pointSizeF();
    m_fontSize->setEditText(QString::number(points));
    m_bold->setChecked(font.bold());
    m_italic->setChecked(font.italic());
    m_underline->setChecked(font.underline());
    // Text without a colour of its own, and any colour outside the sixteen, shows the last entry,
    // "Automatic". The highlight below follows the same rule.
    const int colour = f.hasProperty(QTextFormat::ForegroundBrush) ? m_fontColour->findData(f.foreground().color())
                                                                   : m_fontColour->count() - 1;
    m_fontColour->setCurrentIndex(colour < 0 ? m_fontColour->count() - 1 : colour);
    const int mark = f.hasProperty(QTextFormat::BackgroundBrush) ? m_highlight->findData(f.background().color())
                                                                 : m_highlight->count() - 1;
    m_highlight->setCurrentIndex(mark < 0 ? m_highlight->count() - 1 : mark);
    const Qt::Alignment a = m_editor->alignment() & Qt::AlignHorizontal_Mask;
    const int index = m_alignment->findData(int(a == Qt::AlignLeading ? Qt::AlignLeft : a));
    m_alignment->setCurrentIndex(index < 0 ? 0 : index);
    QTextList *list = m_editor->textCursor().currentList();
    m_bullets->setChecked(list != nullptr);
    if (list) {
        const int style = m_bulletStyle->findData(int(list->format().style()));
        // A list style that is not among the six leaves the style box as it was.
        if (style >= 0)
            m_bulletStyle->setCurrentIndex(style);
    }
}

QString EditRTFDocument::statusFile() const
{
    return m_line.Rtf.trimmed().isEmpty() ? QStringLiteral("(no file)") : QFileInfo(m_line.Rtf).fileName();
}

QString EditRTFDocument::statusLine() const
{
    // Counts paragraphs, not the lines a long paragraph wraps to on the screen. Blocks are
    // numbered from 0, hence the 1 added.
    return QStringLiteral("Line %1").arg(m_editor->textCursor().blockNumber() + 1);
}

QString EditRTFDocument::statusColumn() const
{
    // The position within the paragraph, also counted from 1, so a cursor before the first
    // character shows "Col 1".
    return QStringLiteral("Col %1").arg(m_editor->textCursor().positionInBlock() + 1);
}

QString EditRTFDocument::statusChanged() const
{
    return document()->isModified() ? QStringLiteral("Changed") : QString();
}

void EditRTFDocument::showStatus()
{
    m_fileField->setText(statusFile());
    // The field shows the bare file name, and the tool tip the name as given, with its folder.
    m_fileField->setToolTip(m_line.Rtf);
    m_lineField->setText(statusLine());
    m_columnField->setText(statusColumn());
    m_changedField->setText(statusChanged());
}

} // namespace docpad
