/*
 * Checks how ids are composed from a day, a time, a sequence and reserved counters, and that they
 * stay distinct across threads and processes. The first tests work on the generator or the block
 * alone, with fixed values. The reservation tests go through GV_CSYSTEM, which raises counters
 * stored in an OBJFACT record and starts the sequence again. The two-process tests run this same
 * executable twice as children, which write their blocks and ids to text files; the parent waits
 * for both and compares lines read with distinct lines.
 */
#include "data/dictionary/tables/objfact.h"
#include "data/oid.h"
#include "tests/data/sysobject_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTextStream>

#include <thread>

using sysobject_test::InstallTest;

namespace
{

// An id is 32 hex digits at fixed places: 6 for the day, 6 for the time, 8 for the sequence, 4 for
// high2 and 8 for high3. Day 80000 is 13880 in base 16 and reads 013880. A block's high1 is no
// part of the id.
TEST(OidComposition, DateTimeSequenceAndCountersInBase16)
{
    struct Case {
        rt::Date day;
        rt::Time time;
        std::int32_t sequence, high2, high3;
        const char *expected;
    };
    // high2 has room for four digits and keeps its low 16 bits: 2147438647 is 7FFF5037 and shows
    // as 5037 in the fourth case, while high3 shows it whole. In the last two cases the sequence
    // and counters without leading zeros would both read 5112.
    const Case cases[] = {
        { 80000, 1, 1, 1, 1, "013880000001000000010001" "00000001" },
        { 80000, 1, 0, 0, 0, "013880000001000000000000" "00000000" }, // before the first reservation
        { 80000, 8640000, 255, 16, 2147438647, "0138808" "3D600000000FF0010" "7FFF5037" },
        { 2994626, 8640000, 2147483647, 2147438647, 2147438647, "2DB1C283D6007FFFFFFF5037" "7FFF5037" },
        // Parts that would run into one another without fixed widths stay apart.
        { 80000, 1, 5, 1, 0x12, "01388000000100000005" "0001" "00000012" },
        { 80000, 1, 0x51, 1, 0x2, "01388000000100000051" "0001" "00000002" },
    };
    for (const Case &c : cases) {
        const rt::Text<32> id = kmdata::composeOid(c.day, c.time, c.sequence, c.high2, c.high3);
        EXPECT_EQ(id.str(), QString::fromUtf8(c.expected));
        EXPECT_EQ(id.padded().size(), 32);
    }
}

TEST(OidComposition, TheSequenceMovesOnWithEachId)
{
    kmdata::OidGenerator gen;
    // Sets the block and the sequence number the next id will carry. next() uses that number and
    // then raises it, so sequence() tells the coming one.
    gen.reset({ 1, 1, 1 }, 1);
    EXPECT_EQ(gen.next(80000, 1), "01388000000100000001000100000001");
    EXPECT_EQ(gen.sequence(), 2);
    EXPECT_EQ(gen.next(80000, 1), "01388000000100000002000100000001");
    EXPECT_EQ(gen.lastId(), "01388000000100000002000100000001");
}

TEST(OidComposition, ThreadsComposingAtOnceGetDistinctIds)
{
    kmdata::OidGenerator gen;
    gen.reset({ 1, 7, 9 }, 1);
    constexpr int kPerThread = 5000;
    std::vector<QString> ids[4];
    std::vector<std::thread> threads;
    for (auto &list : ids)
        threads.emplace_back([&gen, &list] {
            for (int i = 0; i < kPerThread; ++i)
                list.push_back(gen.next(80000, 1)); // one instant: only the sequence tells them apart
        });
    for (auto &t : threads)
        t.join();
    QSet<QString> all;
    for (const auto &list : ids)
        for (const QString &id : list)
            all.insert(id);
    // A repeated id would make the set smaller than the 20000 drawn, and a lost increment would
    // leave the sequence below 20001.
    EXPECT_EQ(all.size(), 4 * kPerThread);
    EXPECT_EQ(gen.sequence(), 4 * kPerThread + 1);
}

TEST(OidBlocks, CountersCarryAtTheBound)
{
    struct Case {
        kmdata::OidBlock before, after;
        bool overflow;
    };
    // high3 and high2 run up to 2147438647 and then go back to 1, raising the counter to their
    // left. high1 has none to its left: it steps past the bound to 2147438648, which still fits in
    // 32 bits, and the call returns true.
    const Case cases[] = {
        { { 1, 1, 2147438646 }, { 1, 1, 2147438647 }, false },
        { { 1, 1, 2147438647 }, { 1, 2, 1 }, false },
        { { 3, 2147438647, 2147438647 }, { 4, 1, 1 }, false },
        { { 2147438647, 2147438647, 2147438647 }, { 2147438648, 1, 1 }, true },
    };
    for (const Case &c : cases) {
        kmdata::OidBlock b = c.before;
        EXPECT_EQ(kmdata::raiseOidBlock(b), c.overflow);
        EXPECT_EQ(b, c.after);
    }
}

class ReservationTest : public InstallTest
{
protected:
    // Writes the counters record, adding it if the table has none. The values go in after the
    // fetch, since a successful fetch fills the same buffer.
    void setCounters(std::int32_t h1, std::int32_t h2, std::int32_t h3)
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_OBJFACT(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::OBJFACT_Record>();
        r.OID = "1";
        const bool found = file.fetch("PK_OID").ok();
        r.HIGHVAL1 = h1;
        r.HIGHVAL2 = h2;
        r.HIGHVAL3 = h3;
        ASSERT_TRUE((found ? file.update() : file.insert()).ok());
    }
    // Reads the counters back from the table through a context of its own. ASSERT needs a function
    // returning void, hence EXPECT here.
    kmdata::OidBlock stored()
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_OBJFACT(context);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::OBJFACT_Record>();
        r.OID = "1";
        EXPECT_TRUE(file.fetch("PK_OID").ok());
        return { r.HIGHVAL1, r.HIGHVAL2, r.HIGHVAL3 };
    }
};

