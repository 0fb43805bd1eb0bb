// The test run's seeded database on its server: an installation's tables as its first start seeds
// them (rights, number series, currencies, countries, the menu, the print forms' fields, the field
// groups), made once before the server's tests. An installation of a test that starts with a first
// start is a copy of it, so that its first start finds them seeded and writes only what is its own
// (the example database, the administrator and their files).
//   seedtemplate --km-server=FILE
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/seedsync.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    rt::ScriptedMessages boxes;
    try {
        if (testsupport::testServerFile().isEmpty()) {
            std::fprintf(stderr, "seedtemplate: no test server given (--km-server=FILE)\n");
            return 2;
        }
        testsupport::TempInstallation installation(
            { .user = "", .ownHome = true, .keptDatabase = testsupport::kSeededDatabase });
        KMSYS_INIT(nullptr, nullptr);
        SETALLFILENAME();
        abc::Context context(kmdata::registry());
        GV_CSYSTEM.oids().reserve(context);
        const kmsys::SeedSyncResult seeded = kmsys::syncSeed(context);
        if (!seeded.ok()) {
            std::fprintf(stderr, "seedtemplate: the seed was not written: %s\n",
                qPrintable(seeded.problem.isEmpty() ? seeded.error.text() : seeded.problem));
            return 1;
        }
        kmsys::seedFieldGroups(context);
        if (boxes.count() > 0) {
            std::fprintf(stderr, "seedtemplate: %s\n", qPrintable(boxes.texts().join(u'\n')));
            return 1;
        }
        std::printf("seedtemplate: %d rows in %s\n", seeded.added, testsupport::kSeededDatabase);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "seedtemplate: %s\n", e.what());
        return 1;
    }
    return 0;
}
