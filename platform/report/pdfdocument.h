#pragma once

#include "platform/report/error.h"

class QString;

namespace report
{

class PageSet;

enum class PdfWrite { Written, NeedsPainter };

// Writes the pages as a PDF of our own: the texts set as glyph strings in subsets of their TrueType
// fonts, a run a string, with boxes, lines and pictures. A text this cannot set by itself (a script
// that needs shaping, a character its font lacks, a font without TrueType outlines or closed to
// embedding) gives NeedsPainter and leaves the file untouched, for the painter's PDF to write. The
// file is replaced only when it is written whole.
Result<PdfWrite> writeOwnPdf(const PageSet &pages, const QString &path, const QString &title);

} // namespace report
