// "My Work Place": the criterion rules, the birthday window, sorting and the letter jump, the
// follow-up of the contact form, the history view by source code, and the actions that hand
// addresses and documents to the desktop.

#include "tests/desk/deskfixture.h"

#include "objects/contacts/contact.h"
#include "objects/contacts/userfields.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/framestatus.h"
#include "desk/workplace.h"
#include "desk/workplacerules.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/overwrite.h"
#include "sys/userrecord.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

namespace wp = desk::workplace;

namespace
{

// The literals are read as UTF-8, which matters for names such as "Émile".
QString s(const char *t)
{
    return QString::fromUtf8(t);
}

// Each case runs both rules of the list: listable, which leaves out inactive and other users'
// private contacts, and meetsCriterion, which tests the chosen condition.
TEST(WorkPlaceRules, CriteriaTable)
{
    struct Case {
        const char *what;
        std::int16_t condition;
        wp::ContactFacts facts;
        // The expected outcome of both rules together; a failing case does not tell which of the
        // two was wrong.
        bool listed;
    };
    const QString me = s("ANNA");
    const QString acme = s("ACME-OID");
    // All facts at their defaults, which the rules must take as active, unmarked, not private and
    // without a company.
    wp::ContactFacts plain;
    wp::ContactFacts marked;
    marked.marked = s("Y");
    wp::ContactFacts assigned;
    // Lower case on purpose: the user is passed as "ANNA", and the comparison has to ignore case.
    assigned.assignTo = s("anna");
    wp::ContactFacts inactive;
    inactive.stat = s("I");
    wp::ContactFacts othersPrivate;
    othersPrivate.privateFlag = 1;
    othersPrivate.enteredBy = s("BORIS");
    wp::ContactFacts ownPrivate;
    ownPrivate.privateFlag = 1;
    ownPrivate.enteredBy = s("ANNA");
    // Pins the exact value test: BORIS's contact is hidden from ANNA with flag 1, but with flag 2
    // it is listed under the private criterion.
    wp::ContactFacts oddPrivate;
    oddPrivate.privateFlag = 2;
    oddPrivate.enteredBy = s("BORIS");
    // Membership reaches the rules as a ready answer; they look up no group themselves.
    wp::ContactFacts member;
    member.member = true;
    wp::ContactFacts atAcme;
    atAcme.companyOid = acme;
    const Case cases[] = {
        { "all lists a plain contact", wp::AllContacts, plain, true },
        { "inactive not listed under all", wp::AllContacts, inactive, false },
        { "marked", wp::Marked, marked, true },
        { "unmarked under marked", wp::Marked, plain, false },
        { "not marked", wp::NotMarked, plain, true },
        { "assigned, other case", wp::AssignedToUser, assigned, true },
        { "member", wp::MemberGroup, member, true },
        { "not a member", wp::MemberGroup, plain, false },
        { "the company's contact", wp::Company, atAcme, true },
        { "another company", wp::Company, plain, false },
        { "inactive under inactive", wp::Inactive, inactive, true },
        { "active under inactive", wp::Inactive, plain, false },
        { "another user's private contact, never", wp::Private, othersPrivate, false },
        { "another user's private contact under all", wp::AllContacts, othersPrivate, false },
        { "own private contact", wp::Private, ownPrivate, true },
        { "private value other than 1 of another user", wp::Private, oddPrivate, true },
        { "not private under private", wp::Private, plain, false },
    };
    for (const Case &c : cases) {
        // listable also gets the condition, because an inactive contact is refused under "all" and
        // wanted under "inactive".
        const bool listed
            = wp::listable(c.condition, c.facts, me) && wp::meetsCriterion(c.condition, c.facts, me, acme);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(WorkPlaceRules, AddressCriteriaCompareInUpperCase)
{
    // In the checks below the first value serves as the city, the third as the postal code and the
    // last two as the country's code and name; either of those two may match.
    const wp::Address a { s("Lyon"), s("RH"), s("69001"), s("FRA"), s("France") };
    EXPECT_TRUE(wp::addressMatches(wp::City, s("lyon"), a));
    EXPECT_FALSE(wp::addressMatches(wp::City, s("Paris"), a));
    EXPECT_TRUE(wp::addressMatches(wp::Country, s("fra"), a)) << "the code";
    EXPECT_TRUE(wp::addressMatches(wp::Country, s("FRANCE"), a)) << "the name";
    EXPECT_TRUE(wp::addressMatches(wp::PostalCode, QString(), a)) << "a blank text matches all";
    // The second argument is the user and the third the text searched for. Which one appears
    // depends on the condition: the text here, the user for assigned contacts.
    EXPECT_EQ(wp::criterionText(wp::PostalCode, s("ANNA"), s("69001")), s("Criteria: PostalCode-:69001"));
    EXPECT_EQ(wp::criterionText(wp::AssignedToUser, s("ANNA"), QString()), s("Criteria: Contacts assigned to ANNA"));
    // A condition without a text of its own is shown by its number and does not fail.
    EXPECT_EQ(wp::criterionText(42, s("ANNA"), QString()), s("Criteria: not defined-42"));
}

TEST(WorkPlaceRules, BirthdayWindow)
{
    const rt::Date dec30 = rt::makeDate(2027, 12, 30);
    // Departs from the original, which tested the current year only: the window runs on into January.
    EXPECT_TRUE(wp::birthdayNear(rt::makeDate(1980, 1, 2), dec30, 5));
    // Five days on from 30 December is 4 January, the last day inside the window. So 2 January
    // counts and 5 January does not, and the year of birth plays no part.
    EXPECT_FALSE(wp::birthdayNear(rt::makeDate(1980, 1, 5), dec30, 5));
    EXPECT_TRUE(wp::birthdayNear(rt::makeDate(1980, 12, 30), dec30, 0)) << "0 days: today only";
    EXPECT_FALSE(wp::birthdayNear(rt::makeDate(1980, 12, 31), dec30, 0));
    // 29 February in a year without it falls on 1 March.
    EXPECT_TRUE(wp::birthdayNear(rt::makeDate(1980, 2, 29), rt::makeDate(2027, 3, 1), 0));
    // The shift is forwards only: in 2027 the birthday is not near on 28 February with a window of
    // 0 days. In 2028, which has the day, it falls on 29 February itself.
    EXPECT_FALSE(wp::birthdayNear(rt::makeDate(1980, 2, 29), rt::makeDate(2027, 2, 28), 0));
    EXPECT_TRUE(wp::birthdayNear(rt::makeDate(1980, 2, 29), rt::makeDate(2028, 2, 29), 0));
    // Departs from the original, whose test listed no birthday (0) as a date: never listed.
    EXPECT_FALSE(wp::birthdayNear(0, dec30, 400));
}

TEST(WorkPlaceRules, LetterJumpAndChangeFollowUp)
{
    // The keys must be in ascending order, as the jump looks for the first key at or after the
    // letter.
    const QStringList keys { s("ADAMS"), s("PAGE"), s("ROSS"), s("STONE") };
    EXPECT_EQ(wp::letterJump(keys, u'Q'), 2) << "the first key after Q";
    // PAGE starts with P itself, so the jump stops on it, at index 1, and does not pass on to
    // ROSS.
    EXPECT_EQ(wp::letterJump(keys, u'P'), 1);
    EXPECT_EQ(wp::letterJump(keys, u'Z'), 3) << "none after: the last row";
    // A digit sorts before the letters, so "0" leads to the first row.
    EXPECT_EQ(wp::letterJump(keys, u'0'), 0);
    // An empty list has no row to go to, and -1 says so; callers must test for it before using the
    // result as a row.
    EXPECT_EQ(wp::letterJump({}, u'A'), -1);
    // Each part is put in upper case and filled to 40 characters, so the second column decides
    // only where the first is equal and cannot run into a shorter first value.
    EXPECT_EQ(wp::sortKey(s("ab"), s("cd")), s("AB").leftJustified(40) + s("CD").leftJustified(40));

    // Departs from the original, which emptied the inactive list as it was worked: a changed
    // contact that is still inactive stays.
    EXPECT_TRUE(wp::keepAfterChange(wp::Inactive, s("I"), true));
    // The last argument tells whether the contact still meets the criterion. Under the inactive
    // condition the status decides: "I" stays and "A" goes.
    EXPECT_FALSE(wp::keepAfterChange(wp::Inactive, s("A"), false));
    // An inactive contact leaves the list of all contacts even though the criterion is given as
    // met.
    EXPECT_FALSE(wp::keepAfterChange(wp::AllContacts, s("I"), true));
    EXPECT_FALSE(wp::keepAfterChange(wp::Marked, QString(), false));
    EXPECT_TRUE(wp::keepAfterChange(wp::Company, QString(), false)) << "only 1, 2 and 3 test the criterion";
}

TEST(WorkPlaceRules, MailtoAddressIsEncoded)
{
    EXPECT_EQ(wp::mailtoAddress(s("ann@example.com")), s("mailto:ann@example.com"));
    EXPECT_EQ(wp::mailtoAddress(QString()), s("mailto:"));
    // In a mailto address a question mark starts the header fields. Once it is encoded, the "bcc"
    // and "body" parts remain text of the recipient and add nothing to the message.
    const QString hostile = wp::mailtoAddress(s("a@x.com?bcc=all@y.com&body=hi there"));
    EXPECT_FALSE(hostile.contains(u'?')) << hostile.toStdString();
    EXPECT_FALSE(hostile.contains(u' ')) << hostile.toStdString();
}

// Gives each test its own settings file in a temporary folder, so a sort order or criterion kept
// by one test cannot reach another. Tests store contacts and settings first and then call open,
// which reads them.
class WorkPlace : public DeskTest
{
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        GV_USERINI = QDir(m_dir.path()).filePath(s("anna.ini"));
        // Given to all tests of this fixture; a test that needs a further right, such as 1756,
        // asks for it itself.
        allow(1750);
    }
    void TearDown() override
    {
        // The path is global and points into m_dir, which goes away with the fixture, so it must
        // not be left set for later tests.
        GV_USERINI = QString();
        DeskTest::TearDown();
    }

    // The window takes its settings when it opens, so a test calls this before open, or between
    // closing one window and opening the next.
    void ini(const char *key, const QString &value) { EXPECT_TRUE(rt::writeIni(GV_USERINI.str(), s("MyWorkPlace"), s(key), value).ok()); }

    // Loads the record by OID and then lets the callback work on the buffer in place, so fields it
    // does not touch keep their stored values.
    void setContact(const QString &oid, const std::function<void(kmdata::KM_CONTACT_Record &)> &change)
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        contacts.clearBuffer();
        contacts.rec<kmdata::KM_CONTACT_Record>().OID = oid;
        ASSERT_TRUE(contacts.fetch("PK_OID").ok());
        change(contacts.rec<kmdata::KM_CONTACT_Record>());
        ASSERT_TRUE(contacts.update().ok());
    }

    // Reads through a context of its own to see what was stored, not what is left in ctx's buffer.
    // The record is returned by value because that buffer ends with db.
    kmdata::KM_CONTACT_Record contact(const QString &oid)
    {
        abc::Context db(kmdata::registry());
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
        contacts.clearBuffer();
        contacts.rec<kmdata::KM_CONTACT_Record>().OID = oid;
        EXPECT_TRUE(contacts.fetch("PK_OID").ok());
        return contacts.rec<kmdata::KM_CONTACT_Record>();
    }

    std::unique_ptr<ui::WindowManager> open()
    {
        auto w = makeMyWorkPlace(m_context);
        EXPECT_TRUE(w->open());
        // The contact list is not complete when open returns. Without this call the tests would
        // read the rows and the count too early.
        wp::finishLoading(*w);
        return w;
    }

    static QStringList names(ui::WindowManager &w)
    {
        auto *view = qobject_cast<QTableView *>(w.control(s("LISTCONTACT")));
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, 0).data().toString();
        return out;
    }

