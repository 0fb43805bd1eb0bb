// The e-mail centre's rules, accounts and exclude list driven as a user would.
#include "crm/mailcentre/mailaccounts.h"
#include "objects/mail/mailfolders.h"
#include "objects/mail/mailsvr.h"
#include "crm/mailcentre/mailfolderwindows.h"
#include "objects/mail/msgrule.h"
#include "crm/mailcentre/msgrulewindows.h"
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/sharedfiles.h"
#include "platform/rt/sealed.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/lookup.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Drives the e-mail centre's windows, and the folder and rule functions beneath them, against
// tables in the test's data folder. A window opened by a press is answered by a callback
// registered under its name in the scripted windows, so the callback has to be in place before
// that press, and its checks run while the window is open. Results are then read back through the
// file managers. Each table has one record buffer in the context, shared by helpers and tests, so
// a record has to be fetched before its fields are read or updated.
class MailCentreWindows : public testsupport::CrmTest
{
protected:
    ui::ScriptedWindows windows;

    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
        GV3_FP_KM_MEXCL = data() + QStringLiteral("km_mexcl.tps");
        GV3_FP_KM_MRUL = data() + QStringLiteral("km_mrul.tps");
        GV3_FP_KM_MRULD = data() + QStringLiteral("km_mruld.tps");
        GV3_FP_KM_MFOLDER = data() + QStringLiteral("km_mfolder.tps");
        GV3_FP_KM_RECMAIL = data() + QStringLiteral("km_recmail.tps");
        GV3_FP_KM_RECMATH = data() + QStringLiteral("km_recmath.tps");
        GV3_FP_KM_CTML = data() + QStringLiteral("km_ctml.tps");
        GV3_FP_KM_RECMSRC = data() + QStringLiteral("km_recmsrc.tps");
        // The account test seals passwords and reveals them again, so the key is loaded before any
        // window opens. A fatal failure here makes the test framework skip the test body.
        ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
        for (abc::FileManager *fm : { &Access_KM_WSVR(*ctx), &Access_KM_MEXCL(*ctx), &Access_KM_MRUL(*ctx),
                 &Access_KM_MRULD(*ctx), &Access_KM_MFOLDER(*ctx), &Access_KM_RECMAIL(*ctx), &Access_KM_RECMATH(*ctx) })
            opened(*fm);
        // The built-in administrator holds every right.
        GV_CSYSTEM.UP.USERID = "KORBEL";
        GV_CSYSTEM.UP.OID = "KORBEL-OID";
    }

    // Under write-ahead logging, recent commits can sit in the -wal file until a checkpoint, so
    // both files are searched. One that cannot be opened adds nothing to the result.
    QByteArray databaseBytes() const
    {
        QByteArray all;
        for (const char *f : { "kestrova.db", "kestrova.db-wal" }) {
            QFile file(data() + QLatin1String(f));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    // NEXTLVL is the folder's own path in groups of three digits and LVL is its parent's:
    // "000002001" gives "000002", and a top folder such as "000002" gives "000". Type "1" marks a
    // system folder, which the delete refuses. The number returned is taken from the record buffer
    // after the insert.
    std::int32_t folder(const char *path, const char *user = "DEFAULT", const char *type = "2")
    {
        abc::FileManager &fm = Access_KM_MFOLDER(*ctx);
        KM_MFOLDER_Record &f = KM_MFOLDER_RECORD(*ctx);
        fm.PRIMEFIELDS();
        f.USER_OID = user;
        f.NEXTLVL = path;
        f.LVL = QString::fromLatin1(path).chopped(3);
        f.FOLDER_NAME = QString::fromLatin1(path);
        f.TYPE1 = type;
        // An EXPECT, because the framework's fatal assertions can be used only in functions that
        // return void.
        EXPECT_TRUE(fm.insert().ok());
        return std::int32_t(f.FOLDER_NO.scaled());
    }
    // Files a mail together with exactly one part, tied to it by SOID. The mail and part counts
    // therefore stay equal as long as deletions take both, and the tests compare the two to find
    // orphaned parts. The part is written even when no attachment is named.
    void mailIn(std::int32_t folderNo, const char *oid, const QString &attached = {})
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        fm.clearBuffer();
        KM_RECMAIL_RECORD(*ctx).OID = oid;
        KM_RECMAIL_RECORD(*ctx).FOLDER_LOC = folderNo;
        ASSERT_TRUE(fm.insert().ok());
        abc::FileManager &parts = Access_KM_RECMATH(*ctx);
        parts.clearBuffer();
        KM_RECMATH_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_RECMATH_RECORD(*ctx).SOID = oid;
        KM_RECMATH_RECORD(*ctx).TYPE1 = "A";
        KM_RECMATH_RECORD(*ctx).FILE_ATTACH = attached;
        ASSERT_TRUE(parts.insert().ok());
    }
    // Opening a file for writing does not create its folder, so the path is made first.
    QString touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    // Counts by walking the SOID key from the rule's first detail until another rule's detail, or
    // the end of the table, comes up. The buffer is cleared first so that nothing left from an
    // earlier record takes part in the positioning. The walk leaves the detail table's buffer on a
    // different record.
    std::int64_t details(const QString &rule)
    {
        std::int64_t n = 0;
        abc::FileManager &fm = Access_KM_MRULD(*ctx);
        KM_MRULD_Record &d = KM_MRULD_RECORD(*ctx);
        fm.clearBuffer();
        d.SOID = rule;
        fm.setFrom(fm.info().keyIndex("PK_SOID"), 1);
        while (fm.next().ok() && d.SOID.str() == rule)
            ++n;
        return n;
    }
};

