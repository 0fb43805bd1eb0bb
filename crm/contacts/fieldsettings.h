#pragma once

#include <QString>

#include <array>
#include <memory>

class CFLDGRPOBJ;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The captions and options of a field group's user-defined fields ("ContactProfile",
// "CompanyProfile"): what the field-settings window shows and writes back.
namespace kmcrm
{

struct FieldSettings {
    std::array<QString, 40> textNames, textCaptions;
    std::array<bool, 40> validity {};
    std::array<QString, 40> flagNames, flagCaptions;
    std::array<QString, 10> numberNames, numberCaptions;
    std::array<int, 10> decimals {};
    std::array<QString, 5> dateNames, dateCaptions;
};

// The defaults, then what the group's items say; the number and date items the group lacks are
// added to the object's list (only when the group exists).
FieldSettings loadFieldSettings(CFLDGRPOBJ &group, const QString &fieldGroup);
// Puts the settings into the object's items. A text field or flag whose caption was typed but that
// has no item gets one, so the caption is kept.
void applyFieldSettings(CFLDGRPOBJ &group, const FieldSettings &settings);

QString fieldSettingTitle(const QString &fieldGroup);

std::unique_ptr<ui::WindowManager> makeContactFieldSetting(ui::WindowContext &context, const QString &fieldGroup);
int ContactFieldSetting(const QString &fieldGroup);

} // namespace kmcrm
