// The state setup: the shipped state files into the installation's list of states.

#include "tests/sys/imports/importfixture.h"

#include "data/dictionary/tables/sysdef.h"
#include "sys/imports/states.h"
#include "sys/seedsync.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

class StateSetup : public ImportInstallation
{
protected:
    struct State {
        QString description;
        QString region;
    };
    // The "LV1" rows of a name, any case.
    std::vector<State> states(const QString &name)
    {
        std::vector<State> out;
        abc::FileManager &f = kmdata::Access_SYSDEF(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(f, QStringLiteral("S")).ok());
        auto &r = kmdata::SYSDEF_RECORD(ctx);
        f.set(f.info().keyIndex("PK_OID"));
        while (f.next().ok())
            if (r.TYPE1.str() == u"LV1" && kmcrm::sameKey(r.DESC1.str(), name))
                out.push_back({ r.DESC3.str(), r.STR1.str() });
        return out;
    }

    int setUp(const char *file, const char *region)
    {
        return kmsys::importStateFile(
            ctx, QDir(GV_CSYSTEM.systemFolder()).filePath(QLatin1String(file)), QString::fromLatin1(region));
    }
};

TEST_F(StateSetup, ShippedFilesListEachStateOnce)
{
    const QDir system(GV_CSYSTEM.systemFolder());
    // A file the user removed is written again at the next start; one already there is kept.
    for (const char *f : { "states_us.csv", "states_my.csv", "states_au.csv" })
        QFile::remove(system.filePath(QLatin1String(f)));
    QFile own(system.filePath(QStringLiteral("states_au.csv")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("Victoria,VIC\r\n\r\nTasmania\r\n\"Jervis Bay, Territory\",JBT\r\nnew south wales,from the AU file\r\n");
    own.close();
    EXPECT_EQ(kmsys::writeStateFiles(), 2);

    // A state typed by hand keeps its own description and region.
    {
        abc::FileManager &f = kmdata::Access_SYSDEF(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(f, QStringLiteral("S")).ok());
        f.clearBuffer();
        auto &r = kmdata::SYSDEF_RECORD(ctx);
        r.OID = "HANDOID";
        r.CODESTR = "HAND";
        r.TYPE1 = "LV1";
        r.DESC1 = "TEXAS";
        r.DESC3 = "mine";
        ASSERT_TRUE(f.insert().ok());
    }
    EXPECT_EQ(setUp("states_us.csv", "United States"), 55);
    EXPECT_EQ(setUp("states_my.csv", "Malaysia"), 16);
    // The user's own AU file: a blank line passed over, a one-value line, a quoted name with a comma.
    EXPECT_EQ(setUp("states_au.csv", "Australia"), 4);

    ASSERT_EQ(states(QStringLiteral("Texas")).size(), 1u);
    EXPECT_EQ(states(QStringLiteral("Texas")).front().description, u"mine");
    EXPECT_EQ(states(QStringLiteral("Texas")).front().region, u"");
    ASSERT_EQ(states(QStringLiteral("California")).size(), 1u);
    EXPECT_EQ(states(QStringLiteral("California")).front().description, u"CA");
    EXPECT_EQ(states(QStringLiteral("California")).front().region, u"United States");
    ASSERT_EQ(states(QStringLiteral("Wilayah Persekutuan Labuan")).size(), 1u);
    EXPECT_EQ(states(QStringLiteral("Wilayah Persekutuan Labuan")).front().description, u"LBN, Federal Territory");
    ASSERT_EQ(states(QStringLiteral("Tasmania")).size(), 1u);
    EXPECT_EQ(states(QStringLiteral("Tasmania")).front().description, u"");
    EXPECT_EQ(states(QStringLiteral("Jervis Bay, Territory")).size(), 1u);

    // A second run adds nothing.
    EXPECT_EQ(setUp("states_us.csv", "United States"), 0);
    EXPECT_EQ(setUp("states_au.csv", "Australia"), 0);
    // A missing file is said as such and lists nothing.
    EXPECT_EQ(setUp("states_none.csv", "Nowhere"), -1);
}

TEST_F(StateSetup, ANameInTwoFilesTakesTheRegionOfTheFirst)
{
    const QString a = writeFile(QStringLiteral("a.csv"), "Georgia,GA\r\n");
    const QString b = writeFile(QStringLiteral("b.csv"), "georgia,the other\r\nAdjara,AJ\r\n");
    EXPECT_EQ(kmsys::importStateFile(ctx, a, QStringLiteral("United States")), 1);
    EXPECT_EQ(kmsys::importStateFile(ctx, b, QStringLiteral("Elsewhere")), 1);
    ASSERT_EQ(states(QStringLiteral("Georgia")).size(), 1u);
    EXPECT_EQ(states(QStringLiteral("Georgia")).front().region, u"United States");
}

} // namespace
