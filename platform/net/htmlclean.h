#pragma once

#include <QString>

#include <functional>

namespace net
{

// Received HTML made safe to show, print or hand to the desktop's browser. The page is parsed as a
// browser parses it and written out again with an allow-list: known text, table and font elements
// with their presentational attributes, styles reduced to plain properties with plain values, pictures
// only from the mail's own parts ("cid:") or inline ("data:image/..."), and links only to the web, to
// mail or within the page. Anything a browser would load by itself from elsewhere (scripts, frames,
// objects, media, SVG and MathML, style sheets, base, meta and link elements, srcset, background
// attributes, CSS url() and image-set()) does not survive, however it is spelt: entities are decoded
// before a scheme is looked at, and a style written with escapes is dropped.
class HtmlCleaner
{
public:
    // What a "cid:" picture points at in the copy (a file written beside it); empty drops the picture.
    using CidMap = std::function<QString(const QString &reference)>;

    // "cid:" references stay as they are (the mail view serves them from memory).
    HtmlCleaner() = default;
    explicit HtmlCleaner(CidMap mapCid);

    QString clean(const QString &html) const;

    // The declarations of one style attribute: allowed properties with harmless values, the rest dropped.
    static QString cleanDeclarations(const QString &css);
    // The rules of a style element: plain rules and @media blocks, each cleaned as above; other
    // at-rules (@import, @font-face ...) dropped.
    static QString cleanStyleSheet(const QString &css);

private:
    CidMap m_mapCid;
};

} // namespace net
