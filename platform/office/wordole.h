#pragma once

// COFFICEOLE and CWORDOLE: the word-processor automation classes. Linux has no automation of a word
// processor, so the "application" in a window's control is our own: documents held in memory (RTF
// through our codec, .docx as its parts), merged with the merge engine, printed through the report
// pages, and handed to the desktop's word processor when they stay open for the user. A binary
// .doc is converted into a .docx by LibreOffice when it is installed. The operations keep their
// names, arguments and the order in which callers make them; no call text is built. Spelling is
// checked with Hunspell; macros are never run; what a document cannot have done to it (grammar,
// editing a .docx, bookmarks) is said to the user and left as the last error.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QPrinter;

namespace office
{
class WordApplication;

// Hands a document that stays open for the user to the desktop's program; empty, or why not.
using DocumentOpener = std::function<QString(const QString &file)>;
// The printer merged letters go to; the default printer unless set (tests print to PDF).
using PrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
void setDocumentOpener(DocumentOpener opener);
void setPrinterFactory(PrinterFactory factory);
} // namespace office

class COFFICEOLE
{
public:
    virtual ~COFFICEOLE() = default;

    std::int32_t CONTROL = 0;
    QString SWITH;
    QObject *WINDOW = nullptr;

    virtual void ACTIVATE();
    virtual void COPYSELECTION();
    virtual void CUTSELECTION();
    virtual void ENDPREFIX();
    virtual std::int32_t READALIGNMENT() = 0;
    virtual std::int32_t READFONTBOLD();
    virtual std::int32_t READALERTS();
    virtual QString READFONTNAME();
    virtual std::int32_t READFONTCOLOR();
    virtual std::int32_t READFONTSIZE();
    virtual std::int32_t READFONTITALIC();
    virtual QString READPROPERTY(const QString &name) = 0;
    virtual std::int32_t READFONTUNDERLINE();
    virtual std::int32_t READVERSION();
    virtual std::int32_t READVISIBLE();
    virtual void INIT(
        QObject *window, std::int32_t control, std::uint8_t start, std::uint8_t visible, std::uint8_t activate);
    virtual std::uint8_t CHECKINSTANCE();
    virtual void MAXIMIZE();
    virtual void MINIMIZE();
    virtual void PASTESELECTION();
    virtual void QUIT();
    virtual void EXECUTEMACRO(const QString &macro);
    virtual void CALLMETHOD(const QString &call);
    virtual void PARAGRAPHALIGNMENT(std::uint8_t alignment) = 0;
    virtual void FONTBOLD(std::uint8_t bold);
    virtual void DISPLAYALERTS(std::uint8_t alerts);
    virtual void FONTNAME(const QString &name);
    virtual void FONTCOLOR(std::int32_t colour) = 0;
    virtual void FONTSIZE(std::int16_t points);
    virtual void TEXTFORMAT(const QString &font, std::int16_t size, std::int32_t colour, std::uint8_t bold,
        std::uint8_t alignment, std::uint8_t italic);
    virtual void FONTITALIC(std::uint8_t italic);
    virtual void WRITEPROPERTY(const QString &value, const QString &name);
    virtual void REPORTERROR(std::uint8_t report);
    virtual void SCREENUPDATING(std::uint8_t updating);
    virtual void FONTUNDERLINE(std::uint8_t underline);
    virtual void SHOWAPP(std::uint8_t visible);
    virtual void STARTAPP() = 0;
    virtual void BEGINPREFIX(const QString &prefix);

    // A number assigned to a property.
    void WRITEPROPERTY(std::int32_t value, const QString &name) { WRITEPROPERTY(QString::number(value), name); }

protected:
    // The application the window's control holds; null before STARTAPP or after QUIT.
    office::WordApplication *application() const;
};

class CWORDOLE : public COFFICEOLE
{
public:
    std::int32_t READALIGNMENT() override;
    QString READPROPERTY(const QString &name) override;
    void PARAGRAPHALIGNMENT(std::uint8_t alignment) override;
    void FONTCOLOR(std::int32_t colour) override;
    void STARTAPP() override;

