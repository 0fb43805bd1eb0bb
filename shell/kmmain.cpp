#include <QApplication>
#include <QMainWindow>

// The main program. Until the login and the main frame are in place it opens an empty frame.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));

    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Kestrova"));
    frame.resize(1024, 700);
    frame.show();
    return app.exec();
}
