// The opportunity reports: the criteria, the private rule, the two orders and the prompt.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/rpttitle.h"
#include "reports/kmrptc/opportunityreports.h"

#include <QTabWidget>

using namespace kmdata;

namespace
{

// Writes contacts, codes and opportunities through the fixture's helpers and checks three paths:
// COPPORTUNITY filling its queue from criteria, the two reports printed into a band log, and the
// prompt window that fills the criteria. Contacts and codes go in first, because their OIDs tie an
// opportunity to its contact, process and stage. The loads take this fixed date as today, which
// makes days open an exact number, while the printed reports count from the real date.
const rt::Date kToday = rt::makeDate(2026, 3, 12);

class OpportunityTest : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_OPPORTUNITY = data() + QStringLiteral("km_opportunity.tps");
        // This picture is day, month and four-digit year, the form in which the tests below read
        // and type their dates.
        GV_CSYSTEM.FM.DT = "@d6";
    }
    // Adds a contact and returns its OID for use in an opportunity. Each call makes a record of
    // its own, even for a name already used.
    QString contact(const char *name)
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
        // PRIMEFIELDS gives the fields their initial values, so it has to come before the
        // assignments.
        fm.PRIMEFIELDS();
        KM_CONTACT_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CONTACT_RECORD(*ctx).NAME1 = name;
        // The counter is shared with the code helper, so no number is handed out twice within a
        // test.
        KM_CONTACT_RECORD(*ctx).ID_NO = QString::number(++m_ids);
        // A fatal assertion needs a function returning void, so a failed insert is only noted here
        // and the OID is still returned.
        EXPECT_TRUE(fm.insert().ok());
        return KM_CONTACT_RECORD(*ctx).OID.str();
    }
    // Adds a code row of the given type: the tests use ME4 for processes, ME5 for stages and MD5
    // for lead sources. The returned OID is what an opportunity stores for its process or stage.
    QString code(const char *type, const char *desc)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(*ctx));
        fm.PRIMEFIELDS();
        KM_CTRL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTRL_RECORD(*ctx).TYPE1 = type;
        KM_CTRL_RECORD(*ctx).CODESTR = QString::number(++m_ids);
        KM_CTRL_RECORD(*ctx).DESC1 = desc;
        EXPECT_TRUE(fm.insert().ok());
        return KM_CTRL_RECORD(*ctx).OID.str();
    }
    // The defaults describe a public opportunity of ALICE's with status 0, opened ten days before
    // the fixed date, with no contact, process or stage. The tests fill it by position, so a new
    // member belongs at the end; one put in between would shift their values.
    struct Opp {
        const char *name;
        rt::Date open = kToday - 10;
        int status = 0;
        int forecast = 0;
        QString contact = {};
        QString process = {};
        QString stage = {};
        int isPrivate = 0;
        const char *createdBy = "ALICE";
        const char *manager = "ALICE";
        const char *salesPerson = "ALICE";
    };
    void opportunity(const Opp &x)
    {
        abc::FileManager &fm = opened(Access_KM_OPPORTUNITY(*ctx));
        fm.PRIMEFIELDS();
        KM_OPPORTUNITY_Record &o = KM_OPPORTUNITY_RECORD(*ctx);
        o.OPPORTUNITY_OID = GV_CSYSTEM.GETOID(2);
        o.OPPR_NAME = x.name;
        o.OPEN_DATE = x.open;
        o.STATUSNUM = std::int16_t(x.status);
        o.FORECASTAMT = rt::Decimal(x.forecast);
        o.CONTACT_OID = x.contact;
        o.PROCESS_OID = x.process;
        o.STAGE_OID = x.stage;
        o.ISPRIVATE = std::uint8_t(x.isPrivate);
        o.CREATED_BY = x.createdBy;
        o.MANAGER = x.manager;
        o.SALESPERSON = x.salesPerson;
        // A failed insert ends this helper only; the calling test goes on.
        ASSERT_TRUE(fm.insert().ok());
    }
    // Loads the queue as the given user and returns the opportunity names in queue order. The
    // criteria are set first, then INIT and then the load. The whole queue is also kept in a
    // member, so a test can look at other columns until the next call replaces it.
    QStringList names(const OpportunityCriteria &criteria, const QString &user = QStringLiteral("ALICE"))
    {
        COPPORTUNITY o(*ctx);
        o.SELGRP = criteria;
        EXPECT_EQ(o.INIT(GV_CSYSTEM), 0);
        EXPECT_EQ(o.LOADOPPORTUNITYQ(user, kToday), 0);
        QStringList list;
        for (const OpportunityEntry &e : o.OPPORTUNITYQ)
            list << e.OPPR_NAME;
        last = o.OPPORTUNITYQ;
        return list;
    }
    report::BandLog print(OpportunityReportKind kind, const QString &title)
    {
        // The files the helpers wrote to are closed first, so the report does not run on managers
        // the fixture left open.
        for (abc::FileManager *fm : { &Access_KM_OPPORTUNITY(*ctx), &Access_KM_CTRL(*ctx), &Access_KM_CONTACT(*ctx) })
            fm->close();
        OpportunityReportRun run;
        run.kind = kind;
        run.title = title;
        run.userId = QStringLiteral("ALICE");
        std::unique_ptr<report::ReportProcedure> r = makeOpportunityReport(run);
        report::BandLog log;
        report::Progress progress;
        // A run without records ends with a status other than Completed, so this helper suits only
        // tests that have something to print.
        EXPECT_EQ(report::runReport(*r, progress, &log).status, report::RunResult::Status::Completed);
        return log;
    }
    std::vector<OpportunityEntry> last;
    ui::WindowContext window;
    ui::ScriptedWindows windows;

