// The broadcast email logs: the counters and rows of each tab, the remarks, the questions before a
// sent row is changed or deleted, the rights, and a sending deleted with its rows.
#include "crm/broadcast/messagelog.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Writes sendings, contacts and log rows straight into the tables, works the log window on them,
// and reads the rows back from the tables with row. A test thus checks what was saved apart from
// what the window shows.
class MessageLog : public LookupInstallation
{
protected:
    void TearDown() override
    {
        // A form handler that was registered but never used fails the test here. This shows that
        // the forms a test expected did open.
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    abc::FileManager &opened(abc::FileManager &fm)
    {
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that gives back a reference.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }

    void sending(const QString &oid)
    {
        abc::FileManager &fm = opened(Access_KM_MSG(ctx));
        fm.clearBuffer();
        auto &m = KM_MSG_RECORD(ctx);
        m.OID = oid;
        m.SRC_MODULE = "MCA";
        m.MSG_NAME = QStringLiteral("Spring offer");
        m.TEXT_TYPE = "T";
        // The same date for each sending, so S1 and S2 tie on it.
        m.DATE_UPDATED = 80000;
        ASSERT_TRUE(fm.insert().ok());
    }
    void contact(const QString &oid, const QString &name, const QString &address)
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.clearBuffer();
        KM_CONTACT_RECORD(ctx).OID = oid;
        KM_CONTACT_RECORD(ctx).NAME1 = name;
        KM_CONTACT_RECORD(ctx).ID_NO = oid;
        KM_CONTACT_RECORD(ctx).SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.insert().ok());
        // A contact without an address gets no address row at all, not one with a blank address.
        // With an address, the row is typed EMAIL1, which is what the change form finds under
        // address number 1.
        if (address.isEmpty())
            return;
        abc::FileManager &m = opened(Access_HV_MADDR(ctx));
        m.clearBuffer();
        HV_MADDR_RECORD(ctx).OID = oid + QStringLiteral("M");
        HV_MADDR_RECORD(ctx).SOID = oid;
        HV_MADDR_RECORD(ctx).TYPE1 = "EMAIL1";
        HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(ctx).E_ADDRESS = address;
        ASSERT_TRUE(m.insert().ok());
    }
    // Status 1 stands for sent and 2 for not sent. The flag says why an entry was held back: 1 for
    // a duplicate, 2 for a blank address, 0 for neither.
    void logRow(const QString &oid, const QString &send, const QString &contact, const QString &address,
        const char *stat, int flag = 0)
    {
        abc::FileManager &fm = opened(Access_KM_MLOG(ctx));
        fm.clearBuffer();
        auto &r = KM_MLOG_RECORD(ctx);
        r.OID = oid;
        r.SOID = send;
        r.CONTACT_PERSON = contact;
        r.EMAIL_ADDR = address;
        r.STAT = stat;
        r.SYSTEM2 = flag;
        ASSERT_TRUE(fm.insert().ok());
    }
    // The mark shares its OID with the log row it belongs to. On an unsent row it means that the
    // delivery was not confirmed.
    void mark(const QString &oid, const QString &send)
    {
        abc::FileManager &fm = opened(Access_KM_MLOGFLY(ctx));
        fm.clearBuffer();
        KM_MLOGFLY_RECORD(ctx).OID = oid;
        KM_MLOGFLY_RECORD(ctx).SOID = send;
        ASSERT_TRUE(fm.insert().ok());
    }
    struct Row {
        QString stat, address;
        int flag = -1;
        bool marked = false;
    };
    // A row that does not exist comes back with a blank stat and the flag -1, which is how a test
    // recognises a deleted one. The mark is looked up separately, so one that was left behind
    // without its row would still be seen.
    Row row(const QString &oid)
    {
        Row out;
        abc::FileManager &fm = opened(Access_KM_MLOG(ctx));
        fm.clearBuffer();
        KM_MLOG_RECORD(ctx).OID = oid;
        if (fm.fetch("PK_OID").ok())
            out = { KM_MLOG_RECORD(ctx).STAT.str(), KM_MLOG_RECORD(ctx).EMAIL_ADDR.str(), KM_MLOG_RECORD(ctx).SYSTEM2 };
        abc::FileManager &fly = opened(Access_KM_MLOGFLY(ctx));
        fly.clearBuffer();
        KM_MLOGFLY_RECORD(ctx).OID = oid;
        out.marked = fly.fetch("PK_OID").ok();
        return out;
    }
    // The sending S1 of five recipients: one sent, a duplicate, one without address, one in doubt,
    // one whose contact is gone.
    void fiveRecipients()
    {
        sending("S1");
        contact("C1", "Ann", "ann@one.test");
        contact("C2", "Bob", QString());
        contact("C3", "Cid", QString());
        contact("C4", "Dan", "dan@four.test");
        logRow("R1", "S1", "C1", "ann@one.test", "1");
        logRow("R2", "S1", "C2", "ann@one.test", "2", 1);
        logRow("R3", "S1", "C3", QString(), "2", 2);
        logRow("R4", "S1", "C4", "dan@four.test", "2");
        logRow("R5", "S1", "C9", "gone@five.test", "2");
        // R4 and R5 are both unsent with flag 0. The mark is what sets R4 apart as in doubt.
        mark("R4", "S1");
    }

    static QStringList texts(QTreeWidget *tree, int column)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(column);
        return out;
    }
    static QString label(ui::WindowManager &w, const char *name)
    {
        return w.window()->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    static bool pick(QTreeWidget *tree, const QString &address)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(1) == address) {
                tree->setCurrentItem(tree->topLevelItem(i));
                return true;
            }
        return false;
    }
    // A test that wants to see a refusal leaves this call out.
    void grantAll()
    {
        for (int right = 2030; right <= 2034; ++right)
            grant(clerkOid, right, "Yes", "Message log");
    }
};

