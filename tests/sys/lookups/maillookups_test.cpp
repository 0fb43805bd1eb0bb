// The mail, marketing, document, quick-letter and opportunity lookups, and the mail folder picker.
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mexh.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "platform/ui/requests.h"
#include "sys/records.h"
#include "sys/lookups/mailfolder.h"
#include "sys/lookups/maillookups.h"

#include "platform/ui/tablerows.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <map>

namespace
{

using namespace kmdata;

// The handlers of these tests hold most of their checks, so a window that failed to open would
// skip them silently. The count of pending handlers at the end turns that into a failure.
class MailLookups : public LookupInstallation
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }
    // `fill` writes into the record buffer of `fm` and has to run between PRIMEFIELDS and the
    // insert: priming first gives the defaults, which `fill` then overrides. The record stays in
    // the buffer afterwards, and some tests take its OID from there.
    template <class F> void add(abc::FileManager &fm, F fill)
    {
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        fill();
        ASSERT_TRUE(fm.insert().ok());
    }
    // Asks the next lookup for a selection. The tests call it again before each window they open.
    void select() { window.GLOBALREQUEST() = ui::SelectRecord; }
    // Every tab of the lookup shows `shown` in its first column.
    static void everyTab(ui::WindowManager &w, int tabs, const QStringList &shown, int c = 0)
    {
        // The tabs differ in their order, so the texts are sorted before the comparison and
        // `shown` must be given in sorted order. The last tab checked stays selected.
        for (int t = 0; t < tabs; ++t) {
            lookup(w).browse().selectTab(t);
            QStringList texts = trimmedColumn(lookup(w), c);
            texts.sort();
            EXPECT_EQ(texts, shown) << w.procedure().toStdString() << " tab " << t;
        }
    }
};

TEST_F(MailLookups, MessageLookupsListOnlyTheirModule)
{
    // One message for each of the two lookups and one of a module that neither may show.
    for (const auto &[name, module] : { std::pair { "Mine", "MCR" }, { "Sent copy", "MCA" }, { "Other", "XYZ" } })
        add(Access_KM_MSG(ctx), [&] {
            KM_MSG_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
            KM_MSG_RECORD(ctx).MSG_NAME = name;
            KM_MSG_RECORD(ctx).SRC_MODULE = module;
        });
    windows.on("Valid_MailMessage", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Select A Email Message");
        // The name is in the third column here. The call leaves tab 1 selected, which the first
        // prompt check below relies on.
        everyTab(w, 2, { "Mine" }, 2);
        // Finds the prompt through the label's buddy, so the check holds wherever the label
        // stands. It gives an empty text if no label belongs to the entry.
        const auto prompt = [&w] {
            for (const QLabel *label : w.window()->findChildren<QLabel *>())
                if (label->buddy() == lookup(w).browse().findEntry())
                    return label->text();
            return QString();
        };
        EXPECT_EQ(prompt(), "Find:");
        lookup(w).browse().selectTab(0);
        // The prompt follows the selected tab: "Subject:" on the first, "Find:" on the second.
        EXPECT_EQ(prompt(), "Subject:");
    });
    windows.on("Valid_MailMsgBroadcast", [](ui::WindowManager &w) { everyTab(w, 2, { "Sent copy" }, 2); });
    select();
    VALID_MAILMESSAGE(window);
    select();
    VALID_MAILMSGBROADCAST(window);
}

TEST_F(MailLookups, MailingAndExcludeListsOfTheCrmOnly)
{
    // Both tables get the same two names, one of them under a foreign module, so each list has one
    // record to show and one to hide.
    for (const auto &[name, module] : { std::pair { "Customers", "MCR" }, { "Imported", "XYZ" } }) {
        add(Access_KM_MAILLIST(ctx), [&] {
            KM_MAILLIST_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
            KM_MAILLIST_RECORD(ctx).LIST_NAME = name;
            KM_MAILLIST_RECORD(ctx).SRC_MODULE = module;
        });
        add(Access_KM_MEXH(ctx), [&] {
            KM_MEXH_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
            KM_MEXH_RECORD(ctx).LIST_NAME = name;
            KM_MEXH_RECORD(ctx).SRC_MODULE = module;
        });
    }
    windows.on("Valid_MailList", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Select a Mailing Iist");
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "Customers" });
        EXPECT_TRUE(w.press("Select"));
    });
    // This handler presses nothing, so the lookup ends without a choice and the response below is
    // RequestCancelled.
    windows.on("Valid_ExcludeList", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Select A Mailing Exclude Iist");
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "Customers" });
    });
    select();
    VALID_MAILLIST(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(KM_MAILLIST_RECORD(kmsys::records(window)).LIST_NAME.str(), "Customers");
    select();
    VALID_EXCLUDELIST(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
}

TEST_F(MailLookups, QuickLettersAreThoseOfTheirModuleOnly)
{
    // Quick letters belong to MCS, while the mail and list lookups above show MCR. Here the MCR
    // record is the one to be hidden.
    for (const auto &[name, module] : { std::pair { "Thanks", "MCS" }, { "Note", "MCR" } })
        add(Access_HV_NOTES(ctx), [&] {
            HV_NOTES_RECORD(ctx).SUBJECT1 = name;
            HV_NOTES_RECORD(ctx).NOTE_MODULE = module;
        });
    windows.on("Valid_QuickLetter", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Select a Quick Letter");
        everyTab(w, 2, { "Thanks" });
    });
    select();
    VALID_QUICKLETTER(window);
}

