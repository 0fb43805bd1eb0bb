/*
 * Converts numbers, dates, times and digit strings to display text under an "@" picture and reads
 * such text back to plain values. The public functions pass their picture through parsePicture,
 * which yields a Picture whose kind selects the formatter or reader. Each formatter has a matching
 * reader that relies on the same layout rules, so a change to one side needs the same change on
 * the other. Values that do not fit become "#" marks, and text that cannot be read comes back as
 * an empty result or a cleared ok flag. The state kept between calls is two thread-local caches,
 * one of parsed pictures and one of locale date widths.
 */
#include "platform/rt/picture.h"

#include "platform/rt/text.h"

#include <algorithm>
#include <functional>

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTime>

namespace rt
{

namespace
{

// Where formatNumber puts the mark of a negative value. Trail and Paren keep one column at the end
// for positive values too, so that the digits of both line up.
enum class Sign { Lead, Trail, Paren };

// The parsed form of an @n picture, filled by parseNumberPicture and shared by formatNumber and
// readNumber.
struct NumberPicture {
    QString lead; // currency text before the digits
    QString trail; // currency text after the digits
    Sign sign = Sign::Lead;
    QChar fill = u' ';
    QChar group; // null: no grouping
    QChar point = u'.'; // null with `implied`: no separator shown
    // Digits after the point are shown without a point: with two places, 12.34 appears as 1234.
    bool implied = false;
    // The full width in characters, counting sign, currency, separators and fill, not just the
    // digits.
    int size = 0;
    int places = 0;
    // Tested on the rounded value, so 0.004 with two places also comes out blank.
    bool blankZero = false;
};

// The parsed tail of an @d or @t picture. A default-constructed one has form 0, which readTime
// treats like the other non-locale forms.
struct DateTimePicture {
    int form = 0;
    QChar separator; // null: the form's own
    // Matters to the hours in formatTime only; minutes and seconds get two digits anyway.
    bool zeroFill = false;
};

// The result of parsing. Only the members belonging to `kind` mean anything; after a failed parse
// `number` or `dt` may be half filled while `kind` stays Invalid.
struct Picture {
    PictureKind kind = PictureKind::Invalid;
    int width = 0; // @s only
    NumberPicture number;
    DateTimePicture dt;
    QString pattern; // @p and @k: the characters between the letters
};

// readDigits accepts up to three digits for the size, so 999 would otherwise get through.
constexpr int kMaxNumberSize = 255;
constexpr int kMaxStringWidth = 1000000;

// English whatever the locale: the fixed date forms print these, and only forms 17 and 18 use
// locale names. Index is month - 1.
const char *const kMonthShort[12]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
const char *const kMonthLong[12] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };
// Used when reading, to recognise a weekday and skip it. Index 0 is Sunday, unlike Qt's numbering;
// isWeekdayName converts.
const char *const kWeekdayLong[7] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };

// Reads up to maxDigits digits at i; -1 when there is none.
int readDigits(const QString &s, qsizetype &i, int maxDigits)
{
    // Starting at -1 lets callers tell a missing number from a typed zero.
    int v = -1;
    int n = 0;
    // isDigit also accepts digits of other scripts, whose codes minus '0' would give nonsense,
    // hence the ASCII test. Callers pass at most 7 for maxDigits, which keeps v far inside int.
    while (i < s.size() && n < maxDigits && s.at(i).isDigit() && s.at(i).unicode() < 128) {
        v = (v < 0 ? 0 : v * 10) + (s.at(i).unicode() - u'0');
        ++i;
        ++n;
    }
    return v;
}

// Maps a separator character of a date or time picture to the one shown: "_" shows a blank and an
// apostrophe shows a comma. Null means the character is no separator.
QChar separatorFor(QChar c)
{
    switch (c.unicode()) {
    case u'.':
        return u'.';
    case u'-':
        return u'-';
    case u'_':
        return u' ';
    case u'\'':
        return u',';
    default:
        return {};
    }
}

// Reads the part after "@n" in one pass with i moving forward: currency, sign, currency, fill,
// size, grouping, point and places, trailing sign, trailing currency, "b". For "$12.2-" it finds
// lead "$", size 12, point ".", 2 places and Sign::Trail. On false, p may be partly filled.
bool parseNumberPicture(const QString &r, NumberPicture &p)
{
    qsizetype i = 0;
    // Past the end this yields a null character, which matches none of the tests below, so they
    // need no bounds checks.
    auto at = [&](qsizetype k) { return k < r.size() ? r.at(k) : QChar(); };
    // Fails only on an opening "~" with no closing one. Finding no currency at all is a success
    // that leaves `out` alone.
    auto readCurrency = [&](QString &out) {
        if (at(i) == u'$') {
            out = QStringLiteral("$");
            ++i;
        } else if (at(i) == u'~') {
            const qsizetype j = r.indexOf(u'~', i + 1);
            if (j < 0)
                return false;
            out = r.mid(i + 1, j - i - 1);
            i = j + 1;
        }
        return true;
    };
    if (!readCurrency(p.lead))
        return false;
    // Remembers an explicit leading minus, so that a second minus behind the places is not taken
    // as a trailing sign; it stays unread and the end check rejects the picture.
    bool leadSign = false;
    if (at(i) == u'-') {
        leadSign = true;
        ++i;
    } else if (at(i) == u'(') {
        p.sign = Sign::Paren;
        ++i;
    }
    // The currency may stand before or after the sign, but the second place is looked at only when
    // the first was empty.
    if (p.lead.isEmpty() && !readCurrency(p.lead))
        return false;
    bool noGrouping = false;
    if (at(i) == u'_') {
        noGrouping = true;
        ++i;
    } else if (at(i) == u'*') {
        p.fill = u'*';
        ++i;
    } else if (at(i) == u'0' && at(i + 1).isDigit()) {
        // A zero is a fill only when another digit follows: "06" is size 6 filled with zeros. Zero
        // fill turns grouping off, because the filled zeros would not be grouped.
        p.fill = u'0';
        noGrouping = true;
        ++i;
    }
    p.size = readDigits(r, i, 3);
    if (p.size <= 0 || p.size > kMaxNumberSize)
        return false;
    if (at(i) == u'_' && !noGrouping) {
        p.group = u' ';
        ++i;
    } else if (at(i) == u'.' && at(i + 1) == u'`') {
        // A dot followed by a backquote means dots between groups and a comma as the point. Only
        // the dot is consumed here; the backquote is left for the next step. With "12.`2" the
        // value 1234.56 shows as 1.234,56.
        p.group = u'.';
        ++i;
    }
    if (at(i) == u'.' || at(i) == u'`' || at(i).toLower() == u'v') {
        p.implied = at(i).toLower() == u'v';
        // "v" hides the point, a backquote shows a comma, a dot shows a dot.
        p.point = p.implied ? QChar() : (at(i) == u'`' ? QChar(u',') : QChar(u'.'));
        ++i;
        const int places = readDigits(r, i, 2);
        if (places > Decimal::kMaxPlaces)
            return false;
        // A point with no digits after it is accepted and means no places.
        p.places = places < 0 ? 0 : places;
    }
    // Sign::Lead is also the default, so this upgrade to Trail applies only if no sign was read
    // before the size.
    if (at(i) == u'-' && !leadSign && p.sign == Sign::Lead) {
        p.sign = Sign::Trail;
        ++i;
    } else if (at(i) == u')' && p.sign == Sign::Paren) {
        ++i;
    }
    // A trailing currency has to be enclosed in "~"; a bare "$" here stays unread and makes the
    // picture invalid.
    if (p.trail.isEmpty() && at(i) == u'~' && !readCurrency(p.trail))
        return false;
    if (at(i).toLower() == u'b') {
        p.blankZero = true;
        ++i;
    }
    // Anything left over rejects the whole picture, so a misspelt one is not half applied.
    if (i != r.size())
        return false;
    // Grouping is on by default, with whichever of comma and dot is not the decimal point. It
    // comes last because it depends on the point, the fill and the "_" read above.
    if (p.group.isNull() && !noGrouping && p.fill != u'0')
        p.group = p.point == u',' ? QChar(u'.') : QChar(u',');
    return true;
}