TEST_F(MailCentreWindows, AnAccountKeepsItsPasswordsSealedAndOnlyItsCreatorEditsIt)
{
    ui::WindowContext context;
    auto w = kmcrm::makeBrowseMailServer(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Email Servers"));
    const QString secret = QStringLiteral("Smtp-Secret-42");
    windows.on("UpdateMailServer", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Mail Account Record"));
        EXPECT_EQ(f.fieldText("POP3_SERVER"), QStringLiteral("pop3.example.com"));
        // The SMTP login waits for the authentication box.
        EXPECT_FALSE(f.isEnabled("SmtpPassword"));
        EXPECT_TRUE(f.setFieldText("ACC_NAME", "Office"));
        EXPECT_TRUE(f.setFieldText("SMTP_AUTH", "1"));
        EXPECT_TRUE(f.isEnabled("SmtpPassword"));
        EXPECT_TRUE(f.setFieldText("SMTP_USER", "korbel"));
        auto *password = f.control("SmtpPassword");
        ASSERT_NE(password, nullptr);
        // Qt's line edits send textEdited for typing but not for text set by code, so the signal
        // is raised by hand to make the password count as typed. The later Change, where nothing
        // is typed, has to keep the stored one.
        QMetaObject::invokeMethod(password, "textEdited", Q_ARG(QString, secret));
        EXPECT_TRUE(f.setFieldText("SmtpPassword", secret));
        EXPECT_TRUE(f.press("OK"));
    });
    ASSERT_TRUE(w->press("Insert"));
    ASSERT_EQ(count(Access_KM_WSVR(*ctx)), 1);
    // Looks for the typed text in the raw database bytes, which reading the field could not show.
    // The reveal further down proves that the value can still be recovered.
    EXPECT_FALSE(databaseBytes().contains(secret.toUtf8()));
    abc::FileManager &fm = Access_KM_WSVR(*ctx);
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    EXPECT_EQ(KM_WSVR_RECORD(*ctx).SMTP_PASSWORD.reveal(), secret);
    EXPECT_EQ(KM_WSVR_RECORD(*ctx).USER_OID.str(), QStringLiteral("KORBEL-OID"));

    // Reopened, the entry shows nothing of the secret, and OK without typing keeps it.
    windows.on("UpdateMailServer", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("SmtpPassword"), QString());
        EXPECT_TRUE(f.press("OK"));
    });
    // Change works on the highlighted row, so the new account is picked first.
    static_cast<kmsys::LookupWindow &>(*w).browse().highlight(0);
    ASSERT_TRUE(w->press("Change"));
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    EXPECT_EQ(KM_WSVR_RECORD(*ctx).SMTP_PASSWORD.reveal(), secret);

    // Another user (an administrator) sees it, may not edit it nor make it his default.
    GV_CSYSTEM.UP.USERID = "KORBEL2";
    // USERID and the user type change while UP.OID stays KORBEL-OID, the very value stored in the
    // account's USER_OID. The refusal below therefore has to rest on something other than that
    // OID.
    GV_CSYSTEM.UP.USER_TYPE = 1;
    // The default names this very account, yet its row must show no marker: a matching name is not
    // enough when the account is someone else's.
    GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
    ui::WindowContext other;
    auto w2 = kmcrm::makeBrowseMailServer(other);
    ASSERT_TRUE(w2->open());
    ASSERT_EQ(static_cast<kmsys::LookupWindow &>(*w2).browse().rowCount(), 1);
    EXPECT_EQ(static_cast<kmsys::LookupWindow &>(*w2).browse().rowTexts(0).value(1), QString()); // not his: no marker
    static_cast<kmsys::LookupWindow &>(*w2).browse().highlight(0);
    w2->press("SetDefault");
    // The user id appears at its padded width, so the blanks before the comma are part of the
    // expected text.
    EXPECT_EQ(
        messages.last().text, QStringLiteral("Eamil account not created by KORBEL2         , cannot set as default."));
}

