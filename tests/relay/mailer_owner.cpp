// A program that starts mxrelay as the mail programs do, says "ready" once it answers, and waits
// to be killed.
#include "platform/net/directsend.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    net::DirectSendClient client;
    if (!client.connectToMailer(true, 10000)) {
        std::puts("failed");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
