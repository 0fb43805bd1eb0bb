#pragma once

#include <QString>

#include <array>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

namespace kmsys
{

// The user tabs of the contact form: SYSDEF "KV1"/"KV1", three lists of 25 five-character slots
// (field numbers of the contact field catalogue) and the labels of the first two tabs.
struct UserTabSetting {
    std::array<std::vector<int>, 3> fields;
    QString label1 = QStringLiteral("User Tab 1");
    QString label2 = QStringLiteral("User Tab 2");
    // The third list exactly as read: written back unchanged.
    QString third;
};

inline constexpr int kMaxTabFields = 16;

// One entry of the catalogue of user-defined contact fields: a group heading or a field.
struct CatalogueEntry {
    QString name;
    int number = 0;
    bool heading = false;
};
// The groups "UserFields-String", "-Flag", "-Number" and "-Date", fields named by their labels.
std::vector<CatalogueEntry> userFieldCatalogue(abc::Context &context);

// "1001 1201 " ...: one left-aligned five-character slot per number.
QString tabSlots(const std::vector<int> &numbers);
std::vector<int> parseTabSlots(const QString &memo);

UserTabSetting readUserTabSetting(abc::Context &context);
// Writes the record (blank labels take their defaults) and, when written, copies it into the CRM
// options. Returns false when the record could not be written.
bool saveUserTabSetting(abc::Context &context, UserTabSetting setting);

// "Contact Profile User Tab Setting" ("0": the contact profile).
void UserTabFieldSetting(ui::WindowContext &context, const QString &kind);

} // namespace kmsys
