// The contacts library's dispatcher, the contact list, the contacts of a company and the clearing
// of marks, on a fresh installation with a clerk logged in.

#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/contacts/contactlist.h"
#include "crm/kmcrm.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "sys/records.h"
#include "sys/overwrite.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

#include <map>

namespace
{

using namespace kmdata;

// Tests build this as a positional aggregate, as in { "Cat", "MCR", "A", "N", 1, "OTHER" }, so the
// order of the fields is part of the interface. A field inserted in the middle would silently
// shift values of the same type in those calls. The defaults describe a plain active, unmarked,
// public contact entered by the clerk who is logged in.
struct ContactSpec {
    const char *name;
    const char *module = "MCR";
    const char *stat = "A";
    const char *mark = "N";
    int privateFlag = 0;
    const char *enteredBy = "CLERK";
    const char *assignTo = "";
    const char *jobTitle = "";
    const char *companyOid = "";
};

// Contacts and companies are written straight into the tables through ctx, and the windows are
// then opened on window. The helpers share the record buffers of ctx, so add, addCompany and mark
// each leave a different row current there, and several tests depend on which row was left last.
class ContactList : public LookupInstallation
{
protected:
    // The link opener is global and one test installs a lambda that captures a local list by
    // reference, so it is dropped here before a later test could call it. The pending count must
    // be back at zero, so a window handler that was registered but not used up fails the test.
    void TearDown() override
    {
        kmcrm::setContactLinkOpener({});
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    // Returns the OID that the file layer put in the record, as nothing here assigns it. The
    // inserted contact stays in the buffer of ctx, which lets a caller change one more field and
    // call update without fetching the row again.
    QString add(const ContactSpec &c)
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmc = KM_CONTACT_RECORD(ctx);
        file.PRIMEFIELDS();
        // Pads the counter to four digits, so the first contact gets "0001" and the second "0002".
        // Google Test builds a new fixture object for each test, so the numbering starts again
        // every time.
        kmc.ID_NO = QStringLiteral("%1").arg(++m_ids, 4, 10, QLatin1Char('0'));
        kmc.NAME1 = c.name;
        kmc.LAST_NAME = c.name;
        kmc.SRC_MODULE = c.module;
        kmc.STAT = c.stat;
        kmc.SYSTEM1 = c.mark;
        kmc.PRIVATE = std::int16_t(c.privateFlag);
        kmc.ENTERED_BY = c.enteredBy;
        kmc.ASSIGN_TO = c.assignTo;
        kmc.JOB_TITLE = c.jobTitle;
        kmc.COM_OID = c.companyOid;
        EXPECT_TRUE(file.insert().ok());
        return kmc.OID.str();
    }

    QString addCompany(const QString &name, const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &file = Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmb = KM_COMPANY_RECORD(ctx);
        file.PRIMEFIELDS();
        kmb.COMPANY_NAME = name;
        kmb.SRC_MODULE = module;
        // The account code is cut to ten characters; "Acme Ltd" has eight and is stored whole.
        kmb.ACC_CODE = name.left(10);
        EXPECT_TRUE(file.insert().ok());
        return kmb.OID.str();
    }

    // Reads the stored flag by walking the contacts in name order and stops at the first match, so
    // names must be unique within a test. It moves the contact buffer of ctx: anything a test
    // still needs from there must be copied out first.
    QString mark(const QString &name)
    {
        abc::FileManager &file = Access_KM_CONTACT(ctx);
        auto &kmc = KM_CONTACT_RECORD(ctx);
        file.set(file.info().keyIndex("DK_NAME1"));
        while (file.next().ok())
            if (kmc.NAME1.str() == name)
                return kmc.SYSTEM1.str();
        // A value that no test stores as a mark, so a contact that is gone can be told from one
        // whose mark is blank.
        return QStringLiteral("?");
    }

    // EXPECT is used because the ASSERT macros of Google Test return without a value and so don't
    // compile in a function that returns one. The test owns the window and closes it itself.
    std::unique_ptr<ui::WindowManager> openList()
    {
        std::unique_ptr<ui::WindowManager> w = makeBrowseContacts(window);
        EXPECT_TRUE(w->open());
        return w;
    }

    static QTableView *list(ui::WindowManager &w) { return qobject_cast<QTableView *>(w.control("List")); }

    static QStringList columnOf(ui::WindowManager &w, int column)
    {
        QStringList out;
        // The model may load its rows in portions. Without fetching until nothing is left,
        // rowCount would cover just the part loaded so far and a comparison could miss rows.
        QAbstractItemModel *m = list(w)->model();
        while (m->canFetchMore({}))
            m->fetchMore({});
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->data(m->index(r, column)).toString().trimmed());
        return out;
    }

