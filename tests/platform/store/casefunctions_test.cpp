// The server's upper-case and case-blind functions, as a schema an earlier program made may still
// hold them: STRICT, which keeps the server from inlining them into the statements that call them.
#include "platform/store/connection.h"
#include "platform/store/dialect.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using fixture::PERSON;
using fixture::PERSON_Record;

// Counts how many of the two functions are STRICT, so 2 means both and 0 neither. A failed query
// gives -1, which matches none of the expected counts and so cannot pass for "none is strict".
int strictCaseFunctions(store::Connection &c)
{
    // current_schema() keeps the count to this connection's own schema; functions of the same
    // names in other schemas do not disturb it.
    store::Stmt s = c.prepare("SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = "
                              "p.pronamespace WHERE n.nspname = current_schema() AND p.proname IN (?1, ?2) AND "
                              "p.proisstrict");
    s.bind(1, QString::fromStdString(store::Dialect::functionName(store::Dialect::Function::Upper)));
    s.bind(2, QString::fromStdString(store::Dialect::functionName(store::Dialect::Function::Blind)));
    return s && s.step() == store::StepRow ? int(s.integer(0)) : -1;
}

TEST(ServerCaseFunctions, AnOlderSchemasStrictOnesAreMadeInlinableOnOpenAndFindTheSameRows)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "the server's functions only";
    fixture::Folder folder;
    const abc::TableInfo &info = PERSON::info();
    const QString path = folder.path("person.tps");
    // Takes the last column; the check below stops the test if that is no longer NOTES.
    const int notes = info.store.columnCount - 1;
    ASSERT_EQ(QByteArray(info.store.columns[notes].name), "NOTES");
    using Kind = store::Condition::Kind;
    using Cmp = store::Condition::Cmp;
    const std::vector<store::Condition> conditions = {
        store::Condition::match(Kind::Contains, notes, QStringLiteral("STRASSE"), false),
        store::Condition::match(Kind::StartsWith, notes, QStringLiteral("fi"), false),
        store::Condition::match(Kind::EndsWith, notes, QStringLiteral("TEXT"), true),
        store::Condition::compare(notes, Cmp::Eq, QStringLiteral("straße"), true),
        store::Condition::compare(notes, Cmp::Ge, QStringLiteral("plain"), true),
    };
    // Gives the row ids found, one list for each condition in their order, so two runs can be
    // compared whole. It uses EXPECT because ASSERT returns without a value, which a lambda with a
    // result does not allow.
    const auto found = [&](store::Table &t) {
        std::vector<std::vector<store::RowId>> out;
        for (const store::Condition &c : conditions) {
            std::vector<store::RowId> ids;
            EXPECT_TRUE(t.rowsMeeting(c, 0, 100, ids).ok());
            out.push_back(ids);
        }
        return out;
    };
    std::vector<std::vector<store::RowId>> before;
    {
        store::Session session;
        store::Table t(session, info.store);
        ASSERT_TRUE(t.create(path).ok());
        ASSERT_TRUE(t.open(path).ok());
        int oid = 0;
        // The order matters: the last check expects the first two texts to have row ids 1 and 2.
        // The others bring in a ligature, trailing blanks, accented Greek and an empty text.
        for (const char *text : { "Straße", "STRASSE", "ﬁsh shop", "plain Text  ", "Ωμέγας", "" }) {
            PERSON_Record r;
            r.OID = QString::number(++oid);
            r.NAME = QStringLiteral("x");
            store::Row row;
            info.toRow(&r, row);
            row[std::size_t(notes)] = QString::fromUtf8(text);
            ASSERT_TRUE(t.insert(row).ok());
        }
        before = found(t);
        // A newly made schema starts with neither function strict, so the 2 counted after the
        // ALTER statements comes from them alone.
        ASSERT_EQ(strictCaseFunctions(*t.connection()), 0);
        // As an earlier program made them.
        for (const auto f : { store::Dialect::Function::Upper, store::Dialect::Function::Blind })
            ASSERT_TRUE(
                t.connection()->exec("ALTER FUNCTION " + store::Dialect::functionName(f) + "(text) STRICT").ok());
        ASSERT_EQ(strictCaseFunctions(*t.connection()), 2);
    }
    // The first session and its table are gone by now, so this open meets the altered schema
    // through a session that knows nothing of it.
    store::Session fresh;
    store::Table t(fresh, info.store);
    ASSERT_TRUE(t.open(path).ok());
    EXPECT_EQ(strictCaseFunctions(*t.connection()), 0);
    EXPECT_EQ(found(t), before);
    // Comparing the two runs would not notice an answer that is wrong both times, so one is fixed
    // here: a search for STRASSE finds Straße as well, its ß matching SS.
    EXPECT_EQ(before[0], (std::vector<store::RowId> { 1, 2 }));
}

} // namespace
