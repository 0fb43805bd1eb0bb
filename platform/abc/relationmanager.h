#pragma once

#include "platform/store/error.h"
#include "platform/store/value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace abc
{

class Context;
class FileManager;
struct TableInfo;
struct Relation;

// Relate:LABEL: the table's file manager with its relations. Deleting and changing through it apply
// the relation rules in one transaction: every child of a cascade goes with its parent (through the
// children's own relations, as deep as they are declared), or nothing changes.
class RelationManager
{
public:
    RelationManager(Context &context, const TableInfo &info);
    ~RelationManager();
    RelationManager(const RelationManager &) = delete;
    RelationManager &operator=(const RelationManager &) = delete;

    const TableInfo &info() const { return m_info; }
    FileManager &file() { return *m_file; }

    store::Error open();
    void close();
    [[nodiscard]] store::Error insert();
    // Changes the current record; cascades changed link fields to the children.
    [[nodiscard]] store::Error update();
    // Deletes the current record and, by the delete rules, its children.
    [[nodiscard]] store::Error deleteRecord();

private:
    store::Error cascadeDelete(int depth);
    store::Error cascadeUpdate(const std::vector<store::Value> &before, int depth);
    store::Error ensureOpen(RelationManager &rm);
    // The rows of `child` whose linked fields equal the parent's values in `parent`.
    store::Error childrenOf(
        const Relation &rel, const store::Row &parent, RelationManager &child, std::vector<std::int64_t> &ids);

    Context &m_context;
    const TableInfo &m_info;
    std::unique_ptr<FileManager> m_file;
};

} // namespace abc
