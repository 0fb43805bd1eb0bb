// The document-link form and the four document lists.
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/doclinks/doclinkform.h"
#include "crm/doclinks/doclinklists.h"
#include "crm/kmcrm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_link2.h"
#include "sys/records.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

namespace
{

using namespace kmdata;

// Exercises the linked-document form, the four lists that show such documents and the commands
// that open them, against real tables. Helpers seed rows through the record buffers of `ctx`,
// while a form called on `window` works from that window's own buffers, so a test first positions
// those with `contactInWindow` or `docInWindow`. It then registers with `windows.on` a script that
// plays the user once the named window opens, runs the form, and reads the tables back through
// `ctx`. Registration has to come before the call that opens the window. Ties live in two places:
// contact and group are OIDs in the document row, the company is a row in KM_LINK.
class DocLinkWindows : public LookupInstallation
{
protected:
    void TearDown() override
    {
        // A script still pending here belongs to a window that never opened, so its expectations
        // never ran. Without this check such a test would pass silently. It runs before the base
        // class takes the installation down.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    abc::FileManager &opened(abc::FileManager &fm)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot stand in a function that returns something. The other value-returning helpers do
        // the same, and carry on after a failure.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }

    QString addCompany(const QString &name, const QString &code)
    {
        // The manager must be open before the buffer is primed and filled. The returned OID is not
        // assigned here; it comes from the priming or the insert, so it has to be read after both.
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        fm.PRIMEFIELDS();
        auto &kmb = KM_COMPANY_RECORD(ctx);
        kmb.SRC_MODULE = "MCR";
        kmb.ACC_CODE = code;
        kmb.COMPANY_NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return kmb.OID.str();
    }
    QString addContact(const QString &id, const QString &name, const QString &company = QString())
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.PRIMEFIELDS();
        auto &kmc = KM_CONTACT_RECORD(ctx);
        kmc.SRC_MODULE = "MCR";
        kmc.ID_NO = id;
        kmc.NAME1 = name;
        // This OID is how the form finds a contact's company; left empty, the contact has none.
        kmc.COM_OID = company;
        EXPECT_TRUE(fm.insert().ok());
        return kmc.OID.str();
    }
    QString addGroup(const QString &desc)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(ctx));
        fm.PRIMEFIELDS();
        auto &c = KM_CTRL_RECORD(ctx);
        // Unlike the company, contact and document helpers, this one draws the OID itself, and
        // does so after PRIMEFIELDS so that priming cannot overwrite it.
        c.OID = GV_CSYSTEM.GETOID(2);
        c.TYPE1 = "MC5";
        c.CODESTR = desc;
        c.DESC1 = desc;
        EXPECT_TRUE(fm.insert().ok());
        return c.OID.str();
    }
    // Descriptions serve as the lookup key in `readDoc` and `docInWindow`, so a test should give
    // each document its own. `access` is 0 for a public document and 1 for a private one. No link
    // row is written; a test that needs one adds it with `link1` or `link2`.
    QString addDoc(const QString &desc, const QString &createdBy, std::int16_t access, const QString &contact = {},
        const QString &group = {}, const QString &path = {})
    {
        abc::FileManager &fm = opened(Access_KM_DOCS(ctx));
        fm.PRIMEFIELDS();
        auto &d = KM_DOCS_RECORD(ctx);
        d.DESC1 = desc;
        d.FOLDER1 = path.isEmpty() ? QStringLiteral("/docs/") + desc : path;
        // The file name is simply the description, even when a path is passed: "Offer" with
        // "/srv/my offers/offer 1.doc" still stores "Offer". Tests of the derived file name
        // therefore go through the form instead.
        d.FILE_NAME = desc;
        d.CREATED_BY = createdBy;
        d.ACCESS1 = access;
        d.CONTACT_OID = contact;
        d.GRP_OID = group;
        EXPECT_TRUE(fm.insert().ok());
        return d.OID.str();
    }
    // `oid1`, `oid2` and `type` are references into the buffer of the same `fm`, which lets one
    // routine fill either link table. A caller must pass fields and manager that belong together.
    void link(abc::FileManager &fm, rt::Text<32> &oid1, rt::Text<32> &oid2, std::int16_t &type, std::int16_t t,
        const QString &a, const QString &b)
    {
        opened(fm);
        // Has to precede the three assignments, since it clears the very fields they refer to.
        fm.clearBuffer();
        type = t;
        oid1 = a;
        oid2 = b;
        EXPECT_TRUE(fm.insert().ok());
    }
    void link1(const QString &doc, const QString &company)
    {
        auto &r = KM_LINK_RECORD(ctx);
        // The document is the first OID and the company the second, with type 100. The form writes
        // its rows in this same layout, so seeded and written links compare alike.
        link(Access_KM_LINK(ctx), r.OID1, r.OID2, r.TYPE1, 100, doc, company);
    }
    void link2(std::int16_t type, const QString &a, const QString &b)
    {
        auto &r = KM_LINK2_RECORD(ctx);
        link(Access_KM_LINK2(ctx), r.OID1, r.OID2, r.TYPE1, type, a, b);
    }
    // The link rows as "table:type:oid1:oid2".
    QStringList links()
    {
        QStringList out;
        abc::FileManager &one = opened(Access_KM_LINK(ctx));
        // Setting the key without a value starts a walk over the whole table, so a stray row from
        // any document shows up in the comparison.
        one.set(one.info().keyIndex("PK_OID1"));
        while (one.next().ok())
            out << QStringLiteral("1:%1:%2:%3")
                       .arg(KM_LINK_RECORD(ctx).TYPE1)
                       .arg(KM_LINK_RECORD(ctx).OID1.str(), KM_LINK_RECORD(ctx).OID2.str());
        abc::FileManager &two = opened(Access_KM_LINK2(ctx));
        two.set(two.info().keyIndex("PK_OID1"));
        while (two.next().ok())
            out << QStringLiteral("2:%1:%2:%3")
                       .arg(KM_LINK2_RECORD(ctx).TYPE1)
                       .arg(KM_LINK2_RECORD(ctx).OID1.str(), KM_LINK2_RECORD(ctx).OID2.str());
        // Sorted as text so that the result does not depend on key order; an expected list of
        // several rows must be in the same order.
        out.sort();
        return out;
    }
    // On success the document stays in the `ctx` buffer, and tests read its fields from
    // KM_DOCS_RECORD(ctx) right afterwards. A false result is also used to prove that a document
    // was deleted.
    bool readDoc(const QString &desc)
    {
        abc::FileManager &fm = opened(Access_KM_DOCS(ctx));
        fm.clearBuffer();
        KM_DOCS_RECORD(ctx).DESC1 = desc;
        return fm.fetch("PK_DESC1").ok();
    }
    // The window's own buffers hold a record, as a list leaves it before calling the form.
    void contactInWindow(const QString &oid)
    {
        abc::Context &db = kmsys::records(window);
        abc::FileManager &fm = opened(Access_KM_CONTACT(db));
        fm.clearBuffer();
        KM_CONTACT_RECORD(db).OID = oid;
        // An empty OID stops at the cleared buffer, which is how a test says that no contact is
        // current.
        if (!oid.isEmpty()) {
            // In a helper ASSERT leaves the helper, not the test, so the test goes on with
            // whatever the buffer then holds.
            ASSERT_TRUE(fm.fetch("PK_OID").ok());
        }
    }
    void docInWindow(const QString &desc)
    {
        abc::Context &db = kmsys::records(window);
        abc::FileManager &fm = opened(Access_KM_DOCS(db));
        fm.clearBuffer();
        KM_DOCS_RECORD(db).DESC1 = desc;
        ASSERT_TRUE(fm.fetch("PK_DESC1").ok());
    }
    std::int32_t form(std::int32_t request)
    {
        // The request travels to the form through the window's global request and the outcome
        // comes back through its global response, so the order is set, call, read.
        window.GLOBALREQUEST() = request;
        UpdateDocLinks(window);
        return window.GLOBALRESPONSE();
    }

    static QTableView *list(ui::WindowManager &w, const char *name = "List")
    {
        // The cast gives null when the control is missing or is not a table view, and the callers
        // below use the result unchecked, so the name must be that of a table on the open window.
        return qobject_cast<QTableView *>(w.control(QString::fromLatin1(name)));
    }
    static QStringList column(ui::WindowManager &w, int c, const char *name = "List")
    {
        QStringList out;
        QAbstractItemModel *m = list(w, name)->model();
        // Reads the rows the model holds at this moment, top to bottom; trimming keeps field
        // padding out of the comparison.
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString().trimmed();
        return out;
    }
    static void highlight(ui::WindowManager &w, int row, const char *name)
    {
        QTableView *v = list(w, name);
        // Moves the current row and the selection together, as a click would. On an "Owners" table
        // this also changes what the document list shows.
        v->selectionModel()->setCurrentIndex(v->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
    static void tab(ui::WindowManager &w, int index)
    {
        qobject_cast<QTabBar *>(w.control(QStringLiteral("Tabs")))->setCurrentIndex(index);
    }
};

TEST_F(DocLinkWindows, FileNameIsTheLastPartOfThePathAfterEitherSeparator)
{
    // The cut is after the last separator of either kind: "D:\mixed/dir\readme" gives "readme". A
    // path without a separator is returned whole, and one that ends in a separator gives an empty
    // name.
    const std::pair<const char *, const char *> cases[]
        = { { "C:\\Offers\\offer.doc", "offer.doc" }, { "/home/me/offers/offer.doc", "offer.doc" },
              { "D:\\mixed/dir\\readme", "readme" }, { "plain.txt", "plain.txt" }, { "/srv/share/", "" } };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(kmcrm::docFileName(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
}

TEST_F(DocLinkWindows, InsertTakesTheContactAndItsCompanyAndWritesTheLinkWithTheDocument)
{
    const QString acme = addCompany("Acme", "A1");
    const QString jane = addContact("C1", "Jane", acme);
    // Jane alone is made current; Acme must be reached by the form through her company OID.
    contactInWindow(jane);
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Linked Document Record");
        EXPECT_EQ(w.fieldText("ContactName"), "Jane");
        EXPECT_EQ(w.fieldText("CompanyName"), "Acme");
        EXPECT_EQ(w.fieldText("CREATED_BY").trimmed(), "CLERK");
        w.setFieldText("DESC1", "Offer");
        // FILE_NAME is not typed anywhere, so the "offer.doc" checked below must be derived from
        // this path when the form is saved.
        w.setFieldText("FOLDER1", "C:\\Offers\\offer.doc");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    ASSERT_TRUE(readDoc("Offer"));
    const auto &d = KM_DOCS_RECORD(ctx);
    EXPECT_EQ(d.CONTACT_OID.str(), jane);
    EXPECT_EQ(d.FILE_NAME.str(), "offer.doc");
    EXPECT_EQ(d.FOLDER1.str(), "C:\\Offers\\offer.doc");
    EXPECT_EQ(d.USE_DDE.str(), "N");
    EXPECT_EQ(links(), QStringList { "1:100:" + d.OID.str() + ":" + acme });
}

TEST_F(DocLinkWindows, ABlankContactBufferGivesALinkWithoutCompany)
{
    contactInWindow(QString());
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("ContactName"), "");
        EXPECT_EQ(w.fieldText("CompanyName"), "");
        w.setFieldText("DESC1", "Memo");
        w.setFieldText("FOLDER1", "/srv/memos/memo");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    ASSERT_TRUE(readDoc("Memo"));
    EXPECT_TRUE(KM_DOCS_RECORD(ctx).CONTACT_OID.isBlank());
    EXPECT_EQ(KM_DOCS_RECORD(ctx).FILE_NAME.str(), "memo");
    // The link row is written even without a company; its second OID is blank, hence the text
    // ending in a colon.
    EXPECT_EQ(links(), QStringList { "1:100:" + KM_DOCS_RECORD(ctx).OID.str() + ":" });
}

TEST_F(DocLinkWindows, TheDialogsFillThePathAndTheProgram)
{
    contactInWindow(QString());
    // The answers are handed out in the order queued: the first goes to FileLookup, the second to
    // AppLookup. Swapping the presses in the script would swap the two paths.
    messages.answerFile(QStringLiteral("/home/me/Offers/offer.odt"));
    messages.answerFile(QStringLiteral("/usr/bin/libreoffice"));
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        w.setFieldText("DESC1", "Offer");
        EXPECT_TRUE(w.press("FileLookup"));
        EXPECT_EQ(w.fieldText("FOLDER1").trimmed(), "/home/me/Offers/offer.odt");
        qobject_cast<QTabWidget *>(w.control("Sheet"))->setCurrentIndex(1);
        EXPECT_TRUE(w.press("OpenApplication"));
        EXPECT_TRUE(w.press("AppLookup"));
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::InsertRecord), ui::RequestCompleted);
    ASSERT_EQ(messages.fileRequests().size(), 2);
    EXPECT_EQ(messages.fileRequests().at(0).title, "Select a file");
    // The second request is the program dialog, which is asked for with /usr/bin as its folder
    // while no program has been chosen yet.
    EXPECT_EQ(messages.fileRequests().at(1).folder, "/usr/bin");
    ASSERT_TRUE(readDoc("Offer"));
    EXPECT_EQ(KM_DOCS_RECORD(ctx).FILE_NAME.str(), "offer.odt");
    EXPECT_EQ(KM_DOCS_RECORD(ctx).APPS.str(), "/usr/bin/libreoffice");
    EXPECT_EQ(KM_DOCS_RECORD(ctx).OPEN_METHOD, 1);
}

