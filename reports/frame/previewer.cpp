/*
 * Shows finished report pages in a window, as one scrolled page or as a grid, and prints all or
 * some of them. CRPTPREVIEWER holds the state: the page list, marks, zoom, print choices and a
 * small page cache; PreviewWindow works directly on it and redraws through display(). Printing
 * goes from IMAGEQUEUE through a selection in TEMPIMAGEQUEUE to the printer. PREVIEW sets the page
 * list, calls INIT, runs the window and then calls KILL, and that order matters. While a report is
 * still being made, a timer appends its new pages to the list.
 */
#include "reports/frame/previewer.h"

#include "platform/ui/window.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "platform/report/output.h"
#include "platform/report/pageselect.h"
#include "platform/report/render.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <string_view>

namespace
{

// Pages kept in memory besides the ones shown.
constexpr int kCachedPages = 48;
// The page's natural size on screen.
constexpr int kScreenDpi = 96;

// Created at first use, which makes it usable whatever the order of static initialisation. It is
// empty until setPreviewDialogRunner fills it, and runPreviewDialog tests for that.
PreviewDialogRunner &dialogRunner()
{
    static PreviewDialogRunner runner;
    return runner;
}

// Shows the wait cursor for the length of a scope. The destructor restores it on an early return
// too, and Qt stacks override cursors, so scopes may nest.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A page image: draws its page scaled to the widget; a left click is reported.
class PageView : public QWidget
{
public:
    explicit PageView(QWidget *parent)
        : QWidget(parent)
    {
        setAutoFillBackground(false);
    }
    std::shared_ptr<const report::Page> page;
    int pageNumber = 0;
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // A missing page, or one without a size, stays a white sheet with a frame; the test also
        // keeps the division below from a zero width or height.
        if (page && page->width > 0 && page->height > 0) {
            // The page keeps its proportions inside the image, from the top left corner.
            const double scale = std::min(double(width()) / page->width, double(height()) / page->height);
            // A page of 8500 by 11000 in a widget of 425 by 600 gets the scale 0.05, the smaller
            // of 0.05 and 0.0545, and fills 425 by 550; the rest below stays white.
            report::drawPage(painter, *page, QRectF(0, 0, page->width * scale, page->height * scale));
        }
        painter.setPen(Qt::gray);
        // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and height,
        // so without the adjustment the right and bottom edges would be cut off.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked();
    }
};

} // namespace

// Returns the former runner so that the caller can put it back afterwards.
PreviewDialogRunner setPreviewDialogRunner(PreviewDialogRunner runner)
{
    PreviewDialogRunner old = std::move(dialogRunner());
    dialogRunner() = std::move(runner);
    return old;
}

// The one way the previewer's dialogs are run. A runner that has been set takes over for them all,
// the platform's print dialogs included; the result is the dialog's own result code.
int runPreviewDialog(QDialog &dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    // The platform's own print dialogs run as they are; the previewer's run as framework windows.
    if (qobject_cast<QAbstractPrintDialog *>(&dialog))
        return dialog.exec();
    return ui::runDialogWindow(dialog, QStringLiteral("kestrova.chm::Report\\ReportPreviewer.htm"));
}

// ---------------------------------------------------------------------------------------------
// The previewer object

CRPTPREVIEWER::CRPTPREVIEWER() = default;
CRPTPREVIEWER::~CRPTPREVIEWER() = default;

// Resets what is derived from the page list, so IMAGEQUEUE must be set before the call. Afterwards
// there is one mark flag for each page, all off, and the cache holds nothing of an earlier report.
void CRPTPREVIEWER::INIT()
{
    IMAGECOUNT = IMAGEQUEUE.count();
    MARKQUEUE = QList<bool>(IMAGECOUNT, false);
    PAGEMARKED = 0;
    TEMPIMAGEQUEUE = report::PageSet();
    m_cache.clear();
    m_cacheOrder.clear();
    m_pageReads = 0;
}

// Lets go of the marks, the selection and the cached pages, but leaves IMAGEQUEUE and IMAGECOUNT
// as they are.
void CRPTPREVIEWER::KILL()
{
    MARKQUEUE.clear();
    TEMPIMAGEQUEUE = report::PageSet();
    m_cache.clear();
    m_cacheOrder.clear();
}

// Returns a page by its number, counted from 1, from the cache or else from its file. Null comes
// back only when the list gives no file name for that number.
std::shared_ptr<const report::Page> CRPTPREVIEWER::pageAt(int number)
{
    const QString file = IMAGEQUEUE.file(number - 1);
    if (file.isEmpty())
        return nullptr;
    auto found = m_cache.find(file);
    if (found != m_cache.end())
        return found->second;
    ++m_pageReads;
    report::Result<report::Page> read = report::readPageFile(file);
    // A page that cannot be read is cached as an empty page, so it is not read again at each
    // repaint.
    auto page = std::make_shared<const report::Page>(read.ok() ? read.value() : report::Page());
    m_cache.emplace(file, page);
    m_cacheOrder.append(file);
    // The page read longest ago goes first, however recently it was used: the 49th page read drops
    // the first. A view that still shows a dropped page keeps it alive through its shared pointer.
    while (m_cacheOrder.size() > kCachedPages)
        m_cache.erase(m_cacheOrder.takeFirst());
    return page;
}

// The place of "Page Width" at index 1 is relied on: resizeEvent rewrites that entry when the
// window changes. For a window of 1224 pixels and a page of 816 its factor is 1.5. The 0 of "No
// Zoom" is not used for scaling, since display() recognises that entry by name and shows the grid.
void CRPTPREVIEWER::buildZoomList(int windowWidth)
{
    ZOOMQUEUE = {
        { QStringLiteral("No Zoom"), 0 },
        { QStringLiteral("Page Width"), IMAGEWIDTH > 0 ? double(windowWidth) / IMAGEWIDTH : 1.0 },
        { QStringLiteral("Zoom (50%)"), 0.5 },
        { QStringLiteral("Zoom (75%)"), 0.75 },
        { QStringLiteral("Zoom (100%)"), 1.0 },
        { QStringLiteral("Zoom (200%)"), 2.0 },
        { QStringLiteral("Zoom (300%)"), 3.0 },
    };
}