    // The index counts from zero. QTabBar signals a change only when the index differs from the
    // current one, so showing the tab that is already open does not cause a new read.
    static void showTab(ui::WindowManager &w, int tab)
    {
        qobject_cast<QTabBar *>(w.control("Tabs"))->setCurrentIndex(tab);
    }

    // Looks the name up in column 1, which holds the name both in the standard columns and in the
    // field views used here. Going through columnOf first also loads all rows, so the row exists
    // when it is selected. An absent name gives row -1, which is no row at all.
    static void highlight(ui::WindowManager &w, const QString &name)
    {
        const QStringList names = columnOf(w, 1);
        list(w)->setCurrentIndex(list(w)->model()->index(int(names.indexOf(name)), 1));
    }

    int m_ids = 0;
};

// The contacts differ from Ann in one or a few properties, so a name missing from or added to a
// tab points to the rule that broke. Bob is inactive, Cat is private to another user, Dan is
// private to the clerk, Eve belongs to another module, and Gus and Hal carry unusual marks.
TEST_F(ContactList, EachTabListsItsContactsAndAnotherUsersPrivateOnesNowhere)
{
    add({ "Ann" });
    add({ "Bob", "MCR", "I" });
    add({ "Cat", "MCR", "A", "N", 1, "OTHER" });
    add({ "Dan", "MCR", "A", "N", 1, "CLERK" });
    add({ "Eve", "XYZ" });
    // Fay has a blank status and was entered by someone else, yet tab 0 must list her: blank
    // counts as active, and she is not private. Being marked and assigned to the clerk puts her on
    // tabs 3 and 5 as well.
    add({ "Fay", "MCR", "", "Y", 0, "OTHER", "CLERK" });
    add({ "Gus", "MCR", "A", "" });
    add({ "Hal", "MCR", "A", "Z" });
    std::unique_ptr<ui::WindowManager> w = openList();
    EXPECT_EQ(w->title(), "Contact Profiles");
    // The tab for assigned contacts is labelled with the login name of the current user, not with
    // a fixed text.
    EXPECT_EQ(qobject_cast<QTabBar *>(w->control("Tabs"))->tabText(5), "CLERK");
    // Hal's mark "Z" is on neither side: tab 3 takes just "Y", so it shows Fay alone, and tab 4
    // takes "N" or blank, so it shows Ann, Dan and Gus. Tab 6 ignores status and module and so
    // includes Bob and Eve, but Cat is still left out.
    const std::map<int, QStringList> expected {
        { 0, { "Ann", "Dan", "Fay", "Gus", "Hal" } },
        { 1, { "Ann", "Dan", "Fay", "Gus", "Hal" } },
        { 2, { "Ann", "Dan", "Fay", "Gus", "Hal" } },
        { 3, { "Fay" } },
        { 4, { "Ann", "Dan", "Gus" } },
        { 5, { "Fay" } },
        { 6, { "Ann", "Bob", "Dan", "Eve", "Fay", "Gus", "Hal" } },
        { 7, { "Bob" } },
        { 8, { "Dan" } },
    };
    for (const auto &[tab, names] : expected) {
        showTab(*w, tab);
        EXPECT_EQ(columnOf(*w, 1), names) << "tab " << tab + 1;
    }
    // The filter tab keeps the names that begin with the typed text.
    showTab(*w, 6);
    // A lower-case "e" has to find "Eve", so the match ignores case.
    w->setFieldText("Find", "e");
    EXPECT_EQ(columnOf(*w, 1), QStringList { "Eve" });
    w->close();
}

