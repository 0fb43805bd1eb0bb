#pragma once

// Reading tables joined in one statement: each table's chosen columns go into its record buffer.

#include "platform/abc/filemanager.h"
#include "platform/store/table.h"

#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <vector>

// A column of a statement as the store keeps the table's column: whole numbers for integers,
// dates and scaled decimals, text for texts.
inline store::Value columnValue(sqlite3_stmt *s, int i, store::ColumnType type)
{
    switch (type) {
    case store::ColumnType::Text:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
    case store::ColumnType::Real:
        return sqlite3_column_double(s, i);
    case store::ColumnType::Blob:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(s, i)), sqlite3_column_bytes(s, i));
    default:
        return std::int64_t(sqlite3_column_int64(s, i));
    }
}

// The fields of one table that the joined read takes into the table's record buffer.
struct JoinedTable {
    abc::FileManager *file = nullptr;
    std::string alias;
    std::vector<int> columns;
    int first = 0; // its first column in the statement

    JoinedTable(abc::FileManager &fm, const char *a, std::initializer_list<const char *> fields)
        : file(&fm)
        , alias(a)
    {
        for (const char *f : fields)
            columns.push_back(fm.columnOf(f));
    }
    std::string select() const
    {
        std::string s;
        for (int c : columns)
            s += ", " + alias + "." + file->table()->quotedColumn(c);
        return s;
    }
    std::string column(const char *field) const { return alias + "." + file->table()->quotedColumn(file->columnOf(field)); }
    void take(sqlite3_stmt *s)
    {
        const store::TableDef &def = file->table()->def();
        for (std::size_t i = 0; i < columns.size(); ++i)
            file->setColumn(columns[i], columnValue(s, first + int(i), def.columns[columns[i]].type));
    }
};
