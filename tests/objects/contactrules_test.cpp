/*
 * Checks five small contact rules that run without opening a database: laying digits out in a
 * phone pattern, filling name fields from one another, the text left by copy, cut and paste,
 * turning typed text into a web or mail address, and who sees a private record. Each test walks an
 * array of cases, calls the rule and puts the input into the failure message. Expected results are
 * written out as literals, so a change of a rule has to be matched by a change of its row.
 */
#include "objects/contacts/contactrules.h"
#include "objects/contacts/phoneformat.h"
#include "objects/contacts/privaterule.h"

#include "data/dictionary/tables/km_contact.h"

#include <gtest/gtest.h>

namespace
{

using kmcrm::NameEntry;
using kmcrm::TextSelection;

TEST(PhoneFormat, OnlyDigitsFillingEveryPlaceAreLaidOut)
{
    // The number of # places decides: once outer blanks are dropped, the text must be digits and
    // exactly as many as there are places. Ten digits fill (###)###-####, while nine or eleven
    // come back unchanged.
    struct Case {
        const char *typed;
        // With the switch off, digits that would fit come back as typed.
        bool on;
        const char *pattern;
        const char *expected;
    } cases[] = {
        { "5551234567", false, "(###)###-####", "5551234567" },
        { "5551234567", true, "(###)###-####", "(555)123-4567" },
        { "  5551234567 ", true, "(###)###-####", "(555)123-4567" },
        { "0551234567", true, "(###)###-####", "(055)123-4567" }, // a leading zero stays
        { "555123456", true, "(###)###-####", "555123456" }, // too few: no zero added
        { "55512345678", true, "(###)###-####", "55512345678" }, // too many: no digit lost
        { "+44 20 7946", true, "(###)###-####", "+44 20 7946" },
        { "-5551234567", true, "(###)###-####", "-5551234567" },
        { "555.1234567", true, "(###)###-####", "555.1234567" },
        { "555 123 4567", true, "(###)###-####", "555 123 4567" },
        { "(555)123-4567", true, "(###)###-####", "(555)123-4567" },
        { "555-1234 ext 12", true, "(###)###-####", "555-1234 ext 12" },
        { "", true, "(###)###-####", "" },
        { "1234", true, "", "1234" },
        { "12345678", true, "##-##-##-##", "12-34-56-78" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatPhoneNumber(QString::fromUtf8(c.typed), c.on, QString::fromUtf8(c.pattern)),
            QString::fromUtf8(c.expected))
            << c.typed << " / " << c.pattern;
}

// The four name fields in the order the check lists them: NAME1, FIRST_NAME, LAST_NAME, NICK_NAME.
struct Names {
    const char *full, *first, *last, *informal;
};

TEST(NameAutoFill, EachModeFillsWhatItShould)
{
    // All four fields are given after the call, so a row also proves what stays untouched. Mode 1
    // fills blanks from the full name, and only while adding: "Mary Ann Lee" gives Mary and Lee,
    // the single word "Cher" serves as both. Mode 2 goes the other way and builds "Ann Lee" from
    // its parts.
    struct Case {
        int mode;
        // A mode answers to certain fields only: mode 1 does nothing after First, mode 2 nothing
        // after Full.
        NameEntry accepted;
        bool adding;
        Names before;
        Names after;
    } cases[] = {
        { 1, NameEntry::Full, true, { "Mary Ann Lee", "", "", "" }, { "Mary Ann Lee", "Mary", "Lee", "Mary" } },
        { 1, NameEntry::Full, false, { "Mary Ann Lee", "", "", "" }, { "Mary Ann Lee", "", "", "" } },
        { 1, NameEntry::Full, true, { "Cher", "", "", "Chi" }, { "Cher", "Cher", "Cher", "Chi" } },
        // A last name typed already: only the first name is filled, and the informal name stays.
        { 1, NameEntry::Full, true, { "Mary Ann Lee", "", "Smith", "" }, { "Mary Ann Lee", "Mary", "Smith", "" } },
        { 1, NameEntry::First, true, { "Mary Lee", "", "", "" }, { "Mary Lee", "", "", "" } },
        { 0, NameEntry::Full, true, { "Mary Lee", "", "", "" }, { "Mary Lee", "", "", "" } },
        { 2, NameEntry::First, false, { "Old", "Ann", "Lee", "" }, { "Ann Lee", "Ann", "Lee", "" } },
        { 2, NameEntry::Last, true, { "", "", "Lee", "" }, { "Lee", "", "Lee", "" } },
        { 2, NameEntry::Full, true, { "Mary Lee", "", "", "" }, { "Mary Lee", "", "", "" } },
        // Mode 3 splits afresh, also when the contact is changed.
        { 3, NameEntry::Full, false, { "Tom Hart", "Ann", "Lee", "" }, { "Tom Hart", "Tom", "Hart", "Tom" } },
        { 3, NameEntry::Full, true, { "", "Ann", "Lee", "" }, { "", "", "", "" } },
    };
    for (const Case &c : cases) {
        // A fresh record per case keeps names filled by one row out of the next.
        kmdata::KM_CONTACT_Record r;
        r.NAME1 = QString::fromUtf8(c.before.full);
        r.FIRST_NAME = QString::fromUtf8(c.before.first);
        r.LAST_NAME = QString::fromUtf8(c.before.last);
        r.NICK_NAME = QString::fromUtf8(c.before.informal);
        kmcrm::autoFillName(c.mode, c.accepted, c.adding, r);
        const QStringList got { r.NAME1.str(), r.FIRST_NAME.str(), r.LAST_NAME.str(), r.NICK_NAME.str() };
        const QStringList want { QString::fromUtf8(c.after.full), QString::fromUtf8(c.after.first),
            QString::fromUtf8(c.after.last), QString::fromUtf8(c.after.informal) };
        EXPECT_EQ(got, want) << "mode " << c.mode << " " << c.before.full;
    }
}

TEST(EntryMenu, CopyCutAndPasteWorkOnTheSelectionOrTheCursor)
{
    // No selection: the cursor's position; a selection: its first and last character.
    EXPECT_EQ(kmcrm::selectionOf(3, -1, 0).start, 4);
    EXPECT_EQ(kmcrm::selectionOf(3, -1, 0).end, 0);
    // Positions count from one: zero-based start 2 becomes 3, and 2 + 3 gives 5 as the last
    // character.
    EXPECT_EQ(kmcrm::selectionOf(5, 2, 3).start, 3);
    EXPECT_EQ(kmcrm::selectionOf(5, 2, 3).end, 5);

    EXPECT_EQ(kmcrm::copiedText(QStringLiteral("Harbour Road"), { 1, 7 }), "Harbour");
    EXPECT_EQ(kmcrm::copiedText(QStringLiteral("Harbour Road"), { 4, 0 }), "");
    // A copy is cut to 100 characters.
    EXPECT_EQ(kmcrm::copiedText(QString(150, u'x'), { 1, 150 }).size(), 100);
    EXPECT_EQ(kmcrm::cutText(QStringLiteral("Harbour Road"), { 8, 12 }), "Harbour");
    EXPECT_EQ(kmcrm::cutText(QStringLiteral("Harbour Road"), { 1, 8 }), "Road");
    // An end of 0 means no selection, so nothing is cut.
    EXPECT_EQ(kmcrm::cutText(QStringLiteral("Harbour Road"), { 3, 0 }), "Harbour Road");

    // Without a selection the text goes in before the one-based start: position 3 of "Quay Road"
    // splits it into "Qu" and "ay Road".
    struct Case {
        const char *value;
        TextSelection s;
        const char *clipboard;
        // The limit applies to the joined text, at its end: "123" + "abcdef" + "456" has twelve
        // characters, of which width 8 keeps "123abcde".
        int width;
        const char *expected;
    } cases[] = {
        { "Road", { 1, 0 }, "Quay ", 40, "QuayRoad" }, // the clipboard text is clipped
        { "Quay", { 5, 0 }, " Street", 40, "Quay Street" }, // at the end
        { "Quay   ", { 7, 0 }, "St", 40, "QuaySt" }, // beyond the text: appended to the clipped value
        { "Quay Road", { 3, 0 }, "xx", 40, "Quxxay Road" },
        { "Quay Road", { 6, 9 }, "Street", 40, "Quay Street" }, // the selection is replaced
        { "Quay Road", { 1, 4 }, "", 40, " Road" },
        { "123456", { 4, 0 }, "abcdef", 8, "123abcde" }, // cut to the field's width
    };
    for (const Case &c : cases)
        EXPECT_EQ(kmcrm::pastedText(QString::fromUtf8(c.value), c.s, QString::fromUtf8(c.clipboard), c.width),
            QString::fromUtf8(c.expected))
            << c.value << " + " << c.clipboard;
    // The clipboard text has its own limit of 100, even where the field would take 255.
    EXPECT_EQ(kmcrm::pastedText(QString(), { 1, 0 }, QString(150, u'y'), 255).size(), 100);
}

TEST(WebButtons, OnlyWebAddressesAreOpenedAndMailAddressesAreEncoded)
{
    struct Case {
        const char *typed;
        const char *opened;
    } cases[] = {
        { "https://www.example.com/a?b=1", "https://www.example.com/a?b=1" },
        { "HTTP://Example.com", "http://example.com" },
        { "www.example.com", "http://www.example.com" },
        { "example.com:8080/shop", "http://example.com:8080/shop" },
        { "  www.example.com  ", "http://www.example.com" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "ftp://files.example.com", "" },
        { "/usr/bin/xterm", "" },
        { "~/notes.txt", "" },
        { "http://", "" },
        { "", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(kmcrm::webAddress(QString::fromUtf8(c.typed)), QString::fromUtf8(c.opened)) << c.typed;

    EXPECT_EQ(kmcrm::mailtoAddress(QStringLiteral("ann@example.com ")), "mailto:ann@example.com");
    // The blank and the question mark are encoded, so what follows stays part of the address
    // instead of becoming a cc field of the mail.
    EXPECT_EQ(
        kmcrm::mailtoAddress(QStringLiteral("ann lee@example.com?cc=x@y")), "mailto:ann%20lee@example.com%3Fcc=x@y");
}

// A private contact or opportunity is its owner's alone; the flag read from a list row counts alike.
TEST(PrivateRule, APrivateRecordIsItsOwnersAlone)
{
    // Only flag 1 hides a record; 0, 2 and blank leave it visible to a user who is not the owner.
    struct Case {
        const char *flag, *owner, *user;
        bool visible;
    } cases[] = {
        { "0", "BOB", "CLERK", true },
        { "1", "BOB", "CLERK", false },
        { "1", "CLERK", "CLERK", true },
        { "1", "CLERK   ", "CLERK", true }, // trailing blanks do not count
        { "1", "clerk", "CLERK", false }, // user ids compare as stored
        { "1", "", "CLERK", false },
        { "2", "BOB", "CLERK", true },
        { "", "BOB", "CLERK", true },
    };
    for (const Case &c : cases) {
        const QString flag = QString::fromLatin1(c.flag);
        EXPECT_EQ(kmcrm::privateVisible(flag, c.owner, c.user), c.visible) << c.flag << " " << c.owner;
        // The same flag passed as a number. A blank text converts to 0, which must count as public
        // too.
        EXPECT_EQ(kmcrm::privateVisible(flag.toLongLong(), c.owner, c.user), c.visible) << c.flag << " " << c.owner;
    }
}

} // namespace
