/*
 * Builds the form designer's main window and prepares the tables it works on. StartFormLayout has
 * to run before the frame is used: it brings up the system object and then stores the table names
 * in globals, which the Show Folder window later reads. The frame's constructor creates the MDI
 * area, registers it with the window manager and fills the menu bar, from which the designer's
 * windows are started inside that area. Page setup works on one printer object shared for the
 * whole run.
 */
#include "tools/formlayoutframe.h"

#include "tools/formlayoutforms.h"
#include "platform/ui/window.h"

#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/system.h"
#include "platform/rt/text.h"
#include "sys/firststart.h"
#include "sys/settings/helpviewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextEdit>

namespace
{

// The printer is made on the first call, not at program load, because QPrinter needs the
// application object to exist. Every call returns the same object, so what the user picks in the
// page setup dialog is still there the next time it opens.
QPrinter &designPrinter()
{
    static QPrinter printer;
    return printer;
}

// "Show Folder": where the designer's tables are, as full paths; nothing can be changed.
class ShowFolderWindow : public ui::WindowManager
{
public:
    explicit ShowFolderWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ShowFolder"))
    {
    }

    // The paths are read once here, so a window that is already open keeps showing the names it
    // started with.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Show Folder"));
        auto *grid = new QGridLayout;
        layout()->addLayout(grid);
        int row = 0;
        // Each call uses up one grid row: prompt and value share it, because only the second
        // placement increments the counter. Row is captured by reference so the next call carries
        // on below.
        const auto shown = [&](const QString &prompt, const QString &name, const QString &path) {
            auto *value = new QLabel(QDir::toNativeSeparators(path), window());
            value->setObjectName(name);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(new QLabel(prompt, window()), row, 0);
            grid->addWidget(value, row++, 1);
        };
        shown(QStringLiteral("Current Folder:"), QStringLiteral("CurrentFolder"), QDir::currentPath());
        grid->addWidget(new QLabel(QStringLiteral("File Name:"), window()), row++, 0);
        // A relative name is resolved against the current folder, and the file need not exist.
        const auto file = [](const rt::Text<256> &name) { return QFileInfo(name.str()).absoluteFilePath(); };
        shown(QStringLiteral("SysCtrl:"), QStringLiteral("SysCtrl"), file(kmdata::GV_FP_SYSCTRL));
        shown(QStringLiteral("SysForm:"), QStringLiteral("SysForm"), file(kmdata::GV_FP_SYSFORM));
        shown(QStringLiteral("SysStdFl:"), QStringLiteral("SysStdFl"), file(kmdata::GV_FP_SYSSTDFL));
        shown(QStringLiteral("SysStdfm:"), QStringLiteral("SysStdfm"), file(kmdata::GV_FP_SYSSTDFM));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        layout()->addLayout(buttons);
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        return rt::Level::Benign;
    }
};

// The clipboard actions of the focused field.
enum class Clip { Cut, Copy, Paste };
// With no focused widget both casts give null and nothing happens; the same goes for a focused
// widget that is neither a line edit nor a text edit.
void onFocusedField(Clip action)
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *l = qobject_cast<QLineEdit *>(focus))
        action == Clip::Cut ? l->cut() : action == Clip::Copy ? l->copy() : l->paste();
    else if (auto *t = qobject_cast<QTextEdit *>(focus))
        action == Clip::Cut ? t->cut() : action == Clip::Copy ? t->copy() : t->paste();
}

} // namespace

// For sysform.tps, the folders "C:/km" and "C:/km/" both give "C:/km/sysform.tps". A blank folder
// gives just the file name, which then means the current folder, rather than "/sysform.tps" at the
// root.
QString formFileName(const QString &folder, const QString &file)
{
    QString f = folder.trimmed();
    if (f.isEmpty())
        return file;
    if (!f.endsWith(u'/') && !f.endsWith(QDir::separator()))
        f += u'/';
    return f + file;
}

// The folder is read last because the two steps before it settle which installation is in use and
// create it when needed.
void StartFormLayout()
{
    GV_CSYSTEM.INIT();
    // Started before the main program ever ran, the designer would find no form types to offer.
    kmsys::firstStart();
    SetFormFileNames(rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str()));
}

