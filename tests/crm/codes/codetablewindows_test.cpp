// The maintenance lists of the coded and the description-only code tables.
#include "tests/support/rawsql.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/codes/codetablewindows.h"
#include "crm/contacts/fieldsettings.h"
#include "crm/kmcrm.h"
#include "crm/lists/membergroups.h"
#include "crm/contacts/userfieldlookup.h"
#include "objects/contacts/userfields.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_member.h"
#include "platform/store/collation.h"
#include "sys/records.h"
#include "sys/overwrite.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QTabWidget>
#include <QTableView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

namespace
{

using namespace kmdata;

// Base fixture for the code table, member group and field setting tests. Its helpers write and
// read rows directly through the file layer, past the windows, so a test can compare what a window
// did with what is stored. They share one record buffer per table: whatever a helper leaves there
// is overwritten by the next one that uses the same table.
class CodeTableWindows : public LookupInstallation
{
protected:
    void TearDown() override
    {
        // A handler queued with windows.on whose form never opened is still pending here. Without
        // this check the expectations inside such a handler would be skipped silently and the test
        // would pass.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Returns the file manager even when opening failed: the failure is recorded and the calling
    // helper goes on, since ASSERT cannot be used in a function that returns a value.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }

    QString data() const { return GV_CSYSTEM.KM.DATAPATH.str(); }
    // Runs SQL on the database of the data folder, or of the installation folder (the field groups).
    void sql(const char *statement, bool installation = false)
    {
        // The two folders hold separate databases. Code tables and companies are changed in the
        // data folder; the items of the field groups need the flag set to true.
        const QString folder = installation ? GV_CSYSTEM.KM.INSTALL_DIR.str() : data();
        EXPECT_EQ(testsupport::rawSql(folder, QString::fromUtf8(statement)), "");
    }

    void addCode(const QString &type, const QString &code, const QString &desc)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(ctx));
        // The buffer is cleared first so that no field of a record used before slips into the new
        // row. After the insert it still holds this row, which is how addGroup gets at the new
        // OID.
        fm.clearBuffer();
        auto &c = KM_CTRL_RECORD(ctx);
        c.OID = GV_CSYSTEM.GETOID(2);
        c.TYPE1 = type;
        c.CODESTR = code;
        c.DESC1 = desc;
        ASSERT_TRUE(fm.insert().ok());
    }
    // The rows of a type in code order, as "CODE=Description".
    QStringList stored(const QString &type)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(ctx));
        auto &c = KM_CTRL_RECORD(ctx);
        fm.clearBuffer();
        c.TYPE1 = type;
        // The start is taken from the record buffer, so TYPE1 has to be filled after clearBuffer
        // and before this call. The key order runs on into the next type, so the loop itself must
        // stop at the first row of another one.
        fm.setFrom(fm.info().keyIndex("PK_TYPE1"), 1);
        QStringList out;
        while (fm.next().ok() && c.TYPE1 == type)
            out << c.CODESTR.str() + u'=' + c.DESC1.str();
        return out;
    }
    void addCompany(const QString &name, const QString &category, const QString &group)
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        // The fields are primed here instead of cleared, and no OID is assigned by hand as addCode
        // does. ACC_CODE is cut to the first 8 characters of the name.
        fm.PRIMEFIELDS();
        auto &kmb = KM_COMPANY_RECORD(ctx);
        kmb.SRC_MODULE = "MCR";
        kmb.ACC_CODE = name.left(8);
        kmb.COMPANY_NAME = name;
        kmb.CATEGORY = category;
        kmb.GRP = group;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Each company as "NAME:CATEGORY/GRP", in name order.
    QStringList companies()
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        auto &kmb = KM_COMPANY_RECORD(ctx);
        fm.clearBuffer();
        // With the buffer just cleared the walk starts at the lowest name and takes in all
        // companies, so expected lists have to name each company the test added.
        fm.setFrom(fm.info().keyIndex("DK_COMPANY_NAME"));
        QStringList out;
        while (fm.next().ok())
            out << kmb.COMPANY_NAME.str() + u':' + kmb.CATEGORY.str() + u'/' + kmb.GRP.str();
        return out;
    }

    // Opens a list, highlights the row whose code is `code` and changes it to `to` through the form.
    void changeCode(const char *type, const QString &code, const QString &to, const QString &desc = QString())
    {
        // The user stays set for the rest of the test, so later steps no longer run as the
        // fixture's own user.
        GV_CSYSTEM.UP.USERID = "KORBEL";
        // Queued before Change is pressed, because the form opens from inside that press. The
        // texts are captured by value; an empty `desc` leaves the description as it is.
        windows.on("UpdateControlCode", [to, desc](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("CODESTR", to));
            if (!desc.isEmpty()) {
                EXPECT_TRUE(w.setFieldText("DESC1", desc));
            }
            // OK may be refused, as when the new code exists already, and the form then stays
            // open. Cancel closes it so that the list can be used and closed afterwards; the
            // caller judges the outcome by the stored rows.
            w.press("OK");
            if (w.isOpen())
                w.press("Cancel");
        });
        // Clears any request left over from an earlier call before the list is made.
        window.GLOBALREQUEST() = 0;
        auto list = kmcrm::makeBrowseControlCode(window, type);
        ASSERT_TRUE(list->open());
        ASSERT_GE(highlightRow(lookup(*list), 0, code), 0);
        EXPECT_TRUE(list->press("Change"));
        list->close();
    }
};

