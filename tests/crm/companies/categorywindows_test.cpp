// The lists by code, the notes viewers, the activity tab setting, the activities by project and
// the clearing of company marks.
#include "tests/support/rawsql.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "objects/contacts/activity.h"
#include "crm/activities/activityform.h"
#include "crm/activities/activityproject.h"
#include "crm/activities/activitytabs.h"
#include "crm/companies/categorylists.h"
#include "crm/companies/companylist.h"
#include "crm/companies/companymore.h"
#include "crm/contacts/notesviewer.h"
#include "objects/contacts/userfields.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/kmdata.h"
#include "platform/ui/process.h"
#include "sys/records.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <thread>

namespace
{

using namespace kmdata;

// Stands in for today's date: SetUp puts it into the system date, so tests can place rows at
// kToday, kToday - 1 and so on without depending on the clock.
constexpr rt::Date kToday = 80000;

// Fixture for the tests below. The add helpers write rows through the record buffers of the shared
// ctx, so each one overwrites whatever its table's buffer held before. The static helpers reach
// into an open window by control name. Tests that run an operation on a Context of its own use ctx
// afterwards to read what was really stored.
class CodeWindows : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // The date and the active records are program-wide globals. They are set again for each
        // test, because a contact or company left active by one test would be picked up by the
        // next test's notes viewer.
        GV_CSYSTEM.KM.SYSDT = kToday;
        GV_ACT_CONTACT.clear();
        GV_ACT_COMPANY.clear();
    }
    void TearDown() override
    {
        // A handler registered with windows.on for a window that never opened is still pending
        // here and fails the test. This is why handlers need no separate check that they ran.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Returns the manager it was given, so a call can be chained on it. It uses EXPECT because
    // googletest's ASSERT macros can only return from functions without a result.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }
    // Adds one code row and returns its OID. TYPE1 tells the code lists apart, so the same CODESTR
    // may occur under several types.
    QString addCode(const char *type, const QString &code, const QString &description)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(ctx));
        fm.clearBuffer();
        auto &c = KM_CTRL_RECORD(ctx);
        // The buffer was cleared rather than primed, so the OID has to be assigned by hand here.
        // The company and contact helpers leave theirs to PRIMEFIELDS.
        c.OID = GV_CSYSTEM.GETOID(2);
        c.TYPE1 = type;
        c.CODESTR = code;
        c.DESC1 = description;
        EXPECT_TRUE(fm.insert().ok());
        return c.OID.str();
    }
    QString addCompany(const QString &name, const QString &category = {}, const QString &group = {},
        const char *module = "MCR", const char *mark = "N")
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        fm.PRIMEFIELDS();
        auto &b = KM_COMPANY_RECORD(ctx);
        b.SRC_MODULE = module;
        b.COMPANY_NAME = name;
        // The account code is the name in upper case, so names that differ only in case would get
        // the same code.
        b.ACC_CODE = name.toUpper();
        b.CATEGORY = category;
        b.GRP = group;
        b.SYSTEM1 = mark;
        // A marker value: the clearing tests read it back to prove that clearing a mark leaves the
        // other fields of the record as they were.
        b.UPDATE_BY = "EARLIER";
        EXPECT_TRUE(fm.insert().ok());
        return b.OID.str();
    }
    // A relationship row names one contact by OID and the other by transaction number, so a test
    // that links two contacts needs both values.
    struct Added {
        QString oid;
        qint64 tranNo;
    };
    Added addContact(const QString &name, const QString &category = {}, const QString &type = {},
        const QString &company = {}, const char *privateBy = nullptr)
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.PRIMEFIELDS();
        auto &c = KM_CONTACT_RECORD(ctx);
        c.SRC_MODULE = "MCR";
        c.NAME1 = name;
        c.ID_NO = name.toUpper();
        c.CATEGORY = category;
        c.GRP = type;
        c.COM_OID = company;
        // A null privateBy gives an open contact entered by CLERK. Any other value makes the
        // contact private and names its owner, so "OTHER" gives one the signed-in clerk may not
        // see and "CLERK" one that the clerk may.
        c.PRIVATE = privateBy ? 1 : 0;
        c.ENTERED_BY = privateBy ? privateBy : "CLERK";
        EXPECT_TRUE(fm.insert().ok());
        return { c.OID.str(), c.TRAN_NO.value().toLongLong() };
    }
    // Stores one row for the pair, not one for each side: OID2 holds the contact it was entered
    // from and SYSTEM3 the number of the other. A listing has to match both columns to find both
    // people.
    void addRelationship(const QString &codeOid, const QString &enteredIn, qint64 relatedTranNo)
    {
        abc::FileManager &fm = opened(Access_KM_LINK2(ctx));
        fm.clearBuffer();
        auto &l = KM_LINK2_RECORD(ctx);
        l.TYPE1 = 175;
        l.OID1 = codeOid;
        l.OID2 = enteredIn;
        // The column is 32 bits wide, so the transaction number must fit into that range.
        l.SYSTEM3 = std::int32_t(relatedTranNo);
        EXPECT_TRUE(fm.insert().ok());
    }
    // Runs a statement on the data folder without going through the file managers. Tests use it to
    // plant triggers that make a later write fail.
    void sql(const char *statement)
    {
        EXPECT_EQ(testsupport::rawSql(QFileInfo(GV3_FP_KM_CTRL).absolutePath() + u'/', QString::fromUtf8(statement)), "");
    }

    // Gives null when the control is missing or is not a table view, which the cast reports as
    // null. Lists built on QTreeWidget therefore have to be read through their items instead.
    static QAbstractItemModel *model(ui::WindowManager &w, const char *list)
    {
        auto *view = qobject_cast<QTableView *>(w.control(QString::fromLatin1(list)));
        return view ? view->model() : nullptr;
    }
    // Reads one column from top to bottom in the order shown, so comparing the result checks
    // sorting as well as content. Trimming removes padding around the cell text, and a null model
    // gives an empty list instead of a crash.
    static QStringList column(ui::WindowManager &w, const char *list, int c)
    {
        QStringList out;
        QAbstractItemModel *m = model(w, list);
        for (int r = 0; m && r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString().trimmed();
        return out;
    }
    // Moves the current row as a user would, which makes the window refill the lists that depend
    // on it. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void highlight(ui::WindowManager &w, const char *list, int row)
    {
        auto *view = qobject_cast<QTableView *>(w.control(QString::fromLatin1(list)));
        ASSERT_TRUE(view);
        view->setCurrentIndex(view->model()->index(row, 0));
    }
    static void tab(ui::WindowManager &w, const char *tabs, int index)
    {
        auto *bar = qobject_cast<QTabBar *>(w.control(QString::fromLatin1(tabs)));
        ASSERT_TRUE(bar);
        bar->setCurrentIndex(index);
    }
};

