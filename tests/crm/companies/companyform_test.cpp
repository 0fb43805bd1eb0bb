// The company form, the company list and the state and city lists, on a fresh installation with
// a clerk logged in.
#include "tests/support/rawsql.h"
#include "tests/crm/tabchain.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/companies/companyform.h"
#include "crm/companies/companylist.h"
#include "crm/kmcrm.h"
#include "crm/contacts/placelists.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "sys/records.h"
#include "sys/autono.h"
#include "sys/lookups/places.h"
#include "tests/support/recorder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

#include <tuple>

namespace
{

using namespace kmdata;

// Plays a clerk at the company form and the lists around it, and checks what ends up in the
// database. A test queues a handler with windows.on under a window's name and then runs the
// procedure; the handler works the window from inside that call and must close it. Two sets of
// record buffers are in play: ctx seeds and checks the tables, while kmsys::records(window) holds
// the company the form works on. A change, view or delete therefore needs putInWindow first, and
// reading through ctx leaves the form's company where it is.
class CompanyForm : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // A fatal failure here makes gtest skip the test body, so no test runs without the number
        // series; TearDown still runs.
        ASSERT_EQ(InitAutoNumbers(ctx), 0);
    }
    void TearDown() override
    {
        // A handler still waiting belongs to a window that never opened, so its expectations never
        // ran. Without this check such a test would pass without having tested anything.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Stores a company through ctx, past the form, and returns its OID. That OID, not the code in
    // ACC_CODE, is what links hold in OID2 and what user fields and addresses hold in SOID. The
    // ctx buffer stays on the new row, so a caller can set further fields and call update()
    // straight away.
    QString addCompany(
        const QString &id, const QString &name, const QString &module = QStringLiteral("MCR"), const char *mark = "N")
    {
        abc::FileManager &file = Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmb = KM_COMPANY_RECORD(ctx);
        // Has to come before the assignments: it sets the whole record to its starting values and
        // would wipe whatever was filled in earlier.
        file.PRIMEFIELDS();
        kmb.SRC_MODULE = module;
        kmb.ACC_CODE = id;
        kmb.COMPANY_NAME = name;
        kmb.SYSTEM1 = mark;
        EXPECT_TRUE(file.insert().ok());
        return kmb.OID.str();
    }

    // The companies as "id=name", in id order.
    QStringList companies()
    {
        abc::FileManager &file = Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmb = KM_COMPANY_RECORD(ctx);
        QStringList out;
        // The key is walked from its start with no module filter, so companies of other modules
        // are listed too. The walk moves the ctx buffer, which afterwards no longer holds the row
        // a caller had there.
        file.set(file.info().keyIndex("PK_ACC_CODE"));
        while (file.next().ok())
            out.append(kmb.ACC_CODE.str() + u'=' + kmb.COMPANY_NAME.str());
        return out;
    }

    // Loads a company into the window's own buffers, where the form looks for it. The key is made
    // of code and module, so only companies stored under "MCR" can be found this way. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    void putInWindow(const QString &id)
    {
        abc::Context &db = kmsys::records(window);
        abc::FileManager &file = Access_KM_COMPANY(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        KM_COMPANY_RECORD(db).ACC_CODE = id;
        KM_COMPANY_RECORD(db).SRC_MODULE = "MCR";
        ASSERT_TRUE(file.fetch("PK_ACC_CODE").ok());
    }

    // The request goes in through the window and the answer comes back through it. The call
    // returns once the form is closed, so the queued handler has run completely by the time the
    // response is read.
    std::int32_t run(std::int32_t request)
    {
        window.GLOBALREQUEST() = request;
        UpdateCompanyProfile(window);
        return window.GLOBALRESPONSE();
    }

    // Adds a company through the form: what it proposed, then OK with the name, or Cancel.
    QString insertCompany(const QString &name, bool ok = true)
    {
        QString proposed;
        windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Adding a Company  Record");
            proposed = w.fieldText("ACC_CODE");
            w.setFieldText("COMPANY_NAME", name);
            EXPECT_TRUE(w.press(ok ? "OK" : "Cancel"));
        });
        // The handler runs inside this call and writes to `proposed` by reference, so the value is
        // ready on the next line and the reference never outlives the local variable.
        run(ui::InsertRecord);
        return proposed;
    }

    std::int64_t rows(abc::FileManager &file) { return count(file); }

    // Lists the rows of HV_MADDR for whatever company, as "type=address". The key orders by owner,
    // so the result is sorted to keep expectations independent of the order the form wrote the
    // rows in.
    QStringList emailTypes()
    {
        abc::FileManager &file = Access_HV_MADDR(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        QStringList out;
        file.set(file.info().keyIndex("PK_SOID"));
        while (file.next().ok())
            out.append(HV_MADDR_RECORD(ctx).TYPE1.str() + u'=' + HV_MADDR_RECORD(ctx).E_ADDRESS.str());
        out.sort();
        return out;
    }

    // The caption must match exactly, mnemonic included: "&General", not "General". A caption that
    // no tab has fails nothing and leaves the current tab showing.
    static void showTab(ui::WindowManager &w, const QString &caption)
    {
        auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet"));
        ASSERT_TRUE(sheet);
        for (int i = 0; i < sheet->count(); ++i)
            if (sheet->tabText(i) == caption)
                sheet->setCurrentIndex(i);
    }
};

