#pragma once

// A tree of list entries read a page at a time as it is scrolled to its end: lists of any length
// open at once and never hold more rows than the user has looked at.

#include "objects/lists/maillistentries.h"

#include <QObject>
#include <QScrollBar>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kmcrm
{

// Rows read at a time.
inline constexpr int kEntryPage = 200;

class EntryList
{
public:
    // Reads `limit` entries from the `offset`-th, which is the one after `last` (none at the top): a
    // reader that can go on from an entry's position does so rather than count.
    using Reader = std::function<void(std::int64_t offset, const MailListEntry *last, int limit, std::vector<MailListEntry> &out)>;

    // Each row shows the entry's name, address, date, time and writer (as many as the tree has
    // columns) and keeps its row id (column 0), contact or group (1), type (2) and OID (3).
    EntryList(QTreeWidget *tree, Reader reader)
        : m_tree(tree)
        , m_reader(std::move(reader))
    {
        QObject::connect(m_tree->verticalScrollBar(), &QScrollBar::valueChanged, m_tree, [this](int value) {
            if (value == m_tree->verticalScrollBar()->maximum())
                readMore();
        });
    }

    void reset(std::int64_t total)
    {
        m_tree->clear();
        m_read = 0;
        m_last.reset();
        m_total = total;
        readMore();
    }

    void readMore()
    {
        if (m_read >= m_total)
            return;
        std::vector<MailListEntry> page;
        m_reader(m_read, m_last ? &*m_last : nullptr, kEntryPage, page);
        if (page.empty()) {
            m_total = m_read;
            return;
        }
        for (const MailListEntry &e : page) {
            auto *item = new QTreeWidgetItem(m_tree, { e.name, e.email, e.date, e.time, e.updateBy });
            item->setData(0, Qt::UserRole, QVariant::fromValue<qint64>(e.rowId));
            item->setData(1, Qt::UserRole, e.soid);
            item->setData(2, Qt::UserRole, e.type);
            item->setData(3, Qt::UserRole, e.oid);
        }
        m_read += std::int64_t(page.size());
        m_last = page.back();
    }

    std::int64_t read() const { return m_read; }
    std::int64_t total() const { return m_total; }

private:
    QTreeWidget *m_tree;
    Reader m_reader;
    std::int64_t m_read = 0;
    std::optional<MailListEntry> m_last;
    std::int64_t m_total = 0;
};

} // namespace kmcrm