void SetFormFileNames(const QString &installFolder)
{
    kmdata::GV_FP_SYSFORM = formFileName(installFolder, QStringLiteral("sysform.tps"));
    kmdata::GV_FP_SYSCTRL = formFileName(installFolder, QStringLiteral("sysctrl.tps"));
    kmdata::GV_FP_SYSSTDFM = formFileName(installFolder, QStringLiteral("sysstdfm.tps"));
    kmdata::GV_FP_SYSSTDFL = formFileName(installFolder, QStringLiteral("sysstdfl.tps"));
    kmdata::GV3_FP_SYS_ANO1 = formFileName(installFolder, QStringLiteral("sys_ano1.tps"));
}

FormDesignerFrame::FormDesignerFrame(QWidget *parent)
    : QMainWindow(parent)
    , m_area(new QMdiArea(this))
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Form Designer"));
    setCentralWidget(m_area);
    m_area->setBackground(Qt::white);
    ui::WindowManager::setFrameArea(m_area);
    resize(800, 480);
    statusBar();

    // Adds one menu entry and returns its action, so that the Edit entries can chain a shortcut
    // onto it. The frame is the connection's context object, which ends the connection when the
    // frame is destroyed.
    auto add = [this](QMenu *menu, const QString &name, const QString &text, const QString &tip, auto &&run) {
        QAction *a = menu->addAction(text);
        a->setObjectName(name);
        a->setStatusTip(tip);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("PrintSetup"), QStringLiteral("&Print Setup ..."), QStringLiteral("Setup printer"),
        [this] { printSetup(); });
    add(file, QStringLiteral("ShowFolder"), QStringLiteral("Show Folder"), QString(),
        [this] { ShowFolder(m_area); });
    file->addSeparator();
    add(file, QStringLiteral("Exit"), QStringLiteral("E&xit"), QStringLiteral("Exit this application"), [this] { close(); });

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("Cut"), QStringLiteral("Cu&t"), QStringLiteral("Remove item to Windows Clipboard"),
        [] { onFocusedField(Clip::Cut); })
        ->setShortcut(QKeySequence::Cut);
    add(edit, QStringLiteral("Copy"), QStringLiteral("&Copy"), QStringLiteral("Copy item to Windows Clipboard"),
        [] { onFocusedField(Clip::Copy); })
        ->setShortcut(QKeySequence::Copy);
    add(edit, QStringLiteral("Paste"), QStringLiteral("&Paste"), QStringLiteral("Paste contents of Windows Clipboard"),
        [] { onFocusedField(Clip::Paste); })
        ->setShortcut(QKeySequence::Paste);

    QMenu *design = menuBar()->addMenu(QStringLiteral("De&sign"));
    add(design, QStringLiteral("FormFormat"), QStringLiteral("&Form Format"), QString(),
        [this] { startFormList(m_area); });

    QMenu *window = menuBar()->addMenu(QStringLiteral("&Window"));
    add(window, QStringLiteral("Tile"), QStringLiteral("T&ile"), QStringLiteral("Make all open windows visible"),
        [this] { m_area->tileSubWindows(); });
    add(window, QStringLiteral("Cascade"), QStringLiteral("&Cascade"), QStringLiteral("Stack all open windows"),
        [this] { m_area->cascadeSubWindows(); });
    add(window, QStringLiteral("ArrangeIcons"), QStringLiteral("&Arrange Icons"), QStringLiteral("Align all window icons"),
        [this] { m_area->tileSubWindows(); });

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("HelpContents"), QStringLiteral("&Contents && Index"),
        QStringLiteral("View the contents of the help file"), [] { SHOWHTMLHELP(QString(), kFormDesignerHelp); });
}

// The lambda is a factory: the window is built with the context that startThread hands it, and the
// declared return type turns the derived pointer into the base one.
int ShowFolder(QMdiArea *area)
{
    return ui::WindowManager::startThread(
        [](ui::WindowContext &c) -> std::unique_ptr<ui::WindowManager> { return std::make_unique<ShowFolderWindow>(c); },
        area);
}

// The dialog changes the shared printer in place when confirmed and leaves it alone on Cancel, so
// its result needs no check.
void FormDesignerFrame::printSetup()
{
    QPageSetupDialog dialog(&designPrinter(), this);
    dialog.exec();
}