TEST_F(DocLinkWindows, InsertFromAllDocumentsTakesTheHighlightedDocumentsContact)
{
    const QString acme = addCompany("Acme", "A1");
    const QString jane = addContact("C1", "Jane", acme);
    addDoc("Jane's", "CLERK", 0, jane);
    addDoc("Loose", "CLERK", 0);
    ui::WindowContext context;
    auto w = makeBrowseDocLinks(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(column(*w, 1), (QStringList { "Jane", "" }));
    // Row 0 is Jane's document and row 1 the one without a contact. The order matters: the second
    // pass proves that Jane and Acme from the first do not linger in the form. Each pass cancels,
    // so the list stays the same.
    for (const auto &[row, contact, company] : { std::tuple { 0, "Jane", "Acme" }, std::tuple { 1, "", "" } }) {
        highlight(*w, row, "List");
        // Registered anew in each pass, one script for one opening of the form. It captures by
        // reference, which holds because it runs during the press of Insert below.
        windows.on("UpdateDocLinks", [&](ui::WindowManager &f) {
            EXPECT_EQ(f.fieldText("ContactName"), contact) << row;
            EXPECT_EQ(f.fieldText("CompanyName"), company) << row;
            EXPECT_TRUE(f.press("Cancel"));
        });
        EXPECT_TRUE(w->press("Insert"));
    }
    w->close();
}

TEST_F(DocLinkWindows, ADuplicateDescriptionWritesNeitherDocumentNorLink)
{
    addDoc("Offer", "CLERK", 0);
    contactInWindow(QString());
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        w.setFieldText("DESC1", "Offer");
        EXPECT_TRUE(w.press("OK"));
        // A refused save leaves the form open, although the press itself reports true. The script
        // must then cancel, which is why the response is RequestCancelled.
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_EQ(form(ui::InsertRecord), ui::RequestCancelled);
    EXPECT_FALSE(messages.texts().isEmpty());
    // The seeded document has no link, so an empty list proves that the refused insert left no
    // link row pointing to a document that was never stored.
    EXPECT_EQ(links(), QStringList());
}

TEST_F(DocLinkWindows, ChangeShowsTheTiesAndBlankedNamesUntieTheDocument)
{
    const QString acme = addCompany("Acme", "A1");
    const QString jane = addContact("C1", "Jane", acme);
    const QString group = addGroup("Contracts");
    const QString doc = addDoc("Offer", "CLERK", 0, jane, group);
    link1(doc, acme);
    docInWindow("Offer");
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Changing a Linked Document Record");
        EXPECT_EQ(w.fieldText("ContactName"), "Jane");
        EXPECT_EQ(w.fieldText("CompanyName"), "Acme");
        EXPECT_EQ(w.fieldText("GroupText"), "Contracts");
        // Blanking the displayed name is the user's way to cut a tie: the form must clear the OID
        // behind it and not merely the text.
        w.setFieldText("ContactName", "");
        w.setFieldText("CompanyName", "");
        w.setFieldText("GroupText", "");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::ChangeRecord), ui::RequestCompleted);
    ASSERT_TRUE(readDoc("Offer"));
    EXPECT_TRUE(KM_DOCS_RECORD(ctx).CONTACT_OID.isBlank());
    EXPECT_TRUE(KM_DOCS_RECORD(ctx).GRP_OID.isBlank());
    // The company's link row is kept with its second OID blanked, rather than removed: the same
    // state as a document inserted without a company.
    EXPECT_EQ(links(), QStringList { "1:100:" + doc + ":" });
}