void CRPTPREVIEWER::selectZoom(const QString &name)
{
    ZOOMSTATUS = name.trimmed();
    // The last entry stands when no name matches, while ZOOMSTATUS keeps the name as given. With
    // an empty list the index becomes -1, and zoomFactor then answers 1.0.
    m_zoomIndex = ZOOMQUEUE.size() - 1;
    for (int i = 0; i < ZOOMQUEUE.size(); ++i) {
        if (ZOOMQUEUE[i].ZOOMAMOUNT == ZOOMSTATUS) {
            m_zoomIndex = i;
            break;
        }
    }
}

double CRPTPREVIEWER::zoomFactor() const
{
    return m_zoomIndex >= 0 && m_zoomIndex < ZOOMQUEUE.size() ? ZOOMQUEUE[m_zoomIndex].ZOOMMODIFIER : 1.0;
}

// Takes a page out of the list together with its mark, so that the marks of later pages stay with
// their pages. CURRENTPAGE is left alone; the window moves it.
void CRPTPREVIEWER::deletePage(int number)
{
    if (number < 1 || number > IMAGEQUEUE.count())
        return;
    IMAGEQUEUE.removePage(number - 1);
    // Has to come before the flag is removed, or the flag tested would be that of the following
    // page.
    if (MARKQUEUE.value(number - 1))
        --PAGEMARKED;
    if (number - 1 < MARKQUEUE.size())
        MARKQUEUE.removeAt(number - 1);
    IMAGECOUNT = IMAGEQUEUE.count();
}

void CRPTPREVIEWER::toggleMark(int number)
{
    if (number < 1 || number > MARKQUEUE.size())
        return;
    bool &mark = MARKQUEUE[number - 1];
    mark = !mark;
    // Keeps PAGEMARKED equal to the number of flags set; the print options read it to decide
    // whether marked pages can be chosen.
    PAGEMARKED += mark ? 1 : -1;
}

QList<int> CRPTPREVIEWER::selectedPageNumbers() const
{
    return report::selectPages(IMAGEQUEUE.count(), PRINTINGOPTION, MARKQUEUE, PAGEFROM, PAGETO);
}

// Puts the files of the chosen pages into TEMPIMAGEQUEUE, which is what printing and faxing work
// from. PRINTINGOPTION, the range and the marks must be set before. IMAGEQUEUE itself does not
// change.
void CRPTPREVIEWER::SELECTPAGES()
{
    QStringList files;
    for (int n : selectedPageNumbers())
        files << IMAGEQUEUE.file(n - 1);
    TEMPIMAGEQUEUE = IMAGEQUEUE.withFiles(files);
}

void CRPTPREVIEWER::EXPANDSELECTEDCOPIES()
{
    TEMPIMAGEQUEUE = EXPANDCOPIES(TEMPIMAGEQUEUE);
}

// Works on positions 1 to n and maps the positions that expandCopies returns back to files, so one
// file may stand in the result several times. One copy or fewer gives the pages back unchanged.
report::PageSet CRPTPREVIEWER::EXPANDCOPIES(const report::PageSet &pages) const
{
    if (PRINTCOPIES <= 1)
        return pages;
    QList<int> numbers;
    for (int i = 1; i <= pages.count(); ++i)
        numbers << i;
    QStringList files;
    for (int n : report::expandCopies(numbers, PRINTCOPIES, PRINTCOLLATE))
        files << pages.file(n - 1);
    return pages.withFiles(files);
}

void CRPTPREVIEWER::NUMBERPAGES(const report::PageSet &pages)
{
    if (const report::Error e = report::numberPages(pages))
        rt::message(e.text, e.title, rt::Icon::Exclamation);
}

namespace
{

// The printer chosen in the printer setup, for the rest of the run.
QPrinter &setupPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

// Tells a printer chosen in the setup from the default one that setupPrinter() starts with;
// without it a mere look at the setup would count as a choice.
bool g_printerChosen = false;

} // namespace

// Builds the previewer's printer at first use and copies the name and page layout from the printer
// setup once. A later setup therefore reaches new previewers but not one whose printer already
// exists.
QPrinter &CRPTPREVIEWER::printer()
{
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (g_printerChosen) {
            m_printer->setPrinterName(setupPrinter().printerName());
            m_printer->setPageLayout(setupPrinter().pageLayout());
        }
    }
    return *m_printer;
}

bool printerSetup()
{
    // The dialog works on the shared printer itself, so there is nothing to copy back after it is
    // accepted.
    QPrintDialog dialog(&setupPrinter());
    dialog.setWindowTitle(QString());
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
    if (runPreviewDialog(dialog) != QDialog::Accepted)
        return false;
    g_printerChosen = true;
    return true;
}

QString setupPrinterName()
{
    return g_printerChosen ? setupPrinter().printerName() : QString();
}

