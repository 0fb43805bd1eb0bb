/*
 * Tests the clearing of one user field over all records of a kind, and the choice of fields shown
 * on the user tabs. Clearing maps a field name to a column, changes the matching records and
 * reports through a progress object; its command adds a right check, a choice of field and a
 * confirmation. The tab settings travel as text slots of five characters between the stored
 * options and lists of field numbers. The window tests register their scripts before opening a
 * window, since the script acts while the window is open.
 */
#include "tests/sys/admin/adminfixture.h"

#include "data/dictionary/tables/km_userfld.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/admin/clearuserfield.h"
#include "sys/overwrite.h"

namespace
{

class UserFields : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        abc::FileManager &f = kmdata::Access_KM_USERFLD(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(f).ok());
        auto &kmf = f.rec<kmdata::KM_USERFLD_Record>();
        // Even passes make contacts and odd ones companies, three of each. USER02 and FLAG08 are
        // left alone by all the tests, so a change in them would show that a run touched the wrong
        // column.
        for (int i = 0; i < 6; ++i) {
            f.PRIMEFIELDS();
            kmf.OID = GV_CSYSTEM.GETOID(2);
            kmf.SOID = GV_CSYSTEM.GETOID(2);
            kmf.TYPE1 = i % 2 ? "Company" : "Contact";
            kmf.USER01 = "text";
            kmf.USER02 = "kept";
            kmf.FLAG07 = 1;
            kmf.FLAG08 = 1;
            kmf.DATE1 = 80000;
            ASSERT_TRUE(f.insert().ok());
        }
    }

    // Per record in key order: kind, USER01, USER02, FLAG07, FLAG08, DATE1.
    QStringList values()
    {
        QStringList out;
        abc::FileManager &f = kmdata::Access_KM_USERFLD(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(f).ok());
        auto &kmf = f.rec<kmdata::KM_USERFLD_Record>();
        // Reading by the primary key gives the same order on each call, so two lists taken before
        // and after a run can be compared directly.
        f.set(f.info().keyIndex("PK_OID"));
        while (f.next().ok())
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(kmf.TYPE1.str(), kmf.USER01.str(), kmf.USER02.str())
                       .arg(kmf.FLAG07)
                       .arg(kmf.FLAG08)
                       .arg(static_cast<qint64>(kmf.DATE1));
        return out;
    }
};

// A name is a kind followed by two digits. User and Flag columns keep both digits, while Number
// and Date drop a leading zero, so "Number03" gives NUMBER3 but "Number10" stays NUMBER10. Numbers
// past the last column, missing digits, a third digit and unknown kinds give no column, written as
// nullptr in the table.
TEST(UserFieldColumn, NamesSelectTheirColumn)
{
    const std::pair<const char *, const char *> cases[] = {
        {"User01", "USER01"}, {"User50", "USER50"}, {"Flag07", "FLAG07"}, {"Number03", "NUMBER3"},
        {"Number10", "NUMBER10"}, {"Date05", "DATE5"}, {"User51", nullptr}, {"Number11", nullptr},
        {"Date06", nullptr}, {"Flag", nullptr}, {"Other01", nullptr}, {"User012", nullptr},
    };
    for (const auto &[name, column] : cases) {
        const std::optional<QString> got = kmsys::userFieldColumn(name);
        // With value_or a missing result fails the comparison instead of reading an empty
        // optional.
        if (column)
            EXPECT_EQ(got.value_or(QString()), QString::fromUtf8(column)) << name;
        else
            EXPECT_FALSE(got) << name;
    }
}

TEST_F(UserFields, ClearingTouchesOnlyThatFieldOfThatKind)
{
    ui::Progress progress;
    // The return value is the number of records cleared, here the three companies.
    EXPECT_EQ(kmsys::clearUserFieldValues(ctx, "Flag07", "Company", progress), 3);
    EXPECT_EQ(progress.text(), QStringLiteral("100% Completed"));
    for (const QString &row : values())
        EXPECT_EQ(row, row.startsWith(u"Company") ? QStringLiteral("Company text kept 0 1 80000")
                                                  : QStringLiteral("Contact text kept 1 1 80000"));
    EXPECT_EQ(kmsys::clearUserFieldValues(ctx, "User01", "Contact", progress), 3);
    EXPECT_EQ(kmsys::clearUserFieldValues(ctx, "Date01", "Contact", progress), 3);
    // Contacts have now lost USER01, which leaves two blanks in a row, and DATE1, which reads 0.
    // Their FLAG07 is still 1 because that run was for companies.
    for (const QString &row : values()) {
        if (row.startsWith(u"Contact")) {
            EXPECT_EQ(row, QStringLiteral("Contact  kept 1 1 0"));
        }
    }
}