// Reads the part after "@d" or "@t": "06-" gives zeroFill, form 6 and separator "-". The form
// number must lie between 1 and maxForm.
bool parseDateTimePicture(const QString &r, int maxForm, DateTimePicture &p)
{
    qsizetype i = 0;
    // The zero counts as a flag only before another digit; a lone "0" goes on to readDigits and
    // fails as form 0.
    if (r.size() > 1 && r.at(0) == u'0' && r.at(1).isDigit()) {
        p.zeroFill = true;
        ++i;
    }
    p.form = readDigits(r, i, 2);
    if (p.form < 1 || p.form > maxForm)
        return false;
    if (i < r.size() && !separatorFor(r.at(i)).isNull()) {
        p.separator = separatorFor(r.at(i));
        ++i;
    }
    // "<" and ">" are accepted and have no effect on the result.
    while (i < r.size() && (r.at(i) == u'<' || r.at(i) == u'>'))
        ++i;
    // "b" is accepted but needs no flag, since formatDate and formatTime already give empty text
    // for zero.
    if (i < r.size() && r.at(i).toLower() == u'b')
        ++i;
    return i == r.size();
}

// Splits a picture into its kind letter and tail and hands the tail to the matching parser.
// Letters are taken in either case and blanks around the picture are ignored. `kind` leaves
// Invalid only once the whole tail has been accepted.
Picture parsePictureUncached(const QString &text)
{
    Picture p;
    const QString s = text.trimmed();
    if (s.size() < 2 || s.at(0) != u'@')
        return p;
    const QChar kind = s.at(1).toLower();
    const QString rest = s.mid(2);
    switch (kind.unicode()) {
    case u's': {
        qsizetype i = 0;
        const int w = readDigits(rest, i, 7);
        if (i == rest.size() && w > 0 && w <= kMaxStringWidth) {
            p.kind = PictureKind::String;
            p.width = w;
        }
        break;
    }
    case u'n':
        if (parseNumberPicture(rest, p.number))
            p.kind = PictureKind::Number;
        break;
    case u'd':
        if (parseDateTimePicture(rest, 18, p.dt))
            p.kind = PictureKind::Date;
        break;
    case u't':
        if (parseDateTimePicture(rest, 8, p.dt))
            p.kind = PictureKind::Time;
        break;
    case u'p':
    case u'k':
        // The closing letter must repeat the kind, with at least one character between: "@p##p"
        // has five characters and yields the pattern "##".
        if (s.size() >= 4 && s.back().toLower() == kind) {
            p.pattern = s.mid(2, s.size() - 3);
            // "<" is a digit position in @p but a literal in @k, so it cannot make a key-in
            // template usable by itself.
            const bool hasDigits = p.pattern.contains(u'#') || (kind == u'p' && p.pattern.contains(u'<'));
            if (hasDigits)
                p.kind = kind == u'p' ? PictureKind::Pattern : PictureKind::KeyIn;
        }
        break;
    default:
        break;
    }
    return p;
}

// Returns a copy, not a reference into the cache, because a later call may clear the cache while
// the caller still works with its picture. Invalid pictures are cached as well.
Picture parsePicture(const QString &text)
{
    // Lists format every cell with the same few pictures.
    thread_local QHash<QString, Picture> cache;
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    // Keeps the cache bounded when a program builds pictures at run time. Dropping everything is
    // cheap, as entries are rebuilt on demand.
    if (cache.size() > 256)
        cache.clear();
    return *cache.insert(text, parsePictureUncached(text));
}

// A date's or a time's parts, written directly: every row of a list or a report formats some.
QString twoDigits(int v)
{
    // Inside the usual range the digits are written directly, 7 as "07"; other values take the
    // slower general route.
    if (v >= 0 && v < 100) {
        const QChar digits[2] = { QChar(u'0' + v / 10), QChar(u'0' + v % 10) };
        return QString(digits, 2);
    }
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString fourDigits(int v)
{
    if (v >= 0 && v < 10000) {
        const QChar digits[4] = { QChar(u'0' + v / 1000), QChar(u'0' + v / 100 % 10), QChar(u'0' + v / 10 % 10),
            QChar(u'0' + v % 10) };
        return QString(digits, 4);
    }
    return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
}

// Fills the width of the picture, so an oversized value keeps its column aligned and is not
// mistaken for a shorter number.
QString overflowMarks(int width)
{
    return QString(width, u'#');
}

// ---- numbers ----

QString formatNumber(const Decimal &value, const NumberPicture &p)
{
    // Rounding comes first because everything below must judge the value as shown: -0.004 with two
    // places is zero and gets no minus sign.
    const Decimal r = value.rounded(p.places);
    if (r.overflowed())
        return overflowMarks(p.size);
    if (p.blankZero && r.isZero())
        return QString(p.size, u' ');
    const bool negative = r.sign() < 0;
    const QString plain = r.abs().toString();
    const qsizetype dot = plain.indexOf(u'.');
    QString whole = dot < 0 ? plain : plain.left(dot);
    const QString fraction = dot < 0 ? QString() : plain.mid(dot + 1);

    QString body;
    // Without a point the fraction digits run on from the whole part and leading zeros go: 0.05
    // with two places gives "005", then "5". The last digit stays, so zero is still visible.
    // Grouping is not applied here.
    if (p.implied) {
        body = whole + fraction;
        while (body.size() > 1 && body.at(0) == u'0')
            body.remove(0, 1);
    } else {
        if (!p.group.isNull()) {
            // Works from right to left, so an insertion does not shift the positions still to
            // come: 1234567 becomes 1234,567 and then 1,234,567. Stopping at k > 0 avoids a
            // separator in front of the first digit.
            for (qsizetype k = whole.size() - 3; k > 0; k -= 3)
                whole.insert(k, p.group);
        }
        body = whole;
        if (p.places > 0)
            body += p.point + fraction;
    }

    QString prefix;
    QString suffix = p.trail;
    // A leading mark takes a column only for negative values, while the two trailing styles add a
    // blank for the others.
    switch (p.sign) {
    case Sign::Lead:
        if (negative)
            prefix = QStringLiteral("-");
        break;
    case Sign::Trail:
        suffix += negative ? u'-' : u' ';
        break;
    case Sign::Paren:
        if (negative)
            prefix = QStringLiteral("(");
        suffix += negative ? u')' : u' ';
        break;
    }
    prefix += p.lead;
    // What remains for fill. Under "@n-10.2", 1234.56 has an 8 character body and leaves 2,
    // whereas -123456.78 needs 11 characters and gives ten "#" marks.
    const qsizetype need = p.size - prefix.size() - body.size() - suffix.size();
    if (need < 0)
        return overflowMarks(p.size);
    // Zeros go between the sign and the digits, so -12 under "@n06" is "-00012". The other fills
    // go in front of the sign.
    if (p.fill == u'0')
        return prefix + QString(need, u'0') + body + suffix;
    return QString(need, p.fill) + prefix + body + suffix;
}

// The text without its currency texts, each taken from where FORMAT puts it: the leading one after
// the fill and the sign, the trailing one before the sign. A replace over the whole text would
// also eat digits that look like a currency text, or one text out of the other.
QString withoutCurrency(const QString &text, const NumberPicture &p)
{
    QString t = text;
    if (!p.lead.isEmpty()) {
        // Moves only over fill and sign characters. The first digit ends the search, so a match
        // further on in the number is left alone.
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (QStringView(t).mid(i).startsWith(p.lead)) {
                t.remove(i, p.lead.size());
                break;
            }
            const QChar c = t.at(i);
            if (!(c.isSpace() || c == u'*' || c == u'-' || c == u'(' || c == u'+'))
                break;
        }
    }
    if (!p.trail.isEmpty()) {
        // The same from the other end: in "12.50kg-" the minus is stepped over, "kg" is cut out
        // and "12.50-" remains.
        for (qsizetype end = t.size(); end > 0; --end) {
            if (QStringView(t).left(end).endsWith(p.trail)) {
                t.remove(end - p.trail.size(), p.trail.size());
                break;
            }
            const QChar c = t.at(end - 1);
            if (!(c.isSpace() || c == u'-' || c == u')'))
                break;
        }
    }
    return t;
}