// Of the five rows of S1 one is sent, and the other four are the duplicate, the blank address, the
// one in doubt and the one whose contact is gone. The row of S2 must not raise any of these
// counts.
TEST_F(MessageLog, TabsShowTheirRowsWithCountersAndRemarks)
{
    fiveRecipients();
    sending("S2"); // another sending's rows stay out
    logRow("R9", "S2", "C1", "ann@one.test", "1");
    auto log = makeBrowseMessageLog(window);
    ASSERT_TRUE(log->open());
    EXPECT_EQ(log->title(), QStringLiteral("Broadcast Email Logs"));
    auto *tree = log->window()->findChild<QTreeWidget *>(QStringLiteral("Recipients"));
    auto *tabs = log->window()->findChild<QTabBar *>(QStringLiteral("RecipientTabs"));
    ASSERT_TRUE(tree && tabs);
    // The first sending by date is S1 (S2 was saved on the same day, after it).
    ASSERT_EQ(tree->topLevelItemCount(), 5);
    EXPECT_EQ(label(*log, "TOTAL"), QStringLiteral("Total=5"));
    EXPECT_EQ(label(*log, "SENT"), QStringLiteral("Sent=1"));
    EXPECT_EQ(label(*log, "NOTSEND"), QStringLiteral("Not Send=4"));
    EXPECT_EQ(texts(tree, 0), (QStringList { "Ann", "Bob", "Cid", "Dan", "" })); // C9 is gone
    // The remarks follow the flag and the mark: R2 has flag 1, R3 flag 2 and R4 the mark. R5 has
    // neither, so its remark is blank although it was not sent.
    EXPECT_EQ(texts(tree, 2),
        (QStringList { "", "Duplicate email address", "Blank email address", "Delivery not confirmed", "" }));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(texts(tree, 1), QStringList { "ann@one.test" });
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tree->topLevelItemCount(), 4);
    // Read again after the change of tab, to show that the counter stays that of the sending.
    EXPECT_EQ(label(*log, "NOTSEND"), QStringLiteral("Not Send=4"));
}

