#pragma once

#include "platform/net/mailparse.h"

#include <QDateTime>
#include <QString>

#include <memory>

// The messages of a mail program's files: an mbox read as a stream, one message at a time, or the
// one message of an .eml file (GMime).
namespace net
{

struct FileMessage {
    ReceivedMail mail; // headers decoded, text and HTML bodies; no attachments
    QString bcc;
    QString senderName; // the sender's display name, or the address when there is none
    int importance = 1; // 0 low, 1 normal, 2 high
    QDateTime date; // local time; invalid when neither the header nor the mbox line gives one
    QByteArray digest; // SHA-256 (hex) of the message's raw bytes, headers to end
};

class MailFileReader
{
public:
    MailFileReader();
    ~MailFileReader();
    MailFileReader(const MailFileReader &) = delete;
    MailFileReader &operator=(const MailFileReader &) = delete;

    // `mbox`: messages after "From " lines; else the file is one message.
    bool open(const QString &path, bool mbox);
    enum class [[nodiscard]] Result { Message, Broken, End };
    Result next(FileMessage &message, QString &problem);
    qint64 position() const;
    qint64 size() const;

    // The messages an mbox holds, by its "From " lines: what the progress bar counts.
    static qint64 countMessages(const QString &path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace net
