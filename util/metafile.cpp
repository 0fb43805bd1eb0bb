/*
 * Copies a metafile in chunks, leaving out the placeable header if there is one and working out
 * the picture's size from it.
 */
#include "util/metafile.h"

#include "platform/rt/text.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace
{

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr qint64 kHeaderSize = 22;

// An inch is 254 tenths of a millimetre, so 2880 units at 1440 per inch give 508. The product is
// formed in 64 bits and clamped, as a small unitsPerInch can exceed a short.
short tenthsOfMm(std::int16_t extent, std::uint16_t unitsPerInch)
{
    if (unitsPerInch == 0)
        return 0;
    const std::int64_t v = static_cast<std::int64_t>(extent) * 254 / unitsPerInch; // toward zero
    return static_cast<short>(std::clamp<std::int64_t>(v, -32768, 32767));
}

} // namespace

short VQXAPI_CONVALDUSWMFTOWMF(const QString &source, const QString &target, short &width, short &height)
{
    width = 0;
    height = 0;
    QFile in(rt::clip(source));
    if (!in.exists())
        return 1;
    QFile out(rt::clip(target));
    if (out.exists())
        out.remove();
    // NewOnly makes the open fail if an old target could not be removed.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return 2;

    const QByteArray header = in.read(kHeaderSize);
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    // The length is tested first, so a file too short for the key is never read past its end.
    const bool placeable = header.size() == kHeaderSize && qFromLittleEndian<std::uint32_t>(h) == kPlaceableKey;
    if (placeable) {
        const auto right = qFromLittleEndian<std::int16_t>(h + 10);
        const auto bottom = qFromLittleEndian<std::int16_t>(h + 12);
        const auto inch = qFromLittleEndian<std::uint16_t>(h + 14);
        width = tenthsOfMm(right, inch);
        height = tenthsOfMm(bottom, inch);
    } else {
        // Not a placeable metafile: nothing to strip, so nothing of the picture is lost.
        out.write(header);
    }
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(64 * 1024);
        ok = out.write(chunk) == chunk.size();
    }
    out.close();
    // Writes are buffered, so a failure may only show once close() flushes them; the error is
    // therefore checked afterwards.
    return ok && out.error() == QFileDevice::NoError ? 0 : 2;
}
