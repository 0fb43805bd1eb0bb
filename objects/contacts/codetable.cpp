/*
 * Looks up, adds and seeds the codes in KM_CTRL, where a row is found by its type and code.
 * Lookups leave the row in the shared buffer, and GETDESC takes its text from there.
 * CREATEDEFAULTS writes the built-in lists from defaultCodes, but only for a type that has no rows
 * yet.
 */
#include "objects/contacts/codetable.h"

#include "platform/abc/filemanager.h"
#include "platform/store/session.h"

using namespace kmdata;

CCTRLOBJ::CCTRLOBJ(abc::Context &context)
    : BizObject(context)
{
    openTable(Access_KM_CTRL(context));
}

// Sets KMCTRLLOADED to match the result. The row stays in the KM_CTRL buffer until the next use of
// that table.
bool CCTRLOBJ::FETCH(const QString &type, const QString &code)
{
    abc::FileManager &fm = Access_KM_CTRL(context());
    openTable(fm);
    KM_CTRL_Record &ctl = KM_CTRL_RECORD(context());
    ctl.TYPE1 = type;
    ctl.CODESTR = code;
    KMCTRLLOADED = fm.fetch("PK_TYPE1").ok() ? 1 : 0;
    return KMCTRLLOADED == 1;
}

// An empty result can mean either a missing code or one with an empty description; KMCTRLLOADED
// tells them apart.
QString CCTRLOBJ::GETDESC(const QString &type, const QString &code)
{
    return FETCH(type, code) ? KM_CTRL_RECORD(context()).DESC1.str() : QString();
}

// The caller supplies the OID and gets the insert's error back. The buffer is cleared first, so
// fields not set here do not carry over from an earlier row.
store::Error CCTRLOBJ::ADDCODE(const QString &oid, const QString &type, const QString &code, const QString &description)
{
    abc::FileManager &fm = Access_KM_CTRL(context());
    KM_CTRL_Record &ctl = KM_CTRL_RECORD(context());
    fm.clearBuffer();
    ctl.OID = oid;
    ctl.TYPE1 = type;
    ctl.CODESTR = code;
    ctl.DESC1 = description;
    return fm.insert();
}

std::vector<CCTRLOBJ::DefaultCode> CCTRLOBJ::defaultCodes(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == QLatin1String("MD3"))
        return {
            { "EMAIL_OUT", "Email send out", "" },
            { "TO-DO", "To Do", "" },
            { "CALL OUT", "Call Out", "" },
            { "CALL IN", "Call in", "" },
            { "FAX OUT", "Fax Out", "" },
            { "APPTMT", "Appointment", "" },
            { "MEETING", "Meeting", "" },
        };
    // These carry a short text as well, because CCONTACTACTOBJ::PRIORITYTEXT shows DESC3.
    if (t == QLatin1String("MD9"))
        return {
            { "1", "High", "High" },
            { "2", "Medium", "Med" },
            { "3", "Low", "Low" },
        };
    if (t == QLatin1String("ME2"))
        return {
            { "DHL", "DHL", "" },
            { "FEDEX", "FEDEX", "" },
            { "UPS", "UPS", "" },
            { "POST", "POST", "" },
            { "OWN COLL.", "Own Collection", "" },
        };
    // Any other type has no defaults, and CREATEDEFAULTS then returns 0 without starting a
    // transaction.
    return {};
}

// Returns the number of codes added. 0 does not tell a type without defaults from one that already
// has codes.
int CCTRLOBJ::CREATEDEFAULTS(const QString &type)
{
    const std::vector<DefaultCode> codes = defaultCodes(type);
    if (codes.empty())
        return 0;
    abc::FileManager &fm = Access_KM_CTRL(context());
    KM_CTRL_Record &ctl = KM_CTRL_RECORD(context());
    // The write lock is taken at the begin: another workstation's look waits until these are in.
    store::Transaction tx(context().session(), { fm.fileName() });
    if (!tx.ok())
        return 0;
    fm.clearBuffer();
    ctl.TYPE1 = type;
    fm.setFrom(fm.info().keyIndex("PK_TYPE1"));
    // One row of the type is enough to stop. If "MD9" holds just "1", then "2" and "3" are not
    // added, so a list that users have cut down stays as it is. The look has to come after the
    // lock, or two workstations could both find the type empty.
    if (fm.next().ok() && ctl.TYPE1 == type)
        return 0;
    int added = 0;
    for (const DefaultCode &c : codes) {
        // Each code starts from a cleared buffer and gets its own OID.
        fm.clearBuffer();
        ctl.OID = newOid();
        ctl.TYPE1 = type;
        ctl.CODESTR = QString::fromUtf8(c.code);
        ctl.DESC1 = QString::fromUtf8(c.description);
        ctl.DESC3 = QString::fromUtf8(c.shortDescription);
        // A code that cannot be added (another user's, in the meantime) is left out.
        if (fm.insert().ok())
            ++added;
    }
    if (tx.commit())
        return 0;
    return added;
}
