// The contact analysis window over a small selection, and the broadcast response analysis.
#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "objects/contacts/userfields.h"
#include "objects/filters/criteria.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/barchart.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/contactanalyses.h"
#include "reports/kmrpta/analysis/contactanalysisview.h"
#include "reports/kmrpta/analysis/flaggraph.h"
#include "reports/kmrpta/analysis/maillistanalysis.h"
#include "reports/kmrpta/analysis/responseanalysis.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTreeWidget>

using namespace kmdata;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace
// QString lives in; the two Qt macros open and close that namespace, and expand to nothing when Qt
// is built without one. With it a failed comparison shows the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

class Company : public Installation
{
protected:
    // The order matters: the installation comes first, because install() supplies the folder the
    // data path is built on, and SETALLFILENAME() takes no arguments, so the company and its path
    // have to stand in GV_CSYSTEM before it is called. Derived fixtures call this before they open
    // a table.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
    }
};

// --- the result window ---

class AnalysisView : public Company
{
protected:
    // Gives the test its own pair of work tables in a temporary folder and points the analysis at
    // the selection. The criteria object is made here rather than in the class body, and has to
    // exist before SETSOURCE is handed a reference to it.
    void SetUp() override
    {
        Company::SetUp();
        m_folder = rt::createTempDir(QStringLiteral("analysisview"));
        m_paths.add(m_folder);
        // The names are set before the opens below; a table opened first would be looked for under
        // whatever name the context held until then.
        ctx.setFileName(WKMTMP1::info(), m_folder + QStringLiteral("/w1.tmp"));
        ctx.setFileName(WKMTMP2::info(), m_folder + QStringLiteral("/w2.tmp"));
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP1(ctx)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP2(ctx)).ok());
        criteria = std::make_unique<CCONTACTCRITERIA>(ctx);
        analysis.SETSOURCE(GV_CSYSTEM, *criteria);
    }
    // The option is a global that outlives the fixture. One test sets it to 2, and without the
    // reset later tests in the same process would show quantities with two decimals.
    void TearDown() override { GV_SYSOPTION.ARGRP.QTYDECPLACE = 0; }

    // Puts one contact straight into the first work table, the selection that run() counts,
    // without going through the contact file. The counter makes the keys unique: the first call
    // stores "OID1", "1" and "Contact 1". `row` refers to the table's record buffer, so clearing
    // the buffer after taking the reference still empties this row, and nothing is carried over
    // from the contact before.
    void contact(const char *gender, const char *marital, const char *job)
    {
        auto &row = WKMTMP1_RECORD(ctx);
        Access_WKMTMP1(ctx).clearBuffer();
        row.OID = QStringLiteral("OID%1").arg(++m_count);
        row.ID_NO = QString::number(m_count);
        row.NAME1 = QStringLiteral("Contact %1").arg(m_count);
        row.GENDER = gender;
        row.MARITAL = marital;
        row.JOB_TITLE = job;
        ASSERT_TRUE(Access_WKMTMP1(ctx).insert().ok());
    }
    // Drives the analysis from start to end without a window: STEP is repeated until it says there
    // is nothing left, then FINISH closes the count. Call it after the last contact() and before
    // open(), as the view shows what is in `analysis` by then.
    void run()
    {
        analysis.START();
        while (analysis.STEP()) { }
        analysis.FINISH(false);
    }
    // Opens a result view on the fixture's analysis. The caller owns it, and `products` is taken
    // by value so that a test can pass the same list to several views. The check is an EXPECT
    // because GoogleTest's ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    std::unique_ptr<kmrpta::ContactAnalysisView> open(
        const QString &caption, const QString &title, int sales, std::vector<ProductSalesEntry> products = {})
    {
        auto view = std::make_unique<kmrpta::ContactAnalysisView>(
            window, analysis, caption, title, std::int16_t(sales), std::move(products));
        EXPECT_TRUE(view->open());
        return view;
    }
    // The texts of one row, a cell per column. A missing list or a row past the end gives an empty
    // list, so the comparison in the test fails with a readable message instead of reading through
    // a null item.
    static QStringList rowOf(const ui::WindowManager &w, const char *list, int row)
    {
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QString::fromLatin1(list)));
        QStringList cells;
        if (tree && row < tree->topLevelItemCount())
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << tree->topLevelItem(row)->text(c);
        return cells;
    }
    // A control that is missing or is no tree gives -1, which keeps it apart from a list that is
    // there but empty (0).
    static int rows(const ui::WindowManager &w, const char *list)
    {
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QString::fromLatin1(list)));
        return tree ? tree->topLevelItemCount() : -1;
    }
    // Asks the tab widget whether the tab itself is shown. The page's own visibility would not do,
    // since a page that is merely not the current one is hidden as well.
    static bool salesShown(const ui::WindowManager &w)
    {
        auto *sheet = qobject_cast<QTabWidget *>(w.control(QStringLiteral("SHEET")));
        return sheet->isTabVisible(sheet->indexOf(w.control(QStringLiteral("SALESTAB"))));
    }

    rt::TempPaths m_paths;
    QString m_folder;
    int m_count = 0;
    // Declared before `analysis`, which was given a reference to the object: members are destroyed
    // in reverse order, so the criteria outlive the analysis.
    std::unique_ptr<CCONTACTCRITERIA> criteria;
    CCONTACTANALYSIS analysis;
    ui::WindowContext window;
};

