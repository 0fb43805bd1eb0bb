#pragma once

#include "sys/imports/fieldmap.h"

#include <QString>

#include <vector>

namespace kmsys
{

// One recognised clipboard line: the contact field's name and number, and the value.
struct FormattedRow {
    QString field;
    QString value;
    std::int16_t toNo = 0;
};

// The labelled lines of `text` that the mapping knows, sorted by field name (a line recognised
// twice gives two rows). A line (up to 200 characters) is split at the delimiter into at most five
// parts of up to 100: the label before the first delimiter, the value between it and the second.
// Labels match ignoring case and trailing blanks; the first mapping row with the label wins.
std::vector<FormattedRow> formatClipboardText(
    const QString &text, const QString &delimiter, const std::vector<MappingRow> &mapping);

// Blanks the multi-field copy buffer and fills it with the first 30 rows: numbers as text, values
// cut to 80. The buffer is the GUI thread's alone.
void fillMultiCopyBuffer(const std::vector<FormattedRow> &rows);

// The mapping list of the saved "MU4" record, or of the default paste mapping when there is none;
// and its delimiter ("=" for the default).
std::vector<MappingRow> clipboardMapping(abc::Context &db, const CIMPORTFIELDMAP &map, QString &delimiter);
// Saves the list and delimiter as "MU4": 0 or the file error.
int saveClipboardMapping(abc::Context &db, const std::vector<MappingRow> &list, const QString &delimiter);

} // namespace kmsys