TEST_F(MailCentreWindows, TheSaveToChoiceIsWhatTheReceiveReadsAndHighPortsShowAgainOnChange)
{
    ui::WindowContext context;
    auto w = kmcrm::makeBrowseMailServer(context);
    ASSERT_TRUE(w->open());
    // Pairs each label offered by the form with the mode the receiving side must load. The labels
    // are compared as text, including the small first letter of the last one.
    const std::pair<QString, IncomingSaveTo> choices[] = {
        { QStringLiteral("Work group and personal inbox"), IncomingSaveTo::WorkGroupAndPersonal },
        { QStringLiteral("Personal inbox"), IncomingSaveTo::Personal },
        { QStringLiteral("work group inbox"), IncomingSaveTo::WorkGroup },
    };
    int n = 0;
    for (const auto &[text, to] : choices) {
        windows.on("UpdateMailServer", [&](ui::WindowManager &f) {
            // Checked on each of the three inserts, so a new form has to start from the default
            // and not from the choice saved just before.
            EXPECT_EQ(f.fieldText("SYSTEM2"), QStringLiteral("Work group and personal inbox")) << "the default";
            EXPECT_TRUE(f.setFieldText("ACC_NAME", QStringLiteral("Account %1").arg(n)));
            EXPECT_TRUE(f.setFieldText("SYSTEM2", text));
            EXPECT_TRUE(f.setFieldText("POP3_PORT", "10995"));
            // 65535 is the highest TCP port and lies above 32767, the most a signed 16-bit number
            // can hold. Being five digits long, both ports also test the width of the entry
            // fields.
            EXPECT_TRUE(f.setFieldText("SMTP_PORT", "65535"));
            EXPECT_TRUE(f.press("OK"));
        });
        ASSERT_TRUE(w->press("Insert"));
        // The callback reads n by reference while the form is open, that is before this step, so
        // the accounts are named Account 0, 1 and 2. The loop below expects them to load in that
        // same order.
        ++n;
    }
    CMAILSVROBJ servers(*ctx);
    servers.INIT(GV_CSYSTEM);
    servers.LOADSERVERS(3);
    ASSERT_EQ(servers.MAILSVRQ.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(servers.MAILSVRQ[i].INCOMINGEMAILSAVEMODE, choices[i].second) << choices[i].first.toStdString();
        EXPECT_EQ(servers.MAILSVRQ[i].REC.POP3_PORT, 10995);
        EXPECT_EQ(servers.MAILSVRQ[i].REC.SMTP_PORT, 65535);
    }

    // Change shows the ports as stored, and OK takes them without their being typed again.
    windows.on("UpdateMailServer", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("POP3_PORT"), QStringLiteral("10995"));
        EXPECT_EQ(f.fieldText("SMTP_PORT"), QStringLiteral("65535"));
        EXPECT_EQ(f.fieldText("SYSTEM2"), QStringLiteral("Work group and personal inbox"));
        // Something has to change visibly. The ports were stored earlier, so without a new user
        // name a refused OK would leave the same port values and go unnoticed.
        EXPECT_TRUE(f.setFieldText("USER_NAME", "Korbel"));
        EXPECT_TRUE(f.press("OK"));
    });
    static_cast<kmsys::LookupWindow &>(*w).browse().highlight(0);
    ASSERT_TRUE(w->press("Change"));
    servers.LOADSERVERS(3);
    ASSERT_FALSE(servers.MAILSVRQ.empty());
    EXPECT_EQ(servers.MAILSVRQ[0].REC.USER_NAME.str(), QStringLiteral("Korbel"));
    EXPECT_EQ(servers.MAILSVRQ[0].REC.POP3_PORT, 10995);
}

