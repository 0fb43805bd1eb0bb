#pragma once

// Pieces of the mail-store conversions of 4.80 and 4.85.

#include <QString>

namespace upgrade
{

// The address of a sender: between the first "<" and the first ">" after it; the whole text
// without a "<"; blank when the ">" is missing.
QString mailFromAddress(const QString &mailFrom);

// The path of an attached file in the attachment folder, only when it names a regular file that
// resolves inside that folder; blank otherwise.
QString attachmentPath(const QString &folder, const QString &fileName);

} // namespace upgrade
