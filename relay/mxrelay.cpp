#include "platform/net/mailbuild.h"
#include "platform/rt/namedflag.h"
#include "relay/ownerwatch.h"
#include "relay/relayserver.h"

#include <QCoreApplication>

#include <cstdio>

// The direct-send mailer: one copy per user, reached through its socket, with no window.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));

    // Held until the process ends, so a crashed copy frees it.
    rt::NamedFlag running(QStringLiteral("MXRELAYRUN"));
    if (!running.set())
        return 1;

    net::initMailLibraries();
    relay::RelayServer server(relay::DeliverySettings::fromRegistry());
    QString error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "mxrelay: cannot listen: %s\n", qPrintable(error));
        return 2;
    }
    QObject::connect(&server, &relay::RelayServer::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Started for a program: it ends with that program, however that one ended.
    if (const qint64 owner = relay::ownerFromArguments(QCoreApplication::arguments()))
        relay::watchOwner(owner, &server, [&server] { server.closeWhenDone(); });
    return app.exec() == 0 ? 0 : 2;
}
