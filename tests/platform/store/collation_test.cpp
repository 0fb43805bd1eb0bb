/*
 * Checks that three forms of one case-blind order agree: the comparison of QStrings, the
 * comparison of UTF-8 bytes, and sort keys compared byte by byte. A few fixed examples set the
 * order itself, and then word lists are run in every pairing to hold the forms against each other.
 * A change to one form therefore has to be made in the others too.
 */
#include "platform/store/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

int cmp(const char *a, const char *b)
{
    return store::compareNoCase(QString::fromUtf8(a), QString::fromUtf8(b));
}
// The lengths passed are bytes, not characters: É counts as two.
int cmpUtf8(const char *a, const char *b)
{
    return store::compareNoCaseUtf8(a, int(strlen(a)), b, int(strlen(b)));
}

TEST(Collation, IgnoresCaseAndTrailingBlanks)
{
    EXPECT_EQ(cmp("smith", "SMITH  "), 0);
    EXPECT_EQ(cmpUtf8("smith", "SMITH  "), 0);
    EXPECT_EQ(cmp("émile", "ÉMILE"), 0);
    EXPECT_EQ(cmpUtf8("Ärger ", "äRGER"), 0);
}

TEST(Collation, AccentedLettersSortWithTheirBaseLetter)
{
    // By code point É comes after z; here it sorts as an e, so the third letters' order l, m, v
    // decides: Eli, Émile, Eve.
    EXPECT_LT(cmp("Eli", "Émile"), 0);
    EXPECT_LT(cmp("Émile", "Eve"), 0);
    EXPECT_LT(cmpUtf8("Émile", "Eve"), 0);
    EXPECT_GT(cmpUtf8("Zoe", "Ödön"), 0);
    // Accents still tell two names apart, after the base letters.
    EXPECT_NE(cmp("Emile", "Émile"), 0);
}

// The raw results are compared, so both functions have to return the same number, not just the
// same sign. The pairs include each word with itself, and the empty text with a blank.
TEST(Collation, FastAndFullPathsAgree)
{
    const char *words[] = { "abc", "ABD", "Ábc", "abcd", "ab", "Zed", "zèbre", "", " " };
    for (const char *a : words)
        for (const char *b : words)
            EXPECT_EQ(cmpUtf8(a, b), cmp(a, b)) << a << " / " << b;
}

// Words where case folding, accents, compatibility forms and blanks meet.
const char *const kHardWords[] = { "straße", "STRASSE", "strasse", "Strasse  ", "ﬁsh", "fish", "FISH", "Ĳssel",
    "IJssel", "ijssel", "Ωμέγα", "ωμεγα", "ΩΜΕΓΑ", "ς", "σ", "Σ", "Émile", "emile", "EMILE", "Eve", "eli", "trail  ",
    "trail", "10", "9", "09", "", " ", "Zoë", "zoe", "Ödön", "ǅemal", "Ǆemal", "İstanbul", "istanbul", "ı", "ﬀ", "ff",
    "a\u0301", "á", "Å", "Å" };

// memcmp promises only the sign of its result, so values are brought to -1, 0 or 1 before they are
// compared.
int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int compareKeys(const QByteArray &a, const QByteArray &b)
{
    // As a server compares bytea: bytewise, then the shorter first.
    const int n = int(std::min(a.size(), b.size()));
    // With an empty key there is nothing to compare and the lengths decide: bytes 01 02 come
    // before 01 02 03, and two empty keys are equal.
    const int c = n ? std::memcmp(a.constData(), b.constData(), std::size_t(n)) : 0;
    return c ? sign(c) : sign(int(a.size()) - int(b.size()));
}

TEST(Collation, SortKeysOrderAndCollideExactlyAsTheCollation)
{
    for (const char *a : kHardWords)
        for (const char *b : kHardWords) {
            const QString sa = QString::fromUtf8(a), sb = QString::fromUtf8(b);
            EXPECT_EQ(compareKeys(store::noCaseSortKey(sa), store::noCaseSortKey(sb)), sign(store::compareNoCase(sa, sb)))
                << a << " / " << b;
        }
    // Trailing blanks never count; accents, ligatures and Ĳ keep words apart as the collation does.
    EXPECT_EQ(store::noCaseSortKey(QStringLiteral("Trail  ")), store::noCaseSortKey(QStringLiteral("trail")));
    EXPECT_NE(store::noCaseSortKey(QStringLiteral("ﬁsh")), store::noCaseSortKey(QStringLiteral("fish")));
    EXPECT_NE(store::noCaseSortKey(QStringLiteral("Ĳssel")), store::noCaseSortKey(QStringLiteral("IJssel")));
    EXPECT_EQ(store::noCaseSortKey(QStringLiteral("ΩΜΕΓΑ")), store::noCaseSortKey(QStringLiteral("ωμεγα")));
}

} // namespace
