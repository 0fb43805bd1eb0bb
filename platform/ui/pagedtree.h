#pragma once

// A side list or picker over a row source: a tree widget that holds the rows read a page at a time
// by key, forward as it is scrolled to its end and backward as it is scrolled to its top after a
// locate, never the whole table.

#include "platform/ui/rowsource.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

namespace ui
{

class PagedTree
{
public:
    // Fills an item from its row (texts, roles).
    using Fill = std::function<void(QTreeWidgetItem &, const SourceRow &)>;

    PagedTree(QTreeWidget *tree, RowSource &source, Fill fill, int page = 100);
    ~PagedTree();
    PagedTree(const PagedTree &) = delete;
    PagedTree &operator=(const PagedTree &) = delete;

    // The rows the tree shows, read again from the top: in the key's order, or against it from
    // its last row (Backward; such a tree does not locate).
    void setQuery(const RowQuery &query, RowSource::Direction order = RowSource::Forward);
    void reset();
    // Reads from the first row at or after `prefix` (plain texts of the key's leading components)
    // and highlights it; false when no row is there.
    bool locate(const QStringList &prefix);
    // Letters typed on the tree locate: those typed within the keyboard interval of each other, as the
    // start of the key's first component after the query's range.
    void locateAsTyped();
    // The next page below the last row held, or above the first; false when there is none.
    bool readMore();
    bool readAbove();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ui
