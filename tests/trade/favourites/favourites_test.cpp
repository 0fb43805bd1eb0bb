#include "tests/sys/lookups/lookupsfixture.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_ifav.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/sealed.h"
#include "sys/overwrite.h"
#include "trade/favourites/favouritetools.h"
#include "trade/favourites/favouritewindows.h"
#include "trade/kmtrade.h"
#include "trade/objects/favourites.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

namespace
{

using namespace kmtrade;
using kmdata::KM_IFAV_Record;

// ---- widget-free rules ------------------------------------------------------------------------

TEST(FavouriteOpening, OnlyWebAddressesAreOpened)
{
    const std::pair<const char *, bool> cases[] = {
        { "http://www.example.com/", true },
        { "HTTPS://example.com/a?b=c&d=e", true },
        { "  https://example.com  ", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "mailto:sales@example.com", false },
        { "/usr/bin/xterm", false },
        { "xterm -e rm -rf ~", false },
        { "ftp://example.com/", false },
        { "http://", false },
        { "", false },
    };
    for (const auto &[command, opened] : cases)
        EXPECT_EQ(isOpenableFavourite(QString::fromLatin1(command)), opened) << command;
}

TEST(FavouriteSearchMatch, FirstFortyCharactersWithoutRegardToCase)
{
    const QString longCommand = QStringLiteral("https://example.com/") + QString(20, u'x') + QStringLiteral("needle");
    struct Case {
        QString value;
        const char *search;
        FavouriteMatch how;
        bool matches;
    };
    // Blanks at the end of the search text are ignored, as "portal  " shows. The last row has 39
    // a's and "bc", 41 characters in all; cut at 40 the value ends in "ab", so EndsWith is judged
    // on the cut value and not on the whole one.
    const Case cases[] = {
        { QStringLiteral("https://Shop.Example.com"), "shop.example", FavouriteMatch::Contains, true },
        { longCommand, "needle", FavouriteMatch::Contains, false }, // only after character 40
        { longCommand, "https://EXAMPLE", FavouriteMatch::StartsWith, true },
        { QStringLiteral("Bank portal"), "portal  ", FavouriteMatch::EndsWith, true },
        { QStringLiteral("Bank"), "the bank", FavouriteMatch::EndsWith, false }, // longer than the value
        { QStringLiteral("Bank"), "ank", FavouriteMatch::StartsWith, false },
        { QString(39, u'a') + QStringLiteral("bc"), "ab", FavouriteMatch::EndsWith, true }, // cut at 40
    };
    for (const Case &c : cases)
        EXPECT_EQ(favouriteFieldMatches(c.value, QString::fromLatin1(c.search), c.how), c.matches)
            << qPrintable(c.value) << " / " << c.search;
}

TEST(BookmarkLines, FoldersAndLinksAsBrowsersWriteThem)
{
    struct Case {
        const char *line;
        BookmarkLine::Kind kind;
        const char *name;
        const char *address;
    };
    // A link needs a closed tag and some text before its end tag; without either the line is
    // Other, even where an address could be read. An address whose quote is never closed comes out
    // empty, but the line still counts as a link. "&#233;" is decoded and "&eacute;" is left
    // alone, so numeric entities work for any character and named ones only for a known few.
    const Case cases[] = {
        { "    <DT><H3 ADD_DATE=\"1\" LAST_MODIFIED=\"2\">News &amp; Weather</H3>", BookmarkLine::Folder,
            "News & Weather", "" },
        { "<DT><A HREF=\"https://a.example/?x=1&amp;y=2\" ADD_DATE=\"3\" "
          "ICON=\"data:image/png;base64,AAA=\">R&#233;sum&eacute; "
          "&lt;tips&gt;</A>",
            BookmarkLine::Link, "R\xc3\xa9sum&eacute; <tips>", "https://a.example/?x=1&y=2" },
        { "<DT><A HREF=\"http://b.example/>No closing quote</A>", BookmarkLine::Link, "No closing quote", "" },
        { "<DT><A HREF=\"http://c.example/\"></A>", BookmarkLine::Other, "", "http://c.example/" },
        { "<DT><A HREF=\"http://d.example/\" broken", BookmarkLine::Other, "", "http://d.example/" },
        { "<DT><H3>Unfinished", BookmarkLine::Other, "", "" },
        { "<DL><p>", BookmarkLine::Other, "", "" },
        { "<TITLE>Bookmarks</TITLE>", BookmarkLine::Other, "", "" },
    };
    for (const Case &c : cases) {
        const BookmarkLine read = readBookmarkLine(QString::fromUtf8(c.line));
        EXPECT_EQ(read.kind, c.kind) << c.line;
        // The name and address of an Other line are not compared, so the addresses given in those
        // rows of the table have no effect on the result. A folder is compared by name only.
        if (read.kind != BookmarkLine::Other)
            EXPECT_EQ(read.name, QString::fromUtf8(c.name)) << c.line;
        if (read.kind == BookmarkLine::Link)
            EXPECT_EQ(read.address, QString::fromUtf8(c.address)) << c.line;
    }
    // An unknown or unfinished entity stays as it stands; "&amp;" is decoded once only.
    EXPECT_EQ(decodeCharacterEntities(QStringLiteral("a &bogus; b & c &amp;amp; &#xZZ; &#128512;")),
        QStringLiteral("a &bogus; b & c &amp; &#xZZ; ") + QString::fromUcs4(U"\U0001F600", 1));
}

// ---- with an installation ---------------------------------------------------------------------

// A stand-in for the desktop's opener: it appends each argument it is started with to a file.
class StandInOpener
{
public:
    // Writes a small shell script and registers it as the program for "xdg-open", so that no real
    // browser starts. The script adds one line per argument to a file named after itself with
    // ".args" at the end, which is where opened() looks.
    StandInOpener()
    {
        m_path = m_dir.filePath(QStringLiteral("xdg-open"));
        QFile f(m_path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
        f.close();
        // The script is started as a program of its own, which the system refuses without the
        // execute permission.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), m_path);
    }
    // A destructor's body runs before the members are destroyed, so the entry for "xdg-open" is
    // replaced while the script still exists; only then does m_dir delete the folder.
    ~StandInOpener() { rt::setProgramPath(QStringLiteral("xdg-open"), QString()); }

    // The addresses opened once `expected` of them have come (or after ten seconds).
    QStringList opened(int expected) const
    {
        // The opener is a separate process and may write its line after the button press has
        // returned, so the file is read again every 10 ms. When the time runs out, whatever has
        // come is returned, and the caller's comparison then fails with the real list in its
        // output.
        const QDeadlineTimer deadline(10000);
        QStringList lines;
        do {
            QFile f(m_path + QStringLiteral(".args"));
            // The file does not exist until the script has run once; until then the list stays
            // empty. The script ends each line with a line break, so the empty part after the last
            // one has to be dropped: "a\nb\n" gives two entries.
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
            if (lines.size() >= expected)
                break;
            QThread::msleep(10);
        } while (!deadline.hasExpired());
        return lines;
    }

private:
    // Created before the constructor's body needs a path in it, and removed with its contents when
    // the opener is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
};

// Gives each test its own installation with the favourites and codes files open, a sealing key and
// a fixed date, along with helpers that write and read records directly. Those helpers go past the
// windows, so a test can prepare or verify data without depending on the window it is testing.
class Favourites : public LookupInstallation
{
protected:
    void SetUp() override
    {
        // The base class comes first because the lines below use its install() and ctx. A fatal
        // failure in SetUp makes GoogleTest skip the test body, so no test runs with a file that
        // failed to open.
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
        // A fixed system date makes results repeatable: a favourite added through the form or by
        // import is expected to carry 15 June 2026 as its entry date.
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 6, 15);
        GV_CSYSTEM.FM.DT = "@d6";
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_IFAV(ctx)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CTRL(ctx)).ok());
    }
    void TearDown() override
    {
        // A test that fails halfway can leave a dialog open, which would still be there for the
        // next test. Visible dialogs are closed here before the installation beneath them is taken
        // down.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Objects released with deleteLater wait for an event loop, and none is running at this
        // point. Sending the deferred deletions by hand destroys them before the base class's
        // TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    // Adds a category or a group, depending on the type, and returns its new OID for use in
    // CAT_OID or GRP_OID. The code string takes at most the first 15 characters of the name, while
    // the description keeps it whole.
    QString addCode(const QString &type, const QString &name)
    {
        abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
        auto &c = kmdata::KM_CTRL_RECORD(ctx);
        file.clearBuffer();
        c.OID = GV_CSYSTEM.GETOID(2);
        c.TYPE1 = type;
        c.CODESTR = name.left(15);
        c.DESC1 = name;
        // EXPECT is used because GoogleTest's ASSERT macros can only leave a function that returns
        // void.
        EXPECT_TRUE(file.insert().ok());
        return c.OID.str();
    }

    // Stores a favourite without going through the form. The optional function runs after the
    // description and command are set and just before the insert, so it can fill in further fields
    // or replace those two. A failed insert ends only this helper; the calling test goes on.
    void add(const QString &desc, const QString &command, const std::function<void(KM_IFAV_Record &)> &more = {})
    {
        abc::FileManager &file = kmdata::Access_KM_IFAV(ctx);
        file.PRIMEFIELDS();
        auto &f = kmdata::KM_IFAV_RECORD(ctx);
        f.DESC1 = desc;
        f.COMMAND1 = command;
        if (more)
            more(f);
        ASSERT_TRUE(file.insert().ok()) << qPrintable(desc);
    }

    // The stored favourite of a description; its OID is blank when there is none.
    KM_IFAV_Record stored(const QString &desc)
    {
        abc::FileManager &file = kmdata::Access_KM_IFAV(ctx);
        // The record buffer is shared by all users of the file in this context, so it is emptied
        // before the key is set; otherwise values of the last record would remain in it.
        file.clearBuffer();
        kmdata::KM_IFAV_RECORD(ctx).DESC1 = desc;
        if (!file.fetch("PK_DESC1").ok())
            return {};
        // Returned by value: the caller keeps its copy even when a later call loads another record
        // into the shared buffer.
        return kmdata::KM_IFAV_RECORD(ctx);
    }

    std::int64_t favourites() { return count(kmdata::Access_KM_IFAV(ctx)); }

    // Looks a category up by type and description together, so a group of the same name is not
    // found. An empty string means there is no such category.
    QString categoryOid(const QString &name)
    {
        abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
        file.clearBuffer();
        kmdata::KM_CTRL_RECORD(ctx).TYPE1 = kFavouriteCategoryType;
        kmdata::KM_CTRL_RECORD(ctx).DESC1 = name;
        return file.fetch("DK_TYPEDESC").ok() ? kmdata::KM_CTRL_RECORD(ctx).OID.str() : QString();
    }

    // Joins the database file and its write-ahead log. In that mode SQLite keeps recent changes in
    // the "-wal" file until a checkpoint, so searching the main file alone could overlook a value
    // that has just been written. A file that cannot be opened adds nothing.
    QByteArray databaseBytes() const
    {
        QByteArray all;
        for (const char *f : { "kestrova.db", "kestrova.db-wal" }) {
            QFile file(GV_CSYSTEM.KM.DATAPATH.str() + QLatin1String(f));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    void grantAll(std::initializer_list<int> rights)
    {
        for (int right : rights)
            grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Right %1").arg(right));
    }

    // The texts of a column of a named list view (a list of a two-list window).
    static QStringList tableColumn(ui::WindowManager &w, const QString &list, int column)
    {
        // Reads the model behind the view and not the painted rows, so rows scrolled out of sight
        // count too. When the control is absent the answer is one marker text, which keeps a wrong
        // control name from passing where a test expects an empty list.
        QStringList out;
        auto *view = qobject_cast<QTableView *>(w.control(list));
        if (!view)
            return { QStringLiteral("<no list>") };
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, column).data().toString().trimmed();
        return out;
    }

    StandInOpener opener;
};

// The five codes are only asked whether they are built. Just 300 is started, with no right
// granted, and it must leave exactly one message.
TEST_F(Favourites, TheFiveCommandsOpenTheirWindows)
{
    for (std::int16_t code : { 300, 301, 302, 303, 304 })
        EXPECT_TRUE(kmtradeCommandBuilt(code)) << code;
    // Started from the menu without the right, the list says so and does not open.
    KMTRADE(QString(), QString(), 300);
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
}

TEST_F(Favourites, ListTabsOrderFilterAndShowNames)
{
    const QString news = addCode(kFavouriteCategoryType, QStringLiteral("News"));
    const QString work = addCode(kFavouriteGroupType, QStringLiteral("Work"));
    // The three records are chosen so that each order differs: by description Alpha, Middle, Zeta;
    // by date Middle, Zeta, Alpha; by address Zeta, Middle, Alpha. A tab that kept the order of
    // another would be noticed.
    add(QStringLiteral("Zeta"), QStringLiteral("https://a.example/"), [&](KM_IFAV_Record &f) {
        f.DATE_ENTERED = rt::makeDate(2026, 1, 2);
        f.CAT_OID = news;
        f.GRP_OID = work;
    });
    add(QStringLiteral("Alpha 100%_done"), QStringLiteral("https://c.example/"), [](KM_IFAV_Record &f) {
        f.DATE_ENTERED = rt::makeDate(2026, 3, 1);
        f.MAIL_LIST = 1;
        // No code has this OID, so the category column has to stay blank and the row must still be
        // listed.
        f.CAT_OID = QStringLiteral("GONE");
    });
    add(QStringLiteral("Middle"), QStringLiteral("https://b.example/"),
        [](KM_IFAV_Record &f) { f.DATE_ENTERED = rt::makeDate(2025, 12, 31); });
    windows.on("BrowseWebFavorites", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Favorite Internet Web Sites"));
        kmsys::LookupWindow &l = lookup(w);
        EXPECT_EQ(trimmedColumn(l, 0), (QStringList { "Alpha 100%_done", "Middle", "Zeta" }));
        EXPECT_EQ(trimmedColumn(l, 2).value(2), rt::FORMAT(rt::makeDate(2026, 1, 2), QStringLiteral("@d6")).trimmed());
        EXPECT_EQ(trimmedColumn(l, 3), (QStringList { "", "", "News" })); // a missing category shows blank
        EXPECT_EQ(trimmedColumn(l, 4), (QStringList { "", "", "Work" }));
        l.browse().selectTab(1);
        EXPECT_EQ(trimmedColumn(l, 0), (QStringList { "Middle", "Zeta", "Alpha 100%_done" }));
        l.browse().selectTab(2);
        EXPECT_EQ(trimmedColumn(l, 0), (QStringList { "Zeta", "Middle", "Alpha 100%_done" }));
        // The fourth tab keeps only favourites with MAIL_LIST set, here one of three. The fifth,
        // selected next, lists what contains the text in Find.
        l.browse().selectTab(3);
        EXPECT_EQ(trimmedColumn(l, 0), QStringList { "Alpha 100%_done" });
        l.browse().selectTab(4);
        // The filter's text is a value: "%" and "_" stand for themselves.
        EXPECT_TRUE(w.setFieldText("Find", "0%_"));
        EXPECT_EQ(trimmedColumn(l, 0), QStringList { "Alpha 100%_done" });
        // As a wildcard "%" would match all three rows; taken literally it matches only the
        // description that contains it. "DDL" below finds "Middle", so case does not matter and
        // the text may stand anywhere.
        EXPECT_TRUE(w.setFieldText("Find", "%"));
        EXPECT_EQ(trimmedColumn(l, 0), QStringList { "Alpha 100%_done" });
        EXPECT_TRUE(w.setFieldText("Find", "DDL"));
        EXPECT_EQ(trimmedColumn(l, 0), QStringList { "Middle" });
    });
    BrowseWebFavorites(window);
    EXPECT_EQ(windows.pending(), 0);
}

