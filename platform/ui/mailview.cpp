#include "platform/ui/mailview.h"

#include <QDesktopServices>
#include <QImage>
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
    setDocument(new MailDocument(this));
    setReadOnly(true);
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
    setHtml(html);
}

QByteArray MailView::partFor(const QUrl &name) const
{
    if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    const QString id = bareCid(QUrl::fromPercentEncoding(name.toString(QUrl::RemoveScheme).toUtf8()));
    if (id.isEmpty())
        return QByteArray();
    for (const Part &p : m_parts)
        if (bareCid(p.first).compare(id, Qt::CaseInsensitive) == 0)
            return p.second;
    // Mailers name a part "picture.png@host" in the body and "picture.png" in its header.
    const QString local = id.section(u'@', 0, 0);
    for (const Part &p : m_parts)
        if (bareCid(p.first).section(u'@', 0, 0).compare(local, Qt::CaseInsensitive) == 0)
            return p.second;
    return QByteArray();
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
    LinkOpener old = std::move(linkOpener());
    linkOpener() = std::move(opener);
    return old;
}

} // namespace ui
