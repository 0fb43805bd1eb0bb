/*
 * Lets mail runs see and take each other's process flags. CSHAREDMEM presents a named block of
 * locks as a row of '1' and '0' bytes, and MailRunFlag builds the life of one run on it: open,
 * begin, then end, which the destructor calls as well. A broadcast may also use a second flag kept
 * in the installation folder, and a hand-started one needs both before it may go on.
 */
#include "objects/mail/sharedmem.h"

#include "platform/rt/messages.h"
#include "data/system.h"
#include "platform/rt/namedflag.h"
#include "platform/store/sharedflag.h"

#include <algorithm>
#include <cstring>

CSHAREDMEM::CSHAREDMEM(const QString &dir)
    : m_dir(dir)
{
}

CSHAREDMEM::~CSHAREDMEM() = default;

std::int16_t CSHAREDMEM::attach(const QString &name, std::int32_t size)
{
    // Whatever this object held is let go first, even if the new block then cannot be had.
    CLOSE();
    FMAPSIZE = size;
    if (size < 1 || size > kMaxFlags) {
        m_error = rt::FileError::of(rt::FileErrorCode::InvalidFilename,
            name + QStringLiteral(": a flag block holds 1 to ") + QString::number(kMaxFlags)
                + QStringLiteral(" flags"));
        return SETERROR();
    }
    // Kept in a local until it has opened without error, so m_block is either null or usable.
    auto block = std::make_unique<rt::NamedFlagBlock>(name, size, m_dir);
    if (!block->error().ok()) {
        m_error = block->error();
        return SETERROR();
    }
    m_error = rt::FileError::none();
    m_block = std::move(block);
    return 0;
}

std::int16_t CSHAREDMEM::OPEN(const QString &name, std::int32_t size)
{
    return attach(name, size);
}

std::int16_t CSHAREDMEM::CREATE(const QString &name, std::int32_t size)
{
    return attach(name, size);
}

QByteArray CSHAREDMEM::read() const
{
    return m_block ? m_block->read() : QByteArray();
}

void CSHAREDMEM::READ(char *buffer, std::int32_t length) const
{
    if (!m_block || !buffer || length <= 0)
        return;
    const QByteArray bytes = m_block->read();
    // Relies on the block giving at least FMAPSIZE bytes. With a length of 100 and a block of 10,
    // ten bytes are copied and the rest of the buffer stays as the caller left it.
    std::memcpy(buffer, bytes.constData(), std::size_t(std::min<std::int32_t>(length, FMAPSIZE)));
}

void CSHAREDMEM::WRITE(const char *buffer, std::int32_t length)
{
    if (!m_block || !buffer || length <= 0)
        return;
    m_block->write(QByteArray(buffer, std::min<std::int32_t>(length, FMAPSIZE)));
}

void CSHAREDMEM::CLOSE()
{
    m_block.reset(); // closing the lock files lets go of the flags this object held
}

std::int16_t CSHAREDMEM::SETERROR()
{
    FMAPERROR = std::uint32_t(m_error.code);
    return 1;
}

bool CSHAREDMEM::holds(int index) const
{
    return m_block && m_block->holds(index);
}

namespace kmcrm
{

// A flag number outside the block becomes 0, which open() answers without touching the block.
MailRunFlag::MailRunFlag(int flag, bool byHand, const QString &busyText, const QString &dir)
    : m_map(dir)
    , m_flag(flag >= 1 && flag <= rt::kEmailMapSize ? flag : 0)
    , m_byHand(byHand)
    , m_busyText(busyText)
{
    // Without an installation folder m_shared stays null, and the tests below then go by the block
    // alone.
    if (m_flag == rt::EmailMapFlag::Broadcast && !GV_CSYSTEM.KM.INSTALL_DIR.isBlank())
        m_shared = std::make_unique<store::SharedFlag>(
            GV_CSYSTEM.KM.INSTALL_DIR.str(), QStringLiteral("EMAIL_MAP_") + QString::number(m_flag));
}

MailRunFlag::~MailRunFlag()
{
    end();
}

MailRunFlag::Opened MailRunFlag::open()
{
    if (m_flag == 0)
        return m_byHand ? Opened::WithoutFlags : Opened::End;
    m_open = m_map.OPEN(rt::kEmailMap, rt::kEmailMapSize) == 0 || m_map.CREATE(rt::kEmailMap, rt::kEmailMapSize) == 0;
    if (!m_open) {
        if (!m_byHand)
            return Opened::End;
        rt::message(kMappingErrorText);
        return Opened::WithoutFlags;
    }
    if (m_byHand) {
        char bytes[rt::kEmailMapSize];
        m_map.READ(bytes, rt::kEmailMapSize);
        // Flags count from 1 and bytes from 0, so flag 3 is bytes[2].
        if (bytes[m_flag - 1] == '1' || (m_shared && m_shared->isSet())) {
            rt::message(m_busyText);
            m_map.CLOSE();
            m_open = false;
            return Opened::Refused;
        }
    }
    return Opened::Ready;
}

bool MailRunFlag::begin()
{
    if (!m_open)
        return true; // without flags
    char bytes[rt::kEmailMapSize];
    m_map.READ(bytes, rt::kEmailMapSize);
    bytes[m_flag - 1] = '1';
    m_map.WRITE(bytes, rt::kEmailMapSize);
    const bool shared = !m_shared || m_shared->set();
    // WRITE reports nothing, so whether the flag was won is read back through holds().
    if ((m_map.holds(m_flag) && shared) || !m_byHand)
        return true;
    // The block's flag was won but the installation's was not: give the first back, or this
    // refused run would keep others out.
    if (m_map.holds(m_flag)) {
        bytes[m_flag - 1] = '0';
        m_map.WRITE(bytes, rt::kEmailMapSize);
    }
    rt::message(m_busyText);
    return false;
}

void MailRunFlag::end()
{
    // Stands before the m_open test, so that the installation's flag is cleared even when no block
    // is open.
    if (m_shared)
        m_shared->clear();
    // Makes a second call harmless, such as the destructor's after an explicit end().
    if (!m_open)
        return;
    if (m_map.holds(m_flag)) {
        char bytes[rt::kEmailMapSize];
        m_map.READ(bytes, rt::kEmailMapSize);
        bytes[m_flag - 1] = '0';
        m_map.WRITE(bytes, rt::kEmailMapSize);
    }
    m_map.CLOSE();
    m_open = false;
}

bool MailRunFlag::holds() const
{
    return m_map.holds(m_flag);
}

QString MailRunFlag::schedulerView(const QString &dir)
{
    CSHAREDMEM map(dir);
    if (map.OPEN(rt::kEmailMap, rt::kEmailMapSize) != 0 && map.CREATE(rt::kEmailMap, rt::kEmailMapSize) != 0) {
        rt::message(kMappingErrorText);
        return QStringLiteral("000");
    }
    char bytes[rt::kEmailMapSize];
    // READ may leave bytes untouched; the blanks set here make those show as "0".
    std::memset(bytes, ' ', sizeof bytes);
    map.READ(bytes, rt::kEmailMapSize);
    QString out;
    for (int i = 0; i < 3; ++i)
        out += bytes[i] == ' ' ? QLatin1Char('0') : QLatin1Char(bytes[i]);
    return out;
}

} // namespace kmcrm
