#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

// The right that guards clearing a user field over every record of a profile: the one that guards
// the contact profile's user-field settings.
inline constexpr std::int32_t kClearUserFieldRight = 10295;

// The KM_USERFLD column a field definition's name selects: "User07" -> USER07, "Flag20" -> FLAG20,
// "Number03" -> NUMBER3, "Date5" -> DATE5. None for a name outside the record.
std::optional<QString> userFieldColumn(const QString &fieldName);

// Clears the field `fieldName` in every KM_USERFLD record of `kind` ("Contact" or "Company") in
// one unit. Reports its position through `progress`; a cancelled or failed run writes nothing.
// Returns the number of records changed, or -1 when nothing was written.
std::int64_t clearUserFieldValues(
    abc::Context &context, const QString &fieldName, const QString &kind, ui::Progress &progress);

// The process window "Processing Records" around clearUserFieldValues, on a worker with its own
// connection. True when the run completed.
bool ClearUserFieldProcess(ui::WindowContext &context, const QString &fieldName, const QString &kind);

// "Clear User Field" for "ContactProfile" or "CompanyProfile": refused with the no-access box unless
// the logged-in user holds the clearing right.
void ClearUserField(ui::WindowContext &context, const QString &profile);
// The same window for a context of its own (the dispatcher's commands start it so, leaving the
// caller's window usable); nullptr after the no-access box.
std::unique_ptr<ui::WindowManager> makeClearUserField(ui::WindowContext &context, const QString &profile);

} // namespace kmsys