TEST_F(MailCentreWindows, ExcludeEntriesAreTrimmedAndNeverBlank)
{
    ui::WindowContext context;
    auto w = kmcrm::makeBrowseMailExcludeList(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Message Exclude List"));
    windows.on("UpdateMailExcludeList", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Exclude List Record"));
        EXPECT_TRUE(f.setFieldText("E_ADDRESS", "   "));
        // The result is not checked because the press is meant to be refused. The form stays open,
        // and the second address goes into the same form.
        f.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("Address is blank."));
        EXPECT_TRUE(f.setFieldText("E_ADDRESS", "  spam.example  "));
        EXPECT_TRUE(f.press("OK"));
    });
    ASSERT_TRUE(w->press("Insert"));
    ASSERT_EQ(count(Access_KM_MEXCL(*ctx)), 1);
    abc::FileManager &fm = Access_KM_MEXCL(*ctx);
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    // Compared exactly: "  spam.example  " has to lose its blanks at both ends before it is
    // stored.
    EXPECT_EQ(KM_MEXCL_RECORD(*ctx).E_ADDRESS.str(), QStringLiteral("spam.example"));
}

TEST_F(MailCentreWindows, ARuleIsSavedWithAllSixteenDetailsOrNotAtAll)
{
    ui::WindowContext context;
    auto w = kmcrm::makeBrowseMessageRules(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Message Rules"));
    windows.on("GetCondWords", [](ui::WindowManager &e) {
        EXPECT_EQ(e.title(), QStringLiteral("Type Specific Words"));
        EXPECT_TRUE(e.setFieldText("Words", "invoice overdue"));
        EXPECT_TRUE(e.press("OK"));
    });
    windows.on("UpdateMessageRule", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Message Rules Record"));
        EXPECT_EQ(f.fieldText("SEQ"), QStringLiteral("001"));
        // The two trees supply the details: 6 conditions and 10 actions make the 16 records
        // counted after the save, although a single condition is enabled here.
        auto *conditions = qobject_cast<QTreeWidget *>(f.control("Conditions"));
        auto *actions = qobject_cast<QTreeWidget *>(f.control("Actions"));
        ASSERT_NE(conditions, nullptr);
        ASSERT_NE(actions, nullptr);
        ASSERT_EQ(conditions->topLevelItemCount(), 6);
        ASSERT_EQ(actions->topLevelItemCount(), 10);
        EXPECT_EQ(actions->topLevelItem(5)->text(2), QString()); // "do not download" has no setting
        // The setting of a disabled row does nothing; enabled, it opens the editor.
        Q_EMIT conditions->itemClicked(conditions->topLevelItem(0), 2);
        EXPECT_FALSE(windows.opened().contains(QStringLiteral("GetCondWords")));
        // A click in column 0 enables the row and one in column 2 opens its editor. The words
        // typed there come back in column 3.
        Q_EMIT conditions->itemClicked(conditions->topLevelItem(0), 0);
        Q_EMIT conditions->itemClicked(conditions->topLevelItem(0), 2);
        EXPECT_EQ(conditions->topLevelItem(0)->text(3), QStringLiteral("invoice overdue"));
        EXPECT_TRUE(f.setFieldText("RULES_NAME", "Invoices"));
        EXPECT_TRUE(f.press("OK"));
    });
    ASSERT_TRUE(w->press("Insert"));
    ASSERT_EQ(count(Access_KM_MRUL(*ctx)), 1);
    EXPECT_EQ(count(Access_KM_MRULD(*ctx)), 16);
    CMSGRULEOBJ rules(*ctx);
    ASSERT_EQ(rules.INIT(GV_CSYSTEM), 0);
    abc::FileManager &fm = Access_KM_MRUL(*ctx);
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    // Reads the saved rule back through the rule object, not through the form, so the enabled
    // state and the words have to have reached the detail table.
    rules.LOADCONDITIONS(KM_MRUL_RECORD(*ctx).OID.str());
    EXPECT_EQ(rules.CQ[0].STAT, 1);
    EXPECT_EQ(rules.CQ[0].WORDS.str(), QStringLiteral("invoice overdue"));
    // A disabled rule is listed in red.
    auto &list = static_cast<kmsys::LookupWindow &>(*w).browse();
    EXPECT_FALSE(list.queueRecord(0).foreground.isValid());
    // Relies on the rule read above still being the current record, so the update writes that rule
    // back with SYSTEM2 set to 0.
    KM_MRUL_RECORD(*ctx).SYSTEM2 = 0;
    ASSERT_TRUE(fm.update().ok());
    // The list is read again from the table here, since the record was changed behind its back.
    list.resetFromFile();
    EXPECT_EQ(list.queueRecord(0).foreground, QColor(Qt::red));

    // A second rule of the same name is refused: the form stays open and nothing more is written.
    windows.on("UpdateMessageRule", [&](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("SEQ"), QStringLiteral("002"));
        EXPECT_TRUE(f.setFieldText("RULES_NAME", "Invoices"));
        f.press("OK");
        // A visible OK button shows that the refused save did not close the form. Cancel then ends
        // it, which is why the result of the Insert press is left unchecked below.
        EXPECT_TRUE(f.isVisible("OK"));
        EXPECT_TRUE(f.press("Cancel"));
    });
    w->press("Insert");
    EXPECT_EQ(count(Access_KM_MRUL(*ctx)), 1);
    // Still 16: had the refused rule written its details before its name was found to clash, they
    // would show up here without a rule.
    EXPECT_EQ(count(Access_KM_MRULD(*ctx)), 16);
}

