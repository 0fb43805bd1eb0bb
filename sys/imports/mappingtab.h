#pragma once

#include "sys/imports/fieldmap.h"

#include <QString>

#include <vector>

class QCheckBox;
class QTabWidget;
class QTreeWidget;

namespace abc
{
class Context;
}

namespace ui
{
class WindowManager;
}

namespace kmsys
{

// The "Field &Mapping" tab of an import window: the mapping list of the map's default mapping,
// "Change" (and a double click), "Save" and "Load" of the saved mapping of `type` ("MU3", "MU2"),
// and the auto-load check box. The saved mapping is loaded at once when its auto-load flag is set.
class MappingTab
{
public:
    MappingTab(ui::WindowManager &window, abc::Context &db, CIMPORTFIELDMAP &map, QString type);

    void build(QTabWidget *tabs, const QString &fromHeader);
    const std::vector<MappingRow> &list() const { return m_list; }

private:
    void show();
    void change();
    void save();
    void load(bool quietly);

    ui::WindowManager &m_window;
    abc::Context &m_db;
    CIMPORTFIELDMAP &m_map;
    QString m_type;
    std::vector<MappingRow> m_list;
    QTreeWidget *m_view = nullptr;
    QCheckBox *m_autoLoad = nullptr;
};

} // namespace kmsys
