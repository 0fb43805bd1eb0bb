#pragma once

// The windows that change the mail centre's folder tabs.

#include "crm/mailcentre/mailcentertabs.h"

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
}

namespace kmcrm
{
// "Email Center Configuration": changes the tabs in place and writes them on OK; true when written.
bool EmailCenterConfigure(ui::WindowContext &context, MailCentreTabs &tabs);
// "Changing Email Center Configuration" for one tab: 0 when confirmed (the values are updated),
// 1 when cancelled.
std::int16_t EmailCenterGetMember(
    ui::WindowContext &context, std::int32_t &folderNo, QString &folderName, QString &groupCode, QString &groupName);
} // namespace kmcrm
