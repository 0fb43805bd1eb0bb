#pragma once

#include "sys/lookups/lookup.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The coded records of KM_CTRL, told apart by their type: three lookups with their forms.
// Each lookup runs modally on the caller's context; with GLOBALREQUEST set to select a completed
// response leaves the chosen code in that context's KM_CTRL buffer (A_KM_CTRL for carriers).

// Codes the user keys with a description (categories, groups, types, priorities, projects, terms).
void Valid_KmControlCode(ui::WindowContext &context, const QString &current, const QString &type);
// Codes known by their description, the code generated (lead sources, opportunity processes and
// stages, relationships, user-field pick lists ...). `caption` names a user field in the title.
void Valid_KmControlDesc(ui::WindowContext &context, const QString &caption, const QString &type);
std::unique_ptr<ui::WindowManager> makeValid_KmControlDesc(
    ui::WindowContext &context, const QString &caption, const QString &type);
// Shipment carriers ("ME2") with their contact data.
void Valid_Carrier(ui::WindowContext &context, const QString &current, const QString &type);
std::unique_ptr<ui::WindowManager> makeValid_Carrier(
    ui::WindowContext &context, const QString &current, const QString &type);

// The names other libraries bind the three lookups by.
inline void VALID_KMCONTROLCODE(ui::WindowContext &context, const QString &current, const QString &type)
{
    Valid_KmControlCode(context, current, type);
}
inline void VALID_KMCONTROLDESC(ui::WindowContext &context, const QString &caption, const QString &type)
{
    Valid_KmControlDesc(context, caption, type);
}
inline void VALID_CARRIER(ui::WindowContext &context, const QString &current, const QString &type)
{
    Valid_Carrier(context, current, type);
}

// The update forms, for the request in GLOBALREQUEST on the code in the buffer.
void UpdateControlCode(ui::WindowContext &context, const QString &type);
void UpdateControlDesc(ui::WindowContext &context, const QString &type);
void UpdateCarrier(ui::WindowContext &context);

namespace kmsys
{

// What each type looks like in the three lookups and their forms.
struct CodeRights {
    std::int32_t insert = 0;
    std::int32_t change = 0;
    std::int32_t del = 0;
    bool operator==(const CodeRights &) const = default;
};
CodeRights controlCodeRights(const QString &type);
CodeRights controlDescRights(const QString &type);

QString controlCodeTitle(const QString &type);
QString controlDescTitle(const QString &caption, const QString &type);
// Valid_KmControlDesc's tab caption and first column header.
QString controlDescTab(const QString &type);
QString controlDescHeader(const QString &type);

struct CodeFormText {
    QString title; // after "Adding a" / "Changing a", with its leading blank
    QString codePrompt; // UpdateControlCode only
    QString descPrompt;
    QString descPicture; // UpdateControlDesc only
};
CodeFormText controlCodeFormText(const QString &type);
CodeFormText controlDescFormText(const QString &type);

LookupMember controlCodeMember(const QString &type);
LookupMember controlDescMember(const QString &caption, const QString &type);
LookupMember carrierMember(const QString &type);

// A generated code of a type that no stored code has (another workstation may have drawn the same
// one in the same hundredth of a second): `code` itself when it is free, else a fresh one.
QString freeGeneratedCode(ui::WindowContext &context, const QString &type, QString code);

// The filter "(km_ctrl:Type1 = type1)" as code: the type is a value.
std::function<bool(const ui::RowView &)> typeIs(const QString &type);

} // namespace kmsys
