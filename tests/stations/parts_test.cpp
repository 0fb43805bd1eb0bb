/*
 * Opens change forms for contacts, companies, accounts, products and articles, and lets a second
 * process alter or delete rows between the form's read and its save. The usual path is to add rows
 * through `context`, put the record in the window's buffer, open the form with a script, type,
 * call otherStation, press OK, and read the tables again. Parts changed on one side only have to
 * survive, while a part changed on both sides, or a deleted record, has to leave the form open
 * with a message. The order inside each script is the point of the test, since the foreign change
 * must come after the read and before OK.
 */
#include "crm/companies/companyform.h"
#include "crm/contacts/contactform.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_company.h"
#include "desk/kbarticle.h"
#include "desk/kblinks.h"
#include "desk/kmdesk.h"
#include "desk/knowledgebase.h"
#include "objects/contacts/company.h"
#include "objects/contacts/contact.h"
#include "platform/ui/context.h"
#include "platform/ui/htmleditor.h"
#include "platform/ui/window.h"
#include "stationsfixture.h"
#include "sys/records.h"
#include "tests/stations/rowbykey.h"
#include "trade/objects/accounts.h"

#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>

namespace
{

// The %1 takes the record as the message names it, such as "contact C1". The text is compared as a
// whole, bar included.
const QString kDeletedText
    = QStringLiteral("The %1 was deleted by another user since it was read.|Your changes were not saved.");

// A form of another station's record: what each of its parts holds, and what another station changes
// or deletes of it while the form is open here.
class PartsStations : public TradeStationsTest
{
protected:
    // Reads through the test's own `context` and not through the window, so the answer comes from
    // the stored row and not from the form's buffer. The tests expect "-" when no row has the key.
    QString text(const char *table, const char *key, const QStringList &values, const char *field)
    {
        return testsupport::rowText(*context, QString::fromLatin1(table), QString::fromLatin1(key), values, field);
    }

    // A row of `table` with the FIELD=TEXT `values` and the table's defaults.
    void addRow(const char *table, const QStringList &values)
    {
        // The result of find is dereferenced at once, so `table` has to be a name the registry
        // holds.
        abc::FileManager &file = context->access(*kmdata::registry().find(QString::fromLatin1(table)));
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        // Defaults go in first; primed after the loop, they would overwrite the values given.
        file.PRIMEFIELDS();
        // A failed ASSERT leaves addRow only. The calling test goes on, so later failures may be
        // mere consequences of a row missing here.
        for (const QString &value : values)
            ASSERT_TRUE(testsupport::setFieldText(file, value)) << qPrintable(value);
        ASSERT_TRUE(file.insert().ok()) << table;
    }

    // Contact C1 "Ann": phone 111, e-mail ann@one.test, home in Oldtown, user text 1 "first", in
    // group "Group one" and with the document D1 linked. Its OID.
    QString addContact()
    {
        // Saved through the object because one SAVE spreads the contact over several tables: the
        // tests later find its phone in HV_COMM, its e-mail in HV_MADDR, its city in HV_ADDRESS
        // and its user text in KM_USERFLD. EXPECT is used because the fatal ASSERT macros cannot
        // stand in a function that returns a value.
        CCONTACTOBJ c(*context);
        EXPECT_EQ(c.INIT(GV_CSYSTEM), 0);
        c.newContact();
        c.SRC_MODULE = "MCR";
        c.ID_NO = "C1";
        c.NAME1 = "Ann";
        c.COMMDEV.PHONE1 = "111";
        c.EMAILADDR.EMAIL[0] = "ann@one.test";
        c.HOMEADDR.CITY = "Oldtown";
        c.USERFLDOBJ.USERSTR[0] = "first";
        EXPECT_EQ(c.SAVE(), 0);
        // The membership and the document below hang on the contact by this OID, not by its code
        // C1.
        const QString oid = c.OID.str();
        addRow("KM_CTRL", { "TYPE1=MG1", "CODESTR=G1", "OID=G1", "DESC1=Group one" });
        addRow("KM_MEMBER",
            { QStringLiteral("OID=") + GV_CSYSTEM.GETOID(2).str(), QStringLiteral("SOID=") + oid, "GRP_OID=G1",
                "SRC_MODULE=MCR" });
        addRow("KM_DOCS",
            { "OID=D1", "DESC1=Ann-plan.txt", "FILE_NAME=plan.txt", "FOLDER1=/nowhere/plan.txt",
                QStringLiteral("CONTACT_OID=") + oid });
        return oid;
    }

