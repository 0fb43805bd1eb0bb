// The word-processor stand-in: the merge data file, RTF and .docx letters merged for three
// contacts, merge fields added, printing, refused templates and the hand-over to the desktop.
#include "platform/office/docxdocument.h"
#include "platform/office/mailmerge.h"
#include "platform/office/mergedata.h"
#include "platform/office/rtf.h"
#include "platform/office/rtfdocument.h"
#include "platform/office/spelling.h"
#include "platform/office/wordconvert.h"
#include "platform/office/wordole.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "util/tempnames.h"
#include "xlsxread.h"
#include "zipwrite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace
{

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Replaces an existing file. A short write counts as failure; the file is closed when the function
// returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array for a file that cannot be opened, so a caller cannot tell that from an
// empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three contacts, the second without a second address line.
const QStringList kTitles = { s("Name"), s("Company"), s("Address2"), QString(), s("Ignored") };
// The values line up with the first three titles. They hold characters that mean something in the
// formats they pass through: quotes in the data file, braces and a backslash in RTF, & and angle
// brackets in XML. Bob's empty address line shows what becomes of a paragraph whose field has no
// value.
const QList<QStringList> kContacts = { { s("Ann \"A\" Smith"), s("Acme {Ltd}\\"), s("Suite 4") },
    { s("Bob Jones"), s("Bolt & Co"), QString() }, { s("Cy Young"), s("<Cy>"), s("Floor 2") } };

// Writes the titles and the three contacts and returns the path. open() and close() return an
// error text, which is empty on success. With no path given the file gets a fixed name, so a
// second call in the same folder writes the same file again.
QString writeData(const QString &dir, const office::MergeDataFormat &format = {}, QString path = QString())
{
    if (path.isEmpty())
        path = dir + QStringLiteral("/w123456.csv");
    office::MergeDataWriter writer(format);
    EXPECT_EQ(writer.open(path), QString());
    writer.writeTitles(kTitles);
    // The values are all far shorter than the 40 passed here, so the tests can compare rows that
    // were read back with kContacts directly.
    for (const QStringList &c : kContacts)
        writer.writeValues(c, 40);
    EXPECT_EQ(writer.close(), QString());
    return path;
}

// Puts the field instruction in several shapes: in a nested group in the header, in lower case and
// quotes with a switch after it, and bare. Unknown has no column in the data and INCLUDEPICTURE is
// no merge field, so both have to keep their results, KEEP and pic. The address line stands alone
// in its paragraph, which disappears for the contact without one.
const QByteArray kRtfLetter = R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}}
{\header \pard\plain\f0\fs20 To {\field{\*\fldinst { MERGEFIELD Name }}{\fldrslt {\f0 <<Name>>}}}\par}
{\footer \pard\plain\f0\fs16 Page footer\par}
\pard\plain\f0\fs24 Dear {\field{\*\fldinst MERGEFIELD  "name" \\* MERGEFORMAT }{\fldrslt {\b \'abName\'bb}}},\par
{\field{\*\fldinst MERGEFIELD Company}{\fldrslt Company}}\par
{\field{\*\fldinst MERGEFIELD Address2}{\fldrslt Address2}}\par
Ref {\field{\*\fldinst MERGEFIELD Unknown}{\fldrslt KEEP}} {\field{\*\fldinst INCLUDEPICTURE "http://example.invalid/x.png"}{\fldrslt pic}}\par
Yours\par
})";

// Holds a field as one fldSimple element and another in the long form, where begin, separate and
// end marks surround the instruction and the result. [CITY] is plain text, to be replaced before a
// merge. The section at the end refers to the header by rId9, which has to match the relationship
// below.
const QByteArray kDocxBody = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>
<w:p><w:r><w:t xml:space="preserve">Dear </w:t></w:r><w:fldSimple w:instr=" MERGEFIELD name "><w:r><w:rPr><w:b/></w:rPr><w:t>«Name»</w:t></w:r></w:fldSimple></w:p>
<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> MERGEFIELD Company </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>«Company»</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>
<w:p><w:fldSimple w:instr=" MERGEFIELD Address2 "><w:r><w:t>«Address2»</w:t></w:r></w:fldSimple></w:p>
<w:p><w:r><w:t>Yours, [CITY]</w:t></w:r></w:p>
<w:sectPr><w:headerReference w:type="default" r:id="rId9"/><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";

// The name stands here as a placeholder and not as a field, so a merge leaves it alone until a
// field has been added in its place.
const QByteArray kDocxHeader = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r><w:t xml:space="preserve">For [NAME] only</w:t></w:r></w:p></w:hdr>)";

// Leads from the id used in the body's section to the header part. The target is relative to the
// word folder.
const QByteArray kDocxRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/></Relationships>)";

// Gives the body and the header their content types. A merge that adds header parts has to add an
// Override for each of them.
const QByteArray kDocxTypes = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/></Types>)";

// Packs the four parts into a .docx and returns its path. The name is fixed, so a folder holds one
// such letter.
QString writeDocx(const QString &dir)
{
    const QString path = dir + QStringLiteral("/letter.docx");
    EXPECT_TRUE(writeZip(path,
        { { "[Content_Types].xml", kDocxTypes }, { "word/document.xml", kDocxBody },
            { "word/_rels/document.xml.rels", kDocxRels }, { "word/header1.xml", kDocxHeader } }));
    return path;
}

// The files handed to the desktop, in place of xdg-open.
class WordStandIn : public ::testing::Test
{
protected:
    // Replaces the hand-over to the desktop with a function that notes the path and reports
    // success through an empty string. The function keeps a pointer to this fixture, so it must be
    // taken out again before the fixture goes.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        office::setDocumentOpener([this](const QString &file) {
            opened << file;
            return QString();
        });
    }
    // The opener and the printer factory outlast a single test, so both are reset here or the next
    // test would call into a fixture that no longer exists. The files handed over are deleted
    // wherever they lie.
    void TearDown() override
    {
        office::setDocumentOpener({});
        office::setPrinterFactory({});
        for (const QString &f : opened)
            QFile::remove(f);
    }
    QTemporaryDir dir;
    // Paths in the order in which they were handed over. Tests also add files of their own here to
    // have them deleted at the end.
    QStringList opened;
};