// The selection is empty, so every percentage has a total of 0 to divide by; the window has to
// show "0.00" for it. The caller's title replaces the window's own, while an empty caption leaves
// MSG1 empty.
TEST_F(AnalysisView, NoContactShowsZeroesAndEmptyListsUnderTheCallersTitle)
{
    run();
    auto view = open(QString(), QStringLiteral("Mailing List Analysis"), 0);
    EXPECT_EQ(view->title(), QStringLiteral("Mailing List Analysis"));
    EXPECT_EQ(view->fieldText(QStringLiteral("MSG1")), QString());
    EXPECT_EQ(view->fieldText(QStringLiteral("TOTCONTACT")), QStringLiteral("0"));
    for (const char *name : { "TOTFEMALE", "TOTMALE", "TOTSINGLE", "TOTMARRIED", "TOTDIVORED", "TOTWIDOWED" }) {
        EXPECT_EQ(view->fieldText(QString::fromLatin1(name)), QStringLiteral("0")) << name;
        EXPECT_EQ(view->fieldText(QString::fromLatin1(name) + QStringLiteral("PCTG")), QStringLiteral("0.00")) << name;
    }
    for (const char *list : { "JOBLIST", "AREALIST", "LEADLIST", "BIZCITYLIST", "HOMESTATELIST", "BIZZIPLIST" })
        EXPECT_EQ(rows(*view, list), 0) << list;
    // The 17 age groups always stand, in order.
    ASSERT_EQ(rows(*view, "AGELIST"), 17);
    // Index 16 is the last of the 17 groups. The cells are the label, the count and the
    // percentage.
    EXPECT_EQ(rowOf(*view, "AGELIST", 16), (QStringList { QStringLiteral("Above 80"), "0", "0.00" }));
    EXPECT_FALSE(salesShown(*view));
}

// Four contacts make each one worth 25.00: two women give 50.00, one single person 25.00. The job
// titles are blank, Buyer and Clerk, so in label order Buyer is the middle row, with 2 of 4
// contacts.
TEST_F(AnalysisView, CountsPercentagesAndFlagsSortedByLabel)
{
    contact("F", "S", "Buyer");
    contact("F", "M", "Buyer");
    contact("M", "D", "Clerk");
    contact("M", "D", "");
    run();
    // Label order is not number order once the profile names a flag.
    analysis.USERFLAGSTATQ.resize(2);
    // The names are put in the opposite of label order, so the check on FLAGLIST passes only if
    // the view sorts. They are set after run(), which fills the statistics, and before the view is
    // opened on them.
    analysis.USERFLAGSTATQ[0].FLAGNAME = QStringLiteral("Zeta");
    analysis.USERFLAGSTATQ[1].FLAGNAME = QStringLiteral("Alpha");
    auto view = open(QStringLiteral("Mail List: Spring"), QString(), 0);
    // The caller passed an empty title here, so the window shows its own.
    EXPECT_EQ(view->title(), QStringLiteral("Analyze Contacts"));
    EXPECT_EQ(view->fieldText(QStringLiteral("MSG1")), QStringLiteral("Mail List: Spring"));
    EXPECT_EQ(view->fieldText(QStringLiteral("TOTCONTACT")), QStringLiteral("4"));
    EXPECT_EQ(view->fieldText(QStringLiteral("TOTFEMALE")), QStringLiteral("2"));
    EXPECT_EQ(view->fieldText(QStringLiteral("TOTFEMALEPCTG")), QStringLiteral("50.00"));
    EXPECT_EQ(view->fieldText(QStringLiteral("TOTDIVORED")), QStringLiteral("2"));
    EXPECT_EQ(view->fieldText(QStringLiteral("TOTSINGLEPCTG")), QStringLiteral("25.00"));
    EXPECT_EQ(rowOf(*view, "JOBLIST", 1), (QStringList { "Buyer", "2", "50.00" }));
    EXPECT_EQ(rowOf(*view, "FLAGLIST", 0).value(0), QStringLiteral("Alpha"));
    EXPECT_EQ(rowOf(*view, "FLAGLIST", 1).value(0), QStringLiteral("Zeta"));
}

