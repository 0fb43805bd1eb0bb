#pragma once

// GetContact and GetCompanyProfile: the criteria windows of the contact and company reports. Each
// works on a copy and writes the criteria, and its own user-field selection, back on OK only.

#include "objects/filters/criteria.h"

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
}

namespace kmrpta
{

// Options: 1 primes the window with its defaults (and resets the user-field selection), 2 shows
// "Report Title:".
constexpr std::int32_t kPromptPrime = 1;
constexpr std::int32_t kPromptShowTitle = 2;

// 0 on OK (the criteria and `userFields` then hold the choices), 1 otherwise (both untouched).
std::int16_t GetContact(ui::WindowContext &context, std::int16_t mode, CCONTACTCRITERIA &criteria,
    const QString &heading, const QString &title, std::int32_t options, kmcrm::UserFieldCriteria &userFields);
std::int16_t GetCompanyProfile(ui::WindowContext &context, std::int16_t mode, CCOMPANYCRITERIA &criteria,
    const QString &listName, const QString &title, std::int32_t options, kmcrm::UserFieldCriteria &userFields);

// The saved-filter prompts: the caller's mode picks the tabs, and every call starts from the
// defaults. 0 on OK (the criteria hold the filter and the output choices, `userFields` comes back
// cleared with every flag -1), 1 otherwise (both untouched).
std::int16_t GetContactFilter(ui::WindowContext &context, const QString &name, const QString &title,
    std::int16_t mode, CCONTACTCRITERIA &criteria, std::int32_t options, kmcrm::UserFieldCriteria &userFields);
std::int16_t GetCompanyProfileFilter(ui::WindowContext &context, const QString &name, const QString &title,
    std::int16_t mode, CCOMPANYCRITERIA &criteria, std::int32_t options, kmcrm::UserFieldCriteria &userFields);

} // namespace kmrpta
