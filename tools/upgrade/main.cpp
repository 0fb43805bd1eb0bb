#include "data/kmdata.h"
#include "sys/kmsys.h"
#include "tools/upgrade/upgraderun.h"

// upgrade: no main window; each step shows its own progress window and boxes, and the run ends.
int main(int argc, char *argv[])
{
    ui::Application app(argc, argv, upgrade::kProgram);
    KMDATA_INIT(nullptr, nullptr);
    KMSYS_INIT(nullptr, nullptr);
    const int result = upgrade::RunUpgrade(QApplication::arguments().mid(1));
    KMSYS_KILL();
    KMDATA_KILL();
    return result;
}
