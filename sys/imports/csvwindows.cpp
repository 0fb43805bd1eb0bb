/*
 * Shared pieces for import windows: picking the file, laying out buttons and position entries,
 * checking those entries, running the import behind a progress window and showing its log. A
 * window builds its entries with addPositionEntry and can later check them by object name with
 * positionBeyondLine before it starts runImportProcess.
 */
#include "sys/imports/csvwindows.h"

#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/settings/viewlog.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

namespace kmsys
{

// A dismissed dialog yields no value, so the entry keeps its text.
void chooseCsvFile(QLineEdit *entry)
{
    const QString filter = QStringLiteral("CSV Files (*.csv)|*.csv|Text Files (*.TXT)|*.txt|All Files(*.*)|*.*");
    if (const std::optional<QString> chosen = rt::chooseOpenFile(QStringLiteral("Import File Name"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), filter))
        entry->setText(*chosen);
}

void runImportProcess(ui::WindowContext &context, const QString &procedure, const QString &title,
    const std::function<void(abc::Context &own, ui::Progress &progress)> &work)
{
    ui::ProcessWindow run(context, procedure, title);
    run.setCancelQuestion(QStringLiteral("Abort process?"));
    run.showCounters();
    run.setWork([work](ui::Progress &progress) {
        // Built inside the work, so the run has its own buffers and the context ends with it.
        abc::Context own(kmdata::registry());
        work(own, progress);
    });
    run.run();
}

void openImportLogViewer(const QString &path)
{
    // The path is captured by value because the viewer can outlive the caller's string.
    ui::WindowManager::startThread([path](ui::WindowContext &c) { return makeViewLog(c, path); });
}

void addImportButtons(ui::WindowManager &window, QBoxLayout *row, std::function<void()> start, const QString &logPath)
{
    window.addButton(QStringLiteral("StartImport"), QStringLiteral("&Start Import"), std::move(start), row);
    window.addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [&window] { window.post(ui::RequestCancelled); }, row);
    window.addButton(
        QStringLiteral("ViewLog"), QStringLiteral("&View Log"), [logPath] { openImportLogViewer(logPath); }, row);
    window.addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [&window] { window.help(); }, row);
}

QLineEdit *addPositionEntry(QGridLayout *grid, int row, const QString &label, const QString &name)
{
    // The grid must already be set on a widget, otherwise this is null.
    QWidget *parent = grid->parentWidget();
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto *entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setValidator(new QIntValidator(0, 999, entry));
    entry->setMaximumWidth(60);
    grid->addWidget(entry, row, 1);
    return entry;
}

// Looks up prefix1 to prefixN and returns the first control above 50, after telling the user, or
// null when all pass. Blank text converts to 0 and passes; 51 is refused, though the entry's
// validator lets up to 999 be typed.
QWidget *positionBeyondLine(ui::WindowManager &window, const QString &prefix, int entries)
{
    for (int n = 1; n <= entries; ++n) {
        const QString name = prefix + QString::number(n);
        if (window.fieldText(name).toInt() > 50) {
            rt::message(QStringLiteral("Import file column must be from 0 to 50."));
            return window.control(name);
        }
    }
    return nullptr;
}

} // namespace kmsys