TEST_F(CompanyForm, NumberingGivesTheSeriesFirstThenNextIdAndCancelWritesNothing)
{
    // Cancel must not use a number up: the next insert is expected to be offered the same id, and
    // only the end of the test pins it to "C-00001".
    const QString first = insertCompany("Cancelled", false);
    EXPECT_TRUE(companies().isEmpty());
    EXPECT_EQ(insertCompany("Acme"), first);
    // Next after the highest id of module "MCR"; another module's ids are passed over.
    addCompany("C-00007", "Seventh");
    addCompany("C-00050", "Elsewhere", "XXX");
    // The highest "MCR" id is C-00007, so 8 is next. If the module were ignored, C-00050 would
    // count and the proposal would be C-00051.
    EXPECT_EQ(insertCompany("Eighth"), "C-00008");
    EXPECT_EQ(companies(), (QStringList { "C-00001=Acme", "C-00007=Seventh", "C-00008=Eighth", "C-00050=Elsewhere" }));
    EXPECT_EQ(first, "C-00001");
}

TEST_F(CompanyForm, AManualSeriesGivesTheTranNo)
{
    abc::FileManager &series = Access_SYS_ANO(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(series).ok());
    auto &san = series.rec<SYS_ANO_Record>();
    series.clearBuffer();
    san.COMPANY = "999";
    // The series behind the company ids is filed under "MCS", although the companies themselves
    // carry "MCR". Switching AUTO off in this row is what empties the proposed id below.
    san.SRC_MODULE = "MCS";
    ASSERT_TRUE(series.fetch("SRC_MODULE_KEY").ok());
    san.AUTO = "N";
    ASSERT_TRUE(series.update().ok());
    EXPECT_EQ(insertCompany("Manual"), QString());
    auto &kmb = KM_COMPANY_RECORD(ctx);
    ASSERT_EQ(companies().size(), 1);
    // `kmb` refers to the ctx buffer, which companies() has just left on the only company, so its
    // TRAN_NO belongs to the row being compared. With no id proposed or typed, the form has used
    // that number as the code.
    EXPECT_EQ(companies().front(), kmb.TRAN_NO.value().toString(0) + "=Manual");
}

TEST_F(CompanyForm, OkWritesTheCompanyWithItsRecordsOrNothingAndViewChangesNothing)
{
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        w.setFieldText("COMPANY_NAME", "Harbour Ltd");
        w.setFieldText("PHONE1", "555-0101");
        w.setFieldText("E_ADDR_1", "office@harbour.example");
        w.setFieldText("Email2", "sales@harbour.example");
        w.setFieldText("BIZADDRESS1", "1 Quay Street");
        w.setFieldText("BIZCITY", "Harbourton");
        // The numbers cannot be written: nothing of the company is.
        sql("CREATE TRIGGER fail_comm BEFORE INSERT ON hv_comm BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        // press() reports that the button could be pressed, not that the save worked; the open
        // window and the message show the refusal.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_GE(messages.count(), 1);
        EXPECT_TRUE(companies().isEmpty());
        EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 0);
        EXPECT_EQ(rows(Access_HV_MADDR(ctx)), 0);
        sql("DROP TRIGGER fail_comm;");
        // Nothing is typed again, so this save also proves that the failed one left the entries as
        // they were.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    ASSERT_EQ(companies().size(), 1);
    const QString id = companies().front().section(u'=', 0, 0);
    EXPECT_EQ(rows(Access_HV_COMM(ctx)), 1);
    EXPECT_EQ(rows(Access_HV_ADDRESS(ctx)), 1);
    EXPECT_EQ(emailTypes(), (QStringList { "EMAIL1=office@harbour.example", "EMAIL2=sales@harbour.example" }));

    // "Close" closes the form as Cancel does, keeping nothing that was typed.
    putInWindow(id);
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        w.setFieldText("Email2", "");
        EXPECT_TRUE(w.press("Close"));
        EXPECT_FALSE(w.isOpen());
    });
    // The same clearing of "Email 2" that deletes the row after OK further down must change
    // nothing here, and the caller must be told that no change was made.
    EXPECT_EQ(run(ui::ChangeRecord), ui::RequestCancelled);
    EXPECT_EQ(emailTypes(), (QStringList { "EMAIL1=office@harbour.example", "EMAIL2=sales@harbour.example" }));

    // Change: what was stored is shown; clearing "Email 2" deletes its row.
    putInWindow(id);
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing a Company  Record");
        EXPECT_EQ(w.fieldText("PHONE1"), "555-0101");
        EXPECT_EQ(w.fieldText("BIZCITY"), "Harbourton");
        EXPECT_EQ(w.fieldText("Email2"), "sales@harbour.example");
        w.setFieldText("Email2", "");
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::ChangeRecord), ui::RequestCompleted);
    // The row has to be gone, not blanked: a row kept with an empty address would still appear
    // here as "EMAIL2=".
    EXPECT_EQ(emailTypes(), QStringList { "EMAIL1=office@harbour.example" });

    // View: read-only, and OK only closes.
    putInWindow(id);
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Company Profile (Update Disabled)");
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("COMPANY_NAME"))->isReadOnly());
        EXPECT_TRUE(static_cast<QLineEdit *>(w.control("PHONE1"))->isReadOnly());
        // Each of these could alter the company or is pointless in a view. "Close" is among them,
        // which leaves OK as the way out below.
        for (const char *button :
            { "CityButton", "MailButton", "WebButton", "Paste", "USER01Button", "AddDocument", "Close" })
            EXPECT_FALSE(w.isEnabled(button)) << button;
        EXPECT_FALSE(w.control("USER01")->isEnabled());
        EXPECT_TRUE(w.press("OK"));
    });
    // OK in a view saves nothing, so the caller gets the same response as after a cancel and has
    // no reason to refresh.
    EXPECT_EQ(run(ui::ViewRecord), ui::RequestCancelled);
}

