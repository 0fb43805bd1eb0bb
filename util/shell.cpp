/*
 * Hands files, folders and addresses to the desktop's opener, starts programs once the user
 * agrees, and plays sounds. A request is first cut to fixed widths, then classified; the class
 * decides whether the opener, the program itself or only an error code follows. Results follow one
 * scale, where values up to 32 are errors, and such an error is shown once at the end unless the
 * user already knows the reason.
 */
#include "util/shell.h"

#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace
{

// Any value above 32 would do for success; the codes below it must stay at 32 or less to be taken
// as errors.
constexpr long kDone = 42;
constexpr long kFileNotFound = 2;
constexpr long kPathNotFound = 3;
constexpr long kAccessDenied = 5;
constexpr long kNoAssociation = 31;

const QString kNoMailProgram = QStringLiteral(
    "No e-mail program is set up on this desktop.|Choose one for e-mail (mailto) links in the desktop's settings.");

// Endings of files that run code when the desktop opens them.
const QStringList kProgramEndings = {
    QStringLiteral("sh"),
    QStringLiteral("bash"),
    QStringLiteral("zsh"),
    QStringLiteral("csh"),
    QStringLiteral("py"),
    QStringLiteral("pl"),
    QStringLiteral("rb"),
    QStringLiteral("desktop"),
    QStringLiteral("run"),
    QStringLiteral("bin"),
    QStringLiteral("appimage"),
    QStringLiteral("jar"),
    QStringLiteral("exe"),
    QStringLiteral("bat"),
    QStringLiteral("cmd"),
    QStringLiteral("com"),
    QStringLiteral("msi"),
    QStringLiteral("ps1"),
    QStringLiteral("vbs"),
    QStringLiteral("js"),
};

// Catches scripts that have neither an execute bit nor a telling name. A file that cannot be read
// counts as no script.
bool startsWithScript(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(2) == "#!";
}

// Any one sign is enough, so "setup.SH" without the execute bit is still a program and needs the
// user's consent. The file is opened only when the two cheaper tests fail.
bool isProgramFile(const QFileInfo &info)
{
    return info.isExecutable() || kProgramEndings.contains(info.suffix().toLower())
        || startsWithScript(info.absoluteFilePath());
}

// A desktop tool (xdg-open, xdg-mime), from the settings when set there, else from the search path.
QString desktopTool(const QString &name)
{
    const QString configured = rt::programPath(name);
    if (rt::checkProgram(configured).ok())
        return configured;
    return QStandardPaths::findExecutable(name);
}

QString desktopOpener()
{
    return desktopTool(QStringLiteral("xdg-open"));
}

// Whether the desktop names a program for "mailto:" links. Without the tool to ask, the opener is
// left to try; an opener set in the settings, with no query tool set beside it, is trusted with them.
bool desktopHasMailProgram()
{
    const QString configured = rt::programPath(QStringLiteral("xdg-mime"));
    if (!rt::checkProgram(configured).ok() && rt::checkProgram(rt::programPath(QStringLiteral("xdg-open"))).ok())
        return true;
    const QString query = desktopTool(QStringLiteral("xdg-mime"));
    if (query.isEmpty())
        return true;
    // Only a query that succeeds with blank output means there is no mail program. A failed query
    // or one over the 5000 ms limit counts as yes, so that the opener still gets its try.
    const rt::ProcessResult r = rt::runAndWait(
        query, { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto") }, 5000);
    return !r.ok() || !r.standardOutput.trimmed().isEmpty();
}

long openWithDesktop(const QString &target, const QString &workingFolder)
{
    const QString opener = desktopOpener();
    if (opener.isEmpty())
        return kNoAssociation;
    // Success means only that the opener was started; what it does with the target afterwards is
    // not known here.
    const rt::ProcessResult r = rt::startDetached(opener, { target }, workingFolder);
    return r.ok() ? kDone : kNoAssociation;
}

long errorCodeOf(const rt::ProcessResult &r)
{
    switch (r.error) {
    case rt::ProcessError::None:
        return kDone;
    case rt::ProcessError::NotExecutable:
        return kAccessDenied;
    default:
        return kFileNotFound;
    }
}

} // namespace

// Addresses are settled before anything is looked up on disk. The resolved path is filled in only
// once the name is taken as a path, so it stays untouched for web, mail and refused targets.
ShellTarget classifyShellTarget(const QString &file, const QString &folder, QString *resolved)
{
    const QString lower = file.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
        const QUrl url(file, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() ? ShellTarget::Web : ShellTarget::Refused;
    }
    // A line break inside a mail address is refused rather than passed on to the mail program.
    if (lower.startsWith(QLatin1String("mailto:")))
        return file.contains(QLatin1Char('\n')) || file.contains(QLatin1Char('\r')) ? ShellTarget::Refused
                                                                                    : ShellTarget::Mail;

    QString path = file;
    if (lower.startsWith(QLatin1String("file:"))) {
        const QUrl url(file);
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            return ShellTarget::Refused;
        path = url.toLocalFile();
    } else if (file.indexOf(QLatin1Char(':')) > 1 && !file.startsWith(QLatin1Char('/'))) {
        // Any other address scheme (ftp:, javascript:, smb: ...) is not handed on.
        return ShellTarget::Refused;
    }
    path = QDir::fromNativeSeparators(path);
    if (path.isEmpty())
        return ShellTarget::Missing;
    const QString base = folder.isEmpty() ? QDir::currentPath() : QDir::fromNativeSeparators(folder);
    // An absolute path ignores the base folder; a relative one is joined to it.
    const QFileInfo info(QDir(base).absoluteFilePath(path));
    if (resolved)
        *resolved = info.absoluteFilePath();
    // Tells a missing file from a missing folder, which become the error codes 2 and 3.
    if (!info.exists())
        return info.absoluteDir().exists() ? ShellTarget::Missing : ShellTarget::MissingFolder;
    if (info.isDir())
        return ShellTarget::Folder;
    return isProgramFile(info) ? ShellTarget::Program : ShellTarget::Document;
}

long VQXAPI_SHELLEXECUTE(QObject * /*window*/, const QString &operation, const QString &file, const QString &parameters,
    const QString &folder, long /*show*/)
{
    const QString op = rt::clip(rt::cutToWidth(rt::clip(operation), 7)).toLower();
    const QString target = rt::cutToWidth(rt::clip(file), 255);
    const QString params = rt::cutToWidth(rt::clip(parameters), 64);
    const QString dir = rt::cutToWidth(rt::clip(folder), 255);
    // A folder that does not exist is dropped here instead of making the start fail.
    const QString workingFolder = QFileInfo(dir).isDir() ? dir : QString();

    // An operation other than "open" or blank skips the block below, so it ends with 31 and the
    // error message.
    long result = kNoAssociation;
    bool tell = true;
    if (op.isEmpty() || op == QLatin1String("open")) {
        QString resolved;
        switch (classifyShellTarget(target, dir, &resolved)) {
        case ShellTarget::Mail:
            // The opener starts and ends well even when nothing takes the address: say so here.
            if (!desktopHasMailProgram()) {
                rt::message(kNoMailProgram, rt::kInformationWindow, rt::Icon::Exclamation);
                tell = false;
                break;
            }
            [[fallthrough]];
        case ShellTarget::Web:
            // Addresses are passed as given, since they have no resolved path.
            result = openWithDesktop(target, workingFolder);
            break;
        case ShellTarget::Document:
        case ShellTarget::Folder:
            result = openWithDesktop(resolved, workingFolder);
            break;
        case ShellTarget::Program:
            // Nothing is started before the user agrees. A refusal returns 5 without a further
            // message.
            if (!rt::confirm(QStringLiteral("Do you want to run the program|") + resolved + QLatin1Char('?'),
                    rt::kInformationWindow, rt::Button::No)) {
                result = kAccessDenied;
                tell = false; // the user's own choice
            } else if (QFileInfo(resolved).isExecutable()) {
                // The parameters are split into separate arguments, so characters such as ";" or
                // "|" have no special meaning. They are used only here; a program file without the
                // execute bit goes to the opener.
                result = errorCodeOf(rt::startDetached(resolved, QProcess::splitCommand(params), workingFolder));
            } else {
                result = openWithDesktop(resolved, workingFolder);
            }
            break;
        case ShellTarget::Missing:
            result = kFileNotFound;
            break;
        case ShellTarget::MissingFolder:
            result = kPathNotFound;
            break;
        case ShellTarget::Refused:
            result = kNoAssociation;
            break;
        }
    }
    if (result <= 32 && tell) {
        rt::message(QStringLiteral("Error in ShellExecute|Error code: ") + QString::number(result)
                + QStringLiteral("|Operation: ") + target + QLatin1Char(' ') + params,
            QStringLiteral("Error"), rt::Icon::Warning);
    }
    return result;
}

// Players are tried in a fixed order until one starts. An error that a player meets after starting
// is not noticed, and no later player is tried then.
void VQXAPI_PLAYSOUND(const QString &file)
{
    const QString name = rt::cutToWidth(file, 249).trimmed();
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return;
    for (const char *player : { "pw-play", "paplay", "aplay" }) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        // A player that does not start leaves the sound to the next one.
        if (!program.isEmpty() && rt::startDetached(program, { QFileInfo(name).absoluteFilePath() }).ok())
            return;
    }
}