TEST_F(MailCentreWindows, TheReadyMadeRulesGoInOnceAndShareOneUndeliverableFolder)
{
    ui::WindowContext context;
    ASSERT_TRUE(kmcrm::importLargeEmailsRule(context));
    // The second import meets the rule already stored and must fail without a trace. The counts
    // below stay at one rule and two details; a ready-made rule writes two, unlike the sixteen of
    // the form.
    EXPECT_FALSE(kmcrm::importLargeEmailsRule(context));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("Unable to add message rule record(km_mrul).")));
    EXPECT_EQ(count(Access_KM_MRUL(*ctx)), 1);
    EXPECT_EQ(count(Access_KM_MRULD(*ctx)), 2);

    // Occupies the first two top-level numbers, so the folder made by the import has to take
    // "000003" and bring the count to three.
    folder("000001");
    folder("000002");
    ASSERT_TRUE(kmcrm::importUndeliverableRule(context));
    EXPECT_EQ(count(Access_KM_MRUL(*ctx)), 2);
    EXPECT_EQ(count(Access_KM_MFOLDER(*ctx)), 3);
    abc::FileManager &fm = Access_KM_MFOLDER(*ctx);
    KM_MFOLDER_Record &f = KM_MFOLDER_RECORD(*ctx);
    fm.clearBuffer();
    f.FOLDER_NAME = "Undeliverable";
    ASSERT_TRUE(fm.fetch("DK_FOLDER_NAME").ok());
    EXPECT_EQ(f.USER_OID.str(), QStringLiteral("DEFAULT"));
    EXPECT_EQ(f.NEXTLVL.str(), QStringLiteral("000003"));
    // The sequence follows the user's last rule.
    abc::FileManager &rules = Access_KM_MRUL(*ctx);
    KM_MRUL_Record &r = KM_MRUL_RECORD(*ctx);
    rules.clearBuffer();
    r.RULES_NAME = "Undeliverable Emails";
    // The rule is looked up by its name together with its owner, so both go into the cleared
    // buffer before the fetch.
    r.USER_OID = "KORBEL-OID";
    ASSERT_TRUE(rules.fetch("PK_RULES_NAME").ok());
    EXPECT_EQ(r.SEQ.scaled(), 2);
    EXPECT_EQ(details(r.OID.str()), 2);
}