TEST_F(DocLinkWindows, ViewShowsTheTiesAndTheApplicationEntryFollowsTheOption)
{
    const QString jane = addContact("C1", "Jane");
    addDoc("Offer", "CLERK", 0, jane);
    docInWindow("Offer");
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Record");
        EXPECT_EQ(w.fieldText("ContactName"), "Jane");
        // False means the field refused the text, which is how read-only shows in these tests.
        EXPECT_FALSE(w.setFieldText("ContactName", "Someone"));
    });
    form(ui::ViewRecord);

    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        auto *sheet = qobject_cast<QTabWidget *>(w.control("Sheet"));
        ASSERT_TRUE(sheet);
        sheet->setCurrentIndex(1);
        // The seeded document has no open method set, so the program entry starts disabled;
        // choosing OpenApplication enables it.
        EXPECT_FALSE(w.isEnabled("APPS"));
        EXPECT_TRUE(w.press("OpenApplication"));
        EXPECT_TRUE(w.isEnabled("APPS"));
        EXPECT_TRUE(w.setFieldText("APPS", "/usr/bin/viewer"));
        EXPECT_TRUE(w.press("OpenAssociated"));
        EXPECT_FALSE(w.isEnabled("APPS"));
        // Going back to the associated program disables the entry but keeps its text, so choosing
        // OpenApplication again below saves the path without retyping.
        EXPECT_EQ(w.fieldText("APPS").trimmed(), "/usr/bin/viewer");
        EXPECT_TRUE(w.press("OpenApplication"));
        sheet->setCurrentIndex(0);
        EXPECT_TRUE(w.press("AccessPrivate"));
        EXPECT_TRUE(w.press("OK"));
    });
    // Loads the document into the window's buffers again, so that the change does not depend on
    // what the view left there.
    docInWindow("Offer");
    ASSERT_EQ(form(ui::ChangeRecord), ui::RequestCompleted);
    ASSERT_TRUE(readDoc("Offer"));
    EXPECT_EQ(KM_DOCS_RECORD(ctx).OPEN_METHOD, 1);
    EXPECT_EQ(KM_DOCS_RECORD(ctx).ACCESS1, 1);
    EXPECT_EQ(KM_DOCS_RECORD(ctx).APPS.str(), "/usr/bin/viewer");
}

