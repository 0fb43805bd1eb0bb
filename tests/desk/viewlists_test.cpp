// "Contact List" and "Company List": the user's "MU1" record and default view sets, the rows
// listed, the side panel and the copy of its values.

#include "tests/desk/deskfixture.h"

#include "objects/filters/fieldcatalogue.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/system.h"
#include "desk/viewlists.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/ui/browse.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"
#include "sys/overwrite.h"
#include "sys/userrecord.h"

#include <QApplication>
#include <QClipboard>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>

namespace
{

// The writing helpers go through the fixture's ctx, while ctrlOf and ensure each make a context of
// their own. What ctrlOf returns therefore comes from the stored records and not from a buffer a
// test has just filled.
class ViewLists : public DeskTest
{
protected:
    // The returned OID is what DESC3 (contacts) or DESC4 (companies) of an "MU1" record holds to
    // name the set. CODESTR takes the first 15 characters of the name, so names that agree that
    // far would share a code.
    QString addSet(const QString &type, const QString &name, const QString &memo)
    {
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
        // EXPECT and not ASSERT: the helper returns a value, and a failing ASSERT can only leave a
        // function that returns void.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        // The buffer is shared by all who use this manager, so it is cleared first to keep values
        // of an earlier record out of the new one.
        ctrl.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.CODESTR = name.left(15);
        r.TYPE1 = type;
        r.DESC1 = name;
        r.MEMO1 = memo;
        EXPECT_TRUE(ctrl.insert().ok());
        return r.OID.str();
    }

    // Builds a MEMO1 text of ten-character slots: "3" and "2" give "3", nine blanks, "2", nine
    // blanks. An empty string becomes ten blanks, which is a blank slot.
    static QString slots(const QStringList &numbers)
    {
        QString memo;
        for (const QString &n : numbers)
            memo += n.leftJustified(10, u' ');
        return memo;
    }

    // The records of a type in KM_CTRL: (CODESTR, DESC1, DESC3, DESC4, MEMO1).
    std::vector<kmdata::KM_CTRL_Record> ctrlOf(const QString &type)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
        std::vector<kmdata::KM_CTRL_Record> out;
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        ctrl.clearBuffer();
        r.TYPE1 = type;
        // Positions on the type alone, the first part of the key. Records of one type lie together
        // there, so the loop can stop at the first record of another type.
        ctrl.setFrom(ctrl.info().keyIndex("PK_TYPE1"), 1);
        while (ctrl.next().ok() && r.TYPE1.str() == type)
            out.push_back(r);
        return out;
    }

    // Context and catalogue are new on each call, so a second call can know of the first one's
    // work only through the tables. That is how the tests imitate opening a list again.
    void ensure(desk::FilterKind kind)
    {
        abc::Context db(kmdata::registry());
        std::unique_ptr<kmcrm::FieldCatalogue> catalogue;
        if (kind == desk::FilterKind::Contact)
            catalogue = std::make_unique<CCONTFILTEROBJ>(db);
        else
            catalogue = std::make_unique<CCOMPFILTEROBJ>(db);
        catalogue->BUILDFIELDQ();
        // A failing ASSERT here leaves this helper and not the test that called it, which goes on
        // to its own checks.
        ASSERT_TRUE(desk::ensureUserViewSet(db, kind, QStringLiteral("ANNA"), *catalogue).ok());
    }

    // Fetches the whole record before changing it, so fields set by an earlier call stay as they
    // were and the callback names only those it wants changed.
    void update(const QString &oid, const std::function<void(kmdata::KM_CONTACT_Record &)> &change)
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        contacts.clearBuffer();
        kmc.OID = oid;
        ASSERT_TRUE(contacts.fetch("PK_OID").ok());
        change(kmc);
        ASSERT_TRUE(contacts.update().ok());
    }

    static QStringList column(const ui::BrowseClass &browse, int column)
    {
        QStringList out;
        for (int i = 0; i < browse.rowCount(); ++i)
            out << browse.rowTexts(i).value(column);
        return out;
    }
};

