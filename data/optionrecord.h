#pragma once

// What the option objects share: one coded option record, found by its type and code and written
// back over itself or added, and the one-character flag texts.

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <initializer_list>

namespace kmdata::options
{

// One option record of `Table` in `context`. The table is opened through the common opener; a
// failed open or fetch counts as a missing record.
template <class Table> class OptionRecord
{
public:
    using Record = typename Table::Record;

    explicit OptionRecord(abc::Context &context)
        : m_file(context.access(Table::info()))
        , m_open(GV_CHKOPEN.OPENFILE(m_file, QStringLiteral("S")).ok())
    {
    }

    Record &rec() { return m_file.template rec<Record>(); }
    void clear() { m_file.clearBuffer(); }
    // Fetches by `key` with the key fields the caller has set; false when missing.
    bool fetch(const char *key)
    {
        m_found = m_open && m_file.fetch(key).ok();
        return m_found;
    }
    bool found() const { return m_found; }
    // Writes the found record back, or adds the buffer as a new one; the write's error, or 37 when
    // the table could not be opened (the opener has said why).
    [[nodiscard]] store::Error save()
    {
        if (!m_open)
            return store::Error::of(store::FileNotOpen, m_file.fileName());
        if (m_found)
            return m_file.update();
        const store::Error e = m_file.insert();
        m_found = e.ok();
        return e;
    }

private:
    abc::FileManager &m_file;
    bool m_open;
    bool m_found = false;
};

// Character `i` (from 0) of a flag text: "1" is 1, anything else 0.
inline int oneAt(const QString &s, int i)
{
    return i < s.size() && s.at(i) == u'1' ? 1 : 0;
}
// Character `i` of a text read as one digit; anything else 0.
inline int digitAt(const QString &s, int i)
{
    return i < s.size() && s.at(i).isDigit() ? s.at(i).digitValue() : 0;
}
// A small number written as one digit.
inline QChar digitOf(int v)
{
    return QChar(u'0' + ((v % 10) + 10) % 10);
}
// Small numbers written as one digit each.
inline QString digits(std::initializer_list<int> values)
{
    QString s;
    for (int v : values)
        s += digitOf(v);
    return s;
}
// A whole number kept in a decimal field, read back without its fraction.
template <class D> long long whole(const D &field)
{
    return rt::Decimal(field).toLongLong();
}

} // namespace kmdata::options
