#include "data/dictionary/tables/km_contact.h"
#include "stationsfixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>

namespace
{

// A contact held by another station: here its hold is refused with 43 and its text; once that
// station is killed, the hold is had within a moment.
TEST_F(StationsTest, AHoldOfAKilledStationIsFreedWithinAMoment)
{
    useExampleDatabase();
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(*context);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    contacts.PRIMEFIELDS();
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    kmc.OID = GV_CSYSTEM.GETOID(2);
    kmc.ID_NO = "H1";
    kmc.NAME1 = "Held";
    ASSERT_TRUE(contacts.insert().ok());

    QProcess other;
    other.setProcessEnvironment(office.station(QStringLiteral("station2")));
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(worker(), { QStringLiteral("holdcontact"), QStringLiteral("Held") });
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("held"));

    contacts.clearBuffer();
    kmc.NAME1 = "Held";
    ASSERT_TRUE(contacts.fetch("DK_NAME1").ok());
    const store::Error refused = contacts.hold();
    EXPECT_EQ(refused.code, 43);
    EXPECT_EQ(refused.text(), QStringLiteral("Record Is Already Held"));
    kmc.ID_NO = "H2";
    EXPECT_EQ(contacts.update().code, 43); // a held record is not written by another station either

    ::kill(pid_t(other.processId()), SIGKILL);
    other.waitForFinished(30000);
    // The server lets go of it once it has seen the station's connection end: on a busy machine
    // that may take a while, so the bound is only for a hold that is never freed.
    QElapsedTimer waited;
    waited.start();
    store::Error e = contacts.hold();
    while (e.code == 43 && waited.elapsed() < 30000) {
        QThread::msleep(20);
        e = contacts.hold();
    }
    EXPECT_TRUE(e.ok()) << e.text().toStdString() << " after " << waited.elapsed() << " ms";
    EXPECT_TRUE(contacts.update().ok());
    EXPECT_TRUE(contacts.release().ok());
}

} // namespace
