// The user-field selection window and the reports' selection runs in their progress window.
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "objects/filters/criteria.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/contacts/selection.h"
#include "reports/kmrpta/contacts/userfieldprompt.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace
{

// Checks the user-field choices first as a plain object, then through their window, and last runs
// the contact selection while Cancel is pressed in its progress window. The plain tests load
// catalogue rows, apply ranges and settings, and close into a criteria object whose slots were
// filled beforehand, so that kept, blanked and rewritten slots can be told apart. The window tests
// share global session values and a list of scripted windows: a handler has to be registered under
// a window's name before the call that opens that window.
kmdata::HV_FLDITM_Record item(const char *name, const char *label)
{
    kmdata::HV_FLDITM_Record r;
    r.FLD_NAME = name;
    r.TEXT_LINE = label;
    return r;
}

TEST(UserFieldChoices, StringFieldsInLabelOrderAndCloseWritesOnlyWhatTheRowsName)
{
    kmrpta::UserFieldChoices choices;
    // User45 and Flag25 lie past the 40 strings and 20 flags the window lists, so they are dropped
    // and two texts and two flags remain.
    choices.load({ item("User01", "Region"), item("User03", "Hobby"), item("User45", "Too far"),
        item("Flag02", "Smoker"), item("Flag05", "Golfer"), item("Flag25", "Too far"), item("Number03", "Score"),
        item("Date02", "Renewal") });
    ASSERT_EQ(choices.texts.size(), 2u);
    // A row's index follows its label while its slot follows the number in the field name: Hobby
    // comes before Region, so index 0 holds User03 and index 1 holds User01.
    EXPECT_EQ(choices.texts[0].label, QStringLiteral("Hobby"));
    EXPECT_EQ(choices.texts[0].no, 3);
    EXPECT_EQ(choices.texts[1].label, QStringLiteral("Region"));
    ASSERT_EQ(choices.flags.size(), 2u);
    EXPECT_EQ(choices.flags[0].setting, QStringLiteral("Both"));
    EXPECT_EQ(choices.numberLabels[2], QStringLiteral("Score"));
    // No Number01 row was loaded, so the first caption keeps its default text; Number03 replaced
    // the third.
    EXPECT_EQ(choices.numberLabels[0], QStringLiteral("Number1:"));
    EXPECT_EQ(choices.dateLabels[1], QStringLiteral("Renewal"));

    // Refusals change nothing.
    EXPECT_EQ(choices.apply(1, QString(), QStringLiteral("M")), kmrpta::UserFieldChoices::Refusal::FromBlank);
    EXPECT_EQ(choices.apply(1, QStringLiteral("A"), QStringLiteral(" ")), kmrpta::UserFieldChoices::Refusal::ToBlank);
    EXPECT_TRUE(choices.texts[1].from.isEmpty());
    EXPECT_EQ(choices.apply(1, QStringLiteral("A"), QStringLiteral("M")), kmrpta::UserFieldChoices::Refusal::None);
    choices.flags[1].setting = QStringLiteral("False");

    kmcrm::UserFieldCriteria selection;
    selection.USERFLDCHK[2] = 1; // set by an earlier opening
    selection.USERFLD1[2] = "old";
    selection.USERFLD1[10] = "untouched";
    // 7 is none of the values a setting is written as here (-1 for Both, 0 for False, 1 for True),
    // so a slot still holding 7 was not written.
    selection.USERFLAG.fill(7);
    selection.USERNUMCHK[0] = 1;
    selection.USERDATECHK[4] = 1;
    choices.close(selection);
    // Row 1 is Region, number 1, so its range lands in slot 0. Hobby, number 3, has no range and
    // blanks the old text in slot 2.
    EXPECT_EQ(selection.USERFLD1[0].str(), QStringLiteral("A"));
    EXPECT_EQ(selection.USERFLD2[0].str(), QStringLiteral("M"));
    EXPECT_EQ(selection.USERFLDCHK[0], 1);
    EXPECT_TRUE(selection.USERFLD1[2].isBlank());
    EXPECT_EQ(selection.USERFLDCHK[2], 1);
    EXPECT_EQ(selection.USERFLD1[10].str(), QStringLiteral("untouched"));
    // Flag02 was left at Both and gives -1 in slot 1, Flag05 was set to False and gives 0 in slot
    // 4. Slot 0 has no listed flag and keeps its 7.
    EXPECT_EQ(selection.USERFLAG[1], -1);
    EXPECT_EQ(selection.USERFLAG[4], 0);
    EXPECT_EQ(selection.USERFLAG[0], 7);
    // The numbers and dates are always rewritten from the window's own, cleared values.
    EXPECT_EQ(selection.USERNUMCHK[0], 0);
    EXPECT_EQ(selection.USERDATECHK[4], 0);
}

TEST(UserFieldChoices, TheCodeTableTypeFollowsTheKind)
{
    // The first argument picks the letter and the second is padded to two digits, so 5 becomes 05
    // and 12 stays as it is.
    EXPECT_EQ(kmrpta::userFieldCodeType(1, 5), QStringLiteral("N05"));
    EXPECT_EQ(kmrpta::userFieldCodeType(2, 12), QStringLiteral("O12"));
}

class UserFieldWindow : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        // The session values are global, so each test sets them itself; the file names are set
        // last, once company and data path are known.
        GV_CSYSTEM.UP.OID = addUser(QStringLiteral("ANNA"), QStringLiteral("pw"));
        GV_CSYSTEM.UP.USERID = "ANNA";
        GV_CSYSTEM.UP.USER_TYPE = 101;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
    }
    void TearDown() override
    {
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }
    ui::WindowContext context;
    ui::ScriptedWindows windows;
};

