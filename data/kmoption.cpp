/*
 * Moves the CRM options between their database records and the groups held in memory. Each load
 * method opens its own context, fetches one record by type and code and spreads its fields over a
 * group, using blank or default values when the record is missing. The update methods pack the
 * same groups back into records, so a change to a field's layout must be made on both sides.
 * REFRESHKMVALUE reloads unconditionally, while GETKMVALUE loads just as long as KMLOADED is 0.
 */
#include "data/kmoption.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/optionrecord.h"
#include "data/optionwindow.h"
#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>


CVQXKMOPTION GV_CKMOPTION;

using kmdata::options::whole;

namespace
{

// Defaults by phone position. The last two are used just when the profile record is missing,
// because loadProfile leaves a blank ninth or tenth caption blank.
const char *const kPhoneCaptions[10]
    = { "OFFICE", "MOBILE", "SALES", "ACCOUNT", "ASST.", "MANAGER", "PHONE7", "PHONE8", "PHONE9", "PHONE10" };
const QString kDefaultAttachments = QStringLiteral("./attachments/");
constexpr std::int32_t kDefaultDnsTimeout = 10000;
// The 16-bit field the time-out was first kept in.
constexpr std::int32_t kShortFieldMax = 32767;

// Characters `start` to `start + width` of a text, counted in characters, not code units.
QString piece(const QList<uint> &chars, int start, int width)
{
    // Stored texts may be shorter than their full layout, so a start past the end gives an empty
    // piece.
    if (start >= chars.size())
        return QString();
    // The last piece may be short: start 190 and width 20 in a text of 200 characters give 10
    // characters.
    const qsizetype n = std::min<qsizetype>(width, chars.size() - start);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + start), n);
}

// Fetches the record by its type and code through PK_TYPE1. On false the buffer is blank except
// for the two key fields, so an update method can fill in the rest and save it as a new record.
template <class Record>
bool fetchOption(kmdata::options::OptionRecord<Record> &option, const QString &type, const QString &code)
{
    auto setKey = [&] {
        option.clear();
        option.rec().TYPE1 = type;
        option.rec().CODESTR = code;
    };
    setKey();
    if (option.fetch("PK_TYPE1"))
        return true;
    // Clears whatever the failed fetch left in the buffer and puts the key back.
    setKey();
    return false;
}

using KmCtrl = kmdata::options::OptionRecord<kmdata::KM_CTRL>;
using SysDef = kmdata::options::OptionRecord<kmdata::SYSDEF>;

} // namespace

void CVQXKMOPTION::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
}

CVQXSYSTEM &CVQXKMOPTION::system() const
{
    // Until INIT has bound an object, the global system object supplies the user id, the object
    // ids and the installation folder.
    return SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
}

void CVQXKMOPTION::loadMail()
{
    abc::Context context(kmdata::registry());
    KmCtrl option(context);
    auto &g = KMGRP;
    if (fetchOption(option, QStringLiteral("SO1"), QStringLiteral("SO1"))) {
        const auto &r = option.rec();
        g.MIMETEXTCHARSET = r.STR1.isBlank() ? QStringLiteral("iso-8859-1") : r.STR1.str();
        g.SENDMAILPRG = r.SYSTEM1;
        g.LOGSIZE = r.SYSTEM3;
        g.USESIGNATURE = static_cast<std::uint8_t>(r.SYSTEM4);
        g.SIGNATUREBLOCK = r.MEMO1.str();
        // Cut to the 255 characters that FILEATTACHMENTPATH holds before the test for a blank
        // path.
        const QString path = rt::cutToWidth(r.MEMO2, 255);
        g.FILEATTACHMENTPATH = rt::clip(path).isEmpty() ? kDefaultAttachments : path;
        g.DUN_ENTRYNAME = r.DESC2.str();
        g.DNSSERVER = r.DESC4.str();
        // The full time-out is kept in the 32-bit SYSTEM5; records written before it hold only the
        // 16-bit SYSTEM2 (read unsigned, as a wider value wrapped there).
        if (r.SYSTEM5 > 0)
            g.DNSSERVERTIMEOUT = r.SYSTEM5;
        else if (r.SYSTEM2 == 0)
            g.DNSSERVERTIMEOUT = kDefaultDnsTimeout;
        else
            g.DNSSERVERTIMEOUT = r.SYSTEM2 < 0 ? r.SYSTEM2 + 65536 : r.SYSTEM2;
        g.INTERNET_CONNECT = static_cast<std::int16_t>(whole(r.SYSTEM6));
        g.OPENRUNJOB = static_cast<std::int16_t>(whole(r.SYSTEM7));
    } else {
        // Resets the whole group first, so no value of an earlier load survives where no default
        // is set below.
        g = {};
        g.MIMETEXTCHARSET = "iso-8859-1";
        g.LOGSIZE = 200000;
        g.FILEATTACHMENTPATH = kDefaultAttachments;
        g.DNSSERVERTIMEOUT = kDefaultDnsTimeout;
    }
}