TEST(MergeDataFile, WhatTheWriterWritesTheEngineReadsBack)
{
    struct Case {
        const char *what;
        office::MergeDataFormat format;
        QString firstLine;
    };
    // The flag in the format tells whether the separator also follows the last text, which is the
    // difference between the first two expected lines.
    const Case cases[] = {
        { "TAB after every text", { u'\t', true }, s("\"Name\"\t\"Company\"\t\"Address2\"\t") },
        { "TAB between texts", { u'\t', false }, s("\"Name\"\t\"Company\"\t\"Address2\"") },
        { "a comma the user chose", { u',', true }, s("\"Name\",\"Company\",\"Address2\",") },
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = writeData(dir.path(), c.format);
        const QString text = QString::fromUtf8(readFile(path));
        EXPECT_EQ(text.section(QStringLiteral("\r\n"), 0, 0), c.firstLine) << c.what << ": titles end at the blank one";
        EXPECT_TRUE(text.contains(QStringLiteral("\"Ann \"\"A\"\" Smith\""))) << c.what << ": a quote is doubled";
        // The format is worked out from the text and not taken from the case, so detection is
        // tested together with reading.
        const std::optional<office::MergeData> data = office::readMergeData(path, office::detectMergeDataFormat(text));
        ASSERT_TRUE(data) << c.what;
        EXPECT_EQ(data->fields, (QStringList { s("Name"), s("Company"), s("Address2") })) << c.what;
        ASSERT_EQ(data->rows.size(), 3) << c.what;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(data->rows[r], kContacts[r]) << c.what << ", row " << r;
    }

    // A value with a TAB, an empty one and a line far past 1,024 characters come back whole.
    const QString tabbed = s("a\tb");
    const QString empty;
    const QString longValue(2000, u'x');
    // The TAB inside the first value stands between quotes and so does not separate. The record is
    // 2,012 characters long: 5, 2 and 2,002 for the quoted texts and one for each of the three
    // TABs.
    const QString line = office::mergeDataRecord({ tabbed, empty, longValue }, { u'\t', true });
    EXPECT_EQ(line, s("\"a\tb\"\t\"\"\t\"") + longValue + s("\"\t"));
    // The record has no line end after it, and the last line still has to count as a row.
    const office::MergeData back = office::parseMergeData(QStringLiteral("\"T1\"\t\"T2\"\t\"T3\"\t\r\n") + line);
    ASSERT_EQ(back.rows.size(), 1);
    EXPECT_EQ(back.rows[0], (QStringList { tabbed, empty, longValue }));
    // The column width cuts a value before it is written, and trailing blanks go.
    EXPECT_EQ(office::mergeDataRecord({ QString(50, u'y') + s("  "), s("z  ") }, {}, 40),
        u'"' + QString(40, u'y') + s("\"\t\"z\""));

    // A blank separator puts the texts directly after one another.
    const office::MergeDataFormat none { u' ', true };
    EXPECT_EQ(office::mergeDataRecord({ s("a"), s("b") }, none), s("\"a\"\"b\""));
    // Without a separator the quotes alone mark the limits: the titles become "Name""City" and the
    // row "Ann""". The same characters could be one text with a doubled quote in it, so the parser
    // needs to be told the format that was detected.
    const QString joined = office::mergeDataRecord({ s("Name"), s("City") }, none) + s("\r\n")
        + office::mergeDataRecord({ s("Ann"), QString() }, none) + s("\r\n");
    EXPECT_FALSE(office::detectMergeDataFormat(joined).hasSeparator());
    const office::MergeData unseparated = office::parseMergeData(joined, office::detectMergeDataFormat(joined));
    EXPECT_EQ(unseparated.fields, (QStringList { s("Name"), s("City") }));
    ASSERT_EQ(unseparated.rows.size(), 1);
    EXPECT_EQ(unseparated.rows[0], (QStringList { s("Ann"), QString() }));
}

TEST(RtfMergeFields, AreReadByNameWhateverElseTheirInstructionHolds)
{
    // The first instruction is spread over two groups and followed by a \datafield that must not
    // count as part of the name. The second field has an empty result, for which the reader shows
    // its name in guillemets. The third is an IF with a merge field inside its instruction.
    const QByteArray rtf = R"({\rtf1\ansi
{\field{\*\fldinst {\rtlch MERGEFIELD}{ City }{\*\datafield 00ff00}}{\fldrslt {\i <<City>>}}}
{\field{\*\fldinst MERGEFIELD Empty}{\fldrslt }}
{\field{\*\fldinst IF {\field{\*\fldinst MERGEFIELD City}{\fldrslt inner}} = "" "none" "some"}{\fldrslt some}}\par})";
    office::RtfDocument document;
    ASSERT_TRUE(office::readRtfDocument(rtf, document));
    EXPECT_EQ(document.body.toPlainText(), s("<<City>>\u00abEmpty\u00bbsome"));
    // Answers for City in whatever case and with nothing for other names. std::nullopt leaves the
    // field as it stands.
    const office::FieldValue value = [](const QString &f) -> std::optional<QString> {
        return f.compare(QLatin1String("city"), Qt::CaseInsensitive) == 0 ? std::optional<QString>(s("{Leeds}\\"))
                                                                          : std::nullopt;
    };
    // Just the first field is filled. The City inside the IF belongs to an instruction, so it is
    // neither shown nor counted, although a value for it exists.
    EXPECT_EQ(office::mergeFields(document.body, value, false), 1) << "an IF field is no merge field";
    EXPECT_EQ(document.body.toPlainText(), s("{Leeds}\\\u00abEmpty\u00bbsome"));
    // The field's result was in italics, and the value takes over that format.
    EXPECT_TRUE(document.body.begin().begin().fragment().charFormat().fontItalic());
}

TEST_F(WordStandIn, AnRtfLetterIsMergedForThreeContactsAndOpenedForTheUser)
{
    const QString letter = dir.filePath(QStringLiteral("letter.rtf"));
    ASSERT_TRUE(writeFile(letter, kRtfLetter));
    // The data file under the fresh name the merges give it, TAB after every text.
    const QString data = writeData(dir.path(), { u'\t', true },
        VQXAPI_TEMPFILENAME(dir.path() + u'/', QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("csv")));
    // Listed so that TearDown deletes the data file too. The merged letter therefore comes second
    // in the list, and the two are swapped below.
    opened << data;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/w\\d{6}\\.csv$")).match(data).hasMatch()) << data.toStdString();
    QObject window;

    // Like the other calls here that return a QString, this one gives the error text, which is
    // empty on success. The number is the control whose word processor is used; each test that
    // merges picks its own.
    ASSERT_EQ(office::runWordMerge(&window, 1, letter, data), QString());
    EXPECT_EQ(readFile(letter), kRtfLetter) << "the template is never written";
    ASSERT_EQ(opened.size(), 2);
    opened.swapItemsAt(0, 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".rtf")));
    // The merged letter holds the contacts' details, so neither the group nor other users may have
    // read permission on it.
    EXPECT_EQ(QFile::permissions(opened[0]) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    office::RtfDocument merged;
    ASSERT_TRUE(office::readRtfDocument(readFile(opened[0]), merged));
    const QString text = merged.body.toPlainText();
    // Bob has three lines where the others have four: the paragraph that held nothing but his
    // empty address is left out and no blank line remains. The fields without a column keep KEEP
    // and pic in each copy.
    EXPECT_EQ(text,
        s("Dear Ann \"A\" Smith,\nAcme {Ltd}\\\nSuite 4\nRef KEEP pic\nYours\n"
          "Dear Bob Jones,\nBolt & Co\nRef KEEP pic\nYours\n"
          "Dear Cy Young,\n<Cy>\nFloor 2\nRef KEEP pic\nYours"))
        << text.toStdString();
    // Three copies need two breaks, as the first one starts the document without any. Each break
    // has to sit on the first paragraph of a copy.
    int breaks = 0;
    for (QTextBlock b = merged.body.begin(); b.isValid(); b = b.next())
        if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) {
            EXPECT_TRUE(b.text().startsWith(QStringLiteral("Dear"))) << b.text().toStdString();
            ++breaks;
        }
    EXPECT_EQ(breaks, 2) << "a page break between copies";
    // The value keeps the field's bold format and the field without a column its result.
    QTextCursor bold(&merged.body);
    // "Dear " fills positions 0 to 4 and the name starts at 5. A cursor reports the format of the
    // character before it, so position 6 asks about the A of Ann.
    bold.setPosition(6);
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
    // A field for which the data has no column is still written as a field, with its instruction,
    // and not flattened into text.
    EXPECT_TRUE(readFile(opened[0]).contains("MERGEFIELD Unknown"));
    // Each copy's header names its own contact.
    const QByteArray rtf = readFile(opened[0]);
    for (const char *name : { "To Ann \"A\" Smith", "To Bob Jones", "To Cy Young" })
        EXPECT_TRUE(office::rtfPlainText(rtf).isEmpty() || rtf.contains(name)) << name;
    // The file holds a header for each copy, while reading it back into one document gives the
    // first of them.
    EXPECT_EQ(merged.header.toPlainText(), s("To Ann \"A\" Smith"));
    EXPECT_EQ(merged.footer.toPlainText(), s("Page footer"));
}

