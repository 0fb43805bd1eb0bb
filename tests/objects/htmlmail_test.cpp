#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_recmath.h"
#include "objects/mail/htmlmail.h"
#include "tests/support/crmfixture.h"

#include <QUrl>

using namespace kmdata;

namespace
{

const QByteArray kGif = QByteArray("GIF89a\x01\x00\x01\x00", 10);

class HtmlMailTest : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CHTMLMAIL> html;
    QTemporaryDir files;

    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_RECMATH = data() + QStringLiteral("km_recmath.tps");
        GV3_FP_KM_PMBOXF = data() + QStringLiteral("mbxbUSER.tps");
        html = std::make_unique<CHTMLMAIL>(*ctx);
    }
    void TearDown() override
    {
        html.reset();
        CrmTest::TearDown();
    }
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = files.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Scans a body as a sender does.
    void scan(const QString &body)
    {
        html->EMAILBODY = body;
        html->ALLTAGQ.clear();
        html->ATTRIBUTEQ.clear();
        html->PARSETAGS("<img", "img", ">");
        html->PARSEATTRIBUTES("img", "src");
    }
    QStringList values() const
    {
        QStringList out;
        for (const CHTMLMAIL::Tag &t : html->ALLTAGQ)
            for (const CHTMLMAIL::Attribute &a : html->ATTRIBUTEQ)
                if (a.SOID == t.OID)
                    out.append(a.ATTRIBUTE);
        return out;
    }
    void addPart(abc::FileManager &fm, auto &row, const QString &message, const QString &name, const QByteArray &blob,
        const char *type = "E")
    {
        opened(fm);
        fm.clearBuffer();
        row.OID = GV_CSYSTEM.GETOID(2);
        row.SOID = message;
        row.TYPE1 = type;
        row.FILE_ATTACH = name;
        row.FILE_BLOB = blob;
        ASSERT_TRUE(fm.insert().ok());
    }
    void addReceived(const QString &message, const QString &name, const QByteArray &blob, const char *type = "E")
    {
        addPart(Access_KM_RECMATH(*ctx), KM_RECMATH_RECORD(*ctx), message, name, blob, type);
    }
};

TEST_F(HtmlMailTest, SrcValuesQuotedUnquotedAndSingleQuoted)
{
    scan(QStringLiteral("<p><IMG SRC=\"/a/b one.gif\" alt=x><img src='/s q.png'><img src=c.gif>"
                        "<img alt=\"z\" src = d.gif width=3><img src=e.gif alt=\"q\"></p>"));
    ASSERT_EQ(html->ALLTAGQ.size(), 5u);
    EXPECT_EQ(html->ALLTAGQ[0].NAME, "IMG");
    EXPECT_EQ(html->ALLTAGQ[0].LINESTR, "<IMG SRC=\"/a/b one.gif\" alt=x>");
    EXPECT_EQ(values(), (QStringList { "/a/b one.gif", "/s q.png", "c.gif", "d.gif", "e.gif" }));

    // Two short tags side by side; a tag without its end stops the scan.
    scan(QStringLiteral("<img src=a><img src=b><img src=c"));
    EXPECT_EQ(values(), (QStringList { "a", "b" }));
}

