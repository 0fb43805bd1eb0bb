// The contact and company criteria windows.
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/labels.h"
#include "data/kmdata.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QTreeWidget>

namespace
{

// Each test queues a handler for a prompt in `windows` and then calls the prompt function, which
// runs the handler while the window is open and returns 0 after OK or 1 after Cancel. The handler
// works the controls, and the test afterwards checks the criteria record and the user-field
// selection that came back. The prompts and the test's own table access share one context, reached
// through `db`.
class CriteriaWindows : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        // Taken after the company's path is set, because the criteria records and tables used by
        // the tests are reached through it.
        db = &kmsys::records(context);
    }
    static QString day(int y, int m, int d)
    {
        // Dates are typed into the windows as text, so the day number is put through the same
        // "@d6" picture that SetUp() makes the date format.
        return rt::FORMAT(QString::number(rt::makeDate(y, m, d)), QStringLiteral("@d6")).trimmed();
    }
    static QStringList fields(const kmcrm::ReportSettings &s)
    {
        QStringList out;
        // The chosen fields fill the array from the front and the first 0 ends them. A full list
        // has no 0, so the bound of 100 is needed as well.
        for (std::size_t i = 0; i < 100 && s.R_FIELDNO[i] != 0; ++i)
            out << QString::number(s.R_FIELDNO[i]);
        return out;
    }
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    abc::Context *db = nullptr;
};

TEST_F(CriteriaWindows, CancelLeavesTheRecordAndTheUserFieldsAsTheyCame)
{
    CCONTACTCRITERIA k(*db);
    k.ID_NO1 = "A";
    k.R_FIELDNO[0] = 3;
    k.R_FIELDNAME[0] = "Name";
    kmcrm::UserFieldCriteria users;
    // 4 is a value that priming doesn't produce, as priming resets the flags to -1. Finding 4
    // again after the cancel shows that the caller's selection was not touched.
    users.USERFLAG.fill(4);
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VID_NO1"), QStringLiteral("Z")));
        // Changes the field list as well as a plain entry, since both must be dropped on Cancel.
        w.press(QStringLiteral("REMOVE"));
        w.press(QStringLiteral("Cancel"));
    });
    // Mode 3 has a field list, which gives REMOVE something to take away.
    EXPECT_EQ(kmrpta::GetContact(context, 3, k, QString(), QStringLiteral("Export"), 1, users), 1);
    EXPECT_EQ(k.ID_NO1.str(), QStringLiteral("A"));
    EXPECT_EQ(k.R_FIELDNO[0], 3);
    EXPECT_EQ(users.USERFLAG[0], 4);
}

