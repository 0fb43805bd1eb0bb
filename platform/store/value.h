#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace store
{

// One stored value: whole numbers (also dates, times and decimals as scaled integers), floating point
// (the dictionary's real fields only), text and bytes. Never null: a blank text is "", zero is 0.
using Value = std::variant<std::int64_t, double, QString, QByteArray>;

// A record as the store sees it: one value per column, in column order.
using Row = std::vector<Value>;

inline std::int64_t asInt(const Value &v)
{
    if (auto p = std::get_if<std::int64_t>(&v))
        return *p;
    if (auto d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    return 0;
}

inline double asReal(const Value &v)
{
    if (auto d = std::get_if<double>(&v))
        return *d;
    if (auto p = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*p);
    return 0.0;
}

inline QString asText(const Value &v)
{
    if (auto s = std::get_if<QString>(&v))
        return *s;
    if (auto p = std::get_if<std::int64_t>(&v))
        return QString::number(*p);
    return QString();
}

inline QByteArray asBytes(const Value &v)
{
    if (auto b = std::get_if<QByteArray>(&v))
        return *b;
    if (auto s = std::get_if<QString>(&v))
        return s->toUtf8();
    return QByteArray();
}

} // namespace store
