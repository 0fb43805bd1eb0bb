/*
 * Applies the declared delete and update rules to the rows linked to a table's current record, on
 * top of the file manager it owns. deleteRecord, and update when some relation cascades, start a
 * transaction, run a recursive cascade step and commit once it returns without error. That step
 * finds child rows by their link columns, loads each into the child manager's buffer and runs the
 * same step there, one level deeper. The record to work on comes from the file manager's buffer
 * and position, so callers load it first.
 */
#include "platform/abc/relationmanager.h"

#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

namespace abc
{

namespace
{

// Deeper than any chain the dictionary declares; only a relation loop in the data gets here.
constexpr int kMaxDepth = 32;

// Keeps a manager's buffer and position across a cascade that borrows it.
class BufferGuard
{
public:
    explicit BufferGuard(FileManager &fm)
        : m_fm(fm)
        , m_saved(fm.info().newRecord())
        , m_rowid(fm.position())
    {
        fm.info().copyRecord(m_saved, fm.buffer());
    }
    ~BufferGuard()
    {
        // Only the position is put back: a record gone meanwhile leaves none, the buffer is put
        // back either way.
        if (m_rowid)
            (void)m_fm.get(m_rowid);
        // Must follow the get, which loads the stored record over the buffer; in the other order,
        // unsaved field values would be lost.
        m_fm.info().copyRecord(m_fm.buffer(), m_saved);
        m_fm.info().deleteRecord(m_saved);
    }

private:
    FileManager &m_fm;
    void *m_saved;
    store::RowId m_rowid;
};

} // namespace

RelationManager::RelationManager(Context &context, const TableInfo &info)
    : m_context(context)
    , m_info(info)
    , m_file(std::make_unique<FileManager>(context, info))
{
}

RelationManager::~RelationManager() = default;

store::Error RelationManager::open()
{
    return m_file->open();
}

void RelationManager::close()
{
    m_file->close();
}

store::Error RelationManager::insert()
{
    return m_file->insert();
}

store::Error RelationManager::ensureOpen(RelationManager &rm)
{
    if (rm.file().isOpen())
        return store::Error();
    return rm.file().open();
}

store::Error RelationManager::childrenOf(
    const Relation &rel, const store::Row &parent, RelationManager &child, std::vector<store::RowId> &ids)
{
    if (store::Error e = ensureOpen(child))
        return e;
    // The row has the child's full width so that column numbers index it directly, and columns
    // tells which entries take part in the match. A link from parent column 0 to child column 3
    // sets match[3] to parent[0] and adds 3 to columns.
    store::Row match(child.info().store.columnCount);
    std::vector<int> columns;
    for (int l = 0; l < rel.linkCount; ++l) {
        match[rel.links[l].childColumn] = parent[rel.links[l].parentColumn];
        columns.push_back(rel.links[l].childColumn);
    }
    return child.file().table()->matching(rel.childKey, columns, match, ids);
}

store::Error RelationManager::deleteRecord()
{
    store::Transaction tx(m_context.session());
    if (!tx.ok())
        return tx.error();
    // Leaving here skips the commit, so a failure deep in the chain also undoes child rows removed
    // before it.
    if (store::Error e = cascadeDelete(0))
        return e;
    store::Error e = tx.commit();
    setLastFileError(e);
    return e;
}

// Removes the children first and this record last. Depths 0 to 32 pass the check; 33 ends the
// cascade with an error.
store::Error RelationManager::cascadeDelete(int depth)
{
    if (depth > kMaxDepth)
        return store::Error::of(store::FileSystemError, m_file->fileName(), QStringLiteral("relation chain too deep"));
    if (!m_file->isOpen())
        return store::Error::of(store::FileNotOpen, m_file->fileName());
    store::Row parent;
    m_info.toRow(m_file->buffer(), parent);
    for (int r = 0; r < m_info.relationCount; ++r) {
        const Relation &rel = m_info.relations[r];
        if (rel.del != Rule::Cascade)
            continue;
        RelationManager &child = m_context.relate(rel.child());
        std::vector<store::RowId> ids;
        if (store::Error e = childrenOf(rel, parent, child, ids))
            return e;
        if (ids.empty())
            continue;
        BufferGuard guard(child.file());
        // The ids were collected before the first removal, so deleting rows does not disturb the
        // walk over them.
        for (store::RowId id : ids) {
            if (store::Error e = child.file().get(id))
                return e;
            if (store::Error e = child.cascadeDelete(depth + 1))
                return e;
        }
    }
    return m_file->remove();
}

store::Error RelationManager::update()
{
    bool cascades = false;
    for (int r = 0; r < m_info.relationCount; ++r)
        cascades |= m_info.relations[r].update == Rule::Cascade;
    if (!cascades)
        return m_file->update();
    store::Transaction tx(m_context.session());
    if (!tx.ok())
        return tx.error();
    // The buffer already holds the edited values, so the old ones are read from the table. Without
    // a current position the row stays empty, and cascadeUpdate then stops after the plain update.
    store::Row before;
    if (m_file->table() && m_file->position()) {
        if (store::Error e = m_file->table()->get(m_file->position(), before))
            return e;
    }
    if (store::Error e = cascadeUpdate(before, 0))
        return e;
    store::Error e = tx.commit();
    setLastFileError(e);
    return e;
}

// Writes this record first, then moves its children. Children still carry the old link values, so
// they are searched by before and given the values in after: when a linked field goes from 5 to 7,
// rows holding 5 are found and set to 7.
store::Error RelationManager::cascadeUpdate(const std::vector<store::Value> &before, int depth)
{
    if (depth > kMaxDepth)
        return store::Error::of(store::FileSystemError, m_file->fileName(), QStringLiteral("relation chain too deep"));
    if (store::Error e = m_file->update())
        return e;
    if (before.empty())
        return store::Error();
    store::Row after;
    m_info.toRow(m_file->buffer(), after);
    for (int r = 0; r < m_info.relationCount; ++r) {
        const Relation &rel = m_info.relations[r];
        if (rel.update != Rule::Cascade)
            continue;
        bool changed = false;
        for (int l = 0; l < rel.linkCount; ++l)
            changed |= before[rel.links[l].parentColumn] != after[rel.links[l].parentColumn];
        if (!changed)
            continue;
        RelationManager &child = m_context.relate(rel.child());
        std::vector<store::RowId> ids;
        if (store::Error e = childrenOf(rel, before, child, ids))
            return e;
        if (ids.empty())
            continue;
        BufferGuard guard(child.file());
        for (store::RowId id : ids) {
            if (store::Error e = child.file().get(id))
                return e;
            // Taken before the link columns are overwritten, because the next level compares it
            // with the changed buffer to see whether its own children must follow.
            store::Row childBefore;
            child.info().toRow(child.file().buffer(), childBefore);
            for (int l = 0; l < rel.linkCount; ++l)
                child.file().setColumn(rel.links[l].childColumn, after[rel.links[l].parentColumn]);
            if (store::Error e = child.cascadeUpdate(childBefore, depth + 1))
                return e;
        }
    }
    return store::Error();
}

} // namespace abc
