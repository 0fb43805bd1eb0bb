#pragma once

// The user's message rules: the list, the rule form, the editors of one condition or action, and
// the import of the two ready-made rules.

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{
std::unique_ptr<ui::WindowManager> makeBrowseMessageRules(ui::WindowContext &context);
// The rule form, on the caller's context with GLOBALREQUEST set and the KM_MRUL buffer loaded.
void UpdateMessageRule(ui::WindowContext &context);

// The editors: 0 after OK with the arguments written, 1 after Cancel with them untouched.
std::int16_t GetCondWords(
    ui::WindowContext &context, QString &words, std::uint8_t &mustContain, std::uint8_t &allWords);
std::int16_t GetCondMsgSize(ui::WindowContext &context, QString &words);
std::int16_t GetActionRunProg(ui::WindowContext &context, QString &program, QString &parameters);
// The chosen name after OK, the given one after Cancel; the list's OID goes to `listOid` at OK.
QString GetActionMailList(ui::WindowContext &context, const QString &name, QString &listOid);
QString GetActionMessage(ui::WindowContext &context, const QString &name);

void ImportMsgRule(ui::WindowContext &context);
// The ready-made rules for the logged-in user: true when written; false after the error box.
bool importLargeEmailsRule(ui::WindowContext &context);
bool importUndeliverableRule(ui::WindowContext &context);
} // namespace kmcrm