// Numbers are handed out separately under each parent, lowest free one first. The cases go from an
// empty table, through gaps at two levels, to a parent that is full.
TEST_F(MailCentreWindows, FolderNumbersFillGapsFirstAndStopAtTheThreeDigitLimit)
{
    EXPECT_EQ(kmcrm::GetNextMailFolderNo(*ctx), 1);
    // Leaves 3 free at the top level and fills 1 and 2 under "000002", while "000004" has no
    // children. The next numbers are therefore 3, 3 and 1.
    for (const char *p : { "000001", "000002", "000004", "000002001", "000002002" })
        folder(p);
    folder("000003", "SOMEONE"); // only the shared folders count
    EXPECT_EQ(kmcrm::GetNextMailFolderNo(*ctx), 3);
    EXPECT_EQ(kmcrm::nextMailFolderNo(*ctx, QStringLiteral("000002")), 3);
    EXPECT_EQ(kmcrm::nextMailFolderNo(*ctx, QStringLiteral("000004")), 1);
    // A path group has three digits, so a parent has room for children 1 to 999. With all of them
    // taken the answer is 0, which stands for no free number and not for a folder.
    for (int n = 1; n <= 999; ++n)
        folder(qPrintable(kmcrm::mailFolderPath(QStringLiteral("000001"), n)));
    EXPECT_EQ(kmcrm::nextMailFolderNo(*ctx, QStringLiteral("000001")), 0);
    QString error;
    EXPECT_EQ(kmcrm::addMailFolder(*ctx, QStringLiteral("000001"), QStringLiteral("One too many"), error), 0);
    EXPECT_FALSE(error.isEmpty());
    // "000" is the parent path of top-level folders. The new one gets "000003" although SOMEONE
    // already has a folder at that path, in line with the count of shared folders above.
    const std::int32_t added = kmcrm::addMailFolder(*ctx, QStringLiteral("000"), QStringLiteral("Projects"), error);
    ASSERT_NE(added, 0);
    abc::FileManager &fm = Access_KM_MFOLDER(*ctx);
    fm.clearBuffer();
    KM_MFOLDER_RECORD(*ctx).FOLDER_NO = added;
    ASSERT_TRUE(fm.fetch("PK_FOLDER_NO").ok());
    EXPECT_EQ(KM_MFOLDER_RECORD(*ctx).NEXTLVL.str(), QStringLiteral("000003"));
    EXPECT_EQ(KM_MFOLDER_RECORD(*ctx).USER_OID.str(), QStringLiteral("DEFAULT"));
}

// The subtree is recognised by its path. Deleting "000002" takes "000002001" and "000002001001"
// with it, while "000003002" stays even though it ends in the same digits.
TEST_F(MailCentreWindows, DeletingAFolderTakesItsSubtreeAndMailsAndOnlyFilesInTheAttachmentFolder)
{
    const QString attach = install() + QStringLiteral("attach/");
    GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = attach;
    const std::int32_t system = folder("000001", "DEFAULT", "1");
    const std::int32_t top = folder("000002");
    const std::int32_t child = folder("000002001");
    const std::int32_t grandchild = folder("000002001001");
    const std::int32_t sibling = folder("000003");
    const std::int32_t cousin = folder("000003002"); // its path does not begin with the deleted one's
    // The stored attachment of a received mail: a file of the attachment folder, or on the server a
    // record of the mails' database.
    QDir().mkpath(attach);
    ASSERT_TRUE(kmcrm::mailAttachments(*ctx)->put(QStringLiteral("T1"), QStringLiteral("report.pdf"), "x").ok());
    const QString outside = touch(install() + QStringLiteral("own/letter.doc"));
    mailIn(top, "T1", QStringLiteral("report.pdf"));
    // Resolved from the attachment folder, this name leads to the real file created just above. If
    // the delete followed it, the check on that file at the end would fail.
    mailIn(grandchild, "G1", QStringLiteral("../own/letter.doc"));
    mailIn(sibling, "S1");

    QString error;
    EXPECT_FALSE(kmcrm::deleteMailFolder(*ctx, system, error));
    EXPECT_EQ(error, QStringLiteral("System folder cannot delete."));
    // Streams the error text, so a failed delete reports its reason in the test output.
    ASSERT_TRUE(kmcrm::deleteMailFolder(*ctx, top, error)) << qPrintable(error);
    abc::FileManager &fm = Access_KM_MFOLDER(*ctx);
    for (const auto &[no, kept] : { std::pair { system, true }, { top, false }, { child, false }, { grandchild, false },
             { sibling, true }, { cousin, true } }) {
        fm.clearBuffer();
        KM_MFOLDER_RECORD(*ctx).FOLDER_NO = no;
        EXPECT_EQ(fm.fetch("PK_FOLDER_NO").ok(), kept) << no;
    }
    // Three mails were filed. T1 in the deleted folder and G1 two levels below it are gone, which
    // leaves S1 with its one part.
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), 1);
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), 1);
    EXPECT_FALSE(kmcrm::mailAttachments(*ctx)->exists(QStringLiteral("T1"), QStringLiteral("report.pdf")));
    EXPECT_TRUE(QFile::exists(outside));

    // Emptying a folder deletes its mails with their parts.
    ui::WindowContext context;
    // With 1 as the third argument the emptying goes ahead without a script for its window. The
    // next test passes 0 and presses OK itself.
    kmcrm::EmptyMailFolder(context, QString(), 1, sibling);
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), 0);
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), 0);
}

