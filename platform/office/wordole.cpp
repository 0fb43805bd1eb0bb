/*
 * Carries out Word automation calls on documents held in memory, without Word. A control object
 * finds its WordApplication in a registry by window and control number, then either sends it
 * property and method names as text, through READPROPERTY, WRITEPROPERTY and CALLMETHOD, or works
 * on the active WordDocument directly. An RTF document is edited through text cursors; a .docx
 * goes to DocxDocument, and what that cannot do is refused. INIT has to come first, since a
 * control without an application has nothing to act on. A merge turns the active document and its
 * data file into a new document.
 */
#include "platform/office/wordole.h"

#include "platform/office/desktop.h"
#include "platform/office/docxdocument.h"
#include "platform/office/mergedata.h"
#include "platform/office/rtf.h"
#include "platform/office/rtfdocument.h"
#include "platform/office/spelling.h"
#include "platform/report/render.h"
#include "platform/report/richtext.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <map>

namespace office
{

namespace
{

// The version the stand-in answers: colours are written as they are, data sources opened by name.
constexpr int kVersion = 9;
// Values of the SeekView property, which choose the part of the document the cursor works on.
constexpr int kSeekMain = 0, kSeekHeader = 9, kSeekFooter = 10;
// RUNMERGE refuses destinations other than these two.
constexpr int kDestinationNewDocument = 0, kDestinationPrinter = 1;

// Empty until set; handOver then falls back on openWithDesktop.
DocumentOpener &opener()
{
    static DocumentOpener o;
    return o;
}

// Empty until set; makePrinter then takes the default printer.
PrinterFactory &printerFactory()
{
    static PrinterFactory f;
    return f;
}

// Word's colour indexes of the sixteen colours, by Windows colour value.
int colourIndex(std::int32_t colour)
{
    // A Windows colour keeps red in the low byte, so 255 is red and 16711680 is blue. A colour
    // that is not one of the sixteen answers 0.
    static const std::map<std::int32_t, int> indexes = { { 0, 1 }, { 16711680, 2 }, { 16776960, 3 }, { 65280, 4 },
        { 16711935, 5 }, { 255, 6 }, { 65535, 7 }, { 16777215, 8 }, { 8388608, 9 }, { 8421376, 10 }, { 32768, 11 },
        { 8388736, 12 }, { 128, 13 }, { 32896, 14 }, { 8421504, 15 }, { 12632256, 16 } };
    const auto it = indexes.find(colour);
    return it == indexes.end() ? 0 : it->second;
}

// For 16711935 (hex FF00FF) the bytes give red 255, green 0 and blue 255; valueOf packs them back
// the same way.
QColor colourOf(std::int32_t value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

std::int32_t valueOf(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Property values travel as text, and this turns them into whole numbers: "9.0" gives 9, "10.5"
// gives 10, and blank or unreadable text gives 0. A caller therefore cannot tell a real 0 from no
// answer.
int number(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? int(v) : 0;
}

} // namespace

// The paper is stored upright even for landscape; print() swaps the sides when it lays out pages.
// The start values are 8.5 by 11 inches, with margins of 1 inch above and below and 1.25 inches at
// the sides.
struct PageLayout {
    // Thousandths of an inch.
    int paperWidth = 8500, paperHeight = 11000;
    bool landscape = false;
    int top = 1000, bottom = 1000, left = 1250, right = 1250;
};

// One open document. Its kind decides which half is in use: rtf with the cursors, or docx. The
// cursors point into this object's own rtf parts, so it has to stay at one address, which the
// unique_ptr in the document list provides.
struct WordDocument {
    enum class Kind { Rtf, Docx };
    Kind kind = Kind::Rtf;
    QString path; // the file it was opened from; blank for a new or merged document
    QString name;
    bool readOnly = false;
    // Read by close() only, which hands a merged document over to the user while this is false.
    // Setting it therefore decides whether the user gets to see that document.
    bool saved = true;
    bool mergeResult = false;
    // Converted from a binary .doc: never written back over it.
    bool converted = false;
    // The user was told what a .docx cannot have done to it here.
    bool toldDocxLimits = false;
    RtfDocument rtf;
    // A merge result: one section a record (the body above holds them one after the other).
    std::vector<std::unique_ptr<RtfDocument>> sections;
    DocxDocument docx;
    PageLayout page;
    int seekView = kSeekMain;
    // Body, header and footer each keep a cursor, so going to the header and back returns to the
    // place left in the body.
    QTextCursor cursors[3];
    // The merge settings of a main document.
    QString dataSource;
    int destination = kDestinationNewDocument, mainType = 0, first = 0, last = 0;
    bool suppress = false;
    QString mailSubject, mailAddressField;

    WordDocument()
    {
        cursors[0] = QTextCursor(&rtf.body);
        cursors[1] = QTextCursor(&rtf.header);
        cursors[2] = QTextCursor(&rtf.footer);
    }
    QTextCursor &cursor() { return cursors[seekView == kSeekHeader ? 1 : seekView == kSeekFooter ? 2 : 0]; }
    QTextDocument &part() { return *cursor().document(); }
    bool isRtf() const { return kind == Kind::Rtf; }
};

// The state behind one control: its open documents, the index of the active one (-1 for none) and
// the settings Word would keep. The counters merged, added and pictures number the names given to
// new documents and images.
class WordApplication
{
public:
    std::vector<std::unique_ptr<WordDocument>> documents;
    int active = -1;
    bool visible = false, alerts = true, screenUpdating = true, reportErrors = true;
    int windowState = 0, viewType = 3, merged = 0, added = 0, pictures = 0;
    QHash<int, QString> defaultPaths;
    QTextDocumentFragment clipboard;
    QString lastError;

    // The pointer is good until that document is closed. As close() also moves the index, ask
    // again after it.
    WordDocument *activeDocument()
    {
        return active >= 0 && active < int(documents.size()) ? documents[std::size_t(active)].get() : nullptr;
    }
    // The message is kept for lastError in either case; reportErrors only decides whether the user
    // sees it too.
    void fail(const QString &message)
    {
        lastError = message;
        if (reportErrors)
            rt::message(message, rt::kInformationWindow, rt::Icon::Exclamation);
    }
    // The added document becomes the active one, so the calls that follow an open or a merge act
    // on it.
    WordDocument &add(std::unique_ptr<WordDocument> document)
    {
        documents.push_back(std::move(document));
        active = int(documents.size()) - 1;
        return *documents.back();
    }
    // Closes a document; when the main document closes, merged documents left open are handed to
    // the user unless `keepResults` is false (everything is being closed).
    void close(int index, bool save, bool keepResults = true);
    QString save(WordDocument &document, const QString &path, int format);
    QString handOver(WordDocument &document);
    // An operation our .docx cannot carry out: the user is told once a document, the caller
    // finds it as the last error every time.
    void refuseOnDocx(WordDocument &document, const QString &operation);
    QString print(WordDocument &document, int copies);
    std::unique_ptr<WordDocument> merge(WordDocument &main);

    QString property(const QString &name);
    void setProperty(const QString &name, const QString &value);
    void call(const QString &method);
};

namespace
{

// Guards the map in registry(), not the applications in it.
QMutex &registryLock()
{
    static QMutex m;
    return m;
}

// The applications the windows' controls hold.
std::map<std::pair<QObject *, std::int32_t>, std::shared_ptr<WordApplication>> &registry()
{
    static std::map<std::pair<QObject *, std::int32_t>, std::shared_ptr<WordApplication>> r;
    return r;
}

// A factory that is set comes first, even where the desktop has no default printer. Null means
// there is no printer, which print() reports.
std::unique_ptr<QPrinter> makePrinter()
{
    if (printerFactory())
        return printerFactory()();
    if (QPrinterInfo::defaultPrinter().isNull())
        return nullptr;
    return std::make_unique<QPrinter>(QPrinter::HighResolution);
}

} // namespace

void setDocumentOpener(DocumentOpener o)
{
    opener() = std::move(o);
}

void setPrinterFactory(PrinterFactory factory)
{
    printerFactory() = std::move(factory);
}

// Runs a whole letter merge in one call and answers the last error, blank when none was reported.
// The document count is the test of each step, because OPENDOC answers nothing and RUNMERGE
// answers 1 in any case: starting from 0 it is 1 once the main document is open and 2 once the
// merge has made a result.
QString runWordMerge(
    QObject *window, std::int32_t control, const QString &mainDocument, const QString &dataFile, bool print)
{
    CWORDOLE word;
    word.INIT(window, control, 1, 1, 1);
    const int before = word.READDOCCOUNT();
    word.OPENDOC(mainDocument, 1);
    if (word.READDOCCOUNT() == before)
        return word.lastError();
    word.SETMERGEDATA(dataFile);
    word.SETMERGEOPTIONS(0, 1);
    word.RUNMERGE(1, 1);
    // The merged document is the active one now, so these calls print and close it and not the
    // main document.
    if (print && word.READDOCCOUNT() > before + 1) {
        word.CALLMETHOD(QStringLiteral("ActiveDocument.PrintOut"));
        word.CALLMETHOD(QStringLiteral("ActiveDocument.Close(0,1)"));
    }
    // Closing the main document is what passes a merged document that is still open on to the
    // user's word processor; close() does so because INIT has set Visible. The main document is
    // named by its path, as it is no longer the active one after a merge.
    const QString main = QStringLiteral("Documents(\"") + rt::clip(mainDocument) + QStringLiteral("\")");
    word.WRITEPROPERTY(1, main + QStringLiteral(".Saved"));
    word.CALLMETHOD(main + QStringLiteral(".Close(0,1)"));
    return word.lastError();
}

// Answers blank on success, else the message for the user. Paths are compared in absolute form, so
// a relative spelling of the source file is recognised as that file. A read-only document can
// still be saved elsewhere.
QString WordApplication::save(WordDocument &document, const QString &path, int format)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    if (!document.path.isEmpty() && document.readOnly && QFileInfo(document.path).absoluteFilePath() == target)
        return QStringLiteral("%1 is open read-only and is not written.").arg(QFileInfo(path).fileName());
    if (document.converted && QFileInfo(document.path).absoluteFilePath() == target)
        return QStringLiteral("%1 was converted from a binary Word document (.doc) and is not written over it; save "
                              "it under a new name as a Word document (.docx).")
            .arg(QFileInfo(path).fileName());
    // The format counts for RTF documents only; a .docx is saved through DocxDocument whatever is
    // asked.
    if (!document.isRtf()) {
        const QString error = document.docx.save(target);
        if (error.isEmpty())
            document.saved = true;
        return error;
    }
    QByteArray bytes;
    if (format == 2) {
        // Plain text.
        bytes = document.rtf.body.toPlainText().replace(QChar(0x2029), u'\n').toUtf8();
    } else if (!document.sections.empty() && !document.rtf.body.isModified()) {
        // Untouched records are written as separate sections, each with its own header and footer.
        // After an edit only the joined body holds the change, so the next branch writes that
        // instead.
        std::vector<const RtfDocument *> sections;
        for (const auto &s : document.sections)
            sections.push_back(s.get());
        bytes = writeRtfDocument(sections);
    } else {
        bytes = writeRtfDocument({ &document.rtf });
    }
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed write
    // leaves the old file as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Unable to write %1.").arg(target);
    document.saved = true;
    return QString();
}

// A caller that formats text in many small calls would otherwise raise a message box for each of
// them. After the first refusal only lastError is set.
void WordApplication::refuseOnDocx(WordDocument &document, const QString &operation)
{
    const QString message = QStringLiteral("%1 is a Word document (.docx): %2 is not available on it here; its "
                                           "merge fields, finding and replacing text, the spelling and the page set-up "
                                           "are. For the rest use a letter in Rich Text Format (.rtf).")
                                .arg(document.name, operation);
    if (document.toldDocxLimits) {
        lastError = message;
        return;
    }
    document.toldDocxLimits = true;
    fail(message);
}

// Writes the document to a new temporary file and opens that. The file stays in place after it is
// opened, as the other program still needs it, and is removed when writing it failed. Since the
// writing goes through save(), the document counts as saved afterwards.
QString WordApplication::handOver(WordDocument &document)
{
    rt::FileError error;
    const QString file = rt::createTempFile(
        QStringLiteral("merge"), document.isRtf() ? QStringLiteral(".rtf") : QStringLiteral(".docx"), &error);
    if (file.isEmpty())
        return QStringLiteral("Unable to create a temporary file for %1.").arg(document.name);
    if (const QString problem = save(document, file, 0); !problem.isEmpty()) {
        QFile::remove(file);
        return problem;
    }
    const QString problem = opener() ? opener()(file) : openWithDesktop(file);
    if (!problem.isEmpty())
        return QStringLiteral("%1 could not be opened: %2").arg(file, problem);
    return QString();
}

// Lays out each section and paints it page by page, answering blank or a message. A merge result
// is printed record by record while its joined body is unedited, the same rule as in save().
QString WordApplication::print(WordDocument &document, int copies)
{
    if (!document.isRtf()) {
        // A .docx is laid out by the word processor only: the user prints it there.
        if (const QString problem = handOver(document); !problem.isEmpty())
            return problem;
        rt::message(QStringLiteral("%1 is opened in your word processor. Print it from there.").arg(document.name),
            rt::kInformationWindow, rt::Icon::Information);
        return QString();
    }
    std::unique_ptr<QPrinter> printer = makePrinter();
    if (!printer)
        return QStringLiteral("No printer is set up.");
    const PageLayout &l = document.page;
    // Landscape swaps the sides for the layout: 8500 by 11000 becomes 11000 by 8500. The printer
    // further down gets the upright size and the orientation separately, so it must not be given
    // the swapped sides.
    const int width = l.landscape ? l.paperHeight : l.paperWidth;
    const int height = l.landscape ? l.paperWidth : l.paperHeight;
    const report::Page blank
        = report::makePage(l.landscape ? report::Orientation::Landscape : report::Orientation::Portrait, width, height);
    // With the default layout the body starts 1250 from the left and 1000 from the top and
    // measures 6000 by 9000. The header gets the lower half of the top margin, 500 to 1000, and
    // the footer the upper half of the bottom margin, 10000 to 10500. A zero margin still leaves
    // those areas a height of 1.
    const report::Rect body { l.left, l.top, width - l.left - l.right, height - l.top - l.bottom };
    const report::Rect headerArea { l.left, l.top / 2, width - l.left - l.right, std::max(l.top / 2, 1) };
    const report::Rect footerArea { l.left, height - l.bottom, width - l.left - l.right, std::max(l.bottom / 2, 1) };
    std::vector<const RtfDocument *> sections;
    for (const auto &s : document.sections)
        sections.push_back(s.get());
    // Covers an ordinary document as well, which has no sections.
    if (sections.empty() || document.rtf.body.isModified())
        sections = { &document.rtf };
    printer->setDocName(document.name);
    printer->setFullPage(true);
    printer->setPageSize(QPageSize(QSizeF(l.paperWidth / 1000.0, l.paperHeight / 1000.0), QPageSize::Inch));
    printer->setPageOrientation(l.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter;
    // A count of 0 still prints one copy.
    for (int copy = 0; copy < std::max(copies, 1); ++copy)
        for (const RtfDocument *section : sections) {
            // The header and footer are drawn on every page of their section.
            report::Page frame = blank;
            const std::pair<const QTextDocument *, report::Rect> parts[]
                = { { &section->header, headerArea }, { &section->footer, footerArea } };
            for (const auto &[part, area] : parts)
                if (!part->isEmpty()) {
                    // Only the first laid-out page is taken, so a header or footer longer than its
                    // area does not run on to further pages.
                    const std::vector<report::Page> laid = report::layoutRichText(*part, blank, area);
                    if (!laid.empty()) {
                        frame.texts.insert(frame.texts.end(), laid.front().texts.begin(), laid.front().texts.end());
                        frame.pictures.insert(
                            frame.pictures.end(), laid.front().pictures.begin(), laid.front().pictures.end());
                    }
                }
            for (report::Page page : report::layoutRichText(section->body, blank, body)) {
                page.texts.insert(page.texts.begin(), frame.texts.begin(), frame.texts.end());
                page.pictures.insert(page.pictures.begin(), frame.pictures.begin(), frame.pictures.end());
                // Beginning the painter opens the first page, so newPage() is called from the
                // second page on; calling it for the first would put out a blank sheet. Beginning
                // waits for a laid-out page, so a document without one starts no print job.
                if (!painter.isActive()) {
                    if (!painter.begin(printer.get()))
                        return QStringLiteral("Unable to start printing.");
                } else if (!printer->newPage()) {
                    return QStringLiteral("Unable to print %1.").arg(document.name);
                }
                report::drawPage(painter, page, printer->paperRect(QPrinter::DevicePixel));
            }
        }
    if (painter.isActive() && !painter.end())
        return QStringLiteral("Unable to print %1.").arg(document.name);
    return QString();
}

// The order matters: saving needs the document still in the list, wasMain has to be read before
// erase() destroys it, and the active index is put right before the merged documents are looked
// through. An index outside the list, such as -1 with nothing open, is ignored.
void WordApplication::close(int index, bool save, bool keepResults)
{
    if (index < 0 || index >= int(documents.size()))
        return;
    WordDocument &document = *documents[std::size_t(index)];
    if (save && !document.path.isEmpty() && !document.readOnly)
        if (const QString problem = this->save(document, document.path, 0); !problem.isEmpty())
            fail(problem);
    // A document with a file counts as a main document. New and merged documents have no path
    // until they are saved under one, so closing them hands nothing over.
    const bool wasMain = !document.path.isEmpty();
    documents.erase(documents.begin() + index);
    // With three documents and the last one active, closing the first moves the index from 2 to 1,
    // which is still the same document. Closing the active last one steps back to the one before
    // it.
    if (active > index || active >= int(documents.size()))
        --active;
    if (active < 0 && !documents.empty())
        active = 0;
    if (!wasMain || !visible || !keepResults)
        return;
    // The main document closed: merged documents left open stay open for the user, in the
    // desktop's word processor.
    for (auto it = documents.begin(); it != documents.end();) {
        // Results marked as saved, by a save or through the Saved property, stay in the list; the
        // others are handed over and leave it.
        if ((*it)->mergeResult && !(*it)->saved) {
            if (const QString problem = handOver(**it); !problem.isEmpty())
                fail(problem);
            it = documents.erase(it);
        } else {
            ++it;
        }
    }
    // The loop may have removed documents before the active one, so the index is set anew, to the
    // last document, or to -1 when none is left.
    active = documents.empty() ? -1 : int(documents.size()) - 1;
}

// Builds the merged document without changing the main one and leaves adding it to the list to
// RUNMERGE; null means an error was reported. An RTF result is held twice: as one section a
// record, for saving and printing, and joined in one body, for reading and editing.
std::unique_ptr<WordDocument> WordApplication::merge(WordDocument &main)
{
    QString error;
    QFile file(main.dataSource);
    std::optional<MergeData> data;
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(file.readAll());
        data = parseMergeData(text, detectMergeDataFormat(text));
    }
    if (!data) {
        fail(QStringLiteral("The merge data %1 cannot be read.").arg(main.dataSource));
        return nullptr;
    }
    // The range of records asked for, counted from 1.
    if (main.first > 0 || main.last > 0) {
        // First 2 and last 4 of ten records give from 1 and to 4, so the rows with index 1 to 3. A
        // last record beyond the data stops at its end, and 0 leaves that side open. A first
        // record beyond the data selects nothing, which is reported below.
        const qsizetype from = std::max(main.first, 1) - 1;
        const qsizetype to = main.last > 0 ? std::min<qsizetype>(main.last, data->rows.size()) : data->rows.size();
        data->rows = from < to ? data->rows.mid(from, to - from) : QList<QStringList>();
    }
    if (data->rows.isEmpty()) {
        fail(QStringLiteral("The merge data %1 holds no records to merge.").arg(main.dataSource));
        return nullptr;
    }
    auto result = std::make_unique<WordDocument>();
    result->name = QStringLiteral("Letters%1").arg(++merged);
    result->kind = main.kind;
    result->saved = false;
    result->mergeResult = true;
    result->page = main.page;
    if (!main.isRtf()) {
        result->docx = main.docx.merged(*data, main.suppress);
        return result;
    }
    const QStringList &fields = data->fields;
    QTextCursor all(&result->rtf.body);
    for (qsizetype r = 0; r < data->rows.size(); ++r) {
        const QStringList &row = data->rows.at(r);
        // A row shorter than the field list gives blank text for the rest, which does fill the
        // field. Answering nothing is kept for names the data does not have, so that those fields
        // keep their shown text. Names match in any case, and the first column of a name wins.
        const FieldValue value = [&](const QString &name) -> std::optional<QString> {
            for (qsizetype i = 0; i < fields.size(); ++i)
                if (fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
                    return row.value(i);
            return std::nullopt;
        };
        auto copy = std::make_unique<RtfDocument>();
        // Filling works on a copy, because the main document's fields are needed again for the
        // next record.
        copy->copyFrom(main.rtf);
        for (QTextDocument *part : copy->parts())
            mergeFields(*part, value, main.suppress);
        // The copies one after the other in the body, each from a new page.
        all.movePosition(QTextCursor::End);
        if (r > 0) {
            QTextBlockFormat format;
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            all.insertBlock(format);
        }
        all.insertFragment(QTextDocumentFragment(&copy->body));
        // The inserted fragment only names its pictures; the images are resources of the copy and
        // have to be brought over separately.
        office::copyPictures(copy->body, result->rtf.body);
        result->sections.push_back(std::move(copy));
    }
    // From here on isModified() means an edit of the joined text, which is what save() and print()
    // ask for when they choose between sections and body.
    result->rtf.body.setModified(false);
    // The first cursor stood where the text was inserted and was pushed along with it; a new one
    // stands at the start.
    result->cursors[0] = QTextCursor(&result->rtf.body);
    return result;
}

// Answers a property as text, with "-1" for true as in Word, and blank for a name it does not
// know. Names must match in their exact case, apart from the version. Application settings come
// before the check for a document, so they can be read with none open; the font properties are
// read at the active document's cursor.
QString WordApplication::property(const QString &name)
{
    WordDocument *d = activeDocument();
    const QTextCharFormat f = d ? d->cursor().charFormat() : QTextCharFormat();
    const QString n = name.trimmed();
    auto flag = [](bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); };
    if (n.compare(QLatin1String("Application.Version"), Qt::CaseInsensitive) == 0)
        return QString::number(kVersion) + QStringLiteral(".0");
    if (n == QLatin1String("Documents.Count"))
        return QString::number(documents.size());
    if (n == QLatin1String("Documents.Items(1).Name"))
        return documents.empty() ? QString() : documents.front()->name;
    if (n == QLatin1String("Visible"))
        return flag(visible);
    if (n == QLatin1String("DisplayAlerts"))
        return flag(alerts);
    if (n == QLatin1String("ScreenUpdating"))
        return flag(screenUpdating);
    if (n == QLatin1String("Application.WindowState"))
        return QString::number(windowState);
    if (n == QLatin1String("ActiveWindow.ActivePane.View.Type"))
        return QString::number(viewType);
    if (!d)
        return QString();
    if (n == QLatin1String("Selection.Font.Bold"))
        return flag(f.fontWeight() >= QFont::DemiBold);
    if (n == QLatin1String("Selection.Font.Italic"))
        return flag(f.fontItalic());
    if (n == QLatin1String("Selection.Font.Underline"))
        return f.fontUnderline() ? QStringLiteral("1") : QStringLiteral("0");
    // A format without a size of its own gives 0, and the default font of the part stands in for
    // it.
    if (n == QLatin1String("Selection.Font.Size"))
        return QString::number(f.fontPointSize() > 0 ? f.fontPointSize() : d->part().defaultFont().pointSizeF());
    if (n == QLatin1String("Selection.Font.Name")) {
        const QStringList families = f.fontFamilies().toStringList();
        return families.isEmpty() ? d->part().defaultFont().family() : families.first();
    }
    if (n == QLatin1String("Selection.Font.Color"))
        return QString::number(f.foreground().style() == Qt::NoBrush ? 0 : valueOf(f.foreground().color()));
    if (n == QLatin1String("Selection.Font.ColorIndex"))
        return QString::number(
            f.foreground().style() == Qt::NoBrush ? 0 : colourIndex(valueOf(f.foreground().color())));
    if (n == QLatin1String("Selection.ParagraphFormat.Alignment")) {
        // 1 is centred, 2 right, 3 justified and 0 left, the same numbers that setProperty takes.
        const Qt::Alignment a = d->cursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        return QString::number(a & Qt::AlignHCenter ? 1 : a & Qt::AlignRight ? 2 : a & Qt::AlignJustify ? 3 : 0);
    }
    if (n == QLatin1String("ActiveWindow.ActivePane.View.SeekView"))
        return QString::number(d->seekView);
    if (n == QLatin1String("ActiveDocument.MailMerge.DataSource.Name"))
        return d->dataSource;
    if (n == QLatin1String("ActiveDocument.MailMerge.MainDocumentType"))
        return QString::number(d->mainType);
    if (n == QLatin1String("ActiveDocument.MailMerge.MailSubject"))
        return d->mailSubject;
    if (n == QLatin1String("ActiveDocument.MailMerge.MailAddressFieldName"))
        return d->mailAddressField;
    if (n == QLatin1String("ActiveDocument.MailMerge.SuppressBlankLines"))
        return flag(d->suppress);
    if (n == QLatin1String("ActiveDocument.MailMerge.Destination"))
        return QString::number(d->destination);
    return QString();
}

// Works in three stages: application settings, then Saved for documents given by path or name,
// then the active document. The application settings do not return at once but run on to the last
// else, which leaves; that they come before the check for a document lets them be set with none
// open.
void WordApplication::setProperty(const QString &name, const QString &value)
{
    static const QRegularExpression saved(QStringLiteral("^Documents\\(\"(.*)\"\\)\\.Saved$"));
    const QString n = name.trimmed();
    // Text such as a font name or a mail subject gives 0 here; those branches read the value
    // itself.
    const int v = number(value);
    if (n == QLatin1String("Visible"))
        visible = v != 0;
    else if (n == QLatin1String("DisplayAlerts"))
        alerts = v != 0;
    else if (n == QLatin1String("ScreenUpdating"))
        screenUpdating = v != 0;
    else if (n == QLatin1String("Application.WindowState"))
        windowState = v;
    else if (n == QLatin1String("ActiveWindow.ActivePane.View.Type"))
        viewType = v;
    if (const QRegularExpressionMatch m = saved.match(n); m.hasMatch()) {
        for (const auto &d : documents)
            if (d->path == m.captured(1) || d->name == m.captured(1))
                d->saved = v != 0;
        return;
    }
    WordDocument *d = activeDocument();
    if (!d)
        return;
    // Only the property set in this format is merged at the end, so making text bold leaves its
    // font and colour alone. A size of 0 or below and a blank font name match no branch and change
    // nothing, and sizes stop at 1638 points.
    QTextCharFormat f;
    if (n == QLatin1String("Selection.Font.Bold"))
        f.setFontWeight(v ? QFont::Bold : QFont::Normal);
    else if (n == QLatin1String("Selection.Font.Italic"))
        f.setFontItalic(v != 0);
    else if (n == QLatin1String("Selection.Font.Underline"))
        f.setFontUnderline(v != 0);
    else if (n == QLatin1String("Selection.Font.Size") && v > 0)
        f.setFontPointSize(std::min(v, 1638));
    else if (n == QLatin1String("Selection.Font.Name") && !rt::clip(value).isEmpty())
        f.setFontFamilies({ rt::clip(value) });
    else if (n == QLatin1String("Selection.Font.Color"))
        f.setForeground(colourOf(v));
    else if (n == QLatin1String("Selection.Font.ColorIndex")) {
        // The reverse of colourIndex: 6 gives 255, which is red. The check below keeps the index
        // inside the 17 entries.
        static const std::int32_t byIndex[] = { 0, 0, 16711680, 16776960, 65280, 16711935, 255, 65535, 16777215,
            8388608, 8421376, 32768, 8388736, 128, 32896, 8421504, 12632256 };
        if (v > 0 && v <= 16)
            f.setForeground(colourOf(byIndex[v]));
        else
            f.clearForeground();
    } else if (n == QLatin1String("Selection.ParagraphFormat.Alignment")) {
        if (!d->isRtf())
            return refuseOnDocx(*d, QStringLiteral("formatting"));
        QTextBlockFormat b;
        b.setAlignment(v == 1 ? Qt::AlignHCenter : v == 2 ? Qt::AlignRight : v == 3 ? Qt::AlignJustify : Qt::AlignLeft);
        d->cursor().mergeBlockFormat(b);
        return;
    } else if (n == QLatin1String("ActiveWindow.ActivePane.View.SeekView")) {
        // Any other view counts as the body, the same answer cursor() gives for it.
        d->seekView = v == kSeekHeader || v == kSeekFooter ? v : kSeekMain;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.MainDocumentType")) {
        d->mainType = v;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.Destination")) {
        d->destination = v;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.SuppressBlankLines")) {
        d->suppress = v != 0;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.MailSubject")) {
        d->mailSubject = value;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.MailAddressFieldName")) {
        d->mailAddressField = value;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.DataSource.FirstRecord")) {
        d->first = v;
        return;
    } else if (n == QLatin1String("ActiveDocument.MailMerge.DataSource.LastRecord")) {
        d->last = v;
        return;
    } else {
        return;
    }
    if (!d->isRtf())
        return refuseOnDocx(*d, QStringLiteral("formatting"));
    // With text selected this formats the selection. Without a selection it sets the format for
    // what is typed next at this place, and moving the cursor drops it again, so move first and
    // format afterwards.
    d->cursor().mergeCharFormat(f);
}

// Runs one method given as text. The forms are tried in order: an assignment, closing one
// document, closing all, printing, saving, and last the selection, which needs an RTF document. A
// text that matches none of them, such as "Application.Activate", is passed over without an error.
void WordApplication::call(const QString &method)
{
    // Group 1 is a quoted path or name, group 2 the active document and group 3 the save option.
    // "ActiveDocument.Close(0,1)" leaves group 1 empty and puts "0" in group 3; "Document.Close"
    // leaves group 3 empty, so nothing is saved.
    static const QRegularExpression closeOne(
        QStringLiteral("^(?:Documents\\(\"(.*)\"\\)|(?:Application\\.)?(ActiveDocument|Document))\\.Close(?:\\((-?\\d*)"
                       "(?:,\\s*-?\\d*)?\\))?$"));
    // Only whole numbers can be assigned this way; a quoted text on the right does not match.
    static const QRegularExpression assignment(QStringLiteral("^([A-Za-z].*?)\\s*=\\s*(-?\\d+)$"));
    const QString m = method.trimmed();
    if (const QRegularExpressionMatch a = assignment.match(m); a.hasMatch()) {
        // A property assigned in a call text: "Documents(\"letter.rtf\").Saved=1".
        setProperty(a.captured(1), a.captured(2).trimmed());
        return;
    }
    if (const QRegularExpressionMatch c = closeOne.match(m); c.hasMatch()) {
        int index = active;
        if (!c.captured(1).isEmpty()) {
            // A name that is not open leaves -1, which close() ignores, rather than closing the
            // active document in its place.
            index = -1;
            for (std::size_t i = 0; i < documents.size(); ++i)
                if (documents[i]->path == c.captured(1) || documents[i]->name == c.captured(1))
                    index = int(i);
        }
        // Only save option -1 saves; nothing asks the user.
        close(index, c.captured(3) == QLatin1String("-1"));
        return;
    }
    if (m == QLatin1String("Documents.Close")) {
        // close() takes the document at index 0 out of the list, so the loop ends. The last
        // argument keeps merged documents from being handed over when their main document goes.
        while (!documents.empty())
            close(0, false, false);
        return;
    }
    WordDocument *d = activeDocument();
    if (m == QLatin1String("ActiveDocument.PrintOut") || m == QLatin1String("Application.ActiveDocument.PrintOut")) {
        if (d)
            if (const QString problem = print(*d, 1); !problem.isEmpty())
                fail(problem);
        return;
    }
    if (m == QLatin1String("ActiveDocument.Save") || m == QLatin1String("Application.ActiveDocument.Save")) {
        if (d) {
            // A new or merged document has no file to write to yet and needs SAVEAS first.
            const QString problem
                = d->path.isEmpty() ? QStringLiteral("%1 has no file name yet.").arg(d->name) : save(*d, d->path, 0);
            if (!problem.isEmpty())
                fail(problem);
        }
        return;
    }
    if (!d)
        return;
    if (!d->isRtf()) {
        // Only the selection methods are refused with a message; other texts are ignored, as they
        // are for an RTF document.
        static const QRegularExpression selection(QStringLiteral("^Selection\\.(Copy|Cut|Paste|HomeKey|EndKey)\\b"));
        if (selection.match(m).hasMatch())
            refuseOnDocx(*d, QStringLiteral("the selection (") + m + u')');
        return;
    }
    QTextCursor &cursor = d->cursor();
    if (m == QLatin1String("Selection.Copy") || m == QLatin1String("Selection.Cut")) {
        // This clipboard belongs to the application object, not to the desktop. It holds a
        // fragment, so pasting brings the formats along, and copying with nothing selected empties
        // it.
        clipboard = cursor.selection();
        if (m.endsWith(QLatin1String("Cut")))
            cursor.removeSelectedText();
    } else if (m == QLatin1String("Selection.Paste")) {
        cursor.insertFragment(clipboard);
    } else if (m == QLatin1String("Selection.HomeKey(6)")) {
        cursor.movePosition(QTextCursor::Start);
    } else if (m == QLatin1String("Selection.EndKey(6)")) {
        cursor.movePosition(QTextCursor::End);
    }
}

} // namespace office

using office::WordApplication;
using office::WordDocument;

// COFFICEOLE

WordApplication *COFFICEOLE::application() const
{
    // The lock covers the lookup only. The pointer is borrowed from the registry and ends with
    // QUIT, with another STARTAPP for the same pair or with the window, so look it up afresh
    // instead of keeping it.
    QMutexLocker lock(&office::registryLock());
    const auto it = office::registry().find({ WINDOW, CONTROL });
    return it == office::registry().end() ? nullptr : it->second.get();
}

void COFFICEOLE::ACTIVATE()
{
    CALLMETHOD(QStringLiteral("Application.Activate"));
}

void COFFICEOLE::COPYSELECTION()
{
    CALLMETHOD(QStringLiteral("Selection.Copy"));
}

void COFFICEOLE::CUTSELECTION()
{
    CALLMETHOD(QStringLiteral("Selection.Cut"));
}

void COFFICEOLE::PASTESELECTION()
{
    CALLMETHOD(QStringLiteral("Selection.Paste"));
}

void COFFICEOLE::ENDPREFIX()
{
    SWITH.clear();
}

// The prefix goes in front of the names given to CALLMETHOD, READPROPERTY and WRITEPROPERTY until
// ENDPREFIX clears it: with "Selection." set, the call "Copy" runs as "Selection.Copy". It also
// lands on the full names that methods such as FONTBOLD pass, so end it before using those. A
// second prefix replaces the first.
void COFFICEOLE::BEGINPREFIX(const QString &prefix)
{
    SWITH = rt::clip(prefix);
}

// Bold text answers -1, so compare with 0 and not with 1.
std::int32_t COFFICEOLE::READFONTBOLD()
{
    return office::number(READPROPERTY(QStringLiteral("Selection.Font.Bold")));
}

std::int32_t COFFICEOLE::READALERTS()
{
    return office::number(READPROPERTY(QStringLiteral("DisplayAlerts")));
}

QString COFFICEOLE::READFONTNAME()
{
    return READPROPERTY(QStringLiteral("Selection.Font.Name"));
}

// Answers the colour index, while FONTCOLOR takes a colour value: red text, set with 255, reads as
// 6. A colour outside the sixteen reads as 0.
std::int32_t COFFICEOLE::READFONTCOLOR()
{
    return office::number(READPROPERTY(QStringLiteral("Selection.Font.ColorIndex")));
}

// Half points are cut off by number().
std::int32_t COFFICEOLE::READFONTSIZE()
{
    return office::number(READPROPERTY(QStringLiteral("Selection.Font.Size")));
}

std::int32_t COFFICEOLE::READFONTITALIC()
{
    return office::number(READPROPERTY(QStringLiteral("Selection.Font.Italic")));
}

// Underlined text answers 1, where bold and italic text answer -1.
std::int32_t COFFICEOLE::READFONTUNDERLINE()
{
    return office::number(READPROPERTY(QStringLiteral("Selection.Font.Underline")));
}

std::int32_t COFFICEOLE::READVERSION()
{
    return office::number(READPROPERTY(QStringLiteral("Application.Version")));
}

std::int32_t COFFICEOLE::READVISIBLE()
{
    return office::number(READPROPERTY(QStringLiteral("Visible")));
}

// Window and control are stored first because application() looks under them. An application this
// pair already holds is kept with its documents and only loses its last error; STARTAPP runs when
// there is none and start is set. The visible flag matters later, as close() hands merged
// documents over only while it is set.
void COFFICEOLE::INIT(
    QObject *window, std::int32_t control, std::uint8_t start, std::uint8_t visible, std::uint8_t activate)
{
    WINDOW = window;
    CONTROL = control;
    if (WordApplication *app = application())
        app->lastError.clear();
    if (start && !CHECKINSTANCE())
        STARTAPP();
    if (activate)
        ACTIVATE();
    SHOWAPP(visible);
}

// Without an application the version reads as "0", with one as "9.0", so it doubles as the test of
// whether there is one.
std::uint8_t COFFICEOLE::CHECKINSTANCE()
{
    return READVERSION() != 0 ? 1 : 0;
}

void COFFICEOLE::MAXIMIZE()
{
    WRITEPROPERTY(1, QStringLiteral("Application.WindowState"));
}

void COFFICEOLE::MINIMIZE()
{
    WRITEPROPERTY(2, QStringLiteral("Application.WindowState"));
}

// The documents are closed, unsaved and without handing any over, while the registry entry still
// exists; after erasing it CALLMETHOD would find no application. The lock is taken only after that
// call, because application() takes the same mutex and it is not recursive.
void COFFICEOLE::QUIT()
{
    CALLMETHOD(QStringLiteral("Quit"));
    // The control lets go of the application.
    QMutexLocker lock(&office::registryLock());
    office::registry().erase({ WINDOW, CONTROL });
}

void COFFICEOLE::EXECUTEMACRO(const QString &macro)
{
    // A document's macros are never run; the caller is told so rather than left to think it ran.
    if (WordApplication *app = application())
        app->fail(QStringLiteral("The macro %1 was not run: macros are not run by this word processor.")
                .arg(macro.trimmed()));
}

// "Quit" only closes all documents here. Taking the application out of the registry is left to
// QUIT, so a caller that sends the text itself keeps an empty application.
void COFFICEOLE::CALLMETHOD(const QString &call)
{
    if (WordApplication *app = application()) {
        const QString method = SWITH + call;
        if (method.trimmed() == QLatin1String("Quit"))
            app->call(QStringLiteral("Documents.Close"));
        else
            app->call(method);
    }
}

void COFFICEOLE::FONTBOLD(std::uint8_t bold)
{
    WRITEPROPERTY(bold ? 1 : 0, QStringLiteral("Selection.Font.Bold"));
}

void COFFICEOLE::DISPLAYALERTS(std::uint8_t alerts)
{
    WRITEPROPERTY(alerts ? 1 : 0, QStringLiteral("DisplayAlerts"));
}

void COFFICEOLE::FONTNAME(const QString &name)
{
    WRITEPROPERTY(name, QStringLiteral("Selection.Font.Name"));
}

void COFFICEOLE::FONTSIZE(std::int16_t points)
{
    WRITEPROPERTY(points, QStringLiteral("Selection.Font.Size"));
}

void COFFICEOLE::FONTITALIC(std::uint8_t italic)
{
    WRITEPROPERTY(italic ? 1 : 0, QStringLiteral("Selection.Font.Italic"));
}

void COFFICEOLE::FONTUNDERLINE(std::uint8_t underline)
{
    WRITEPROPERTY(underline ? 1 : 0, QStringLiteral("Selection.Font.Underline"));
}

void COFFICEOLE::SCREENUPDATING(std::uint8_t updating)
{
    WRITEPROPERTY(updating ? 1 : 0, QStringLiteral("ScreenUpdating"));
}

// Only sets a flag, which decides in close() whether merged documents are handed to the user.
void COFFICEOLE::SHOWAPP(std::uint8_t visible)
{
    WRITEPROPERTY(visible ? 1 : 0, QStringLiteral("Visible"));
}

void COFFICEOLE::REPORTERROR(std::uint8_t report)
{
    if (WordApplication *app = application())
        app->reportErrors = report != 0;
}

void COFFICEOLE::WRITEPROPERTY(const QString &value, const QString &name)
{
    if (WordApplication *app = application())
        app->setProperty(SWITH + name, value);
}

// Formats the selection, or what is typed next, through separate property writes. A blank font and
// alignment 0 leave things as they are, and so does a size of 0, which setProperty passes over.
// Bold, italic and colour are written each time, so 0 for bold takes boldness away.
void COFFICEOLE::TEXTFORMAT(const QString &font, std::int16_t size, std::int32_t colour, std::uint8_t bold,
    std::uint8_t alignment, std::uint8_t italic)
{
    if (!rt::clip(font).isEmpty())
        FONTNAME(font);
    FONTSIZE(size);
    FONTBOLD(bold);
    FONTITALIC(italic);
    FONTCOLOR(colour);
    if (alignment != 0)
        PARAGRAPHALIGNMENT(alignment);
}

// CWORDOLE

std::int32_t CWORDOLE::READALIGNMENT()
{
    return office::number(READPROPERTY(QStringLiteral("Selection.ParagraphFormat.Alignment")));
}

QString CWORDOLE::READPROPERTY(const QString &name)
{
    WordApplication *app = application();
    // A control without an application answers every read with 0.
    return app ? app->property(SWITH + name) : QStringLiteral("0");
}

void CWORDOLE::PARAGRAPHALIGNMENT(std::uint8_t alignment)
{
    WRITEPROPERTY(alignment, QStringLiteral("Selection.ParagraphFormat.Alignment"));
}

// An application answers version 9, so the full colour is written. The other branch narrows the
// colour to one of the sixteen indexes.
void CWORDOLE::FONTCOLOR(std::int32_t colour)
{
    if (READVERSION() >= 9)
        WRITEPROPERTY(colour, QStringLiteral("Selection.Font.Color"));
    else
        WRITEPROPERTY(office::colourIndex(colour), QStringLiteral("Selection.Font.ColorIndex"));
}

// Puts a fresh application under the key; one that was there goes with its documents. The lambda
// captures copies of the key, not the control object, which may be gone by the time the window is
// destroyed. Erasing a key that QUIT already removed does nothing.
void CWORDOLE::STARTAPP()
{
    QObject *window = WINDOW;
    const std::int32_t control = CONTROL;
    {
        QMutexLocker lock(&office::registryLock());
        office::registry()[{ window, control }] = std::make_shared<WordApplication>();
    }
    if (window)
        QObject::connect(window, &QObject::destroyed, [window, control] {
            QMutexLocker lock(&office::registryLock());
            office::registry().erase({ window, control });
        });
}

// The message stays through later calls that succeed, until INIT clears it or another error
// replaces it, so it does not tell whether the latest call worked.
QString CWORDOLE::lastError() const
{
    WordApplication *app = application();
    return app ? app->lastError : QString();
}

// Turns text into merge fields in the active part and, with headersToo, in the header and footer.
// The answer is 0 whether or not the text was found: all occurrences are done in one go, so a
// caller that repeats the call until nothing is found stops after one round.
std::uint8_t CWORDOLE::ADDMERGEFIELD(const QString &text, const QString &field, std::uint8_t headersToo,
    std::uint8_t matchCase, std::uint8_t wholeWord, std::uint8_t fromTop, std::uint8_t wildcards)
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return 0;
    // Every occurrence is turned, wherever the search would start.
    Q_UNUSED(fromTop);
    const office::FindOptions options { matchCase != 0, wholeWord != 0, wildcards != 0 };
    const QString name = rt::clip(field);
    int turned = 0;
    if (!d->isRtf()) {
        turned = d->docx.addMergeField(text, name, headersToo != 0, options);
    } else {
        if (headersToo) {
            // Headers and footers are reached in page layout only.
            if (app->viewType == 1 || app->viewType == 2)
                app->viewType = 3;
            turned += office::addMergeField(d->rtf.header, text, name, options);
            turned += office::addMergeField(d->rtf.footer, text, name, options);
        }
        turned += office::addMergeField(d->part(), text, name, options);
    }
    if (turned > 0)
        d->saved = false;
    // The last find's answer: nothing more found.
    return 0;
}