TEST_F(UserFields, ACancelledOrFailedRunWritesNothing)
{
    const QStringList before = values();
    ui::Progress cancelled;
    cancelled.cancel();
    // -1 stands for a run that did not complete, so it can't be mistaken for a run that found
    // nothing to clear.
    EXPECT_EQ(kmsys::clearUserFieldValues(ctx, "User01", "Contact", cancelled), -1);
    EXPECT_EQ(values(), before);

    // Another session holds the last contact: the run fails there and the earlier ones stay.
    abc::Context other(kmdata::registry());
    abc::FileManager &held = kmdata::Access_KM_USERFLD(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(held).ok());
    held.set(held.info().keyIndex("PK_OID"));
    // The scan goes to the end and keeps the position of the last contact it met. Reading has
    // moved on by then, so that record is fetched again by its row id before it is held.
    store::RowId lastContact = 0;
    while (held.next().ok())
        if (held.rec<kmdata::KM_USERFLD_Record>().TYPE1.str() == u"Contact")
            lastContact = held.position();
    ASSERT_TRUE(held.get(lastContact).ok());
    ASSERT_TRUE(held.hold().ok());
    ui::Progress failing;
    EXPECT_EQ(kmsys::clearUserFieldValues(ctx, "User01", "Contact", failing), -1);
    EXPECT_FALSE(failing.failure().isEmpty());
    // Released before the next run, so that the failure of "User99" comes from the field name and
    // not from the lock.
    ASSERT_TRUE(held.release().ok());
    // One held record undoes the whole run: the contacts that could have been cleared are
    // unchanged as well.
    EXPECT_EQ(values(), before);

    ui::Progress unknown;
    EXPECT_EQ(kmsys::clearUserFieldValues(ctx, "User99", "Contact", unknown), -1);
    EXPECT_EQ(values(), before);
}

TEST_F(UserFields, ClearingIsGuardedByTheRight)
{
    const QString oid = addUser("SALES", "pw");
    logIn("SALES", oid);
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    const QStringList before = values();

    // The user has no row for this right yet. The refusal comes before the choice window is
    // opened, as the empty list of opened windows shows.
    kmsys::ClearUserField(window, "ContactProfile");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.shown().front().text, noAccessText());
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_EQ(values(), before);

    grant(oid, kmsys::kClearUserFieldRight, QStringLiteral("Yes"), QString());
    // Stops here if anything so far, the grant included, recorded a failure, since the rest
    // depends on the right.
    ASSERT_FALSE(HasFailure());

    // Confirmed without choosing a row: "User01" of the contacts.
    messages.answer(rt::Button::Yes);
    windows.on("ClearUserField", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    // Waits for the work to end before the script returns; the records are read only after that.
    windows.on("ClearUserFieldProcess", [](ui::WindowManager &w) { static_cast<ui::ProcessWindow &>(w).waitFinished(); });
    kmsys::ClearUserField(window, "ContactProfile");
    EXPECT_EQ(windows.opened(), QStringList({"ClearUserField", "ClearUserFieldProcess"}));
    EXPECT_EQ(messages.shown().back().text, QStringLiteral("Confirm to clear user field User01"));
    // The second word of a row is USER01. For a cleared contact, "Contact  kept ..." has nothing
    // between its first two blanks, so the section is empty.
    for (const QString &row : values())
        EXPECT_EQ(row.section(u' ', 1, 1), row.startsWith(u"Contact") ? QString() : QStringLiteral("text"));
}

} // namespace

#include "data/dictionary/tables/sysdef.h"
#include "data/kmoption.h"
#include "sys/admin/usertabs.h"

