// Text functions of the utility library on mail-sized texts: one figure per line. No bare side: no
// database is read.
#include "util/rtffonts.h"
#include "util/textfns.h"

#include <QElapsedTimer>

#include <cstdio>

int main()
{
    // A 1,000,000-character HTML text with 50,000 entities, as the mail library converts it.
    QString html;
    while (html.size() < 1000000 - 20)
        html += QStringLiteral("word&amp;word ");
    QElapsedTimer t;
    t.start();
    const QString plain = VQXAPI_REPLACETEXT(0, QStringLiteral("&amp;"), QStringLiteral("&"), html);
    std::printf("replacetext_1mb_entities_ms %lld\n", static_cast<long long>(t.elapsed()));

    QString crlf;
    while (crlf.size() < 1000000)
        crlf += QStringLiteral("a note line\r\n");
    t.restart();
    const QString html2 = VQXAPI_REMOVECRLF(4, crlf);
    std::printf("removecrlf_1mb_lines_ms %lld\n", static_cast<long long>(t.elapsed()));

    // An RTF text of 2,048,000 characters with a font table of 200 entries.
    QString rtf = QStringLiteral("{\\rtf1{\\fonttbl");
    for (int i = 0; i < 200; ++i)
        rtf += QStringLiteral("{\\f%1\\fnil\\fcharset0 %2;}")
                   .arg(i)
                   .arg(i % 2 ? QStringLiteral("Arial") : QStringLiteral("Wingdings"));
    rtf += QLatin1Char('}');
    while (rtf.size() < 2048000)
        rtf += QStringLiteral("\\par Some body text ");
    t.restart();
    const QString fonts = VQXAPI_CONVERTRTFFONTSETTING(rtf);
    std::printf("rtffonts_2mb_200_entries_ms %lld\n", static_cast<long long>(t.elapsed()));
    return plain.isEmpty() || html2.isEmpty() || fonts.isEmpty();
}