private:
    int m_ids = 0;
};

TEST_F(OpportunityTest, TheCriteriaAndThePrivateRuleChooseTheOpportunities)
{
    const QString ann = contact("Ann");
    const QString bob = contact("Bob");
    const QString won = code("ME4", "Won process");
    opportunity({ "Open A", kToday - 10, 0, 1000, ann, won });
    opportunity({ "Won B", kToday - 5, 1, 5000, bob });
    opportunity({ "Lost C", kToday - 3, 2, 999 });
    // Status 7 belongs to none of the four status boxes, so this row stays in even when all of
    // them are unticked. Its forecast of 5001 is one above the upper bound tried below.
    opportunity({ "Odd D", kToday - 2, 7, 5001, ann });
    // Three private opportunities created by BEA: ALICE has no part in the first, manages the
    // second and sells the third, so each half of the rule is tested alone.
    opportunity({ "Hers", kToday - 1, 0, 0, {}, {}, {}, 1, "BEA", "BEA", "BEA" });
    opportunity({ "Managed", kToday - 1, 0, 0, {}, {}, {}, 1, "BEA", "ALICE", "BEA" });
    opportunity({ "Sold", kToday - 1, 0, 0, {}, {}, {}, 1, "BEA", "BEA", "ALICE" });

    OpportunityCriteria all;
    // In open-date order; another user's private opportunity never shows, unless the user
    // manages it or sells it.
    EXPECT_EQ(names(all), (QStringList { "Open A", "Won B", "Lost C", "Odd D", "Managed", "Sold" }));
    // BEA created all three private ones and so sees them all. They share an open date and come in
    // the order entered.
    EXPECT_EQ(names(all, QStringLiteral("BEA")), (QStringList { "Open A", "Won B", "Lost C", "Odd D", "Hers", "Managed", "Sold" }));
    // The queue kept is the one just loaded for BEA, where Open A is still first: opened on 2
    // March, it is 10 days old on 12 March.
    EXPECT_EQ(last.front().DAYSOPEN, 10);
    EXPECT_EQ(last[1].DAYSOPEN, 0); // closed
    EXPECT_EQ(last.front().CONTACTNAME, QStringLiteral("Ann"));
    EXPECT_EQ(last.front().PROCESSDESC, QStringLiteral("Won process"));

    // Each case names its filter, changes a fresh set of criteria and lists the names ALICE should
    // then get, in open-date order.
    const struct {
        const char *what;
        std::function<void(OpportunityCriteria &)> set;
        QStringList expected;
    } cases[] = {
        { "no status ticked",
            [](OpportunityCriteria &c) { c.STATUSOPEN = c.STATUSCLOSEWIN = c.STATUSCLOSELOST = c.STATUSINACTIVE = 0; },
            { "Odd D" } },
        { "forecast 1000 to 5000, bounds included",
            [](OpportunityCriteria &c) {
                // 1000 and 5000 sit exactly on the bounds; 999 and 5001 miss them by one, and the
                // private rows have a forecast of 0.
                c.SELFORECASTAMT = 1;
                c.FORECASTAMT1 = rt::Decimal(1000);
                c.FORECASTAMT2 = rt::Decimal(5000);
            },
            { "Open A", "Won B" } },
        { "open dates from the first to the last",
            [](OpportunityCriteria &c) {
                // The range runs from 7 to 10 March. Won B and Odd D lie on its two ends, while
                // the private rows of 11 March fall just outside.
                c.SELDATEOPEN = 1;
                c.DATEOPEN1 = kToday - 5;
                c.DATEOPEN2 = kToday - 2;
            },
            { "Won B", "Lost C", "Odd D" } },
        { "a process never chosen matches the empty ones", [](OpportunityCriteria &c) { c.SELPROCESS = 1; },
            { "Won B", "Lost C", "Odd D", "Managed", "Sold" } },
        { "the chosen process", [&](OpportunityCriteria &c) {
                c.SELPROCESS = 1;
                c.PROCESSOID = won;
            },
            { "Open A" } },
        { "several contacts",
            [&](OpportunityCriteria &c) {
                c.SELCONTACT = 1;
                // The contacts are marked Bob first, yet Ann's opportunity leads the result: the
                // order marked does not affect the order by date.
                for (const QString &oid : { bob, ann }) {
                    CCONTACTACTOBJ::SelectedContact s;
                    s.OID = oid;
                    c.CONTACTSELECTEDQ.push_back(s);
                }
            },
            { "Open A", "Won B", "Odd D" } },
        { "a contact choice with none marked", [](OpportunityCriteria &c) { c.SELCONTACT = 1; }, {} },
        { "the manager", [](OpportunityCriteria &c) {
                // BEA manages Hers and Sold, but Hers is private to her, which leaves Sold for
                // ALICE.
                c.SELMANAGER = 1;
                c.MANAGER = QStringLiteral("BEA");
            },
            { "Sold" } },
    };
    for (const auto &c : cases) {
        OpportunityCriteria criteria;
        c.set(criteria);
        EXPECT_EQ(names(criteria), c.expected) << c.what;
    }
    // A selected open-date range reads only its own dates, and Cancel stops the reading.
    COPPORTUNITY o(*ctx);
    o.SELGRP.SELDATEOPEN = 1;
    o.SELGRP.DATEOPEN1 = kToday - 5;
    o.SELGRP.DATEOPEN2 = kToday - 2;
    ASSERT_EQ(o.INIT(GV_CSYSTEM), 0);
    QStringList read;
    // The load hands this callback one line for each opportunity it reads. True lets it go on;
    // false makes it stop and return 1, as the last check shows.
    EXPECT_EQ(o.LOADOPPORTUNITYQ(QStringLiteral("ALICE"), kToday, [&](const QString &line) {
        read << line;
        return true;
    }), 0);
    EXPECT_EQ(read, (QStringList { "07/03/2026 Won B", "09/03/2026 Lost C", "10/03/2026 Odd D" }));
    EXPECT_EQ(o.LOADOPPORTUNITYQ(QStringLiteral("ALICE"), kToday, [](const QString &) { return false; }), 1);
}