// The notes are a text box of several lines: shown, changed and written back whole, read-only in
// view; a text longer than the field is refused with the form open and the text as typed.
TEST_F(DocLinkWindows, TheNotesAreATextBoxOfSeveralLinesThatRefusesMoreThanTheFieldHolds)
{
    addDoc("Offer", "CLERK", 0);
    ASSERT_TRUE(readDoc("Offer"));
    // The notes are stored directly, line break included, so the view check tests display apart
    // from the form's own saving. `readDoc` above positioned the buffer that the update writes.
    KM_DOCS_RECORD(ctx).NOTES = QStringLiteral("Sent on Monday\nCall back Friday");
    ASSERT_TRUE(Access_KM_DOCS(ctx).update().ok());

    docInWindow("Offer");
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("NOTES"), "Sent on Monday\nCall back Friday");
        EXPECT_FALSE(w.setFieldText("NOTES", "Other"));
    });
    form(ui::ViewRecord);

    // The break counts as a character: 500 + 1 + 1 = 502, over the limit of 500. The second text
    // is 7 + 493 = 500, which is exactly the longest allowed.
    const QString tooLong = QString(500, u'x') + QStringLiteral("\ny");
    const QString longest = QStringLiteral("Signed\n") + QString(493, u'z');
    docInWindow("Offer");
    windows.on("UpdateDocLinks", [&](ui::WindowManager &w) {
        ASSERT_TRUE(w.setFieldText("NOTES", tooLong));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // The typed text must survive the refusal uncut, so the user can shorten it; the same open
        // form then accepts the 500 characters.
        EXPECT_EQ(w.fieldText("NOTES"), tooLong);
        ASSERT_FALSE(messages.texts().isEmpty());
        EXPECT_TRUE(messages.texts().last().contains("at most 500 characters")) << messages.texts().last().toStdString();
        ASSERT_TRUE(w.setFieldText("NOTES", longest));
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_EQ(form(ui::ChangeRecord), ui::RequestCompleted);
    ASSERT_TRUE(readDoc("Offer"));
    EXPECT_EQ(KM_DOCS_RECORD(ctx).NOTES.str(), longest);
}

TEST_F(DocLinkWindows, DeleteRemovesOnlyTheDocumentsOwnLinks)
{
    const QString a = addDoc("A", "CLERK", 0);
    const QString b = addDoc("B", "CLERK", 0);
    link1(a, "CO1");
    link1(b, "CO1");
    // Document A gets two links of type 168 and one of type 160 in the second table; B shares a
    // target with A in each table. This shows whether the delete matches on both document and
    // type.
    link2(168, a, "X1");
    link2(168, a, "X2");
    link2(160, a, "X3");
    link2(168, b, "X1");
    docInWindow("A");
    // Queued before the form is called, since the question comes up during that call.
    messages.answer(rt::Button::Yes);
    ASSERT_EQ(form(ui::DeleteRecord), ui::RequestCompleted);
    EXPECT_FALSE(readDoc("A"));
    EXPECT_TRUE(readDoc("B"));
    // Gone are A's type 100 row and both its type 168 rows. A's type 160 row stays, as do B's
    // rows, though they name the same targets CO1 and X1.
    QStringList expected { "1:100:" + b + ":CO1", "2:160:" + a + ":X3", "2:168:" + b + ":X1" };
    expected.sort();
    EXPECT_EQ(links(), expected);
}

TEST_F(DocLinkWindows, TheCommandLettersChooseTheRequest)
{
    addDoc("Offer", "CLERK", 0);
    docInWindow("Offer");
    windows.on("UpdateDocLinks", [](ui::WindowManager &w) { EXPECT_EQ(w.title(), "View Record"); });
    UpdateDocLinksFor(window, "V");
    windows.on(
        "UpdateDocLinks", [](ui::WindowManager &w) { EXPECT_EQ(w.title(), "Changing a Linked Document Record"); });
    // A letter that is neither "V" nor "I", here "x", leads to a change.
    UpdateDocLinksFor(window, "x");
    // Clears the contact buffer and leaves the document buffer alone, which was last loaded with
    // "Offer". The blank description checked in the script thus shows that an insert starts from a
    // fresh record.
    contactInWindow(QString());
    windows.on("UpdateDocLinks", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Linked Document Record");
        EXPECT_EQ(w.fieldText("DESC1").trimmed(), "");
    });
    UpdateDocLinksFor(window, "I");
}