TEST_F(CriteriaWindows, OkFillsTheRangesTheDatesAndThePrimedChoices)
{
    abc::FileManager &codes = kmdata::Access_KM_CTRL(*db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(codes).ok());
    codes.clearBuffer();
    // A reference to the file's record buffer, not a copy. It is filled again for the second
    // insert, with clearBuffer() in between so that nothing of the group is carried into the
    // category.
    auto &code = codes.rec<kmdata::KM_CTRL_Record>();
    code.OID = "GROUP-OID";
    code.TYPE1 = "ME1";
    code.CODESTR = "G1";
    code.DESC1 = "Golfers";
    ASSERT_TRUE(codes.insert().ok());
    codes.clearBuffer();
    code.OID = "CAT-OID";
    code.TYPE1 = "MD1";
    code.CODESTR = "VIP";
    code.DESC1 = "Very important";
    ASSERT_TRUE(codes.insert().ok());
    CCONTACTCRITERIA k(*db);
    kmcrm::UserFieldCriteria users;
    users.USERFLAG.fill(4);
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Contact Details"));
        EXPECT_FALSE(w.isVisible(QStringLiteral("VRPTTITLE")));
        // Only the lower entry date and only the upper update date are typed, which tests how each
        // open end is filled in.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VDATEENTER1"), day(2024, 3, 15)));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VDATEUPDATE2"), day(2024, 4, 1)));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VLASTNAME2"), QStringLiteral("M")));
        // Longer than the field. What comes back is cut to the first 20 characters, "A city whose
        // name is".
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VCITY"), QStringLiteral("A city whose name is long")));
        // Typed and found: the hidden group OID comes with it.
        static_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")))->setCurrentIndex(0);
        // The stored description is "Golfers", so the lookup ignores case.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VMEMBERNAME"), QStringLiteral("golfers")));
        // A category typed and found keeps the typed text and takes the code.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VCATEGORY"), QStringLiteral("VIP")));
        EXPECT_EQ(w.fieldText(QStringLiteral("VCATEGORY")), QStringLiteral("VIP"));
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(kmrpta::GetContact(context, 0, k, QString(), QStringLiteral("Contact Details"), 1, users), 0);
    // The report title is made from the caption in capitals, as no title came in with the record.
    EXPECT_EQ(k.R_RPTTITLE.str(), QStringLiteral("CONTACT DETAILS"));
    // An upper bound left blank is filled with the highest character, so that every ordinary text
    // sorts below it and the range stays open at the top.
    EXPECT_EQ(k.ID_NO2.str(), QString(10, QChar(0xFF)));
    EXPECT_EQ(rt::clip(k.NAME2.str()), QString(17, QChar(0xFF)));
    EXPECT_EQ(k.DATEENTER1, rt::makeDate(2024, 3, 15));
    // The missing upper date becomes 1 January 2200, which leaves the range open to later dates.
    // The switch beside it is on because one of the two dates was given.
    EXPECT_EQ(k.DATEENTER2, rt::makeDate(2200, 1, 1));
    EXPECT_EQ(k.SELDATEENTER, 1);
    // The other way round, a missing lower date stays 0, which already lies before every real
    // date, and the range is switched on all the same.
    EXPECT_EQ(k.DATEUPDATE1, 0);
    EXPECT_EQ(k.SELDATEUPDATE, 1);
    // One end is enough for the last name too, as only VLASTNAME2 was typed.
    EXPECT_EQ(k.SELLASTNAME, 1);
    EXPECT_EQ(k.CITY.str(), QStringLiteral("A city whose name is"));
    EXPECT_EQ(k.MEMBEROID.str(), QStringLiteral("GROUP-OID"));
    EXPECT_EQ(k.SELMEMBER, 1);
    EXPECT_EQ(k.CATEGORYCODE.str(), QStringLiteral("VIP"));
    EXPECT_EQ(k.SELCATEGORY, 1);
    // Nothing was entered for the type, so its switch stays off and the criterion takes no part in
    // the selection.
    EXPECT_EQ(k.SELTYPE, 0);
    // The choices that follow were not touched by the handler. They show the state in which the
    // window is primed.
    EXPECT_EQ(k.GENDER[0].str(), QStringLiteral("1"));
    EXPECT_EQ(k.MARITAL[3].str(), QStringLiteral("1"));
    EXPECT_EQ(k.MARKED.str(), QStringLiteral("A"));
    EXPECT_EQ(k.R_PHONE[0], 1);
    EXPECT_EQ(k.R_FAX[0], 1);
    EXPECT_EQ(k.R_COLTITLE[1].str(), QStringLiteral("Phone2"));
    EXPECT_EQ(k.R_FIELDNO[0], 0); // mode 0 has no field list
    // Priming resets the prompt's user-field selection.
    EXPECT_EQ(users.USERFLAG[0], -1);
}

