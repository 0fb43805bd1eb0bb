#pragma once

#include "platform/rt/text.h"

#include <QList>
#include <QString>

#include <array>
#include <span>

// Splits one line of an import file, a clipboard text or a stored list into the elements of a
// caller's array of fixed-width texts. Every method clears the whole array first; a field longer
// than an element is cut to the element's width, and nothing is written past the last element.
class CVQXIMEX {
public:
    // The caller's array: its element count and width travel with it.
    struct Elements {
        QList<QString> *values;
        int width;
    };

    // mode 1: delimited fields; mode 2: delimited fields with a text qualifier; other modes only clear.
    // Only the first character of the delimiter counts; an empty delimiter stands for a blank.
    void GETLINEVALUE(short mode, const QString &line, Elements array, const QString &delimiter,
                      const QString &qualifier);
    // One element per line; lines end at a carriage return, and the character after it is skipped.
    void GETLINEVALUE2(const QString &text, Elements array, const QString &lineBreak);
    // Element n receives characters (n-1)*width+1 .. n*width of the line.
    void GETLINEVALUE3(const QString &line, Elements array, short width);
    // Characters below code 32 become blanks, in place.
    void REPLACECONTROLCHAR(QString &text);

    // Adaptors for arrays of fixed-width record texts.
    template <int N, std::size_t Count>
    void GETLINEVALUE(short mode, const QString &line, std::array<rt::Text<N>, Count> &array,
                      const QString &delimiter, const QString &qualifier)
    {
        QList<QString> values(Count);
        GETLINEVALUE(mode, line, Elements{&values, N}, delimiter, qualifier);
        copyBack(values, array);
    }
    template <int N, std::size_t Count>
    void GETLINEVALUE2(const QString &text, std::array<rt::Text<N>, Count> &array, const QString &lineBreak)
    {
        QList<QString> values(Count);
        GETLINEVALUE2(text, Elements{&values, N}, lineBreak);
        copyBack(values, array);
    }
    template <int N, std::size_t Count>
    void GETLINEVALUE3(const QString &line, std::array<rt::Text<N>, Count> &array, short width)
    {
        QList<QString> values(Count);
        GETLINEVALUE3(line, Elements{&values, N}, width);
        copyBack(values, array);
    }

private:
    template <int N, std::size_t Count>
    static void copyBack(const QList<QString> &values, std::array<rt::Text<N>, Count> &array)
    {
        for (std::size_t i = 0; i < Count; ++i)
            array[i] = values[qsizetype(i)];
    }
};