void CWORDOLE::GRAMMARCHECK()
{
    // No grammar checker runs offline here; the spelling can be checked on its own.
    if (WordApplication *app = application())
        app->fail(QStringLiteral("Grammar checking is not available. Check the spelling instead, or the grammar in "
                                 "your word processor."));
}

// Gathers the misspelt words first, then asks about them one at a time and changes a word
// throughout on Yes. Changes already made stay when the user cancels, and the list is not drawn up
// again after a change.
void CWORDOLE::SPELLCHECK()
{
    WordApplication *app = application();
    if (!app)
        return;
    WordDocument *d = app->activeDocument();
    if (!d) {
        app->fail(QStringLiteral("There is no document to check the spelling of."));
        return;
    }
    const office::SpellChecker checker;
    if (!checker.isValid()) {
        app->fail(checker.error());
        return;
    }
    // The letter's own words: a merge field's shown result is no word of it.
    QStringList texts;
    if (d->isRtf()) {
        for (QTextDocument *part : d->rtf.parts())
            for (QTextBlock b = part->begin(); b.isValid(); b = b.next()) {
                QString line;
                // A space in place of a field's result keeps the words on its two sides apart, and
                // hides names and towns that a dictionary would not know.
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    line += it.fragment().charFormat().hasProperty(office::kMergeFieldProperty)
                        ? QStringLiteral(" ")
                        : it.fragment().text();
                texts << line;
            }
    } else {
        texts << d->docx.bodyText() << d->docx.headerFooterTexts();
    }
    const QStringList words = office::misspeltWords(texts, checker);
    int changed = 0;
    bool ended = false;
    for (const QString &word : words) {
        const QStringList suggestions = checker.suggestions(word);
        if (suggestions.isEmpty()) {
            if (rt::message(QStringLiteral("\"%1\" is not in the dictionary (%2), which suggests nothing for it.")
                                .arg(word, checker.language()),
                    QStringLiteral("Spelling"), rt::Icon::Question, rt::ButtonSet::OkCancel)
                == rt::Button::Cancel) {
                ended = true;
                break;
            }
            continue;
        }
        const rt::Button answer = rt::message(
            QStringLiteral("\"%1\" is not in the dictionary (%2).|Suggestions: %3|Change it to \"%4\" throughout the "
                           "document? (No keeps it, Cancel ends the check.)")
                .arg(word, checker.language(), suggestions.mid(0, 5).join(QStringLiteral(", ")), suggestions.first()),
            QStringLiteral("Spelling"), rt::Icon::Question, rt::ButtonSet::YesNoCancel);
        if (answer == rt::Button::Cancel) {
            ended = true;
            break;
        }
        if (answer != rt::Button::Yes)
            continue;
        const QRegularExpression find = office::wholeWordExpression(word);
        int replaced = 0;
        if (d->isRtf()) {
            for (QTextDocument *part : d->rtf.parts()) {
                // Each search goes on behind the previous hit. After insertText() the cursor
                // stands behind the new word, so a suggestion that contains the old word is not
                // found again and the loop ends. A hit in a field's result is passed over, since
                // fields were left out when the words were gathered.
                QTextCursor found(part);
                while (!(found = part->find(find, found, QTextDocument::FindCaseSensitively)).isNull()) {
                    if (found.charFormat().hasProperty(office::kMergeFieldProperty))
                        continue;
                    found.insertText(suggestions.first(), found.charFormat());
                    ++replaced;
                }
            }
        } else {
            replaced = d->docx.replaceMatches(find, suggestions.first(), true);
        }
        if (replaced == 0) {
            app->fail(QStringLiteral("\"%1\" could not be changed: its letters are formatted apart.").arg(word));
            continue;
        }
        changed += replaced;
        d->saved = false;
    }
    if (ended)
        return;
    rt::message(words.isEmpty() ? QStringLiteral("The spelling check is complete: every word is in the dictionary (%1).")
                                      .arg(checker.language())
                                : QStringLiteral("The spelling check is complete: %1 change(s) made.").arg(changed),
        QStringLiteral("Spelling"), rt::Icon::Information);
}

