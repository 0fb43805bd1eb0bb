#pragma once

// The page a plain-text note becomes when the notes move to HTML.

#include <QString>

namespace upgrade
{

// The note text as an HTML page: markup characters escaped, each line break a "<br>", between the
// editor's head and "</BODY></HTML>". Empty for a blank note.
QString WrapMemoInHtml(const QString &text);

} // namespace upgrade
