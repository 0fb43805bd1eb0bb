#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace rt
{
class ERRORCLASS;
}

namespace store
{
class Session;
}

namespace abc
{

class FileManager;
class RelationManager;
struct Registry;
struct TableInfo;

// A window context (the original's "thread"): its own record buffers, file managers and relation
// managers for every table of a dictionary, made the first time each is used, and its own database
// connections. Windows started on the same context share its buffers; background work makes a
// context of its own. A context belongs to one thread.
class Context
{
public:
    explicit Context(const Registry &registry, int threadNo = 0);
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    const Registry &registry() const { return m_registry; }
    store::Session &session() { return *m_session; }
    int threadNo() const { return m_threadNo; }

    // Access:LABEL and Relate:LABEL of this context.
    FileManager &access(const TableInfo &table);
    RelationManager &relate(const TableInfo &table);
    // LABEL's record buffer (PREFIX:RECORD).
    void *buffer(const TableInfo &table);
    template <class T> typename T::Record &record() { return *static_cast<typename T::Record *>(buffer(T::info())); }
    // The managers made so far.
    std::vector<RelationManager *> managers() const;
    // Reports file errors of every manager of this context through `errors` (SETERRORS).
    void setErrors(rt::ERRORCLASS *errors);

    // A file name for `table` (and its aliases) in this context only, in place of its name variable:
    // work tables get names of their own per window, so no other window can rename them. An empty
    // name goes back to the name variable.
    void setFileName(const TableInfo &table, const QString &path);
    // The name set for `table` in this context, or an empty text.
    QString fileNameOf(const TableInfo &table) const;
    // Gives a work table a fresh private name in this context and returns it. The work tables of a
    // context share one database of their own, which no other window or process writes; it goes
    // with the context.
    QString useFreshWorkName(const TableInfo &table);
    // That database's folder, made on first use; empty when the private folder cannot be made.
    QString workFolder();

    // The request, response and record-navigation codes a list hands its form.
    std::int32_t GLOBALREQUEST = 0;
    std::int32_t GLOBALRESPONSE = 0;
    std::int32_t VCRREQUEST = 0;

private:
    const Registry &m_registry;
    int m_threadNo;
    std::unique_ptr<store::Session> m_session;
    std::vector<std::unique_ptr<RelationManager>> m_managers;
    QHash<const TableInfo *, QString> m_fileNames;
    QString m_workFolder;
};

} // namespace abc
