#pragma once

// The named block of mail-process flags ("EMAIL_MAP") that the mail runs of every program use to
// see each other. A flag is a lock (rt::NamedFlagBlock): it reads "1" while a run holds it, and a
// run that ends, crashes or is killed frees it with its process. So creating the block never
// blanks the flags another run holds, and a run clears only the flag it holds itself.

#include "platform/rt/fileerrors.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace rt
{
class NamedFlagBlock;
}
namespace store
{
class SharedFlag;
}

class CSHAREDMEM
{
public:
    // The largest block of flags; the direct-send exchange is the mailer's socket protocol, not a
    // block.
    static constexpr std::int32_t kMaxFlags = 64;

    // `dir`: the folder of the lock files; blank for the user's private folder.
    explicit CSHAREDMEM(const QString &dir = QString());
    ~CSHAREDMEM();
    CSHAREDMEM(const CSHAREDMEM &) = delete;
    CSHAREDMEM &operator=(const CSHAREDMEM &) = delete;

    std::int32_t FMAPSIZE = 0;
    // The error of the last failed OPEN or CREATE (a file error number).
    std::uint32_t FMAPERROR = 0;

    // Both give the block of that name with the flags as the user's runs hold them now: 0, or 1
    // when the block cannot be had (bad name, size outside 1..kMaxFlags, no private folder). There
    // is nothing to blank: CREATE only lets go of what this object held.
    std::int16_t OPEN(const QString &name, std::int32_t size);
    std::int16_t CREATE(const QString &name, std::int32_t size);
    // Copies min(length, FMAPSIZE) bytes of the block ('1' held, '0' free); nothing when none is open.
    void READ(char *buffer, std::int32_t length) const;
    // A '1' takes that flag when it is free, any other byte lets go of it when this object holds
    // it; a flag held by another run stays as it is.
    void WRITE(const char *buffer, std::int32_t length);
    // Lets go of the held flags and of the block.
    void CLOSE();
    // FMAPERROR := the error of the block; returns 1.
    std::int16_t SETERROR();

    // The whole block as READ gives it; blank when none is open.
    QByteArray read() const;
    bool mapped() const { return m_block != nullptr; }
    // Whether this object holds flag `index` (from 1).
    bool holds(int index) const;
    const rt::FileError &error() const { return m_error; }

private:
    std::int16_t attach(const QString &name, std::int32_t size);

    QString m_dir;
    std::unique_ptr<rt::NamedFlagBlock> m_block;
    rt::FileError m_error;
};

namespace kmcrm
{

inline const QString kMappingErrorText
    = QStringLiteral("Error in creating memory mapping.|Some processes may not run correctly.");
inline const QString kBroadcastBusyText
    = QStringLiteral("Another broadcast email process is in progress.|Wait until that process then try again.");

// The flag of one kind of mail run in "EMAIL_MAP" (rt::EmailMapFlag), used the way every mail
// process uses it: open() when the run is asked for, begin() when its work starts, end() when its
// window closes (also after an error or an abort). A broadcast's flag holds across the
// installation as well: a broadcast started on another workstation (or by another user of this
// one) holds it too.
class MailRunFlag
{
public:
    enum class Opened {
        Ready, // the run may go on
        WithoutFlags, // no block: a hand-started run was told and goes on without flags
        Refused, // hand-started while its flag is held: told with the run's own text
        End, // no block for a run not started by hand: it ends at once
    };

    MailRunFlag(int flag, bool byHand, const QString &busyText, const QString &dir = QString());
    ~MailRunFlag();

    // Opens the block (OPEN, else CREATE). A hand-started run whose flag is held refuses with its
    // text; a run not started by hand does not look at its flag.
    Opened open();
    // Takes the flag. A hand-started run that finds it taken since open() refuses (its text is
    // shown) and gets false; a run not started by hand goes on without it (true), so that its end
    // cannot clear the flag of the run that holds it.
    bool begin();
    // Lets go of the flag when this run holds it, and of the block.
    void end();
    bool holds() const;
    CSHAREDMEM &map() { return m_map; }

    // What the job scheduler's run window shows: bytes 1 to 3 of the block, a blank as "0"; "000"
    // after telling the user when the block cannot be had.
    static QString schedulerView(const QString &dir = QString());

private:
    CSHAREDMEM m_map;
    std::unique_ptr<store::SharedFlag> m_shared; // the installation's, for a broadcast
    int m_flag;
    bool m_byHand;
    QString m_busyText;
    bool m_open = false;
};

} // namespace kmcrm