#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace
{

using UserTabs = AdminInstallation;

TEST_F(UserTabs, SlotsAreFiveCharactersLeftAligned)
{
    // Each number of four digits takes one blank to fill its slot, including the last, so three
    // fields make 15 characters.
    EXPECT_EQ(kmsys::tabSlots({1001, 1201, 1401}), QStringLiteral("1001 1201 1401 "));
    // The middle slot is blank and is skipped, so the result has two numbers and no gap or zero
    // between them.
    EXPECT_EQ(kmsys::parseTabSlots(QStringLiteral("1001      1305 ")), (std::vector<int> {1001, 1305}));
}

TEST_F(UserTabs, BlankLabelsTakeTheirDefaultsAndTheOptionsFollowTheSave)
{
    // The third tab is given as slot text while the first two are lists of numbers; after reading,
    // all three come back as lists. A label of blanks counts as empty and gets the default.
    kmsys::UserTabSetting s;
    s.fields[0] = {1001, 1201};
    s.fields[1] = {1401};
    s.label1 = QStringLiteral("  ");
    s.label2 = QStringLiteral("Hobbies");
    s.third = QStringLiteral("1002 ");
    ASSERT_TRUE(kmsys::saveUserTabSetting(ctx, s));
    const kmsys::UserTabSetting read = kmsys::readUserTabSetting(ctx);
    EXPECT_EQ(read.fields[0], (std::vector<int> {1001, 1201}));
    EXPECT_EQ(read.fields[1], (std::vector<int> {1401}));
    EXPECT_EQ(read.fields[2], (std::vector<int> {1002}));
    EXPECT_EQ(read.label1, QStringLiteral("User Tab 1"));
    EXPECT_EQ(read.label2, QStringLiteral("Hobbies"));
    // The indexes are tab and slot, both from 0: the second field of the first tab. Saving must
    // refresh these options in memory too.
    EXPECT_EQ(GV_CKMOPTION.CONTACTPROFILEGRP.TABFIELDNO[0][1].str(), QStringLiteral("1201"));
    EXPECT_EQ(GV_CKMOPTION.CONTACTPROFILEGRP.TABNAME1.str(), QStringLiteral("User Tab 1"));
}

// The catalogue entry (by its place in the catalogue) chosen in the tree of available fields.
QTreeWidgetItem *choose(QTreeWidget *tree, int entry)
{
    // Walks headings and their children alike. If no item carries the entry, the current selection
    // stays as it was and null is returned.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == entry) {
            tree->setCurrentItem(*it);
            return *it;
        }
    return nullptr;
}

// Gives each row as "position|field", so one comparison covers both the order and the numbering.
QStringList rows(QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0) + u'|' + list->topLevelItem(i)->text(1);
    return out;
}

TEST_F(UserTabs, AFieldNoLongerInTheCatalogueIsDroppedAndASeventeenthRefused)
{
    kmsys::UserTabSetting s;
    // 9999 is not in the catalogue. The setting stores it, but the window leaves it out, so the
    // tab opens with two rows.
    s.fields[0] = {1001, 9999, 1002};
    ASSERT_TRUE(kmsys::saveUserTabSetting(ctx, s));
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    windows.on("UserTabFieldSetting", [](ui::WindowManager &w) {
        auto *available = static_cast<QTreeWidget *>(w.control("Available"));
        auto *tab = static_cast<QTreeWidget *>(w.control("Tab1"));
        EXPECT_EQ(tab->topLevelItemCount(), 2);
        choose(available, 0); // a group heading
        EXPECT_TRUE(w.press("Add"));
        // Fields 1003 to 1016 fill the tab; the next is refused and the focus stays on Add.
        for (int row = 3; row <= 17; ++row) {
            choose(available, row);
            EXPECT_TRUE(w.press("Add"));
        }
        EXPECT_EQ(tab->topLevelItemCount(), 16);
        EXPECT_EQ(w.window()->focusWidget(), w.control("Add"));
        EXPECT_TRUE(w.press("OK"));
    });
    kmsys::UserTabFieldSetting(window, "0");
    ASSERT_GE(messages.count(), 2);
    EXPECT_EQ(messages.shown().at(0).text, QStringLiteral("Group name cannot be added."));
    EXPECT_EQ(messages.shown().at(0).title, QStringLiteral("Information Window"));
    EXPECT_EQ(messages.shown().back().text, QStringLiteral("Maximum limit is 16 fields."));
    // Pressing OK wrote the list as the window showed it, so 9999 is gone and 1002 has moved up to
    // the second place.
    const std::vector<int> saved = kmsys::readUserTabSetting(ctx).fields[0];
    ASSERT_EQ(saved.size(), 16u);
    EXPECT_EQ(saved[0], 1001);
    EXPECT_EQ(saved[1], 1002);
    EXPECT_EQ(saved[15], 1016);
}

