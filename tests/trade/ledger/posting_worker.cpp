// A second workstation for the posting tests: points the data files at the example database of
// the installation named by startup.ini and locks a range of documents.
//   posting_worker CODE FIRST LAST PAUSE [STOP]
//       locks FIRST..LAST of CODE, PAUSE ms between documents, and prints the number it locked; the
//       boxes it shows, the closing one too, go to standard error. With STOP it prints "stopped"
//       once STOP documents are done and waits there to be killed.
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/setallfilename.h"
#include "trade/objects/posting.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.OID = "X";
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    context.session().setRecoverSeconds(60);
    kmtrade::PostingRange range;
    range.firstNo = args.value(2);
    range.lastNo = args.value(3);
    const int pause = args.value(4).toInt();
    const int stop = args.value(5).toInt();
    kmtrade::PostingRun run(context, kmtrade::PostingMode::Lock, { args.value(1) }, range);
    for (int steps = 1; run.step(); ++steps) {
        if (steps == stop) {
            std::printf("stopped\n");
            std::fflush(stdout);
            for (;;)
                QThread::sleep(60);
        }
        if (pause > 0)
            QThread::msleep(pause);
    }
    run.finish();
    for (const QString &text : boxes.texts())
        std::fprintf(stderr, "%s\n", qPrintable(text));
    std::printf("%d\n", run.count());
    return run.failed() ? 1 : 0;
}
