// The activity form, the activity list and the contact history window.
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/activities/activityform.h"
#include "crm/activities/activitylist.h"
#include "crm/contacts/contacthistory.h"
#include "crm/kmcrm.h"
#include "desk/activities.h"
#include "desk/alarm.h"
#include "objects/mail/msgrule.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "platform/ui/browse.h"
#include "sys/records.h"
#include "sys/overwrite.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

namespace
{

using namespace kmdata;

// A fixed day number for the system date, so that results do not depend on the calendar. Other
// dates are plain offsets from it, such as kToday - 1 for the day before.
constexpr rt::Date kToday = 80000;

// Drives the windows against tables filled through `ctx`. A test adds rows with the helpers,
// registers a handler with windows.on that acts as the user while the form is up, and calls
// form(). The form works on the buffers of kmsys::records(window), so what a test reads back
// through `ctx` comes from the stored row.
class ActivityWindows : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        GV_CSYSTEM.KM.SYSDT = kToday;
    }
    void TearDown() override
    {
        // A handler still pending means that a window the test expected never opened; without this
        // check such a test would pass with its assertions unrun.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void; a
    // failed open is reported and the test goes on.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }
    QString addCompany(const QString &name)
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        fm.PRIMEFIELDS();
        KM_COMPANY_RECORD(ctx).SRC_MODULE = "MCR";
        KM_COMPANY_RECORD(ctx).COMPANY_NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return KM_COMPANY_RECORD(ctx).OID.str();
    }
    QString addContact(const QString &name, const QString &company = {}, const QString &id = {})
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.PRIMEFIELDS();
        auto &kmc = KM_CONTACT_RECORD(ctx);
        kmc.SRC_MODULE = "MCR";
        kmc.NAME1 = name;
        kmc.ID_NO = id;
        kmc.COM_OID = company;
        EXPECT_TRUE(fm.insert().ok());
        return kmc.OID.str();
    }
    // The subject encodes the row's data, for example "CALL 79000 N", so a list test can tell rows
    // apart and check their order by one column. The inserted row stays current in `ctx`, which
    // lets a test alter fields and call update() straight after.
    QString addActivity(const QString &contact, rt::Date date, const char *type = "CALL", const char *stat = "N",
        const char *module = "MCR")
    {
        abc::FileManager &fm = opened(Access_KM_ACT(ctx));
        fm.PRIMEFIELDS();
        auto &a = KM_ACT_RECORD(ctx);
        a.CONTACT_PERSON = contact;
        a.ACTIVITY_DATE = date;
        a.ACTIVITY_TYPE = type;
        a.STAT = stat;
        a.SRC_MODULE = module;
        a.SUBJECT1 = QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(type)).arg(date).arg(QString::fromLatin1(stat));
        EXPECT_TRUE(fm.insert().ok());
        return a.OID.str();
    }
    // In these tests type 160 links an activity to a secondary contact and 162 links it to an
    // opportunity; the activity goes in OID1 both times.
    void addLink(std::int16_t type, const QString &a, const QString &b)
    {
        abc::FileManager &fm = opened(Access_KM_LINK2(ctx));
        fm.clearBuffer();
        KM_LINK2_RECORD(ctx).TYPE1 = type;
        KM_LINK2_RECORD(ctx).OID1 = a;
        KM_LINK2_RECORD(ctx).OID2 = b;
        EXPECT_TRUE(fm.insert().ok());
    }
    QString addOpportunity(const QString &name)
    {
        abc::FileManager &fm = opened(Access_KM_OPPORTUNITY(ctx));
        fm.PRIMEFIELDS();
        KM_OPPORTUNITY_RECORD(ctx).OPPR_NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return KM_OPPORTUNITY_RECORD(ctx).OPPORTUNITY_OID.str();
    }
    // Gives each link as type:OID1:OID2 and sorts the strings, so an expectation does not depend
    // on key order and also fails on a link too many.
    QStringList links()
    {
        QStringList out;
        abc::FileManager &fm = opened(Access_KM_LINK2(ctx));
        fm.set(fm.info().keyIndex("PK_OID1"));
        while (fm.next().ok())
            out << QStringLiteral("%1:%2:%3")
                       .arg(KM_LINK2_RECORD(ctx).TYPE1)
                       .arg(KM_LINK2_RECORD(ctx).OID1.str(), KM_LINK2_RECORD(ctx).OID2.str());
        out.sort();
        return out;
    }
    bool readActivity(const QString &oid)
    {
        abc::FileManager &fm = opened(Access_KM_ACT(ctx));
        fm.clearBuffer();
        KM_ACT_RECORD(ctx).OID = oid;
        return fm.fetch("PK_OID").ok();
    }
    // The window's buffer holds the activity, as a list leaves it before calling the form.
    void activityInWindow(const QString &oid)
    {
        abc::Context &db = kmsys::records(window);
        abc::FileManager &fm = opened(Access_KM_ACT(db));
        fm.clearBuffer();
        KM_ACT_RECORD(db).OID = oid;
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
    }
    // Leaves an empty, primed row in the window's buffer, the state in which the form expects an
    // insert. The OID is returned so that the test can find the row the form saves.
    QString primeInWindow()
    {
        abc::FileManager &fm = opened(Access_KM_ACT(kmsys::records(window)));
        fm.clearBuffer();
        fm.PRIMEFIELDS();
        return KM_ACT_RECORD(kmsys::records(window)).OID.str();
    }
    // Handlers and message answers must be queued before this call, as the response is read as
    // soon as UpdateActivity returns.
    std::int32_t form(std::int32_t request, std::int16_t keep = 0)
    {
        window.GLOBALREQUEST() = request;
        UpdateActivity(window, keep);
        return window.GLOBALRESPONSE();
    }
    // Trims the display text, so a subject ending in a blank status, "CALL 79996 ", compares as
    // "CALL 79996".
    static QStringList column(QAbstractItemModel *m, int c)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString().trimmed();
        return out;
    }
    // For list controls that are a QTableWidget. Text is not trimmed here, so padding left by a
    // window shows up in a comparison; a cell without an item reads as empty.
    static QStringList column(ui::WindowManager &w, const char *name, int c)
    {
        auto *t = qobject_cast<QTableWidget *>(w.control(QString::fromLatin1(name)));
        QStringList out;
        for (int r = 0; t && r < t->rowCount(); ++r)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
};

