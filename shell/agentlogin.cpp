#include "shell/agentlogin.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "sys/checkaccess.h"
#include "sys/setallfilename.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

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

// The database-access list of a user who is no administrator: SYSDEF "SY5" with the user id holds
// the database codes the user may open, separated by "#"; no list opens every database.
bool databaseAllowed(abc::Context &context, const kmdata::USER_SYS_Record &user, const QString &company)
{
    if (user.SYSTEM3 == 1)
        return true;
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
        return false;
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "SY5";
    def.CODESTR = user.ID_NO;
    if (sysdef.fetch("PK_TYPE1") || rt::clip(def.MEMO1.str()).isEmpty())
        return true;
    const QStringList codes = def.MEMO1.str().split(u'#');
    for (int i = 0; i < codes.size() && i < 100; ++i) {
        if (rt::clip(codes.at(i).left(8)) == rt::clip(company))
            return true;
    }
    return false;
}

} // namespace

bool readOwnerOnlyPasswordFile(const QString &path, QString &password, QString &problem)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (path.isEmpty() || ::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = QStringLiteral("The password file %1 cannot be read.").arg(path);
        return false;
    }
    if (info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = QStringLiteral("The password file %1 may be read by other users; it is not used.").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The password file %1 cannot be read.").arg(path);
        return false;
    }
    password = QString::fromUtf8(file.readLine(4096)).remove(u'\n').remove(u'\r');
    return true;
}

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
    line.password = cut(read);
    return line;
}

bool agentCommandLineLogin(const AgentCommandLine &line)
{
    if (!line.complete() || isBuiltInAdministrator(line.userId))
        return false;
    if (GV_CSYSTEM.CHECKPASSWORDA(line.userId, line.password) != 0)
        return false;
    if (GV_CSYSTEM.CHECKUSERID(line.userId) != 0)
        return false;

    abc::Context context(kmdata::registry());
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    abc::FileManager &databases = kmdata::Access_USER_COM(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")) || GV_CHKOPEN.OPENFILE(databases, QStringLiteral("S")))
        return false;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = line.userId;
    if (users.fetch("PK_ID_NO"))
        return false;
    auto &uco = databases.rec<kmdata::USER_COM_Record>();
    databases.clearBuffer();
    uco.COMPANY = line.company;
    if (databases.fetch("PK_COMPANY"))
        return false;
    // A deleted database is closed to every login.
    if (uco.SYSTEM3 == "D")
        return false;
    if (!databaseAllowed(context, usy, line.company))
        return false;

    usy.CUR_COM = uco.COMPANY;
    usy.USERCOMNAME1 = uco.NAME1;
    usy.CUR_PATH = uco.DATAPATH;
    if (users.update())
        return false;

    GV_CSYSTEM.UP.USERID = line.userId;
    GV_CSYSTEM.UP.OID = usy.OID.str();
    GV_CSYSTEM.KM.CURRENCY = uco.DEF_CUR.str();
    SF_ADDUSERLOG(1, QString(), uco.NAME1.str());
    GV_CSYSTEM.LOGININIT();
    SETALLFILENAME();
    return true;
}
