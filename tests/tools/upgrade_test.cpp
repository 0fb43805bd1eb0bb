// The upgrade tool's driver, its state and log, and the table conversion procedure on the
// company conversion of 4.25.

#include "tests/tools/upgradefixture.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/v420company.h"
#include "data/dictionary/tables/v425company.h"
#include "data/dictionary/tables/v460kmc.h"
#include "platform/rt/date.h"
#include "platform/rt/process.h"
#include "platform/store/sharedflag.h"
#include "sys/dataversion.h"
#include "tools/upgrade/progress.h"
#include "sys/login.h"
#include "tests/support/realboxes.h"

#include <QRegularExpression>
#include <QSet>

namespace
{

using upgrade::Fields;

// Adds the two company layouts to the installation fixture, with one helper that writes a file
// ready for conversion and one that takes a snapshot of the step keys, so that a test can compare
// them in one go.
class Upgrade : public UpgradeInstallation
{
protected:
    const abc::TableInfo &v420 = kmdata::V420COMPANY::info();
    const abc::TableInfo &v425 = kmdata::V425COMPANY::info();

    // A company file of 4.20 with two accounts.
    void oldCompanies(const QString &code)
    {
        // The first account fills the fields that the conversion moves or empties. The second has
        // little more than a postcode, for the case where there is nothing to move.
        makeTable(v420, fileOf(code, QStringLiteral("company.tps")),
            { [](Fields &f) {
                 f["ACC_CODE"] = QStringLiteral("A100");
                 f["COMPANYNAME"] = QStringLiteral("Alpha Trading");
                 f["CITY"] = QStringLiteral("Petaling Jaya");
                 f["STATE"] = QStringLiteral("SE");
                 // ADDRESS5 holds two values by position. "47301" and five blanks fill characters
                 // 1 to 10, and the state starts at character 11. The text runs on past "Ehsan" so
                 // that the cut to 20 characters can be seen.
                 f["ADDRESS5"] = QStringLiteral("47301     Selangor Darul Ehsan And Beyond It");
                 f["SYSTEM7"] = std::int64_t(12345);
                 f["SYSTEM3"] = QStringLiteral("old");
                 f["REC_UPD_DATE"] = std::int64_t(80000);
                 f["REC_UPD_TIME"] = std::int64_t(4500000);
                 f["NOTES"] = QStringLiteral("Pays late.");
             },
                [](Fields &f) {
                    f["ACC_CODE"] = QStringLiteral("B200");
                    f["COMPANYNAME"] = QStringLiteral("Beta");
                    f["ADDRESS5"] = QStringLiteral("10450");
                } });
    }

