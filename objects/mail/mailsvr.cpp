/*
 * Copies mail accounts and exclude-list addresses from their tables into sorted lists, and opens
 * an account's sealed passwords on demand. The loaders walk a table through its file manager and
 * read the current row from a shared record buffer, so a row has to be copied out before the next
 * read. An account belongs to the user whose id is in UPDATE_BY; that test decides whether an
 * entry keeps its sealed passwords and whether password() opens one. Until INIT has supplied a
 * system object, the user id comes from the global one.
 */
#include "objects/mail/mailsvr.h"

#include "data/dictionary/tables/km_mexd.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "objects/mail/mailmsg.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/sealed.h"

using namespace kmdata;

namespace
{

struct IntervalUnit {
    const char *code;
    const char *name;
};

const IntervalUnit kIntervalUnits[] = {
    { "S", "Seconds" },
    { "M", "Minutes" },
    { "H", "Hours" },
    { "D", "Days" },
    { "W", "Weeks" },
    { "N", "NoAutoCheck" },
};

struct SaveChoice {
    IncomingSaveTo to;
    const char *text;
};

// The text and code lists are both built by walking this table, so position i in one belongs to
// position i in the other. Nowhere is left out, so it is not offered as a choice.
const SaveChoice kSaveChoices[] = {
    { IncomingSaveTo::WorkGroupAndPersonal, "Work group and personal inbox" },
    { IncomingSaveTo::Personal, "Personal inbox" },
    { IncomingSaveTo::WorkGroup, "work group inbox" },
};

// Names that differ only in case count as equal here, so "alpha" and "Alpha" sort next to each
// other, before "Beta".
bool lessByName(const CMAILSVROBJ::Entry &a, const CMAILSVROBJ::Entry &b)
{
    return a.REC.ACC_NAME.str().compare(b.REC.ACC_NAME.str(), Qt::CaseInsensitive) < 0;
}

} // namespace

// Looks the byte up instead of casting it, so the result is one of the named values: 2 gives
// Personal, while 0 or 7 gives Nowhere.
IncomingSaveTo incomingSaveTo(std::uint8_t stored)
{
    for (const SaveChoice &c : kSaveChoices)
        if (stored == std::uint8_t(c.to))
            return c.to;
    return IncomingSaveTo::Nowhere;
}

bool savesToWorkGroup(IncomingSaveTo to)
{
    return to == IncomingSaveTo::WorkGroup || to == IncomingSaveTo::WorkGroupAndPersonal;
}

bool savesToPersonal(IncomingSaveTo to)
{
    return to == IncomingSaveTo::Personal || to == IncomingSaveTo::WorkGroupAndPersonal;
}

QStringList incomingSaveToTexts()
{
    QStringList texts;
    for (const SaveChoice &c : kSaveChoices)
        texts << QString::fromLatin1(c.text);
    return texts;
}

QStringList incomingSaveToCodes()
{
    QStringList codes;
    for (const SaveChoice &c : kSaveChoices)
        codes << QString::number(int(c.to));
    return codes;
}

CMAILSVROBJ::CMAILSVROBJ(abc::Context &context)
    : BizObject(context)
{
}

// Only the address of `system` is kept, so it has to stay alive as long as this object uses it.
std::int16_t CMAILSVROBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    return openTable(Access_KM_WSVR(context())) ? 0 : 1;
}

QString CMAILSVROBJ::userId() const
{
    return (SYSOBJ ? *SYSOBJ : GV_CSYSTEM).UP.USERID.str();
}

bool CMAILSVROBJ::ownAccount(const Entry &entry) const
{
    return entry.REC.UPDATE_BY == userId();
}

// Takes whichever row the KM_WSVR buffer holds now, so call it right after a successful read. REC
// is filled first because both the save mode and the ownership test work on the copy.
void CMAILSVROBJ::COPYSERVER(Entry &entry) const
{
    entry.REC = KM_WSVR_RECORD(context());
    entry.INCOMINGEMAILSAVEMODE = incomingSaveTo(entry.REC.SYSTEM2);
    // Another user's secrets stay in the table.
    if (!ownAccount(entry)) {
        entry.REC.POP3_PASSWORD.clear();
        entry.REC.SMTP_PASSWORD.clear();
        entry.REC.NEWS_PASSWORD.clear();
    }
}

