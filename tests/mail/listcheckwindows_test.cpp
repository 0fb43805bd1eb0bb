// The mail library's mailing-list windows driven as a user would.
#include "crm/listtools.h"
#include "crmfixture.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "mail/listcheckwindows.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"

#include <QListWidget>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

class ListCheckWindows : public crm_test::CrmTest
{
protected:
    ui::ScriptedWindows windows;

    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        for (abc::FileManager *fm : { &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx), &Access_KM_CONTACT(*ctx),
                 &Access_HV_MADDR(*ctx), &Access_KM_CTRL(*ctx), &Access_KM_MEMBER(*ctx) })
            opened(*fm);
    }
    void contact(const char *oid, const char *name, const char *address)
    {
        abc::FileManager &c = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(*ctx);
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
    contact("K3", "Cy", "own@example.com");
    for (const char *k : { "K1", "K2", "K3" })
        entry(list, k);
    windows.on(
        "MailList_CheckProcess", [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    ui::WindowContext context;
    auto w = makeMailListCheck(context);
    ASSERT_TRUE(w->open());
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Mailing list is blank."));
    ASSERT_TRUE(w->setFieldText("INPUT_LIST", "Members"));
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Checking process done.|Total records checked: 3"));
    auto *rows = qobject_cast<QTreeWidget *>(w->control("LIST1"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("Ann"));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("Ben"));
}

TEST_F(ListCheckWindows, TheTransferPromptWantsTwoListsAndACopyIsRefusedByName)
{
    const QString a = listtools::findOrCreateList(*ctx, QStringLiteral("A"));
    const QString b = listtools::findOrCreateList(*ctx, QStringLiteral("B"));
    listtools::findOrCreateList(*ctx, QStringLiteral("C"));
    contact("K1", "Ann", "a@example.com");
    contact("K2", "Ben", "b@example.com");
    entry(a, "K1");
    entry(a, "K2");
    entry(b, "K1");
    windows.on("MailList_Transfer_Get", [&](ui::WindowManager &p) {
        auto *lists = qobject_cast<QListWidget *>(p.control("LIST1"));
        ASSERT_EQ(lists->count(), 3);
        for (int i = 0; i < 3; ++i)
            lists->item(i)->setSelected(true);
        p.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("More than 2 lists selected."));
        lists->item(2)->setSelected(false);
        p.press("OK");
    });
    ui::WindowContext context;
    auto w = makeMailListTransfer(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Mail List - Transfer"));
    auto *left = qobject_cast<QListWidget *>(w->control("LIST1"));
    ASSERT_EQ(left->count(), 2);
    left->item(0)->setSelected(true);
    left->item(1)->setSelected(true);
    w->press("COPYRIGHT");
    EXPECT_EQ(messages.last().text, QStringLiteral("Error in adding mail list item record(km_maildtl).|Ann"));
    EXPECT_EQ(qobject_cast<QListWidget *>(w->control("LIST2"))->count(), 2);
    w->press("DELETE2");
    EXPECT_EQ(messages.last().text, QStringLiteral("No record selected to delete."));
}

TEST_F(ListCheckWindows, ThePurgeCountsTheContactsDirectEntries)
{
    contact("K1", "Ann", "a@example.com");
    for (const char *name : { "A", "B" })
        entry(listtools::findOrCreateList(*ctx, QString::fromLatin1(name)), "K1");
    windows.on("PurgeContactFromMailList", [&](ui::WindowManager &p) {
        ASSERT_TRUE(p.setFieldText("CONTACTNAME", "Ann"));
        messages.answer(rt::Button::Yes);
        p.press("OK");
        ASSERT_GE(messages.count(), 2);
        EXPECT_EQ(
            messages.shown()[messages.count() - 2].text, QStringLiteral("Confirm to purge Ann from all mailing list."));
        EXPECT_EQ(messages.last().text, QStringLiteral("Number of records deleted = 2"));
        messages.answer(rt::Button::Yes);
        p.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("Number of records deleted = 0"));
    });
    ui::WindowContext context;
    PurgeContactFromMailList(context);
    EXPECT_EQ(windows.pending(), 0);
}

} // namespace

#include "sys/settings/helpviewer.h"

namespace
{

TEST(MailListHelp, EveryToolsTopicHasItsPage)
{
    const QString folder = qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/help");
    for (const char *topic : { "kestrova.chm::messages/ListSplitter.htm", "kestrova.chm::messages/ListMerger.htm",
             "kestrova.chm::messages/ListFilter.htm", "kestrova.chm::messages/ListExcludeFilter.htm",
             "kestrova.chm::messages/ListExcludeList.htm", "kestrova.chm::Messages\\ListCheck.htm",
             "kestrova.chm::Messages\\ListCompare.htm", "kestrova.chm::Messages\\ListDuplicator.htm",
             "kestrova.chm::Messages\\ListTransfer.htm", "kestrova.chm::Tools\\VerifyContactEmailAddress.htm" }) {
        const HelpPage page = resolveHelpTopic(folder, QString::fromLatin1(topic));
        EXPECT_TRUE(page.ok()) << topic << ": " << page.error.toStdString();
    }
}

} // namespace