TEST_F(CodeTableWindows, EachCodedTypeHasItsTitleFormTextPromptAndRights)
{
    // The form texts begin with a blank because the window title puts the action in front: "Adding
    // a" and " Company Category Code" give "Adding a Company Category Code". Empty rights mean
    // that the buttons ask for none. ME1 stands for a type without texts of its own, whose title
    // and form text are built from the type itself.
    const struct {
        const char *type;
        const char *title;
        const char *formText;
        const char *prompt;
        kmcrm::TableRights rights;
    } cases[] = {
        { "MC1", "Company Category Codes", " Company Category Code", "Category Code:", {} },
        { "MC2", "Company Group Codes", " Company Group Code", "Group Code:", {} },
        { "MD1", "Contact Category Codes", " Contact Category Code", "Category Code:", {} },
        { "MD2", "Contact Type Codes", " Contact Type Code", "Type Code:", {} },
        { "MD3", "Activity Type Codes", " Activity Type Code", "Type Code:", { 1211, 1212, 1213 } },
        { "MD4", "Broadcast Email Response Type Codes", " Broadcast Email Response Type Code",
            "Type Code:", { 1221, 1222, 1223 } },
        { "MD8", "Projects", " Project Record", "Project Code:", { 1231, 1232, 1233 } },
        { "MD9", "Activity Priority", " Activity Priority Record", "Priority value:", { 1202, 1203, 1204 } },
        { "ME1", "Control Codes ME1", " Control Code - ME1", "Code:", {} },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kmcrm::codeTableTitle(c.type), QString::fromLatin1(c.title)) << c.type;
        EXPECT_EQ(kmcrm::codeTableFormText(c.type), QString::fromLatin1(c.formText)) << c.type;
        EXPECT_EQ(kmcrm::codeTablePrompt(c.type), QString::fromLatin1(c.prompt)) << c.type;
        EXPECT_EQ(kmcrm::codeTableRights(c.type), c.rights) << c.type;
        auto list = kmcrm::makeBrowseControlCode(window, c.type);
        ASSERT_TRUE(list->open()) << c.type;
        EXPECT_EQ(list->title(), QString::fromLatin1(c.title)) << c.type;
        list->close();
    }
}

TEST_F(CodeTableWindows, EachDescriptionTypeHasItsTextsWidthAndRights)
{
    // N and O types are user fields of contacts and companies, with the field number taken from
    // the type: N12 gives "[12]" and O07 gives "[07]". N12 is passed padded with blanks; the title
    // keeps them while the form text does not. ZZ9 shows the fallback for an unknown type, with
    // width 30 and no "Record" at the end of the form text.
    const struct {
        const char *type;
        const char *title;
        const char *tab;
        const char *header;
        const char *formText;
        const char *prompt;
        int width;
        kmcrm::TableRights rights;
    } cases[] = {
        { "MC3", "Knowledgebase Sections", "By Section", "Section", " Knowledgebase Section Record", "Section:", 30,
            { 1411, 1412, 1413 } },
        { "MC4", "Knowledgebase Keywords", "By Keyword", "Keyword", " Knowledgebase Keyword Record", "Keyword:", 30,
            { 1421, 1422, 1423 } },
        { "MC5", "Document Groups", "By Group", "Document Group", " Document Group Record", "Document Group:", 30, {} },
        { "MD5", "Contact Lead Sources", "By Lead Source", "Lead Source", " Contact Lead Source Record",
            "Lead Source:", 20, {} },
        { "MD6", "Favorite Web Sites Category", "By Category", "Category", " Favorite Web Site Category Record",
            "Category:", 30, { 2411, 2412, 2413 } },
        { "MD7", "Favorite Web Sites Group", "By Group", "Group", " Favorite Web Site Group Record", "Group:", 30,
            { 2421, 2422, 2423 } },
        { "N12            ", "Control Codes N12            ", "By Description", "Description",
            " Contact User field [12] Lookup Record", "Description:", 40, {} },
        { "O07", "Control Codes O07", "By Description", "Description", " Company User field [07] Lookup Record",
            "Description:", 40, {} },
        { "ZZ9", "Control Codes ZZ9", "By Description", "Description", " Control Codes ZZ9", "Description:", 30, {} },
    };
    for (const auto &c : cases) {
        const kmcrm::DescTableText t = kmcrm::descTableText(c.type);
        EXPECT_EQ(t.title, QString::fromLatin1(c.title)) << c.type;
        EXPECT_EQ(t.tab, QString::fromLatin1(c.tab)) << c.type;
        EXPECT_EQ(t.header, QString::fromLatin1(c.header)) << c.type;
        EXPECT_EQ(t.formText, QString::fromLatin1(c.formText)) << c.type;
        EXPECT_EQ(t.prompt, QString::fromLatin1(c.prompt)) << c.type;
        EXPECT_EQ(t.width, c.width) << c.type;
        EXPECT_EQ(kmcrm::descTableRights(c.type), c.rights) << c.type;
    }
}

