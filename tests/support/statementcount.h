#pragma once

// Counts the statements a connection runs that name each of some tables, while it lives: how a test
// shows that rows are read for a screen or a run at once, not one read per row. Either engine.

#include "platform/store/connection.h"

#include <string>
#include <vector>

class StatementCount
{
public:
    // `tables` as the statements name them (quoted, as a table's quotedName() gives).
    StatementCount(store::Connection *connection, std::vector<std::string> tables)
        : m_connection(connection)
        , m_tables(std::move(tables))
        , m_counts(m_tables.size(), 0)
    {
        m_connection->setObserver([this](const char *sql) {
            const std::string text(sql);
            for (std::size_t i = 0; i < m_tables.size(); ++i)
                m_counts[i] += text.find(m_tables[i]) != std::string::npos;
        });
    }
    ~StatementCount() { stop(); }
    StatementCount(const StatementCount &) = delete;
    StatementCount &operator=(const StatementCount &) = delete;

    void stop()
    {
        if (m_connection)
            m_connection->setObserver({});
        m_connection = nullptr;
    }
    // The statements that named the i-th table.
    int of(std::size_t i) const { return m_counts.at(i); }

private:
    store::Connection *m_connection;
    std::vector<std::string> m_tables;
    std::vector<int> m_counts;
};
