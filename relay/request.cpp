/*
 * Turns the values of one relay request into checked fields, and those into a mail ready for
 * building. parseSendRequest decodes and checks the values in order and stops with a reason at the
 * first that fails; earlier fields are already written by then, so a request is usable only after
 * an empty result. outgoingMail then takes the request and picks the plain, HTML or attachment
 * form. The functions share no state beyond the request passed between them.
 */
#include "relay/request.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace relay
{

QString withoutTrailingBlanks(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == u' ')
        --n;
    return text.left(n);
}

QStringList bodyLines(const QByteArray &body)
{
    QStringList lines;
    const auto trimmed = [](QByteArray line) {
        qsizetype n = line.size();
        // The cast keeps UTF-8 bytes of 128 and up from counting as negative where char is signed;
        // without it the loop would eat accented letters at the end of a line.
        while (n > 0 && static_cast<unsigned char>(line.at(n - 1)) <= 32)
            --n;
        line.truncate(n);
        return QString::fromUtf8(line);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) == '\n') {
            lines << trimmed(body.mid(start, i - start));
            start = i + 1;
        }
    }
    // After a final LF, start equals the size and nothing is added: "a\n" gives one line, "a\nb"
    // gives two. The empty body is let through by its own test.
    if (start < body.size() || body.isEmpty())
        lines << trimmed(body.mid(start));
    return lines;
}

QString recipientDomain(const QString &recipient)
{
    const qsizetype at = recipient.indexOf(u'@');
    return at < 0 ? recipient : recipient.mid(at + 1);
}

QString parseSendRequest(const QList<QByteArray> &values, RelayRequest &request)
{
    if (values.size() < 12)
        return QStringLiteral("The request is incomplete.");
    QStringList text;
    // Value 0 is the command word, so text.at(k) below is values.at(k + 1); the body at 11 and the
    // paths from 12 on are read apart.
    for (int i = 1; i <= 10; ++i) {
        const QString value = QString::fromUtf8(values.at(i));
        // The lines become header values: a line break would start a header of the sender's choice.
        if (value.contains(u'\r') || value.contains(u'\n'))
            return QStringLiteral("A request line holds a line break.");
        text << value;
    }
    request.reference = withoutTrailingBlanks(text.at(0));
    request.dnsServer = text.at(1);
    // Nine digits at most, so toInt cannot overflow: 999999999 still fits an int.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    const QString timeout = withoutTrailingBlanks(text.at(2));
    if (!whole.match(timeout).hasMatch())
        return QStringLiteral("The time-out is not a whole number: %1").arg(timeout);
    request.timeoutMs = timeout.toInt();
    request.recipient = text.at(3);
    if (net::splitAddressList(request.recipient).size() != 1 || net::checkedAddress(request.recipient).isEmpty())
        return QStringLiteral("The recipient is not one e-mail address: %1").arg(request.recipient);
    request.sender = text.at(4);
    request.replyTo = text.at(5);
    request.organization = text.at(6);
    request.charset = text.at(7);
    request.contentType = text.at(8);
    request.subject = text.at(9);
    request.bodyLines = bodyLines(values.at(11));
    request.attachments.clear();
    for (qsizetype i = 12; i < values.size(); ++i) {
        const QString path = QString::fromUtf8(values.at(i));
        const QFileInfo info(path);
        // isFile() follows a link to its target, so a link needs its own test to be refused.
        if (path.contains(u'\r') || path.contains(u'\n') || !info.isAbsolute() || !info.isFile() || info.isSymLink())
            return QStringLiteral("The attachment is not a file: %1").arg(path);
        request.attachments << path;
    }
    return QString();
}

net::OutgoingMail outgoingMail(const RelayRequest &request, const QString &charset)
{
    net::OutgoingMail mail;
    mail.from = request.sender;
    mail.to = request.recipient;
    mail.replyTo = request.replyTo;
    mail.organization = request.organization;
    mail.subject = request.subject;
    mail.charset = charset;
    const QString body = request.bodyLines.join(u'\n');
    const bool plain = request.contentType.trimmed().isEmpty()
        || request.contentType.trimmed().compare(QStringLiteral("text/plain"), Qt::CaseInsensitive) == 0;
    if (request.attachments.isEmpty()) {
        if (plain) {
            mail.textBody = body;
        } else {
            mail.htmlBody = body;
            mail.plainAlternative = false;
        }
        return mail;
    }
    mail.textBody = body;
    if (!plain)
        mail.htmlBody = body;
    mail.attachments = request.attachments;
    return mail;
}

} // namespace relay