// Prints TEMPIMAGEQUEUE as it stands; choosing pages and repeating them for copies must be done
// before.
void CRPTPREVIEWER::PRINTPAGES()
{
    m_lastPrinted.clear();
    // Notes the page numbers by looking each file up in the full list: index 4 gives page 5, and a
    // file repeated for copies gives its number again.
    for (const QString &file : TEMPIMAGEQUEUE.files())
        m_lastPrinted << IMAGEQUEUE.files().indexOf(file) + 1;
    QPrinter &p = printer();
    // The copies are already repeated entries in the list, so a count left on the printer would
    // multiply them.
    p.setCopyCount(1);
    p.setPageOrientation(
        SAVELANDSCAPE == report::Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (const report::Error e = report::printPages(p, TEMPIMAGEQUEUE, REPORTTITLE))
        rt::message(e.text, e.title, rt::Icon::Exclamation);
}

// Runs the whole preview and returns when the window is closed, with RETURNVALUE at 1 if pages
// were printed. The two blocks matter: the first ends the wait cursor before the window appears,
// the second destroys the window before KILL and the clearing of ZOOMQUEUE take away what it works
// on.
void CRPTPREVIEWER::PREVIEW(const QString &title, const QString &zoom, const report::PageSet &pages, bool maximize)
{
    {
        BusyCursor busy;
        IMAGEQUEUE = pages;
        RETURNVALUE = 0;
        REPORTTITLE = title.trimmed();
        CURRENTPAGE = 1;
        PAGESACROSS = PAGESDOWN = 1;
        CURRENTPRINTER = printer().printerName();
        // Needs IMAGEQUEUE set above, and must come before the window, which reads page 1 and the
        // marks while it is built.
        INIT();
    }
    {
        PreviewWindow window(*this, zoom);
        if (maximize)
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
        else
            window.setMinimumSize(345, 195);
        runPreviewDialog(window);
        // Asked last, because cancelling the print options sets RETURNVALUE to 0 even if pages
        // were printed earlier in the same window.
        if (window.pagesPrinted())
            RETURNVALUE = 1;
    }
    KILL();
    ZOOMQUEUE.clear();
}

// Attaches a run whose pages are still being made, with the number of pages already in the list; a
// null run detaches it. The run is not owned and must outlive the attachment.
void CRPTPREVIEWER::followRun(report::LiveRun *run, int taken)
{
    m_live = run;
    m_liveTaken = taken;
}

// Appends the pages made since the last call and returns how many came. Only missing flags are
// added to MARKQUEUE, so marks already set survive.
int CRPTPREVIEWER::takeNewPages()
{
    if (!m_live)
        return 0;
    const report::PageSet more = m_live->pages(m_liveTaken);
    if (more.isEmpty())
        return 0;
    // Counted apart from IMAGECOUNT, because the user may delete pages meanwhile: after 10 taken
    // and 1 deleted the list holds 9, but the next page to ask for is still the one after the
    // tenth.
    m_liveTaken += more.count();
    IMAGEQUEUE = IMAGEQUEUE.withFiles(IMAGEQUEUE.files() + more.files());
    IMAGECOUNT = IMAGEQUEUE.count();
    while (MARKQUEUE.size() < IMAGECOUNT)
        MARKQUEUE.append(false);
    return more.count();
}

namespace
{

// A report's own hand-over offers pictures but not the text file.
void handOverSettings(CRPTPREVIEWER &previewer, const QString &userId, const QString &company)
{
    previewer.SHOWSAVETOTEXT = false;
    previewer.SHOWSAVETOIMAGE = true;
    // Passes the version test in PreviewWindow::init, so the E-mail, PDF and HTML buttons are
    // shown.
    previewer.RUNTIMEVER = QStringLiteral("6200");
    previewer.USERID = userId;
    previewer.COMPANY = company;
}

QString zoomOrDefault(const QString &zoom)
{
    return zoom.isEmpty() ? QStringLiteral("Zoom (100%)") : zoom;
}

} // namespace

// Previews a run that may still be going and tells whether pages were printed. Without a first
// page no window opens and the answer is false. The run must stay alive until the call returns.
bool previewLiveRun(
    report::LiveRun &run, const QString &title, const QString &userId, const QString &company, const QString &zoom)
{
    const report::PageSet first = run.pages();
    if (first.isEmpty())
        return false;
    CRPTPREVIEWER previewer;
    handOverSettings(previewer, userId, company);
    // Must come before PREVIEW, since the window looks for a run while it is built and then starts
    // its timer. The count keeps the first pages from being taken twice.
    previewer.followRun(&run, first.count());
    previewer.PREVIEW(title, zoomOrDefault(zoom), first, true);
    return previewer.RETURNVALUE == 1;
}

bool previewRunResult(
    report::RunResult &result, const QString &title, const QString &userId, const QString &company, const QString &zoom)
{
    if (result.status != report::RunResult::Status::Completed || result.pages.isEmpty())
        return false;
    CRPTPREVIEWER previewer;
    handOverSettings(previewer, userId, company);
    previewer.PREVIEW(title, zoomOrDefault(zoom), result.pages, true);
    // The pages are used up by the preview: the caller gets its result back with an empty page
    // set, whether or not anything was printed.
    result.pages = report::PageSet();
    return previewer.RETURNVALUE == 1;
}

// ---------------------------------------------------------------------------------------------
// The print options dialog

namespace
{

// Asks which pages and how many copies to print. The choices stay in the widgets until take() is
// called, so cancelling leaves the previewer's settings alone. The printer is the exception: it is
// selected on the previewer's own QPrinter at once. The answers are dialog result codes; Cancel is
// 0, the same as QDialog::Rejected, so Esc counts as Cancel too.
class PrintOptionsDialog : public QDialog
{
public:
    enum Answer { Cancel = 0, PrintAndClose = 1, PrintAndRemain = 2 };

    PrintOptionsDialog(CRPTPREVIEWER &p, QWidget *parent)
        : QDialog(parent)
        , m_p(p)
    {
        setObjectName(QStringLiteral("PrintOptions"));
        setWindowTitle(QStringLiteral("Print Options"));
        auto *layout = new QVBoxLayout(this);
        auto *ranges = new QGroupBox(QStringLiteral("Print Ranges"), this);
        auto *rl = new QVBoxLayout(ranges);
        m_group = new QButtonGroup(this);
        const char *names[] = { "PRINTALL", "PRINTMARKED", "PRINTUNMARKED", "PRINTRANGE" };
        const QString texts[] = { QStringLiteral("All Pages"), QStringLiteral("Marked Pages Only"),
            QStringLiteral("Unmarked Pages Only"), QStringLiteral("Range of Pages") };
        for (int i = 0; i < 4; ++i) {
            auto *b = new QRadioButton(texts[i], ranges);
            b->setObjectName(QString::fromLatin1(names[i]));
            // The ids 1 to 4 are the values of PRINTINGOPTION that take() stores; id 4, the range,
            // also switches the From and To boxes in refresh().
            m_group->addButton(b, i + 1);
            rl->addWidget(b);
        }
        auto *range = new QHBoxLayout;
        // The upper limit is at least 1, so the range stays valid for a report without pages. A
        // stored value outside the range is pulled into it by the spin box.
        m_from = spin("PAGEFROM", 1, std::max(1, p.IMAGECOUNT), p.PAGEFROM);
        m_to = spin("PAGETO", 1, std::max(1, p.IMAGECOUNT), p.PAGETO);
        range->addWidget(new QLabel(QStringLiteral("From:"), this));
        range->addWidget(m_from);
        range->addWidget(new QLabel(QStringLiteral("To:"), this));
        range->addWidget(m_to);
        rl->addLayout(range);
        layout->addWidget(ranges);

        auto *copies = new QGroupBox(QStringLiteral("Copies / Collate"), this);
        auto *cl = new QHBoxLayout(copies);
        m_copies = spin("PRINTCOPIES", 1, 999, p.PRINTCOPIES);
        m_collate = new QCheckBox(QStringLiteral("Collate"), copies);
        m_collate->setObjectName(QStringLiteral("PRINTCOLLATE"));
        m_collate->setChecked(p.PRINTCOLLATE);
        cl->addWidget(new QLabel(QStringLiteral("Copies:"), copies));
        cl->addWidget(m_copies);
        cl->addWidget(m_collate);
        layout->addWidget(copies);

        auto *printerRow = new QHBoxLayout;
        printerRow->addWidget(new QLabel(QStringLiteral("Current Printer:"), this));
        m_printerName = new QLabel(p.SELECTEDPRINTER, this);
        m_printerName->setObjectName(QStringLiteral("SELECTEDPRINTER"));
        printerRow->addWidget(m_printerName, 1);
        auto *select = new QPushButton(QStringLiteral("Select A Printer"), this);
        select->setObjectName(QStringLiteral("SELECTPRINTER"));
        printerRow->addWidget(select);
        layout->addLayout(printerRow);

        auto *buttons = new QHBoxLayout;
        auto *close = new QPushButton(QStringLiteral("Print && close previewer"), this);
        close->setObjectName(QStringLiteral("PRINTCLOSE"));
        auto *remain = new QPushButton(QStringLiteral("Print && remain in previewer"), this);
        remain->setObjectName(QStringLiteral("PRINTREMAIN"));
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("CANCEL"));
        buttons->addWidget(close);
        buttons->addWidget(remain);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);

        m_group->button(1)->setChecked(true);
        // Without marks there would be nothing to print as marked, and the unmarked pages would
        // simply be all of them.
        const bool anyMarked = p.PAGEMARKED != 0;
        m_group->button(2)->setEnabled(anyMarked);
        m_group->button(3)->setEnabled(anyMarked);
        connect(m_group, &QButtonGroup::idClicked, this, [this](int) { refresh(); });
        connect(select, &QPushButton::clicked, this, [this] {
            QPrintDialog dialog(&m_p.printer(), this);
            dialog.setWindowTitle(QStringLiteral("Select A Printer"));
            if (runPreviewDialog(dialog) == QDialog::Accepted) {
                m_p.SELECTEDPRINTER = m_p.printer().printerName();
                m_printerName->setText(m_p.SELECTEDPRINTER);
            }
        });
        connect(close, &QPushButton::clicked, this, [this] { done(PrintAndClose); });
        connect(remain, &QPushButton::clicked, this, [this] { done(PrintAndRemain); });
        connect(cancel, &QPushButton::clicked, this, [this] { done(Cancel); });
        refresh();
    }

    // Takes the choices into the previewer.
    void take()
    {
        // checkedId() is -1 when no button is checked; all pages are then printed.
        m_p.PRINTINGOPTION = m_group->checkedId() > 0 ? m_group->checkedId() : 1;
        m_p.PAGEFROM = m_from->value();
        m_p.PAGETO = m_to->value();
        m_p.PRINTCOPIES = m_copies->value();
        m_p.PRINTCOLLATE = m_collate->isChecked();
    }

private:
    QSpinBox *spin(const char *name, int low, int high, int value)
    {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        s->setValue(value);
        return s;
    }
    void refresh()
    {
        const bool range = m_group->checkedId() == 4;
        m_from->setEnabled(range);
        m_to->setEnabled(range);
    }

    CRPTPREVIEWER &m_p;
    QButtonGroup *m_group = nullptr;
    QSpinBox *m_from = nullptr;
    QSpinBox *m_to = nullptr;
    QSpinBox *m_copies = nullptr;
    QCheckBox *m_collate = nullptr;
    QLabel *m_printerName = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The preview window

PreviewWindow::PreviewWindow(CRPTPREVIEWER &previewer, const QString &zoom, QWidget *parent)
    : QDialog(parent)
    , m_p(previewer)
{
    init(zoom);
}

PreviewWindow::~PreviewWindow() = default;

// Creates a toolbar button and files it under its name in m_buttons, by which the rest of the
// class finds it. It takes no focus, so that the page and arrow keys keep going to the window.
QPushButton *PreviewWindow::addButton(const char *name, const QString &text, const QString &tip)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(text) + 18);
    m_buttons[b->objectName()] = b;
    return b;
}

