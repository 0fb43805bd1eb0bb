#pragma once

#include "platform/store/error.h"

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>

namespace abc
{
class FileManager;
}

// The common error box: shows a failure in one of a few fixed layouts with the file error appended.
class CVQXTERMS
{
public:
    // 0 captures the current file error and shows nothing; 1 shows the captured one; 2 captures and
    // shows; 3 captures and shows with the engine's text inline; any other type shows the text alone.
    void ERRMSG(int type, const QString &text = QString(), abc::FileManager *file = nullptr);
    // ERRMSG type 2 for an error the caller holds that no file operation left (a unit's commit).
    void showError(const QString &text, const store::Error &error);
    // What ERRMSG types 1 to 3 show of `error` after `text`, and their title.
    static QString boxText(int type, const QString &text, const store::Error &error);
    static QString boxTitle() { return QStringLiteral("Error"); }

    // The state captured last (by any thread).
    static store::Error captured();

    // Weekday and marital-status texts, due dates, day differences and terms (termsfns.cpp).
    // Language "E" is English, any other Malay.
    QString WEEKDAYDESC(const QString &language, rt::Date date) const;
    // 0..6 for a weekday name (case and trailing blanks ignored); 0 when nothing matches.
    std::int32_t WEEKDAYNOFROMDESC(const QString &language, const QString &name) const;
    // Type 1 English, 2 Malay, other types blank.
    QString GETMARITALSTATUSA(std::int16_t type, const QString &code) const;
    rt::Date GETMONTHEND(std::int16_t year, std::int16_t month) const;
    rt::Date FUTUREDATE(rt::Date date, std::int32_t years, std::int32_t months, std::int32_t weeks, std::int32_t days,
        std::int16_t weekendRule) const;
    // days := to - from; text blank for 0, else "N days from today" or "N days before today".
    void DAYSDIFF(rt::Date from, rt::Date to, std::int32_t &days, QString &text) const;
    // "N days", or "C.O.D" for 0 and less.
    QString ASSIGNWORD(std::int16_t days) const;
    // The digits of the text in their order.
    QString GETNUMERICA(const QString &text) const;
    // The date's year and month and its week within the month: with pad 1 weeks are the rows of a
    // Sunday-first month grid, otherwise days 1-7 are week 1, 8-14 week 2 and so on.
    void WEEKINMONTH(std::int16_t pad, rt::Date date, std::int16_t &year, std::int16_t &month, std::uint8_t &week) const;
};
