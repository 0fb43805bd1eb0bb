// Linking the mails of the work-group store to the contacts that own their addresses: the batched
// build on a context of its own, its errors and cancel, and the window that starts it.
#include "crm/mailcentre/mailcontactlinks.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_recmail.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/store/session.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "tests/support/crmfixture.h"
#include "tests/support/testserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

using namespace kmdata;

namespace
{

// Shared set-up and helpers for the tests below. Tests write addresses, mails and old links
// through ctx, run the linker through run(), which opens a second context, then read the result
// back with links(). What the linker sees is therefore what ctx has committed.
class MailLinks : public testsupport::CrmTest
{
protected:
    ui::ScriptedWindows windows;
    rt::ScriptedMessages messages;

    // The base set-up goes first because the lines after it use ctx and data(). The two table
    // paths are assigned before the loop opens those tables. The user and the system date are
    // fixed so that tests can expect exact values: KORBEL and 30 March 2026 appear as the stamp on
    // a written link, and the date again as the window's default From date.
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_RECMAIL = data() + QStringLiteral("km_recmail.tps");
        GV3_FP_KM_CTML = data() + QStringLiteral("km_ctml.tps");
        for (abc::FileManager *fm : { &Access_KM_RECMAIL(*ctx), &Access_KM_CTML(*ctx), &Access_HV_MADDR(*ctx) })
            opened(*fm);
        GV_CSYSTEM.UP.USERID = "KORBEL";
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 3, 30);
    }
    // Stores one address row for an owner. The number n becomes the type EMAIL1 to EMAIL5 and
    // matches flag n - 1 of the array given to run(), so a row with n = 3 is left out when the
    // third flag is false. The module decides whether the owner counts as a contact: MCR rows
    // link, MCO rows do not.
    void address(const char *owner, const char *module, int n, const QString &text)
    {
        abc::FileManager &fm = Access_HV_MADDR(*ctx);
        fm.clearBuffer();
        HV_MADDR_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        HV_MADDR_RECORD(*ctx).TYPE1 = QStringLiteral("EMAIL%1").arg(n);
        HV_MADDR_RECORD(*ctx).SOID = owner;
        HV_MADDR_RECORD(*ctx).SRC_MODULE = module;
        HV_MADDR_RECORD(*ctx).E_ADDRESS = text;
        // A failed assertion leaves this helper and not the test that called it, so the test goes
        // on and may report further failures.
        ASSERT_TRUE(fm.insert().ok());
    }
    // Stores one mail received on the given day of March 2026. Type 1 is matched by its sender and
    // type 3 by its recipients, so tests leave the other side empty. Without a subject the mail
    // gets one made from its id.
    void mailFrom(const QString &oid, int day, const char *type, const QString &from, const QString &to,
        const QString &subject = {})
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(*ctx);
        fm.clearBuffer();
        m.OID = oid;
        m.TYPE1 = type;
        m.MAIL_FROM = from;
        m.TO_LIST = to;
        m.SUBJ = subject.isEmpty() ? QStringLiteral("Subject ") + oid : subject;
        m.REC_DATE = rt::makeDate(2026, 3, day);
        ASSERT_TRUE(fm.insert().ok());
    }
    // Writes a link row directly, bypassing the linker. Tests use it to plant an old link whose
    // contact owns no address, which a build over that mail has to remove.
    void link(const char *mailOid, const char *contact)
    {
        abc::FileManager &fm = Access_KM_CTML(*ctx);
        fm.clearBuffer();
        KM_CTML_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTML_RECORD(*ctx).EMAIL_OID = mailOid;
        KM_CTML_RECORD(*ctx).CONTACT_OID = contact;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Reads the whole link table in key order and returns each row as "mail>contact". The final
    // sort orders the text by mail id, so expectations don't depend on the key, and a duplicate or
    // leftover row would show up in the comparison.
    QStringList links()
    {
        QStringList out;
        abc::FileManager &fm = Access_KM_CTML(*ctx);
        fm.clearBuffer();
        fm.set(fm.info().keyIndex("PK_CONTACT_OID"));
        while (fm.next().ok())
            out << rt::clip(KM_CTML_RECORD(*ctx).EMAIL_OID.str()) + u'>'
                    + rt::clip(KM_CTML_RECORD(*ctx).CONTACT_OID.str());
        out.sort();
        return out;
    }
    // Mails m01.. received on the 5th, each from the address of contact C01..; the mail count and
    // the contacts are the same.
    void numberedMails(int n)
    {
        for (int i = 1; i <= n; ++i) {
            const QString no = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            address(qPrintable(QStringLiteral("C") + no), "MCR", 1, QStringLiteral("p%1@x.test").arg(no));
            mailFrom(QStringLiteral("m") + no, 5, "1", QStringLiteral("P <p%1@x.test>").arg(no), {});
        }
    }
    // A link write for this contact fails as a full disk would.
    void refuseLinkTo(const char *contact)
    {
        const QByteArray statement
            = QByteArray("CREATE TRIGGER refuse BEFORE INSERT ON km_ctml WHEN NEW.contact_oid = '") + contact
            + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
        sql(data(), statement.constData());
    }

    // The build as the window's worker runs it: on a context of its own.
    struct Run {
        int links = 0;
        // Set when an error is answered No. A cancel leaves it false.
        bool stopped = false;
        qint64 value = 0;
        qint64 total = 0;
        QString text;
    };
    // Builds links for days fromDay to toDay of March 2026, both included. With no onError the
    // question is answered No, so an unexpected write error shows up as a stopped run instead of
    // being passed over. The callback receives the progress object so that a test can cancel from
    // inside the question.
    Run run(int fromDay, int toDay, std::array<bool, 5> use = { true, true, true, true, true }, int batch = 300,
        std::function<bool(ui::Progress &)> onError = {})
    {
        ui::Progress progress;
        abc::Context own(kmdata::registry());
        kmcrm::MailContactLinker linker(own, rt::makeDate(2026, 3, fromDay), rt::makeDate(2026, 3, toDay), use,
            [&] { return onError && onError(progress); });
        linker.setBatchSize(batch);
        linker.run(progress);
        return { linker.linksMade(), linker.stopped(), progress.value(), progress.total(), progress.text() };
    }
};

