/*
 * Builds two small windows, a read-only page preview and the about box, along with the functions
 * that open them. The make functions only construct a window on the caller's context; PREVIEWHTML
 * and KestrovaAboutBox put a context on the stack and run the window on it. The preview takes its
 * page from the given text or, through readPage, from a file, and shows it in a browser whose
 * resource loading is cut off both in the widget and in its document. The about box gets its link
 * targets from makerAddresses when its Init runs.
 */
#include "sys/services/previewhtml.h"

#include "platform/rt/registry.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "util/shell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>

namespace
{

// A mail body larger than this is not a page anyone previews; it is refused rather than read whole.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// The document reads local files itself when its browser gives it nothing: here it gives
// nothing but the pictures written into the page as data.
class ClosedDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        // The base class asks the owning browser first, which has nothing to give, and then
        // decodes a data URL itself. For other names it would go on to try the local file, so
        // those stop here.
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        return QVariant();
    }
};

// Shows the page and nothing it refers to: pictures, style sheets and frames named in it are
// never fetched, and a clicked link goes nowhere.
class ClosedBrowser : public QTextBrowser
{
public:
    explicit ClosedBrowser(QWidget *parent)
        : QTextBrowser(parent)
    {
        // The browser is the document's parent and so frees it. The stock document would read
        // local files once the override below had returned nothing.
        setDocument(new ClosedDocument(this));
        setObjectName(QStringLiteral("HTML"));
        // Otherwise a click would make the browser load the link's target as its new page.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setReadOnly(true);
    }

    // An empty value leaves the decision to ClosedDocument, which is why pictures embedded in the
    // page still appear.
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Returns the decoded text, or an empty string with the reason in *problem. An empty file gives an
// empty string too, so only *problem tells failure from success, and the caller must pass it in
// empty.
QString readPage(const QString &path, QString *problem)
{
    QFile f(path);
    // The size is taken from the path before the file is opened. A missing file has size 0 and
    // passes, so that open can supply the error text. A file of exactly 16,777,216 bytes is still
    // read.
    if (f.size() > kMaxFileSize) {
        *problem = QStringLiteral("The page is too large to be shown.");
        return QString();
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *problem = f.errorString();
        return QString();
    }
    const QByteArray data = f.readAll();
    // The encoding comes from a byte order mark or the charset in the page's meta tag. UTF-8
    // stands in when the page names a charset the converter does not support.
    QStringDecoder decoder(QStringConverter::encodingForHtml(data).value_or(QStringConverter::Utf8));
    return decoder.decode(data);
}

class PreviewHtmlWindow : public ui::WindowManager
{
public:
    // The text is taken by value and moved into m_html, which holds the page itself in mode 0 and
    // a file path in mode 1. Nothing is read until Init.
    PreviewHtmlWindow(ui::WindowContext &context, short mode, QString html)
        : WindowManager(context, QStringLiteral("PreViewHtml"))
        , m_mode(mode)
        , m_html(std::move(html))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Preview Html"));
        window()->setFont(QFont(QStringLiteral("Verdana")));
        window()->resize(640, 480);
        auto *browser = new ClosedBrowser(window());
        layout()->addWidget(browser, 1);
        if (m_mode == 0) {
            browser->setHtml(rt::clip(m_html));
        } else if (m_mode == 1) {
            const QString path = rt::clip(m_html);
            QString problem;
            // The failure notice is HTML as well, so path and reason are escaped before they go
            // in. Both are filled in by one arg call, so a path that contains %2 is shown as it
            // is.
            const QString page = readPage(path, &problem);
            if (problem.isEmpty())
                browser->setHtml(page);
            else
                browser->setHtml(QStringLiteral("<p>The page cannot be displayed.</p><p>%1<br>%2</p>")
                                     .arg(path.toHtmlEscaped(), problem.toHtmlEscaped()));
        }
        auto *row = new QHBoxLayout;
        row->addStretch();
        layout()->addLayout(row);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, row);
        return rt::Level::Benign;
    }

private:
    short m_mode;
    QString m_html;
};

// The theme's mail icon, or a plain envelope where the desktop has no icon theme.
QIcon mailIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("mail-message-new"));
    if (!themed.isNull())
        return themed;
    QPixmap envelope(16, 12);
    envelope.fill(Qt::transparent);
    QPainter p(&envelope);
    p.setRenderHint(QPainter::Antialiasing);
    // The palette's text colour keeps the envelope visible on dark and light desktops alike.
    p.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 1));
    // A pen 1 wide is centred on its path, so the half-pixel offsets make the lines fill whole
    // pixels: the frame runs from 0.5 to 15.5 and from 0.5 to 11.5, which covers the 16 by 12
    // pixmap to its edges.
    p.drawRect(QRectF(0.5, 0.5, 15, 11));
    p.drawPolyline(QPolygonF({ QPointF(0.5, 0.5), QPointF(8, 7), QPointF(15.5, 0.5) }));
    return QIcon(envelope);
}

