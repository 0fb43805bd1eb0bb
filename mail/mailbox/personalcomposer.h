#pragma once

// The HTML composer of the personal mailbox: a new mail, a reply, a forward with copies of the
// source mail's attachments, or a change of a mail in the Outbox or Drafts.

#include <QString>

#include <cstdint>
#include <memory>

class CPERSONALMAILBOX;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Mode 0 new, 1 reply (body HTML), 2 reply to a plain mail (body text), 3 forward (body HTML; the
// attachments of the mail `sourceOid` are copied into the user's attachment folder), 9 change the
// mail in the context's KM_PMBOXM buffer. `draft` starts the "Save as draft" box. Runs modally on
// the caller's context; GLOBALRESPONSE is completed when the mail was stored, and the buffer then
// holds it (its FOLDER_LOC says Outbox or Drafts).
void UpdatePersonalMailBoxNewHtml(ui::WindowContext &context, std::int16_t mode, CPERSONALMAILBOX &mailbox,
    std::int16_t draft, const QString &sourceOid, const QString &body, const QString &subject,
    const QString &recipients);
std::unique_ptr<ui::WindowManager> makeUpdatePersonalMailBoxNewHtml(ui::WindowContext &context, std::int16_t mode,
    CPERSONALMAILBOX &mailbox, std::int16_t draft, const QString &sourceOid, const QString &body,
    const QString &subject, const QString &recipients);
