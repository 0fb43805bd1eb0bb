#pragma once

#include "platform/rt/fileerrors.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Named blocks of "running" flags shared by the user's processes ("EMAIL_MAP": byte 1 a broadcast,
// byte 2 a mail receive, byte 3 an Outbox send). A flag is "1" while some process holds an flock on
// its lock file in the user's private folder, so a process that crashes frees its flags with its
// file descriptors; nothing stale survives it. The block reads as bytes "1"/"0" like the mapped
// block it stands for.
namespace rt
{

inline const QString kEmailMap = QStringLiteral("EMAIL_MAP");
inline constexpr int kEmailMapSize = 21;
namespace EmailMapFlag
{
inline constexpr int Broadcast = 1;
inline constexpr int Receive = 2;
inline constexpr int OutboxSend = 3;
} // namespace EmailMapFlag

class NamedFlagBlock
{
public:
    // A block of `size` flags under `name` (letters, digits, "_" and "-"). `dir` is the folder of
    // the lock files; default the private folder of the user.
    NamedFlagBlock(const QString &name, int size, const QString &dir = QString());
    ~NamedFlagBlock();
    NamedFlagBlock(const NamedFlagBlock &) = delete;
    NamedFlagBlock &operator=(const NamedFlagBlock &) = delete;

    const QString &name() const { return m_name; }
    int size() const { return m_size; }
    // An error of the lock folder (then every flag reads "0" and none can be set).
    FileError error() const { return m_error; }

    // The block as bytes: '1' for a flag held by any process (this one included), '0' otherwise.
    QByteArray read() const;
    // Flag `index` (from 1) held by any process.
    bool isSet(int index) const;
    // Holds flag `index` for this object. True when it is held by this object afterwards; false
    // when another process or object holds it, or the index is outside the block.
    bool set(int index);
    // Lets go of flag `index` when this object holds it.
    void clear(int index);
    // Whether this object holds flag `index`.
    bool holds(int index) const;
    // Writes the block as the mapped block would be written: each '1' sets, each other byte clears
    // the flag at its position (only flags this object holds can be cleared).
    void write(const QByteArray &bytes);

private:
    QString lockPath(int index) const;

    QString m_name;
    int m_size = 0;
    QString m_dir;
    FileError m_error;
    std::unique_ptr<int[]> m_fds; // held lock files, -1 when not held
};

// One named flag: a block of one.
class NamedFlag
{
public:
    explicit NamedFlag(const QString &name, const QString &dir = QString())
        : m_block(name, 1, dir)
    {
    }
    bool isSet() const { return m_block.isSet(1); }
    bool set() { return m_block.set(1); }
    void clear() { m_block.clear(1); }
    bool holds() const { return m_block.holds(1); }

private:
    NamedFlagBlock m_block;
};

} // namespace rt