TEST_F(UserTabs, TheAvailableFieldsAreATreeOfGroupsAndEachTabListsPositionAndField)
{
    kmsys::UserTabSetting s;
    // Index 1 is the second tab, which the window knows as Tab2 with the buttons Up2 and Down2.
    s.fields[1] = {1201, 1001, 1401};
    ASSERT_TRUE(kmsys::saveUserTabSetting(ctx, s));
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    windows.on("UserTabFieldSetting", [](ui::WindowManager &w) {
        EXPECT_EQ(w.window()->font().family(), QStringLiteral("Verdana"));
        auto *left = static_cast<QTabWidget *>(w.control("AvailableTabs"));
        ASSERT_TRUE(left);
        EXPECT_EQ(left->tabText(0), QStringLiteral("Available Fields"));
        auto *available = static_cast<QTreeWidget *>(w.control("Available"));
        QStringList groups;
        for (int i = 0; i < available->topLevelItemCount(); ++i)
            groups << available->topLevelItem(i)->text(0);
        EXPECT_EQ(groups, QStringList({ "UserFields-String", "UserFields-Flag", "UserFields-Number", "UserFields-Date" }));
        EXPECT_EQ(available->topLevelItem(0)->childCount(), 40);
        EXPECT_EQ(available->topLevelItem(1)->childCount(), 20);
        EXPECT_EQ(w.control("Add")->toolTip(), QStringLiteral("Add field"));
        EXPECT_EQ(w.control("Remove")->toolTip(), QStringLiteral("Remove field"));
        auto *tabs = static_cast<QTabWidget *>(w.control("Tabs"));
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("User Tab 1"));
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("User Tab 2"));
        auto *tab = static_cast<QTreeWidget *>(w.control("Tab2"));
        EXPECT_EQ(tab->headerItem()->text(0), QStringLiteral("Position"));
        EXPECT_EQ(tab->headerItem()->text(1), QStringLiteral("Field"));
        // Add and Remove carry no tab number, and further down they act on this second tab, so it
        // has to be in front first.
        tabs->setCurrentIndex(1);
        // The labels are read from the window, so the later comparisons check the order without
        // depending on how the fields are named.
        const QString flag1 = tab->topLevelItem(0)->text(1);
        const QString user1 = tab->topLevelItem(1)->text(1);
        const QString date1 = tab->topLevelItem(2)->text(1);
        EXPECT_EQ(rows(tab), QStringList({ "1|" + flag1, "2|" + user1, "3|" + date1 }));
        // The arrows move the chosen field and it stays chosen; the last does not move down.
        tab->setCurrentItem(tab->topLevelItem(0));
        EXPECT_TRUE(w.press("Down2"));
        EXPECT_EQ(rows(tab), QStringList({ "1|" + user1, "2|" + flag1, "3|" + date1 }));
        EXPECT_EQ(tab->currentItem()->text(1), flag1);
        // The flag is in the middle and the date last, so Down2 has nowhere to go and changes
        // nothing. Up2 then swaps the date with the flag.
        tab->setCurrentItem(tab->topLevelItem(2));
        EXPECT_TRUE(w.press("Down2"));
        EXPECT_TRUE(w.press("Up2"));
        EXPECT_EQ(rows(tab), QStringList({ "1|" + user1, "2|" + date1, "3|" + flag1 }));
        // Remove numbers the rest from 1; Add appends the chosen field at the next position.
        tab->setCurrentItem(tab->topLevelItem(0));
        EXPECT_TRUE(w.press("Remove"));
        EXPECT_EQ(rows(tab), QStringList({ "1|" + date1, "2|" + flag1 }));
        // The third group holds the number fields, and its first child is field 1301.
        QTreeWidgetItem *number1 = available->topLevelItem(2)->child(0);
        available->setCurrentItem(number1);
        EXPECT_TRUE(w.press("Add"));
        EXPECT_EQ(rows(tab).back(), "3|" + number1->text(0));
        EXPECT_TRUE(w.press("OK"));
    });
    kmsys::UserTabFieldSetting(window, "0");
    // The stored order follows each step: 1201,1001,1401 becomes 1001,1201,1401 after the first
    // move and 1001,1401,1201 after the second. Removing the first leaves 1401,1201, and adding
    // puts 1301 at the end.
    EXPECT_EQ(kmsys::readUserTabSetting(ctx).fields[1], (std::vector<int> {1401, 1201, 1301}));
}

} // namespace