void CVQXKMOPTION::loadProfile()
{
    abc::Context context(kmdata::registry());
    KmCtrl option(context);
    auto &g = KMGRP2;
    if (fetchOption(option, QStringLiteral("SO1"), QStringLiteral("SO3"))) {
        const auto &r = option.rec();
        g.AUTOFILLLASTNAME = r.SYSTEM1;
        // A digit sets its flag; a blank leaves the flag as it was.
        std::uint8_t *flags[6]
            = { &g.HIDECONTACTPROFILEDETAILSTAB, &g.HIDECONTACTPROFILEDATA1TAB, &g.HIDECONTACTPROFILEDATA2TAB,
                  &g.HIDECONTACTPROFILEUSER1TAB, &g.HIDECONTACTPROFILEUSER2TAB, &g.HIDECONTACTPROFILECOMPANYTAB };
        const QString hide = r.STR2;
        for (int i = 0; i < 6 && i < hide.size(); ++i)
            if (hide.at(i).isDigit())
                *flags[i] = static_cast<std::uint8_t>(hide.at(i).digitValue());
        // Split into whole characters first, so a character of two code units counts as one
        // position and the captions after it stay aligned.
        const QList<uint> captions = r.MEMO1.str().toUcs4();
        for (int i = 0; i < 10; ++i) {
            // Ten captions of 20 characters lie end to end: caption 2 takes characters 40 to 59,
            // without its trailing blanks.
            const QString caption = rt::clip(piece(captions, i * 20, 20));
            g.PHONE_DESC[i] = caption.isEmpty() && i < 8 ? QString::fromUtf8(kPhoneCaptions[i]) : caption;
        }
        g.PHONEFORMAT = r.SYSTEM2;
        g.PHONEFORMATPATTERN = r.STR1.isBlank() ? QStringLiteral("(###)###-####") : r.STR1.str();
    } else {
        g.AUTOFILLLASTNAME = 1;
        for (int i = 0; i < 10; ++i)
            g.PHONE_DESC[i] = kPhoneCaptions[i];
        g.PHONEFORMAT = 0;
        g.PHONEFORMATPATTERN = "(###)###-####";
    }
}

void CVQXKMOPTION::loadUser()
{
    // Without a logged-in user the method returns early and the account loaded before stays in
    // place.
    const QString user = system().UP.USERID;
    if (user.isEmpty())
        return;
    abc::Context context(kmdata::registry());
    KmCtrl option(context);
    if (fetchOption(option, QStringLiteral("MU1"), user))
        UP.USERDEFEMAILACC = option.rec().DESC1.str();
    else
        UP.USERDEFEMAILACC.clear();
}

void CVQXKMOPTION::loadUserTabs()
{
    abc::Context context(kmdata::registry());
    SysDef option(context);
    auto &g = CONTACTPROFILEGRP;
    const bool found = fetchOption(option, QStringLiteral("KV1"), QStringLiteral("KV1"));
    const auto &r = option.rec();
    const QString rows[3] = { r.MEMO1, r.MEMO2, r.MEMO3 };
    for (int row = 0; row < 3; ++row) {
        // A missing record gives empty lists, so piece returns an empty text for each of the 75
        // field numbers and old values are wiped.
        const QList<uint> chars = found ? rows[row].toUcs4() : QList<uint>();
        // Field numbers are 5 characters wide, so a full row is 125 characters and number 3 takes
        // characters 15 to 19.
        for (int i = 0; i < 25; ++i)
            g.TABFIELDNO[row][i] = piece(chars, i * 5, 5);
    }
    g.TABNAME1 = found ? r.STR1.str() : QString();
    g.TABNAME2 = found ? r.STR2.str() : QString();
    if (g.TABNAME1.isBlank())
        g.TABNAME1 = "User Tab 1";
    if (g.TABNAME2.isBlank())
        g.TABNAME2 = "User Tab 2";
}

std::int16_t CVQXKMOPTION::REFRESHKMVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Loading Km Option value..."));
    loadMail();
    loadProfile();
    loadUser();
    loadUserTabs();
    KMLOADED = 1;
    CHECKFOLDER();
    return 0;
}

// Does no database work once KMLOADED is set. Unlike REFRESHKMVALUE it neither loads the user tabs
// nor checks the attachment folder.
std::int16_t CVQXKMOPTION::GETKMVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Loading System Option values..."));
    if (KMLOADED == 0) {
        loadMail();
        loadProfile();
        QThread::yieldCurrentThread();
        loadUser();
        KMLOADED = 1;
    }
    return 0;
}

