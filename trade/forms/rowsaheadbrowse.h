#pragma once

// A list that shows records of other tables beside its rows reads them through `readingRows` for
// the rows of each read at once, instead of one read per row as each is filled.

#include "platform/ui/browse.h"

#include <functional>
#include <memory>
#include <vector>

namespace kmtrade
{

class RowsAheadBrowse : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;
    std::function<std::shared_ptr<void>(const std::vector<ui::SourceRow> &)> readingRows;
    std::shared_ptr<void> ReadingRows(const std::vector<ui::SourceRow> &rows) override
    {
        return readingRows ? readingRows(rows) : nullptr;
    }
};

} // namespace kmtrade