TEST_F(OpportunityTest, ByContactGroupsOneNameOnceAndPrintsTheEditedTitle)
{
    // Two contact records with the same name and different OIDs; the report should still put them
    // under one heading.
    const QString ann1 = contact("Ann");
    const QString ann2 = contact("Ann");
    const QString cal = contact("Cal");
    const QString process = code("ME4", "Qualify");
    const QString stage = code("ME5", "Proposal");
    // Entered as Zeta, Alpha, Beta, with dates that would give Beta, Alpha, Zeta. Neither order
    // matches what the two reports should print, so both must sort for themselves.
    opportunity({ "Zeta", kToday - 1, 0, 0, ann2 });
    opportunity({ "Alpha", kToday - 2, 0, 0, cal, process, stage });
    opportunity({ "Beta", kToday - 3, 0, 0, ann1 });
    const report::BandLog log = print(OpportunityReportKind::ByContact, QStringLiteral("MY OWN TITLE"));
    // Two headings for three contacts: Ann's two records share the first and Cal has the second.
    // Page headers are not part of this sequence, though the log holds their texts.
    EXPECT_EQ(log.sequence(),
        (QStringList { "contact.header", "detail", "detail", "contact.header", "detail", "reportFooter" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("OPPR_NAME")), (QStringList { "Beta", "Zeta", "Alpha" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROCESSSTAGE")).last(), QStringLiteral("Qualify Proposal"));
    // The first row is Beta, opened on 9 March 2026. The report counts up to the day of the run,
    // so the expected number is worked out from the real date.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("DAYSOPEN")).first().trimmed(),
        QString::number(rt::today() - (kToday - 3)));
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("RECCOUNT")), (QStringList { "3" }));
    EXPECT_EQ(log.texts(QStringLiteral("pageHeader"), QStringLiteral("RPT_TITLE")).first(), QStringLiteral("MY OWN TITLE"));

    const report::BandLog byName = print(OpportunityReportKind::ByName, QStringLiteral("T"));
    EXPECT_EQ(byName.texts(QStringLiteral("detail"), QStringLiteral("OPPR_NAME")), (QStringList { "Alpha", "Beta", "Zeta" }));
    EXPECT_EQ(byName.count(QStringLiteral("contact.header")), 0);
}

TEST_F(OpportunityTest, ThePromptRefusesSilentlyAndStoresTheCriteriaOnOk)
{
    const QString qualify = code("ME4", "Qualify");
    code("MD5", "A lead source longer than twenty");
    CRPTTITLE title;
    title.RPT_TITLE = "OPPORTUNITIES BY NAME";
    OpportunityCriteria criteria;
    // An old OID is put in beforehand, so that a failed company lookup can be seen to clear it.
    criteria.COMPANYOID = QStringLiteral("stale");
    // The script runs while the prompt is open. What it does reaches the criteria only through the
    // final OK, so the stored values are checked after the call returns.
    windows.on(QStringLiteral("GetOpportunityRptOption"), [&](ui::WindowManager &w) {
        // A process on file gives its OID without a lookup; a company that is not opens its
        // lookup, and cancelling it clears the company.
        const int opened = windows.opened().size();
        w.press(QStringLiteral("PROCESS_SEL"));
        // The code on file is spelt Qualify; the lower-case entry still finds it.
        w.setFieldText(QStringLiteral("PROCESS"), QStringLiteral("qualify"));
        // Going back to all processes does not lose the OID found: the process is selected again
        // further down without retyping, and the OID is still there at the end.
        w.press(QStringLiteral("PROCESS_ALL"));
        static_cast<QTabWidget *>(w.control(QStringLiteral("TABS")))->setCurrentIndex(1);
        w.press(QStringLiteral("SOURCE_SEL"));
        w.setFieldText(QStringLiteral("SOURCE"), QStringLiteral("A lead source longer than twenty"));
        w.press(QStringLiteral("COMPANY_SEL"));
        w.setFieldText(QStringLiteral("COMPANY"), QStringLiteral("Nobody Ltd"));
        // Exactly one more window has opened, the company lookup. The process and the source were
        // both matched without one, and the lookup has no script, so it counts as cancelled.
        EXPECT_EQ(windows.opened().size(), opened + 1);
        static_cast<QTabWidget *>(w.control(QStringLiteral("TABS")))->setCurrentIndex(0);
        EXPECT_EQ(w.title(), QStringLiteral("Opportunites By Name"));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("DATECLOSE1")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("MANAGER")));
        w.press(QStringLiteral("DATECLOSE_SEL"));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("DATECLOSE1")));
        w.setFieldText(QStringLiteral("DATECLOSE1"), QStringLiteral("10/03/2026"));
        // The last date is a day before the first, so OK must leave the window open. Setting both
        // to 10 March passes, since a range of one day is valid.
        w.setFieldText(QStringLiteral("DATECLOSE2"), QStringLiteral("09/03/2026"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        w.setFieldText(QStringLiteral("DATECLOSE2"), QStringLiteral("10/03/2026"));
        // Choosing one manager without naming any is the second refusal; going back to all
        // managers lifts it.
        w.press(QStringLiteral("MANAGER_SEL"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        w.press(QStringLiteral("MANAGER_ALL"));
        w.press(QStringLiteral("PROCESS_SEL"));
        static_cast<QTabWidget *>(w.control(QStringLiteral("TABS")))->setCurrentIndex(1);
        w.press(QStringLiteral("FORECASTAMT_SEL"));
        w.setFieldText(QStringLiteral("FORECASTAMT1"), QStringLiteral("1000"));
        // The comma between the thousands is accepted and dropped, giving 5000.50.
        w.setFieldText(QStringLiteral("FORECASTAMT2"), QStringLiteral("5,000.50"));
        static_cast<QTabWidget *>(w.control(QStringLiteral("TABS")))->setCurrentIndex(0);
        w.press(QStringLiteral("STATUSINACTIVE"));
        // The title window opens from inside the prompt, so its script must be in place before
        // PROPERTIES is pressed.
        windows.on(QStringLiteral("EditTitle"), [](ui::WindowManager &t) {
            t.setFieldText(QStringLiteral("RPT_TITLE"), QStringLiteral("EDITED"));
            t.press(QStringLiteral("OK"));
        });
        w.press(QStringLiteral("PROPERTIES"));
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(GetOpportunityRptOption(window, QStringLiteral("Opportunites By Name"), criteria, title), 0);
    // Both refusals were silent: the window stayed open, but no message was shown.
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(criteria.SELDATECLOSE, 1);
    EXPECT_EQ(criteria.DATECLOSE1, rt::makeDate(2026, 3, 10));
    EXPECT_EQ(criteria.DATECLOSE2, rt::makeDate(2026, 3, 10));
    EXPECT_EQ(criteria.SELMANAGER, 0);
    EXPECT_EQ(criteria.SELPROCESS, 1);
    EXPECT_EQ(criteria.PROCESSOID, qualify);
    EXPECT_EQ(criteria.SELCOMPANY, 1);
    // The company filter stays switched on with an empty OID, because the name typed was not on
    // file.
    EXPECT_TRUE(criteria.COMPANYOID.isEmpty());
    // The source is kept as text rather than as an OID, cut to its first 20 characters.
    EXPECT_EQ(criteria.SOURCE, QStringLiteral("A lead source longer"));
    EXPECT_EQ(criteria.SELFORECASTAMT, 1);
    EXPECT_EQ(criteria.FORECASTAMT2.toString(), QStringLiteral("5000.50"));
    EXPECT_EQ(criteria.STATUSINACTIVE, 0);
    EXPECT_EQ(criteria.STATUSOPEN, 1);
    EXPECT_EQ(title.RPT_TITLE.str(), QStringLiteral("EDITED"));

    windows.on(QStringLiteral("GetOpportunityRptOption"), [](ui::WindowManager &w) {
        w.press(QStringLiteral("DATEOPEN_SEL"));
        w.press(QStringLiteral("CANCEL"));
    });
    // Cancel returns 1 and the tick made before it does not reach the criteria.
    EXPECT_EQ(GetOpportunityRptOption(window, QStringLiteral("x"), criteria, title), 1);
    EXPECT_EQ(criteria.SELDATEOPEN, 0);
}

} // namespace
