#include "data/kmdata.h"
#include "platform/ui/messagebox_presenter.h"
#include "sys/kmsys.h"
#include "tools/upgrade/upgraderun.h"

#include <QApplication>

// upgrade: no main window; each step shows its own progress window and boxes, and the run ends.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::installMessageBoxPresenter();
    KMDATA_INIT(nullptr, nullptr);
    KMSYS_INIT(nullptr, nullptr);
    const int result = upgrade::RunUpgrade(QApplication::arguments().mid(1));
    KMSYS_KILL();
    KMDATA_KILL();
    return result;
}
