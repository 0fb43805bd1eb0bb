#include "sys/imports/textreader.h"

#include <gtest/gtest.h>

namespace
{

QStringList records(const QString &text, QChar separator = u',')
{
    kmsys::ImportRecordReader reader(text, separator);
    QStringList out;
    QString record;
    while (reader.next(record))
        out << record;
    return out;
}

struct SplitCase {
    const char *name;
    QString record;
    QStringList fields;
};

TEST(ImportReader, SplitsRecordsAsRfc4180Says)
{
    const SplitCase cases[] = {
        { "plain", QStringLiteral("a,b,c"), { "a", "b", "c" } },
        { "separator in quotes", QStringLiteral("\"Smith, John\",x"), { "Smith, John", "x" } },
        { "surname and comma unquoted", QStringLiteral("Smith, John,x"), { "Smith", "John", "x" } },
        { "doubled quotes", QStringLiteral("\"say \"\"hi\"\"\",b"), { "say \"hi\"", "b" } },
        { "line break in quotes", QStringLiteral("\"1 Main St\r\nFloor 2\",b"), { "1 Main St\nFloor 2", "b" } },
        { "empty fields", QStringLiteral(",,x,"), { "", "", "x", "" } },
        { "leading blanks go", QStringLiteral("  a,   \"b\""), { "a", "b" } },
        { "quote inside a plain field", QStringLiteral("5\" disk,b"), { "5\" disk", "b" } },
        { "other separator", QStringLiteral("a;b"), { "a;b" } },
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(kmsys::splitImportRecord(c.record, u','), c.fields) << c.name;
    EXPECT_EQ(kmsys::splitImportRecord(QStringLiteral("a;\"b;c\""), u';'), (QStringList { "a", "b;c" }));
}

TEST(ImportReader, ReadsTheFirstFiftyColumnsEachCutTo100)
{
    QStringList sixty;
    for (int i = 1; i <= 60; ++i)
        sixty << QString::number(i);
    sixty[0] = QString(150, u'x');
    const QStringList fields = kmsys::splitImportRecord(sixty.join(u','), u',');
    ASSERT_EQ(fields.size(), 50);
    EXPECT_EQ(fields.first(), QString(100, u'x'));
    EXPECT_EQ(fields.last(), QStringLiteral("50"));
}

TEST(ImportReader, ReadsRecordsWholeWithEitherLineEnd)
{
    const QString longLine = QStringLiteral("a,") + QString(3000, u'y');
    EXPECT_EQ(records(QStringLiteral("a,b\r\nc,d\ne,f")), (QStringList { "a,b", "c,d", "e,f" }));
    EXPECT_EQ(records(longLine + QStringLiteral("\n")), QStringList { longLine });
    // A quoted line break continues the record; empty lines are passed over.
    EXPECT_EQ(records(QStringLiteral("\"x\ny\",1\n\n2,3\n")), (QStringList { "\"x\ny\",1", "2,3" }));
    // A fixed-length file has no quoting: each line is a record.
    EXPECT_EQ(records(QStringLiteral("\"x\ny\""), QChar()), (QStringList { "\"x", "y\"" }));
}

TEST(ImportReader, DecodesUtf8WithOrWithoutBomElseCodePage1252)
{
    EXPECT_EQ(kmsys::decodeImportText(QByteArray("\xEF\xBB\xBFM\xC3\xBCller")), QStringLiteral("Müller"));
    EXPECT_EQ(kmsys::decodeImportText(QByteArray("M\xC3\xBCller")), QStringLiteral("Müller"));
    EXPECT_EQ(kmsys::decodeImportText(QByteArray("M\xFCller \x80")), QStringLiteral("Müller €"));
}

TEST(ImportReader, FixedFieldsReadNothingOutsideTheLine)
{
    const QString line = QStringLiteral("ABCDEFGH");
    struct Case {
        int start, end;
        const char *value;
    };
    const Case cases[] = { { 1, 3, "ABC" }, { 6, 20, "FGH" }, { 0, 3, "" }, { -4, 2, "" }, { 5, 4, "" }, { 9, 12, "" },
        { 8, 8, "H" } };
    for (const Case &c : cases)
        EXPECT_EQ(kmsys::fixedImportField(line, c.start, c.end), QString::fromLatin1(c.value))
            << c.start << "-" << c.end;
}

} // namespace