// Another user's private document shows in none of the lists for an ordinary user, and in all
// of them for an administrator.
TEST_F(DocLinkWindows, PrivacyOnEveryList)
{
    const QString acme = addCompany("Acme", "A1");
    const QString jane = addContact("C1", "Jane", acme);
    const QString group = addGroup("Contracts");
    // The three documents share one contact, group and company, so each of the owner lists shows
    // them under its first owner and one expected list fits the four windows.
    for (const auto &[desc, by, access] :
        { std::tuple { "Bob public", "BOB", 0 }, { "Bob private", "BOB", 1 }, { "Clerk private", "CLERK", 1 } })
        link1(addDoc(desc, by, std::int16_t(access), jane, group), acme);

    // 101 stands for the ordinary user and 1 for the administrator. The user is CLERK, so "Clerk
    // private" is visible in both rounds and "Bob private" in the second.
    for (const int type : { 101, 1 }) {
        GV_CSYSTEM.UP.USER_TYPE = std::int16_t(type);
        QStringList all { "Bob public", "Clerk private" };
        if (type == 1)
            all = QStringList { "Bob private", "Bob public", "Clerk private" };
        // Derived from what the user may see: for type 101 just "Clerk private", for type 1 also
        // "Bob private".
        QStringList privateOnes = all.filter("private");
        for (auto make : { &makeBrowseDocLinks, &makeBrowseDocLinksByContact, &makeBrowseDocLinksByCompany,
                 &makeBrowseDocLinksBygroup }) {
            ui::WindowContext context;
            auto w = make(context);
            ASSERT_TRUE(w->open());
            EXPECT_EQ(column(*w, 0), all) << w->procedure().toStdString() << " type " << type;
            // The tabs are tried on the list of all documents. Tab 5 holds the private ones and
            // tab 4 the public ones, and the private tab must obey the same rule about other
            // users.
            if (make == &makeBrowseDocLinks) {
                tab(*w, 5);
                EXPECT_EQ(column(*w, 0), privateOnes) << type;
                tab(*w, 4);
                EXPECT_EQ(column(*w, 0), QStringList { "Bob public" }) << type;
            }
            w->close();
        }
    }
}