TEST_F(MailLookups, DocumentsKeepThePrivacyRuleOnEveryTabAndHandBackTheirContact)
{
    add(Access_KM_CONTACT(ctx), [&] {
        KM_CONTACT_RECORD(ctx).NAME1 = "Jane";
        KM_CONTACT_RECORD(ctx).ID_NO = "C1";
        KM_CONTACT_RECORD(ctx).SRC_MODULE = "MCR";
    });
    // The insert leaves the new contact in the buffer. Its OID is taken now to link a document to
    // it.
    const QString jane = KM_CONTACT_RECORD(ctx).OID.str();
    // An access of 1 makes a document private to its creator, 0 leaves it open to others. The user
    // logged in is CLERK.
    for (const auto &[desc, by, access] :
        { std::tuple { "Bob public", "BOB", 0 }, { "Bob private", "BOB", 1 }, { "Clerk private", "CLERK", 1 } })
        add(Access_KM_DOCS(ctx), [&] {
            auto &d = KM_DOCS_RECORD(ctx);
            d.DESC1 = desc;
            d.FILE_NAME = desc;
            d.CREATED_BY = by;
            d.ACCESS1 = std::int16_t(access);
            // Only the public document has a contact, which later tells tabs 4 and 5 apart.
            d.CONTACT_OID = QString::fromLatin1(desc) == u"Bob public" ? jane : QString();
        });
    // Type 101 is the ordinary user, who does not see Bob's private document. Type 1 sees all
    // three. The fixture's TearDown sets the type back.
    for (const int type : { 101, 1 }) {
        GV_CSYSTEM.UP.USER_TYPE = std::int16_t(type);
        const QStringList all = type == 1 ? QStringList { "Bob private", "Bob public", "Clerk private" }
                                          : QStringList { "Bob public", "Clerk private" };
        windows.on("Valid_DocumentLinks", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Select a Document Links");
            everyTab(w, 4, all);
            // Tab 4 holds the documents with a contact, which leaves only the public one for
            // either user.
            lookup(w).browse().selectTab(4);
            EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "Bob public" });
            lookup(w).browse().selectTab(5);
            // Tab 5 holds those without a contact. In this data they are the private ones, so
            // filtering by name gives one row for type 101 and two for type 1.
            EXPECT_EQ(trimmedColumn(lookup(w), 0), all.filter("private"));
            lookup(w).browse().selectTab(0);
            // The row is searched for by its text because its position depends on how many
            // documents the user may see.
            const int row = highlightRow(lookup(w), 0, "Bob public");
            ASSERT_GE(row, 0);
            EXPECT_EQ(lookup(w).browse().rowTexts(row).value(1).trimmed(), "Jane");
            EXPECT_TRUE(w.press("Select"));
        });
        select();
        VALID_DOCUMENTLINKS(window);
        ASSERT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
        EXPECT_EQ(KM_DOCS_RECORD(kmsys::records(window)).DESC1.str(), "Bob public");
        // The contact linked to the picked document has to be loaded as well, not just the
        // document itself.
        EXPECT_EQ(KM_CONTACT_RECORD(kmsys::records(window)).NAME1.str(), "Jane");
    }
}