    QStringList section() const
    {
        QStringList out;
        for (const char *k : { "v220", "v260", "v420Memo", "v425Company", "v435EmailDef", "v260SO", "v435Letrans",
                 "v435wLetrans", "v460Contact", "v470Toolbar", "v475MsgRule", "v480All", "v505All", "LastUpgradeVer" })
            out << QString::fromLatin1(k) + u'=' + key(QString::fromLatin1(k));
        return out;
    }
};

TEST_F(Upgrade, TheFirstRunCreatesTheKeysRunsTheChainAndStampsACurrentInstallation)
{
    clearSection();
    olderData(QStringLiteral("4.30"));
    // Lines of the dump that start with "00000001/" belong to the example database. Comparing
    // these alone lets the rest of the installation change during the run.
    const auto example = [this] { return dump().split(u'\n').filter(QRegularExpression(QStringLiteral("^00000001/"))).join(u'\n'); };
    const QString before = example();
    // The list of opened windows is shared by the whole process, so windows of an earlier run
    // would otherwise stand in front of this chain.
    upgrade::Progress::opened().clear();
    ASSERT_EQ(run(), 0);
    expectSame(before, example(), "the example database is current and left as it was");
    // The whole list is compared, so both order and repeats count. A step that is moved, dropped
    // or run twice changes it even when the data ends up the same.
    const QStringList chain = { QStringLiteral("Upgrade Auto Numbers/"), QStringLiteral("Upgrade User Security Setting/"),
        QStringLiteral("Upgrade progress/Updating sales order ..."), QStringLiteral("Upgrade progress/Updating notes record..."),
        QStringLiteral("Upgrade progress/Updating customer/vendor record..."), // 4.25
        QStringLiteral("Upgrade progress/Updating customer/vendor record..."), // 4.35 mail servers
        QStringLiteral("Upgrade progress/Updating letrans record..."), QStringLiteral("Upgrade progress/Updating wletrans record..."),
        QStringLiteral("Upgrade progress/Updating contacts ..."), QStringLiteral("Upgrade progress/Updating toolbar record..."),
        QStringLiteral("Upgrade progress/Updating message rule..."), QStringLiteral("Upgrade progress/Updating contact record..."),
        QStringLiteral("Upgrade progress/Upgrade work group email"), QStringLiteral("Upgrade progress/Updating record..."),
        QStringLiteral("Upgrade progress/Upgrade work group email"),
        QStringLiteral("Upgrade progress(v490)/Upgrade invoice main record"),
        QStringLiteral("Upgrade progress(v490)/Upgrade invoice item record"),
        QStringLiteral("Upgrade progress(v490)/Upgrade customer record"),
        QStringLiteral("Upgrade progress(v490)/Upgrade invoice history record"),
        QStringLiteral("Upgrade progress(v490)/Upgrade invoice history item record"),
        QStringLiteral("Upgrade progress v500/Upgrade contact record"),
        QStringLiteral("Upgrade progress v505/Upgrade invoice main record"),
        QStringLiteral("Upgrade progress v505/Upgrade invoice history record"),
        QStringLiteral("Upgrade progress v505/Upgrade activity record") };
    EXPECT_EQ(upgrade::Progress::opened(), chain);
    // A "0" here is not a failure. The v500 and v505 steps, for instance, note each finished
    // company in that company's own log and leave the key alone, so that a company which still has
    // old files is looked at in a later run.
    for (const char *k : { "v220", "v260", "v435Letrans", "v435wLetrans", "v460Contact", "v480All", "v485All",
             "v490All", "v500All", "v505All" })
        EXPECT_EQ(key(QString::fromLatin1(k)), u"0") << k;
    // Steps that found nothing to fail at are done; the invoice steps wait for a converted company.
    for (const char *k : { "v260SO", "v420Memo", "v425Company", "v435EmailDef", "v470Toolbar", "v475MsgRule" })
        EXPECT_EQ(key(QString::fromLatin1(k)), u"1") << k;
    // The version is read twice, as the raw key and through the call that the rest of the program
    // uses, so that both are seen to agree after the stamp.
    EXPECT_EQ(key(QStringLiteral("LastUpgradeVer")), u"5.10");
    EXPECT_EQ(kmsys::dataVersion(ctx), u"5.10");
    EXPECT_NE(key(QStringLiteral("LastUpgradeDate")), u"<none>");
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
}

TEST_F(Upgrade, ASecondRunChangesNothingButTheDate)
{
    olderData(QStringLiteral("4.30"));
    ASSERT_EQ(run(), 0);
    // dump() does not show the keys, so they are compared separately through section().
    const QString before = dump();
    const QStringList keys = section();
    // "earlier" is no date text the tool could write. If it were still there after the second run,
    // the run would have left out the date; comparing two real dates could not show this, as both
    // runs may fall in the same minute.
    setKey(QStringLiteral("LastUpgradeDate"), QStringLiteral("earlier"));
    ASSERT_EQ(run(), 0);
    expectSame(before, dump());
    EXPECT_EQ(section(), keys);
    EXPECT_NE(key(QStringLiteral("LastUpgradeDate")), u"earlier");
}

TEST_F(Upgrade, AHeldLockRefusesASecondCopyWhichChangesNothing)
{
    clearSection();
    olderData(QStringLiteral("4.30"));
    const QString code = oldDatabase(QStringLiteral("Old"));
    oldCompanies(code);
    // The test takes the flag the tool itself uses, in the same folder, and so plays the part of a
    // copy that is already running.
    store::SharedFlag other(install(), QString::fromLatin1(kmsys::kUpgradeFlag));
    ASSERT_TRUE(other.set());
    const QString before = dump();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Another upgrade is in progress.|Upgrade aborted.|") });
    expectSame(before, dump());
    // The refusal comes before the missing keys are created, so a refused copy leaves no trace in
    // the section, and the version stays where it was.
    EXPECT_EQ(key(QStringLiteral("v220")), u"<none>");
    EXPECT_EQ(key(QStringLiteral("LastUpgradeVer")), u"4.30");
    // The flag is still held by this test, so it must be given up before the next run, or that run
    // would be refused for the wrong reason.
    other.clear();
    // The lock file an earlier version's killed run left behind keeps nothing out.
    QFile stale(install() + QStringLiteral("upgrade.lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999\nupgrade\nhost\n");
    stale.close();
    // One single conversion is enough here. The 0, against the 1 of the refused run, shows that
    // the flag could be taken although upgrade.lock exists.
    EXPECT_EQ(run({ QStringLiteral("conv=cm425") }), 0) << "the flag goes with the copy that held it";
}

// A run a login started finds the data upgraded meanwhile by another workstation: nothing runs.
TEST_F(Upgrade, ARunALoginStartedRunsNothingOnDataUpgradedMeanwhile)
{
    clearSection();
    const QString code = oldDatabase(QStringLiteral("Old"));
    oldCompanies(code);
    const QString before = dump();
    upgrade::Progress::opened().clear();
    // "seen=" carries the version the login found. olderData() is not called in this test, so the
    // installation already stands at 5.10, which differs from 4.30, and the run ends without work.
    // It returns 0, not the 1 of a refused lock.
    EXPECT_EQ(run({ QStringLiteral("seen=4.30") }), 0);
    EXPECT_TRUE(upgrade::Progress::opened().isEmpty());
    // The old company is still in its 4.20 layout after this run, so the company files are not
    // what the decision is based on.
    expectSame(before, dump());
    // clearSection() had removed this key, so the 5.10 was written by the run. v220 is still
    // missing, which shows that the step keys were not created on the way.
    EXPECT_EQ(key(QStringLiteral("LastUpgradeVer")), u"5.10");
    EXPECT_EQ(key(QStringLiteral("v220")), u"<none>");
}

TEST_F(Upgrade, TheSingleConversionsRunAloneInAnyCaseAndCreateNoOtherKey)
{
    clearSection();
    // The notes step is marked as done beforehand, so the kb420 run has nothing to convert and the
    // checks after it look for side effects on the companies and the other keys.
    setKey(QStringLiteral("v420Memo"), QStringLiteral("1"));
    const QString code = oldDatabase(QStringLiteral("Old"));
    oldCompanies(code);
    ASSERT_EQ(run({ QStringLiteral("conv=kb420") }), 0);
    EXPECT_EQ(openCode(v420, fileOf(code, QStringLiteral("company.tps"))), 0) << "kb420 leaves the companies";
    EXPECT_EQ(key(QStringLiteral("v220")), u"<none>");
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"<none>");

    // Both the name and the value are given in another case than before. v425Company does not
    // exist at this point, so a missing key counts as still to do, and the step creates it with
    // "1".
    ASSERT_EQ(run({ QStringLiteral("CONV=CM425"), QStringLiteral("Ver=220") }), 0);
    EXPECT_EQ(openCode(v425, fileOf(code, QStringLiteral("company.tps"))), 0);
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"1");
    for (const char *k : { "v220", "v260", "v435EmailDef", "LastUpgradeVer", "LastUpgradeDate" })
        EXPECT_EQ(key(QString::fromLatin1(k)), u"<none>") << k;
}