TEST_F(DocLinkWindows, TheContactWindowLinksANewDocumentToTheHighlightedContact)
{
    const QString acme = addCompany("Acme", "A1");
    const QString ann = addContact("C1", "Ann");
    const QString jane = addContact("C2", "Jane", acme);
    addDoc("Ann's", "CLERK", 0, ann);
    ui::WindowContext context;
    auto w = makeBrowseDocLinksByContact(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(column(*w, 0, "Owners"), (QStringList { "Ann", "Jane" }));
    // The first owner is current as soon as the window opens, so Ann's document shows without a
    // click.
    EXPECT_EQ(column(*w, 0), QStringList { "Ann's" });
    highlight(*w, 1, "Owners");
    EXPECT_EQ(column(*w, 0), QStringList());
    windows.on("UpdateDocLinks", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("ContactName"), "Jane");
        EXPECT_EQ(f.fieldText("CompanyName"), "Acme");
        f.setFieldText("DESC1", "Jane's");
        EXPECT_TRUE(f.press("OK"));
    });
    EXPECT_TRUE(w->press("Insert"));
    // The list must refresh after the insert and still stand on Jane, without being reopened.
    EXPECT_EQ(column(*w, 0), QStringList { "Jane's" });
    ASSERT_TRUE(readDoc("Jane's"));
    EXPECT_EQ(KM_DOCS_RECORD(ctx).CONTACT_OID.str(), jane);
    w->close();
}

