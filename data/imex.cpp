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

void collect(QString &field, QChar c)
{
    if (field.size() < kWorkBuffer)
        field.append(c);
}

} // namespace

void CVQXIMEX::GETLINEVALUE(short mode, const QString &line, Elements array, const QString &delimiter,
                            const QString &qualifier)
{
    clearAll(array);
    if (mode != 1 && mode != 2)
        return;

    const QChar delim = delimiter.isEmpty() ? QChar(u' ') : delimiter.at(0);
    // The qualifier is compared as a one-character text padded with blanks: empty matches a blank.
    const QChar qual = qualifier.isEmpty() ? QChar(u' ') : qualifier.at(0);
    const QString text = rt::clip(line);

    Filler out(array);
    QString field;
    bool quoted = false;
    for (const QChar c : text) {
        if (mode == 2 && quoted) {
            if (c == qual)
                quoted = false;
            else
                collect(field, c);
            continue;
        }
        if (c == delim) {
            out.store(field);
            field.clear();
        } else if (mode == 2 && c == qual) {
            quoted = true;
        } else {
            collect(field, c);
        }
    }
    out.store(field);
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
    QString field;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            out.store(field);
            field.clear();
            ++i; // the line feed of a CR LF pair
        } else {
            collect(field, c);
        }
    }
    out.store(field);
}

void CVQXIMEX::GETLINEVALUE3(const QString &line, Elements array, short width)
{
    clearAll(array);
    if (width <= 0)
        return;
    for (qsizetype n = 0; n < array.values->size(); ++n) {
        const qsizetype start = n * width;
        if (start >= line.size())
            break;
        (*array.values)[n] = rt::clip(rt::cutToWidth(line.mid(start, width), array.width));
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
