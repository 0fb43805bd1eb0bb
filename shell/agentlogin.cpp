#include "shell/agentlogin.h"

#include "platform/rt/text.h"
#include "sys/agenttoken.h"
#include "sys/login.h"
#include "sys/passwordfile.h"

#include <QFile>
#include <QFileInfo>

namespace
{

constexpr int kValueWidth = 20;

QString valueOf(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(name, Qt::CaseInsensitive))
            return argument.mid(name.size());
    }
    return QString();
}

QString cut(const QString &value)
{
    return rt::clip(value.left(kValueWidth));
}

} // namespace

AgentCommandLine ReadAgentCommandLine(const QStringList &arguments, QIODevice *input)
{
    AgentCommandLine line;
    line.userId = cut(valueOf(arguments, QStringLiteral("user=")));
    line.company = cut(valueOf(arguments, QStringLiteral("company=")));
    const QString file = valueOf(arguments, QStringLiteral("pwdfile="));
    const QString password = valueOf(arguments, QStringLiteral("pwd="));
    QString read;
    if (!file.isEmpty()) {
        if (!readOwnerOnlyPasswordFile(file, read, line.problem))
            read.clear();
        // A file kmsys left for this start is used once.
        if (line.problem.isEmpty() && QFileInfo(file).fileName().startsWith(QLatin1String("kmagent-pwd-")))
            QFile::remove(file);
    } else if (password == QLatin1String("-")) {
        if (input && (input->isOpen() || input->open(QIODevice::ReadOnly)))
            read = QString::fromUtf8(input->readLine(4096)).remove(u'\n').remove(u'\r');
    } else {
        read = password;
    }
    // A token is longer than any password and must not be cut.
    line.password = isAgentTokenLine(read) ? read : cut(read);
    return line;
}

bool agentCommandLineLogin(const AgentCommandLine &line)
{
    // Without all three values, or with a password file refused, the login window is shown.
    if (!line.complete() || !line.problem.isEmpty())
        return false;
    return loginWithoutWindow(line.userId, line.password, line.company) == 0;
}