TEST_F(AnalysisView, SalesTabOnlyWithTheFlagAndQuantitiesInTheOptionsPlaces)
{
    run();
    // Set before a view is opened, so that the quantities are shown with it. Two places turn the
    // stored 1.5000 into "1.50" in the list and give the picture "@n_10.2".
    GV_SYSOPTION.ARGRP.QTYDECPLACE = 2;
    EXPECT_EQ(kmrpta::ContactAnalysisView::quantityPicture(), QStringLiteral("@n_10.2"));
    std::vector<ProductSalesEntry> products(2);
    products[0].PROD_CODE = QStringLiteral("P1");
    products[0].DESC1 = QStringLiteral("Bolt");
    products[0].QTY = *rt::Decimal::parse(QStringLiteral("1.5000"));
    products[0].AMOUNT = *rt::Decimal::parse(QStringLiteral("1234.50"));
    products[1].PROD_CODE = QStringLiteral("P2");
    products[1].QTY = *rt::Decimal::parse(QStringLiteral("2.2500"));
    products[1].AMOUNT = *rt::Decimal::parse(QStringLiteral("-34.50"));

    // The same products are passed to both views; only the flag differs, which shows that the tab
    // depends on the flag and not on whether there are products.
    auto hidden = open(QString(), QString(), 0, products);
    EXPECT_FALSE(salesShown(*hidden));
    hidden->close();

    auto shown = open(QString(), QStringLiteral("Analyze Sales - Contacts"), 1, products);
    EXPECT_TRUE(salesShown(*shown));
    EXPECT_EQ(rowOf(*shown, "PRODLIST", 0), (QStringList { "P1", "Bolt", "1.50", "1234.50" }));
    // The total does not follow the option's places: 1.50 + 2.25 = 3.75 is shown as a whole
    // number, "4". The amounts keep two places, and the negative one is subtracted: 1234.50 -
    // 34.50 = 1200.00.
    EXPECT_EQ(shown->fieldText(QStringLiteral("TOTPRODQTY")), QStringLiteral("4"));
    EXPECT_EQ(shown->fieldText(QStringLiteral("TOTPRODAMT")), QStringLiteral("1200.00"));
}

// --- the response analysis ---

