#pragma once

#include "platform/abc/context.h"
#include "platform/rt/errorclass.h"
#include "platform/store/session.h"

#include <QString>

#include <functional>

namespace kmtrade
{

// Saves a form's change of a code unless rows still name the old code: refused without waiting for
// the data folder, asked again under the hold of `lockFile`, and saved inside that unit.
inline rt::Level saveUnlessCodeUsed(abc::Context &db, const QString &lockFile, const std::function<bool()> &oldCodeUsed,
    const std::function<rt::Level()> &refuse, const std::function<rt::Level()> &save)
{
    if (oldCodeUsed())
        return refuse();
    store::Transaction unit(db.session(), { lockFile });
    if (!unit.ok())
        return rt::Level::Notify;
    if (oldCodeUsed())
        return refuse();
    const rt::Level level = save();
    if (level == rt::Level::Benign && unit.commit())
        return rt::Level::Notify;
    return level;
}

} // namespace kmtrade
