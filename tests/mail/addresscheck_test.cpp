// The address syntax rule, the mail-server look-up against dnsmasq on loopback, the DNS check's
// domain cache and the address checker's work file and arguments.
#include "dnsserver.h"
#include "mail/lists/addresscheck.h"
#include "platform/net/mxresolver.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

using testsupport::DnsServer;

namespace
{

// Feeds literal input to the mailcheck functions and compares the texts they give back. The syntax
// rule is a plain function run over a table. The look-up tests first start a DnsServer with a few
// invented domains and pass its port to getMailServer, whose raw reply lookupError then condenses
// into the text a user sees. dnsCheck and recheck take the look-up as a function, so a counting
// wrapper around getMailServer can show how often a domain is really asked for.
TEST(AddressSyntax, EachRuleInItsOrder)
{
    const struct {
        const char *address;
        const char *error;
    } cases[] = {
        { "", "Blank email address" },
        { "    ", "Blank email address" },
        { "john.example.com", "No @ separator" },
        { "@example.com", "No user name" },
        { "john@", "No domain name" },
        { "john@   ", "No domain name" },
        { "jo hn@example.com", "Invalid character in user name" },
        { "john+tag@example.com", "Invalid character in user name" },
        { ".john@example.com", "User name starts with period" },
        { "john.@example.com", "User name ends with period" },
        { "jo..hn@example.com", "2 sequential periods in user name" },
        { "john@.example.com", "domain name starts with period" },
        { "john@example.com.", "Domain name ends with period" },
        { "john@example..com", "2 sequential periods in domain name" },
        { "john@exa@mple.com", "Invalid character in domain name" },
        { "john@localhost", "No domain period(.) separator" },
        { "john@example.c", "General domain needs be at least 2 characters long" },
        { "john@example.co", "" },
        { "  John.Smith_1-a@Mail-1.Example_2.COM  ", "" },
        { "j\u00e9r\u00f4me@example.com", "Invalid character in user name" },
        // Letters that upper-case into A to Z by Unicode rules are still not A to Z.
        { "stra\u00dfe@example.com", "Invalid character in user name" },
        { "j\u0131ll@example.com", "Invalid character in user name" },
        { "\u017fam@example.com", "Invalid character in user name" },
        { "m\u00fcller@example.com", "Invalid character in user name" },
        { "john@stra\u00dfe.com", "Invalid character in domain name" },
    };
    // EXPECT lets the remaining rows run after a mismatch, and the address added to the message
    // tells which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(mailcheck::emailSyntaxError(QString::fromUtf8(c.address)), QString::fromUtf8(c.error)) << c.address;
}

// Expands to two statements that both leave the calling function, so it belongs directly in a test
// body and not under an unbraced if or in a helper that returns a value. A machine without dnsmasq
// skips the test, while a server that failed to start fails it. The caller supplies the closing
// semicolon.
#define NEED_DNS(server)                                                                                               \
    if (!DnsServer::installed())                                                                                       \
        GTEST_SKIP() << "dnsmasq is not installed (scripts/deps.sh installs it)";                                      \
    ASSERT_TRUE((server).error().isEmpty()) << (server).error().toStdString()

class MailServerTest : public ::testing::Test
{
protected:
    // The cache belongs to the class and outlives a test. Both tests here use good.test, each with
    // its own server, so an answer kept from one could stand in for a look-up that the other means
    // to make.
    void SetUp() override { net::MxResolver::clearCache(); }
};

TEST_F(MailServerTest, AnswersForAMailServerAnUnknownDomainAndASilentServer)
{
    // good.test has a mail server and an address for it. nomx.test has an address but no mail
    // server, and unknown.test is left out, which gives three different answers from one server.
    DnsServer dns({ { QStringLiteral("good.test"), QStringLiteral("mx.good.test"), 10 } },
        { { QStringLiteral("mx.good.test"), QStringLiteral("127.0.0.2") },
            { QStringLiteral("nomx.test"), QStringLiteral("127.0.0.3") } });
    NEED_DNS(dns);
    const QString ok
        = mailcheck::getMailServer(QStringLiteral("127.0.0.1"), dns.port(), QStringLiteral("a@good.test"), 2000);
    EXPECT_TRUE(ok.startsWith(QStringLiteral("MailServer:"))) << ok.toStdString();
    EXPECT_TRUE(mailcheck::lookupError(ok).isEmpty());

    const QString unknown
        = mailcheck::getMailServer(QStringLiteral("127.0.0.1"), dns.port(), QStringLiteral("a@unknown.test"), 2000);
    EXPECT_TRUE(unknown.contains(QStringLiteral("Reports Query Name Error"))) << unknown.toStdString();
    EXPECT_EQ(mailcheck::lookupError(unknown), QStringLiteral("Invalid domain name"));

    const QString nomx
        = mailcheck::getMailServer(QStringLiteral("127.0.0.1"), dns.port(), QStringLiteral("a@nomx.test"), 2000);
    // For a domain that exists without a mail server the test asks just for some error and leaves
    // its wording open.
    EXPECT_FALSE(nomx.startsWith(QStringLiteral("MailServer:")));
    EXPECT_FALSE(mailcheck::lookupError(nomx).isEmpty());

    // A bound port that never answers.
    QUdpSocket silent;
    // Port 0 lets the system choose a free port. The socket must stay in scope during the look-up:
    // it keeps the port bound, so the query goes unanswered instead of being refused.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    // The wait runs to its end here, hence 300 where the answered look-ups allow 2000. good.test
    // was already found through the other port, so the error expected below also shows that this
    // earlier answer is not reused.
    const QString timeout
        = mailcheck::getMailServer(QStringLiteral("127.0.0.1"), silent.localPort(), QStringLiteral("a@good.test"), 300);
    EXPECT_TRUE(timeout.contains(QStringLiteral("Reports Query Server Error"))) << timeout.toStdString();
    // A silent server and an unknown domain end in the same short text. The raw reply checked
    // above is what tells them apart.
    EXPECT_EQ(mailcheck::lookupError(timeout), QStringLiteral("Invalid domain name"));
}

TEST_F(MailServerTest, ThreeContactsOfOneDomainCostOneLookupAndRecheckTellsEachStatus)
{
    DnsServer dns({ { QStringLiteral("good.test"), QStringLiteral("mx.good.test"), 10 } },
        { { QStringLiteral("mx.good.test"), QStringLiteral("127.0.0.2") } });
    NEED_DNS(dns);
    int calls = 0;
    // Captures the counter and the server by reference, so it may be called only while both are
    // alive.
    const mailcheck::MailServerLookup lookup = [&](const QString &address) {
        ++calls;
        return mailcheck::getMailServer(QStringLiteral("127.0.0.1"), dns.port(), address, 2000);
    };
    // The names are out of order and the two bad.test addresses stand at opposite ends, so the
    // checks below can tell sorting by name from keeping the input order.
    const QList<mailcheck::AddressEntry> entries = {
        { QStringLiteral("3"), QStringLiteral("Zed"), QStringLiteral("z@bad.test"), {} },
        { QStringLiteral("1"), QStringLiteral("Anna"), QStringLiteral("a@good.test"), {} },
        { QStringLiteral("2"), QStringLiteral("Bert"), QStringLiteral("b@good.test"), {} },
        { QStringLiteral("4"), QStringLiteral("Carl"), QStringLiteral("c@good.test"), {} },
        { QStringLiteral("5"), QStringLiteral("Abel"), QStringLiteral("x@bad.test"), {} },
    };
    // Traced: Zed's bad.test is one call, good.test is one call for Anna, Bert and Carl together,
    // and Abel's bad.test is asked again, which makes 3.
    QList<mailcheck::AddressEntry> errors = mailcheck::dnsCheck(entries, lookup, {});
    // good.test once; a failed domain is asked again for each address.
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].name, QStringLiteral("Abel"));
    EXPECT_EQ(errors[1].name, QStringLiteral("Zed"));
    EXPECT_EQ(errors[0].error, QStringLiteral("Invalid domain name"));

    mailcheck::recheck(errors, lookup, {});
    // Both listed errors are asked again, so the count goes from 3 to 5.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(errors[0].error, QStringLiteral("Recheck status: Invalid domain name"));
    // Stands for an address corrected between two rechecks. The entry stays in the list at its
    // place and reports the valid domain there, so index 1 is still Zed.
    errors[1].address = QStringLiteral("z@good.test");
    mailcheck::recheck(errors, lookup, {});
    EXPECT_EQ(errors[1].error, QStringLiteral("Recheck status: Domain name valid"));
}