TEST_F(WordStandIn, EachMergedCopyKeepsTheLettersPicture)
{
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    const QString letter = dir.filePath(QStringLiteral("logo.rtf"));
    // RTF carries the picture as hex digits, which is why the PNG bytes go through toHex(). The
    // picture stands in a paragraph before the one with the field.
    ASSERT_TRUE(writeFile(letter,
        "{\\rtf1\\ansi {\\pict\\pngblip\\picw4\\pich4 " + png.toHex()
            + "}\\par Dear {\\field{\\*\\fldinst MERGEFIELD Name}{\\fldrslt Name}}\\par}"));
    QObject window;
    ASSERT_EQ(office::runWordMerge(&window, 6, letter, writeData(dir.path())), QString());
    ASSERT_EQ(opened.size(), 1);
    const QByteArray merged = readFile(opened[0]);
    // Looks for the control word itself; \picw and \pich do not match it. One picture per contact
    // makes 3.
    EXPECT_EQ(merged.count("\\pict"), 3) << merged.toStdString();
    EXPECT_EQ(office::rtfPlainText(merged).count(QStringLiteral("Dear ")), 3);
}

TEST_F(WordStandIn, TheDesktopsOpenerIsHandedTheMergedDocument)
{
    // Takes out the opener that SetUp put in, so that the merge goes the usual way and starts the
    // xdg-open program, which is redirected to the script below.
    office::setDocumentOpener({});
    const QString script = dir.filePath(QStringLiteral("opener"));
    const QString seen = dir.filePath(QStringLiteral("seen"));
    // The script copies the document under a temporary name, notes the path it was given, and
    // renames the copy last. The file the test waits for therefore appears when both the copy and
    // the path are complete, and the test cannot read half of it.
    ASSERT_TRUE(writeFile(script,
        QStringLiteral("#!/bin/sh\ncp \"$1\" '%1.tmp' && printf '%s' \"$1\" > '%1.path' && mv '%1.tmp' '%1'\n")
            .arg(seen)
            .toUtf8()));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rt::setProgramPath(QStringLiteral("xdg-open"), script);
    const QString letter = dir.filePath(QStringLiteral("letter.rtf"));
    ASSERT_TRUE(writeFile(letter, kRtfLetter));
    QObject window;
    // An EXPECT and not an ASSERT, so that the redirection is taken back even when the merge
    // fails. The program runs by itself after this returns, so its result has to be waited for.
    EXPECT_EQ(office::runWordMerge(&window, 5, letter, writeData(dir.path())), QString());
    rt::setProgramPath(QStringLiteral("xdg-open"), QString());
    // Waits 20 seconds at most, 1,000 times 20 ms. If the file never appears, the check after the
    // loop fails on empty text.
    for (int i = 0; i < 1000 && !QFile::exists(seen); ++i)
        QThread::msleep(20);
    EXPECT_EQ(office::rtfPlainText(readFile(seen)).count(QStringLiteral("Ref KEEP")), 3);
    // The script noted where the merged document lies, so TearDown can delete it.
    opened << QString::fromUtf8(readFile(seen + QStringLiteral(".path")));
}

TEST_F(WordStandIn, ADocxLetterIsMergedWithSimpleAndComplexFieldsAndItsHeaderARow)
{
    const QString letter = writeDocx(dir.path());
    const QString data = writeData(dir.path());
    QObject window;
    // The plan letters' order: placeholders turned into fields before the merge.
    CWORDOLE word;
    word.INIT(&window, 7, 1, 1, 1);
    word.OPENDOC(letter, 1);
    // The result is 0 whether or not the placeholder was found, as the test on adding fields shows
    // for both cases. That the field reached the header is seen further down, in each copy's
    // header text.
    EXPECT_EQ(word.ADDMERGEFIELD(s("[NAME]"), s("Name"), 1, 0, 0, 1, 0), 0);
    // The new text comes first and the text to look for second. [city] finds [CITY], so case is
    // ignored, and the result tells whether something was replaced.
    EXPECT_EQ(word.REPLACETEXT(s("Leeds & York"), s("[city]"), 0, 0), 1);
    EXPECT_EQ(word.REPLACETEXT(s("x"), s("not there"), 0, 0), 0);
    word.SETMERGEDATA(data);
    word.SETMERGEOPTIONS(0, 1);
    EXPECT_EQ(word.RUNMERGE(1, 1), 1);
    // The main document and the merged one are both open now.
    EXPECT_EQ(word.READDOCCOUNT(), 2);
    EXPECT_TRUE(opened.isEmpty()) << "nothing is handed over while the main document is open";
    word.CALLMETHOD(QStringLiteral("Documents(\"%1\").Saved=1").arg(letter));
    // Closing the main document is what hands the merged one to the desktop: the list is empty
    // before this call and holds one path after it.
    word.CALLMETHOD(QStringLiteral("Documents(\"%1\").Close(0,1)").arg(letter));
    EXPECT_EQ(word.lastError(), QString());
    ASSERT_EQ(opened.size(), 1);
    const QString out = opened[0];
    EXPECT_TRUE(out.endsWith(QStringLiteral(".docx")));

    const std::optional<QByteArray> body = xlsxread::entry(out, "word/document.xml");
    ASSERT_TRUE(body);
    // As in the RTF letter, Bob's empty address paragraph is dropped. The text the user put in
    // place of [CITY] appears in all three copies, because it was changed before the merge.
    EXPECT_EQ(office::docxText(*body),
        s("Dear Ann \"A\" Smith\nAcme {Ltd}\\\nSuite 4\nYours, Leeds & York\n"
          "Dear Bob Jones\nBolt & Co\nYours, Leeds & York\n"
          "Dear Cy Young\n<Cy>\nFloor 2\nYours, Leeds & York\n"))
        << office::docxText(*body).toStdString();
    // Both field forms have been replaced by plain text, so no instruction remains.
    EXPECT_FALSE(body->contains("MERGEFIELD"));
    EXPECT_EQ(body->count("<w:sectPr"), 3) << "a section, on a new page, per contact";
    EXPECT_EQ(body->count("nextPage"), 2);
    // The run keeps the bold property that the field's result had.
    EXPECT_TRUE(body->contains("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Bob Jones</w:t>"));
    // The header names the contact, so the copies cannot share one part. Each gets its own,
    // numbered from m1_ to m3_, and each section refers to it by an id numbered in the same way.
    const char *headers[] = { "word/m1_header1.xml", "word/m2_header1.xml", "word/m3_header1.xml" };
    for (int r = 0; r < 3; ++r) {
        const std::optional<QByteArray> header = xlsxread::entry(out, headers[r]);
        ASSERT_TRUE(header) << headers[r];
        EXPECT_EQ(office::docxText(*header), s("For ") + kContacts[r][0] + s(" only\n"));
        EXPECT_TRUE(body->contains(QStringLiteral("r:id=\"rIdMerge%1_rId9\"").arg(r + 1).toUtf8()));
    }
    const std::optional<QByteArray> rels = xlsxread::entry(out, "word/_rels/document.xml.rels");
    ASSERT_TRUE(rels);
    // A copied header part is reached through a relationship and known as a header through its
    // content type, so it needs an entry in both of these files.
    EXPECT_TRUE(rels->contains("Target=\"m3_header1.xml\""));
    const std::optional<QByteArray> types = xlsxread::entry(out, "[Content_Types].xml");
    ASSERT_TRUE(types);
    EXPECT_TRUE(types->contains("PartName=\"/word/m2_header1.xml\""));
    // The template itself is untouched: the field was added in memory only.
    EXPECT_TRUE(xlsxread::entry(letter, "word/header1.xml")->contains("[NAME]"));
}

