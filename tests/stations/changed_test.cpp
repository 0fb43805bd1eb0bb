/*
 * Checks what a save does when another station has changed the same record while a form is open on
 * it here. The fixture stores one product, and each test opens a form through a scripted window
 * handler, which types, lets the other station write, and presses OK. That save must be refused,
 * with the form still open and showing the stored values. Where the test saves once more, the
 * user's new entry and the other station's values must both be in the table. The form works on the
 * records of `window`, while the final checks read the table through `context`.
 */
#include "crm/contacts/contactform.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "stationsfixture.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/products.h"

#include <QAbstractButton>

namespace
{

// Starts the trade library on the example database and stores product P1, which the product tests
// change from both sides.
class ChangedStations : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        KMTRADE_INIT(nullptr, nullptr);
        useExampleDatabase();
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        // Prepares a new record before its fields are set, so the values below must come after it.
        products.PRIMEFIELDS();
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        pro.PROD_CODE = "P1";
        pro.DESC = "Lamp";
        // The starting quantity: the first test expects 12 here once the other station's lines
        // have moved it.
        pro.SYSTEM7 = 10;
        ASSERT_TRUE(products.insert().ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STCITEM(*context)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_ORDITEM(*context)).ok());
    }

    // Reads P1 afresh and returns a copy. The buffer is cleared first, so that nothing left from
    // an earlier read can pass for a stored value.
    kmdata::PRODUCT_Record stored()
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(*context);
        products.clearBuffer();
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        pro.PROD_CODE = "P1";
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        return pro;
    }

    ui::WindowContext window;
    // Runs the handler registered under a window's name when that window opens, in place of a
    // user.
    ui::ScriptedWindows windows;
};

// A plain form on the product's description.
class DescriptionForm : public ui::FormWindow
{
public:
    DescriptionForm(ui::WindowContext &context, ui::RecordFile &file)
        : FormWindow(context, QStringLiteral("ProductDescription"), file)
    {
    }
    // The record name and the field are set before the base class's Init() runs, and its level is
    // handed back as the result.
    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Product"));
        addField(QStringLiteral("&Description:"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        return FormWindow::Init();
    }
};

// A product changed on another station while its form is open here: a field the form lets the user
// change refuses the save with a clear message and shows what is stored now; quantities the other
// station's lines move meanwhile are kept by the save that follows, as is the other's change.
TEST_F(ChangedStations, ASaveOverAnotherStationsChangeIsRefusedAndKeepsWhatItMoved)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(kmsys::records(window));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
    // The form changes the record that is current in this buffer, so P1 is fetched here before the
    // form is called.
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(kmsys::records(window)).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());

    // Set only inside the handler. If the window never opens it stays false and the check after
    // the call fails.
    bool refused = false;
    windows.on("UpdateProduct", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("DESC", "Mine"));
        // Runs after the form has read the record and before OK, so the form holds a description
        // that is no longer the stored one.
        otherStation({ QStringLiteral("describeproduct"), QStringLiteral("P1"), QStringLiteral("Theirs") });
        // Counted just before the key press, so the check below sees exactly one new box.
        const int shown = boxes.count();
        EXPECT_TRUE(form.press("OK"));
        refused = form.isOpen();
        EXPECT_TRUE(refused) << "the save went over the other station's change";
        ASSERT_EQ(boxes.count(), shown + 1);
        EXPECT_EQ(boxes.last().text, kChangedText.arg(QStringLiteral("product P1")));
        // The refusal replaces the typed "Mine" by the stored text; the user has to enter the
        // change again.
        EXPECT_EQ(form.fieldText("DESC"), QStringLiteral("Theirs"));
        // Lines of the other station move the product's running and committed quantities.
        otherStation({ QStringLiteral("stocklines"), QStringLiteral("P1"), QStringLiteral("6"), QStringLiteral("2"),
            QStringLiteral("1") });
        otherStation({ QStringLiteral("orderlines"), QStringLiteral("P1"), QStringLiteral("7"), QStringLiteral("3"),
            QStringLiteral("2") });
        // The form's quantities are out of date again by now, but they are not fields the user can
        // change here, so this save goes through.
        EXPECT_TRUE(form.setFieldText("UNIT", "BOX"));
        EXPECT_TRUE(form.press("OK"));
        EXPECT_FALSE(form.isOpen());
    });
    // Tells the form what to do with the current record, so it is set before the call. The call
    // returns only when the form has closed, with the handler run inside it.
    window.GLOBALREQUEST() = ui::ChangeRecord;
    kmtrade::UpdateProduct(window);
    EXPECT_TRUE(refused);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    const kmdata::PRODUCT_Record p = stored();
    EXPECT_EQ(p.DESC.str(), QStringLiteral("Theirs"));
    EXPECT_EQ(p.UNIT.str(), QStringLiteral("BOX"));
    // 10 from SetUp() moved to 12 by the other station. Writing back the record as the form had
    // read it would have returned it to 10.
    EXPECT_EQ(p.SYSTEM7.value().toLongLong(), 12);
    EXPECT_EQ(p.SYSTEM8.value().toLongLong(), 6);
}

} // namespace

