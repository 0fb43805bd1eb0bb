#pragma once

// What every business object shares: the window context whose record buffers it works on, the
// system object that hands out object ids, and where its write failures are reported.

#include "platform/rt/text.h"
#include "platform/store/error.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class CVQXSYSTEM;

namespace abc
{
class Context;
class FileManager;
class RecordParts;
} // namespace abc

namespace kmcrm
{

// Where a business object reports a failed write: its own text ("Error in updating hv_comm
// record|Type: ...") and the file error of the write.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const QString &text, const store::Error &error) = 0;
};

// The common error box: the text followed by "||Error: " and the error's text.
ErrorReporter &errorBoxReporter();

// Keeps the reports instead of showing them: for tests, for runs without a window, and for an
// owner that reports its satellites' failures only once its transaction has ended.
class CollectedErrors : public ErrorReporter
{
public:
    struct Entry {
        QString text;
        store::Error error;
    };
    void report(const QString &text, const store::Error &error) override;
    const std::vector<Entry> &entries() const { return m_entries; }
    QStringList texts() const;
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    // Hands every entry on, in order, and forgets them.
    void forwardTo(ErrorReporter &reporter);

private:
    std::vector<Entry> m_entries;
};

// The base of the business objects. An object works on the record buffers of the context it is
// made in, so windows on the same context see what it read; it belongs to that context's thread.
class BizObject
{
public:
    explicit BizObject(abc::Context &context);
    virtual ~BizObject();
    BizObject(const BizObject &) = delete;
    BizObject &operator=(const BizObject &) = delete;

    abc::Context &context() const { return m_context; }

    // The system object, source of new object ids; set by INIT.
    CVQXSYSTEM *SYSOBJ = nullptr;

    // Where write failures go; nullptr puts back the common error box. Owners pass it on to the
    // objects they own.
    void setReporter(ErrorReporter *reporter);
    ErrorReporter &reporter() const;

    // The form's reading of its record's parts (see abc::RecordParts): with it, the object's loads
    // read its rows there and its saves write only what the form changed of them, never over
    // another writer's change. Owners pass it on to the objects they own. nullptr (the default):
    // every save writes the whole object.
    void setParts(abc::RecordParts *parts);

protected:
    // Opens a table through the common opener in mode "S"; false when it could not be opened (the
    // opener has told the user).
    bool openTable(abc::FileManager &file);
    // A new object id (mode 2) from the system object.
    QString newOid();
    void report(const QString &text, const store::Error &error);
    // Writes the object's satellite row: `store` fills the buffer, which holds the stored row when
    // `found`; otherwise a new row, started from the table's defaults when `prime` (else blank),
    // gets a fresh id in `oid`. 0 when written, else 1 after reporting `failure`.
    std::int16_t saveRow(abc::FileManager &fm, bool found, bool prime, const std::function<void()> &store,
        rt::Text<32> &oid, const QString &failure);
    virtual void reporterChanged() { }
    virtual void partsChanged() { }

    abc::RecordParts *parts() const { return m_parts; }
    // The object's one row as a part: read by `key` from the values set in `fm`'s buffer (found or
    // not), shown by `show`, written by `store` over it (false: the object holds none of it; a new
    // one started from the table's defaults when `prime`, else blank, with a fresh id in `oid`); a
    // row still missing at a save is added.
    // The part's number, -1 without parts.
    int readPart(abc::FileManager &fm, const char *key, bool prime, std::function<bool()> store, rt::Text<32> &oid,
        std::function<void(bool found)> show);
    // Writes a part read so; 0, or 1 after reporting `failure` (89 when another writer changed it).
    std::int16_t writePart(int part, const QString &failure);

private:
    abc::Context &m_context;
    ErrorReporter *m_reporter = nullptr;
    abc::RecordParts *m_parts = nullptr;
};

// Trailing blanks and case do not count, as in the tables' keys.
bool sameKey(const QString &a, const QString &b);

// Adds an entry to a list kept in order, after the entries that sort equal to it.
template <class T, class Less> void insertSorted(std::vector<T> &list, const T &entry, Less less)
{
    list.insert(std::upper_bound(list.begin(), list.end(), entry, less), entry);
}

} // namespace kmcrm