    static QStringList birthdays(ui::WindowManager &w)
    {
        auto *list = qobject_cast<QTableWidget *>(w.control(s("LISTBIRTHDAY")));
        QStringList out;
        // Column 1 holds the name; item returns null for a cell never filled, so this counts on
        // each row having one.
        for (int r = 0; r < list->rowCount(); ++r)
            out << list->item(r, 1)->text();
        return out;
    }

    QTemporaryDir m_dir;
    // Windows are made with this context, so it has to outlive them. As a fixture member it does,
    // since the window pointers are local to the tests.
    ui::WindowContext m_context;
};

TEST_F(WorkPlace, ListsTheCriterionsContactsByName)
{
    addContact(s("Stone"));
    addContact(s("Adams"));
    const QString ross = addContact(s("Ross"));
    setContact(ross, [](kmdata::KM_CONTACT_Record &c) { c.SYSTEM1 = "Y"; });
    const QString hidden = addContact(s("Hidden"));
    setContact(hidden, [](kmdata::KM_CONTACT_Record &c) {
        c.PRIVATE = 1;
        c.ENTERED_BY = "BORIS";
    });
    QStringList statuses;
    // The writer is global and holds a reference to the local list, so it is taken out again right
    // after the window has loaded.
    setFrameStatusWriter([&](const QString &text) { statuses << text; });
    auto w = open();
    setFrameStatusWriter({});
    // value(0) gives an empty string if no status was written, so the check then fails cleanly and
    // does not read past the end.
    EXPECT_EQ(statuses.value(0), s("Reading contact profiles"));
    EXPECT_EQ(w->title(), s("My Work Place"));
    EXPECT_EQ(w->fieldText(s("SELECTCRITERIA")), s("Criteria: All contacts"));
    // The names were added in another order, so this shows the sorting, and BORIS's private
    // contact is missing.
    EXPECT_EQ(names(*w), (QStringList { s("Adams"), s("Ross"), s("Stone") }));
    EXPECT_EQ(w->fieldText(s("RECCOUNT")), s("3"));
    // Read while the window is still open: the sort column is stored on loading, not first on
    // closing.
    EXPECT_EQ(rt::readIni(GV_USERINI.str(), s("MyWorkPlace"), s("PrimarySort")), s("3")) << "the Name column";

    // The letter jump: Q goes to the first key after it, Z to the last row.
    auto *view = qobject_cast<QTableView *>(w->control(s("LISTCONTACT")));
    w->press(s("LetterQ"));
    // The rows are Adams, Ross and Stone; no name starts with Q, and Ross at row 1 is the next
    // one.
    EXPECT_EQ(view->currentIndex().row(), 1);
    w->press(s("LetterZ"));
    EXPECT_EQ(view->currentIndex().row(), 2);
    w->close();

    // Marked contacts only, from the user's settings.
    ini("ContactListCondition", s("1"));
    // A second window, because the changed condition is taken from the settings on opening. Ross
    // alone has SYSTEM1 "Y".
    auto marked = open();
    EXPECT_EQ(marked->fieldText(s("SELECTCRITERIA")), s("Criteria: Marked contacts"));
    EXPECT_EQ(names(*marked), QStringList { s("Ross") });
}

