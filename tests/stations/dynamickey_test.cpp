#include "data/dictionary/tables/product.h"
#include "platform/store/session.h"
#include "platform/store/value.h"
#include "stationsfixture.h"

#include <QElapsedTimer>

namespace
{

// The product list's vendor order, built on another station while this one writes products: the
// writes here wait no more than a moment for it, however long the build takes.
TEST_F(StationsTest, ADynamicKeyBuiltOnAnotherStationDoesNotStopThisStationsWrites)
{
    useExampleDatabase();
    abc::FileManager &products = kmdata::Access_PRODUCT(*context);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    // On the server, enough products that an index over them takes a while to build; on one
    // installation the build holds its database's one write lock, so it stays a product file's size.
    const int count = office.server() ? 150000 : 20000;
    std::vector<store::Row> rows;
    for (int i = 0; i < count; ++i) {
        products.PRIMEFIELDS();
        pro.PROD_CODE = QStringLiteral("F%1").arg(i, 7, 10, QLatin1Char('0'));
        pro.VEND_CODE = QStringLiteral("V%1").arg(i % 997);
        pro.DESC = QStringLiteral("Filler product %1").arg(i);
        rows.emplace_back();
        products.rowOfBuffer(rows.back());
        if (rows.size() == 10000 || i == count - 1) {
            ASSERT_TRUE(products.insertSlice(rows).ok());
            rows.clear();
        }
    }

    QProcess other;
    other.setProcessEnvironment(office.station(QStringLiteral("station2")));
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(worker(), { QStringLiteral("dynamickey") });
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("building"));
    qint64 longest = 0;
    int writes = 0;
    while (other.state() != QProcess::NotRunning) {
        products.clearBuffer();
        pro.PROD_CODE = QStringLiteral("F%1").arg(writes % 1000, 7, 10, QLatin1Char('0'));
        QElapsedTimer wait;
        wait.start();
        ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        pro.DESC = QStringLiteral("Written %1").arg(writes);
        const store::Error e = products.update();
        longest = std::max(longest, wait.elapsed());
        ASSERT_TRUE(e.ok()) << e.code << ' ' << e.text().toStdString();
        ++writes;
        other.waitForFinished(5);
    }
    ASSERT_EQ(other.exitCode(), 0);
    const qint64 build = other.readAll().trimmed().toLongLong();
    std::fprintf(stderr, "build %lld ms, %d writes, the longest %lld ms\n", static_cast<long long>(build), writes,
        static_cast<long long>(longest));
    EXPECT_GT(writes, 0);
    // On the server no write waits for the build. On one installation a write may wait for the
    // build's hold of the database's one write lock, and for nothing after it.
    const qint64 bound = office.server() ? 150 : build + 150;
    EXPECT_LT(longest, bound) << "the build took " << build << " ms";
}

} // namespace