TEST_F(MailLookups, DaysOpenCountOnlyWhileOpen)
{
    // Today is passed in as 1000: status 0 opened on day 990 gives 1000 - 990 = 10. The other
    // statuses give 0, although day 900 lies 100 days back.
    const struct {
        std::int16_t status;
        rt::Date open;
        std::int32_t days;
    } cases[] = { { 0, 1000, 0 }, { 0, 990, 10 }, { 1, 900, 0 }, { 2, 900, 0 }, { 3, 900, 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(kmsys::opportunityDaysOpen(c.status, c.open, 1000), c.days) << c.status << " " << c.open;
}

TEST_F(MailLookups, AnOpportunityComesBackWithItsCompanyAndDaysOpenUnwritten)
{
    add(Access_KM_COMPANY(ctx), [&] {
        KM_COMPANY_RECORD(ctx).COMPANY_NAME = "Acme";
        KM_COMPANY_RECORD(ctx).ACC_CODE = "A1";
        KM_COMPANY_RECORD(ctx).SRC_MODULE = "MCR";
    });
    // Read while the company is still in the buffer, to link the first opportunity to it.
    const QString acme = KM_COMPANY_RECORD(ctx).OID.str();
    add(Access_KM_OPPORTUNITY(ctx), [&] {
        auto &o = KM_OPPORTUNITY_RECORD(ctx);
        o.OPPR_NAME = "Big deal";
        o.COMPANY_OID = acme;
        o.STATUSNUM = 0;
        o.OPEN_DATE = rt::today() - 5;
    });
    add(Access_KM_OPPORTUNITY(ctx), [&] {
        auto &o = KM_OPPORTUNITY_RECORD(ctx);
        o.OPPR_NAME = "Lost one";
        o.STATUSNUM = 2;
        // Opened 50 days ago but with status 2, so its days open must show as 0 and not 50.
        o.OPEN_DATE = rt::today() - 50;
    });
    windows.on("Valid_Opportunity", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        EXPECT_EQ(trimmedColumn(l, 0), (QStringList { "Big deal", "Lost one" }));
        EXPECT_EQ(trimmedColumn(l, 5), (QStringList { "5", "0" }));
        // The second opportunity has no company. It still appears in the list, with a blank name.
        EXPECT_EQ(trimmedColumn(l, 11), (QStringList { "Acme", "" }));
        l.browse().selectTab(4); // Closed - Lost
        EXPECT_EQ(trimmedColumn(l, 0), QStringList { "Lost one" });
        l.browse().selectTab(0);
        highlightRow(l, 0, "Big deal");
        EXPECT_TRUE(w.press("Select"));
    });
    select();
    VALID_OPPORTUNITY(window);
    ASSERT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(KM_OPPORTUNITY_RECORD(kmsys::records(window)).DAYSOPEN, 5);
    EXPECT_EQ(KM_COMPANY_RECORD(kmsys::records(window)).COMPANY_NAME.str(), "Acme");
    // The 5 days are worked out for the list and the returned record only. Reading the first
    // record in name order, "Big deal", from the table shows that the stored field is still 0.
    abc::FileManager &fm = Access_KM_OPPORTUNITY(ctx);
    fm.set(fm.info().keyIndex("DK_OPPR_NAME"));
    ASSERT_TRUE(fm.next().ok());
    EXPECT_EQ(KM_OPPORTUNITY_RECORD(ctx).DAYSOPEN, 0);
}

// Another user's private opportunity is on no tab, unless the user manages it or sells it; the
// user's own private one and public ones are.
TEST_F(MailLookups, AnotherUsersPrivateOpportunityIsOnNoTab)
{
    // Each private row of BOSS differs in one point: CLERK manages one and sells another, and
    // "Theirs" names CLERK nowhere. "Theirs lost" has status 2, so the lost tab has a candidate
    // that privacy must hide.
    const struct {
        const char *name, *createdBy, *manager, *salesPerson;
        std::uint8_t isPrivate;
        std::int16_t status;
    } rows[] = { { "Mine", "CLERK", "CLERK", "CLERK", 1, 0 }, { "Public", "BOSS", "BOSS", "BOSS", 0, 0 },
        { "Theirs", "BOSS", "BOSS", "BOSS", 1, 0 }, { "Theirs lost", "BOSS", "BOSS", "BOSS", 1, 2 },
        { "Managed", "BOSS", "CLERK", "BOSS", 1, 0 }, { "Sold", "BOSS", "BOSS", "CLERK", 1, 0 } };
    for (const auto &r : rows)
        add(Access_KM_OPPORTUNITY(ctx), [&] {
            auto &o = KM_OPPORTUNITY_RECORD(ctx);
            o.OPPR_NAME = r.name;
            o.CREATED_BY = r.createdBy;
            o.MANAGER = r.manager;
            o.SALESPERSON = r.salesPerson;
            o.ISPRIVATE = r.isPrivate;
            o.STATUSNUM = r.status;
        });
    windows.on("Valid_Opportunity", [](ui::WindowManager &w) {
        // The four tabs show the same rows because all four visible ones have status 0.
        everyTab(w, 4, { "Managed", "Mine", "Public", "Sold" }); // by name, by open date, by company name, open
        lookup(w).browse().selectTab(4); // Closed - Lost
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList());
        EXPECT_TRUE(w.press("Cancel"));
    });
    select();
    VALID_OPPORTUNITY(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
}

// The opportunities in their companies' name order: read from a position a batch at a time, a
// run of equal names in row order, one without a company first.
TEST_F(MailLookups, TheCompanyNameOrderReadsTheJoinFromAPosition)
{
    // The OIDs by company name, noted as the companies are added. A name not in the map yields an
    // empty OID.
    std::map<QString, QString> company;
    for (const char *name : { "Zeta", "alpha", "Mid" })
        add(Access_KM_COMPANY(ctx), [&] {
            KM_COMPANY_RECORD(ctx).COMPANY_NAME = name;
            KM_COMPANY_RECORD(ctx).ACC_CODE = name;
            KM_COMPANY_RECORD(ctx).SRC_MODULE = "MCR";
            company[QString::fromLatin1(name)] = KM_COMPANY_RECORD(ctx).OID.str();
        });
    // o3 names no company and o6 one that does not exist; both count as a blank company name. o2
    // and o5 share "alpha", which makes a run of equal names.
    for (const auto &[opp, co] : { std::pair { "o1", "Zeta" }, { "o2", "alpha" }, { "o3", "" }, { "o4", "Mid" },
             { "o5", "alpha" }, { "o6", "gone" } })
        add(Access_KM_OPPORTUNITY(ctx), [&] {
            KM_OPPORTUNITY_RECORD(ctx).OPPR_NAME = opp;
            const QString oid = company[QString::fromLatin1(co)];
            // "gone" is not in the map, so o6 gets an OID that no company has. An empty name stays
            // without any link.
            KM_OPPORTUNITY_RECORD(ctx).COMPANY_OID = *co && oid.isEmpty() ? QStringLiteral("GONE") : oid;
        });
    ui::TableRows rows(Relate_KM_OPPORTUNITY(ctx));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_KM_COMPANY(ctx)).ok());
    ui::RowQuery q;
    // Adds an order that the opportunity table has no key for: COMPANY_OID is matched to the
    // company's OID and the rows are sorted by COMPANY_NAME. The returned key selects that order
    // in the query.
    q.key = rows.addJoinedOrder("BY_COMPANY_NAME", Access_KM_COMPANY(ctx), "COMPANY_OID", "OID", "COMPANY_NAME");
    EXPECT_EQ(rows.keys().last(), "BY_COMPANY_NAME");
    const int name = rows.indexOf("OPPR_NAME");
    const auto names = [&](const std::vector<ui::SourceRow> &batch) {
        QStringList out;
        for (const auto &r : batch)
            out << r.fields.value(name);
        return out;
    };
    const auto first = rows.fetch(q, std::nullopt, ui::RowSource::Forward, false, 3);
    // The full order is o3, o6, o2, o5, o4, o1, with "alpha" before "Mid" whatever its case. A
    // batch of three ends inside the run of equal names.
    EXPECT_EQ(names(first), (QStringList { "o3", "o6", "o2" }));
    // Continues after the last row read. o5 must come first: going on by company name alone would
    // skip it or repeat o2.
    const auto rest = rows.fetch(q, first.back().key, ui::RowSource::Forward, false, 10);
    EXPECT_EQ(names(rest), (QStringList { "o5", "o4", "o1" }));
    // Backwards from o1 the nearest row comes first, so o4 precedes o5.
    const auto back = rows.fetch(q, rest.back().key, ui::RowSource::Backward, false, 2);
    EXPECT_EQ(names(back), (QStringList { "o4", "o5" }));
    // Builds a position from a row id alone, here that of o4. Its first value is the company name.
    const auto at = rows.keyOf(q, rest.at(1).id);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->value(0).toString(), "Mid");
    // With the flag set to true the row at the position is included; the reads above pass false
    // and start beyond it.
    EXPECT_EQ(names(rows.fetch(q, *at, ui::RowSource::Forward, true, 1)), QStringList { "o4" });
}