// Reads text in the style of the picture by copying digits and point into a plain string for
// Decimal::parse. Size is not checked, and a blank text counts as zero. nullopt means the text is
// no number.
std::optional<Decimal> readNumber(const QString &text, const NumberPicture &p)
{
    const QString t = withoutCurrency(text, p);
    // A picture with an implied point still lets the user type a dot.
    const QChar point = p.implied ? QChar(u'.') : p.point;
    // Whichever of comma and dot is not the point is dropped as grouping, wherever it stands: with
    // a comma as point, "1.234,56" becomes 1234.56.
    const QChar otherGroup = point == u',' ? QChar(u'.') : QChar(u',');
    QString plain;
    bool negative = false;
    int signs = 0;
    bool seenPoint = false;
    bool anyDigit = false;
    for (const QChar c : std::as_const(t)) {
        if (c.isDigit() && c.unicode() < 128) {
            plain += c;
            anyDigit = true;
        } else if (c == point) {
            if (seenPoint)
                return std::nullopt;
            seenPoint = true;
            plain += u'.';
        } else if (c == u' ' || c == u'*' || c == otherGroup || (!p.group.isNull() && c == p.group)) {
            // fill and grouping
        } else if (c == u'-' || c == u'(' || c == u')' || c == u'+') {
            // A ")" is not counted, since it closes a "(" already counted; "(12)" therefore has
            // one sign, while "--12" has two and is refused.
            if (c != u')' && ++signs > 1)
                return std::nullopt;
            if (c != u'+')
                negative = true;
        } else {
            return std::nullopt;
        }
    }
    // Blanks and fill alone read as zero, but a lone minus or point is an unfinished entry and
    // reads as nothing.
    if (!anyDigit) {
        if (signs == 0 && !seenPoint)
            return Decimal(0);
        return std::nullopt;
    }
    auto d = Decimal::parse(plain);
    if (!d)
        return std::nullopt;
    // Undoes the implied point: "1234" with two places becomes 12.34. If a dot was typed, the
    // value already has its scale and is kept.
    if (p.implied && !seenPoint)
        d = Decimal::fromScaled(d->scaled(), p.places);
    if (d->overflowed())
        return std::nullopt;
    return negative ? -*d : *d;
}

// ---- dates ----

// The order of the fields a date form shows: d day, m month, y year.
QString fieldOrder(const DateTimePicture &p)
{
    // These ranges must agree with the cases of layDate, because readDate assigns typed numbers to
    // fields in this order.
    if (p.form <= 4)
        return QStringLiteral("mdy");
    if (p.form <= 8)
        return QStringLiteral("dmy");
    if (p.form <= 12)
        return QStringLiteral("ymd");
    if (p.form <= 14)
        return QStringLiteral("my");
    if (p.form <= 16)
        return QStringLiteral("ym");
    // The locale's format decides.
    const QString f = QLocale().dateFormat(p.form == 17 ? QLocale::ShortFormat : QLocale::LongFormat);
    QString order;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        qsizetype n = 1;
        while (i + n < f.size() && f.at(i + n) == c)
            ++n;
        // Quoted words are skipped, or their letters would count as fields.
        if (c == u'\'') {
            const qsizetype j = f.indexOf(u'\'', i + 1);
            i = j < 0 ? f.size() : j + 1;
            continue;
        }
        // One or two "d" are the day number; three or more are a weekday name and say nothing
        // about the order.
        if (c == u'd' && n <= 2 && !order.contains(u'd'))
            order += u'd';
        else if (c == u'M' && !order.contains(u'm'))
            order += u'm';
        else if (c == u'y' && !order.contains(u'y'))
            order += u'y';
        i += n;
    }
    // A locale format that lacks one of the three fields falls back to day, month, year.
    return order.size() == 3 ? order : QStringLiteral("dmy");
}

// One piece of a Qt date or time format: a field (a run of one letter) or literal text.
struct FormatPiece {
    QChar field; // null for literal text
    QString text; // the literal text, unquoted
    QString source; // the piece as written in the format
};

// Splits a format so that the `source` texts joined in order give the format back;
// localeTimeFormat depends on that to leave pieces out.
QList<FormatPiece> formatPieces(const QString &f)
{
    static const QString kFields = QStringLiteral("dMyhHmszaApPt");
    QList<FormatPiece> pieces;
    auto literal = [&](const QString &text, const QString &source) {
        // Neighbouring literals are merged, so removeLetterLiterals looks for a text as it appears
        // on screen, even if the format writes it partly quoted.
        if (!pieces.isEmpty() && pieces.last().field.isNull()) {
            pieces.last().text += text;
            pieces.last().source += source;
        } else {
            pieces.append({ QChar(), text, source });
        }
    };
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        if (c == u'\'') {
            qsizetype j = i + 1;
            QString text;
            while (j < f.size()) {
                if (f.at(j) == u'\'') {
                    // Two quotes in a row inside a quoted text stand for one quote character.
                    if (j + 1 < f.size() && f.at(j + 1) == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += f.at(j++);
            }
            // With no closing quote the literal runs to the end, and min keeps the end inside the
            // string.
            const qsizetype end = std::min(j + 1, f.size());
            // An empty pair of quotes stands for one quote character.
            literal(j == i + 1 ? QStringLiteral("'") : text, f.mid(i, end - i));
            i = end;
        } else if (kFields.contains(c)) {
            qsizetype n = 1;
            while (i + n < f.size() && f.at(i + n) == c)
                ++n;
            pieces.append({ c, QString(), f.mid(i, n) });
            i += n;
        } else {
            literal(QString(c), QString(c));
            ++i;
        }
    }
    return pieces;
}

// Digits of any script as ASCII digits: locales such as Arabic or Persian show their own, some of
// them outside the Basic Multilingual Plane.
QString asciiDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        // The Arabic-Indic three, U+0663, becomes "3". ASCII digits fall to the other branch and
        // are copied unchanged.
        if (c >= 128 && QChar::category(c) == QChar::Number_DecimalDigit && QChar::digitValue(c) >= 0) {
            out += QChar(u'0' + QChar::digitValue(c));
        } else {
            out += text.at(i);
            if (pair)
                out += text.at(i + 1);
        }
        // Steps over the second half of a surrogate pair, which has been handled together with the
        // first.
        i += pair ? 1 : 0;
    }
    return out;
}