void CWORDOLE::CLOSEDOCUMENTS()
{
    CALLMETHOD(QStringLiteral("Documents.Close"));
}

// Closes from the front until the list is empty. The false keeps merged documents from being
// handed over, as these are to be closed too.
void CWORDOLE::CLOSEDOCUMENTS(std::uint8_t save)
{
    WordApplication *app = application();
    while (app && !app->documents.empty())
        app->close(0, save != 0, false);
}

void CWORDOLE::CLOSEDOC()
{
    CALLMETHOD(QStringLiteral("Document.Close"));
}

// Unlike CLOSEDOCUMENTS, this leaves keepResults on, so closing a main document this way hands its
// unsaved merge results to the user while Visible is set.
void CWORDOLE::CLOSEDOC(std::uint8_t save)
{
    if (WordApplication *app = application())
        app->close(app->active, save != 0);
}

void CWORDOLE::NEWDOC()
{
    if (WordApplication *app = application()) {
        auto d = std::make_unique<WordDocument>();
        d->name = QStringLiteral("Document%1").arg(++app->added);
        app->add(std::move(d));
    }
}

void CWORDOLE::NEWDOC(const QString &templateFile)
{
    WordApplication *app = application();
    if (!app)
        return;
    // A document made from a template starts as a copy of it, with no file of its own.
    OPENDOC(templateFile, 1);
    // OPENDOC answers nothing, so the path of the active document shows whether the template was
    // opened. Without a path, a plain save reports that there is no file name yet instead of
    // writing over the template.
    if (WordDocument *d = app->activeDocument(); d && d->path == rt::clip(templateFile)) {
        d->path.clear();
        d->readOnly = false;
        d->name = QStringLiteral("Document%1").arg(++app->added);
    }
}