TEST_F(ContactList, StandardColumnsShowTheContactWithItsCompanyAndMarkTogglesTheFlag)
{
    const QString company = addCompany("Acme Ltd");
    add({ "Ann", "MCR", "A", "", 0, "CLERK", "", "Buyer", "" });
    abc::FileManager &contacts = Access_KM_CONTACT(ctx);
    auto &kmc = KM_CONTACT_RECORD(ctx);
    // The company's OID is filled in afterwards on the row that add left in the buffer; update
    // writes that same row.
    kmc.COM_OID = company;
    ASSERT_TRUE(contacts.update().ok());
    std::unique_ptr<ui::WindowManager> w = openList();
    QAbstractItemModel *m = list(*w)->model();
    // Column 0 is the mark and columns 1 to 20 hold data, which makes 21.
    ASSERT_EQ(m->columnCount(), 21);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Full Name");
    EXPECT_EQ(m->headerData(20, Qt::Horizontal).toString(), "Spouse name");
    EXPECT_EQ(columnOf(*w, 2), QStringList { "Acme Ltd" });
    EXPECT_EQ(columnOf(*w, 6), QStringList { "Buyer" });
    EXPECT_EQ(columnOf(*w, 0), QStringList { "" });

    // Without right 1014 the flag stays; with it, blank becomes "Y", then "N".
    highlight(*w, "Ann");
    EXPECT_TRUE(w->press("Mark"));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, noAccessText());
    EXPECT_EQ(mark("Ann"), "");
    grant(clerkOid, 1014, "Yes", "Mark");
    EXPECT_TRUE(w->press("Mark"));
    EXPECT_EQ(mark("Ann"), "Y");
    EXPECT_EQ(columnOf(*w, 0), QStringList { "\u2713" });
    // Tab 3 lists marked contacts, so this shows that the new "Y" decides membership and not just
    // the tick in column 0. Pressing Mark there turns the flag to "N", and the row must leave the
    // list at once.
    showTab(*w, 3);
    EXPECT_EQ(columnOf(*w, 1), QStringList { "Ann" });
    highlight(*w, "Ann");
    EXPECT_TRUE(w->press("Mark"));
    EXPECT_EQ(mark("Ann"), "N");
    EXPECT_TRUE(columnOf(*w, 1).isEmpty());
    w->close();
}

TEST_F(ContactList, EachRowShowsItsOwnCompanyPhoneAndMailAndAChangeOnTheNextRead)
{
    const QString acme = addCompany("Acme Ltd");
    const QString bolt = addCompany("Bolt plc");
    const QString ann = add({ .name = "Ann", .companyOid = "" });
    const QString bob = add({ .name = "Bob" });
    add({ .name = "Cy" });
    abc::FileManager &contacts = Access_KM_CONTACT(ctx);
    auto &kmc = KM_CONTACT_RECORD(ctx);
    // The contacts were added one after another, so the buffer holds Cy by now. Each one is
    // fetched again by its OID before the company is set; without the fetch, update would not act
    // on the intended row.
    for (const auto &[oid, company] : { std::pair { ann, acme }, std::pair { bob, bolt } }) {
        contacts.clearBuffer();
        kmc.OID = oid;
        ASSERT_TRUE(contacts.fetch("PK_OID").ok());
        kmc.COM_OID = company;
        ASSERT_TRUE(contacts.update().ok());
    }
    abc::FileManager &comm = Access_HV_COMM(ctx);
    abc::FileManager &mail = Access_HV_MADDR(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comm).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mail).ok());
    auto &hvm = HV_COMM_RECORD(ctx);
    auto &maddr = HV_MADDR_RECORD(ctx);
    // Owner ids are matched without case, as the keyed read matches them.
    for (const auto &[oid, phone, address, slot] : { std::tuple { ann.toLower(), "111", "ann@acme.example", "EMAIL1" },
             std::tuple { bob, "222", "bob@bolt.example", "EMAIL2" } }) {
        comm.PRIMEFIELDS();
        hvm.OID = QStringLiteral("C") + oid;
        hvm.SOID = oid;
        hvm.TYPE1 = "COMM";
        hvm.SRC_MODULE = "MCR";
        hvm.PHONE1 = phone;
        ASSERT_TRUE(comm.insert().ok());
        mail.PRIMEFIELDS();
        maddr.SOID = oid;
        maddr.TYPE1 = slot;
        maddr.SRC_MODULE = "MCR";
        maddr.E_ADDRESS = address;
        maddr.DEFAULT_EMAIL = 1;
        ASSERT_TRUE(mail.insert().ok());
    }
    std::unique_ptr<ui::WindowManager> w = openList();
    // Cy has no company, phone or mail row. His blanks show that values found for the row above
    // are not carried over to the next one.
    EXPECT_EQ(columnOf(*w, 1), (QStringList { "Ann", "Bob", "Cy" }));
    EXPECT_EQ(columnOf(*w, 2), (QStringList { "Acme Ltd", "Bolt plc", "" }));
    EXPECT_EQ(columnOf(*w, 3), (QStringList { "111", "222", "" }));
    EXPECT_EQ(columnOf(*w, 11), (QStringList { "ann@acme.example", "bob@bolt.example", "" }));

    // What was read for one screen is not kept for the next.
    comm.clearBuffer();
    // The three fields together form the key that PK_SOID is read by, so they are set after the
    // buffer is cleared and before the fetch.
    hvm.SOID = bob;
    hvm.TYPE1 = "COMM";
    hvm.SRC_MODULE = "MCR";
    ASSERT_TRUE(comm.fetch("PK_SOID").ok());
    hvm.PHONE1 = "333";
    ASSERT_TRUE(comm.update().ok());
    // The list is on tab 0 already, and choosing it again would signal nothing. Going to tab 1 and
    // back forces a new read, in which Bob's phone turns from "222" into "333" while Ann's stays.
    showTab(*w, 1);
    showTab(*w, 0);
    EXPECT_EQ(columnOf(*w, 3), (QStringList { "111", "333", "" }));
    w->close();
}

