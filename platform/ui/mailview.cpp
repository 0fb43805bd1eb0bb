/*
 * Shows a mail body after cleaning it and answers the document's resource requests from memory.
 * showMail matches the body's "cid:" references to the parts given to setEmbedded, and then sets
 * the HTML, which makes the document ask for its pictures through loadResource. That call finds
 * the bytes with partFor, decodes them, and records in m_refused what it does not serve. Clicked
 * links take a separate path through isOpenableLink to an opener shared by all views.
 */
#include "platform/ui/mailview.h"

#include "platform/net/htmlclean.h"

#include <QDesktopServices>
#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>

namespace ui
{

namespace
{

MailView::LinkOpener &linkOpener()
{
    static MailView::LinkOpener opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

// Turns " <Logo@Host> " into "Logo@Host". Case is kept, so callers that compare names lower it
// themselves.
QString bareCid(QString id)
{
    id = id.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id;
}

// The document asks its view for every resource, and when the view gives nothing it would read
// local files itself: this one asks the view only.
class MailDocument : public QTextDocument
{
public:
    explicit MailDocument(MailView *view)
        : QTextDocument(view)
        , m_view(view)
    {
    }

protected:
    QVariant loadResource(int type, const QUrl &name) override { return m_view->loadResource(type, name); }

private:
    MailView *m_view;
};

} // namespace

MailView::MailView(QWidget *parent)
    : QTextBrowser(parent)
{
    // Comes before setUndoRedoEnabled, which acts on the document in place at that moment.
    setDocument(new MailDocument(this));
    setReadOnly(true);
    // Keeps the browser from navigating on a click. anchorClicked is still emitted, and the
    // handler below decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (isOpenableLink(url) && linkOpener())
            linkOpener()(url);
    });
}

MailView::~MailView() = default;

void MailView::setEmbedded(QList<Part> parts)
{
    m_parts = std::move(parts);
}

void MailView::showMail(const QString &html)
{
    m_refused.clear();
    const QString cleaned = net::HtmlCleaner().clean(html);
    // The assignment must be ready before setHtml, since partFor looks pictures up in it. It is
    // made from the cleaned text, so references the cleaner removed take no part.
    m_assigned = assignParts(cleaned, m_parts);
    setHtml(cleaned);
}

// Gives the one form used as key by assignParts and for lookup by partFor: "CID:Logo%40Host"
// becomes "logo@host".
QString MailView::cidOf(const QString &reference)
{
    QString id = reference;
    if (id.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
        id = id.mid(4);
    return bareCid(QUrl::fromPercentEncoding(id.toUtf8())).toLower();
}

QHash<QString, int> MailView::assignParts(const QString &html, const QList<Part> &parts)
{
    static const QRegularExpression reference(
        QStringLiteral(R"(cid:([^"'\s>)]+))"), QRegularExpression::CaseInsensitiveOption);
    // Unique ids in the order of first use; the last pass below depends on that order.
    QStringList ids;
    for (auto it = reference.globalMatch(html); it.hasNext();) {
        const QString id = cidOf(it.next().captured(1));
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    QHash<QString, int> assigned;
    QList<bool> used(parts.size(), false);
    // A part found by its name may serve several references; the rest go one to a reference.
    auto place = [&](const std::function<bool(const QString &id, const QString &name)> &matches, bool onlyUnused) {
        for (const QString &id : ids) {
            if (assigned.contains(id))
                continue;
            for (int i = 0; i < parts.size(); ++i) {
                if (!(onlyUnused && used[i]) && matches(id, bareCid(parts[i].first).toLower())) {
                    assigned.insert(id, i);
                    used[i] = true;
                    break;
                }
            }
        }
    };
    // By the part's own name; then by the name before "@" (mailers write "logo.png@host" in the
    // body and "logo.png" in the part); then the remaining parts take the remaining references in order.
    place([](const QString &id, const QString &name) { return id == name; }, false);
    place([](const QString &id, const QString &name) { return id.section(u'@', 0, 0) == name.section(u'@', 0, 0); },
        false);
    // With references "logo.png@h" and "x1" and parts "logo.png" and "photo", the second pass
    // gives part 0 to the first reference, and this one gives part 1 to "x1".
    place([](const QString &, const QString &) { return true; }, true);
    return assigned;
}

QByteArray MailView::partFor(const QUrl &name) const
{
    // An inline picture carries its bytes itself (the cleaner lets only raster kinds through).
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        // Leaves "image/png;base64,..." with its percent escapes intact, so the payload is decoded
        // once, as bytes, after the split at the first comma.
        const QString data = name.toString(QUrl::RemoveScheme | QUrl::FullyEncoded);
        const qsizetype comma = data.indexOf(u',');
        if (comma < 0 || !data.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
            return QByteArray();
        const QByteArray payload = QByteArray::fromPercentEncoding(data.mid(comma + 1).toLatin1());
        return data.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
            ? QByteArray::fromBase64(payload)
            : payload;
    }
    if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    const auto it = m_assigned.find(cidOf(name.toString(QUrl::RemoveScheme)));
    return it == m_assigned.end() ? QByteArray() : m_parts.at(it.value()).second;
}

QVariant MailView::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource) {
        const QByteArray bytes = partFor(name);
        if (!bytes.isEmpty()) {
            QImage image;
            if (image.loadFromData(bytes))
                return image;
        }
    }
    // Reached for other resource types, for names without bytes and for bytes that do not decode
    // as a picture.
    m_refused.append(name);
    return QVariant();
}

bool MailView::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
            || scheme == QLatin1String("mailto"));
}

MailView::LinkOpener MailView::setLinkOpener(LinkOpener opener)
{
    // An empty opener is allowed: the click handler tests for it and then does nothing.
    LinkOpener old = std::move(linkOpener());
    linkOpener() = std::move(opener);
    return old;
}

} // namespace ui
