#pragma once

// The work-group mail client and mail centre: the shared mail store browsed by folder (the client)
// or by configurable tabs (the centre), with a preview of the selected mail and the commands that
// receive, write, reply, send, move and delete.

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

class CMSGRULEOBJ;

namespace kmcrm
{

// Whether a folder's third column is titled "To" (the Outbox and Sent Items) rather than "From".
bool showsRecipients(const CMSGRULEOBJ &folders, std::int32_t folderNo);

std::unique_ptr<ui::WindowManager> makeEmailClient(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeEmailCenter(ui::WindowContext &context);
// Starts the window on a context of its own, which becomes `MailboxThread`, the one told of stored
// and sent mails.
void EmailClient();
void EmailCenter();

} // namespace kmcrm
