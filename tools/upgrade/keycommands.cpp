/*
 * Runs the export or import of the installation key from "name=value" arguments, once an
 * administrator's password is accepted. RunKeyCommand settles which command and file are meant,
 * then has commandAdministratorRefusal obtain and check the password, and only then calls into
 * kmsys. Lookups all go through argumentValue, and a refusal travels back as text, where an empty
 * string means go ahead.
 */
#include "tools/upgrade/keycommands.h"

#include "platform/rt/text.h"
#include "sys/admin/installationkey.h"
#include "sys/passwordfile.h"

#include <QIODevice>
#include <QTextStream>

namespace upgrade
{

namespace
{

// Reads at most 4096 bytes, so a longer line is cut there. Only line ends are dropped: "abc \r\n"
// gives "abc " with its space.
QString firstLine(QIODevice &device)
{
    return QString::fromUtf8(device.readLine(4096)).remove(u'\n').remove(u'\r');
}

// The administrator's password the arguments point to; false, with the reason, when there is none to take.
bool commandPassword(const QStringList &arguments, QIODevice *input, QString &password, QString &problem)
{
    QString given;
    QString file;
    // Looked up first, so a "pwdfile=" wins and "pwd=" is then not looked at.
    if (argumentValue(arguments, QStringLiteral("pwdfile"), file))
        return readOwnerOnlyPasswordFile(file, password, problem);
    if (!argumentValue(arguments, QStringLiteral("pwd"), given) || given != u"-") {
        problem = QStringLiteral("Give the administrator's password on standard input (pwd=-) or in a file of yours "
                                 "only (pwdfile=FILE); a password on the command line is refused.");
        return false;
    }
    // A device handed over already open is read from where it stands.
    if (!input || (!input->isOpen() && !input->open(QIODevice::ReadOnly))) {
        problem = QStringLiteral("No password on standard input.");
        return false;
    }
    password = firstLine(*input);
    return true;
}

} // namespace

bool argumentValue(const QStringList &arguments, const QString &name, QString &value)
{
    for (const QString &a : arguments) {
        const qsizetype eq = a.indexOf(u'=');
        // The split is at the first "=", so "pwd=a=b" yields "a=b"; the name is trimmed, the value
        // is not. The first match wins.
        if (eq > 0 && a.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            value = a.mid(eq + 1);
            return true;
        }
    }
    return false;
}

QString commandAdministratorRefusal(const QStringList &arguments, QIODevice *input)
{
    QString userId;
    // A missing "user=" leaves the name empty and is left to administratorRefusal to judge.
    argumentValue(arguments, QStringLiteral("user"), userId);
    QString password;
    QString problem;
    if (!commandPassword(arguments, input, password, problem))
        return problem;
    return kmsys::administratorRefusal(rt::clip(userId), password);
}

bool isKeyCommand(const QStringList &arguments)
{
    QString ignored;
    return argumentValue(arguments, QStringLiteral("exportkey"), ignored)
        || argumentValue(arguments, QStringLiteral("importkey"), ignored);
}

int RunKeyCommand(const QStringList &arguments, QIODevice *input, QTextStream &out, QTextStream &err)
{
    const auto refuse = [&err](const QString &text) {
        err << QString(text).replace(u'|', u'\n') << Qt::endl;
        return 1;
    };
    QString exportTo;
    QString importFrom;
    const bool exporting = argumentValue(arguments, QStringLiteral("exportkey"), exportTo);
    const bool importing = argumentValue(arguments, QStringLiteral("importkey"), importFrom);
    // Equal means neither or both were given.
    if (exporting == importing)
        return refuse(QStringLiteral("Name one of exportkey=FILE and importkey=FILE."));
    const QString file = exporting ? exportTo : importFrom;
    if (file.trimmed().isEmpty())
        return refuse(QStringLiteral("No file named."));

    // Comes after the argument checks, so a malformed command consumes no input, and before any
    // key is touched.
    if (const QString refusal = commandAdministratorRefusal(arguments, input); !refusal.isEmpty())
        return refuse(refusal);

    QString overwrite;
    argumentValue(arguments, QStringLiteral("overwrite"), overwrite);
    const kmsys::KeyCommandResult result = exporting ? kmsys::exportInstallationKey(file, overwrite.trimmed() == u"1")
                                                     : kmsys::importInstallationKey(file);
    if (!result.done)
        return refuse(result.text);
    out << QString(result.text).replace(u'|', u'\n') << Qt::endl;
    return 0;
}

} // namespace upgrade
