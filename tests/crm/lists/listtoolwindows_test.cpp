// The list-tool windows driven as a user would: names looked up, the run on its worker, the
// texts at its end.
#include "crm/lists/excludelists.h"
#include "objects/lists/listtools.h"
#include "crm/lists/listtoolwindows.h"
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mexd.h"
#include "data/dictionary/tables/km_mexh.h"
#include "data/framestatus.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"

#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Drives the list splitter, the exclude filter and the exclude-list browse by setting fields and
// pressing buttons, then checks the message shown and the entries stored. The fixture points the
// table paths at the test's data, opens the tables and queues a handler for each worker run, while
// entry() fills a list and size() counts one. Helpers and tests share the record buffers of ctx,
// so each insert clears its buffer first and no value is left over from the record before.
class ListToolWindows : public testsupport::CrmTest
{
protected:
    ui::ScriptedWindows windows;

    void SetUp() override
    {
        CrmTest::SetUp();
        // The paths come before the loop that opens the tables. One test calls SetUp a second time
        // just to have these names set again.
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
        GV3_FP_KM_MEXH = data() + QStringLiteral("km_mexh.tps");
        GV3_FP_KM_MEXD = data() + QStringLiteral("km_mexd.tps");
        for (abc::FileManager *fm : { &Access_KM_MAILLIST(*ctx), &Access_KM_MAILDTL(*ctx), &Access_KM_MEXD(*ctx),
                 &Access_KM_MEXH(*ctx), &Access_KM_CONTACT(*ctx), &Access_HV_MADDR(*ctx), &Access_KM_CTRL(*ctx) })
            opened(*fm);
        // Each process gets three queued handlers, enough for three runs in one test. waitFinished
        // holds the press of RUN until the worker is done, so the checks after it read finished
        // lists.
        for (const char *process : { "MailList_SplitterProcess", "MailList_ExcludeFilterProcess" })
            for (int i = 0; i < 3; ++i)
                windows.on(QString::fromLatin1(process),
                    [](ui::WindowManager &p) { static_cast<ui::ProcessWindow &>(p).waitFinished(); });
    }

    // Adds one entry of contact type to a list. The contact itself is not looked for, so the
    // splitter test can use ids that belong to no contact. A failed ASSERT here ends only this
    // helper, and the calling test runs on.
    void entry(const QString &listOid, const QString &soid)
    {
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.MOID = listOid;
        r.SOID = soid;
        r.TYPE1 = "C";
        ASSERT_TRUE(fm.insert().ok());
    }
    // Counts a list's entries by walking the key over MOID from the list's first entry until
    // another list's id turns up. An unknown name gives an empty id and therefore 0.
    int size(const QString &name)
    {
        const QString oid = listtools::findList(*ctx, name);
        int n = 0;
        abc::FileManager &fm = Access_KM_MAILDTL(*ctx);
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        fm.clearBuffer();
        r.MOID = oid;
        fm.setFrom(fm.info().keyIndex("PK_MOID"), 1);
        // The empty id is tested first so that nothing is read for a missing list. MOID is
        // compared only after next() has succeeded, because next() is what fills the record.
        while (!oid.isEmpty() && fm.next().ok() && r.MOID.str() == oid)
            ++n;
        return n;
    }
};

