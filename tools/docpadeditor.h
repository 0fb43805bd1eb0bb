#pragma once

// docpad, the word processor of the quick letters: one RTF document edited in one window and saved
// back to the file it came from.

#include "platform/report/error.h"
#include "platform/report/pagefile.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QTextCharFormat;
class QTextEdit;

namespace rt
{
class INICLASS;
}

namespace docpad
{

inline const QString kTitle = QStringLiteral("Built-in Word Processor");

// The values of "WT=", "Rtf=" and "Sys=", names in any case and in any order; the first of a
// name wins and one pair of enclosing double quotes is dropped.
struct CommandLine {
    QString WT; // up to 40 characters
    QString Rtf; // never cut: a shortened path would name another file
    QString Sys; // up to 20 characters

    bool fromKestrova() const;
    // The file to load: only for Sys "kv".
    bool loads() const;
};
CommandLine parseCommandLine(const QStringList &arguments);
QString windowTitle(const CommandLine &line);

// Where the settings file "docpad.INI" lives: the user's configuration folder.
QString settingsFile();

enum class LoadStatus { Loaded, Missing, Unreadable, NotRtf };
// Reads the RTF file into the document. A missing or empty file gives an empty document; a file
// that cannot be read or is not RTF leaves the document empty and says why in `error`.
LoadStatus loadRtfFile(const QString &path, QTextDocument &document, QString *error = nullptr);

// Writes the document as RTF into a temporary file beside `path` and renames it over `path`, so a
// failure at any point leaves the old file whole. An existing file keeps its permissions.
bool saveRtfFile(const QString &path, const QTextDocument &document, QString *error = nullptr);

// Called between writing and renaming; false makes the save fail there. For fault tests.
using SaveFault = std::function<bool()>;
SaveFault setSaveFaultForTests(SaveFault fault);

// The pages of the RTF file fileName as the print report lays them out: a body 1 inch from the
// left and top edges, 6.5 inches wide and 9 high, Arial 10 points as the default font, the font
// table's families filled in from the names. The file is deleted whatever happens.
report::Result<report::PageSet> rtfPrintPages(const QString &fileName);
// Prints the RTF file fileName through the report previewer, then deletes the file.
void PrintRtf(const QString &fileName);

// Search over the editor's document from its cursor, wrapping round once at the end.
bool findNext(QTextEdit &editor, const QString &text, QTextDocument::FindFlags flags);
// Replaces every occurrence in one undo step; answers how many.
int replaceAll(QTextEdit &editor, const QString &text, const QString &replacement, QTextDocument::FindFlags flags);

// Tab stops as typed: positions in inches separated by blanks, commas or semicolons, in any
// order. Nothing, with `error` set, when one is not a number from 0 to 22 inches.
std::optional<QList<double>> parseTabStops(const QString &text, QString *error = nullptr);

// The editor window. Its exit code tells the caller whether the file can be read back: 0 after
// "Save and exit" or "Exit without save", 1 when the last save failed, 2 when the file given
// could not be loaded (it is then never overwritten).
class EditRTFDocument : public QMainWindow
{
    Q_OBJECT
public:
    EditRTFDocument(const CommandLine &line, rt::INICLASS *settings = nullptr, QWidget *parent = nullptr);
    ~EditRTFDocument() override;

    QTextEdit *editor() const { return m_editor; }
    QTextDocument *document() const;
    int exitCode() const { return m_exitCode; }
    const CommandLine &commandLine() const { return m_line; }

    // The buttons.
    bool saveAndExit();
    void exitWithoutSave();
    void printPreview();

    // The toolbar's formats on the selection (or the word at the cursor).
    void setFontName(const QString &family);
    void setFontSize(double points);
    void setBold(bool on);
    void setItalic(bool on);
    void setUnderline(bool on);
    void setTextColour(const QColor &colour); // invalid: automatic
    void setHighlight(const QColor &colour); // invalid: none
    void setAlignment(Qt::Alignment alignment);
    void setList(bool on, int style);
    void applyTabStops(const QList<double> &inches);
    void applyIndents(double left, double right, double first);

    // The status fields.
    QString statusFile() const;
    QString statusLine() const;
    QString statusColumn() const;
    QString statusChanged() const;

    // The window's actions by their texts ("Find", "Bold" ...), for menus, toolbar and tests.
    QAction *action(const QString &text) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void buildToolbar();
    void buildMenus();
    void buildButtons();
    void loadDocument();
    void showFormat();
    void showStatus();
    void showFind(bool replace);
    void editTabStops();
    void editIndents();
    void mergeFormat(const QTextCharFormat &format);
    void savePlacement();

    CommandLine m_line;
    rt::INICLASS *m_settings = nullptr;
    QTextEdit *m_editor = nullptr;
    QFontComboBox *m_fontName = nullptr;
    QComboBox *m_fontSize = nullptr;
    QComboBox *m_charset = nullptr;
    QComboBox *m_alignment = nullptr;
    QComboBox *m_bulletStyle = nullptr;
    QComboBox *m_fontColour = nullptr;
    QComboBox *m_highlight = nullptr;
    QCheckBox *m_bullets = nullptr;
    QCheckBox *m_bold = nullptr;
    QCheckBox *m_italic = nullptr;
    QCheckBox *m_underline = nullptr;
    QLabel *m_fileField = nullptr;
    QLabel *m_lineField = nullptr;
    QLabel *m_columnField = nullptr;
    QLabel *m_changedField = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
    QPushButton *m_preview = nullptr;
    QList<QAction *> m_actions;
    class FindDialog *m_find = nullptr;
    bool m_refused = false; // the file given is not one we may overwrite
    bool m_closing = false; // closed by one of the buttons
    bool m_updating = false;
    int m_exitCode = 0;
};

} // namespace docpad
