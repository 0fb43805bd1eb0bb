#include "platform/store/sharedflag.h"
#include "stationsfixture.h"
#include "sys/dataversion.h"

#include <QProcess>
#include <QThread>

#include <csignal>

namespace
{

// What a login's data check on a station did: its boxes, then "login" or "refused".
struct Check {
    QStringList boxes;
    QString end;
};

class DataUpgrade : public StationsTest
{
protected:
    Check checkOn(const QString &station)
    {
        QProcess p;
        p.setProcessEnvironment(office.station(station));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(worker(), { QStringLiteral("dataupgrade"), QStringLiteral(KM_UPGRADE_PROGRAM) });
        EXPECT_TRUE(p.waitForFinished(300000)) << station.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << station.toStdString();
        Check c;
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("box: ")))
                c.boxes << line.mid(5);
            else
                c.end = line;
        }
        return c;
    }
    QString data() { return kmsys::dataVersion(*context); }
    void dataOf(const QString &version) { ASSERT_FALSE(kmsys::stampDataVersion(*context, version)); }
};

// The data's version is the installation's, whichever station upgraded them: another station's
// upgrade keeps a login out until it ends, the upgrade runs once, a station new to the office runs
// nothing, a program older than the data is refused, and the flag of a killed upgrade is free.
TEST_F(DataUpgrade, RunsOnceForTheInstallationWhicheverStationStartsIt)
{
    const QString detected = QStringLiteral("New Kestrova version detected. Data upgrade require.");
    EXPECT_EQ(data(), QStringLiteral("5.10")) << "the first start marks the data";
    dataOf(QStringLiteral("4.30"));

    QProcess holder;
    holder.setProcessEnvironment(office.station(QStringLiteral("station2")));
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(worker(), { QStringLiteral("holdupgrade"), QStringLiteral("60") });
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));
    const Check busy = checkOn(QStringLiteral("station3"));
    EXPECT_EQ(busy.end, QStringLiteral("refused"));
    EXPECT_EQ(busy.boxes,
        QStringList { QStringLiteral("The data of this installation are being upgraded on another workstation.|Log "
                                     "in again when the upgrade has ended.") });
    EXPECT_EQ(data(), QStringLiteral("4.30"));

    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished(30000);
    // The server sees the killed connection go within a moment.
    store::SharedFlag flag(install(), QString::fromLatin1(kmsys::kUpgradeFlag));
    for (int i = 0; i < 40 && flag.isSet(); ++i)
        QThread::msleep(50);
    ASSERT_FALSE(flag.isSet());
    const Check upgrading = checkOn(QStringLiteral("station3"));
    EXPECT_EQ(upgrading.end, QStringLiteral("login"));
    EXPECT_EQ(upgrading.boxes, QStringList { detected });
    EXPECT_EQ(data(), QStringLiteral("5.10"));

    // A home of its own and no marks of its own, on the server: the upgraded data run nothing.
    const Check joining = checkOn(QStringLiteral("station4"));
    EXPECT_EQ(joining.end, QStringLiteral("login"));
    EXPECT_TRUE(joining.boxes.isEmpty()) << joining.boxes.join(u'\n').toStdString();

    dataOf(QStringLiteral("5.11"));
    const Check older = checkOn(QStringLiteral("station4"));
    EXPECT_EQ(older.end, QStringLiteral("refused"));
    EXPECT_EQ(older.boxes,
        QStringList { QStringLiteral("The data of this installation were upgraded to Kestrova 5.11; this workstation "
                                     "runs Kestrova 5.10.|Install Kestrova 5.11 on this workstation before logging in.") });
    EXPECT_EQ(data(), QStringLiteral("5.11"));
}

} // namespace