// Saves the two records one after the other: when the second write fails, the first one has
// already been saved.
std::int16_t CVQXKMOPTION::UPDATEKMVALUE()
{
    kmdata::OptionWindowScope window(QStringLiteral("Update Km Option..."));
    abc::Context context(kmdata::registry());
    {
        KmCtrl option(context);
        const bool found = fetchOption(option, QStringLiteral("SO1"), QStringLiteral("SO1"));
        auto &r = option.rec();
        const auto &g = KMGRP;
        // A new record needs an object id of its own, and MEMO3 is blanked because no option fills
        // it.
        if (!found) {
            r.OID = system().GETOID(2);
            r.MEMO3.clear();
        }
        r.STR1 = g.MIMETEXTCHARSET.str();
        r.SYSTEM1 = g.SENDMAILPRG;
        r.SYSTEM3 = g.LOGSIZE;
        r.SYSTEM4 = g.USESIGNATURE;
        r.MEMO1 = g.SIGNATUREBLOCK.str();
        r.MEMO2 = g.FILEATTACHMENTPATH.str();
        r.DESC2 = rt::cutToWidth(g.DUN_ENTRYNAME, 255);
        r.DESC4 = g.DNSSERVER.str();
        // The 16-bit field takes at most 32767: a time-out of 40000 is stored here as 32767 and in
        // full in SYSTEM5, which loadMail prefers. A time-out of 0 leaves both at 0 and comes back
        // as 10000.
        r.SYSTEM2 = static_cast<std::int16_t>(std::clamp(g.DNSSERVERTIMEOUT, 0, kShortFieldMax));
        r.SYSTEM5 = g.DNSSERVERTIMEOUT;
        r.SYSTEM6 = int(g.INTERNET_CONNECT);
        r.SYSTEM7 = int(g.OPENRUNJOB);
        if (const store::Error e = option.save())
            return static_cast<std::int16_t>(e.code);
    }
    {
        const auto &g = KMGRP2;
        // The order must match the flags array in loadProfile, which assigns the digits by
        // position.
        const QString hide = kmdata::options::digits(
            { g.HIDECONTACTPROFILEDETAILSTAB, g.HIDECONTACTPROFILEDATA1TAB, g.HIDECONTACTPROFILEDATA2TAB,
                g.HIDECONTACTPROFILEUSER1TAB, g.HIDECONTACTPROFILEUSER2TAB, g.HIDECONTACTPROFILECOMPANYTAB });
        QString captions;
        // Padding keeps each caption at its full width of 20, so that loadProfile finds caption i
        // at character i * 20.
        for (const auto &caption : g.PHONE_DESC)
            captions += caption.padded();
        KmCtrl option(context);
        const bool found = fetchOption(option, QStringLiteral("SO1"), QStringLiteral("SO3"));
        auto &r = option.rec();
        if (found) {
            const QList<uint> old = r.MEMO1.str().toUcs4();
            // The ten captions fill characters 0 to 199. Whatever the stored memo holds from
            // character 200 on is carried over; the old size is just an upper limit for the width,
            // which piece shortens.
            r.MEMO1 = captions + piece(old, 200, int(old.size()));
        } else {
            r.OID = system().GETOID(2);
            r.MEMO1 = captions;
            r.MEMO2.clear();
            r.MEMO3.clear();
        }
        r.SYSTEM1 = g.AUTOFILLLASTNAME;
        r.SYSTEM2 = g.PHONEFORMAT;
        r.STR1 = g.PHONEFORMATPATTERN.str();
        r.STR2 = hide;
        if (const store::Error e = option.save())
            return static_cast<std::int16_t>(e.code);
    }
    return 0;
}

// Changes DESC1 alone in an existing record, so its other fields are written back as fetched. A
// new record gets an object id and blank memos first.
std::int16_t CVQXKMOPTION::UPDATEUSERSETTING()
{
    const QString user = system().UP.USERID;
    if (user.isEmpty())
        return 0;
    abc::Context context(kmdata::registry());
    KmCtrl option(context);
    auto &r = option.rec();
    if (!fetchOption(option, QStringLiteral("MU1"), user)) {
        r.OID = system().GETOID(2);
        r.MEMO1.clear();
        r.MEMO2.clear();
        r.MEMO3.clear();
    }
    r.DESC1 = UP.USERDEFEMAILACC.str();
    return static_cast<std::int16_t>(option.save().code);
}

// Turns the setting into a clean absolute path without touching the disk. With an installation
// folder of /srv/app, "./attachments/" becomes /srv/app/attachments.
QString CVQXKMOPTION::attachmentFolder() const
{
    QString path = KMGRP.FILEATTACHMENTPATH;
    // The size test keeps a path of just "/" whole, as chopping it would leave an empty text.
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    // With no installation folder known, a relative path counts from the process's current
    // directory.
    QString base = system().KM.INSTALL_DIR;
    if (base.isEmpty())
        base = QDir::currentPath();
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

void CVQXKMOPTION::CHECKFOLDER()
{
    const QString path = KMGRP.FILEATTACHMENTPATH;
    if (!path.endsWith(u'/'))
        KMGRP.FILEATTACHMENTPATH = path + u'/';
    // Tests the resolved path, not the raw setting, so the folder checked is the one that
    // attachmentFolder gives its callers.
    const QString folder = attachmentFolder();
    if (QFileInfo(folder).isDir())
        return;
    // The mail files of every user of the installation: owner-only, as the installation is. One
    // level only: a missing parent is a wrong setting, not a folder to make.
    if (!rt::ensurePrivateDir(folder).ok())
        rt::message(QStringLiteral("Unable to create the attchment file folder.|") + KMGRP.FILEATTACHMENTPATH.str(),
            rt::kInformationWindow, rt::Icon::Information);
}