class ResponseAnalysis : public Company
{
protected:
    // Opens the tables that the helpers below write to and the counter works on. An ASSERT in
    // SetUp ends the setup, and GoogleTest then skips the test body, so no test inserts into a
    // table that failed to open.
    void SetUp() override
    {
        Company::SetUp();
        for (abc::FileManager *fm :
            { &Access_KM_MSG(ctx), &Access_KM_MLOG(ctx), &Access_KM_ACT(ctx), &Access_KM_CONTACT(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
    }
    void message(const QString &oid, const QString &name)
    {
        Access_KM_MSG(ctx).clearBuffer();
        KM_MSG_RECORD(ctx).OID = oid;
        KM_MSG_RECORD(ctx).MSG_NAME = name;
        ASSERT_TRUE(Access_KM_MSG(ctx).insert().ok());
    }
    // Records that `message` has an entry for `contact`. In the cases below a `stat` of "1" counts
    // as sent; "0" and an empty text count as not sent.
    void logEntry(const QString &message, const QString &contact, const char *stat)
    {
        Access_KM_MLOG(ctx).clearBuffer();
        auto &r = KM_MLOG_RECORD(ctx);
        r.OID = QStringLiteral("L%1").arg(++m_rows);
        r.SOID = message;
        r.CONTACT_PERSON = contact;
        r.STAT = stat;
        ASSERT_TRUE(Access_KM_MLOG(ctx).insert().ok());
    }
    // Records a response by `contact` to `message`. The response type, by which the figures are
    // grouped, is kept in SYSTEM7.
    void activity(const QString &message, const QString &contact, const char *type)
    {
        Access_KM_ACT(ctx).clearBuffer();
        auto &r = KM_ACT_RECORD(ctx);
        r.OID = QStringLiteral("A%1").arg(++m_rows);
        r.SOID = message;
        r.CONTACT_PERSON = contact;
        r.SYSTEM7 = type;
        ASSERT_TRUE(Access_KM_ACT(ctx).insert().ok());
    }
    // Shared by log entries and activities and never set back during a test, so the keys stay
    // unique across all the messages of a test, for example "L1", "L2", "A3".
    int m_rows = 0;
};

TEST_F(ResponseAnalysis, CountsAndRatesAsATable)
{
    struct Log {
        const char *contact;
        const char *stat;
    };
    struct Act {
        const char *contact;
        const char *type;
    };
    // Both rates are taken on the number sent, not on the number logged, so they can pass 100: 3
    // responses and 2 different contacts on 1 sent give 300.00 and 200.00. With nothing sent the
    // rates are 0.00 even when there are responses. An activity counts only if its contact is in
    // the message's log, whatever the status there, so C9 adds nothing.
    const struct {
        const char *name;
        std::vector<Log> log;
        std::vector<Act> acts;
        int total, sent, notSent, responses, unique;
        const char *rate, *uniqueRate;
    } cases[] = {
        { "never sent", {}, {}, 0, 0, 0, 0, 0, "(0.00%)", "(0.00%)" },
        { "two activities of one contact", { { "C1", "1" }, { "C2", "1" } }, { { "C1", "R1" }, { "C1", "R2" } }, 2, 2,
            0, 2, 1, "(100.00%)", "(50.00%)" },
        { "nothing sent with status 1", { { "C1", "0" }, { "C2", "" } }, { { "C1", "R1" } }, 2, 0, 2, 1, 1, "(0.00%)",
            "(0.00%)" },
        { "more responses than sent", { { "C1", "1" }, { "C2", "0" } },
            { { "C1", "R1" }, { "C1", "R1" }, { "C2", "R1" } }, 2, 1, 1, 3, 2, "(300.00%)", "(200.00%)" },
        { "activities of contacts outside the log", { { "C1", "1" } }, { { "C9", "R1" } }, 1, 1, 0, 0, 0, "(0.00%)",
            "(0.00%)" },
    };
    int n = 0;
    for (const auto &c : cases) {
        // Each case gets a message key of its own. The rows of earlier cases stay in the tables,
        // and a shared key would add them to the later figures.
        const QString msg = QStringLiteral("MSG%1").arg(++n);
        message(msg, QString::fromLatin1(c.name));
        for (const Log &l : c.log)
            logEntry(msg, QString::fromLatin1(l.contact), l.stat);
        for (const Act &a : c.acts)
            activity(msg, QString::fromLatin1(a.contact), a.type);
        // Another message's rows count for nothing.
        logEntry(QStringLiteral("OTHER"), QStringLiteral("C1"), "1");
        activity(QStringLiteral("OTHER"), QStringLiteral("C1"), "R1");

        // The order of use is start, step until it returns false, update, and only then figures. A
        // new counter is made for each case so that no count carries over. The argument of step is
        // 1 here and 500 in the next test; the figures must come out right with either.
        kmrpta::ResponseCounter counter(ctx);
        ASSERT_TRUE(counter.start(msg)) << c.name;
        while (counter.step(1)) { }
        counter.update();
        const kmrpta::ResponseFigures &f = counter.figures();
        EXPECT_EQ(f.LISTTOTAL, c.total) << c.name;
        EXPECT_EQ(f.LISTSEND, c.sent) << c.name;
        EXPECT_EQ(f.LISTNOTSEND, c.notSent) << c.name;
        EXPECT_EQ(f.RESTOTAL, c.responses) << c.name;
        EXPECT_EQ(f.RESUNIQUE, c.unique) << c.name;
        EXPECT_EQ(kmrpta::rateText(f.RESTOTALPCTG), QString::fromLatin1(c.rate)) << c.name;
        EXPECT_EQ(kmrpta::rateText(f.RESUNIQUEPCTG), QString::fromLatin1(c.uniqueRate)) << c.name;
    }
}

TEST_F(ResponseAnalysis, TypesAscendWithTheirDescriptionsAndShares)
{
    // Only ORDER gets an entry under "MD4", the code type the descriptions are looked up in. CALL
    // is left without one, to show that an unknown type is still counted, with an empty
    // description.
    CCTRLOBJ codes(ctx);
    ASSERT_TRUE(codes
                    .ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MD4"), QStringLiteral("ORDER"),
                        QStringLiteral("Placed an order"))
                    .ok());
    message(QStringLiteral("M1"), QStringLiteral("Spring"));
    logEntry(QStringLiteral("M1"), QStringLiteral("C1"), "1");
    logEntry(QStringLiteral("M1"), QStringLiteral("C2"), "1");
    // An ORDER is inserted before the CALL, so finding CALL first shows the types in key order
    // rather than in order of arrival. Three of four activities are orders, which gives 75.00 and
    // 25.00. These shares are of all responses, not of messages sent.
    activity(QStringLiteral("M1"), QStringLiteral("C2"), "ORDER");
    activity(QStringLiteral("M1"), QStringLiteral("C1"), "CALL");
    activity(QStringLiteral("M1"), QStringLiteral("C1"), "ORDER");
    activity(QStringLiteral("M1"), QStringLiteral("C2"), "ORDER");

    kmrpta::ResponseCounter counter(ctx);
    ASSERT_TRUE(counter.start(QStringLiteral("M1")));
    while (counter.step(500)) { }
    counter.update();
    const auto &types = counter.figures().types;
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types.begin()->first, QStringLiteral("CALL"));
    EXPECT_EQ(types.begin()->second.description, QString()); // no "MD4" code
    EXPECT_EQ(types.begin()->second.count, 1);
    EXPECT_EQ(types.begin()->second.percent.toString(), QStringLiteral("25.00"));
    EXPECT_EQ(types.at(QStringLiteral("ORDER")).description, QStringLiteral("Placed an order"));
    EXPECT_EQ(types.at(QStringLiteral("ORDER")).count, 3);
    EXPECT_EQ(types.at(QStringLiteral("ORDER")).percent.toString(), QStringLiteral("75.00"));
}

TEST_F(ResponseAnalysis, TheWindowRunsToTheEndAndAMissingMessageLeavesItIdle)
{
    message(QStringLiteral("M1"), QStringLiteral("Spring offer"));
    logEntry(QStringLiteral("M1"), QStringLiteral("C1"), "1");
    activity(QStringLiteral("M1"), QStringLiteral("C1"), "R1");

    ui::WindowContext context;
    kmrpta::ResponseAnalysisWindow window(context, QStringLiteral("M1"));
    ASSERT_TRUE(window.open());
    // The two buttons take turns: Cancel is shown while the analysis runs, Close once it has
    // ended.
    EXPECT_TRUE(window.isVisible(QStringLiteral("Cancel")));
    EXPECT_FALSE(window.isVisible(QStringLiteral("Close")));
    QElapsedTimer clock;
    clock.start();
    // The window does its work from the event loop, so the test has to keep the loop turning. The
    // limit of ten seconds keeps a window that never finishes from hanging the test; the checks
    // below then fail instead.
    while (window.running() && clock.elapsed() < 10000)
        QCoreApplication::processEvents();
    EXPECT_EQ(window.fieldText(QStringLiteral("MSG1")), QStringLiteral("Analyze process done."));
    EXPECT_EQ(window.fieldText(QStringLiteral("MSG_NAME")), QStringLiteral("Spring offer"));
    EXPECT_EQ(window.fieldText(QStringLiteral("RESTOTAL")), QStringLiteral("1"));
    EXPECT_EQ(window.fieldText(QStringLiteral("RESTOTALPCTGSTR")), QStringLiteral("(100.00%)"));
    EXPECT_TRUE(window.isVisible(QStringLiteral("Close")));
    EXPECT_FALSE(window.isVisible(QStringLiteral("Cancel")));
    window.close();

    // Created before the second window opens, because the message about the missing record comes
    // up during open() and has to be caught here. The window still opens, but starts no analysis
    // and keeps its figures at 0.
    rt::ScriptedMessages messages;
    kmrpta::ResponseAnalysisWindow missing(context, QStringLiteral("NOSUCH"));
    ASSERT_TRUE(missing.open());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("Unable to read message record.")));
    EXPECT_FALSE(missing.running());
    EXPECT_EQ(missing.fieldText(QStringLiteral("LISTTOTAL")), QStringLiteral("0"));
    missing.close();
}

