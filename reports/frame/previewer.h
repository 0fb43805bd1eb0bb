#pragma once

#include "platform/report/pagefile.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QPrinter;
class QLabel;
class QPushButton;
class QComboBox;
class QScrollArea;
class QWidget;
class QStatusBar;
class QProgressBar;
class QTimer;

namespace report
{
struct RunResult;
class LiveRun;
}

class PreviewWindow;

// The report previewer: shows a finished report's pages, prints them and hands them to the outputs.
// One object a report run; nothing it learns outlives the window. Pages are read from their files
// only when shown or output, so the first page of a long report shows at once.
class CRPTPREVIEWER
{
public:
    struct ZoomEntry {
        QString ZOOMAMOUNT;
        double ZOOMMODIFIER = 0;
    };

    CRPTPREVIEWER();
    ~CRPTPREVIEWER();
    CRPTPREVIEWER(const CRPTPREVIEWER &) = delete;
    CRPTPREVIEWER &operator=(const CRPTPREVIEWER &) = delete;

    report::PageSet IMAGEQUEUE; // the report's pages while the previewer works on them
    report::PageSet TEMPIMAGEQUEUE; // the pages chosen for the current output
    QList<bool> MARKQUEUE; // one flag a page
    QList<ZoomEntry> ZOOMQUEUE;
    QString ZOOMSTATUS;
    QString REPORTTITLE;
    int RETURNVALUE = 0;
    int PRINTINGOPTION = 1;
    QString CURRENTPRINTER;
    QString SELECTEDPRINTER;
    int PRINTCOPIES = 1;
    bool PRINTCOLLATE = false;
    report::Orientation SAVELANDSCAPE = report::Orientation::Portrait;
    int IMAGECOUNT = 0;
    int IMAGEWIDTH = 0; // window units (pixels at 96 dots an inch)
    int IMAGEHEIGHT = 0;
    double IMAGEASPECTRATIO = 0;
    int CURRENTPAGE = 1;
    int PAGESACROSS = 1;
    int PAGESDOWN = 1;
    int PAGEMARKED = 0;
    int PAGEFROM = 1;
    int PAGETO = 1;
    bool SHOWSAVETOIMAGE = true;
    bool SHOWSAVETOTEXT = true;
    QString TEXTFILENAME;
    QString RUNTIMEVER = QStringLiteral("6200");
    // Who runs the report (the archive stores it); never a password.
    QString USERID;
    QString COMPANY;

    void INIT();
    void KILL();
    // Runs the preview window to its end; afterwards RETURNVALUE tells whether pages were printed.
    void PREVIEW(const QString &title, const QString &zoom, const report::PageSet &pages, bool maximize);
    // Page numbers into the page files ("Page 3 of 12").
    void NUMBERPAGES(const report::PageSet &pages);
    // The pages repeated for PRINTCOPIES copies.
    report::PageSet EXPANDCOPIES(const report::PageSet &pages) const;

    // Selection for an output: TEMPIMAGEQUEUE from PRINTINGOPTION, the marks and the range.
    void SELECTPAGES();
    QList<int> selectedPageNumbers() const;
    // The selection repeated for copies (the print's page list).
    void EXPANDSELECTEDCOPIES();
    // Prints TEMPIMAGEQUEUE on the printer; the page numbers sent are kept in lastPrinted().
    void PRINTPAGES();
    const QList<int> &lastPrinted() const { return m_lastPrinted; }

    // The printer of the following prints, made on first use. Tests point it at a PDF file.
    QPrinter &printer();

    // A page, read from its file on first use and kept while it is near the pages shown. Page
    // numbers count from 1. An unreadable page shows empty.
    std::shared_ptr<const report::Page> pageAt(int number);
    // How many page files were read since the previewer opened.
    int pageReads() const { return m_pageReads; }

    // A run still making pages, of which the first `taken` are in the pages PREVIEW is given: the
    // window takes on the later ones as they come.
    void followRun(report::LiveRun *run, int taken);
    report::LiveRun *liveRun() const { return m_live; }
    // The run's pages made since the last call, put after the ones there are; how many.
    int takeNewPages();

