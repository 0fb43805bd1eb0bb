// The safe mail view: pictures only from the mail's own parts, nothing else loaded, and only web
// and mail links handed to the desktop.
#include "platform/ui/mailview.h"

#include <QBuffer>
#include <QImage>
#include <QSet>
#include <QTextDocument>

#include <gtest/gtest.h>

// Pins down what the mail view shows, refuses and hands on. The first test shows one mail body,
// then asks the document for image resources by URL and reads the refusals from the view's own
// list. The second swaps the static link opener for a recorder and emits clicks without a real
// mouse. The third calls the static assignParts, which needs no view, and checks which part index
// each picture reference gets.
TEST(MailView, ServesEmbeddedPicturesByContentIdAndRefusesEverythingElse)
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    ui::MailView view;
    // The first key has angle brackets and the body's reference has none, yet they must meet. The
    // second is a part whose bytes are no image, so a matching name alone does not get it served.
    view.setEmbedded(
        { { QStringLiteral("<part1.ABC@host.test>"), png }, { QStringLiteral("text.png"), "not a picture" } });
    view.showMail(QStringLiteral("<img src=\"cid:part1.ABC@host.test\"><img src=\"CID:PART1.abc\">"
                                 "<img src=\"cid:text.png\"><img src=\"/dev/zero\"><img src=\"https://r.test/p.png\">"
                                 "<img src=\"data:image/png;base64,%1\"><img src=\"data:image/png;base64,AAAA\">")
                      .arg(QString::fromLatin1(png.toBase64())));
    // A null QImage measures 0 by 0, so a size of 2 by 2 shows that the PNG was really decoded.
    // The second name differs in case and has no host.
    for (const QString &name : { QStringLiteral("cid:part1.ABC@host.test"), QStringLiteral("CID:PART1.abc"),
             QString(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())) })
        EXPECT_EQ(
            view.document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size(), QSize(2, 2))
            << name.toStdString();
    // The body is cleaned before it is shown: a local file or a remote address is never even asked for.
    auto refused = [&view] {
        QStringList names;
        for (const QUrl &u : view.refused())
            names << u.toString();
        return names;
    };
    // Copied before the direct requests below, which add to the same list.
    const QStringList asked = refused();
    EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()),
        QSet<QString>({ QStringLiteral("cid:text.png"), QStringLiteral("data:image/png;base64,AAAA") }));
    // What the document would still ask for is refused unread.
    for (const char *name : { "/dev/zero", "https://r.test/p.png", "file:///etc/passwd" }) {
        EXPECT_TRUE(view.document()->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name))).isNull());
        EXPECT_TRUE(refused().contains(QString::fromLatin1(name))) << name;
    }
}

TEST(MailView, ClickedLinksLeaveOnlyForTheWebAndMail)
{
    QList<QUrl> handed;
    // The opener is shared by all views and this one holds a reference to a local list, so the old
    // one must be put back before the test ends.
    const ui::MailView::LinkOpener old = ui::MailView::setLinkOpener([&](const QUrl &u) { handed << u; });
    ui::MailView view;
    for (const char *link : { "https://good.test/a", "http://good.test/", "mailto:bob@example.test",
             "file:///etc/passwd", "javascript:alert(1)", "/home/user/x.sh", "ftp://r.test/f", "http:nohost" })
        Q_EMIT view.anchorClicked(QUrl(QString::fromLatin1(link)));
    ui::MailView::setLinkOpener(old);
    EXPECT_EQ(handed,
        (QList<QUrl> { QUrl(QStringLiteral("https://good.test/a")), QUrl(QStringLiteral("http://good.test/")),
            QUrl(QStringLiteral("mailto:bob@example.test")) }));
}

TEST(MailView, ReferencesTakeTheirNamedPartThenTheSameNameBeforeTheHostThenTheRemainingPartsInOrder)
{
    const QList<ui::MailView::Part> parts = { { QStringLiteral("logo.png"), "1" }, { QStringLiteral("spare.gif"), "2" },
        { QStringLiteral("<image001.png@01D2>"), "3" }, { QStringLiteral("unused.png"), "4" } };
    const QHash<QString, int> assigned = ui::MailView::assignParts(
        QStringLiteral("<img src=\"cid:part1.XYZ@host\"><img src='CID:LOGO.PNG'><img src=cid:image001.png@other>"
                       "<img src=\"cid:part1.XYZ@host\"><img src=\"cid:part2@host\">"),
        parts);
    EXPECT_EQ(assigned.value(QStringLiteral("logo.png"), -1), 0);
    EXPECT_EQ(assigned.value(QStringLiteral("image001.png@other"), -1), 2);
    // No part has this name, so it takes the first one left over. Parts 0 and 2 are already spoken
    // for by references further on in the body, which leaves 1 here and 3 for part2.
    EXPECT_EQ(assigned.value(QStringLiteral("part1.xyz@host"), -1), 1);
    EXPECT_EQ(assigned.value(QStringLiteral("part2@host"), -1), 3);
    // Five references give four entries, as part1 occurs twice and keeps its one part.
    EXPECT_EQ(assigned.size(), 4);
}
