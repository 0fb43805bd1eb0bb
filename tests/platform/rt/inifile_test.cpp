/*
 * Checks reading and in-place editing of INI files, first through IniFile and then through the
 * INICLASS settings object. Each test writes exact bytes, runs one or more edits and compares the
 * whole file, so a change to an unrelated line, comment or line end also fails. Names match
 * without regard to case or surrounding blanks, and the first match wins. Names and values that
 * could not be read back are refused before the file is touched. The last test drives random edits
 * against a map that holds the expected contents.
 */
#include "platform/rt/inifile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Each test gets its own folder, removed with its contents when the fixture is destroyed.
class IniFileTest : public ::testing::Test
{
protected:
    QString path(const QString &name = QStringLiteral("quelmo.ini")) const
    {
        return m_dir.path() + QLatin1Char('/') + name;
    }

    // Replaces the whole file, without translating line ends. QFile closes when the helper
    // returns, so the bytes are on disk for the next read. The ASSERT leaves just this helper; the
    // calling test goes on.
    void writeRaw(const QByteArray &content, const QString &name = QStringLiteral("quelmo.ini")) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // A file that cannot be opened gives the same result as an empty one; tests that care about
    // the difference ask exists().
    QByteArray readRaw(const QString &name = QStringLiteral("quelmo.ini")) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, ReadsWithProfileRules)
{
    // Covers the awkward layouts in one file: a key before any section, a key given twice, a
    // section given twice under different spelling, quotes, blanks and an empty value.
    writeRaw("; system settings\n"
             "orphan=before any section\n"
             "[Help]\n"
             "INSTANCE = S \n"
             "instance=second\n"
             "Path=C:\\Kestrova\\help\n"
             "List=a,b , c\n"
             "Quoted=\"  padded  \"\n"
             "Single='x'\n"
             "Eq=a=b\n"
             "Empty=\n"
             "[help]\n"
             "Extra=from the second section\n"
             "[DUN]\n"
             "OutSideLine=9\n");
    const rt::IniFile ini(path());

    struct Case {
        const char *section;
        const char *key;
        const char *expected;
    };
    const Case cases[] = {
        { "Help", "INSTANCE", "S" }, // blanks around the value removed
        { "HELP", "instance", "S" }, // names without regard to case, first key wins
        { "help", "Path", "C:\\Kestrova\\help" }, // backslashes are plain characters
        { "Help", "List", "a,b , c" }, // no splitting at commas
        { "Help", "Quoted", "  padded  " }, // one pair of enclosing quotes dropped
        { "Help", "Single", "x" },
        { "Help", "Eq", "a=b" }, // the value is everything after the first "="
        { "Help", "Empty", "" },
        { "dun", "outsideline", "9" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The default differs from every expected value, so a key that exists with an empty value
        // is told apart from a missing one: Empty must give an empty string, not the default.
        EXPECT_EQ(ini.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("default")),
            QString::fromLatin1(c.expected));
    }
    // The first matching section wins; keys of a later duplicate section are not seen.
    EXPECT_EQ(
        ini.value(QStringLiteral("Help"), QStringLiteral("Extra"), QStringLiteral("none")), QStringLiteral("none"));
    // find() returns no value for a missing key, where value() would return its default.
    EXPECT_FALSE(ini.find(QStringLiteral("Help"), QStringLiteral("Missing")).has_value());
    EXPECT_FALSE(ini.find(QStringLiteral("Nowhere"), QStringLiteral("orphan")).has_value());
    // Both spellings of the help section count as one name, listed once and as first written.
    EXPECT_EQ(ini.sections(), (QStringList { QStringLiteral("Help"), QStringLiteral("DUN") }));
    EXPECT_EQ(ini.keys(QStringLiteral("help")).first(), QStringLiteral("INSTANCE"));
    // INSTANCE and instance are one key, so the list must hold a single entry, again in its first
    // spelling.
    EXPECT_EQ(ini.keys(QStringLiteral("help"))
                  .filter(QRegularExpression(QStringLiteral("^instance$"), QRegularExpression::CaseInsensitiveOption))
                  .size(),
        1);
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndFirstWriteCreatesIt)
{
    rt::IniFile ini(path(QStringLiteral("startup.ini")));
    EXPECT_FALSE(ini.exists());
    // Reading a missing file is not an error; it acts like a file without entries.
    EXPECT_EQ(ini.value(QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), QStringLiteral(".\\")),
        QStringLiteral(".\\"));
    EXPECT_TRUE(ini.sections().isEmpty());

    ASSERT_TRUE(
        ini.setValue(QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), QStringLiteral("/opt/km/")).ok());
    EXPECT_TRUE(ini.exists());
    // The new file starts straight with the section header, with no blank line before it.
    EXPECT_EQ(readRaw(QStringLiteral("startup.ini")), QByteArray("[STARTUP]\nINSTALL_DIR=/opt/km/\n"));
}