// A field view takes two settings rows: an "MV1" row holds the field numbers, and an "MU1" row
// whose CODESTR is the user's name holds the OID of the view that user has chosen. The window
// reads both when it opens, so they must be stored before openList.
TEST_F(ContactList, TheUsersFieldViewNamesAndFillsColumnsTwoToTwentyOne)
{
    add({ "Ann" });
    abc::FileManager &contacts = Access_KM_CONTACT(ctx);
    KM_CONTACT_RECORD(ctx).BIRTHDAY = rt::makeDate(1990, 5, 17);
    ASSERT_TRUE(contacts.update().ok());
    abc::FileManager &ctrl = Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
    auto &row = KM_CTRL_RECORD(ctx);
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MV1";
    row.CODESTR = "VIEW1";
    // The list of fields is cut into slots of ten characters, hence the padding. Slot one fills
    // column 1, slot two column 2 and so on: "3" gives Name, "403" gives Birthday, and "9999" is
    // no known field, so its column stays without heading or content.
    row.MEMO1 = QStringLiteral("3").leftJustified(10) + QStringLiteral("403").leftJustified(10)
        + QStringLiteral("9999").leftJustified(10);
    ASSERT_TRUE(ctrl.insert().ok());
    // Copied before the next PRIMEFIELDS starts a new row in the same buffer, as the user's row
    // has to refer to this OID.
    const QString view = row.OID.str();
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MU1";
    row.CODESTR = "CLERK";
    row.MEMO1 = view;
    ASSERT_TRUE(ctrl.insert().ok());

    std::unique_ptr<ui::WindowManager> w = openList();
    QAbstractItemModel *m = list(*w)->model();
    // The number of columns stays at 21 although the view names three fields; the columns past
    // them are blank, as the check on column 20 shows.
    ASSERT_EQ(m->columnCount(), 21);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Birthday");
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "");
    EXPECT_EQ(columnOf(*w, 1), QStringList { "Ann" });
    // The date follows the installation's date picture, and "@d6" stands in when none is set. The
    // separate check for "1990" makes sure the year is shown in full whichever picture applies.
    const QString picture = GV_CSYSTEM.FM.DT.str().trimmed().isEmpty() ? QStringLiteral("@d6") : GV_CSYSTEM.FM.DT.str();
    EXPECT_EQ(
        columnOf(*w, 2), QStringList { rt::FORMAT(QString::number(rt::makeDate(1990, 5, 17)), picture).trimmed() });
    EXPECT_TRUE(columnOf(*w, 2).first().contains("1990"));
    EXPECT_EQ(columnOf(*w, 3), QStringList { "" });
    EXPECT_EQ(columnOf(*w, 20), QStringList { "" });
    // The list format the user leaves is kept in the settings row.
    list(*w)->setColumnWidth(1, 222);
    w->close();
    // The buffer still holds the row as this test inserted it. It is read again to see what
    // closing the window stored.
    ctrl.clearBuffer();
    row.TYPE1 = "MU1";
    row.CODESTR = "CLERK";
    ASSERT_TRUE(ctrl.fetch("PK_TYPE1").ok());
    // The widths are kept as a list separated by commas and counted from column 0, so element 1 is
    // the 222 set above for column 1.
    EXPECT_EQ(row.MEMO2.str().split(u',').value(1), "222");
}

