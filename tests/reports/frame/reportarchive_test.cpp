/*
 * Tests the archive of printed reports from both sides: the functions that store, list, restore
 * and delete page files, and the window that shows the result. Each test makes real page files,
 * stores them through SF_RPTTOARCHIVE and reads them back by owner. The signed-in user lives in
 * global state, so login decides under whom a report is stored. Message boxes and dialogs are
 * answered by scripts that must be in place before the click, since the click runs them to their
 * end. The last test puts a second chat station beside the window's Discussion tab and passes
 * messages both ways.
 */
#include "reports/frame/reportarchive.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_rptitem.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "reports/frame/previewer.h"
#include "tests/data/sysobject_fixture.h"
#include "tests/reports/frame/pages_fixture.h"

#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"

#include "sys/services/chatpanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

class ReportArchiveTest : public sysobject_test::InstallTest
{
protected:
    // The base set-up comes first, then the sign-in, so a test begins as ANNA and what it stores
    // belongs to OIDANNA.
    void SetUp() override
    {
        InstallTest::SetUp();
        login(QStringLiteral("ANNA"), QStringLiteral("OIDANNA"));
    }
    // Only overwrites the globals, so a test can change user half-way without reopening anything.
    // The company is the same for whoever signs in.
    void login(const QString &id, const QString &oid)
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.UP.OID = oid;
        GV_CSYSTEM.KM.COMPANY = "00000001";
    }
    // Counts the page records of all reports through a context of its own. The count starts at -1,
    // so a failed read cannot pass for the 0 that callers expect after a delete. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    std::int64_t pageRecords()
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &items = kmdata::Access_USER_RPTITEM(context);
        std::int64_t n = -1;
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
        EXPECT_TRUE(items.records(n).ok());
        return n;
    }
};

TEST_F(ReportArchiveTest, StoresListsRestoresAndDeletesAReport)
{
    report::PageSet pages = previewer_test::makePages(3);
    // 120 characters go in and 100 come back: the archive cuts a long description instead of
    // refusing the report.
    const QString longDescription = QString(120, u'd');
    EXPECT_EQ(SF_RPTTOARCHIVE(pages.files(), longDescription), 3);
    EXPECT_EQ(messages.last().text, QStringLiteral("Report page archived = 3"));

    auto mine = archivedReports(QStringLiteral("OIDANNA"));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].description, QString(100, u'd'));
    EXPECT_EQ(mine[0].createdBy, QStringLiteral("ANNA"));
    EXPECT_TRUE(archivedReports(QStringLiteral("OIDBOB")).empty());

    // Restoring goes by the archive record's oid, which only the listing gives, hence the ASSERT
    // on the list's size before it.
    auto restored = restoreArchivedReport(mine[0].oid);
    ASSERT_TRUE(restored.ok());
    ASSERT_EQ(restored->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*restored->page(i), *pages.page(i));
    // The restored copies are the preview's own and go with it.
    const QString copy = restored->file(0);
    EXPECT_NE(copy, pages.file(0));
    // Assigning an error destroys the page set held in the result, and its files with it. The path
    // was copied out beforehand because the result can no longer give it.
    restored = report::makeError(QStringLiteral("gone"));
    EXPECT_FALSE(QFile::exists(copy));

    EXPECT_TRUE(deleteArchivedReport(mine[0].oid));
    EXPECT_TRUE(archivedReports(QStringLiteral("OIDANNA")).empty());
    // The count covers the whole table, so 0 shows that the page records went together with the
    // report's own record.
    EXPECT_EQ(pageRecords(), 0);
    // The page files themselves stay where they were.
    EXPECT_TRUE(QFile::exists(pages.file(0)));
}

