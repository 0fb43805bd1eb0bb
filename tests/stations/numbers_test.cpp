#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "stationsfixture.h"
#include "sys/setallfilename.h"

#include <set>

namespace
{

class NumberStations : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.UP.OID = "X";
        SETALLFILENAME();
    }
};

// Contacts and companies added at once from two stations, each numbered by its series and by the
// auto-numbered key its add draws: no number twice, and no add refused as a duplicate.
TEST_F(NumberStations, TwoStationsAddingAtOnceNeverShareANumber)
{
    constexpr int perStation = 40;
    struct Kind {
        const char *command;
        abc::FileManager &(*access)(abc::Context &);
        const char *first, *last;
    };
    const Kind kinds[] = {
        { "contacts", kmdata::Access_KM_CONTACT, "000001", "000080" },
        { "companies", kmdata::Access_KM_COMPANY, "C-00001", "C-00080" },
    };
    for (const Kind &kind : kinds) {
        abc::FileManager &file = kind.access(*context);
        // The table exists before the race, as after the first window that opened it.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        const QStringList args { QString::fromLatin1(kind.command), QString::number(perStation) };
        const auto [a, b] = office.runTwo(program("kmsys_numbering_worker"), args, args);
        EXPECT_EQ(a, 0) << kind.command;
        EXPECT_EQ(b, 0) << kind.command;
        std::set<QString> codes;
        std::set<QString> tranNos;
        std::int64_t records = 0;
        file.set(0);
        while (file.next().ok()) {
            ++records;
            if (std::string(kind.command) == "contacts") {
                const auto &r = file.rec<kmdata::KM_CONTACT_Record>();
                codes.insert(r.ID_NO.str());
                tranNos.insert(r.TRAN_NO.value().toString(0));
            } else {
                const auto &r = file.rec<kmdata::KM_COMPANY_Record>();
                codes.insert(r.ACC_CODE.str());
                tranNos.insert(r.TRAN_NO.value().toString(0));
            }
        }
        EXPECT_EQ(records, 2 * perStation) << kind.command;
        EXPECT_EQ(codes.size(), std::size_t(2 * perStation)) << kind.command;
        EXPECT_EQ(tranNos.size(), std::size_t(2 * perStation)) << kind.command;
        EXPECT_TRUE(codes.count(QString::fromLatin1(kind.first))) << kind.command;
        EXPECT_TRUE(codes.count(QString::fromLatin1(kind.last))) << kind.command;
    }
}

} // namespace
