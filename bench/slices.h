#pragma once

// A bench's load of one table written a slice at a time: one set statement per 5,000 records, on
// either engine, instead of a statement per record.

#include "platform/abc/filemanager.h"
#include "platform/store/table.h"

#include <vector>

namespace benchload
{

struct Slices {
    abc::FileManager &file;
    std::vector<store::Row> rows;

    explicit Slices(abc::FileManager &fm)
        : file(fm)
    {
    }
    // The buffer's record; a full slice goes in.
    bool add()
    {
        rows.emplace_back();
        file.rowOfBuffer(rows.back());
        return rows.size() < 5000 || flush();
    }
    bool flush()
    {
        const bool ok = file.table()->insertSlice(rows).ok();
        rows.clear();
        return ok;
    }
};

} // namespace benchload
