// A table's rows in the order of a key of their partner row, read a page at a time.

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/ui/context.h"
#include "platform/ui/partnerorder.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

namespace
{

using namespace fixture;

class PartnerOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        abc::Context &records
            = ctx.attach(std::make_shared<abc::Context>(fixture::registry(), ctx.threadNo()));
        ctx.bindRequestCodes(&records.GLOBALREQUEST, &records.GLOBALRESPONSE, &records.VCRREQUEST);
        abc::FileManager &people = Access_PERSON(db());
        abc::FileManager &addresses = Access_ADDR(db());
        ASSERT_TRUE(people.open().ok());
        ASSERT_TRUE(addresses.open().ok());
        const struct {
            int no;
            const char *name, *city;
        } persons[] = { { 1, "Name 01", "Oslo" }, { 2, "name 02", "Oslo" }, { 3, "Name 03", "Paris" },
            { 40, "Name 00", "Oslo" }, { 52, "NAME 02", "Oslo" } };
        for (const auto &p : persons) {
            people.PRIMEFIELDS();
            PERSON_RECORD(db()).NAME = p.name;
            PERSON_RECORD(db()).CITY = p.city;
            PERSON_RECORD(db()).NO = p.no;
            ASSERT_TRUE(people.insert().ok());
            oid[p.no] = PERSON_RECORD(db()).OID.str();
        }
        // One line each, two for person 2; person 3 is in Paris, one line is not "main", one has
        // no person.
        const std::pair<int, const char *> lines[] = { { 52, "main" }, { 2, "main" }, { 2, "main" }, { 1, "main" },
            { 3, "main" }, { 40, "other" }, { 0, "main" }, { 40, "main" } };
        for (const auto &[no, line] : lines) {
            addresses.PRIMEFIELDS();
            ADDR_RECORD(db()).SOID = no ? oid[no] : QStringLiteral("nobody");
            ADDR_RECORD(db()).LINE1 = line;
            ASSERT_TRUE(addresses.insert().ok());
            ids.push_back(addresses.position());
        }
    }

    abc::Context &db() { return *ctx.find<abc::Context>(); }

    fixture::Folder folder;
    ui::WindowContext ctx;
    std::map<int, QString> oid;
    std::vector<ui::RowId> ids; // of the lines, in the order written
};

TEST_F(PartnerOrderTest, RowsComeOnceInThePartnersKeyOrderPageByPageBothWays)
{
    ui::PartnerOrderRows rows(Relate_ADDR(db()), Access_PERSON(db()), "SOID", "OID", "DK_NAME", "BY_NAME");
    rows.partnerIs("CITY", "Oslo");
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("BY_NAME"));
    ASSERT_EQ(q.key, int(rows.keys().size()) - 1);
    q.conditions = { ui::RowCondition::is("LINE1", "main") };
    const int no = rows.indexOf("PER:NO");
    ASSERT_GT(no, rows.indexOf("LINE1"));
    EXPECT_EQ(rows.keyFields(q.key), std::vector<int> { rows.indexOf("PER:NAME") });

    // By name without case, then by the person written first, then by the line.
    const std::vector<ui::RowId> expected = { ids[7], ids[3], ids[1], ids[2], ids[0] };
    for (int size : { 1, 2, 5, 9 }) {
        std::vector<ui::RowId> forward, backward;
        std::optional<QVariantList> at;
        for (;;) {
            const auto page = rows.fetch(q, at, ui::RowSource::Forward, false, size);
            for (const auto &r : page)
                forward.push_back(r.id);
            if (int(page.size()) < size)
                break;
            at = page.back().key;
        }
        at.reset();
        for (;;) {
            const auto page = rows.fetch(q, at, ui::RowSource::Backward, false, size);
            for (const auto &r : page)
                backward.insert(backward.begin(), r.id);
            if (int(page.size()) < size)
                break;
            at = page.back().key;
        }
        EXPECT_EQ(forward, expected) << size;
        EXPECT_EQ(backward, expected) << size;
    }

    // A find lands on the first row of the name; a position comes back for a listed row only.
    const auto found = rows.fetch(q, rows.seekKey(q, { "NAME 02" }), ui::RowSource::Forward, true, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().id, ids[1]);
    EXPECT_EQ(found.front().fields.at(no), "2");
    EXPECT_EQ(rows.keyOf(q, ids[1]), found.front().key);
    for (std::size_t left : { 4, 5, 6 })
        EXPECT_EQ(rows.keyOf(q, ids[left]), std::nullopt) << left;
}

} // namespace
