#pragma once

#include "platform/net/mailbuild.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A "Send" request as mxrelay takes it: checked fields, the body as lines, the attachment paths.
namespace relay
{

struct RelayRequest {
    QString reference; // trailing blanks removed
    QString dnsServer;
    int timeoutMs = 0; // as given: 0 gives 5000 for the DNS query and the SMTP connect
    QString recipient;
    QString sender;
    QString replyTo;
    QString organization;
    QString charset;
    QString contentType;
    QString subject;
    QStringList bodyLines;
    QStringList attachments;
};

// Reads the values of a "Send" frame (the command word first, the body bytes in place of the body
// length). Returns the reason a request is refused, or an empty text when it is taken.
QString parseSendRequest(const QList<QByteArray> &values, RelayRequest &request);

// The body bytes as lines: LF ends a line, trailing bytes of 32 or less go; a body without a final
// LF gives one more line, so an empty body is one empty line. Long lines are kept whole.
QStringList bodyLines(const QByteArray &body);

// The domain whose exchangers are asked: what follows the first at sign, or the whole text.
QString recipientDomain(const QString &recipient);

// The text with its trailing blanks removed.
QString withoutTrailingBlanks(const QString &text);

// The mail of the request. With attachments the body goes as a text/plain part, beside it (when
// the content type is HTML) as the HTML part, then the files; without, the body alone in the
// request's content type. `charset` is the request's character set, blank for the default.
net::OutgoingMail outgoingMail(const RelayRequest &request, const QString &charset);

} // namespace relay
