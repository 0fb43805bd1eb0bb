#pragma once

#include "objects/filters/criteria.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QTableView;

namespace abc
{
class Context;
}

namespace ui
{
class BrowseClass;
}

namespace kmcrm
{

// A text of the user's KM_CTRL settings row.
enum class SettingsText { DESC1, MEMO1, MEMO2 };

// Where a list keeps its user's field view: the settings row of the type ("MU1", "MU5") and the
// logged-in user, the text whose first 32 characters name the view row, and the text holding the
// list format the user last left the list in.
struct FieldViewSettings {
    const char *type;
    SettingsText viewOid;
    SettingsText format;
};

// A user's own field view of a list: the chosen fields of the field catalogue in columns 2 to 21
// in place of the standard columns, headed and pictured by the catalogue, and the list's format
// kept from one session to the next. A missing settings row or view row keeps the standard columns.
class ListFieldView
{
public:
    ListFieldView(abc::Context &db, const FieldViewSettings &settings);

    // A view with its row found: its columns replace the standard ones.
    bool active() const { return m_active; }

    // Columns 2 to 21 of the list: the view's fields become `chosen`'s column list (what
    // GETCOLUMNVALUES fills), each column takes its entry's name and display picture, or an empty
    // heading and "@s1" past the list's end or for a number the catalogue lacks. `wideColumn`
    // shows the e-mail address; `charWidth` is the list font's average character width.
    void addColumns(ui::BrowseClass &browse, const FieldCatalogue &catalogue, ReportSettings &chosen, int wideColumn,
        int charWidth);
    // Columns 2 to 21 of a row: values 1 to 20 (raw, as GETCOLUMNVALUES gives them with raw 1)
    // through the column pictures.
    void appendTexts(const ColumnValues &values, QStringList &texts) const;

    // The format the user last left the list in, onto the list's view.
    void applyFormat(QTableView *view) const;
    // The view's current format into the settings row, read again; only a list that shows the
    // field view keeps its format.
    void saveFormat(const QTableView *view) const;

private:
    abc::Context &m_db;
    FieldViewSettings m_settings;
    bool m_found = false;
    bool m_active = false;
    QString m_format;
    std::vector<std::int16_t> m_fields; // field numbers in column order
    QStringList m_pictures; // of columns 2 to 21
};

} // namespace kmcrm
