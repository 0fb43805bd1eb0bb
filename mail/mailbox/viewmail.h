#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The window of one stored mail ("Email Properties"), its source window ("Message Source") and the
// delete step of the personal mailbox. Mode 0 reads the e-mail centre's store, mode 1 the user's
// personal mailbox. Nothing here writes to a mail store except DeleteMailboxMessage.

// Opens the mail window on the caller's context and returns when it closes.
void ViewEMailReceive(std::int16_t mode, const QString &messageOid);
std::unique_ptr<ui::WindowManager> makeViewEMailReceive(
    ui::WindowContext &context, std::int16_t mode, const QString &messageOid);

// Shows at most 500,000 bytes of a mail's source text.
void ViewEmailMessageSource(ui::WindowContext &context, const QByteArray &source);
std::unique_ptr<ui::WindowManager> makeViewEmailMessageSource(ui::WindowContext &context, const QByteArray &source);

// A stored mail's text as GETEMAILMESSAGETEXT reads it, on the calling window's records (on a context
// of its own outside any window's action).
std::int16_t GETEMAILMESSAGETEXT(const QString &messageOid, QString &body, qsizetype maxChars = -1);

// Moves a personal-mailbox mail into the Deleted Items folder, or, when it is there already and the
// user confirms, removes it with all its parts in one unit of work. 0 when moved or removed.
std::uint8_t DeleteMailboxMessage(abc::Context &records, std::int32_t deletedItemsFolder, const QString &messageOid);