    virtual std::uint8_t ADDMERGEFIELD(const QString &text, const QString &field, std::uint8_t headersToo,
        std::uint8_t matchCase, std::uint8_t wholeWord, std::uint8_t fromTop, std::uint8_t wildcards);
    virtual void GRAMMARCHECK();
    virtual void SPELLCHECK();
    virtual void CLOSEDOCUMENTS();
    virtual void CLOSEDOCUMENTS(std::uint8_t save);
    virtual void CLOSEDOC();
    virtual void CLOSEDOC(std::uint8_t save);
    virtual void NEWDOC();
    virtual void NEWDOC(const QString &templateFile);
    virtual void MAKETABLE(std::int16_t format, std::int16_t lines, std::uint8_t autofit);
    virtual std::int32_t MOVEDOWN(std::int16_t count, std::int16_t unit, std::uint8_t extend);
    virtual std::int32_t MOVELEFT(std::int16_t count, std::int16_t unit, std::uint8_t extend);
    virtual std::int32_t MOVERIGHT(std::int16_t count, std::int16_t unit, std::uint8_t extend);
    virtual std::int32_t MOVEUP(std::int16_t count, std::int16_t unit, std::uint8_t extend);
    virtual std::uint8_t RUNMERGE(std::uint8_t pause, std::uint8_t suppress);
    virtual QString READDEFAULTPATH(std::uint8_t kind);
    virtual QString READDOCNAME();
    virtual std::int32_t READVIEWTYPE();
    virtual std::int32_t READDOCCOUNT();
    virtual QString READMAILADDRESSFIELD();
    virtual QString READMAILSUBJECT();
    virtual QString READMERGEDATA();
    virtual std::int32_t READMERGEKIND();
    virtual std::int32_t GOTOEND();
    virtual std::int32_t GOTOSTART();
    virtual void INSERTPICTURE(const QString &file, std::uint8_t link, std::uint8_t saveWithDocument);
    virtual void PAGEBREAK();
    virtual void OPENDOC(const QString &file, std::uint8_t readOnly);
    virtual void OPENDOC(const QString &file, std::uint8_t readOnly, const QString &password);
    virtual void PAPERSETUP(std::uint8_t paperSize, std::uint8_t orientation);
    virtual void PRINTOUT(std::uint8_t copies, std::uint8_t background);
    virtual void PRINTOUT(const QString &append, const QString &range, const QString &outputFileName,
        const QString &from, const QString &to, const QString &item, std::int32_t copies, const QString &pages,
        const QString &pageType, std::uint8_t printToFile, std::uint8_t collate, const QString &fileName);
    virtual QString READRANGETEXT(std::int32_t start, std::int32_t end);
    virtual std::uint8_t REPLACETEXT(
        const QString &newText, const QString &target, std::uint8_t atBookmark, std::uint8_t paneKind);
    virtual void SAVEDOC();
    virtual void SAVEAS(const QString &file);
    virtual void SAVEAS(const QString &file, const QString &password);
    virtual void SAVEAS(const QString &file, std::uint8_t format, const QString &password, const QString &writePassword,
        std::uint8_t readOnlyRecommended);
    virtual std::uint8_t FINDTEXT(const QString &text, std::uint8_t wrap, std::uint8_t forward, std::uint8_t fromTop,
        std::uint8_t allWordForms, std::uint8_t soundsLike, std::uint8_t wildcards, std::uint8_t wholeWord,
        std::uint8_t matchCase);
    virtual void TYPETEXT(const QString &text);
    virtual void SELECTDOC(std::int32_t n);
    virtual void WRITEDEFAULTPATH(const QString &path, std::uint8_t kind);
    virtual void VIEWTYPE(std::uint8_t view);
    virtual void MAILADDRESSFIELD(const QString &field);
    virtual void MAILSUBJECT(const QString &subject);
    virtual void PAGEFOOTER(const QString &text, const QString &font, std::int16_t size, std::int32_t colour,
        std::uint8_t bold, std::uint8_t alignment, std::uint8_t italic);
    virtual void PAGEHEADER(const QString &text, const QString &font, std::int16_t size, std::int32_t colour,
        std::uint8_t bold, std::uint8_t alignment, std::uint8_t italic);
    virtual void PAGEMARGIN(std::int16_t top, std::int16_t bottom, std::int16_t left, std::int16_t right);
    virtual void SETMERGEOPTIONS(std::uint8_t destination, std::uint8_t suppress);
    virtual void SETMERGERANGE(std::int32_t first, std::int32_t last);
    virtual void SETMERGEDATA(const QString &dataFile);
    virtual void SETMERGEKIND(std::uint8_t kind);

    // The last error the application met, for callers that check (blank when none).
    QString lastError() const;

private:
    void pageText(std::int32_t seek, const QString &text, const QString &font, std::int16_t size, std::int32_t colour,
        std::uint8_t bold, std::uint8_t alignment, std::uint8_t italic);
    std::int32_t move(int direction, std::int16_t count, std::int16_t unit, std::uint8_t extend);
};

namespace office
{
// A merge run in the order every merge of the system makes it, on the window's control: the main
// document opened read-only, merged with the data file into a new document (blank lines
// suppressed), then either printed and closed or left open for the user, and the main document
// closed unsaved. Empty when it ran, else the first problem met (already shown to the user).
QString runWordMerge(
    QObject *window, std::int32_t control, const QString &mainDocument, const QString &dataFile, bool print = false);
} // namespace office