TEST(AddressChecker, WorkFileLinesAndArguments)
{
    // The line has fixed columns: 32 characters, a bar, 40 characters, a bar and 80 characters, or
    // 32 + 1 + 40 + 1 + 80 = 154. The address is 90 + 12 = 102 characters long and is cut to 80,
    // so the "@example.com" is lost and 80 x remain.
    const QString line = mailcheck::verifyLine(
        QStringLiteral("OID1"), QStringLiteral("Anna Smith"), QString(90, u'x') + QStringLiteral("@example.com"));
    EXPECT_EQ(line.size(), 154);
    EXPECT_EQ(line.at(32), u'|');
    EXPECT_EQ(line.at(73), u'|');
    EXPECT_EQ(line.mid(33, 40).trimmed(), QStringLiteral("Anna Smith"));
    EXPECT_EQ(line.mid(74), QString(80, u'x'));
    // The server loses its blanks and 4 is passed on as 4000. The list stands in parentheses
    // because the macro would otherwise split it at its commas.
    EXPECT_EQ(mailcheck::verifyArguments(QStringLiteral("/tmp/c123456.txt"), QStringLiteral(" 10.0.0.1 "), 4, 7),
        (QStringList { QStringLiteral("1"), QStringLiteral("/tmp/c123456.txt"), QStringLiteral("10.0.0.1"),
            QStringLiteral("4000"), QStringLiteral("7") }));
}

} // namespace