TEST_F(ViewLists, TheUserRecordAndTheDefaultViewSets)
{
    // A new user: the contact list takes the first contact set in name order.
    addSet(QStringLiteral("MG1"), QStringLiteral("Zeta"), slots({ QStringLiteral("3") }));
    // Alpha is added after Zeta, so taking the set stored first would give the wrong OID and fail
    // the DESC3 check below.
    const QString alpha = addSet(QStringLiteral("MG1"), QStringLiteral("Alpha"), slots({ QStringLiteral("2") }));
    ensure(desk::FilterKind::Contact);
    ensure(desk::FilterKind::Contact);
    auto mu1 = ctrlOf(QStringLiteral("MU1"));
    ASSERT_EQ(mu1.size(), 1u) << "one record, however often the list opens";
    EXPECT_EQ(mu1[0].CODESTR.str(), QStringLiteral("ANNA"));
    EXPECT_EQ(mu1[0].DESC3.str(), alpha);
    // The contact list fills DESC3 alone; DESC4 stays blank until the company list is opened.
    EXPECT_TRUE(mu1[0].DESC4.str().isEmpty());

    // The company list next: no company set yet, so a default one of the group General.
    ensure(desk::FilterKind::Company);
    ensure(desk::FilterKind::Company);
    const auto sets = ctrlOf(QStringLiteral("MG2"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].DESC1.str(), QStringLiteral("Default Company FIeld View"));
    // Slots are ten characters wide, so this start means field 2 at offset 0, field 3 at 10 and
    // field 4 at 20.
    EXPECT_TRUE(sets[0].MEMO1.str().startsWith(QStringLiteral("2         3         4")));
    mu1 = ctrlOf(QStringLiteral("MU1"));
    // The company list must complete the record already there. A second "MU1" record for the user
    // would show here, and a lost contact set in the DESC3 check.
    ASSERT_EQ(mu1.size(), 1u);
    EXPECT_EQ(mu1[0].DESC3.str(), alpha);
    EXPECT_EQ(mu1[0].DESC4.str(), sets[0].OID.str());
}

// The default set the list makes and a set of its kind drawn right after it (the view-set window
// draws its code the same way) get codes of their own.
TEST_F(ViewLists, ADefaultSetAndASetMadeRightAfterItGetCodesOfTheirOwn)
{
    ensure(desk::FilterKind::Company);
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
    auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
    ctrl.clearBuffer();
    r.OID = GV_CSYSTEM.GETOID(2);
    r.CODESTR = kmsys::generatedCode();
    r.TYPE1 = "MG2";
    r.DESC1 = "Mine";
    // The two codes are not compared directly: the test relies on this insert succeeding and on
    // both records then being found under the type.
    EXPECT_TRUE(ctrl.insert().ok());
    EXPECT_EQ(ctrlOf(QStringLiteral("MG2")).size(), 2u);
}

// The two lists are not symmetric. With an "MU1" record already there, the company list still
// makes and links a default set, as the first test shows, but the contact list takes the blank
// DESC3 as it is.
TEST_F(ViewLists, ARecordTheCompanyListMadeLeavesTheContactSetBlank)
{
    ensure(desk::FilterKind::Company);
    ensure(desk::FilterKind::Contact);
    const auto mu1 = ctrlOf(QStringLiteral("MU1"));
    ASSERT_EQ(mu1.size(), 1u);
    EXPECT_TRUE(mu1[0].DESC3.str().isEmpty());
    EXPECT_TRUE(ctrlOf(QStringLiteral("MG1")).empty()) << "no contact set is made then";
    EXPECT_EQ(ctrlOf(QStringLiteral("MG2")).size(), 1u);
}