TEST_F(ReservationTest, AnEmptyTableStartsTheCountersAtOne)
{
    // Mode 5 answers a blank id. Mode 2 composes one, and mode 1 reserves a block but still
    // answers the id composed before it.
    EXPECT_TRUE(GV_CSYSTEM.GETOID(5).isBlank());
    const rt::Text<32> before = GV_CSYSTEM.GETOID(2); // before any reservation
    EXPECT_EQ(GV_CSYSTEM.GETOID(1), before); // mode 1 answers the last id
    EXPECT_EQ(GV_CSYSTEM.oids().block(), (kmdata::OidBlock { 1, 1, 1 }));
    EXPECT_EQ(stored(), (kmdata::OidBlock { 1, 1, 1 }));
    // A reservation sets the sequence back to 1. The next id ends in that 1, high2 and high3; the
    // 12 digits before them hold the day and time and are not compared.
    EXPECT_EQ(GV_CSYSTEM.oids().sequence(), 1);
    const rt::Text<32> id = GV_CSYSTEM.GETOID(2);
    EXPECT_TRUE(id.str().endsWith(QStringLiteral("00000001" "0001" "00000001")));
    EXPECT_EQ(GV_CSYSTEM.GETOID(0), id);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(ReservationTest, AReservationRaisesTheStoredCountersWithCarries)
{
    setCounters(1, 5, 2147438646);
    GV_CSYSTEM.GETOID(1);
    EXPECT_EQ(stored(), (kmdata::OidBlock { 1, 5, 2147438647 }));
    GV_CSYSTEM.GETOID(3);
    EXPECT_EQ(stored(), (kmdata::OidBlock { 1, 6, 1 }));
    EXPECT_EQ(GV_CSYSTEM.oids().block(), (kmdata::OidBlock { 1, 6, 1 }));
    EXPECT_EQ(GV_CSYSTEM.oids().sequence(), 2); // mode 3 composed one id after reserving
    EXPECT_EQ(messages.count(), 0);

    // The overflow is reported, yet the raised block is still stored. The list holds exactly one
    // text, so the reservations above added none.
    setCounters(2147438647, 2147438647, 2147438647);
    GV_CSYSTEM.GETOID(1);
    EXPECT_EQ(stored(), (kmdata::OidBlock { 2147438648, 1, 1 }));
    EXPECT_EQ(messages.texts(), QStringList { QStringLiteral("OID high value over flow.") });
}

// Run by the two-process tests in a process of its own; skipped otherwise. Draws
// KM_OID_CHILD_COUNT ids, reserving a block first and again every KM_OID_CHILD_EVERY ids (0: once,
// as a login does), and writes the blocks and ids to KM_OID_CHILD_OUT.
TEST(OidProcesses, ChildDraws)
{
    const QByteArray folder = qgetenv("KM_OID_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process tests";
    rt::ScriptedMessages messages;
    // On the test server the parent's installation keeps its tables in its database there.
    if (const QByteArray server = qgetenv("KM_OID_CHILD_SERVER"); !server.isEmpty())
        store::setServer(QString::fromUtf8(server), QString::fromUtf8(folder));
    kmdata::GV_FP_OBJFACT = QString::fromUtf8(folder) + QStringLiteral("/objfact.tps");
    const int count = qEnvironmentVariableIntValue("KM_OID_CHILD_COUNT");
    const int every = qEnvironmentVariableIntValue("KM_OID_CHILD_EVERY");
    QFile out(QString::fromUtf8(qgetenv("KM_OID_CHILD_OUT")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
    // Declared after the file, so it is destroyed first and its buffered text still reaches the
    // open file.
    QTextStream ts(&out);
    kmdata::OidGenerator gen;
    abc::Context context(kmdata::registry());
    for (int i = 0; i < count; ++i) {
        // The first pass reserves whatever the interval is. 20000 ids at an interval of 50 make
        // 400 blocks; an interval of 0 leaves it at one.
        if (i == 0 || (every > 0 && i % every == 0)) {
            gen.reserve(context);
            const kmdata::OidBlock b = gen.block();
            ts << "block " << b.high1 << ' ' << b.high2 << ' ' << b.high3 << '\n';
        }
        ts << gen.next().str() << '\n';
    }
    EXPECT_EQ(messages.count(), 0);
}

class TwoProcessesTest : public ReservationTest
{
protected:
    // The sets hold distinct lines and the counts hold lines read, so a difference means a
    // duplicate within a child or between the two.
    QSet<QString> ids;
    QSet<QString> blocks;
    int idCount = 0;
    int blockCount = 0;

    // Runs two children at once, each drawing `perProcess` ids.
    void run(int perProcess, int reserveEvery)
    {
        setCounters(1, 1, 1); // the table exists before the children start, as after INIT
        QProcess children[2];
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KM_OID_CHILD_DIR"), dir.path());
            env.insert(QStringLiteral("KM_OID_CHILD_OUT"), dir.filePath(QStringLiteral("ids%1.txt").arg(i)));
            env.insert(QStringLiteral("KM_OID_CHILD_COUNT"), QString::number(perProcess));
            env.insert(QStringLiteral("KM_OID_CHILD_EVERY"), QString::number(reserveEvery));
            if (const std::optional<store::ServerPlace> place = store::serverPlace(dir.path())) {
                env.insert(QStringLiteral("KM_OID_CHILD_SERVER"), place->conninfo);
                env.insert(QStringLiteral("PGSERVICEFILE"), QDir::homePath() + QStringLiteral("/.pg_service.conf"));
            }
            children[i].setProcessEnvironment(env);
            children[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Both children are started before either is waited for, so that their reservations
            // can overlap.
            children[i].start(
                QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=OidProcesses.ChildDraws") });
        }
        for (QProcess &child : children) {
            ASSERT_TRUE(child.waitForFinished(120000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        }
        for (int i = 0; i < 2; ++i) {
            QFile f(dir.filePath(QStringLiteral("ids%1.txt").arg(i)));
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
    }
};

TEST_F(TwoProcessesTest, ReservingAtOnceNeverHandsOutABlockTwice)
{
    // Each child reserves at 0, 50, 100 and so on up to 19950, which is 400 times. From { 1, 1, 1
    // } the 800 reservations must leave high3 at 801.
    run(20000, 50);
    EXPECT_EQ(blockCount, 2 * 400);
    EXPECT_EQ(blocks.size(), blockCount);
    // Every reservation raised the counter once: none was lost to the other process.
    EXPECT_EQ(stored(), (kmdata::OidBlock { 1, 1, 1 + blockCount }));
    // Many blocks in one run: ids of different blocks never run into one another.
    EXPECT_EQ(ids.size(), idCount);
}

TEST_F(TwoProcessesTest, DrawingAtOnceNeverSharesAnId)
{
    // Each child reserves once, so both count their sequence from 1 and may draw at the same
    // instant; their different blocks keep such ids apart.
    run(50000, 0);
    EXPECT_EQ(blockCount, 2);
    EXPECT_EQ(blocks.size(), 2);
    EXPECT_EQ(idCount, 2 * 50000);
    EXPECT_EQ(ids.size(), idCount);
}

} // namespace