// A field view's country column names each business address's country: its code as the country
// table keys it, blank for a code the table lacks or none.
TEST_F(ContactList, AFieldViewShowsTheCountryEachAddressNames)
{
    abc::FileManager &addresses = Access_HV_ADDRESS(ctx);
    abc::FileManager &countries = Access_HV_COUNTRY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(addresses).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(countries).ok());
    countries.PRIMEFIELDS();
    HV_COUNTRY_RECORD(ctx).COUNTRY_CODE = "ZQ";
    HV_COUNTRY_RECORD(ctx).COUNTRY_NAME = "Zedland";
    ASSERT_TRUE(countries.insert().ok());
    // Four addresses cover the cases: "zq" finds "ZQ" whatever the case, "ZR" is not in the table,
    // Cy's code is blank, and "ZQ" matches exactly. The blanks lie between two hits, so a name
    // kept from an earlier row would show up.
    for (const auto &[name, code] : { std::pair { "Ann", "zq" }, { "Bob", "ZR" }, { "Cy", "" }, { "Di", "ZQ" } }) {
        const QString oid = add({ name });
        addresses.PRIMEFIELDS();
        auto &hva = HV_ADDRESS_RECORD(ctx);
        hva.OID = GV_CSYSTEM.GETOID(2);
        hva.SOID = oid;
        hva.TYPE1 = "BUSINESS";
        hva.SRC_MODULE = "MCR";
        hva.COUNTRY = code;
        ASSERT_TRUE(addresses.insert().ok());
    }
    abc::FileManager &ctrl = Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
    auto &row = KM_CTRL_RECORD(ctx);
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MV1";
    row.CODESTR = "VIEW1";
    // Two slots this time: the name in column 1 and field 109, the country of the business
    // address, in column 2.
    row.MEMO1 = QStringLiteral("3").leftJustified(10) + QStringLiteral("109").leftJustified(10);
    ASSERT_TRUE(ctrl.insert().ok());
    const QString view = row.OID.str();
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MU1";
    row.CODESTR = "CLERK";
    row.MEMO1 = view;
    ASSERT_TRUE(ctrl.insert().ok());

    std::unique_ptr<ui::WindowManager> w = openList();
    EXPECT_EQ(columnOf(*w, 1), (QStringList { "Ann", "Bob", "Cy", "Di" }));
    EXPECT_EQ(columnOf(*w, 2), (QStringList { "Zedland", "", "", "Zedland" }));
    w->close();
}

TEST_F(ContactList, MailAndWebAddressesFollowTheirRules)
{
    EXPECT_EQ(kmcrm::contactMailUrl("ann@example.com").toString(QUrl::FullyEncoded), "mailto:ann@example.com");
    EXPECT_EQ(kmcrm::contactMailUrl("").toString(QUrl::FullyEncoded), "mailto:");
    // Nothing is appended: a "?" in the address is encoded, not a header.
    EXPECT_EQ(kmcrm::contactMailUrl("a?cc=x@y.z").toString(QUrl::FullyEncoded), "mailto:a%3Fcc=x@y.z");
    const std::pair<const char *, const char *> web[] = {
        { "www.example.com", "http://www.example.com" },
        { "https://example.com/a", "https://example.com/a" },
        { "HTTP://Example.com", "http://example.com" },
        { "localhost", "" },
        { "", "" },
        { "file:///etc/passwd.txt", "" },
        { "javascript:alert(1).x", "" },
        { "ftp://example.com", "" },
    };
    for (const auto &[in, out] : web) {
        const std::optional<QUrl> url = kmcrm::contactWebUrl(QString::fromUtf8(in));
        EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), QString::fromUtf8(out)) << in;
    }

    // The buttons: the default address, and the message for a web address without ".".
    const QString oid = add({ "Ann" });
    abc::FileManager &comm = Access_HV_COMM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comm).ok());
    comm.PRIMEFIELDS();
    auto &hvm = HV_COMM_RECORD(ctx);
    hvm.SOID = oid;
    hvm.TYPE1 = "COMM";
    hvm.SRC_MODULE = "MCR";
    hvm.BIZ_WEB1 = "intranet";
    ASSERT_TRUE(comm.insert().ok());
    QStringList opened;
    // Collects the links in place of opening them. The lambda refers to a local list, which is why
    // TearDown has to remove it.
    kmcrm::setContactLinkOpener([&](const QUrl &u) { opened.append(u.toString(QUrl::FullyEncoded)); });
    std::unique_ptr<ui::WindowManager> w = openList();
    highlight(*w, "Ann");
    EXPECT_TRUE(w->press("Email"));
    EXPECT_TRUE(w->press("Web"));
    // Ann has no mail row, so Email opens a bare "mailto:". It is the only entry, which also
    // proves that Web opened nothing for "intranet" and showed its message instead.
    EXPECT_EQ(opened, QStringList { "mailto:" });
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Invalid or no web address for this contact.|Web address in profile=intranet");
    w->close();
}