TEST_F(HtmlMailTest, MakeCidRefsTurnsOnlyLocalPicturesIntoReferences)
{
    const QString gif = file("a.gif", kGif);
    const QString png = file("p.png", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    const QString text = file("secret.gif", "not a picture");
    const QString body = QStringLiteral("<img src=\"%1\"><IMG SRC=\"http://example.test/%1\">"
                                        "<img src='file://%2'><img src=%3><img src=\"file://otherhost%1\">"
                                        "<img src=\"rel/a.gif\"><img src=\"%4\"><img src=\"/etc\">")
                             .arg(gif, png, text, files.path() + "/missing.gif");
    scan(body);
    ASSERT_EQ(html->ALLTAGQ.size(), 8u);
    html->MAKECIDREFS();
    EXPECT_EQ(html->EMAILBODY,
        QStringLiteral("<img src=\"cid:a.gif\"><IMG SRC=\"http://example.test/%1\">"
                       "<img src='cid:p.png'><img src=%2><img src=\"file://otherhost%1\">"
                       "<img src=\"rel/a.gif\"><img src=\"%3\"><img src=\"/etc\">")
            .arg(gif, text, files.path() + "/missing.gif"));
    ASSERT_EQ(html->CIDFILES.size(), 2u);
    EXPECT_EQ(html->CIDFILES[0].CID, "a.gif");
    EXPECT_EQ(html->CIDFILES[0].PATH, gif);
    EXPECT_EQ(html->CIDFILES[1].PATH, png);
}

TEST_F(HtmlMailTest, PicturesOfTheSameNameGetReferencesOfTheirOwn)
{
    QDir().mkpath(files.path() + "/b");
    const QString a = file("logo.gif", kGif);
    const QString b = file("b/logo.gif", kGif);
    scan(QStringLiteral("<img src=\"%1\"><img src=\"%2\"><img src=\"%1\">").arg(a, b));
    html->MAKECIDREFS();
    EXPECT_EQ(html->EMAILBODY, "<img src=\"cid:logo.gif\"><img src=\"cid:2_logo.gif\"><img src=\"cid:logo.gif\">");
    ASSERT_EQ(html->CIDFILES.size(), 2u);
    EXPECT_EQ(html->CIDFILES[1].CID, "2_logo.gif");
    EXPECT_EQ(html->CIDFILES[1].PATH, b);
}

TEST_F(HtmlMailTest, ScansTheWholeOfALongBody)
{
    const QString gif = file("far.gif", kGif);
    scan(QString(70000, u'x') + QStringLiteral("<img src=\"%1\">").arg(gif));
    html->MAKECIDREFS();
    EXPECT_TRUE(html->EMAILBODY.endsWith("<img src=\"cid:far.gif\">"));
    EXPECT_EQ(html->EMAILBODY.size(), 70000 + 23);
}

TEST_F(HtmlMailTest, GetBodyPart)
{
    EXPECT_EQ(CHTMLMAIL::GETBODYPART("<html><Body class=a>hi</bODY></html>"), "<Body class=a>hi</bODY>");
    EXPECT_EQ(CHTMLMAIL::GETBODYPART("<p>no body</p>"), "<p>no body</p>");
    EXPECT_EQ(CHTMLMAIL::GETBODYPART("</body><body>"), "</body><body>");
}

TEST_F(HtmlMailTest, EmbeddedPicturesAreShownFromPrivateFiles)
{
    addReceived("M1", "logo.gif", kGif);
    addReceived("M1", "note.txt", "attachment, not embedded", "A");
    addReceived("M2", "other.gif", kGif);
    const QString body = QStringLiteral("<img src=\"cid:logo.gif\"><p>x</p>");
    const QString shown = html->SHOWEMBEDDEDIMAGES(body, "M1", files.path(), 0);
    ASSERT_EQ(html->CIDIMAGEFILEQ.size(), 1);
    const QString path = html->CIDIMAGEFILEQ[0];
    EXPECT_EQ(shown, QStringLiteral("<img src=\"%1\"><p>x</p>").arg(path));
    const QFileInfo info(path);
    EXPECT_TRUE(info.fileName().startsWith("Img"));
    EXPECT_TRUE(info.fileName().endsWith("logo.gif"));
    EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), files.path());
    EXPECT_EQ(info.absoluteDir().entryList(QDir::Files).size(), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kGif);

    // A viewer that loads nothing itself serves these pictures only.
    EXPECT_EQ(html->imageFor(QUrl::fromLocalFile(path)), kGif);
    EXPECT_EQ(html->imageFor(QUrl(path)), kGif);
    EXPECT_EQ(html->imageFor(QUrl("cid:logo.gif")), kGif);
    EXPECT_TRUE(html->imageFor(QUrl("cid:other.gif")).isEmpty());
    EXPECT_TRUE(html->imageFor(QUrl::fromLocalFile(files.path() + "/a.gif")).isEmpty());
    EXPECT_TRUE(html->imageFor(QUrl("http://example.test/logo.gif")).isEmpty());

    html->DELETEIMAGEFILES();
    EXPECT_TRUE(html->imageFor(QUrl::fromLocalFile(path)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(info.absolutePath()));
    EXPECT_EQ(QDir(files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
}

TEST_F(HtmlMailTest, APartNamedWithAFolderPartIsWrittenInsideThePrivateFolder)
{
    // Something of the user's that the name points at.
    const QString victim = file("victim.gif", "keep");
    QDir().mkpath(files.path() + "/view");
    addReceived("M1", "../victim.gif", kGif);
    addReceived("M1", "/tmp/x\"><script>.gif", kGif);
    const QString shown
        = html->SHOWEMBEDDEDIMAGES("<img src=\"cid:../victim.gif\"><img src=cid:x>", "M1", files.path() + "/view", 0);
    ASSERT_EQ(html->CIDIMAGEFILEQ.size(), 2);
    for (const QString &path : html->CIDIMAGEFILEQ) {
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), files.path() + "/view");
        EXPECT_TRUE(shown.contains(path)) << shown.toStdString();
        EXPECT_FALSE(path.contains(u'"') || path.contains(u'<'));
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep");
    html->DELETEIMAGEFILES();
    EXPECT_TRUE(QFile::exists(victim));
}

TEST_F(HtmlMailTest, UnnamedReferencesTakeTheRemainingPartsInOrder)
{
    addPart(Access_KM_PMBOXF(*ctx), KM_PMBOXF_RECORD(*ctx), "M1", "one.gif", kGif);
    addPart(Access_KM_PMBOXF(*ctx), KM_PMBOXF_RECORD(*ctx), "M1", "two.gif", kGif);
    const QString shown
        = html->SHOWEMBEDDEDIMAGES("<img src=\"cid:part1@x\"> <img src=CID:part2@x>", "M1", files.path(), 1);
    ASSERT_EQ(html->CIDIMAGEFILEQ.size(), 2);
    EXPECT_EQ(
        shown, QStringLiteral("<img src=\"%1\"> <img src=%2>").arg(html->CIDIMAGEFILEQ[0], html->CIDIMAGEFILEQ[1]));

    // Another source reads nothing; a body without parts comes back as it was.
    html->DELETEIMAGEFILES();
    EXPECT_EQ(
        html->SHOWEMBEDDEDIMAGES("<img src=\"cid:one.gif\">", "M1", files.path(), 7), "<img src=\"cid:one.gif\">");
    EXPECT_TRUE(html->CIDIMAGEFILEQ.isEmpty());
}

TEST_F(HtmlMailTest, APictureThatCannotBeWrittenIsReportedAndItsReferenceStays)
{
    addReceived("M1", "logo.gif", kGif);
    const QString body = QStringLiteral("<img src=\"cid:logo.gif\">");
    EXPECT_EQ(html->SHOWEMBEDDEDIMAGES(body, "M1", files.path() + "/no/such/folder", 0), body);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith("Unable to process embedded image.|"));
    EXPECT_EQ(messages.last().title, "Information Window");
}

} // namespace