class MailFolders : public MailLookups
{
protected:
    // `level` and `next` chain the folders: a child's LVL equals its parent's NEXTLVL, under the
    // same user, and "000" stands directly below the root. For example, LVL "A" puts a folder
    // under the one whose NEXTLVL is "A".
    std::int64_t folder(int no, const char *user, const char *name, const char *level, const char *next)
    {
        abc::FileManager &fm = Access_KM_MFOLDER(ctx);
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // with a result cannot do.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        auto &f = KM_MFOLDER_RECORD(ctx);
        f.FOLDER_NO.setScaled(no);
        f.USER_OID = user;
        f.FOLDER_NAME = name;
        f.LVL = level;
        f.NEXTLVL = next;
        EXPECT_TRUE(fm.insert().ok());
        return fm.position();
    }
    // The tree as "caption:level" rows.
    static QStringList shape(const kmsys::MailFolderTree &tree)
    {
        // The sign of a level tells the state of a branch: negative is closed with children to
        // show, positive is open or has none to offer. "Top:-1" is a closed folder on the first
        // level.
        QStringList out;
        for (const auto &e : tree.entries())
            out << QStringLiteral("%1:%2").arg(e.caption).arg(e.level);
        return out;
    }
};

TEST_F(MailFolders, AnEmptyTableShowsTheRootAndSelectGivesNoFolder)
{
    kmsys::MailFolderTree tree(kmsys::records(window));
    ASSERT_TRUE(tree.build());
    EXPECT_EQ(shape(tree), QStringList { "Local Folder:0" });
    windows.on("Valid_MailFolder", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Select A Work Group Email Folder");
        EXPECT_TRUE(w.press("Select"));
    });
    // Both start with a value so that the test sees them overwritten. Pressing Select on the root
    // returns 0, folder number 0 and a name of four blanks, the width passed in.
    std::int32_t no = 7;
    QString name = QStringLiteral("kept");
    EXPECT_EQ(Valid_MailFolder(window, "DEFAULT", no, name, 4), 0);
    EXPECT_EQ(no, 0);
    EXPECT_EQ(name, "    ");
}