TEST_F(ReportArchiveTest, UnreadablePagesAreSkippedAndMissingListsStoreNothing)
{
    report::PageSet pages = previewer_test::makePages(3);
    QStringList files = pages.files();
    // The first file of the list is missing, so nothing is stored and no message appears, although
    // the second file is readable.
    EXPECT_EQ(SF_RPTTOARCHIVE({ dir.filePath(QStringLiteral("none.kpg")), files[0] }, QStringLiteral("x")), 0);
    EXPECT_EQ(messages.count(), 0);

    // Here the first page exists and the gap is in the middle: pages 1 and 3 are stored, and page
    // 2 gets a message of its own before the closing count of 2.
    files[1] = dir.filePath(QStringLiteral("missing.kpg"));
    EXPECT_EQ(SF_RPTTOARCHIVE(files, QStringLiteral("Two of three")), 2);
    EXPECT_TRUE(messages.texts()[0].startsWith(files[1] + QStringLiteral(" was not saved -  ERRORCODE: ")));
    EXPECT_EQ(messages.last().text, QStringLiteral("Report page archived = 2"));

    // Other users do not see it; the owner sees it from any database.
    login(QStringLiteral("BOB"), QStringLiteral("OIDBOB"));
    EXPECT_TRUE(archivedReports(QStringLiteral("OIDBOB")).empty());
    // The oid passed in selects the reports, not the signed-in user: BOB is signed in here and
    // still gets ANNA's list by asking for it.
    auto list = archivedReports(QStringLiteral("OIDANNA"));
    ASSERT_EQ(list.size(), 1u);
    auto restored = restoreArchivedReport(list[0].oid);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored->count(), 2);
}

TEST_F(ReportArchiveTest, RefusesMorePagesThanTheArchiveHolds)
{
    report::PageSet pages = previewer_test::makePages(1);
    QStringList files;
    // The loop runs to the limit inclusive and so adds one page too many, 2001 for a limit of
    // 2000. The same file serves for each page, as only the number matters.
    for (int i = 0; i <= kArchivePageLimit; ++i)
        files << pages.file(0);
    // A report that is too long is refused whole, not cut to the limit: the result is 0 and the
    // list stays empty.
    EXPECT_EQ(SF_RPTTOARCHIVE(files, QStringLiteral("Too long")), 0);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("A report archive holds at most 2000 pages.")));
    EXPECT_TRUE(archivedReports(QStringLiteral("OIDANNA")).empty());
    // One entry less is exactly the limit, which is still accepted.
    files.removeLast();
    EXPECT_EQ(SF_RPTTOARCHIVE(files, QStringLiteral("Just fits")), kArchivePageLimit);
}

TEST_F(ReportArchiveTest, ArchiveWindowListsPreviewsAndDeletes)
{
    report::PageSet pages = previewer_test::makePages(2);
    // Stored before the window opens, so that its list has one row to show from the start.
    SF_RPTTOARCHIVE(pages.files(), QStringLiteral("Monthly sales"));
    ui::WindowContext context;
    std::unique_ptr<ui::WindowManager> manager = makeReportArchiveWindow(context);
    ASSERT_TRUE(manager->open());
    QWidget *window = manager->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Reports Archive"));
    auto *list = window->findChild<QTableWidget *>(QStringLiteral("REPORTLIST"));
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("Monthly sales"));
    // The description has the room to show itself; "&Help" opens the archive's topic.
    EXPECT_GE(list->columnWidth(2), list->fontMetrics().horizontalAdvance(QStringLiteral("Monthly sales, all areas")));
    // Records the topics asked for in place of opening help. It is local to the test, so the
    // service is set back to null straight after the click.
    struct RecordingHelp : ui::HelpService {
        void showTopic(const QString &topic) override { topics.append(topic); }
        QStringList topics;
    } help;
    ui::setHelpService(&help);
    window->findChild<QPushButton *>(QStringLiteral("HELP"))->click();
    ui::setHelpService(nullptr);
    EXPECT_EQ(help.topics, QStringList { QStringLiteral("kestrova.chm::File\\ReportArchive.htm") });

    QString shown;
    // The runner stands in for showing the dialog and gets the finished window. The cast to a
    // reference throws if PREVIEW opens some other dialog.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        auto &w = dynamic_cast<PreviewWindow &>(d);
        shown = w.statusZone(5);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Monthly sales"));
        return 0;
    });
    window->findChild<QPushButton *>(QStringLiteral("PREVIEW"))->click();
    // The script refers to local variables of this test, so the earlier runner goes back as soon
    // as the click is done.
    setPreviewDialogRunner(std::move(old));
    EXPECT_EQ(shown, QStringLiteral("Page 1 of 2"));

    // CHANGE goes through the same runner. The script fills in the entries and returns Accepted,
    // as if OK had been pressed, and the record is saved from that answer.
    old = setPreviewDialogRunner([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Changing a Report Archive Record"));
        d.findChild<QLineEdit *>(QStringLiteral("DESC1"))->setText(QStringLiteral("June sales"));
        d.findChild<QPlainTextEdit *>(QStringLiteral("NOTES"))->setPlainText(QStringLiteral("for the board"));
        return int(QDialog::Accepted);
    });
    window->findChild<QPushButton *>(QStringLiteral("CHANGE"))->click();
    setPreviewDialogRunner(std::move(old));
    // The list was not reopened, so the new description shows that the window refreshes its row
    // after a change.
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("June sales"));
    EXPECT_EQ(archivedReports(QStringLiteral("OIDANNA"))[0].notes, QStringLiteral("for the board"));
    EXPECT_EQ(UpdateUser_rpt(ui::InsertRecord, QString()), ui::RequestCancelled);
    EXPECT_EQ(messages.last().text, QStringLiteral("This form cannot insert records."));

    // The answer has to wait in the script before the click, because DELETE asks its question
    // inside the click.
    messages.answer(rt::Button::Yes);
    window->findChild<QPushButton *>(QStringLiteral("DELETE"))->click();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(pageRecords(), 0);
}