TEST_F(ResponseAnalysis, TheDispatcherHandsTheCallersSecondStringAsTheMessage)
{
    message(QStringLiteral("M1"), QStringLiteral("Spring offer"));
    // Follows the path of a menu command: the row for 200 is looked up in the command table,
    // turned into a run with the caller's two strings, and handed to the command. The message key
    // is the second string; the first is left empty.
    const ReportCommandRow *row = findReportCommandRow(kmrptaCommands(), 200);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->right, 0);
    EXPECT_TRUE(kmrptaCommandBuilt(200));
    ui::WindowContext context;
    std::unique_ptr<ui::WindowManager> window
        = kmrpta::responseAnalysisCommand().open(context, reportRunOf(*row, QString(), QStringLiteral("M1")));
    // The command hands back a window that is not open yet, so the test opens it. The null check
    // comes first, as && stops there.
    ASSERT_TRUE(window && window->open());
    EXPECT_EQ(window->fieldText(QStringLiteral("MSG_NAME")), QStringLiteral("Spring offer"));
    window->close();
}

// --- the mailing-list analysis ---

class MailListAnalysis : public Company
{
protected:
    void SetUp() override
    {
        Company::SetUp();
        for (abc::FileManager *fm :
            { &Access_KM_MAILLIST(db()), &Access_KM_MAILDTL(db()), &Access_KM_MEMBER(db()), &Access_KM_CONTACT(db()) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
    }
    // The record context that belongs to `window`. The helpers write through it and the windows
    // under test are given the same `window`, so both work on the same tables. This fixture
    // therefore uses db() where the ones above use ctx.
    abc::Context &db() { return kmsys::records(window); }
    // `r` must be the record buffer of `fm`, since insert() writes the table's buffer; another
    // record would be filled in vain. Callers name Record explicitly because a lambda cannot be
    // used to deduce the parameter of a std::function.
    template <class Record> void insert(abc::FileManager &fm, Record &r, const std::function<void(Record &)> &fill)
    {
        fm.clearBuffer();
        fill(r);
        ASSERT_TRUE(fm.insert().ok());
    }
    void list(const char *oid, const char *name)
    {
        insert<KM_MAILLIST_Record>(Access_KM_MAILLIST(db()), KM_MAILLIST_RECORD(db()), [&](KM_MAILLIST_Record &r) {
            r.OID = oid;
            r.LIST_NAME = name;
            r.SRC_MODULE = "MCR";
            r.MAIL_TYPE = "E";
        });
    }
    // Puts a contact (`type` "C") or a group ("G") on a list; `soid` is the key of the one or the
    // other. The row's key joins both, such as "L1K1", so the same pair can be entered only once
    // per test.
    void entry(const char *list, const char *soid, const char *type)
    {
        insert<KM_MAILDTL_Record>(Access_KM_MAILDTL(db()), KM_MAILDTL_RECORD(db()), [&](KM_MAILDTL_Record &r) {
            r.OID = QString::fromLatin1(list) + QString::fromLatin1(soid);
            r.MOID = list;
            r.SOID = soid;
            r.TYPE1 = type;
        });
    }
    // Puts a contact into a group. The group needs no record of its own here: its key in GRP_OID
    // is what a "G" entry on a list refers to.
    void member(const char *group, const char *contact)
    {
        insert<KM_MEMBER_Record>(Access_KM_MEMBER(db()), KM_MEMBER_RECORD(db()), [&](KM_MEMBER_Record &r) {
            r.OID = QString::fromLatin1(group) + QString::fromLatin1(contact);
            r.GRP_OID = group;
            r.SOID = contact;
        });
    }
    void contact(const char *oid, const char *name, const char *gender)
    {
        insert<KM_CONTACT_Record>(Access_KM_CONTACT(db()), KM_CONTACT_RECORD(db()), [&](KM_CONTACT_Record &r) {
            r.OID = oid;
            r.ID_NO = oid;
            r.NAME1 = name;
            r.GENDER = gender;
            r.SRC_MODULE = "MCR";
        });
    }
    ui::WindowContext window;
};

TEST_F(MailListAnalysis, DeletedContactsAreLeftOutAndAContactReachedTwiceCountsOnce)
{
    list("L1", "Spring");
    contact("K1", "Ann", "F");
    contact("K3", "Bob", "M");
    entry("L1", "K1", "C");
    entry("L1", "K2", "C"); // its contact was deleted
    entry("L1", "G1", "G");
    member("G1", "K1"); // on the list directly too
    member("G1", "K3");

    ui::ScriptedWindows windows;
    QString total, female, caption, title;
    // The handler runs while the result window is up and copies the texts out, because the window
    // is gone by the time press() returns and the checks are made.
    windows.on(QStringLiteral("Q_AnalysisContactView"), [&](ui::WindowManager &w) {
        total = w.fieldText(QStringLiteral("TOTCONTACT"));
        female = w.fieldText(QStringLiteral("TOTFEMALE"));
        caption = w.fieldText(QStringLiteral("MSG1"));
        title = w.title();
    });
    kmrpta::MailListAnalysisWindow analysis(window);
    ASSERT_TRUE(analysis.open());
    EXPECT_EQ(analysis.title(), QStringLiteral(" Mailing List Analysis"));
    analysis.setFieldText(QStringLiteral("LISTNAME"), QStringLiteral("Spring"));
    analysis.press(QStringLiteral("OK"));
    EXPECT_EQ(windows.opened().count(QStringLiteral("Q_AnalysisContactView")), 1);
    // K1 is reached directly and through G1, K3 through G1 only, and K2 has no contact record:
    // four references, two contacts, one of them a woman. The analysis window closes itself after
    // showing the result.
    EXPECT_EQ(total, QStringLiteral("2"));
    EXPECT_EQ(female, QStringLiteral("1"));
    EXPECT_EQ(caption, QStringLiteral("Mail List: Spring"));
    EXPECT_EQ(title, QStringLiteral("Mailing List Analysis"));
    EXPECT_FALSE(analysis.isOpen());
}

TEST_F(MailListAnalysis, ABlankNameSaysSoAndAnUnknownOneOpensTheLookup)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    kmrpta::MailListAnalysisWindow analysis(window);
    ASSERT_TRUE(analysis.open());
    analysis.press(QStringLiteral("OK"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Mail list is blank"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    EXPECT_TRUE(analysis.isOpen());

    // The lookup closed without a pick, as often as it opens.
    windows.on(QStringLiteral("Valid_MailList"), [](ui::WindowManager &) {});
    windows.on(QStringLiteral("Valid_MailList"), [](ui::WindowManager &) {});
    analysis.setFieldText(QStringLiteral("LISTNAME"), QStringLiteral("Nothing"));
    analysis.press(QStringLiteral("OK"));
    // Only the first window opened is checked, which leaves room for the lookup to come up again.
    // Since nothing was picked, the analysis window stays open for another try.
    EXPECT_EQ(windows.opened().value(0), QStringLiteral("Valid_MailList"));
    EXPECT_TRUE(analysis.isOpen());
    analysis.close();
}

// --- the selections: contacts analysis and flag graph ---

class SelectedContacts : public MailListAnalysis
{
protected:
    // Stores the user flags of a contact. Flags are numbered from 1 as in their labels, while
    // USERFLAG counts from 0, so flag 3 goes to index 2; a 0 in `set` would fall outside the
    // array. INIT and SAVE return 0 on success.
    void flags(const char *contact, std::initializer_list<int> set)
    {
        CUSERFLDOBJ values(db());
        ASSERT_EQ(values.INIT(GV_CSYSTEM), 0);
        values.clear();
        values.SOID = contact;
        values.SRC_MODULE = "MCR";
        values.TYPE1 = "Contact";
        for (int f : set)
            values.USERFLAG[std::size_t(f - 1)] = 1;
        ASSERT_EQ(values.SAVE(), 0);
    }
    // Scripts the two windows a selection goes through: "Range" as the way of selecting, then OK
    // with no limits entered, which takes every contact. Call it before the action that opens
    // them.
    void selectAll(ui::ScriptedWindows &windows)
    {
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
        windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    }
};

TEST_F(SelectedContacts, ContactsAnalysisShowsTheSelectionAndACancelShowsNothing)
{
    contact("K1", "Ann", "F");
    contact("K2", "Bob", "M");
    contact("K3", "Cid", "M");
    ui::ScriptedWindows windows;
    selectAll(windows);
    QString total, title;
    windows.on(QStringLiteral("Q_AnalysisContactView"), [&](ui::WindowManager &w) {
        total = w.fieldText(QStringLiteral("TOTCONTACT"));
        title = w.title();
    });
    ReportRun run;
    // Everything happens inside this call: the selection windows and the result window are all
    // answered by the scripts, so the checks can follow at once.
    kmrpta::contactAnalysisCommand(201).open(window, run);
    EXPECT_EQ(total, QStringLiteral("3"));
    EXPECT_EQ(title, QStringLiteral("Analyze Contacts"));

    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
    kmrpta::contactAnalysisCommand(201).open(window, run);
    // Still 1, from the first run: a selection cancelled at its first window opens no result.
    EXPECT_EQ(windows.opened().count(QStringLiteral("Q_AnalysisContactView")), 1);
}

TEST_F(SelectedContacts, TheGraphHasABarPerFlagUpToTwentyAndACancelKeepsThem)
{
    contact("K1", "Ann", "F");
    contact("K2", "Bob", "M");
    // Flag 1 is on one contact, flag 2 on none and flag 3 on both, hence the bars 1, 0 and 2
    // below. Flag 21 lies past the last bar and must neither add one nor be counted in another.
    flags("K1", { 1, 3 });
    flags("K2", { 3, 21 });
    kmrpta::FlagGraphWindow graph(window);
    ASSERT_TRUE(graph.open());
    EXPECT_EQ(graph.chart().seriesName(), QStringLiteral("Serie1"));
    EXPECT_EQ(graph.chart().color(), QColor(Qt::blue));
    EXPECT_EQ(graph.chart().valuePicture(), QStringLiteral("@N10"));
    // The profile defines more flags; only "Flag01" to "Flag20" are charted, all 0 before a selection.
    const std::vector<ui::BarChart::Bar> before = graph.chart().bars();
    ASSERT_EQ(before.size(), 20u);
    EXPECT_TRUE(before.front().label.endsWith(QStringLiteral("Flag01")));
    EXPECT_TRUE(before.back().label.endsWith(QStringLiteral("Flag20")));
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](const auto &b) { return b.value == 0; }));