TEST_F(WorkPlace, TheListReadByKeyHasTheRowsAndOrderOfAFullLoad)
{
    // Names whose upper-cased order differs from the name key's ("aZ" before "a_b"), equal names,
    // and contacts the list leaves out.
    for (const char *name : { "bob", "a_b", "Zed", "Bob", "aZ", "Émile", "al x", "AL X" })
        addContact(s(name));
    setContact(addContact(s("Hidden")), [](kmdata::KM_CONTACT_Record &c) {
        c.PRIVATE = 1;
        c.ENTERED_BY = "BORIS";
    });
    setContact(addContact(s("Gone")), [](kmdata::KM_CONTACT_Record &c) { c.STAT = "I"; });
    // Joins the cells of all columns of a row, so the comparison covers the contents of each row
    // as well as the order.
    const auto rows = [](ui::WindowManager &w) {
        auto *view = qobject_cast<QTableView *>(w.control(s("LISTCONTACT")));
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            QStringList columns;
            for (int c = 0; c < view->model()->columnCount(); ++c)
                columns << view->model()->index(r, c).data().toString();
            out << columns.join(u'|');
        }
        return out;
    };
    // No condition is set yet, so this window lists all contacts and fills its rows through the
    // name key.
    auto byKey = open();
    const QStringList read = rows(*byKey);
    byKey->close();
    // A blank city lists every contact, each loaded whole as it is read.
    ini("ContactListCondition", s("8"));
    auto whole = open();
    EXPECT_EQ(read, rows(*whole));
    // The order is by upper-cased character value: Z comes before the underscore, so "aZ" precedes
    // "a_b", and É comes after Z. Names equal in upper case, such as "bob" and "Bob", stand in the
    // order they were added.
    EXPECT_EQ(names(*whole),
        (QStringList { s("al x"), s("AL X"), s("aZ"), s("a_b"), s("bob"), s("Bob"), s("Zed"), s("Émile") }));
}