TEST_F(ReportArchiveTest, InsertIsRefusedByTheFormAndTheViewOnlyWindowChangesNothing)
{
    report::PageSet pages = previewer_test::makePages(1);
    SF_RPTTOARCHIVE(pages.files(), QStringLiteral("Monthly sales"));
    // Both passes use the one stored report. The normal pass comes first and its refused insert
    // must leave the row for the second.
    for (const bool viewOnly : { false, true }) {
        SCOPED_TRACE(viewOnly);
        ui::WindowContext context;
        // The request is read when the window is made or opened, so it is set on the context
        // before either.
        context.GLOBALREQUEST() = viewOnly ? ui::ViewRecord : 0;
        std::unique_ptr<ui::WindowManager> manager = makeReportArchiveWindow(context);
        ASSERT_TRUE(manager->open());
        QWidget *window = manager->window();
        auto *insert = window->findChild<QPushButton *>(QStringLiteral("INSERT"));
        ASSERT_TRUE(insert);
        EXPECT_EQ(insert->text(), QStringLiteral("&Insert"));
        // INSERT is enabled in the normal window although inserting is refused: the refusal comes
        // from the form, not from the button.
        for (const char *name : { "INSERT", "CHANGE", "DELETE" })
            EXPECT_EQ(window->findChild<QPushButton *>(QLatin1String(name))->isEnabled(), !viewOnly) << name;
        EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("PREVIEW"))->isEnabled());
        if (!viewOnly) {
            insert->click();
            EXPECT_EQ(messages.last().text, QStringLiteral("This form cannot insert records."));
            EXPECT_EQ(window->findChild<QTableWidget *>(QStringLiteral("REPORTLIST"))->rowCount(), 1);
        }
        manager->close();
    }
}

TEST_F(ReportArchiveTest, TypingALetterStepsToTheNextDescriptionThatBeginsWithItWhateverItsCase)
{
    report::PageSet pages = previewer_test::makePages(1);
    for (const char *d : { "alpha", "Beta", "bravo", "Costs" })
        SF_RPTTOARCHIVE(pages.files(), QString::fromLatin1(d));
    ui::WindowContext context;
    std::unique_ptr<ui::WindowManager> manager = makeReportArchiveWindow(context);
    ASSERT_TRUE(manager->open());
    auto *list = manager->window()->findChild<QTableWidget *>(QStringLiteral("REPORTLIST"));
    ASSERT_EQ(list->rowCount(), 4);
    const auto highlighted = [&] { return list->item(list->currentRow(), 2)->text(); };
    // From Beta, B steps on to bravo, and the next b wraps round to Beta. A wraps from Costs back
    // to alpha, and z matches nothing, so the highlight stays on alpha.
    const std::pair<char, const char *> steps[] = { { 'b', "Beta" }, { 'B', "bravo" }, { 'b', "Beta" }, { 'c', "Costs" },
        { 'A', "alpha" }, { 'z', "alpha" } };
    for (const auto &[key, expected] : steps) {
        // The keys follow each other without a pause, so the expected steps hold only if each
        // letter starts a new search.
        QTest::keyClicks(list, QString(QChar::fromLatin1(key)));
        EXPECT_EQ(highlighted(), QLatin1String(expected)) << key;
    }
    manager->close();
}

