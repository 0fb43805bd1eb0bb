// The window of a recipient-log build: its title, its text line and Cancel.
#include "tests/support/crmfixture.h"

#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "mail/lists/maillogwindow.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace kmdata;

namespace
{

// Runs one recipient-log build to a Cancel and a second to its end, both with the progress window
// attached. The fixture points the tables at the test's data folder and fills list L1. The build
// blocks its caller, so before each run the test queues a click on Cancel and scripts the answer
// to the question that follows.
class MailLogWindowTest : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_MSG = data() + QStringLiteral("km_msg.tps");
        GV3_FP_KM_MSGDTL = data() + QStringLiteral("km_msgdtl.tps");
        GV3_FP_KM_MLOG = data() + QStringLiteral("km_mlog.tps");
        GV3_FP_KM_MAILLIST = data() + QStringLiteral("km_maillist.tps");
        GV3_FP_KM_MAILDTL = data() + QStringLiteral("km_maildtl.tps");
    }
    // The contact number is padded to three digits, so with n = 30 the last one is C029, the
    // contact the window's line names when a build reaches the end.
    void addContacts(int n)
    {
        abc::FileManager &fm = opened(Access_KM_MAILDTL(*ctx));
        KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(*ctx);
        for (int i = 0; i < n; ++i) {
            fm.clearBuffer();
            r.OID = QStringLiteral("E%1").arg(i);
            r.MOID = "L1";
            r.SOID = QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0'));
            r.TYPE1 = "C";
            ASSERT_TRUE(fm.insert().ok());
        }
    }
};

TEST_F(MailLogWindowTest, CancelAsksAndYesStopsTheBuild)
{
    addContacts(30);
    CMAILMSG mail(*ctx);
    mail.setReporter(&errors);
    ASSERT_EQ(mail.INIT(GV_CSYSTEM), 0);
    mail.sliceMs = 0;
    MailLogWindow window;
    QString title;
    // A zero timer fires when events are next processed, which happens inside BUILDMAILLOG. Set
    // after the call, it would find the build already over.
    QTimer::singleShot(0, [&] {
        title = window.dialog()->windowTitle();
        window.cancelButton()->click();
    });
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(mail.BUILDMAILLOG(0, "L1", "S1", &window), 1);
    EXPECT_EQ(title, "Building mailing list recipients....");
    EXPECT_EQ(messages.texts(), QStringList { "Abort recipients building process?" });
    EXPECT_TRUE(window.line()->text().startsWith("Process: "));
    EXPECT_FALSE(window.dialog()->isVisible());
    // Fewer than 30 records show that the click took effect before the last contact. The exact
    // number is left open.
    EXPECT_LT(count(Access_KM_MLOG(*ctx)), 30);

    // Answering No goes on to the end.
    messages.clear();
    QTimer::singleShot(0, [&] { window.cancelButton()->click(); });
    messages.answer(rt::Button::No);
    EXPECT_EQ(mail.BUILDMAILLOG(1, "L1", "S1", &window), 0);
    EXPECT_EQ(window.dialog()->windowTitle(), "Recover error using mailing list....");
    EXPECT_EQ(messages.texts(), QStringList { "Abort error recovery process?" });
    EXPECT_EQ(window.line()->text(), "Process: 30 C029");
    // The total is 30 and not 30 plus the aborted run's records, so a second run over the same
    // list leaves no recipient logged twice.
    EXPECT_EQ(count(Access_KM_MLOG(*ctx)), 30);
}

} // namespace
