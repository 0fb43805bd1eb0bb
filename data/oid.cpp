#include "data/oid.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/objfact.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/columnstep.h"
#include "platform/store/session.h"

#include <cstdint>

namespace kmdata
{

namespace
{

// A part of an id in base 16, upper case, zero-filled to a fixed width (its low digits when wider)
// so that no two sets of parts can give the same text. Written digit by digit: bulk writers draw
// an id per record.
char16_t *hexPart(char16_t *out, std::uint32_t n, int width)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    for (int i = width - 1; i >= 0; --i, n >>= 4)
        out[i] = digits[n & 0xFu];
    return out + width;
}

void tellWriteFailure(const store::Error &e)
{
    rt::message(QStringLiteral("Unable to to add Object ID record(objfact.tps).|Error:") + e.text(),
        rt::kInformationWindow, rt::Icon::Information);
}

} // namespace

bool raiseOidBlock(OidBlock &block)
{
    if (++block.high3 > kOidCarryBound) {
        block.high3 = 1;
        if (++block.high2 > kOidCarryBound) {
            block.high2 = 1;
            ++block.high1;
        }
    }
    return block.high1 > kOidCarryBound;
}

rt::Text<32> composeOid(rt::Date day, rt::Time time, std::int32_t sequence, std::int32_t high2, std::int32_t high3)
{
    // Date 6 + time 6 + sequence 8 + HIGHVAL2 4 + HIGHVAL3 8 = 32 characters. HIGHVAL2 only moves
    // once per 2147438647 reservations, so its low 16 bits are enough.
    char16_t id[32];
    char16_t *at = hexPart(id, std::uint32_t(day), 6);
    at = hexPart(at, std::uint32_t(time), 6);
    at = hexPart(at, std::uint32_t(sequence), 8);
    at = hexPart(at, std::uint32_t(high2) & 0xFFFFu, 4);
    hexPart(at, std::uint32_t(high3), 8);
    return rt::Text<32>(QString(reinterpret_cast<const QChar *>(id), 32));
}

rt::Text<32> OidGenerator::next()
{
    return next(rt::today(), rt::clockNow());
}

rt::Text<32> OidGenerator::next(rt::Date day, rt::Time time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastId = composeOid(day, time, m_sequence, m_block.high2, m_block.high3);
    // Raised after every id, also before the first reservation: two ids of one hundredth still differ.
    m_sequence = m_sequence == INT32_MAX ? 1 : m_sequence + 1;
    return m_lastId;
}

void OidGenerator::reserve(abc::Context &context)
{
    std::lock_guard<std::mutex> serial(m_reserveMutex);
    abc::FileManager &file = Access_OBJFACT(context);
    if (!file.isOpen())
        GV_CHKOPEN.openShown(file, QStringLiteral("S"));
    auto &rec = file.rec<OBJFACT_Record>();

    store::Table *table = file.table();
    const int key = file.info().keyIndex("PK_OID");
    const std::vector<int> counters { file.columnOf("HIGHVAL3"), file.columnOf("HIGHVAL2"), file.columnOf("HIGHVAL1") };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Read, raise and write in one statement: two workstations reserving at the same moment
        // each get a block of their own, without waiting for each other's units.
        file.clearBuffer();
        rec.OID = "1";
        store::Row keyRow;
        file.rowOfBuffer(keyRow);
        std::vector<std::int64_t> raised;
        store::Error e = table ? store::raiseCounters(*table, key, keyRow, counters, kOidCarryBound, raised)
                               : store::Error::of(store::FileNotOpen, file.fileName());
        OidBlock block;
        if (e.code == store::RecordNotFound) {
            // The first reservation of the installation starts the counters; another process that
            // started them first makes this add fail on the key, and the next attempt raises them.
            file.clearBuffer();
            rec.OID = "1";
            rec.HIGHVAL1 = rec.HIGHVAL2 = rec.HIGHVAL3 = 1;
            block = { 1, 1, 1 };
            e = file.insert();
            if (e.code == store::DuplicateKey)
                continue;
        } else if (!e) {
            block = { std::int32_t(raised[2]), std::int32_t(raised[1]), std::int32_t(raised[0]) };
        }
        if (e) {
            // A block that was not written is not ours: the earlier one stays.
            tellWriteFailure(e);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_block = block;
        }
        if (raised.size() == 3 && raised[2] > kOidCarryBound)
            rt::message(QStringLiteral("OID high value over flow."), rt::kInformationWindow, rt::Icon::Information);
        break;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sequence = 1;
}

rt::Text<32> OidGenerator::lastId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastId;
}

OidBlock OidGenerator::block() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_block;
}

std::int32_t OidGenerator::sequence() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence;
}

void OidGenerator::reset(const OidBlock &block, std::int32_t sequence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_block = block;
    m_sequence = sequence;
    m_lastId.clear();
}

} // namespace kmdata