TEST_F(MailLinks, MailsInTheRangeLinkToTheContactsOwningTheirAddress)
{
    address("ann", "MCR", 1, "ann@a.test");
    address("ann-too", "MCR", 3, "ann@a.test");
    address("acme", "MCO", 1, "ann@a.test");
    address("bob", "MCR", 2, "bob@b.test");
    // The same address twice for one contact: one link, refreshed, no message.
    address("bob", "MCR", 4, "bob@b.test");
    address("plain", "MCR", 1, "plain@p.test");
    address("shout", "MCR", 1, "ANN@A.TEST");
    mailFrom("received", 5, "1", "Ann <ann@a.test>", "");
    // A sent mail links through the first bracketed recipient only.
    mailFrom("sent", 6, "3", "", "Bob <bob@b.test>, Ann <ann@a.test>");
    mailFrom("unbracketed", 6, "1", "plain@p.test", "");
    mailFrom("unclosed", 6, "1", "Ann <ann@a.test", "");
    mailFrom("before", 4, "1", "Ann <ann@a.test>", "");
    mailFrom("after", 7, "1", "Ann <ann@a.test>", "");

    // From the 5th to the 6th, both ends inside; the company's address links nothing.
    Run r = run(5, 6);
    // Two for "received" (ann and ann-too), one for "sent" and one for "unbracketed". The unclosed
    // bracket yields no address, and the capital spelling owned by "shout" does not match.
    EXPECT_EQ(r.links, 4);
    EXPECT_FALSE(r.stopped);
    // Progress counts the mails of the whole store, including "before" and "after", which lie
    // outside the range.
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(r.total, 6);
    EXPECT_EQ(links(), (QStringList { "received>ann", "received>ann-too", "sent>bob", "unbracketed>plain" }));
    EXPECT_EQ(messages.count(), 0);
    abc::FileManager &fm = Access_KM_CTML(*ctx);
    fm.clearBuffer();
    KM_CTML_RECORD(*ctx).CONTACT_OID = "bob";
    KM_CTML_RECORD(*ctx).EMAIL_OID = "sent";
    ASSERT_TRUE(fm.fetch("PK_CONTACT_OID").ok());
    EXPECT_EQ(KM_CTML_RECORD(*ctx).UPDATE_BY.str(), "KORBEL");
    EXPECT_EQ(KM_CTML_RECORD(*ctx).DATE_UPDATED, rt::makeDate(2026, 3, 30));

    // A re-run without "Email 3" drops that link and keeps the mails outside its range.
    link("after", "stale");
    // Only "received" is dated the 5th. Its link to ann-too came from an EMAIL3 row and goes; the
    // link to ann is made again and counts as one.
    EXPECT_EQ(run(5, 5, { true, true, false, true, true }).links, 1);
    EXPECT_EQ(links(), (QStringList { "after>stale", "received>ann", "sent>bob", "unbracketed>plain" }));

    // A range with no mails changes nothing and still fills the bar.
    r = run(20, 21);
    EXPECT_EQ(r.links, 0);
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(r.total, 6);
    EXPECT_EQ(links().size(), 4);
}