    // Company CO1 "Acme": phone 222, e-mail acme@one.test. Its OID.
    QString addCompany()
    {
        CCOMPANYOBJ c(*context);
        EXPECT_EQ(c.INIT(GV_CSYSTEM), 0);
        c.newCompany();
        // Unlike the contact, the company's main fields are set in the context's KM_COMPANY
        // record, while phone and e-mail are set on the object. The OID returned is read from that
        // same record after SAVE.
        auto &kmb = kmdata::KM_COMPANY_RECORD(*context);
        kmb.SRC_MODULE = "MCR";
        kmb.ACC_CODE = "CO1";
        kmb.COMPANY_NAME = "Acme";
        c.COMMDEV.PHONE1 = "222";
        c.EMAILADDR.EMAIL[0] = "acme@one.test";
        EXPECT_EQ(c.SAVE(), 0);
        return kmb.OID.str();
    }

    // Account `code`, linked to contact `contact` when there is one.
    void addAccount(const char *code, const char *name, const char *contact)
    {
        // `contact` is the contact's code, not its OID. With "C1" the COMPANY row gets SYSTEM9=1
        // and SYSTEM8=C1, and a KM_LKCOM row ties the account to C1; with nullptr they are 0 and
        // empty and no link row is written.
        const QString account = QStringLiteral("ACC_CODE=") + QString::fromLatin1(code);
        addRow("COMPANY",
            { account, QStringLiteral("COMPANYNAME=") + QString::fromLatin1(name),
                QStringLiteral("SYSTEM9=") + QString::fromLatin1(contact ? "1" : "0"),
                QStringLiteral("SYSTEM8=") + QString::fromLatin1(contact ? contact : "") });
        if (contact)
            addRow("KM_LKCOM",
                { QStringLiteral("OID=") + GV_CSYSTEM.GETOID(2).str(), account,
                    QStringLiteral("ID=") + QString::fromLatin1(contact), "TYPE1=1" });
    }

    // The record of `table` that `key` finds with `values`, in the window's buffer for its form.
    void putInWindow(const char *table, const char *key, const QStringList &values)
    {
        // The row goes into the window's own records, apart from `context`. This is the reading
        // that a later save is measured against, so it has to be repeated before each opening of a
        // form and has to come before the other station's change.
        abc::FileManager *file = nullptr;
        ASSERT_TRUE(testsupport::rowByKey(
            kmsys::records(window), QString::fromLatin1(table), QString::fromLatin1(key), values, file)
                        .ok());
    }

    // The rows of every table a form of these writes.
    std::vector<std::int64_t> counts()
    {
        // The tables are walked in a fixed order and one that cannot be opened or counted puts in
        // -1, so two results can be compared place by place.
        std::vector<std::int64_t> out;
        for (const char *table :
            { "KM_CONTACT", "KM_COMPANY", "HV_ADDRESS", "HV_COMM", "HV_MADDR", "KM_USERFLD", "KM_DOCS", "KM_MEMBER",
                "KM_LINK", "KM_LINK2", "COMPANY", "KM_LKCOM", "PRODUCT", "PRO_SUB", "STC_PRC" }) {
            abc::FileManager &file = context->access(*kmdata::registry().find(QString::fromLatin1(table)));
            std::int64_t n = -1;
            if (GV_CHKOPEN.OPENFILE(file).ok() && file.records(n).ok())
                out.push_back(n);
            else
                out.push_back(-1);
        }
        return out;
    }

    // Opens the change form `procedure` by `open` for the record in the window's buffer and runs
    // `script` in it.
    std::int32_t change(
        const char *procedure, void (*open)(ui::WindowContext &), std::function<void(ui::WindowManager &)> script)
    {
        // The script has to be registered before the form is opened, because it runs while `open`
        // is still on the stack. The response is read straight afterwards, and that is also why
        // scripts may capture the test's locals by reference.
        windows.on(procedure, std::move(script));
        window.GLOBALREQUEST() = ui::ChangeRecord;
        open(window);
        return window.GLOBALRESPONSE();
    }

    // Brings a tab of the form to the front, as the user does before using its buttons.
    static void showTab(ui::WindowManager &form, const QString &caption)
    {
        // Captions are compared with their ampersand, as in "&Details". One that no tab bears
        // leaves the front tab as it was.
        auto *sheet = qobject_cast<QTabWidget *>(form.control(QStringLiteral("Sheet")));
        ASSERT_TRUE(sheet);
        for (int i = 0; i < sheet->count(); ++i)
            if (sheet->tabText(i) == caption)
                sheet->setCurrentIndex(i);
    }

