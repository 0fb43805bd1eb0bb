#include "platform/abc/recordparts.h"

#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/fileerrors.h"
#include "platform/store/table.h"

namespace abc
{

namespace
{

std::vector<int> keyColumns(const FileManager &file, int key)
{
    std::vector<int> out;
    const store::KeyDef &k = file.info().store.keys[std::size_t(key)];
    for (int i = 0; i < k.partCount; ++i)
        out.push_back(k.parts[i].column);
    return out;
}

std::vector<int> allColumns(const FileManager &file)
{
    std::vector<int> out(std::size_t(file.info().store.columnCount));
    for (std::size_t c = 0; c < out.size(); ++c)
        out[c] = int(c);
    return out;
}

// Leaves the file's buffer as it was, whatever runs in between.
class KeptBuffer
{
public:
    explicit KeptBuffer(FileManager &file)
        : m_file(file)
    {
        m_file.rowOfBuffer(m_row);
    }
    ~KeptBuffer() { m_file.info().fromRow(m_row, m_file.buffer()); }
    KeptBuffer(const KeptBuffer &) = delete;
    KeptBuffer &operator=(const KeptBuffer &) = delete;

private:
    FileManager &m_file;
    store::Row m_row;
};

} // namespace

int RecordParts::find(const FileManager &file, int key, const store::Row &keyRow) const
{
    const std::vector<int> columns = keyColumns(file, key);
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const Part &p = m_parts[i];
        if (p.file != &file || p.key != key)
            continue;
        bool same = true;
        for (int c : columns)
            same = same && p.keyRow[std::size_t(c)] == keyRow[std::size_t(c)];
        if (same)
            return int(i);
    }
    return -1;
}

store::Error RecordParts::read(FileManager &file, int key, Writer writer, int *part)
{
    if (part)
        *part = -1;
    if (key < 0 || key >= file.info().store.keyCount)
        return store::Error::of(store::RecordNotFound, file.fileName());
    // The key's values in an otherwise blank row: the start of a part not stored.
    store::Row named;
    file.rowOfBuffer(named);
    store::Row keyRow;
    file.clearBuffer();
    file.rowOfBuffer(keyRow);
    for (int c : keyColumns(file, key))
        keyRow[std::size_t(c)] = named[std::size_t(c)];
    file.info().fromRow(named, file.buffer());

    const store::Error e = file.fetch(key);
    if (e && e.code != store::RecordNotFound) {
        // Not known either way: the form keeps no reading of it.
        writer.show(false);
        return e;
    }
    Part p;
    p.file = &file;
    p.key = key;
    p.keyRow = std::move(keyRow);
    if (e.ok()) {
        p.rowid = file.position();
        file.rowOfBuffer(p.read);
    }
    p.writer = std::move(writer);
    int at = find(file, key, p.keyRow);
    if (at < 0) {
        at = int(m_parts.size());
        m_parts.push_back(std::move(p));
    } else {
        m_parts[std::size_t(at)] = std::move(p);
    }
    if (part)
        *part = at;
    Part &kept = m_parts[std::size_t(at)];
    kept.writer.show(e.ok());
    // As shown now, until the form settles what it shows.
    kept.shown = wanted(kept);
    return e;
}

void RecordParts::setKey(const Part &p)
{
    for (int c : keyColumns(*p.file, p.key))
        p.file->setColumn(c, p.keyRow[std::size_t(c)]);
}

std::optional<store::Row> RecordParts::wanted(Part &p)
{
    FileManager &file = *p.file;
    const KeptBuffer kept(file);
    file.info().fromRow(p.rowid != 0 ? p.read : p.keyRow, file.buffer());
    if (!p.writer.fill())
        return std::nullopt;
    setKey(p);
    store::Row row;
    file.rowOfBuffer(row);
    return row;
}

void RecordParts::settle()
{
    for (Part &p : m_parts)
        p.shown = wanted(p);
}

store::Error RecordParts::refuse(Part &p)
{
    p.changedByAnother = true;
    return store::Error::of(rt::FileErrorCode::RecordChangedByAnotherStation, p.file->fileName());
}

store::Error RecordParts::write(int part)
{
    if (part < 0 || part >= int(m_parts.size()))
        return store::Error::of(store::RecordNotFound);
    Part &p = m_parts[std::size_t(part)];
    const std::optional<store::Row> now = wanted(p);
    const bool unchanged = now == p.shown;
    if (unchanged && !(p.rowid == 0 && now && p.writer.always))
        return store::Error();
    FileManager &file = *p.file;
    const auto changed = [](const store::Error &e) {
        return e.code == rt::FileErrorCode::RecordChangedByAnotherStation || e.code == store::RecordNotFound;
    };
    if (p.rowid != 0) {
        // The part was stored: it is changed or removed only while it is stored as it was read.
        if (store::Error e = file.get(p.rowid)) {
            // Removed by another writer too: what the form wants.
            if (!now && e.code == store::RecordNotFound)
                return store::Error();
            return changed(e) ? refuse(p) : e;
        }
        if (!now) {
            // The test of one statement also takes the row for this unit until it ends.
            if (store::Error e = file.table()->updateUnchanged(p.rowid, p.read, {}, allColumns(file), p.read))
                return changed(e) ? refuse(p) : e;
            return file.remove();
        }
        file.info().fromRow(*now, file.buffer());
        file.guardUpdate(p.rowid, p.read, allColumns(file));
        const store::Error e = file.update();
        file.dropGuard();
        return changed(e) ? refuse(p) : e;
    }
    if (!now)
        return store::Error();
    // Not stored when it was read: another writer may have added it since.
    file.info().fromRow(p.keyRow, file.buffer());
    const store::Error found = file.fetch(p.key);
    if (found.ok())
        return unchanged ? store::Error() : refuse(p);
    if (found.code != store::RecordNotFound)
        return found;
    p.writer.fresh();
    setKey(p);
    p.writer.fill();
    setKey(p);
    const store::Error e = file.insert();
    return e.code == store::DuplicateKey ? refuse(p) : e;
}

bool RecordParts::showStored()
{
    bool any = false;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (!m_parts[i].changedByAnother)
            continue;
        any = true;
        Part &p = m_parts[i];
        FileManager &file = *p.file;
        file.info().fromRow(p.keyRow, file.buffer());
        Writer writer = p.writer;
        const int key = p.key;
        p.changedByAnother = false;
        // Read again under the same key: kept and shown as stored now. A part that cannot be read
        // shows as not stored and keeps its old reading, so the next save meets the change again.
        (void)read(file, key, std::move(writer));
    }
    return any;
}

} // namespace abc
