// The installation's menu: the seed written into SYSCONF, and the menu bar made from it.

#include "tests/shell/menufixture.h"

#include "shell/menubar.h"
#include "sys/menu/menuseed.h"
#include "data/menutexts.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <cstdlib>

namespace
{

// Adds a record count to the installation fixture, so the tests can check the SYSCONF table itself
// and not only what the loader reports.
class MenuSeed : public menutest::Installation
{
protected:
    std::int64_t records()
    {
        // Starts at -1, which is no possible count, because EXPECT_TRUE does not stop the test
        // when the call fails.
        std::int64_t n = -1;
        EXPECT_TRUE(kmdata::Access_SYSCONF(ctx).records(n).ok());
        return n;
    }
};

// Reads the seed from the source tree that KM_SOURCE_DIR names, or from the working directory when
// the variable is unset. A file that cannot be opened gives an empty string and no failure of its
// own.
QString sourceSeed()
{
    const char *root = std::getenv("KM_SOURCE_DIR");
    QFile file(QString::fromUtf8(root ? root : ".") + QStringLiteral("/data/seed/menu_sm1.tsv"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps the ampersands and writes a separator as "-", so one comparison of lists checks order,
// access letters and grouping together.
QStringList titles(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Looks only at the direct entries of the menu and compares the title with its ampersand. Without
// a match the result is null, so a caller asserts it before use.
QMenu *submenu(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

TEST_F(MenuSeed, LoadsEveryRecordOnceAndLeavesExistingOnes)
{
    const QString seed = shell::builtInMenuSeed();
    // Comes before the comparison, as an unreadable source file also reads as empty and two empty
    // strings would pass as equal.
    ASSERT_FALSE(seed.isEmpty());
    EXPECT_EQ(seed, sourceSeed()) << "the program carries the seed of the source tree";
    QString problem;
    // The number of parsed records is the yardstick for every count below, so the test needs no
    // change when the seed grows.
    const auto parsed = shell::parseMenuSeed(seed, &problem);
    ASSERT_TRUE(parsed) << problem.toStdString();

    const shell::MenuSeedResult first = shell::loadMenuSeed(ctx);
    ASSERT_TRUE(first.ok()) << first.problem.toStdString() << first.error.text().toStdString();
    EXPECT_EQ(first.added, static_cast<int>(parsed->size()));
    // Equal to the number added only if the table was empty before the first load.
    EXPECT_EQ(records(), static_cast<std::int64_t>(parsed->size()));

    // An installation's own change survives the next start.
    auto &rec = kmdata::SYSCONF_RECORD(ctx);
    // The fetch takes its key from the record buffer and fills that same buffer, so both key
    // fields are set before it, and the update then writes the whole record back.
    rec.TYPE1 = "SM1";
    rec.CODESTR = "001000";
    ASSERT_TRUE(kmdata::Access_SYSCONF(ctx).fetch("PK_TYPE1").ok());
    // Only the caption changes. The key stays as it was, so the second load still finds the record
    // and counts it as kept.
    rec.DESC2 = "&Berkas";
    ASSERT_TRUE(kmdata::Access_SYSCONF(ctx).update().ok());

    const shell::MenuSeedResult second = shell::loadMenuSeed(ctx);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.kept, static_cast<int>(parsed->size()));
    EXPECT_EQ(records(), static_cast<std::int64_t>(parsed->size()));
    // The buffer belongs to ctx, which the second load has used as well. Setting the key and
    // fetching again makes the caption below come from the table and not from the assignment
    // above.
    rec.TYPE1 = "SM1";
    rec.CODESTR = "001000";
    ASSERT_TRUE(kmdata::Access_SYSCONF(ctx).fetch("PK_TYPE1").ok());
    EXPECT_EQ(rec.DESC2.str(), QStringLiteral("&Berkas"));
}

TEST_F(MenuSeed, ABadSeedWritesNothing)
{
    QString seed = sourceSeed();
    // The tenth column holds "x" where a number belongs. The line stands last, after all the good
    // ones, so a loader that wrote while it was still reading would leave records behind.
    seed += QStringLiteral("009999\t999\t&Broken\t0000001\t\tkmsys\t001000\t2\t0\tx\t0\t1\t0\t0\t0\n");
    const shell::MenuSeedResult result = shell::loadMenuSeed(ctx, seed);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.problem.contains(QStringLiteral("SYSTEM3 is not a number"))) << result.problem.toStdString();
    EXPECT_EQ(result.added, 0);
    // Zero, and not the number of good lines, shows that the whole seed is checked before the
    // first record is written.
    EXPECT_EQ(records(), 0);
}

TEST_F(MenuSeed, MenuBarFromTheSeed)
{
    ASSERT_TRUE(shell::loadMenuSeed(ctx).ok());
    QStringList progress;
    // The handler stays set for the rest of the test, so the same list collects the lines of
    // load() and later those of createMenuBar().
    builder.setStatusHandler([&](const QString &text) { progress << text; });
    load();
    // An empty queue would let the comparisons of sizes below pass with nothing in them.
    ASSERT_FALSE(builder.ITEMQ.empty());
    EXPECT_TRUE(progress.last().isEmpty()) << "the status zone is cleared at the end";
    // Walks the enumeration by number, which relies on the slots from the first to the last named
    // here having consecutive values.
    for (int slot = CMENUBUILDER::EDITMENUFEQ; slot <= CMENUBUILDER::TASKSPURCHASEMENUFEQ; ++slot)
        EXPECT_FALSE(builder.slotMenu(static_cast<CMENUBUILDER::Slot>(slot)).isEmpty()) << slot;

    // Every record of the seed hangs in the tree, under its top menu.
    EXPECT_EQ(builder.PROGMENUTREEQ.size(), builder.ITEMQ.size());

    // Drops the lines of load(), so that reported() searches only what making the bar reports.
    progress.clear();
    QMenuBar bar;
    std::vector<std::pair<QString, int>> chosen;
    int cuts = 0;
    MenuStandardActions standard;
    // Counts calls of the standard cut action. Together with `chosen` it shows which of the two
    // ways an entry took.
    standard.cut = [&] { ++cuts; };
    const MenuBarControls controls = createMenuBar(
        builder, &bar, [&](const MenuItem &item) { chosen.emplace_back(item.DLLNAME.str(), item.DLLPROCNO); },
        standard);

    // The bar and the top menus' entries report "Creating menu  ", the deeper entries "Creating menu item ".
    auto reported = [&](const QString &caption) {
        // The first line that ends in a blank and the caption decides. No such line gives an empty
        // string, which fails the comparison.
        for (const QString &line : progress)
            if (line.endsWith(u' ' + caption)) {
                // Takes off the caption with its blank, then the word before it. From "Creating
                // menu  W &File" this leaves "Creating menu  W" and then "Creating menu  ", where
                // both blanks count in the comparison.
                const QString head = line.left(line.size() - caption.size() - 1);
                return head.left(head.lastIndexOf(u' ') + 1);
            }
        return QString();
    };
    EXPECT_EQ(reported(QStringLiteral("&File")), QStringLiteral("Creating menu  "));
    EXPECT_EQ(reported(QStringLiteral("&Import")), QStringLiteral("Creating menu  "));
    EXPECT_EQ(reported(QStringLiteral("&Contacts from text file...")), QStringLiteral("Creating menu item "));
    EXPECT_TRUE(progress.last().isEmpty());

    EXPECT_EQ(titles(bar.actions()),
        (QStringList { "&File", "&Edit", "&Contacts", "E-&mail", "&Tasks", "&Sales", "P&urchases", "St&ock",
            "&Receivables", "Re&ports", "Optio&ns", "&Window", "&Help" }));
    QMenu *file = bar.actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(titles(file->actions()),
        (QStringList { "&Import", "&Export", "-", "Print &setup...", "Change &password...", "-", "E&xit" }));
    QMenu *import = submenu(file, QStringLiteral("&Import"));
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->actions().at(0)->text(), QStringLiteral("&Contacts from text file..."));

    import->actions().at(0)->trigger();
    // Must stop the test on failure, since the next lines read the first element.
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, QStringLiteral("kmsys"));
    EXPECT_EQ(chosen[0].second, 200);

    QMenu *edit = bar.actions().at(1)->menu();
    ASSERT_NE(edit, nullptr);
    // trigger() runs the connected handler before it returns, so the counter can be read at once.
    edit->actions().at(0)->trigger();
    EXPECT_EQ(cuts, 1);
    EXPECT_EQ(chosen.size(), 1u) << "a standard item is no command";

    // Every record got its control: a menu on the bar or in a menu, an item or a separator.
    EXPECT_EQ(controls.actions.size(), builder.ITEMQ.size());
    // Equal sizes alone would not show an entry that was recorded without its action.
    for (const auto &[index, action] : controls.actions)
        EXPECT_TRUE(index >= 0 && action != nullptr);
}

// No two entries of a menu share an access letter: Alt+R, then R, is Receipts.
TEST_F(MenuSeed, EachEntryOfAMenuHasALetterOfItsOwn)
{
    ASSERT_TRUE(shell::loadMenuSeed(ctx).ok());
    load();
    // A real main window, because the end of the test shows it and sends a key to one of its
    // menus.
    QMainWindow frame;
    std::vector<std::pair<QString, int>> chosen;
    createMenuBar(builder, frame.menuBar(),
        [&](const MenuItem &item) { chosen.emplace_back(rt::clip(item.DLLNAME.str()), item.DLLPROCNO); });
    QStringList shared;
    // A std::function and not `auto`, since the lambda calls itself for submenus and needs a name
    // it can capture.
    std::function<void(const QString &, const QList<QAction *> &)> check
        = [&](const QString &menu, const QList<QAction *> &entries) {
              // Made anew in each call, so letters are compared within one menu only; a submenu
              // may use the letters of its parent again.
              QHash<QString, QString> byLetter;
              for (QAction *a : entries) {
                  if (a->isSeparator())
                      continue;
                  // Gives Alt+X for "E&xit" and an empty sequence for a text without an access
                  // letter. Entries without one are never reported as sharing.
                  const QString letter = QKeySequence::mnemonic(a->text()).toString();
                  if (!letter.isEmpty() && byLetter.contains(letter))
                      shared << menu + QStringLiteral(": ") + byLetter.value(letter) + QStringLiteral(", ") + a->text();
                  // Replaces the earlier entry, so a third entry with the same letter is reported
                  // against the second.
                  byLetter.insert(letter, a->text());
                  if (a->menu())
                      check(a->text(), a->menu()->actions());
              }
          };
    check(QStringLiteral("the bar"), frame.menuBar()->actions());
    EXPECT_TRUE(shared.isEmpty()) << shared.join(u'\n').toStdString();

    QMenu *receivables = nullptr;
    for (QAction *a : frame.menuBar()->actions())
        if (a->text() == QStringLiteral("&Receivables"))
            receivables = a->menu();
    ASSERT_NE(receivables, nullptr);
    frame.show();
    // popup() returns at once, where exec() would wait for a choice, so the key can be sent in the
    // next line.
    receivables->popup(QPoint(0, 0));
    QTest::keyClick(receivables, Qt::Key_R);
    // The key triggers an entry only when its letter is unique in the menu; with two entries on R
    // it would just move the highlight.
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (std::pair<QString, int> { QStringLiteral("kmtrade"), 15 }));
}

// An entry keeps its own letter when it is free, else takes the first free one that starts a word
// of it, else any free one of it; "&&" stays a shown ampersand.
TEST(MenuLetters, AnEntryWhoseLetterIsTakenGetsAFreeOne)
{
    // `taken` holds the letters in use before the call, in lower case, and `takenAfter` those
    // after it. For "C&redit notes" with "icdr", r and c are gone, so the n that starts the second
    // word is used and added. "&Items" has no other word, so t, its next letter, is taken. "&X"
    // has no letter left and loses its ampersand, while the list stays as it was.
    const struct {
        const char *caption;
        const char *taken;
        const char *shown;
        const char *takenAfter;
    } cases[] = {
        { "&Receipts", "icd", "&Receipts", "icdr" },
        { "C&redit notes", "icdr", "Credit &notes", "icdrn" },
        { "&Items", "i", "I&tems", "it" },
        { "Save &&Print &As", "a", "&Save &&Print As", "as" },
        { "No letter", "", "No letter", "" },
        { "&X", "x", "X", "x" },
    };
    for (const auto &c : cases) {
        // A fresh string for each case, because ownAccessKey() adds the letter it gives to its
        // second argument.
        QString taken = QString::fromLatin1(c.taken);
        EXPECT_EQ(ownAccessKey(QString::fromLatin1(c.caption), taken), QString::fromLatin1(c.shown)) << c.caption;
        EXPECT_EQ(taken, QString::fromLatin1(c.takenAfter)) << c.caption;
    }
}

} // namespace