TEST_F(CompanyForm, TabReachesAnEntryBeforeTheButtonsBesideIt)
{
    windows.on("UpdateCompanyProfile", [](ui::WindowManager &w) {
        // The stop straight after each entry must be its own button. A button placed before its
        // entry in the tab order, or another control between the two, fails the pair that
        // SCOPED_TRACE names.
        for (const auto &[entry, button] : { std::pair { "E_ADDR_1", "MailButton" },
                 std::pair { "BIZCITY", "CityButton" }, std::pair { "BIZSTATE", "StateButton" } }) {
            SCOPED_TRACE(entry);
            EXPECT_EQ(tabFrom(w.control(entry)), w.control(button));
        }
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::InsertRecord);
}

TEST_F(CompanyForm, UserFieldsDocumentsAndTheClipboardButtons)
{
    abc::FileManager &codes = Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(codes).ok());
    codes.clearBuffer();
    KM_CTRL_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
    // "O03" is the code type behind the USER03 lookup. Choosing this row puts its description
    // "Red" into the entry, not its code "RED".
    KM_CTRL_RECORD(ctx).TYPE1 = "O03";
    KM_CTRL_RECORD(ctx).CODESTR = "RED";
    KM_CTRL_RECORD(ctx).DESC1 = "Red";
    ASSERT_TRUE(codes.insert().ok());
    QTemporaryDir files;
    // Just a path: the file is never created, and adding it to the company's documents is expected
    // to work all the same.
    const QString brochure = files.filePath("brochure.pdf");
    // This lookup opens while the form's handler is still running, from its press of USER03Button,
    // so its handler has to be queued before the form is run.
    windows.on("Valid_KmControlDesc", [](ui::WindowManager &w) {
        kmsys::LookupWindow &l = lookup(w);
        ASSERT_EQ(l.browse().rowCount(), 1);
        l.browse().highlight(0);
        EXPECT_TRUE(w.press("Select"));
    });
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        // Paste replaces the selection, cut to the entry's width.
        w.setFieldText("COMPANY_NAME", "Docs");
        auto *entry = static_cast<QLineEdit *>(w.control("COMPANY_NAME"));
        // The Paste button names no entry, so the target is given the focus before its selection
        // is set.
        entry->setFocus();
        entry->setSelection(0, 2);
        QApplication::clipboard()->setText(QString(60, u'x'));
        EXPECT_TRUE(w.press("Paste"));
        // Selecting two characters of "Docs" leaves "cs" standing. The entry holds 40, so 38 of
        // the 60 pasted characters fit; the pasted text is shortened, not the text after it.
        EXPECT_EQ(w.fieldText("COMPANY_NAME"), QString(38, u'x') + "cs");
        showTab(w, "Data1");
        w.setFieldText("USER01", "Typed value");
        EXPECT_TRUE(w.press("USER03Button"));
        EXPECT_EQ(w.fieldText("USER03"), "Red");
        showTab(w, "&General");
        // The file dialog runs inside the press below, so its answer must be waiting beforehand.
        messages.answerFile(brochure);
        EXPECT_TRUE(w.press("AddDocument"));
        EXPECT_EQ(static_cast<QTreeWidget *>(w.control("Documents"))->topLevelItemCount(), 1);
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    abc::FileManager &fields = Access_KM_USERFLD(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fields).ok());
    fields.set(fields.info().keyIndex("PK_OID"));
    // The installation is fresh and one company has been saved, so the first row is the only one
    // and needs no search by owner.
    ASSERT_TRUE(fields.next().ok());
    EXPECT_EQ(KM_USERFLD_RECORD(ctx).USER01.str(), "Typed value");
    EXPECT_EQ(KM_USERFLD_RECORD(ctx).USER03.str(), "Red");
    abc::FileManager &docs = Access_KM_DOCS(ctx);
    abc::FileManager &links = Access_KM_LINK(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    // One added document makes two rows: the document itself in KM_DOCS and a KM_LINK row tying it
    // to the company.
    EXPECT_EQ(rows(docs), 1);
    ASSERT_EQ(rows(links), 1);
    EXPECT_EQ(companies().front().section(u'=', 1), QString(38, u'x') + "cs");

    // Remove acts at once, even when the form is then cancelled.
    putInWindow(companies().front().section(u'=', 0, 0));
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        auto *list = static_cast<QTreeWidget *>(w.control("Documents"));
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "brochure.pdf");
        // Nothing highlighted: Remove and Open say so and act on nothing.
        for (const char *button : { "RemoveDocument", "OpenDocument" }) {
            EXPECT_TRUE(w.press(button));
            EXPECT_EQ(messages.last().text, "No file selected.");
            EXPECT_EQ(list->topLevelItemCount(), 1);
        }
        list->setCurrentItem(list->topLevelItem(0));
        EXPECT_TRUE(w.press("RemoveDocument"));
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    // Counted after the form was cancelled: both the document and its link must already be gone,
    // so Remove does not wait for OK.
    EXPECT_EQ(rows(docs), 0);
    EXPECT_EQ(rows(links), 0);
}

