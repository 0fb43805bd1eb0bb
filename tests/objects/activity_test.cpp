// A contact's history and the activity criteria.
#include "tests/support/crmfixture.h"

#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/framestatus.h"
#include "objects/contacts/activity.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"

using namespace kmdata;

namespace
{

// The tests write rows into fresh tables, run a CCONTACTACTOBJ over them and check either the
// queue that LOADHISTORY fills or the verdict of VALIDATEACTIVITY. The helpers and the object work
// on the same record buffers, reached through ctx, so a helper leaves the row it wrote as the
// current record of its table.
class Activities : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_ACT = data() + QStringLiteral("km_act.tps");
        GV3_FP_KM_MLOG = data() + QStringLiteral("km_mlog.tps");
        GV3_FP_KM_MSG = data() + QStringLiteral("km_msg.tps");
        GV3_FP_HV_NOTES = data() + QStringLiteral("hv_notes.tps");
        GV3_FP_KM_MKTA = data() + QStringLiteral("km_mkta.tps");
        GV3_FP_KM_MKTP = data() + QStringLiteral("km_mktp.tps");
        GV3_FP_KM_MKTS = data() + QStringLiteral("km_mkts.tps");
        // The mailbox table is named after its user; the history test expects ALICE as the user of
        // a mail entry.
        GV3_FP_KM_PMBOXM = data() + QStringLiteral("mboxALICE.tps");
    }

    // OPENACTQFILE has to be set before INIT. Tests that never load a history pass false. The
    // check is EXPECT because ASSERT returns without a value, which a function with a result
    // cannot do; the other helpers that return something do the same.
    std::unique_ptr<CCONTACTACTOBJ> make(bool history = true)
    {
        auto o = std::make_unique<CCONTACTACTOBJ>(*ctx);
        o->OPENACTQFILE = history ? 1 : 0;
        EXPECT_EQ(o->INIT(GV_CSYSTEM), 0);
        return o;
    }
    QString contact(const char *name, const QString &company = QString())
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
        fm.PRIMEFIELDS();
        KM_CONTACT_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CONTACT_RECORD(*ctx).NAME1 = name;
        KM_CONTACT_RECORD(*ctx).ID_NO = name;
        KM_CONTACT_RECORD(*ctx).COM_OID = company;
        EXPECT_TRUE(fm.insert().ok());
        return KM_CONTACT_RECORD(*ctx).OID.str();
    }
    // Returns the new OID for use in link2. The defaults make an ordinary contact activity with
    // status N; module TDO makes it a to-do. SALES_PERSON is BOB throughout, which the assigned-to
    // checks rely on.
    QString activity(const QString &contactOid, rt::Date date, rt::Time time, const char *stat = "N",
        const char *module = "MCR", const char *comments = "")
    {
        abc::FileManager &fm = opened(Access_KM_ACT(*ctx));
        fm.PRIMEFIELDS();
        KM_ACT_Record &a = KM_ACT_RECORD(*ctx);
        a.OID = GV_CSYSTEM.GETOID(2);
        a.CONTACT_PERSON = contactOid;
        a.ACTIVITY_DATE = date;
        a.ACTIVITY_TIME = time;
        a.STAT = stat;
        a.SRC_MODULE = module;
        a.ACTIVITY_TYPE = "CALL";
        a.SALES_PERSON = "BOB";
        a.COMMENTS = comments;
        EXPECT_TRUE(fm.insert().ok());
        return a.OID.str();
    }
    // With type 160, a is an activity and b its secondary contact. The activity's own
    // CONTACT_PERSON stays the primary one.
    void link2(std::int16_t type, const QString &a, const QString &b)
    {
        abc::FileManager &fm = opened(Access_KM_LINK2(*ctx));
        fm.clearBuffer();
        KM_LINK2_RECORD(*ctx).TYPE1 = type;
        KM_LINK2_RECORD(*ctx).OID1 = a;
        KM_LINK2_RECORD(*ctx).OID2 = b;
        ASSERT_TRUE(fm.insert().ok());
    }
    void mailAddress(const QString &contactOid, const char *type, const char *address)
    {
        abc::FileManager &fm = opened(Access_HV_MADDR(*ctx));
        fm.PRIMEFIELDS();
        HV_MADDR_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        HV_MADDR_RECORD(*ctx).SOID = contactOid;
        HV_MADDR_RECORD(*ctx).TYPE1 = type;
        HV_MADDR_RECORD(*ctx).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(*ctx).E_ADDRESS = address;
        ASSERT_TRUE(fm.insert().ok());
    }
    // The caller chooses the OID here, and the row names no contact: a mail is tied to one only
    // through its sender's address.
    void mail(const char *oid, const char *from, rt::Date date, const char *type, const char *subject)
    {
        abc::FileManager &fm = opened(Access_KM_PMBOXM(*ctx));
        fm.clearBuffer();
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(*ctx);
        m.OID = oid;
        m.MAIL_FROM_ADDR = from;
        m.REC_DATE = date;
        m.TYPE1 = type;
        m.SUBJ = subject;
        ASSERT_TRUE(fm.insert().ok());
    }
    // soid names the row that was sent and kind tells where to look for it: E for a message in
    // km_msg, F for a fax in hv_notes. Neither has to exist, which is how the tests stand for a
    // deleted one.
    void logRow(const QString &contactOid, const QString &soid, const char *kind)
    {
        abc::FileManager &fm = opened(Access_KM_MLOG(*ctx));
        fm.PRIMEFIELDS();
        KM_MLOG_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_MLOG_RECORD(*ctx).CONTACT_PERSON = contactOid;
        KM_MLOG_RECORD(*ctx).SOID = soid;
        KM_MLOG_RECORD(*ctx).SYSTEM1 = kind;
        ASSERT_TRUE(fm.insert().ok());
    }
    // One line per entry, in queue order, so that a comparison checks the sorting too. The four
    // texts go in with a single arg call, so a percent sign and digit inside a description is not
    // taken for a place marker.
    static QString entries(const CCONTACTACTOBJ &o)
    {
        QStringList out;
        for (const auto &e : o.CONTACTACTQ)
            out << QStringLiteral("%1 %2 %3|%4|%5")
                       .arg(e.DATE1)
                       .arg(e.ACTCODE.str(), e.ACTTYPE.str(), e.ACTDESC.str(), e.ACTUSERID.str());
        return out.join(u'\n');
    }
};