void CWORDOLE::MAKETABLE(std::int16_t format, std::int16_t lines, std::uint8_t autofit)
{
    Q_UNUSED(format);
    Q_UNUSED(autofit);
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    if (!d->isRtf())
        return app->refuseOnDocx(*d, QStringLiteral("making a table"));
    if (lines <= 0)
        return;
    // The lines above the cursor, TAB-separated cells, become a table.
    QTextCursor &cursor = d->cursor();
    QTextBlock last = cursor.block();
    // A cursor at the start of a paragraph stands behind a finished line, so the table then ends
    // with the paragraph above.
    if (cursor.positionInBlock() == 0 && last.previous().isValid())
        last = last.previous();
    QTextBlock first = last;
    // Stops at the first paragraph when there are fewer lines than asked for.
    for (int i = 1; i < lines && first.previous().isValid(); ++i)
        first = first.previous();
    // The cells are read out here because the paragraphs are removed before the table goes in.
    QList<QStringList> rows;
    int columns = 1;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        rows << b.text().split(u'\t');
        columns = std::max(columns, int(rows.back().size()));
        if (b == last)
            break;
    }
    QTextCursor range(&d->part());
    range.setPosition(first.position());
    // length() counts the paragraph separator, which has to stay: a last paragraph "abc" has
    // length 4, so the range ends 3 behind its start. The table is inserted at the emptied
    // paragraph that remains.
    range.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    range.removeSelectedText();
    QTextTable *table = range.insertTable(int(rows.size()), columns);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            table->cellAt(r, c).firstCursorPosition().insertText(rows[r][c]);
    // The next typed text goes into the paragraph behind the table.
    cursor.setPosition(table->lastPosition() + 1);
}