void CMAILSVROBJ::LOADSERVERS(std::int16_t mode)
{
    MAILSVRQ.clear();
    KMWSVRLOADED = 0;
    abc::FileManager &fm = Access_KM_WSVR(context());
    // This refers to the buffer itself, so its fields change with each row that next() reads.
    const KM_WSVR_Record &row = KM_WSVR_RECORD(context());
    if (!openTable(fm))
        return;
    const QString user = userId();
    const QString defaultAccount = GV_CKMOPTION.UP.USERDEFEMAILACC.str();
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok()) {
        const bool checks = row.STAT == "I";
        const bool mine = row.UPDATE_BY == user;
        // The name alone is not enough: another user may have an account of the same name, and
        // that one must not pass as this user's default.
        const bool isDefault = mine && row.ACC_NAME == defaultAccount;
        bool take = true;
        // A default account whose STAT is not "I" is taken in mode 2 and in the catch-all mode,
        // but not in modes 0, 1 or 3.
        switch (mode) {
        case 0:
            take = checks;
            break;
        case 1:
            take = checks && isDefault;
            break;
        case 2:
            take = isDefault;
            break;
        case 3:
            take = checks && mine;
            break;
        default:
            break;
        }
        if (!take)
            continue;
        Entry entry;
        COPYSERVER(entry);
        kmcrm::insertSorted(MAILSVRQ, entry, lessByName);
    }
    // 0 means that nothing was taken, whether the table failed to open or no row suited the mode.
    KMWSVRLOADED = MAILSVRQ.empty() ? 0 : 1;
}

// Reads the table rather than MAILSVRQ, so the answer does not depend on an earlier LOADSERVERS
// and the loaded list stays as it is. It does move the shared KM_WSVR buffer.
bool CMAILSVROBJ::hasOwnAccount()
{
    abc::FileManager &fm = Access_KM_WSVR(context());
    const KM_WSVR_Record &row = KM_WSVR_RECORD(context());
    if (!openTable(fm))
        return false;
    const QString user = userId();
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok())
        if (row.UPDATE_BY == user)
            return true;
    return false;
}

// Searches only what the last LOADSERVERS took. After mode 3, for example, a default account that
// does not check for incoming mail is absent and the answer is 0. Messages appear only when
// `showMessages` is exactly 1.
std::uint8_t CMAILSVROBJ::HASDEFAULT(std::uint8_t showMessages) const
{
    if (MAILSVRQ.empty()) {
        if (showMessages == 1)
            rt::message(QStringLiteral("No mail server setting or default mail server."));
        return 0;
    }
    const rt::Text<30> name = GV_CKMOPTION.UP.USERDEFEMAILACC;
    const rt::Text<15> user = userId();
    for (const Entry &e : MAILSVRQ) {
        if (e.REC.ACC_NAME == name && e.REC.UPDATE_BY == user)
            return 1;
    }
    if (showMessages == 1)
        rt::message(QStringLiteral("No default mail server selected"));
    return 0;
}

QString CMAILSVROBJ::INTERVALTEXT(const QString &code)
{
    const QString c = rt::clip(code);
    for (const IntervalUnit &u : kIntervalUnits) {
        if (c == QLatin1String(u.code))
            return QString::fromLatin1(u.name);
    }
    return QStringLiteral("Undefined");
}

// An unknown code does not survive the trip through its text: "X" becomes "Undefined", which comes
// back as "U".
QString CMAILSVROBJ::INTERVALCODE(const QString &name)
{
    const QString n = rt::clip(name);
    for (const IntervalUnit &u : kIntervalUnits) {
        if (n == QLatin1String(u.name))
            return QString::fromLatin1(u.code);
    }
    return QStringLiteral("U");
}