TEST_F(ReportArchiveTest, TheDiscussionTabChatsWithTheOtherCopiesOfTheInstallation)
{
    // The second station joins before the window opens, so the panel already finds one partner
    // when it first fills its list.
    kmsys::ChatStation other(QStringLiteral("BORIS@desk2:42"));
    ASSERT_TRUE(other.join()) << other.error().toStdString();
    std::vector<kmsys::ChatMessage> got;
    other.onMessage = [&](const kmsys::ChatMessage &m) { got.push_back(m); };

    ui::WindowContext context;
    std::unique_ptr<ui::WindowManager> manager = makeReportArchiveWindow(context);
    ASSERT_TRUE(manager->open());
    QWidget *window = manager->window();
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("TABS"));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Discussion"));
    // The panel is found by object name as a plain widget and then cast without a check, so the
    // name alone vouches for its type.
    auto *chat = static_cast<kmsys::ChatPanel *>(window->findChild<QWidget *>(QStringLiteral("ChatPanel")));
    ASSERT_TRUE(chat);
    const QString mine = chat->station().netName();
    EXPECT_TRUE(mine.startsWith(QStringLiteral("ANNA@")));
    EXPECT_EQ(chat->findChild<QLabel *>(QStringLiteral("MYNETNAME"))->text(), mine);
    QTreeWidget *partners = chat->partners();
    EXPECT_EQ(partners->headerItem()->text(0), QStringLiteral("Description"));
    EXPECT_EQ(partners->headerItem()->text(1), QStringLiteral("NetName"));
    EXPECT_EQ(partners->headerItem()->text(2), QStringLiteral("IP Address"));
    ASSERT_EQ(partners->topLevelItemCount(), 1);
    // No partner chosen: the first is, and "Send to:" names it.
    EXPECT_EQ(chat->findChild<QLabel *>(QStringLiteral("SENDTO"))->text(), QStringLiteral("BORIS@desk2:42"));
    auto *sendUser = chat->findChild<QPushButton *>(QStringLiteral("SENDUSER"));
    auto *sendAll = chat->findChild<QPushButton *>(QStringLiteral("SENDALL"));
    EXPECT_EQ(sendUser->text(), QStringLiteral("Send &User"));
    EXPECT_EQ(sendAll->text(), QStringLiteral("&Send All"));

    chat->message()->setText(QStringLiteral("The June figures are in the archive"));
    sendUser->click();
    EXPECT_TRUE(chat->message()->text().isEmpty());
    chat->message()->setText(QStringLiteral("Lunch at one"));
    sendAll->click();
    // Messages reach a station when it polls. One poll brings both, in the order they were sent.
    other.poll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, QStringLiteral("The June figures are in the archive"));
    EXPECT_EQ(got[0].from, mine);
    EXPECT_EQ(got[0].fromUser, QStringLiteral("ANNA"));
    EXPECT_FALSE(got[0].toAll);
    EXPECT_EQ(got[1].text, QStringLiteral("Lunch at one"));
    EXPECT_TRUE(got[1].toAll);
    other.poll();
    EXPECT_EQ(got.size(), 2u) << "a message is shown once";

    // sendTo returns an error text, empty on success. The tags must arrive as typed: read as
    // markup, they would be missing from the plain text.
    EXPECT_TRUE(other.sendTo(mine, QStringLiteral("Thanks <b>Anna</b>")).isEmpty());
    chat->station().poll();
    EXPECT_TRUE(chat->received()->toPlainText().contains(QStringLiteral("BORIS@desk2:42: Thanks <b>Anna</b>")))
        << chat->received()->toPlainText().toStdString();

    // The partner gone, there is nobody to send to, and the typed message stays.
    other.leave();
    chat->message()->setText(QStringLiteral("Anyone?"));
    // Sending finds the partner gone, empties the partner list and keeps the typed text, so the
    // Send User that follows has no one selected.
    sendAll->click();
    EXPECT_EQ(messages.last().text, QStringLiteral("No other user is in the chat.|The message is kept."));
    EXPECT_EQ(partners->topLevelItemCount(), 0);
    sendUser->click();
    EXPECT_EQ(messages.last().text, QStringLiteral("No user selected."));
    EXPECT_EQ(chat->message()->text(), QStringLiteral("Anyone?"));
    manager->close();
}

} // namespace