// Moves the active part's cursor step by step and answers the steps really made: from the first of
// three paragraphs, five paragraphs down gives 2. With extend the anchor stays where it is, so the
// selection grows.
std::int32_t CWORDOLE::move(int direction, std::int16_t count, std::int16_t unit, std::uint8_t extend)
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return 0;
    if (!d->isRtf()) {
        app->refuseOnDocx(*d, QStringLiteral("moving the cursor"));
        return 0;
    }
    if (count <= 0)
        return 0;
    const bool forward = direction > 0;
    QTextCursor::MoveOperation op = forward ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter;
    switch (unit) {
    case 2: // word
        op = forward ? QTextCursor::NextWord : QTextCursor::PreviousWord;
        break;
    case 4: // paragraph
    case 5: // line: lines are paragraphs here, as nothing is laid out
        op = forward ? QTextCursor::NextBlock : QTextCursor::PreviousBlock;
        break;
    case 6: // the whole story
        op = forward ? QTextCursor::End : QTextCursor::Start;
        // Start and End arrive in one step, so the answer is 1, or 0 when the cursor was already
        // there.
        count = 1;
        break;
    default:
        break;
    }
    const QTextCursor::MoveMode mode = extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    int moved = 0;
    for (; moved < count; ++moved) {
        const int before = d->cursor().position();
        d->cursor().movePosition(op, mode);
        // An unchanged position means the edge of the part is reached.
        if (d->cursor().position() == before)
            break;
    }
    return moved;
}

