#pragma once

// The users' mail-server accounts (KM_WSVR) as a list for the senders and the receive process,
// and the addresses of a named exclude list (KM_MEXH, KM_MEXD) for filtering a mailing list.
//
// Account passwords are stored sealed. A list entry carries the sealed form only for accounts the
// logged-in user created; the clear text comes out only through password(), for the send or
// receive of that user's own account, and is never logged, shown or handed to another window.

#include "data/dictionary/tables/km_mexh.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "objects/bizobject.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace kmcrm
{
class MailLogProgress;
}

// Where an account keeps the mail it receives. The values are the codes the account form's
// "Incoming email save to:" stores in KM_WSVR SYSTEM2; any other stored code keeps the mail nowhere.
enum class IncomingSaveTo : std::uint8_t {
    Nowhere = 0,
    WorkGroupAndPersonal = 1,
    Personal = 2,
    WorkGroup = 3,
};

// The stored code read back; a code the form never writes is Nowhere.
IncomingSaveTo incomingSaveTo(std::uint8_t stored);
bool savesToWorkGroup(IncomingSaveTo to);
bool savesToPersonal(IncomingSaveTo to);
// The form's choices in its order, and the codes it stores for them.
QStringList incomingSaveToTexts();
QStringList incomingSaveToCodes();

class CMAILSVROBJ : public kmcrm::BizObject
{
public:
    struct Entry {
        // The account's row; the passwords are blank unless the logged-in user created it.
        kmdata::KM_WSVR_Record REC;
        // Where received mail is stored, read from the row's SYSTEM2.
        IncomingSaveTo INCOMINGEMAILSAVEMODE = IncomingSaveTo::Nowhere;
    };

    enum class Secret { Pop3, Smtp, News };
    enum class PasswordState {
        Open, // the clear text is in the answer
        None, // no password stored (or not the user's own account)
        Unreadable, // stored, but it cannot be opened (the installation key is missing or another):
                    // the user has to enter it again
    };

    explicit CMAILSVROBJ(abc::Context &context);

    // A copy of an account row, kept for the callers.
    kmdata::KM_WSVR_Record SERVER;
    // The accounts in ACC_NAME order.
    std::vector<Entry> MAILSVRQ;
    std::uint8_t KMWSVRLOADED = 0;

    // Keeps the system object and opens KM_WSVR. 0, or 1 when it could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Fills MAILSVRQ: mode 0 the accounts that check for incoming mail (STAT "I"); 1 those of them
    // that are the user's default account; 2 the user's default account; 3 the user's accounts
    // that check for incoming mail; any other mode every account. The default account is the one
    // named as the user's default that the user created.
    void LOADSERVERS(std::int16_t mode);
    // Whether the logged-in user created any account, whether or not it checks for incoming mail.
    bool hasOwnAccount();
    // 1 when MAILSVRQ holds the user's default account; else 0, telling why when asked to.
    std::uint8_t HASDEFAULT(std::uint8_t showMessages) const;
    // The name of a check-interval unit code ("D" "Days"; "Undefined" for any other) and back
    // ("U" for any other name). Case-sensitive.
    static QString INTERVALTEXT(const QString &code);
    static QString INTERVALCODE(const QString &name);
    // Copies the KM_WSVR buffer into `entry`, without the passwords of another user's account.
    void COPYSERVER(Entry &entry) const;

    // Whether the logged-in user created the account.
    bool ownAccount(const Entry &entry) const;
    // The clear password of the user's own account, for the send or receive that needs it now.
    PasswordState password(const Entry &entry, Secret which, QString &clear) const;
    // Why a stored password of the user's own account cannot be opened, naming the account and the
    // reason, for the send or receive to refuse with; "" when it opens or none is stored.
    QString passwordProblem(const Entry &entry, Secret which) const;

private:
    QString userId() const;
};

class CEXCLUDELISTOBJ : public kmcrm::BizObject
{
public:
    struct Address {
        rt::Text<80> PE_ADDRESS;
        rt::Text<32> OID;
    };

    explicit CEXCLUDELISTOBJ(abc::Context &context);

    // A copy of a list header, kept for the callers.
    kmdata::KM_MEXH_Record LIST;
    std::uint8_t KMMEXHLOADED = 0;
    // The list's addresses in address order.
    std::vector<Address> EXDLISTQ;

    // Keeps the system object and opens KM_MEXH and KM_MEXD. 0, or 1 when one could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    void DESTRUCT();
    // Fills EXDLISTQ with the addresses of the list while the "Creating exlude list" window names
    // each. false when Cancel was pressed: the list is then left empty, so that the caller stops
    // rather than send to addresses it could not check.
    bool LOADADDRESSES(const QString &listOid, kmcrm::MailLogProgress *progress = nullptr);
};