bool isWordChar(const QString &text, qsizetype i)
{
    // An index outside the text is no word character, so both ends of the text count as word
    // boundaries. Combining marks belong to the word they follow.
    return i >= 0 && i < text.size() && (text.at(i).isLetterOrNumber() || text.at(i).isMark());
}

// Replaces the first of the names found in the text by `replacement(value)`: a name standing as a
// word of its own first (so a month inside a weekday name is not taken), then one inside other
// letters (as in "2026年12月"), the longest first each time. Returns the value of the name found,
// 0 when none was.
int replaceName(QString &text, QList<QPair<QString, int>> names, const std::function<QString(int)> &replacement)
{
    // Longest first, so that "March" is tried before "Mar" and no "ch" is left behind. The list is
    // taken by value because it is sorted here.
    std::stable_sort(names.begin(), names.end(),
        [](const QPair<QString, int> &a, const QPair<QString, int> &b) { return a.first.size() > b.first.size(); });
    for (const bool wholeWord : { true, false }) {
        for (const auto &[name, value] : std::as_const(names)) {
            // An empty name would be found at position 0 of every text.
            if (name.trimmed().isEmpty())
                continue;
            for (qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(name, at + 1, Qt::CaseInsensitive)) {
                if (wholeWord && (isWordChar(text, at - 1) || isWordChar(text, at + name.size())))
                    continue;
                // Returns right after the change, so the search does not go on in text whose
                // positions have moved.
                text.replace(at, name.size(), replacement(value));
                return value;
            }
        }
    }
    return 0;
}

