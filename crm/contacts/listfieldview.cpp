/*
 * Replaces a list's standard columns with the fields its user chose and keeps the column widths
 * between sessions. The constructor reads the user's settings row, then the view row it names, and
 * turns that row's text into field numbers; the view becomes active only when both are found.
 * addColumns must run before appendTexts, because it builds the pictures the row values are
 * formatted with. Both rows pass through the one KM_CTRL record buffer, so each step copies out
 * what it needs before the next read.
 */
#include "crm/contacts/listfieldview.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/ui/browse.h"

#include <QAbstractItemModel>
#include <QTableView>

#include <algorithm>

namespace kmcrm
{

namespace
{

constexpr int kFirstColumn = 2;
constexpr int kLastColumn = 21;

QString settingsText(const kmdata::KM_CTRL_Record &row, SettingsText which)
{
    switch (which) {
    case SettingsText::DESC1:
        return row.DESC1.str();
    case SettingsText::MEMO1:
        return row.MEMO1.str();
    case SettingsText::MEMO2:
        return row.MEMO2.str();
    }
    return QString();
}

void setSettingsText(kmdata::KM_CTRL_Record &row, SettingsText which, const QString &text)
{
    switch (which) {
    case SettingsText::DESC1:
        row.DESC1 = text;
        break;
    case SettingsText::MEMO1:
        row.MEMO1 = text;
        break;
    case SettingsText::MEMO2:
        row.MEMO2 = text;
        break;
    }
}

// The user's settings row of the type into the buffer; false when there is none.
bool fetchSettings(abc::Context &db, const char *type)
{
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
    if (!GV_CHKOPEN.OPENFILE(ctrl).ok())
        return false;
    auto &row = kmdata::KM_CTRL_RECORD(db);
    // Cleared first, so the key is built from these two parts alone and nothing is left over from
    // the row read before.
    ctrl.clearBuffer();
    row.TYPE1 = QString::fromLatin1(type);
    row.CODESTR = rt::clip(GV_CSYSTEM.UP.USERID.str());
    return ctrl.fetch("PK_TYPE1").ok();
}

} // namespace

ListFieldView::ListFieldView(abc::Context &db, const FieldViewSettings &settings)
    : m_db(db)
    , m_settings(settings)
{
    if (!fetchSettings(db, settings.type))
        return;
    m_found = true;
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
    auto &row = kmdata::KM_CTRL_RECORD(db);
    // Format and view OID are copied out here because the view row is read into this same buffer
    // further down and replaces them.
    m_format = rt::clip(settingsText(row, settings.format));
    const QString oid = rt::clip(settingsText(row, settings.viewOid).left(32));
    if (oid.isEmpty())
        return;
    ctrl.clearBuffer();
    row.OID = oid;
    if (!ctrl.fetch("PK_OID").ok())
        return;
    // The view row: up to 100 field numbers of 10 characters each.
    const QString slots = row.MEMO1.str();
    // Slot 3, for example, is characters 30 to 39. Blank slots are skipped, so the fields after a
    // gap move up; text that is not a number gives field 0.
    for (int i = 0; i < 100; ++i) {
        const QString slot = slots.mid(i * 10, 10).trimmed();
        if (!slot.isEmpty())
            m_fields.push_back(std::int16_t(slot.toInt()));
    }
    m_active = true;
}

void ListFieldView::addColumns(
    ui::BrowseClass &browse, const FieldCatalogue &catalogue, ReportSettings &chosen, int wideColumn, int charWidth)
{
    // Every place is emptied first, so a shorter view leaves no fields of an earlier list behind.
    for (std::size_t i = 0; i < chosen.R_FIELDNAME.size(); ++i) {
        chosen.R_FIELDNAME[i] = QString();
        chosen.R_FIELDNO[i] = 0;
    }
    std::size_t n = 0;
    for (const std::int16_t no : m_fields) {
        if (n >= chosen.R_FIELDNAME.size())
            break;
        chosen.R_FIELDNO[n] = no;
        // A number the catalogue lacks keeps its place with a name, so the list goes on past it.
        const QString name = rt::clip(catalogue.GETFIELDNAME(no));
        chosen.R_FIELDNAME[n] = name.isEmpty() ? QStringLiteral("?") : name;
        ++n;
    }
    const auto none = [](const ui::RowView &) { return QString(); };
    m_pictures.clear();
    for (int column = kFirstColumn; column <= kLastColumn; ++column) {
        // Column 2 takes the view's first field and column 21 its twentieth.
        const std::size_t entry = std::size_t(column - kFirstColumn);
        const FieldEntry *e = entry < m_fields.size() ? catalogue.entry(m_fields[entry]) : nullptr;
        const QString heading = e ? rt::clip(e->FIELDNAME.str()) : QString();
        const QString picture = e ? rt::clip(e->FIELDPICTURE.str()) : QStringLiteral("@s1");
        m_pictures.append(picture.isEmpty() ? QStringLiteral("@s40") : picture);
        // Pixels per column: a picture 10 characters wide at a charWidth of 7 gives 10 * 7 + 12 =
        // 82, and a width of 1 is raised to 4, giving 40.
        const int chars = column == wideColumn ? 40 : std::clamp(rt::pictureWidth(picture), 4, 40);
        browse.addColumn(heading, none, chars * charWidth + 12);
    }
}

void ListFieldView::appendTexts(const ColumnValues &values, QStringList &texts) const
{
    for (int column = kFirstColumn; column <= kLastColumn; ++column) {
        const std::size_t i = std::size_t(column - kFirstColumn);
        texts.append(rt::FORMAT(values[i], m_pictures.value(int(i))).trimmed());
    }
}

void ListFieldView::applyFormat(QTableView *view) const
{
    if (!m_active || m_format.isEmpty() || !view)
        return;
    // The format is a comma list of pixel widths by column: "80,0,120" sets columns 0 and 2 and
    // leaves column 1 as it is.
    const QStringList widths = m_format.split(u',', Qt::SkipEmptyParts);
    for (int i = 0; i < widths.size() && i < view->model()->columnCount(); ++i)
        if (widths.at(i).toInt() > 0)
            view->setColumnWidth(i, widths.at(i).toInt());
}

void ListFieldView::saveFormat(const QTableView *view) const
{
    // The settings row has to be fetched again before the update: in an active view the
    // constructor left the view row in the buffer, and the widths would be written to that row.
    if (!m_found || !m_active || !fetchSettings(m_db, m_settings.type))
        return;
    QStringList widths;
    if (view)
        for (int i = 0; i < view->model()->columnCount(); ++i)
            widths.append(QString::number(view->columnWidth(i)));
    setSettingsText(kmdata::KM_CTRL_RECORD(m_db), m_settings.format, widths.join(u','));
    abc::FileManager &settings = kmdata::Access_KM_CTRL(m_db);
    if (settings.update())
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to save the list's column widths."), &settings);
}

} // namespace kmcrm
