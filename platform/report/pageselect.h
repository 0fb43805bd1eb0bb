#pragma once

#include <QList>

namespace report
{

// Which pages an output or a print takes, as the previewer's page choice gives it: 1 all pages,
// 2 marked pages only, 3 unmarked pages only, 4 (or any other value) the pages from `from` to `to`.
// Pages are numbered from 1; `marks` holds one flag a page.
QList<int> selectPages(int pageCount, int choice, const QList<bool> &marks, int from, int to);

// The selection repeated for copies: collated, the whole run again and again (1 2 3 1 2 3);
// otherwise each page its copies in a row (1 1 2 2 3 3). Fewer than two copies: the selection.
QList<int> expandCopies(const QList<int> &pages, int copies, bool collate);

} // namespace report
