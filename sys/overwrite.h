#pragma once

#include <QString>

#include <cstdint>

// The no-access box: shows `message` (cut to 512 characters) with OK and waits; always 0. The first
// two arguments are kept but not shown.
std::int16_t OverWrite2(const QString &first, const QString &second, const QString &message);

// What every dispatcher shows when a right is refused.
QString noAccessText();