TEST_F(MailFolders, FourLevelsAtMostAndNoOrphans)
{
    // Folders 1 to 5 form one chain. Fifth would be on a fifth level, Orphan has no parent, and
    // Stray matches Top's link value but belongs to another user.
    folder(1, "U", "Top", "000", "A");
    folder(2, "U", "Second", "A", "B");
    folder(3, "U", "Third", "B", "C");
    folder(4, "U", "Fourth", "C", "D");
    folder(5, "U", "Fifth", "D", "E");
    folder(6, "U", "Orphan", "ZZ", "Y");
    folder(7, "V", "Stray", "A", "Q"); // another owner's link value
    kmsys::MailFolderTree tree(kmsys::records(window));
    ASSERT_TRUE(tree.build());
    EXPECT_EQ(shape(tree), (QStringList { "Local Folder:0", "Top:-1" }));
    // Each child appears right below its parent, so the next folder to open is always one row
    // further down.
    ASSERT_TRUE(tree.expand(1));
    ASSERT_TRUE(tree.expand(2));
    ASSERT_TRUE(tree.expand(3));
    // Fourth has a child in the table, yet its level is positive: the tree does not offer a fifth
    // level.
    EXPECT_EQ(shape(tree), (QStringList { "Local Folder:0", "Top:1", "Second:2", "Third:3", "Fourth:4" }));
    // Closing Second removes everything below it, Third and Fourth alike, and turns its level to
    // -2.
    tree.collapse(2);
    EXPECT_EQ(shape(tree), (QStringList { "Local Folder:0", "Top:1", "Second:-2" }));
}

TEST_F(MailFolders, ARebuildKeepsTheOpenBranchesAndOwnersKeepTheirChildren)
{
    // Two users with the same folder name and the same link value X, so only the owner can tell
    // whose child is whose.
    folder(1, "U1", "Inbox", "000", "X");
    folder(2, "U2", "Inbox", "000", "X");
    folder(3, "U1", "Sub one", "X", "X1");
    folder(4, "U2", "Sub two", "X", "X2");
    kmsys::MailFolderTree tree(kmsys::records(window));
    ASSERT_TRUE(tree.build());
    ASSERT_EQ(tree.entries().size(), 3u);
    // The lower branch is opened first. Opening row 1 first would insert a child and move the
    // second Inbox from row 2 to row 3.
    ASSERT_TRUE(tree.expand(2));
    ASSERT_TRUE(tree.expand(1));
    const QStringList open { "Local Folder:0", "Inbox:1", "Sub one:2", "Inbox:1", "Sub two:2" };
    EXPECT_EQ(shape(tree), open);
    folder(5, "U1", "Added", "X", "X3");
    // Building again reads the new folder in. Both branches stay open, and "Added" comes before
    // "Sub one" although it was stored later.
    ASSERT_TRUE(tree.build());
    EXPECT_EQ(
        shape(tree), (QStringList { "Local Folder:0", "Inbox:1", "Added:2", "Sub one:2", "Inbox:1", "Sub two:2" }));
}

