#pragma once

// The ten folder tabs of the work-group mail centre: one KM_CTRL record ("SO1"/"SO4") shared by
// every user of the database, with the folder of each tab and the member group narrowing it.

#include <QString>

#include <array>
#include <cstdint>

namespace abc
{
class Context;
}

class CMSGRULEOBJ;

namespace kmcrm
{

struct MailCentreTab {
    std::int32_t folder = 0;
    QString caption; // up to 20 characters
    QString groupCode; // up to 10
    QString groupName; // up to 30
    QString groupOid;
};
using MailCentreTabs = std::array<MailCentreTab, 10>;

// The tabs as stored, or the four system folders followed by the Inbox when nothing is stored
// yet (nothing is written then). A slot that holds no number shows the Inbox; a folder that is
// gone is captioned "Tab" + n; a group code with no group narrows nothing.
MailCentreTabs loadMailCentreTabs(abc::Context &db, const CMSGRULEOBJ &folders);
// Looks each tab's member group up again by its code.
void lookUpMailCentreGroups(abc::Context &db, MailCentreTabs &tabs);
// Writes the record in one step (added when missing); the last writer wins. false when it could
// not be written.
bool saveMailCentreTabs(abc::Context &db, const MailCentreTabs &tabs);

} // namespace kmcrm