TEST_F(DocLinkWindows, TheCompanyWindowShowsAMissingDocumentAsAnEmptyRowThatDoesNotOpen)
{
    const QString acme = addCompany("Acme", "A1");
    const QString other = addCompany("Other", "B1");
    link1(addDoc("Zed", "CLERK", 0), acme);
    link1(addDoc("Alpha", "CLERK", 0), acme);
    link1(addDoc("Elsewhere", "CLERK", 0), other);
    // A link to a document that does not exist. The list is driven by link rows, so it still
    // yields a row, whose blank description sorts before "Alpha".
    link1("GONE", acme);
    ui::WindowContext context;
    auto w = makeBrowseDocLinksByCompany(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(column(*w, 0), (QStringList { "", "Alpha", "Zed" }));
    highlight(*w, 0, "List");
    EXPECT_TRUE(w->press("Open"));
    EXPECT_EQ(messages.last().text, "No document selected.");
    EXPECT_TRUE(w->press("Change"));
    EXPECT_TRUE(messages.last().text.startsWith("Unable to ge document links record."))
        << messages.last().text.toStdString();
    // Insert opens an empty form.
    windows.on("UpdateDocLinks", [&](ui::WindowManager &f) {
        // Unlike the contact window, this one does not pass its highlighted owner on: Acme is
        // current, yet the company is blank.
        EXPECT_EQ(f.fieldText("CompanyName"), "");
        EXPECT_TRUE(f.press("Cancel"));
    });
    EXPECT_TRUE(w->press("Insert"));
    highlight(*w, 1, "Owners");
    EXPECT_EQ(column(*w, 0), QStringList { "Elsewhere" });
    w->close();
}

TEST_F(DocLinkWindows, TheGroupWindowReadsTheHighlightedGroupsDocuments)
{
    const QString a = addGroup("Contracts");
    const QString b = addGroup("Offers");
    addDoc("C1", "CLERK", 0, {}, a);
    addDoc("O1", "CLERK", 0, {}, b);
    addDoc("O2", "CLERK", 0, {}, b);
    // Without a group this document belongs under neither owner, so it must be absent from both
    // lists checked below.
    addDoc("None", "CLERK", 0);
    ui::WindowContext context;
    auto w = makeBrowseDocLinksBygroup(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(column(*w, 0), QStringList { "C1" });
    highlight(*w, 1, "Owners");
    EXPECT_EQ(column(*w, 0), (QStringList { "O1", "O2" }));
    EXPECT_TRUE(w->control("MailMerge"));
    w->close();
}

TEST_F(DocLinkWindows, OpenRunsTheProgramWithThePathAsItsOneArgument)
{
    QTemporaryDir tools;
    const QString out = tools.filePath("args");
    const QString stub = tools.filePath("viewer");
    {
        // The inner block closes the file before it is run. The script writes its argument count
        // and first argument, so a path split at its spaces would show a count above 1 and a
        // shortened path.
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"") + out.toUtf8() + "\"\n");
    }
    // A newly written file is not executable by default, and Open has to start it as a program.
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    addDoc("Offer", "CLERK", 0, {}, {}, "/srv/my offers/offer 1.doc");
    abc::FileManager &fm = opened(Access_KM_DOCS(ctx));
    ASSERT_TRUE(readDoc("Offer"));
    // Open method 1 makes Open use the program in APPS. `fm` is the manager whose buffer `readDoc`
    // just positioned, so the update goes to "Offer".
    KM_DOCS_RECORD(ctx).OPEN_METHOD = 1;
    KM_DOCS_RECORD(ctx).APPS = stub;
    ASSERT_TRUE(fm.update().ok());

    ui::WindowContext context;
    auto w = makeBrowseDocLinks(context);
    ASSERT_TRUE(w->open());
    EXPECT_TRUE(w->press("Open"));
    // The program runs as a process of its own, so its output is polled for up to ten seconds.
    QDeadlineTimer deadline(10000);
    QByteArray text;
    while (!deadline.hasExpired()) {
        QFile f(out);
        // The shell creates the output file before printf writes to it, so an empty file can be
        // seen first; waiting for a final newline skips that state. If time runs out, the
        // comparison below fails and shows what was read.
        if (f.open(QIODevice::ReadOnly) && (text = f.readAll()).endsWith('\n'))
            break;
        QThread::msleep(20);
    }
    EXPECT_EQ(text, QByteArray("1\n/srv/my offers/offer 1.doc\n"));
    w->close();
}