TEST_F(WorkPlace, SortByAnotherColumnIsKeptForTheNextTime)
{
    addContact(s("Stone")); // ids C1, C2, C3 in this order
    addContact(s("Adams"));
    addContact(s("Ross"));
    auto w = open();
    ASSERT_EQ(names(*w), (QStringList { s("Adams"), s("Ross"), s("Stone") }));
    auto *orderBy = qobject_cast<QComboBox *>(w->control(s("ORDERBY")));
    const int id = orderBy->findText(s("ID"));
    ASSERT_GE(id, 0);
    orderBy->setCurrentIndex(id);
    // Setting the index from code does not make a combo box emit activated, which Qt sends for a
    // user's choice, so the test emits it itself.
    Q_EMIT orderBy->activated(id);
    // By ID the rows come back in the order the contacts were added, which differs from the name
    // order checked before.
    EXPECT_EQ(names(*w), (QStringList { s("Stone"), s("Adams"), s("Ross") }));
    // The letter jump follows the new keys.
    w->press(s("Letter0"));
    // The keys are now IDs such as "C1", and "0" sorts before them all, so the jump goes to row 0.
    EXPECT_EQ(qobject_cast<QTableView *>(w->control(s("LISTCONTACT")))->currentIndex().row(), 0);
    w->close();
    // The setting holds a column number: 2 for the ID, where the first listing test finds 3 for
    // the name.
    EXPECT_EQ(rt::readIni(GV_USERINI.str(), s("MyWorkPlace"), s("PrimarySort")), s("2"));
    // Nothing is chosen in this window, so its order can come only from the stored setting.
    auto again = open();
    EXPECT_EQ(names(*again), (QStringList { s("Stone"), s("Adams"), s("Ross") }));
}

TEST_F(WorkPlace, AMissingMemberGroupListsAllContacts)
{
    addContact(s("Adams"));
    // Condition 3 asks for a member group, and no "MemberGroup" entry is written beside it.
    ini("ContactListCondition", s("3"));
    // Must exist before open, because the message comes up while the window is opening.
    rt::ScriptedMessages boxes;
    auto w = open();
    EXPECT_EQ(
        boxes.texts(), QStringList { s("Member group not set in user preference.|System will list all contacts.") });
    // The window really changes to the other criterion: its text says so and the contact, a member
    // of nothing, is listed.
    EXPECT_EQ(w->fieldText(s("SELECTCRITERIA")), s("Criteria: All contacts"));
    EXPECT_EQ(names(*w), QStringList { s("Adams") });
}

