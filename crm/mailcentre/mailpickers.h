#pragma once

// The pickers of a message rule's forward and redirect actions: one contact or one mailing list
// (and for a redirect the message to send), handed back through the caller's variables.

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
}

namespace kmcrm
{

// Target types of the pickers.
constexpr std::int16_t kTargetMailList = 0;
constexpr std::int16_t kTargetContact = 1;

// OK hands back the type and the chosen target's name and OID; Cancel leaves them (the type, once
// OK was pressed, is already the caller's).
void GetActionMailList2(ui::WindowContext &context, QString &name, QString &oid, std::int16_t &type);
// As GetActionMailList2, with the message handed back at OK as well.
void GetActionMailList3(ui::WindowContext &context, QString &name, QString &oid, QString &messageOid,
    QString &messageName, std::int16_t &type);

} // namespace kmcrm