TEST_F(Activities, TextsAndKinds)
{
    auto o = make(false);
    EXPECT_EQ(o->DAR.SETKEY, 1);
    // ASSERT, since the entry at index 5 is read below.
    ASSERT_EQ(o->ACTTYPEQ.size(), 6u);
    EXPECT_EQ(o->ACTTYPEQ[0].DESC.str(), u"All items");
    EXPECT_EQ(o->ACTTYPEQ[5].ACTCODE.str(), u"PMB");
    EXPECT_EQ(CCONTACTACTOBJ::STATUSTEXT(QStringLiteral("D")), u"Deferred");
    EXPECT_EQ(CCONTACTACTOBJ::STATUSTEXT(QStringLiteral("X")), u"Undefined");
    EXPECT_EQ(CCONTACTACTOBJ::STATUSTEXT(QString()), u"Undefined");
    abc::FileManager &codes = opened(Access_KM_CTRL(*ctx));
    codes.PRIMEFIELDS();
    // The row is added after INIT has run, so the priority text cannot have been read by INIT.
    // Type MD9 with CODESTR 1 answers for priority 1; priority 2 has no row and gives Undefined.
    KM_CTRL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
    KM_CTRL_RECORD(*ctx).TYPE1 = "MD9";
    KM_CTRL_RECORD(*ctx).CODESTR = "1";
    KM_CTRL_RECORD(*ctx).DESC3 = "High";
    ASSERT_TRUE(codes.insert().ok());
    EXPECT_EQ(o->PRIORITYTEXT(QStringLiteral("1")), u"High");
    EXPECT_EQ(o->PRIORITYTEXT(QStringLiteral("2")), u"Undefined");
}

