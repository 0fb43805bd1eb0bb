/*
 * Checks the generated table descriptions as data, without opening a table, for both the real
 * registry and the fixture's. Shared helpers walk a registry and report each bad entry by its
 * label, so one run lists all the slips. The last test runs the generator itself on a malformed
 * dictionary and expects it to stop.
 */
#include "data/dictionary/registry.h"
#include "platform/abc/tablesupport.h"
#include "tests/data/fixtures/gen/registry.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Every table whose catalogue states a record size must add up to it: a slip in a transcribed
// field list shows here with the table's name.
void expectDeclaredSizes(const abc::Registry &r)
{
    for (int i = 0; i < r.count; ++i) {
        const abc::TableInfo &t = r.at(i);
        // Aliases are skipped because their base is checked in its own turn; a negative size means
        // none is stated.
        if (t.isAlias() || t.declaredSize < 0)
            continue;
        EXPECT_EQ(t.recordSize(), t.declaredSize) << t.label() << ": the fields add up to " << t.recordSize()
                                                  << " bytes, the catalogue says " << t.declaredSize;
    }
}

void expectEveryRelationResolved(const abc::Registry &r)
{
    // The registry collects the relations it could not resolve, and each becomes a failure of its
    // own.
    for (int i = 0; i < r.unresolvedCount; ++i)
        ADD_FAILURE() << r.unresolved[i];
}

TEST(Dictionary, DeclaredRecordSizesMatchTheFields)
{
    expectDeclaredSizes(kmdata::registry());
    expectDeclaredSizes(fixture::registry());
}

TEST(Dictionary, EveryRelationNamesDeclaredTables)
{
    expectEveryRelationResolved(kmdata::registry());
    expectEveryRelationResolved(fixture::registry());
}

TEST(Dictionary, TablesHaveANameVariableAndAliasesUseTheirBases)
{
    for (const abc::Registry *r : { &kmdata::registry(), &fixture::registry() }) {
        for (int i = 0; i < r->count; ++i) {
            const abc::TableInfo &t = r->at(i);
            // A table's index must equal its position in the registry, or looking it up by index
            // would give another table.
            EXPECT_EQ(t.index, i) << t.label();
            if (t.isAlias()) {
                // Compared as pointers or numbers with the base, so an alias cannot carry a
                // differing layout.
                EXPECT_EQ(t.store.columns, t.base().store.columns) << t.label();
                EXPECT_EQ(t.store.keyCount, t.base().store.keyCount) << t.label();
            } else {
                EXPECT_NE(t.nameVar, nullptr) << t.label() << " has no name variable";
            }
        }
    }
}

TEST(Dictionary, AMalformedLineStopsTheGeneratorWithItsFileAndLine)
{
    QTemporaryDir out;
    QProcess p;
    // The interpreter, generator and bad dictionary come from macros set by the build.
    p.start(QStringLiteral(KM_PYTHON),
        { QStringLiteral(KM_DICT_GENERATOR), QStringLiteral("--namespace"), QStringLiteral("x"),
            QStringLiteral("--out"), out.path(), QStringLiteral("--include-dir"), QStringLiteral("x"),
            QStringLiteral(KM_BAD_DICT) });
    // Also false when the program cannot be started, so the checks below see a real run.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("badfield.dict:5"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("decimal needs digits and places"))) << err.toStdString();
}

} // namespace