// A stored document whose way of opening is a program, but with none named, opens through the desktop.
TEST_F(CompanyForm, OpenHandsADocumentWithoutAProgramToTheDesktop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString opener = testsupport::writeRecorder(dir.path(), QStringLiteral("xdg-open"));
    rt::setProgramPath(QStringLiteral("xdg-open"), opener);
    const QString brochure = dir.filePath(QStringLiteral("brochure.pdf"));
    QFile f(brochure);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString company = addCompany("D1", "Docs");
    abc::FileManager &docs = Access_KM_DOCS(ctx);
    abc::FileManager &links = Access_KM_LINK(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    docs.PRIMEFIELDS();
    KM_DOCS_RECORD(ctx).DESC1 = "Brochure";
    KM_DOCS_RECORD(ctx).FILE_NAME = "brochure.pdf";
    // The full path is kept here, and this is what must reach the opener; FILE_NAME holds the bare
    // name.
    KM_DOCS_RECORD(ctx).FOLDER1 = brochure;
    KM_DOCS_RECORD(ctx).OPEN_METHOD = 1;
    KM_DOCS_RECORD(ctx).APPS = "";
    ASSERT_TRUE(docs.insert().ok());
    links.clearBuffer();
    // Type 100 ties a document in OID1 to a company in OID2. Both are OIDs, so the value
    // addCompany returned is used and not the code "D1".
    KM_LINK_RECORD(ctx).TYPE1 = 100;
    KM_LINK_RECORD(ctx).OID1 = KM_DOCS_RECORD(ctx).OID;
    KM_LINK_RECORD(ctx).OID2 = company;
    ASSERT_TRUE(links.insert().ok());

    putInWindow("D1");
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        auto *list = static_cast<QTreeWidget *>(w.control("Documents"));
        ASSERT_EQ(list->topLevelItemCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));
        EXPECT_TRUE(w.press("OpenDocument"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    const QStringList args = testsupport::recordedArguments(opener);
    rt::setProgramPath(QStringLiteral("xdg-open"), QString());
    EXPECT_EQ(args, QStringList { brochure });
    // The count is checked again in the failure text because last() may only be asked for when
    // there is a message.
    EXPECT_EQ(messages.count(), 0) << (messages.count() ? messages.last().text.toStdString() : std::string());
}

// One sales document with a single line. The amount is text so that it is parsed straight into a
// decimal; as a double, a value such as 100.10 would not be exact.
struct SummaryDoc {
    const char *code, *no;
    QDate date;
    const char *amount;
    const char *by;
};

TEST_F(CompanyForm, TheRecordTabSumsTheSalesOfTheLinkedAccount)
{
    // The system date decides what "this year" and "this month" mean for the figures. It is a
    // global that outlives the test, so it is kept here and put back at the end.
    const rt::Date savedDate = GV_CSYSTEM.KM.SYSDT;
    GV_CSYSTEM.KM.SYSDT = rt::fromQDate(QDate(2026, 6, 15));
    addCompany("K1", "Kilo");
    abc::FileManager &accounts = Access_COMPANY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
    accounts.PRIMEFIELDS();
    COMPANY_RECORD(ctx).ACC_CODE = "C100";
    // This is the link the form follows: the account's SYSTEM8 holds the company's code "K1", and
    // the documents are filed under the account's own code "C100". Each amount is then found in
    // LETXSUB through the document's TRAN_NO.
    COMPANY_RECORD(ctx).SYSTEM8 = "K1";
    ASSERT_TRUE(accounts.insert().ok());
    abc::FileManager &docs = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
    const SummaryDoc table[] = {
        { "ARB", "0001", QDate(2026, 6, 15), "100.10", "SAM" },
        { "ARB", "0002", QDate(2026, 6, 15), "50.20", "TOM" }, // same date: the first one met is the last sale
        { "ACN", "0003", QDate(2026, 6, 20), "-30.05", "SAM" }, // a credit note: in the sums only
        { "ARR", "0004", QDate(2026, 6, 1), "999", "SAM" }, // a receipt: not at all
        { "ARB", "0005", QDate(2025, 12, 20), "20.01", "ANN" }, // last year
        { "ARB", "0006", QDate(2026, 2, 1), "0.01", "BEN" }, // this year, another month
    };
    for (const SummaryDoc &d : table) {
        docs.PRIMEFIELDS();
        auto &doc = LETRANS_RECORD(ctx);
        doc.OID = GV_CSYSTEM.GETOID(2);
        doc.ACC_CODE = "C100";
        doc.SRC_MODULE = d.code;
        doc.DOC_NO = d.no;
        doc.DOC_DATE = rt::fromQDate(d.date);
        doc.SALESMAN = d.by;
        ASSERT_TRUE(docs.insert().ok());
        lines.PRIMEFIELDS();
        // `doc` refers to the buffer of the document just inserted, so the line gets that
        // document's number. The line can therefore only be written after its document.
        LETXSUB_RECORD(ctx).TRAN_NO = doc.TRAN_NO;
        LETXSUB_RECORD(ctx).ITEMNO = 1;
        LETXSUB_RECORD(ctx).AMOUNT = *rt::Decimal::parse(QString::fromLatin1(d.amount));
        ASSERT_TRUE(lines.insert().ok());
    }
    putInWindow("K1");
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        showTab(w, "&Record");
        // All years, without the receipt: 100.10 + 50.20 - 30.05 + 20.01 + 0.01 = 140.27.
        EXPECT_EQ(w.fieldText("GT_AMT"), "140.27");
        // Drops the 20.01 of December 2025: 140.27 - 20.01 = 120.26.
        EXPECT_EQ(w.fieldText("YTD_AMT"), "120.26");
        // June only: 100.10 + 50.20 - 30.05 = 120.25. The credit note counts although its date,
        // the 20th, lies after the system date of the 15th.
        EXPECT_EQ(w.fieldText("MTH_AMT"), "120.25");
        // The four "ARB" documents. The credit note lowers the sums but is no sale, which is also
        // why its later date does not make it the last sale below.
        EXPECT_EQ(w.fieldText("SALE_CNT"), "4");
        EXPECT_EQ(w.fieldText("LAST_SALE_STR"),
            rt::FORMAT(rt::fromQDate(QDate(2026, 6, 15)), QStringLiteral("@d6")) + " by SAM for 100.10");
        EXPECT_EQ(w.fieldText("FIRST_SALE_STR"),
            rt::FORMAT(rt::fromQDate(QDate(2025, 12, 20)), QStringLiteral("@d6")) + " by ANN for 20.01");
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    // A company without an account leaves the figures as they were.
    addCompany("K2", "Nolink");
    putInWindow("K2");
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        showTab(w, "&Record");
        EXPECT_EQ(w.fieldText("SALE_CNT"), "0");
        EXPECT_EQ(w.fieldText("LAST_SALE_STR"), "");
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::ChangeRecord);
    GV_CSYSTEM.KM.SYSDT = savedDate;
}

TEST_F(CompanyForm, DeleteTakesTheLinksAndUserFieldsWithTheCompany)
{
    const QString oid = addCompany("D1", "Doomed");
    const QString other = addCompany("D2", "Stays");
    abc::FileManager &links = Access_KM_LINK(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    // Two links of different types point at the doomed company and one at the other. Both of the
    // first must go whatever their type, so the single link left at the end is DOC2's.
    for (const auto &[type, oid1, oid2] :
        { std::tuple { 100, "DOC1", oid }, std::tuple { 7, "ACT1", oid }, std::tuple { 100, "DOC2", other } }) {
        links.clearBuffer();
        KM_LINK_RECORD(ctx).TYPE1 = std::int16_t(type);
        KM_LINK_RECORD(ctx).OID1 = QString::fromLatin1(oid1);
        KM_LINK_RECORD(ctx).OID2 = oid2;
        ASSERT_TRUE(links.insert().ok());
    }
    abc::FileManager &fields = Access_KM_USERFLD(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fields).ok());
    for (const QString &owner : { oid, other }) {
        fields.PRIMEFIELDS();
        KM_USERFLD_RECORD(ctx).SOID = owner;
        KM_USERFLD_RECORD(ctx).SRC_MODULE = "MCR";
        KM_USERFLD_RECORD(ctx).TYPE1 = "Company";
        ASSERT_TRUE(fields.insert().ok());
    }
    putInWindow("D1");
    window.GLOBALREQUEST() = ui::DeleteRecord;
    // The confirmation is asked inside the call below, so the answer is queued first. No handler
    // is queued for the form itself.
    messages.answer(rt::Button::Yes);
    UpdateCompanyProfile(window);
    EXPECT_EQ(companies(), QStringList { "D2=Stays" });
    EXPECT_EQ(rows(links), 1);
    EXPECT_EQ(rows(fields), 1);
}

TEST_F(CompanyForm, TheListsTabsFollowSourceAndMark)
{
    addCompany("A1", "Alpha", "MCR", "Y");
    addCompany("B1", "Beta", "MCR", "N");
    // An empty mark, neither "Y" nor "N", has to be listed with the unmarked companies.
    addCompany("C1", "Gamma", "MCR", "");
    addCompany("D1", "Delta", "XYZ", "N");
    std::unique_ptr<ui::WindowManager> w = makeBrowseCompany(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Company Profiles");
    auto *list = qobject_cast<QTableView *>(w->control("List"));
    auto columnOf = [&](int column) {
        QStringList out;
        QAbstractItemModel *m = list->model();
        // The model may load its rows in portions, and rowCount() covers just those loaded so far;
        // without this loop a long list would be compared incomplete.
        while (m->canFetchMore({}))
            m->fetchMore({});
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->data(m->index(r, column)).toString().trimmed());
        return out;
    };
    // Tabs by index: 0 and 1 show the "MCR" companies, 2 the marked ones, 3 the rest, and 4 every
    // module. In the last, Delta (D1) comes before Gamma (C1), which shows that the order is by
    // name and not by id.
    const std::map<int, QStringList> expected {
        { 0, { "Alpha", "Beta", "Gamma" } },
        { 1, { "Alpha", "Beta", "Gamma" } },
        { 2, { "Alpha" } },
        { 3, { "Beta", "Gamma" } },
        { 4, { "Alpha", "Beta", "Delta", "Gamma" } },
    };
    for (const auto &[tab, names] : expected) {
        qobject_cast<QTabBar *>(w->control("Tabs"))->setCurrentIndex(tab);
        EXPECT_EQ(columnOf(1), names) << "tab " << tab + 1;
    }
    qobject_cast<QTabBar *>(w->control("Tabs"))->setCurrentIndex(0);
    EXPECT_EQ(columnOf(0), (QStringList { "\u2713", "", "" }));
    w->close();
}

TEST_F(CompanyForm, TheEntryMenuAndTheHistoryKey)
{
    // Picks an item of the menu the right click opens; false when it is not offered.
    auto useMenu = [](QLineEdit *edit, const QString &item) {
        bool found = false;
        // The signal emitted below does not return while the menu is open, so the choice is
        // scheduled beforehand and runs from the menu's own event loop. Closing the menu there
        // lets the emit return, with `found` already set.
        QTimer::singleShot(0, edit, [item, &found] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (a->text() == item && a->isEnabled()) {
                    found = true;
                    a->trigger();
                }
            menu->close();
        });
        Q_EMIT edit->customContextMenuRequested(QPoint(1, 1));
        return found;
    };
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        w.setFieldText("COMPANY_NAME", "Harbour Ltd");
        static_cast<QCheckBox *>(w.control("SYSTEM1"))->setChecked(true);
        w.setFieldText("PRODUCTS", "Rope");
        auto *city = static_cast<QLineEdit *>(w.control("BIZCITY"));
        w.setFieldText("BIZCITY", "Old Harbour");
        city->setSelection(0, 3);
        QApplication::clipboard()->setText("New");
        EXPECT_TRUE(useMenu(city, "Paste"));
        EXPECT_EQ(city->text(), "New Harbour");
        city->setSelection(0, 4);
        EXPECT_TRUE(useMenu(city, "Cut"));
        EXPECT_EQ(QApplication::clipboard()->text(), "New ");
        EXPECT_EQ(city->text(), "Harbour");
        // Pasted at the caret, the value is cut to the entry's 30 characters.
        city->deselect();
        city->setCursorPosition(0);
        QApplication::clipboard()->setText(QString(40, u'N'));
        EXPECT_TRUE(useMenu(city, "Paste"));
        // The 40 characters go in before "Harbour", making 47, and the whole is cut to 30, so the
        // old text drops off the end. The form's Paste button differs: it shortens the pasted text
        // and keeps what follows it.
        EXPECT_EQ(city->text(), QString(30, u'N'));
        city->deselect();
        // With nothing selected, Cut must be missing or disabled; useMenu reports both as false.
        EXPECT_FALSE(useMenu(city, "Cut"));
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    abc::FileManager &addresses = Access_HV_ADDRESS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(addresses).ok());
    addresses.set(0);
    ASSERT_TRUE(addresses.next().ok());
    // The stored city is the pasted one, so text put in through the menu is saved just as typed
    // text is.
    EXPECT_EQ(HV_ADDRESS_RECORD(ctx).CITY.str(), QString(30, u'N'));

    // The next company: the history key brings back the last saved company's fields, the mark
    // included; the stamps stay the form's own.
    const auto historyKey = [](QWidget *control) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Apostrophe, Qt::ControlModifier);
        QApplication::sendEvent(control, &press);
    };
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        // A new form starts empty, so the values found below can only come from the history key.
        EXPECT_EQ(w.fieldText("COMPANY_NAME"), "");
        historyKey(w.control("COMPANY_NAME"));
        historyKey(w.control("PRODUCTS"));
        historyKey(w.control("SYSTEM1"));
        EXPECT_EQ(w.fieldText("COMPANY_NAME"), "Harbour Ltd");
        EXPECT_EQ(w.fieldText("PRODUCTS"), "Rope");
        EXPECT_TRUE(static_cast<QCheckBox *>(w.control("SYSTEM1"))->isChecked());
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    abc::FileManager &file = Access_KM_COMPANY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    file.set(file.info().keyIndex("PK_ACC_CODE"));
    int marked = 0;
    while (file.next().ok())
        marked += KM_COMPANY_RECORD(ctx).SYSTEM1.str() == u"Y"
            && KM_COMPANY_RECORD(ctx).COMPANY_NAME.str() == u"Harbour Ltd";
    // Both companies count: the first with the mark ticked by hand, the second with name and mark
    // filled in by the history key alone.
    EXPECT_EQ(marked, 2);
}

