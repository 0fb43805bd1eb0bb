// The conversions this build does not carry out yet: those of 4.80 and 4.85. Each looks at the files it would
// convert: a file already in the current layout (or missing) needs nothing, one in an older layout
// keeps its company from being stamped as of this version, and the user is told which.

#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "platform/store/table.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

#include <initializer_list>

namespace upgrade
{

namespace
{

struct Target {
    const char *file;
    const abc::TableInfo &(*layout)();
};

void checkLayouts(Run &run, const QString &key, std::initializer_list<Target> targets)
{
    if (!key.isEmpty() && !run.toDo(key))
        return;
    QStringList older;
    for (const Company &company : run.companies()) {
        for (const Target &t : targets) {
            const QString path = Run::fileIn(company.folder, QString::fromLatin1(t.file));
            store::Table table(run.context().session(), t.layout().store);
            const store::Error e = table.open(path);
            if (!e || e.code == store::FileNotFound)
                continue;
            run.unfinished(company);
            older << company.name + QStringLiteral(": ") + QString::fromLatin1(t.file);
        }
    }
    if (!older.isEmpty())
        inform(QStringLiteral("This upgrade cannot convert these files of an earlier version yet:|") + older.join(u'|')
            + QStringLiteral("|Their databases stay at their earlier version."));
}

} // namespace

void ConvertV480Contacts(Run &run)
{
    checkLayouts(run, QStringLiteral("v480All"), { { "km_contact.tps", &kmdata::KM_CONTACT::info } });
}

void ConvertV480(Run &run)
{
    checkLayouts(run, QStringLiteral("v480All"),
        { { "km_recmath.tps", &kmdata::KM_RECMATH::info }, { "km_recmsrc.tps", &kmdata::KM_RECMSRC::info } });
}

void ConvertV485(Run &run)
{
    checkLayouts(run, QStringLiteral("v485All"), { { "km_recmail.tps", &kmdata::KM_RECMAIL::info } });
}

} // namespace upgrade
