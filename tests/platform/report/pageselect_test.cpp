/*
 * Checks how a numbered choice becomes a list of pages, counted from 1, and how copies repeat that
 * list.
 */
#include "platform/report/pageselect.h"

#include <gtest/gtest.h>

using namespace report;

TEST(PageSelection, ChoicesAndCopies)
{
    // Indexes 1 and 3 are set, meaning pages 2 and 4: choice 2 returns those, choice 3 the
    // remaining ones.
    const QList<bool> marks { false, true, false, true, false };
    EXPECT_EQ(selectPages(5, 1, marks, 1, 1), QList<int>({ 1, 2, 3, 4, 5 }));
    EXPECT_EQ(selectPages(5, 2, marks, 1, 1), QList<int>({ 2, 4 }));
    EXPECT_EQ(selectPages(5, 3, marks, 1, 1), QList<int>({ 1, 3, 5 }));
    EXPECT_EQ(selectPages(5, 4, marks, 3, 5), QList<int>({ 3, 4, 5 }));
    EXPECT_EQ(selectPages(5, 9, marks, 4, 2), QList<int>());

    // False repeats each page in place; true repeats the whole sequence.
    EXPECT_EQ(expandCopies({ 3, 4, 5 }, 2, false), QList<int>({ 3, 3, 4, 4, 5, 5 }));
    EXPECT_EQ(expandCopies({ 1, 2, 3 }, 2, true), QList<int>({ 1, 2, 3, 1, 2, 3 }));
    EXPECT_EQ(expandCopies({ 1, 2 }, 1, false), QList<int>({ 1, 2 }));
}
