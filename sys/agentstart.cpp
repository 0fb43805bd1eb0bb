/*
 * Starts the kmagent program detached, with the user and company as arguments. A non-empty secret
 * is first written to a temporary file, whose path goes along as pwdfile; the file is closed
 * before the start so that its buffered text is flushed by then. If the folder, the file or the
 * process cannot be made, the result is false.
 */
#include "sys/agentstart.h"

#include "platform/rt/process.h"
#include "platform/rt/text.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

bool startAgentProgram(const QString &userId, const QString &secret, const QString &company)
{
    QStringList arguments {QStringLiteral("user=") + rt::clip(userId), QStringLiteral("company=") + rt::clip(company)};
    if (!secret.isEmpty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        folder += QStringLiteral("/kestrova-agent");
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QTemporaryFile file(folder + QStringLiteral("/kmagent-pwd-XXXXXX"));
        // Otherwise the destructor would delete the file on return, perhaps before the detached
        // agent has read it.
        file.setAutoRemove(false);
        // QTemporaryFile creates the file with mode 0600.
        if (!file.open())
            return false;
        file.write(secret.toUtf8());
        file.write("\n");
        file.close();
        arguments << QStringLiteral("pwdfile=") + file.fileName();
        const rt::ProcessResult started = rt::startDetached(rt::programPath(QStringLiteral("kmagent")), arguments);
        if (!started.ok())
            QFile::remove(file.fileName());
        return started.ok();
    }
    return rt::startDetached(rt::programPath(QStringLiteral("kmagent")), arguments).ok();
}