    ui::ScriptedWindows windows;
    selectAll(windows);
    graph.press(QStringLiteral("SELECT"));
    const std::vector<ui::BarChart::Bar> &bars = graph.chart().bars();
    ASSERT_EQ(bars.size(), 20u);
    EXPECT_EQ(bars[0].value, 1);
    EXPECT_EQ(bars[1].value, 0);
    EXPECT_EQ(bars[2].value, 2);
    EXPECT_EQ(graph.fieldText(QStringLiteral("CONTACTS")), QStringLiteral("2"));
    EXPECT_EQ(graph.fieldText(QStringLiteral("FEMALE")), QStringLiteral("1"));

    // This time the cancel comes at the second window, after the way of selecting was chosen. The
    // bars and the counts of the earlier selection have to stay as they were.
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    graph.press(QStringLiteral("SELECT"));
    EXPECT_EQ(graph.chart().bars()[2].value, 2);
    EXPECT_EQ(graph.fieldText(QStringLiteral("CONTACTS")), QStringLiteral("2"));
    graph.close();
}

TEST_F(SelectedContacts, ASecondSelectionFromTheSameWindowSelectsAsTheFirst)
{
    contact("K1", "Ann", "F");
    contact("K2", "Bob", "M");
    kmrpta::FlagGraphWindow graph(window);
    ASSERT_TRUE(graph.open());
    ui::ScriptedWindows windows;
    // The scripts are set up again for each pass. The expected counts are the same both times:
    // left-over contacts of the first selection would show as 4 instead of 2, and a selection that
    // came out empty as 0.
    for (int run = 0; run < 2; ++run) {
        selectAll(windows);
        graph.press(QStringLiteral("SELECT"));
        EXPECT_EQ(graph.fieldText(QStringLiteral("CONTACTS")), QStringLiteral("2")) << run;
        EXPECT_EQ(graph.fieldText(QStringLiteral("MALE")), QStringLiteral("1")) << run;
    }
    graph.close();
}

} // namespace