TEST_F(ContactList, TheSelectionIsPostedToAnOpenNotesViewer)
{
    const QString ann = add({ "Ann" });
    const QString bob = add({ "Bob" });
    ui::WindowContext viewer;
    QStringList seen;
    QObject::connect(&viewer, &ui::WindowContext::userEvent, [&](int event, const QVariant &value) {
        if (event == 1154)
            seen.append(value.toString());
    });
    // The list posts to whatever thread number is stored here, so it is set before the list opens
    // in order to catch the very first selection too.
    GV_ACT_CONTACT_THREAD = viewer.threadNo();
    std::unique_ptr<ui::WindowManager> w = openList();
    highlight(*w, "Bob");
    // The selection arrives as a posted event, so the queue must run before the results are read.
    QCoreApplication::processEvents();
    // Set back to zero while the viewer still exists, because the global would otherwise keep
    // naming a context that is destroyed when the test ends.
    GV_ACT_CONTACT_THREAD = 0;
    EXPECT_EQ(GV_ACT_CONTACT.str(), bob);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), bob);
    // The test selects only Bob, so Ann's event comes from opening the list, which starts on its
    // first row.
    EXPECT_TRUE(seen.contains(ann));
    w->close();
}

TEST_F(ContactList, DeleteAsksWhetherToSetAnActiveContactInactiveFirst)
{
    add({ "Ann" });
    add({ "Bob", "MCR", "I" });
    grant(clerkOid, 1012, "Yes", "Delete");
    std::unique_ptr<ui::WindowManager> w = openList();
    showTab(*w, 6);
    // An inactive contact goes straight to the form's delete, asked only by the record layer.
    highlight(*w, "Bob");
    EXPECT_TRUE(w->press("Delete"));
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_EQ(columnOf(*w, 1), QStringList { "Ann" });
    // An active one is asked about first: Cancel deletes nothing, Inactive sets it inactive.
    highlight(*w, "Ann");
    windows.on("ContactConfirmDelete", [](ui::WindowManager &c) { EXPECT_TRUE(c.press("Cancel")); });
    EXPECT_TRUE(w->press("Delete"));
    // The helper would return "?" had the contact been deleted, so "N" proves that Cancel kept
    // her.
    EXPECT_EQ(mark("Ann"), "N");
    windows.on("ContactConfirmDelete", [](ui::WindowManager &c) { EXPECT_TRUE(c.press("Inactive")); });
    EXPECT_TRUE(w->press("Delete"));
    // Two entries, both from Ann: the confirmation window was never opened for the inactive Bob.
    EXPECT_EQ(windows.opened(), (QStringList { "ContactConfirmDelete", "ContactConfirmDelete" }));
    // Tab 7 lists inactive contacts. Ann has moved there, so she was changed and not deleted,
    // while Bob is gone.
    showTab(*w, 7);
    EXPECT_EQ(columnOf(*w, 1), QStringList { "Ann" });
    w->close();
}

// The scheduler's runs (the Outbox send 41 in mode "1", the broadcasts 39 and 48) have no one at the
// screen: a refused right shows no box, and the run still tells the scheduler it has ended.
TEST_F(ContactList, AScheduledRunRefusedItsRightShowsNoBoxAndStillReportsItsEnd)
{
    ui::WindowContext scheduler;
    // The end of a run is posted to this thread number, so it has to be set before the calls and
    // is cleared at the end, before the context goes away.
    GV_BCAST_MAIL_THREAD = scheduler.threadNo();
    QList<int> ends;
    QStringList ids;
    QObject::connect(&scheduler, &ui::WindowContext::userEvent, [&](int event, const QVariant &value) {
        ends << event;
        ids << value.toString();
    });
    // No right is granted in this test, so all three runs are refused. The Outbox send reports
    // event 1156 and the broadcasts report 1155, both with the second argument as the value.
    KMCRM(QStringLiteral("1"), QStringLiteral("J-7"), 41);
    KMCRM(QStringLiteral("L1"), QStringLiteral("M1"), 39);
    KMCRM(QStringLiteral("L1"), QStringLiteral("M1"), 48);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, (QList<int> { 1156, 1155, 1155 }));
    // Each end carries what the run was started with: the Outbox send's id, the broadcast's message.
    EXPECT_EQ(ids, (QStringList { "J-7", "M1", "M1" }));
    EXPECT_EQ(boxes.count(), 0);
    // By hand the Outbox send shows the no-access box and tells the scheduler nothing.
    KMCRM(QStringLiteral("0"), QString(), 41);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(ends.size(), 3);
    GV_BCAST_MAIL_THREAD = 0;
}

