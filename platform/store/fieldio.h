#pragma once

// Moves record fields into and out of store values; the generated row conversions call these.

#include "platform/rt/decimal.h"
#include "platform/rt/sealed.h"
#include "platform/rt/text.h"
#include "platform/store/value.h"

#include <QByteArray>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace store
{

template <int N> inline void put(Value &v, const rt::Text<N> &t)
{
    v = t.str();
}
template <int N> inline void get(const Value &v, rt::Text<N> &t)
{
    t = asText(v);
}

// A sealed field moves only its sealed form.
template <int N> inline void put(Value &v, const rt::Sealed<N> &s)
{
    v = s.sealedForm();
}
template <int N> inline void get(const Value &v, rt::Sealed<N> &s)
{
    s.setSealedForm(asText(v));
}

template <int D, int P> inline void put(Value &v, const rt::Dec<D, P> &d)
{
    v = d.scaled();
}
template <int D, int P> inline void get(const Value &v, rt::Dec<D, P> &d)
{
    if (!d.setScaled(asInt(v)))
        d.clear();
}

template <class T>
requires std::is_integral_v<T>
inline void put(Value &v, T x)
{
    v = static_cast<std::int64_t>(x);
}
template <class T>
requires std::is_integral_v<T>
inline void get(const Value &v, T &x)
{
    x = static_cast<T>(asInt(v));
}

template <class T>
requires std::is_floating_point_v<T>
inline void put(Value &v, T x)
{
    v = static_cast<double>(x);
}
template <class T>
requires std::is_floating_point_v<T>
inline void get(const Value &v, T &x)
{
    x = static_cast<T>(asReal(v));
}

inline void put(Value &v, const QByteArray &b)
{
    v = b;
}
inline void get(const Value &v, QByteArray &b)
{
    b = asBytes(v);
}

// What a decimal field that refused its last value puts into a row to be written: a number no column's
// digits hold, so the table refuses the write (a form or an import never stores the old value or a cut
// one in its place).
inline constexpr std::int64_t kRefusedDecimal = std::numeric_limits<std::int64_t>::min();

// Into a row that is written: as put(), but a refused decimal goes as kRefusedDecimal. Reads of the
// buffer (a field's text, a key to seek) keep put(), which gives the value the field kept.
template <class T> inline void putStored(Value &v, const T &x)
{
    put(v, x);
}
template <int D, int P> inline void putStored(Value &v, const rt::Dec<D, P> &d)
{
    if (d.refused())
        v = kRefusedDecimal;
    else
        put(v, d);
}

} // namespace store