TEST_F(UserFieldWindow, CloseWritesTheSelectionAndTheCloseBoxNothing)
{
    // Two prompts' selections: each window writes only its own.
    kmcrm::UserFieldCriteria first;
    kmcrm::UserFieldCriteria second;
    // The 5s and the 9 mark the second selection, so that a write meant for the first one would
    // show here.
    second.USERFLAG.fill(5);
    second.USERNUM[0] = rt::Decimal(9);
    // The handler plays the user while the window is open, so its presses and edits are over
    // before GetUserFIelds returns and the selection can be checked.
    windows.on(QStringLiteral("GetUserFIelds"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("User data fields Selection"));
        auto *list = static_cast<QTreeWidget *>(w.control(QStringLiteral("QFLDLIST")));
        EXPECT_EQ(list->topLevelItemCount(), 40);
        EXPECT_EQ(static_cast<QTreeWidget *>(w.control(QStringLiteral("FLAGLIST")))->topLevelItemCount(), 20);
        // Apply with a blank To refuses.
        list->setCurrentItem(list->topLevelItem(1));
        // From was not filled in either, and it is tested before To; that is why the message
        // expected below speaks of From.
        EXPECT_TRUE(w.setFieldText(QStringLiteral("QFLDTO"), QString()));
        w.press(QStringLiteral("APPLYSTRING"));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("USERNUM_1"), QStringLiteral("2.5")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("USERNUMCHK_1"), QStringLiteral("1")));
        static_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")))->setCurrentIndex(3);
        auto *flags = static_cast<QTreeWidget *>(w.control(QStringLiteral("FLAGLIST")));
        // Row 2 is the third flag and therefore slot 2. The other 19 listed flags stay at Both and
        // are written as -1.
        flags->setCurrentItem(flags->topLevelItem(2));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("FLAGVAL"), QStringLiteral("True")));
        w.press(QStringLiteral("APPLYFLAG"));
        w.press(QStringLiteral("Close"));
    });
    kmrpta::GetUserFIelds(context, QStringLiteral("User data fields Selection"), 1, first);
    ASSERT_FALSE(boxes.shown().isEmpty());
    EXPECT_EQ(boxes.shown().last().text, QStringLiteral("From value is blank."));
    EXPECT_EQ(first.USERNUM[0].value(), rt::Decimal::parse(QStringLiteral("2.5")).value());
    EXPECT_EQ(first.USERNUMCHK[0], 1);
    EXPECT_EQ(first.USERFLAG[2], 1);
    EXPECT_EQ(first.USERFLAG[0], -1);
    EXPECT_EQ(first.USERFLAG[20], 0); // no Flag21 is listed
    EXPECT_EQ(second.USERFLAG[0], 5);

    // The close box: nothing written.
    windows.on(QStringLiteral("GetUserFIelds"), [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("USERNUMCHK_1"), QStringLiteral("1")));
        w.post(ui::RequestCancelled);
    });
    kmrpta::GetUserFIelds(context, QStringLiteral("User data fields Selection"), 2, second);
    EXPECT_EQ(second.USERFLAG[0], 5);
    EXPECT_EQ(second.USERNUM[0].value(), rt::Decimal(9));
    EXPECT_EQ(second.USERNUMCHK[0], 0);
}