TEST_F(Favourites, EachGuardedButtonIsRefusedThenGranted)
{
    add(QStringLiteral("Keep"), QStringLiteral("https://keep.example/"));
    struct Case {
        const char *procedure;
        std::function<void(ui::WindowContext &)> list;
        int insert;
    };
    // The rights of a list are consecutive: insert, change, delete. For the first list these are
    // 2431, 2432 and 2433. In the second round the first list's rights are already granted, yet
    // the second list must still refuse, which shows that the two sets are separate.
    const Case cases[] = {
        { "BrowseWebFavorites", BrowseWebFavorites, 2431 },
        { "BrowseWebFavorites2", BrowseWebFavorites2, 2441 },
    };
    for (const Case &c : cases) {
        messages.clear();
        // opened() keeps growing through the test, so the form's count is noted first and only the
        // difference is judged.
        const qsizetype refused = windows.opened().count(QStringLiteral("UpdateWebFavorite"));
        windows.on(c.procedure, [](ui::WindowManager &w) {
            for (const char *button : { "Insert", "Change", "Delete" })
                EXPECT_TRUE(w.press(button)) << button;
        });
        c.list(window);
        EXPECT_EQ(messages.texts(), (QStringList { noAccessText(), noAccessText(), noAccessText() })) << c.procedure;
        EXPECT_EQ(windows.opened().count(QStringLiteral("UpdateWebFavorite")), refused) << c.procedure;
        EXPECT_EQ(favourites(), 1);

        grantAll({ c.insert, c.insert + 1, c.insert + 2 });
        messages.clear();
        const qsizetype before = windows.opened().count(QStringLiteral("UpdateWebFavorite"));
        windows.on(c.procedure, [](ui::WindowManager &w) {
            // Delete is left out here because the one favourite is still needed: Change has to
            // have a row, and the next round expects a count of 1. Neither opening of the form has
            // a handler, so nothing is entered or saved.
            for (const char *button : { "Insert", "Change" })
                EXPECT_TRUE(w.press(button)) << button;
        });
        c.list(window);
        EXPECT_EQ(windows.opened().count(QStringLiteral("UpdateWebFavorite")) - before, 2) << c.procedure;
        EXPECT_EQ(messages.count(), 0) << c.procedure;
    }
    // Granted, Delete asks and deletes.
    messages.answer(rt::Button::Yes);
    windows.on("BrowseWebFavorites2", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Delete")); });
    BrowseWebFavorites2(window);
    EXPECT_EQ(favourites(), 0);
}

// Follows a password from the form to the disk and back. It must be masked while typed, stored
// sealed, readable again through reveal(), and absent from the database bytes, the list columns,
// the reopened form and the messages.
TEST_F(Favourites, TheSitePasswordIsSealedMaskedAndReadBack)
{
    const QString secret = QStringLiteral("Pw-7f3k9Zq");
    const QString news = addCode(kFavouriteCategoryType, QStringLiteral("News"));
    addCode(kFavouriteGroupType, QStringLiteral("Work"));
    grantAll({ 2431, 2432 });
    // Both handlers are queued up front because pressing Insert in the first window opens the
    // second, whose handler then runs inside that press.
    windows.on("BrowseWebFavorites", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateWebFavorite", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Favorite Web Site Record"));
        auto *password = qobject_cast<QLineEdit *>(w.control("LOGIN_PW"));
        ASSERT_NE(password, nullptr);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(w.isEnabled("OK")); // no description yet
        EXPECT_TRUE(w.setFieldText("DESC1", "Bank"));
        EXPECT_TRUE(w.setFieldText("COMMAND1", "https://bank.example/login"));
        EXPECT_TRUE(w.setFieldText("LOGIN_ID", "me"));
        EXPECT_TRUE(w.setFieldText("LOGIN_PW", secret));
        // Typed in lower case on purpose: it has to find the category "News", as the comparison of
        // CAT_OID below confirms.
        EXPECT_TRUE(w.setFieldText("CategoryText", "news"));
        EXPECT_TRUE(w.setFieldText("GroupText", "Work"));
        EXPECT_TRUE(w.setFieldText("OPT1", "1"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseWebFavorites(window);
    KM_IFAV_Record bank = stored(QStringLiteral("Bank"));
    EXPECT_EQ(bank.LOGIN_PW.reveal(), secret);
    EXPECT_FALSE(bank.LOGIN_PW.sealedForm().contains(secret));
    EXPECT_EQ(bank.CAT_OID.str(), news);
    EXPECT_EQ(bank.OPT1, 1);
    EXPECT_EQ(bank.DATE_ENTERED, rt::makeDate(2026, 6, 15));
    // Searches the raw bytes on disk, so a copy of the password in a place the record functions do
    // not show would be found as well.
    EXPECT_FALSE(databaseBytes().contains(secret.toUtf8()));

    // Changing the favourite shows the names and never the password; leaving it untouched keeps it.
    windows.on("BrowseWebFavorites", [&](ui::WindowManager &w) {
        for (int c = 0; c < 5; ++c)
            EXPECT_FALSE(column(lookup(w), c).join(u'|').contains(secret));
        // Change works on the highlighted row, so the row is chosen first. A failed ASSERT here
        // leaves only the handler, not the whole test.
        ASSERT_GE(highlightRow(lookup(w), 0, QStringLiteral("Bank")), 0);
        EXPECT_TRUE(w.press("Change"));
    });
    windows.on("UpdateWebFavorite", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Favorite Web Site Record"));
        // The form shows an empty password field although one is stored. An untouched empty field
        // therefore means "keep it" when OK is pressed, whereas the emptied GroupText below does
        // clear the group.
        EXPECT_EQ(w.fieldText("LOGIN_PW"), QString());
        EXPECT_EQ(w.fieldText("CategoryText"), QStringLiteral("News"));
        EXPECT_EQ(w.fieldText("GroupText"), QStringLiteral("Work"));
        EXPECT_TRUE(w.setFieldText("GroupText", ""));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseWebFavorites(window);
    bank = stored(QStringLiteral("Bank"));
    EXPECT_EQ(bank.LOGIN_PW.reveal(), secret);
    EXPECT_TRUE(bank.GRP_OID.str().isEmpty());
    EXPECT_FALSE(messages.texts().join(u'|').contains(secret));
}

// No handler is queued for the lookup window, so each time it opens it is cancelled. The form must
// stay open with its entries after that, and the description typed before the failed OK must still
// be there when the second OK saves.
TEST_F(Favourites, AnUnknownGroupOpensItsLookupAndCancellingKeepsTheForm)
{
    grantAll({ 2431 });
    windows.on("BrowseWebFavorites", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateWebFavorite", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("DESC1", "Shop"));
        EXPECT_TRUE(w.setFieldText("GroupText", "Nowhere"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("GroupText", ""));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseWebFavorites(window);
    // Accepting the name and then OK each opened the lookup, which was cancelled.
    EXPECT_EQ(windows.opened().count(QStringLiteral("Valid_KmControlDesc")), 2);
    EXPECT_FALSE(stored(QStringLiteral("Shop")).OID.str().isEmpty());
}

TEST_F(Favourites, OnlyHttpAndHttpsReachTheBrowser)
{
    add(QStringLiteral("A plain"), QStringLiteral("http://plain.example/"));
    add(QStringLiteral("B secure"), QStringLiteral("https://secure.example/a?b=1"));
    add(QStringLiteral("C file"), QStringLiteral("file:///etc/passwd"));
    add(QStringLiteral("D script"), QStringLiteral("javascript:alert(1)"));
    add(QStringLiteral("E program"), QStringLiteral("/usr/bin/xterm"));
    add(QStringLiteral("F edited"), QStringLiteral("https://edit.example/"), [](KM_IFAV_Record &f) { f.OPT1 = 1; });
    add(QStringLiteral("G cleared"), QStringLiteral("https://clear.example/"), [](KM_IFAV_Record &f) { f.OPT1 = 1; });
    // Used in the order the rows are pressed: "F edited" gets the script address and is refused,
    // "G cleared" gets an empty text. Both rows have OPT1 set, which brings up the edit window
    // before anything is opened.
    const QStringList edits { QStringLiteral("javascript:alert(2)"), QString() };
    int edit = 0;
    // One handler serves one opening, so two are queued; the count in edit later proves that both
    // ran.
    for (int i = 0; i < 2; ++i)
        windows.on("EditWebCommand", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Edit web command before launching browser"));
            EXPECT_TRUE(w.setFieldText("Command", edits.value(edit++)));
            EXPECT_TRUE(w.press("OK"));
        });
    windows.on("BrowseWebFavorites", [](ui::WindowManager &w) {
        // The two plain web addresses come last. By the time their lines have been written, an
        // address wrongly passed on earlier would most likely be in the opener's file too and
        // spoil the comparison.
        for (const char *name : { "C file", "D script", "E program", "F edited", "G cleared", "A plain", "B secure" }) {
            ASSERT_GE(highlightRow(lookup(w), 0, QString::fromLatin1(name)), 0) << name;
            EXPECT_TRUE(w.press("Explorer")) << name;
        }
    });
    BrowseWebFavorites(window);
    EXPECT_EQ(edit, 2);
    // The refused four said so; the cleared edit opened nothing and said nothing.
    EXPECT_EQ(messages.texts(), QStringList(4, notWebAddressText()));
    EXPECT_EQ(opener.opened(2), (QStringList { "http://plain.example/", "https://secure.example/a?b=1" }));
    EXPECT_EQ(EditWebCommand(window, QStringLiteral("https://x.example/")), QString()); // unanswered: cancelled
}

// The right-hand list follows the code chosen on the left. Paper and Desk share the category, and
// only Desk has a group and MAIL_LIST set, so each switch of tab gives a result that can be told
// apart; Loose has no category and must not show until the codes are gone.
TEST_F(Favourites, ByCategoryShowsTheChosenCodesFavourites)
{
    const QString news = addCode(kFavouriteCategoryType, QStringLiteral("News"));
    const QString work = addCode(kFavouriteGroupType, QStringLiteral("Work"));
    add(QStringLiteral("Loose"), QStringLiteral("https://l.example/"));
    add(QStringLiteral("Paper"), QStringLiteral("https://p.example/"), [&](KM_IFAV_Record &f) { f.CAT_OID = news; });
    add(QStringLiteral("Desk"), QStringLiteral("https://d.example/"), [&](KM_IFAV_Record &f) {
        f.CAT_OID = news;
        f.GRP_OID = work;
        f.MAIL_LIST = 1;
    });
    windows.on("BrowseWebFavorites2", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Favorite  Web Sites By Category/Group"));
        EXPECT_EQ(tableColumn(w, QStringLiteral("CodeList"), 0), QStringList { "News" });
        EXPECT_EQ(tableColumn(w, QStringLiteral("FavoriteList"), 0), (QStringList { "Desk", "Paper" }));
        EXPECT_EQ(tableColumn(w, QStringLiteral("FavoriteList"), 2), (QStringList { "News", "News" }));
        auto *favTabs = qobject_cast<QTabBar *>(w.control(QStringLiteral("FavoriteTabs")));
        ASSERT_NE(favTabs, nullptr);
        favTabs->setCurrentIndex(1);
        EXPECT_EQ(tableColumn(w, QStringLiteral("FavoriteList"), 0), QStringList { "Desk" });
        // Going back to the first tab matters: with the MAIL_LIST tab still active, Desk would be
        // the only row in any case and the check of the group below would prove nothing.
        favTabs->setCurrentIndex(0);
        auto *codeTabs = qobject_cast<QTabBar *>(w.control(QStringLiteral("CodeTabs")));
        ASSERT_NE(codeTabs, nullptr);
        codeTabs->setCurrentIndex(1);
        EXPECT_EQ(tableColumn(w, QStringLiteral("CodeList"), 0), QStringList { "Work" });
        EXPECT_EQ(tableColumn(w, QStringLiteral("FavoriteList"), 0), QStringList { "Desk" });
        EXPECT_FALSE(w.isVisible("Help"));
    });
    BrowseWebFavorites2(window);
    EXPECT_EQ(windows.pending(), 0);

    // With no code row at all, the list shows the favourites without a category.
    abc::FileManager &codes = kmdata::Access_KM_CTRL(ctx);
    // The record is fetched before remove(), which acts on the current one. Desk and Paper keep
    // the OID of the deleted category, so they do not count as favourites without one, and only
    // Loose is left to show.
    for (const QString &oid : { news, work }) {
        codes.clearBuffer();
        kmdata::KM_CTRL_RECORD(ctx).OID = oid;
        ASSERT_TRUE(codes.fetch("PK_OID").ok());
        ASSERT_TRUE(codes.remove().ok());
    }
    windows.on("BrowseWebFavorites2", [this](ui::WindowManager &w) {
        EXPECT_EQ(tableColumn(w, QStringLiteral("CodeList"), 0), QStringList {});
        EXPECT_EQ(tableColumn(w, QStringLiteral("FavoriteList"), 0), QStringList { "Loose" });
    });
    BrowseWebFavorites2(window);
}

TEST_F(Favourites, PanesTakeTheChosenAddressAndOnlyGoOpensIt)
{
    add(QStringLiteral("First"), QStringLiteral("https://first.example/"));
    add(QStringLiteral("Second"), QStringLiteral("https://second.example/"),
        [](KM_IFAV_Record &f) { f.MAIL_LIST = 1; });
    windows.on("BrowseWebFavorites3", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Favorite Internet Web Sites"));
        // Highlighting a row copies its address into the pane in front and leaves the other pane
        // empty. It opens nothing by itself: the opener is later expected to hold a single line,
        // from the Go button.
        ASSERT_GE(highlightRow(lookup(w), 0, QStringLiteral("Second")), 0);
        EXPECT_EQ(w.fieldText("Web1Address"), QStringLiteral("https://second.example/"));
        EXPECT_EQ(w.fieldText("Web2Address"), QString());
        auto *sheet = qobject_cast<QTabWidget *>(w.control("WebSheet"));
        ASSERT_NE(sheet, nullptr);
        sheet->setCurrentIndex(1);
        EXPECT_TRUE(w.setFieldText("Web2Address", "file:///etc/passwd"));
        EXPECT_TRUE(w.press("Web2Go"));
        // The refused address in the second pane must not disturb the first, which still holds the
        // address taken from the list.
        sheet->setCurrentIndex(0);
        EXPECT_TRUE(w.press("Web1Go"));
        lookup(w).browse().selectTab(1);
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "Second" });
    });
    BrowseWebFavorites3(window);
    EXPECT_EQ(messages.texts(), QStringList { notWebAddressText() });
    EXPECT_EQ(opener.opened(1), QStringList { "https://second.example/" });
}