TEST_F(CodeTableWindows, PrioritiesShowThreeColumnsTakeOneDigitAndGetTheirDefaultsOnce)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    // The first opening fills the empty table with the defaults; the second finds them there and
    // must not add them again, or stored would return six rows below.
    for (int i = 0; i < 2; ++i) {
        auto list = kmcrm::makeBrowseControlCode(window, "MD9");
        ASSERT_TRUE(list->open());
        // The third column shows a text of its own, not DESC1: the second priority reads "Med"
        // here but is stored with the description "Medium".
        EXPECT_EQ(column(lookup(*list), 2), (QStringList { "High", "Med", "Low" }));
        list->close();
    }
    EXPECT_EQ(stored("MD9"), (QStringList { "1=High", "2=Medium", "3=Low" }));
    windows.on("UpdateControlCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Activity Priority Record"));
        EXPECT_TRUE(w.isVisible("DESC3"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "4"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Whenever"));
        EXPECT_TRUE(w.setFieldText("DESC3", "Any"));
        EXPECT_TRUE(w.press("OK"));
    });
    auto list = kmcrm::makeBrowseControlCode(window, "MD9");
    ASSERT_TRUE(list->open());
    EXPECT_TRUE(list->press("Insert"));
    list->close();
    // Rows come in code order, so the new code 4 is at index 3. QStringList::value gives an empty
    // string when the row is missing, so a failed insert shows as a mismatch and not as a crash.
    EXPECT_EQ(stored("MD9").value(3), QStringLiteral("4=Whenever"));
}

TEST_F(CodeTableWindows, ButtonsAskTheTypesRightAndARefusalOpensNoForm)
{
    // CLERK has no rights: "MD3" refuses Insert, "MC1" asks nothing and opens the form.
    auto activity = kmcrm::makeBrowseControlCode(window, "MD3");
    ASSERT_TRUE(activity->open());
    EXPECT_TRUE(activity->press("Insert"));
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    activity->close();
    // Queued only after the MD3 list is closed, so this handler can serve no form but the one of
    // MC1.
    windows.on("UpdateControlCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Company Category Code"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "RETAIL"));
        EXPECT_TRUE(w.press("OK"));
    });
    auto category = kmcrm::makeBrowseControlCode(window, "MC1");
    ASSERT_TRUE(category->open());
    EXPECT_TRUE(category->press("Insert"));
    category->close();
    // An empty description is accepted, which leaves nothing after the equals sign. The message
    // count below is still the one from the MD3 refusal, so MC1 raised none.
    EXPECT_EQ(stored("MC1"), QStringList { "RETAIL=" });
    EXPECT_EQ(messages.texts().size(), 1);
}

TEST_F(CodeTableWindows, ASecondCodeOfATypeIsRefusedAndTheFormStaysOpen)
{
    addCode("MC2", "WHOLESALE", "Wholesalers");
    windows.on("UpdateControlCode", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("CODESTR", "WHOLESALE"));
        w.press("OK");
        // The open form is the sign of the refusal: an accepted OK would have closed it. Cancel
        // then ends it without writing, and the row added at the start keeps its description.
        EXPECT_TRUE(w.isOpen());
        w.press("Cancel");
    });
    auto list = kmcrm::makeBrowseControlCode(window, "MC2");
    ASSERT_TRUE(list->open());
    EXPECT_TRUE(list->press("Insert"));
    list->close();
    EXPECT_EQ(stored("MC2"), QStringList { "WHOLESALE=Wholesalers" });
    EXPECT_FALSE(messages.texts().isEmpty());
}

