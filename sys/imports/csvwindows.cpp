#include "sys/imports/csvwindows.h"

#include "platform/rt/messages.h"
#include "platform/ui/window.h"
#include "sys/settings/viewlog.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

namespace kmsys
{

void chooseCsvFile(QLineEdit *entry)
{
    const QString filter = QStringLiteral("CSV Files (*.csv)|*.csv|Text Files (*.TXT)|*.txt|All Files(*.*)|*.*");
    if (const std::optional<QString> chosen = rt::chooseOpenFile(QStringLiteral("Import File Name"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), filter))
        entry->setText(*chosen);
}

void openImportLogViewer(const QString &path)
{
    ui::WindowManager::startThread([path](ui::WindowContext &c) { return makeViewLog(c, path); });
}

QLineEdit *addPositionEntry(QGridLayout *grid, int row, const QString &label, const QString &name)
{
    QWidget *parent = grid->parentWidget();
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto *entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setValidator(new QIntValidator(0, 999, entry));
    entry->setMaximumWidth(60);
    grid->addWidget(entry, row, 1);
    return entry;
}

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
