#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Outgoing mail: one builder (GMime) for every mail the system sends.
namespace net
{

// Starts GMime and libcurl for the process. Call once on the main thread before any worker sends
// or builds mail; later calls do nothing.
void initMailLibraries();

struct OutgoingMail {
    QString from; // "Name <address>" or an address
    QString to; // lists: addresses separated by commas or semicolons
    QString cc;
    QString bcc; // only in the envelope
    QString replyTo;
    QString organization;
    QString subject;
    QString textBody;
    QString htmlBody; // empty: a plain-text mail
    // With an HTML body: the text body goes beside it as its plain alternative. False, or a blank
    // text body: the HTML body alone (the direct-send mailer's mail without attachments).
    bool plainAlternative = true;
    QString charset; // empty: utf-8
    QStringList attachments; // file paths
    QStringList embedded; // image files the HTML refers to as "cid:" + contentIdOf(path)
};

struct BuiltMail {
    QByteArray data; // the whole message, CRLF line ends
    QByteArray envelopeFrom;
    QList<QByteArray> recipients; // To, Cc and Bcc addresses
    QString error; // empty when built
    bool ok() const { return error.isEmpty(); }
};

// Builds the mail. A bad address or a missing attachment fails the build, naming it.
BuiltMail buildMail(const OutgoingMail &mail);

// The Content-ID of an embedded image: its file name with extension, as the HTML body's
// "cid:" references name it.
QString contentIdOf(const QString &path);

// Splits an address list at the commas and semicolons outside quotes and angle brackets.
QStringList splitAddressList(const QString &list);

// The bare address of one recipient ("Name <a@b.c>" or "a@b.c"); empty when it is not one valid
// address.
QString checkedAddress(const QString &recipient);

} // namespace net