TEST_F(CompanyForm, TheUsersFieldViewFillsTheListsColumnsAndKeepsItsFormat)
{
    const QString oid = addCompany("H1", "Harbour Ltd", "MCR", "Y");
    abc::FileManager &file = Access_KM_COMPANY(ctx);
    KM_COMPANY_RECORD(ctx).DATE_ENTERED = rt::makeDate(2024, 2, 29);
    // addCompany left the ctx buffer on this row, so the update needs no fetch.
    ASSERT_TRUE(file.update().ok());
    abc::FileManager &addresses = Access_HV_ADDRESS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(addresses).ok());
    addresses.PRIMEFIELDS();
    HV_ADDRESS_RECORD(ctx).SOID = oid;
    HV_ADDRESS_RECORD(ctx).SRC_MODULE = "MCR";
    HV_ADDRESS_RECORD(ctx).TYPE1 = "HQ_ADDR";
    HV_ADDRESS_RECORD(ctx).CITY = "Harbourton";
    ASSERT_TRUE(addresses.insert().ok());
    // The view row lists company name, city, date entered and a number the catalogue lacks; the
    // user's "MU5" row names it in DESC1.
    abc::FileManager &ctrl = Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
    auto &row = KM_CTRL_RECORD(ctx);
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MV5";
    row.CODESTR = "VIEW5";
    QString slots;
    // Each number takes a slot of ten characters with no separator, so the second starts at
    // position 10 and the third at 20. A number without its padding would shift all those after
    // it.
    for (const char *no : { "3", "104", "601", "9999" })
        slots += QString::fromLatin1(no).leftJustified(10);
    row.MEMO1 = slots;
    ASSERT_TRUE(ctrl.insert().ok());
    // Taken now because `row` is the one shared buffer: the PRIMEFIELDS below clears the view's
    // OID before the user's row can refer to it.
    const QString view = row.OID.str();
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MU5";
    row.CODESTR = "CLERK";
    row.DESC1 = view;
    ASSERT_TRUE(ctrl.insert().ok());

    std::unique_ptr<ui::WindowManager> w = makeBrowseCompany(window);
    ASSERT_TRUE(w->open());
    auto *list = qobject_cast<QTableView *>(w->control("List"));
    QAbstractItemModel *m = list->model();
    // The tick column plus twenty for the view, however few the view fills. Here four are named,
    // and the last column, index 20, is there but empty.
    ASSERT_EQ(m->columnCount(), 21);
    const QStringList headings { "CompanyName", "BusinessCity", "DateEntered", "" };
    QStringList shown;
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), headings.at(c - 1)) << c;
        shown.append(m->data(m->index(0, c)).toString().trimmed());
    }
    // The list shows dates in the installation's format and falls back to "@d6" when none is set;
    // the expected text is built by the same rule.
    const QString picture = GV_CSYSTEM.FM.DT.str().trimmed().isEmpty() ? QStringLiteral("@d6") : GV_CSYSTEM.FM.DT.str();
    EXPECT_EQ(shown,
        (QStringList { "Harbour Ltd", "Harbourton",
            rt::FORMAT(QString::number(rt::makeDate(2024, 2, 29)), picture).trimmed(), "" }));
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "\u2713");
    EXPECT_EQ(m->data(m->index(0, 20)).toString(), "");
    // The format the user leaves the list in is kept in the "MU5" row's MEMO1, and comes back.
    list->setColumnWidth(2, 211);
    w->close();
    ctrl.clearBuffer();
    row.TYPE1 = "MU5";
    row.CODESTR = "CLERK";
    ASSERT_TRUE(ctrl.fetch("PK_TYPE1").ok());
    // MEMO1 holds comma-separated values, and the one at index 2 is the width of column 2. It is
    // written when the list closes, so it is fetched only after close().
    EXPECT_EQ(row.MEMO1.str().split(u',').value(2), "211");
    // A newly built list, so the width of 211 can only have come from the stored row.
    w = makeBrowseCompany(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(qobject_cast<QTableView *>(w->control("List"))->columnWidth(2), 211);
    w->close();
}