// Unit 1, a character when moving sideways, stands for a line here and in MOVEUP.
std::int32_t CWORDOLE::MOVEDOWN(std::int16_t count, std::int16_t unit, std::uint8_t extend)
{
    return move(1, count, unit == 1 ? 5 : unit, extend);
}

std::int32_t CWORDOLE::MOVELEFT(std::int16_t count, std::int16_t unit, std::uint8_t extend)
{
    return move(-1, count, unit, extend);
}

std::int32_t CWORDOLE::MOVERIGHT(std::int16_t count, std::int16_t unit, std::uint8_t extend)
{
    return move(1, count, unit, extend);
}

std::int32_t CWORDOLE::MOVEUP(std::int16_t count, std::int16_t unit, std::uint8_t extend)
{
    return move(-1, count, unit == 1 ? 5 : unit, extend);
}

// Merges the active document with what SETMERGEDATA, SETMERGEOPTIONS and SETMERGERANGE stored in
// it, though suppress replaces the choice made there. The answer is 1 on failure too, so a caller
// has to look at lastError.
std::uint8_t CWORDOLE::RUNMERGE(std::uint8_t pause, std::uint8_t suppress)
{
    Q_UNUSED(pause); // nothing to pause on: errors are reported as they come
    WRITEPROPERTY(suppress ? 1 : 0, QStringLiteral("ActiveDocument.MailMerge.SuppressBlankLines"));
    WordApplication *app = application();
    WordDocument *main = app ? app->activeDocument() : nullptr;
    if (!main)
        return 1;
    if (main->dataSource.isEmpty()) {
        app->fail(QStringLiteral("%1 has no merge data.").arg(main->name));
        return 1;
    }
    if (main->destination != office::kDestinationNewDocument && main->destination != office::kDestinationPrinter) {
        app->fail(QStringLiteral("Merging to e-mail or fax is not available; merge to a new document."));
        return 1;
    }
    std::unique_ptr<WordDocument> result = app->merge(*main);
    if (!result)
        return 1;
    // A result sent to the printer is not added to the documents and goes when this method
    // returns, so the main document stays active.
    if (main->destination == office::kDestinationPrinter) {
        if (const QString problem = app->print(*result, 1); !problem.isEmpty())
            app->fail(problem);
        return 1;
    }
    // The result takes the place of the main document as the active one. To merge again, go back
    // to the main document with SELECTDOC first.
    app->add(std::move(result));
    return 1;
}

