#pragma once

// The HTML composer of the e-mail centre: a new mail, a reply, or a change of an Outbox mail of
// the work-group store.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{

// The thread of the work-group mail window opened last (client or centre), never cleared: a stored
// mail is announced there (1152) and a sent one (1153), each with the mail's OID as the event's
// value; an event to a window that has closed is dropped.
extern std::atomic<std::int32_t> MailboxThread;

// Mode 0 new (with the signature), 1 reply to an HTML mail (body HTML), 2 reply to a plain mail
// (body text), 9 change the mail in the context's KM_RECMAIL buffer. Runs modally on the caller's
// context; GLOBALRESPONSE is completed when the mail was stored, and the buffer then holds it.
void UpdateMailClientNewHtml(ui::WindowContext &context, std::int16_t mode, const QString &body, const QString &subject,
    const QString &recipients);
std::unique_ptr<ui::WindowManager> makeUpdateMailClientNewHtml(ui::WindowContext &context, std::int16_t mode,
    const QString &body, const QString &subject, const QString &recipients);

} // namespace kmcrm
