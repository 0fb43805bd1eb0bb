#include "tools/formlayoutframe.h"

#include "platform/ui/programstart.h"

// formlayout: the print-form designer. It reads no command line; its tables are those of the
// installation folder that startup.ini names.
int main(int argc, char **argv)
{
    ui::Application app(argc, argv);
    StartFormLayout();
    FormDesignerFrame frame;
    frame.show();
    return app.exec();
}
