#pragma once

// Counts the statements a connection runs that name each of some tables, while it lives: how a test
// shows that rows are read for a screen or a run at once, not one read per row.

#include <sqlite3.h>

#include <string>
#include <vector>

class StatementCount
{
public:
    // `tables` as the statements name them (quoted, as a table's quotedName() gives).
    StatementCount(sqlite3 *db, std::vector<std::string> tables)
        : m_db(db)
        , m_tables(std::move(tables))
        , m_counts(m_tables.size(), 0)
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCount::traced, this);
    }
    ~StatementCount() { stop(); }
    StatementCount(const StatementCount &) = delete;
    StatementCount &operator=(const StatementCount &) = delete;

    void stop()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        m_db = nullptr;
    }
    // The statements that named the i-th table.
    int of(std::size_t i) const { return m_counts.at(i); }

private:
    static int traced(unsigned, void *context, void *, void *sql)
    {
        auto *self = static_cast<StatementCount *>(context);
        const std::string text(static_cast<const char *>(sql));
        for (std::size_t i = 0; i < self->m_tables.size(); ++i)
            self->m_counts[i] += text.find(self->m_tables[i]) != std::string::npos;
        return 0;
    }

    sqlite3 *m_db;
    std::vector<std::string> m_tables;
    std::vector<int> m_counts;
};