TEST_F(WorkPlace, BirthdaysAcrossTheYearEnd)
{
    // The window counts from this date and not from the clock of the machine. With five days
    // forward it runs from 30 December 2027 to 4 January 2028.
    GV_CSYSTEM.KM.SYSDT = rt::makeDate(2027, 12, 30);
    ini("BirthdayDayForward", s("5"));
    const QString jan = addContact(s("January"));
    setContact(jan, [](kmdata::KM_CONTACT_Record &c) { c.BIRTHDAY = rt::makeDate(1970, 1, 2); });
    const QString dec = addContact(s("December"));
    setContact(dec, [](kmdata::KM_CONTACT_Record &c) { c.BIRTHDAY = rt::makeDate(1990, 12, 31); });
    // Has no birthday and must be left out.
    addContact(s("Unknown"));
    auto w = open();
    // January comes first because 2 January 1970 is the earlier date of birth, although within the
    // window 31 December is the nearer day.
    EXPECT_EQ(birthdays(*w), (QStringList { s("January"), s("December") })) << "in order of the birth date";
}

TEST_F(WorkPlace, FollowsTheContactFormPerCondition)
{
    ini("ContactListCondition", s("1"));
    auto w = open();
    // A contact added through the form is made to meet the criterion.
    const QString added = addContact(s("Baker"));
    // "I" reports a contact added and "C" one changed. The form itself is not run: the test stores
    // the contact and then reports it.
    wp::followContactForm(*w, s("I"), added);
    // The contact was stored unmarked, so the mark comes from the call above, and it is in the
    // table, not just in the list.
    EXPECT_EQ(contact(added).SYSTEM1.str(), s("Y"));
    EXPECT_EQ(names(*w), QStringList { s("Baker") });
    // Unmarked through the form: it leaves the list.
    setContact(added, [](kmdata::KM_CONTACT_Record &c) { c.SYSTEM1 = "N"; });
    wp::followContactForm(*w, s("C"), added);
    EXPECT_TRUE(names(*w).isEmpty());
    // The count shown must follow when a row is taken out, without loading the list again.
    EXPECT_EQ(w->fieldText(s("RECCOUNT")), s("0"));
    w->close();

    // The inactive list keeps a contact changed and still inactive.
    ini("ContactListCondition", s("6"));
    const QString idle = addContact(s("Idle"));
    setContact(idle, [](kmdata::KM_CONTACT_Record &c) { c.STAT = "I"; });
    auto inactive = open();
    ASSERT_EQ(names(*inactive), QStringList { s("Idle") });
    // Changes a field that has nothing to do with the status, so the contact is still inactive
    // when the change is reported.
    setContact(idle, [](kmdata::KM_CONTACT_Record &c) { c.JOB_TITLE = "Clerk"; });
    wp::followContactForm(*inactive, s("C"), idle);
    EXPECT_EQ(names(*inactive), QStringList { s("Idle") });
    // Now the status itself changes, and the next report has to remove the row.
    setContact(idle, [](kmdata::KM_CONTACT_Record &c) { c.STAT = "A"; });
    wp::followContactForm(*inactive, s("C"), idle);
    EXPECT_TRUE(names(*inactive).isEmpty());
}

TEST_F(WorkPlace, NewContactUnderAMemberGroupJoinsIt)
{
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
    auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
    ctrl.clearBuffer();
    r.OID = GV_CSYSTEM.GETOID(2);
    r.TYPE1 = "ME1";
    r.CODESTR = "VIP";
    ASSERT_TRUE(ctrl.insert().ok());
    // Copied out because r is the manager's buffer. The settings name the group by its code, while
    // membership records point to this OID.
    const QString group = r.OID.str();
    ini("ContactListCondition", s("3"));
    ini("MemberGroup", s("VIP"));
    // Shows that the group filters at all: a contact outside it leaves the list empty before the
    // new one is added.
    addContact(s("Outsider"));
    auto w = open();
    EXPECT_EQ(w->fieldText(s("SELECTCRITERIA")), s("Criteria: Member group-VIP"));
    EXPECT_TRUE(names(*w).isEmpty());
    const QString added = addContact(s("Insider"));
    wp::followContactForm(*w, s("I"), added);
    EXPECT_EQ(names(*w), QStringList { s("Insider") });
    abc::FileManager &members = kmdata::Access_KM_MEMBER(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(members).ok());
    members.clearBuffer();
    members.rec<kmdata::KM_MEMBER_Record>().GRP_OID = group;
    members.rec<kmdata::KM_MEMBER_Record>().SOID = added;
    // The fetch succeeds only if a record joins this group and this contact, so the membership was
    // stored and the row is not merely on display.
    EXPECT_TRUE(members.fetch("PK_GRP_OID").ok());
}