const QString kLegalNotice
    = QStringLiteral("Warning: this computer program is protected by copyright law and international treaties.\n"
                     "Unauthorised reproduction or distribution of this program, or any portion of it,\n"
                     "may result in severe civil and criminal penalties, and will be prosecuted\n"
                     "to the maximum extent possible under the law.");

class AboutWindow : public ui::WindowManager
{
public:
    explicit AboutWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("KestrovaAboutBox"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("About Kestrova Solo"));
        const MakerAddresses maker = makerAddresses();
        auto *top = new QHBoxLayout;
        layout()->addLayout(top);
        auto *icon = new QLabel(window());
        icon->setObjectName(QStringLiteral("Icon"));
        // The application's own icon comes first, then the theme's address book, then the style's
        // computer icon.
        QIcon programIcon = QApplication::windowIcon();
        if (programIcon.isNull())
            programIcon = QIcon::fromTheme(
                QStringLiteral("office-address-book"), window()->style()->standardIcon(QStyle::SP_ComputerIcon));
        icon->setPixmap(programIcon.pixmap(48, 48));
        top->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        top->addLayout(texts, 1);
        auto *name = new QLabel(QStringLiteral("Kestrova Solo"), window());
        QFont big = name->font();
        big.setBold(true);
        // Scaled from the label's own font to follow the desktop's setting: 10 points become 14
        // here and 8.5 in the notice below.
        big.setPointSizeF(big.pointSizeF() * 1.4);
        name->setFont(big);
        texts->addWidget(name);
        auto *version = new QLabel(QStringLiteral("Version 5.10"), window());
        version->setObjectName(QStringLiteral("Version"));
        texts->addWidget(version);
        texts->addWidget(link(QStringLiteral("WebLink"), maker.web, QIcon(), maker.web));
        const QIcon mail = mailIcon();
        texts->addWidget(
            link(QStringLiteral("SalesLink"), QStringLiteral("Sales"), mail, QStringLiteral("mailto:") + maker.sales));
        texts->addWidget(link(QStringLiteral("SupportLink"), QStringLiteral("Support and Feedback"), mail,
            QStringLiteral("mailto:") + maker.support));
        auto *notice = new QLabel(kLegalNotice, window());
        notice->setObjectName(QStringLiteral("LegalNotice"));
        QFont small = notice->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        notice->setFont(small);
        layout()->addWidget(notice);
        auto *row = new QHBoxLayout;
        row->addStretch();
        layout()->addLayout(row);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, row);
        return rt::Level::Benign;
    }

private:
    // A flat button that reads as a link and hands its address to the desktop.
    QAbstractButton *link(const QString &name, const QString &text, const QIcon &icon, const QString &target)
    {
        auto *b = new QPushButton(icon, text, window());
        b->setObjectName(name);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(target);
        b->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; "
                                        "text-align: left; border: none; }"));
        // The target is captured by value because the handler runs after Init has returned and its
        // strings are gone.
        watch(b, [this, target] { VQXAPI_SHELLEXECUTE(window(), QStringLiteral("Open"), target, {}, {}, 1); });
        return b;
    }
};

} // namespace

MakerAddresses makerAddresses()
{
    const rt::Registry about(QStringLiteral("About"));
    MakerAddresses m;
    // Trimmed because the text goes straight into a link target, where a stray space would become
    // part of the address.
    m.web = about.text(QStringLiteral("WebSite"), QStringLiteral("https://www.kestrova.example/")).trimmed();
    m.sales = about.text(QStringLiteral("SalesMail"), QStringLiteral("sales@kestrova.example")).trimmed();
    m.support = about.text(QStringLiteral("SupportMail"), QStringLiteral("support@kestrova.example")).trimmed();
    return m;
}

std::unique_ptr<ui::WindowManager> makePreViewHtml(ui::WindowContext &context, short mode, const QString &html)
{
    return std::make_unique<PreviewHtmlWindow>(context, mode, html);
}

void PREVIEWHTML(short mode, const QString &html)
{
    ui::WindowContext context;
    // The window is a temporary that ends with this statement, before the context it was built on
    // is destroyed.
    makePreViewHtml(context, mode, html)->run();
}

std::unique_ptr<ui::WindowManager> makeKestrovaAboutBox(ui::WindowContext &context)
{
    return std::make_unique<AboutWindow>(context);
}

void KestrovaAboutBox(const QString &, const QString &, const QString &)
{
    ui::WindowContext context;
    makeKestrovaAboutBox(context)->run();
}
