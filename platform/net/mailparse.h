#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Received mail (GMime): header values decoded and freed of control characters, the text and HTML
// bodies in UTF-8 (the first text and the first HTML part), and the other parts with the names the
// sender gave them: a later text as "part.txt" (in UTF-8), a forwarded or digested message as its
// own source named by its subject with ".eml". An empty inline part is left out.
namespace net
{

struct ReceivedPart {
    QString name; // as the sender named it: not yet a safe file name
    QByteArray data;
    bool embedded = false; // an inline part of the HTML (it has a Content-ID and no attachment name)
};

struct ReceivedMail {
    bool parsed = false;
    QString from;
    QString to;
    QString cc;
    QString subject;
    QString replyTo;
    QString organization;
    QString date;
    QString messageId;
    QString autoSubmitted;
    QString precedence;
    QString listId;
    QString returnPath;
    bool hasReturnPath = false;
    QString text;
    QString html;
    std::vector<ReceivedPart> parts;
};

// The whole mail of a file, with its parts.
ReceivedMail parseMailFile(const QString &path);
// Header lines only (as TOP gives them).
ReceivedMail parseMailHeaders(const QByteArray &headers);

// A header value as we keep it: control characters (CR and LF included) become blanks.
QString cleanHeaderText(const QString &text);

} // namespace net
