#pragma once

#include <QString>

#include <functional>
#include <vector>

class QLineEdit;

namespace kmcrm
{

// An item a form adds after the standard ones.
struct EntryMenuItem {
    QString text;
    bool enabled = true;
    std::function<void()> action;
};

// What a form tells the right-click menu of its text entries.
struct EntryMenuHooks {
    // The form only shows its record: nothing is offered.
    std::function<bool()> viewOnly;
    // Runs after Cut or Paste changed the entry, as when the user accepts it.
    std::function<void(QLineEdit *)> changed;
    // Items after "Close", built as the menu opens.
    std::function<std::vector<EntryMenuItem>()> more;
};

// Gives a form's text entry its right-click menu "Cut", "Copy", "Paste", "Close": Cut and Copy
// take the selection as the menu found it (and are offered only with one), Paste puts the
// clipboard text at the selection or the caret, cut to the entry's width (offered only with text
// on the clipboard); a read-only entry offers only Copy.
void offerEntryMenu(QLineEdit *edit, EntryMenuHooks hooks);

} // namespace kmcrm