TEST_F(ContactList, TheDispatcherIsTheSeedsTableAsksRightsAndRunsFormsOnTheCallersContext)
{
    // The seed file is looked up under the directory named by the KM_SOURCE_DIR environment
    // variable; if it is unset or wrong, the test stops here.
    QFile seed(qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/data/seed/dispatch_codes.tsv"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    int rows = 0;
    for (const QByteArray &line : seed.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        // The file is separated by tabs: the first cell names the library, the second the command
        // code and the fourth the right it asks for. Lines for other libraries and short lines,
        // such as the empty one after a final newline, are passed over.
        if (cells.size() < 4 || cells[0] != "kmcrm")
            continue;
        ++rows;
        EXPECT_EQ(kmcrmCommandRight(std::int16_t(cells[1].toInt())), cells[3].toInt()) << line.constData();
    }
    // Without the count, a file with no matching lines would pass, since the loop would then check
    // nothing. A command added to the seed has to change this number.
    EXPECT_EQ(rows, 64);
    // -1 is the answer for a code that the table does not contain, here 53.
    EXPECT_EQ(kmcrmCommandRight(53), -1);

    // No right 1000: the no-access box, and no list.
    KMCRM(QString(), QString(), 1);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, noAccessText());
    // In the agent a refusal is only logged: no box waits there for an answer.
    setKmcrmUnattended(true);
    KMCRM(QString(), QString(), 1);
    setKmcrmUnattended(false);
    EXPECT_EQ(boxes.count(), 1);
    // Codes outside the table open nothing and say they are not part of this build.
    for (const std::int16_t code : { 12, 40, 53, 999, -1 })
        KMCRM(QString(), QString(), code);
    // One box from the refused list plus one for each of the five codes makes six; the unattended
    // call added none.
    EXPECT_EQ(boxes.count(), 6);
    EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("is not available in this build yet.")))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(windows.opened().isEmpty());

    // 42 runs on the context it is given: "V" views the contact in its buffer, "i" changes it.
    add({ "Ann" });
    // The window has records of its own, apart from ctx. The contact must therefore be fetched
    // into that buffer by OID, because command 42 works on the row it finds there.
    abc::Context &db = kmsys::records(window);
    abc::FileManager &file = Access_KM_CONTACT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    file.clearBuffer();
    KM_CONTACT_RECORD(db).OID = KM_CONTACT_RECORD(ctx).OID.str();
    ASSERT_TRUE(file.fetch("PK_OID").ok());
    windows.on("UpdateContacts", [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), "View Contact Profile (Update Disabled)");
        EXPECT_EQ(f.fieldText("NAME1"), "Ann");
    });
    KMCRM(window, QStringLiteral("V"), QString(), 42);
    windows.on("UpdateContacts", [](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("NAME1"), "Ann");
        f.setFieldText("NAME1", "Anna");
        EXPECT_TRUE(f.press("OK"));
    });
    // The case of the letter matters: "i" changes the contact in the buffer, while "I" further
    // down adds a new one.
    KMCRM(window, QStringLiteral("i"), QString(), 42);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(KM_CONTACT_RECORD(db).NAME1.str(), "Anna");
    // "I" adds: the caller reads the new contact's OID from its buffer.
    windows.on("UpdateContacts", [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), "Adding a Contact Record");
        f.setFieldText("NAME1", "Ben");
        EXPECT_TRUE(f.press("OK"));
    });
    KMCRM(window, QStringLiteral("I"), QString(), 42);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(KM_CONTACT_RECORD(db).NAME1.str(), "Ben");
    EXPECT_FALSE(KM_CONTACT_RECORD(db).OID.str().trimmed().isEmpty());
}

