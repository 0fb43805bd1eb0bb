// Dial-up networking over a fake nmcli that prints fixed output and notes what it was asked.

#include "sys/services/dialup.h"

#include "data/dictionary/tables/hv_country.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/settings/settings.h"
#include "tests/data/sysobject_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

// Tests the dial-up functions and both dial-up windows against a shell script that plays nmcli.
// The DialUp fixture writes the script out and points the program path at it. Each run appends its
// arguments to nmcli.log, which tests read back through calls(). The script keeps its state in
// files beside it: `up` exists from a "connection up" until the "connection down", so the active
// list changes as a real one would, and stdin.txt holds what was piped in. Queries are matched on
// the whole argument text, so changing an option or its order in the program ends in the "unknown"
// branch with exit code 2.
const char *const kFakeNmcli = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/nmcli.log"
case "$*" in
"-t -f RUNNING general") echo running ;;
"-t -f NAME,UUID,TYPE connection show")
  echo 'Office LAN:u-lan:802-3-ethernet'
  echo 'Mobile\: Work:u-gsm:gsm'
  echo 'DSL:u-ppp:pppoe' ;;
"-t -f gsm.number,gsm.username connection show uuid u-gsm")
  echo 'gsm.number:*99#'
  echo 'gsm.username:web' ;;
"-t -f pppoe.username connection show uuid u-ppp") echo 'pppoe.username:dsluser' ;;
"-t -f NAME,UUID,TYPE,DEVICE,STATE connection show --active")
  echo 'Office LAN:u-lan:802-3-ethernet:eth0:activated'
  if [ -f "$dir/up" ]; then echo 'Mobile\: Work:u-gsm:gsm:ttyUSB0:activated'; fi ;;
"-t -f IP4.ADDRESS,IP4.GATEWAY connection show uuid "*)
  echo 'IP4.ADDRESS[1]:192.0.2.10/32'
  echo 'IP4.GATEWAY:192.0.2.1' ;;
"-t -f DEVICE,TYPE device")
  echo 'ttyUSB0:gsm'
  echo 'eth0:ethernet' ;;
"connection up uuid u-gsm"*) cat > "$dir/stdin.txt"; touch "$dir/up" ;;
"connection down uuid u-gsm") rm -f "$dir/up" ;;
"connection modify "*|"connection delete "*) ;;
*) echo "unknown: $*" >&2; exit 2 ;;
esac
)";

class DialUp : public sysobject_test::InstallTest
{
protected:
    ui::WindowContext context;

    // The script has to be in place before a window is opened, because the windows ask nmcli for
    // their entries as they open.
    void SetUp() override
    {
        InstallTest::SetUp();
        m_nmcli = dir.filePath(QStringLiteral("nmcli"));
        QFile f(m_nmcli);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFakeNmcli);
        // Closing flushes the script to disk; a run before that could read an incomplete file.
        f.close();
        // A file created through QFile has no execute permission, and without it the script could
        // not be started as a program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("nmcli"), m_nmcli);
    }
    // The program path is kept outside the fixture, so it is reset here; otherwise later tests in
    // the same process would still be pointed at this test's script.
    void TearDown() override { rt::setProgramPath(QStringLiteral("nmcli"), QString()); }

    // Gives one string per run, in the order of the runs. The script logs "$*", which joins the
    // arguments with blanks, so an argument that itself holds a blank ("Home DSL") cannot be told
    // from two arguments.
    QStringList calls() const
    {
        QFile f(dir.filePath(QStringLiteral("nmcli.log")));
        // The script creates the log on its first run, so no file means nmcli was not asked at
        // all. The reachability test relies on getting an empty list then.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Runs the event loop until `done` holds, at most ten seconds.
    static bool waitFor(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(10000);
        // Results of a started program reach the windows through the event loop, so a plain sleep
        // here would wait in vain. Each pass handles events for at most 20 ms before the condition
        // is asked again.
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more after the loop, so a condition that came true in the last pass before
        // the deadline still counts.
        return done();
    }

    QString m_nmcli;
};