TEST_F(CriteriaWindows, AnIncompleteDatePairKeepsTheWindowOpen)
{
    CCONTACTCRITERIA k(*db);
    kmcrm::UserFieldCriteria users;
    int oks = 0;
    windows.on(QStringLiteral("GetContact"), [&oks](ui::WindowManager &w) {
        // Only the second birthday is given. The entry and update dates accept a single end, but
        // here OK is refused until the pair is complete.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VBIRTHDAY2"), day(1980, 1, 1)));
        w.press(QStringLiteral("OK"));
        // Counts that the window was still open after OK. The Cancel that follows is needed to let
        // the call return.
        oks += w.isOpen() ? 1 : 0;
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_EQ(kmrpta::GetContact(context, 0, k, QString(), QStringLiteral("Contact Details"), 3, users), 1);
    EXPECT_EQ(oks, 1);
    // The refused OK must not have filled the record either, or the blank upper ID would have come
    // back as the highest characters.
    EXPECT_TRUE(k.ID_NO2.isBlank());
}

TEST_F(CriteriaWindows, ModesListTheirFieldsTabsAndOrder)
{
    kmcrm::UserFieldCriteria users;
    CCONTACTCRITERIA k(*db);
    // OK without typing anything, so that what comes back are the mode's default fields.
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    ASSERT_EQ(
        kmrpta::GetContact(context, 12, k, QString(), QStringLiteral("Select contact for mail merge"), 1, users), 0);
    const QStringList merge = fields(k);
    // A sample of field numbers spread over the number range, not the full default list.
    for (const char *no : { "2", "101", "201", "221", "301" })
        EXPECT_TRUE(merge.contains(QLatin1String(no))) << no;

    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) {
        // The sort names are what the user sees. The record gets the matching work-table columns
        // instead, joined by a comma with the primary one first: BusinessCity becomes wkmtmp1:city
        // and Type becomes wkmtmp1:grp.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("PRIMARYSORT"), QStringLiteral("BusinessCity")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("SECONDARYSORT"), QStringLiteral("Type")));
        w.press(QStringLiteral("OK"));
    });
    // The same record `k` goes in again, still holding the fields chosen in mode 12.
    ASSERT_EQ(kmrpta::GetContact(context, 5, k, QString(), QStringLiteral("Contact List"), 3, users), 0);
    EXPECT_EQ(k.R_RPTORDER.str(), QStringLiteral("wkmtmp1:city,wkmtmp1:grp"));
    // The record now brings its fields: they come back, not the defaults.
    EXPECT_EQ(fields(k), merge);

    CCOMPANYCRITERIA c(*db);
    windows.on(QStringLiteral("GetCompanyProfile"), [](ui::WindowManager &w) {
        auto *tabs = static_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")));
        EXPECT_FALSE(tabs->isTabVisible(0));
        EXPECT_FALSE(tabs->isTabVisible(1));
        // The list sits directly on its tab page, so its parent widget is the page whose index
        // gives the tab's caption.
        EXPECT_EQ(tabs->tabText(tabs->indexOf(w.control(QStringLiteral("EQLIST"))->parentWidget())),
            QStringLiteral("Select Printed Field"));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetCompanyProfile(context, 7, c, QString(), QStringLiteral("Labels"), 1, users), 0);
    EXPECT_EQ(fields(c).first(), QStringLiteral("2"));
    EXPECT_EQ(c.ACC_CODE2.str(), QString(10, QChar(0xFF)));
}

// The second prompt is opened while the first is still on the screen. A selection kept in one
// shared place would be reset by the second prompt's priming, and the first would lose its flag.
TEST_F(CriteriaWindows, TwoPromptsKeepTheirOwnUserFieldSelections)
{
    CCONTACTCRITERIA first(*db);
    CCOMPANYCRITERIA second(*db);
    kmcrm::UserFieldCriteria firstUsers;
    kmcrm::UserFieldCriteria secondUsers;
    // Capturing by reference is sound here because the handler runs inside the GetContact call
    // below, while all four locals are still alive.
    windows.on(QStringLiteral("GetContact"), [&](ui::WindowManager &w) {
        // Queued before USERFIELDS is pressed, since the press opens that window at once.
        windows.on(QStringLiteral("GetUserFIelds"), [](ui::WindowManager &u) {
            auto *flags = static_cast<QTreeWidget *>(u.control(QStringLiteral("FLAGLIST")));
            static_cast<QTabWidget *>(u.control(QStringLiteral("Sheet")))->setCurrentIndex(3);
            // The flag entry works on the current row, so the row is chosen before the value is
            // typed and applied.
            flags->setCurrentItem(flags->topLevelItem(0));
            EXPECT_TRUE(u.setFieldText(QStringLiteral("FLAGVAL"), QStringLiteral("False")));
            u.press(QStringLiteral("APPLYFLAG"));
            u.press(QStringLiteral("Close"));
        });
        w.press(QStringLiteral("USERFIELDS"));
        // The other prompt, primed, opens meanwhile on its own selection.
        windows.on(QStringLiteral("GetCompanyProfile"), [](ui::WindowManager &c) { c.press(QStringLiteral("OK")); });
        EXPECT_EQ(
            kmrpta::GetCompanyProfile(w.context(), 0, second, QString(), QStringLiteral("Companies"), 1, secondUsers),
            0);
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetContact(context, 0, first, QString(), QStringLiteral("Contacts"), 1, firstUsers), 0);
    // "False" is stored as 0, which is a real choice. The -1 in the other selection means that
    // nothing was chosen for the flag.
    EXPECT_EQ(firstUsers.USERFLAG[0], 0);
    EXPECT_EQ(secondUsers.USERFLAG[0], -1);
}

// The saved-filter prompts, over two saved filters and two label types.
class FilterPrompts : public CriteriaWindows
{
protected:
    // The base class opens the way to the tables by setting `db`, so it must run first. One filter
    // is saved under type 10 for contacts and one under type 11 for companies, so that a prompt
    // which ignored the type would be caught.
    void SetUp() override
    {
        CriteriaWindows::SetUp();
        abc::FileManager &filters = kmdata::Access_KM_FILHDR(*db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(filters).ok());
        for (const auto &[type, desc, oid] : { std::tuple { 10, "Londoners", "CONTACT-FILTER" },
                 std::tuple { 11, "Big firms", "COMPANY-FILTER" } }) {
            filters.PRIMEFIELDS();
            kmdata::KM_FILHDR_RECORD(*db).FILTER_TYPE = std::int16_t(type);
            kmdata::KM_FILHDR_RECORD(*db).FILTER_DESC = desc;
            kmdata::KM_FILHDR_RECORD(*db).OID = oid;
            ASSERT_TRUE(filters.insert().ok());
        }
        abc::FileManager &labels = kmdata::Access_LABELS(*db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(labels).ok());
        // Two types, so that the test can tell that the first one becomes the default label.
        for (const char *type : { "Avery L7160", "Avery L7163" }) {
            labels.PRIMEFIELDS();
            kmdata::LABELS_RECORD(*db).LABELTYPE = type;
            ASSERT_TRUE(labels.insert().ok());
        }
    }
    // Hidden tabs stay in the widget and keep their index, so they are filtered out by visibility
    // rather than by count.
    static QStringList shownTabs(ui::WindowManager &w)
    {
        auto *tabs = static_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")));
        QStringList out;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                out << tabs->tabText(i);
        return out;
    }
};

TEST_F(FilterPrompts, EachModeShowsItsTabsAndHandsBackTheFilterAndTheDefaults)
{
    // The modes differ in which tabs they show, and the defaults follow the tabs. Default fields
    // come back where there is a field list, 17 or 7 of them, and a sort order where there is an
    // Order tab. The others give 0 fields and an empty order.
    const struct {
        std::int16_t mode;
        QStringList tabs;
        int chosen; // default fields
        const char *order;
    } cases[] = {
        { 0, { "General" }, 0, "" },
        { 2, { "General", "Phone", "Order" }, 0, "wkmtmp1:name1,wkmtmp1:name1" },
        { 3, { "General", "Export Field" }, 17, "" },
        { 4, { "General", "Select Printed Fields", "Mailing Label" }, 7, "" },
        { 5, { "General", "Select Printed Field", "Order" }, 17, "wkmtmp1:name1,wkmtmp1:name1" },
        { 9, { "General", "Product" }, 0, "" },
        { 10, { "General", "Order" }, 0, "wkmtmp1:name1,wkmtmp1:name1" },
        { 11, { "General", "Phone" }, 0, "" },
    };
    for (const auto &c : cases) {
        CCONTACTCRITERIA k(*db);
        kmcrm::UserFieldCriteria users;
        // Both arrays start with values other than the cleared ones, so that the reset at the end
        // of the loop can be seen.
        users.USERFLAG.fill(4);
        users.USERFLDCHK[0] = 1;
        windows.on(QStringLiteral("GetContactFilter"), [&c](ui::WindowManager &w) {
            EXPECT_EQ(shownTabs(w), c.tabs) << c.mode;
            EXPECT_EQ(w.title(), QStringLiteral("Contact Details"));
            EXPECT_EQ(w.helpTopic(), QStringLiteral("kestrova.chm::tools/ContactFilter.htm"));
            EXPECT_TRUE(w.isVisible(QStringLiteral("VRPTTITLE")));
            // The two modes with a Phone tab offer no choice of fax.
            if (c.mode == 2 || c.mode == 11)
                EXPECT_FALSE(w.isVisible(QStringLiteral("VFAX_1")));
            // Typed and found: the filter's OID comes with it.
            EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Londoners")));
            w.press(QStringLiteral("OK"));
        });
        ASSERT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Contact Details"), c.mode, k, 3, users), 0)
            << c.mode;
        EXPECT_EQ(k.FILTEROID.str(), QStringLiteral("CONTACT-FILTER"));
        EXPECT_EQ(k.FILTERDESC.str(), QStringLiteral("Londoners"));
        EXPECT_EQ(k.R_RPTTITLE.str(), QStringLiteral("CONTACT DETAILS"));
        // The phone, fax and label defaults come back in each mode, including those that don't
        // show the tabs for them. Two of the ten phones and one of the three faxes are switched
        // on.
        EXPECT_EQ(k.R_PHONE, (std::array<std::uint8_t, 10> { 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 }));
        EXPECT_EQ(k.R_FAX, (std::array<std::uint8_t, 3> { 1, 0, 0 }));
        EXPECT_EQ(k.R_COLTITLE[0].str(), QStringLiteral("Phone1"));
        EXPECT_EQ(k.R_COLTITLE[1].str(), QStringLiteral("Phone2"));
        EXPECT_EQ(rt::clip(k.R_COLTITLE[2].str()), QString());
        EXPECT_EQ(k.R_MAILLABEL.str(), QStringLiteral("Avery L7160"));
        EXPECT_EQ(fields(k).size(), c.chosen) << c.mode;
        EXPECT_EQ(rt::clip(k.R_RPTORDER.str()), QLatin1String(c.order)) << c.mode;
        EXPECT_EQ(k.SELPRODUCT, 0);
        EXPECT_EQ(k.SELINVDATE, 0);
        // The run's own user-field selection comes back cleared.
        EXPECT_EQ(users.USERFLAG[0], -1);
        EXPECT_EQ(users.USERFLDCHK[0], 0);
    }
}

TEST_F(FilterPrompts, CancelABlankFilterAndALoneDateWriteNothing)
{
    CCONTACTCRITERIA k(*db);
    k.FILTERDESC = "before";
    k.R_RPTTITLE = "MINE";
    k.R_FIELDNO[0] = 3;
    k.R_FIELDNAME[0] = "Name";
    kmcrm::UserFieldCriteria users;
    users.USERFLAG.fill(4);
    // All the presses belong to one window. The two refused OKs leave it open, and only the last
    // press ends it.
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) {
        // A blank filter keeps the window open; so does one transaction date alone.
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Londoners")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VINVDATE1"), day(2024, 3, 1)));
        w.press(QStringLiteral("OK"));
        w.press(QStringLiteral("REMOVE"));
        w.press(QStringLiteral("Cancel"));
    });
    // The result of 1 also shows that neither OK got through, as an accepted one would have
    // returned 0.
    EXPECT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Export"), 12, k, 1, users), 1);
    EXPECT_EQ(k.FILTERDESC.str(), QStringLiteral("before"));
    // A title that came in with the record survives a cancel, although OK would replace it, as the
    // second half of the test shows.
    EXPECT_EQ(k.R_RPTTITLE.str(), QStringLiteral("MINE"));
    EXPECT_EQ(k.R_FIELDNO[0], 3);
    EXPECT_EQ(users.USERFLAG[0], 4);

    // Both dates, even backwards, and a product: handed back with their switches.
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Londoners")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VINVDATE1"), day(2024, 3, 1)));
        // The end lies before the start. The prompt neither refuses the pair nor swaps it, and
        // both dates come back as typed.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VINVDATE2"), day(2024, 1, 1)));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Export"), 9, k, 1, users), 0);
    EXPECT_EQ(k.INVDATE1, rt::makeDate(2024, 3, 1));
    EXPECT_EQ(k.INVDATE2, rt::makeDate(2024, 1, 1));
    EXPECT_EQ(k.SELINVDATE, 1);
    // No product was entered in this window, so its switch stays off while the one for the dates
    // goes on.
    EXPECT_EQ(k.SELPRODUCT, 0);
    // The defaults again at the next call: the title is the caption's, not the one passed in.
    EXPECT_EQ(k.R_RPTTITLE.str(), QStringLiteral("EXPORT"));
}

