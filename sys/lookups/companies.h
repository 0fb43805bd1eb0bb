#pragma once

#include "sys/lookups/lookup.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace ui
{
class WindowContext;
} // namespace ui

// The companies twice over: CRM companies (KM_COMPANY of module "MCR", coded by the series "MCS")
// and the receivables and payables accounts (COMPANY). Each lookup runs modally on the caller's
// context; a completed select leaves the chosen record in that context's buffer of the table.

// One marked account of Valid_Company_Selective.
struct AccountSelected {
    QString ACC_CODE;
    QString COMPANYNAME;
};
using ACCSELECTEDQUEUE = std::vector<AccountSelected>;

void Valid_CompanyProfile(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeValid_CompanyProfile(ui::WindowContext &context);
// `kind` "C" lists vendors only, "D" customers only, anything else every account.
void Valid_Company(ui::WindowContext &context, const QString &kind = QString());
void Valid_Company_Selective(ui::WindowContext &context, ACCSELECTEDQUEUE &selected);
// The CRM company form, for the request in GLOBALREQUEST on the company in the buffer. A new
// company takes the next code of the series when it is written, in one unit with its insert.
void UpdateCompanyRecord(ui::WindowContext &context);

inline void VALID_COMPANYPROFILE(ui::WindowContext &c)
{
    Valid_CompanyProfile(c);
}
inline void VALID_COMPANY(ui::WindowContext &c, const QString &kind = QString())
{
    Valid_Company(c, kind);
}
inline void VALID_COMPANY_SELECTIVE(ui::WindowContext &c, ACCSELECTEDQUEUE &q)
{
    Valid_Company_Selective(c, q);
}

namespace kmsys
{

// The kind filter of Valid_Company: whether an account with these flags is listed.
bool accountKindKeeps(const QString &kind, const QString &debtor, const QString &creditor);
// "Yes", "No" or "Unknown" for a customer or vendor flag.
QString accountFlagText(const QString &flag);
// The five address lines the wide list shows: street lines 1 to 3, city and state, postcode.
QStringList accountAddressLines(const QString &address1, const QString &address2, const QString &address3,
    const QString &city, const QString &state, const QString &postcode);
// Paste into an entry: without a selection at the caret (appended beyond the text), with one over
// it; the clipboard text at most 100 characters without trailing blanks, the result cut to `width`.
QString pasteInto(
    const QString &text, int selectionStart, int selectionLength, int caret, const QString &clipboard, int width);
// Adds an account to the queue in code order unless its code is held.
bool addAccount(ACCSELECTEDQUEUE &queue, const QString &code, const QString &name);

LookupMember companyProfileMember();
LookupMember accountMember(const QString &kind, bool selective, std::shared_ptr<bool> wide);

} // namespace kmsys
