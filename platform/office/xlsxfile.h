#pragma once

#include <QString>

namespace office
{

class Workbook;

// Writes the workbook as an .xlsx file at `path` (replacing the file there). The writer's own
// scratch files go to the user's private temporary folder. Returns an empty text on success,
// else what went wrong, for the user.
QString writeXlsx(const Workbook &workbook, const QString &path);

} // namespace office
