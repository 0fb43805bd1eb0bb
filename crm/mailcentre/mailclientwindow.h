#pragma once

// The work-group mail client and mail centre: the shared mail store browsed by folder (the client)
// or by configurable tabs (the centre), with a preview of the selected mail and the commands that
// receive, write, reply, send, move and delete.

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

class CMSGRULEOBJ;

namespace kmcrm
{

// One row of a folder's mail list.
struct MailClientRow {
    rt::Date date = 0;
    rt::Time time = 0;
    QString address; // From, or To where the folder shows recipients
    QString subject;
    QString oid;
    bool attachment = false;
    bool unread = false;
};

// The rows of a folder in date-then-time order; `onRow` hears the count and the subject of each.
std::vector<MailClientRow> mailClientRows(abc::Context &db, const CMSGRULEOBJ &folders, std::int32_t folderNo,
    const std::function<void(int, const QString &)> &onRow = {});
// Whether a folder's third column is titled "To" (the Outbox and Sent Items) rather than "From".
bool showsRecipients(const CMSGRULEOBJ &folders, std::int32_t folderNo);

std::unique_ptr<ui::WindowManager> makeEmailClient(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeEmailCenter(ui::WindowContext &context);
// Starts the window on a context of its own, which becomes `MailboxThread`, the one told of stored
// and sent mails.
void EmailClient();
void EmailCenter();

} // namespace kmcrm
