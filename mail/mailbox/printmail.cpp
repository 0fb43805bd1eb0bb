/*
 * Prints a stored mail or opens it in the desktop's program for web pages. The mail's header row
 * is read first, then its body; a text mail goes straight to a report, while an HTML mail gets a
 * To/From/Sent/Subject block put into its page. That page is then either rendered in memory and
 * handed to the replaceable printer function, or cleaned and written with its pictures to
 * temporary files that the shell opens. Both ways match pictures to references through MailView,
 * so paper and browser show the same ones.
 */
#include "mail/mailbox/printmail.h"

#include "data/dictionary/registry.h"
#include "data/system.h"
#include "mail/mailbox/mailreport.h"
#include "mail/objects/mailstore.h"
#include "platform/abc/context.h"
#include "platform/net/htmlclean.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/mailview.h"
#include "util/shell.h"
#include "util/tempnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <QHash>

#include <vector>

namespace
{

// Limits the body as read and, in characters, the page once the head is in it. With a body of
// 1000000 characters and a head of 200, the last 200 of the body drop off.
constexpr qsizetype kMaxPage = 1000000;

// Upper case character by character, so positions match the text's own.
QString upperEach(const QString &text)
{
    // QString::toUpper can lengthen a text (a sharp s becomes SS), which would shift each later
    // index that insertMailHead applies to the unchanged text.
    QString up = text;
    for (QChar &c : up)
        c = c.toUpper();
    return up;
}

MailPrinter &mailPrinter()
{
    // Made on first use and returned by reference, so setMailPrinter can swap it in place.
    static MailPrinter printer = [](QTextDocument &document, QWidget *parent) {
        QPrinter printer;
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Print Email"));
        if (dialog.exec() == QDialog::Accepted)
            document.print(&printer);
    };
    return printer;
}

// A file name of our own for a picture part: its kind kept only when it is a plain ending.
QString pictureFileName(int number, const QString &partName)
{
    // As picture 2, "photo.JPG" becomes "Img2.JPG", while "photo.jpeg2000" becomes "Img2", its
    // ending being longer than five characters.
    static const QRegularExpression plainEnding(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString suffix = QFileInfo(partName).suffix();
    return QStringLiteral("Img%1").arg(number) + (plainEnding.match(suffix).hasMatch() ? u'.' + suffix : QString());
}

// Writes the page and its pictures for the desktop: the page through the work-file names (private
// folder, 0600), the pictures into a private folder of this call beside it.
QString writeBrowserCopy(const QString &page, const std::vector<mailstore::Part> &pictures, QString *problem)
{
    const QString file = VQXAPI_TEMPFILENAME(
        GV_CSYSTEM.KM.INSTALL_DIR.str(), QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("htm"));
    if (file.isEmpty()) {
        *problem = QStringLiteral("No temporary file can be made.");
        return QString();
    }
    QList<ui::MailView::Part> parts;
    for (const mailstore::Part &p : pictures)
        parts.append({ p.FILE_ATTACH, p.FILE_BLOB });
    // The same pictures for the same references as the mail window shows: assigned over the page
    // as cleaned, as the window assigns them.
    const QString cleaned = net::HtmlCleaner().clean(page);
    const QHash<QString, int> assigned = ui::MailView::assignParts(cleaned, parts);
    QHash<int, QString> written; // part, path relative to the page
    if (!assigned.isEmpty()) {
        rt::FileError error;
        const QString folder
            = rt::createTempDir(QStringLiteral("mailpictures"), &error, QFileInfo(file).absolutePath());
        // Without a folder the loop is skipped and the page is still written, only without
        // pictures.
        for (int i = 0; i < parts.size() && !folder.isEmpty(); ++i) {
            const QString name = pictureFileName(i + 1, parts[i].first);
            QFile f(folder + u'/' + name);
            if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                f.write(parts[i].second);
                // The key is the index in `parts`, the same number `assigned` holds, though the
                // file name counts from 1. The path is relative because the folder lies beside the
                // page.
                written.insert(i, QFileInfo(folder).fileName() + u'/' + name);
            }
        }
    }
    // An empty result stands for a reference with no picture assigned or one whose file could not
    // be created.
    const net::HtmlCleaner withPictures([&](const QString &cid) -> QString {
        const auto it = assigned.find(ui::MailView::cidOf(cid));
        return it == assigned.end() ? QString() : written.value(it.value());
    });
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *problem = out.errorString();
        return QString();
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The mark tells the browser the text is UTF-8 whatever the page's own head says.
    out.write("\xEF\xBB\xBF");
    out.write(withPictures.clean(cleaned).toUtf8());
    // Flushing brings out a failure of the buffered write while it can still be reported.
    if (!out.flush()) {
        *problem = out.errorString();
        return QString();
    }
    return file;
}

} // namespace

