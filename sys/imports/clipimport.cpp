/*
 * Turns labelled clipboard text such as "Phone=123" into contact field values and keeps the
 * label-to-field mapping that this needs. The mapping is read or defaulted by clipboardMapping,
 * applied by formatClipboardText, and the resulting rows go to the shared copy buffer through
 * fillMultiCopyBuffer. Only labels, field numbers and the delimiter are saved; field names are
 * looked up again on reading.
 */
#include "sys/imports/clipimport.h"

#include "data/kmdata.h"
#include "platform/rt/text.h"

#include <algorithm>

namespace kmsys
{

namespace
{

// Drops leading white space only; the callers cut the length first and clip the end afterwards.
QString leftAligned(const QString &value)
{
    qsizetype i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    return value.mid(i);
}

} // namespace

std::vector<FormattedRow> formatClipboardText(
    const QString &text, const QString &delimiter, const std::vector<MappingRow> &mapping)
{
    std::vector<FormattedRow> rows;
    // A blank delimiter clips to nothing and could split no line, so the result is empty.
    const QString mark = rt::clip(delimiter);
    if (mark.isEmpty())
        return rows;
    for (const QString &whole : QString(text).remove(u'\r').split(u'\n')) {
        const QString line = rt::clip(whole.left(200));
        if (!line.contains(mark))
            continue;
        // What follows a second delimiter is lost to the value: "Tel=12=34" gives "12". A line
        // "Tel=" still makes a row, with an empty value.
        const QStringList parts = line.split(mark).mid(0, 5);
        const QString label = rt::clip(leftAligned(parts.value(0)).left(100));
        if (label.isEmpty())
            continue;
        const auto row = std::find_if(mapping.begin(), mapping.end(),
            [&](const MappingRow &m) { return rt::clip(m.QFROMNAME.str()).compare(label, Qt::CaseInsensitive) == 0; });
        if (row == mapping.end())
            continue;
        FormattedRow out { row->QTONAME.str(), rt::clip(leftAligned(parts.value(1)).left(100)), row->QTONO };
        // After the rows of the same name already there, as a sorted insert would put it.
        const auto at = std::upper_bound(rows.begin(), rows.end(), out,
            [](const FormattedRow &a, const FormattedRow &b) { return a.field.compare(b.field, Qt::CaseInsensitive) < 0; });
        rows.insert(at, out);
    }
    return rows;
}

void fillMultiCopyBuffer(const std::vector<FormattedRow> &rows)
{
    constexpr std::size_t kPairs = 30;
    // Numbers fill slots 0 to 29 and values 30 to 59, so row 0 uses slots 0 and 30. Assigning the
    // full size first clears what an earlier copy left.
    GV_MULTICOPYFIELD.assign(2 * kPairs, rt::Text<80>());
    for (std::size_t i = 0; i < rows.size() && i < kPairs; ++i) {
        GV_MULTICOPYFIELD[i] = QString::number(rows[i].toNo);
        GV_MULTICOPYFIELD[kPairs + i] = rows[i].value.left(80);
    }
}

std::vector<MappingRow> clipboardMapping(abc::Context &db, const CIMPORTFIELDMAP &map, QString &delimiter)
{
    std::vector<MappingRow> list;
    const std::optional<PasteMapping> saved = readPasteMapping(db);
    if (!saved) {
        delimiter = QStringLiteral("=");
        // The defaults are built in a map of their own, leaving the caller's `map` untouched.
        CIMPORTFIELDMAP defaults;
        defaults.LOADCONTACTFIELDS();
        defaults.DEFAULTPASTEMAP();
        for (const MAPPINGENTRY &e : defaults.MAPPINGQ) {
            MappingRow row;
            row.QFROMNAME = e.FROMFIELDNAME.str();
            row.QTONAME = e.TOFIELDNAME.str();
            row.QTONO = e.TOFIELDNO;
            insertSortedRow(list, row);
        }
        return list;
    }
    delimiter = saved->delimiter;
    for (const PasteMapping::Row &r : saved->rows) {
        MappingRow row;
        row.QFROMNAME = r.label;
        row.QTONO = std::int16_t(r.toNo);
        // The name comes from the caller's `map`, which must therefore have its contact fields
        // loaded before this call.
        row.QTONAME = map.FIELDNAME(row.QTONO);
        insertSortedRow(list, row);
    }
    return list;
}

int saveClipboardMapping(abc::Context &db, const std::vector<MappingRow> &list, const QString &delimiter)
{
    PasteMapping mapping;
    mapping.delimiter = delimiter;
    for (const MappingRow &row : list)
        mapping.rows.push_back({ row.QFROMNAME.str(), row.QTONO });
    return savePasteMapping(db, mapping);
}

} // namespace kmsys
