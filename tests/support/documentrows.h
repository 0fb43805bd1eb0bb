#pragma once

// A document's rows as they are stored, for the tests that compare them before a form opens and
// after it closes: each row the text of its columns, in key order.

#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/value.h"
#include "trade/objects/ledgersteps.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace testsupport
{

inline QString storedValueText(const store::Value &v)
{
    if (const auto *text = std::get_if<QString>(&v))
        return *text;
    if (const auto *bytes = std::get_if<QByteArray>(&v))
        return QString::fromLatin1(bytes->toHex());
    if (const auto *real = std::get_if<double>(&v))
        return QString::number(*real, 'g', 17);
    return QString::number(store::asInt(v));
}

// The rows of `file` whose key `key` leads with `serial`, each its columns joined by "|".
inline QStringList documentRows(abc::FileManager &file, const char *key, const store::Value &serial)
{
    QStringList out;
    const int k = file.info().keyIndex(key);
    const int column = file.info().store.keys[k].parts[0].column;
    file.clearBuffer();
    file.setColumn(column, serial);
    file.setFrom(k, 1);
    while (file.next().ok() && kmtrade::sameDocumentSerial(file.column(column), serial)) {
        store::Row row;
        file.rowOfBuffer(row);
        QStringList values;
        for (const store::Value &v : row)
            values << storedValueText(v);
        out << values.join(u'|');
    }
    return out;
}

} // namespace testsupport