// Builds the window in a fixed order. The buttons come first, since later steps look them up by
// name; the page size comes before the zoom list, which divides by it; display() comes last, when
// the page area, the status labels and the zoom box exist.
void PreviewWindow::init(const QString &zoom)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(m_p.REPORTTITLE.isEmpty() ? QStringLiteral("Report Preview") : m_p.REPORTTITLE);
    resize(900, 700);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QHBoxLayout;
    struct B {
        const char *name;
        const char *text;
        const char *tip;
    };
    const B buttons[] = {
        { "PRINTBUTTON", "Print", "Print The Report" },
        { "EXITBUTTON", "Exit", "Exit Without Printing Report" },
        { "JUMP", "Jump", "Jump To Page ??" },
        { "PREVIEWBOTTOM", ">|", "Go To Last Page" },
        { "NEXT", ">", "Next Page" },
        { "PREVIOUS", "<", "Previous Page" },
        { "PREVIEWTOP", "|<", "Go To First Page" },
        { "PRINTSINGLE", "Print Page", "Print Current Page Only" },
        { "CHANGEDISPLAY", "Pages", "Display Thumbnails" },
        { "SAVEASTEXT", "Text", "Save pages to text file" },
        { "REPORTARCHIVE", "Archive", "Save pages as report archive" },
        { "SAVETOJPG", "Pictures", "Save pages to picture file" },
        { "PREVIEWDELETE", "Delete", "Delete Page" },
        { "PREVIEWMARK", "Mark", "Mark / Unmark Page For Printing" },
        { "SENDMAIL", "E-mail", "Send email" },
        { "PDFBUTTON", "PDF", "Save report to PDF" },
        { "HTMLBUTTON", "HTML", "Save report to HTML" },
        { "FAXBUTTON", "Fax", "Send fax" },
        { "HELPBUTTON", "Help", "Help" },
    };
    // The moves and the print in the first row, what else becomes of the pages in the second: in
    // one row the buttons need more than a 1024-pixel screen has.
    auto *outputs = new QHBoxLayout;
    QHBoxLayout *row = bar;
    for (const B &b : buttons) {
        // Moves on to the second row at this name, so the order of the table above decides which
        // row a button lands in.
        if (std::string_view(b.name) == "SAVEASTEXT")
            row = outputs;
        row->addWidget(addButton(b.name, QString::fromLatin1(b.text), QString::fromLatin1(b.tip)));
    }
    m_zoom = new QComboBox(this);
    m_zoom->setObjectName(QStringLiteral("ZOOMSTATUS"));
    m_zoom->setToolTip(QStringLiteral("Zoom Control"));
    m_zoom->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(m_zoom);
    bar->addStretch(1);
    outputs->addStretch(1);
    layout->addLayout(bar);
    layout->addLayout(outputs);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("PAGEAREA"));
    m_area->setMinimumSize(200, 150);
    layout->addWidget(m_area, 1);

    m_status = new QStatusBar(this);
    for (int i = 0; i < 5; ++i) {
        m_zones[i] = new QLabel(m_status);
        m_zones[i]->setObjectName(QStringLiteral("STATUS%1").arg(i + 1));
        m_status->addWidget(m_zones[i], i == 4 ? 1 : 0);
    }
    layout->addWidget(m_status);

    m_buttons[QStringLiteral("SAVETOJPG")]->setVisible(m_p.SHOWSAVETOIMAGE);
    m_buttons[QStringLiteral("SAVEASTEXT")]->setVisible(m_p.SHOWSAVETOTEXT);
    // The versions are compared as text, which orders them rightly while they have the same number
    // of digits: "6200" passes and "5500" does not.
    const bool newer = m_p.RUNTIMEVER >= QStringLiteral("6000");
    for (const char *name : { "SENDMAIL", "PDFBUTTON", "HTMLBUTTON" })
        m_buttons[QString::fromLatin1(name)]->setVisible(newer);

    // The first page gives the natural size.
    if (auto first = m_p.pageAt(1)) {
        // Page sizes are in thousandths of an inch, so at 96 dots per inch a width of 8500 gives
        // 8500 * 96 / 1000 = 816 pixels, and a height of 11000 gives 1056. The fallback below is
        // that same size.
        m_p.IMAGEWIDTH = std::max(1, first->width * kScreenDpi / 1000);
        m_p.IMAGEHEIGHT = std::max(1, first->height * kScreenDpi / 1000);
    } else {
        m_p.IMAGEWIDTH = 816;
        m_p.IMAGEHEIGHT = 1056;
    }
    m_p.IMAGEASPECTRATIO = double(m_p.IMAGEHEIGHT) / m_p.IMAGEWIDTH;

    m_p.buildZoomList(m_area->width());
    for (const auto &z : m_p.ZOOMQUEUE)
        m_zoom->addItem(z.ZOOMAMOUNT);
    // Goes to the previewer and not through the window's own selectZoom, which would draw before
    // the buttons are connected.
    m_p.selectZoom(zoom);

    // Connects a button to a method that redraws for itself where needed, followed by
    // afterEvent(), since a move or a change of display can alter which page buttons apply.
    auto on = [this](const char *name, auto action) {
        connect(m_buttons[QString::fromLatin1(name)], &QPushButton::clicked, this, [this, action] {
            (this->*action)();
            afterEvent();
        });
    };
    on("PRINTBUTTON", &PreviewWindow::print);
    on("JUMP", &PreviewWindow::jump);
    on("PREVIEWBOTTOM", &PreviewWindow::last);
    on("NEXT", &PreviewWindow::next);
    on("PREVIOUS", &PreviewWindow::previous);
    on("PREVIEWTOP", &PreviewWindow::first);
    on("PRINTSINGLE", &PreviewWindow::printCurrent);
    on("CHANGEDISPLAY", &PreviewWindow::changeDisplay);
    on("PREVIEWDELETE", &PreviewWindow::deletePage);
    on("PREVIEWMARK", &PreviewWindow::markPage);
    const auto help = [] {
        if (ui::HelpService *service = ui::helpService())
            service->showTopic(QStringLiteral("kestrova.chm::Report\\ReportPreviewer.htm"));
    };
    connect(m_buttons[QStringLiteral("HELPBUTTON")], &QPushButton::clicked, this, help);
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, help);
    connect(m_buttons[QStringLiteral("EXITBUTTON")], &QPushButton::clicked, this, [this] {
        m_p.RETURNVALUE = m_printed ? 1 : 0;
        done(m_p.RETURNVALUE);
    });
    // Like the one above, but for the outputs, which belong to the previewer and do not redraw the
    // window; display() is therefore called after each.
    auto output = [this](const char *name, std::function<void()> action) {
        connect(m_buttons[QString::fromLatin1(name)], &QPushButton::clicked, this, [this, action] {
            action();
            display();
            afterEvent();
        });
    };
    output("SAVEASTEXT", [this] { m_p.SAVETOTEXT(); });
    output("REPORTARCHIVE", [this] { m_p.ARCHIVEPAGES(this); });
    output("SAVETOJPG", [this] { m_p.ASKSAVEPICTURES(this); });
    output("SENDMAIL", [this] { m_p.EMAILPAGES(); });
    output("PDFBUTTON", [this] { m_p.SAVETOPDF(); });
    output("HTMLBUTTON", [this] { m_p.SAVETOHTML(); });
    output("FAXBUTTON", [this] { m_p.FAXPAGES(); });
    // The signal activated comes only from the user's choice, so the setCurrentText in display()
    // does not start another redraw.
    connect(m_zoom, &QComboBox::activated, this, [this](int index) {
        selectZoom(m_zoom->itemText(index));
        afterEvent();
    });

    if (m_p.liveRun()) {
        // The run goes on: its progress and a Cancel in the status bar, the later pages taken on
        // as they come, the whole report's outputs once it has ended.
        m_runBar = new QProgressBar(m_status);
        m_runBar->setObjectName(QStringLiteral("THERMOMETER"));
        m_runBar->setRange(0, 100);
        m_runBar->setMaximumWidth(160);
        m_runCancel = new QPushButton(QStringLiteral("Cancel"), m_status);
        m_runCancel->setObjectName(QStringLiteral("CANCELRUN"));
        m_runCancel->setToolTip(QStringLiteral("Stop making the report's pages"));
        m_runCancel->setFocusPolicy(Qt::NoFocus);
        m_status->addPermanentWidget(m_runBar);
        m_status->addPermanentWidget(m_runCancel);
        connect(m_runCancel, &QPushButton::clicked, this, [this] {
            if (report::LiveRun *run = m_p.liveRun())
                run->cancel();
            // Cancelling only asks the run to stop; the window stays open, and the timer finds the
            // end of the run at one of its next ticks.
            m_runCancel->setEnabled(false);
        });
        // These outputs are for the complete report, so they wait until followRun() enables them
        // at the end of the run.
        enableOutputs(false);
        m_runTimer = new QTimer(this);
        m_runTimer->setInterval(100);
        connect(m_runTimer, &QTimer::timeout, this, [this] { followRun(); });
        m_runTimer->start();
    }

    display();
    afterEvent();
}