TEST_F(CodeTableWindows, AChangedCodeIsCarriedIntoItsHoldersOnly)
{
    addCode("MC1", "RETAIL", "Retail");
    addCode("MC2", "EAST", "East");
    addCompany("Alpha", "RETAIL", "EAST");
    addCompany("Beta", "RETAILER", "EAST");
    addCompany("Gamma", "RETAIL    X", "WEST"); // longer than the form allows: its first 10 count
    // Holders are matched on the full 10 characters of the code, blanks included. Alpha's RETAIL
    // matches. Gamma's value is RETAIL, four blanks and an X, so its first 10 characters equal the
    // padded code and it becomes SHOP. Beta's RETAILER only begins with the code and stays.
    changeCode("MC1", "RETAIL", "SHOP");
    EXPECT_EQ(stored("MC1"), QStringList { "SHOP=Retail" });
    EXPECT_EQ(companies(), (QStringList { "Alpha:SHOP/EAST", "Beta:RETAILER/EAST", "Gamma:SHOP/WEST" }));

    // A description change walks nothing.
    sql("UPDATE km_company SET CATEGORY = 'OLD' WHERE COMPANY_NAME = 'Beta';");
    // The code typed is the one already there, so only DESC1 differs. Beta's OLD was written past
    // the file layer and must still be there afterwards.
    changeCode("MC2", "EAST", "EAST", "Eastern");
    EXPECT_EQ(stored("MC2"), QStringList { "EAST=Eastern" });
    EXPECT_EQ(companies(), (QStringList { "Alpha:SHOP/EAST", "Beta:OLD/EAST", "Gamma:SHOP/WEST" }));
}

TEST_F(CodeTableWindows, AFailedCarryKeepsTheOldCodeEverywhereAndIsReported)
{
    addCode("MC2", "EAST", "East");
    addCompany("Alpha", "", "EAST");
    // The trigger makes SQLite abort each update of a company, so carrying the code into Alpha
    // fails after the form has accepted it. The code row and its holders change together or not at
    // all, so EAST must be found in both places afterwards.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON km_company BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    changeCode("MC2", "EAST", "ORIENT");
    EXPECT_EQ(stored("MC2"), QStringList { "EAST=East" });
    EXPECT_EQ(companies(), QStringList { "Alpha:/EAST" });
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().startsWith(QStringLiteral("Unable to change the code EAST to ORIENT")));

    // A code row that is refused (the type has the new code already) leaves the holders as well.
    sql("DROP TRIGGER refuse;");
    addCode("MC2", "WEST", "West");
    // Here the companies could be updated, but the code row cannot: MC2 already has WEST. Alpha
    // must keep EAST, or it would have moved to the other group. The form stays open after the
    // refusal and is closed by the Cancel in changeCode.
    changeCode("MC2", "EAST", "WEST");
    EXPECT_EQ(stored("MC2"), (QStringList { "EAST=East", "WEST=West" }));
    EXPECT_EQ(companies(), QStringList { "Alpha:/EAST" });
}

TEST_F(CodeTableWindows, AUserFieldLookupValueGetsAHiddenCodeAndMayRepeat)
{
    // The same description is entered twice on purpose: values of a user field may repeat, unlike
    // the codes of a coded table.
    for (int i = 0; i < 2; ++i) {
        windows.on("UpdateControlDesc", [](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Adding a Contact User field [12] Lookup Record"));
            EXPECT_TRUE(w.setFieldText("DESC1", "Golf"));
            EXPECT_TRUE(w.press("OK"));
        });
        // The form is called without a list, so the request that a list's Insert button would set
        // is given by hand, and the outcome is read from the response.
        window.GLOBALREQUEST() = ui::InsertRecord;
        kmcrm::UpdateControlDesc(window, QStringLiteral("N12            "));
        EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    }
    const QStringList rows = stored("N12");
    ASSERT_EQ(rows.size(), 2);
    // Both descriptions are Golf, so the rows can only differ in their code, which the form does
    // not show. The equals sign at index 15 means that this code is 15 characters long. The rows
    // were written under the padded type and are found here under plain N12.
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("=Golf")));
    EXPECT_EQ(rows[0].indexOf(u'='), 15);
}

