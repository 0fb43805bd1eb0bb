// The mail library's mailing-list windows driven as a user would.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/framestatus.h"
#include "mail/lists/listcheckwindows.h"
#include "objects/lists/listtools.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Works the mailing-list check, transfer, compare and purge windows through their buttons and
// fields, on tables filled by the fixture. The helpers plant contacts with an address and link
// them to lists. Windows that open during a call are answered by handlers, which must be
// registered under the window's name before that call. The tests then compare the grids, the
// recorded messages and the entries left in the tables. A last test, without the fixture, looks up
// the help pages of the tools.
class ListCheckWindows : public testsupport::CrmTest
{
protected:
    ui::ScriptedWindows windows;

    void SetUp() override
    {
        CrmTest::SetUp();
        // The two paths are set before the loop opens the tables that use them.
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        for (abc::FileManager *fm : { &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx), &Access_KM_CONTACT(*ctx),
                 &Access_HV_MADDR(*ctx), &Access_KM_CTRL(*ctx), &Access_KM_MEMBER(*ctx) })
            opened(*fm);
    }
    // Plants a contact and its e-mail address as two records. The address points back through SOID
    // and takes the contact's key plus an M as its own, so K1 gets K1M.
    void contact(const char *oid, const char *name, const char *address)
    {
        abc::FileManager &c = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(*ctx);
        // The record buffer is shared by all users of the table in this context, so fields left
        // from the previous record must be cleared first.
        c.clearBuffer();
        kmc.OID = oid;
        kmc.ID_NO = oid;
        kmc.NAME1 = name;
        kmc.SRC_MODULE = "MCR";
        ASSERT_TRUE(c.insert().ok());
        abc::FileManager &m = Access_HV_MADDR(*ctx);
        HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
        m.clearBuffer();
        r.OID = QString::fromLatin1(oid) + u'M';
        r.SOID = oid;
        r.TYPE1 = "EMAIL1";
        r.SRC_MODULE = "MCR";
        r.E_ADDRESS = address;
        ASSERT_TRUE(m.insert().ok());
    }
    // Links a contact to a list: MOID holds the list's key and SOID the contact's. Nothing here
    // looks for an entry that already exists, so the caller decides about duplicates.
    void entry(const QString &list, const char *soid)
    {
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.MOID = list;
        r.SOID = soid;
        r.TYPE1 = "C";
        r.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
};

