#pragma once

#include "platform/rt/date.h"

#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// Holidays (PLHOL): a public holiday of a country (day type 3) or a day off of one user (day type 4).

// The weekday name of a date, in English ("Sunday" to "Saturday").
QString holidayDayName(rt::Date date);
// The name of a country code, blank when there is no such country.
QString holidayCountryName(abc::Context &db, const QString &code);

std::unique_ptr<ui::WindowManager> makeBrowseHolidays(ui::WindowContext &context);
void BrowseHolidays(ui::WindowContext &context);
void UpdateHolidays(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeViewHolidaysCountry(ui::WindowContext &context);
void ViewHolidaysCountry(ui::WindowContext &context);

} // namespace kmtrade
