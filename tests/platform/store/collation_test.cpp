#include "platform/store/collation.h"

#include <gtest/gtest.h>

namespace
{

int cmp(const char *a, const char *b)
{
    return store::compareNoCase(QString::fromUtf8(a), QString::fromUtf8(b));
}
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
    EXPECT_LT(cmp("Eli", "Émile"), 0);
    EXPECT_LT(cmp("Émile", "Eve"), 0);
    EXPECT_LT(cmpUtf8("Émile", "Eve"), 0);
    EXPECT_GT(cmpUtf8("Zoe", "Ödön"), 0);
    // Accents still tell two names apart, after the base letters.
    EXPECT_NE(cmp("Emile", "Émile"), 0);
}

TEST(Collation, FastAndFullPathsAgree)
{
    const char *words[] = { "abc", "ABD", "Ábc", "abcd", "ab", "Zed", "zèbre", "", " " };
    for (const char *a : words)
        for (const char *b : words)
            EXPECT_EQ(cmpUtf8(a, b), cmp(a, b)) << a << " / " << b;
}

} // namespace
