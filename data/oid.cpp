#include "data/oid.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/objfact.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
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
        GV_CHKOPEN.OPENFILE(file, QStringLiteral("S"));
    auto &rec = file.rec<OBJFACT_Record>();

    for (int attempt = 0; attempt < 3; ++attempt) {
        // The write lock is taken before the read: nobody else can raise the counters in between.
        store::Transaction tx(context.session(), { file.fileName() });
        if (!tx.ok())
            continue;
        file.clearBuffer();
        rec.OID = "1";
        store::Error e = file.fetch("PK_OID");
        OidBlock block;
        bool overflow = false;
        if (e.code == store::RecordNotFound) {
            file.clearBuffer();
            rec.OID = "1";
            rec.HIGHVAL1 = rec.HIGHVAL2 = rec.HIGHVAL3 = 1;
            block = { 1, 1, 1 };
            e = file.insert();
        } else if (e) {
            continue;
        } else {
            block = { rec.HIGHVAL1, rec.HIGHVAL2, rec.HIGHVAL3 };
            overflow = raiseOidBlock(block);
            rec.HIGHVAL1 = block.high1;
            rec.HIGHVAL2 = block.high2;
            rec.HIGHVAL3 = block.high3;
            e = file.update();
        }
        if (!e)
            e = tx.commit();
        if (e) {
            // A block that was not written is not ours: the earlier one stays.
            tx.rollback();
            tellWriteFailure(e);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_block = block;
        }
        if (overflow)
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