// The keys open and close the highlighted branch; gaining focus reads the tree again with the same
// branches open and the same entry highlighted.
TEST_F(MailFolders, TheWindowKeepsItsBranchesAndHighlightWhenItGainsFocus)
{
    folder(1, "U", "Top", "000", "A");
    folder(2, "U", "Child", "A", "B");
    windows.on("Valid_MailFolder", [this](ui::WindowManager &w) {
        auto *tree = qobject_cast<QTreeWidget *>(w.control("Tree"));
        ASSERT_TRUE(tree);
        // Sends the key straight to the tree, with Ctrl held, so no real keyboard focus is needed.
        const auto key = [tree](int k) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::ControlModifier);
            QCoreApplication::sendEvent(tree, &press);
        };
        QTreeWidgetItem *top = tree->topLevelItem(0)->child(0);
        ASSERT_TRUE(top);
        // A closed branch has no child items at all. They appear once it is opened.
        EXPECT_EQ(top->childCount(), 0);
        tree->setCurrentItem(top);
        key(Qt::Key_Right);
        // The item is looked up again after each change of the tree, so the test does not rely on
        // an old item pointer staying valid.
        top = tree->topLevelItem(0)->child(0);
        ASSERT_EQ(top->childCount(), 1);
        tree->setCurrentItem(top->child(0));
        folder(3, "U", "Another", "A", "C"); // added by another window meanwhile
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w.window(), &activate); // the first activation is the opening
        QCoreApplication::sendEvent(w.window(), &activate);
        top = tree->topLevelItem(0)->child(0);
        ASSERT_EQ(top->childCount(), 2);
        EXPECT_EQ(top->child(0)->text(0), "Another");
        // The highlight follows the folder, not its row: "Child" moved from the first place to the
        // second when "Another" came in.
        EXPECT_EQ(tree->currentItem()->text(0), "Child");
        tree->setCurrentItem(top);
        key(Qt::Key_Left);
        EXPECT_EQ(tree->topLevelItem(0)->child(0)->childCount(), 0);
        EXPECT_TRUE(w.press("Close"));
    });
    std::int32_t no = 0;
    QString name;
    // Closing the window returns 1, where Select returns 0.
    EXPECT_EQ(Valid_MailFolder(window, "DEFAULT", no, name), 1);
}

TEST_F(MailFolders, SelectHandsBackThePickedFolderCutToTheCallersWidth)
{
    folder(41, "U", "A rather long folder name", "000", "A");
    // The number is taken from the record after the insert and compared with the result, so the
    // test does not assume that 41 was kept.
    const std::int64_t number = KM_MFOLDER_RECORD(ctx).FOLDER_NO.scaled();
    ASSERT_GT(number, 0);
    windows.on("Valid_MailFolder", [](ui::WindowManager &w) {
        auto *tree = qobject_cast<QTreeWidget *>(w.control("Tree"));
        ASSERT_TRUE(tree);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        ASSERT_EQ(root->childCount(), 1);
        tree->setCurrentItem(root->child(0));
        tree->setCurrentItem(root); // the root keeps the earlier pick
        EXPECT_TRUE(w.press("Select"));
    });
    // Eight characters wide, so "A rather long folder name" comes back as "A rather".
    rt::Text<8> name;
    std::int32_t no = 0;
    EXPECT_EQ(VALID_MAILFOLDER(window, "DEFAULT", no, name), 0);
    EXPECT_EQ(no, number);
    EXPECT_EQ(name.str(), "A rather");

    windows.on("Valid_MailFolder", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Close")); });
    // Closing must leave the caller's number alone, so 3 is expected back, not 0 and not the
    // folder picked before.
    no = 3;
    EXPECT_EQ(VALID_MAILFOLDER(window, "DEFAULT", no, name), 1);
    EXPECT_EQ(no, 3);
}

} // namespace