TEST_F(ViewLists, ANewContactSetHoldsTheGeneralAndUserStringFields)
{
    ensure(desk::FilterKind::Contact);
    const auto sets = ctrlOf(QStringLiteral("MG1"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].DESC1.str(), QStringLiteral("Default Contact FIeld View"));
    const auto fields = desk::viewSetFields(sets[0].MEMO1.str());
    // Stops the test on an empty result, since front() needs an element and all_of would be true
    // for none.
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.front(), 2);
    // Allowed are numbers below 100 and from 1001 to 1199. So 1150 would pass, while 1301, the
    // user number of the panel test at the end, would not.
    EXPECT_TRUE(std::all_of(fields.begin(), fields.end(), [](int n) { return n < 100 || (n > 1000 && n < 1200); }));
}

TEST_F(ViewLists, SlotsEndAtTheFirstBlankOneAndAtAHundred)
{
    // The third slot is blank, so reading ends there and the 4 behind it is not reached. The
    // result keeps the order of the slots, 3 before 2.
    EXPECT_EQ(desk::viewSetFields(slots({ QStringLiteral("3"), QStringLiteral("2"), QString(), QStringLiteral("4") })),
        (std::vector<std::int16_t> { 3, 2 }));
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many << QStringLiteral("2");
    // 120 slots make 1200 characters, and the cut at 1000 leaves exactly 100 full ones. All hold
    // the same number, so the count also shows that duplicates are kept.
    EXPECT_EQ(desk::viewSetFields(slots(many).left(1000)).size(), 100u);
}