TEST_F(CompanyForm, TheCityPickerFillsTheAddressAndTheCityFormCutsTheState)
{
    CREATECITY(ctx, 0, "NZL", "6011", "Wellington Region", "Wellington");
    CREATESTATE(ctx, 0, "A State Name Longer Than Twenty");
    // The city form: a new city starts in the default country; a picked state is cut to 20.
    windows.on("Valid_State", [](ui::WindowManager &w) {
        kmsys::LookupWindow &l = lookup(w);
        for (int r = 0; r < l.browse().rowCount(); ++r)
            if (l.browse().rowTexts(r).value(0).startsWith(QLatin1String("A State Name")))
                l.browse().highlight(r);
        EXPECT_TRUE(w.press("Select"));
    });
    windows.on("UpdateCity", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding s City Record");
        w.setFieldText("DESC1", "Porirua");
        EXPECT_TRUE(w.press("StateButton"));
        // The first 20 characters are "A State Name Longer " with a blank at the end; without that
        // blank, 19 remain.
        EXPECT_EQ(w.fieldText("STR1"), "A State Name Longer");
        EXPECT_TRUE(w.press("OK"));
    });
    abc::Context &db = kmsys::records(window);
    // UpdateCity is called directly and works on the window's buffers, so the file is opened
    // there; the ctx side opens its own further down.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_SYSDEF(db)).ok());
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateCity(window);
    abc::FileManager &places = Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(places).ok());
    places.clearBuffer();
    // Cities are filed in SYSDEF under type "LV2", with the name in DESC1; the two together make
    // the key.
    SYSDEF_RECORD(ctx).TYPE1 = "LV2";
    SYSDEF_RECORD(ctx).DESC1 = "Porirua";
    ASSERT_TRUE(places.fetch("DK_TYPEDESC").ok());
    EXPECT_EQ(SYSDEF_RECORD(ctx).STR1.str(), "A State Name Longer");
    EXPECT_EQ(SYSDEF_RECORD(ctx).SYSTEM18.str(), GV_CSYSTEM.FM.DEF_COUNTRY.str());

    // The company form picks through the city list, which offers "&Select" as a picker.
    windows.on("BrowseCity", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.control("Select")->isVisible());
        kmsys::LookupWindow &l = lookup(w);
        for (int r = 0; r < l.browse().rowCount(); ++r)
            if (l.browse().rowTexts(r).value(0).trimmed() == QLatin1String("Wellington"))
                l.browse().highlight(r);
        EXPECT_TRUE(w.press("Select"));
    });
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        w.setFieldText("COMPANY_NAME", "Capital Co");
        EXPECT_TRUE(w.press("CityButton"));
        EXPECT_EQ(w.fieldText("BIZCITY"), "Wellington");
        EXPECT_EQ(w.fieldText("BIZZIPCODE"), "6011");
        EXPECT_EQ(w.fieldText("BIZSTATE"), "Wellington Region");
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(run(ui::InsertRecord), ui::RequestCompleted);
    abc::FileManager &addresses = Access_HV_ADDRESS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(addresses).ok());
    addresses.set(addresses.info().keyIndex("PK_SOID"));
    ASSERT_TRUE(addresses.next().ok());
    EXPECT_EQ(HV_ADDRESS_RECORD(ctx).CITY.str(), "Wellington");
    // The handler never sets a country: it comes with the picked city and is stored with the
    // address.
    EXPECT_EQ(HV_ADDRESS_RECORD(ctx).COUNTRY.str(), "NZL");
}