TEST_F(IniFileTest, WriteChangesOnlyItsLine)
{
    // Comments, a blank line and uneven spacing around the equals sign are there to show what an
    // edit must preserve.
    const QByteArray original = "; written by hand\n"
                                "[Kestrova_Upgrade]\n"
                                "v425Company = 0\n"
                                "; the last full upgrade\n"
                                "LastUpgradeVer=5.00\n"
                                "\n"
                                "[Help]\n"
                                "INSTANCE=S\n";
    writeRaw(original);
    rt::IniFile ini(path());

    // Existing key, other spelling: the line keeps its own spelling and spacing.
    ASSERT_TRUE(
        ini.setValue(QStringLiteral("KESTROVA_UPGRADE"), QStringLiteral("V425COMPANY"), QStringLiteral("1")).ok());
    // This copy receives the same change by hand after each edit, so the comparison shows whether
    // anything beyond the intended line moved.
    QByteArray expected = original;
    expected.replace("v425Company = 0", "v425Company = 1");
    EXPECT_EQ(readRaw(), expected);

    // New key: at the end of its section, before the blank line that separates the sections.
    ASSERT_TRUE(
        ini.setValue(QStringLiteral("Kestrova_Upgrade"), QStringLiteral("LastUpgradeDate"), QStringLiteral("80000"))
            .ok());
    expected.replace("LastUpgradeVer=5.00\n", "LastUpgradeVer=5.00\nLastUpgradeDate=80000\n");
    EXPECT_EQ(readRaw(), expected);

    // New section: at the end of the file.
    ASSERT_TRUE(ini.setValue(QStringLiteral("DUN"), QStringLiteral("OutSideLine"), QStringLiteral("9")).ok());
    expected += "[DUN]\nOutSideLine=9\n";
    EXPECT_EQ(readRaw(), expected);

    // Values are stored as given: no escaping, commas kept.
    ASSERT_TRUE(ini.setValue(QStringLiteral("Help"), QStringLiteral("INSTANCE"), QStringLiteral("a,b;c\\d%e")).ok());
    // Reads the value back under other spellings of both names; the raw check that follows proves
    // that no escapes were added.
    EXPECT_EQ(ini.value(QStringLiteral("help"), QStringLiteral("instance")), QStringLiteral("a,b;c\\d%e"));
    EXPECT_TRUE(readRaw().contains("INSTANCE=a,b;c\\d%e\n"));
}

TEST_F(IniFileTest, KeepsWindowsLineEndsAndAFileWithoutLastNewline)
{
    // The file uses carriage return and line feed throughout, and its last line has no line end at
    // all.
    writeRaw("[Language]\r\nMenu=0\r\n[General]\r\nX=1");
    rt::IniFile ini(path());
    // The new line goes at the end of its section and takes over the file's two-byte line end.
    ASSERT_TRUE(
        ini.setValue(QStringLiteral("Language"), QStringLiteral("MenuLanguageFile"), QStringLiteral("menu_lang.txt"))
            .ok());
    ASSERT_TRUE(ini.setValue(QStringLiteral("language"), QStringLiteral("menu"), QStringLiteral("1")).ok());
    // The last line still has no line end, because neither edit concerned its section.
    EXPECT_EQ(readRaw(), QByteArray("[Language]\r\nMenu=1\r\nMenuLanguageFile=menu_lang.txt\r\n[General]\r\nX=1"));
    // Appending a section must first end the open last line. Otherwise the header would be glued
    // to it, and X would read as 1[MyWorkPlace].
    ASSERT_TRUE(ini.setValue(QStringLiteral("MyWorkPlace"), QStringLiteral("AutoStart"), QStringLiteral("1")).ok());
    EXPECT_EQ(readRaw(),
        QByteArray("[Language]\r\nMenu=1\r\nMenuLanguageFile=menu_lang.txt\r\n[General]\r\nX=1\r\n"
                   "[MyWorkPlace]\r\nAutoStart=1\r\n"));
    EXPECT_EQ(ini.value(QStringLiteral("General"), QStringLiteral("X")), QStringLiteral("1"));
}