TEST_F(Favourites, SearchByTextAndByDate)
{
    const QString longCommand = QStringLiteral("https://example.com/") + QString(20, u'x') + QStringLiteral("needle");
    // Each record serves a purpose: the first matches by description and address, the second only
    // through its notes, and the third only by date. Its OPT1 would also bring up the edit window
    // if it were opened.
    add(QStringLiteral("Needle shop"), QStringLiteral("https://NEEDLE.example/"),
        [](KM_IFAV_Record &f) { f.DATE_ENTERED = rt::makeDate(2026, 5, 1); });
    add(QStringLiteral("Haystack"), longCommand, [](KM_IFAV_Record &f) {
        f.DATE_ENTERED = rt::makeDate(2026, 6, 1);
        f.NOTES = QStringLiteral("no needle in the first forty? yes: needle");
    });
    add(QStringLiteral("Archive"), QStringLiteral("https://archive.example/"), [](KM_IFAV_Record &f) {
        f.DATE_ENTERED = rt::makeDate(2026, 6, 30);
        f.OPT1 = 1;
    });

    std::vector<FavouriteHit> hits;
    FavouriteSearch text;
    text.description = text.command = text.notes = true;
    text.text = QStringLiteral("needle");
    // The callback is told of every favourite visited, match or not, in order of description; the
    // hits follow the same order.
    QStringList walked;
    ASSERT_TRUE(searchFavourites(ctx, text, hits, [&walked](const QString &d) { walked << d; }).ok());
    EXPECT_EQ(walked, (QStringList { "Archive", "Haystack", "Needle shop" }));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].description, QStringLiteral("Haystack"));
    EXPECT_EQ(hits[0].field, QStringLiteral("Notes")); // the command holds it only after character 40
    EXPECT_EQ(hits[1].field, QStringLiteral("Description")); // the first matching field, once

    FavouriteSearch dates;
    dates.byDate = true;
    // Both ends of the range count: the records dated 1 June and 30 June are found and the one of
    // 1 May is not. There are 2 hits and not 4, so a search replaces what the vector held before.
    dates.from = rt::makeDate(2026, 6, 1);
    dates.to = rt::makeDate(2026, 6, 30);
    ASSERT_TRUE(searchFavourites(ctx, dates, hits).ok());
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].description, QStringLiteral("Archive"));
    EXPECT_EQ(hits[0].field, QStringLiteral("Date created"));
    EXPECT_EQ(hits[0].opt1, 1);
    // A reversed range is no error; the search succeeds and leaves the vector empty.
    std::swap(dates.from, dates.to); // "From:" after "to"
    ASSERT_TRUE(searchFavourites(ctx, dates, hits).ok());
    EXPECT_TRUE(hits.empty());

    // The window: its checks, its messages and its results.
    const auto day
        = [](int y, int m, int d) { return rt::FORMAT(rt::makeDate(y, m, d), QStringLiteral("@d6")).trimmed(); };
    windows.on("Q_WebFavorite", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Search for Favorite Web Sites"));
        EXPECT_TRUE(w.press("StartSearch")); // blank
        EXPECT_TRUE(w.setFieldText("SearchString", "needle"));
        // Description must be the only field ticked when the window opens, since unticking it
        // alone leads to "No search field selected."
        EXPECT_TRUE(w.setFieldText("Description", "0"));
        EXPECT_TRUE(w.press("StartSearch")); // no field
        EXPECT_TRUE(w.setFieldText("Command", "1"));
        EXPECT_TRUE(w.press("StartSearch"));
        // Only the address with NEEDLE in it counts. In Haystack's command the word begins after
        // character 40, and its notes are not searched now.
        EXPECT_EQ(w.fieldText("RecordFound"), QStringLiteral("1"));
        EXPECT_TRUE(w.setFieldText("Match", "Ends with"));
        // This text has 40 characters. It is longer than the two short addresses and differs from
        // the 40 compared characters of the long one, so nothing can end with it.
        EXPECT_TRUE(w.setFieldText("SearchString", "a much longer text than any command here"));
        EXPECT_TRUE(w.press("StartSearch"));
        EXPECT_TRUE(w.press("Explorer")); // nothing selected
        // Searching by date switches the text fields off and unticks Command as well. Turning it
        // off again below enables SearchString, but the text typed before is gone.
        EXPECT_TRUE(w.setFieldText("DateCreated", "1"));
        EXPECT_FALSE(w.isEnabled("SearchString"));
        EXPECT_FALSE(w.isEnabled("Command"));
        EXPECT_EQ(w.fieldText("Command"), QStringLiteral("0"));
        EXPECT_TRUE(w.setFieldText("DateFrom", day(2026, 6, 1)));
        EXPECT_TRUE(w.setFieldText("DateTo", day(2026, 6, 30)));
        EXPECT_TRUE(w.press("StartSearch"));
        auto *results = qobject_cast<QTreeWidget *>(w.control("Results"));
        ASSERT_NE(results, nullptr);
        ASSERT_EQ(results->topLevelItemCount(), 2);
        EXPECT_EQ(results->topLevelItem(1)->text(0), QStringLiteral("Haystack"));
        // The command is shown up to 100 characters; at 46 this one appears whole.
        EXPECT_EQ(results->topLevelItem(1)->text(1), QString(longCommand).left(100));
        EXPECT_EQ(results->topLevelItem(1)->text(2), day(2026, 6, 1));
        // Haystack is picked because its OPT1 is not set, so its address goes straight to the
        // opener. It arrives in full: the limit of 40 applies to matching only.
        results->setCurrentItem(results->topLevelItem(1));
        EXPECT_TRUE(w.press("Explorer"));
        EXPECT_TRUE(w.setFieldText("DateCreated", "0"));
        EXPECT_TRUE(w.isEnabled("SearchString"));
        EXPECT_EQ(w.fieldText("SearchString"), QString());
    });
    Q_WebFavorite(window);
    // One message per press that had something to say, in the order of the presses above, so an
    // extra or absent message shows up as well as a wrong one.
    EXPECT_EQ(messages.texts(),
        (QStringList { "Search string is blank.", "No search field selected.", "Records found: 1", "NO record found.",
            "No record selected.", "Records found: 2" }));
    EXPECT_EQ(messages.shown().value(0).title, QStringLiteral("Information Window"));
    EXPECT_EQ(opener.opened(1), QStringList { longCommand });
}

