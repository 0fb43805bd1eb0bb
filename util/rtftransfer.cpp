/*
 * Moves RTF text between BLOB fields and files, byte for byte. One direction writes a BLOB to a
 * temporary file and returns its name; the other reads a file back into a BLOB. The reading side
 * can keep its file open in a per-thread table, so a file left open on one thread is not seen by
 * another.
 */
#include "util/rtftransfer.h"

#include "platform/rt/messages.h"
#include "util/tempnames.h"

#include "platform/rt/text.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>

namespace
{

constexpr qint64 kRecord = 256;

void tellError(const QString &text, const QString &errorText)
{
    rt::message(text + QLatin1Char('|') + errorText, QStringLiteral("Error"), rt::Icon::Warning);
}

// RTF files this thread left open, by absolute name.
std::map<QString, std::unique_ptr<QFile>> &openFiles()
{
    thread_local std::map<QString, std::unique_ptr<QFile>> files;
    return files;
}

} // namespace

QString VQXAPI_BLOBTORTF(const QString &folder, const BlobBytes &source)
{
    const QString name
        = rt::clip(VQXAPI_TEMPFILENAME(folder, QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("rtf")));
    QFile file(name);
    // An existing file is emptied and reused. Otherwise NewOnly creates it, failing if the name
    // has appeared meanwhile, and it is reopened for writing.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Truncate)) {
        QFile created(name);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            tellError(QStringLiteral("Unable to create Rtf file."), created.errorString());
            return {};
        }
        created.close();
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
            tellError(QStringLiteral("Unable to open Rtf file."), file.errorString());
            return {};
        }
    }
    const QByteArray bytes = source.bytes();
    // The last piece is cut to what remains: 600 bytes go out as 256, 256 and 88.
    for (qint64 at = 0; at < bytes.size(); at += kRecord) {
        const qint64 length = std::min<qint64>(kRecord, bytes.size() - at);
        if (!file.seek(at) || file.write(bytes.constData() + at, length) != length)
            tellError(QStringLiteral("Unable to add to temp file for RTF."), file.errorString());
    }
    file.close();
    return name;
}

short VQXAPI_RTFTOBLOB(const QString &fileName, BlobBytes &target, short close)
{
    // The absolute path is the key, so a relative and a full spelling of one file share an entry.
    const QString key = QFileInfo(rt::clip(fileName)).absoluteFilePath();
    auto &files = openFiles();
    auto it = files.find(key);
    if (it == files.end()) {
        auto file = std::make_unique<QFile>(key);
        if (!file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
            tellError(QStringLiteral("Unable to open rtf file for saving."), file->errorString());
            return 1;
        }
        it = files.emplace(key, std::move(file)).first;
    }
    QFile &file = *it->second;
    QByteArray bytes;
    // A file kept from an earlier call still stands at its end, so reading must start over.
    if (file.seek(0))
        bytes = file.readAll();
    // The BLOB keeps the file's exact size: padding it to whole records would add bytes that
    // every later reader of the stored text would take for RTF.
    target.setBytes(bytes);
    // Erasing the entry destroys the QFile, which closes it; the reference above is invalid from
    // here on.
    if (close == 1)
        files.erase(it);
    return 0;
}