TEST_F(FilterPrompts, ChosenFieldsComeBackByNumberAndTheListStopsAtOneHundred)
{
    CCONTACTCRITERIA k(*db);
    kmcrm::UserFieldCriteria users;
    // A name cut short is found again by its number.
    k.R_FIELDNO[0] = 4;
    k.R_FIELDNAME[0] = "Compan";
    k.R_FIELDNO[1] = 3;
    k.R_FIELDNAME[1] = "Name";
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) {
        // Column 1 of the chosen list holds the field's name. It shows the full name looked up by
        // number 4, not the cut one in the record.
        auto *chosen = static_cast<QTreeWidget *>(w.control(QStringLiteral("EQLIST")));
        EXPECT_EQ(chosen->topLevelItem(0)->text(1), QStringLiteral("CompanyName"));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Londoners")));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Export"), 3, k, 1, users), 0);
    // The order is the one in the record, 4 before 3, and is not sorted by number.
    EXPECT_EQ(fields(k), (QStringList { "4", "3" }));
    EXPECT_EQ(k.R_FIELDNAME[0].str(), QStringLiteral("CompanyName"));

    // Every group added: the list holds no more than the record's hundred.
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) {
        auto *available = static_cast<QTreeWidget *>(w.control(QStringLiteral("FQLIST")));
        auto *tabs = static_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")));
        tabs->setCurrentWidget(available->parentWidget());
        for (int i = 0; i < available->topLevelItemCount(); ++i) {
            // With a group's own row current, ADD takes all the fields below it in one press.
            available->setCurrentItem(available->topLevelItem(i));
            w.press(QStringLiteral("ADD"));
        }
        int fields = 0;
        for (int i = 0; i < available->topLevelItemCount(); ++i)
            fields += available->topLevelItem(i)->childCount();
        // Makes sure that the groups together offer more than a hundred fields. With fewer, the
        // limit checked next would not have been reached.
        EXPECT_GT(fields, 100);
        EXPECT_EQ(static_cast<QTreeWidget *>(w.control(QStringLiteral("EQLIST")))->topLevelItemCount(), 100);
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Londoners")));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Export"), 3, k, 1, users), 0);
    // The fields already chosen keep their places and the added ones go behind them, so 4 is still
    // first.
    EXPECT_EQ(fields(k).first(), QStringLiteral("4"));
    EXPECT_EQ(fields(k).size(), 100);
}