TEST_F(Favourites, ImportTurnsFoldersIntoCategoriesAndLinksIntoFavourites)
{
    // Both records exist before the import, to show that a category is reused and that a favourite
    // with the same description keeps its own address.
    const QString oldNews = addCode(kFavouriteCategoryType, QStringLiteral("News"));
    add(QStringLiteral("Existing"), QStringLiteral("https://mine.example/"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bookmarks.html"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The lines cover the awkward cases: a link outside any folder, entities in names and
        // addresses, a description already in use, a link whose tag is never closed, a line of
        // over 3000 characters, a CR LF ending, and a byte that is not valid UTF-8 although the
        // header declares that encoding.
        f.write("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
                "    <DT><A HREF=\"https://top.example/\" ADD_DATE=\"1\">Top level</A>\n"
                "    <DT><H3 ADD_DATE=\"1\">news</H3>\n    <DL><p>\n"
                "        <DT><A HREF=\"https://paper.example/?a=1&amp;b=2\">Paper &amp; Ink</A>\n"
                "        <DT><A HREF=\"https://mine.example/other\">Existing</A>\n"
                "        <DT><A HREF=\"https://broken.example/\" no title here\n"
                "    </DL><p>\n"
                "    <DT><H3>Tools &lt;dev&gt;</H3>\n    <DL><p>\n"
                "        <DT><A HREF=\"https://tool.example/\" ICON=\"data:image/png;base64,");
        f.write(QByteArray(3000, 'A'));
        f.write("\">Tool</A>\n    </DL><p>\n"
                "    <DT><A HREF=\"https://after.example/\">After the folder</A>\r\n"
                "    <DT><A HREF=\"https://cafe.example/\">Caf\xe9 old export</A>\n</DL><p>\n");
    }
    // The file dialog is answered in advance, because it appears while OK is being handled in the
    // import window.
    messages.answerFile(path);
    windows.on("ImportFavorite", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Import Internet Explorer Favorites"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    ImportFavorite(window);
    EXPECT_EQ(messages.texts(), QStringList { "Import done." });
    ASSERT_EQ(messages.fileRequests().size(), 1);
    EXPECT_TRUE(messages.fileRequests().value(0).fileName.endsWith(QStringLiteral("fav.txt")));

    // The folder is stored under its decoded name, and the links after it are filed under it. The
    // end of a folder does not reset this: "After the folder" stands outside the inner list but
    // still belongs to the last folder named.
    const QString tools = categoryOid(QStringLiteral("Tools <dev>"));
    ASSERT_FALSE(tools.isEmpty());
    EXPECT_EQ(categoryOid(QStringLiteral("News")), oldNews); // reused without regard to case
    EXPECT_TRUE(stored(QStringLiteral("Top level")).CAT_OID.str().isEmpty());
    const KM_IFAV_Record paper = stored(QStringLiteral("Paper & Ink"));
    EXPECT_EQ(paper.COMMAND1.str(), QStringLiteral("https://paper.example/?a=1&b=2"));
    EXPECT_EQ(paper.CAT_OID.str(), oldNews);
    EXPECT_EQ(paper.DATE_ENTERED, rt::makeDate(2026, 6, 15));
    EXPECT_EQ(stored(QStringLiteral("Existing")).COMMAND1.str(), QStringLiteral("https://mine.example/"));
    EXPECT_EQ(stored(QStringLiteral("Tool")).CAT_OID.str(), tools);
    EXPECT_EQ(stored(QStringLiteral("After the folder")).CAT_OID.str(), tools);
    // The single byte E9 has to come out as the letter é, even in a file that calls itself UTF-8.
    EXPECT_EQ(stored(QString::fromUtf8("Caf\xc3\xa9 old export")).CAT_OID.str(), tools);
    // Existing was there already, and five links were added: Top level, Paper & Ink, Tool, After
    // the folder and the old export. The unfinished link adds nothing.
    EXPECT_EQ(favourites(), 6);

    // A second import adds nothing.
    BookmarkImport again;
    QString error;
    store::Error failed;
    ASSERT_TRUE(importBookmarkFile(ctx, path, again, error, failed));
    EXPECT_TRUE(failed.ok());
    EXPECT_EQ(again.categories, 0);
    EXPECT_EQ(again.favourites, 0);
    // The six readable links are all known by description now and are skipped, Existing among
    // them. The unfinished link is not counted, and the two folders are found again and not
    // created.
    EXPECT_EQ(again.skipped, 6);
    EXPECT_EQ(favourites(), 6);

    // A file that cannot be opened says so, and the window stays.
    messages.clear();
    messages.answerFile(dir.filePath(QStringLiteral("missing.html")));
    windows.on("ImportFavorite", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // The failed import leaves the window open, so it has to be cancelled for ImportFavorite
        // to return.
        w.press("Cancel");
    });
    ImportFavorite(window);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.texts().value(0).startsWith(QStringLiteral("Unable to open fav.txt file.|Error: ")));
    // The message must go on after the fixed words, so that the reason for the failure is given
    // too.
    EXPECT_GT(messages.texts().value(0).size(), QStringLiteral("Unable to open fav.txt file.|Error: ").size());
}

// Folders imported one after the other come within the same hundredth of a second: each still
// gets a code of its own.
TEST_F(Favourites, FoldersImportedAtOnceEachBecomeACategory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bookmarks.html"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three folders follow each other with no links between them, so their codes are created
        // in quick succession. The one link comes after the last folder and must be filed under
        // Three.
        f.write("<DL><p>\n    <DT><H3>One</H3>\n    <DT><H3>Two</H3>\n    <DT><H3>Three</H3>\n"
                "    <DT><A HREF=\"https://three.example/\">In three</A>\n</DL><p>\n");
    }
    messages.answerFile(path);
    windows.on("ImportFavorite", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    ImportFavorite(window);
    EXPECT_EQ(messages.texts(), QStringList { "Import done." });
    for (const char *name : { "One", "Two", "Three" })
        EXPECT_FALSE(categoryOid(QString::fromLatin1(name)).isEmpty()) << name;
    EXPECT_EQ(stored(QStringLiteral("In three")).CAT_OID.str(), categoryOid(QStringLiteral("Three")));
}

} // namespace
