#include "data/kmdata.h"
#include "sys/kmsys.h"
#include "platform/rt/messages.h"
#include "tools/upgrade/keycommands.h"
#include "tools/upgrade/servermove.h"
#include "tools/upgrade/upgraderun.h"

// upgrade: no main window; each step shows its own progress window and boxes, and the run ends.
int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The key commands and the move to a server answer on the terminal: they need no display, and a
    // box they meet (a broken key at the start, say) is written to stderr rather than waiting for a click.
    const bool terminal = upgrade::isKeyCommand(arguments) || upgrade::isMoveCommand(arguments);
    if (terminal && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv, upgrade::kProgram);
    if (terminal)
        rt::setMessagePresenter(nullptr);
    KMDATA_INIT(nullptr, nullptr);
    KMSYS_INIT(nullptr, nullptr);
    const int result = upgrade::RunUpgrade(QApplication::arguments().mid(1));
    KMSYS_KILL();
    KMDATA_KILL();
    return result;
}
