#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <utility>

namespace ui
{

// The one view of a mail's HTML body. It runs no scripts and fetches nothing: the body is cleaned
// (net::HtmlCleaner) before it is shown, and the only resources the view serves are the mail's own
// embedded pictures, by their "cid:" names, from memory, and inline "data:image/" pictures. Any
// other name the document still asks for (a remote address, a local file, a style sheet) is refused
// unread, so a mail can neither make the program call out nor read (or hang on) a local file. A
// clicked link opens through the desktop only when it is http, https or mailto.
class MailView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit MailView(QWidget *parent = nullptr);
    ~MailView() override;

    // The embedded pictures: content id (without "cid:" and angle brackets) and bytes.
    using Part = std::pair<QString, QByteArray>;
    void setEmbedded(QList<Part> parts);
    // Shows a body; its pictures must be set before.
    void showMail(const QString &html);

    QVariant loadResource(int type, const QUrl &name) override;
    // Which part each "cid:" reference of a body shows: the part of that name, else the part of
    // the same name before "@", else the next part left, in the order the body refers to them.
    // Keys are content ids in lower case, without "cid:" and angle brackets.
    static QHash<QString, int> assignParts(const QString &html, const QList<Part> &parts);
    static QString cidOf(const QString &reference);

    // The names the body asked for and did not get, in order (what a test looks at).
    const QList<QUrl> &refused() const { return m_refused; }

    // Whether a link may leave the program: http, https and mailto only.
    static bool isOpenableLink(const QUrl &url);
    // Where clicked links go (the desktop by default); returns the one it replaces.
    using LinkOpener = std::function<void(const QUrl &)>;
    static LinkOpener setLinkOpener(LinkOpener opener);

private:
    QByteArray partFor(const QUrl &name) const;

    QList<Part> m_parts;
    QHash<QString, int> m_assigned;
    QList<QUrl> m_refused;
};

} // namespace ui