TEST_F(Upgrade, ACompanyOf420ConvertsAndKeepsItsOldFile)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    oldCompanies(code);
    const QString tps = fileOf(code, QStringLiteral("company.tps"));
    // The old rows are read before the run because company.tps has the new layout afterwards. They
    // are compared with the kept company.420 further down.
    const std::vector<store::Row> before = rows(v420, tps);
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"1");

    // Starting at -1, the value can only be 0 if rows() has set it, so a file that was not read
    // cannot pass as one that opened.
    int error = -1;
    std::vector<store::Row> after = rows(v425, tps, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(after.size(), 2u);
    Fields a(v425, after[0]);
    EXPECT_EQ(a.text("ACC_CODE"), u"A100");
    EXPECT_EQ(a.text("CITY"), u"Petaling Jaya");
    EXPECT_EQ(a.text("POSTCODE"), u"47301");
    EXPECT_EQ(a.text("STATE"), u"Selangor Darul Ehsan") << "characters 11 to 40, cut to 20";
    EXPECT_EQ(a.text("ADDRESS5"), u"");
    // The amount comes from SYSTEM7 of the old record, where it was stored as the whole number
    // 12345, and it is carried over without scaling.
    EXPECT_EQ(a.number("DEBTOR_OS_AMT"), 12345) << "123.45 with two places";
    // The fields the old version used for other things are emptied once their value has moved or
    // has been dropped; otherwise the new version would read old content in them.
    EXPECT_EQ(a.number("SYSTEM7"), 0);
    EXPECT_EQ(a.text("SYSTEM3"), u"");
    // The old record held 80000 here. The value is dropped, and the two checks below make sure it
    // does not turn up in a discount field instead.
    EXPECT_EQ(a.number("REC_UPD_DATE"), 0);
    EXPECT_EQ(a.number("DISCOUNT2"), 0) << "a date does not fit a discount";
    EXPECT_EQ(a.number("DISCOUNT3"), 0);
    // oldCompanies() sets no opening date, so the conversion fills in the day it runs.
    EXPECT_EQ(a.number("DATE_OPENED"), std::int64_t(rt::today()));
    EXPECT_EQ(a.text("NOTES"), u"Pays late.");
    Fields b(v425, after[1]);
    // "10450" ends before character 11, so the postcode is filled and the part meant for the state
    // is empty. This must not raise an error or repeat the postcode.
    EXPECT_EQ(b.text("POSTCODE"), u"10450");
    EXPECT_EQ(b.text("STATE"), u"");
    // The old records had no OID set. The conversion gives each its own, and two equal values
    // would make the accounts impossible to tell apart.
    EXPECT_FALSE(a.text("OID").isEmpty());
    EXPECT_NE(a.text("OID"), b.text("OID"));

    // The old file is kept whole under the old version, and neither opens under the other's layout.
    EXPECT_EQ(rows(v420, fileOf(code, QStringLiteral("company.420"))), before);
    EXPECT_EQ(openCode(v420, tps), store::InvalidRecordDeclaration);
    // company.425 is the name the new file has while it is being built. After a successful
    // conversion it has become company.tps, so nothing may be left under the working name.
    EXPECT_EQ(openCode(v425, fileOf(code, QStringLiteral("company.425"))), store::FileNotFound);

    // Converting again is refused by the layout and changes nothing.
    const QString converted = dump();
    // With the key back at "0" the step does start again, so it is the layout of the file and not
    // the key that stops it. A company already in the new layout counts as done, and the key
    // returns to "1".
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    expectSame(converted, dump());
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"1");
}

