#pragma once

// The work-group mail client: the shared mail store browsed by folder, with a preview of the
// selected mail and the commands that receive, write, reply, send, move and delete.

#include "crm/mailcentertabs.h"
#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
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
    std::int32_t folder = 0;
    QString folderName; // the centre's folder column
};

// The rows of a folder in date-then-time order.
std::vector<MailClientRow> mailClientRows(abc::Context &db, const CMSGRULEOBJ &folders, std::int32_t folderNo);
// Whether a folder's third column is titled "To" (the Outbox and Sent Items) rather than "From".
bool showsRecipients(const CMSGRULEOBJ &folders, std::int32_t folderNo);

// The mail centre's rows: tab 0 ("All") every mail not in Deleted Items, in OID order; tab n the
// mails of that tab's folder in date-then-time order, narrowed to the mails linked to a contact of
// the tab's member group when it names one.
std::vector<MailClientRow> mailCentreRows(
    abc::Context &db, const CMSGRULEOBJ &folders, const MailCentreTabs &tabs, int tab);

std::unique_ptr<ui::WindowManager> makeEmailClient(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeEmailCenter(ui::WindowContext &context);
// Starts the window on a context of its own, which becomes the one told of stored and sent mails.
void EmailClient();
void EmailCenter();

} // namespace kmcrm