QString mailHeadHtml(const MailHead &head)
{
    // Each value is escaped on its own, so an angle bracket in a subject prints as text and opens
    // no tag.
    return QStringLiteral("<p>To: ") + head.to.toHtmlEscaped() + QStringLiteral("<br>From: ")
        + head.from.toHtmlEscaped() + QStringLiteral("<br>Sent: ") + head.sent.toHtmlEscaped()
        + QStringLiteral("<br>Subject: ") + head.subject.toHtmlEscaped() + QStringLiteral("</p>");
}

QString insertMailHead(const QString &html, const QString &head)
{
    // With a bare HTML tag directly followed by a bare BODY tag, the latter is found at 6 and the
    // head goes in at 12. Without a bare HTML tag the head simply goes in front.
    const QString text = rt::clip(html);
    const QString upper = upperEach(text);
    if (!upper.contains(QLatin1String("<HTML>")))
        return head + text;
    const qsizetype body = upper.indexOf(QLatin1String("<BODY>"));
    if (body >= 0)
        return text.left(body + 6) + head + text.mid(body + 6);
    const qsizetype open = upper.indexOf(QLatin1String("<BODY"));
    // A body tag with attributes ends at the next closing bracket, and the head goes right after
    // it.
    if (open >= 0) {
        const qsizetype end = upper.indexOf(u'>', open);
        if (end >= 0)
            return text.left(end + 1) + head + text.mid(end + 1);
    }
    return head + text;
}

QString browserSafeHtml(const QString &html)
{
    return net::HtmlCleaner().clean(html);
}

MailPrinter setMailPrinter(MailPrinter printer)
{
    // The old function goes back to the caller, who can restore it later; on a first call that is
    // the print dialog. An empty function turns printing into a no-op.
    MailPrinter old = std::move(mailPrinter());
    mailPrinter() = std::move(printer);
    return old;
}

void PrintEmailMessage(std::int16_t store, std::int16_t action, const QString &messageOid, QWidget *parent)
{
    const std::int16_t s = store == mailstore::PersonalStore ? mailstore::PersonalStore : mailstore::WorkgroupStore;
    const QString oid = rt::clip(messageOid);
    abc::Context records(kmdata::registry());
    store::Error error;
    const std::optional<mailstore::Header> h = mailstore::header(records, s, oid, &error);
    if (!h) {
        rt::message(
            QStringLiteral("Email record no found.|") + error.text() + u'|' + error.driverText, rt::kInformationWindow);
        return;
    }
    const mailstore::Body body = mailstore::body(records, s, oid, kMaxPage);
    // A text mail goes to its store's report whatever `action` says.
    if (!body.html) {
        if (s == mailstore::PersonalStore)
            R_Email_Personal(body.text, oid);
        else
            R_Email(body.text, oid);
        return;
    }
    MailHead head;
    // The cuts come before mailHeadHtml escapes the values, so no character entity is ever cut in
    // half.
    head.to = rt::clip(h->TO_LIST).left(254);
    head.from = rt::clip(h->MAIL_FROM).left(99);
    head.sent = rt::clip(h->REC_DATE_STR);
    head.subject = rt::clip(h->SUBJ).left(254);
    const QString page = insertMailHead(body.text, mailHeadHtml(head)).left(kMaxPage);
    const std::vector<mailstore::Part> pictures = mailstore::parts(records, s, oid, QStringLiteral("E"));

    if (action == 2) {
        // Printed from our own rendering: the same safe view as the mail window, its pictures from memory.
        ui::MailView view;
        QList<ui::MailView::Part> parts;
        for (const mailstore::Part &p : pictures)
            parts.append({ p.FILE_ATTACH, p.FILE_BLOB });
        view.setEmbedded(parts);
        view.showMail(page);
        // The document belongs to the local view, so a printer function must finish with it before
        // returning.
        if (mailPrinter())
            mailPrinter()(*view.document(), parent);
        return;
    }
    QString problem;
    const QString file = writeBrowserCopy(page, pictures, &problem);
    // An empty name always comes with `problem` filled in.
    if (file.isEmpty()) {
        rt::message(QStringLiteral("Unable to write the email to a file.|") + problem, rt::kInformationWindow);
        return;
    }
    VQXAPI_SHELLEXECUTE(parent, QStringLiteral("Open"), file, QString(), QString(), 1);
}
