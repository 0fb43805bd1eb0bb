#include "sys/checkaccess.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/userlog.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "sys/setallfilename.h"

#include <cstdio>

namespace
{
// Entries of one user in the same hundredth of a second differ by their sequence number.
constexpr int kMaxSequence = 1000;
} // namespace

bool accessGranted(const QString &answer)
{
    return rt::clip(answer) == u"Yes";
}

namespace
{
// The last check could not read the user's rights (the server away): its "No" is no refusal.
bool g_unread = false;
} // namespace

bool accessUnread()
{
    return g_unread;
}

QString CHECKACCESS2(const QString &userOid, std::int32_t right)
{
    g_unread = false;
    if (isBuiltInAdministrator(GV_CSYSTEM.UP.USERID))
        return QStringLiteral("Yes");

    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(context);
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    QString answer = QStringLiteral("No");
    store::Error e;
    // A read that the server cut goes once more: the connection is made again for it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        e = GV_CHKOPEN.OPENFILE(rights, QStringLiteral("S"));
        if (e.ok()) {
            rights.clearBuffer();
            use.SOID = userOid;
            use.FUNC_NO = right;
            e = rights.fetch("PK_SOID");
        }
        if (e.ok() || e.code == 35)
            break;
    }
    if (e.ok()) {
        answer = use.ALLOW.str();
        GV_CSYSTEM.UPDATEUSERACCESSRIGHTQ(right, use.FUNC_NAME.str(), use.ALLOW.str());
    } else if (e.code == store::ServerNotReachable) {
        // Told once in the server's plain words; the caller's refusal says nothing more.
        g_unread = true;
        rt::message(QStringLiteral("Your access rights could not be read from the database server, so the function "
                                   "was not started.|Try again once the server is back."),
            rt::kInformationWindow, rt::Icon::Exclamation);
    } else if (e.code != 35) {
        g_unread = true;
        rt::message(QStringLiteral("Unable to read security access rights record.|File error:") + e.text()
                + QStringLiteral("|File: ") + rights.fileName(),
            rt::kInformationWindow, rt::Icon::Exclamation);
    }
    // Without a row the entry names the right by its number.
    const QString text = e.ok() ? use.FUNC_NAME.str() : QString::number(right);
    if (!g_unread)
        SF_ADDUSERLOG(3, QString(), text);
    return answer.leftJustified(10, u' ', true);
}

void SF_ADDUSERLOG(std::int16_t type, const QString &, const QString &text)
{
    if (type < 1 || type > 3)
        return;
    abc::Context context(kmdata::registry());
    abc::FileManager &log = kmdata::Access_USERLOG(context);
    // The entry is written beside the user's step, which goes on whatever becomes of it: a failure
    // goes to the program's log, never to a box in the middle of the step. Only a table not made
    // yet goes through the opener, which makes it.
    // Nor does it leave a cause standing for the step's next box: the step's own next statement
    // finds the server away again if it is.
    const QString causeBefore = rt::standingCause();
    const auto unwritten = [&](const store::Error &e) {
        const QString cause = rt::standingCause();
        if (causeBefore.isEmpty() && !cause.isEmpty() && !rt::causeTold(cause))
            rt::endCause(cause);
        std::fprintf(stderr, "The user log entry \"%s\" of %s was not written: %s %s\n", qUtf8Printable(rt::clip(text)),
            qUtf8Printable(GV_CSYSTEM.UP.USERID.str()), qUtf8Printable(e.text()), qUtf8Printable(e.driverText));
    };
    store::Error opened = log.openFile();
    if (opened.code == store::FileNotFound)
        opened = GV_CHKOPEN.OPENFILE(log, QStringLiteral("S"));
    if (opened && opened.code != store::FileAlreadyOpen)
        return unwritten(opened);
    auto &rec = log.rec<kmdata::USERLOG_Record>();
    log.clearBuffer();
    rec.USERID = GV_CSYSTEM.UP.USERID.str();
    rec.AUDDATE = rt::today();
    rec.AUDTIME = rt::clockNow();
    rec.LEVEL1 = GV_CSYSTEM.KM.COMPANY.str();
    switch (type) {
    case 1:
        rec.FUNCDESC = QStringLiteral("Login - ") + text;
        rec.SRC_MODULE = "_LI";
        rec.ACTION1 = "Login";
        rec.MEMO1 = QStringLiteral("Login - ") + rt::clip(text);
        break;
    case 2:
        rec.FUNCDESC = QStringLiteral("Logout - ") + text;
        rec.SRC_MODULE = "_LO";
        rec.ACTION1 = "Logout";
        rec.MEMO1 = QStringLiteral("Logout - ") + text;
        break;
    default:
        rec.FUNCDESC = rt::clip(text);
        rec.SRC_MODULE = "_SC";
        rec.ACTION1 = "Access";
        rec.MEMO1 = GV_CSYSTEM.KM.COMNAME.str() + QStringLiteral("; ") + rt::clip(text);
        break;
    }
    // A second entry in the same hundredth of a second takes the next sequence number rather than
    // being lost.
    for (int seq = 1; seq <= kMaxSequence; ++seq) {
        rec.SEQ = static_cast<std::int16_t>(seq);
        const store::Error e = log.insert();
        if (e.code != 40)
            return e ? unwritten(e) : void();
    }
}
