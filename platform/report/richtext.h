#pragma once

#include "platform/report/page.h"

#include <vector>

class QTextDocument;

namespace report
{

// Lays a rich-text document (a letter) out at the width of `body`, at `dpi` dots per inch as a
// printer would, and cuts it into pages of the body's height: each line becomes text runs and
// pictures of the page model on a copy of `blank`. A line is never split nor repeated across a
// break; a line taller than the body gets a page of its own. The document is left as it was.
std::vector<Page> layoutRichText(const QTextDocument &document, const Page &blank, const Rect &body, int dpi = 300);

} // namespace report
