#pragma once

// "Contact List" and "Company List": read-only lists of the contact module's contacts and
// companies with a side panel showing, for the highlighted record, the fields of the user's view
// set, its notes and (contacts) its history.

#include "desk/savedfilters.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

std::unique_ptr<ui::WindowManager> makeViewContacts(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeViewCompanies(ui::WindowContext &context);

namespace desk
{

// The field numbers of a view set's list: one per 10-character slot, up to the first blank slot,
// at most 100.
std::vector<std::int16_t> viewSetFields(const QString &memo);

// Makes sure the user has a "MU1" record and, for the list of `kind`, a view set: the first set
// of the kind in name order, or a new default set of the catalogue's fields. One unit of work;
// when another window added the record first, its record is read again.
store::Error ensureUserViewSet(
    abc::Context &db, FilterKind kind, const QString &userId, const kmcrm::FieldCatalogue &catalogue);

// The side panel's rows: for each field of the list that the catalogue has, its name and the
// value on the loaded work rows (blank values when `loaded` is false).
std::vector<std::pair<QString, QString>> viewSetPanel(
    const kmcrm::FieldCatalogue &catalogue, const std::vector<std::int16_t> &fields, bool loaded);

} // namespace desk
