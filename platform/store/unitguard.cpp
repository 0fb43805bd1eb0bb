#include "platform/store/unitguard.h"

#include "platform/store/pgconnection.h"
#include "platform/store/session.h"

#include <QFileInfo>

namespace store
{

Error guardByHolds(Session &session, const QString &path)
{
    if (path.isEmpty() || !path.contains(QLatin1Char('/')))
        return Error::of(InvalidFilename, path);
    Error err;
    Connection *c = session.connect(QFileInfo(path).absolutePath(), false, err);
    if (!c)
        return err.code == FileNotFound ? Error() : err;
    if (Error e = session.writing(*c))
        return e;
    // An inner unit is part of its outer one, which may read to change what it reads.
    if (auto *pg = dynamic_cast<PgConnection *>(c); pg && pg->txDepth == 1)
        pg->guardByHolds();
    return Error();
}

} // namespace store