TEST_F(ListToolWindows, TheSplitterRefusesZeroThenSplitsAndRefusesASecondRun)
{
    const QString input = listtools::findOrCreateList(*ctx, QStringLiteral("Customers"));
    for (int i = 0; i < 10; ++i)
        entry(input, QStringLiteral("C%1").arg(i));
    ui::WindowContext context;
    auto w = kmcrm::makeMailListSplitter(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Mail List Splitter"));
    // Neither the output name nor the number per list has been set by the test yet, and the
    // message is about the name: that check comes first.
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Output list is blank."));
    ASSERT_TRUE(w->setFieldText("OUTPUT_LIST", "Batch"));
    ASSERT_TRUE(w->setFieldText("INPUT_LIST", "Customers"));
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Entry per list must be at least 1."));
    // The refused run must not have created its first output list.
    EXPECT_TRUE(listtools::findList(*ctx, QStringLiteral("Batch0001")).isEmpty());

    ASSERT_TRUE(w->setFieldText("ENTRY_PER_LIST", "4"));
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Spitting Process done."));
    EXPECT_EQ(w->fieldText("MSG1"), QStringLiteral("Total Process: 10"));
    // Ten entries at four to a list fill Batch0001 and Batch0002 and leave 10 - 8 = 2 for
    // Batch0003.
    EXPECT_EQ(size(QStringLiteral("Batch0001")), 4);
    EXPECT_EQ(size(QStringLiteral("Batch0003")), 2);

    // The names of the second run are already taken by the first. A run that added to the existing
    // list would make Batch0001 larger than 4.
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Unable to add output maillist list."));
    EXPECT_EQ(size(QStringLiteral("Batch0001")), 4);
}

TEST_F(ListToolWindows, TheExcludeFilterKeepsTheOthersInTheResultsList)
{
    const QString input = listtools::findOrCreateList(*ctx, QStringLiteral("News"));
    abc::FileManager &h = Access_KM_MEXH(*ctx);
    KM_MEXH_Record &mexh = KM_MEXH_RECORD(*ctx);
    h.clearBuffer();
    mexh.OID = "X1";
    mexh.SRC_MODULE = "MCR";
    mexh.LIST_NAME = "Blocked";
    ASSERT_TRUE(h.insert().ok());
    abc::FileManager &d = Access_KM_MEXD(*ctx);
    KM_MEXD_Record &mexd = KM_MEXD_RECORD(*ctx);
    d.clearBuffer();
    mexd.OID = "D1";
    mexd.SOID = "X1";
    mexd.E_ADDRESS = "Example.COM";
    ASSERT_TRUE(d.insert().ok());
    // Each contact gets an address record marked as default, tied to it by SOID, and one entry in
    // News. K1 falls under the excluded domain and K2 does not.
    for (const auto &[oid, address] : { std::pair { "K1", "a@example.com" }, std::pair { "K2", "b@other.test" } }) {
        abc::FileManager &c = Access_KM_CONTACT(*ctx);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(*ctx);
        c.clearBuffer();
        kmc.OID = oid;
        kmc.ID_NO = oid;
        kmc.NAME1 = oid;
        kmc.SRC_MODULE = "MCR";
        ASSERT_TRUE(c.insert().ok());
        abc::FileManager &m = Access_HV_MADDR(*ctx);
        HV_MADDR_Record &r = HV_MADDR_RECORD(*ctx);
        m.clearBuffer();
        // The address record needs an id of its own, so K1 becomes K1M.
        r.OID = QString::fromLatin1(oid) + u'M';
        r.SOID = oid;
        r.TYPE1 = "EMAIL1";
        r.SRC_MODULE = "MCR";
        r.E_ADDRESS = address;
        r.DEFAULT_EMAIL = 1;
        ASSERT_TRUE(m.insert().ok());
        entry(input, QString::fromLatin1(oid));
    }
    ui::WindowContext context;
    auto w = kmcrm::makeMailListExcludeFilter(context);
    ASSERT_TRUE(w->open());
    EXPECT_FALSE(w->isEnabled("OUTPUT_LIST"));
    ASSERT_TRUE(w->setFieldText("INPUT_LIST", "News"));
    w->press("RUN");
    EXPECT_EQ(messages.last().text, QStringLiteral("Exclude list is blank."));
    ASSERT_TRUE(w->setFieldText("EXCLUDE_LIST", "Blocked"));
    // The box is ticked before the name is set, because OUTPUT_LIST starts out disabled.
    ASSERT_TRUE(w->setFieldText("CHK_OUTPUT", "1"));
    ASSERT_TRUE(w->setFieldText("OUTPUT_LIST", "Clean"));
    w->press("RUN");
    // The total counts the entries looked at, not those kept: two were processed, and one goes
    // into Clean. News still has both, since the results went to a separate list.
    EXPECT_EQ(messages.last().text, QStringLiteral("Filter process done.|Total records processed: 2"));
    EXPECT_EQ(size(QStringLiteral("Clean")), 1);
    EXPECT_EQ(size(QStringLiteral("News")), 2);
}

} // namespace

