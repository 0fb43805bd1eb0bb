#include "reports/frame/previewer.h"

#include "platform/report/output.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

QString CRPTPREVIEWER::MASSFAX(const report::PageSet &pages, const QString &text)
{
    QString result = QStringLiteral("1=Fail");
    const QString program = rt::programPath(QStringLiteral("faxdispatch"));
    if (!rt::checkProgram(program).ok()) {
        rt::message(QStringLiteral("Fax add-on accessory not install.|You can download it from our web site."),
            QStringLiteral("Message"));
        return result;
    }
    IMAGEQUEUE = pages;
    IMAGECOUNT = pages.count();
    PRINTINGOPTION = 1;
    INIT();
    TEMPIMAGEQUEUE = pages.withFiles(pages.files());
    TEXTFILENAME.clear();
    if (!TEMPIMAGEQUEUE.isEmpty() && WRITEPAGELIST(1) == 0) {
        QLabel status(QStringLiteral("Fax process in progress..."));
        status.setObjectName(QStringLiteral("FaxStatus"));
        status.setWindowTitle(QStringLiteral("Message"));
        status.setMargin(20);
        status.show();
        // The page list and the caller's text go as arguments of their own: never a command line.
        QProcess fax;
        fax.setProgram(program);
        fax.setArguments({ QStringLiteral("massfax"), TEXTFILENAME, rt::clip(text) });
        fax.setProcessChannelMode(QProcess::ForwardedChannels);
        QEventLoop wait;
        QObject::connect(&fax, &QProcess::finished, &wait, &QEventLoop::quit);
        fax.start();
        // The window repaints while the fax program runs.
        if (fax.waitForStarted(-1) && fax.state() != QProcess::NotRunning)
            wait.exec();
        if (fax.error() != QProcess::FailedToStart && fax.state() == QProcess::NotRunning
            && fax.exitStatus() == QProcess::NormalExit)
            result = QString::number(fax.exitCode());
        status.close();
    }
    // Our own page lists beside the pages; without pages there is no folder of ours to look in.
    const QString anchor = !TEXTFILENAME.isEmpty() ? TEXTFILENAME
        : pages.isEmpty()                          ? QString()
                          : QFileInfo(pages.file(0)).absolutePath() + QStringLiteral("/fax0.txt");
    if (!anchor.isEmpty())
        report::purgeOldPageLists(QStringLiteral("fax*.txt"), anchor);
    KILL();
    return result;
}
