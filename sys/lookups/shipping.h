#pragma once

#include "sys/lookups/lookup.h"

#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace abc
{
class Context;
}

namespace kmdata
{
struct COMPANY_Record;
struct COM_DO_Record;
} // namespace kmdata

namespace ui
{
class WindowContext;
}

// The delivery addresses of a customer account (COM_DO), numbered 1, 2, 3 ... per account.

// The account's addresses; with GLOBALREQUEST set to select, a completed response leaves the
// chosen address in the context's COM_DO buffer.
void Valid_DOAddr(ui::WindowContext &context, const QString &account);
inline void VALID_DOADDR(ui::WindowContext &context, const QString &account)
{
    Valid_DOAddr(context, account);
}

// The update form, for the request in GLOBALREQUEST on the address in the COM_DO buffer.
// "Copy " takes `billing` when given (the account form's own values), else the stored account.
void UpdateDO_Addr1(
    ui::WindowContext &context, const QString &account, const kmdata::COMPANY_Record *billing = nullptr);

// The same form over an address its caller keeps (of an account not stored yet): nothing is
// written; a completed insert or change leaves the address, numbered `number` on an insert, in
// `address`. The response.
std::int32_t EditDO_Addr(ui::WindowContext &context, std::int32_t request, const QString &account,
    kmdata::COM_DO_Record &address, std::int16_t number, const kmdata::COMPANY_Record &billing);

// What the address form needs of the city and state lists, filled by the library that keeps them.
// A hook left empty is skipped (its "..." button is not offered).
struct AreaHooks {
    // Adds the city and the state to their lists when no entry of that name exists.
    void (*createCity)(std::int16_t openFile, const QString &country, const QString &postCode, const QString &state,
        const QString &city)
        = nullptr;
    void (*createState)(std::int16_t openFile, const QString &state) = nullptr;
    // The select lookups: a completed response leaves the city in the context's SYSDEF buffer
    // (DESC1 city, STR1 state, SYSTEM14 post code, SYSTEM18 country), the state in A_SYSDEF (DESC1).
    void (*validCity)(ui::WindowContext &context) = nullptr;
    void (*validState)(ui::WindowContext &context) = nullptr;
};
void setAreaHooks(const AreaHooks &hooks);
AreaHooks areaHooks();

namespace kmsys
{

// The account's next address number: one above its highest, 1 for its first.
std::int16_t nextShippingNumber(abc::Context &db, const QString &account);

// Writes a new address of the account under its next number, drawn inside the add's own write so
// that two workstations never draw the same one. `write` stores the address with the number given
// and returns the error of that; on an error nothing is kept.
store::Error addShippingAddress(
    abc::Context &db, const QString &account, const std::function<store::Error(std::int16_t)> &write);

// The fifth list line: the post code and the country's name, or the post code alone.
QString shippingFifthLine(abc::Context &db, const QString &addr5);

LookupMember shippingMember(const QString &account);

} // namespace kmsys
