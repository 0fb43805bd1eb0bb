#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{

// The lookup values of text fields 1-40 of a field group: KM_CTRL rows of the type "N" (contacts)
// or "O" (companies) followed by the field's two digits.
QString userFieldLookupTitle(const QString &fieldGroup);
// The lookup type of a text field's item name ("User07"), 15 characters as the form is handed it.
QString userFieldLookupType(const QString &fieldGroup, const QString &itemName);

std::unique_ptr<ui::WindowManager> makeBrowseUserFldLookup(ui::WindowContext &context, const QString &fieldGroup);
int BrowseUserFldLookup(const QString &fieldGroup);

} // namespace kmcrm
