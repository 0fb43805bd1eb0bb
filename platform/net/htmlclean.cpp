#include "platform/net/htmlclean.h"

#include <QSet>
#include <QStringList>

#include <gumbo.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace net
{

namespace
{

using Names = QSet<QString>;

// ---------------------------------------------------------------------------------------------
// Styles

const Names kStyleProperties = {
    QStringLiteral("color"),
    QStringLiteral("background"),
    QStringLiteral("background-color"),
    QStringLiteral("font"),
    QStringLiteral("font-family"),
    QStringLiteral("font-size"),
    QStringLiteral("font-style"),
    QStringLiteral("font-variant"),
    QStringLiteral("font-weight"),
    QStringLiteral("text-align"),
    QStringLiteral("text-decoration"),
    QStringLiteral("text-decoration-line"),
    QStringLiteral("text-decoration-color"),
    QStringLiteral("text-decoration-style"),
    QStringLiteral("text-indent"),
    QStringLiteral("text-transform"),
    QStringLiteral("text-overflow"),
    QStringLiteral("line-height"),
    QStringLiteral("letter-spacing"),
    QStringLiteral("word-spacing"),
    QStringLiteral("white-space"),
    QStringLiteral("vertical-align"),
    QStringLiteral("direction"),
    QStringLiteral("margin"),
    QStringLiteral("margin-top"),
    QStringLiteral("margin-right"),
    QStringLiteral("margin-bottom"),
    QStringLiteral("margin-left"),
    QStringLiteral("padding"),
    QStringLiteral("padding-top"),
    QStringLiteral("padding-right"),
    QStringLiteral("padding-bottom"),
    QStringLiteral("padding-left"),
    QStringLiteral("border"),
    QStringLiteral("border-top"),
    QStringLiteral("border-right"),
    QStringLiteral("border-bottom"),
    QStringLiteral("border-left"),
    QStringLiteral("border-width"),
    QStringLiteral("border-style"),
    QStringLiteral("border-color"),
    QStringLiteral("border-top-width"),
    QStringLiteral("border-right-width"),
    QStringLiteral("border-bottom-width"),
    QStringLiteral("border-left-width"),
    QStringLiteral("border-top-style"),
    QStringLiteral("border-right-style"),
    QStringLiteral("border-bottom-style"),
    QStringLiteral("border-left-style"),
    QStringLiteral("border-top-color"),
    QStringLiteral("border-right-color"),
    QStringLiteral("border-bottom-color"),
    QStringLiteral("border-left-color"),
    QStringLiteral("border-radius"),
    QStringLiteral("border-collapse"),
    QStringLiteral("border-spacing"),
    QStringLiteral("width"),
    QStringLiteral("height"),
    QStringLiteral("min-width"),
    QStringLiteral("max-width"),
    QStringLiteral("min-height"),
    QStringLiteral("max-height"),
    QStringLiteral("display"),
    QStringLiteral("float"),
    QStringLiteral("clear"),
    QStringLiteral("overflow"),
    QStringLiteral("visibility"),
    QStringLiteral("opacity"),
    QStringLiteral("box-sizing"),
    QStringLiteral("list-style"),
    QStringLiteral("list-style-type"),
    QStringLiteral("list-style-position"),
    QStringLiteral("table-layout"),
    QStringLiteral("caption-side"),
    QStringLiteral("empty-cells"),
    QStringLiteral("word-wrap"),
    QStringLiteral("word-break"),
    QStringLiteral("overflow-wrap"),
};

// Functions that only compute a colour or a length; every other one (url, image-set, image,
// cross-fade, element, src, expression, and whatever a browser adds next) may load something.
const Names kStyleFunctions = {
    QStringLiteral("rgb"),
    QStringLiteral("rgba"),
    QStringLiteral("hsl"),
    QStringLiteral("hsla"),
    QStringLiteral("calc"),
};

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// Comments out; an open comment runs to the end, as a browser reads it. Strings are kept whole.
QString withoutComments(const QString &css)
{
    QString out;
    out.reserve(css.size());
    QChar quote;
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (isQuote(c)) {
            quote = c;
            out += c;
        } else if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                break;
            i = end + 1;
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The first position from `from` outside strings where `stop` says so; the end of the text if none.
template <typename Stop> qsizetype findOutsideStrings(const QString &css, qsizetype from, Stop stop)
{
    QChar quote;
    for (qsizetype i = from; i < css.size(); ++i) {
        const QChar c = css[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (stop(c)) {
            return i;
        }
    }
    return css.size();
}

// Where the block opened just before `from` closes; the end of the text if it never does.
qsizetype blockEnd(const QString &css, qsizetype from)
{
    int depth = 1;
    return findOutsideStrings(css, from, [&depth](QChar c) {
        if (c == u'{')
            ++depth;
        return c == u'}' && --depth == 0;
    });
}

// The first of `stops` outside strings and parentheses from `from`; the end of the text if none.
qsizetype nextStop(const QString &css, qsizetype from, QStringView stops)
{
    int depth = 0;
    return findOutsideStrings(css, from, [&depth, stops](QChar c) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            depth = depth > 0 ? depth - 1 : 0;
        return depth == 0 && stops.contains(c);
    });
}

enum class Css { Value, Selector };

// A value or selector that cannot load anything: no escapes (a browser would read "u\72l(" as
// "url("), no markup or at-sign, closed strings, balanced parentheses, and only harmless functions.
bool isHarmless(const QString &text, Css kind)
{
    static const QString kForbidden = QStringLiteral(">@{};");
    const QString lower = text.toLower();
    if (kind == Css::Value) {
        for (const QLatin1String word : { QLatin1String("url("), QLatin1String("image-set("),
                 QLatin1String("expression("), QLatin1String("javascript:"), QLatin1String("binding") })
            if (lower.contains(word))
                return false;
    }
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c == u'\\' || c == u'<')
            return false;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (kForbidden.contains(c) && !(c == u'>' && kind == Css::Selector))
            return false;
        if (isQuote(c)) {
            quote = c;
        } else if (c == u'(') {
            qsizetype start = i;
            while (start > 0 && isNameChar(text[start - 1]))
                --start;
            const QString function = lower.mid(start, i - start);
            if (!function.isEmpty() && !kStyleFunctions.contains(function))
                return false;
            ++depth;
        } else if (c == u')' && --depth < 0) {
            return false;
        }
    }
    return quote.isNull() && depth == 0;
}

QString declarations(const QString &css)
{
    QStringList kept;
    for (qsizetype at = 0; at < css.size();) {
        const qsizetype end = nextStop(css, at, u";");
        const QString declaration = css.mid(at, end - at);
        at = end + 1;
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).simplified();
        if (!kStyleProperties.contains(name) || value.isEmpty() || !isHarmless(value, Css::Value))
            continue;
        kept.append(name + QStringLiteral(": ") + value);
    }
    return kept.join(QStringLiteral("; "));
}