TEST_F(WordStandIn, AMergedDocxToBePrintedIsOpenedForTheUserToPrintThere)
{
    rt::ScriptedMessages messages;
    QObject window;
    // The last argument asks for printing. A .docx is not printed here: it is handed over like any
    // other, and one message tells the user to print it from the program that opened it.
    EXPECT_EQ(office::runWordMerge(&window, 8, writeDocx(dir.path()), writeData(dir.path()), true), QString());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".docx")));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("Print it from there")))
        << messages.last().text.toStdString();
}

TEST_F(WordStandIn, DataWithoutRecordsOrWithoutAFileMergesNothing)
{
    const QString titlesOnly = dir.filePath(QStringLiteral("w000001.csv"));
    // A title line and no records, which is a readable file that has nothing to merge.
    ASSERT_TRUE(writeFile(titlesOnly, "\"Name\"\t\r\n"));
    const QString letter = dir.filePath(QStringLiteral("letter.rtf"));
    ASSERT_TRUE(writeFile(letter, kRtfLetter));
    rt::ScriptedMessages messages;
    QObject window;
    // Each refusal comes back as text and is also shown to the user, so two failed merges make two
    // messages.
    EXPECT_TRUE(office::runWordMerge(&window, 9, letter, titlesOnly).contains(QStringLiteral("no records")));
    EXPECT_TRUE(office::runWordMerge(&window, 9, letter, dir.filePath(QStringLiteral("gone.csv")))
                    .contains(QStringLiteral("cannot be read")));
    EXPECT_EQ(messages.count(), 2);
    EXPECT_TRUE(opened.isEmpty());
    // A new object on the same control sees the word processor that the failed merges used. It
    // must hold no open document, or the next merge would start with a leftover one.
    CWORDOLE word;
    word.INIT(&window, 9, 1, 1, 1);
    EXPECT_EQ(word.READDOCCOUNT(), 0) << "the main document was closed all the same";
}

TEST_F(WordStandIn, AddMergeFieldTurnsAPlaceholderInBodyHeaderAndFooterIntoFields)
{
    // The placeholder occurs four times: once in the header, once in lower case in the footer and
    // twice in the body.
    const QByteArray placeholders = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}
{\header \pard To <<NAME>>\par}{\footer \pard <<name>> page\par}
\pard Dear <<NAME>>, and again <<NAME>>.\par}
)";
    const QString letter = dir.filePath(QStringLiteral("placeholders.rtf"));
    ASSERT_TRUE(writeFile(letter, placeholders));
    QObject window;
    CWORDOLE word;
    word.INIT(&window, 2, 1, 0, 1);
    word.OPENDOC(letter, 1);
    // A placeholder that does not occur leaves the text unchanged and gives the same result, 0, as
    // one that does.
    EXPECT_EQ(word.ADDMERGEFIELD(s("<<missing>>"), s("Name"), 1, 0, 0, 1, 0), 0);
    EXPECT_EQ(word.READRANGETEXT(0, 0), s("Dear <<NAME>>, and again <<NAME>>.")) << "nothing changed";
    word.VIEWTYPE(1);
    EXPECT_EQ(word.ADDMERGEFIELD(s("<<NAME>>"), s("Name"), 1, 0, 0, 1, 0), 0);
    // The view was set to 1 just before. Adding the field also searches header and footer, and
    // that leaves the view at 3.
    EXPECT_EQ(word.READVIEWTYPE(), 3) << "headers are reached in page layout";
    EXPECT_EQ(word.READRANGETEXT(0, 0), s("Dear «Name», and again «Name»."));

    const QString saved = dir.filePath(QStringLiteral("fields.rtf"));
    word.SAVEAS(saved);
    EXPECT_EQ(readFile(letter), placeholders) << "the opened template is not written";
    const QByteArray rtf = readFile(saved);
    // One field in the header, one in the footer and two in the body. Each carries the name given
    // to ADDMERGEFIELD, also where the placeholder was in lower case.
    EXPECT_EQ(rtf.count("MERGEFIELD Name"), 4) << rtf.toStdString();
    // The fields are read back as fields and filled in all three parts.
    office::RtfDocument back;
    ASSERT_TRUE(office::readRtfDocument(rtf, back));
    // Compares with exact case, so the fields are filled only if they were written with the name
    // as it was given.
    const office::FieldValue value = [](const QString &f) -> std::optional<QString> {
        return f == QLatin1String("Name") ? std::optional<QString>(s("Ann")) : std::nullopt;
    };
    EXPECT_EQ(office::mergeFields(back.body, value, false), 2);
    EXPECT_EQ(office::mergeFields(back.header, value, false), 1);
    EXPECT_EQ(office::mergeFields(back.footer, value, false), 1);
    EXPECT_EQ(back.body.toPlainText(), s("Dear Ann, and again Ann."));
    EXPECT_EQ(back.header.toPlainText(), s("To Ann"));
    EXPECT_EQ(back.footer.toPlainText(), s("Ann page"));

    // The same in a .docx, in its body and its header.
    office::DocxDocument docx;
    ASSERT_EQ(docx.load(writeDocx(dir.path())), QString());
    // On the document itself the call returns the number of placeholders replaced, unlike
    // ADDMERGEFIELD.
    EXPECT_EQ(docx.addMergeField(s("[city]"), s("City"), false, {}), 1);
    EXPECT_EQ(docx.addMergeField(s("[NAME]"), s("Name"), false, {}), 0) << "not in the body";
    // The third argument extends the search beyond the body: the same call with false found
    // nothing, as [NAME] stands in the header alone.
    EXPECT_EQ(docx.addMergeField(s("[NAME]"), s("Name"), true, { true, false, false }), 1);
    EXPECT_TRUE(docx.part(s("word/header1.xml")).contains("<w:fldSimple w:instr=\" MERGEFIELD Name \">"));
    // The data names its columns in lower case while the fields are City and Name, so this also
    // checks that names match whatever their case. Company and Address2 have no column here.
    const office::DocxDocument merged = docx.merged({ { s("city"), s("name") }, { { s("Leeds"), s("Ann") } } }, true);
    EXPECT_TRUE(merged.bodyText().contains(s("Yours, Leeds")));
    EXPECT_EQ(office::docxText(merged.part(s("word/m1_header1.xml"))), s("For Ann only\n"));
}