TEST_F(ListCheckWindows, TheCheckShowsTheHoldersOfOneAddressTogether)
{
    const QString list = listtools::findOrCreateList(*ctx, QStringLiteral("Members"));
    contact("K1", "Ann", "shared@example.com");
    contact("K2", "Ben", "SHARED@example.com");
    // K1 and K2 hold the same address in different case, and K3 has one of its own. The check must
    // therefore ignore case and leave K3 out of the result.
    contact("K3", "Cy", "own@example.com");
    for (const char *k : { "K1", "K2", "K3" })
        entry(list, k);
    // Waiting inside the handler means the process has ended when the press of RUN returns, so the
    // next line can read its final message.
    windows.on(
        "MailList_CheckProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    ui::WindowContext context;
    auto w = makeMailListCheck(context);
    ASSERT_TRUE(w->open());
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Mailing list is blank."));
    ASSERT_TRUE(w->setFieldText("INPUT_LIST", "Members"));
    w->press("RUN");
    // All 3 entries are counted as checked, though just the 2 that share an address are listed.
    EXPECT_EQ(messages.last().text, QStringLiteral("Checking process done.|Total records checked: 3"));
    auto *rows = qobject_cast<QTreeWidget *>(w->control("LIST1"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("Ann"));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("Ben"));

    // A holder deleted meanwhile: Go to says so in the common error box, with the file error.
    abc::FileManager &contacts = Access_KM_CONTACT(*ctx);
    // The contact is removed through its table and not through the window, so the grid still shows
    // Ben. The fetch by key comes first because the removal acts on the record that was read.
    contacts.clearBuffer();
    KM_CONTACT_RECORD(*ctx).OID = "K2";
    ASSERT_TRUE(contacts.fetch("PK_OID").ok());
    ASSERT_TRUE(contacts.remove().ok());
    rows->setCurrentItem(rows->topLevelItem(1));
    w->press("GOTO");
    EXPECT_EQ(messages.last().text, QStringLiteral("Unable to read contact record.|||Error: Record Not Found"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Error"));
}

TEST_F(ListCheckWindows, TheTransferPromptWantsTwoListsAndACopyIsRefusedByName)
{
    const QString a = listtools::findOrCreateList(*ctx, QStringLiteral("A"));
    const QString b = listtools::findOrCreateList(*ctx, QStringLiteral("B"));
    // A third list is needed to select too many in the prompt.
    listtools::findOrCreateList(*ctx, QStringLiteral("C"));
    contact("K1", "Ann", "a@example.com");
    contact("K2", "Ben", "b@example.com");
    entry(a, "K1");
    entry(a, "K2");
    entry(b, "K1");
    windows.on("MailList_Transfer_Get", [&](ui::WindowManager &p) {
        EXPECT_EQ(p.title(), QStringLiteral("Mail List - Transfer"));
        EXPECT_FALSE(p.window()->findChildren<QLabel *>().isEmpty());
        EXPECT_EQ(p.window()->findChildren<QLabel *>().first()->text(), QStringLiteral("Select 2 lists for transfer"));
        auto *lists = qobject_cast<QTreeWidget *>(p.control("LIST1"));
        ASSERT_EQ(lists->topLevelItemCount(), 3);
        EXPECT_EQ(lists->headerItem()->text(0), QStringLiteral("List name"));
        // Three selected lists are refused and the prompt stays open. Taking the third out of the
        // selection leaves two, and the second OK goes through.
        for (int i = 0; i < 3; ++i)
            lists->topLevelItem(i)->setSelected(true);
        p.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("More than 2 lists selected."));
        lists->topLevelItem(2)->setSelected(false);
        p.press("OK");
    });
    ui::WindowContext context;
    auto w = makeMailListTransfer(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Mail List - Transfer"));
    auto *left = qobject_cast<QTreeWidget *>(w->control("LIST1"));
    auto *right = qobject_cast<QTreeWidget *>(w->control("LIST2"));
    ASSERT_EQ(left->topLevelItemCount(), 2);
    EXPECT_EQ(left->topLevelItem(0)->text(0), QStringLiteral("Ann"));
    left->topLevelItem(0)->setSelected(true);
    left->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(w->control("COUNT1")->property("text").toString(), QStringLiteral("Total: 2  Selected: 2"));
    auto *message = qobject_cast<QLabel *>(w->control("MESSAGE"));
    ASSERT_TRUE(message);
    // Ann is in both lists and Ben just in the left one. Ann is refused by name and Ben is still
    // copied, so one refusal does not stop the rest and the right list grows from 1 row to 2.
    w->press("COPYRIGHT");
    // The message line is blank after the copy.
    EXPECT_TRUE(message->text().isEmpty());
    EXPECT_EQ(messages.last().text, QStringLiteral("Error in adding mail list item record(km_maildtl).|Ann"));
    EXPECT_EQ(right->topLevelItemCount(), 2);
    // The copy also clears the selection, while the left list keeps both rows.
    EXPECT_EQ(w->control("COUNT1")->property("text").toString(), QStringLiteral("Total: 2  Selected: 0"));
    w->press("DELETE2");
    EXPECT_EQ(messages.last().text, QStringLiteral("No record selected to delete."));

    left->topLevelItem(1)->setSelected(true);
    // The answer is queued before the press, because the confirmation opens and is answered during
    // it.
    messages.answer(rt::Button::Yes);
    w->press("DELETE1");
    EXPECT_EQ(messages.last().text, QStringLiteral("Confirm to delete highlighted list1 record?"));
    ASSERT_EQ(left->topLevelItemCount(), 1);

    // Move << takes every row of the right list; the one the left holds already stays.
    w->press("MOVEALLLEFT");
    EXPECT_EQ(messages.last().text, QStringLiteral("Error in adding mail list item record(km_maildtl).|Ann"));
    // Ben moves over, so the left list has Ann and Ben again. Ann stays on the right because the
    // left list already holds her: a refused row must not be deleted from its source.
    EXPECT_EQ(left->topLevelItemCount(), 2);
    ASSERT_EQ(right->topLevelItemCount(), 1);
    EXPECT_EQ(right->topLevelItem(0)->text(0), QStringLiteral("Ann"));
}

TEST_F(ListCheckWindows, TheTransferReportsAFailedDeleteAndRefusesAListDeletedMeanwhile)
{
    const QString a = listtools::findOrCreateList(*ctx, QStringLiteral("A"));
    const QString b = listtools::findOrCreateList(*ctx, QStringLiteral("B"));
    contact("K1", "Ann", "a@example.com");
    contact("K2", "Ben", "b@example.com");
    entry(a, "K1");
    entry(a, "K2");
    // Deletes a list's own record straight from the table, as another user's program would,
    // without telling the open window.
    const auto dropList = [&](const QString &oid) {
        abc::FileManager &fm = Access_KM_MAILLIST(*ctx);
        fm.clearBuffer();
        KM_MAILLIST_RECORD(*ctx).OID = oid;
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        ASSERT_TRUE(fm.remove().ok());
    };
    // Before the prompt closes, `gone` (when set) is deleted by another user.
    QString gone;
    // Captures `gone` by reference, so one handler serves both openings: the first finds it empty
    // and deletes nothing, the second finds a list's key. The deletion falls after the prompt has
    // loaded its rows, so the selection names a list that is no longer there.
    const auto chooseTwo = [&](ui::WindowManager &p) {
        auto *lists = qobject_cast<QTreeWidget *>(p.control("LIST1"));
        for (int i = 0; i < lists->topLevelItemCount(); ++i)
            lists->topLevelItem(i)->setSelected(i < 2);
        if (!gone.isEmpty())
            dropList(gone);
        p.press("OK");
    };
    windows.on("MailList_Transfer_Get", chooseTwo);
    ui::WindowContext context;
    auto w = makeMailListTransfer(context);
    ASSERT_TRUE(w->open());
    auto *left = qobject_cast<QTreeWidget *>(w->control("LIST1"));
    ASSERT_EQ(left->topLevelItemCount(), 2);

    // The delete that fails is reported by its name; the other row goes.
    failWrites("km_maildtl", "DELETE", "OLD.SOID = 'K2'");
    // Makes the table refuse to delete the entry of K2. With both rows selected, K1's entry goes
    // and K2's stays, so one failure does not undo or stop the other deletion.
    for (int i = 0; i < 2; ++i)
        left->topLevelItem(i)->setSelected(true);
    messages.answer(rt::Button::Yes);
    w->press("DELETE1");
    EXPECT_EQ(messages.last().text, QStringLiteral("Error in deleting mail list item record(km_maildtl).|Ben"));
    ASSERT_EQ(left->topLevelItemCount(), 1);
    EXPECT_EQ(left->topLevelItem(0)->text(0), QStringLiteral("Ben"));

    // A list deleted while the window is open takes no entries.
    dropList(b);
    left->topLevelItem(0)->setSelected(true);
    for (const char *button : { "COPYRIGHT", "MOVERIGHT", "MOVEALLRIGHT" }) {
        // Cleared for each button, so the count of 1 belongs to that press alone.
        messages.clear();
        w->press(button);
        ASSERT_EQ(messages.count(), 1) << button;
        EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("No mailing list selected.|"))) << button;
    }
    // Nothing has arrived in the deleted list, and the source still has its one entry. A move that
    // deleted before adding would have lost Ben here.
    EXPECT_EQ(listtools::entryOids(*ctx, b).size(), 0);
    EXPECT_EQ(listtools::entryOids(*ctx, a).size(), 1);
    w->close();

    // A list deleted between the prompt and the window: the window does not open.
    listtools::findOrCreateList(*ctx, QStringLiteral("C"));
    gone = a;
    messages.clear();
    // The first handler was used up by the first prompt, so it is registered again for the second.
    windows.on("MailList_Transfer_Get", chooseTwo);
    auto again = makeMailListTransfer(context);
    EXPECT_FALSE(again->open());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("No mailing list selected.|")));
}

