#include "sys/imports/textreader.h"

#include <gtest/gtest.h>

namespace
{

QStringList records(const QByteArray &bytes, QChar separator = u',')
{
    kmsys::ImportRecordReader reader(bytes, separator);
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

TEST(ImportReader, ReadsLinesWholeWithEitherLineEnd)
{
    const QByteArray longLine = "a," + QByteArray(3000, 'y');
    EXPECT_EQ(records("a,b\r\nc,d\ne,f"), (QStringList { "a,b", "c,d", "e,f" }));
    EXPECT_EQ(records(longLine + "\n"), QStringList { QString::fromLatin1(longLine) });
    EXPECT_EQ(records("1,x\n\n2,3\n"), (QStringList { "1,x", "2,3" }));
    // A fixed-length file has no quoting: each line is a record.
    EXPECT_EQ(records("\"x\ny\"", QChar()), (QStringList { "\"x", "y\"" }));
}

// A quote left open is the fault of its own line: the lines after it are read as they stand, each
// with its number in the file.
TEST(ImportReader, AQuoteLeftOpenMarksItsLineAloneAndTheRestAreRead)
{
    kmsys::ImportRecordReader reader("1,\"Closed, name\",a\n\n3,\"Open name,b\n4,Next,c\n5,  \"say \"\"hi,d\n6,5\" disk,e\n", u',');
    struct Line {
        QString text;
        qint64 number;
        bool open;
    };
    std::vector<Line> lines;
    QString record;
    while (reader.next(record))
        lines.push_back({ record, reader.lineNumber(), reader.unclosedQuote() });
    ASSERT_EQ(lines.size(), 5u);
    const std::pair<qint64, bool> expected[] = { { 1, false }, { 3, true }, { 4, false }, { 5, true }, { 6, false } };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].number, expected[i].first) << qPrintable(lines[i].text);
        EXPECT_EQ(lines[i].open, expected[i].second) << qPrintable(lines[i].text);
    }
    EXPECT_EQ(lines[2].text, QStringLiteral("4,Next,c"));
    // Without a separator there is nothing to quote.
    kmsys::ImportRecordReader fixed("\"Open\n", QChar());
    ASSERT_TRUE(fixed.next(record));
    EXPECT_FALSE(fixed.unclosedQuote());
}

// A quoted value may run over line ends (RFC 4180): the record is read whole, its value keeping the
// line breaks, and the lines after it are records of their own.
TEST(ImportReader, AQuotedValueRunsOverLinesIntoOneRecord)
{
    struct Record {
        QString text;
        qint64 first, last;
        bool open;
    };
    const auto read = [](const QByteArray &bytes) {
        kmsys::ImportRecordReader reader(bytes, u',');
        std::vector<Record> out;
        QString record;
        while (reader.next(record))
            out.push_back({ record, reader.lineNumber(), reader.lastLine(), reader.unclosedQuote() });
        return out;
    };
    const auto lines = read("a,b,c\r\n1,2,3\r\n\"Once upon \r\na time\",5,6\r\n7,8,9\r\n\"x\n\n\"\"y\"\"\"  ,z\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].text, QStringLiteral("\"Once upon \na time\",5,6"));
    EXPECT_EQ(std::make_pair(lines[2].first, lines[2].last), std::make_pair(qint64(3), qint64(4)));
    EXPECT_EQ(kmsys::splitImportRecord(lines[2].text, u','), (QStringList { "Once upon \na time", "5", "6" }));
    EXPECT_EQ(lines[3].text, QStringLiteral("7,8,9"));
    EXPECT_EQ(lines[3].first, 5);
    // An empty line inside the value is part of it.
    EXPECT_EQ(kmsys::splitImportRecord(lines[4].text, u','), (QStringList { "x\n\n\"y\"  ", "z" }));
    EXPECT_EQ(std::make_pair(lines[4].first, lines[4].last), std::make_pair(qint64(6), qint64(8)));

    // A value may run over the record's first line and 19 more; one longer never closes, and a quote
    // that closes on a later line without ending its field was never a value that ran on: the
    // first line alone is refused, the others are read as they stand.
    const auto runOver = [](int breaks, const QByteArray &closing) -> QByteArray {
        QByteArray bytes = "1,\"start";
        for (int i = 0; i < breaks; ++i)
            bytes += "\nmore";
        return bytes + closing + "\n";
    };
    EXPECT_EQ(read(runOver(kmsys::ImportRecordReader::kMaxRecordLines - 1, "\",x")).size(), 1u);
    const auto tooLong = read(runOver(kmsys::ImportRecordReader::kMaxRecordLines, "\",x"));
    ASSERT_EQ(tooLong.size(), std::size_t(kmsys::ImportRecordReader::kMaxRecordLines + 1));
    EXPECT_TRUE(tooLong[0].open);
    EXPECT_EQ(tooLong[0].text, QStringLiteral("1,\"start"));
    EXPECT_EQ(tooLong[1].text, QStringLiteral("more"));
    EXPECT_FALSE(tooLong[1].open);
    const auto notAnEnd = read("1,\"Open name,a\n2,\"Quoted\",b\n3,c\n");
    ASSERT_EQ(notAnEnd.size(), 3u);
    EXPECT_TRUE(notAnEnd[0].open);
    EXPECT_EQ(notAnEnd[1].text, QStringLiteral("2,\"Quoted\",b"));
    EXPECT_FALSE(notAnEnd[1].open);
}

// Each line is read as UTF-8 when it is, else as code page 1252: one stray byte garbles no other line.
TEST(ImportReader, DecodesEachLineOnItsOwn)
{
    kmsys::ImportRecordReader reader("\xEF\xBB\xBFZo\xC3\xAB,1\nM\xFCller \x80,2\nCaf\xC3\xA9,3\nend \xC3\n", u',');
    QStringList texts;
    std::vector<qint64> cp1252;
    QString record;
    while (reader.next(record)) {
        texts << record;
        if (reader.readAsCp1252())
            cp1252.push_back(reader.lineNumber());
    }
    EXPECT_EQ(texts, (QStringList { QStringLiteral("Zoë,1"), QStringLiteral("Müller €,2"), QStringLiteral("Café,3"),
                         QStringLiteral("end Ã") }));
    EXPECT_EQ(cp1252, (std::vector<qint64> { 2, 4 }));
    EXPECT_EQ(kmsys::decodeImportLine("\x81\x8D\x9F"), QStringLiteral("\u0081\u008D\u0178"));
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