// The layout that holds `w` directly, searched from `root` down.
QLayout *holder(QLayout *root, QWidget *w)
{
    // Ends the search for items that have no layout inside them, such as spacers and plain
    // widgets. The recursion passes null for those.
    if (!root)
        return nullptr;
    // indexOf() sees only a layout's own items, so a match means that this layout holds the widget
    // directly and not through a nested one.
    if (root->indexOf(w) >= 0)
        return root;
    for (int i = 0; i < root->count(); ++i) {
        QLayoutItem *item = root->itemAt(i);
        // An item can be a layout itself or a widget that carries one, as a group box does. Both
        // are searched, depth first.
        QLayout *inner = item->layout() ? item->layout() : (item->widget() ? item->widget()->layout() : nullptr);
        if (QLayout *found = holder(inner, w))
            return found;
    }
    return nullptr;
}

// The text of the label just before `name` in its row.
QString labelBefore(ui::WindowManager &w, const QString &name)
{
    // The search starts at the layout of the entry's parent widget, so a label in another group
    // box is not taken for this one's.
    QWidget *entry = w.control(name);
    QLayout *row = holder(entry->parentWidget()->layout(), entry);
    const int at = row ? row->indexOf(entry) : -1;
    // An entry that is first in its row has nothing before it, and an item that is not a label
    // casts to null. Both cases give an empty text, which then fails the comparison with the
    // expected label.
    auto *label = at > 0 ? qobject_cast<QLabel *>(row->itemAt(at - 1)->widget()) : nullptr;
    return label ? label->text() : QString();
}