TEST_F(ListCheckWindows, TheCompareResultIsOnItsOwnTabInNameOrderAndSavesOnce)
{
    const QString a = listtools::findOrCreateList(*ctx, QStringLiteral("A"));
    const QString b = listtools::findOrCreateList(*ctx, QStringLiteral("B"));
    // The names run against the keys: Amy is K2 and Zed is K1. A result in key order would put Zed
    // first and fail. Max is in A alone and must not appear.
    contact("K1", "Zed", "z@example.com");
    contact("K2", "Amy", "a@example.com");
    contact("K3", "Max", "m@example.com");
    for (const char *k : { "K1", "K2", "K3" })
        entry(a, k);
    for (const char *k : { "K2", "K1" })
        entry(b, k);
    windows.on(
        "MailList_CompareProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    ui::WindowContext context;
    auto w = makeMailListCompare(context);
    ASSERT_TRUE(w->open());
    auto *sheet = w->window()->findChild<QTabWidget *>(QStringLiteral("SHEET"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->count(), 2);
    EXPECT_EQ(sheet->tabText(1), QStringLiteral("Result"));
    auto *common = qobject_cast<QTreeWidget *>(w->control("LIST2"));
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(sheet->widget(1)->isAncestorOf(common));

    // Without any list chosen the run still finishes, and reports that there is no common entry.
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Comparison process finished.|No common entry."))
        << messages.last().text.toStdString();
    for (const char *name : { "A", "B" }) {
        ASSERT_TRUE(w->setFieldText("INPUT_LIST", name));
        w->press("INSERT");
    }
    w->press("RUN");
    EXPECT_EQ(messages.last().text,
        QStringLiteral("Comparison process finished.|Check Result tab page for common entries found."))
        << messages.last().text.toStdString();
    EXPECT_EQ(w->fieldText("LIST_NO"), QStringLiteral("2"));
    ASSERT_EQ(common->topLevelItemCount(), 2);
    EXPECT_EQ(common->topLevelItem(0)->text(0), QStringLiteral("Amy"));
    EXPECT_EQ(common->topLevelItem(1)->text(0), QStringLiteral("Zed"));

    sheet->setCurrentIndex(1);
    ASSERT_TRUE(w->setFieldText("OUTPUT_LIST", "Both"));
    // The message count is taken before saving, so both saves have to be silent. The second one
    // must add nothing, which leaves 2 entries and not 4.
    const int shown = messages.count();
    w->press("SAVERESULT");
    w->press("SAVERESULT");
    EXPECT_EQ(messages.count(), shown);
    EXPECT_EQ(listtools::entryOids(*ctx, listtools::findList(*ctx, QStringLiteral("Both"))).size(), 2);

    // A second run starts afresh and the window takes its work table with it.
    w->press("RUN");
    // Rows kept from the first run would make this 4.
    EXPECT_EQ(common->topLevelItemCount(), 2);
    // The name is asked for while the window is open, since the file should be gone afterwards. A
    // non-empty name matters: without it the last check would prove nothing.
    const QString work = kmsys::records(context).fileNameOf(WKMTMP1::info());
    EXPECT_FALSE(work.isEmpty());
    w->close();
    w.reset();
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(ListCheckWindows, AHundredThousandEntryListOpensTransferAndCompareByPages)
{
    constexpr int kEntries = 100000;
    const QString a = listtools::findOrCreateList(*ctx, QStringLiteral("Everyone"));
    const QString b = listtools::findOrCreateList(*ctx, QStringLiteral("Everyone too"));
    // Planted through the record layer a slice at a time, as a bulk run writes them on either engine.
    // The contacts carry their own numbers: their slices go in whole, not a record at a time as a
    // table with an auto-numbered key adds them.
    const auto plant = [](abc::FileManager &fm, const std::function<void(int)> &fill) {
        std::vector<store::Row> rows;
        for (int i = 1; i <= kEntries; ++i) {
            fm.clearBuffer();
            fill(i);
            rows.emplace_back();
            fm.rowOfBuffer(rows.back());
            // A full slice has 5000 rows, so 100000 rows go in as 20 slices. The second condition
            // writes the remainder if the number of entries is ever not a multiple of 5000.
            if (rows.size() == 5000 || i == kEntries) {
                const store::Error e = fm.table()->insertSlice(rows);
                // A failed assertion leaves just this lambda, not the test, so the later checks
                // still run on a table that is partly filled.
                ASSERT_TRUE(e.ok()) << e.text().toStdString() << ' ' << e.driverText.toStdString();
                rows.clear();
            }
        }
    };
    // This must be the buffer of the table that is planted, since `plant` clears and reads it
    // while the lambda writes through this reference.
    KM_CONTACT_Record &contact = KM_CONTACT_RECORD(*ctx);
    plant(Access_KM_CONTACT(*ctx), [&](int i) {
        contact.OID = QStringLiteral("C%1").arg(i);
        contact.SRC_MODULE = "MCR";
        contact.ID_NO = QStringLiteral("N%1").arg(i);
        // Names count down as keys count up: C1 is "Name 100000" and C100000 is "Name 000001". The
        // zeros make text order equal number order, and a window that sorted by key would show the
        // wrong first row.
        contact.NAME1 = QStringLiteral("Name %1").arg(kEntries + 1 - i, 6, 10, QLatin1Char('0'));
        contact.TRAN_NO = i;
    });
    KM_MAILDTL_Record &entry = KM_MAILDTL_RECORD(*ctx);
    for (const QString &list : { a, b })
        plant(Access_KM_MAILDTL(*ctx), [&](int i) {
            // The list's number goes into the key, giving E1-7 and E2-7, so the two lists' entries
            // do not collide.
            entry.OID = QStringLiteral("E%1-%2").arg(list == a ? 1 : 2).arg(i);
            entry.MOID = list;
            entry.SOID = QStringLiteral("C%1").arg(i);
            entry.SRC_MODULE = "MCR";
            entry.TYPE1 = "C";
        });

    windows.on("MailList_Transfer_Get", [&](ui::WindowManager &p) {
        auto *lists = qobject_cast<QTreeWidget *>(p.control("LIST1"));
        // Exactly two lists exist here, so selecting all of them satisfies the prompt.
        for (int i = 0; i < lists->topLevelItemCount(); ++i)
            lists->topLevelItem(i)->setSelected(true);
        p.press("OK");
    });
    ui::WindowContext context;
    auto t = makeMailListTransfer(context);
    ASSERT_TRUE(t->open());
    for (const char *name : { "LIST1", "LIST2" }) {
        auto *side = qobject_cast<QTreeWidget *>(t->control(name));
        // The first page must have rows, but fewer than 1000 of the 100000. Scrolling to the end
        // has to load more and still stay below 2000, so the window reads on by pages and not the
        // whole list at once.
        const int first = side->topLevelItemCount();
        EXPECT_GT(first, 0);
        EXPECT_LT(first, 1000);
        EXPECT_EQ(side->topLevelItem(0)->text(0), QStringLiteral("Name 000001"));
        side->verticalScrollBar()->setValue(side->verticalScrollBar()->maximum());
        EXPECT_GT(side->topLevelItemCount(), first);
        EXPECT_LT(side->topLevelItemCount(), 2000);
    }
    // The total covers the whole list, although less than 2000 rows have been loaded.
    EXPECT_EQ(t->control("COUNT1")->property("text").toString(), QStringLiteral("Total: 100000  Selected: 0"));
    t->close();

    windows.on(
        "MailList_CompareProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    auto c = makeMailListCompare(context);
    ASSERT_TRUE(c->open());
    for (const char *name : { "Everyone", "Everyone too" }) {
        ASSERT_TRUE(c->setFieldText("INPUT_LIST", name));
        c->press("INSERT");
    }
    c->press("RUN");
    EXPECT_EQ(c->fieldText("LIST_NO"), QStringLiteral("100000"));
    auto *common = qobject_cast<QTreeWidget *>(c->control("LIST2"));
    // The result grid is on the second tab, which is brought to the front before its rows are
    // counted and scrolled.
    c->window()->findChild<QTabWidget *>(QStringLiteral("SHEET"))->setCurrentIndex(1);
    const int first = common->topLevelItemCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1000);
    EXPECT_EQ(common->topLevelItem(0)->text(0), QStringLiteral("Name 000001"));
    common->verticalScrollBar()->setValue(common->verticalScrollBar()->maximum());
    EXPECT_GT(common->topLevelItemCount(), first);
    EXPECT_LT(common->topLevelItemCount(), 2000);
    // Row `first` is the first one of the second page. If the first page held 200 rows, row 200
    // must be "Name 000201", so no name is skipped or repeated where the pages meet.
    EXPECT_EQ(common->topLevelItem(first)->text(0), QStringLiteral("Name %1").arg(first + 1, 6, 10, QLatin1Char('0')));
    c->close();
}

TEST_F(ListCheckWindows, ThePurgeCountsTheContactsDirectEntries)
{
    QStringList status;
    // The writer is global and fills a local list by reference, so it is taken away again before
    // the test ends.
    setFrameStatusWriter([&](const QString &text) { status << text; });
    contact("K1", "Ann", "a@example.com");
    // Ann goes into two lists, which gives the 2 deletions expected below.
    for (const char *name : { "A", "B" })
        entry(listtools::findOrCreateList(*ctx, QString::fromLatin1(name)), "K1");
    windows.on("PurgeContactFromMailList", [&](ui::WindowManager &p) {
        ASSERT_TRUE(p.setFieldText("CONTACTNAME", "Ann"));
        messages.answer(rt::Button::Yes);
        p.press("OK");
        ASSERT_GE(messages.count(), 2);
        // The purge shows two messages in a row: the confirmation is therefore the last but one,
        // and the number deleted the last.
        EXPECT_EQ(
            messages.shown()[messages.count() - 2].text, QStringLiteral("Confirm to purge Ann from all mailing list."));
        EXPECT_EQ(messages.last().text, QStringLiteral("Number of records deleted = 2"));
        // The entries read tell the frame's status bar, which is blank again before the count shows.
        ASSERT_FALSE(status.isEmpty());
        EXPECT_TRUE(status.first().startsWith(QStringLiteral("Read "))) << status.first().toStdString();
        EXPECT_EQ(status.last(), QString());
        // The window stays open after a purge. A second one asks again, finds no entries and
        // reports 0 without an error.
        messages.answer(rt::Button::Yes);
        p.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("Number of records deleted = 0"));
    });
    ui::WindowContext context;
    PurgeContactFromMailList(context);
    setFrameStatusWriter({});
    // The checks above sit in the handler, so they would be skipped silently if the window never
    // opened. No pending handler proves that it did.
    EXPECT_EQ(windows.pending(), 0);
}

} // namespace

#include "sys/settings/helpviewer.h"

namespace
{

TEST(MailListHelp, EveryToolsTopicHasItsPage)
{
    const QString folder = qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/help");
    // The topics differ in the case of their folder and use either kind of slash, and all forms
    // have to resolve to a page.
    for (const char *topic : { "kestrova.chm::messages/ListSplitter.htm", "kestrova.chm::messages/ListMerger.htm",
             "kestrova.chm::messages/ListFilter.htm", "kestrova.chm::messages/ListExcludeFilter.htm",
             "kestrova.chm::messages/ListExcludeList.htm", "kestrova.chm::Messages\\ListCheck.htm",
             "kestrova.chm::Messages\\ListCompare.htm", "kestrova.chm::Messages\\ListDuplicator.htm",
             "kestrova.chm::Messages\\ListTransfer.htm", "kestrova.chm::Tools\\VerifyContactEmailAddress.htm" }) {
        const HelpPage page = resolveHelpTopic(folder, QString::fromLatin1(topic));
        // A missing page does not stop the loop, so one run names all topics that fail.
        EXPECT_TRUE(page.ok()) << topic << ": " << page.error.toStdString();
    }
}

} // namespace