TEST_F(UserFieldWindow, CancellingASelectionAsksAndKeepsTheRowsWritten)
{
    abc::Context &db = kmsys::records(context);
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    for (int i = 0; i < 120; ++i) {
        contacts.clearBuffer();
        kmc.OID = GV_CSYSTEM.GETOID(2);
        kmc.ID_NO = QStringLiteral("%1").arg(i, 4, 10, QChar(u'0'));
        kmc.NAME1 = QStringLiteral("Contact %1").arg(i);
        kmc.SRC_MODULE = "MCR";
        ASSERT_TRUE(contacts.insert().ok());
    }
    for (const bool abort : { false, true }) {
        CCONTACTCRITERIA k(db);
        ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
        // Three U+00FF characters serve as the upper end of the ID and name ranges, above the
        // digits and plain letters of the contacts, so that the full run can reach all 120.
        k.ID_NO2 = QString(3, QChar(0xFF));
        k.NAME2 = QString(3, QChar(0xFF));
        k.MARKED = "A";
        k.CONTACTSTATUS = "X";
        k.PRIVATE = "9";
        k.GENDER = { "1", "1" };
        k.MARITAL = { "1", "1", "1", "1" };
        k.USERFLAG.fill(2);
        windows.on(QStringLiteral("SelectContacts"), [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Processing...."));
            // The answer is queued before the press, because Cancel itself brings up the question.
            boxes.answer(abort ? rt::Button::Yes : rt::Button::No);
            w.press(QStringLiteral("Cancel"));
            // After No the run goes on, so the handler waits for its end before it gives control
            // back.
            if (!abort)
                static_cast<ui::ProcessWindow &>(w).waitFinished();
        });
        EXPECT_EQ(kmrpta::selectContacts(context, k), abort ? 1 : 0);
        EXPECT_EQ(boxes.shown().last().text, QStringLiteral("Abort process?"));
        abc::FileManager &rows = kmdata::Access_WKMTMP1(db);
        // The count starts at -1 so that a value never filled in cannot pass for an empty table.
        std::int64_t n = -1;
        ASSERT_TRUE(rows.isOpen() || GV_CHKOPEN.OPENFILE(rows).ok());
        ASSERT_TRUE(rows.records(n).ok());
        // How many rows an aborted run has written depends on timing, so only fewer than 120 is
        // required; answering No must lose none.
        if (abort)
            EXPECT_LT(n, 120);
        else
            EXPECT_EQ(n, 120);
        EXPECT_EQ(k.RECORDCOUNT >= n, true);
        // The tables can go only after their rows have been counted, and the next pass starts from
        // a new criteria object.
        k.RUN.removeTables();
    }
}

} // namespace