namespace
{

// The other station's change lands at the last moment: after all the save weighs before writing,
// just before the write itself (the form's write lets it in first). The record's test and its write
// are one statement, so the save is refused and the other's value stays.
TEST_F(ChangedStations, AChangeLandingJustBeforeTheWriteIsNotWrittenOver)
{
    abc::Context &db = kmsys::records(window);
    // Gives the form its rows through an object of the test's own, whose write step can be
    // replaced below.
    ui::UnitTableRows rows(kmdata::Relate_PRODUCT(db));
    ASSERT_TRUE(rows.openResult().ok());
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(db).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    int writes = 0;
    // Stands between the form's own checks and the database. Only the first write lets the other
    // station in, and the real insert or update follows at once, so no later check can notice the
    // change before the statement runs.
    rows.write = [&](bool adding) {
        if (writes++ == 0)
            otherStation({ QStringLiteral("describeproduct"), QStringLiteral("P1"), QStringLiteral("Theirs") });
        return adding ? rows.insertRow() : rows.updateRow();
    };
    bool refused = false;
    windows.on("ProductDescription", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("DESC", "Mine"));
        const int shown = boxes.count();
        EXPECT_TRUE(form.press("OK"));
        refused = form.isOpen();
        // A closed form has no fields left to look at; the check after run() reports the failure.
        if (!refused)
            return;
        ASSERT_EQ(boxes.count(), shown + 1);
        EXPECT_EQ(boxes.last().text, kChangedText.arg(QStringLiteral("product P1")));
        EXPECT_EQ(form.fieldText("DESC"), QStringLiteral("Theirs"));
        // Closes the form without saving, so that run() returns and "Theirs" can be read from the
        // table.
        form.press("Cancel");
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    DescriptionForm form(window, rows);
    form.run();
    // The refused write is not tried again by itself; a second try could have gone over the
    // other's value.
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(refused) << "the save went over the other station's change";
    EXPECT_EQ(stored().DESC.str(), QStringLiteral("Theirs"));
}

// The contact form refused over another station's change shows the row as stored now also in the
// controls it fills itself (the company's name, the gender, the name on the related tab), and the
// save that follows keeps the other station's values.
TEST_F(ChangedStations, TheContactFormShowsTheStoredContactInItsOwnControlsAfterARefusal)
{
    // The company must exist before the other station links the contact to it, as the form looks
    // up its name after the refusal.
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(*context);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
    companies.PRIMEFIELDS();
    auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
    kmb.COMPANY_NAME = "Theirs Ltd";
    ASSERT_TRUE(companies.insert().ok());
    // Kept as a string, since it is passed to the other station and compared with the contact at
    // the end.
    const QString companyOid = kmb.OID.str();
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(*context);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    contacts.PRIMEFIELDS();
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    kmc.OID = GV_CSYSTEM.GETOID(2);
    kmc.SRC_MODULE = "MCR";
    kmc.ID_NO = "C1";
    kmc.NAME1 = "Ann";
    // Starts as "M", so the checked female button later can only come from the other station's
    // change.
    kmc.GENDER = "M";
    ASSERT_TRUE(contacts.insert().ok());

    abc::Context &db = kmsys::records(window);
    // The same table as `contacts`, but opened on the records the form uses, with the contact
    // fetched there by name.
    abc::FileManager &mine = kmdata::Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mine).ok());
    mine.clearBuffer();
    kmdata::KM_CONTACT_RECORD(db).NAME1 = "Ann";
    ASSERT_TRUE(mine.fetch("DK_NAME1").ok());

    bool refused = false;
    windows.on("UpdateContacts", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("NAME1", "Mine"));
        // Changes three fields in one go: one the user has also typed in, and two shown through
        // controls the form fills itself.
        otherStation({ QStringLiteral("changecontact"), QStringLiteral("Ann"), QStringLiteral("NAME1=Theirs"),
            QStringLiteral("GENDER=F"), QStringLiteral("COM_OID=") + companyOid });
        EXPECT_TRUE(form.press("OK"));
        refused = form.isOpen();
        if (!refused)
            return;
        EXPECT_EQ(boxes.last().text, kChangedText.arg(QStringLiteral("contact C1")));
        EXPECT_EQ(form.fieldText("NAME1"), QStringLiteral("Theirs"));
        // The name stands on the related tab as well, so both places must follow the stored
        // record.
        EXPECT_EQ(form.fieldText("RelatedName"), QStringLiteral("Theirs"));
        EXPECT_EQ(form.fieldText("CompanyName"), QStringLiteral("Theirs Ltd"));
        auto *female = qobject_cast<QAbstractButton *>(form.control(QStringLiteral("GENDER_F")));
        ASSERT_NE(female, nullptr);
        EXPECT_TRUE(female->isChecked());
        // A field the other station did not touch, so the second save has something of its own to
        // write.
        EXPECT_TRUE(form.setFieldText("NICK_NAME", "Annie"));
        EXPECT_TRUE(form.press("OK"));
        EXPECT_FALSE(form.isOpen());
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateContacts(window);
    EXPECT_TRUE(refused) << "the save went over the other station's change";
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // `kmc` refers to the buffer of `contacts`, which still holds the contact as first inserted.
    // Clearing it and fetching by key brings in what both stations have saved.
    contacts.clearBuffer();
    kmc.ID_NO = "C1";
    kmc.SRC_MODULE = "MCR";
    ASSERT_TRUE(contacts.fetch("PK_ID_NO").ok());
    EXPECT_EQ(kmc.NAME1.str(), QStringLiteral("Theirs"));
    EXPECT_EQ(kmc.GENDER.str(), QStringLiteral("F"));
    EXPECT_EQ(kmc.COM_OID.str(), companyOid);
    EXPECT_EQ(kmc.NICK_NAME.str(), QStringLiteral("Annie"));
}

} // namespace