// Nearly every source gets a date of its own between 80000 and 80008, so the expected list shows
// both what was found and how it was sorted.
TEST_F(Activities, HistoryGathersEverySourceInDateOrder)
{
    const QString ann = contact("Ann");
    const QString bob = contact("Bob");
    // The line break in the comment comes out as one space, which keeps the description on a
    // single line.
    activity(ann, 80000, 100, "N", "MCR", "line one\r\nline two");
    activity(ann, 80001, 100, "N", "TDO"); // a to-do: not history unless asked for
    const QString shared = activity(bob, 80002, 100); // Ann is its secondary contact
    link2(160, shared, ann);
    // Bob is both primary and secondary contact here. Ann has no part in it, so 80003 must be
    // absent from her history.
    link2(160, activity(bob, 80003, 100), bob);
    // Outside the range.
    activity(ann, 90000, 0);
    // A broadcast whose message was deleted: date 0 so it sorts first.
    logRow(ann, QStringLiteral("GONE"), "E");
    // The kind X is unknown as well as its message, so the entry reads "Undefine activity". It
    // still carries the code BEM and date 0.
    logRow(ann, QStringLiteral("GONEX"), "X");
    // A kept broadcast and a fax.
    abc::FileManager &msgs = opened(Access_KM_MSG(*ctx));
    // A broadcast takes its date and user from the message's last update, 80004 and CAROL. The fax
    // below takes them from its creation, 80005 and DAVE.
    msgs.PRIMEFIELDS();
    KM_MSG_RECORD(*ctx).OID = "MSG1";
    KM_MSG_RECORD(*ctx).MSG_NAME = "Spring offer";
    KM_MSG_RECORD(*ctx).DATE_UPDATED = 80004;
    KM_MSG_RECORD(*ctx).UPDATE_BY = "CAROL";
    ASSERT_TRUE(msgs.insert().ok());
    logRow(ann, QStringLiteral("MSG1"), "E");
    abc::FileManager &notes = opened(Access_HV_NOTES(*ctx));
    notes.PRIMEFIELDS();
    HV_NOTES_RECORD(*ctx).OID = "FAX1";
    HV_NOTES_RECORD(*ctx).SUBJECT1 = "Price list";
    HV_NOTES_RECORD(*ctx).DATE_CREATED = 80005;
    HV_NOTES_RECORD(*ctx).CREATED_BY = "DAVE";
    ASSERT_TRUE(notes.insert().ok());
    logRow(ann, QStringLiteral("FAX1"), "F");
    // Plan steps: done, and an unknown state that shows none.
    abc::FileManager &plans = opened(Access_KM_MKTP(*ctx));
    // A plan entry is put together from three tables: the plan's name, the step's action, and the
    // date, user and state of the km_mkta row. PLAN_OID and STEP1 tie them together, giving
    // "Follow-up Step=1 Call".
    plans.PRIMEFIELDS();
    KM_MKTP_RECORD(*ctx).OID = "PLAN1";
    KM_MKTP_RECORD(*ctx).PLAN_NAME = "Follow-up";
    ASSERT_TRUE(plans.insert().ok());
    abc::FileManager &steps = opened(Access_KM_MKTS(*ctx));
    steps.PRIMEFIELDS();
    KM_MKTS_RECORD(*ctx).OID = "S1";
    KM_MKTS_RECORD(*ctx).SOID = "PLAN1";
    KM_MKTS_RECORD(*ctx).STEP1 = "1";
    KM_MKTS_RECORD(*ctx).ACTION1 = "Call";
    ASSERT_TRUE(steps.insert().ok());
    abc::FileManager &acts = opened(Access_KM_MKTA(*ctx));
    // State Y adds "(done)" to the text; Q adds nothing, but its entry is still listed.
    for (const auto &[date, stat] : { std::pair { 80006, "Y" }, { 80007, "Q" } }) {
        acts.PRIMEFIELDS();
        KM_MKTA_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_MKTA_RECORD(*ctx).CONTACT_OID = ann;
        KM_MKTA_RECORD(*ctx).PLAN_OID = "PLAN1";
        KM_MKTA_RECORD(*ctx).STEP1 = "1";
        KM_MKTA_RECORD(*ctx).ACTION_DATE = date;
        KM_MKTA_RECORD(*ctx).ACTION_BY = "ERIN";
        KM_MKTA_RECORD(*ctx).STAT = stat;
        ASSERT_TRUE(acts.insert().ok());
    }
    // One mail reached through two addresses, one from a stranger.
    mailAddress(ann, "EMAIL1", "ann@example.com");
    // The two addresses differ only in case, so both match M1. It must be listed once, and M2,
    // whose sender is no address of Ann's, not at all.
    mailAddress(ann, "EMAIL2", "ANN@example.com");
    mail("M1", "ann@example.com", 80008, "1", "Hello");
    mail("M2", "other@example.com", 80008, "1", "Spam");

    QStringList shown;
    // The writer holds a reference to shown, so it is taken out again right after the load, before
    // shown goes out of scope.
    setFrameStatusWriter([&](const QString &t) { shown << t; });
    auto o = make();
    o->DAR.CONTACTOID = ann;
    o->DAR.DATE1 = 70000;
    o->DAR.DATE2 = 89999;
    o->LOADHISTORY();
    setFrameStatusWriter({});
    // The two entries with date 0 come through although the range starts at 70000: a log row whose
    // message is gone has no date to test.
    EXPECT_EQ(entries(*o).toStdString(),
        QStringList({ QStringLiteral("0 BEM Email using mailing list|Description record not found|"),
                        QStringLiteral("0 BEM Undefine activity|Description record not found|"),
                        QStringLiteral("80000 ACT CALL|line one line two|BOB"), QStringLiteral("80002 ACT CALL||BOB"),
                        QStringLiteral("80004 BEM Email using mailing list|Spring offer|CAROL"),
                        QStringLiteral("80005 FAX Fax using mailing list|Price list|DAVE"),
                        QStringLiteral("80006 MPL Marketing plan|Follow-up Step=1 Call (done)|ERIN"),
                        QStringLiteral("80007 MPL Marketing plan|Follow-up Step=1 Call|ERIN"),
                        QStringLiteral("80008 PMB Personal Mailbox-Received|Hello|ALICE") })
            .join(u'\n')
            .toStdString());
    ASSERT_FALSE(shown.isEmpty());
    // The last status text is blank, so no progress message stays in the frame once the load is
    // done.
    EXPECT_TRUE(shown.last().isEmpty());

    // The second load replaces the queue: nine entries and the to-do of 80001 make 10, where
    // appending would give 19.
    o->DAR.INCLUDETODO = 1;
    o->LOADHISTORY();
    EXPECT_EQ(o->CONTACTACTQ.size(), 10u);

    // A contact without any rows must also clear what the load before it left in the queue.
    o->DAR.CONTACTOID = contact("Nobody");
    o->LOADHISTORY();
    EXPECT_TRUE(o->CONTACTACTQ.empty());
}

