#pragma once

// The contact form's rules that need no window: the name auto-fill, the right-click menu's text
// arithmetic and the addresses its mail and web buttons hand to the desktop.

#include <QString>

namespace kmdata
{
struct KM_CONTACT_Record;
}

namespace kmcrm
{

// Which name entry the user accepted.
enum class NameEntry { Full, First, Last };

// The name auto-fill by the option AUTOFILLLASTNAME (0 to 3) after `accepted` was accepted, on a
// contact being added (`adding`) or changed. Returns whether a name changed.
bool autoFillName(int mode, NameEntry accepted, bool adding, kmdata::KM_CONTACT_Record &contact);

// Splits the full name into the blank last and first names (the informal name with the last).
void splitFullName(kmdata::KM_CONTACT_Record &contact);

// An entry's selection as the menu reads it: 1-based start and end, end 0 without a selection.
struct TextSelection {
    int start = 1;
    int end = 0;
};
// From a cursor position and a selection as an edit reports them (0-based, length).
TextSelection selectionOf(int cursor, int selectionStart, int selectionLength);
// The copy buffer (100 characters) for the selection; empty without one.
QString copiedText(const QString &value, TextSelection s);
// The value after Cut.
QString cutText(const QString &value, TextSelection s);
// The value after pasting `clipboard` (its first 100 characters, clipped), cut to `width`.
QString pastedText(const QString &value, TextSelection s, const QString &clipboard, int width);

// The "mailto:" address for an e-mail address, encoded.
QString mailtoAddress(const QString &address);
// The web address a web button opens: http and https as typed, a value without a scheme as http;
// empty (refused) for any other scheme, a path or a value that is no address.
QString webAddress(const QString &typed);

} // namespace kmcrm