TEST_F(Upgrade, AnErrorMidCopyLeavesTheCompanyAsItWasAndTheKeyToDo)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    oldCompanies(code);
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    const QString before = dump();
    // The hook is asked at each append, with the file and a running number; an empty Error lets
    // the write through. Failing number 1 breaks off a copy of two records.
    upgrade::setAppendFault([](const QString &, std::int64_t n) {
        return n == 1 ? store::Error::of(store::FileSystemError) : store::Error();
    });
    // The run returns 0 although the step failed. The exit code does not report a failed
    // conversion; the message box and the key do.
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to create record.|Continue next database conversion.|")));
    // Equal dumps also mean that no partly written company.425 is left in the folder, which could
    // stand in the way of the next try.
    expectSame(before, dump());
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"0");

    // The next run converts it.
    upgrade::setAppendFault(nullptr);
    // The hook stays in force from one run to the next, so it had to be taken away first. The key
    // is still "0", and that is what makes this run try the company again.
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    EXPECT_EQ(openCode(v425, fileOf(code, QStringLiteral("company.tps"))), 0);
}

TEST_F(Upgrade, NoAfterAFailedRenameEndsTheStepAndLeavesEveryCompanyAsItWas)
{
    // Two companies are needed: the first one fails, and the second shows whether the step went on
    // after the answer.
    const QString first = oldDatabase(QStringLiteral("First"));
    const QString second = oldDatabase(QStringLiteral("Second"));
    for (const QString &code : { first, second })
        oldCompanies(code);
    // An old file kept from an earlier upgrade takes the name the first rename needs.
    makeTable(v420, fileOf(first, QStringLiteral("company.420")), {});
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    const QString before = dump();
    // The answer is queued before the run, because the box is answered from this script while the
    // run is under way.
    boxes.answer(rt::Button::No);
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    ASSERT_EQ(boxes.count(), 1);
    // The old file has to move from company.tps to company.420 before the new one can take its
    // name. Here company.420 is taken, so the rename fails at that point.
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Error in rename tps to company.420 .|Error:")));
    EXPECT_TRUE(boxes.last().text.endsWith(QStringLiteral("|Continue upgrade for next database?")));
    EXPECT_TRUE(boxes.last().buttons == rt::ButtonSet::YesNo);
    expectSame(before, dump(), "no half-renamed company, and the second was not started");
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"0");

    // Yes goes on with the next company; the failed one keeps the key at "0".
    boxes.clear();
    boxes.answer(rt::Button::Yes);
    // company.420 still stands in the first folder, so the same rename fails again and the same
    // question comes up; what differs from the run before is the answer.
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    EXPECT_EQ(openCode(v420, fileOf(first, QStringLiteral("company.tps"))), 0);
    EXPECT_EQ(openCode(v425, fileOf(second, QStringLiteral("company.tps"))), 0);
    // One failed company is enough to hold the key back, although the second has been converted.
    // On a later run the second is passed over by its layout.
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"0");
}

