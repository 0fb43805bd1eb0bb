#include <QApplication>
#include <QMessageBox>

#include <cstdio>

// formlayout is not part of this build yet; say so instead of pretending to run. Started from the menu it
// has no console, so the user is told in a box as well.
int main(int argc, char **argv)
{
    static const char text[] = "The print-form designer is not available in this build yet.";
    std::fprintf(stderr, "formlayout: %s\n", text);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return 2;
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, QStringLiteral("Print-form designer"), QString::fromLatin1(text));
    return 2;
}
