#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_userfld.h"
#include "platform/ui/process.h"
#include "stationsfixture.h"
#include "sys/imports/contactimport.h"
#include "tests/sys/imports/csvoptions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

namespace
{

class ImportStations : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        useExampleDatabase();
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.UP.USERID = "CLERK";
        kmsys::seedFieldGroups(*context);
        abc::Context &ctx = *context;
        for (abc::FileManager *f : { &kmdata::Access_KM_CONTACT(ctx), &kmdata::Access_KM_COMPANY(ctx),
                 &kmdata::Access_HV_ADDRESS(ctx), &kmdata::Access_HV_COMM(ctx), &kmdata::Access_HV_MADDR(ctx),
                 &kmdata::Access_KM_CTRL(ctx), &kmdata::Access_KM_USERFLD(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")).ok());
    }

    std::int64_t contacts()
    {
        std::int64_t n = -1;
        EXPECT_TRUE(kmdata::Access_KM_CONTACT(*context).records(n).ok());
        return n;
    }
};

// A file being imported on another station: a second run of it here is refused while that run
// lives, and goes on from its point once it has been killed.
TEST_F(ImportStations, ASecondRunOfTheSameFileFromAnotherStationIsRefused)
{
    const QString path = dir.filePath(QStringLiteral("twice.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 8000; ++i)
            f.write(QByteArray::number(i) + ",Twice " + QByteArray::number(i) + ",p" + QByteArray::number(i)
                + "@example.com,Firm " + QByteArray::number(i % 10) + ",Street,Town,u\n");
    }
    const kmsys::ContactImportOptions o = csvOptions(*context, path, dir.filePath(QStringLiteral("contact.log")));
    QProcess other;
    other.setProcessEnvironment(office.station(QStringLiteral("station2")));
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(program("kmsys_imports_worker"), { path, dir.filePath(QStringLiteral("other.log")) });
    ASSERT_TRUE(other.waitForStarted());
    const std::int64_t before = contacts();
    while (contacts() < before + 50 && other.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_EQ(other.state(), QProcess::Running) << "the other station ended before the second run";
    // Held where it is, the other station's run can neither finish nor end before it is killed.
    ASSERT_EQ(::kill(pid_t(other.processId()), SIGSTOP), 0);

    ui::Progress progress;
    {
        abc::Context own(kmdata::registry());
        const kmsys::ContactImportResult second = kmsys::importContacts(own, o, &progress);
        ASSERT_EQ(other.state(), QProcess::Running) << "the other station ended during the second run";
        EXPECT_EQ(second.failure.toStdString(), kmsys::contactImportBusyText().toStdString());
        EXPECT_EQ(second.records, 0);
    }
    ::kill(pid_t(other.processId()), SIGKILL);
    other.waitForFinished();

    // The server sees the killed station's connection go within a moment: then the run goes on.
    kmsys::ContactImportResult third;
    // On a loaded machine the server may take some seconds to end the killed station's session.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        abc::Context own(kmdata::registry());
        third = kmsys::importContacts(own, o, nullptr);
        if (third.failure != kmsys::contactImportBusyText())
            break;
        QThread::msleep(50);
    }
    EXPECT_TRUE(third.failure.isEmpty()) << third.failure.toStdString();
    EXPECT_GT(third.resumedAfter, 0);
    EXPECT_EQ(third.total, 8000);
    EXPECT_EQ(contacts(), before + 8000);
}

} // namespace