TEST(DialNumber, IsTheOutsideLineAreaCodeAndLocalNumberJoinedByOneBlank)
{
    // Each part is trimmed and an empty one is left out together with its blank: "  9  ", " 12"
    // and "345   " give "9 12 345", while "9", "" and "345" give "9 345" with a single blank.
    const struct {
        const char *outside, *area, *local, *number;
    } cases[] = {
        { "9", "12", "345", "9 12 345" },
        { "", "12", "345", "12 345" },
        { "9", "", "345", "9 345" },
        { "  9  ", " 12", "345   ", "9 12 345" },
        { "", "", "", "" },
        { "0", "", "*99#", "0 *99#" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(
            dun::composeNumber(QString::fromUtf8(c.outside), QString::fromUtf8(c.area), QString::fromUtf8(c.local)),
            QString::fromUtf8(c.number))
            << c.outside << "|" << c.area << "|" << c.local;
    }
}

TEST(DialStatus, ShowsTheErrorUnlessItIsNoneOr600)
{
    // Both texts stay set for all three codes, so the code alone decides: 600 shows "Connecting"
    // although "No carrier" is there, and 651 appends it after " : ".
    dun::Connection c;
    c.stateDesc = QStringLiteral("Connecting");
    c.errorDesc = QStringLiteral("No carrier");
    for (const auto &[code, shown] :
        { std::pair { 0, "Connecting" }, { 600, "Connecting" }, { 651, "Connecting : No carrier" } }) {
        c.errorCode = code;
        EXPECT_EQ(dun::connectionStatus(c), QString::fromUtf8(shown)) << code;
    }
}

TEST(DialTerse, ColonsAndBackslashesEscapedByNmcliStayInTheirField)
{
    // C++ halves the backslashes, so the input is Mobile\: Work:u-1:gsm. The escaped colon stays
    // in the name and the other two separate, which makes three fields instead of four.
    EXPECT_EQ(dun::splitTerse(QStringLiteral("Mobile\\: Work:u-1:gsm")),
        (QStringList { QStringLiteral("Mobile: Work"), QStringLiteral("u-1"), QStringLiteral("gsm") }));
    // The input is a\\b: and its escaped backslash comes out as one. The colon at the end still
    // separates, so an empty second field follows.
    EXPECT_EQ(dun::splitTerse(QStringLiteral("a\\\\b:")), (QStringList { QStringLiteral("a\\b"), QString() }));
}

TEST_F(DialUp, TheCheckAnswersStarOnlyWhenTheSystemReportsNoConnection)
{
    // A value is stored beforehand so that the end of the test can show the check left the INI as
    // it was.
    const QString ini = GV_CSYSTEM.KM.INIFILE.str();
    ASSERT_TRUE(rt::writeIni(ini, QStringLiteral("DUN"), QStringLiteral("OutSideLine"), QStringLiteral("9")).ok());
    const struct {
        dun::Reachability reachability;
        const char *before, *after;
    } cases[] = {
        { dun::Reachability::Online, "Office", "Office" },
        { dun::Reachability::Online, "", "" },
        { dun::Reachability::Offline, "Office", "*" },
        { dun::Reachability::Offline, "", "*" },
        { dun::Reachability::Unknown, "Office", "Office" },
    };
    for (const auto &c : cases) {
        // The probe refers to this round's case, which is sound because DUNSETTING asks it within
        // the same round.
        dun::setReachabilityProbe([&c] { return c.reachability; });
        QString entry = QString::fromUtf8(c.before);
        // The answer is 1 in every case; the outcome travels back through `entry`. An empty name
        // stays empty when online, so "*" comes from Offline alone, and Unknown does not count as
        // offline.
        EXPECT_EQ(DUNSETTING(2, entry), 1);
        EXPECT_EQ(entry, QString::fromUtf8(c.after)) << int(c.reachability);
    }
    // The probe outlives the test and holds a reference into `cases`, so it is taken out before
    // that array goes.
    dun::setReachabilityProbe({});
    EXPECT_EQ(rt::readIni(ini, QStringLiteral("DUN"), QStringLiteral("OutSideLine")), QStringLiteral("9"));
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(DialUp, TheSettingWindowPicksComposesDialsFollowsAndHangsUp)
{
    const QString ini = GV_CSYSTEM.KM.INIFILE.str();
    QString entry = QStringLiteral("Not in the phone book");
    auto w = makeDUNSetting(context, 1, entry);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Dial Up Networking Setting"));
    // Only the dial-up kinds are entries; an unknown name picks the first, and the caller hears of it.
    auto *entries = qobject_cast<QComboBox *>(w->control(QStringLiteral("ENTRY")));
    // The script lists three connections; the 802-3-ethernet one is left out, and the gsm and
    // pppoe ones remain.
    ASSERT_EQ(entries->count(), 2);
    EXPECT_EQ(entries->itemText(0), QStringLiteral("Mobile: Work"));
    EXPECT_EQ(entry, QStringLiteral("Mobile: Work"));
    EXPECT_EQ(w->fieldText(QStringLiteral("LOCALTEL")), QStringLiteral("*99#"));
    EXPECT_EQ(w->fieldText(QStringLiteral("USERNAME")), QStringLiteral("web"));
    EXPECT_EQ(w->fieldText(QStringLiteral("PASSWORD")), QString());
    EXPECT_EQ(w->fieldText(QStringLiteral("STATUS")), QStringLiteral("Not connected"));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("HangUp")));

    entries->setCurrentIndex(1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it itself to make the window follow.
    Q_EMIT entries->activated(1);
    EXPECT_EQ(entry, QStringLiteral("DSL"));
    EXPECT_EQ(w->fieldText(QStringLiteral("USERNAME")), QStringLiteral("dsluser"));
    entries->setCurrentIndex(0);
    Q_EMIT entries->activated(0);
    EXPECT_EQ(entry, QStringLiteral("Mobile: Work"));

    auto *outside = qobject_cast<QLineEdit *>(w->control(QStringLiteral("OUTSIDELINE")));
    outside->setText(QStringLiteral("0"));
    // As with the combo box, setText does not emit textEdited, which stands for typing.
    Q_EMIT outside->textEdited(outside->text());
    EXPECT_EQ(w->fieldText(QStringLiteral("NUMBERTODIAL")), QStringLiteral("0 *99#"));

    w->setFieldText(QStringLiteral("PASSWORD"), QStringLiteral("s3cret"));
    w->press(QStringLiteral("Dial"));
    // Read before the event loop runs again, so this is the status that the press itself sets.
    EXPECT_EQ(w->fieldText(QStringLiteral("STATUS")), QStringLiteral("Dialing 0 *99#"));
    ASSERT_TRUE(waitFor([&] { return w->fieldText(QStringLiteral("STATUS")) == u"Connected"; }))
        << w->fieldText(QStringLiteral("STATUS")).toStdString();
    EXPECT_TRUE(w->isEnabled(QStringLiteral("HangUp")));
    const QStringList asked = calls();
    // The number typed for this dial is the profile's only while it is brought up.
    const qsizetype up = asked.indexOf(QStringLiteral("connection up uuid u-gsm passwd-file /dev/stdin"));
    // indexOf gives -1 when the call is missing. Anything above 0 also guarantees that the entry
    // before it, read next, exists.
    ASSERT_GT(up, 0) << asked.join(u'\n').toStdString();
    EXPECT_EQ(asked.at(up - 1), QStringLiteral("connection modify uuid u-gsm gsm.number 0 *99#"));
    // The log was read as soon as the status said "Connected", so the profile's own number must
    // have been put back by then.
    ASSERT_GT(asked.size(), up + 1);
    EXPECT_EQ(asked.at(up + 1), QStringLiteral("connection modify uuid u-gsm gsm.number *99#"));
    // Arguments of a running program can be seen in the system's process list, so the password may
    // go to nmcli through standard input only.
    for (const QString &call : asked)
        EXPECT_FALSE(call.contains(QStringLiteral("s3cret"))) << call.toStdString();
    QFile given(dir.filePath(QStringLiteral("stdin.txt")));
    ASSERT_TRUE(given.open(QIODevice::ReadOnly));
    // The form nmcli expects of a passwd-file: setting.property, a colon, the secret, one per
    // line.
    EXPECT_EQ(given.readAll(), QByteArray("gsm.password:s3cret\n"));

    w->press(QStringLiteral("HangUp"));
    // "connection down" removes the script's `up` file, so the next active list no longer has the
    // gsm line.
    ASSERT_TRUE(waitFor([&] { return w->fieldText(QStringLiteral("STATUS")) == u"Not connected"; }));
    EXPECT_TRUE(calls().contains(QStringLiteral("connection down uuid u-gsm")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("HangUp")));
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();

    w->press(QStringLiteral("Close"));
    EXPECT_EQ(rt::readIni(ini, QStringLiteral("DUN"), QStringLiteral("OutSideLine")), QStringLiteral("0"));
}

TEST_F(DialUp, DiallingWithoutANumberIsRefused)
{
    QString entry = QStringLiteral("Mobile: Work");
    auto w = makeDUNSetting(context, 1, entry);
    ASSERT_TRUE(w->open());
    // Replaces the *99# taken from the profile with blanks only, so the refusal must look at the
    // trimmed number.
    w->setFieldText(QStringLiteral("NUMBERTODIAL"), QStringLiteral("   "));
    w->press(QStringLiteral("Dial"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Please specify a phone number before trying to Dial"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Dial Up"));
    // Opening the window has already logged queries, so the log is not empty; only a "connection
    // up" would mean that it dialled.
    for (const QString &call : calls())
        EXPECT_FALSE(call.startsWith(QStringLiteral("connection up"))) << call.toStdString();
}

TEST_F(DialUp, WithoutNetworkManagerBothWindowsOpenAndSaySo)
{
    rt::setProgramPath(QStringLiteral("nmcli"), dir.filePath(QStringLiteral("no-such-nmcli")));
    QString entry = QStringLiteral("Office");
    auto w = makeDUNSetting(context, 1, entry);
    ASSERT_TRUE(w->open());
    EXPECT_TRUE(w->fieldText(QStringLiteral("STATUS")).startsWith(QStringLiteral("Dial-up entries are not available")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("Dial")));
    // The name survives when no entries can be read. With a readable list, an unknown name is
    // replaced by the first entry.
    EXPECT_EQ(entry, QStringLiteral("Office"));
    w->press(QStringLiteral("Close"));

    ui::WindowContext infoContext;
    auto info = makeDUNInfo(infoContext);
    ASSERT_TRUE(info->open());
    EXPECT_TRUE(
        info->fieldText(QStringLiteral("NOTE")).startsWith(QStringLiteral("Dial-up entries are not available")));
    EXPECT_FALSE(info->isEnabled(QStringLiteral("Dial2")));
    // The notice stands inside the windows; no message box may come up for it.
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(DialUp, TheInformationWindowListsEntriesDevicesAndConnectionsWithoutPasswords)
{
    auto w = makeDUNInfo(context);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Dial Up Networking Information"));
    auto *entries = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("EntriesList")));
    auto *devices = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("DevicesList")));
    auto *connections = qobject_cast<QTreeWidget *>(w->control(QStringLiteral("ConnectionsList")));
    ASSERT_EQ(entries->topLevelItemCount(), 2);
    EXPECT_EQ(entries->topLevelItem(0)->text(1), QStringLiteral("*99#"));
    // The password column exists, so its index matters to the columns around it, but it is not
    // shown.
    EXPECT_TRUE(entries->isColumnHidden(6));
    EXPECT_EQ(entries->headerItem()->text(6), QStringLiteral("Password"));
    // Unlike the entries, devices are not narrowed to dial-up kinds: eth0 is listed beside
    // ttyUSB0.
    EXPECT_EQ(devices->topLevelItemCount(), 2);
    // The one connection is the office LAN, which the script reports as active from the start. It
    // arrives after the window has opened, hence the wait.
    ASSERT_TRUE(waitFor([&] { return connections->topLevelItemCount() == 1; }));
    EXPECT_EQ(connections->topLevelItem(0)->text(5), QStringLiteral("192.0.2.10/32"));

    // Delete asks first; Cancel deletes nothing, OK deletes the highlighted entry.
    entries->setCurrentItem(entries->topLevelItem(1));
    // The answers are used in order: the first Delete gets Cancel, the second OK. Both are queued
    // before either box appears.
    messages.answer(rt::Button::Cancel).answer(rt::Button::Ok);
    w->press(QStringLiteral("Delete"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Are you sure you want to delete the DSL Dial Up Entry?"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Delete Dial Up Entry"));
    w->press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitFor([&] { return calls().contains(QStringLiteral("connection delete uuid u-ppp")); }));

    // The script accepts the delete but goes on listing DSL, so u-ppp is still there to be
    // renamed.
    w->setFieldText(QStringLiteral("NEWNAME"), QStringLiteral("Home DSL"));
    w->press(QStringLiteral("Rename"));
    ASSERT_TRUE(waitFor(
        [&] { return calls().contains(QStringLiteral("connection modify uuid u-ppp connection.id Home DSL")); }));

    // Dial 2 brings the highlighted entry up with its own number; the list follows.
    entries->setCurrentItem(entries->topLevelItem(0));
    w->press(QStringLiteral("Dial2"));
    ASSERT_TRUE(waitFor([&] { return connections->topLevelItemCount() == 2; }));
    // contains() compares whole log lines, so this also shows that Dial2 passes no passwd-file,
    // unlike the setting window's Dial.
    EXPECT_TRUE(calls().contains(QStringLiteral("connection up uuid u-gsm")));
    // These two are the delete questions; renaming and dialling added none.
    EXPECT_EQ(messages.count(), 2) << messages.texts().join(u'\n').toStdString();
}

