/*
 * Hooks one check into inserts and changes of both tables; a record that fails field validation is
 * answered with an error naming its file.
 */
#include "data/formchecks.h"

#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"

namespace kmdata
{

namespace
{

store::Error checkPositions(abc::FileManager &fm)
{
    // Zero failures gives the empty error, which lets the write stand.
    if (fm.validateFields(true) == 0)
        return {};
    return store::Error::of(store::InvalidRecordDeclaration, fm.fileName(), QStringLiteral("A position is negative."));
}

} // namespace

void installFormPositionChecks()
{
    for (const abc::TableInfo *table : { &SYSCTRL::info(), &SYSSTDFL::info() }) {
        abc::setWriteHook(*table, abc::HookInsertAfter, &checkPositions);
        abc::setWriteHook(*table, abc::HookChangeAfter, &checkPositions);
    }
}

} // namespace kmdata