namespace
{

TEST_F(ListToolWindows, AnExcludeListTakesEntriesButNoBlankOneAndGoesWithThem)
{
    {
        // Without right 2230 the button does nothing but say so.
        ui::WindowContext context;
        auto w = kmcrm::makeBrowseExcludeList(context, QStringLiteral("MCR"));
        ASSERT_TRUE(w->open());
        EXPECT_EQ(w->title(), QStringLiteral("Mailing Lists - Exclude List"));
        w->press("Insert");
        EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("User has no access to this function.")));
        // No form was opened at all, so the right is asked before the form and not on its OK.
        EXPECT_TRUE(windows.opened().isEmpty());
    }
    // The refused check named the tables afresh for the login's company: back to the test's.
    SetUp();
    GV_CSYSTEM.UP.USERID = "KORBEL";
    ui::WindowContext context;
    auto w = kmcrm::makeBrowseExcludeList(context, QStringLiteral("MCR"));
    ASSERT_TRUE(w->open());
    // The form's script is queued before the press that opens it, because the form runs to its end
    // within that press.
    windows.on("UpdateExcludeList", [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Mail List Exclude Record"));
        EXPECT_TRUE(f.setFieldText("LIST_NAME", "Competitors"));
        EXPECT_TRUE(f.press("OK"));
    });
    ASSERT_TRUE(w->press("Insert"));
    windows.on("UpdateExcludeListDetail", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Exclude List Item Record"));
        // Three blanks count as no address. The refusal leaves the form open, so the same form
        // then takes the real address.
        EXPECT_TRUE(f.setFieldText("E_ADDRESS", "   "));
        f.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("Address is blank."));
        EXPECT_TRUE(f.setFieldText("E_ADDRESS", "rival.test"));
        EXPECT_TRUE(f.press("OK"));
    });
    ASSERT_TRUE(w->press("InsertEntry"));
    auto *entries = qobject_cast<QTreeWidget *>(w->control("Entries"));
    ASSERT_NE(entries, nullptr);
    // One row, not two: the refused blank address stored nothing.
    ASSERT_EQ(entries->topLevelItemCount(), 1);
    EXPECT_EQ(entries->topLevelItem(0)->text(0), QStringLiteral("rival.test"));
    EXPECT_EQ(windows.opened(), (QStringList { "UpdateExcludeList", "UpdateExcludeListDetail" }));

    // The list goes with its entries, the frame saying so meanwhile.
    QStringList frame;
    // The writer holds a reference to the local list, so it is taken out again right after the
    // press, before the list goes out of scope.
    setFrameStatusWriter([&frame](const QString &text) { frame << text; });
    // Delete goes through the update form as well, where OK confirms it. The form's script and the
    // Yes answer both have to be waiting before the press.
    windows.on("UpdateExcludeList", [](ui::WindowManager &f) { f.press("OK"); });
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(w->press("Delete"));
    setFrameStatusWriter({});
    EXPECT_EQ(frame, (QStringList { "Deleting ....", "" }));
    // Headers and entries are counted over the whole tables, so an entry left behind without its
    // list would show here.
    EXPECT_EQ(count(Access_KM_MEXH(*ctx)), 0);
    EXPECT_EQ(count(Access_KM_MEXD(*ctx)), 0);
}

} // namespace
