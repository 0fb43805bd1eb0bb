#pragma once
// "My Work Place": the user's home panel. The contacts of the user's criterion, near birthdays,
// to-do tasks, coming activities, and the documents, notes, history and web page of the selected
// contact.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

std::unique_ptr<ui::WindowManager> makeMyWorkPlace(ui::WindowContext &context);

// The dialog "My Work Place - Refresh" on the caller's context: shows the criterion and, on OK,
// writes the chosen one back (code 3: data the member-group code; 4: data the company OID and text
// its name; 8 to 11: data and text the value).
void MyWorkPlaceRefresh(ui::WindowContext &context, std::int16_t &condition, QString &data, QString &text);

namespace desk::workplace
{
// The fax-letter view of the history's "FAX" entries, installed by the library that has it;
// without one the entry says the view is not available.
using FaxLetterViewer = std::function<void(ui::WindowContext &context, const QString &noteOid)>;
void setFaxLetterViewer(FaxLetterViewer viewer);
const FaxLetterViewer &faxLetterViewer();

// How "Quick Insert" asks for files (several at once); tests answer it.
using FilesChooser = std::function<QStringList(const QString &title)>;
FilesChooser setFilesChooser(FilesChooser chooser);
QStringList chooseFiles(const QString &title);

// What a history entry's "View" shows, by the entry's source code: an activity ("ACT"), a
// broadcast message ("BEM"), a faxed letter ("FAX"), the personal mailbox's message ("PMB"); a
// marketing-plan step ("MPL") and unknown codes only say so.
void viewHistoryEntry(ui::WindowContext &context, const QString &code, const QString &key);

// The rest of the contact list loaded at once (what the window's timer does slice by slice).
void finishLoading(ui::WindowManager &window);
// What the lists do after the contact form completed: "I" insert, "C" change, "V" view.
void followContactForm(ui::WindowManager &window, const QString &letter, const QString &oid);

// The "mailto:" address of a contact's e-mail address, encoded.
QString mailtoAddress(const QString &address);
} // namespace desk::workplace
