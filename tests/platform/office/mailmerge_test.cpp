// The word-processor merge: its data file and a .docx merged and read back.
#include "platform/office/mailmerge.h"
#include "platform/rt/process.h"
#include "xlsxread.h"
#include "zipwrite.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace
{

// Entities stay escaped, so expected texts contain "&lt;" where the value had "<". The pattern
// wants a space or ">" right after "w:t", which keeps other elements such as w:tab out.
QString text(const QByteArray &xml)
{
    // The visible text of the document part: every w:t's content.
    static const QRegularExpression t(QStringLiteral("<w:t(?:\\s[^>]*)?>([^<]*)</w:t>"));
    QString out;
    for (auto it = t.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        out += it.next().captured(1);
    return out;
}

// The template holds a simple field (Name, with a bold result), a complex field spread over
// several runs (CompanyName), a merge field the data lacks (Unknown) and a DATE field that is no
// merge field. The section properties stand last in the body, where they must occur once however
// many rows are merged.
const QByteArray kDocument = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:r><w:t xml:space="preserve">Dear </w:t></w:r><w:fldSimple w:instr=" MERGEFIELD Name \* MERGEFORMAT "><w:r><w:rPr><w:b/></w:rPr><w:t>«Name»</w:t></w:r></w:fldSimple><w:r><w:t>,</w:t></w:r></w:p>
<w:p><w:r><w:rPr><w:i/></w:rPr><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> MERGEFIELD "CompanyName" </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>«CompanyName»</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve"> / </w:t></w:r><w:fldSimple w:instr=" MERGEFIELD Unknown "><w:r><w:t>«Unknown»</w:t></w:r></w:fldSimple><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> DATE </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1/1/2020</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>
<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";

TEST(WordMerge, TheDataFileReadsBackWithItsHeaderTabsAndDoubledQuotes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w123456.csv"));
    const QStringList header { QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("CompanyName") };
    // The quotes have to be doubled in the file, and the tab inside the last value must not be
    // taken for a separator.
    const QStringList row { QStringLiteral("C1"), QStringLiteral("Ann \"the\" Smith"), QStringLiteral("A\tB") };
    const QString longValue(3000, u'x');
    {
        // The inner block closes the file, so everything is on disk before readMergeData opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((office::mergeDataLine(header) + QStringLiteral("\r\n") + office::mergeDataLine(row)
            + QStringLiteral("\r\n") + office::mergeDataLine({ QStringLiteral("C2"), longValue, QString() })
            + QStringLiteral("\r\n"))
                    .toUtf8());
    }
    EXPECT_EQ(office::mergeDataLine(header), QStringLiteral("\"ID\"\t\"Name\"\t\"CompanyName\""));
    // Each value is quoted and an inner quote is written twice, so a"b takes six characters in the
    // file.
    EXPECT_EQ(office::mergeDataLine({ QStringLiteral("a\"b") }), QStringLiteral("\"a\"\"b\""));
    const std::optional<office::MergeData> data = office::readMergeData(path);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->fields, header);
    ASSERT_EQ(data->rows.size(), 2);
    EXPECT_EQ(data->rows[0], row);
    EXPECT_EQ(data->rows[1].value(1), longValue) << "no line is cut";
    // The last value of this row is empty and still counts as a column.
    EXPECT_EQ(data->rows[1].size(), 3);
}

TEST(WordMerge, ADocxIsMergedOnceARowWithSimpleAndComplexFields)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("letter.docx"));
    // The merge settings have to go from the result, while the unrelated zoom setting shows that
    // the rest of the part is kept.
    const QByteArray settings
        = R"(<w:settings xmlns:w="x"><w:mailMerge><w:mainDocumentType w:val="formLetters"/></w:mailMerge><w:zoom w:percent="100"/></w:settings>)";
    ASSERT_TRUE(writeZip(source,
        { { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", kDocument },
            { "word/settings.xml", settings } }));
    office::MergeData data;
    // The template spells the second field CompanyName, so field names have to match without
    // regard to case.
    data.fields = { QStringLiteral("Name"), QStringLiteral("companyname") };
    // The first value holds markup characters that must be escaped to keep the XML valid. The
    // second row has no company, so its field has to vanish rather than show its placeholder.
    data.rows = { { QStringLiteral("Ann <&> Smith"), QStringLiteral("Acme") }, { QStringLiteral("Bob"), QString() } };
    const QString out = dir.filePath(QStringLiteral("merged.docx"));
    ASSERT_EQ(office::mergeDocx(source, data, out), QString());

    const std::optional<QByteArray> merged = xlsxread::entry(out, "word/document.xml");
    ASSERT_TRUE(merged);
    // Two rows give two copies of the text. In the second one the empty company leaves "Dear Bob,"
    // directly before " / ", while the unknown field and the date keep the results they had in the
    // template.
    EXPECT_EQ(text(*merged),
        QStringLiteral("Dear Ann &lt;&amp;&gt; Smith,Acme / «Unknown»1/1/2020Dear Bob, / «Unknown»1/1/2020"));
    // Page breaks stand between the copies, so two rows need just one.
    EXPECT_EQ(merged->count("w:type=\"page\""), 1);
    EXPECT_EQ(merged->count("<w:sectPr>"), 1) << "the section closes the document once";
    EXPECT_TRUE(merged->contains("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Bob</w:t>"))
        << "the value keeps the field's format";
    EXPECT_FALSE(merged->contains("MERGEFIELD Name"));
    EXPECT_TRUE(merged->contains("MERGEFIELD Unknown")) << "a field the data lacks keeps its result";
    const std::optional<QByteArray> settingsOut = xlsxread::entry(out, "word/settings.xml");
    ASSERT_TRUE(settingsOut);
    EXPECT_FALSE(settingsOut->contains("mailMerge"));
    EXPECT_TRUE(settingsOut->contains("w:zoom"));
    // Parts the merge does not change have to be carried over too.
    EXPECT_TRUE(xlsxread::entry(out, "[Content_Types].xml"));
}

TEST(WordMerge, ABinaryDocOrAFileThatIsNoDocumentIsRefusedAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("old.doc"));
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0'));
    f.close();
    const QString out = dir.filePath(QStringLiteral("merged.docx"));
    // Without LibreOffice's converter the refusal names the package that brings it.
    rt::setProgramPath(QStringLiteral("soffice"), dir.filePath(QStringLiteral("no/soffice")));
    const QString error = office::mergeDocx(doc, {}, out);
    // Cleared right after the call, since the setting outlasts the test.
    rt::setProgramPath(QStringLiteral("soffice"), QString());
    EXPECT_TRUE(error.contains(QStringLiteral("old.doc is a binary Word document (.doc)"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("libreoffice-writer-nogui"))) << error.toStdString();
    // A refused merge must not leave an output file that a caller could take for a result.
    EXPECT_FALSE(QFile::exists(out));
    const QString junk = dir.filePath(QStringLiteral("junk.docx"));
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write("not a zip");
    j.close();
    // The name says .docx but the content is no zip archive, so the refusal has to come from
    // reading the file.
    EXPECT_FALSE(office::mergeDocx(junk, {}, out).isEmpty());
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
