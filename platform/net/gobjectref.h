#pragma once

// Private to platform/net: owns one GObject reference of GMime's objects.

#include <gmime/gmime.h>

namespace net
{

template <typename T> struct GRef {
    T *p = nullptr;
    explicit GRef(T *object)
        : p(object)
    {
    }
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
    GMimeObject *obj() const { return GMIME_OBJECT(p); }
};

} // namespace net