TEST_F(MessageLog, ChangingOrDeletingASentRowAsksFirstAndSavingSettlesItsMark)
{
    grantAll();
    fiveRecipients();
    contact("C7", "Eve", QString());
    // A sent row with an outdated address for Ann. The address is its own, so pick can find it,
    // and it differs from her address 1, so the change shows.
    logRow("R7", "S1", "C1", "ann@old.test", "1");
    auto log = makeBrowseMessageLog(window);
    ASSERT_TRUE(log->open());
    auto *tree = log->window()->findChild<QTreeWidget *>(QStringLiteral("Recipients"));

    // No to the question: nothing opens, nothing changes.
    ASSERT_TRUE(pick(tree, QStringLiteral("ann@old.test")));
    messages.answer(rt::Button::No);
    log->press(QStringLiteral("ChangeRecipient"));
    EXPECT_EQ(messages.last().text,
        QStringLiteral("Message has been sent to recipient, are you sure you want to change email address or status?"));
    EXPECT_EQ(row("R7").stat, "1");

    // Yes: the form sets "Not Send" and the contact's address 1, which makes the row a target.
    messages.answer(rt::Button::Yes);
    windows.on(QStringLiteral("UpdateLogEmailAddress"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Change recipient email address"));
        w.window()->findChild<QRadioButton *>(QStringLiteral("STAT_NOTSENT"))->setChecked(true);
        w.window()->findChild<QSpinBox *>(QStringLiteral("ADDRESSNO"))->setValue(1);
        w.press(QStringLiteral("SETTOADDRESS"));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(pick(tree, QStringLiteral("ann@old.test")));
    log->press(QStringLiteral("ChangeRecipient"));
    Row r = row("R7");
    EXPECT_EQ(r.stat, "2");
    EXPECT_EQ(r.address, "ann@one.test");
    EXPECT_EQ(r.flag, 0);

    // "Set" with an empty slot blanks the address; saving it is asked and flags the row.
    windows.on(QStringLiteral("UpdateLogEmailAddress"), [](ui::WindowManager &w) {
        // Dan has an EMAIL1 row and nothing else, so number 2 is an empty slot.
        w.window()->findChild<QSpinBox *>(QStringLiteral("ADDRESSNO"))->setValue(2);
        w.press(QStringLiteral("SETTOADDRESS"));
        w.press(QStringLiteral("OK"));
    });
    // R4 is not sent, so the question about sent rows does not come up. This one answer goes to
    // the question about the blank address.
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(pick(tree, QStringLiteral("dan@four.test")));
    log->press(QStringLiteral("ChangeRecipient"));
    EXPECT_EQ(messages.last().text, QStringLiteral("Email address is blank. Do you want to save it?"));
    r = row("R4");
    EXPECT_EQ(r.address, "");
    EXPECT_EQ(r.flag, 2);
    EXPECT_FALSE(r.marked); // the user's decision settles the entry in doubt

    // Deleting a sent row asks; No keeps it, Yes removes it.
    ASSERT_TRUE(pick(tree, QStringLiteral("ann@one.test")));
    messages.answer(rt::Button::No);
    log->press(QStringLiteral("DeleteRecipient"));
    EXPECT_EQ(messages.last().text,
        QStringLiteral("Message has been sent to recipient, are you sure you want to delete log record?"));
    EXPECT_EQ(row("R1").stat, "1");
    ASSERT_TRUE(pick(tree, QStringLiteral("ann@one.test")));
    messages.answer(rt::Button::Yes);
    log->press(QStringLiteral("DeleteRecipient"));
    // A blank stat here means that row found nothing: the log row is gone.
    EXPECT_EQ(row("R1").stat, "");
    // The five rows and R7 made six, and deleting R1 leaves five.
    EXPECT_EQ(label(*log, "TOTAL"), QStringLiteral("Total=5"));
}

// The form is opened twice on different rows. What was saved for R4 the first time must come back
// in the form for R5, which shows that the history outlives the form and is not tied to a row.
TEST_F(MessageLog, TheHistoryKeyRepeatsTheStatusAndAddressLastSaved)
{
    grantAll();
    fiveRecipients();
    auto log = makeBrowseMessageLog(window);
    ASSERT_TRUE(log->open());
    auto *tree = log->window()->findChild<QTreeWidget *>(QStringLiteral("Recipients"));
    // Sends Ctrl with the apostrophe to one field. Each field recalls its own last value, so the
    // address and the status need a key press each.
    const auto historyKey = [](QWidget *field) { QTest::keyClick(field, Qt::Key_Apostrophe, Qt::ControlModifier); };

    // Nothing saved yet: the key changes nothing.
    windows.on(QStringLiteral("UpdateLogEmailAddress"), [&](ui::WindowManager &w) {
        auto *address = w.window()->findChild<QLineEdit *>(QStringLiteral("KM_MLOG:EMAIL_ADDR"));
        historyKey(address);
        EXPECT_EQ(address->text(), QStringLiteral("dan@four.test"));
        address->setText(QStringLiteral("dan@new.test"));
        w.window()->findChild<QRadioButton *>(QStringLiteral("STAT_SENT"))->setChecked(true);
        w.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(pick(tree, QStringLiteral("dan@four.test")));
    log->press(QStringLiteral("ChangeRecipient"));
    ASSERT_EQ(row("R4").address, "dan@new.test");

    // The next change recalls both fields; Cancel keeps the row as it was.
    windows.on(QStringLiteral("UpdateLogEmailAddress"), [&](ui::WindowManager &w) {
        auto *address = w.window()->findChild<QLineEdit *>(QStringLiteral("KM_MLOG:EMAIL_ADDR"));
        auto *sent = w.window()->findChild<QRadioButton *>(QStringLiteral("STAT_SENT"));
        // Before the key is pressed the form must show R5's own values. Otherwise the recall
        // checked below would prove nothing.
        EXPECT_EQ(address->text(), QStringLiteral("gone@five.test"));
        EXPECT_FALSE(sent->isChecked());
        historyKey(address);
        historyKey(w.window()->findChild<QRadioButton *>(QStringLiteral("STAT_NOTSENT")));
        EXPECT_EQ(address->text(), QStringLiteral("dan@new.test"));
        EXPECT_TRUE(sent->isChecked());
        // Recalled values are in the form alone until OK is pressed, so after Cancel the table
        // must still hold the old address and status.
        w.press(QStringLiteral("Cancel"));
    });
    ASSERT_TRUE(pick(tree, QStringLiteral("gone@five.test")));
    log->press(QStringLiteral("ChangeRecipient"));
    EXPECT_EQ(row("R5").address, "gone@five.test");
    EXPECT_EQ(row("R5").stat, "2");
}

TEST_F(MessageLog, ResendWithoutItsRightShowsTheNoAccessBoxOnly)
{
    fiveRecipients();
    auto log = makeBrowseMessageLog(window);
    ASSERT_TRUE(log->open());
    // Forgets boxes shown while the log was opened, so the count of 1 below is about the Resend
    // button alone.
    messages.clear();
    log->press(QStringLiteral("Resend"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("User has no access to this function.")));
    EXPECT_TRUE(windows.opened().isEmpty()); // no send-method prompt
}

// S2 has a row for the same contact C1 as S1. That it survives shows that rows are deleted by
// their sending and not by their contact.
TEST_F(MessageLog, DeletingASendingTakesItsRowsAndMarksInOneUnit)
{
    fiveRecipients();
    sending("S2");
    logRow("R9", "S2", "C1", "ann@one.test", "1");
    ASSERT_TRUE(kmcrm::deleteSending(ctx, QStringLiteral("S1")).ok());
    kmcrm::SendingCounts counts;
    ASSERT_TRUE(kmcrm::countSendingLog(ctx, QStringLiteral("S1"), counts).ok());
    EXPECT_EQ(counts.total, 0);
    // Checked separately because the mark is in a table of its own and would not show in the count
    // of log rows.
    EXPECT_FALSE(row("R4").marked);
    ASSERT_TRUE(kmcrm::countSendingLog(ctx, QStringLiteral("S2"), counts).ok());
    EXPECT_EQ(counts.total, 1);
    abc::FileManager &msg = opened(Access_KM_MSG(ctx));
    msg.clearBuffer();
    KM_MSG_RECORD(ctx).OID = "S1";
    // The message row of the sending itself must be gone as well. The lookup uses the OID just
    // placed in the cleared buffer.
    EXPECT_FALSE(msg.fetch("PK_OID").ok());
}

} // namespace