TEST_F(MailCentreWindows, CancellingAnEmptyHalfWayLeavesTheRestWholeAndAStoppedFolderDeleteToo)
{
    GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = install() + QStringLiteral("attach/");
    const std::int32_t trash = folder("000004");
    QStringList oids;
    for (int i = 0; i < 12; ++i) {
        oids << QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0'));
        mailIn(trash, qPrintable(oids.last()));
    }
    // Cancel is pressed while the run yields after its fifth mail.
    windows.on("EmptyMailFolder", [](ui::WindowManager &w) {
        // Queued before OK because that press returns after the run has finished. The timer is
        // bound to the window, so it is dropped if the window goes first, and the reference to w
        // is not used afterwards.
        QTimer::singleShot(0, w.window(), [&w] { w.press(QStringLiteral("Cancel")); });
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(w.fieldText(QStringLiteral("Message")), QStringLiteral("Email Deleted 5"));
    });
    ui::WindowContext context;
    kmcrm::EmptyMailFolder(context, QString(), 0, trash);
    // Twelve mails less the five deleted before the stop.
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), 7);
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), 7) << "each mail left keeps its part";

    // A folder delete stopped after two mails: the folder is gone, the other mails whole.
    QString error;
    int seen = 0;
    // The callback returns true for the first mail and false for the second (1 < 2, then 2 < 2).
    // The second is already deleted when it is asked, so 7 - 2 = 5 remain. A stop is not an error:
    // the call still returns true.
    ASSERT_TRUE(kmcrm::deleteMailFolder(*ctx, trash, error, [&](int, const QString &, const QString &) {
        return ++seen < 2;
    }));
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), 5);
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), 5);
}

// Empties one folder in two runs, the first stopped at mail 70, and gathers the subjects of both
// in one list. That list shows whether a mail was skipped, repeated or taken out of order where
// the runs or their slices meet.
TEST_F(MailCentreWindows, EmptyingAFolderOfSeveralSlicesTakesEachMailOnceInFolderOrderAndStopsWhereAsked)
{
    const std::int32_t trash = folder("000004");
    const std::int32_t other = folder("000005");
    // Filed out of their received order, so the run's order is the folder's key, not the insert's.
    const int mails = 130;
    // 37 and 130 have no common factor, so i * 37 % 130 gives each number from 0 to 129 once, in
    // scattered order: 0, 37, 74, 111, 18 and so on.
    for (int i = 0; i < mails; ++i) {
        const QByteArray oid = QStringLiteral("E%1").arg((i * 37) % mails, 3, 10, QLatin1Char('0')).toLatin1();
        mailIn(trash, oid.constData());
        // The helper sets neither a time nor a subject, so the mail is fetched again and
        // completed. Time and subject come from the same number, so sorting by time must give the
        // subjects in counting order.
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        KM_RECMAIL_RECORD(*ctx).OID = QString::fromLatin1(oid);
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        KM_RECMAIL_RECORD(*ctx).REC_TIME = 100 + (i * 37) % mails;
        KM_RECMAIL_RECORD(*ctx).SUBJ = QString::fromLatin1(oid);
        ASSERT_TRUE(fm.update().ok());
    }
    mailIn(other, "KEEP");

    // Stopped inside the second slice: the mails before it gone, the rest whole.
    QStringList seen;
    // The callback hears of a mail once it has been deleted. It returns true up to 69 and false at
    // 70, so the seventieth is gone as well and the result is 70.
    EXPECT_EQ(kmcrm::emptyMailFolder(*ctx, trash, [&](int n, const QString &, const QString &subject) {
        seen << subject;
        return n < 70;
    }),
        70);
    // 130 - 70 = 60 mails left in this folder, plus the one in the other folder.
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), mails - 70 + 1);
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), mails - 70 + 1);
    // On to the end from there, every mail once, in the order the folder holds them; the table of
    // the attachment files looked at once for the run, not once for each mail.
    StatementCount opens(Access_KM_RECMAIL(*ctx).table()->connection(), { "km_layout" });
    EXPECT_EQ(kmcrm::emptyMailFolder(*ctx, trash, [&](int, const QString &, const QString &subject) {
        seen << subject;
        return true;
    }),
        mails - 70);
    // Index 0 is the first text given to the counter, "km_layout". Sixty mails are deleted in this
    // run, so a lookup for each mail would go far beyond the limit of one.
    EXPECT_LE(opens.of(0), 1);
    opens.stop();
    QStringList expected;
    for (int i = 0; i < mails; ++i)
        expected << QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0'));
    // 70 subjects from the first run and 60 from the second must be exactly E000 to E129 in order.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), 1) << "another folder's mail stays";
    EXPECT_EQ(count(Access_KM_RECMATH(*ctx)), 1);
}