// Goes through the source codes one by one. Each leads to a message, a window, a registered viewer
// or another library, and the scripted boxes and windows record which.
TEST_F(WorkPlace, HistoryViewBySourceCode)
{
    rt::ScriptedMessages boxes;
    ui::ScriptedWindows windows;
    wp::viewHistoryEntry(m_context, s("MPL"), s("X"));
    wp::viewHistoryEntry(m_context, s("XYZ"), s("X"));
    wp::setFaxLetterViewer({}); // as without the desk library's fax letter view
    wp::viewHistoryEntry(m_context, s("FAX"), s("X"));
    QString faxKey;
    wp::setFaxLetterViewer([&faxKey](ui::WindowContext &, const QString &key) { faxKey = key; });
    wp::viewHistoryEntry(m_context, s("FAX"), s("NOTE1"));
    // The viewer is global and refers to the local faxKey, so it is removed before the test goes
    // on.
    wp::setFaxLetterViewer({});
    EXPECT_EQ(faxKey, s("NOTE1"));
    // Three texts for four calls of MPL, XYZ and FAX: the second FAX call found a viewer and
    // showed no message.
    EXPECT_EQ(boxes.texts(),
        (QStringList { s("Go to Tasks > Marketing plans to view the plan record."),
            s("Unable to find history record. Activity code=XYZ"),
            s("The fax letter view is not available in this installation.") }));

    // A broadcast message opens its viewer; an activity the activity form in view.
    abc::FileManager &msgs = kmdata::Access_KM_MSG(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(msgs).ok());
    msgs.clearBuffer();
    auto &m = msgs.rec<kmdata::KM_MSG_Record>();
    m.OID = GV_CSYSTEM.GETOID(2);
    m.MSG_NAME = "Spring";
    m.TEXT_TYPE = "T";
    ASSERT_TRUE(msgs.insert().ok());
    // The key passed for a history entry is the OID of the record it stands for, here the message
    // inserted above.
    wp::viewHistoryEntry(m_context, s("BEM"), m.OID.str());
    EXPECT_EQ(windows.opened(), QStringList { s("ViewbroadcastMessage") });
    // A mailbox message goes to the mail library's view with its OID.
    QString viewed;
    registerLibraryDispatcher(s("kmpost"), [&viewed](const QString &first, const QString &, std::int16_t command) {
        // Other commands to the library are ignored, so viewed stays empty and the check fails if
        // the view is asked for under another number.
        if (command == 202)
            viewed = first;
    });
    wp::viewHistoryEntry(m_context, s("PMB"), s("MAIL1"));
    registerLibraryDispatcher(s("kmpost"), {});
    EXPECT_EQ(viewed, s("MAIL1"));
    std::int32_t request = 0;
    setActivityForm([&request](ui::WindowContext &c, std::int16_t) { request = c.GLOBALREQUEST(); });
    wp::viewHistoryEntry(m_context, s("ACT"), addActivity({ rt::makeDate(2027, 3, 1), 1 }));
    // The form must be asked to show the activity, not to change it.
    EXPECT_EQ(request, ui::ViewRecord);
}

TEST_F(WorkPlace, RefreshChoosesACityInAnyCase)
{
    {
        // Saved through the contact object because the city belongs to the contact's address,
        // which addContact is not given here.
        CCONTACTOBJ c(ctx);
        c.INIT(GV_CSYSTEM);
        for (const auto &[name, city] : { std::pair { "Lyonnais", "LYON" }, std::pair { "Parisien", "Paris" } }) {
            // The same object serves both contacts, so it has to be set up anew before each one is
            // filled and saved.
            c.newContact();
            c.NAME1 = s(name);
            c.ID_NO = s(name).left(10);
            c.BIZADDR.CITY = s(city);
            ASSERT_EQ(c.SAVE(), 0);
        }
    }
    auto w = open();
    ASSERT_EQ(names(*w).size(), 2);
    ui::ScriptedWindows windows;
    rt::ScriptedMessages boxes;
    // The handler plays the user in the dialog. It must be in place before "Refresh" is pressed,
    // since that press opens the dialog and runs it.
    windows.on(s("MyWorkPlaceRefresh"), [](ui::WindowManager &d) {
        EXPECT_EQ(d.title(), s("My Work Place - Refresh"));
        // The city field can be used only once its option is chosen, so the click must come before
        // the text is entered.
        EXPECT_FALSE(d.isEnabled(s("CITY")));
        qobject_cast<QAbstractButton *>(d.control(s("Option8")))->click();
        EXPECT_TRUE(d.isEnabled(s("CITY")));
        EXPECT_TRUE(d.press(s("OK"))) << "a blank city keeps the dialog open";
        EXPECT_TRUE(d.isOpen());
        d.setFieldText(s("CITY"), s("lyon"));
        EXPECT_TRUE(d.press(s("OK")));
    });
    ASSERT_TRUE(w->press(s("Refresh")));
    // One message for two presses of OK: the blank city was refused and the second attempt
    // accepted.
    EXPECT_EQ(boxes.texts(), QStringList { s("City field is blank.") });
    // Choosing a new criterion loads the list again, and it has to be complete before the rows are
    // read.
    wp::finishLoading(*w);
    // The text keeps the city as typed, while the comparison ignores case: "lyon" finds the
    // contact stored with "LYON".
    EXPECT_EQ(w->fieldText(s("SELECTCRITERIA")), s("Criteria: City-lyon"));
    EXPECT_EQ(names(*w), QStringList { s("Lyonnais") });
}