    // One window context serves all the forms of a test: change() leaves the request in it and
    // takes the response from it, and putInWindow fills its record buffers.
    ui::WindowContext window;
    // Scripts are kept by procedure name, so the name given to change() has to be the one under
    // which the opened form looks for its script.
    ui::ScriptedWindows windows;
};

// Another station deletes the record while its form is open here: OK is refused in plain words, the
// form stays open with what was typed, and nothing of the record comes back (no row, no phone, e-mail,
// address, user field, document or link).
TEST_F(PartsStations, ASaveOfARecordAnotherStationDeletedIsRefusedAndWritesNothing)
{
    // The contact and company forms get a real file to add as a document. The inner block closes
    // it again before a form uses it.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString document = files.filePath(QStringLiteral("brief.txt"));
    {
        QFile f(document);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // One record for each case. A case deletes only its own main row, so the later ones still find
    // theirs.
    addContact();
    addCompany();
    addAccount("A1", "Alpha", nullptr);
    addRow("PRODUCT", { "PROD_CODE=P1", "DESC=Lamp" });

    // `key` and `values` are used three times: to read the row into the window, to tell the other
    // station which row to drop, and to check at the end that it is still gone.
    struct Case {
        const char *name;
        const char *procedure;
        void (*open)(ui::WindowContext &);
        const char *table;
        const char *key;
        QStringList values;
        QString named;
        QStringList typed; // FIELD=TEXT
        const char *documents; // the tab of the document list, for a form that has one
    };
    // The typed fields reach beyond the main row on purpose. For the contact they touch nickname,
    // phone, e-mail, home address and a user field, so a save that wrote its parts before noticing
    // the deletion would show up in the row counts.
    const Case cases[] = {
        { "contact", "UpdateContacts", UpdateContacts, "KM_CONTACT", "PK_ID_NO", { "ID_NO=C1", "SRC_MODULE=MCR" },
            QStringLiteral("contact C1"),
            { "NICK_NAME=Annie", "PHONE1=555", "EMAIL1=ann@two.test", "HOME_CITY=Newtown", "DATA_1001=second" },
            "&Details" },
        { "company", "UpdateCompanyProfile", UpdateCompanyProfile, "KM_COMPANY", "PK_ACC_CODE",
            { "ACC_CODE=CO1", "SRC_MODULE=MCR" }, QStringLiteral("company CO1"),
            { "MARKETS=Lamps", "PHONE1=555", "Email2=sales@acme.test", "USER01=second" }, "&General" },
        { "account", "UpdateCompany", kmtrade::UpdateCompany, "COMPANY", "ACC_CODE_KEY", { "ACC_CODE=A1" },
            QStringLiteral("customer/vendor A1"), { "TELEPHONE=555" }, nullptr },
        { "product", "UpdateProduct", kmtrade::UpdateProduct, "PRODUCT", "PROD_CODE_KEY", { "PROD_CODE=P1" },
            QStringLiteral("product P1"), { "DESC=Desk lamp" }, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putInWindow(c.table, c.key, c.values);
        std::vector<std::int64_t> left;
        bool refused = false;
        const std::int32_t response = change(c.procedure, c.open, [&](ui::WindowManager &form) {
            // Cut at the first equals sign: "PHONE1=555" gives the field PHONE1 and the text 555,
            // and any further equals sign would stay in the text.
            for (const QString &typed : c.typed)
                EXPECT_TRUE(form.setFieldText(typed.section(u'=', 0, 0), typed.section(u'=', 1))) << qPrintable(typed);
            if (c.documents) {
                showTab(form, QString::fromLatin1(c.documents));
                // The file has to be set before the press, which asks for it while it is running.
                boxes.answerFile(document);
                EXPECT_TRUE(form.press("AddDocument"));
            }
            // For the contact the arguments come to: droprow KM_CONTACT PK_ID_NO ID_NO=C1
            // SRC_MODULE=MCR. It runs once all is typed, so the row vanishes between the form's
            // read and its save.
            otherStation(
                QStringList { QStringLiteral("droprow"), QString::fromLatin1(c.table), QString::fromLatin1(c.key) }
                + c.values);
            // Counted after the deletion, so the missing row belongs to the baseline, and before
            // OK, so whatever the save adds makes a difference.
            left = counts();
            const int shown = boxes.count();
            EXPECT_TRUE(form.press("OK"));
            // A form still open after OK is the sign of a refusal. If it has closed there are no
            // fields left to read, so the script returns and the check after change() reports the
            // failure.
            refused = form.isOpen();
            if (!refused)
                return;
            // Exactly one new message is wanted, so a second box for one of the parts would fail
            // here.
            ASSERT_EQ(boxes.count(), shown + 1);
            EXPECT_EQ(boxes.last().text, kDeletedText.arg(c.named));
            for (const QString &typed : c.typed)
                EXPECT_EQ(form.fieldText(typed.section(u'=', 0, 0)), typed.section(u'=', 1));
            // Ends the form, which gives the cancelled response checked below. The rows are
            // counted only after this, so a write by Cancel would be noticed as well.
            form.press("Cancel");
        });
        EXPECT_TRUE(refused) << "the save of a deleted record was taken";
        EXPECT_EQ(response, ui::RequestCancelled);
        EXPECT_EQ(counts(), left) << "the save wrote rows of a record another station deleted";
        EXPECT_EQ(text(c.table, c.key, c.values, "OID"), QStringLiteral("-"));
    }
}

// Two stations change one contact at once, each a part the other leaves alone: each save keeps what
// the other changed, whichever part it is (the numbers, an e-mail address, an address, the user
// fields, a group membership, a document).
TEST_F(PartsStations, AContactSaveKeepsWhatAnotherStationChangedInPartsItLeftAlone)
{
    const QString oid = addContact();
    // The key values shared by the contact's part rows; TYPE1 then picks the part. part("EMAIL1")
    // yields SOID, SRC_MODULE=MCR and TYPE1=EMAIL1.
    const QStringList own { QStringLiteral("SOID=") + oid, QStringLiteral("SRC_MODULE=MCR") };
    const auto part = [&](const char *type) { return own + QStringList { QStringLiteral("TYPE1=") + type }; };
    const auto changes = [&](const QStringList &key, const char *table, const QString &to) {
        return QStringList { QStringLiteral("setrow"), QString::fromLatin1(table), QStringLiteral("PK_SOID") } + key
            + QStringList { QStringLiteral("--"), to };
    };

    putInWindow("KM_CONTACT", "PK_ID_NO", { "ID_NO=C1", "SRC_MODULE=MCR" });
    EXPECT_EQ(change("UpdateContacts", UpdateContacts,
                  [&](ui::WindowManager &form) {
                      // This station changes the phone alone. All that the other one touches below
                      // was read by the form in its old state, and a save that wrote each part
                      // back would restore it.
                      EXPECT_TRUE(form.setFieldText("PHONE1", "555"));
                      otherStation(changes(part("EMAIL1"), "HV_MADDR", QStringLiteral("E_ADDRESS=ann@two.test")));
                      otherStation(changes(part("HOME"), "HV_ADDRESS", QStringLiteral("CITY=Newtown")));
                      otherStation(changes(part("Contact"), "KM_USERFLD", QStringLiteral("USER01=second")));
                      // Membership and document are not keyed by TYPE1, so their commands are
                      // spelled out. The membership is deleted and not changed, which shows
                      // whether the save puts a missing row back.
                      otherStation({ QStringLiteral("droprow"), QStringLiteral("KM_MEMBER"),
                          QStringLiteral("PK_GRP_OID"), QStringLiteral("GRP_OID=G1"), QStringLiteral("SOID=") + oid });
                      otherStation({ QStringLiteral("setrow"), QStringLiteral("KM_DOCS"), QStringLiteral("PK_OID"),
                          QStringLiteral("OID=D1"), QStringLiteral("--"), QStringLiteral("DESC1=Renamed") });
                      EXPECT_TRUE(form.press("OK"));
                      EXPECT_FALSE(form.isOpen());
                  }),
        ui::RequestCompleted);
    // The station's own change has to arrive too; a save that skipped all the parts would pass the
    // other checks.
    EXPECT_EQ(text("HV_COMM", "PK_SOID", part("COMM"), "PHONE1"), QStringLiteral("555"));
    EXPECT_EQ(text("HV_MADDR", "PK_SOID", part("EMAIL1"), "E_ADDRESS"), QStringLiteral("ann@two.test"));
    EXPECT_EQ(text("HV_ADDRESS", "PK_SOID", part("HOME"), "CITY"), QStringLiteral("Newtown"));
    EXPECT_EQ(text("KM_USERFLD", "PK_SOID", part("Contact"), "USER01"), QStringLiteral("second"));
    EXPECT_EQ(
        text("KM_MEMBER", "PK_GRP_OID", { "GRP_OID=G1", QStringLiteral("SOID=") + oid }, "OID"), QStringLiteral("-"));
    EXPECT_EQ(text("KM_DOCS", "PK_OID", { "OID=D1" }, "DESC1"), QStringLiteral("Renamed"));

    // The other way round: this station's e-mail address, the other's phone.
    putInWindow("KM_CONTACT", "PK_ID_NO", { "ID_NO=C1", "SRC_MODULE=MCR" });
    // Read afresh, the form now holds phone 555 from the first round. With only the e-mail typed,
    // the other station's 666 has to stay.
    EXPECT_EQ(change("UpdateContacts", UpdateContacts,
                  [&](ui::WindowManager &form) {
                      EXPECT_TRUE(form.setFieldText("EMAIL1", "ann@three.test"));
                      otherStation(changes(part("COMM"), "HV_COMM", QStringLiteral("PHONE1=666")));
                      EXPECT_TRUE(form.press("OK"));
                      EXPECT_FALSE(form.isOpen());
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(text("HV_COMM", "PK_SOID", part("COMM"), "PHONE1"), QStringLiteral("666"));
    EXPECT_EQ(text("HV_MADDR", "PK_SOID", part("EMAIL1"), "E_ADDRESS"), QStringLiteral("ann@three.test"));
}

// Both stations change the same part: the later save is refused with "Record Changed", the part shows
// as stored and what was typed elsewhere stays for the next OK. A part removed meanwhile counts as
// changed.
TEST_F(PartsStations, AContactSaveOverAnotherStationsChangeOfTheSamePartIsRefused)
{
    const QString oid = addContact();
    const QStringList own { QStringLiteral("SOID=") + oid, QStringLiteral("SRC_MODULE=MCR") };
    const auto part = [&](const char *type) { return own + QStringList { QStringLiteral("TYPE1=") + type }; };
    // `other` is the complete command for the second station. `table`, `type` and `column` say
    // where the value is stored, to be read once the second OK has gone through.
    struct Case {
        const char *name;
        const char *nick;
        const char *field;
        QString typed;
        QStringList other;
        QString shown; // the field as stored after the other station's work
        const char *table;
        const char *type;
        const char *column;
        QString again; // typed after the refusal, and stored
    };
    // Phone: 111 is read, 555 typed, 777 stored by the other station and then shown, 888 typed and
    // kept. E-mail: the row is dropped, so the field shows empty, and the address typed next has
    // to be stored although its row was gone.
    const Case cases[] = {
        { "the phone", "Annie P", "PHONE1", QStringLiteral("555"),
            QStringList { "setrow", "HV_COMM", "PK_SOID" } + part("COMM") + QStringList { "--", "PHONE1=777" },
            QStringLiteral("777"), "HV_COMM", "COMM", "PHONE1", QStringLiteral("888") },
        { "a removed e-mail address", "Annie E", "EMAIL1", QStringLiteral("ann@two.test"),
            QStringList { "droprow", "HV_MADDR", "PK_SOID" } + part("EMAIL1"), QString(), "HV_MADDR", "EMAIL1",
            "E_ADDRESS", QStringLiteral("ann@four.test") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putInWindow("KM_CONTACT", "PK_ID_NO", { "ID_NO=C1", "SRC_MODULE=MCR" });
        bool refused = false;
        const std::int32_t response = change("UpdateContacts", UpdateContacts, [&](ui::WindowManager &form) {
            EXPECT_TRUE(form.setFieldText(c.field, c.typed));
            // The nickname lies in the main row, which the other station does not touch. It shows
            // that a refusal over one part neither loses what was typed elsewhere nor writes it
            // before the second OK.
            EXPECT_TRUE(form.setFieldText("NICK_NAME", QString::fromLatin1(c.nick)));
            otherStation(c.other);
            const int shown = boxes.count();
            EXPECT_TRUE(form.press("OK"));
            refused = form.isOpen();
            if (!refused)
                return;
            ASSERT_EQ(boxes.count(), shown + 1);
            EXPECT_EQ(boxes.last().text, kChangedText.arg(QStringLiteral("contact C1")));
            // The disputed field now shows the stored value and not what was typed, so the user
            // decides with the other station's value in view.
            EXPECT_EQ(form.fieldText(c.field), c.shown);
            EXPECT_EQ(form.fieldText("NICK_NAME"), QString::fromLatin1(c.nick));
            EXPECT_TRUE(form.setFieldText(c.field, c.again));
            // The same form can save now: the refusal brought in the stored part, and nothing has
            // changed since.
            EXPECT_TRUE(form.press("OK"));
            EXPECT_FALSE(form.isOpen());
        });
        EXPECT_TRUE(refused) << "the save went over the other station's change";
        EXPECT_EQ(response, ui::RequestCompleted);
        EXPECT_EQ(text(c.table, "PK_SOID", part(c.type), c.column), c.again);
        EXPECT_EQ(
            text("KM_CONTACT", "PK_ID_NO", { "ID_NO=C1", "SRC_MODULE=MCR" }, "NICK_NAME"), QString::fromLatin1(c.nick));
    }
}

// The company form's parts likewise: another station's e-mail address stays beside this one's phone,
// and a phone both changed is refused.
TEST_F(PartsStations, ACompanySaveKeepsAnotherStationsPartsAndRefusesOneBothChanged)
{
    const QString oid = addCompany();
    // The company's parts use the same key fields as a contact's, but its phone row is of type
    // HQ_COMM where a contact's is COMM.
    const auto part = [&](const char *type) {
        return QStringList { QStringLiteral("SOID=") + oid, QStringLiteral("SRC_MODULE=MCR"),
            QStringLiteral("TYPE1=") + type };
    };
    const QStringList company { "ACC_CODE=CO1", "SRC_MODULE=MCR" };
    putInWindow("KM_COMPANY", "PK_ACC_CODE", company);
    EXPECT_EQ(change("UpdateCompanyProfile", UpdateCompanyProfile,
                  [&](ui::WindowManager &form) {
                      EXPECT_TRUE(form.setFieldText("PHONE1", "555"));
                      otherStation(QStringList { "setrow", "HV_MADDR", "PK_SOID" } + part("EMAIL1")
                          + QStringList { "--", "E_ADDRESS=acme@two.test" });
                      EXPECT_TRUE(form.press("OK"));
                      EXPECT_FALSE(form.isOpen());
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(text("HV_COMM", "PK_SOID", part("HQ_COMM"), "PHONE1"), QStringLiteral("555"));
    EXPECT_EQ(text("HV_MADDR", "PK_SOID", part("EMAIL1"), "E_ADDRESS"), QStringLiteral("acme@two.test"));

    // Reads the company again after the first save, so that only the coming phone change can cause
    // the refusal.
    putInWindow("KM_COMPANY", "PK_ACC_CODE", company);
    bool refused = false;
    EXPECT_EQ(change("UpdateCompanyProfile", UpdateCompanyProfile,
                  [&](ui::WindowManager &form) {
                      EXPECT_TRUE(form.setFieldText("PHONE1", "666"));
                      // The form was opened on phone 555. This station types 666 and the other one
                      // stores 777 before OK, so both have left the value that was read.
                      otherStation(QStringList { "setrow", "HV_COMM", "PK_SOID" } + part("HQ_COMM")
                          + QStringList { "--", "PHONE1=777" });
                      EXPECT_TRUE(form.press("OK"));
                      refused = form.isOpen();
                      if (!refused)
                          return;
                      EXPECT_EQ(boxes.last().text, kChangedText.arg(QStringLiteral("company CO1")));
                      EXPECT_EQ(form.fieldText("PHONE1"), QStringLiteral("777"));
                      // Unlike the contact test, this one gives up after the refusal, so the
                      // response is cancelled and the other station's 777 has to remain stored.
                      form.press("Cancel");
                  }),
        ui::RequestCancelled);
    EXPECT_TRUE(refused) << "the save went over the other station's change";
    EXPECT_EQ(text("HV_COMM", "PK_SOID", part("HQ_COMM"), "PHONE1"), QStringLiteral("777"));
}

// An account's link to a contact is a row of its own: another station's account that took the link
// meanwhile keeps it when this account is saved with its link left alone.
TEST_F(PartsStations, AnAccountSaveKeepsALinkAnotherStationMoved)
{
    addContact();
    addAccount("A1", "Alpha", "C1");
    addAccount("A2", "Beta", nullptr);
    putInWindow("COMPANY", "ACC_CODE_KEY", { "ACC_CODE=A1" });
    EXPECT_EQ(change("UpdateCompany", kmtrade::UpdateCompany,
                  [&](ui::WindowManager &form) {
                      EXPECT_TRUE(form.setFieldText("TELEPHONE", "555"));
                      // Changes the account code inside the link row itself, so contact C1 passes
                      // from A1 to A2. The COMPANY row of A1 is not touched and still names C1,
                      // from which a careless save could make the link again.
                      otherStation({ "setrow", "KM_LKCOM", "PK_ACC_CODE", "ACC_CODE=A1", "--", "ACC_CODE=A2" });
                      EXPECT_TRUE(form.press("OK"));
                      EXPECT_FALSE(form.isOpen());
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(text("COMPANY", "ACC_CODE_KEY", { "ACC_CODE=A1" }, "TELEPHONE"), QStringLiteral("555"));
    // Looked up by contact, because the account code is the very value that moved.
    EXPECT_EQ(text("KM_LKCOM", "PK_ID", { "ID=C1", "TYPE1=1" }, "ACC_CODE"), QStringLiteral("A2"));
}

// A product's picture and its price tiers are rows of their own: another station's change of them
// stays when this one saves the product with them left alone, and a tier both changed is refused.
TEST_F(PartsStations, AProductSaveKeepsThePictureAndTiersAnotherStationChanged)
{
    addRow("PRODUCT", { "PROD_CODE=P1", "DESC=Lamp" });
    addRow("PRO_SUB", { "SRC_MODULE=PR1", "PROD_CODE=P1", "PCX_NAME=/a.png" });
    // The price that the form shows in TIER1_1: the second half of the test types there and
    // conflicts with a change of this row.
    addRow("STC_PRC", { "SRC_MODULE=KM3", "ACC_CODE=A", "PROD_CODE=P1", "SYSTEM9=10", "PRICE=5" });
    const QStringList picture { "SRC_MODULE=PR1", "PROD_CODE=P1" };
    const QStringList tier { "SRC_MODULE=KM3", "ACC_CODE=A", "PROD_CODE=P1" };
    // Picture and price tier are both found by SRC_MODULE_KEY, so one helper builds both commands.
    // Only the table, the key values and the new value differ.
    const auto set = [](const char *table, const QStringList &key, const char *to) {
        return QStringList { "setrow", table, "SRC_MODULE_KEY" } + key + QStringList { "--", to };
    };

    putInWindow("PRODUCT", "PROD_CODE_KEY", { "PROD_CODE=P1" });
    EXPECT_EQ(change("UpdateProduct", kmtrade::UpdateProduct,
                  [&](ui::WindowManager &form) {
                      // The description lies in the PRODUCT row, so this save has a reason to
                      // write while the picture and the price, read as /a.png and 5, are out of
                      // date.
                      EXPECT_TRUE(form.setFieldText("DESC", "Desk lamp"));
                      otherStation(set("PRO_SUB", picture, "PCX_NAME=/b.png"));
                      otherStation(set("STC_PRC", tier, "PRICE=7"));
                      EXPECT_TRUE(form.press("OK"));
                      EXPECT_FALSE(form.isOpen());
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(text("PRODUCT", "PROD_CODE_KEY", { "PROD_CODE=P1" }, "DESC"), QStringLiteral("Desk lamp"));
    EXPECT_EQ(text("PRO_SUB", "SRC_MODULE_KEY", picture, "PCX_NAME"), QStringLiteral("/b.png"));
    // The stored price comes back as text with four decimals, so 7 reads as 7.0000.
    EXPECT_EQ(text("STC_PRC", "SRC_MODULE_KEY", tier, "PRICE"), QStringLiteral("7.0000"));

    putInWindow("PRODUCT", "PROD_CODE_KEY", { "PROD_CODE=P1" });
    bool refused = false;
    EXPECT_EQ(change("UpdateProduct", kmtrade::UpdateProduct,
                  [&](ui::WindowManager &form) {
                      // The form was read again at price 7. This station types 8 and the other
                      // stores 9, so the save is refused and the field shows 9.
                      EXPECT_TRUE(form.setFieldText("TIER1_1", "8"));
                      otherStation(set("STC_PRC", tier, "PRICE=9"));
                      EXPECT_TRUE(form.press("OK"));
                      refused = form.isOpen();
                      if (!refused)
                          return;
                      EXPECT_EQ(boxes.last().text, kChangedText.arg(QStringLiteral("product P1")));
                      // Compared as a number, so the check does not depend on how the form formats
                      // a price.
                      EXPECT_EQ(form.fieldText("TIER1_1").toDouble(), 9.0);
                      form.press("Cancel");
                  }),
        ui::RequestCancelled);
    EXPECT_TRUE(refused) << "the save went over the other station's change";
    EXPECT_EQ(text("STC_PRC", "SRC_MODULE_KEY", tier, "PRICE"), QStringLiteral("9.0000"));
}

// A knowledge-base article's body and links are rows of their own: another station's removed link
// stays removed and its body stays when this one saves the article with them left alone; a body
// both changed is refused.
TEST_F(PartsStations, AnArticleSaveKeepsTheBodyAndLinksAnotherStationChanged)
{
    KMDESK_INIT(nullptr, nullptr);
    const QString oid = GV_CSYSTEM.GETOID(2).str();
    // The article is spread over three tables: the subject here, the body in HV_NOTE_MEMO and the
    // keyword link in KM_LINK2, all tied together by `oid`.
    addRow("HV_NOTES", { QStringLiteral("OID=") + oid, "SUBJECT1=Lamps", "NOTE_MODULE=MCR" });
    ASSERT_TRUE(kb::writeBody(*context, oid, QByteArray("<p>old</p>")).ok());
    addRow("KM_LINK2", { QStringLiteral("TYPE1=%1").arg(kblink::Keyword), QStringLiteral("OID1=") + oid, "OID2=K1" });
    const QStringList body { QStringLiteral("SOID=") + oid, QStringLiteral("MEMO_TYPE=1") };
    const QStringList keyword { QStringLiteral("TYPE1=%1").arg(kblink::Keyword), QStringLiteral("OID1=") + oid,
        QStringLiteral("OID2=K1") };

    // The article form as its list opens it.
    const auto open = [&](KnowledgebaseForm &form) {
        // The article form is driven directly and not through a script, so the steps change()
        // takes for the other forms are done here: the record goes into the buffer and the request
        // is set before the form opens.
        putInWindow("HV_NOTES", "PK_OID", { QStringLiteral("OID=") + oid });
        window.GLOBALREQUEST() = ui::ChangeRecord;
        return form.open();
    };
    {
        // The block ends this form and its rows before the second pair is built on the same
        // window.
        ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(window)));
        KnowledgebaseForm form(window, rows, kb::PreLink::None);
        ASSERT_TRUE(open(form));
        EXPECT_TRUE(form.setFieldText("SUBJECT1", "Desk lamps"));
        // The form was opened with link K1 in place. A save that wrote its whole list back would
        // bring the link in again.
        otherStation(QStringList { "droprow", "KM_LINK2", "PK_OID1" } + keyword);
        otherStation(
            QStringList { "setrow", "HV_NOTE_MEMO", "PK_SOID" } + body + QStringList { "--", "BLOB1=<p>theirs</p>" });
        EXPECT_TRUE(form.press("OK"));
        EXPECT_FALSE(form.isOpen());
    }
    EXPECT_EQ(text("HV_NOTES", "PK_OID", { QStringLiteral("OID=") + oid }, "SUBJECT1"), QStringLiteral("Desk lamps"));
    EXPECT_EQ(text("KM_LINK2", "PK_OID1", keyword, "OID2"), QStringLiteral("-"));
    // Only the subject was typed, so the body that the form had read as "old" must not replace the
    // newer one.
    EXPECT_EQ(text("HV_NOTE_MEMO", "PK_SOID", body, "BLOB1"), QStringLiteral("<p>theirs</p>"));

    ui::TableRows rows(kmdata::Relate_HV_NOTES(kmsys::records(window)));
    KnowledgebaseForm form(window, rows, kb::PreLink::None);
    ASSERT_TRUE(open(form));
    // Set in the editor in place of typing. The body read was "theirs", so with "mine" here and
    // "again" from the other station both sides have moved.
    form.editor()->setDocumentHtml(QStringLiteral("<p>mine</p>"));
    otherStation(
        QStringList { "setrow", "HV_NOTE_MEMO", "PK_SOID" } + body + QStringList { "--", "BLOB1=<p>again</p>" });
    EXPECT_TRUE(form.press("OK"));
    EXPECT_TRUE(form.isOpen()) << "the save went over the other station's change";
    // The message names HV_NOTES although the row that changed is in HV_NOTE_MEMO: to the user the
    // body is part of the article's record. The wording differs from that for contacts, companies
    // and products, so it is written out.
    EXPECT_EQ(boxes.last().text,
        QStringLiteral("This record of the HV_NOTES file was changed by another user since it "
                       "was read.|Your changes were not saved."));
    // The editor has taken over the stored body, and its plain text comes without the paragraph
    // tags.
    EXPECT_EQ(form.editor()->toPlainText(), QStringLiteral("again"));
    form.press("Cancel");
    // Read after Cancel, so neither the refused OK nor the closing of the form may have written
    // "mine".
    EXPECT_EQ(text("HV_NOTE_MEMO", "PK_SOID", body, "BLOB1"), QStringLiteral("<p>again</p>"));
}

} // namespace
