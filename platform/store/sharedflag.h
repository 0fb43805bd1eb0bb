#pragma once

// A "running" flag that every workstation of an installation sees: held by one process at a time,
// and freed when that process ends, however it ends. On SQLite a lock file beside the folder's
// database (the installation lives on this machine); on a server a session-level advisory lock of
// the installation's database, which the server frees when the holder's connection goes.

#include "platform/rt/namedflag.h"
#include "platform/store/session.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace store
{

class SharedFlag
{
public:
    // The flag `name` of the database of `folder` (the installation folder, say).
    SharedFlag(const QString &folder, const QString &name);
    ~SharedFlag();
    SharedFlag(const SharedFlag &) = delete;
    SharedFlag &operator=(const SharedFlag &) = delete;

    // Held by any process, this object included.
    bool isSet();
    // True when this object holds the flag afterwards; false when another process holds it or the
    // flag cannot be had.
    bool set();
    void clear();
    bool holds() const { return m_held; }

private:
    bool tryLock(bool &got);
    void unlock();

    QString m_folder;
    QString m_name;
    bool m_held = false;
    std::unique_ptr<rt::NamedFlag> m_file; // SQLite
    std::unique_ptr<Session> m_session; // the server: the connection the lock lives on
    std::int64_t m_key = 0;
};

} // namespace store