TEST_F(CodeTableWindows, TheDispatcherOpensTheTablesUnderTheirCommands)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    const std::pair<std::int16_t, const char *> cases[]
        = { { 4, "Company Category Codes" }, { 37, "Activity Priority" }, { 29, "Contact Lead Sources" },
              { 47, "Knowledgebase Keywords" }, { 9, "Member Groups" },
              { 8, "Company Profile Entry User Data Field Properties" }, { 32, "Contact Profile User Field Lookup" } };
    for (const auto &[command, title] : cases) {
        // The dispatcher hands back no window, so the loop below looks for a visible top-level
        // widget with exactly the expected title.
        KMCRM(QString(), QString(), command);
        QWidget *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String(title))
                opened = w;
        ASSERT_NE(opened, nullptr) << title;
        // Each window is closed and its pending events are run before the next command, so that
        // one case leaves nothing behind for the search of the next.
        opened->close();
        QApplication::processEvents();
    }
}

TEST_F(CodeTableWindows, TheCityListShowsEachColumnOnce)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    KMCRM(QString(), QString(), 26);
    QWidget *opened = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("City Records"))
            opened = w;
    ASSERT_NE(opened, nullptr);
    auto *list = opened->findChild<QTableView *>();
    ASSERT_NE(list, nullptr);
    QStringList headings;
    // Columns without a heading are skipped. A column listed twice would put its heading into the
    // result twice and break the comparison, which also fixes the order.
    for (int c = 0; c < list->model()->columnCount(); ++c)
        if (const QString h = list->model()->headerData(c, Qt::Horizontal).toString(); !h.isEmpty())
            headings << h;
    EXPECT_EQ(headings,
        (QStringList { "City", "Post Code", "State", "County", "Country", "Phone Area Code", "Time Zone" }));
    opened->close();
    QApplication::processEvents();
}

// A group is a code row of type ME1, and a membership is a row of its own that links the group's
// OID (GRP_OID) to a contact's OID (SOID). The helpers therefore pass OIDs around, not codes or ID
// numbers.
class MemberGroups : public CodeTableWindows
{
protected:
    QString addGroup(const QString &code, const QString &desc)
    {
        addCode("ME1", code, desc);
        // Read from the shared buffer that addCode has just filled, so no other access to the code
        // table may come in between. A failed ASSERT in addCode returns only from addCode; this
        // line still runs.
        return KM_CTRL_RECORD(ctx).OID.str();
    }
    QString addContact(const QString &id, const QString &name)
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.PRIMEFIELDS();
        auto &kmc = KM_CONTACT_RECORD(ctx);
        kmc.SRC_MODULE = "MCR";
        kmc.ID_NO = id;
        kmc.NAME1 = name;
        EXPECT_TRUE(fm.insert().ok());
        // The OID is not assigned above, so it is taken from the record after the insert, once it
        // is settled.
        return kmc.OID.str();
    }
    void addMember(const QString &group, const QString &contact)
    {
        abc::FileManager &fm = opened(Access_KM_MEMBER(ctx));
        fm.clearBuffer();
        auto &m = KM_MEMBER_RECORD(ctx);
        m.OID = GV_CSYSTEM.GETOID(2);
        m.SOID = contact;
        m.GRP_OID = group;
        m.SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
    }
    std::int64_t members(const QString &group)
    {
        // Starts at -1 so that a count that failed without setting it cannot pass for an empty
        // group.
        std::int64_t n = -1;
        EXPECT_TRUE(kmcrm::countGroupMembers(ctx, group, n).ok());
        return n;
    }
    // The member tree as "name/ID" per row, in the order shown. Without a tree of that name the
    // result is an empty list.
    static QStringList shown(ui::WindowManager &w)
    {
        auto *tree = w.window()->findChild<QTreeWidget *>(QStringLiteral("Members"));
        QStringList out;
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0) + u'/' + tree->topLevelItem(i)->text(1);
        return out;
    }
};

TEST_F(MemberGroups, TheMembersFollowTheGroupInNameOrderWithTheirTotal)
{
    const QString golf = addGroup("GOLF", "Golfers");
    addGroup("NONE", "Nobody");
    // Added out of name order, so the key order of the memberships is not the name order.
    addMember(golf, addContact("C3", "Zoe Adams"));
    addMember(golf, addContact("C1", "anna Berg"));
    addMember(golf, addContact("C2", "Mark Cole"));
    auto list = kmcrm::makeBrowseMemberGroup(window, "ME1");
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), QStringLiteral("Member Groups"));
    // Highlighting a row in the list is what fills the member tree and the total, so both are read
    // only after it. In the expected order anna comes before Mark and Zoe, which holds only when
    // case is ignored: by character code a small a sorts after a capital Z.
    ASSERT_GE(highlightRow(lookup(*list), 0, "GOLF"), 0);
    EXPECT_EQ(shown(*list), (QStringList { "anna Berg/C1", "Mark Cole/C2", "Zoe Adams/C3" }));
    EXPECT_EQ(list->fieldText("Total"), QStringLiteral("3"));
    ASSERT_GE(highlightRow(lookup(*list), 0, "NONE"), 0);
    EXPECT_TRUE(shown(*list).isEmpty());
    EXPECT_EQ(list->fieldText("Total"), QStringLiteral("0"));
    list->close();
}