TEST_F(WorkPlace, NotesAreSavedAndTheListFormatKept)
{
    const QString oid = addContact(s("Adams"));
    auto w = open();
    // The sheet's tabs show the selected contact, so a row is selected before the notes tab is
    // brought to the front.
    qobject_cast<QTableView *>(w->control(s("LISTCONTACT")))->selectRow(0);
    qobject_cast<QTabWidget *>(w->control(s("Sheet")))->setCurrentIndex(5);
    EXPECT_EQ(w->fieldText(s("STRINGNOTECONTACT")), s("Notes for Adams"));
    ASSERT_TRUE(w->setFieldText(s("CONTACTNOTE"), s("Prefers mornings")));
    ASSERT_TRUE(w->press(s("SaveNote")));
    {
        // A context of its own, so the note must have reached the table to be found.
        abc::Context db(kmdata::registry());
        CUSERFLDOBJ fields(db);
        fields.INIT(GV_CSYSTEM);
        fields.loadOrClear(oid, QString(), s("Contact"));
        EXPECT_EQ(fields.NOTES.str(), s("Prefers mornings"));
    }
    w->close();
    // Closing keeps the list's column format in the user's record.
    abc::Context db(kmdata::registry());
    // Leaves the record found in the buffer of db, from which the next line reads MEMO3. The fetch
    // comes after the close, which is when the format is written.
    ASSERT_TRUE(kmsys::fetchUserRecord(db, s("MU1"), s("ANNA")));
    EXPECT_FALSE(kmdata::KM_CTRL_RECORD(db).MEMO3.str().isEmpty());
}

TEST_F(WorkPlace, GuardedButtonsAskTheirRights)
{
    addContact(s("Adams"));
    auto w = open();
    rt::ScriptedMessages boxes;
    ui::ScriptedWindows windows;
    qobject_cast<QTableView *>(w->control(s("LISTCONTACT")))->selectRow(0);
    for (const char *button : { "NewContact", "EditContact", "ViewContact", "EditCompany", "ViewCompany" })
        w->press(s(button));
    // Five buttons and five messages: each press was refused, and refused once.
    EXPECT_EQ(boxes.count(), 5);
    for (const QString &text : boxes.texts())
        EXPECT_EQ(text, noAccessText());
    // With the right, a contact without a company says so.
    allow(1756);
    boxes.clear();
    w->press(s("EditCompany"));
    EXPECT_EQ(boxes.texts(), QStringList { s("Contact's company field is blank.") });
    // Checked at the end, so it holds for the refused presses as well as for the last one.
    EXPECT_TRUE(windows.opened().isEmpty());
}

TEST_F(WorkPlace, TheMenuCommandsOpenTheWorkplaceAndTheToDoList)
{
    rt::ScriptedMessages boxes;
    KMDESK(QString(), QString(), 3);
    KMDESK(QString(), QString(), 31);
    // Any refusal or error would appear as a box, and its text is added to the failure output.
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(windowsOf(s("MyWorkPlace")).size(), 1);
    EXPECT_EQ(windowsOf(s("BrowseToDoTask")).size(), 1);
    for (QWidget *w : windowsOf(s("MyWorkPlace")) + windowsOf(s("BrowseToDoTask")))
        w->close();
}