// The program starts as every program of the suite does: the question is a box the user answers,
// and No is heard (the default would go on).
TEST_F(Upgrade, TheProgramAsksTheUserAfterAFailedRename)
{
    const QString first = oldDatabase(QStringLiteral("First"));
    oldCompanies(first);
    makeTable(v420, fileOf(first, QStringLiteral("company.420")), {});
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    const QString before = dump();
    // startProgram() replaces the message presenter and changes a setting of the application. Both
    // belong to the whole process, so they are saved here and put back at the end for the tests
    // that follow.
    rt::MessagePresenter *presenter = rt::messagePresenter();
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    ui::startProgram(upgrade::kProgram);
    // With the Qt default, closing the last window would quit the application, and an answered box
    // could then end the program in the middle of an upgrade.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    {
        // The real boxes are watched only inside this block, so the watcher is gone before the
        // scripted presenter is put back.
        testsupport::RealBoxes real;
        real.answer(QMessageBox::No);
        ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
        ASSERT_EQ(real.texts().size(), 1);
        // A real box shows line breaks where the scripted boxes keep the "|" of the message, so
        // the same text is compared in another form here.
        EXPECT_TRUE(real.texts().at(0).startsWith(QStringLiteral("Error in rename tps to company.420 .\nError:")));
        // The fixture's scripted boxes must stay empty. A message there would mean that the
        // program's own presenter was not in use.
        EXPECT_EQ(boxes.count(), 0);
    }
    rt::setMessagePresenter(presenter);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    expectSame(before, dump(), "no half-renamed company");
}

TEST_F(Upgrade, ACompanyStampedAsCurrentIsSkippedByEveryStep)
{
    QString code;
    // Unlike oldDatabase(), addDatabase() makes a company that is already stamped with the present
    // version. An old company file is then put into it, so stamp and layout disagree on purpose.
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Stamped"), &code).ok());
    oldCompanies(code);
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    ASSERT_EQ(run({ QStringLiteral("conv=cm425") }), 0);
    EXPECT_EQ(openCode(v420, fileOf(code, QStringLiteral("company.tps"))), 0) << "not converted";
    // A skipped company does not count as failed, so the step still reports itself done.
    EXPECT_EQ(key(QStringLiteral("v425Company")), u"1");
}