// Pages read one after the other from the last member's place give the whole group in name order,
// also where a page ends among names equal but for case or among members without a contact.
TEST_F(MemberGroups, PagesFromTheLastMembersPlaceGiveTheWholeGroupInNameOrder)
{
    const QString big = addGroup("BIG", "Big");
    const QString other = addGroup("OTHER", "Other");
    const char *names[] = { "Mark", "anna", "ANNA", "Zoe", "Anna", "bert", "Mark", "émile", "Eve", "mark" };
    // Every fourth contact goes to the other group: of i = 0 to 29 the seven values 3, 7, 11, 15,
    // 19, 23 and 27. That leaves 23 for the big group. The names repeat every ten, which gives
    // many that are equal or differ only in case.
    for (int i = 0; i < 30; ++i)
        addMember(i % 4 == 3 ? other : big, addContact(QStringLiteral("C%1").arg(i), QString::fromUtf8(names[i % 10])));
    // These two memberships point to contacts that do not exist. They are still counted, which
    // brings the group to 23 + 2 = 25, and having no name they come first.
    addMember(big, QStringLiteral("GONE1"));
    addMember(big, QStringLiteral("GONE2"));
    std::vector<kmcrm::GroupMember> whole;
    // No starting place and a limit far above 25 give the whole group in one read; the pages below
    // are measured against it.
    ASSERT_TRUE(kmcrm::groupMembers(ctx, big, nullptr, 1000, whole).ok());
    ASSERT_EQ(std::int64_t(whole.size()), members(big));
    ASSERT_EQ(whole.size(), 25u);
    EXPECT_TRUE(whole[0].name.isEmpty() && whole[1].name.isEmpty());
    for (std::size_t i = 1; i < whole.size(); ++i) {
        // The order is by name without regard to case, and by rowid among equal names. Without the
        // second part a place within a run of equal names would not be unique, and a page ending
        // there could skip or repeat members.
        const int c = store::compareNoCase(whole[i - 1].name, whole[i].name);
        EXPECT_TRUE(c < 0 || (c == 0 && whole[i - 1].rowid < whole[i].rowid)) << i;
    }
    // Size 1 ends a page after each member, so also between the two without a name and inside each
    // run of equal names; it takes 25 full pages and an empty one. Size 3 gives eight full pages
    // and one member, size 7 gives three full pages and four.
    for (const int size : { 1, 3, 7 }) {
        std::vector<kmcrm::GroupMember> paged, page;
        do {
            // The place is the last member collected so far. The pointer goes into `paged`, so the
            // page is read into a vector of its own and appended only after the call. A page
            // shorter than the size ends the loop; the second condition stops it when the place
            // does not advance.
            ASSERT_TRUE(kmcrm::groupMembers(ctx, big, paged.empty() ? nullptr : &paged.back(), size, page).ok());
            paged.insert(paged.end(), page.begin(), page.end());
        } while (int(page.size()) == size && paged.size() <= whole.size());
        EXPECT_EQ(paged, whole) << size;
    }
}

TEST_F(MemberGroups, DeletingAGroupTakesAllItsMembersOrNothing)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    const QString golf = addGroup("GOLF", "Golfers");
    const QString chess = addGroup("CHESS", "Chess");
    for (int i = 0; i < 5; ++i)
        addMember(golf, addContact(QStringLiteral("G%1").arg(i), QStringLiteral("Golfer %1").arg(i)));
    // A member of both groups, so that deleting one group can be seen to leave the contact's other
    // membership alone. GOLF now has 5 + 1 = 6 members.
    const QString both = addContact("B", "Both");
    addMember(golf, both);
    addMember(chess, both);

    // A group row that cannot go keeps its members too, and the failure is told.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON km_ctrl BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    auto list = kmcrm::makeBrowseMemberGroup(window, "ME1");
    ASSERT_TRUE(list->open());
    ASSERT_GE(highlightRow(lookup(*list), 0, "GOLF"), 0);
    // The answer has to be queued before the press, because the question is asked inside it. The
    // deletion then fails at the group row, and all six memberships must still be there.
    messages.answer(rt::Button::Yes);
    EXPECT_TRUE(list->press("Delete"));
    EXPECT_EQ(members(golf), 6);
    EXPECT_EQ(stored("ME1").size(), 2);
    ASSERT_EQ(messages.texts().size(), 2);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("Confirm to delete Member Group?"));
    EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("Unable to delete memeber group (km_ctrl) record.")));

    // No changes nothing; Yes takes the members and the group, and no other group's members.
    sql("DROP TRIGGER refuse;");
    messages.answer(rt::Button::No);
    EXPECT_TRUE(list->press("Delete"));
    EXPECT_EQ(members(golf), 6);
    // Nothing else runs while the unit is open.
    bool ranInside = false;
    // A timer of zero fires as soon as the event loop turns. If the deletion processed events
    // while its transaction was open, the flag would be set by the time the press returns.
    QTimer::singleShot(0, list->window(), [&] { ranInside = true; });
    messages.answer(rt::Button::Yes);
    EXPECT_TRUE(list->press("Delete"));
    EXPECT_FALSE(ranInside);
    EXPECT_EQ(members(golf), 0);
    // Only the membership in CHESS is left of the contact that was in both groups.
    EXPECT_EQ(members(chess), 1);
    EXPECT_EQ(stored("ME1"), QStringList { "CHESS=Chess" });
    list->close();
}