TEST_F(ActivityWindows, InsertFillsTheDefaultsAndTakesAContactTypedByName)
{
    const QString acme = addCompany("Acme");
    const QString ann = addContact("Ann", acme);
    const QString oid = primeInWindow();
    // The fields show display values while the table holds codes: "Not Started" is stored as N and
    // a ticked ALARM, "1", as Y, which the checks after the form confirm.
    windows.on("UpdateActivity", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding an Activity Record");
        EXPECT_EQ(w.fieldText("STAT"), "Not Started");
        EXPECT_EQ(w.fieldText("ALARM"), "1");
        EXPECT_EQ(w.fieldText("SALES_PERSON").trimmed(), "CLERK");
        EXPECT_EQ(w.fieldText("UPDATE_BY").trimmed(), "CLERK");
        EXPECT_FALSE(w.fieldText("ACTIVITY_TYPE").isEmpty());
        w.setFieldText("CONTACTNAME", "Ann");
        EXPECT_EQ(w.fieldText("CONTACTCOMPANY"), "Acme");
        w.setFieldText("SUBJECT1", "Call back");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    // Reading by the primed OID shows that the form saved the row it was given and did not make
    // another id.
    ASSERT_TRUE(readActivity(oid));
    const auto &a = KM_ACT_RECORD(ctx);
    EXPECT_EQ(a.CONTACT_PERSON.str(), ann);
    EXPECT_EQ(a.ACTIVITY_DATE, kToday);
    EXPECT_GT(a.ACTIVITY_TIME, 0);
    EXPECT_EQ(a.SRC_MODULE.str(), "MCR");
    EXPECT_EQ(a.STAT.str(), "N");
    EXPECT_EQ(a.ALARM.str(), "Y");
    EXPECT_EQ(a.REMINDER_DATE, kToday);
    EXPECT_FALSE(a.ACTIVITY_TYPE.isBlank());

    // With argument 1 the caller's date and time stay.
    const QString second = primeInWindow();
    // Both values are chosen by the test, and 81234 is not the default date 80000, so keeping them
    // cannot be mistaken for filling them in.
    KM_ACT_RECORD(kmsys::records(window)).ACTIVITY_DATE = 81234;
    KM_ACT_RECORD(kmsys::records(window)).ACTIVITY_TIME = 4500001;
    windows.on("UpdateActivity", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    ASSERT_EQ(form(ui::InsertRecord, 1), ui::RequestCompleted);
    ASSERT_TRUE(readActivity(second));
    EXPECT_EQ(KM_ACT_RECORD(ctx).ACTIVITY_DATE, 81234);
    EXPECT_EQ(KM_ACT_RECORD(ctx).ACTIVITY_TIME, 4500001);
}

// An alarm set while the user's alarms are off would never ring: the form says so, and Yes turns
// them on and wakes the alarm check, which then rings it.
TEST_F(ActivityWindows, AnAlarmSetWhileAlarmsAreOffOffersToTurnThemOnAndThenRings)
{
    const QString question
        = "Your alarms are turned off (Options, User preferences).|Turn them on so that this alarm rings?";
    int rings = 0;
    // The clock lambda reads this by reference, so assigning it later moves the alarm window's
    // clock. Both hooks are static and capture locals, which is why they are cleared at the end of
    // the test.
    rt::Time reminder = 0;
    ActivityAlarmWindow::setSound([&](const QString &) { ++rings; });
    ActivityAlarmWindow::setClock([&] { return std::pair { kToday, reminder }; });
    ui::WindowContext alarmContext;
    auto alarm = std::make_unique<ActivityAlarmWindow>(alarmContext, QStringLiteral("1"));
    ASSERT_TRUE(alarm->open());
    QCoreApplication::processEvents();
    // Tells the form which thread to notify when the user turns the alarms on.
    GV_ACTIVITYCHECKTHREAD = alarmContext.threadNo();
    // The interval while the alarms are off is the measure for the later steps: unchanged after
    // No, shorter after Yes.
    const int hourly = alarm->interval();
    const auto alarmsOn = [&] { return desk::loadAlarmSettings(ctx, "CLERK").enabled; };

    // Unticked, or answered No: nothing changes and nothing rings.
    primeInWindow();
    windows.on("UpdateActivity", [](ui::WindowManager &w) {
        w.setFieldText("ALARM", "0");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    EXPECT_FALSE(messages.texts().contains(question));
    primeInWindow();
    windows.on("UpdateActivity", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    messages.answer(rt::Button::No);
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    // The recorded texts add up over the test, so the count goes from 0 to 1 after No, to 2 after
    // Yes, and stays at 2 once the alarms are on.
    EXPECT_EQ(messages.texts().count(question), 1);
    EXPECT_FALSE(alarmsOn());
    QCoreApplication::processEvents();
    EXPECT_EQ(alarm->interval(), hourly);

    // Yes: the alarms are on, the alarm check is told at once and rings the alarm when it is due.
    const QString oid = primeInWindow();
    windows.on("UpdateActivity", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    messages.answer(rt::Button::Yes);
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    EXPECT_EQ(messages.texts().count(question), 2);
    EXPECT_TRUE(alarmsOn());
    QCoreApplication::processEvents();
    EXPECT_LT(alarm->interval(), hourly);
    ASSERT_TRUE(readActivity(oid));
    // Moves the clock to the reminder time stored with the last activity, which makes it due; the
    // one answered No was stored earlier and is due as well.
    reminder = KM_ACT_RECORD(ctx).REMINDER_TIME;
    alarm->tick();
    // Two alarms fall due in one tick, but the sound is played once.
    EXPECT_EQ(rings, 1);
    ASSERT_EQ(alarm->queue().size(), 2u) << "the alarm answered No rings too, now that alarms are on";

    // Alarms on: no question.
    primeInWindow();
    windows.on("UpdateActivity", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    EXPECT_EQ(messages.texts().count(question), 2);

    // Closing the alarm window also clears the global thread number, so nothing later posts to a
    // window that is gone.
    alarm->post(ui::RequestCancelled);
    EXPECT_EQ(GV_ACTIVITYCHECKTHREAD, 0);
    ActivityAlarmWindow::setSound({});
    ActivityAlarmWindow::setClock({});
}

TEST_F(ActivityWindows, ChangeShowsBlankFlagsAsNKeepsAnEmptiedContactAndReplacesTheOpportunity)
{
    const QString ann = addContact("Ann");
    const QString oid = addActivity(ann, 79000);
    // addActivity left its row current, so these assignments and update() turn it into a row with
    // blank flags and another user's name.
    KM_ACT_RECORD(ctx).ALARM = "";
    KM_ACT_RECORD(ctx).STAT = "";
    KM_ACT_RECORD(ctx).UPDATE_BY = "OLDUSER";
    ASSERT_TRUE(Access_KM_ACT(ctx).update().ok());
    const QString first = addOpportunity("First deal");
    const QString second = addOpportunity("Second deal");
    addLink(162, oid, first);
    activityInWindow(oid);
    windows.on("UpdateActivity", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing an Activity Record");
        EXPECT_EQ(w.fieldText("STAT"), "Not Started");
        EXPECT_EQ(w.fieldText("ALARM"), "0");
        EXPECT_EQ(w.fieldText("CONTACTNAME"), "Ann");
        EXPECT_EQ(w.fieldText("OPPOR_NAME"), "First deal");
        // An emptied name does not drop the contact: CONTACT_PERSON must survive, while the typed
        // opportunity has to replace the linked one.
        w.setFieldText("CONTACTNAME", "");
        w.setFieldText("OPPOR_NAME", "Second deal");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::ChangeRecord), ui::RequestCompleted);
    ASSERT_TRUE(readActivity(oid));
    EXPECT_EQ(KM_ACT_RECORD(ctx).CONTACT_PERSON.str(), ann);
    EXPECT_EQ(KM_ACT_RECORD(ctx).STAT.str(), "N");
    EXPECT_EQ(KM_ACT_RECORD(ctx).ALARM.str(), "N");
    EXPECT_EQ(KM_ACT_RECORD(ctx).UPDATE_BY.str(), "OLDUSER");
    EXPECT_EQ(KM_ACT_RECORD(ctx).DATE_UPDATED, kToday);
    // Comparing the whole list shows that the 162 link was replaced: a second link, or the first
    // one left over, would fail here.
    EXPECT_EQ(links(), QStringList { "162:" + oid + ":" + second });
}

// A typed name of another user's private opportunity is not taken: the lookup opens without it.
TEST_F(ActivityWindows, AnotherUsersPrivateOpportunityIsNotTakenByItsName)
{
    const QString ann = addContact("Ann");
    const QString oid = addActivity(ann, 79000);
    addOpportunity("Secret deal");
    KM_OPPORTUNITY_RECORD(ctx).ISPRIVATE = 1;
    KM_OPPORTUNITY_RECORD(ctx).CREATED_BY = "BOSS";
    // Neither its manager nor its sales person, who would see it.
    KM_OPPORTUNITY_RECORD(ctx).MANAGER = "BOSS";
    KM_OPPORTUNITY_RECORD(ctx).SALESPERSON = "BOSS";
    ASSERT_TRUE(Access_KM_OPPORTUNITY(ctx).update().ok());
    activityInWindow(oid);
    windows.on("UpdateActivity", [&](ui::WindowManager &w) {
        // Queued inside the form's handler because the lookup opens on top of the form. An empty
        // browse shows that the private row is filtered out; after the lookup is cancelled the
        // form is still up, so the last Cancel has to end it.
        windows.on("Valid_Opportunity", [](ui::WindowManager &l) {
            EXPECT_EQ(lookup(l).browse().rowCount(), 0);
            EXPECT_TRUE(l.press("Cancel"));
        });
        w.setFieldText("OPPOR_NAME", "Secret deal");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    form(ui::ChangeRecord);
    EXPECT_EQ(links(), QStringList());
}

TEST_F(ActivityWindows, SecondaryContactsAreRefusedTwiceAndGoWithACancelledInsertOrADelete)
{
    const QString bob = addContact("Bob");
    const QString oid = primeInWindow();
    windows.on("UpdateActivity", [&](ui::WindowManager &w) {
        qobject_cast<QTabWidget *>(w.control("Sheet"))->setCurrentIndex(1);
        // The same contact is picked twice. The first pick adds the link and the second is
        // refused, so the list still has one entry.
        for (int i = 0; i < 2; ++i) {
            windows.on("Valid_Contact", [](ui::WindowManager &l) { EXPECT_TRUE(l.press("Select")); });
            EXPECT_TRUE(w.press("AddContact"));
        }
        EXPECT_EQ(column(w, "SecondaryList", 0), QStringList { "Bob" });
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_EQ(form(ui::InsertRecord), ui::RequestCancelled);
    EXPECT_TRUE(messages.texts().join(u'\n').contains("Unable to create link."));
    EXPECT_EQ(links(), QStringList());

    const QString kept = addActivity(bob, 79000);
    const QString deal = addOpportunity("Deal");
    addLink(160, kept, bob);
    addLink(162, kept, deal);
    // A second activity with the same contact: its link must survive, which shows that the delete
    // goes by the activity and not by the contact.
    const QString other = addActivity(bob, 79001);
    addLink(160, other, bob);
    activityInWindow(kept);
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(form(ui::DeleteRecord), ui::RequestCompleted);
    EXPECT_FALSE(readActivity(kept));
    EXPECT_EQ(links(), QStringList { "160:" + other + ":" + bob });
    (void)oid;
}

TEST_F(ActivityWindows, TheListHidesToDosFiltersItsTabsAndDrawsTodayInRed)
{
    const QString ann = addContact("Ann");
    addActivity(ann, kToday, "CALL", "N");
    addActivity(ann, kToday - 1, "CALL", "I");
    addActivity(ann, kToday - 2, "MEET", "N");
    addActivity(ann, kToday - 3, "CALL", "C");
    addActivity(ann, kToday - 4, "CALL", "");
    addActivity(ann, kToday, "CALL", "N", "TDO");

    // Column 11 is the subject. Joining the rows into one string checks content, number and order
    // together.
    const auto shown = [&](ui::WindowManager &w, int tab) {
        auto *view = qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
        qobject_cast<QTabBar *>(w.control(QStringLiteral("Tabs")))->setCurrentIndex(tab);
        return column(view->model(), 11).join(u'|').toStdString();
    };
    {
        // No settings row: every activity tab shows every activity that is not a to-do, in date order.
        ui::WindowContext context;
        auto w = makeBrowseActivity(context);
        ASSERT_TRUE(w->open());
        EXPECT_EQ(w->title(), "Activities");
        // One Help button, beside Close.
        int helps = 0;
        for (QAbstractButton *b : w->window()->findChildren<QAbstractButton *>())
            helps += b->text() == u"&Help";
        EXPECT_EQ(helps, 1);
        // A blank status is on no activity tab.
        EXPECT_EQ(shown(*w, 0), "CALL 79996|CALL 79997 C|MEET 79998 N|CALL 79999 I|CALL 80000 N");
        const std::string all = "CALL 79997 C|MEET 79998 N|CALL 79999 I|CALL 80000 N";
        // Tabs 3 and 8 differ from tab 0 just by the blank-status row of day 79996, while tab 2
        // keeps only today's row.
        EXPECT_EQ(shown(*w, 3), all);
        EXPECT_EQ(shown(*w, 8), all);
        EXPECT_EQ(shown(*w, 2), "CALL 80000 N");
        auto *view = qobject_cast<QTableView *>(w->control(QStringLiteral("List")));
        shown(*w, 0);
        EXPECT_EQ(view->model()->index(4, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        EXPECT_NE(view->model()->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        w->close();
    }
    // Tab 1: type CALL with "NI"; tab 2: any type, no status; the others the default.
    abc::FileManager &codes = opened(Access_KM_CTRL(ctx));
    codes.PRIMEFIELDS();
    KM_CTRL_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
    KM_CTRL_RECORD(ctx).TYPE1 = "SO1";
    KM_CTRL_RECORD(ctx).CODESTR = "SO5";
    KM_CTRL_RECORD(ctx).MEMO1 = "CALL";
    // DESC2 holds the statuses in slots of 15 characters: 1 to 15 hold NI, 16 to 30 are blank and
    // NCIWD starts at 31. They belong to the tabs at index 3, 4 and 5.
    KM_CTRL_RECORD(ctx).DESC2 = QStringLiteral("NI").leftJustified(15) + QString(15, u' ') + QStringLiteral("NCIWD");
    ASSERT_TRUE(codes.insert().ok());
    ui::WindowContext context;
    auto w = makeBrowseActivity(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(qobject_cast<QTabBar *>(w->control(QStringLiteral("Tabs")))->tabText(3), "CALL");
    EXPECT_EQ(shown(*w, 3), "CALL 79999 I|CALL 80000 N");
    EXPECT_EQ(shown(*w, 4), "");
    EXPECT_EQ(shown(*w, 5), "CALL 79997 C|MEET 79998 N|CALL 79999 I|CALL 80000 N");

    // Without right 1242 Change is refused and the form does not open.
    qobject_cast<QTabBar *>(w->control(QStringLiteral("Tabs")))->setCurrentIndex(0);
    EXPECT_TRUE(w->press("Change"));
    EXPECT_EQ(messages.last().text, noAccessText());
    EXPECT_TRUE(windows.opened().isEmpty());
    w->close();
}

TEST_F(ActivityWindows, TheHistoryWindowShowsSalesMailsAndTheMergedHistory)
{
    const QString ann = addContact("Ann", {}, "C1");
    addActivity(ann, 79000, "CALL", "N");
    abc::FileManager &lk = opened(Access_KM_LKCOM(ctx));
    // ID_NO C1 leads through this row to account A100, which the documents below carry; that chain
    // brings them into the contact's sales list.
    lk.clearBuffer();
    KM_LKCOM_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
    KM_LKCOM_RECORD(ctx).ID = "C1";
    KM_LKCOM_RECORD(ctx).TYPE1 = 1;
    KM_LKCOM_RECORD(ctx).ACC_CODE = "A100";
    ASSERT_TRUE(lk.insert().ok());
    abc::FileManager &docs = opened(Access_LETRANS(ctx));
    abc::FileManager &lines = opened(Access_LETXSUB(ctx));
    struct Doc {
        int tran;
        const char *no, *module;
        long long foreign, home; // in cents
    };
    // INV1 has a foreign amount of 12345 cents and is shown as 123.45, not as its home amount of
    // 999.00; INV2 has none and falls back to 5000 cents, 50.00. RCP1 has module ARR and must not
    // appear among the sales.
    for (const Doc &d : { Doc { 1, "INV1", "ARB", 12345, 99900 }, Doc { 2, "INV2", "ARB", 0, 5000 },
             Doc { 3, "RCP1", "ARR", 0, 100 } }) {
        docs.PRIMEFIELDS();
        auto &t = LETRANS_RECORD(ctx);
        t.TRAN_NO = d.tran;
        t.ACC_CODE = "A100";
        t.DOC_NO = d.no;
        t.SRC_MODULE = d.module;
        ASSERT_TRUE(docs.insert().ok());
        for (int item : { 1, 5, 11 }) {
            // Cleared for each line, so the amounts set for item 1 do not carry over to items 5
            // and 11.
            lines.clearBuffer();
            auto &l = LETXSUB_RECORD(ctx);
            l.TRAN_NO = d.tran;
            l.ITEMNO = std::int16_t(item);
            l.PROD_CODE = QStringLiteral("P%1").arg(item);
            if (item == 1) {
                l.FOREIGNAMOUNT = rt::Decimal::fromScaled(d.foreign, 2);
                l.AMOUNT = rt::Decimal::fromScaled(d.home, 2);
            }
            ASSERT_TRUE(lines.insert().ok());
        }
    }

    ui::WindowContext context;
    auto w = makeViewActivitybyContact(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "View Activities By Contact");
    EXPECT_EQ(column(*w, "ActivityList", 3), QStringList { "CALL 79000 N" });
    EXPECT_EQ(column(*w, "SalesList", 1), (QStringList { "INV1", "INV2" }));
    EXPECT_EQ(column(*w, "SalesList", 3), (QStringList { "123.45", "50.00" }));
    // Of the three lines added to the document, only item 11 is listed; items 1 and 5 are left
    // out.
    EXPECT_EQ(column(*w, "SalesLines", 0), QStringList { "P11" });
    // The history waits for its tab.
    EXPECT_TRUE(column(*w, "HistoryList", 3).isEmpty());
    auto *sheet = qobject_cast<QTabWidget *>(w->control(QStringLiteral("Sheet")));
    sheet->setCurrentIndex(sheet->count() - 1);
    EXPECT_EQ(column(*w, "HistoryList", 3), QStringList { "CALL" });
    w->close();
}

TEST_F(ActivityWindows, GoToWantsItsRightAndASelectedActivity)
{
    addContact("Nobody");
    ui::WindowContext context;
    auto w = makeViewActivitybyContact(context);
    ASSERT_TRUE(w->open());
    EXPECT_TRUE(w->press("GOTACTIVITY"));
    // The right is checked before the selection: without it the refusal comes even though no
    // activity is selected either.
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 7051, "Yes", "Go to");
    EXPECT_TRUE(w->press("GOTACTIVITY"));
    EXPECT_EQ(messages.last().text, "No activity record selected.");
    EXPECT_EQ(messages.last().title, "Information Window");
    w->close();
}

TEST_F(ActivityWindows, AnActivityAddedFromTheListIsRedOnItsTabsAndInTheContactsHistory)
{
    const QString ann = addContact("Ann");
    for (int right : { 1241, 7050 })
        grant(clerkOid, right, "Yes", "Activities");
    ui::WindowContext context;
    auto list = makeBrowseActivity(context);
    ASSERT_TRUE(list->open());
    // The timer's result is handed over in these globals; event 1158 then makes the form take 2
    // and 15 into its duration fields.
    GV_TIMERHR = 2;
    GV_TIMERMIN = 15;
    windows.on("UpdateActivity", [&](ui::WindowManager &w) {
        w.setFieldText("CONTACTNAME", "Ann");
        w.setFieldText("SUBJECT1", "Kick-off");
        EXPECT_TRUE(ui::WindowContext::post(w.context().threadNo(), 1158));
        // The posted event waits in the queue, so it has to be processed before the fields are
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.fieldText("DURATION_HR").trimmed(), "2");
        EXPECT_EQ(w.fieldText("DURATION_MIN").trimmed(), "15");
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_TRUE(list->press("Insert"));
    auto *view = qobject_cast<QTableView *>(list->control(QStringLiteral("List")));
    auto *tabs = qobject_cast<QTabBar *>(list->control(QStringLiteral("Tabs")));
    // The new activity takes today's date by default, so it belongs on tab 0 and on today's tab 2,
    // and is red on both.
    for (int tab : { 0, 2 }) {
        tabs->setCurrentIndex(tab);
        ASSERT_EQ(view->model()->rowCount(), 1) << tab;
        EXPECT_EQ(view->model()->index(0, 11).data().toString().trimmed(), "Kick-off");
        EXPECT_EQ(view->model()->index(0, 12).data().toString().trimmed(), "Ann");
        EXPECT_EQ(view->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    }
    list->close();

    ui::WindowContext other;
    auto history = makeViewActivitybyContact(other);
    ASSERT_TRUE(history->open());
    EXPECT_EQ(column(*history, "ActivityList", 3), QStringList { "Kick-off" });
    auto *sheet = qobject_cast<QTabWidget *>(history->control(QStringLiteral("Sheet")));
    sheet->setCurrentIndex(sheet->count() - 1);
    EXPECT_EQ(column(*history, "HistoryList", 2), QStringList { "CLERK" });
    history->close();
    (void)ann;
}

TEST_F(ActivityWindows, MailTheUserSentShowsItsRecipientsAsFrom)
{
    const QString ann = addContact("Ann");
    abc::Context names(kmdata::registry());
    CMSGRULEOBJ rules(names);
    rules.INIT(GV_CSYSTEM);
    rules.CREATEDEFAULTFOLDERS();
    ASSERT_NE(rules.SENTITEMS_FNO, rules.DELETEDITEMS_FNO);
    abc::FileManager &mails = opened(Access_KM_RECMAIL(ctx));
    abc::FileManager &links = opened(Access_KM_CTML(ctx));
    struct Mail {
        const char *oid, *type;
        std::int32_t folder;
    };
    // The folder alone does not decide: M3 and M4 both lie in the deleted-items folder, yet type 3
    // shows the recipient and type 1 the sender.
    const Mail cases[] = { { "M1", "1", 0 }, { "M2", "3", rules.SENTITEMS_FNO }, { "M3", "3", rules.DELETEDITEMS_FNO },
        { "M4", "1", rules.DELETEDITEMS_FNO } };
    for (const Mail &m : cases) {
        mails.clearBuffer();
        auto &r = KM_RECMAIL_RECORD(ctx);
        r.OID = m.oid;
        r.TYPE1 = m.type;
        r.FOLDER_LOC = m.folder;
        r.MAIL_FROM = "ann@example.com";
        // The trailing blanks must be gone in the mail list, since column() does not trim the text
        // of a table widget.
        r.TO_LIST = "bob@example.com  ";
        r.SUBJ = m.oid;
        ASSERT_TRUE(mails.insert().ok());
        links.clearBuffer();
        KM_CTML_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTML_RECORD(ctx).CONTACT_OID = ann;
        KM_CTML_RECORD(ctx).EMAIL_OID = m.oid;
        ASSERT_TRUE(links.insert().ok());
    }
    ui::WindowContext context;
    auto w = makeViewActivitybyContact(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(column(*w, "MailList", 2), (QStringList { "M1", "M2", "M3", "M4" }));
    EXPECT_EQ(column(*w, "MailList", 4),
        (QStringList { "ann@example.com", "bob@example.com", "bob@example.com", "ann@example.com" }));
    w->close();
}

} // namespace