// Takes out each literal of the format that holds a letter (the units of "17時30分", the words
// around a Thai time), so that only numbers, separators and names are left.
void removeLetterLiterals(QString &text, const QString &format)
{
    for (const FormatPiece &piece : formatPieces(format)) {
        if (!piece.field.isNull())
            continue;
        // The text has already been through asciiDigits, so the literal must be converted too or
        // it might not be found.
        const QString lit = asciiDigits(piece.text).trimmed();
        // Literals of punctuation alone stay in the text, where the readers take them as
        // separators.
        if (!std::any_of(lit.begin(), lit.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        // Only one occurrence is replaced for each literal, and by a blank so that numbers do not
        // run together: "17時30分" becomes "17 30 ".
        const qsizetype at = text.indexOf(lit, 0, Qt::CaseInsensitive);
        if (at >= 0)
            text.replace(at, lit.size(), QStringLiteral(" "));
    }
}

// The locale's date format with a two-digit year widened to four digits, so that the text keeps the
// century and reads back to the same day.
QString localeDateFormat(int form)
{
    // formatDate writes with this format and readDate parses with it first, so both depend on
    // getting the same one.
    QString f = QLocale().dateFormat(form == 17 ? QLocale::ShortFormat : QLocale::LongFormat);
    QString out;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        if (c == u'\'') {
            const qsizetype j = f.indexOf(u'\'', i + 1);
            const qsizetype end = j < 0 ? f.size() : j + 1;
            out += f.mid(i, end - i);
            i = end;
            continue;
        }
        qsizetype n = 1;
        while (i + n < f.size() && f.at(i + n) == c)
            ++n;
        // Only a run of exactly two is widened: "d/M/yy" becomes "d/M/yyyy", and other runs are
        // copied as they are.
        if (c == u'y' && n == 2)
            out += QStringLiteral("yyyy");
        else
            out += f.mid(i, n);
        i += n;
    }
    return out;
}

// The parts of a date as one of the fixed forms 1 to 16 lays them out.
struct DateParts {
    // Callers fill these by position, so the order matters. formatDate passes values;
    // datePictureLayout passes letters such as "YYYY" and gets the layout from the same code.
    QString yy, yyyy, mm, dd, mmm, mmmm;
};

QString layDate(const DateParts &d, const DateTimePicture &p)
{
    // Without a separator in the picture, numeric forms use a slash and forms 7 and 8, with the
    // month name, use a blank. Forms 3, 4, 11 and 12 ignore the separator.
    const QChar s = p.separator.isNull() ? QChar(u'/') : p.separator;
    const QChar blank = p.separator.isNull() ? QChar(u' ') : p.separator;
    switch (p.form) {
    case 1:
        return d.mm + s + d.dd + s + d.yy;
    case 2:
        return d.mm + s + d.dd + s + d.yyyy;
    case 3:
        return d.mmm + u' ' + d.dd + QStringLiteral(", ") + d.yyyy;
    case 4:
        return d.mmmm + u' ' + d.dd + QStringLiteral(", ") + d.yyyy;
    case 5:
        return d.dd + s + d.mm + s + d.yy;
    case 6:
        return d.dd + s + d.mm + s + d.yyyy;
    case 7:
        return d.dd + blank + d.mmm + blank + d.yy;
    case 8:
        return d.dd + blank + d.mmm + blank + d.yyyy;
    case 9:
        return d.yy + s + d.mm + s + d.dd;
    case 10:
        return d.yyyy + s + d.mm + s + d.dd;
    case 11:
        return d.yy + d.mm + d.dd;
    case 12:
        return d.yyyy + d.mm + d.dd;
    case 13:
        return d.mm + s + d.yy;
    case 14:
        return d.mm + s + d.yyyy;
    case 15:
        return d.yy + s + d.mm;
    // Form 16; the callers handle 17 and 18 themselves.
    default:
        return d.yyyy + s + d.mm;
    }
}

QString formatDate(qint64 value, const DateTimePicture &p)
{
    // Zero is the empty date and shows as nothing.
    if (value == 0)
        return {};
    // A number outside the calendar range is shown as it is. The test must come before the cast to
    // Date and the name lookups below.
    if (value < kFirstDate || value > kLastDate)
        return QString::number(value);
    const Date d = static_cast<Date>(value);
    const int y = yearOf(d), m = monthOf(d), day = dayOf(d);
    if (p.form >= 17)
        return QLocale().toString(toQDate(d), localeDateFormat(p.form));
    return layDate({ twoDigits(y % 100), fourDigits(y), twoDigits(m), twoDigits(day), QLatin1String(kMonthShort[m - 1]),
                       QLatin1String(kMonthLong[m - 1]) },
        p);
}

int monthFromName(const QString &word)
{
    const QLocale locale;
    for (int m = 1; m <= 12; ++m) {
        // An English name may be shortened to three letters or more, so "sept" finds September.
        // Three letters are enough to tell all twelve apart. Locale names must match in full.
        if (word.size() >= 3 && QLatin1String(kMonthLong[m - 1]).startsWith(word, Qt::CaseInsensitive))
            return m;
        if (word.compare(locale.monthName(m, QLocale::LongFormat), Qt::CaseInsensitive) == 0
            || word.compare(locale.monthName(m, QLocale::ShortFormat), Qt::CaseInsensitive) == 0)
            return m;
    }
    return 0;
}

bool isWeekdayName(const QString &word)
{
    const QLocale locale;
    for (int d = 0; d < 7; ++d) {
        if (word.size() >= 3 && QLatin1String(kWeekdayLong[d]).startsWith(word, Qt::CaseInsensitive))
            return true;
        // Qt counts Monday as 1 and Sunday as 7, while the table starts with Sunday.
        const int qtDay = d == 0 ? 7 : d;
        if (word.compare(locale.dayName(qtDay, QLocale::LongFormat), Qt::CaseInsensitive) == 0
            || word.compare(locale.dayName(qtDay, QLocale::ShortFormat), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int daysInMonth(int year, int month)
{
    // Day 0 of the next month is the last day of this one. It relies on makeDate carrying day 0,
    // and month 13 for December.
    return dayOf(makeDate(year, month + 1, 0));
}

// A text of the locale's own date form made readable by the general reader: ASCII digits, the month
// name as its number where the name stood, no weekday and no literal words.
QString plainLocaleDate(const QString &text, int form)
{
    const QLocale locale;
    QString t = asciiDigits(text);
    QList<QPair<QString, int>> months;
    for (int m = 1; m <= 12; ++m) {
        for (const QLocale::FormatType f : { QLocale::LongFormat, QLocale::ShortFormat }) {
            // Names get the same digit conversion as the text, so that names containing digits
            // still match. The standalone forms are added because a locale may spell them
            // differently.
            months.append({ asciiDigits(locale.monthName(m, f)), m });
            months.append({ asciiDigits(locale.standaloneMonthName(m, f)), m });
        }
    }
    // The number takes the place of the name, which keeps the field order valid, and the blanks
    // stop it from joining digits beside it.
    replaceName(t, months, [](int m) -> QString { return u' ' + QString::number(m) + u' '; });
    QList<QPair<QString, int>> days;
    for (int d = 1; d <= 7; ++d) {
        for (const QLocale::FormatType f : { QLocale::LongFormat, QLocale::ShortFormat }) {
            days.append({ locale.dayName(d, f), d });
            days.append({ locale.standaloneDayName(d, f), d });
        }
    }
    replaceName(t, days, [](int) { return QStringLiteral(" "); });
    removeLetterLiterals(t, locale.dateFormat(form == 17 ? QLocale::ShortFormat : QLocale::LongFormat));
    return t;
}

// Reads text by the field order of the form. Blank text gives kNoDate with ok true, unreadable
// text gives kNoDate with ok false, so callers must look at ok to tell them apart.
Date readDate(const QString &text, const DateTimePicture &p, bool &ok)
{
    ok = true;
    if (p.form >= 17 && !text.trimmed().isEmpty()) {
        // The locale's own reading of its own form first: it knows where each name stands.
        const QDate exact = QLocale().toDate(text.trimmed(), localeDateFormat(p.form));
        if (exact.isValid() && exact.year() >= 1801 && exact.year() <= 9999)
            return fromQDate(exact);
    }
    const QString t = p.form >= 17 ? plainLocaleDate(text, p.form).trimmed() : text.trimmed();
    if (t.isEmpty())
        return kNoDate;
    // From here each early return means failure; ok is set again only after the date has passed
    // its checks.
    ok = false;
    const QString order = fieldOrder(p);
    const bool localeForm = p.form >= 17;

    QStringList numbers;
    int namedMonth = 0;
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t.at(i);
        qsizetype j = i;
        if (c.isDigit() && c.unicode() < 128) {
            while (j < t.size() && t.at(j).isDigit() && t.at(j).unicode() < 128)
                ++j;
            numbers << t.mid(i, j - i);
        } else if (c.isLetter()) {
            while (j < t.size() && t.at(j).isLetter())
                ++j;
            const QString word = t.mid(i, j - i);
            const int m = monthFromName(word);
            if (m > 0) {
                // Two month names contradict each other.
                if (namedMonth > 0)
                    return kNoDate;
                // Remembered apart from the numbers, since the name may stand anywhere in the
                // text.
                namedMonth = m;
            } else if (!isWeekdayName(word) && !localeForm) {
                // A fixed form refuses unknown words; a locale form skips them, as they may be
                // words of the locale's format.
                return kNoDate;
            }
        } else {
            j = i + 1; // a separator
        }
        i = j;
    }

    // With the month given by name the numbers fill only the other fields: "5 Mar 2026" in form 6
    // leaves "dy" for 5 and 2026.
    QString fields = order;
    if (namedMonth > 0)
        fields.remove(u'm');
    // Digits typed without separators: split them by the form's order.
    if (numbers.size() == 1 && namedMonth == 0 && fields.size() > 1) {
        const QString run = numbers.first();
        // Day and month take two digits each and the year gets the rest. In day, month, year order
        // "311226" splits into 31, 12, 26, and "3112" leaves no digits for the year.
        const int yearWidth = fields.size() == 3 ? int(run.size()) - 4 : int(run.size()) - 2;
        if ((run.size() != 4 && run.size() != 6 && run.size() != 8) || yearWidth < 0 || yearWidth > 4)
            return kNoDate;
        numbers.clear();
        qsizetype pos = 0;
        for (const QChar f : std::as_const(fields)) {
            const int w = f == u'y' ? yearWidth : 2;
            if (w > 0)
                numbers << run.mid(pos, w);
            pos += w;
        }
        // The year then stays at the current one, and the field count matches the numbers again.
        if (yearWidth == 0)
            fields.remove(u'y');
    }
    const int currentYear = QDate::currentDate().year();
    if (numbers.size() == fields.size() - 1 && fields.endsWith(u'y'))
        fields.chop(1); // no year typed: this year
    if (numbers.size() != fields.size())
        return kNoDate;

    // The defaults hold for fields that are not typed: month-and-year forms read as the first day
    // of the month.
    int year = currentYear, month = namedMonth, day = 1;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        const QString &n = numbers.at(k);
        const int v = n.toInt();
        switch (fields.at(k).unicode()) {
        case u'y':
            if (n.size() > 4)
                return kNoDate;
            // One or two digits go through the sliding window; three are taken literally and fail
            // the range check below.
            year = n.size() <= 2 ? expandTwoDigitYear(v, currentYear) : v;
            break;
        case u'm':
            if (n.size() > 2)
                return kNoDate;
            month = v;
            break;
        default:
            if (n.size() > 2)
                return kNoDate;
            day = v;
            break;
        }
    }
    // The order counts: daysInMonth is reached only with a valid year and month.
    if (year < 1801 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return kNoDate;
    ok = true;
    return makeDate(year, month, day);
}

// ---- times ----

QString localeTimeFormat(int form)
{
    // No time zone: a clock value has none. A zone in brackets takes its brackets along.
    const QString f = QLocale().timeFormat(form == 7 ? QLocale::ShortFormat : QLocale::LongFormat);
    QString out;
    // Joins the pieces again without the time zone. formatTime and readTime both use the result,
    // so what one writes the other can parse.
    for (const FormatPiece &piece : formatPieces(f)) {
        if (piece.field == u't')
            continue;
        out += piece.source;
    }
    out.replace(QStringLiteral("()"), QString());
    out.replace(QStringLiteral("[]"), QString());
    // Closes the gap that a removed zone leaves behind.
    return out.simplified();
}

QString formatTime(qint64 value, const DateTimePicture &p)
{
    // Zero is the empty time. Negative values show as nothing too, whereas formatDate prints them
    // as numbers.
    if (value <= 0)
        return {};
    if (value > kLastTime)
        return QString::number(value);
    const Time t = static_cast<Time>(value);
    if (p.form >= 7)
        return QLocale().toString(toQTime(t), localeTimeFormat(p.form));
    const int h = hoursOf(t), m = minutesOf(t), s = secondsOf(t);
    const QChar sep = p.separator.isNull() ? QChar(u':') : p.separator;
    // Hours are padded only on request. Forms 2 and 5 have no separator and pad regardless,
    // because their digits can be split only by position.
    auto hours = [&](int v) { return p.zeroFill ? twoDigits(v) : QString::number(v); };
    // On a 12-hour clock hours 0 and 12 both show as 12, and 13 shows as 1.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    const QString xm = h < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    switch (p.form) {
    case 1:
        return hours(h) + sep + twoDigits(m);
    case 2:
        return twoDigits(h) + twoDigits(m);
    case 3:
        return hours(h12) + sep + twoDigits(m) + xm;
    case 4:
        return hours(h) + sep + twoDigits(m) + sep + twoDigits(s);
    case 5:
        return twoDigits(h) + twoDigits(m) + twoDigits(s);
    default:
        return hours(h12) + sep + twoDigits(m) + sep + twoDigits(s) + xm;
    }
}

// A text of the locale's own time form made readable by the general reader: ASCII digits, the
// locale's AM/PM text (which may stand first) as a marker at the end, no literal words.
QString plainLocaleTime(const QString &text, int form)
{
    const QLocale locale;
    QString t = asciiDigits(text);
    const int half = replaceName(t, { { locale.amText(), 1 }, { locale.pmText(), 2 } },
        [](int) { return QStringLiteral(" "); });
    removeLetterLiterals(t, locale.timeFormat(form == 7 ? QLocale::ShortFormat : QLocale::LongFormat));
    // Turns other separators into blanks, so readTime need not know those of each locale. It runs
    // after the marker and words are found, as they may contain such characters.
    for (QChar &c : t) {
        if (!c.isLetterOrNumber() && c != u':' && c != u'.')
            c = u' ';
    }
    // Goes to the end, the one place where readTime looks for a marker.
    if (half != 0)
        t += half == 1 ? QStringLiteral(" AM") : QStringLiteral(" PM");
    return t;
}

// Follows the contract of readDate: blank text gives kNoTime with ok true, unreadable text gives
// kNoTime with ok false. Forms below 7 are all read alike.
Time readTime(const QString &text, const DateTimePicture &p, bool &ok)
{
    ok = true;
    if (p.form >= 7 && !text.trimmed().isEmpty()) {
        const QTime exact = QLocale().toTime(text.trimmed(), localeTimeFormat(p.form));
        if (exact.isValid())
            return fromQTime(exact);
    }
    QString t = (p.form >= 7 ? plainLocaleTime(text, p.form) : text).trimmed();
    if (t.isEmpty())
        return kNoTime;
    ok = false;
    const QLocale locale;
    // A trailing AM/PM marker (also "a", "p", "a.m.", the locale's own texts).
    int half = 0; // 1 AM, 2 PM
    {
        QString letters;
        qsizetype k = t.size();
        // Walks back over letters, dots and blanks, so the tail begins right after the last digit
        // or other separator.
        while (k > 0 && (t.at(k - 1).isLetter() || t.at(k - 1) == u'.' || t.at(k - 1).isSpace()))
            --k;
        const QString tail = t.mid(k);
        letters = tail;
        letters.remove(u'.');
        letters.removeIf([](QChar c) { return c.isSpace(); });
        // A tail of dots or blanks alone is no marker and stays in the text, where the loop below
        // skips it.
        if (!letters.isEmpty()) {
            const QString up = letters.toUpper();
            if (up == u"AM" || up == u"A" || up == locale.amText().toUpper())
                half = 1;
            else if (up == u"PM" || up == u"P" || up == locale.pmText().toUpper())
                half = 2;
            else
                return kNoTime;
            t = t.left(k);
        }
    }
    QStringList numbers;
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            qsizetype j = i;
            while (j < t.size() && t.at(j).isDigit() && t.at(j).unicode() < 128)
                ++j;
            numbers << t.mid(i, j - i);
            i = j;
        } else if (c == u':' || c == u'.' || c.isSpace() || c == u'-' || c == u',') {
            ++i;
        } else {
            return kNoTime;
        }
    }
    if (numbers.size() == 1 && numbers.first().size() > 2) {
        const QString run = numbers.first();
        if (run.size() > 6)
            return kNoTime;
        // An odd number of digits means a one-digit hour: "930" is 9:30 and "91500" is 9:15:00,
        // while "1730" is 17:30. One or two digits never get here and stand for the hour alone.
        const qsizetype hw = run.size() % 2 == 1 ? 1 : 2;
        numbers = { run.left(hw), run.mid(hw, 2) };
        if (run.size() > 4)
            numbers << run.mid(hw + 2, 2);
    }
    if (numbers.isEmpty() || numbers.size() > 4)
        return kNoTime;
    // The fourth number is left out of the check, because a fraction of a second may have more
    // digits.
    for (qsizetype k = 0; k < std::min<qsizetype>(numbers.size(), 3); ++k)
        if (numbers.at(k).size() > 2)
            return kNoTime;
    int h = numbers.at(0).toInt();
    const int m = numbers.size() > 1 ? numbers.at(1).toInt() : 0;
    const int s = numbers.size() > 2 ? numbers.at(2).toInt() : 0;
    int hs = 0;
    if (numbers.size() > 3) {
        // Read as a decimal fraction in hundredths: "5" is 50, "05" is 5, and "257" is cut to 25.
        const QString f = numbers.at(3).left(2);
        hs = f.toInt() * (f.size() == 1 ? 10 : 1);
    }
    // With a marker only 1 to 12 is valid, so "17:00 PM" is refused. The remainder turns 12 into
    // 0, making 12 AM hour 0 and 12 PM hour 12.
    if (half != 0) {
        if (h < 1 || h > 12)
            return kNoTime;
        h = h % 12 + (half == 2 ? 12 : 0);
    }
    if (h > 23 || m > 59 || s > 59)
        return kNoTime;
    ok = true;
    return makeTime(h, m, s, hs);
}

// ---- patterns and key-in templates ----

bool isPatternDigit(QChar c)
{
    // Holds for @p only; in @k templates "<" is a literal.
    return c == u'#' || c == u'<';
}

// Lays a string of ASCII digits into the pattern from the right. Under "<<#-##" the digits 123 are
// padded to 00123 and give two blanks followed by "1-23".
QString formatPattern(const QString &digitsIn, const QString &pattern)
{
    qsizetype positions = 0;
    for (const QChar c : pattern)
        positions += isPatternDigit(c) ? 1 : 0;
    QString digits = digitsIn;
    // Leading zeros are dropped only while there are too many digits; what is still too long
    // becomes "#" marks.
    while (digits.size() > positions && digits.at(0) == u'0')
        digits.remove(0, 1);
    if (digits.size() > positions)
        return overflowMarks(int(pattern.size()));
    digits = QString(positions - digits.size(), u'0') + digits;
    QString out;
    out.reserve(pattern.size());
    qsizetype k = 0;
    bool significant = false;
    for (const QChar c : pattern) {
        if (!isPatternDigit(c)) {
            out += c;
            continue;
        }
        const QChar d = digits.at(k++);
        // A "#" ends the blanking even for a zero, so zeros in later "<" positions are shown.
        if (d != u'0' || c == u'#')
            significant = true;
        out += (c == u'<' && !significant) ? QChar(u' ') : d;
    }
    return out;
}

// Returns the digits as a plain number without leading zeros, or an empty string if text was typed
// that holds no digit. It matches the pattern position by position first and otherwise collects
// whatever ASCII digits there are.
QString readPattern(const QString &text, const QString &pattern)
{
    QString digits;
    bool fits = text.size() == pattern.size();
    for (qsizetype i = 0; fits && i < pattern.size(); ++i) {
        const QChar p = pattern.at(i), c = text.at(i);
        if (isPatternDigit(p)) {
            if (c.isDigit() && c.unicode() < 128)
                digits += c;
            else if (!(p == u'<' && c == u' '))
                fits = false;
        } else if (c != p) {
            fits = false;
        }
    }
    if (!fits) {
        digits.clear();
        for (const QChar c : text)
            if (c.isDigit() && c.unicode() < 128)
                digits += c;
        if (digits.isEmpty())
            return text.trimmed().isEmpty() ? QStringLiteral("0") : QString();
    }
    while (digits.size() > 1 && digits.at(0) == u'0')
        digits.remove(0, 1);
    // A fitting text can still hold no digits when its "<" positions are all blank; that is zero.
    return digits.isEmpty() ? QStringLiteral("0") : digits;
}

// Fields keep their texts clipped, so blanks at the template's end may be missing from the text.
bool fitsKeyIn(const QString &text, const QString &pattern)
{
    const QString t = clip(text);
    // The lower bound ensures that the positions up to the last non-blank character of the pattern
    // are present, and so every "#".
    if (t.size() > pattern.size() || t.size() < clip(pattern).size())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar p = pattern.at(i), c = t.at(i);
        if (p == u'#' ? !(c.isDigit() && c.unicode() < 128) : c != p)
            return false;
    }
    return true;
}