TEST_F(MemberGroups, TheButtonsAskTheirRightsAndTheBuilderGetsTheThreadNumber)
{
    addGroup("GOLF", "Golfers");
    auto list = kmcrm::makeBrowseMemberGroup(window, "ME1");
    ASSERT_TRUE(list->open());
    // The fixture's user has no rights here, so each of the four buttons ends in the same message.
    // No form handler is queued, because none of them may open a window.
    for (const char *button : { "Insert", "Delete", "Organize", "UseCriteria" })
        EXPECT_TRUE(list->press(button)) << button;
    EXPECT_EQ(messages.texts().size(), 4);
    for (const QString &text : messages.texts())
        EXPECT_EQ(text, noAccessText());
    list->close();
    // The blanks after the name are dropped before the separator and the thread number are added,
    // and the result is filled up with blanks at the end.
    EXPECT_EQ(kmcrm::memberCriteriaText("Golfers   ", 7), QStringLiteral("Golfers##**7                   "));
}

// Tests of the windows that set captions, patterns and validity of user fields. These live in the
// field groups of the installation folder, not in the data folder like the code tables.
class FieldSettings : public CodeTableWindows
{
protected:
    // The items of ContactProfile as "NAME=caption|pattern|validity", only those named.
    QStringList items(const QStringList &names)
    {
        // A new group object is loaded on each call, so the result shows what is stored and not
        // what an open window holds. The items come in the group's own order, whatever the order
        // of `names`.
        CFLDGRPOBJ group(ctx);
        group.INIT(GV_CSYSTEM);
        group.LOAD(QStringLiteral("ContactProfile"));
        QStringList out;
        for (const auto &item : group.ITMQ)
            if (names.contains(rt::clip(item.FLD_NAME.str())))
                out << rt::clip(item.FLD_NAME.str()) + u'=' + item.TEXT_LINE.str() + u'|' + item.ENTRY_PATTERN.str()
                        + u'|' + QString::number(item.SYSTEM4);
        return out;
    }
    void setText(ui::WindowManager &w, const QString &name, const QString &text)
    {
        auto *e = w.window()->findChild<QLineEdit *>(name);
        ASSERT_NE(e, nullptr) << qPrintable(name);
        e->setText(text);
    }
};

TEST_F(FieldSettings, DecimalPlacesCaptionsAndValidityRoundTripAndCancelWritesNothing)
{
    // Gives the number field two decimal places to start from. The window reads the 2 behind the
    // point of @n_14.2 into its spin box, and saving 3 must turn the pattern into @n_14.3.
    sql("UPDATE hv_flditm SET ENTRY_PATTERN = '@n_14.2' WHERE FLD_NAME = 'Number03';", true);
    const QStringList names { "Number03", "Flag15", "User05" };
    const QStringList before = items(names);
    ASSERT_EQ(before.size(), 3);
    // Cancel goes first, with the same edits as OK. The second round then checks twice that
    // nothing was written: through the stored items and through the spin box, which must show 2
    // again.
    for (bool ok : { false, true }) {
        auto w = kmcrm::makeContactFieldSetting(window, QStringLiteral("ContactProfile"));
        ASSERT_TRUE(w->open());
        EXPECT_EQ(w->title(), QStringLiteral("Contact Profile Entry User Data Field Properties"));
        auto *places = w->window()->findChild<QSpinBox *>(QStringLiteral("Decimal03"));
        ASSERT_NE(places, nullptr);
        EXPECT_EQ(places->value(), 2);
        places->setValue(3);
        setText(*w, QStringLiteral("Flag15"), QStringLiteral("Newsletter"));
        setText(*w, QStringLiteral("User05"), QStringLiteral("Region"));
        w->window()->findChild<QCheckBox *>(QStringLiteral("Valid05"))->setChecked(true);
        EXPECT_TRUE(w->press(ok ? "OK" : "Cancel"));
        if (!ok) {
            EXPECT_EQ(items(names), before);
        }
    }
    EXPECT_EQ(
        items(names), (QStringList { "Flag15=Newsletter||0", "Number03=Number03|@n_14.3|0", "User05=Region||1" }));
}

