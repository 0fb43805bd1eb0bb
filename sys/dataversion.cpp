/*
 * Stores the version of the installation's data in a single SYSCONF record and decides whether
 * this workstation may work on that data. dataRefusal compares the stored version with the
 * program's own kDataVersion, then looks for the flag of a running upgrade. Reading and stamping
 * share fetchMark, which leaves the record in the context's SYSCONF buffer for its caller.
 */
#include "sys/dataversion.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/store/sharedflag.h"

#include <QSysInfo>
#include <QVersionNumber>

namespace kmsys
{

namespace
{

// The mark: one SYSCONF record, the version in STR1, who stamped it and when beside it.
const QString kType = QStringLiteral("DV1");
// With kType this forms the key of the mark; changing either would leave the marks already stored
// unfound.
const QString kCode = QStringLiteral("DATA");

// Fetches the mark into the buffer: ok when found, else the reason (RecordNotFound when there is none).
store::Error fetchMark(abc::FileManager &sysconf)
{
    if (store::Error e = GV_CHKOPEN.OPENFILE(sysconf, QStringLiteral("S")))
        return e;
    auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
    sysconf.clearBuffer();
    rec.TYPE1 = kType;
    rec.CODESTR = kCode;
    return sysconf.fetch("PK_TYPE1");
}

} // namespace

QString dataVersion(abc::Context &context, store::Error *error)
{
    abc::FileManager &sysconf = kmdata::Access_SYSCONF(context);
    const store::Error e = fetchMark(sysconf);
    // A missing mark is no error. The returned text is empty both then and after a failed read, so
    // only this value tells the two apart.
    if (error)
        *error = e.code == store::RecordNotFound ? store::Error() : e;
    return e ? QString() : sysconf.rec<kmdata::SYSCONF_Record>().STR1.str().trimmed();
}

store::Error stampDataVersion(abc::Context &context, const QString &version)
{
    abc::FileManager &sysconf = kmdata::Access_SYSCONF(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(sysconf, QStringLiteral("S")))
        return e;
    // The mark is read again inside the transaction, so that finding none and inserting one belong
    // to the same unit.
    store::Transaction unit(context.session(), { sysconf.fileName() });
    if (!unit.ok())
        return unit.error();
    auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
    store::Error e = fetchMark(sysconf);
    const bool found = !e;
    if (e && e.code != store::RecordNotFound)
        return e;
    // An unchanged version writes nothing, so the host and time of the earlier stamp remain.
    if (found && rec.STR1.str().trimmed() == version)
        return {};
    // Only a new record is primed and given an id; an existing one keeps its other fields.
    if (!found) {
        sysconf.PRIMEFIELDS();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = kType;
        rec.CODESTR = kCode;
    }
    rec.STR1 = version;
    rec.DESC1 = QSysInfo::machineHostName();
    rec.SYSTEM3 = rt::today();
    rec.SYSTEM4 = rt::clockNow();
    if ((e = found ? sysconf.update() : sysconf.insert()))
        return e;
    return unit.commit();
}

QString dataRefusal(abc::Context &context)
{
    return dataRefusal(dataVersion(context));
}

QString dataRefusal(const QString &data)
{
    const QString program = QString::fromLatin1(kDataVersion);
    // Data at 5.1 refuse a program at 5.0; older or equal data, or no mark, go on to the upgrade
    // flag.
    if (!data.isEmpty() && compareVersions(data, program) > 0)
        return QStringLiteral("The data of this installation were upgraded to Kestrova %1; this workstation runs "
                              "Kestrova %2.|Install Kestrova %1 on this workstation before logging in.")
            .arg(data, program);
    store::SharedFlag upgrading(GV_CSYSTEM.KM.INSTALL_DIR.str(), QString::fromLatin1(kUpgradeFlag));
    if (upgrading.isSet())
        return QStringLiteral("The data of this installation are being upgraded on another workstation.|Log in "
                              "again when the upgrade has ended.");
    return QString();
}

} // namespace kmsys

// Compares number by number, so "4.10" is above "4.9", which a text comparison would reverse.
// Normalizing drops zeros at the end, making "5.0" equal to "5". The result is negative, zero or
// positive.
int compareVersions(const QString &a, const QString &b)
{
    return QVersionNumber::compare(
        QVersionNumber::fromString(a.trimmed()).normalized(), QVersionNumber::fromString(b.trimmed()).normalized());
}
