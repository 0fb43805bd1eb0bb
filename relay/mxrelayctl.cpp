#include "platform/net/directsend.h"

#include <QCoreApplication>

// Tells a running mxrelay to end; "ClsMR=1" is the only command line that does anything. Without
// a mailer it ends quietly, and it never starts one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));

    bool close = false;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (QString argument : arguments) {
        // Switches may come with the leading "/" or "-" of the original command lines.
        if (argument.startsWith(u'/') || argument.startsWith(u'-'))
            argument.remove(0, 1);
        const qsizetype eq = argument.indexOf(u'=');
        if (eq > 0 && argument.left(eq).compare(QStringLiteral("ClsMR"), Qt::CaseInsensitive) == 0)
            close = argument.mid(eq + 1) == QStringLiteral("1");
    }
    if (close)
        net::DirectSendClient::closeMailer();
    return 0;
}
