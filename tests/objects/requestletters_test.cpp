/*
 * Checks how kmcrm::formRequest turns a form command number and a request letter into a
 * ui::Request. One table drives one loop, and the command and letter streamed on a mismatch
 * identify the failing row.
 */
#include "objects/contacts/requestletters.h"

#include <gtest/gtest.h>

namespace
{

// Each form command reads its own letters: the company form has no insert, the contact form no delete.
TEST(RequestLetters, EachFormCommandReadsItsOwnLetters)
{
    // Letters match in upper case and without leading blanks. Anything else falls back to
    // ChangeRecord under 42, 44 and 52, so 42 with "i" and 52 with "X" both change. Command 49
    // gives NoRequest even with "I".
    struct Case {
        std::int16_t command;
        const char *letter;
        ui::Request expected;
    } cases[] = {
        { 42, "I", ui::InsertRecord },
        { 42, "C", ui::ChangeRecord },
        { 42, "D", ui::ChangeRecord },
        { 42, "V", ui::ViewRecord },
        { 42, "", ui::ChangeRecord },
        { 42, "i", ui::ChangeRecord },
        { 42, "I ", ui::InsertRecord }, // trailing blanks do not count
        { 42, " I", ui::ChangeRecord },
        { 42, "IV", ui::ChangeRecord },
        { 44, "I", ui::ChangeRecord },
        { 44, "C", ui::ChangeRecord },
        { 44, "D", ui::ChangeRecord },
        { 44, "V", ui::ViewRecord },
        { 44, "v", ui::ChangeRecord },
        { 44, "", ui::ChangeRecord },
        { 52, "I", ui::InsertRecord },
        { 52, "C", ui::ChangeRecord },
        { 52, "D", ui::DeleteRecord },
        { 52, "V", ui::ViewRecord },
        { 52, "d", ui::ChangeRecord },
        { 52, "X", ui::ChangeRecord },
        { 49, "I", ui::NoRequest },
        { 1, "", ui::NoRequest },
    };
    for (const Case &c : cases)
        EXPECT_EQ(kmcrm::formRequest(c.command, QString::fromLatin1(c.letter)), c.expected)
            << c.command << " [" << c.letter << ']';
}

} // namespace