TEST_F(ContactList, TheCompanysContactsKeepTheChosenOrderForEveryCompany)
{
    const QString acme = addCompany("Acme");
    const QString beta = addCompany("Beta");
    addCompany("Other", "XYZ");
    add({ "Zed", "MCR", "A", "N", 0, "CLERK", "", "Buyer", "" });
    add({ "Amy", "MCR", "A", "N", 0, "CLERK", "", "Owner", "" });
    add({ "Bea", "MCR", "A", "N", 0, "CLERK", "", "Clerk", "" });
    add({ "Cal", "MCR", "A", "N", 0, "CLERK", "", "Analyst", "" });
    abc::FileManager &file = Access_KM_CONTACT(ctx);
    auto &kmc = KM_CONTACT_RECORD(ctx);
    // Walks the contacts by name while updating them. Only COM_OID is changed, not the name that
    // orders the walk, so no row is skipped or met twice.
    file.set(file.info().keyIndex("DK_NAME1"));
    while (file.next().ok()) {
        kmc.COM_OID = kmc.NAME1.str() == u"Bea" || kmc.NAME1.str() == u"Cal" ? beta : acme;
        ASSERT_TRUE(file.update().ok());
    }
    std::unique_ptr<ui::WindowManager> w = makeViewContactByCompany(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "View Contacts By Company");
    EXPECT_EQ(columnOf(*w, 0), (QStringList { "Acme", "Beta" }));
    auto *contacts = qobject_cast<QTreeWidget *>(w->control("ListContact"));
    const auto names = [contacts] {
        QStringList out;
        for (int i = 0; i < contacts->topLevelItemCount(); ++i)
            out.append(contacts->topLevelItem(i)->text(0));
        return out;
    };
    list(*w)->setCurrentIndex(list(*w)->model()->index(0, 0));
    EXPECT_EQ(names(), (QStringList { "Amy", "Zed" }));
    EXPECT_EQ(contacts->topLevelItem(0)->text(6), "Primary");
    // By job title Zed (Buyer) comes before Amy (Owner), the reverse of the order by name, so the
    // change is visible.
    qobject_cast<QComboBox *>(w->control("SortBy"))->setCurrentText("JobTitle");
    EXPECT_EQ(names(), (QStringList { "Zed", "Amy" }));
    // Sorted by name this company would give Bea, Cal. Getting Cal (Analyst) before Bea (Clerk)
    // shows that the chosen order outlives the change of company.
    list(*w)->setCurrentIndex(list(*w)->model()->index(1, 0));
    EXPECT_EQ(names(), (QStringList { "Cal", "Bea" }));

    // Go to asks right 7016, then wants a contact.
    EXPECT_TRUE(w->press("GoTo"));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, noAccessText());
    grant(clerkOid, 7016, "Yes", "Go to");
    windows.on("UpdateContacts", [](ui::WindowManager &f) {
        // No contact was clicked after the company changed, so Go to takes the first in the list,
        // which is Cal in this order.
        EXPECT_EQ(f.fieldText("NAME1"), "Cal");
        EXPECT_TRUE(f.press("Cancel"));
    });
    EXPECT_TRUE(w->press("GoTo"));
    // Emptying the tree leaves no current contact, which is the only way to reach the message
    // below while the right is granted.
    contacts->clear();
    contacts->setCurrentItem(nullptr);
    EXPECT_TRUE(w->press("GoTo"));
    EXPECT_EQ(boxes.last().text, "No contact selected");
    w->close();
}

TEST_F(ContactList, ClearingMarksCoversEveryModuleAndCancelKeepsTheRestMarked)
{
    for (const char *name : { "A1", "A2", "A3", "A4", "A5" })
        add({ name, "MCR", "A", "Y" });
    add({ "X1", "XYZ", "A", "Y" });
    add({ "N1", "MCR", "A", "N" });
    {
        // The second argument limits a step to two contacts. Six are marked, five in "MCR" and one
        // in "XYZ", and N1 is not counted. The first step clears A1 and A2; after the cancel the
        // next step returns false and clears nothing more.
        ContactMarkClearer clearer(ctx, 2);
        ui::Progress progress;
        EXPECT_TRUE(clearer.step(progress));
        EXPECT_EQ(progress.total(), 6);
        progress.cancel();
        EXPECT_FALSE(clearer.step(progress));
        EXPECT_EQ(clearer.cleared(), 2);
    }
    EXPECT_EQ(mark("A1"), "N");
    EXPECT_EQ(mark("A2"), "N");
    EXPECT_EQ(mark("A3"), "Y");
    EXPECT_EQ(mark("X1"), "Y");

    // Through the window: asked first, then every mark goes; No changes nothing.
    boxes.answer(rt::Button::No);
    windows.on("ContactProfileMore", [](ui::WindowManager &m) {
        EXPECT_EQ(m.title(), "Contact Profile - More Functions");
        EXPECT_TRUE(m.press("ClearMarked"));
    });
    ContactProfileMore(window);
    EXPECT_EQ(boxes.last().text, "Confirm to clear marked contacts?");
    EXPECT_EQ(mark("A3"), "Y");
    boxes.answer(rt::Button::Yes);
    windows.on("ContactProfileMore", [](ui::WindowManager &m) { EXPECT_TRUE(m.press("ClearMarked")); });
    ContactProfileMore(window);
    // A1 and A2 were cleared earlier. X1 shows that the window also reaches beyond the module
    // "MCR", and N1 that an unmarked contact keeps its "N".
    for (const char *name : { "A3", "A4", "A5", "X1", "N1" })
        EXPECT_EQ(mark(name), "N") << name;
}

} // namespace
