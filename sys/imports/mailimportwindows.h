#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

class COUTLOOKOLE;

// "Import Outlook Contacts": the contacts of a vCard file or of a PST file's folder.
std::unique_ptr<ui::WindowManager> makeImportOutlookContact(ui::WindowContext &context);
// "Import Outlook Email": the messages of an mbox, .eml or PST file into a work-group mail folder.
std::unique_ptr<ui::WindowManager> makeImportOutlookMail(ui::WindowContext &context);

// The folder chooser over the opened file's folders: the chosen folder's reference text, blank
// when cancelled.
QString PICKFOLDER(ui::WindowContext &context, COUTLOOKOLE &source);

} // namespace kmsys