// Two windows are nested here: Insert in the folder window opens the form for the new folder, so
// both callbacks are registered before the outer window starts.
TEST_F(MailCentreWindows, TheFolderWindowAddsUnderTheRootAndRefusesSystemFolders)
{
    folder("000001", "DEFAULT", "1");
    ui::WindowContext context;
    windows.on("UpdateMailFolder", [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Folder Record"));
        EXPECT_EQ(f.fieldText("FOLDER_NAME"), QStringLiteral("Inbox-General"));
        EXPECT_TRUE(f.setFieldText("FOLDER_NAME", "Projects"));
        EXPECT_TRUE(f.press("OK"));
    });
    windows.on("ManageMailFolder", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Manage Mail Folder"));
        auto *tree = qobject_cast<QTreeWidget *>(w.control("Tree"));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Local Folder"));
        tree->setCurrentItem(tree->topLevelItem(0));
        EXPECT_TRUE(w.press("Insert"));
        // The top item is fetched from the tree again after the Insert and not kept from before,
        // so the check does not depend on the items surviving a refill.
        ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // "000001", by name first
        w.press("Delete");
        EXPECT_EQ(messages.last().text, QStringLiteral("System folder cannot delete."));
        EXPECT_TRUE(w.press("Close"));
    });
    kmcrm::ManageMailFolder(context);
    // The system folder and Projects: the refused Delete removed nothing, and the insert was
    // stored once.
    EXPECT_EQ(count(Access_KM_MFOLDER(*ctx)), 2);
}

} // namespace

namespace
{

TEST_F(MailCentreWindows, ARuleRunsOnlyAnExecutableProgramFileAndKeepsItsParametersApart)
{
    // The file really exists but is created without execute permission, so the refusal below
    // concerns its being executable and not a missing path.
    const QString notes = install() + QStringLiteral("notes.txt");
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    f.close();
    ui::WindowContext context;
    QString program = QStringLiteral("/old/prog");
    QString parameters = QStringLiteral("-x");
    windows.on("GetActionRunProg", [&](ui::WindowManager &e) {
        EXPECT_TRUE(e.setFieldText("Program", notes));
        e.press("OK");
        EXPECT_EQ(messages.last().text, QStringLiteral("The external program must be an executable file."));
        EXPECT_TRUE(e.press("Cancel"));
    });
    // Cancel returns 1 and must leave the caller's strings alone, even though another path had
    // been typed into the form. OK returns 0 and replaces both.
    EXPECT_EQ(kmcrm::GetActionRunProg(context, program, parameters), 1);
    EXPECT_EQ(program, QStringLiteral("/old/prog"));
    windows.on("GetActionRunProg", [&](ui::WindowManager &e) {
        EXPECT_TRUE(e.setFieldText("Program", "/bin/sh"));
        // Quotes, a semicolon and a tilde are all characters a shell would interpret. They must
        // come back exactly as typed, in the parameters and not joined to the program. The editor
        // stores the text; nothing is run here.
        EXPECT_TRUE(e.setFieldText("Parameters", "-c 'rm -rf ~'; echo"));
        EXPECT_TRUE(e.press("OK"));
    });
    ASSERT_EQ(kmcrm::GetActionRunProg(context, program, parameters), 0);
    EXPECT_EQ(program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(parameters, QStringLiteral("-c 'rm -rf ~'; echo"));

    // The size editor shows 0 for words that are not a number and stores digits only.
    QString words = QStringLiteral("big");
    windows.on("GetCondMsgSize", [&](ui::WindowManager &e) {
        EXPECT_EQ(e.fieldText("Size"), QStringLiteral("0"));
        // The blanks around the number check the trimming: " 2048 " has to be stored as "2048",
        // replacing the unusable "big".
        EXPECT_TRUE(e.setFieldText("Size", " 2048 "));
        EXPECT_TRUE(e.press("OK"));
    });
    ASSERT_EQ(kmcrm::GetCondMsgSize(context, words), 0);
    EXPECT_EQ(words, QStringLiteral("2048"));
}

} // namespace