TEST_F(CodeWindows, ContactsByCodeListBothSidesOfARelationshipAndHideOthersPrivateContacts)
{
    addCode("MD1", "VIP", "Very important");
    addCode("MD1", "OLD", "Old friends");
    // Shares the code "VIP" with the category above but has another description, so a lookup that
    // ignored TYPE1 would show the wrong text.
    addCode("MD2", "VIP", "A type of the same code");
    const QString partner = addCode("ME6", "PART", "Partner");
    const Added ann = addContact("Ann", "VIP");
    const Added bob = addContact("Bob", "OLD");
    addContact("Cid");
    addContact("Dee", "VIP", {}, {}, "OTHER");
    addContact("Eve", "VIP", {}, {}, "CLERK");
    addContact("Fay", {}, "VIP");
    // One row only, entered at Ann's side and pointing to Bob by number. The relationship tab must
    // still find Bob through it.
    addRelationship(partner, ann.oid, bob.tranNo);

    ui::WindowContext context;
    auto w = makeViewContactByCategory(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Contacts By Category/Type/Relationship");
    EXPECT_EQ(column(*w, "CodeList", 0), QStringList({ "Old friends", "Very important" }));
    // Nothing has been highlighted yet: the window starts on its first code, "Old friends", and so
    // shows Bob.
    EXPECT_EQ(column(*w, "ContactList", 0), QStringList({ "Bob" }));
    highlight(*w, "CodeList", 1);
    // Dee is private to another user; the category column reads the "MD1" row, not the "MD2" one.
    EXPECT_EQ(column(*w, "ContactList", 0), QStringList({ "Ann", "Eve" }));
    EXPECT_EQ(column(*w, "ContactList", 2), QStringList({ "Very important", "Very important" }));
    tab(*w, "ContactTabs", 1);
    // Changing the contact tab keeps the highlighted code, so the same two people appear. Column 1
    // holds the ID number, which addContact made from the upper-case name.
    EXPECT_EQ(column(*w, "ContactList", 1), QStringList({ "ANN", "EVE" }));
    tab(*w, "ContactTabs", 0);

    // The type tab lists by the type's first code.
    tab(*w, "CodeTabs", 1);
    // Fay has "VIP" as her type and no category, while Ann and Eve have it as category only. The
    // two fields are therefore matched separately.
    EXPECT_EQ(column(*w, "ContactList", 0), QStringList({ "Fay" }));
    EXPECT_EQ(column(*w, "ContactList", 3), QStringList({ "A type of the same code" }));

    // A relationship entered in Ann's profile with Bob lists both.
    tab(*w, "CodeTabs", 2);
    EXPECT_EQ(column(*w, "ContactList", 0), QStringList({ "Ann", "Bob" }));

    // Go to wants right 7021.
    EXPECT_TRUE(w->press("GoTo"));
    // The press itself succeeds even though the right is missing; the refusal shows only as a
    // message.
    EXPECT_EQ(messages.last().text, noAccessText());
    w->close();
}

// Ann carries a category that has no code row, and she still counts as classified. Dee has no
// category but is private to another user. That leaves Cid.
TEST_F(CodeWindows, WithoutCodesTheContactListShowsTheUnclassified)
{
    addContact("Ann", "VIP");
    addContact("Cid");
    addContact("Dee", {}, {}, {}, "OTHER");
    ui::WindowContext context;
    auto w = makeViewContactByCategory(context);
    ASSERT_TRUE(w->open());
    EXPECT_TRUE(column(*w, "CodeList", 0).isEmpty());
    EXPECT_EQ(column(*w, "ContactList", 0), QStringList({ "Cid" }));
    w->close();
}

TEST_F(CodeWindows, CompaniesByCodeShowTheirOwnTypesDescriptionsAndVisibleContacts)
{
    addCode("MC1", "A1", "Alpha");
    addCode("MC2", "A1", "Group alpha");
    // Acme belongs to module "ARC" and Bolt to the default "MCR", so seeing both in the list
    // proves that it does not filter by module.
    const QString acme = addCompany("Acme", "A1", "A1", "ARC");
    addCompany("Bolt", "A1", "G9");
    addCompany("Crux");
    addContact("Zed", {}, {}, acme);
    addContact("Amy", {}, {}, acme);
    addContact("Dee", {}, {}, acme, "OTHER");

    ui::WindowContext context;
    auto w = makeViewCompanyByCategory(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Companies By Category/Group");
    // Every source module; a group without a "MC2" row shows blank.
    EXPECT_EQ(column(*w, "CompanyList", 0), QStringList({ "Acme", "Bolt" }));
    EXPECT_EQ(column(*w, "CompanyList", 2), QStringList({ "Alpha", "Alpha" }));
    EXPECT_EQ(column(*w, "CompanyList", 3), QStringList({ "Group alpha", "" }));
    // This list is a tree widget, which column() cannot read, so its items are checked directly.
    // The pointer stays valid while the window is open.
    auto *contacts = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("ContactList")));
    ASSERT_TRUE(contacts);
    ASSERT_EQ(contacts->topLevelItemCount(), 2);
    EXPECT_EQ(contacts->topLevelItem(0)->text(0), "Amy");
    EXPECT_EQ(contacts->topLevelItem(1)->text(0), "Zed");
    // Bolt has no contacts. The list must become empty and not keep those of Acme, the row
    // highlighted before.
    highlight(*w, "CompanyList", 1);
    EXPECT_EQ(contacts->topLevelItemCount(), 0);

    tab(*w, "CodeTabs", 1);
    // Under the group tab "A1" means the group: Acme has it, while Bolt is in "G9" and drops out
    // although its category is "A1".
    EXPECT_EQ(column(*w, "CompanyList", 0), QStringList({ "Acme" }));

    // Each button asks its own right.
    EXPECT_TRUE(w->press("GoToCompany"));
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 7042, "Yes", "Go to contact");
    // With its rows gone there is no contact to go to. The right 7042 was just granted, so the
    // request passes the access check and ends in the read error, which tells the two refusals
    // apart.
    contacts->clear();
    EXPECT_TRUE(w->press("GoToContact"));
    EXPECT_TRUE(messages.last().text.startsWith("Unable to read contact record."))
        << messages.last().text.toStdString();
    w->close();
}

