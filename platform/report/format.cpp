#include "platform/report/format.h"

#include <QDate>
#include <QTime>

namespace report {

namespace {

// Stand-in for the runtime's pictures until they are in place: the common shapes the reports use.
QString groupThousands(const QString &digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

QString numberPicture(const Value &v, QStringView pic)
{
    // n[-][_]width[.places][b]
    bool minus = false, noGroup = false, blankZero = false;
    int i = 1;
    while (i < pic.size() && (pic[i] == u'-' || pic[i] == u'_')) {
        (pic[i] == u'-' ? minus : noGroup) = true;
        ++i;
    }
    int width = 0;
    while (i < pic.size() && pic[i].isDigit())
        width = width * 10 + pic[i++].digitValue();
    int places = 0;
    if (i < pic.size() && pic[i] == u'.') {
        ++i;
        while (i < pic.size() && pic[i].isDigit())
            places = places * 10 + pic[i++].digitValue();
    }
    if (i < pic.size() && pic[i].toLower() == u'b')
        blankZero = true;
    const rt::Decimal d = v.number().rounded(places);
    if (blankZero && d.isZero())
        return QString(width, QLatin1Char(' '));
    QString text = d.abs().toString(places);
    QString whole = text.section(QLatin1Char('.'), 0, 0);
    const QString frac = places > 0 ? text.section(QLatin1Char('.'), 1) : QString();
    if (!noGroup)
        whole = groupThousands(whole);
    QString out = places > 0 ? whole + QLatin1Char('.') + frac : whole;
    if (d.sign() < 0)
        out = (minus ? QStringLiteral("-") : QStringLiteral("-")) + out;
    return out.rightJustified(width, QLatin1Char(' '));
}

QString datePicture(const Value &v, QStringView pic)
{
    const rt::Date day = v.kind() == Value::Kind::Date ? v.dateValue() : rt::Date(v.integer());
    if (day == rt::kNoDate)
        return QString();
    const int y = rt::yearOf(day), m = rt::monthOf(day), dd = rt::dayOf(day);
    const int style = pic.mid(1).toInt();
    const auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    switch (style) {
    case 1:
        return two(m) + QLatin1Char('/') + two(dd) + QLatin1Char('/') + two(y % 100);
    case 2:
        return two(m) + QLatin1Char('/') + two(dd) + QLatin1Char('/') + QString::number(y);
    case 5:
        return two(dd) + QLatin1Char('/') + two(m) + QLatin1Char('/') + two(y % 100);
    case 6:
    default:
        return two(dd) + QLatin1Char('/') + two(m) + QLatin1Char('/') + QString::number(y);
    }
}

QString timePicture(const Value &v, QStringView pic)
{
    const rt::Time t = v.kind() == Value::Kind::Time ? v.timeValue() : rt::Time(v.integer());
    if (t == rt::kNoTime)
        return QString();
    const int h = (t - 1) / 360000, m = (t - 1) / 6000 % 60, s = (t - 1) / 100 % 60;
    const auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    const int style = pic.mid(1).toInt();
    if (style == 1 || style == 3)
        return two(h) + QLatin1Char(':') + two(m);
    return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

// Pattern pictures: "<" a digit or a blank in front, "#" a digit; the rest is literal.
QString patternPicture(const Value &v, QStringView pic)
{
    QStringView body = pic.mid(1);
    if (!body.isEmpty() && body.back().toLower() == u'p')
        body.chop(1);
    int slots = 0;
    for (QChar c : body)
        if (c == u'<' || c == u'#')
            ++slots;
    const QString digits = QString::number(std::llabs(v.integer())).rightJustified(slots, QLatin1Char(' '));
    QString out;
    int k = 0;
    for (QChar c : body) {
        if (c == u'<' || c == u'#') {
            QChar d = digits.at(digits.size() - slots + k++);
            out += (c == u'#' && d == u' ') ? QChar(u'0') : d;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString formatValue(const Value &value, const QString &picture)
{
    QStringView pic(picture);
    if (pic.startsWith(u'@'))
        pic = pic.mid(1);
    if (pic.isEmpty())
        return value.toString();
    switch (pic.front().toLower().unicode()) {
    case 's': {
        const int width = pic.mid(1).toInt();
        const QString text = value.text();
        return width > 0 ? text.left(width) : text;
    }
    case 'n':
        return value.kind() == Value::Kind::Text ? value.text() : numberPicture(value, pic);
    case 'd':
        return datePicture(value, pic);
    case 't':
        return timePicture(value, pic);
    case 'p':
        return patternPicture(value, pic);
    default:
        return value.toString();
    }
}

} // namespace report
