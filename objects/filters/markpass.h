#pragma once

// The two passes that set the marks of contacts or companies (SYSTEM1): clearing every 'Y' to 'N'
// in name order, and marking the records of a work table by OID. Each slice is one unit and only
// the mark is written, so an edit made meanwhile in another window survives; a record another
// session holds, or a failed write, stops the pass with what was written before it kept.

#include "objects/filters/selectionrun.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace abc
{
class Context;
class FileManager;
struct TableInfo;
} // namespace abc

namespace store
{
struct Error;
}

namespace kmcrm
{

// The rows of a selection's work table (WKMTMP1, WKMTMP4) in the order the selection wrote them, a
// slice at a time: each row's OID and name.
class WorkRowSlices
{
public:
    struct Row {
        QString oid;
        QString name;
    };
    WorkRowSlices(abc::FileManager &rows, const char *nameField);
    // The next rows, none at the end.
    store::Error next(int limit, std::vector<Row> &slice);

private:
    abc::FileManager &m_rows;
    int m_oid;
    int m_name;
    std::int64_t m_after = 0;
    std::int64_t m_high = -1;
};

// Opens the tables a run works on: false, with the failure told to the monitor, when one cannot be.
bool openRunTables(RunMonitor &monitor, std::initializer_list<abc::FileManager *> tables);

enum class MarkedTable { Contacts, Companies };

class MarkPass : public SelectionRun
{
public:
    // The clearing pass over the whole table.
    static std::unique_ptr<MarkPass> clearing(abc::Context &db, MarkedTable table, int slice = 2000);
    // The clearing pass in file order, no key: each slice one set statement over the next `rowIds`
    // row ids; progress is the share of the file passed.
    static std::unique_ptr<MarkPass> clearingInFileOrder(abc::Context &db, MarkedTable table, int rowIds = 4000);
    // The marking pass over the work rows (WKMTMP1 for contacts, WKMTMP4 for companies) as
    // `db` names them, in file order; a row whose record is gone is passed over.
    static std::unique_ptr<MarkPass> marking(abc::Context &db, MarkedTable table, int slice = 2000);
    ~MarkPass() override;
    MarkPass(const MarkPass &) = delete;
    MarkPass &operator=(const MarkPass &) = delete;

    bool step(RunMonitor &monitor) override;
    std::int16_t finish() override { return m_failed ? 1 : 0; }

    bool failed() const { return m_failed; }
    // Marks written by the pass.
    std::int64_t changed() const { return m_changed; }

private:
    struct Shape;
    MarkPass(abc::Context &db, MarkedTable table, bool marking, int slice);
    bool start(RunMonitor &monitor);
    bool stepInFileOrder(RunMonitor &monitor);
    bool fail(RunMonitor &monitor, const QString &file, const QString &error);

    abc::Context &m_db;
    MarkedTable m_table;
    bool m_marking;
    int m_slice;
    struct Reader;
    std::unique_ptr<Reader> m_reader;
    std::int64_t m_read = 0;
    std::int64_t m_changed = 0;
    bool m_failed = false;
    bool m_done = false;
    bool m_fileOrder = false;
    std::int64_t m_after = 0; // file order: the last row id passed
    std::int64_t m_high = 0; // file order: the highest row id at the start
};

} // namespace kmcrm
