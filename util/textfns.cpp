/*
 * Tests, rewrites and checks text, with the variant picked by a flag or number passed in. The two
 * functions that swap text choose a search and an insert by mode and leave the work to one shared
 * replacer. They differ in the finish: one pads the result to the input's length, the other cuts
 * and clips it. Nothing is kept between calls, and only the character check shows the user a
 * message.
 */
#include "util/textfns.h"

#include "platform/rt/messages.h"
#include "platform/rt/text.h"

namespace
{

constexpr int kSearchWidth = 100;
constexpr int kReplaceBuffer = 1000000;

bool caseless(const QString &flag)
{
    return rt::clip(flag) == QLatin1String("1");
}

// Replaces from left to right, resuming after the text just inserted (so an insert is never
// searched again). Built in one pass: a long mail text with many matches stays linear.
QString replaceAll(const QString &text, const QString &search, const QString &by, Qt::CaseSensitivity cs)
{
    // An empty search would match again and again without moving on, so the loop below would never
    // end.
    if (search.isEmpty())
        return text;
    QString out;
    qsizetype from = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(search, from, cs)) >= 0) {
        out += QStringView(text).mid(from, at - from);
        out += by;
        from = at + search.size();
    }
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

short VQXAPI_EVALUATECONTAIN(const QString &flag, const QString &pattern, const QString &text)
{
    const QString p = rt::clip(pattern);
    // Qt finds an empty string in every text, so this case must be answered before the search.
    if (p.isEmpty())
        return 0;
    return text.contains(p, caseless(flag) ? Qt::CaseInsensitive : Qt::CaseSensitive) ? 1 : 0;
}

short VQXAPI_EVALUATESTARTWITH(const QString &flag, const QString &pattern, const QString &text)
{
    const QString p = rt::clip(pattern);
    if (p.size() > text.size())
        return 0;
    return text.startsWith(p, caseless(flag) ? Qt::CaseInsensitive : Qt::CaseSensitive) ? 1 : 0;
}

short VQXAPI_EVALUATEENDWITH(const QString &flag, const QString &pattern, const QString &text)
{
    const QString p = rt::clip(pattern);
    // The text is clipped too, unlike in the other two tests, so padding at its end cannot hide a
    // match.
    const QString t = rt::clip(text);
    if (p.size() > t.size())
        return 0;
    return t.endsWith(p, caseless(flag) ? Qt::CaseInsensitive : Qt::CaseSensitive) ? 1 : 0;
}

QString VQXAPI_REMOVECRLF(short mode, const QString &text)
{
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    switch (mode) {
    case 0:
        out = replaceAll(text, crlf, QStringLiteral(" "), Qt::CaseSensitive);
        break;
    case 1:
        out = replaceAll(text, crlf, QString(), Qt::CaseSensitive);
        break;
    case 2:
        // A text of "a", CR, LF, "b" becomes "a", LF, "b" and one blank, which keeps its four
        // characters.
        out = replaceAll(text, QStringLiteral("\r"), QString(), Qt::CaseSensitive);
        break;
    case 3:
        out = replaceAll(text, QStringLiteral("\n"), QString(), Qt::CaseSensitive);
        break;
    case 4:
        out = replaceAll(text, crlf, QStringLiteral("<br>"), Qt::CaseSensitive);
        break;
    default:
        return text;
    }
    // Padded to the length passed in; a text that grew is not cut, since our texts carry no
    // spare width and the cut would lose its end. A fixed-width field cuts at its own width.
    return out.leftJustified(text.size(), QLatin1Char(' '));
}

QString VQXAPI_REPLACETEXT(short mode, const QString &search, const QString &replacement, const QString &text)
{
    // Cut first, so that blanks the cut leaves at the end are clipped as well. A search that ends
    // up empty changes nothing.
    const QString s = rt::clip(rt::cutToWidth(search, kSearchWidth));
    const QString buffer = text.left(kReplaceBuffer);
    QString out;
    switch (mode) {
    case 0:
        out = replaceAll(buffer, s, rt::clip(replacement), Qt::CaseInsensitive);
        break;
    case 1:
        out = replaceAll(buffer, s, rt::clip(replacement), Qt::CaseSensitive);
        break;
    case 2:
        out = replaceAll(buffer, s, QStringLiteral("\r\n"), Qt::CaseInsensitive);
        break;
    case 3:
        out = replaceAll(buffer, s, QStringLiteral(" "), Qt::CaseInsensitive);
        break;
    default:
        out = buffer;
        break;
    }
    // Cut a second time because inserts can lengthen the text: 600,000 single characters turned
    // into CR LF make 1,200,000.
    return rt::clip(out.left(kReplaceBuffer));
}

QString VQXAPI_SQLSTRINGFMT(short mode, const QString &text)
{
    QString out = rt::clip(text);
    // To be applied once per value: an apostrophe that is already doubled comes out as four.
    if (mode == 1)
        out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return out;
}

short VQXAPI_CHECKSTRING(short kind, const QString &text)
{
    QString valid;
    if (kind == 1)
        valid = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    else if (kind == 2)
        valid = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_()/.");
    else
        return 0;
    // Stops at the first character outside the set, so at most one message appears; an empty text
    // passes. "AB-1" fails kind 1 but passes kind 2.
    for (const QChar c : rt::clip(text)) {
        if (!valid.contains(c)) {
            rt::message(QStringLiteral("Valid characters are :") + valid, QStringLiteral("Error"), rt::Icon::Warning);
            return 1;
        }
    }
    return 0;
}
