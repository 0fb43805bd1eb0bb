// The receivables document kinds.
#include "tests/support/crmfixture.h"

#include "objects/documents/ardockinds.h"

namespace
{

TEST(DocumentKinds, EachKindHoldsExactlyItsCodes)
{
    const QStringList all = { "ARB", "ACS", "ADN", "ACN", "ARL", "ARM", "ARR", "ARO" };
    // Row n - 1 lists the codes of kind n, so the order of the rows is part of what is expected:
    // "ARR" stands in the rows of kinds 3, 4, 5 and 7 and must give 0 for the other five.
    const QStringList kinds[] = {
        { "ARB", "ACS", "ADN", "ACN" },
        { "ARB", "ACS", "ADN", "ACN", "ARL", "ARM" },
        { "ARB", "ACS", "ADN", "ACN", "ARL", "ARM", "ARR" },
        { "ARB", "ACS", "ADN", "ACN", "ARL", "ARM", "ARR", "ARO" },
        { "ARR", "ARO" },
        { "ARB", "ACS", "ADN", "ARL" },
        { "ARB", "ACS", "ADN", "ACN", "ARR" },
        { "ARL", "ARM" },
        { "ACN", "ARM" },
    };
    // Each of the 72 pairs of kind and code is tried, so a code wrongly let into a kind fails just
    // as one left out does.
    for (int kind = 1; kind <= 9; ++kind) {
        for (const QString &code : all) {
            const int expected = kinds[kind - 1].contains(code) ? 1 : 0;
            EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(code, std::uint8_t(kind)), expected)
                << code.toStdString() << " kind " << kind;
        }
    }
}

TEST(DocumentKinds, CodesCompareBlankPaddedAndUnknownOnesBelongNowhere)
{
    EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(QStringLiteral("ARR       "), 3), 1);
    EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(QStringLiteral("ARR"), 2), 0);
    EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(QStringLiteral("arb"), 1), 0);
    // Two valid codes in one string are no code: the whole value is compared.
    EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(QStringLiteral("ARB ACS"), 1), 0);
    EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(QString(), 1), 0);
    // The values next to the range 1 to 9, and the largest a std::uint8_t can hold.
    for (int kind : { 0, 10, 255 })
        EXPECT_EQ(CLEDGERTRAN::ISDOCKIND(QStringLiteral("ARB"), std::uint8_t(kind)), 0) << kind;
}

class LedgerTran : public testsupport::CrmTest
{
};

TEST_F(LedgerTran, InitOpensTheTwoLedgerTables)
{
    CLEDGERTRAN t(*ctx);
    EXPECT_EQ(t.INIT(GV_CSYSTEM), 0);
    EXPECT_TRUE(kmdata::Access_LETRANS(*ctx).isOpen());
    EXPECT_TRUE(kmdata::Access_LETXSUB(*ctx).isOpen());
}

} // namespace