namespace
{

const QString &sealedPassword(const CMAILSVROBJ::Entry &entry, CMAILSVROBJ::Secret which)
{
    using Secret = CMAILSVROBJ::Secret;
    return which == Secret::Pop3 ? entry.REC.POP3_PASSWORD.sealedForm()
        : which == Secret::Smtp  ? entry.REC.SMTP_PASSWORD.sealedForm()
                                 : entry.REC.NEWS_PASSWORD.sealedForm();
}

} // namespace

// `clear` is emptied on entry and again after a failed unseal, so the caller finds text in it only
// together with Open.
CMAILSVROBJ::PasswordState CMAILSVROBJ::password(const Entry &entry, Secret which, QString &clear) const
{
    clear.clear();
    if (!ownAccount(entry))
        return PasswordState::None;
    const QString &sealed = sealedPassword(entry, which);
    if (sealed.isEmpty())
        return PasswordState::None;
    if (rt::unseal(sealed, clear) != rt::Unsealed::Open) {
        clear.clear();
        return PasswordState::Unreadable;
    }
    return PasswordState::Open;
}

QString CMAILSVROBJ::passwordProblem(const Entry &entry, Secret which) const
{
    if (!ownAccount(entry))
        return QString();
    const QString &sealed = sealedPassword(entry, which);
    QString clear;
    const rt::Unsealed why = rt::unseal(sealed, clear);
    if (why == rt::Unsealed::Open)
        return QString();
    const char *kind = which == Secret::Pop3 ? "POP3" : which == Secret::Smtp ? "SMTP" : "news";
    // The three values go in with one arg() call, so a "%3" inside an account name is left alone
    // instead of being replaced by the reason.
    return QStringLiteral("The %1 password of the mail account \"%2\" cannot be opened (%3).")
        .arg(QLatin1String(kind), rt::clip(entry.REC.ACC_NAME.str()), rt::unsealedReason(why));
}

CEXCLUDELISTOBJ::CEXCLUDELISTOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CEXCLUDELISTOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    bool ok = openTable(Access_KM_MEXH(context()));
    // The call stands before `&& ok` so that the second table is opened even when the first
    // failed.
    ok = openTable(Access_KM_MEXD(context())) && ok;
    return ok ? 0 : 1;
}

void CEXCLUDELISTOBJ::DESTRUCT()
{
    SYSOBJ = nullptr;
    EXDLISTQ.clear();
}

bool CEXCLUDELISTOBJ::LOADADDRESSES(const QString &listOid, kmcrm::MailLogProgress *progress)
{
    kmcrm::MailLogProgress none;
    // With no window passed in, the local object takes the calls, so the loop needs no null tests.
    kmcrm::MailLogProgress &window = progress ? *progress : none;
    window.open(QStringLiteral("Creating exlude list"));
    EXDLISTQ.clear();
    abc::FileManager &fm = Access_KM_MEXD(context());
    const KM_MEXD_Record &row = KM_MEXD_RECORD(context());
    bool cancelled = false;
    if (openTable(fm)) {
        fm.clearBuffer();
        // The key value goes into the cleared buffer before setFrom(), which starts the walk at
        // this list. The key order then keeps the list's rows together, so the first other SOID
        // ends the loop.
        KM_MEXD_RECORD(context()).SOID = listOid;
        fm.setFrom(fm.info().keyIndex("PK_SOID"));
        int n = 0;
        while (fm.next().ok() && kmcrm::sameKey(row.SOID.str(), listOid)) {
            kmcrm::insertSorted(EXDLISTQ, Address { row.E_ADDRESS, row.OID }, [](const Address &a, const Address &b) {
                return a.PE_ADDRESS.str().compare(b.PE_ADDRESS.str(), Qt::CaseInsensitive) < 0;
            });
            ++n;
            window.setText(QStringLiteral("Process: ") + QString::number(n) + u' ' + row.E_ADDRESS.str());
            // Cancel is looked at on every 50th row only: a list of 120 addresses asks at 50 and
            // at 100.
            if (n % 50 == 0 && window.cancelPressed()) {
                cancelled = true;
                break;
            }
        }
    }
    window.close();
    if (cancelled)
        EXDLISTQ.clear();
    return !cancelled;
}