TEST_F(DialUp, TheSystemSettingsButtonOpensTheDialUpWindowAndTakesTheChosenEntry)
{
    kmdata::GV3_FP_HV_COUNTRY = install() + QStringLiteral("hv_country.tps");
    // The options are a global object, so a fresh one drops whatever an earlier test left in it.
    GV_CKMOPTION = CVQXKMOPTION();
    GV_CKMOPTION.INIT(GV_CSYSTEM);
    GV_CKMOPTION.KMGRP.INTERNET_CONNECT = 1;
    // The second entry, not the first, so that a name handed over correctly differs from the
    // fallback to the first entry.
    GV_CKMOPTION.KMGRP.DUN_ENTRYNAME = "DSL";
    auto settings = makeSystemSetting_Km(context);
    ASSERT_TRUE(settings->open());
    ui::ScriptedWindows windows;
    // Registered before the click, because the click opens the window and this handler plays the
    // user in it.
    windows.on(QStringLiteral("DUNSETTING"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("ENTRY")), QStringLiteral("DSL"));
        auto *entries = qobject_cast<QComboBox *>(w.control(QStringLiteral("ENTRY")));
        entries->setCurrentIndex(0);
        Q_EMIT entries->activated(0);
        w.press(QStringLiteral("Close"));
    });
    // The button sits on a tab that is not in front.
    qobject_cast<QAbstractButton *>(settings->control(QStringLiteral("DunSetting")))->click();
    // The checks inside the handler run only if the window opens, so its opening is checked
    // separately.
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Dial Up Networking Setting") });
    EXPECT_EQ(settings->fieldText(QStringLiteral("DUN_ENTRYNAME")), QStringLiteral("Mobile: Work"));
}

} // namespace
