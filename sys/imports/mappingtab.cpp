/*
 * Shows a field mapping as a two-column list and lets the user change, save and reload it. m_list
 * holds the mapping and show() redraws the tree from it, one tree row for each entry in the same
 * order, which change() relies on to find the entry behind the selected row. build() has to run
 * first, since it creates the list, the view and the check box that the other methods use.
 */
#include "sys/imports/mappingtab.h"

#include "platform/rt/messages.h"
#include "platform/store/error.h"
#include "platform/ui/window.h"
#include "sys/imports/importwindows.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmsys
{

MappingTab::MappingTab(ui::WindowManager &window, abc::Context &db, CIMPORTFIELDMAP &map, QString type)
    : m_window(window)
    , m_db(db)
    , m_map(map)
    , m_type(std::move(type))
{
}

void MappingTab::build(QTabWidget *tabs, const QString &fromHeader)
{
    m_list = mappingList(m_map);
    auto *page = new QWidget(tabs);
    auto *box = new QVBoxLayout(page);
    m_view = new QTreeWidget(page);
    m_view->setObjectName(QStringLiteral("MappingList"));
    m_view->setRootIsDecorated(false);
    m_view->setHeaderLabels({ fromHeader, QStringLiteral("Map To Kestrova Contact Field") });
    m_view->header()->resizeSection(0, 240);
    box->addWidget(m_view);
    // Activating a row presses the Change button, so both ways run the same code.
    QObject::connect(
        m_view, &QTreeWidget::itemActivated, m_window.window(), [this] { m_window.press(QStringLiteral("Change")); });
    auto *buttons = new QHBoxLayout;
    box->addLayout(buttons);
    m_window.addButton(
        QStringLiteral("Change"), QStringLiteral("Change"), [this] { change(); }, buttons);
    m_window.addButton(
        QStringLiteral("Save"), QStringLiteral("Save"), [this] { save(); }, buttons);
    m_window.addButton(
        QStringLiteral("Load"), QStringLiteral("Load"), [this] { load(false); }, buttons);
    buttons->addStretch();
    m_autoLoad
        = new QCheckBox(QStringLiteral("Auto load user saved field mapping setting when this function start"), page);
    m_autoLoad->setObjectName(QStringLiteral("AUTOLOAD"));
    box->addWidget(m_autoLoad);
    tabs->addTab(page, QStringLiteral("Field &Mapping"));

    // This first read only looks at the auto-load flag; load reads the setting again and applies
    // it. It comes after the check box is made, because load sets it, and runs quietly because the
    // user asked for nothing.
    if (const std::optional<SavedMapping> saved = readSavedMapping(m_db, m_type); saved && saved->autoLoad)
        load(true);
    show();
}

void MappingTab::show()
{
    // clear() deletes the items and the selection with them, so the row's index is kept and
    // selected again if it still exists.
    const int current = m_view->currentItem() ? m_view->indexOfTopLevelItem(m_view->currentItem()) : -1;
    m_view->clear();
    for (const MappingRow &row : m_list)
        m_view->addTopLevelItem(new QTreeWidgetItem(QStringList { row.QFROMNAME.str(), row.QTONAME.str() }));
    if (current >= 0 && current < m_view->topLevelItemCount())
        m_view->setCurrentItem(m_view->topLevelItem(current));
}

void MappingTab::change()
{
    QTreeWidgetItem *item = m_view->currentItem();
    if (!item)
        return;
    MappingRow &row = m_list[std::size_t(m_view->indexOfTopLevelItem(item))];
    QString toName = row.QTONAME.str();
    std::int16_t toNo = row.QTONO;
    // The lookup works on copies, so a result other than 0 leaves the row as it was.
    if (GetMappingRecord(m_window.context(), m_map, row.QFROMNAME.str(), toName, toNo) != 0)
        return;
    row.QTONAME = toName;
    row.QTONO = toNo;
    show();
}

void MappingTab::save()
{
    const int e = saveMapping(m_db, m_type, m_list, m_autoLoad->isChecked());
    if (e == 0)
        rt::message(QStringLiteral("Field Mapping setting saved."));
    else
        rt::message(QStringLiteral("Error in saving setting.|") + store::errorText(e));
}

void MappingTab::load(bool quietly)
{
    int error = 0;
    const std::optional<SavedMapping> saved = readSavedMapping(m_db, m_type, &error);
    // A missing mapping keeps the present list and check box.
    if (!saved) {
        if (!quietly)
            rt::message(QStringLiteral("No saved setting.|") + store::errorText(error));
        return;
    }
    m_autoLoad->setChecked(saved->autoLoad);
    applySavedMapping(*saved, m_map, m_list);
    show();
}

} // namespace kmsys