TEST_F(FilterPrompts, ThePhoneAndFieldTabsCarryTheirControls)
{
    CCONTACTCRITERIA k(*db);
    kmcrm::UserFieldCriteria users;
    // The phone modes: no fax group at all, and each column title under its phone's name.
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) {
        // The fax group exists as a control even in a mode that hides it, which is why its title
        // can be checked while isVisible() is false.
        auto *fax = qobject_cast<QGroupBox *>(w.control(QStringLiteral("FAXGROUP")));
        ASSERT_NE(fax, nullptr);
        EXPECT_EQ(fax->title(), QStringLiteral("Choose 1 Fax"));
        EXPECT_FALSE(w.isVisible(QStringLiteral("FAXGROUP")));
        // VPHONE_8 is reached by name, and its parent is the group box around the phone choices.
        auto *phones = qobject_cast<QGroupBox *>(w.control(QStringLiteral("VPHONE_8"))->parentWidget());
        ASSERT_NE(phones, nullptr);
        EXPECT_EQ(phones->title(), QStringLiteral("Choose 2 phones"));
        EXPECT_EQ(labelBefore(w, QStringLiteral("VCOLTITLE_1")), QStringLiteral("Phone 1"));
        EXPECT_EQ(labelBefore(w, QStringLiteral("VCOLTITLE_2")), QStringLiteral("Phone 2"));
        auto *group = qobject_cast<QGroupBox *>(w.control(QStringLiteral("VCOLTITLE_1"))->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QStringLiteral("Phone Column Title"));
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Contact Phone List 1"), 2, k, 3, users), 1);

    // The field chooser: Add, Remove, the two arrows, Select View; the arrows move the row.
    windows.on(QStringLiteral("GetContactFilter"), [](ui::WindowManager &w) {
        QWidget *add = w.control(QStringLiteral("ADD"));
        QLayout *buttons = holder(add->parentWidget()->layout(), add);
        ASSERT_NE(buttons, nullptr);
        QStringList order;
        // The order is read from the layout, not from the order of creation, because it is the
        // layout that decides what the user sees. Items without a widget are skipped.
        for (int i = 0; i < buttons->count(); ++i)
            if (QWidget *b = buttons->itemAt(i)->widget())
                order << b->objectName();
        EXPECT_EQ(order, (QStringList { "ADD", "REMOVE", "MOVEDOWN", "MOVEUP", "SELECTVIEW" }));
        const struct {
            const char *name, *word;
        } arrows[] = { { "MOVEDOWN", "Move down" }, { "MOVEUP", "Move up" } };
        for (const auto &a : arrows) {
            auto *b = static_cast<QAbstractButton *>(w.control(QLatin1String(a.name)));
            // The arrows have no words on them, so the tooltip is the only place where their
            // meaning is spelled out.
            EXPECT_TRUE(b->text().isEmpty()) << a.name;
            EXPECT_FALSE(b->icon().isNull()) << a.name;
            EXPECT_EQ(b->toolTip(), QLatin1String(a.word));
        }
        auto *chosen = static_cast<QTreeWidget *>(w.control(QStringLiteral("EQLIST")));
        EXPECT_EQ(chosen->headerItem()->text(0), QStringLiteral("Position"));
        EXPECT_EQ(chosen->headerItem()->text(1), QStringLiteral("Field To Be Printed"));
        static_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")))->setCurrentWidget(chosen->parentWidget());
        // ID is the first of the default fields. The arrows act on the current row, so it must be
        // chosen before they are pressed.
        chosen->setCurrentItem(chosen->topLevelItem(0));
        w.press(QStringLiteral("MOVEDOWN"));
        EXPECT_EQ(chosen->topLevelItem(1)->text(1), QStringLiteral("ID"));
        // The selection moves along with the row. Otherwise the MOVEUP below would act on the
        // field that took its place at the top.
        EXPECT_EQ(chosen->currentItem(), chosen->topLevelItem(1));
        w.press(QStringLiteral("MOVEUP"));
        EXPECT_EQ(chosen->topLevelItem(0)->text(1), QStringLiteral("ID"));
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_EQ(kmrpta::GetContactFilter(context, QString(), QStringLiteral("Custom"), 5, k, 3, users), 1);
}

TEST_F(FilterPrompts, TheCompanyPromptOpensItsRangesWideAndFindsCompanyFiltersOnly)
{
    CCOMPANYCRITERIA c(*db);
    // The record comes in with bounds, a city, a revenue and a date already set, as if left from
    // an earlier range prompt. The checks at the end show that each of these is opened or cleared,
    // so that the saved filter alone decides.
    c.ACC_CODE1 = "A";
    c.COMPANY_NAME1 = "M";
    c.CITY = "London";
    c.SELCITY = 1;
    c.REVENUE1 = *rt::Decimal::parse(QStringLiteral("100"));
    c.SELREVENUE = 1;
    c.DATEENTER1 = rt::makeDate(2024, 1, 1);
    kmcrm::UserFieldCriteria users;
    windows.on(QStringLiteral("GetCompanyProfileFilter"), [&](ui::WindowManager &w) {
        EXPECT_EQ(shownTabs(w), (QStringList { "General", "Select Printed Field", "Order" }));
        EXPECT_TRUE(w.helpTopic().isEmpty());
        // A contact filter's name is not a company filter: the filter list opens, and leaving
        // it unchosen leaves no filter.
        windows.on(QStringLiteral("Valid_CompanyFilter"), [](ui::WindowManager &v) { v.post(ui::RequestCancelled); });
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Londoners")));
        // A valid name typed into the same entry afterwards is accepted, so the failed lookup
        // leaves the prompt usable.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VFILTERDESC"), QStringLiteral("Big firms")));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetCompanyProfileFilter(context, QString(), QStringLiteral("Company List - Custom (3 columns)"), 5,
                  c, 3, users),
        0);
    EXPECT_EQ(c.FILTEROID.str(), QStringLiteral("COMPANY-FILTER"));
    // The company prompt has its own defaults for mode 5: ten fields, where the contact prompt
    // gives 17.
    EXPECT_EQ(fields(c), (QStringList { "2", "3", "4", "5", "6", "7", "8", "9", "10", "11" }));
    // The order names columns of wkmtmp4, whereas the contact prompts name those of wkmtmp1.
    EXPECT_EQ(c.R_RPTORDER.str(), QStringLiteral("wkmtmp4:company_name,wkmtmp4:company_name"));
    EXPECT_EQ(c.ACC_CODE1.str(), QString());
    // An open range has a blank lower bound and an upper one of highest characters. The old "A"
    // and "M" are gone, so no company is shut out by its code or name.
    EXPECT_EQ(c.ACC_CODE2.str(), QString(10, QChar(0xFF)));
    EXPECT_EQ(rt::clip(c.COMPANY_NAME2.str()), QString(17, QChar(0xFF)));
    EXPECT_EQ(c.COMPANY_NAME1.str(), QString());
    EXPECT_EQ(c.CITY.str(), QString());
    EXPECT_EQ(c.SELCITY, 0);
    // Value and switch are both reset. A switch left on with a revenue of 0 would still count as a
    // condition.
    EXPECT_EQ(c.REVENUE1.value(), rt::Decimal());
    EXPECT_EQ(c.SELREVENUE, 0);
    EXPECT_EQ(c.DATEENTER1, 0);
}

} // namespace
