/*
 * Tests view sets, the ordered choices of up to 100 fields that are stored as a text of
 * fixed-width slots. The first tests work on ViewSetColumns alone with a small catalogue; the
 * later ones drive the list and the form through handlers registered before the window opens, then
 * read the stored memo back by description. The catalogue for type MG1 is global, so the fixture
 * installs it before each test and removes it afterwards. The last test picks a view set from the
 * user preferences window.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/km_ctrl.h"
#include "sys/lookups/viewsets.h"
#include "sys/settings/settings.h"

#include "data/kmdata.h"

#include <QAbstractButton>
#include <QDir>

#include <QTreeWidget>

namespace
{

using kmsys::CatalogueField;
using kmsys::FieldCatalogue;
using kmsys::ViewSetColumns;

// Each entry holds a name, a level, a number and a group: level 1 is a heading and level 2 a field
// beneath it. The number is what a slot stores, so 3, 7 and 2 stand for Phone, Street and Title,
// while add() takes the position in this list, counted from zero.
FieldCatalogue smallCatalogue()
{
    return { { "General", 1, 9000, 1 }, { "Name", 2, 1, 1 }, { "Title", 2, 2, 1 }, { "Phone", 2, 3, 1 },
        { "Business Address", 1, 9001, 2 }, { "Street", 2, 7, 2 }, { "City", 2, 8, 2 } };
}

// Builds the expected memo: 100 slots of 10 characters make 1000. An empty string gives a blank
// slot.
QString slots(const QStringList &numbers)
{
    QString out;
    for (const QString &n : numbers)
        out += n.leftJustified(10, u' ');
    return out.leftJustified(1000, u' ');
}

TEST(ViewSetColumns, ANewViewSetStartsWithTheFirstGroupAndAddsEachFieldOnce)
{
    ViewSetColumns c(smallCatalogue());
    c.selectFirstGroup();
    EXPECT_EQ(c.selectedNames(), (QStringList { "Name", "Title", "Phone" }));
    // Adding a heading adds the fields of its group, here Street and City. Repeating it, or adding
    // Street by itself, still returns true but creates no second entry.
    EXPECT_TRUE(c.add(4)); // the Business Address heading
    EXPECT_TRUE(c.add(4));
    EXPECT_TRUE(c.add(5));
    EXPECT_EQ(c.selectedNames(), (QStringList { "Name", "Title", "Phone", "Street", "City" }));
}

TEST(ViewSetColumns, MovesAtTheEndsChangeNothingAndRemovingRenumbers)
{
    ViewSetColumns c(smallCatalogue());
    c.selectFirstGroup();
    // Positions in the selection count from 1, unlike the index given to add(), so 1 is the top
    // and 3 the bottom of three fields.
    EXPECT_FALSE(c.moveUp(1));
    EXPECT_FALSE(c.moveDown(3));
    EXPECT_TRUE(c.moveDown(1));
    EXPECT_EQ(c.selectedNames(), (QStringList { "Title", "Name", "Phone" }));
    // After the move, position 2 is Name; Phone then moves up from 3 to 2.
    c.remove(2);
    EXPECT_EQ(c.selectedNames(), (QStringList { "Title", "Phone" }));
}

TEST(ViewSetColumns, SlotsHoldTheNumbersLeftAlignedAndUnknownNumbersAreDropped)
{
    ViewSetColumns c(smallCatalogue());
    // Indexes 3, 5 and 2 are Phone, Street and Title, whose numbers 3, 7 and 2 land in the slots
    // in the order they were added.
    c.add(3);
    c.add(5);
    c.add(2);
    EXPECT_EQ(c.memo(), slots({ "3", "7", "2" }));
    ViewSetColumns back(smallCatalogue());
    // The blank slot and the unknown 999 are skipped, and the fields after them close up in their
    // stored order.
    back.load(slots({ "3", "", "999", "7", "2" }));
    EXPECT_EQ(back.selectedNames(), (QStringList { "Phone", "Street", "Title" }));
}

TEST(ViewSetColumns, TheHundredAndFirstFieldIsRefused)
{
    FieldCatalogue cat { { "General", 1, 5000, 1 } };
    // The heading covers 101 fields, numbered 1001 to 1101, one more than there are slots.
    for (int i = 1; i <= 101; ++i)
        cat.push_back({ QStringLiteral("Field %1").arg(i), 2, 1000 + i, 1 });
    ViewSetColumns c(cat);
    // The result is false because not everything fitted, but the first 100 fields stay selected.
    // The last slot therefore holds 1100, and the memo is exactly 100 x 10 characters.
    EXPECT_FALSE(c.add(0));
    EXPECT_EQ(c.selected().size(), 100u);
    EXPECT_EQ(c.memo().size(), 1000);
    EXPECT_EQ(c.memo().right(10), QStringLiteral("1100      "));
}

class ViewSets : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        kmsys::setViewSetCatalogue("MG1", [] { return smallCatalogue(); });
    }
    void TearDown() override
    {
        // An empty function takes the catalogue out, also when a test has replaced the one from
        // SetUp.
        kmsys::setViewSetCatalogue("MG1", {});
        LookupInstallation::TearDown();
    }

    // Gives each row as its position and name, such as "1 Phone", so one comparison checks order
    // and numbering. The control must be a QTreeWidget, as the cast does not check it.
    static QStringList selected(ui::WindowManager &w)
    {
        auto *list = static_cast<QTreeWidget *>(w.control("Selected"));
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.append(list->topLevelItem(i)->text(0) + u' ' + list->topLevelItem(i)->text(1));
        return out;
    }
    static void pick(ui::WindowManager &w, const char *name)
    {
        auto *tree = static_cast<QTreeWidget *>(w.control("Available"));
        // The search goes through nested items too and needs exactly one match, so a name may
        // occur only once in the whole catalogue. On failure ASSERT leaves only pick(), and the
        // caller carries on.
        const auto found = tree->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << name;
        tree->setCurrentItem(found.first());
    }

    // Finds the record by type and description, so the forms must save it as "Calling list". A
    // missing record gives a text that no memo would match, and the test fails on its comparison.
    QString storedMemo()
    {
        abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::KM_CTRL_RECORD(ctx);
        file.clearBuffer();
        rec.TYPE1 = "MG1";
        rec.DESC1 = "Calling list";
        if (!file.fetch("DK_TYPEDESC").ok())
            return QStringLiteral("(none)");
        EXPECT_EQ(rec.CODESTR.str().size(), 15);
        return rec.MEMO1.str();
    }
};

TEST_F(ViewSets, AViewSetWithFields372RoundTrips)
{
    windows.on("BrowseViewSet", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Contact Fields View Set"));
        EXPECT_TRUE(w.press("Insert"));
        // Change opens the form a second time, which the second UpdateContactViewSet handler
        // serves; it sees what the first one stored.
        EXPECT_TRUE(w.press("Change"));
        w.press("Close");
    });
    windows.on("UpdateContactViewSet", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Contact Fields View Set Record"));
        EXPECT_EQ(selected(w), (QStringList { "1 Name", "2 Title", "3 Phone" }));
        EXPECT_TRUE(w.setFieldText("DESC1", "Calling list"));
        // A new set starts with the three fields of the first group, so three removals empty it
        // and OK has to refuse.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(w.press("RemoveField"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.texts(), QStringList { "No field selected for view set." });
        EXPECT_TRUE(w.isOpen());
        for (const char *name : { "Phone", "Street", "Title" }) {
            pick(w, name);
            EXPECT_TRUE(w.press("AddField"));
        }
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("UpdateContactViewSet", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Contact Fields View Set Record"));
        EXPECT_EQ(selected(w), (QStringList { "1 Phone", "2 Street", "3 Title" }));
        w.press("Cancel");
    });
    BrowseViewSet(window, QString(), "MG1");
    // The stored text is padded to 1000 again before comparing, so trailing blanks lost in storage
    // make no difference.
    EXPECT_EQ(storedMemo().leftJustified(1000, u' '), slots({ "3", "7", "2" }));
}

TEST_F(ViewSets, TheFormRefusesTheHundredAndFirstFieldAndWritesOnlyTheSlots)
{
    // This replaces the catalogue from SetUp: the first group has a single field, and More has
    // 120.
    kmsys::setViewSetCatalogue("MG1", [] {
        FieldCatalogue cat { { "General", 1, 5000, 1 }, { "Name", 2, 1, 1 }, { "More", 1, 5001, 2 } };
        for (int i = 1; i <= 120; ++i)
            cat.push_back({ QStringLiteral("Extra %1").arg(i), 2, 1000 + i, 2 });
        return cat;
    });
    windows.on("BrowseViewSet", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateContactViewSet", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("DESC1", "Calling list"));
        pick(w, "More");
        EXPECT_TRUE(w.press("AddField"));
        // Name already takes one slot, so only 99 of the 120 fields find room and the full message
        // appears once.
        EXPECT_EQ(selected(w).size(), 100);
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseViewSet(window, QString(), "MG1");
    EXPECT_EQ(messages.texts(), QStringList { kmsys::viewSetFullText() });
    const QString memo = storedMemo();
    EXPECT_LE(memo.size(), 1000);
    EXPECT_TRUE(memo.startsWith(QStringLiteral("1         1001      ")));
    // With Name in the first slot, 1001 to 1099 fill the other 99.
    EXPECT_EQ(memo.trimmed().right(4), QStringLiteral("1099"));
}

TEST_F(ViewSets, TheUserPreferencesPickAViewSetFromTheViewSetLookup)
{
    abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    auto &rec = kmdata::KM_CTRL_RECORD(ctx);
    for (const char *name : { "Calling list", "Mailing view" }) {
        file.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = "MG1";
        // The code is generated because the lookup is read by description: the preferences field
        // below shows "Mailing view", not a code.
        rec.CODESTR = kmsys::generatedCode();
        rec.DESC1 = name;
        ASSERT_TRUE(file.insert().ok());
    }
    kmsys::installLookups();
    QDir().mkpath(GV_CSYSTEM.systemFolder());
    // This path is global, so it is set before the preferences window is made and emptied again at
    // the end of the test.
    GV_USERINI = QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("CLERK.ini"));
    auto prefs = makeUserPreference(window);
    ASSERT_TRUE(prefs->open());
    windows.on("BrowseViewSet", [](ui::WindowManager &w) {
        auto &l = static_cast<kmsys::LookupWindow &>(w);
        EXPECT_EQ(l.browse().rowTexts(1).value(0), QStringLiteral("Mailing view"));
        l.browse().highlight(1);
        EXPECT_TRUE(w.press("Select"));
    });
    // The click runs the lookup and its handler before it returns, so the field can be checked on
    // the next line.
    qobject_cast<QAbstractButton *>(prefs->control(QStringLiteral("LookupContactViewSet")))->click();
    EXPECT_EQ(prefs->fieldText(QStringLiteral("CONTACTPROFILEVIEWSET")), QStringLiteral("Mailing view"));
    prefs->press(QStringLiteral("Cancel"));
    GV_USERINI = QString();
}

} // namespace