bool PreviewWindow::runGoing() const
{
    return m_p.liveRun() != nullptr;
}

void PreviewWindow::enableOutputs(bool enable)
{
    for (const char *name : { "PRINTBUTTON", "SAVEASTEXT", "REPORTARCHIVE", "SAVETOJPG", "SENDMAIL", "PDFBUTTON",
             "HTMLBUTTON", "FAXBUTTON" })
        m_buttons[QString::fromLatin1(name)]->setEnabled(enable);
}

// Runs at each tick of the timer while a report is being made: it shows the progress, takes over
// new pages and, once the run has ended, puts the window into its ordinary state.
void PreviewWindow::followRun()
{
    report::LiveRun *run = m_p.liveRun();
    if (!run)
        return;
    // Whether it had ended before the pages are taken: then they are all of them.
    const bool ended = run->ended();
    m_runBar->setValue(run->progress().percent());
    // Redraws only when pages have come, which spares ten needless redraws a second.
    if (m_p.takeNewPages() > 0) {
        display();
        afterEvent();
    }
    if (!ended)
        return;
    // The timer is stopped and the run detached before a message can appear, because a message box
    // may process events, and a further tick would otherwise handle the end a second time.
    m_runTimer->stop();
    m_runBar->hide();
    m_runCancel->hide();
    m_p.followRun(nullptr, 0);
    const report::RunResult &result = run->wait();
    // A failed run closes the window with 0 after its message. With another status the window
    // stays open, and the outputs work on the pages that were made.
    if (result.status == report::RunResult::Status::Failed) {
        if (result.message.isError())
            rt::message(result.message.text, result.message.title, rt::Icon::Exclamation);
        done(0);
        return;
    }
    enableOutputs(true);
}