// `inMedia`: the rules of an @media block, where no further at-rule is kept.
QString rules(const QString &css, bool inMedia = false)
{
    QString out;
    for (qsizetype at = 0; at < css.size();) {
        while (at < css.size() && (css[at].isSpace() || css[at] == u'}' || css[at] == u';'))
            ++at;
        if (at >= css.size())
            break;
        // A rule's head runs to its block, an at-rule's possibly to a semicolon (@import, @charset).
        const bool atRule = css[at] == u'@';
        const qsizetype open = nextStop(css, at, atRule ? u"{;" : u"{");
        const QString head = css.mid(at, open - at).simplified();
        if (open >= css.size() || css[open] == u';') {
            at = open + 1;
            continue;
        }
        const qsizetype close = blockEnd(css, open + 1);
        const QString body = css.mid(open + 1, close - open - 1);
        at = close + 1;
        if (atRule) {
            const QString media = head.mid(1);
            if (inMedia || !media.startsWith(QLatin1String("media"), Qt::CaseInsensitive)
                || (media.size() > 5 && isNameChar(media[5])) || !isHarmless(media, Css::Value))
                continue;
            const QString inner = rules(body, true);
            if (!inner.isEmpty())
                out += u'@' + media + QStringLiteral(" {\n") + inner + QStringLiteral("}\n");
            continue;
        }
        const QString kept = declarations(body);
        if (!head.isEmpty() && isHarmless(head, Css::Selector) && !kept.isEmpty())
            out += head + QStringLiteral(" { ") + kept + QStringLiteral(" }\n");
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Markup

// Elements written out as they are (with their allowed attributes).
const Names kElements = {
    QStringLiteral("html"),
    QStringLiteral("head"),
    QStringLiteral("title"),
    QStringLiteral("style"),
    QStringLiteral("body"),
    QStringLiteral("a"),
    QStringLiteral("abbr"),
    QStringLiteral("acronym"),
    QStringLiteral("address"),
    QStringLiteral("article"),
    QStringLiteral("aside"),
    QStringLiteral("b"),
    QStringLiteral("bdi"),
    QStringLiteral("bdo"),
    QStringLiteral("big"),
    QStringLiteral("blockquote"),
    QStringLiteral("br"),
    QStringLiteral("caption"),
    QStringLiteral("center"),
    QStringLiteral("cite"),
    QStringLiteral("code"),
    QStringLiteral("col"),
    QStringLiteral("colgroup"),
    QStringLiteral("dd"),
    QStringLiteral("del"),
    QStringLiteral("details"),
    QStringLiteral("dfn"),
    QStringLiteral("div"),
    QStringLiteral("dl"),
    QStringLiteral("dt"),
    QStringLiteral("em"),
    QStringLiteral("figcaption"),
    QStringLiteral("figure"),
    QStringLiteral("font"),
    QStringLiteral("footer"),
    QStringLiteral("h1"),
    QStringLiteral("h2"),
    QStringLiteral("h3"),
    QStringLiteral("h4"),
    QStringLiteral("h5"),
    QStringLiteral("h6"),
    QStringLiteral("header"),
    QStringLiteral("hr"),
    QStringLiteral("i"),
    QStringLiteral("img"),
    QStringLiteral("ins"),
    QStringLiteral("kbd"),
    QStringLiteral("li"),
    QStringLiteral("main"),
    QStringLiteral("mark"),
    QStringLiteral("nav"),
    QStringLiteral("ol"),
    QStringLiteral("p"),
    QStringLiteral("pre"),
    QStringLiteral("q"),
    QStringLiteral("s"),
    QStringLiteral("samp"),
    QStringLiteral("section"),
    QStringLiteral("small"),
    QStringLiteral("span"),
    QStringLiteral("strike"),
    QStringLiteral("strong"),
    QStringLiteral("sub"),
    QStringLiteral("summary"),
    QStringLiteral("sup"),
    QStringLiteral("table"),
    QStringLiteral("tbody"),
    QStringLiteral("td"),
    QStringLiteral("tfoot"),
    QStringLiteral("th"),
    QStringLiteral("thead"),
    QStringLiteral("time"),
    QStringLiteral("tr"),
    QStringLiteral("tt"),
    QStringLiteral("u"),
    QStringLiteral("ul"),
    QStringLiteral("var"),
    QStringLiteral("wbr"),
};

// Elements dropped with everything inside them: they load, run or show what is not the mail's text.
// Any other element not kept above is dropped as a tag, its content kept.
const Names kDroppedWhole = {
    QStringLiteral("script"),
    QStringLiteral("noscript"),
    QStringLiteral("template"),
    QStringLiteral("iframe"),
    QStringLiteral("frame"),
    QStringLiteral("frameset"),
    QStringLiteral("noframes"),
    QStringLiteral("object"),
    QStringLiteral("embed"),
    QStringLiteral("applet"),
    QStringLiteral("audio"),
    QStringLiteral("video"),
    QStringLiteral("canvas"),
    QStringLiteral("map"),
    QStringLiteral("select"),
    QStringLiteral("datalist"),
    QStringLiteral("xmp"),
    QStringLiteral("plaintext"),
    QStringLiteral("noembed"),
};

const Names kVoidElements = {
    QStringLiteral("br"),
    QStringLiteral("col"),
    QStringLiteral("hr"),
    QStringLiteral("img"),
    QStringLiteral("wbr"),
};

// Attributes any kept element may have: none of them is an address.
const Names kAttributes = {
    QStringLiteral("align"),
    QStringLiteral("valign"),
    QStringLiteral("bgcolor"),
    QStringLiteral("color"),
    QStringLiteral("face"),
    QStringLiteral("size"),
    QStringLiteral("width"),
    QStringLiteral("height"),
    QStringLiteral("border"),
    QStringLiteral("cellpadding"),
    QStringLiteral("cellspacing"),
    QStringLiteral("colspan"),
    QStringLiteral("rowspan"),
    QStringLiteral("span"),
    QStringLiteral("nowrap"),
    QStringLiteral("hspace"),
    QStringLiteral("vspace"),
    QStringLiteral("rules"),
    QStringLiteral("frame"),
    QStringLiteral("summary"),
    QStringLiteral("headers"),
    QStringLiteral("scope"),
    QStringLiteral("abbr"),
    QStringLiteral("clear"),
    QStringLiteral("noshade"),
    QStringLiteral("dir"),
    QStringLiteral("lang"),
    QStringLiteral("title"),
    QStringLiteral("alt"),
    QStringLiteral("class"),
    QStringLiteral("id"),
    QStringLiteral("name"),
    QStringLiteral("type"),
    QStringLiteral("start"),
    QStringLiteral("value"),
    QStringLiteral("reversed"),
    QStringLiteral("datetime"),
    QStringLiteral("open"),
    QStringLiteral("text"),
    QStringLiteral("link"),
    QStringLiteral("vlink"),
    QStringLiteral("alink"),
};

QString fromPiece(const char *text, std::size_t length)
{
    return QString::fromUtf8(text, qsizetype(length));
}

// An address as a browser reads it: tabs and line breaks inside ignored, control characters and
// blanks around it trimmed. The parser has already decoded its entities.
QString addressOf(const char *value)
{
    QString out = QString::fromUtf8(value);
    out.remove(u'\t').remove(u'\n').remove(u'\r');
    qsizetype start = 0;
    qsizetype end = out.size();
    while (start < end && out[start].unicode() <= 0x20)
        ++start;
    while (end > start && out[end - 1].unicode() <= 0x20)
        --end;
    return out.mid(start, end - start);
}

// A link the user may click: to the web, to mail, or within the page. Never "//host", which
// takes the scheme of wherever the copy is opened from.
bool isClickable(const QString &address)
{
    return address.startsWith(u'#') || address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

// An inline picture of a raster kind. SVG is left out: opened on its own it is a page that loads.
bool isInlinePicture(const QString &address)
{
    static const QString prefix = QStringLiteral("data:image/");
    if (!address.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return false;
    const QString kind = address.mid(prefix.size(), comma - prefix.size()).section(u';', 0, 0).trimmed().toLower();
    return !kind.isEmpty() && !kind.startsWith(QLatin1String("svg"))
        && std::all_of(kind.cbegin(), kind.cend(), [](QChar c) { return isNameChar(c) || c == u'.' || c == u'+'; });
}

// The parser looks down its stack of open elements for each tag, so a page of a hundred thousand
// nested elements takes it minutes. Mails never nest deeper than some dozens, so start tags past a
// depth (and the end tags that pair with them) are taken out before parsing. Tags that close by
// themselves (void elements, paragraphs, list items, table cells ...) do not count; a slash before
// ">" closes nothing in HTML, so it does. What remains is still parsed and cleaned as any page:
// this only loses the layout of a page built to hang us.
constexpr int kMaxDepth = 2000;

QByteArray withinDepth(const QByteArray &html)
{
    static const QSet<QByteArray> selfClosing = { "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame",
        "hr", "image", "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "p", "li", "dt",
        "dd", "tr", "td", "th", "thead", "tbody", "tfoot", "option", "optgroup", "rb", "rt", "rp", "rtc", "colgroup",
        "caption", "html", "head", "body" };
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    QByteArray out;
    int depth = 0;
    int dropped = 0; // start tags taken out whose end tags are still to come
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf('<'); at >= 0 && at + 1 < html.size(); at = html.indexOf('<', at + 1)) {
        const bool end = html[at + 1] == '/';
        qsizetype nameStart = at + (end ? 2 : 1);
        if (nameStart >= html.size() || !isLetter(html[nameStart]))
            continue;
        qsizetype nameEnd = nameStart;
        while (nameEnd < html.size() && (isLetter(html[nameEnd]) || (html[nameEnd] >= '0' && html[nameEnd] <= '9')))
            ++nameEnd;
        const qsizetype close = html.indexOf('>', nameEnd);
        if (close < 0)
            break;
        if (selfClosing.contains(html.mid(nameStart, nameEnd - nameStart).toLower()))
            continue;
        bool drop = false;
        if (!end && depth >= kMaxDepth) {
            ++dropped;
            drop = true;
        } else if (!end) {
            ++depth;
        } else if (dropped > 0) {
            --dropped;
            drop = true;
        } else if (depth > 0) {
            --depth;
        }
        if (drop) {
            if (out.isEmpty())
                out.reserve(html.size());
            out += html.mid(copied, at - copied);
            copied = close + 1;
        }
        at = close;
    }
    if (copied == 0)
        return html;
    out += html.mid(copied);
    return out;
}

struct ParsedPage {
    explicit ParsedPage(const QByteArray &html)
        : output(gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), std::size_t(html.size())))
    {
    }
    ~ParsedPage() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    ParsedPage(const ParsedPage &) = delete;
    ParsedPage &operator=(const ParsedPage &) = delete;
    GumboOutput *output;
};

} // namespace

