/*
 * Turns a page choice into a list of page numbers and repeats that list for copies; both functions
 * work on their arguments alone and keep no state.
 */
#include "platform/report/pageselect.h"

namespace report
{

QList<int> selectPages(int pageCount, int choice, const QList<bool> &marks, int from, int to)
{
    QList<int> pages;
    for (int page = 1; page <= pageCount; ++page) {
        // A page past the end of `marks` counts as unmarked: choice 3 takes it, choice 2 leaves it
        // out.
        const bool marked = marks.value(page - 1, false);
        switch (choice) {
        case 1:
            pages << page;
            break;
        case 2:
            if (marked)
                pages << page;
            break;
        case 3:
            if (!marked)
                pages << page;
            break;
        default:
            if (page >= from && page <= to)
                pages << page;
        }
    }
    return pages;
}

QList<int> expandCopies(const QList<int> &pages, int copies, bool collate)
{
    if (copies < 2)
        return pages;
    QList<int> out;
    out.reserve(pages.size() * copies);
    if (collate) {
        for (int c = 0; c < copies; ++c)
            out << pages;
    } else {
        for (int page : pages)
            for (int c = 0; c < copies; ++c)
                out << page;
    }
    return out;
}

} // namespace report