TEST_F(ViewLists, TheContactListHidesOthersPrivateContactsAndShowsThePanel)
{
    const QString set = addSet(QStringLiteral("MG1"), QStringLiteral("Mine"),
        slots({ QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("999"), QStringLiteral("6") }));
    // Written before the window opens, so the list finds this set in the user's record and has no
    // need to choose or make one.
    ASSERT_TRUE(kmsys::writeUserRecord(
        ctx, QStringLiteral("MU1"), QStringLiteral("ANNA"), [&](kmdata::KM_CTRL_Record &r) { r.DESC3 = set; })
                    .ok());
    const QString anna = addContact(QStringLiteral("Anna's own"));
    update(anna, [](kmdata::KM_CONTACT_Record &c) {
        c.PRIVATE = 1;
        c.ENTERED_BY = "ANNA";
        c.ASSIGN_TO = "ANNA";
        c.JOB_TITLE = "Buyer";
        c.SYSTEM1 = "Y";
    });
    // Given the listed module further down as well, so that being private to BOB is the one thing
    // that can keep this contact off the list.
    update(addContact(QStringLiteral("Bob's secret")), [](kmdata::KM_CONTACT_Record &c) {
        c.PRIVATE = 1;
        c.ENTERED_BY = "BOB";
    });
    update(addContact(QStringLiteral("Carol")), [](kmdata::KM_CONTACT_Record &c) { c.SRC_MODULE = "MCR"; });
    update(anna, [](kmdata::KM_CONTACT_Record &c) { c.SRC_MODULE = "MCR"; });
    // The counterpart: public, but of another module, so it must be missing under each tab
    // checked.
    update(addContact(QStringLiteral("Other module")), [](kmdata::KM_CONTACT_Record &c) { c.SRC_MODULE = "AR"; });
    // Bob's secret is also of the module.
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        contacts.clearBuffer();
        // Fetched by name because the OID from addContact was not kept. The name must stay unique
        // among the contacts of this test.
        kmc.NAME1 = "Bob's secret";
        ASSERT_TRUE(contacts.fetch("DK_NAME1").ok());
        kmc.SRC_MODULE = "MCR";
        ASSERT_TRUE(contacts.update().ok());
    }

    Activity call;
    call.date = rt::makeDate(2027, 3, 1);
    call.contact = anna;
    call.comments = QStringLiteral("Called about the offer");
    addActivity(call);

    ui::WindowContext context;
    auto window = makeViewContacts(context);
    ASSERT_TRUE(window->open());
    EXPECT_EQ(window->title(), QStringLiteral("Contact List"));
    EXPECT_EQ(window->fieldText(QStringLiteral("ViewSet")), QStringLiteral("Mine"));
    auto *list = window->window()->findChild<QTabBar *>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tabText(4), QStringLiteral("ANNA")) << "the User tab shows the user's id";
    auto *panel = window->window()->findChild<QTableWidget *>(QStringLiteral("Fields"));
    ASSERT_TRUE(panel);

    // The browse of the window, through its tabs.
    const auto rows = [&](int tab) {
        list->setCurrentIndex(tab);
        QStringList names;
        // QTableWidget derives from QTableView, so this unnamed search could also match the
        // "Fields" and "History" tables. It depends on the browse being found first.
        auto *view = window->window()->findChild<QTableView *>();
        for (int i = 0; i < view->model()->rowCount(); ++i)
            names << view->model()->index(i, 1).data().toString();
        return names;
    };
    EXPECT_EQ(rows(0), (QStringList { QStringLiteral("Anna's own"), QStringLiteral("Carol") }));
    EXPECT_EQ(rows(2), (QStringList { QStringLiteral("Anna's own") })) << "marked";
    EXPECT_EQ(rows(3), (QStringList { QStringLiteral("Carol") })) << "unmarked";
    EXPECT_EQ(rows(4), (QStringList { QStringLiteral("Anna's own") })) << "assigned to the user";

    // The last call of rows left the User tab in front. Back on the first tab, row 0 is "Anna's
    // own", as its list is in name order.
    list->setCurrentIndex(0);
    auto *view = window->window()->findChild<QTableView *>();
    view->setCurrentIndex(view->model()->index(0, 1));
    // The panel and the history follow this event of the list, so it is sent once the current row
    // is set.
    window->fieldEvent(QStringLiteral("List"), ui::FieldEvent::NewSelection);
    // The set's slots are 3, 2, 999 and 6. Without 999 they give Name, ID and JobTitle, in slot
    // order and not in order of number.
    ASSERT_EQ(panel->rowCount(), 3) << "a number outside the catalogue is left out";
    EXPECT_EQ(panel->item(0, 0)->text(), QStringLiteral("Name"));
    EXPECT_EQ(panel->item(0, 1)->text(), QStringLiteral("Anna's own"));
    EXPECT_EQ(panel->item(1, 0)->text(), QStringLiteral("ID"));
    EXPECT_EQ(panel->item(2, 0)->text(), QStringLiteral("JobTitle"));
    EXPECT_EQ(panel->item(2, 1)->text(), QStringLiteral("Buyer"));
    auto *history = window->window()->findChild<QTableWidget *>(QStringLiteral("History"));
    ASSERT_TRUE(history);
    ASSERT_EQ(history->rowCount(), 1);
    EXPECT_EQ(history->item(0, 4)->text(), QStringLiteral("Called about the offer"));

    window->press(QStringLiteral("Copy"));
    // Each value has a line break before it and none after the last, and the field names are not
    // copied. The ID is read from the panel because the test does not choose it.
    EXPECT_EQ(QApplication::clipboard()->text(),
        QStringLiteral("\r\nAnna's own\r\n") + panel->item(1, 1)->text() + QStringLiteral("\r\nBuyer"));
    window->post(ui::RequestCompleted);
}