int PreviewWindow::cells() const
{
    return int(m_cells.size());
}

QString PreviewWindow::statusZone(int zone) const
{
    return zone >= 1 && zone <= 5 ? m_zones[zone - 1]->text() : QString();
}

QList<int> PreviewWindow::visibleCells() const
{
    QList<int> pages;
    for (QWidget *cell : m_cells) {
        // isHidden() is true only for a cell that was itself hidden; isVisible() would also be
        // false for all cells while the window is not yet on screen.
        if (!cell->isHidden())
            pages << static_cast<PageView *>(cell)->pageNumber;
    }
    return pages;
}

void PreviewWindow::selectZoom(const QString &name)
{
    m_p.selectZoom(name);
    display();
}

// Brings the widgets into line with the previewer's state, and is called after each change to it.
// "No Zoom" shows a grid in m_cells, with no scroll area; other zooms show one page in m_scroll,
// with m_cells empty. cells() therefore also tells the modes apart: it is 0 in the single-page
// view.
void PreviewWindow::display()
{
    // Deleting or jumping may leave the page outside the list. The test is needed because
    // std::clamp requires its lower limit not to exceed the upper, which fails with no pages.
    if (m_p.IMAGECOUNT > 0)
        m_p.CURRENTPAGE = std::clamp(m_p.CURRENTPAGE, 1, m_p.IMAGECOUNT);
    if (m_p.ZOOMSTATUS != QStringLiteral("No Zoom")) {
        for (QWidget *cell : m_cells)
            delete cell;
        m_cells.clear();
        if (!m_scroll) {
            m_scroll = new QScrollArea(m_area);
            m_scroll->setObjectName(QStringLiteral("SINGLEPAGE"));
            m_scroll->setBackgroundRole(QPalette::Base);
            m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto *view = new PageView(m_scroll);
            view->clicked = [this] {
                clickPage(0);
                afterEvent();
            };
            m_single = view;
            m_scroll->setWidget(view);
            m_scroll->show();
        }
        m_scroll->setGeometry(m_area->rect());
        showPage(m_p.zoomFactor());
        // Marks the grid as not built, so that the next switch to "No Zoom" creates its cells
        // again even if the dimensions are unchanged.
        m_displayedAcross = m_displayedDown = 0;
        showMarkState();
    } else {
        if (m_scroll) {
            delete m_scroll;
            m_scroll = nullptr;
            m_single = nullptr;
        }
        // The cells are kept while the dimensions stay the same, so paging through the grid only
        // gives them new pages.
        if (m_displayedAcross != m_p.PAGESACROSS || m_displayedDown != m_p.PAGESDOWN) {
            for (QWidget *cell : m_cells)
                delete cell;
            m_cells.clear();
            const int n = m_p.PAGESACROSS * m_p.PAGESDOWN;
            for (int k = 1; k <= n; ++k) {
                auto *view = new PageView(m_area);
                view->setObjectName(QStringLiteral("CELL%1").arg(k));
                view->clicked = [this, k] {
                    clickPage(k);
                    afterEvent();
                };
                m_cells.push_back(view);
            }
            m_displayedAcross = m_p.PAGESACROSS;
            m_displayedDown = m_p.PAGESDOWN;
        }
        layoutGrid();
        fillGrid();
        // A mark can be shown for one page only; with several cells there is no single page it
        // would refer to.
        if (cells() == 1)
            showMarkState();
    }
    m_zones[1]->setText(m_p.ZOOMSTATUS);
    m_zoom->setCurrentText(m_p.ZOOMSTATUS);
}