TEST_F(CodeWindows, TheContactNotesViewerFollowsStepsOverPrivateContactsAndSavesOnlyTheNotes)
{
    const Added ann = addContact("Ann");
    addContact("Bob", {}, {}, {}, "OTHER");
    const Added cid = addContact("Cid");
    addContact("Dee", {}, {}, {}, "OTHER");
    // Must be set before the window opens, because the viewer takes its first record from this
    // global.
    GV_ACT_CONTACT = ann.oid;

    ui::WindowContext context;
    auto w = makeViewContactNotes(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Active View - Contact Notes");
    EXPECT_EQ(w->fieldText("NAME"), "Ann");
    EXPECT_TRUE(w->press("Next"));
    // Bob lies between Ann and Cid but is private to another user, so one step passes over him.
    EXPECT_EQ(w->fieldText("NAME"), "Cid");
    EXPECT_TRUE(w->press("Next"));
    EXPECT_EQ(messages.last().text, "End of record.");
    // Only Dee follows and she is hidden, so the step reports the end and the viewer stays on Cid
    // instead of going blank.
    EXPECT_EQ(w->fieldText("NAME"), "Cid");
    EXPECT_TRUE(w->press("Previous"));
    EXPECT_EQ(w->fieldText("NAME"), "Ann");
    EXPECT_TRUE(w->press("Previous"));
    EXPECT_EQ(messages.last().text, "Top of record.");
    EXPECT_EQ(w->fieldText("NAME"), "Ann");

    // The event carries the OID; without one the viewer reads the global.
    ui::WindowContext::post(context.threadNo(), 1154, cid.oid);
    // A posted event waits in the queue until events are processed, so the field must not be read
    // before this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->fieldText("NAME"), "Cid");
    ui::WindowContext::post(context.threadNo(), 1154);
    QCoreApplication::processEvents();
    // Coming back to Ann also shows that following Cid's OID did not replace the global active
    // contact.
    EXPECT_EQ(w->fieldText("NAME"), "Ann");

    // A first save adds the owner's row; a field changed meanwhile elsewhere stays.
    w->setFieldText("NOTES", "First notes");
    EXPECT_TRUE(w->press("UpdateNotes"));
    // A second access object plays the part of another user who works on the same row while the
    // viewer is open.
    CUSERFLDOBJ other(ctx);
    ASSERT_EQ(other.INIT(GV_CSYSTEM), 0);
    ASSERT_TRUE(other.FETCH(ann.oid, "MCR", "Contact"));
    other.LOAD();
    EXPECT_EQ(rt::clip(other.NOTES.str()), "First notes");
    // The viewer read the row before this change. If its next save wrote back its whole copy, this
    // value would be lost, so the save has to confine itself to the notes.
    other.USERSTR[0] = "Set meanwhile";
    ASSERT_EQ(other.SAVE(), 0);
    w->setFieldText("NOTES", "Second notes");
    EXPECT_TRUE(w->press("UpdateNotes"));
    // The row is fetched again because the object still holds what it saved itself, not what the
    // viewer wrote afterwards.
    ASSERT_TRUE(other.FETCH(ann.oid, "MCR", "Contact"));
    other.LOAD();
    EXPECT_EQ(rt::clip(other.NOTES.str()), "Second notes");
    EXPECT_EQ(rt::clip(other.USERSTR[0].str()), "Set meanwhile");
    w->close();
    // Zero means that no viewer is running. Closing must reset it, or later requests would be
    // posted to a thread that has gone.
    EXPECT_EQ(GV_ACT_CONTACT_THREAD, 0);
}

// The start function reuses a running viewer, as the unchanged thread number shows. The window
// made directly afterwards bypasses that check and runs on its own context.
TEST_F(CodeWindows, OneViewerOfAKindAndNoNotesWithoutARecord)
{
    // A number left over from another test would make the start function look for a viewer that no
    // longer exists.
    GV_ACT_COMPANY_THREAD = 0;
    startCompanyNotes();
    const int first = GV_ACT_COMPANY_THREAD;
    ASSERT_NE(first, 0);
    startCompanyNotes();
    EXPECT_EQ(GV_ACT_COMPANY_THREAD, first);
    ui::WindowContext *viewer = ui::WindowContext::find(first);
    ASSERT_TRUE(viewer);
    // Posting to no viewer does nothing.
    EXPECT_FALSE(ui::WindowContext::post(0, 1159, QStringLiteral("x")));

    ui::WindowContext context;
    auto w = makeViewCompanyNotes(context);
    ASSERT_TRUE(w->open());
    // SetUp cleared the active company, so the viewer opens without a record and has no owner
    // under which notes could be stored.
    EXPECT_EQ(w->fieldText("NAME"), "");
    w->setFieldText("NOTES", "Nobody's notes");
    EXPECT_TRUE(w->press("UpdateNotes"));
    // Starts at -1 so that a count which was never filled in cannot pass for the expected zero.
    std::int64_t rows = -1;
    ASSERT_TRUE(opened(Access_KM_USERFLD(ctx)).records(rows).ok());
    EXPECT_EQ(rows, 0);
    w->close();
}

TEST_F(CodeWindows, TheTabSettingIsWrittenOnceWithAnOidAndReadBackWithEmptyAndFullSets)
{
    addCode("MD3", "CALL", "Phone call");
    // Letters turn into names in the order given, each with a space before and a comma after, and
    // the blank between them is skipped: "N I" gives " Not Started," and then " In Progress,".
    EXPECT_EQ(activityStatusList(QStringLiteral("N I")), " Not Started, In Progress,");

    // Nothing is stored yet, so loading falls back to slots that admit all five statuses.
    ACTTABSET tabs = loadActivityTabs(kmsys::records(window));
    for (int r = 0; r < kActivityTabSlots; ++r)
        EXPECT_EQ(tabs.TABACTSTATUS[std::size_t(r)], "NCIWD");

    // Handlers are registered before the call that opens their windows, because ActivityConfigure
    // does not return until its dialog is closed.
    windows.on("ActivityConfigure", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Activity Tab Configuration");
        auto *list = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("List")));
        ASSERT_EQ(list->topLevelItemCount(), 6);
        // The list numbers a slot by its index plus 4: slot 0 is shown as "4" and slot 5 as "9".
        EXPECT_EQ(list->topLevelItem(0)->text(0), "4");
        EXPECT_EQ(list->topLevelItem(5)->text(0), "9");
        EXPECT_EQ(
            list->topLevelItem(0)->text(3), " Not Started, Completed, In Progress, Waiting on someone else, Deferred,");
        list->setCurrentItem(list->topLevelItem(1));
        // Change opens the ActivityGetType dialog, whose handler below runs to its end before this
        // press returns. The row can therefore be checked straight after it.
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(list->topLevelItem(1)->text(1), "CALL");
        EXPECT_EQ(list->topLevelItem(1)->text(2), "Phone call");
        EXPECT_EQ(list->topLevelItem(1)->text(3), "");
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("ActivityGetType", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing Activity Tab Configuration");
        w.setFieldText("ACTTYPE", "CALL");
        // Switching off all five gives a slot that admits nothing. This must stay distinct from a
        // slot never set, which admits everything.
        for (const char *s : { "StatusN", "StatusC", "StatusI", "StatusW", "StatusD" })
            w.setFieldText(QString::fromLatin1(s), "0");
        EXPECT_TRUE(w.press("OK"));
    });
    CCONTACTACTOBJ act(kmsys::records(window));
    ActivityConfigure(window, tabs, act);
    // The caller's set is updated in place once the setting has been written.
    EXPECT_EQ(tabs.TABACTTYPE[1], "CALL");
    EXPECT_EQ(tabs.TABACTDESC[1], "Phone call");

    abc::FileManager &codes = opened(Access_KM_CTRL(ctx));
    auto &rec = KM_CTRL_RECORD(ctx);
    codes.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = "SO5";
    ASSERT_TRUE(codes.fetch("PK_TYPE1").ok());
    const QString oid = rec.OID.str();
    EXPECT_FALSE(rt::clip(oid).isEmpty());
    // The types lie side by side in MEMO1, ten characters for each slot. Slot 0 has no type and
    // gives ten blanks, so slot 1's "CALL" starts at offset 10.
    EXPECT_EQ(rec.MEMO1.str(), QString(10, u' ') + "CALL");
    // The tab setting does not use this field. A later save that rebuilt the row instead of
    // updating it would lose the value.
    rec.MEMO2 = "kept";
    ASSERT_TRUE(codes.update().ok());

    ACTTABSET back = loadActivityTabs(kmsys::records(window));
    EXPECT_EQ(admittedStatuses(back.TABACTSTATUS[0]), "NCIWD");
    // The empty set comes back empty: loading does not replace it with the default for a missing
    // setting.
    EXPECT_EQ(admittedStatuses(back.TABACTSTATUS[1]), "");
    EXPECT_EQ(back.TABACTDESC[1], "Phone call");

    // The blank stands for a status that is off. It may be stored, but admittedStatuses drops it
    // on reading, so the set comes back as "NI".
    back.TABACTSTATUS[1] = "N I";
    ASSERT_TRUE(saveActivityTabs(kmsys::records(window), back).ok());
    codes.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = "SO5";
    ASSERT_TRUE(codes.fetch("PK_TYPE1").ok());
    // The same OID shows that the second save found and updated the existing row and did not add
    // another.
    EXPECT_EQ(rec.OID.str(), oid);
    EXPECT_EQ(rec.MEMO2.str(), "kept");
    EXPECT_EQ(admittedStatuses(loadActivityTabs(kmsys::records(window)).TABACTSTATUS[1]), "NI");

    // A write that fails keeps the caller's setting.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON km_ctrl BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    windows.on("ActivityConfigure", [](ui::WindowManager &w) {
        auto *list = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("List")));
        list->setCurrentItem(list->topLevelItem(0));
        EXPECT_TRUE(w.press("Change"));
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("ActivityGetType", [](ui::WindowManager &w) {
        // Accepting this would turn slot 0 from "NCIWD" into "CIWD". As the trigger refuses the
        // write, the caller must still hold the old set.
        w.setFieldText("StatusN", "0");
        EXPECT_TRUE(w.press("OK"));
    });
    ActivityConfigure(window, back, act);
    EXPECT_TRUE(messages.texts().join(u'\n').contains("Unable to update tab setting record."));
    EXPECT_EQ(admittedStatuses(back.TABACTSTATUS[0]), "NCIWD");
}