// A kind that was not set answers blank; a control without an application answers "0".
QString CWORDOLE::READDEFAULTPATH(std::uint8_t kind)
{
    WordApplication *app = application();
    return app ? app->defaultPaths.value(kind) : QStringLiteral("0");
}

void CWORDOLE::WRITEDEFAULTPATH(const QString &path, std::uint8_t kind)
{
    if (WordApplication *app = application())
        app->defaultPaths.insert(kind, rt::clip(path));
}

QString CWORDOLE::READDOCNAME()
{
    return READPROPERTY(QStringLiteral("Documents.Items(1).Name"));
}

std::int32_t CWORDOLE::READVIEWTYPE()
{
    return office::number(READPROPERTY(QStringLiteral("ActiveWindow.ActivePane.View.Type")));
}

void CWORDOLE::VIEWTYPE(std::uint8_t view)
{
    WRITEPROPERTY(view, QStringLiteral("ActiveWindow.ActivePane.View.Type"));
}

std::int32_t CWORDOLE::READDOCCOUNT()
{
    return office::number(READPROPERTY(QStringLiteral("Documents.Count")));
}

QString CWORDOLE::READMAILADDRESSFIELD()
{
    return READPROPERTY(QStringLiteral("ActiveDocument.MailMerge.MailAddressFieldName"));
}

QString CWORDOLE::READMAILSUBJECT()
{
    return READPROPERTY(QStringLiteral("ActiveDocument.MailMerge.MailSubject"));
}

QString CWORDOLE::READMERGEDATA()
{
    return READPROPERTY(QStringLiteral("ActiveDocument.MailMerge.DataSource.Name"));
}

std::int32_t CWORDOLE::READMERGEKIND()
{
    return office::number(READPROPERTY(QStringLiteral("ActiveDocument.MailMerge.MainDocumentType")));
}

// The answer is 1 even when the cursor could not be moved, as on a .docx.
std::int32_t CWORDOLE::GOTOEND()
{
    CALLMETHOD(QStringLiteral("Selection.EndKey(6)"));
    return 1;
}

std::int32_t CWORDOLE::GOTOSTART()
{
    CALLMETHOD(QStringLiteral("Selection.HomeKey(6)"));
    return 1;
}

void CWORDOLE::INSERTPICTURE(const QString &file, std::uint8_t link, std::uint8_t saveWithDocument)
{
    Q_UNUSED(link);
    Q_UNUSED(saveWithDocument);
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    if (!d->isRtf())
        return app->refuseOnDocx(*d, QStringLiteral("inserting a picture"));
    // The picture is always kept in the document: a link would name a file the reader opens.
    const QImage image(rt::clip(file));
    if (image.isNull()) {
        app->fail(QStringLiteral("The picture %1 cannot be read.").arg(rt::clip(file)));
        return;
    }
    // The counter runs on across the documents of one application, so two pictures inserted
    // through it do not share a name.
    const QString name = QStringLiteral("picture%1.png").arg(++app->pictures);
    // The image is stored as a resource under the name, and the format below refers to it by that
    // name. Its size in the text is the image's size in pixels.
    d->part().addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(image.width());
    f.setHeight(image.height());
    d->cursor().insertImage(f);
}

void CWORDOLE::PAGEBREAK()
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    if (!d->isRtf())
        return app->refuseOnDocx(*d, QStringLiteral("a page break"));
    // The break belongs to the new paragraph, which takes over the rest of the current paragraph's
    // format, such as its alignment.
    QTextBlockFormat f = d->cursor().blockFormat();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    d->cursor().insertBlock(f);
}

// Adds the file as the active document, or reports an error and leaves the list as it was, which
// runWordMerge relies on when it counts documents. The kind is chosen by the first bytes of the
// file and not by its extension.
void CWORDOLE::OPENDOC(const QString &file, std::uint8_t readOnly)
{
    WordApplication *app = application();
    if (!app)
        return;
    const QString path = rt::clip(file);
    const QString name = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        app->fail(QStringLiteral("%1 cannot be opened: %2").arg(path, f.errorString()));
        return;
    }
    // peek() leaves the read position at the start, so readAll() further down still gets the whole
    // file. A .docx is a ZIP archive and begins with "PK".
    const QByteArray head = f.peek(8);
    auto d = std::make_unique<WordDocument>();
    d->path = path;
    d->name = name;
    d->readOnly = readOnly != 0;
    if (head.startsWith("PK") || office::isBinaryWordDocument(head)) {
        // A binary .doc is converted into a .docx (or refused with what to install).
        f.close();
        d->kind = WordDocument::Kind::Docx;
        d->converted = !head.startsWith("PK");
        if (const QString problem = d->docx.load(path); !problem.isEmpty()) {
            app->fail(problem);
            return;
        }
    } else {
        // A letter is a few hundred kilobytes; a file past the cap is no letter.
        constexpr qint64 kMaxRtfSize = 64 * 1024 * 1024;
        // A file over 64 MiB is not read at all; the empty bytes then fail as RTF and lead to the
        // same message as any other unsuitable file.
        const QByteArray bytes = f.size() > kMaxRtfSize ? QByteArray() : f.readAll();
        QString error;
        if (!office::readRtfDocument(bytes, d->rtf, &error)) {
            app->fail(QStringLiteral("%1 is neither in Rich Text Format nor a Word document (.docx).").arg(name));
            return;
        }
    }
    // Filling the parts marked the body as modified and pushed the cursors along with the text, so
    // both are set back.
    d->rtf.body.setModified(false);
    for (QTextCursor &c : d->cursors)
        c.movePosition(QTextCursor::Start);
    app->add(std::move(d));
}

void CWORDOLE::OPENDOC(const QString &file, std::uint8_t readOnly, const QString &password)
{
    // Our documents carry no password: the file is opened as it is.
    Q_UNUSED(password);
    OPENDOC(file, readOnly);
}

void CWORDOLE::PAPERSETUP(std::uint8_t paperSize, std::uint8_t orientation)
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    // Word's paper sizes: 2 letter, 3 tabloid, 4 legal, 5 statement, 6 executive, 7 A3, 8 A4, 9 A5.
    static const std::map<int, std::pair<int, int>> sizes = { { 0, { 8500, 11000 } }, { 2, { 8500, 11000 } },
        { 3, { 11000, 17000 } }, { 4, { 8500, 14000 } }, { 5, { 5500, 8500 } }, { 6, { 7250, 10500 } },
        { 7, { 11693, 16535 } }, { 8, { 8268, 11693 } }, { 9, { 5827, 8268 } } };
    // A size that is not in the table leaves the paper as it is; the orientation is set either
    // way.
    if (const auto it = sizes.find(paperSize); it != sizes.end())
        std::tie(d->page.paperWidth, d->page.paperHeight) = it->second;
    d->page.landscape = orientation == 1;
    // For an RTF document the size stays in page, where print() reads it; a .docx gets it written
    // into the document as well. For A4 the width of 8268 becomes 11905 twips, with the fraction
    // dropped.
    if (!d->isRtf()) {
        // Thousandths of an inch to twips.
        d->docx.setPageSize(d->page.paperWidth * 1440 / 1000, d->page.paperHeight * 1440 / 1000, d->page.landscape);
        d->saved = false;
    }
}

void CWORDOLE::PRINTOUT(std::uint8_t copies, std::uint8_t background)
{
    Q_UNUSED(background);
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (d)
        if (const QString problem = app->print(*d, copies); !problem.isEmpty())
            app->fail(problem);
}

// The count is held between 1 and 255 before it is narrowed to a byte; 256 would otherwise turn
// into 0.
void CWORDOLE::PRINTOUT(const QString &, const QString &, const QString &, const QString &, const QString &,
    const QString &, std::int32_t copies, const QString &, const QString &, std::uint8_t, std::uint8_t, const QString &)
{
    // Ranges and print-to-file are the word processor's own: the whole document is printed.
    PRINTOUT(std::uint8_t(std::clamp(copies, 1, 255)), 0);
}

// Reads the body whichever part SeekView has chosen.
QString CWORDOLE::READRANGETEXT(std::int32_t start, std::int32_t end)
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return QString();
    // Paragraphs end in a carriage return, as the word processor's ranges give them.
    QString text = d->isRtf() ? d->rtf.body.toPlainText() : d->docx.bodyText();
    text.replace(QChar(0x2029), u'\r').replace(u'\n', u'\r').replace(QChar(0x2028), u'\v');
    // Offsets count from 0 and the end is left out: 5 and 12 give the seven characters from offset
    // 5. An end before the start gives blank text, and 0 for both gives the whole text.
    if (start != 0 && end != 0)
        return text.mid(std::max(start, 0), std::max(end - start, 0));
    return text;
}

// Replaces target throughout the body and answers 1 when it stood there at least once. The view
// goes back to the body and stays there, even when nothing is found.
std::uint8_t CWORDOLE::REPLACETEXT(
    const QString &newText, const QString &target, std::uint8_t atBookmark, std::uint8_t paneKind)
{
    Q_UNUSED(paneKind);
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d || target.isEmpty())
        return 0;
    if (atBookmark) {
        // Our documents keep no bookmarks.
        app->fail(QStringLiteral("%1 has no bookmark %2: the text \"%3\" was not inserted.").arg(d->name, target, newText));
        return 0;
    }
    d->seekView = office::kSeekMain;
    if (!d->isRtf())
        return d->docx.replaceText(target, newText) > 0 ? 1 : 0;
    // Throughout the main document, in any case.
    int replaced = 0;
    // Each search goes on behind the inserted text, so replacing "a" with "aa" comes to an end.
    // Clearing the field mark makes a replaced field result ordinary text, which a later merge
    // leaves alone.
    QTextCursor found(&d->rtf.body);
    while (!(found = d->rtf.body.find(target, found)).isNull()) {
        QTextCharFormat f = found.charFormat();
        f.clearProperty(office::kMergeFieldProperty);
        found.insertText(newText, f);
        ++replaced;
    }
    return replaced > 0 ? 1 : 0;
}

