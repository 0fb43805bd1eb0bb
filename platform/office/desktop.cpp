#include "platform/office/desktop.h"

#include "platform/rt/process.h"
#include "platform/rt/registry.h"

#include <QFileInfo>

namespace office
{

namespace
{
const QString kOpener = QStringLiteral("xdg-open");
}

QString desktopOpener()
{
    if (!rt::Registry(QStringLiteral("Programs")).text(kOpener).trimmed().isEmpty())
        return rt::programPath(kOpener);
    return QStringLiteral("/usr/bin/xdg-open");
}

QString openWithDesktop(const QString &file)
{
    const QString program = desktopOpener();
    // An absolute path, so that the opener never takes the name for an option.
    const rt::ProcessResult r = rt::startDetached(program, { QFileInfo(file).absoluteFilePath() });
    if (r.ok())
        return QString();
    return r.errorText.isEmpty() ? program : r.errorText;
}

} // namespace office