TEST_F(FieldSettings, MissingItemsAreAddedForNumbersDatesAndTypedCaptions)
{
    // Items of an older installation that lacks some.
    abc::FileManager &fm = opened(Access_HV_FLDITM(ctx));
    auto &hvi = HV_FLDITM_RECORD(ctx);
    // Removes the items by field name alone, in whatever group they are. The key is walked from
    // the name's first entry until another name turns up.
    for (const char *name : { "Number01", "Date05", "User07", "User08" }) {
        fm.clearBuffer();
        hvi.FLD_NAME = name;
        fm.setFrom(fm.info().keyIndex("DK_FLD_NAME"), 1);
        while (fm.next().ok() && hvi.FLD_NAME == name)
            ASSERT_TRUE(fm.remove().ok()) << name;
    }
    auto w = kmcrm::makeContactFieldSetting(window, QStringLiteral("ContactProfile"));
    ASSERT_TRUE(w->open());
    setText(*w, QStringLiteral("User07"), QStringLiteral("Hobby"));
    EXPECT_TRUE(w->press("OK"));
    // The untouched Number01 and Date05 come back with their own names as captions, the number
    // with a pattern of no decimal places. User07 is added because a caption was typed. User08 was
    // left blank, so it stays missing and is not in the result.
    EXPECT_EQ(items({ "Number01", "Date05", "User07", "User08" }),
        (QStringList { "Date05=Date05||0", "Number01=Number01|@n_14.0|0", "User07=Hobby||0" }));
}

TEST_F(FieldSettings, TheLookupWindowListsTextFieldsToFortyAndTheValuesOfTheSelectedOne)
{
    // Only the first two belong to the field picked below: O07 is company field 07. N07 is the
    // same number for contacts, O08 another company field; neither may show up. The codes run
    // against the descriptions, so Amber before Blue proves the order is by description.
    addCode("O07", "X1", "Blue");
    addCode("O07", "X2", "Amber");
    addCode("N07", "X3", "Contact only");
    addCode("O08", "X4", "Other field");
    auto w = kmcrm::makeBrowseUserFldLookup(window, QStringLiteral("CompanyProfile"));
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Company Profile User Field Lookup"));
    auto *sheet = w->window()->findChild<QTabWidget *>(QStringLiteral("Sheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->tabText(0), QStringLiteral("By Field Name"));
    auto *fields = w->window()->findChild<QTreeWidget *>(QStringLiteral("Fields"));
    auto *values = w->window()->findChild<QTreeWidget *>(QStringLiteral("Values"));
    ASSERT_TRUE(fields && values);
    ASSERT_EQ(fields->topLevelItemCount(), 40);
    EXPECT_EQ(fields->topLevelItem(39)->text(0), QStringLiteral("User40"));
    // Index 6 is User07, as the list starts at User01. Making it current loads its values and also
    // sets the type that Insert uses.
    fields->setCurrentItem(fields->topLevelItem(6));
    ASSERT_EQ(values->topLevelItemCount(), 2);
    EXPECT_EQ(values->topLevelItem(0)->text(0), QStringLiteral("Amber"));
    EXPECT_EQ(values->topLevelItem(1)->text(0), QStringLiteral("Blue"));

    windows.on("UpdateControlDesc", [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Company User field [07] Lookup Record"));
        EXPECT_TRUE(f.setFieldText("DESC1", "Cyan"));
        EXPECT_TRUE(f.press("OK"));
    });
    EXPECT_TRUE(w->press("Insert"));
    // The values are loaded again after the insert, giving Amber, Blue and Cyan. Index 1 is
    // therefore Blue, and once it is deleted Cyan moves up into its place.
    EXPECT_EQ(values->topLevelItemCount(), 3);
    values->setCurrentItem(values->topLevelItem(1)); // Blue
    messages.answer(rt::Button::Yes);
    EXPECT_TRUE(w->press("Delete"));
    ASSERT_EQ(values->topLevelItemCount(), 2);
    EXPECT_EQ(values->topLevelItem(1)->text(0), QStringLiteral("Cyan"));
    // The contact value with the same field number is untouched by the insert and the deletion.
    EXPECT_EQ(stored("N07").size(), 1);
    w->close();
}

} // namespace