// The city list from the menu has no "&Select"; command 44 opens the form on the caller's company.
TEST_F(CompanyForm, TheContactsCommandsOpenTheCityListAndTheCompanyForm)
{
    // Called without a window, the command returns while the city list is still open, so the list
    // is looked up among the application's top-level widgets and closed by hand.
    KMCRM(QString(), QString(), 26);
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("BrowseCity"))
            found << w;
    ASSERT_EQ(found.size(), 1);
    // A list without the button passes as well as one that hides it; what matters is that the
    // clerk is not offered it.
    if (QWidget *select = found.front()->findChild<QWidget *>(QStringLiteral("Select"))) {
        EXPECT_FALSE(select->isVisible());
    }
    found.front()->close();

    addCompany("E1", "Echo");
    putInWindow("E1");
    windows.on("UpdateCompanyProfile", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing a Company  Record");
        EXPECT_EQ(w.fieldText("COMPANY_NAME"), "Echo");
        EXPECT_TRUE(w.press("Cancel"));
    });
    KMCRM(window, QString(), QString(), 44);

    // "I" changes the company in the buffer too: OK writes it back, and no second company appears.
    windows.on("UpdateCompanyProfile", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing a Company  Record");
        EXPECT_EQ(w.fieldText("COMPANY_NAME"), "Echo");
        w.setFieldText("COMPANY_NAME", "Echo Ltd");
        EXPECT_TRUE(w.press("OK"));
    });
    KMCRM(window, QStringLiteral("I"), QString(), 44);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(companies(), QStringList { QStringLiteral("E1=Echo Ltd") });
    // From a menu there is no company to change: nothing opens.
    KMCRM(QStringLiteral("I"), QString(), 44);
    EXPECT_EQ(companies(), QStringList { QStringLiteral("E1=Echo Ltd") });
}