TEST_F(Upgrade, OnlyACompanyThroughEveryStepIsStampedAndTheVersionWaitsForAll)
{
    olderData(QStringLiteral("4.30"));
    setKey(QStringLiteral("v425Company"), QStringLiteral("0"));
    const QString code = oldDatabase(QStringLiteral("Old"));
    oldCompanies(code);
    // Contacts of 4.60 that cannot be written in the 4.80 layout.
    makeTable(kmdata::V460KMC::info(), fileOf(code, QStringLiteral("km_contact.tps")),
        { [](Fields &f) {
            f["OID"] = QStringLiteral("K1");
            f["ID_NO"] = QStringLiteral("K1");
            f["NAME1"] = QStringLiteral("Kay");
        } });
    // The fault is tied to the file name, so the customers convert and the contacts fail. The
    // company ends up partly upgraded, which is the case in question.
    upgrade::setAppendFault([](const QString &file, std::int64_t) {
        return file.contains(QStringLiteral("km_contact")) ? store::Error::of(store::FileSystemError) : store::Error();
    });
    ASSERT_EQ(run(), 0);
    // 4.25 and 4.90 converted the customers through to the current layout.
    EXPECT_EQ(openCode(kmdata::COMPANY::info(), fileOf(code, QStringLiteral("company.tps"))), 0);
    // A Run made for this check alone lives to the end of the expression and brings along nothing
    // that the upgrade above remembered.
    EXPECT_FALSE(upgrade::isCurrent(*std::make_unique<upgrade::Run>(), folderOf(code)));
    // One unfinished company holds back the version of the whole installation. If it moved on to
    // 5.10, a login would see current data and would not start the upgrade for the company left
    // behind.
    EXPECT_EQ(key(QStringLiteral("LastUpgradeVer")), u"4.30");
    EXPECT_EQ(kmsys::dataVersion(ctx), u"4.30");
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Unable to create record.")));
    // The example database is current, and its log keeps its one VERSION record.
    EXPECT_TRUE(upgrade::isCurrent(*std::make_unique<upgrade::Run>(), folderOf(kmsys::kExampleDatabase)));
}

TEST_F(Upgrade, TheLogIsFoundByItsKeyCutToTenAndOnlyInItsOwnFolder)
{
    upgrade::Run r;
    // This folder ends in a slash, while the folder of the example database is passed without one
    // below; the log is found either way.
    const QString folder = folderOf(oldDatabase(QStringLiteral("Old"))) + u'/';
    // The second argument chooses the action: 0 looks up a key and returns 1 if it is there and 0
    // if not, 1 writes a record, and 2 stamps the version.
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, folder, QStringLiteral("v480contact")), 0);
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 1, folder, QStringLiteral("v480contact"), QStringLiteral("v480km_contact")), 0);
    // "v480contact" has eleven characters and "v480contac" is its first ten, so both name the same
    // record. New log keys must therefore differ within their first ten characters.
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, folder, QStringLiteral("v480contac")), 1);
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, folderOf(kmsys::kExampleDatabase), QStringLiteral("v480contact")), 1)
        << "the example database was made with every step's record";
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, install() + QStringLiteral("nowhere"), QStringLiteral("VERSION")), 0);
    EXPECT_FALSE(QFileInfo::exists(install() + QStringLiteral("nowhere"))) << "a look-up makes nothing";
    // The 0 returned here says nothing about success; isCurrent() on the next line shows that the
    // company has been stamped.
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 2, folder, QStringLiteral("VERSION"), QStringLiteral("ignored")), 0);
    EXPECT_TRUE(upgrade::isCurrent(r, folder));
}

TEST(UpgradeText, DateAndCommandLine)
{
    // The time is on a twelve-hour clock, so 19:05 becomes 07:05PM. The hour keeps its leading
    // zero, the day does not, and two blanks separate date and time.
    EXPECT_EQ(upgrade::upgradeDateText(QDateTime(QDate(2026, 12, 5), QTime(19, 5))), u"5 Dec 2026  07:05PM");
    EXPECT_EQ(upgrade::upgradeDateText(QDateTime(QDate(2026, 1, 15), QTime(9, 30))), u"15 Jan 2026  09:30AM");
    const upgrade::CommandLine line
        = upgrade::ReadUpgradeCommandLine({ QStringLiteral("Conv=cm425"), QStringLiteral("VER=2201234") });
    EXPECT_EQ(line.conv, u"cm425");
    // The version is cut to five characters, so "2201234" becomes "22012". The names before the
    // equals sign are matched in any case.
    EXPECT_EQ(line.ver, u"22012");
}

} // namespace