// Text that already fits is kept, pure digits are laid into the "#" positions from the right, and
// anything else is returned unchanged. "1234" under "###-###" gives "001-234".
QString formatKeyIn(const QString &value, const QString &pattern)
{
    if (fitsKeyIn(value, pattern))
        return clip(value);
    const QString t = value.trimmed();
    const qsizetype positions = pattern.count(u'#');
    // Starts false for blank text, which is therefore returned as it came and not filled with
    // zeros.
    bool allDigits = !t.isEmpty();
    for (const QChar c : t)
        allDigits = allDigits && c.isDigit() && c.unicode() < 128;
    if (!allDigits || t.size() > positions)
        return value;
    // Only "#" takes a digit; every other character, "<" too, stands for itself.
    QString digits = QString(positions - t.size(), u'0') + t;
    QString out = pattern;
    qsizetype k = 0;
    for (QChar &c : out) {
        if (c == u'#')
            c = digits.at(k++);
    }
    return out;
}

bool isDigitText(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (!(c.isDigit() && c.unicode() < 128))
            return false;
    return true;
}

// ---- by kind ----

QString formatWhole(qint64 value, const Picture &p)
{
    // Number and String are handled by the callers before this point; the default also serves
    // Invalid when formatInteger is the caller.
    switch (p.kind) {
    case PictureKind::Date:
        return formatDate(value, p.dt);
    case PictureKind::Time:
        return formatTime(value, p.dt);
    case PictureKind::Pattern:
        // A pattern has no position for a sign.
        if (value < 0)
            return overflowMarks(int(p.pattern.size()));
        return formatPattern(QString::number(value), p.pattern);
    case PictureKind::KeyIn:
        return formatKeyIn(QString::number(value), p.pattern);
    default:
        return QString::number(value);
    }
}