// Loads the current page into the scrolled view and sizes the view by the zoom factor. The scroll
// position is read before and set again after, so that a redraw or a move to another page stays at
// the same spot.
void PreviewWindow::showPage(double f)
{
    auto *view = static_cast<PageView *>(m_single);
    const int h = m_scroll->horizontalScrollBar()->value();
    const int v = m_scroll->verticalScrollBar()->value();
    view->page = m_p.pageAt(m_p.CURRENTPAGE);
    view->pageNumber = m_p.CURRENTPAGE;
    m_zones[4]->setText(
        m_p.IMAGECOUNT > 0 ? QStringLiteral("Page %1 of %2").arg(m_p.CURRENTPAGE).arg(m_p.IMAGECOUNT) : QString());
    int width = int(m_p.IMAGEWIDTH * f);
    int height = int(m_p.IMAGEHEIGHT * f);
    // Up to 100% the view is limited to the area. A page of 816 by 1056 at 100% in an area 600
    // high gets a view 580 high, and PageView shrinks the page to about 448 by 580 within it.
    // Above 100% the view keeps its full size and is scrolled.
    if (f <= 1.0) {
        width = std::min(width, m_area->width());
        height = std::min(height, std::max(1, m_area->height() - 20));
    }
    view->resize(std::max(1, width), std::max(1, height));
    view->update();
    m_scroll->horizontalScrollBar()->setValue(h);
    m_scroll->verticalScrollBar()->setValue(v);
    if (m_p.IMAGECOUNT >= 2) {
        m_buttons[QStringLiteral("PREVIOUS")]->setEnabled(m_p.CURRENTPAGE != 1);
        m_buttons[QStringLiteral("NEXT")]->setEnabled(m_p.CURRENTPAGE != m_p.IMAGECOUNT);
    }
}

// Places the cells by hand, with 1 pixel at the edges and 3 between cells: three across need 1 + 3
// + 3 + 1 = 8, which is 3 * 3 - 1. It expects exactly across times down cells, which display()
// sees to.
void PreviewWindow::layoutGrid()
{
    const int across = m_p.PAGESACROSS;
    const int down = m_p.PAGESDOWN;
    const int xsep = 3 * across - 1;
    const int ysep = 3 * down - 1;
    int width = std::max(1, (m_area->width() - xsep) / across);
    int height = std::max(1, (m_area->height() - 18 - ysep) / down);
    const double cellRatio = double(height) / width;
    // Shrinks one side so that the cell has the page's shape. For cells of 200 by 200 and a page
    // ratio of 1056 / 816, about 1.294, the width becomes 154.
    if (m_p.IMAGEASPECTRATIO > cellRatio)
        width = std::max(1, int(height / m_p.IMAGEASPECTRATIO));
    else
        height = std::max(1, int(width * m_p.IMAGEASPECTRATIO));
    int k = 0;
    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < across; ++column)
            m_cells[k++]->setGeometry(1 + column * (width + 3), 1 + row * (height + 3), width, height);
    }
}

// Cell k shows page CURRENTPAGE + k - 1, counted along the rows. Cells past the last page are
// hidden and release their page.
void PreviewWindow::fillGrid()
{
    const int n = cells();
    for (int k = 1; k <= n; ++k) {
        auto *view = static_cast<PageView *>(m_cells[k - 1]);
        const int page = m_p.CURRENTPAGE + k - 1;
        if (page > m_p.IMAGECOUNT) {
            view->hide();
            view->page.reset();
            view->pageNumber = 0;
        } else {
            view->page = m_p.pageAt(page);
            view->pageNumber = page;
            view->show();
            view->update();
        }
    }
    if (m_p.IMAGECOUNT >= 2) {
        m_buttons[QStringLiteral("PREVIOUS")]->setEnabled(m_p.CURRENTPAGE != 1);
        // With 10 pages and 4 cells, page 5 shows 5 to 8 and Next stays on; page 9 shows 9 and 10,
        // and Next goes off.
        m_buttons[QStringLiteral("NEXT")]->setEnabled(m_p.CURRENTPAGE + n - 1 < m_p.IMAGECOUNT);
    }
    const int lastShown = std::min(m_p.CURRENTPAGE + n - 1, m_p.IMAGECOUNT);
    if (m_p.IMAGECOUNT == 0)
        m_zones[4]->clear();
    else if (n < 2 || m_p.CURRENTPAGE == m_p.IMAGECOUNT)
        m_zones[4]->setText(QStringLiteral("Page %1 of %2").arg(m_p.CURRENTPAGE).arg(m_p.IMAGECOUNT));
    else
        m_zones[4]->setText(
            QStringLiteral("Pages %1-%2 of %3").arg(m_p.CURRENTPAGE).arg(lastShown).arg(m_p.IMAGECOUNT));
}

void PreviewWindow::showMarkState()
{
    // value() answers false for an index outside the list, so a report without pages shows "Mark".
    const bool marked = m_p.MARKQUEUE.value(m_p.CURRENTPAGE - 1);
    QPushButton *mark = m_buttons[QStringLiteral("PREVIEWMARK")];
    mark->setText(marked ? QStringLiteral("Unmark") : QStringLiteral("Mark"));
    mark->setStatusTip(marked ? QStringLiteral("Unmark Page") : QStringLiteral("Mark Page"));
    m_zones[3]->setText(marked ? QStringLiteral("Marked") : QString());
}

// Print Page, Delete and Mark act on CURRENTPAGE, so they are enabled only while one page is in
// view: no cells in the single-page view, or one in a 1 by 1 grid. It has to run after anything
// that changes the view or the number of pages.
void PreviewWindow::afterEvent()
{
    const bool single = cells() <= 1;
    for (const char *name : { "PRINTSINGLE", "PREVIEWDELETE", "PREVIEWMARK" })
        m_buttons[QString::fromLatin1(name)]->setEnabled(single && m_p.IMAGECOUNT > 0);
}

// In the grid it moves by a whole screen, and only if that screen has a page: with 10 pages and 4
// cells it goes 1, 5, 9 and stays there. Otherwise it moves by one page.
void PreviewWindow::next()
{
    if (cells() > 0) {
        if (m_p.CURRENTPAGE + cells() <= m_p.IMAGECOUNT)
            m_p.CURRENTPAGE += cells();
    } else if (m_p.CURRENTPAGE < m_p.IMAGECOUNT) {
        ++m_p.CURRENTPAGE;
    }
    display();
}

void PreviewWindow::previous()
{
    // Going back from page 3 with 4 cells would give -1, so the result is held at 1.
    if (cells() > 0)
        m_p.CURRENTPAGE = std::max(1, m_p.CURRENTPAGE - cells());
    else if (m_p.CURRENTPAGE > 1)
        --m_p.CURRENTPAGE;
    display();
}

