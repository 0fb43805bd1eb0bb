#pragma once

// "Personal Mailbox": the user's own mail client over the mailbox of CPERSONALMAILBOX, with the
// folder tree, the folder, contact and group views of the mails and a preview of the current mail.

#include "mail/objects/personalmailbox.h"
#include "platform/store/error.h"

#include <QChar>
#include <QString>
#include <QStringList>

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

namespace pmb
{

// The sort state of one mail list: column 1 to 6 and 'A' ascending or 'D' descending.
struct SortState {
    int column = 1;
    QChar direction = u'A';
};

// Sorts a list of the mailbox (0 folder view, 1 contact view, 2 group view) by a column of that
// view. Descending reverses the first key only, except the Date column, whose date and time both
// turn.
void sortList(CPERSONALMAILBOX &mailbox, std::int16_t queue, SortState state);

// An Alt-click on heading `clicked` (1-based): the old marker leaves its heading and flips the
// direction, another column starts ascending, and the clicked heading gets "  [A-Z]" or "  [Z-A]".
void clickHeading(QStringList &headings, SortState &state, int clicked);

// The sort state kept in the headings; without a marker column 1 ascending, with "  [A-Z]"
// appended to the first heading when `markFirst`.
SortState stateFromHeadings(QStringList &headings, bool markFirst = true);

// A list format as kept in the registry: each column's width and heading, at most 3000 characters.
QString formatText(const QStringList &headings, const std::vector<int> &widths);
bool parseFormat(const QString &text, int columns, QStringList &headings, std::vector<int> &widths);

// Multiple selection of the folder view. Ctrl-click: the current entry (when not yet marked) gets
// style 5, the clicked one style 4. Shift-click: the old marks go, the range from the current
// entry to the clicked one is marked. clearMarks gives every marked entry back style 1 (read) or
// 2 (unread).
void ctrlMark(std::vector<CPERSONALMAILBOX::Entry> &list, int current, int clicked);
void shiftMark(std::vector<CPERSONALMAILBOX::Entry> &list, int current, int clicked);
void clearMarks(std::vector<CPERSONALMAILBOX::Entry> &list);

// The quoted text of a reply or forward: the body element of the shown mail with the
// "----- Original Message -----" line after its body tag, or before the text when there is none.
// A text mail is escaped first, so its words never turn into markup.
QString quotedText(const QString &preview, bool html);

// Moves a mail into another folder; nothing when it lies there already (`moved` false). `read` is
// false when the mail's row could not be read (another workstation deleted it).
store::Error moveMail(abc::Context &records, const QString &oid, std::int32_t folder, bool &read, bool &moved);
// A marked mail of the delete command: one lying in Deleted Items goes for good with all its parts,
// in one unit; any other moves into Deleted Items. `gone` tells which happened.
store::Error deleteMarkedMail(abc::Context &records, const QString &oid, std::int32_t deletedItems, bool &gone);

// A folder type below 20 (or 100 plus it) is one of the six system folders.
bool isSystemFolderType(std::int32_t type);
// A new folder at `level` (a parent's NEXTLVL, "1" at the top), TYPE1 121 under a parent of type
// 100 or more, else 21, with a new NEXTLVL; its number, 0 when it could not be stored.
std::int32_t newFolder(abc::Context &records, const QString &level, std::int32_t parentType, const QString &name);
// Deletes a folder. Outside Deleted Items it moves there with its sub-folders (TYPE1 plus 100),
// mails untouched, in one unit: all or nothing. Inside, it goes for good with its sub-folders, their
// mails and the mails' parts, a mail (with its parts) or a folder row at a time, each its own unit:
// `step` runs before each mail, outside any unit (the window yields there), and its error stops the
// run, the mails and folders deleted until then gone, the rest whole.
store::Error deleteFolder(abc::Context &records, const CPERSONALMAILBOX &mailbox, std::int32_t number,
    const std::function<store::Error()> &step = {});

// The icon of a folder line: 3 the root, by system folder at the top level, 4 any other.
int folderIcon(const CPERSONALMAILBOX &mailbox, std::int32_t folder, int depth);

} // namespace pmb

// "Select a Folder": 0 with the chosen folder's number and name (cut to `nameWidth`), 1 when
// cancelled with both left as they were. Runs on the caller's context.
std::int16_t PMB_SelectFolder(ui::WindowContext &context, CPERSONALMAILBOX &mailbox, std::int32_t &folderNo,
    QString &folderName, int nameWidth = 250);
std::unique_ptr<ui::WindowManager> makePMB_SelectFolder(ui::WindowContext &context, CPERSONALMAILBOX &mailbox,
    std::int32_t &folderNo, QString &folderName, int nameWidth = 250);

// The folder view reads its mails a page of 100 at a time; another page size for tests and benches.
std::unique_ptr<ui::WindowManager> makePersonalMailBox(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makePersonalMailBoxPaged(ui::WindowContext &context, int page);
// Starts the window on a thread of its own.
void PersonalMailBox();
