// "Send Mail" of the perform window, end to end: the window hands the range to the contacts library,
// whose mail pass sends the user's due e-mail actions through the default account (aiosmtpd on
// loopback) and marks done only the mails the server took; the counters fall to match.

#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/kmcrm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dispatchers.h"
#include "data/kmoption.h"
#include "objects/contacts/email.h"
#include "platform/rt/date.h"
#include "smtpserver.h"
#include "trade/kmtrade.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/planperform.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTableView>

namespace
{

using namespace kmdata;
using testsupport::SmtpServer;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

const rt::Date kDay = rt::makeDate(2026, 6, 17);

// Fixture with one plan, an e-mail step that points at message M1 and a fax step without a
// message. Contacts, actions and the mail account are left to the test body, because the account
// needs the port of a server that is already running.
class PlanMail : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The window reaches the contacts library through this dispatcher, so the real KMCRM has
        // to be registered under the library's name. The cast spells out the signature, two
        // strings and a command number, so that exactly this overload is taken.
        registerLibraryDispatcher(
            s("kmcrm"), static_cast<void (*)(const QString &, const QString &, std::int16_t)>(&KMCRM));
        // The test types no date into the window, so the range it opens with has to hold kDay and
        // leave out the next day. Pinning the system date keeps that independent of the day the
        // suite runs.
        GV_CSYSTEM.KM.SYSDT = kDay;
        GV_CSYSTEM.FM.DT = "@d6";
        // Must equal the ACC_NAME that account() writes, as no other account is created here.
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        // The files are opened before the first insert below. A fatal failure here ends SetUp, and
        // the framework then skips the test body.
        for (abc::FileManager *f : { &Access_KM_MKTP(ctx), &Access_KM_MKTS(ctx), &Access_KM_MKTA(ctx),
                 &Access_KM_CONTACT(ctx), &Access_HV_MADDR(ctx), &Access_KM_MSG(ctx), &Access_KM_WSVR(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        Access_KM_MKTP(ctx).PRIMEFIELDS();
        KM_MKTP_RECORD(ctx).OID = s("P1");
        KM_MKTP_RECORD(ctx).PLAN_NAME = s("Spring");
        ASSERT_TRUE(Access_KM_MKTP(ctx).insert().ok());
        step("1", kmtrade::StepEmail, "M1");
        step("2", kmtrade::StepFax, "");
        abc::FileManager &messages = Access_KM_MSG(ctx);
        messages.clearBuffer();
        KM_MSG_RECORD(ctx).OID = "M1";
        KM_MSG_RECORD(ctx).SRC_MODULE = "MCR";
        KM_MSG_RECORD(ctx).MSG_NAME = "Spring offer";
        KM_MSG_RECORD(ctx).SUBJ = "Offer for [[NAME]]";
        KM_MSG_RECORD(ctx).FROM_NAME = "Sales";
        KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
        KM_MSG_RECORD(ctx).TEXT_TYPE = "T";
        KM_MSG_RECORD(ctx).BODY_TEXT = "Hello [[NAME]]";
        ASSERT_TRUE(messages.insert().ok());
    }
    void TearDown() override
    {
        // The registration is made through a free function and not held by the fixture, so an
        // empty handler takes it out again.
        registerLibraryDispatcher(s("kmcrm"), {});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Delivers pending deleteLater calls now, so that the closed dialogs are gone before the
        // base class takes down the installation.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    void step(const char *number, short type, const char *message)
    {
        abc::FileManager &file = Access_KM_MKTS(ctx);
        file.PRIMEFIELDS();
        KM_MKTS_RECORD(ctx).SOID = s("P1");
        KM_MKTS_RECORD(ctx).STEP1 = s(number);
        KM_MKTS_RECORD(ctx).ACTION1 = s("Step ") + s(number);
        KM_MKTS_RECORD(ctx).TYPE1 = type;
        KM_MKTS_RECORD(ctx).MSG_OID = s(message);
        ASSERT_TRUE(file.insert().ok());
    }
    // Writes two records: the contact and its default e-mail address, tied to it by SOID. The
    // address key is the contact key plus M, so C1 gets C1M and the keys stay distinct as long as
    // the contact keys do.
    void contact(const char *oid, const char *name, const char *address)
    {
        abc::FileManager &contacts = Access_KM_CONTACT(ctx);
        contacts.PRIMEFIELDS();
        KM_CONTACT_RECORD(ctx).OID = s(oid);
        KM_CONTACT_RECORD(ctx).ID_NO = s(oid);
        KM_CONTACT_RECORD(ctx).NAME1 = s(name);
        KM_CONTACT_RECORD(ctx).SRC_MODULE = s("MCR");
        ASSERT_TRUE(contacts.insert().ok());
        abc::FileManager &addresses = Access_HV_MADDR(ctx);
        addresses.clearBuffer();
        HV_MADDR_RECORD(ctx).OID = s(oid) + u'M';
        HV_MADDR_RECORD(ctx).SOID = s(oid);
        HV_MADDR_RECORD(ctx).TYPE1 = CEMAILADDRESS::slotType(1);
        HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(ctx).E_ADDRESS = s(address);
        HV_MADDR_RECORD(ctx).DEFAULT_EMAIL = 1;
        ASSERT_TRUE(addresses.insert().ok());
    }
    // The action starts open (N), for plan P1 and user CLERK. The step number alone decides
    // whether it is a mail (1) or a fax (2).
    void action(const char *oid, const char *contactOid, const char *number, rt::Date date)
    {
        abc::FileManager &file = Access_KM_MKTA(ctx);
        file.PRIMEFIELDS();
        KM_MKTA_RECORD(ctx).OID = s(oid);
        KM_MKTA_RECORD(ctx).CONTACT_OID = s(contactOid);
        KM_MKTA_RECORD(ctx).PLAN_OID = s("P1");
        KM_MKTA_RECORD(ctx).STEP1 = s(number);
        KM_MKTA_RECORD(ctx).ACTION_DATE = date;
        KM_MKTA_RECORD(ctx).ACTION_BY = s("CLERK");
        KM_MKTA_RECORD(ctx).STAT = s("N");
        ASSERT_TRUE(file.insert().ok());
    }
    void account(quint16 port)
    {
        abc::FileManager &fm = Access_KM_WSVR(ctx);
        fm.PRIMEFIELDS();
        KM_WSVR_RECORD(ctx).ACC_NAME = "Office";
        KM_WSVR_RECORD(ctx).UPDATE_BY = "CLERK";
        KM_WSVR_RECORD(ctx).USER_OID = clerkOid;
        KM_WSVR_RECORD(ctx).SMTP_SERVER = "127.0.0.1";
        KM_WSVR_RECORD(ctx).SMTP_PORT = port;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Fetches the record afresh by its key, so it sees what the mail pass wrote. A failed fetch
    // gives "gone", which cannot be mistaken for N or Y. The call replaces the current KM_MKTA
    // record.
    QString stat(const char *oid)
    {
        abc::FileManager &file = Access_KM_MKTA(ctx);
        file.clearBuffer();
        KM_MKTA_RECORD(ctx).OID = s(oid);
        return file.fetch("PK_OID").ok() ? KM_MKTA_RECORD(ctx).STAT.str() : s("gone");
    }
};

TEST_F(PlanMail, SendMailSendsTheRangesDueMailsAndMarksOnlyThoseTheServerTook)
{
    // The last list holds the recipients the server turns down, which gives a single run both an
    // accepted and a refused mail.
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { s("bob@two.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    grant(clerkOid, 1615, "Yes", "Perform");
    contact("C1", "Ann", "ann@one.test");
    contact("C2", "Bob", "bob@two.test"); // the server refuses him
    contact("C3", "Cid", "cid@three.test");
    action("A1", "C1", "1", kDay);
    action("A2", "C2", "1", kDay);
    action("A3", "C3", "1", kDay + 1); // the day after the range
    action("F1", "C1", "2", kDay); // a fax action: not a mail

    ui::WindowContext own;
    auto w = kmtrade::makeMarketingPlanPerform(own);
    ASSERT_TRUE(w->open());
    const auto counter = [&](int k) { return qobject_cast<QLabel *>(w->control(s("COUNT%1").arg(k)))->text(); };
    EXPECT_EQ(counter(1), s("2"));
    // The answer is set before the press because the confirmation is asked while press() runs.
    boxes.answer(rt::Button::Yes);
    w->press(s("Send Mail"));
    EXPECT_EQ(boxes.shown().first().text, s("Confirm to send email and mark actions as done?"));

    ASSERT_EQ(server.count(), 1);
    EXPECT_TRUE(server.mail(0).contains("Hello Ann"));
    EXPECT_EQ(stat("A1"), s("Y"));
    EXPECT_EQ(stat("A2"), s("N"));
    EXPECT_EQ(stat("A3"), s("N"));
    EXPECT_EQ(stat("F1"), s("N"));
    EXPECT_EQ(counter(1), s("1")); // the refused one stays due
    EXPECT_EQ(counter(2), s("1"));
    auto *view = qobject_cast<QTableView *>(w->control(s("List")));
    ASSERT_NE(view, nullptr);
    // Left are A2, still open after the refusal, and F1, the fax. A1 dropped out as done and A3
    // lies a day past the range.
    EXPECT_EQ(view->model()->rowCount(), 2);
}

} // namespace
