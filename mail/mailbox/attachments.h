#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The attachments of one stored mail ("Email Attachments"): store 0 the e-mail centre, 1 the
// personal mailbox; kind is the mail's TYPE1 ("2" and "3", mails the user wrote, only list them).
// Save writes the highlighted attachments into a folder of the user's choice, Open writes the
// first one into a private folder of its own and hands it to the desktop.
void ViewEmailAttachment(std::int16_t store, const QString &kind, const QString &messageOid);
std::unique_ptr<ui::WindowManager> makeViewEmailAttachment(
    ui::WindowContext &context, std::int16_t store, const QString &kind, const QString &messageOid);

// A name from a mail made into a plain file name: no folders, no "..", no control characters, no
// leading dots, never empty.
QString safeAttachmentName(const QString &name);
