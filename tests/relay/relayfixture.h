/*
 * Puts a local SMTP server and a DNS server that names it behind one object, so that a test can
 * look up an exchanger and deliver to it on loopback addresses. Building the struct creates both
 * servers, error() reports the first failure of the two, and NEED_WORLD has to come before a test
 * uses either.
 */
#pragma once

#include "dnsserver.h"
#include "smtpserver.h"

#include <QStringList>

#include <memory>

// The mail exchangers of "ex.test": mx-a.test on 127.0.0.2, where nothing listens, and
// mx-b.test on 127.0.0.1 with aiosmtpd; both with preference 10, so mx-a is tried first.
struct ExchangerWorld {
    std::unique_ptr<testsupport::SmtpServer> smtp;
    std::unique_ptr<testsupport::DnsServer> dns;

    explicit ExchangerWorld(
        testsupport::SmtpServer::Mode mode = testsupport::SmtpServer::Mode::StartTls, const QStringList &refused = {})
    {
        testsupport::SmtpServer::Options options;
        options.mode = mode;
        options.refused = refused;
        smtp = std::make_unique<testsupport::SmtpServer>(options);
        dns = std::make_unique<testsupport::DnsServer>(
            QList<testsupport::DnsServer::Mx> { { QStringLiteral("ex.test"), QStringLiteral("mx-b.test"), 10 },
                { QStringLiteral("ex.test"), QStringLiteral("mx-a.test"), 10 } },
            QList<testsupport::DnsServer::Host> { { QStringLiteral("mx-a.test"), QStringLiteral("127.0.0.2") },
                { QStringLiteral("mx-b.test"), QStringLiteral("127.0.0.1") },
                { QStringLiteral("nomx.test"), QStringLiteral("127.0.0.3") } });
    }
    QString error() const
    {
        // A missing dnsmasq gives an empty string, not an error; NEED_WORLD looks for it first and
        // skips the test.
        if (!testsupport::DnsServer::installed())
            return QString();
        return !dns->error().isEmpty() ? dns->error() : smtp->error();
    }
};

// It is a macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which
// has to be the test body.
#define NEED_WORLD(world)                                                                                              \
    if (!testsupport::DnsServer::installed())                                                                          \
        GTEST_SKIP() << "dnsmasq is not installed (scripts/deps.sh installs it)";                                      \
    ASSERT_TRUE((world).error().isEmpty()) << (world).error().toStdString()
