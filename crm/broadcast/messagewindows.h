#pragma once

// The mail messages users keep for broadcasts and single sends: the list, the plain and HTML
// forms, and the duplicate window; with the record work they do, kept apart for reuse and tests.

#include "platform/store/error.h"

#include <QString>
#include <QStringList>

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

namespace kmcrm
{

// The most a message body holds, and the most a plain body takes from a file or a tag insertion.
constexpr int kMessageBodySize = 64000;
constexpr int kPlainBodyWork = 60000;

// The body with `tag` put in at the 1-based caret position (0 counts as 1): the text before the
// caret without its trailing blanks, the tag, then the rest from the caret on.
QString insertTag(const QString &body, int caret, const QString &tag);
// The character set as the windows show it: blank is "iso-8859-1".
QString shownCharset(const QString &code);
// "Ascii Text", "Html" or "Not define".
QString textTypeWord(const QString &type);
// The text type of a message inserted from a tab of the list: plain from the third, else HTML.
QString newMessageTextType(int tab);
// The paths of a file choice: one full path, or a folder followed by names, all split by "|".
QStringList chosenPaths(const QString &answer);
// The document a new HTML message starts with (116 characters).
QString htmlMessageTemplate();

// Attaches files to a message: a path already attached to it is skipped; a failed row is reported
// through `failed` and the next path is tried. The number of rows added.
int addMessageAttachments(abc::Context &db, const QString &messageOid, const QStringList &paths);
// The attachment paths of a message in path order.
QStringList messageAttachments(abc::Context &db, const QString &messageOid);
// Takes away every attachment row of a message (an insert that was abandoned).
store::Error removeMessageAttachments(abc::Context &db, const QString &messageOid);
// Copies a message under a new name with its attachment rows, all in one unit of work; the copy's
// OID comes back in `newOid`.
store::Error duplicateMessage(abc::Context &db, const QString &sourceOid, const QString &newName, QString &newOid);

std::unique_ptr<ui::WindowManager> makeBrowseMessages(ui::WindowContext &context);
int BrowseMessages();
// Opens, or for a delete removes, the message in the KM_MSG buffer in the form of its text type.
void UpdateMessageByType(ui::WindowContext &context, const QString &textType, std::int32_t request);
void UpdateMessage(ui::WindowContext &context);
void UpdateMessageHtml(ui::WindowContext &context, std::int32_t request);
void DuplicateMsgRecord(ui::WindowContext &context);

} // namespace kmcrm