TEST_F(IniFileTest, ByteOrderMarkIsReadPastAndKept)
{
    // The three bytes in front are the UTF-8 byte-order mark. Taken as text, they would stand
    // before the bracket and hide the first section. The trailing backslash of the value is plain
    // text and does not join lines.
    writeRaw("\xEF\xBB\xBF[STARTUP]\nINSTALL_DIR=.\\\n");
    rt::IniFile ini(path());
    EXPECT_EQ(ini.value(QStringLiteral("startup"), QStringLiteral("install_dir")), QStringLiteral(".\\"));
    ASSERT_TRUE(
        ini.setValue(QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), QStringLiteral("/srv/km/")).ok());
    EXPECT_EQ(readRaw(), QByteArray("\xEF\xBB\xBF[STARTUP]\nINSTALL_DIR=/srv/km/\n"));
    // One at the start of a value is the value's own.
    const QString marked = QChar(0xFEFF) + QStringLiteral("x");
    // The mark is dropped at the start of the file alone; here it must survive both writing and
    // reading.
    ASSERT_TRUE(ini.setValue(QStringLiteral("STARTUP"), QStringLiteral("MARK"), marked).ok());
    EXPECT_EQ(ini.value(QStringLiteral("STARTUP"), QStringLiteral("MARK")), marked);
}

TEST_F(IniFileTest, RemovesKeysAndSections)
{
    // Section A appears twice in different case, with another section in between.
    writeRaw("[A]\nk1=1\nk2=2\n\n[B]\nk=b\n[a]\nk3=3\n");
    rt::IniFile ini(path());
    // The key is found in the first matching section, and its line goes while the rest of the
    // section stays.
    ASSERT_TRUE(ini.removeKey(QStringLiteral("a"), QStringLiteral("K1")).ok());
    EXPECT_EQ(readRaw(), QByteArray("[A]\nk2=2\n\n[B]\nk=b\n[a]\nk3=3\n"));
    // Removing something that is not there counts as success, so callers need not check first.
    ASSERT_TRUE(ini.removeKey(QStringLiteral("a"), QStringLiteral("missing")).ok());
    // Unlike a lookup, this acts on both sections of that name. If the second stayed, its k3 would
    // become visible once the first was gone. The blank line before the next header goes too.
    ASSERT_TRUE(ini.removeSection(QStringLiteral("A")).ok());
    EXPECT_EQ(readRaw(), QByteArray("[B]\nk=b\n"));
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile)
{
    rt::IniFile ini(path());
    // Each entry would change meaning when read back: a line break splits the value, an equals
    // sign ends the key early, a closing bracket ends the section name, and a leading semicolon
    // turns the line into a comment. The rules depend on position: a semicolon inside a key or an
    // equals sign in a section name is allowed, as the random test shows.
    const std::tuple<QString, QString, QString> bad[] = {
        { QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("two\nlines") },
        { QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("cr\r") },
        { QStringLiteral("A"), QStringLiteral("k=v"), QStringLiteral("x") },
        { QStringLiteral("A"), QStringLiteral(""), QStringLiteral("x") },
        { QStringLiteral("A]"), QStringLiteral("k"), QStringLiteral("x") },
        { QStringLiteral(""), QStringLiteral("k"), QStringLiteral("x") },
        { QStringLiteral("A"), QStringLiteral(";k"), QStringLiteral("x") },
        // Written as "?" they would never be found again, and each write would add a line.
        { QStringLiteral("A"), QString(QChar(0xD800)) + QStringLiteral("k"), QStringLiteral("x") },
        { QStringLiteral("A") + QChar(0xDC00), QStringLiteral("k"), QStringLiteral("x") },
        { QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("x") + QChar(0xD83D) },
        // An editor reads a leading byte-order mark as the file's own.
        { QStringLiteral("A"), QChar(0xFEFF) + QStringLiteral("k"), QStringLiteral("x") },
        { QChar(0xFEFF) + QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("x") },
    };
    for (const auto &[s, k, v] : bad) {
        SCOPED_TRACE(qPrintable(s + QLatin1Char('/') + k));
        EXPECT_FALSE(ini.setValue(s, k, v).ok());
    }
    // No file exists after a dozen refusals, so the check comes before anything is created.
    EXPECT_FALSE(ini.exists());
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsWithPathError)
{
    // Writing creates a missing file but not missing folders.
    rt::IniFile ini(m_dir.path() + QStringLiteral("/no/such/folder/user.ini"));
    const rt::FileError e = ini.setValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(e.code, rt::FileErrorCode::PathNotFound);
    EXPECT_EQ(e.text(), QStringLiteral("Path Not Found"));
}

