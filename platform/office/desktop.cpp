/*
 * Chooses the folder for exported files, creates new empty ones there, and hands a finished file
 * to an external program. Folder and program choices are read from the registry at each call, with
 * fallbacks when nothing is set. Creating an export file only reserves its name, and the check for
 * a suitable program is a separate call from the start of the opener.
 */
#include "platform/office/desktop.h"

#include "platform/rt/process.h"
#include "platform/rt/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace office
{

namespace
{
const QString kOpener = QStringLiteral("xdg-open");
const QString kMimeQuery = QStringLiteral("xdg-mime");
}

QString desktopOpener()
{
    if (!rt::Registry(QStringLiteral("Programs")).text(kOpener).trimmed().isEmpty())
        return rt::programPath(kOpener);
    return QStringLiteral("/usr/bin/xdg-open");
}

QString documentsOrHome()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString exportFolder()
{
    const QString chosen = rt::Registry(QStringLiteral("Folders")).text(QStringLiteral("Exports")).trimmed();
    // A folder that was set but has since gone, or a plain file of that name, falls through to the
    // documents folder.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        return QDir(chosen).absolutePath();
    return documentsOrHome();
}

QString createExportFile(const QString &stem, const QString &suffix, QString *problem)
{
    const QDir folder(exportFolder());
    const QString base = stem + u'-' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString error;
    // Only a taken name moves on to the next number, the second try adding -2; a missing folder
    // would fail alike for every number, so other errors end the loop at once. After 100 taken
    // names the last error is reported.
    for (int n = 1; n <= 100; ++n) {
        const QString path = folder.filePath(base + (n > 1 ? u'-' + QString::number(n) : QString()) + suffix);
        QFile f(path);
        // Made exclusively: an export never writes over a file the user has.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            f.close();
            return path;
        }
        error = path + QStringLiteral(": ") + f.errorString();
        if (f.exists())
            continue;
        break;
    }
    if (problem)
        *problem = error;
    return QString();
}

bool desktopHasProgramFor(const QString &file)
{
    const rt::Registry programs(QStringLiteral("Programs"));
    QString mime = programs.text(kMimeQuery).trimmed().isEmpty() ? QString() : rt::programPath(kMimeQuery);
    if (mime.isEmpty()) {
        // An opener of the user's own choosing knows its kinds of file; the system's is asked.
        if (!programs.text(kOpener).trimmed().isEmpty())
            return true;
        mime = QStringLiteral("/usr/bin/xdg-mime");
    }
    constexpr int kAskMs = 5000;
    const QString path = QFileInfo(file).absoluteFilePath();
    const rt::ProcessResult type
        = rt::runAndWait(mime, { QStringLiteral("query"), QStringLiteral("filetype"), path }, kAskMs);
    const QString kind = QString::fromLocal8Bit(type.standardOutput).trimmed();
    // No answer is no reason to keep the file from the opener.
    if (!type.ok() || type.exitCode != 0 || kind.isEmpty())
        return true;
    // Both queries block the caller, each with a limit of 5 seconds. Here an answer without text
    // means that no program is known.
    const rt::ProcessResult program
        = rt::runAndWait(mime, { QStringLiteral("query"), QStringLiteral("default"), kind }, kAskMs);
    if (!program.ok())
        return true;
    return !QString::fromLocal8Bit(program.standardOutput).trimmed().isEmpty();
}

QString openWithDesktop(const QString &file)
{
    const QString program = desktopOpener();
    // An absolute path, so that the opener never takes the name for an option.
    const rt::ProcessResult r = rt::startDetached(program, { QFileInfo(file).absoluteFilePath() });
    if (r.ok())
        return QString();
    // The program's path stands in for a missing reason, because an empty text would read as
    // success.
    return r.errorText.isEmpty() ? program : r.errorText;
}

} // namespace office