// The widest text of a locale date form: its day and month names differ in length, so every month
// and every weekday is measured (with a two-digit day).
int localeDateWidth(const DateTimePicture &p)
{
    // The locale is part of the key because the default locale can change while the program runs.
    const QString key = QLocale().bcp47Name() + u'/' + QString::number(p.form);
    thread_local QHash<QString, int> widths;
    if (const auto it = widths.constFind(key); it != widths.constEnd())
        return *it;
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        // Seven days in a row cover each weekday once, and 22 to 28 exist in every month with two
        // digits.
        for (int day = 22; day <= 28; ++day)
            widest = std::max(widest, int(formatDate(makeDate(2000, month, day), p).size()));
    }
    widths.insert(key, widest);
    return widest;
}

} // namespace

PictureKind pictureKind(const QString &picture)
{
    return parsePicture(picture).kind;
}

// Width in characters for sizing a field or column; an invalid picture gives 0.
int pictureWidth(const QString &picture)
{
    const Picture p = parsePicture(picture);
    switch (p.kind) {
    case PictureKind::String:
        return p.width;
    case PictureKind::Number:
        return p.number.size;
    case PictureKind::Date:
        if (p.dt.form >= 17)
            return localeDateWidth(p.dt);
        // The longest month name and two-digit day and month.
        return int(formatDate(makeDate(2000, 9, 30), p.dt).size());
    case PictureKind::Time: {
        // Both halves of the day: their markers differ in length.
        const int am = int(formatTime(makeTime(10, 59, 59), p.dt).size());
        // Hour 22 is 10 PM, so the hour takes two digits on a 12-hour clock as well.
        const int pm = int(formatTime(makeTime(22, 59, 59), p.dt).size());
        return std::max(am, pm);
    }
    case PictureKind::Pattern:
    case PictureKind::KeyIn:
        return int(p.pattern.size());
    case PictureKind::Invalid:
        break;
    }
    return 0;
}

int picturePlaces(const QString &picture)
{
    const Picture p = parsePicture(picture);
    return p.kind == PictureKind::Number ? p.number.places : 0;
}

