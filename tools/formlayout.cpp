#include "tools/formlayoutframe.h"

#include "data/system.h"
#include "platform/rt/text.h"
#include "platform/ui/programstart.h"

// formlayout: the print-form designer. It reads no command line; its tables are those of the
// installation folder that startup.ini names.
int main(int argc, char **argv)
{
    ui::Application app(argc, argv);
    GV_CSYSTEM.INIT();
    SetFormFileNames(rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str()));
    FormDesignerFrame frame;
    frame.show();
    return app.exec();
}
