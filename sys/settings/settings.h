#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMdiArea;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The settings windows. Each edits copies of the option objects' members and writes them back,
// through the objects' update operations, only on OK; Cancel writes nothing.

// "System Settings": the CRM options of the open database and the field format.
std::unique_ptr<ui::WindowManager> makeSystemSetting_Km(ui::WindowContext &context);
int SystemSetting_Km(QMdiArea *area = nullptr);

// "Inventory / Sales / Pruchase System Settings": the trade options and the sales order colours.
std::unique_ptr<ui::WindowManager> makeSaleSystemOption(ui::WindowContext &context);
int SaleSystemOption(QMdiArea *area = nullptr);

// The three colours of the sales order item list (SALECTRL "SO1"/"OPT1", SYSTEM3 to SYSTEM5), as
// Windows colour values; a stored 0 gives the row's default.
struct SalesOrderColours {
    std::int32_t colour[3] = { 255, 32768, 16711808 };
};
SalesOrderColours readSalesOrderColours();
// The colour dialog ("Choose Color") the window asks: the chosen colour, nothing when cancelled.
using ColourChooser = std::function<std::optional<std::int32_t>(std::int32_t current)>;
void setColourChooser(ColourChooser chooser);

// "User Preferences": the logged-in user's own settings (KM_CTRL "MU1"/"MU5", the user INI and the
// registry values under "UserPreference").
std::unique_ptr<ui::WindowManager> makeUserPreference(ui::WindowContext &context);
int UserPreference(QMdiArea *area = nullptr);

// The lookups the preferences open for a typed value they cannot find: the view sets ("MG1",
// "MG2", answering the chosen record's OID and description) and the member groups ("ME1",
// answering its code in `text`). Nothing when the user cancelled.
struct LookupChoice {
    QString oid;
    QString text;
};
using PreferenceLookup = std::function<std::optional<LookupChoice>(const QString &type, const QString &start)>;
void setPreferenceLookup(PreferenceLookup lookup);

// The mail-check interval codes and their texts: "S" "Seconds", "M" "Minutes", "H" "Hours",
// "D" "Days", "W" "Weeks", "N" "NoAutoCheck"; another code reads "Undefined", another text "U".
QString checkIntervalText(const QString &code);
QString checkIntervalCode(const QString &text);

// The event that tells the activity alarm to read its settings again.
inline constexpr int kAlarmSettingsChangedEvent = 1186;

// The date pictures of the date-format list, by label; "@d6" for a label not in the list.
QString datePictureForLabel(const QString &label);
// The label of a stored picture (compared without trailing blanks); "DD/MM/YYYY" when none matches.
QString dateLabelForPicture(const QString &picture);