namespace
{

// A message that sends the user to a menu names the menus as the bar made from the seed shows them.
TEST(MenuTexts, NameTheMenusAsTheBarShowsThem)
{
    const auto records = shell::parseMenuSeed(shell::builtInMenuSeed());
    ASSERT_TRUE(records);
    // Brings a seed caption to the form used in messages: "Print &setup..." becomes "Print setup".
    const auto shown = [](QString text) {
        text.remove(u'&');
        text = text.trimmed();
        if (text.endsWith(QStringLiteral("...")))
            text.chop(3);
        return text;
    };
    // Each name a menu under the one before; the first on the bar.
    const auto resolves = [&](const QStringList &path) {
        // Empty only for the first name, which must match a record without a dot in DESC1. Later
        // names must match a record whose STR2 is the CODESTR found just before, so "System
        // settings" counts only under "Options".
        QString parent;
        for (const QString &name : path) {
            const auto it = std::find_if(records->begin(), records->end(), [&](const shell::MenuSeedRecord &r) {
                return shown(r.DESC2) == name && (parent.isEmpty() ? !r.DESC1.contains(u'.') : r.STR2 == parent);
            });
            if (it == records->end())
                return false;
            parent = it->CODESTR;
        }
        return true;
    };
    using namespace kmdata::menutexts;
    const std::pair<QString, QStringList> cases[] = {
        { kNoDefaultMailServer, { "E-mail", "Mail servers" } },
        { kNoMailServer, { "E-mail", "Mail servers" } },
        { kNoIncomingMailAccount, { "E-mail", "Mail servers" } },
        { kNoDnsServer, { "Options", "System settings" } },
        { kReceiveInBackground, { "Options", "User preferences" } },
        { kMarketingPlans, { "Tasks", "Marketing plans" } },
    };
    for (const auto &[text, path] : cases) {
        // The two checks belong together: the message contains the path, as in "E-mail > Mail
        // servers", and the seed has that path. Renaming a menu in only one of the two places
        // fails here.
        EXPECT_TRUE(text.contains(path.join(QStringLiteral(" > ")))) << text.toStdString();
        EXPECT_TRUE(resolves(path)) << path.join(QStringLiteral(" > ")).toStdString();
    }
}

} // namespace
