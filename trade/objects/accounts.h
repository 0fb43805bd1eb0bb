#pragma once

#include "platform/store/error.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct COM_DO_Record;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The customer and vendor accounts (COMPANY) beside their records: the link to a CRM contact or
// company profile (KM_LKCOM), the delivery addresses (COM_DO), the checks that keep a code that
// stock documents or ledger transactions name, the copy of an account and the sales-area move.

inline const QString kNoAccountDeletion
    = QStringLiteral("There is a inventory transaction for this account,|no deletion is allow.");
inline const QString kNoAccountDeletionLedger
    = QStringLiteral("There is transaction(s) for this account,|cannot delete account code.");
inline const QString kNoAccountCodeChange
    = QStringLiteral("There is a inventory transaction for this account,|cannot change account code.");
inline const QString kNoAccountCodeChangeLedger
    = QStringLiteral("There is transaction(s) for this account,|cannot change account code.");

// The list's tabs, in their order.
enum class AccountTab {
    ByCode,
    ByName,
    Customer,
    Vendor,
    NoLink,
    ContactLink,
    CompanyLink,
    All,
    Inactive,
    Blacklisted,
    Closed,
    Rejected
};
QStringList accountTabCaptions();
// Whether an account with this status (SYSTEM1), roles and link type (SYSTEM9) is listed on a tab.
bool accountOnTab(
    AccountTab tab, const QString &status, const QString &debtor, const QString &creditor, const QString &linkType);

// The computed columns: "Yes"/"No" of a role flag, the link's kind and its id.
QString accountYesNo(const QString &flag);
QString accountLinkTo(const QString &linkType);
QString accountLinkId(const QString &linkType, const QString &id);

// What names an account's code: a stock document first, else a ledger transaction.
enum class AccountUse { None, StockDocument, LedgerTransaction };
AccountUse accountInUse(abc::Context &db, const QString &code);

// The link record of an account, inside the caller's unit of work. "No Link" (type '0', or a
// blank id) keeps no row and removes the account's row: every unlinked account would otherwise
// share the one row of blank id and type 0. A CRM record another account's row leads to moves to
// this account. 0 or the first error.
int writeAccountLink(abc::Context &db, const QString &code, const QString &linkType, const QString &id);
// The link record of an account: type and id, or type -1 when it has none.
struct AccountLink {
    int type = -1;
    QString id;
};
AccountLink accountLink(abc::Context &db, const QString &code);
// The account a CRM record leads to, blank when none.
QString linkedAccount(abc::Context &db, const QString &id, int type);

// The address lines 4 and 5 in their fixed columns, and back.
QString shipLine4(const QString &city, const QString &state);
QString shipLine5(const QString &country, const QString &postCode);
struct ShipPlace {
    QString city, state, country, postCode;
};
ShipPlace splitShipLines(const QString &line4, const QString &line5);

// An account's delivery addresses in number order (from `fromNumber` on).
std::vector<kmdata::COM_DO_Record> accountAddresses(abc::Context &db, const QString &code, int fromNumber = -32768);
// The six lines the account form shows of an address, and the five the view shows.
QString addressText(abc::Context &db, const kmdata::COM_DO_Record &address, bool withAttention);
// Adds addresses under an account's code, inside the caller's unit of work; 0 or the first error.
int addAccountAddresses(abc::Context &db, const QString &code, const std::vector<kmdata::COM_DO_Record> &addresses);

// Copies an account under a new code with its delivery addresses, in one unit: a failure adds
// nothing. The copy has its own object id and no CRM link.
struct [[nodiscard]] AccountDuplicateResult {
    enum Outcome { Done, NoSource, Failed } outcome = Failed;
    // The failure: its file error, the key a duplicate would repeat, and its words.
    int code = 0;
    QString key;
    QString error;
    int addresses = 0;
};
AccountDuplicateResult duplicateAccount(abc::Context &db, const QString &source, const QString &newCode);

// Hands the accounts of a sales area from one sales person to another, in one unit, in name
// order; `progress` is told each account's name. The count of accounts written.
struct [[nodiscard]] ReassignResult {
    int updated = 0;
    store::Error error;
};
ReassignResult reassignSalesArea(abc::Context &db, const QString &area, const QString &from, const QString &to,
    const std::function<void(const QString &)> &progress = {});
QString reassignDoneText(int updated);

// The account code the view shows; the account list writes it as its row moves and tells the
// view it started with user event 1035 carrying the code.
extern QString VIEWCOMPANY_ACC_CODE;
inline constexpr int kViewCompanyEvent = 1035;

std::unique_ptr<ui::WindowManager> makeBrowseCompany(ui::WindowContext &context);
void BrowseCompany(ui::WindowContext &context);
// The account form, for the request in GLOBALREQUEST on the account in the context's buffer.
void UpdateCompany(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeViewCompany(ui::WindowContext &context);
// Starts the account view on a context of its own; its thread number.
int ViewCompany();
// The account view on the caller's context, for the account in its COMPANY buffer.
void ViewCompanyOn(ui::WindowContext &context);
void CustomerSalesAreaReassignment(ui::WindowContext &context);
void DuplicateCompanyProfile(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeQ_CompanyType(ui::WindowContext &context);

// The sales persons of PERSON (SYSTEM1 blank or "S").
std::unique_ptr<ui::WindowManager> makeBrowsePerson(ui::WindowContext &context);
void BrowsePerson(ui::WindowContext &context);
void UpdatePERSON(ui::WindowContext &context);

} // namespace kmtrade