namespace
{

// The login's check runs the real program on data stamped older, and it brings them back.
TEST_F(Upgrade, ALoginOnOlderDataRunsTheProgramWhichStampsTheInstallationAgain)
{
    // The login starts the tool under the name "upgrade"; this path makes that name lead to the
    // program the build has produced.
    rt::setProgramPath(QStringLiteral("upgrade"), QStringLiteral(KM_UPGRADE_PROGRAM));
    olderData(QStringLiteral("4.30"));
    const auto example = [this] {
        return dump().split(u'\n').filter(QRegularExpression(QStringLiteral("^00000001/"))).join(u'\n');
    };
    const QString before = example();
    // The child's boxes would wait for a user: the installation is current, so it shows none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The keys are read straight after this call, so it must not return before the started program
    // has finished its work.
    CheckDataUpgrade();
    // This is the login's own message. Boxes of the child belong to another process and could not
    // appear in this list.
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("New Kestrova version detected. Data upgrade require.") });
    EXPECT_EQ(key(QStringLiteral("LastUpgradeVer")), u"5.10");
    EXPECT_NE(key(QStringLiteral("LastUpgradeDate")), u"<none>");
    expectSame(before, example());
}

} // namespace

namespace
{

// The form the later versions' steps use: each company's file guarded by its own log record.
TEST_F(Upgrade, TheLogGuardedFormConvertsLogsAndSkipsEachCompanyOnItsOwn)
{
    const QString done = oldDatabase(QStringLiteral("Done"));
    const QString failing = oldDatabase(QStringLiteral("Failing"));
    for (const QString &code : { done, failing })
        oldCompanies(code);
    // The conversion is described as data: the two layouts, the file's base name, the extensions
    // for the new file while it is built and for the old one when kept, and the log record that
    // marks a company as done.
    upgrade::TableConversion cv;
    cv.base = QStringLiteral("company");
    cv.oldLayout = &v420;
    cv.newLayout = &v425;
    cv.newExtension = QStringLiteral(".425");
    cv.oldExtension = QStringLiteral(".420");
    cv.logKey = QStringLiteral("v425trial");
    cv.logText = QStringLiteral("v425company");
    // The copy sets nothing but a new OID, as this test looks at which files are converted and not
    // at their field values.
    cv.copy = [this](const store::Row &, store::Row &out) { Fields(v425, out)["OID"] = GV_CSYSTEM.GETOID(2).str(); };
    const QString failingFolder = folderOf(failing);
    // The folder is captured by value because the hook is stored and called later, during
    // convertTable().
    upgrade::setAppendFault([failingFolder](const QString &file, std::int64_t) {
        return file.startsWith(failingFolder) ? store::Error::of(store::FileSystemError) : store::Error();
    });
    upgrade::Run r;
    const upgrade::ConversionResult result = upgrade::convertTable(r, cv);
    // Companies are counted, not records: "Done" has two accounts and the result is 1. A failure
    // is reported beside the count, so both can hold for the same call.
    EXPECT_EQ(result.converted, 1) << boxes.texts().join(u'\n').toStdString();
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(openCode(v425, fileOf(done, QStringLiteral("company.tps"))), 0);
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, folderOf(done), QStringLiteral("v425trial")), 1);
    EXPECT_EQ(openCode(v420, fileOf(failing, QStringLiteral("company.tps"))), 0);
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, failingFolder, QStringLiteral("v425trial")), 0)
        << "no record, so the next run tries again";

    // The next run converts the one that failed and leaves the logged one alone, even with a file
    // of the old layout put back in its place.
    upgrade::setAppendFault(nullptr);
    // The converted file moves away first, because company.tps must be free before the old file
    // can take that name. The layout now asks for a conversion, and the log record is what
    // prevents it.
    ASSERT_TRUE(store::renameTable(ctx.session(), fileOf(done, QStringLiteral("company.tps")), fileOf(done, QStringLiteral("company.new"))).ok());
    ASSERT_TRUE(store::renameTable(ctx.session(), fileOf(done, QStringLiteral("company.420")), fileOf(done, QStringLiteral("company.tps"))).ok());
    const upgrade::ConversionResult again = upgrade::convertTable(r, cv);
    // The count covers this call alone, so the company converted in the first call is not in it.
    EXPECT_EQ(again.converted, 1);
    EXPECT_EQ(openCode(v420, fileOf(done, QStringLiteral("company.tps"))), 0) << "skipped by its log record";
    EXPECT_EQ(upgrade::WriteUpgradeLog(r, 0, failingFolder, QStringLiteral("v425trial")), 1);
}

} // namespace
