#pragma once

// The attachment folder's side of a received mail: the names its parts get there and the writing of
// a file that never replaces another.

#include <QByteArray>
#include <QString>

namespace net
{
struct ReceivedPart;
}

namespace mailreceive
{

// An attached or embedded part under the name it gets in the attachment folder. The file is written
// only once a stored mail holds the part.
struct NamedPart {
    QString base; // the safe form of the sender's name
    QString name;
    const net::ReceivedPart *part = nullptr;
};

// A base name that is safe inside the attachment folder: no folder part, no "..", no control or
// reserved characters, not hidden.
QString safeBaseName(const QString &name);

// The n-th name tried for a file in the attachment folder: "name.ext", "name(1).ext", ...
QString candidateName(const QString &base, int n);

enum class NewFile { Written, Taken, Failed };

// Creates `path` with `data`, never over an existing file nor through a link planted there. The
// bytes go into an unnamed file of the folder that gets its name only when complete, so a run
// killed on the way leaves nothing behind.
NewFile writeNewFile(const QString &path, const QByteArray &data);

} // namespace mailreceive