TEST_F(MailLinks, ARunOverSeveralBatchesLinksEveryMailInTheRange)
{
    numberedMails(7);
    mailFrom("z-late", 9, "1", "P <p01@x.test>", {});
    const QString longSubject = QStringLiteral("A subject longer than the forty characters of the line");
    mailFrom("m08", 6, "1", "P <p02@x.test>", {}, longSubject);
    link("m03", "stale");

    // Batches of two make the eight mails in range span several units. The ninth mail, z-late,
    // moves the bar but gets no link.
    const Run r = run(5, 6, { true, true, true, true, true }, 2);
    EXPECT_EQ(r.links, 8);
    EXPECT_EQ(r.value, 9);
    EXPECT_EQ(r.total, 9);
    // The last text shown belongs to m08, cut to 40 characters; z-late is out of range and does
    // not replace it.
    EXPECT_EQ(r.text, longSubject.left(40));
    EXPECT_EQ(links(),
        (QStringList { "m01>C01", "m02>C02", "m03>C03", "m04>C04", "m05>C05", "m06>C06", "m07>C07", "m08>C02" }));
}

TEST_F(MailLinks, AStoreLargerThanOneReadLinksEveryMailInRangeAndDropsItsOldLinks)
{
    // More mails than one read brings, every third outside the range; each mail in range had a
    // stale link, some under its id in another case.
    const int mails = 2500;
    QStringList expected;
    {
        // One transaction covers the 7500 inserts. It has to be committed before run(), whose own
        // context could not see the rows otherwise.
        store::Transaction tx(ctx->session());
        for (int i = 0; i < mails; ++i) {
            const QString no = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString contact = QStringLiteral("C") + no;
            const QString oid = QStringLiteral("m") + no;
            address(qPrintable(contact), "MCR", 1 + i % 5, QStringLiteral("p%1@x.test").arg(no));
            const bool inRange = i % 3 != 0;
            mailFrom(oid, inRange ? 5 : 8, "1", QStringLiteral("P <p%1@x.test>").arg(no), {});
            link(qPrintable(i % 2 ? oid : oid.toUpper()), "stale");
            // A mail in range ends with one link under its own id, even where the old link was
            // stored in capitals: m0002 loses M0002>stale and gains m0002>C0002. Out of range the
            // old row stays exactly as written, such as M0000>stale.
            expected << (inRange ? QString(oid + u'>' + contact) : QString((i % 2 ? oid : oid.toUpper()) + ">stale"));
        }
        ASSERT_TRUE(tx.commit().ok());
    }
    expected.sort();
    const Run r = run(5, 5);
    // Every i divisible by 3 is out of range: (2500 + 2) / 3 = 834 mails, which leaves 1666 links.
    EXPECT_EQ(r.links, mails - (mails + 2) / 3);
    EXPECT_EQ(r.value, mails);
    EXPECT_EQ(r.total, mails);
    EXPECT_EQ(links(), expected);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(MailLinks, MailsOfOneBatchSharingAnAddressEachLinkToItsOwners)
{
    address("ann", "MCR", 1, "team@t.test");
    address("bob", "MCR", 2, "team@t.test");
    address("cid", "MCR", 1, "Team@T.test"); // another spelling: not the address as written
    mailFrom("first", 5, "1", "Team <team@t.test>", "");
    mailFrom("second", 5, "1", "team@t.test", "");
    mailFrom("third", 5, "1", "Team <Team@T.test>", "");

    // Two owners for each of the first two mails and one for the third make five. The match is
    // case-sensitive, so "third" reaches cid alone.
    EXPECT_EQ(run(5, 5).links, 5);
    EXPECT_EQ(links(), (QStringList { "first>ann", "first>bob", "second>ann", "second>bob", "third>cid" }));
}

TEST_F(MailLinks, ALinkErrorAnsweredNoStopsAndKeepsTheLinksOfEarlierBatches)
{
    numberedMails(8);
    link("m07", "stale");
    refuseLinkTo("C05");
    int asked = 0;
    // The batches are m01-m02, m03-m04, m05-m06 and m07-m08. The failure on m05 ends the run in
    // the third, so two full batches remain and m07 keeps its stale link because its batch was
    // never begun.
    const Run r = run(5, 5, { true, true, true, true, true }, 2, [&](ui::Progress &) {
        ++asked;
        return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.links, 4);
    EXPECT_LT(r.value, r.total);
    EXPECT_EQ(links(), (QStringList { "m01>C01", "m02>C02", "m03>C03", "m04>C04", "m07>stale" }));

    // Answered Yes, the build passes over the link and goes on.
    const Run again = run(5, 5, { true, true, true, true, true }, 2, [](ui::Progress &) { return true; });
    EXPECT_FALSE(again.stopped);
    EXPECT_EQ(again.links, 7);
    EXPECT_EQ(again.value, 8);
    EXPECT_EQ(links(), (QStringList { "m01>C01", "m02>C02", "m03>C03", "m04>C04", "m06>C06", "m07>C07", "m08>C08" }));
}

TEST_F(MailLinks, ACancelDuringTheRunKeepsWhatWasDoneAndStopsCleanly)
{
    numberedMails(9);
    link("m08", "stale");
    refuseLinkTo("C05");
    // The user cancels while the question is up and answers Yes: the mails done so far stay
    // linked, the rest keep their old links.
    const Run r = run(5, 5, { true, true, true, true, true }, 3, [](ui::Progress &progress) {
        progress.cancel();
        return true;
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.links, 4);
    EXPECT_EQ(links(), (QStringList { "m01>C01", "m02>C02", "m03>C03", "m04>C04", "m08>stale" }));
}

TEST_F(MailLinks, AUnitThatCannotBeginIsAskedAboutAndYesTriesItAgain)
{
    // The write lock another program holds is the SQLite file's own.
    if (!testsupport::testServerFile().isEmpty())
        GTEST_SKIP() << "SQLite only";
    // The mails go in before the lock is taken, since these inserts write to the same database.
    numberedMails(3);
    // Another workstation holds the database's write lock.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open((data() + QStringLiteral("kestrova.db")).toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Like run(), but with the recovery time of its session set to zero and an answer that needs
    // no progress object. Returns the number of links made and whether the run was stopped.
    const auto build = [&](std::function<bool()> answer) {
        ui::Progress progress;
        abc::Context own(kmdata::registry());
        own.session().setRecoverSeconds(0);
        kmcrm::MailContactLinker linker(
            own, rt::makeDate(2026, 3, 5), rt::makeDate(2026, 3, 5), { true, true, true, true, true }, answer);
        linker.run(progress);
        return std::make_pair(linker.linksMade(), linker.stopped());
    };

    int asked = 0;
    EXPECT_EQ(build([&] {
        ++asked;
        return false;
    }),
        std::make_pair(0, true));
    EXPECT_EQ(asked, 1);

    // The lock is let go while the question is up: Yes begins the unit again.
    asked = 0;
    // The lock is still held from the first build when this one starts. The callback releases it
    // before answering, so the second attempt succeeds and the question comes up once.
    EXPECT_EQ(build([&] {
        ++asked;
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        return true;
    }),
        std::make_pair(3, false));
    EXPECT_EQ(asked, 1);
    sqlite3_close(other);
    EXPECT_EQ(links(), (QStringList { "m01>C01", "m02>C02", "m03>C03" }));
}

TEST_F(MailLinks, TheWindowBuildsOnAWorkerAndAsksAboutAFailedLink)
{
    numberedMails(3);
    mailFrom("m09", 9, "1", "P <p01@x.test>", {});
    refuseLinkTo("C02");
    // The answers are used in order: Ok for the error message, then Yes for the question whether
    // to continue. They and the window handler below must be in place before the click, which
    // starts the run.
    messages.answer(rt::Button::Ok).answer(rt::Button::Yes);
    bool ran = false;
    windows.on("BuildEmailContactRun", [&](ui::WindowManager &w) {
        ran = true;
        EXPECT_EQ(w.title(), QStringLiteral("Build Contacts Email link"));
        // Waits for the worker, so that the links and messages checked after the click are final.
        static_cast<ui::ProcessWindow &>(w).waitFinished();
    });

    kmcrm::BuildEmailContact();
    QDialog *window = nullptr;
    // BuildEmailContact() returns while its window is still open, so the test finds it among the
    // visible top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"BuildEmailContact" && w->isVisible())
            window = qobject_cast<QDialog *>(w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Build Contacts Email link"));
    auto *from = window->findChild<QLineEdit *>(QStringLiteral("FromDate"));
    auto *to = window->findChild<QLineEdit *>(QStringLiteral("ToDate"));
    ASSERT_TRUE(from && to);
    EXPECT_EQ(from->text(), rt::FORMAT(rt::makeDate(2026, 3, 30), QStringLiteral("@d6")));
    for (int n = 1; n <= 5; ++n) {
        auto *box = window->findChild<QCheckBox *>(QStringLiteral("Email%1").arg(n));
        ASSERT_TRUE(box && box->isChecked() && box->text() == QStringLiteral("Email %1").arg(n));
    }
    // The dates are typed in the same picture the window displays. The range from the 1st to the
    // 8th takes in m01 to m03 and leaves out m09.
    from->setText(rt::FORMAT(rt::makeDate(2026, 3, 1), QStringLiteral("@d6")));
    to->setText(rt::FORMAT(rt::makeDate(2026, 3, 8), QStringLiteral("@d6")));
    window->findChild<QAbstractButton *>(QStringLiteral("OK"))->click();

    EXPECT_TRUE(ran);
    EXPECT_EQ(links(), (QStringList { "m01>C01", "m03>C03" }));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.shown()[0].text.startsWith(QStringLiteral("Error in creating email contcat link record.")));
    EXPECT_EQ(messages.shown()[1].text, QStringLiteral("Continue process?"));
    EXPECT_EQ(messages.shown()[1].title, QStringLiteral("Information Window"));
    EXPECT_EQ(messages.shown()[1].buttons, rt::ButtonSet::YesNo);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