// The activities that name a contact their secondary contact come into its history by one read
// of their OIDs, not a keyed read each.
TEST_F(Activities, TheSecondaryContactsActivitiesAreReadTogether)
{
    const QString ann = contact("Ann");
    const QString bob = contact("Bob");
    QStringList expected;
    for (int i = 0; i < 30; ++i) {
        link2(160, activity(bob, 80000 + i, 100), ann);
        expected << QString::number(80000 + i);
    }
    // A link without its activity is passed over: the dates must still be exactly the 30 expected.
    link2(160, QStringLiteral("GONE"), ann); // its activity was deleted
    auto o = make();
    o->DAR.CONTACTOID = ann;
    o->DAR.DATE1 = 70000;
    o->DAR.DATE2 = 89999;
    // The statements run over the activities by a second read (the first one prepares its statements).
    o->LOADHISTORY();
    // Counts the statements on the table's connection that mention km_act; of(0) is the count for
    // this first and only pattern.
    StatementCount reads(Access_KM_ACT(*ctx).table()->connection(), { "\"km_act\"" });
    o->LOADHISTORY();
    reads.stop();
    QStringList dates;
    for (const auto &e : o->CONTACTACTQ)
        dates << QString::number(e.DATE1);
    // Sorting as text gives date order because all the dates have five digits.
    dates.sort();
    EXPECT_EQ(dates, expected);
    // The lower bound shows that the counter saw the reads at all; without it a count of 0 would
    // pass. One keyed read for each link would take at least 30, far above the upper bound.
    EXPECT_GT(reads.of(0), 0);
    EXPECT_LT(reads.of(0), 10);
}