TEST_F(DocLinkWindows, EmptyListsChangeDeleteAndOpenNothing)
{
    ui::WindowContext context;
    auto w = makeBrowseDocLinks(context);
    ASSERT_TRUE(w->open());
    EXPECT_TRUE(w->press("Change"));
    EXPECT_TRUE(w->press("Delete"));
    EXPECT_TRUE(w->press("Open"));
    EXPECT_TRUE(w->press("MailMerge"));
    // With no row to act on, the buttons still report a press, but neither a message nor a form
    // may follow.
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(windows.opened(), QStringList());
    w->close();
}

// The contacts library's commands reach the four lists and the form: 52 on the caller's context,
// and from the menu, where there is no document to change, only an insert.
TEST_F(DocLinkWindows, TheContactsCommandsOpenTheListsAndTheForm)
{
    const std::pair<std::int16_t, const char *> lists[] = { { 34, "BrowseDocLinks" }, { 35, "BrowseDocLinksByContact" },
        { 45, "BrowseDocLinksByCompany" }, { 51, "BrowseDocLinksBygroup" } };
    for (const auto &[code, procedure] : lists) {
        KMCRM(QString(), QString(), code);
        // The command returns no window, so the opened list is looked up among the top-level
        // widgets by its procedure name; exactly one must exist. Matches are collected first and
        // closed afterwards, which keeps them from being counted for a later command.
        QList<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(procedure))
                found << w;
        EXPECT_EQ(found.size(), 1) << procedure;
        for (QWidget *w : found)
            w->close();
    }
    // Lets events queued by the closed lists run before the form commands are tried.
    QCoreApplication::processEvents();

    addDoc("Offer", "CLERK", 0);
    docInWindow("Offer");
    windows.on("UpdateDocLinks", [](ui::WindowManager &w) { EXPECT_EQ(w.title(), "View Record"); });
    KMCRM(window, QStringLiteral("V"), QString(), 52);
    // The same letter without a caller's context has no current document, so nothing opens and the
    // count stays at one. The four lists opened earlier do not appear in this record either.
    KMCRM(QStringLiteral("V"), QString(), 52);
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("UpdateDocLinks") });
    windows.on("UpdateDocLinks", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Linked Document Record");
        EXPECT_TRUE(w.press("Cancel"));
    });
    // An insert needs no current document, so it works from the menu too and becomes the second
    // opening.
    KMCRM(QStringLiteral("I"), QString(), 52);
    EXPECT_EQ(windows.opened().size(), 2);
}

} // namespace