TEST_F(WordStandIn, AnRtfMergeIsPrintedAndNothingStaysOpen)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed (scripts/deps.sh installs poppler-utils)";
    const QString letter = dir.filePath(QStringLiteral("letter.rtf"));
    ASSERT_TRUE(writeFile(letter, kRtfLetter));
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    // Stands in for the user's printer and prints into a PDF file whose text can be examined. The
    // path is captured by value, because the function is kept and called later.
    office::setPrinterFactory([pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });
    QObject window;
    ASSERT_EQ(office::runWordMerge(&window, 3, letter, writeData(dir.path()), true), QString());
    // Printing finishes the job, so the desktop gets nothing and no document stays open in the
    // word processor, which the count at the end confirms.
    EXPECT_TRUE(opened.isEmpty()) << "printed copies are closed, not handed over";

    QProcess p;
    p.start(pdftotext, { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so three of them mean three pages.
    EXPECT_EQ(text.count(u'\f'), 3) << "one page a contact";
    for (const QString &expected :
        { s("Suite 4"), s("Dear Bob Jones,"), s("Dear Cy Young,"), s("To Cy Young"), s("Page footer") })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();

    CWORDOLE word;
    word.INIT(&window, 3, 1, 1, 1);
    EXPECT_EQ(word.READDOCCOUNT(), 0);
}

TEST_F(WordStandIn, ABinaryDocABrokenDocxAndAHugeEntryAreRefused)
{
    const QString doc = dir.filePath(QStringLiteral("old.doc"));
    // The signature and 512 zero bytes, with no document behind them. That is enough here, because
    // the file is refused before its content matters.
    ASSERT_TRUE(writeFile(doc, QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0')));
    const QString broken = dir.filePath(QStringLiteral("broken.docx"));
    // Starts like a zip entry and then breaks off, so a check of the first bytes alone would take
    // it for a .docx.
    ASSERT_TRUE(writeFile(broken, "PK\x03\x04 this is no zip"));
    // A zip whose document part declares 4 GB: its sizes patched in both headers.
    const QString huge = dir.filePath(QStringLiteral("huge.docx"));
    ASSERT_TRUE(writeZip(huge, { { "word/document.xml", QByteArray(100, 'x') } }));
    QByteArray bytes = readFile(huge);
    const QByteArray stored = QByteArray::fromHex("64000000"); // 100, little-endian
    // A zip states an entry's size twice: in the local header before the data, 22 bytes in, and in
    // the central directory, 24 bytes in. The third signature byte, 3 or 1, tells the two apart.
    for (const QByteArray &signature : { QByteArray("PK\x03\x04", 4), QByteArray("PK\x01\x02", 4) }) {
        const qsizetype at = bytes.indexOf(signature);
        ASSERT_GE(at, 0);
        const qsizetype size = at + (signature[2] == 3 ? 22 : 24);
        // Makes sure that the four bytes are the size written above before they are overwritten; a
        // wrong offset would damage something else and the test would prove nothing.
        ASSERT_EQ(bytes.mid(size, 4), stored);
        // Read as little-endian this is 0xFFFFFFF0, just under 4 GB. The highest value,
        // 0xFFFFFFFF, is avoided because a zip uses it to say that the size stands elsewhere.
        bytes.replace(size, 4, QByteArray::fromHex("F0FFFFFF"));
    }
    ASSERT_TRUE(writeFile(huge, bytes));

    // With the address space bounded well below what the entry declares, the refusal takes
    // nothing like it: a reader that trusted the size would fail to allocate and die. The bound
    // is 3 GB beyond what the process holds already, since a sanitizer reserves terabytes up
    // front and a bound on the whole would leave it no room to map anything.
    const auto refusedWithinBounds = [&] {
        unsigned long long pages = 0;
        // The first number in statm is the size of the process's address space in pages.
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%llu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // What is mapped already plus 3 GB, which is less than the nearly 4 GB the entry declares,
        // so an allocation of the declared size cannot succeed.
        const rlim_t bound = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (3ull << 30);
        const rlimit limit { bound, bound };
        // Exit code 2 sets a failed preparation apart from 1, which means that the file was not
        // refused. _Exit leaves at once, without running exit handlers or static destructors.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(2);
        office::DocxDocument document;
        const bool refused = !document.load(huge).isEmpty()
            && !office::mergeDocx(huge, {}, dir.filePath(QStringLiteral("out.docx"))).isEmpty();
        std::_Exit(refused ? 0 : 1);
    };
    // The function runs in a child process, so the memory limit and the exit do not touch the
    // process that runs the other tests.
    EXPECT_EXIT(refusedWithinBounds(), ::testing::ExitedWithCode(0), "");

    struct Case {
        QString file;
        const char *says;
    };
    // Points to a program that does not exist, so the .doc is refused in the same way on a machine
    // that has LibreOffice installed.
    rt::setProgramPath(QStringLiteral("soffice"), dir.filePath(QStringLiteral("no/soffice")));
    for (const Case &c : { Case { doc, "binary Word document" }, Case { broken, "not a Word document" },
             Case { huge, "not a Word document" } }) {
        QObject window;
        CWORDOLE word;
        word.INIT(&window, 1, 1, 0, 1);
        // The refusal is read from lastError() here, and no messages are scripted to receive it.
        word.REPORTERROR(0);
        word.OPENDOC(c.file, 1);
        EXPECT_EQ(word.READDOCCOUNT(), 0) << c.says;
        EXPECT_TRUE(word.lastError().contains(QLatin1String(c.says))) << word.lastError().toStdString();
        // The direct merge has to refuse the same files as the word processor does, and says so
        // with an error text.
        EXPECT_FALSE(office::mergeDocx(c.file, {}, dir.filePath(QStringLiteral("out.docx"))).isEmpty()) << c.says;
    }
    rt::setProgramPath(QStringLiteral("soffice"), QString());
}

TEST_F(WordStandIn, TheApplicationOfAControlIsStartedOnceAndTypesWhatItIsGiven)
{
    QObject window;
    CWORDOLE word;
    // Before INIT the object has no application behind it, and a property read then gives "0" and
    // not an empty text.
    EXPECT_EQ(word.CHECKINSTANCE(), 0);
    EXPECT_EQ(word.READPROPERTY(s("Application.Version")), s("0")) << "no application: every read is 0";
    word.INIT(&window, 4, 1, 1, 1);
    EXPECT_EQ(word.CHECKINSTANCE(), 1);
    EXPECT_GE(word.READVERSION(), 9);
    word.NEWDOC();
    // A second object on the same control finds the running application and its document.
    CWORDOLE again;
    // The application belongs to the window and the control number, not to the object. The same
    // pair therefore finds the document that the first object created.
    again.INIT(&window, 4, 1, 1, 1);
    EXPECT_EQ(again.READDOCCOUNT(), 1);

    // 9 characters and 300 more: long enough to show a cut at 255, and with quotes that would end
    // a quoted argument if the text were pasted into a command.
    const QString typed = s("say \"hi\" ") + QString(300, u'z');
    again.TYPETEXT(typed);
    EXPECT_EQ(again.READRANGETEXT(0, 0), typed) << "typed whole, quotes as they are";
    // Red, green and blue in one number with red in the lowest byte: 86 + 13,312 + 1,179,648 =
    // 1,193,046. The property has to give back the same number.
    again.FONTCOLOR(86 + 52 * 256 + 18 * 65536);
    EXPECT_EQ(again.READPROPERTY(s("Selection.Font.Color")), QString::number(86 + 52 * 256 + 18 * 65536));
    again.PAGEHEADER(s("Head \"1\""), QString(), 0, 0, 1, 0, 0);
    // Writing the header must bring the selection back to the main text, or what is typed or
    // searched next would go to the header.
    EXPECT_EQ(again.READPROPERTY(s("ActiveWindow.ActivePane.View.SeekView")), s("0"));
    EXPECT_EQ(again.REPLACETEXT(s("x"), s("not there"), 0, 0), 0);
    EXPECT_EQ(again.REPLACETEXT(s("HI"), s("hi"), 0, 0), 1);
    // The typed text now reads say "HI", after the replacement above. The last argument asks for
    // matching case: with 1 the lower-case form is not found, with 0 it is.
    EXPECT_EQ(again.FINDTEXT(s("\"HI\""), 1, 1, 1, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(again.FINDTEXT(s("\"hi\""), 1, 1, 1, 0, 0, 0, 0, 1), 0) << "case matched";
    EXPECT_EQ(again.FINDTEXT(s("\"hi\""), 1, 1, 1, 0, 0, 0, 0, 0), 1);

    const QString saved = dir.filePath(QStringLiteral("typed.rtf"));
    // A password is refused, since the file could not be protected with it. The same name is then
    // saved without one, which shows that the password was the reason.
    again.SAVEAS(saved, s("secret"));
    EXPECT_FALSE(QFile::exists(saved)) << "no password protection here: nothing is written in the clear";
    again.SAVEAS(saved);
    office::RtfDocument back;
    ASSERT_TRUE(office::readRtfDocument(readFile(saved), back));
    EXPECT_EQ(back.header.toPlainText(), s("Head \"1\""));
    EXPECT_TRUE(back.body.toPlainText().startsWith(s("say \"HI\" zzz")));

    word.BEGINPREFIX(s("Other."));
    // Both objects share the application, so quitting through one leaves the other without an
    // instance, even with a prefix set on the first.
    word.QUIT();
    EXPECT_EQ(again.CHECKINSTANCE(), 0) << "the control let go of the application";
}

// A binary .doc goes through LibreOffice's converter, here a script in its place that writes a
// known .docx into the folder it is given.
TEST_F(WordStandIn, ABinaryDocIsConvertedAndMergedOrRefusedNamingWhatToInstall)
{
    // The blank in the name checks that the path reaches the converter as one argument.
    const QString doc = dir.filePath(QStringLiteral("old letter.doc"));
    const QByteArray binary = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0');
    ASSERT_TRUE(writeFile(doc, binary));
    const QString known = writeDocx(dir.path());
    const QString arguments = dir.filePath(QStringLiteral("arguments"));
    // Writes a shell script under the given name, makes it executable for its owner and returns
    // its path, so that it can take the converter's place.
    const auto converter = [&](const QString &name, const QByteArray &body) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // The script first notes its arguments, one on each line. It then shifts through them until
    // the last one, the input file, is left, keeping the value after --outdir on the way. The
    // known .docx is copied to that folder under the input's name: old letter.doc becomes old
    // letter.docx.
    const QString good = converter(QStringLiteral("soffice"),
        "printf '%s\\n' \"$@\" > '" + arguments.toUtf8() + "'\n"
        "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
        "cp '" + known.toUtf8() + "' \"$out/$(basename \"${1%.*}\").docx\"\n");
    rt::setProgramPath(QStringLiteral("soffice"), good);

    // The document-link merge, through the stand-in.
    rt::ScriptedMessages messages;
    QObject window;
    ASSERT_EQ(office::runWordMerge(&window, 11, doc, writeData(dir.path())), QString());
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'\n').toStdString();
    ASSERT_EQ(opened.size(), 1);
    std::optional<QByteArray> xml = xlsxread::entry(opened[0], "word/document.xml");
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->contains("Bolt &amp; Co")) << xml->constData();
    EXPECT_EQ(readFile(doc), binary) << "the .doc is never written";
    // Seven arguments: the profile setting, four fixed words, the output folder at index 5 and the
    // input file at index 6. The expectations below rely on these positions.
    const QStringList given = QString::fromUtf8(readFile(arguments)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(given.size(), 7) << given.join(u' ').toStdString();
    // Gives each conversion a profile folder of its own, so that it does not depend on a
    // LibreOffice the user has running.
    EXPECT_TRUE(given[0].startsWith(QStringLiteral("-env:UserInstallation=file:///")));
    EXPECT_EQ(given.mid(1, 4), (QStringList { s("--headless"), s("--convert-to"), s("docx"), s("--outdir") }));
    EXPECT_TRUE(QDir::isAbsolutePath(given[6]) && given[6] != doc) << "a copy in a private folder";
    // The conversion has finished by now, and its temporary folder must be gone with the private
    // copy in it.
    EXPECT_FALSE(QFileInfo::exists(given[5])) << "the conversion's folder goes with it";

    // The mailing-list merge, straight to a .docx.
    const QString out = dir.filePath(QStringLiteral("merged.docx"));
    // Read without a format: the default one fits what writeData() writes by default. The data is
    // used again for the refusals further down.
    const std::optional<office::MergeData> data = office::readMergeData(writeData(dir.path()));
    ASSERT_TRUE(data);
    ASSERT_EQ(office::mergeDocx(doc, *data, out), QString());
    xml = xlsxread::entry(out, "word/document.xml");
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->contains("Cy Young"));

    // A converted document is not saved back over its .doc.
    CWORDOLE word;
    word.INIT(&window, 12, 1, 0, 1);
    word.REPORTERROR(0);
    word.OPENDOC(doc, 0);
    ASSERT_EQ(word.READDOCCOUNT(), 1);
    // The open document is the converted .docx, and writing it over the .doc would put one format
    // under the other's name. The save is refused with a message, the .doc keeps its bytes, and
    // saving under a new name works.
    word.SAVEDOC();
    EXPECT_TRUE(word.lastError().contains(QStringLiteral("save it under a new name"))) << word.lastError().toStdString();
    EXPECT_EQ(readFile(doc), binary);
    word.SAVEAS(dir.filePath(QStringLiteral("new letter.docx")));
    EXPECT_TRUE(xlsxread::entry(dir.filePath(QStringLiteral("new letter.docx")), "word/document.xml"));

    struct Case {
        QString program;
        const char *says;
    };
    // Half a second, against the 5 seconds that the slow script sleeps, so the time limit is
    // reached quickly. It is put back to two minutes at the end, since the setting outlasts the
    // test.
    office::setWordConversionTimeout(500);
    // Three ways to fail: no converter at all, where the text names the package to install; one
    // that stops with an error, whose own words are passed on; and one that takes too long. The
    // slow script uses exec, so that the sleep is the started process itself and no shell is left
    // waiting for it.
    for (const Case &c : { Case { dir.filePath(QStringLiteral("no/soffice")), "libreoffice-writer-nogui" },
             Case { converter(QStringLiteral("failing"), "echo 'source file could not be loaded' >&2\nexit 1\n"),
                 "source file could not be loaded" },
             Case { converter(QStringLiteral("slow"), "exec sleep 5\n"), "did not finish in time" } }) {
        rt::setProgramPath(QStringLiteral("soffice"), c.program);
        const QString refused = office::mergeDocx(doc, *data, out);
        EXPECT_TRUE(refused.contains(QLatin1String(c.says))) << refused.toStdString();
        // The same refusal through the word processor: no document is opened and the last error
        // gives the same reason.
        CWORDOLE refusing;
        refusing.INIT(&window, 13, 1, 0, 1);
        refusing.REPORTERROR(0);
        refusing.OPENDOC(doc, 1);
        EXPECT_EQ(refusing.READDOCCOUNT(), 0);
        EXPECT_TRUE(refusing.lastError().contains(QLatin1String(c.says))) << refusing.lastError().toStdString();
    }
    office::setWordConversionTimeout(120 * 1000);
    rt::setProgramPath(QStringLiteral("soffice"), QString());
}

// What a .docx cannot have done to it here is said, once a document, and left as the last error;
// finding and the page set-up act on it.
TEST_F(WordStandIn, OperationsADocxCannotCarryOutSaySoAndTheOthersActOnIt)
{
    rt::ScriptedMessages messages;
    QObject window;
    CWORDOLE word;
    word.INIT(&window, 14, 1, 0, 1);
    word.OPENDOC(writeDocx(dir.path()), 1);
    ASSERT_EQ(word.READDOCCOUNT(), 1);
    struct Case {
        const char *operation;
        std::function<void()> call;
    };
    // Ten calls that would change a document's content, format or selection. Each must leave its
    // own operation in the last error, also after the user has been told.
    for (const Case &c : { Case { "typing", [&] { word.TYPETEXT(s("Hello")); } },
             Case { "formatting", [&] { word.FONTBOLD(1); } },
             Case { "formatting", [&] { word.PARAGRAPHALIGNMENT(1); } },
             Case { "moving the cursor", [&] { EXPECT_EQ(word.MOVERIGHT(2, 1, 0), 0); } },
             Case { "the selection", [&] { word.GOTOEND(); } },
             Case { "the selection", [&] { word.COPYSELECTION(); } },
             Case { "making a table", [&] { word.MAKETABLE(1, 2, 1); } },
             Case { "inserting a picture", [&] { word.INSERTPICTURE(s("/nowhere.png"), 0, 1); } },
             Case { "a page break", [&] { word.PAGEBREAK(); } },
             Case { "typing", [&] { word.PAGEHEADER(s("Head"), QString(), 0, 0, 0, 0, 0); } } }) {
        c.call();
        EXPECT_TRUE(word.lastError().contains(QLatin1String(c.operation))) << c.operation << ": "
                                                                            << word.lastError().toStdString();
    }
    // Ten refusals and one message, whose text names the first of them, typing. A message for each
    // call would stop the user again and again in a longer job.
    ASSERT_EQ(messages.count(), 1) << "told once for the document";
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("letter.docx is a Word document (.docx): typing")));
    EXPECT_EQ(word.READRANGETEXT(0, 0).count(s("Hello")), 0);

    // Finding answers from its text; a bookmark it does not keep is said.
    EXPECT_EQ(word.FINDTEXT(s("yours"), 1, 1, 1, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(word.FINDTEXT(s("yours"), 1, 1, 1, 0, 0, 0, 0, 1), 0) << "case matched";
    // With 1 as the third argument the second one is the name of a bookmark and not a text to look
    // for. The letter has none, so the result is 0 and the message names it.
    EXPECT_EQ(word.REPLACETEXT(s("Paris"), s("City"), 1, 0), 0);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("no bookmark City"))) << messages.last().text.toStdString();
    word.GRAMMARCHECK();
    EXPECT_EQ(messages.last().text.left(36), s("Grammar checking is not available. C"));

    // The page set-up goes into its section: A4 turned landscape, margins of an inch and a half.
    word.PAPERSETUP(8, 1);
    // Points become twentieths of a point in the file: 72 gives the 1440 at top and bottom, and 36
    // gives the 720 at left and right.
    word.PAGEMARGIN(72, 72, 36, 36);
    const QString saved = dir.filePath(QStringLiteral("landscape.docx"));
    word.SAVEAS(saved);
    const std::optional<QByteArray> xml = xlsxread::entry(saved, "word/document.xml");
    ASSERT_TRUE(xml);
    // Landscape swaps the sides of the A4 sheet, so the width is the larger number. The reference
    // to the header keeps its place ahead of the page size, and the margins follow it.
    EXPECT_TRUE(xml->contains("<w:headerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"16837\" "
                              "w:h=\"11905\" w:orient=\"landscape\"/><w:pgMar w:header=\"720\" w:footer=\"720\" "
                              "w:gutter=\"0\" w:top=\"1440\" w:right=\"720\" w:bottom=\"1440\" w:left=\"720\"/>"))
        << xml->constData();
}

TEST_F(WordStandIn, AMacroIsNotRunAndTheCallerIsToldSo)
{
    rt::ScriptedMessages messages;
    QObject window;
    CWORDOLE word;
    word.INIT(&window, 14, 1, 0, 1);
    word.NEWDOC();
    // The blanks after the name are trimmed before it goes into the message, as the expected text
    // shows.
    word.EXECUTEMACRO(s("AutoLetter  "));
    EXPECT_EQ(word.lastError(), s("The macro AutoLetter was not run: macros are not run by this word processor."));
    EXPECT_EQ(messages.texts(), QStringList { word.lastError() });
}

// A dictionary of a few words in the test's folder in place of the desktop's.
class Spelling : public WordStandIn
{
protected:
    // The base comes first, because it checks the temporary folder in which the dictionary is then
    // made.
    void SetUp() override
    {
        WordStandIn::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dict")));
        folder = dir.filePath(QStringLiteral("dict"));
        dictionary(QStringLiteral("en_US"), "dear\nletter\nthe\nend\nhead\nyours\nsincerely\n");
        office::setDictionaryFolder(folder);
    }
    // The folder setting and the default locale hold for the whole process, so both are put back
    // before the base takes down the rest.
    void TearDown() override
    {
        office::setDictionaryFolder(QString());
        QLocale::setDefault(locale);
        WordStandIn::TearDown();
    }
    // Writes the pair of files that Hunspell expects. The first line of the .dic is the number of
    // words, counted here by line ends, so each word has to end with one: the list in SetUp gives
    // 7. The TRY letters in the .aff are those it tries when it looks for suggestions.
    void dictionary(const QString &language, const QByteArray &words)
    {
        ASSERT_TRUE(writeFile(folder + u'/' + language + QStringLiteral(".aff"), "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\n"));
        ASSERT_TRUE(writeFile(folder + u'/' + language + QStringLiteral(".dic"),
            QByteArray::number(words.count('\n')) + '\n' + words));
    }
    QString folder;
    // Holds the default locale from when the fixture was built, before a test can change it, so
    // that TearDown can restore it.
    const QLocale locale;
};

TEST_F(Spelling, TheLocalesDictionaryIsUsedElseAmericanEnglishElseThePackageIsNamed)
{
    // The folder holds American English alone at this point, so a German locale has to fall back
    // to it.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    {
        const office::SpellChecker fallback;
        EXPECT_EQ(fallback.language(), s("en_US"));
        // The dictionary has the word in lower case; a capital at the start is accepted as well.
        EXPECT_TRUE(fallback.isCorrect(s("Letter")));
        EXPECT_EQ(fallback.suggestions(s("teh")).value(0), s("the"));
    }
    // Adds the German dictionary after the first checker is gone. The next one is made anew and
    // finds it, and "letter" is then wrong, so the two dictionaries are not mixed.
    dictionary(QStringLiteral("de_DE"), "brief\n");
    {
        const office::SpellChecker german;
        EXPECT_EQ(german.language(), s("de_DE"));
        EXPECT_TRUE(german.isCorrect(s("Brief")));
        EXPECT_FALSE(german.isCorrect(s("letter")));
    }
    // A folder that does not exist, so neither the locale's dictionary nor the fallback is found.
    // The check then shows one message with the language it looked for and the package that would
    // help.
    office::setDictionaryFolder(dir.filePath(QStringLiteral("none")));
    rt::ScriptedMessages messages;
    QObject window;
    CWORDOLE word;
    word.INIT(&window, 15, 1, 0, 1);
    word.NEWDOC();
    word.SPELLCHECK();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("de_DE")));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("hunspell-en-us"))) << messages.last().text.toStdString();
}

