#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/ui/programstart.h"
#include "tools/docpadeditor.h"

// docpad [WT=title] [Rtf=file] [Sys=kv]: edits one RTF document. Exits 0 when it closed normally,
// 1 when the last save failed and 2 when the file given could not be loaded.
int main(int argc, char **argv)
{
    ui::Application app(argc, argv);
    rt::INICLASS settings(docpad::settingsFile(), rt::INICLASS::Storage::IniFile);
    int code = 0;
    {
        docpad::EditRTFDocument window(docpad::parseCommandLine(app.arguments().mid(1)), &settings);
        window.show();
        app.exec();
        code = window.exitCode();
    }
    if (const rt::FileError e = settings.Kill(); !e.ok())
        rt::tellFileError(QStringLiteral("The editor's settings could not be kept."), e);
    return code;
}