// VALIDATEACTIVITY answers 0 to keep an activity and 1 to leave it out. Each block changes one
// criterion and holds the others open, so a 1 can be put down to that criterion.
TEST_F(Activities, ValidateBySelectionModeAndStatus)
{
    const QString company = [&] {
        abc::FileManager &fm = opened(Access_KM_COMPANY(*ctx));
        fm.PRIMEFIELDS();
        KM_COMPANY_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_COMPANY_RECORD(*ctx).COMPANY_NAME = "Acme";
        EXPECT_TRUE(fm.insert().ok());
        return KM_COMPANY_RECORD(*ctx).OID.str();
    }();
    const QString ann = contact("Ann", company);
    const QString bob = contact("Bob", company);
    const QString own = activity(ann, 80000, 0, "C");
    // The same date, status and company as Ann's own activity; only the contact's role differs, so
    // the two verdicts differ by SELCONTACT alone.
    const QString viaLink = activity(bob, 80000, 0, "C");
    link2(160, viaLink, ann);

    auto o = make(false);
    CCONTACTACTOBJ::SelectedContact s;
    s.OID = ann;
    o->DAR.CONTACTSELECTEDQ.push_back(s);
    o->DAR.SELSTATUS = { 1, 1, 1, 1, 1 };
    abc::FileManager &acts = Access_KM_ACT(*ctx);
    // VALIDATEACTIVITY takes no argument and judges the current km_act record, so the activity is
    // fetched by its key first. The company buffer is cleared so that a name found there
    // afterwards was loaded by the call.
    const auto check = [&](const QString &oid) {
        acts.clearBuffer();
        KM_ACT_RECORD(*ctx).OID = oid;
        EXPECT_TRUE(acts.fetch("PK_OID").ok());
        Access_KM_COMPANY(*ctx).clearBuffer();
        return o->VALIDATEACTIVITY();
    };
    struct Case {
        std::uint8_t mode;
        int own, viaLink;
    };
    // Modes 0 and 1 keep both activities, 2 only the one where Ann is the primary contact, 3 only
    // the one where she is the secondary.
    for (const Case &c : { Case { 0, 0, 0 }, Case { 1, 0, 0 }, Case { 2, 0, 1 }, Case { 3, 1, 0 } }) {
        o->DAR.SELCONTACT = c.mode;
        EXPECT_EQ(check(own), c.own) << int(c.mode);
        EXPECT_EQ(check(viaLink), c.viaLink) << int(c.mode);
    }
    // Through a secondary contact the status still counts, and the primary contact and company load.
    o->DAR.SELCONTACT = 1;
    // The second flag stands for status C, which viaLink has; turning it off is enough to leave
    // the activity out.
    o->DAR.SELSTATUS = { 1, 0, 1, 1, 1 };
    EXPECT_EQ(check(viaLink), 1);
    o->DAR.SELSTATUS = { 1, 1, 1, 1, 1 };
    EXPECT_EQ(check(viaLink), 0);
    EXPECT_EQ(KM_CONTACT_RECORD(*ctx).NAME1.str(), u"Bob");
    EXPECT_EQ(KM_COMPANY_RECORD(*ctx).COMPANY_NAME.str(), u"Acme");

    // No status admitted: only a status outside the five letters is kept.
    o->DAR.SELCONTACT = 0;
    // With all five flags off the C activity is left out, while the one with a blank status, which
    // no flag covers, is kept.
    o->DAR.SELSTATUS = {};
    EXPECT_EQ(check(own), 1);
    EXPECT_EQ(check(activity(ann, 80000, 0, "")), 0);
    EXPECT_EQ(check(activity(ann, 80000, 0, "TDO", "TDO")), 1);

    // The other criteria.
    o->DAR.SELSTATUS = { 1, 1, 1, 1, 1 };
    o->DAR.SELACTIVITY_TYPE = 1;
    // The stored type is CALL, so the comparison ignores case.
    o->DAR.ACTIVITY_TYPE = "call";
    EXPECT_EQ(check(own), 0);
    o->DAR.ACTIVITY_TYPE = "MEET";
    EXPECT_EQ(check(own), 1);
    // Switched off before the next criterion: ACTIVITY_TYPE still holds MEET and would leave the
    // activity out by itself.
    o->DAR.SELACTIVITY_TYPE = 0;
    o->DAR.SELASSIGN_TO = 1;
    // ASSIGN_TO is compared with the activity's SALES_PERSON, BOB, again without regard to case.
    o->DAR.ASSIGN_TO = "bob";
    EXPECT_EQ(check(own), 0);
    o->DAR.ASSIGN_TO = "ALICE";
    EXPECT_EQ(check(own), 1);
}

} // namespace
