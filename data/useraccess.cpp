#include "data/useraccess.h"

#include "data/dictionary/tables/user_access.h"
#include "data/framestatus.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace
{

store::Error beforeDelete(abc::FileManager &fm)
{
    // The step only tells; the delete goes on whatever the status line does, and a failed read
    // that the caller has not looked at yet stays its last file error.
    const store::Error before = abc::lastFileError();
    const auto &r = fm.rec<kmdata::USER_ACCESS_Record>();
    showFrameStatus(QStringLiteral("Deleting security record ") + r.FUNC_NAME.padded());
    // Lets the frame paint the text; no clicks or keys run inside the delete's transaction.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    abc::setLastFileError(before);
    return store::Error();
}

} // namespace

void installUserAccessSteps()
{
    abc::setWriteHook(kmdata::USER_ACCESS::info(), abc::HookDeleteBefore, beforeDelete);
}