// Another writer's change to the company while its form is open refuses the save with the one
// "Record Changed" message (not the unit's error box as well), and the form shows the stored name.
TEST_F(CompanyForm, AChangeByAnotherWriterRefusesTheSaveWithOneMessage)
{
    addCompany("C1", "Harbour");
    putInWindow("C1");
    windows.on("UpdateCompanyProfile", [&](ui::WindowManager &w) {
        w.setFieldText("COMPANY_NAME", "Mine");
        // ctx plays the other writer: its buffers are separate from the window's, so the store
        // changes while the form still holds the company as it first read it.
        abc::FileManager &file = Access_KM_COMPANY(ctx);
        file.clearBuffer();
        KM_COMPANY_RECORD(ctx).ACC_CODE = "C1";
        KM_COMPANY_RECORD(ctx).SRC_MODULE = "MCR";
        ASSERT_TRUE(file.fetch("PK_ACC_CODE").ok());
        KM_COMPANY_RECORD(ctx).COMPANY_NAME = "Theirs";
        ASSERT_TRUE(file.update().ok());
        // Taken just before OK, so that the check below counts the messages of this save alone:
        // exactly one more.
        const int shown = messages.count();
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        ASSERT_EQ(messages.count(), shown + 1);
        EXPECT_TRUE(messages.last().text.startsWith("The company C1 was changed by another user"))
            << messages.last().text.toStdString();
        // The refused save has reloaded the company, and the typed "Mine" is gone. Close then
        // leaves "Theirs" stored.
        EXPECT_EQ(w.fieldText("COMPANY_NAME"), "Theirs");
        EXPECT_TRUE(w.press("Close"));
    });
    EXPECT_EQ(run(ui::ChangeRecord), ui::RequestCancelled);
    EXPECT_EQ(companies(), QStringList { "C1=Theirs" });
}

} // namespace