HtmlCleaner::HtmlCleaner(CidMap mapCid)
    : m_mapCid(std::move(mapCid))
{
}

QString HtmlCleaner::cleanDeclarations(const QString &css)
{
    return declarations(withoutComments(css));
}

QString HtmlCleaner::cleanStyleSheet(const QString &css)
{
    return rules(withoutComments(css));
}

QString HtmlCleaner::clean(const QString &html) const
{
    const ParsedPage parsed(withinDepth(html.toUtf8()));
    if (!parsed.output || !parsed.output->document)
        return QString();
    QString out;
    out.reserve(html.size());
    // The doctype stays: it sets how a browser lays out the page (older mails' tables need their
    // quirks). A browser never loads its identifiers.
    const ParsedPage &doc = parsed;
    const GumboDocument &head = doc.output->document->v.document;
    if (head.has_doctype) {
        auto identifier = [](const char *text) {
            QString id = QString::fromUtf8(text);
            id.removeIf([](QChar c) { return c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>'; });
            return id;
        };
        QString name = QString::fromUtf8(head.name);
        name.removeIf([](QChar c) { return !isNameChar(c); });
        const QString publicId = identifier(head.public_identifier);
        const QString systemId = identifier(head.system_identifier);
        out += QStringLiteral("<!DOCTYPE ") + (name.isEmpty() ? QStringLiteral("html") : name);
        if (!publicId.isEmpty())
            out += QStringLiteral(" PUBLIC \"") + publicId + u'"';
        if (!systemId.isEmpty())
            out += (publicId.isEmpty() ? QStringLiteral(" SYSTEM \"") : QStringLiteral(" \"")) + systemId + u'"';
        out += QStringLiteral(">\n");
    }

    auto attributesOf = [this](const QString &tag, const GumboElement &element) {
        QString written;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE)
                continue;
            const QString name = QString::fromUtf8(attribute->name).toLower();
            QString value;
            if (name == QLatin1String("href") && tag == QLatin1String("a")) {
                value = addressOf(attribute->value);
                if (!isClickable(value))
                    continue;
            } else if (name == QLatin1String("src") && tag == QLatin1String("img")) {
                value = addressOf(attribute->value);
                if (value.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)) {
                    if (m_mapCid)
                        value = m_mapCid(value);
                } else if (!isInlinePicture(value)) {
                    continue;
                }
                if (value.isEmpty())
                    continue;
            } else if (name == QLatin1String("style")) {
                value = cleanDeclarations(QString::fromUtf8(attribute->value));
                if (value.isEmpty())
                    continue;
            } else if (kAttributes.contains(name)) {
                value = QString::fromUtf8(attribute->value);
            } else {
                continue;
            }
            written += u' ' + name + QStringLiteral("=\"");
            written += value.toHtmlEscaped();
            written += u'"';
        }
        return written;
    };

    // Walked with a stack of its own: a mail of deeply nested elements must not exhaust ours.
    struct Step {
        const GumboNode *node;
        unsigned next = 0;
        QString close; // the end tag written after the children
    };
    std::vector<Step> path;
    path.push_back({ doc.output->document, 0, QString() });
    while (!path.empty()) {
        Step &step = path.back();
        const GumboVector &children
            = step.node->type == GUMBO_NODE_DOCUMENT ? step.node->v.document.children : step.node->v.element.children;
        if (step.next >= children.length) {
            out += step.close;
            path.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children.data[step.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE: {
            const QString text = QString::fromUtf8(child->v.text.text);
            // A parser drops the first line break of a pre block: give it one back to drop.
            if (step.next == 1 && step.node->type == GUMBO_NODE_ELEMENT && step.node->v.element.tag == GUMBO_TAG_PRE
                && text.startsWith(u'\n'))
                out += u'\n';
            out += text.toHtmlEscaped();
            break;
        }
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement &element = child->v.element;
            // SVG and MathML go whole: their links, pictures and animations load by themselves.
            if (element.tag_namespace != GUMBO_NAMESPACE_HTML || child->type == GUMBO_NODE_TEMPLATE)
                break;
            QString tag = QString::fromUtf8(gumbo_normalized_tagname(element.tag));
            if (tag.isEmpty()) {
                GumboStringPiece original = element.original_tag;
                gumbo_tag_from_original_text(&original);
                tag = fromPiece(original.data, original.length).toLower();
            }
            if (kDroppedWhole.contains(tag))
                break;
            if (tag == QLatin1String("style")) {
                QString css;
                for (unsigned i = 0; i < element.children.length; ++i) {
                    const auto *text = static_cast<const GumboNode *>(element.children.data[i]);
                    if (text->type == GUMBO_NODE_TEXT || text->type == GUMBO_NODE_WHITESPACE)
                        css += QString::fromUtf8(text->v.text.text);
                }
                const QString kept = cleanStyleSheet(css);
                if (!kept.isEmpty())
                    out += QStringLiteral("<style>\n") + kept + QStringLiteral("</style>");
                break;
            }
            if (!kElements.contains(tag)) {
                path.push_back({ child, 0, QString() });
                break;
            }
            const QString attributes = attributesOf(tag, element);
            // A picture whose address went would show an empty frame: its text stands in for it.
            if (tag == QLatin1String("img") && !attributes.contains(QLatin1String(" src=\""))) {
                if (const GumboAttribute *alt = gumbo_get_attribute(&element.attributes, "alt"))
                    out += QString::fromUtf8(alt->value).toHtmlEscaped();
                break;
            }
            out += u'<' + tag + attributes + u'>';
            if (!kVoidElements.contains(tag))
                path.push_back({ child, 0, QStringLiteral("</") + tag + u'>' });
            break;
        }
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
    return out;
}

} // namespace net
