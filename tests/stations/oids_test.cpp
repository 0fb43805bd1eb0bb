#include "data/dictionary/tables/objfact.h"
#include "data/oid.h"
#include "platform/store/session.h"
#include "stationsfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

namespace
{

class OidStations : public StationsTest
{
protected:
    kmdata::OidBlock stored()
    {
        abc::FileManager &file = kmdata::Access_OBJFACT(*context);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::OBJFACT_Record>();
        r.OID = "1";
        EXPECT_TRUE(file.fetch("PK_OID").ok());
        return { r.HIGHVAL1, r.HIGHVAL2, r.HIGHVAL3 };
    }
};

TEST_F(OidStations, TwoStationsReservingAtOnceNeverShareABlockOrAnId)
{
    GV_CSYSTEM.oids().reserve(*context); // the counters exist, as after a login
    const kmdata::OidBlock before = stored();
    constexpr int perStation = 20000;
    constexpr int every = 50;
    const QString files[2] = { dir.filePath(QStringLiteral("ids1.txt")), dir.filePath(QStringLiteral("ids2.txt")) };
    const auto [a, b] = office.runTwo(worker(),
        { QStringLiteral("oids"), QString::number(perStation), QString::number(every), files[0] },
        { QStringLiteral("oids"), QString::number(perStation), QString::number(every), files[1] });
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 0);
    QSet<QString> ids, blocks;
    int idCount = 0, blockCount = 0;
    for (const QString &path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("block "))) {
                blocks.insert(line);
                ++blockCount;
            } else {
                ids.insert(line);
                ++idCount;
            }
        }
    }
    EXPECT_EQ(blockCount, 2 * perStation / every);
    EXPECT_EQ(blocks.size(), blockCount);
    EXPECT_EQ(idCount, 2 * perStation);
    EXPECT_EQ(ids.size(), idCount);
    // Every reservation raised the stored counter once: none was lost to the other station.
    EXPECT_EQ(stored(), (kmdata::OidBlock { before.high1, before.high2, before.high3 + blockCount }));
}

// A block is reserved while another station's long unit holds the installation's tables: the
// reservation needs no lock of the whole database on the server (SQLite has one writer per file).
TEST_F(OidStations, AReservationDoesNotWaitForAnotherStationsUnit)
{
    if (!office.server())
        GTEST_SKIP() << "SQLite writes one unit at a time";
    GV_CSYSTEM.oids().reserve(*context);
    const kmdata::OidBlock before = stored();
    QProcess other;
    other.setProcessEnvironment(office.station(QStringLiteral("station2")));
    other.start(worker(), { QStringLiteral("holdunit"), QStringLiteral("60") });
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("held"));
    context->session().setRecoverSeconds(1);
    QElapsedTimer clock;
    clock.start();
    GV_CSYSTEM.oids().reserve(*context);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(stored(), (kmdata::OidBlock { before.high1, before.high2, before.high3 + 1 }));
    other.kill(); // the server ends its unit with its connection
    other.waitForFinished(30000);
}

} // namespace
