// The search text of long HTML mail bodies: one figure per line. No bare side: no database is read.
#include "objects/mail/htmlmail.h"

#include <QElapsedTimer>

#include <cstdio>

int main()
{
    // A 512,000-character body of table rows, paragraphs, breaks and entities.
    const QString row = QStringLiteral("<tr><td class=c>Cell &amp; text</td><td><p style=\"x\">more<br>line "
                                       "&copy;</p><font face=A>f</font></td></tr>\r\n");
    QString html = QStringLiteral("<html><body bgcolor=white><table border=1>");
    while (html.size() < 512000 - row.size() - 30)
        html += row;
    html += QStringLiteral("</table></body></html>");
    QElapsedTimer t;
    t.start();
    const QString text = CHTMLMAIL::HTMLTOTEXT(html, html.size());
    std::printf("htmltotext_512k_table_ms %lld\n", static_cast<long long>(t.elapsed()));

    // The same length of paragraphs whose close tags are all at the end.
    QString open;
    while (open.size() < 256000)
        open += QStringLiteral("<b x=1>word ");
    while (open.size() < 512000)
        open += QStringLiteral("</b>");
    t.restart();
    const QString nested = CHTMLMAIL::HTMLTOTEXT(open, open.size());
    std::printf("htmltotext_512k_nested_ms %lld\n", static_cast<long long>(t.elapsed()));
    return text.isEmpty() || nested.isEmpty();
}
