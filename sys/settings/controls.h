#pragma once

#include <QString>

// Controls of the settings windows carry object names, so tests and the window framework find
// them by name.
template <class W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}
