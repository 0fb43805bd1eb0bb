#include "data/imex.h"

namespace {

// Fields are collected in a work buffer of this many characters.
constexpr int kWorkBuffer = 255;

void clearAll(CVQXIMEX::Elements array)
{
    for (QString &v : *array.values)
        v.clear();
}

QString stripLeadingBlanks(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    return s.mid(i);
}

// Stores a finished field into the next element; false once the array is full.
class Filler {
public:
    explicit Filler(CVQXIMEX::Elements array) : m_array(array) {}

    void store(const QString &field)
    {
        if (m_next >= m_array.values->size())
            return;
        (*m_array.values)[m_next++] = rt::clip(rt::cutToWidth(stripLeadingBlanks(field), m_array.width));
    }

private:
    CVQXIMEX::Elements m_array;
    qsizetype m_next = 0;
};

// The UTF-16 units of the character at `i`: two for a surrogate pair, else one.
qsizetype unitsAt(QStringView s, qsizetype i)
{
    return s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
}

// The first character of a text, blank when it is empty.
QStringView firstChar(const QString &s, QStringView blank)
{
    return s.isEmpty() ? blank : QStringView(s).left(unitsAt(s, 0));
}

// A field being collected; it holds up to the work buffer's count of characters.
struct Field {
    QString text;
    int chars = 0;

    void add(QStringView c)
    {
        if (chars < kWorkBuffer) {
            text.append(c);
            ++chars;
        }
    }
    void clear()
    {
        text.clear();
        chars = 0;
    }
};

} // namespace

void CVQXIMEX::GETLINEVALUE(short mode, const QString &line, Elements array, const QString &delimiter,
                            const QString &qualifier)
{
    clearAll(array);
    if (mode != 1 && mode != 2)
        return;

    static const QString kBlank = QStringLiteral(" ");
    const QStringView delim = firstChar(delimiter, kBlank);
    // The qualifier is compared as a one-character text padded with blanks: empty matches a blank.
    const QStringView qual = firstChar(qualifier, kBlank);
    const QString text = rt::clip(line);

    Filler out(array);
    Field field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size();) {
        const QStringView c = QStringView(text).mid(i, unitsAt(text, i));
        i += c.size();
        if (mode == 2 && quoted) {
            if (c == qual)
                quoted = false;
            else
                field.add(c);
            continue;
        }
        if (c == delim) {
            out.store(field.text);
            field.clear();
        } else if (mode == 2 && c == qual) {
            quoted = true;
        } else {
            field.add(c);
        }
    }
    out.store(field.text);
}

void CVQXIMEX::GETLINEVALUE2(const QString &text, Elements array, const QString &lineBreak)
{
    Q_UNUSED(lineBreak) // lines always end at a carriage return
    clearAll(array);
    if (array.values->isEmpty())
        return;
    (*array.values)[0] = rt::clip(rt::cutToWidth(text, array.width));
    if (rt::clip(text).isEmpty())
        return;

    Filler out(array);
    Field field;
    for (qsizetype i = 0; i < text.size();) {
        const QStringView c = QStringView(text).mid(i, unitsAt(text, i));
        i += c.size();
        if (c == u'\r') {
            out.store(field.text);
            field.clear();
            ++i; // the line feed of a CR LF pair
        } else {
            field.add(c);
        }
    }
    out.store(field.text);
}

void CVQXIMEX::GETLINEVALUE3(const QString &line, Elements array, short width)
{
    clearAll(array);
    if (width <= 0)
        return;
    // Columns count characters, so a character outside the Basic Multilingual Plane stays whole.
    qsizetype i = 0;
    for (qsizetype n = 0; n < array.values->size() && i < line.size(); ++n) {
        const qsizetype start = i;
        for (int k = 0; k < width && i < line.size(); ++k)
            i += unitsAt(line, i);
        (*array.values)[n] = rt::clip(rt::cutToWidth(line.mid(start, i - start), array.width));
    }
}

void CVQXIMEX::REPLACECONTROLCHAR(QString &text)
{
    const qsizetype end = rt::clip(text).size();
    for (qsizetype i = 0; i < end; ++i) {
        if (text.at(i).unicode() < 32)
            text[i] = u' ';
    }
}
