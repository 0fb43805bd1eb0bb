#pragma once

#include "platform/abc/context.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/fieldmap.h"

// A comma-separated layout: ID, name, e-mail, company, address line 1, city and user string 1 in
// columns 1 to 7, with the default text mapping and user string 1 mapped to its field.
inline kmsys::ContactImportOptions csvOptions(abc::Context &db, const QString &path, const QString &log)
{
    kmsys::ContactImportOptions o;
    o.layout.fileName = path;
    o.layout.type = QStringLiteral("1");
    o.layout.separator = QStringLiteral(",");
    const std::pair<int, int> columns[] = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 16, 4 }, { 5, 5 }, { 13, 6 }, { 18, 7 } };
    for (const auto &[entry, column] : columns)
        o.layout.columns[std::size_t(entry - 1)] = column;
    CIMPORTFIELDMAP map;
    kmsys::loadTextFileMapping(map, db);
    o.mapping = kmsys::mappingList(map);
    for (kmsys::MappingRow &row : o.mapping)
        if (row.QFROMNO == 1001) {
            row.QTONO = 1001;
            row.QTONAME = map.FIELDNAME(1001);
        }
    o.logPath = log;
    return o;
}
