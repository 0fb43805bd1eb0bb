/*
 * Gives a window or a background job its own table managers, record buffers and database session.
 * access and buffer both go through relate, which makes a table's manager on first request and
 * keeps it in the slot of the table's index. Names set for work tables are held here too, and
 * their folder goes with the context.
 */
#include "platform/abc/context.h"

#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"

namespace abc
{

Context::Context(const Registry &registry, int threadNo)
    : m_registry(registry)
    , m_threadNo(threadNo)
    , m_session(std::make_unique<store::Session>())
{
    m_managers.resize(registry.count);
}

Context::~Context()
{
    // Managers go before the session whose connections they use.
    m_managers.clear();
    // The connections close before the folder holding the work tables is removed.
    m_session.reset();
    if (!m_workFolder.isEmpty())
        rt::removeTempPath(m_workFolder);
}

RelationManager &Context::relate(const TableInfo &table)
{
    // The address is compared too, so a table of another dictionary with a fitting index is
    // caught; Q_ASSERT checks this in debug builds only.
    Q_ASSERT(table.index >= 0 && table.index < m_registry.count && &m_registry.at(table.index) == &table);
    auto &slot = m_managers[table.index];
    if (!slot)
        slot = std::make_unique<RelationManager>(*this, table);
    return *slot;
}

FileManager &Context::access(const TableInfo &table)
{
    return relate(table).file();
}

void *Context::buffer(const TableInfo &table)
{
    return access(table).buffer();
}

std::vector<RelationManager *> Context::managers() const
{
    std::vector<RelationManager *> out;
    for (const auto &m : m_managers)
        if (m)
            out.push_back(m.get());
    return out;
}

void Context::setErrors(rt::ERRORCLASS *errors)
{
    // Reaches only the managers that exist at this moment.
    for (const auto &m : m_managers)
        if (m)
            m->file().setErrors(errors);
}

void Context::setFileName(const TableInfo &table, const QString &path)
{
    // Keyed by the base table, so a name set through an alias also holds for the table itself.
    const TableInfo *base = &table.base();
    if (path.isEmpty())
        m_fileNames.remove(base);
    else
        m_fileNames.insert(base, path);
}

QString Context::fileNameOf(const TableInfo &table) const
{
    return m_fileNames.value(&table.base());
}

QString Context::useFreshWorkName(const TableInfo &table)
{
    const QString path = rt::freshWorkTableName(QString::fromUtf8(table.base().label()), workFolder());
    setFileName(table, path);
    return path;
}

// If the folder cannot be made the name stays empty, and the next call tries again.
QString Context::workFolder()
{
    // Named by the process id, so that a start after a crash removes what this one left.
    if (m_workFolder.isEmpty())
        m_workFolder = rt::createTempDir(QStringLiteral("work"));
    return m_workFolder;
}

} // namespace abc