TEST_F(ViewLists, GoToAsksItsRightAndAnEmptyListShowsBlankValues)
{
    const QString set = addSet(QStringLiteral("MG2"), QStringLiteral("Short"), slots({ QStringLiteral("3") }));
    ASSERT_TRUE(kmsys::writeUserRecord(
        ctx, QStringLiteral("MU1"), QStringLiteral("ANNA"), [&](kmdata::KM_CTRL_Record &r) { r.DESC4 = set; })
                    .ok());
    ui::WindowContext context;
    auto window = makeViewCompanies(context);
    ASSERT_TRUE(window->open());
    auto *panel = window->window()->findChild<QTableWidget *>(QStringLiteral("Fields"));
    // No company exists here, yet the panel keeps a row for each field of the set, with a blank
    // value.
    ASSERT_EQ(panel->rowCount(), 1);
    EXPECT_EQ(panel->item(0, 0)->text(), QStringLiteral("CompanyName"));
    EXPECT_EQ(panel->item(0, 1)->text(), QString());
    // Nothing is selected either, so this message shows that the right is tested before the
    // selection. The second press, with the right given, gets as far as the selection test.
    window->press(QStringLiteral("GoTo"));
    EXPECT_EQ(boxes.shown().last().text, noAccessText());
    allow(7031);
    window->press(QStringLiteral("GoTo"));
    EXPECT_EQ(boxes.shown().last().text, QStringLiteral("No company selected"));
    window->post(ui::RequestCompleted);
    EXPECT_EQ(ctrlOf(QStringLiteral("MU1")).at(0).DESC4.str(), set) << "the set in use is written back";
}

} // namespace

namespace
{

TEST_F(ViewLists, TheMenuCommandsOpenTheListsAndTheFilters)
{
    const std::pair<std::int16_t, const char *> commands[]
        = { { 1, "ViewContacts" }, { 2, "ViewCompanies" }, { 200, "BrowseFilters" }, { 201, "BrowseFiltersCompany" } };
    for (const auto &[code, procedure] : commands) {
        // Each command runs twice, first without its right and then with it, so the windows found
        // after the second call are the work of that call.
        KMDESK(QString(), QString(), code);
        EXPECT_TRUE(windowsOf(QString::fromLatin1(procedure)).isEmpty()) << "refused without the right " << code;
        allow(kmdeskCommandRight(code));
        KMDESK(QString(), QString(), code);
        const QList<QWidget *> opened = windowsOf(QString::fromLatin1(procedure));
        ASSERT_EQ(opened.size(), 1) << procedure;
        opened.first()->close();
        // Lets the events left by closing the window run before the next command is tried.
        QCoreApplication::processEvents();
    }
}

} // namespace

namespace
{

TEST_F(ViewLists, ThePanelRightAlignsUserNumbersAndLeavesOutUnknownFields)
{
    abc::Context db(kmdata::registry());
    CCONTFILTEROBJ catalogue(db);
    ASSERT_EQ(catalogue.INIT(GV_CSYSTEM), 0);
    catalogue.BUILDFIELDQ();
    // The values go straight into the work record buffers of db, the context the catalogue was
    // made with; no contact is stored for this test.
    kmdata::WKMTMP1_RECORD(db).NAME1 = "O'Brien";
    kmdata::WKMTMP2_RECORD(db).USERNUMBER[0] = rt::Decimal::fromScaled(125, 1);
    // The rows follow the order of the numbers passed in, and 999 yields no row, which leaves two
    // of three.
    const auto rows = desk::viewSetPanel(catalogue, { 1301, 3, 999 }, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, catalogue.GETFIELDNAME(1301)) << "the installation's first user number";
    // fromScaled(125, 1) is 12.5. Its four characters are padded on the left with 16 blanks to a
    // width of 20, while the text value in the next row is not padded.
    EXPECT_EQ(rows[0].second, QStringLiteral("12.5").rightJustified(20, u' '));
    EXPECT_EQ(rows[1], std::make_pair(QStringLiteral("Name"), QStringLiteral("O'Brien")));
    // The buffers still hold both values, so it is the last argument, false, that blanks them; the
    // names stay.
    const auto blank = desk::viewSetPanel(catalogue, { 1301, 3 }, false);
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_TRUE(blank[0].second.isEmpty() && blank[1].second.isEmpty());
}

} // namespace
