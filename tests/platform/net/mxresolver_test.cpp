// The mail-exchanger look-up against dnsmasq on loopback.
#include "dnsserver.h"
#include "platform/net/mxresolver.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include <gtest/gtest.h>

using testsupport::DnsServer;

namespace
{

// A macro rather than a helper function, because GTEST_SKIP and ASSERT_TRUE return from the
// function they stand in and must end the test itself. A machine without dnsmasq skips the test,
// while an installed dnsmasq that reports an error fails it. It reads the server's error(), so it
// goes after the server is constructed and before the first look-up.
#define NEED_DNS(server)                                                                                               \
    if (!DnsServer::installed())                                                                                       \
        GTEST_SKIP() << "dnsmasq is not installed (scripts/deps.sh installs it)";                                      \
    ASSERT_TRUE((server).error().isEmpty()) << (server).error().toStdString()

class MxResolverTest : public ::testing::Test
{
protected:
    // The cache belongs to the class, not to one resolver, so answers outlive a test. Two tests
    // ask for ex.test; a kept answer from one could stand in for the timeout the other expects.
    void SetUp() override { net::MxResolver::clearCache(); }
};

TEST(MxResolverOrder, PreferenceAsNumberThenHostWithoutCase)
{
    // In the first case the two hosts at 10 come before the one at 20 and are sorted by name
    // between themselves. In the last case a comparison of character codes would put "Mx-B" before
    // "mx-a", as capitals sort before small letters.
    const struct {
        QList<QPair<int, QString>> records;
        QStringList expected;
    } cases[] = {
        { { { 20, QStringLiteral("c") }, { 10, QStringLiteral("b") }, { 10, QStringLiteral("a") } },
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } },
        // Two-digit padding compared as text would put 100 before 20.
        { { { 100, QStringLiteral("x") }, { 20, QStringLiteral("y") }, { 5, QStringLiteral("z") } },
            { QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x") } },
        { { { 10, QStringLiteral("Mx-B.example") }, { 10, QStringLiteral("mx-a.example") } },
            { QStringLiteral("mx-a.example"), QStringLiteral("Mx-B.example") } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(net::MxResolver::orderedHosts(c.records), c.expected);
}

TEST_F(MxResolverTest, EqualPreferencesAreOrderedByName)
{
    // The two hosts at preference 10 are given in reverse order of name, so the expected list
    // cannot come from the order of configuration. Only mx-b.test has addresses, one of each
    // family.
    DnsServer dns({ { QStringLiteral("ex.test"), QStringLiteral("mx-c.test"), 20 },
                      { QStringLiteral("ex.test"), QStringLiteral("mx-b.test"), 10 },
                      { QStringLiteral("ex.test"), QStringLiteral("mx-a.test"), 10 } },
        { { QStringLiteral("mx-b.test"), QStringLiteral("127.0.0.2") },
            { QStringLiteral("mx-b.test"), QStringLiteral("::1") } });
    NEED_DNS(dns);
    const net::MxResolver resolver(QStringLiteral("127.0.0.1"), dns.port(), 2000);
    const net::MxLookup mx = resolver.lookup(QStringLiteral("ex.test"));
    ASSERT_TRUE(mx.ok) << mx.error.toStdString();
    EXPECT_EQ(mx.hosts,
        (QStringList { QStringLiteral("mx-a.test"), QStringLiteral("mx-b.test"), QStringLiteral("mx-c.test") }));
    QString error;
    // Both families come back in one list, with the IPv4 address first.
    EXPECT_EQ(resolver.addresses(QStringLiteral("mx-b.test"), &error),
        (QStringList { QStringLiteral("127.0.0.2"), QStringLiteral("::1") }));
    // A host without addresses gives an empty list and fills the error text.
    EXPECT_TRUE(resolver.addresses(QStringLiteral("gone.test"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(MxResolverTest, NoRecordsAndUnknownDomainsAreTold)
{
    // nomx.test exists through its address but has no mail exchanger, while unknown.test does not
    // exist at all. Both look-ups fail, and noRecords is what tells them apart.
    DnsServer dns({}, { { QStringLiteral("nomx.test"), QStringLiteral("127.0.0.3") } });
    NEED_DNS(dns);
    const net::MxResolver resolver(QStringLiteral("127.0.0.1"), dns.port(), 2000);
    const net::MxLookup nodata = resolver.lookup(QStringLiteral("nomx.test"));
    EXPECT_FALSE(nodata.ok);
    EXPECT_TRUE(nodata.noRecords);
    const net::MxLookup unknown = resolver.lookup(QStringLiteral("unknown.test"));
    EXPECT_FALSE(unknown.ok);
    EXPECT_FALSE(unknown.noRecords);
    EXPECT_EQ(unknown.error, QStringLiteral("Domain name not found"));
}

TEST_F(MxResolverTest, ASilentServerTimesOutWithinItsTime)
{
    QUdpSocket silent; // takes the queries and never answers
    // Port 0 lets the system pick a free port, which localPort() then hands to the resolver.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const net::MxResolver resolver(QStringLiteral("127.0.0.1"), silent.localPort(), 300);
    QElapsedTimer clock;
    clock.start();
    const net::MxLookup mx = resolver.lookup(QStringLiteral("ex.test"));
    EXPECT_FALSE(mx.ok);
    EXPECT_FALSE(mx.noRecords);
    EXPECT_EQ(mx.error, QStringLiteral("Timeout while contacting DNS servers"));
    // The limit is ten times the 300 ms given, to allow for a slow machine, yet below the 5000 ms
    // default, so a resolver that ignored its argument would fail here.
    EXPECT_LT(clock.elapsed(), 3000);
    // A timeout of 0 means the default, not an immediate failure.
    EXPECT_EQ(net::MxResolver(QStringLiteral("127.0.0.1"), 1, 0).timeoutMs(), 5000);
}

TEST_F(MxResolverTest, AnswersAreKeptForTheirTimeToLive)
{
    auto dns = std::make_unique<DnsServer>(
        QList<DnsServer::Mx> { { QStringLiteral("kept.test"), QStringLiteral("mx.test"), 10 },
            { QStringLiteral("brief.test"), QStringLiteral("mx.test"), 10 } },
        QList<DnsServer::Host> {}, 600);
    NEED_DNS(*dns);
    const net::MxResolver resolver(QStringLiteral("127.0.0.1"), dns->port(), 500);
    // This look-up fills the cache and has to succeed before the server is stopped.
    ASSERT_TRUE(resolver.lookup(QStringLiteral("kept.test")).ok);
    dns->stop();
    // With the server stopped only the cache can answer, and it has to return the hosts as well as
    // the ok flag.
    const net::MxLookup again = resolver.lookup(QStringLiteral("kept.test"));
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.hosts, QStringList { QStringLiteral("mx.test") });
    // Never asked before: the stopped server is asked and fails.
    EXPECT_FALSE(resolver.lookup(QStringLiteral("brief.test")).ok);
}

} // namespace
