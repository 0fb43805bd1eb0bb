/*
 * Keeps a named flag that one process at a time can hold: a lock file where the folder has no
 * server, a session-level advisory lock where it has one. The constructor settles which for the
 * object's life, and the server's connection is opened by the first tryLock(). The lock lives on
 * that connection, so the session stays with the object.
 */
#include "platform/store/sharedflag.h"

#include "platform/store/backend.h"
#include "platform/store/connection.h"

#include <QCryptographicHash>

#include <cstring>

namespace store
{

SharedFlag::SharedFlag(const QString &folder, const QString &name)
    : m_folder(folder)
    , m_name(name)
{
    if (!serverPlace(folder)) {
        m_file = std::make_unique<rt::NamedFlag>(name, folder);
        return;
    }
    // A key of the bigint form, which the record holds (two integers) never use.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(QByteArray("km_flag:") + name.toUtf8()), QCryptographicHash::Sha1);
    std::memcpy(&m_key, digest.constData(), sizeof m_key);
}

SharedFlag::~SharedFlag()
{
    clear();
}

bool SharedFlag::tryLock(bool &got)
{
    got = false;
    if (!m_session) {
        m_session = std::make_unique<Session>();
        m_session->setRecoverSeconds(5);
    }
    Error err;
    Connection *c = m_session->connect(m_folder, false, err);
    if (!c)
        return false;
    Stmt s = c->prepare("SELECT pg_try_advisory_lock(?1)");
    if (!s)
        return false;
    s.bind(1, m_key);
    if (s.step() != StepRow)
        return false;
    got = s.integer(0) != 0;
    return true;
}

void SharedFlag::unlock()
{
    Error err;
    if (Connection *c = m_session ? m_session->connect(m_folder, false, err) : nullptr) {
        Stmt s = c->prepare("SELECT pg_advisory_unlock(?1)");
        if (s) {
            s.bind(1, m_key);
            s.step();
        }
    }
}

bool SharedFlag::isSet()
{
    if (m_file)
        return m_file->isSet();
    // The server grants a session a lock it already has, so asking through tryLock() would report
    // this object's own flag as free.
    if (m_held)
        return true;
    bool got = false;
    if (!tryLock(got))
        return false;
    if (got)
        unlock();
    return !got;
}

bool SharedFlag::set()
{
    if (m_file)
        return m_held = m_file->set();
    // Repeated grants to one session stack, and clear() gives back only one.
    if (m_held)
        return true;
    bool got = false;
    m_held = tryLock(got) && got;
    return m_held;
}

void SharedFlag::clear()
{
    if (!m_held)
        return;
    m_held = false;
    if (m_file)
        m_file->clear();
    else
        unlock();
}

} // namespace store