// The arguments a recording program wrote; waits for it, not for a time.
QStringList recorded(const QString &program)
{
    // The recording script writes its arguments to a file named after itself with ".args" added,
    // so the program's path is enough to find it.
    QFile f(program + s(".args"));
    const QDeadlineTimer deadline(10000);
    while (!f.exists() && !deadline.hasExpired())
        QThread::msleep(10);
    // The shell creates the file before the first argument is written, so its existence does not
    // yet mean it is complete.
    QThread::msleep(50);
    if (!f.open(QIODevice::ReadOnly))
        return { s("<not run>") };
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // Each argument ends with a newline, so the split leaves an empty string at the end. Only that
    // one is dropped; an argument that is itself empty stays in the list.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QString recorder(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The quoted "$@" keeps each argument whole, so one with blanks in it makes a single line. An
    // argument with a line break inside would be read back as two.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    f.close();
    // Without the execute permission the script could not be started; the file is closed first,
    // since a file still open for writing may be refused.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST_F(WorkPlace, DocumentsOpenWithoutAShellAndQuickInsertLinksEachFile)
{
    const QString oid = addContact(s("Adams"));
    auto w = open();
    // Three files in one folder: three links of the selected contact.
    QStringList files;
    for (const char *name : { "a.txt", "b.txt", "c.txt" }) {
        QFile f(m_dir.filePath(s(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The files stay empty: only their paths matter for the links.
        files << f.fileName();
    }
    // Returns the chooser in use until now, which is put back after the press because the new one
    // refers to the local file list.
    const auto old = wp::setFilesChooser([&files](const QString &title) {
        EXPECT_EQ(title, s("Choose File(s)"));
        return files;
    });
    rt::ScriptedMessages boxes;
    qobject_cast<QTableView *>(w->control(s("LISTCONTACT")))->selectRow(0);
    qobject_cast<QTabWidget *>(w->control(s("Sheet")))->setCurrentIndex(4);
    ASSERT_TRUE(w->press(s("QuickInsert")));
    wp::setFilesChooser(old);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'|').toStdString();
    auto *docs = qobject_cast<QTableWidget *>(w->control(s("LISTDOCUMENT")));
    ASSERT_EQ(docs->rowCount(), 3);
    EXPECT_EQ(w->fieldText(s("STRINGDOCCONTACT")), s("Document(s) related to Adams"));
    // The text of a link joins the contact's name and the file's name, "Adams" and "a.txt"; the
    // full path is kept in column 5.
    EXPECT_EQ(docs->item(0, 0)->text(), s("Adams-a.txt"));
    EXPECT_EQ(docs->item(0, 5)->text(), files.at(0));

    // A program of the link gets the stored path as its one argument, never through a shell.
    const QString program = recorder(m_dir, s("viewer"));
    // A file that would come into being only if a shell read the stored path, whose text goes on
    // after a semicolon with a touch command for it.
    const QString marker = m_dir.filePath(s("pwned"));
    abc::FileManager &links = kmdata::Access_KM_DOCS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    links.clearBuffer();
    auto &d = links.rec<kmdata::KM_DOCS_Record>();
    // The first cell of a row carries the OID of its link, which is how the test gets from the
    // table to the stored record.
    d.OID = docs->item(0, 0)->data(Qt::UserRole).toString();
    ASSERT_TRUE(links.fetch("PK_OID").ok());
    d.OPEN_METHOD = 1;
    d.APPS = program;
    const QString hostile = m_dir.filePath(s("a.txt; touch ")) + marker;
    d.FOLDER1 = hostile;
    ASSERT_TRUE(links.update().ok());
    docs->selectRow(0);
    w->press(s("DocOpen"));
    // One argument equal to the whole text, semicolon and blanks included, shows that the path was
    // handed over unsplit.
    EXPECT_EQ(recorded(program), QStringList { hostile });
    // Comes after recorded has waited for the program, so the absence of the file is not just a
    // matter of looking too early.
    EXPECT_FALSE(QFile::exists(marker));
    (void)oid;
}

TEST_F(WorkPlace, MailButtonsOpenAnEncodedMailtoAddressOrThePersonalComposer)
{
    const QString oid = addContact(s("Adams"));
    abc::FileManager &mails = kmdata::Access_HV_MADDR(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mails).ok());
    mails.clearBuffer();
    auto &m = mails.rec<kmdata::HV_MADDR_Record>();
    m.OID = GV_CSYSTEM.GETOID(2);
    m.SOID = oid;
    m.TYPE1 = "EMAIL1";
    m.SRC_MODULE = "MCR";
    m.E_ADDRESS = "ann@x.com?bcc=all@y.com";
    m.DEFAULT_EMAIL = 1;
    ASSERT_TRUE(mails.insert().ok());
    // Gives the contact the same module as its mail address record.
    setContact(oid, [](kmdata::KM_CONTACT_Record &c) { c.SRC_MODULE = "MCR"; });
    const QString opener = recorder(m_dir, s("xdg-open"));
    // Puts the recording script in place of the desktop's opener, so no mail program starts and
    // the address handed over can be read.
    rt::setProgramPath(s("xdg-open"), opener);
    auto w = open();
    qobject_cast<QTableView *>(w->control(s("LISTCONTACT")))->selectRow(0);
    w->press(s("Mail1"));
    rt::setProgramPath(s("xdg-open"), QString());
    // The question mark becomes %3F, while the at sign and the equals sign stay as they are.
    EXPECT_EQ(recorded(opener), QStringList { s("mailto:ann@x.com%3Fbcc=all@y.com") });

    // The personal mailbox's composer gets the quoted name and the address as the recipient text.
    QStringList composed;
    registerLibraryDispatcher(
        s("kmpost"), [&composed](const QString &first, const QString &second, std::int16_t command) {
            composed << QString::number(command) << first << second;
        });
    w->press(s("Mail2"));
    registerLibraryDispatcher(s("kmpost"), {});
    // Command 16 gets a blank first text and the recipient as the second. The address is not
    // encoded here, as it is plain recipient text and not part of a mailto address.
    EXPECT_EQ(composed, (QStringList { s("16"), QString(), s("\"Adams\" <ann@x.com?bcc=all@y.com>") }));
}

} // namespace
