/*
 * Puts file errors in front of the user, and wraps writeIni so that a caller gets a plain yes or
 * no after the user has been told.
 */
#include "platform/rt/filemessage.h"

#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"

namespace rt
{

void tellFileError(const QString &text, const FileError &e)
{
    // "|" separates the lines of the box; without a detail the last separator is left out too, so
    // no empty line follows.
    message(text + QStringLiteral("|") + e.text() + (e.detail.isEmpty() ? QString() : QStringLiteral("|") + e.detail),
        QStringLiteral("Error"), Icon::Warning);
}

bool writeIniOrTell(const QString &file, const QString &section, const QString &key, const QString &value)
{
    const FileError e = writeIni(file, section, key, value);
    if (!e.ok())
        tellFileError(QStringLiteral("Unable to write ") + key + QStringLiteral(" to ") + file, e);
    return e.ok();
}

} // namespace rt