void CWORDOLE::SAVEDOC()
{
    CALLMETHOD(QStringLiteral("Application.ActiveDocument.Save"));
}

void CWORDOLE::SAVEAS(const QString &file)
{
    SAVEAS(file, 0, QString(), QString(), 0);
}

void CWORDOLE::SAVEAS(const QString &file, const QString &password)
{
    SAVEAS(file, 0, password, QString(), 0);
}

void CWORDOLE::SAVEAS(const QString &file, std::uint8_t format, const QString &password, const QString &writePassword,
    std::uint8_t readOnlyRecommended)
{
    Q_UNUSED(readOnlyRecommended);
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    if (!password.isEmpty() || !writePassword.isEmpty()) {
        // Saving without the protection asked for would leave the text open to anyone.
        app->fail(QStringLiteral("%1 cannot be protected with a password here; it was not saved.").arg(d->name));
        return;
    }
    const QString path = rt::clip(file);
    if (const QString problem = app->save(*d, path, format); !problem.isEmpty()) {
        app->fail(problem);
        return;
    }
    // From now on the document belongs to the new file, and SAVEDOC writes there. Read-only and
    // the bar on writing over a .doc applied to the old file, so both are lifted. After a failed
    // save none of this is reached, and the document keeps its old file.
    d->path = path;
    d->name = QFileInfo(path).fileName();
    d->readOnly = false;
    d->converted = false;
}

// Selects the next hit in the active part and answers 1, or 0 when there is none. The search
// starts at the edge of the current selection, so repeated calls step from hit to hit, and
// formatting or copying afterwards acts on the text found.
std::uint8_t CWORDOLE::FINDTEXT(const QString &text, std::uint8_t wrap, std::uint8_t forward, std::uint8_t fromTop,
    std::uint8_t allWordForms, std::uint8_t soundsLike, std::uint8_t wildcards, std::uint8_t wholeWord,
    std::uint8_t matchCase)
{
    Q_UNUSED(allWordForms);
    Q_UNUSED(soundsLike);
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d || text.isEmpty())
        return 0;
    const QRegularExpression re = office::findExpression(text, { matchCase != 0, wholeWord != 0, wildcards != 0 });
    if (!re.isValid()) {
        app->fail(QStringLiteral("\"%1\" is not a valid search.").arg(text));
        return 0;
    }
    // A .docx keeps no selection: the answer is whether its text holds what is sought.
    if (!d->isRtf())
        return re.match(d->docx.bodyText()).hasMatch() ? 1 : 0;
    if (fromTop)
        GOTOSTART();
    // The document takes the case rule from the flag, whatever the expression says.
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (!forward)
        flags |= QTextDocument::FindBackward;
    QTextCursor found = d->part().find(re, d->cursor(), flags);
    // Wrapping searches the whole part once more from its far end, so it can come back to the hit
    // that is already selected.
    if (found.isNull() && wrap) {
        QTextCursor from(&d->part());
        from.movePosition(forward ? QTextCursor::Start : QTextCursor::End);
        found = d->part().find(re, from, flags);
    }
    if (found.isNull())
        return 0;
    d->cursor() = found;
    return 1;
}

// Text goes in at the cursor of the active part and replaces a selection. The cursor ends up
// behind it, so a further call carries on from there.
void CWORDOLE::TYPETEXT(const QString &text)
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    if (!d->isRtf())
        return app->refuseOnDocx(*d, QStringLiteral("typing"));
    // Typed text never continues a merge field it stands beside.
    QTextCharFormat f = d->cursor().charFormat();
    f.clearProperty(office::kMergeFieldProperty);
    QString typed = text;
    // Carriage returns divide paragraphs and line feeds are dropped, so a CR LF pair between two
    // words gives two paragraphs without an empty one in between.
    typed.remove(u'\n');
    const QStringList paragraphs = typed.split(u'\r');
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            d->cursor().insertBlock();
        d->cursor().insertText(paragraphs.at(i), f);
    }
    d->saved = false;
}

// Counts from 1 in the order of the list; a number outside it leaves the active document as it is.
void CWORDOLE::SELECTDOC(std::int32_t n)
{
    WordApplication *app = application();
    if (app && n >= 1 && n <= std::int32_t(app->documents.size()))
        app->active = n - 1;
}

// This and the mail subject are kept with the document and can be read back. The merge does not
// use them, as RUNMERGE refuses destinations other than a new document and the printer.
void CWORDOLE::MAILADDRESSFIELD(const QString &field)
{
    WRITEPROPERTY(field, QStringLiteral("ActiveDocument.MailMerge.MailAddressFieldName"));
}

void CWORDOLE::MAILSUBJECT(const QString &subject)
{
    WRITEPROPERTY(subject, QStringLiteral("ActiveDocument.MailMerge.MailSubject"));
}

// Types into the header or footer. The view has to be set first, because the format calls and
// TYPETEXT work on the cursor of the chosen part, and the formats before the text, because
// TYPETEXT takes the format found at the cursor. The last write returns to the body; without it,
// later calls would go on in the header or footer.
void CWORDOLE::pageText(std::int32_t seek, const QString &text, const QString &font, std::int16_t size,
    std::int32_t colour, std::uint8_t bold, std::uint8_t alignment, std::uint8_t italic)
{
    WRITEPROPERTY(seek, QStringLiteral("ActiveWindow.ActivePane.View.SeekView"));
    if (!rt::clip(font).isEmpty())
        FONTNAME(font);
    if (size != 0)
        FONTSIZE(size);
    FONTBOLD(bold);
    FONTITALIC(italic);
    FONTCOLOR(colour);
    if (alignment != 0)
        PARAGRAPHALIGNMENT(alignment);
    TYPETEXT(text);
    WRITEPROPERTY(office::kSeekMain, QStringLiteral("ActiveWindow.ActivePane.View.SeekView"));
}

void CWORDOLE::PAGEFOOTER(const QString &text, const QString &font, std::int16_t size, std::int32_t colour,
    std::uint8_t bold, std::uint8_t alignment, std::uint8_t italic)
{
    pageText(office::kSeekFooter, text, font, size, colour, bold, alignment, italic);
}

void CWORDOLE::PAGEHEADER(const QString &text, const QString &font, std::int16_t size, std::int32_t colour,
    std::uint8_t bold, std::uint8_t alignment, std::uint8_t italic)
{
    pageText(office::kSeekHeader, text, font, size, colour, bold, alignment, italic);
}

void CWORDOLE::PAGEMARGIN(std::int16_t top, std::int16_t bottom, std::int16_t left, std::int16_t right)
{
    WordApplication *app = application();
    WordDocument *d = app ? app->activeDocument() : nullptr;
    if (!d)
        return;
    // Points to thousandths of an inch.
    auto inch = [](std::int16_t points) { return std::clamp(int(points) * 1000 / 72, 0, 5000); };
    // 72 points give 1000 and 90 points give 1250. A negative margin counts as 0, and 5 inches is
    // the most.
    d->page.top = inch(top);
    d->page.bottom = inch(bottom);
    d->page.left = inch(left);
    d->page.right = inch(right);
    if (!d->isRtf()) {
        // 1000 thousandths of an inch are 1440 twips. The margins go into a .docx itself, while
        // for an RTF document print() takes them from page.
        const auto twips = [](int thousandths) { return thousandths * 1440 / 1000; };
        d->docx.setPageMargins(twips(d->page.top), twips(d->page.bottom), twips(d->page.left), twips(d->page.right));
        d->saved = false;
    }
}

// RUNMERGE writes SuppressBlankLines again from its own argument, so the value given here holds
// only until then.
void CWORDOLE::SETMERGEOPTIONS(std::uint8_t destination, std::uint8_t suppress)
{
    WRITEPROPERTY(destination, QStringLiteral("ActiveDocument.MailMerge.Destination"));
    WRITEPROPERTY(suppress, QStringLiteral("ActiveDocument.MailMerge.SuppressBlankLines"));
}

// Records count from 1, and 0 leaves that end open, so 0 and 0 merge all of them. The range stays
// with the document for later merges.
void CWORDOLE::SETMERGERANGE(std::int32_t first, std::int32_t last)
{
    WRITEPROPERTY(first, QStringLiteral("ActiveDocument.MailMerge.DataSource.FirstRecord"));
    WRITEPROPERTY(last, QStringLiteral("ActiveDocument.MailMerge.DataSource.LastRecord"));
}

// Only the path is kept. The data is read when the merge runs, so a file that cannot be opened is
// reported by RUNMERGE and not here.
void CWORDOLE::SETMERGEDATA(const QString &dataFile)
{
    WordApplication *app = application();
    if (WordDocument *d = app ? app->activeDocument() : nullptr)
        d->dataSource = rt::clip(dataFile);
}

// The kind is stored and can be read back; merge() does not look at it.
void CWORDOLE::SETMERGEKIND(std::uint8_t kind)
{
    WRITEPROPERTY(kind, QStringLiteral("ActiveDocument.MailMerge.MainDocumentType"));
}
