#pragma once

#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The maintenance lists of the contacts library's code tables in KM_CTRL: the coded tables
// (categories, groups, types, priorities, projects) and the description-only tables (lead sources,
// knowledge-base sections, web-site categories, user-field lookup values). One window per kind
// serves every type; the type sets the texts and the rights of the buttons.
namespace kmcrm
{

struct TableRights {
    std::int32_t insert = 0;
    std::int32_t change = 0;
    std::int32_t del = 0;
    bool operator==(const TableRights &) const = default;
};

// The coded tables: window title, form text (after "Adding a" / "Changing a"), code prompt, rights.
QString codeTableTitle(const QString &type);
QString codeTableFormText(const QString &type);
QString codeTablePrompt(const QString &type);
TableRights codeTableRights(const QString &type);

// The description tables, by the first three characters of the type.
struct DescTableText {
    QString title;
    QString tab;
    QString header;
    QString formText;
    QString prompt;
    int width = 30;
};
DescTableText descTableText(const QString &type);
TableRights descTableRights(const QString &type);

// The progress text of a carried code ("updating category "); empty for types that carry nothing.
QString carryOverText(const QString &type);
// Carries a changed company or contact category or group code into every record that holds the old
// one (its first 10 characters, trailing blanks ignored): one statement, inside the caller's unit of
// work. Types that carry nothing, and an unchanged code, write nothing.
store::Error carryCode(abc::Context &db, const QString &type, const QString &oldCode, const QString &newCode);

std::unique_ptr<ui::WindowManager> makeBrowseControlCode(ui::WindowContext &context, const QString &type);
std::unique_ptr<ui::WindowManager> makeBrowseControlDesc(ui::WindowContext &context, const QString &type);
// Each on a context of its own, in the frame's MDI area; the thread number.
int BrowseControlCode(const QString &type);
int BrowseControlDesc(const QString &type);

// The record forms for the request in GLOBALREQUEST on the code in the context's KM_CTRL buffer.
void UpdateControlCode(ui::WindowContext &context, const QString &type);
// The type may be longer (the user-field lookup passes 15 characters): its first three count.
void UpdateControlDesc(ui::WindowContext &context, const QString &type);

} // namespace kmcrm