TEST_F(CodeWindows, ActivitiesByProjectFilterByProjectTabTypeAndStatus)
{
    addCode("MD8", "P2", "Second");
    addCode("MD8", "P1", "First");
    const QString acme = addCompany("Acme");
    const Added ann = addContact("Ann", {}, {}, acme);
    // Adds an activity for Ann. The date, module and the three filter values vary, so each row
    // below can drop out of a tab for a reason of its own.
    const auto activity = [&](const char *subject, const char *project, const char *type, const char *stat,
                              rt::Date date, const char *module = "MCR") {
        abc::FileManager &fm = opened(Access_KM_ACT(ctx));
        fm.PRIMEFIELDS();
        auto &a = KM_ACT_RECORD(ctx);
        a.SUBJECT1 = subject;
        a.MARKET_SRC = project;
        a.ACTIVITY_TYPE = type;
        a.STAT = stat;
        a.ACTIVITY_DATE = date;
        a.SRC_MODULE = module;
        a.CONTACT_PERSON = ann.oid;
        ASSERT_TRUE(fm.insert().ok());
    };
    activity("a1", "P1", "CALL", "N", kToday);
    activity("a2", "P1", "CALL", "C", kToday - 1);
    activity("a3", "P1", "MEET", "N", kToday - 2);
    activity("a4", "P2", "CALL", "N", kToday);
    // Matches a1 except for its module, and appears in none of the lists below.
    activity("a5", "P1", "CALL", "N", kToday, "TDO");
    activity("a6", "", "CALL", "N", kToday - 3);
    ACTTABSET setting;
    // The slots feed the tabs from number 3 on: slot 0 takes calls not started, slot 1 nothing,
    // slot 2 every status and the remaining ones completed activities only.
    setting.TABACTTYPE[0] = "CALL";
    setting.TABACTSTATUS[0] = "N";
    setting.TABACTSTATUS[1] = "";
    setting.TABACTSTATUS[2] = "NCIWD";
    for (int r = 3; r < kActivityTabSlots; ++r)
        setting.TABACTSTATUS[std::size_t(r)] = "C";
    ASSERT_TRUE(saveActivityTabs(ctx, setting).ok());

    ui::WindowContext context;
    auto w = makeViewActivityByProject(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Activities By Project");
    // "P2" was added first, yet the window starts on "P1", the first project in code order.
    EXPECT_EQ(w->fieldText("Project"), "P1");
    // Selects a tab and joins the subjects in the order shown. A cell holds the subject on its
    // first line and the contact below it, so only the first line is taken.
    const auto subjects = [&](int t) {
        tab(*w, "Tabs", t);
        QStringList out;
        for (const QString &cell : column(*w, "List", 6))
            out << cell.section(u'\n', 0, 0);
        return out.join(u' ').toStdString();
    };
    struct Case {
        int tab;
        const char *shown;
    };
    // Rows run from the oldest date to the newest, hence "a3 a2 a1". Tab 3 keeps a1 alone, since
    // a2 is completed and a3 is not a call. Tab 6 keeps a2, the one completed activity of the
    // project.
    for (const Case &c : { Case { 0, "a3 a2 a1" }, Case { 2, "a1" }, Case { 3, "a1" }, Case { 4, "" },
             Case { 5, "a3 a2 a1" }, Case { 6, "a2" } })
        EXPECT_EQ(subjects(c.tab), c.shown) << "tab " << c.tab;
    auto *bar = qobject_cast<QTabBar *>(w->control(QStringLiteral("Tabs")));
    EXPECT_EQ(bar->tabText(3), "CALL");
    // A slot without a type is named after its position, here slot 1 as "Activity2".
    EXPECT_EQ(bar->tabText(4), "Activity2");

    // The row's cells: today in red, the contact with its company.
    subjects(0);
    // The call above only switches back to tab 0, so that row 2 is a1, dated today, and row 0 is
    // a3 from two days before.
    QAbstractItemModel *m = model(*w, "List");
    EXPECT_EQ(m->index(2, 6).data().toString(), "a1\nAnn - Acme");
    EXPECT_EQ(m->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    // Without a colour of its own the cell returns an empty variant, which converts to an invalid
    // QColor.
    EXPECT_FALSE(m->index(0, 0).data(Qt::ForegroundRole).value<QColor>().isValid());
    EXPECT_EQ(m->index(2, 4).data().toString().section(u'\n', 0, 0), "Not Started");

    // A blank project lists the activities without one.
    w->setFieldText("Project", "");
    EXPECT_EQ(subjects(0), "a6");

    EXPECT_TRUE(w->press("GoTo"));
    EXPECT_EQ(messages.last().text, noAccessText());
    w->close();
}

TEST_F(CodeWindows, TheCommentsEditorKeepsTheFieldsLengthAndTheLinkFormRefusesWrites)
{
    QString comments = "old";
    windows.on("ViewActivityComments", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Comments");
        w.setFieldText("Comments", QString(5000, u'x'));
        EXPECT_TRUE(w.press("OK"));
    });
    ViewActivityComments(window, comments);
    // The text of 5000 characters is cut to the width of the field, so the caller never gets more
    // than the record can hold.
    EXPECT_EQ(comments.size(), kActivityCommentsWidth);
    windows.on("ViewActivityComments", [](ui::WindowManager &w) {
        w.setFieldText("Comments", "dropped");
        EXPECT_TRUE(w.press("Cancel"));
    });
    ViewActivityComments(window, comments);
    // Had Cancel taken over "dropped", the length would now be 7.
    EXPECT_EQ(comments.size(), kActivityCommentsWidth);

    // Both requests are refused before the form opens, so no handler is registered for them.
    // Viewing and deleting, tried below, are accepted.
    for (const auto &[request, text] : { std::pair { ui::InsertRecord, "This form cannot be used to insert a record" },
             std::pair { ui::ChangeRecord, "This form cannot be used to update a record" } }) {
        window.GLOBALREQUEST() = request;
        UpdateActivityCOntactLink(window);
        EXPECT_EQ(messages.last().title, "Invalid Request");
        EXPECT_EQ(messages.last().text, text);
    }
    // The form works on the window's own records, not on ctx. The link is therefore inserted
    // through that context, which leaves it as the current record for the form to show and delete.
    abc::Context &db = kmsys::records(window);
    abc::FileManager &links = opened(Access_KM_LINK2(db));
    links.clearBuffer();
    KM_LINK2_RECORD(db).TYPE1 = 160;
    KM_LINK2_RECORD(db).OID1 = "ACT";
    KM_LINK2_RECORD(db).OID2 = "CONTACT";
    ASSERT_TRUE(links.insert().ok());
    windows.on("UpdateActivityCOntactLink", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Record");
        EXPECT_EQ(w.fieldText("OID2").trimmed(), "CONTACT");
        EXPECT_FALSE(w.setFieldText("OID2", "other"));
    });
    window.GLOBALREQUEST() = ui::ViewRecord;
    UpdateActivityCOntactLink(window);
    // The delete asks for confirmation, so the answer has to be waiting before the request is
    // made.
    messages.answer(rt::Button::Yes);
    window.GLOBALREQUEST() = ui::DeleteRecord;
    UpdateActivityCOntactLink(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    std::int64_t rows = -1;
    ASSERT_TRUE(links.records(rows).ok());
    EXPECT_EQ(rows, 0);
}

TEST_F(CodeWindows, TheActivityFormsCommentsButtonAndLinkButtonsReachTheirWindows)
{
    abc::FileManager &acts = opened(Access_KM_ACT(kmsys::records(window)));
    acts.clearBuffer();
    // The form edits the record in the window's buffer, which must be primed as a new activity
    // before the insert request.
    acts.PRIMEFIELDS();
    windows.on("UpdateActivity", [](ui::WindowManager &w) {
        w.setFieldText("COMMENTS", "short");
        EXPECT_TRUE(w.press("VIEWCOMMENTS"));
        // The editor received the text typed into the form although it was not saved, and OK put
        // the edited text back into the same field.
        EXPECT_EQ(w.fieldText("COMMENTS"), "longer comments");
        qobject_cast<QTabWidget *>(w.control("Sheet"))->setCurrentIndex(1);
        EXPECT_TRUE(w.press("LinkInsert"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    windows.on("ViewActivityComments", [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("Comments"), "short");
        w.setFieldText("Comments", "longer comments");
        EXPECT_TRUE(w.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateActivity(window, 0);
    // The message comes from LinkInsert, which reaches the link form with an insert request.
    // Finding it exactly once shows that the button ran that form a single time.
    EXPECT_EQ(messages.texts().filter("This form cannot be used to insert a record").size(), 1);
}

TEST_F(CodeWindows, ClearingMarksTouchesOnlyTheMarkOfEveryModuleAndNoLeavesThemAll)
{
    const QString a = addCompany("Acme", {}, {}, "MCR", "Y");
    addCompany("Bolt", {}, {}, "ARC", "Y");
    addCompany("Crux", {}, {}, "MCR", "N");
    // Walks the companies in name order and joins mark and last editor, so a marked company left
    // alone reads "Y" plus "EARLIER", that is "YEARLIER".
    const auto marks = [&] {
        QStringList out;
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        fm.set(fm.info().keyIndex("DK_COMPANY_NAME"));
        while (fm.next().ok())
            out << KM_COMPANY_RECORD(ctx).SYSTEM1.str() + KM_COMPANY_RECORD(ctx).UPDATE_BY.str();
        return out.join(u' ').toStdString();
    };
    windows.on("CompanyProfileMore", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Company Profile - More Functions");
        EXPECT_TRUE(w.press("ClearMarked"));
    });
    messages.answer(rt::Button::No);
    CompanyProfileMore(window);
    EXPECT_EQ(messages.last().text, "Confirm to clear marked companies?");
    EXPECT_EQ(messages.last().title, "");
    // Answering No changes nothing, and the walk still gives Acme, Bolt and Crux with their
    // original marks.
    EXPECT_EQ(marks(), "YEARLIER YEARLIER NEARLIER");

    windows.on("CompanyProfileMore", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("ClearMarked")); });
    // The clearing runs in a process window, so the handler waits for it to finish. Otherwise the
    // marks could be read while the work is still going on.
    windows.on("ClearMarkedCompany", [](ui::WindowManager &w) { static_cast<ui::ProcessWindow &>(w).waitFinished(); });
    messages.answer(rt::Button::Yes);
    CompanyProfileMore(window);
    // Bolt belongs to another module and is cleared as well. The editor stays "EARLIER"
    // throughout, so clearing does not count as an edit of the record.
    EXPECT_EQ(marks(), "NEARLIER NEARLIER NEARLIER");
    (void)a;
}

TEST_F(CodeWindows, ACancelledClearingKeepsTheMarksAlreadyClearedInWholeSlices)
{
    constexpr int kMarked = 400;
    constexpr int kSlice = 8;
    // The number is padded to four digits so that name order equals insertion order. Modules
    // alternate between the two source modules.
    for (int i = 0; i < kMarked; ++i)
        addCompany(QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')), {}, {}, i % 2 ? "MCR" : "ARC", "Y");
    ui::Progress progress;
    std::int64_t cleared = -1;
    std::thread worker([&] {
        // The worker needs a context of its own, because the record buffers in ctx belong to the
        // test's thread.
        abc::Context own(kmdata::registry());
        cleared = clearCompanyMarks(own, progress, kSlice);
    });
    // Waits until some work is done, so that the cancel falls in the middle of the run and not
    // before its start.
    while (progress.value() < 20 && !progress.isCancelled())
        std::this_thread::yield();
    progress.cancel();
    // The worker writes cleared, so the test may read it only after the join.
    worker.join();
    EXPECT_GE(cleared, 16);
    EXPECT_LT(cleared, kMarked);
    // With slices of 8 a count such as 24 is possible but 20 is not: a cancel takes effect between
    // slices.
    EXPECT_EQ(cleared % kSlice, 0) << "a slice is cleared whole or not at all";
    std::int64_t marked = 0;
    std::int64_t n = 0;
    abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok()) {
        ++n;
        marked += KM_COMPANY_RECORD(ctx).SYSTEM1.str() == u"Y";
        EXPECT_EQ(KM_COMPANY_RECORD(ctx).UPDATE_BY.str(), "EARLIER");
    }
    EXPECT_EQ(n, kMarked);
    // The count returned must agree with the table, so that no company is reported as cleared
    // while it still has its mark.
    EXPECT_EQ(marked, kMarked - cleared);
}

TEST_F(CodeWindows, TheCompanyListsNotesAndMoreOpenTheirWindowsAndClearUserFieldLeavesThemUsable)
{
    addCompany("Acme");
    grant(clerkOid, 1105, "Yes", "More");
    grant(clerkOid, 1106, "Yes", "Notes");
    GV_ACT_COMPANY_THREAD = 0;
    ui::WindowContext context;
    auto list = makeBrowseCompany(context);
    ASSERT_TRUE(list->open());
    EXPECT_TRUE(list->press("Notes"));
    // A number other than zero shows that the Notes button started a viewer.
    ASSERT_NE(GV_ACT_COMPANY_THREAD, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rt::clip(GV_ACT_COMPANY.str()).isEmpty(), false);

    windows.on("CompanyProfileMore", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Close")); });
    EXPECT_TRUE(list->press("More"));
    // The notes viewer is not in this list, which is why it was checked through its thread number.
    EXPECT_EQ(windows.opened(), QStringList({ "CompanyProfileMore" }));
    list->close();

    // Clear User Field opens on a context of its own and returns at once, leaving the caller usable.
    grant(clerkOid, 10295, "Yes", "Clear user field");
    KMSYS(QString(), QString(), 4);
    EXPECT_EQ(windows.opened(), QStringList({ "CompanyProfileMore" }));
    QDialog *clearing = nullptr;
    // The dialog is not recorded by the test's window list either, so it is looked up among the
    // application's visible top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"ClearUserField" && w->isVisible())
            clearing = qobject_cast<QDialog *>(w);
    ASSERT_TRUE(clearing);
    // Closes the dialog so that it does not stay open into the next test.
    clearing->reject();
}

TEST_F(CodeWindows, AFailedWriteStopsTheClearingWithItsMessageAndKeepsWhatWasCleared)
{
    // The trigger planted below refuses one company in the middle of these sixty, so there are
    // slices before it that succeed and slices after it that must not be reached.
    for (int i = 0; i < 60; ++i)
        addCompany(QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')), {}, {}, "MCR", "Y");
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON km_company WHEN NEW.company_name = 'C0030' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    ui::Progress progress;
    abc::Context own(kmdata::registry());
    const std::int64_t cleared = clearCompanyMarks(own, progress, 7);
    EXPECT_TRUE(progress.failure().startsWith("Unable to write")) << progress.failure().toStdString();
    std::int64_t unmarked = 0;
    abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok()) {
        unmarked += KM_COMPANY_RECORD(ctx).SYSTEM1.str() == u"N";
        // SQLite's ABORT undoes the statement that hit the trigger, so this company must still
        // have its mark.
        if (KM_COMPANY_RECORD(ctx).COMPANY_NAME.str() == u"C0030")
            EXPECT_EQ(KM_COMPANY_RECORD(ctx).SYSTEM1.str(), "Y");
    }
    // Holds however much of the failing slice was cleared: the result has to count exactly the
    // marks that are gone.
    EXPECT_EQ(unmarked, cleared);
    EXPECT_LT(cleared, 60);
}

TEST_F(CodeWindows, ACompanyHeldElsewhereStopsTheClearingAtItsSliceAndKeepsItsMark)
{
    // Number 17 starts without a mark, so the expected pattern also has an "N" beyond the point
    // where the run stops.
    for (int i = 0; i < 20; ++i)
        addCompany(QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')), {}, {}, "MCR", i == 17 ? "N" : "Y");
    // The hold is taken from another context, which makes it another user's hold as far as the
    // clearing is concerned.
    abc::Context other(kmdata::registry());
    abc::FileManager &theirs = opened(Access_KM_COMPANY(other));
    theirs.clearBuffer();
    KM_COMPANY_RECORD(other).COMPANY_NAME = "C0009";
    ASSERT_TRUE(theirs.fetch("DK_COMPANY_NAME").ok());
    ASSERT_TRUE(theirs.hold().ok());
    ui::Progress progress;
    abc::Context own(kmdata::registry());
    // Slices of 6 row ids: the first is cleared by one statement, the second record by record
    // around the held one, and the run stops there.
    EXPECT_EQ(clearCompanyMarks(own, progress, 6), 11);
    // The held record is reported as a failure even though its neighbours in the slice were
    // cleared.
    EXPECT_FALSE(progress.failure().isEmpty());
    QStringList marks;
    abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
    fm.set(fm.info().keyIndex("DK_COMPANY_NAME"));
    while (fm.next().ok())
        marks << KM_COMPANY_RECORD(ctx).SYSTEM1.str();
    // Positions 0 to 5 are the first slice. Of 6 to 11 only the held number 9 keeps its "Y", which
    // gives 6 + 5 = 11 cleared. From 12 on the marks are as they were added.
    EXPECT_EQ(marks.join(QString()).toStdString(), "NNNNNNNNNYNNYYYYYNYY");
    ASSERT_TRUE(theirs.release().ok());
}

TEST_F(CodeWindows, GoToOpensTheHighlightedRecordsFormUnderItsRight)
{
    addCode("MC1", "A1", "Alpha");
    addCode("MD1", "VIP", "Very important");
    addCompany("Acme", "A1");
    addContact("Ann", "VIP");
    // The contact and company windows check different rights, so both are granted here.
    grant(clerkOid, 7021, "Yes", "Go to");
    grant(clerkOid, 7041, "Yes", "Go to company");
    windows.on("UpdateContacts", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    windows.on("UpdateCompanyProfile", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    {
        // The block ends the first window and its context before the second window is opened.
        ui::WindowContext context;
        auto w = makeViewContactByCategory(context);
        ASSERT_TRUE(w->open());
        EXPECT_TRUE(w->press("GoTo"));
        w->close();
    }
    ui::WindowContext context;
    auto w = makeViewCompanyByCategory(context);
    ASSERT_TRUE(w->open());
    EXPECT_TRUE(w->press("GoToCompany"));
    w->close();
    // The order shows that each button opened the form for its own kind of record, taken from the
    // row highlighted on opening.
    EXPECT_EQ(windows.opened(), QStringList({ "UpdateContacts", "UpdateCompanyProfile" }));
}

} // namespace
