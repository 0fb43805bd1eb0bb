/*
 * Cleans a sender's file name, derives numbered alternatives from it and creates the file,
 * reporting a taken name apart from a failure.
 */
#include "mail/receive/receivedfiles.h"

#include "data/sharedfiles.h"

#include <QFileInfo>

namespace mailreceive
{

QString safeBaseName(const QString &name)
{
    QString base = name;
    // With one separator left, the last section drops Windows folders too: "x\y\a.txt" gives
    // "a.txt".
    base.replace(u'\\', u'/');
    base = base.section(u'/', -1);
    QString out;
    for (const QChar c : base) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("<>:\"|?*").contains(c))
            out += u'_';
        else
            out += c;
    }
    out = out.trimmed();
    // Runs after the trim, so " ..a" gives "a"; a bare ".." ends up empty and takes the fallback
    // name.
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    if (out.isEmpty())
        out = QStringLiteral("attachment");
    return out.left(120);
}

QString candidateName(const QString &base, int n)
{
    if (n == 0)
        return base;
    const QFileInfo info(base);
    // Only the last suffix is split off: "a.tar.gz" with n = 2 gives "a.tar(2).gz".
    const QString stem = info.completeBaseName().isEmpty() ? base : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return QStringLiteral("%1(%2)%3").arg(stem).arg(n).arg(suffix);
}

NewFile writeNewFile(const QString &path, const QByteArray &data)
{
    switch (kmdata::createNewFile(path, data)) {
    case kmdata::NewFileResult::Written:
        return NewFile::Written;
    case kmdata::NewFileResult::Taken:
        return NewFile::Taken;
    case kmdata::NewFileResult::Failed:
        break;
    }
    return NewFile::Failed;
}

} // namespace mailreceive