QString FORMAT(const Decimal &value, const QString &picture)
{
    const Picture p = parsePicture(picture);
    switch (p.kind) {
    case PictureKind::Number:
        return formatNumber(value, p.number);
    case PictureKind::String:
        return padToWidth(value.toString(), p.width);
    case PictureKind::Invalid:
        return value.toString();
    default: {
        const Decimal whole = value.rounded(0);
        // The scaled value can exceed 64 bits, so the range is tested before the cast; otherwise a
        // huge number would wrap into a plausible date or time.
        if (whole.overflowed() || whole.scaled() > std::numeric_limits<qint64>::max()
            || whole.scaled() < std::numeric_limits<qint64>::min())
            return value.toString();
        return formatWhole(static_cast<qint64>(whole.scaled()), p);
    }
    }
}

QString formatInteger(qint64 value, const QString &picture)
{
    const Picture p = parsePicture(picture);
    switch (p.kind) {
    case PictureKind::Number:
        return formatNumber(Decimal(static_cast<long long>(value)), p.number);
    case PictureKind::String:
        return padToWidth(QString::number(value), p.width);
    default:
        return formatWhole(value, p);
    }
}

QString FORMAT(const QString &value, const QString &picture)
{
    const Picture p = parsePicture(picture);
    const QString t = value.trimmed();
    switch (p.kind) {
    case PictureKind::String:
        return padToWidth(value, p.width);
    case PictureKind::Number: {
        if (t.isEmpty())
            return formatNumber(Decimal(0), p.number);
        // The plain notation is tried before the picture's own: under a picture that groups with
        // dots, "1.234" is still one and a bit, not 1234. Text that neither reading accepts is
        // returned unchanged.
        auto d = Decimal::parse(t);
        if (!d)
            d = readNumber(value, p.number);
        return d ? formatNumber(*d, p.number) : value;
    }
    case PictureKind::Date:
    case PictureKind::Time: {
        if (t.isEmpty())
            return {};
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        // Text counts as a date or time only if it is the whole number of one; other text, such as
        // a date already formatted, passes through.
        return ok ? formatWhole(n, p) : value;
    }
    case PictureKind::Pattern:
        if (t.isEmpty())
            return formatPattern(QStringLiteral("0"), p.pattern);
        // A negative whole number gets the same marks as in formatWhole; any other text is
        // returned as it is.
        if (!isDigitText(t))
            return t.startsWith(u'-') && isDigitText(t.mid(1)) ? overflowMarks(int(p.pattern.size())) : value;
        // The digits stay text and are not converted to an integer, so long codes are not limited
        // to 64 bits.
        return formatPattern(t, p.pattern);
    case PictureKind::KeyIn:
        return formatKeyIn(value, p.pattern);
    case PictureKind::Invalid:
        break;
    }
    return value;
}

// Turns display text back into the plain value as text. Unreadable numbers, dates and times give
// an empty string, whereas a blank date or time gives the number of kNoDate or kNoTime. Text under
// String and Invalid pictures passes through unchanged.
QString DEFORMAT(const QString &text, const QString &picture)
{
    const Picture p = parsePicture(picture);
    switch (p.kind) {
    case PictureKind::Number: {
        const auto d = readNumber(text, p.number);
        return d ? d->toString() : QString();
    }
    case PictureKind::Date: {
        bool ok = false;
        const Date d = readDate(text, p.dt, ok);
        return ok ? QString::number(d) : QString();
    }
    case PictureKind::Time: {
        bool ok = false;
        const Time t = readTime(text, p.dt, ok);
        return ok ? QString::number(t) : QString();
    }
    case PictureKind::Pattern:
        return readPattern(text, p.pattern);
    case PictureKind::KeyIn:
        // Literals are kept, since a key-in value is stored together with them.
        return clip(text);
    default:
        return text;
    }
}

std::optional<Decimal> deformatNumber(const QString &text, const QString &picture)
{
    const Picture p = parsePicture(picture);
    if (p.kind == PictureKind::Number)
        return readNumber(text, p.number);
    // Any other picture falls back to a dot as point and commas for grouping, so "1,234.5" reads
    // as 1234.5.
    NumberPicture plain;
    plain.group = u',';
    return readNumber(text, plain);
}

Date deformatDate(const QString &text, const QString &picture, bool *ok)
{
    const Picture p = parsePicture(picture);
    DateTimePicture dt = p.dt;
    // Without a date picture the text is read as day, month, year.
    if (p.kind != PictureKind::Date)
        dt.form = 6;
    bool good = false;
    const Date d = readDate(text, dt, good);
    if (ok)
        *ok = good;
    return d;
}

// Describes a date picture in letters, for example "DD/MM/YYYY" for form 6 without a separator.
// Pictures of other kinds give an empty string.
QString datePictureLayout(const QString &picture)
{
    const Picture p = parsePicture(picture);
    if (p.kind != PictureKind::Date)
        return {};
    if (p.dt.form < 17)
        return layDate({ QStringLiteral("YY"), QStringLiteral("YYYY"), QStringLiteral("MM"), QStringLiteral("DD"),
                           QStringLiteral("MMM"), QStringLiteral("MMMM") },
            p.dt);
    // The locale's own form: its letters as the fixed forms spell them, its quoted words as written.
    const QString f = localeDateFormat(p.dt.form);
    QString out;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c == u'\'') {
            const qsizetype j = f.indexOf(u'\'', i + 1);
            const qsizetype end = j < 0 ? f.size() : j;
            out += f.mid(i + 1, end - i - 1);
            // Stops on the closing quote, and the loop's own increment then steps past it.
            i = end;
        } else {
            out += c == u'd' || c == u'y' ? c.toUpper() : c;
        }
    }
    return out;
}

Time deformatTime(const QString &text, const QString &picture, bool *ok)
{
    // Every time picture reads the same way: hours, minutes, optional seconds and AM/PM; the
    // locale's forms also take its digits, markers and words.
    const Picture p = parsePicture(picture);
    bool good = false;
    // A picture of another kind gets form 0, which keeps readTime out of its locale branches.
    const Time t = readTime(text, p.kind == PictureKind::Time ? p.dt : DateTimePicture {}, good);
    if (ok)
        *ok = good;
    return t;
}

// Places the year in a window from 80 years back to 19 years ahead. With 2026 as the current year
// the window starts at 1946, so 46 gives 1946 and 45 gives 2045.
int expandTwoDigitYear(int twoDigitYear, int currentYear)
{
    const int low = currentYear - 80;
    int year = (low / 100) * 100 + twoDigitYear;
    if (year < low)
        year += 100;
    return year;
}

bool matchesKeyIn(const QString &text, const QString &picture)
{
    const Picture p = parsePicture(picture);
    return p.kind == PictureKind::KeyIn && fitsKeyIn(text, p.pattern);
}

// Builds a mask in the syntax of Qt's input masks. The template "A-##" becomes "\A-99": the
// literal "A" is escaped, as it would otherwise ask for a letter.
QString keyInInputMask(const QString &picture)
{
    const Picture p = parsePicture(picture);
    if (p.kind != PictureKind::KeyIn)
        return {};
    static const QString meta = QStringLiteral("AaNnXx90DdHhBb#><!\\[]{}");
    QString mask;
    for (const QChar c : p.pattern) {
        // "9" demands a digit in a Qt mask, while "#" there would also let a sign through.
        if (c == u'#')
            mask += u'9';
        else if (meta.contains(c))
            mask += u'\\' + QString(c);
        else
            mask += c;
    }
    return mask;
}

} // namespace rt
