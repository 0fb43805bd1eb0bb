#pragma once

#include "sys/lookups/lookup.h"

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
} // namespace ui

// The mail, marketing, document, quick-letter and opportunity lookups. Each runs modally on the
// caller's context; with GLOBALREQUEST set to select, a completed response leaves the chosen row in
// that context's buffer of its table (the document's contact in KM_CONTACT, the opportunity's
// company in KM_COMPANY).
void Valid_MailMessage(ui::WindowContext &context);
void Valid_MailMsgBroadcast(ui::WindowContext &context);
void Valid_MailList(ui::WindowContext &context);
void Valid_ExcludeList(ui::WindowContext &context);
void Valid_MarketingPlan(ui::WindowContext &context);
void Valid_DocumentLinks(ui::WindowContext &context);
void Valid_QuickLetter(ui::WindowContext &context);
// The OID of the quick letter of that name, through its keyed name; empty when there is none.
QString quickLetterOid(ui::WindowContext &context, const QString &name);
// Valid_QuickLetter in select mode: true with the chosen letter's name and OID, false when cancelled.
bool pickQuickLetter(ui::WindowContext &context, QString &name, QString &oid);
void Valid_Opportunity(ui::WindowContext &context);

inline void VALID_MAILMESSAGE(ui::WindowContext &c)
{
    Valid_MailMessage(c);
}
inline void VALID_MAILMSGBROADCAST(ui::WindowContext &c)
{
    Valid_MailMsgBroadcast(c);
}
inline void VALID_MAILLIST(ui::WindowContext &c)
{
    Valid_MailList(c);
}
inline void VALID_EXCLUDELIST(ui::WindowContext &c)
{
    Valid_ExcludeList(c);
}
inline void VALID_MARKETINGPLAN(ui::WindowContext &c)
{
    Valid_MarketingPlan(c);
}
inline void VALID_DOCUMENTLINKS(ui::WindowContext &c)
{
    Valid_DocumentLinks(c);
}
inline void VALID_QUICKLETTER(ui::WindowContext &c)
{
    Valid_QuickLetter(c);
}
inline void VALID_OPPORTUNITY(ui::WindowContext &c)
{
    Valid_Opportunity(c);
}

namespace kmsys
{

// The days an opportunity has been open, for display only: today minus its open date while it is
// open (status 0), else 0.
std::int32_t opportunityDaysOpen(std::int16_t status, rt::Date openDate, rt::Date today);

LookupMember mailMessageMember(const QString &module);
LookupMember mailListMember();
LookupMember excludeListMember();
LookupMember marketingPlanMember();
LookupMember quickLetterMember();

} // namespace kmsys