TEST_F(Spelling, MisspeltWordsAreShownWithSuggestionsAndChangedWhenTheUserSaysSo)
{
    // An RTF letter: the merge field's result and the word in capitals are not asked about; the
    // first word is changed throughout, the second kept, and Cancel at the header's ends the check.
    const QString letter = dir.filePath(QStringLiteral("letter.rtf"));
    ASSERT_TRUE(writeFile(letter, R"({\rtf1\ansi{\header \pard Teh head\par}
\pard Dear {\field{\*\fldinst MERGEFIELD Nmae}{\fldrslt Nmae}}, teh letter ASAP.\par
Yours sincerly, teh end. Qqqzx\par
})"));
    QObject window;
    CWORDOLE word;
    word.INIT(&window, 16, 1, 0, 1);
    word.OPENDOC(letter, 0);
    {
        rt::ScriptedMessages messages;
        // The answers are used in the order of the questions: Yes changes "teh", No keeps
        // "sincerly", Ok passes "Qqqzx", for which there is no suggestion, and Cancel ends the
        // check at the header. Body text is asked about before the header.
        messages.answer(rt::Button::Yes).answer(rt::Button::No).answer(rt::Button::Ok).answer(rt::Button::Cancel);
        word.SPELLCHECK();
        // Four questions although "teh" stands twice in the body: the first Yes covers both
        // places. Nmae and ASAP are not asked about.
        ASSERT_EQ(messages.count(), 4) << messages.texts().join(u'\n').toStdString();
        EXPECT_EQ(messages.shown()[0].title, s("Spelling"));
        EXPECT_TRUE(messages.shown()[0].text.startsWith(s("\"teh\" is not in the dictionary (en_US).|Suggestions: the")))
            << messages.shown()[0].text.toStdString();
        EXPECT_TRUE(messages.shown()[1].text.contains(s("Change it to \"sincerely\"")));
        EXPECT_TRUE(messages.shown()[2].text.startsWith(s("\"Qqqzx\""))) << messages.shown()[2].text.toStdString();
        EXPECT_TRUE(messages.shown()[2].text.contains(s("suggests nothing")));
        EXPECT_TRUE(messages.shown()[3].text.startsWith(s("\"Teh\"")));
    }
    word.SAVEDOC();
    office::RtfDocument back;
    ASSERT_TRUE(office::readRtfDocument(readFile(letter), back));
    EXPECT_EQ(back.header.toPlainText(), s("Teh head"));
    // Cancel ends the check but does not undo it: both places of "teh" are changed, while the
    // header, where it was cancelled, still reads "Teh head".
    EXPECT_EQ(back.body.toPlainText(), s("Dear Nmae, the letter ASAP.\nYours sincerly, the end. Qqqzx"));
    EXPECT_TRUE(readFile(letter).contains("MERGEFIELD Nmae"));

    // A .docx: body and header changed alike, and the check ends with its count.
    const QString docx = dir.filePath(QStringLiteral("letter.docx"));
    ASSERT_TRUE(writeZip(docx,
        { { "word/document.xml",
              R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>teh letter</w:t></w:r></w:p></w:body></w:document>)" },
            { "word/header1.xml", R"(<w:hdr xmlns:w="w"><w:p><w:r><w:t>teh head</w:t></w:r></w:p></w:hdr>)" } }));
    word.OPENDOC(docx, 1);
    rt::ScriptedMessages messages;
    // One answer is enough, since the same word stands in the body and in the header. The second
    // message is the summary, which counts two changes for the one question.
    messages.answer(rt::Button::Yes);
    word.SPELLCHECK();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.last().text, s("The spelling check is complete: 2 change(s) made."));
    const QString saved = dir.filePath(QStringLiteral("checked.docx"));
    word.SAVEAS(saved);
    // The changed word sits in a run that is still bold, so the correction replaces the text and
    // keeps the run's properties.
    EXPECT_TRUE(xlsxread::entry(saved, "word/document.xml")->contains("<w:b/></w:rPr><w:t xml:space=\"preserve\">the</w:t>"));
    EXPECT_TRUE(xlsxread::entry(saved, "word/header1.xml")->contains(">the<"));
    // A second check finds nothing left to ask about and closes with the other wording, which
    // names the dictionary.
    word.SPELLCHECK();
    EXPECT_EQ(messages.last().text, s("The spelling check is complete: every word is in the dictionary (en_US)."));
}

} // namespace
