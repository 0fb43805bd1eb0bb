#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "shell/menubar.h"
#include "shell/menubuilder.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/login.h"
#include "sys/setallfilename.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>

// The main program: the first start of a new installation, then the login and the main frame,
// again after each close of the frame until the login is cancelled.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setQuitOnLastWindowClosed(false);

    GV_CSYSTEM.INIT();
    KMSYS_INIT(nullptr, nullptr);
    kmsys::firstStart();

    while (Login(QStringLiteral("kmmain.exe"), QStringLiteral("Kestrova Solo - Login")) == 0) {
        abc::Context context(kmdata::registry());
        auto *frame = new QMainWindow;
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->setObjectName(QStringLiteral("MainFrame"));
        frame->setWindowTitle(QStringLiteral("Kestrova - ") + GV_CSYSTEM.KM.COMNAME.str());
        auto *mdi = new QMdiArea;
        frame->setCentralWidget(mdi);

        CMENUBUILDER builder;
        builder.OPENFILES(context);
        const std::int16_t systems[] = { CMENUBUILDER::kMainProgram };
        builder.LOADITEMS(1, systems, QStringLiteral("SM1"));
        createMenuBar(builder, frame->menuBar(), {}, MenuStandardActions::forFrame(mdi));

        // Closing the frame logs out: its data files close and the login window comes back.
        QEventLoop loop;
        QObject::connect(frame, &QObject::destroyed, &loop, &QEventLoop::quit);
        setKmsysCloseHandler([frame] { frame->close(); });
        frame->resize(1024, 700);
        frame->show();
        loop.exec();
        setKmsysCloseHandler({});
        CLOSEALLFILES(context);
    }
    KMSYS_KILL();
    return 0;
}
