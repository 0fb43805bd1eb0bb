#pragma once

#include "platform/report/page.h"

#include <QFont>
#include <QString>

namespace report
{

// Thousandths of an inch per point.
inline constexpr double kUnitsPerPoint = 1000.0 / 72.0;

// The family a layout names, mapped onto the system's metric-compatible Liberation fonts (Arial and
// the other sans faces to Liberation Sans, Times New Roman to Liberation Serif, Courier New to
// Liberation Mono), so that the widths a layout was made for hold. Families the system has are kept.
QString resolveFamily(const QString &family);

// The font for a run, sized in page units (thousandths of an inch), for measuring and drawing on a
// painter that is scaled to page units. Needs a QGuiApplication.
QFont pageFont(const FontSpec &spec);

// Empty when the Liberation fonts were found through fontconfig; otherwise a message saying which
// fonts stand in for them.
QString fontWarning();

} // namespace report