TEST(HtmlToText, CasesOfTheSearchText)
{
    const struct {
        const char *html;
        const char *text;
    } cases[] = {
        { "<p class=\"x\">Hello</p>", "HELLO" },
        { "<table><tr><td>A</td><td>B</td></tr></table>", "A\tB\t" },
        { "a<br>b", "AB" },
        { "one\r\ntwo\tthree", "ONE  TWO THREE" },
        { "&copy; x", "(c) X" },
        { "R&AMP;D &amp; Co", "R&D & CO" },
        { "&amp;lt;", "<" },
        { "a < b", "A < B" },
        { "<p class=x>open", "OPEN" },
        { "<html><head><title>T</title></head><body bgcolor=white><b>Bold</b> <bodytext></body></html>", "BOLD" },
        { "x<!-- note -->y", "XY" },
        { "x<!-- a > b -->y", "X B -->Y" },
        { "<font face=\"A>B\">z</font>", "B\">Z" },
        { "&trade;&reg;&hellip;&nbsp;&bull;", "(tm)(r)...  *" },
        { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CHTMLMAIL::HTMLTOTEXT(QString::fromUtf8(c.html), 100000), QString::fromUtf8(c.text)) << c.html;
    EXPECT_EQ(CHTMLMAIL::HTMLTOTEXT(QStringLiteral("<b>abcdef</b>"), 6), QStringLiteral("ABC"));
}

TEST(HtmlToText, ElementModes)
{
    const struct {
        const char *text;
        const char *tag;
        std::int16_t mode;
        std::int16_t count;
        const char *out;
    } cases[] = {
        { "<b x=1>y</b><body>", "b", 2, 0, "<B>Y</B><BODY>" },
        { "<b>y</b><b z>w", "b", 2, 0, "<B>Y</B><B Z>W" }, // no close tag after the second
        { "<b><b>y</b></b>", "b", 3, 0, "Y" },
        { "<b q>y</b>", "b", 3, 0, "<B Q>Y</B>" },
        { "<td>a</td><td>b</td>", "td", 4, 1, "A;B;" },
        { "a<br>b<br/>c<br", "br", 101, 0, "AB<BR/>C<BR" },
        { "<i>x</i> <img src=y>", "", 103, 0, "X " },
        { "plain", "b", 2, 0, "PLAIN" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CHTMLMAIL::REPLACEHTMLELEMENT(
                      QString::fromUtf8(c.text), QStringLiteral(";x"), QString::fromUtf8(c.tag), c.mode, c.count, 1000),
            QString::fromUtf8(c.out))
            << c.text << " " << c.mode;
    EXPECT_EQ(CHTMLMAIL::REPLACEHTMLELEMENT(QStringLiteral("   "), QString(), QStringLiteral("b"), 2, 0, 10),
        QStringLiteral("   "));
}

TEST(HtmlToText, LongBodyConvertsLikeAShortOne)
{
    QString html;
    const QString row = QStringLiteral("<tr><td class=c>Cell &amp; text</td><td><p style=x>more<br>line</p></td></tr>");
    while (html.size() < 512000 - row.size())
        html += row;
    const QString text = CHTMLMAIL::HTMLTOTEXT(QStringLiteral("<table>") + html, 512000);
    EXPECT_TRUE(text.startsWith(QStringLiteral("CELL & TEXT\tMORELINE\tCELL & TEXT\t")));
    EXPECT_EQ(text.count(QStringLiteral("MORELINE")), html.size() / row.size());
}
