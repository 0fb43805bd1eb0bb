#pragma once

// GetUserFIelds: the conditions a report states on the user-defined fields of contacts or companies,
// gathered in a window and written into the prompt's user-field selection on "Close" only.

#include "objects/filters/criteria.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kmdata
{
struct HV_FLDITM_Record;
}

namespace ui
{
class WindowContext;
}

namespace kmrpta
{

// The fields the window offers and what the user stated, without the window.
class UserFieldChoices
{
public:
    struct TextRow {
        QString label;
        QString from;
        QString to;
        std::int16_t no = 0;
    };
    struct FlagRow {
        QString name; // Flag01 ... Flag20
        QString label;
        QString setting = QStringLiteral("Both");
    };
    enum class Refusal { None, FromBlank, ToBlank };

    // The field group's items: User01-User40 (in label order), Flag01-Flag20 (in item order, all on
    // "Both"), and the labels of Number01-Number10 and Date01-Date05 in place of their prompts.
    void load(const std::vector<kmdata::HV_FLDITM_Record> &items);

    // "Apply" on the String tab: both bounds into the row, or the refusal (nothing changes).
    Refusal apply(std::size_t row, const QString &from, const QString &to);
    // "Close": the rows' bounds (a check already set stays set), every number and date, and the
    // listed flags into `selection`; what no row names is left as it was.
    void close(kmcrm::UserFieldCriteria &selection) const;

    std::vector<TextRow> texts;
    std::vector<FlagRow> flags;
    std::array<QString, 10> numberLabels;
    std::array<QString, 5> dateLabels;
    // The Number and Date tabs' values, cleared at every opening.
    kmcrm::UserFieldCriteria own;

    UserFieldChoices();
};

// The code-table type of a user string field's values: "N" (contacts) or "O" (companies) and the
// field number in two digits.
QString userFieldCodeType(std::int16_t kind, std::int16_t fieldNo);

// The window: kind 1 contacts ("ContactProfile"), 2 companies ("CompanyProfile"), any other shows
// empty lists. `selection` is written on "Close" only; the close box leaves it untouched.
void GetUserFIelds(
    ui::WindowContext &context, const QString &title, std::int16_t kind, kmcrm::UserFieldCriteria &selection);

} // namespace kmrpta
