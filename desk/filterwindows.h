#pragma once

// The saved-filter windows: the lists "Contact Filters" and "Company Filters", the header form
// with its lines, the line form and the field pickers.

#include "desk/savedfilters.h"

#include <cstdint>
#include <memory>

namespace kmcrm
{
class FieldCatalogue;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The filter lists, on a context of their own; `type` is "10" (contacts) or "11" (companies).
std::unique_ptr<ui::WindowManager> makeBrowseFilters(ui::WindowContext &context, const QString &type);
std::unique_ptr<ui::WindowManager> makeBrowseFiltersCompany(ui::WindowContext &context, const QString &type);

// The header form for GLOBALREQUEST, over the context's KM_FILHDR buffer.
void UpdateFilters(ui::WindowContext &context, std::int16_t type);
void UpdateFiltersCompany(ui::WindowContext &context, std::int16_t type);

// The line form for GLOBALREQUEST, for the header in the context's KM_FILHDR buffer.
void UpdateFilterItem(ui::WindowContext &context);
void UpdateFilterItemCompany(ui::WindowContext &context);

// The field pickers: the number of the field chosen, 0 for none.
std::int16_t SelectContactField(ui::WindowContext &context, kmcrm::FieldCatalogue &catalogue, const QString &unused);
std::int16_t SelectCompanyField(ui::WindowContext &context, kmcrm::FieldCatalogue &catalogue, const QString &unused);
