/*
 * Fills the list of character sets from a fixed table and converts text to and from a named set
 * through iconv. Both directions go through convert with UTF-8 on one side, as the bridge to
 * QString. Conversion is all or nothing: one bad byte or an unknown set gives an empty optional,
 * while empty input gives an empty but present result.
 */
#include "util/charsets.h"

#include <algorithm>
#include <cerrno>

#include <iconv.h>

namespace
{

struct Charset {
    const char *mimeName;
    const char *description;
};

// In the order they are offered before sorting.
constexpr Charset kCharsets[] = {
    { "iso-8859-1", "Latin - Western Europe" },
    { "iso-8859-2", "Latin - Central/Eastern Europe" },
    { "iso-8859-3", "Latin - Southern Europe" },
    { "iso-8859-4", "Latin - Northern Europe" },
    { "iso-8859-5", "Latin - Cyrillic" },
    { "iso-8859-6", "Latin - Arabic" },
    { "iso-8859-7", "Latin - Greek" },
    { "iso-8859-8", "Latin - Hebrew" },
    { "iso-8859-9", "Latin - Turkish" },
    { "iso-8859-10", "Latin - Nordic" },
    { "iso-8859-11", "Latin - Thai" },
    { "iso-8859-13", "Latin - Baltic rim" },
    { "iso-8859-14", "Latin - Celtic" },
    { "iso-8859-15", "Latin - Euro" },
    { "gb2312", "Chinese - Simplified" },
    { "big5", "Chinese - Traditional" },
    { "shift_jis", "Japanese" },
    { "iso-2022-jp", "Japanese" },
    { "iso-2022-kr", "Korean" },
    { "utf-8", "Unicode" },
    { "us-ascii", "US ASCII" },
};

// Converts all of `in`; nothing when iconv does not know a set or meets a byte it cannot convert.
std::optional<QByteArray> convert(const QByteArray &in, const QByteArray &from, const QByteArray &to)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    QByteArray chunk(4096, Qt::Uninitialized);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    bool ok = true;
    // One iconv call into the fixed chunk. E2BIG only means the chunk is full: iconv has advanced
    // src and srcLeft past what it consumed, so the next call carries on from there. Other errors,
    // including a multibyte character cut off at the end of the input, clear ok.
    const auto step = [&](bool flush) {
        char *dst = chunk.data();
        size_t dstLeft = static_cast<size_t>(chunk.size());
        const size_t r
            = flush ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const bool full = r == static_cast<size_t>(-1) && errno == E2BIG;
        if (r == static_cast<size_t>(-1) && !full)
            ok = false;
        // dstLeft is the unused room, so with 96 left of 4096 the first 4000 bytes are kept.
        out.append(chunk.constData(), chunk.size() - static_cast<qsizetype>(dstLeft));
        return full;
    };
    while (ok && srcLeft > 0)
        step(false);
    // One call without input writes any closing shift sequence (ISO-2022).
    while (ok && step(true)) { }
    // Success and failure both pass here, so the descriptor is closed exactly once.
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

void VQXAPI_BUILDCHARSETQUEUE(WINCHARSETQUEUE &list)
{
    list.clear();
    for (const Charset &c : kCharsets)
        list.append({ QString::fromLatin1(c.mimeName), QString::fromLatin1(c.description) });
    std::stable_sort(list.begin(), list.end(),
        [](const WINCHARSETROW &a, const WINCHARSETROW &b) { return a.MIMENAME < b.MIMENAME; });
}

std::optional<QString> decodeCharset(const QByteArray &bytes, const QString &mimeName)
{
    // Blanks around the name are cut because iconv would take them as part of it.
    const auto utf8 = convert(bytes, mimeName.trimmed().toLatin1(), QByteArrayLiteral("UTF-8"));
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

std::optional<QByteArray> encodeCharset(const QString &text, const QString &mimeName)
{
    return convert(text.toUtf8(), QByteArrayLiteral("UTF-8"), mimeName.trimmed().toLatin1());
}
