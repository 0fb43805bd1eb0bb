// Lists and forms over a table of the record layer, on the record layer's fixture tables.

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "tests/data/fixtures/fixturedb.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace fixture;

// What the data library's start hook does for every window context: its own record buffers and
// managers, and the request codes in them.
void attachRecords(ui::WindowContext &ctx)
{
    abc::Context &records = ctx.attach(std::make_shared<abc::Context>(fixture::registry(), ctx.threadNo()));
    ctx.bindRequestCodes(&records.GLOBALREQUEST, &records.GLOBALRESPONSE, &records.VCRREQUEST);
}

class TableRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        attachRecords(ctx);
        abc::FileManager &fm = Access_PERSON(records());
        ASSERT_TRUE(fm.open().ok());
        for (int i = 0; i < 60; ++i) {
            fm.PRIMEFIELDS();
            PERSON_RECORD(records()).NAME = QStringLiteral("Name %1").arg(i % 50, 2, 10, QLatin1Char('0'));
            PERSON_RECORD(records()).CITY = i % 3 == 0 ? "Paris" : "Oslo";
            PERSON_RECORD(records()).NO = i;
            ASSERT_TRUE(fm.insert().ok());
        }
        // Equal under the case-insensitive key.
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = "name 07";
        ASSERT_TRUE(fm.insert().ok());
    }

    abc::Context &records() { return *ctx.find<abc::Context>(); }

    fixture::Folder folder;
    ui::WindowContext ctx;
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
};

TEST_F(TableRowsTest, BatchesFromPositionsCoverEveryRowOnceInKeyOrder)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_NAME"));
    for (auto dir : { ui::RowSource::Forward, ui::RowSource::Backward }) {
        QStringList names;
        QSet<ui::RowId> seen;
        std::optional<QVariantList> pos;
        for (;;) {
            const std::vector<ui::SourceRow> batch = rows.fetch(q, pos, dir, false, 7);
            for (const ui::SourceRow &r : batch) {
                EXPECT_FALSE(seen.contains(r.id));
                seen.insert(r.id);
                names.append(r.fields.at(rows.indexOf("NAME")));
            }
            if (batch.size() < 7)
                break;
            pos = batch.back().key;
        }
        EXPECT_EQ(seen.size(), 61);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) {
            return dir == ui::RowSource::Forward ? a.compare(b, Qt::CaseInsensitive) < 0
                                                 : a.compare(b, Qt::CaseInsensitive) > 0;
        });
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(names.at(i).toCaseFolded(), sorted.at(i).toCaseFolded());
    }
}

TEST_F(TableRowsTest, RangeOnADescendingKey)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_CITY"));
    q.rangeLow = QStringList { "Paris" };
    const std::vector<ui::SourceRow> got = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 100);
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.front().fields.at(rows.indexOf("NO")), QStringLiteral("57"));
    EXPECT_EQ(got.back().fields.at(rows.indexOf("NO")), QStringLiteral("0"));
    for (const ui::SourceRow &r : got)
        EXPECT_EQ(r.fields.at(rows.indexOf("CITY")), QStringLiteral("Paris"));
}

TEST_F(TableRowsTest, BufferFieldsReadAndWriteAsPlainTexts)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RecordAccess &rec = rows.record();
    rows.prime();
    EXPECT_EQ(rec.text("AMOUNT"), QStringLiteral("1.50"));
    EXPECT_EQ(rec.text("SRC"), QStringLiteral("MCR"));
    EXPECT_TRUE(rec.setText("AMOUNT", "12.345"));
    EXPECT_EQ(PERSON_RECORD(records()).AMOUNT.scaled(), 1235);
    EXPECT_FALSE(rec.setText("AMOUNT", "12x"));
    EXPECT_FALSE(rec.setText("AMOUNT", "12345678901234"));
    EXPECT_EQ(rec.text("AMOUNT"), QStringLiteral("12.35"));
    EXPECT_TRUE(rec.setText("BORN", "80000"));
    EXPECT_EQ(PERSON_RECORD(records()).BORN, 80000);
    EXPECT_EQ(rows.field(rows.indexOf("BORN")).kind, ui::FieldInfo::Date);
}

// A list of persons with its form, on the context's own buffers.
class PersonList : public ui::WindowManager
{
public:
    PersonList(ui::WindowContext &c)
        : WindowManager(c, "BrowsePerson")
        , rows(Relate_PERSON(*c.find<abc::Context>()))
        , browse(*this, rows, rows)
    {
    }
    rt::Level Init() override
    {
        browse.addTab("By Name");
        browse.addTab("Paris");
        browse.addSortOrder(ui::SortOrder::on("DK_NAME"));
        browse.addSortOrder(ui::SortOrder::on("DK_CITY").range({ "Paris" }).locate(ui::LocatorKind::None));
        browse.addColumn("Name", "NAME");
        browse.addColumn("No", "NO", "@n4");
        browse.setBatchSize(10);
        browse.setUpdateProcedure([](ui::WindowContext &c) {
            ui::TableRows rows(Relate_PERSON(*c.find<abc::Context>()));
            struct Form : ui::FormWindow {
                using FormWindow::FormWindow;
                rt::Level Init() override
                {
                    setRecordName("Person");
                    addField("&Name:", "NAME", {}, true);
                    addField("&Amount:", "AMOUNT", "@n10.2");
                    return FormWindow::Init();
                }
            } form(c, "UpdatePerson", rows);
            form.run();
        });
        browse.open();
        return rt::Level::Benign;
    }
    ui::TableRows rows;
    ui::BrowseClass browse;
};

TEST_F(TableRowsTest, ListLocatesInsertsAndDeletesWithTheRelationRules)
{
    PersonList list(ctx);
    ASSERT_TRUE(list.open());
    EXPECT_EQ(list.browse.rowCount(), 10);
    QTest::keyClicks(list.browse.findEntry(), "name 3");
    EXPECT_EQ(list.browse.rowTexts(list.browse.highlighted()).value(0), QStringLiteral("Name 30"));

    windows.on("UpdatePerson", [](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText("AMOUNT"), QStringLiteral("1.50"));
        f.setFieldText("NAME", "Name 30a");
        f.setFieldText("AMOUNT", "1,234.56");
        f.press("OK");
    });
    list.press("Insert");
    EXPECT_EQ(list.browse.rowTexts(list.browse.highlighted()).value(0), QStringLiteral("Name 30a"));
    EXPECT_EQ(PERSON_RECORD(records()).AMOUNT.scaled(), 123456);

    // The person's addresses go with it (delete cascade).
    const QString oid = PERSON_RECORD(records()).OID.str();
    abc::FileManager &addr = Access_ADDR(records());
    ASSERT_TRUE(addr.open().ok());
    addr.PRIMEFIELDS();
    ADDR_RECORD(records()).SOID = oid;
    ASSERT_TRUE(addr.insert().ok());
    messages.answer(rt::Button::Yes);
    list.press("Delete");
    EXPECT_EQ(list.browse.rowTexts(list.browse.highlighted()).value(0), QStringLiteral("Name 31"));
    std::int64_t n = -1;
    addr.records(n);
    EXPECT_EQ(n, 0);

    list.browse.selectTab(1);
    EXPECT_EQ(list.browse.rowTexts(0).value(1), QStringLiteral("57"));
    list.close();
}

} // namespace
