#include "sys/settings/helpviewer.h"

#include <QCoreApplication>

#include <cstdio>

// Prints the folder this program runs from and the help folder the help viewer finds from there,
// one a line. The install check copies it among the installed programs and starts it through a link,
// as the menu starts them.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n%s\n", qUtf8Printable(QCoreApplication::applicationDirPath()), qUtf8Printable(helpFolder()));
    return 0;
}