void PreviewWindow::first()
{
    m_p.CURRENTPAGE = 1;
    // Cannot go below page 1, so the call only redraws and sets the buttons.
    previous();
}

void PreviewWindow::last()
{
    // On the last page next() has nowhere to go and only redraws. In a grid the last page then
    // stands alone in the first cell.
    m_p.CURRENTPAGE = std::max(1, m_p.IMAGECOUNT);
    next();
}

void PreviewWindow::jump()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("JumpDialog"));
    dialog.setWindowTitle(QStringLiteral("Jump to a Report Page"));
    auto *form = new QFormLayout(&dialog);
    auto *spin = new QSpinBox(&dialog);
    spin->setObjectName(QStringLiteral("PAGE"));
    spin->setToolTip(QStringLiteral("Select a page of the report"));
    spin->setRange(1, std::max(1, m_p.IMAGECOUNT));
    spin->setValue(m_p.CURRENTPAGE);
    form->addRow(QStringLiteral("&Page:"), spin);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setToolTip(QStringLiteral("Jump to the selected page"));
    buttons->button(QDialogButtonBox::Cancel)->setToolTip(QStringLiteral("Cancel this selection"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (runPreviewDialog(dialog) == QDialog::Accepted)
        m_p.CURRENTPAGE = spin->value();
    display();
}

void PreviewWindow::changeDisplay()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("GridDialog"));
    dialog.setWindowTitle(QStringLiteral("Change the Report Display"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *group = new QGroupBox(QStringLiteral("Pages Displayed"), &dialog);
    auto *form = new QFormLayout(group);
    auto *across = new QSpinBox(group);
    across->setObjectName(QStringLiteral("PAGESACROSS"));
    across->setRange(1, 10);
    across->setValue(m_p.PAGESACROSS);
    auto *down = new QSpinBox(group);
    down->setObjectName(QStringLiteral("PAGESDOWN"));
    down->setRange(1, 10);
    down->setValue(m_p.PAGESDOWN);
    form->addRow(QStringLiteral("Across"), across);
    form->addRow(QStringLiteral("Down"), down);
    layout->addWidget(group);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok);
    runPreviewDialog(dialog);
    // The spin boxes are read after the dialog has closed, which works because the dialog object
    // lives until the method returns. Their values are used whatever the dialog's result.
    m_p.PAGESACROSS = across->value();
    m_p.PAGESDOWN = down->value();
    // The dimensions apply only to the grid, so the view switches to it; display() then rebuilds
    // the cells if the numbers changed.
    selectZoom(QStringLiteral("No Zoom"));
}

void PreviewWindow::markPage()
{
    m_p.toggleMark(m_p.CURRENTPAGE);
    showMarkState();
}

void PreviewWindow::deletePage()
{
    if (m_p.IMAGECOUNT == 0)
        return;
    m_p.deletePage(m_p.CURRENTPAGE);
    // Shows the page before the deleted one: deleting page 5 shows page 4, while deleting page 1
    // shows the page that has moved up into its place.
    if (m_p.CURRENTPAGE > 1)
        --m_p.CURRENTPAGE;
    display();
}

void PreviewWindow::printCurrent()
{
    if (m_p.IMAGECOUNT == 0)
        return;
    // Replaces the selection with the current page alone, without regard to the range, marks or
    // copies from the print options.
    m_p.TEMPIMAGEQUEUE = m_p.IMAGEQUEUE.withFiles({ m_p.IMAGEQUEUE.file(m_p.CURRENTPAGE - 1) });
    m_p.PRINTPAGES();
    m_printed = true;
}

void PreviewWindow::print()
{
    m_p.PRINTINGOPTION = 1;
    m_p.SELECTEDPRINTER = m_p.CURRENTPRINTER;
    PrintOptionsDialog dialog(m_p, this);
    const int answer = runPreviewDialog(dialog);
    // Closing the dialog in another way than by the two print buttons counts as cancelling.
    if (answer != PrintOptionsDialog::PrintAndClose && answer != PrintOptionsDialog::PrintAndRemain) {
        m_p.RETURNVALUE = 0;
        return;
    }
    dialog.take();
    {
        BusyCursor busy;
        // The three steps hand on through TEMPIMAGEQUEUE: choose the pages, repeat them for the
        // copies, print. They need the choices that take() has just stored.
        m_p.SELECTPAGES();
        m_p.EXPANDSELECTEDCOPIES();
        m_p.PRINTPAGES();
    }
    m_p.RETURNVALUE = 1;
    m_printed = true;
    if (answer == PrintOptionsDialog::PrintAndClose)
        done(1);
}

// Switches between the two views. A click on the single page, cell 0, opens the grid; a click in
// the grid opens the page clicked, so with page 5 in the first cell, cell 3 leads to page 7 in
// "Page Width".
void PreviewWindow::clickPage(int cell)
{
    if (cell == 0) {
        selectZoom(QStringLiteral("No Zoom"));
        return;
    }
    m_p.CURRENTPAGE += cell - 1;
    selectZoom(QStringLiteral("Page Width"));
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A resize can arrive before init() has made the zoom box, when there is nothing yet to lay
    // out.
    if (!m_zoom)
        return;
    // "Page Width" follows the window: the list is built before the window has its real size.
    if (m_p.ZOOMQUEUE.size() > 1 && m_p.IMAGEWIDTH > 0)
        m_p.ZOOMQUEUE[1].ZOOMMODIFIER = double(m_area->width()) / m_p.IMAGEWIDTH;
    display();
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
        previous();
        break;
    case Qt::Key_PageDown:
        next();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // In the grid there is no scroll area, and the arrow keys then do nothing.
        if (m_scroll) {
            QScrollBar *bar = m_scroll->horizontalScrollBar();
            bar->setValue(bar->value() + (event->key() == Qt::Key_Left ? -52 : 52));
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_scroll) {
            QScrollBar *bar = m_scroll->verticalScrollBar();
            bar->setValue(bar->value() + (event->key() == Qt::Key_Up ? -51 : 51));
        }
        break;
    default:
        // Other keys keep the dialog's usual meaning, such as Esc to close. The return skips
        // afterEvent(), as the view has not changed.
        QDialog::keyPressEvent(event);
        return;
    }
    afterEvent();
}
