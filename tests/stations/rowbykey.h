#pragma once

// A row of any table found by one of its keys from "FIELD=TEXT" values: what the station tests and
// their worker read and write beside a form.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/storetext.h"
#include "platform/abc/tablesupport.h"

#include <QString>
#include <QStringList>

namespace testsupport
{

// FIELD=TEXT into the file's buffer, the text read as the field's column stores it.
inline bool setFieldText(abc::FileManager &file, const QString &change)
{
    const int column = file.columnOf(change.section(u'=', 0, 0).toLatin1().constData());
    if (column < 0)
        return false;
    const std::optional<store::Value> v = ui::storedValue(file.info().store.columns[column], change.section(u'=', 1));
    if (!v)
        return false;
    file.setColumn(column, *v);
    return true;
}

// The row of `table` (its label) that `key` finds with `values`, read into its file's buffer; the
// read's error, 47 for a table, key or field the dictionary does not have.
inline store::Error rowByKey(
    abc::Context &context, const QString &table, const QString &key, const QStringList &values, abc::FileManager *&file)
{
    file = nullptr;
    const abc::TableInfo *info = kmdata::registry().find(table);
    if (!info || info->keyIndex(key.toLatin1().constData()) < 0)
        return store::Error::of(store::InvalidRecordDeclaration, table);
    abc::FileManager &fm = context.access(*info);
    if (store::Error e = GV_CHKOPEN.OPENFILE(fm))
        return e;
    fm.clearBuffer();
    for (const QString &value : values)
        if (!setFieldText(fm, value))
            return store::Error::of(store::InvalidRecordDeclaration, table);
    file = &fm;
    return fm.fetch(key.toLatin1().constData());
}

// A field of that row as text; "-" when there is no such row.
inline QString rowText(
    abc::Context &context, const QString &table, const QString &key, const QStringList &values, const char *field)
{
    abc::FileManager *file = nullptr;
    if (rowByKey(context, table, key, values, file))
        return QStringLiteral("-");
    const int column = file->columnOf(field);
    return column < 0 ? QStringLiteral("-") : ui::storedText(file->info().store.columns[column], file->column(column));
}

} // namespace testsupport