    // Outputs (page choice, files and services): previewoutputs.cpp.
    int WRITEPAGELIST(int mode);
    void EMAILPAGES();
    void FAXPAGES();
    void SAVETOPDF();
    void SAVETOHTML();
    void SAVETOTEXT();
    void ASKSAVEPICTURES(QWidget *parent = nullptr);
    void SAVEPICTURES(const QString &folder, const QString &name, const QString &type);
    void ARCHIVEPAGES(QWidget *parent = nullptr);
    // Faxes a finished report's pages without showing them: one run of the fax program for the
    // whole set, waited for at most report::faxWaitSeconds(). "1=Fail" unless the program ran to
    // its end, else its exit code; a program stopped at the time-out is told to the user.
    QString MASSFAX(const report::PageSet &pages, const QString &text);

    // Deletes page `number` (its file when it is the run's own) with its mark.
    void deletePage(int number);
    void toggleMark(int number);
    void selectZoom(const QString &name);
    double zoomFactor() const;
    void buildZoomList(int windowWidth);

private:
    std::unique_ptr<QPrinter> m_printer;
    report::LiveRun *m_live = nullptr;
    int m_liveTaken = 0;
    std::map<QString, std::shared_ptr<const report::Page>> m_cache;
    QList<QString> m_cacheOrder;
    int m_pageReads = 0;
    int m_zoomIndex = 0;
    QList<int> m_lastPrinted;
};

// Hands a finished run to the previewer: only a completed run with pages is shown, maximised at
// `zoom`; the previewer gets who runs it and the report's title. The page files go with the run's
// spool folder. True when the user printed pages from it.
bool previewRunResult(report::RunResult &result, const QString &title, const QString &userId = QString(),
    const QString &company = QString(), const QString &zoom = QStringLiteral("Zoom (100%)"));

// Hands a run that has made its first pages and goes on to the previewer, as previewRunResult
// does a finished one: the window takes on each later page as it is made and shows the run's
// progress with a Cancel that stops it; printing and the outputs wait for the run's end. A run that
// fails on the way says why and closes the window. True when the user printed pages from it.
bool previewLiveRun(report::LiveRun &run, const QString &title, const QString &userId = QString(),
    const QString &company = QString(), const QString &zoom = QStringLiteral("Zoom (100%)"));

// The printer setup (the platform's print dialog, without a title): the printer and page set-up
// chosen there are where every report's print starts for the rest of the run. False when cancelled.
bool printerSetup();
// The printer chosen in the set-up; empty while none was.
QString setupPrinterName();

// Dialogs of the previewer run through this (exec() unless replaced), so tests can answer them.
using PreviewDialogRunner = std::function<int(QDialog &)>;
PreviewDialogRunner setPreviewDialogRunner(PreviewDialogRunner runner);
int runPreviewDialog(QDialog &dialog);

// The "Report Preview" window. Controls carry the names of their commands as object names
// ("PRINTBUTTON", "NEXT", "PREVIEWMARK", "ZOOMSTATUS" ...).
class PreviewWindow : public QDialog
{
public:
    PreviewWindow(CRPTPREVIEWER &previewer, const QString &zoom, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    CRPTPREVIEWER &previewer() { return m_p; }
    // Status zones 1..5: 2 the zoom, 4 "Marked", 5 the page text.
    QString statusZone(int zone) const;
    // Grid cells that show a page (hidden ones not counted) and the page numbers they show.
    QList<int> visibleCells() const;
    bool pagesPrinted() const { return m_printed; }
    // Whether the window still follows the report's run: until it has taken the run's end.
    bool runGoing() const;

    void display();
    void next();
    void previous();
    void first();
    void last();
    void jump();
    void changeDisplay();
    void markPage();
    void deletePage();
    void printCurrent();
    void print();
    void clickPage(int cell); // 0: the single-page image, else the grid cell k
    void selectZoom(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Cell;
    void init(const QString &zoom);
    void layoutGrid();
    void fillGrid();
    void showPage(double f);
    void showMarkState();
    void afterEvent();
    int cells() const;
    QPushButton *addButton(const char *name, const QString &text, const QString &tip);
    void followRun();
    void enableOutputs(bool enable);

    CRPTPREVIEWER &m_p;
    bool m_printed = false;
    QWidget *m_area = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_single = nullptr;
    std::vector<QWidget *> m_cells;
    int m_displayedAcross = 0;
    int m_displayedDown = 0;
    QComboBox *m_zoom = nullptr;
    QStatusBar *m_status = nullptr;
    QLabel *m_zones[5] = {};
    std::map<QString, QPushButton *> m_buttons;
    QTimer *m_runTimer = nullptr;
    QProgressBar *m_runBar = nullptr;
    QPushButton *m_runCancel = nullptr;
};