TEST_F(IniFileTest, WriteIsAtomicAndLeavesNoTemporaryFile)
{
    writeRaw("[A]\nk=old\n");
    rt::IniFile ini(path());
    ASSERT_TRUE(ini.setValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new")).ok());
    // Any left-over working file with an ordinary name would show up in this listing.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("quelmo.ini") });
}

// Two processes write different keys of one file at the same time: no write is lost.
TEST_F(IniFileTest, ConcurrentWritersLoseNothing)
{
    writeRaw("; shared by kmmain and kmagent\n");
    // From here on both processes run the same code; child is 0 in the new one and its process
    // number in the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Created after the fork, so each process opens the file with its own object, as two separate
    // programs would.
    rt::IniFile ini(path());
    // The prefix keeps the keys apart, child0 to child39 and parent0 to parent39, so no write may
    // replace another.
    const QString who = child == 0 ? QStringLiteral("child") : QStringLiteral("parent");
    // In the loop the write comes before the && so that it still runs after an earlier failure.
    bool allWritten = true;
    for (int i = 0; i < 40; ++i)
        allWritten
            = ini.setValue(QStringLiteral("test"), who + QString::number(i), QString::number(i)).ok() && allWritten;
    // Leaves at once, without destructors. A normal return would let the child remove the shared
    // temporary folder while the parent still writes, and then carry on with the remaining tests.
    if (child == 0)
        ::_exit(allWritten ? 0 : 1);
    int status = 0;
    // The child must have finished before the file is counted; its exit status also carries its
    // own success flag back.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(allWritten);
    // Two processes times 40 keys. A writer that saved a copy read before the other's last write
    // would drop keys here.
    EXPECT_EQ(ini.keys(QStringLiteral("test")).size(), 80);
    // The section was created once, whichever process came first, and the leading comment is still
    // there.
    EXPECT_TRUE(readRaw().startsWith("; shared by kmmain and kmagent\n[test]\n"));
}

TEST_F(IniFileTest, ReadsLatin1FilesOfOlderInstallations)
{
    // The single byte fc is not valid UTF-8, so the text must be taken as Latin-1, where it is the
    // letter ü. The escape ends before the l, which is not a hexadecimal digit.
    writeRaw("[General]\nMostRecentPictureFolder=C:\\Fotos\\M\xfcller\n");
    EXPECT_EQ(rt::readIni(path(), QStringLiteral("General"), QStringLiteral("MostRecentPictureFolder")),
        QStringLiteral("C:\\Fotos\\M\u00fcller"));
}

// INICLASS adds typed values, lists and window positions on top of plain keys; Init() has to name
// the file before the first use.
TEST_F(IniFileTest, SettingsObjectOnAnIniFile)
{
    rt::INICLASS ini;
    // Without a file the update returns an error rather than writing somewhere unexpected.
    EXPECT_FALSE(ini.Update(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")).ok()); // not initialised
    ini.Init(path(QStringLiteral("formlayout.ini")));
    EXPECT_EQ(
        ini.Fetch(QStringLiteral("Preview"), QStringLiteral("Zoom"), QStringLiteral("100")), QStringLiteral("100"));
    // Shows that the Fetch() before it returned its default without storing it.
    EXPECT_FALSE(ini.TryFetch(QStringLiteral("Preview"), QStringLiteral("Zoom")).has_value());

    // The cast selects the overload for numbers; the value is then found under other spellings.
    ASSERT_TRUE(ini.Update(QStringLiteral("Preview"), QStringLiteral("Zoom"), qint64(75)).ok());
    EXPECT_EQ(ini.FetchNumber(QStringLiteral("preview"), QStringLiteral("zoom")), 75);
    ASSERT_TRUE(ini.Update(QStringLiteral("Preview"), QStringLiteral("Columns"), QStringLiteral("10, 20,30")).ok());
    // Fields are counted from 1 and trimmed: the second part of "10, 20,30" is 20 without its
    // blank. A position past the end gives an empty string.
    EXPECT_EQ(ini.FetchField(QStringLiteral("Preview"), QStringLiteral("Columns"), 2), QStringLiteral("20"));
    EXPECT_EQ(ini.FetchField(QStringLiteral("Preview"), QStringLiteral("Columns"), 4), QString());
    // The whole text is not a number, so the default comes back rather than the leading 10.
    EXPECT_EQ(ini.FetchNumber(QStringLiteral("Preview"), QStringLiteral("Columns"), -1), -1);

    const rt::WindowPlacement placement { 10, 20, 640, 480, true };
    ASSERT_TRUE(ini.UpdateWindow(QStringLiteral("BrowseContacts"), placement).ok());
    // All members of the placement must survive the trip through text.
    EXPECT_EQ(ini.FetchWindow(QStringLiteral("BrowseContacts")), placement);
    // A window never saved gives no value, which the caller can tell from a saved position of
    // zero.
    EXPECT_FALSE(ini.FetchWindow(QStringLiteral("Q_Contact")).has_value());

    ASSERT_TRUE(
        ini.UpdateQueue(QStringLiteral("Recent"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })
            .ok());
    // The shorter list replaces the longer one completely. If Item2 and Item3 stayed behind, a
    // later damaged count could bring them back.
    ASSERT_TRUE(ini.UpdateQueue(QStringLiteral("Recent"), { QStringLiteral("x") }).ok());
    EXPECT_EQ(ini.FetchQueue(QStringLiteral("Recent")), QStringList { QStringLiteral("x") });
    EXPECT_EQ(ini.Keys(QStringLiteral("Recent")), (QStringList { QStringLiteral("Item1"), QStringLiteral("Count") }));
    // A damaged count gives the items that are there, at once.
    ASSERT_TRUE(ini.Update(QStringLiteral("Recent"), QStringLiteral("Count"), qint64(2000000)).ok());
    // Reading stops at the first missing item, so a count of two million still gives the single
    // entry without two million lookups.
    EXPECT_EQ(ini.FetchQueue(QStringLiteral("Recent")), QStringList { QStringLiteral("x") });
    ASSERT_TRUE(ini.Update(QStringLiteral("Recent"), QStringLiteral("Count"), QStringLiteral("lots")).ok());
    // A count that is not a number is read as no items, although Item1 is still in the file.
    EXPECT_TRUE(ini.FetchQueue(QStringLiteral("Recent")).isEmpty());

    ASSERT_TRUE(ini.DeleteSection(QStringLiteral("Recent")).ok());
    EXPECT_FALSE(ini.Sections().contains(QStringLiteral("Recent")));
    EXPECT_TRUE(ini.Sections().contains(QStringLiteral("BrowseContacts")));
}

} // namespace

namespace
{

using namespace Qt::StringLiterals;

// Seeded random edits against a plain map of what the file must hold: names in any case and with
// blanks around, values with characters outside the Basic Multilingual Plane and a leading
// byte-order mark; names that cannot be found again are refused and change nothing.
TEST_F(IniFileTest, RandomEditsKeepEveryOtherValue)
{
    // A fixed seed makes a failure repeat with the same steps.
    std::mt19937 rng(1995);
    // The characters that are refused elsewhere stand here in places where they are allowed: an
    // equals sign in a section name, and a semicolon or closing bracket inside a key.
    const QStringList sectionNames = { u"Help"_s, u"Mail Setup"_s, u"\U0001F4E8 Out"_s, u"a=b"_s, u"Ü"_s };
    const QStringList keyNames = { u"Path"_s, u"Zoom Level"_s, u"x;y"_s, u"\U0001D11E"_s, u"k]"_s, u"ÉTÉ"_s };
    // Some values imitate syntax, such as an opening quote without its partner or a bracketed
    // word, and must still come back unchanged.
    const QStringList values = { u""_s, u"C:\\Kestrova"_s, u"a=b;c"_s, u"\uFEFFmarked"_s, u"\U0001F600 smile"_s,
        u"'x"_s, u"[not a section]"_s, u"tab\there"_s };
    // Returns the name in upper or lower case and, one time in four, with blanks around it; all
    // forms must reach the same entry. The stated return type forces a finished string, since with
    // Qt's string builder + can yield an object that refers to locals.
    auto vary = [&](const QString &name) -> QString {
        QString s = rng() % 2 ? name.toUpper() : name.toLower();
        return rng() % 4 == 0 ? u"  "_s + s + u" "_s : s;
    };
    // Folds names as the file does, by trimming and lower case. The zero character between them
    // occurs in no name, so two different pairs cannot give the same map key.
    auto keyOf = [](const QString &section, const QString &key) -> QString {
        return section.trimmed().toLower() + QChar(0) + key.trimmed().toLower();
    };

    rt::IniFile ini(path());
    QHash<QString, QString> model;
    QByteArray before;
    for (int n = 0; n < 2500; ++n) {
        const QString section = vary(sectionNames.at(rng() % sectionNames.size()));
        const QString key = vary(keyNames.at(rng() % keyNames.size()));
        // Writes wait for the disk: most steps read or are refused.
        const int op = int(rng() % 10);
        // The branches share out the steps roughly as follows: 15 in 100 write, 5 remove a key, 5
        // remove a section, 45 try refused names and 30 read. A step with op 2 or 3 that does not
        // remove a section falls through to the refused names.
        if (op < 1 || (op < 2 && rng() % 2 == 0)) {
            // The step number makes each written value unique, so a stale value from an earlier
            // write cannot pass as the current one.
            const QString value = values.at(rng() % values.size()) + QString::number(n);
            ASSERT_TRUE(ini.setValue(section, key, value).ok());
            model.insert(keyOf(section, key), value);
        } else if (op < 2) {
            // The key is often absent at this point, and the removal must still succeed.
            ASSERT_TRUE(ini.removeKey(section, key).ok());
            model.remove(keyOf(section, key));
        } else if (op < 4 && rng() % 4 == 0) {
            ASSERT_TRUE(ini.removeSection(section).ok());
            // Drops every key of the section. The zero character at the end of the prefix stops a
            // section from matching another whose name merely begins the same way.
            model.removeIf([&](const auto &e) { return e.key().startsWith(section.trimmed().toLower() + QChar(0)); });
        } else if (op < 7) {
            before = readRaw();
            // Puts either a lone surrogate, from D800 to DFFF, or a byte-order mark in front. The
            // surrogate stays unpaired because none of the names begins with a low surrogate that
            // could complete it.
            const QString broken = rng() % 2 ? QChar(char16_t(0xD800 + rng() % 0x800)) + key : QChar(0xFEFF) + key;
            ASSERT_FALSE(ini.setValue(section, broken, u"x"_s).ok());
            // Moves the same bad character to the section name, with a valid key, so both names
            // are tested.
            ASSERT_FALSE(ini.setValue(broken.mid(0, 1) + section, key, u"x"_s).ok());
            // Compares the raw bytes, since a refused write must not even reformat the file.
            ASSERT_EQ(readRaw(), before);
        } else {
            const auto expected = model.constFind(keyOf(section, key));
            const auto found = ini.find(section, key);
            // File and map must agree on whether the entry exists before their values are
            // compared; this also ensures that both can be dereferenced below.
            ASSERT_EQ(found.has_value(), expected != model.constEnd()) << qPrintable(section + u'/' + key);
            if (found) {
                ASSERT_EQ(*found, *expected) << qPrintable(section + u'/' + key);
            }
        }
        // Every 250 steps, the last one included, all 30 pairs are compared. This catches damage
        // to entries that the random reads happened to miss.
        if (n % 250 == 249) {
            for (const QString &s : sectionNames) {
                for (const QString &k : keyNames) {
                    const auto expected = model.constFind(keyOf(s, k));
                    // Uses the names as listed, a spelling that the random steps seldom produce.
                    const auto found = ini.find(s, k);
                    ASSERT_EQ(found.has_value(), expected != model.constEnd()) << qPrintable(s + u'/' + k);
                    if (found) {
                        ASSERT_EQ(*found, *expected) << qPrintable(s + u'/' + k);
                    }
                }
            }
        }
    }
}

} // namespace
