#pragma once

// What the contact and company criteria prompts (GetContact, GetCompanyProfile) decide without
// their window: the tabs of each mode, the chosen-field list of the field-list tab, the sort pairs
// and the order a report reads back, and the fillings OK gives the ranges and dates.

#include "objects/filters/criteria.h"
#include "platform/report/error.h"
#include "platform/report/sortorder.h"
#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kmcrm
{
class FieldCatalogue;
}

namespace kmrpta
{

enum class PromptKind { Contact, Company };

// The tabs and the field list of one mode.
struct PromptMode {
    enum class Defaults { None, General, Mailing, MailMerge };
    bool profile = true; // General, Company (and Personal for contacts)
    bool phone = false;
    bool fax = true; // the fax choice on the Phone tab
    bool fieldList = false;
    bool mailingLabel = false;
    bool product = false;
    bool order = false;
    QString heading; // "Mail List : ", "Member Group : " or blank
    QString fieldTab; // the field-list tab's text
    QString fieldColumn; // the heading of the chosen list's field column
    Defaults defaults = Defaults::None;
};
PromptMode promptMode(PromptKind kind, std::int16_t mode);

// The sort choices of the Order tab: display names with their work-table expressions, by name.
struct SortPair {
    QString name;
    QString expression;
};
std::vector<SortPair> sortPairs(PromptKind kind);
// The R_RPTORDER OK writes: the two choices' expressions joined by a comma; blank for a name the
// list does not hold.
QString orderExpression(PromptKind kind, const QString &primary, const QString &secondary);
// The order a report reads from R_RPTORDER: only the prompt's own expressions are taken, so the
// record's text never reaches a query; blank gives `fallback`.
report::Result<std::vector<report::SortKey>> reportOrder(
    PromptKind kind, const QString &rptOrder, const QString &fallback = QString());

// The chosen fields of the field-list tab, in position order (EQPOS = index + 1).
class ChosenFields
{
public:
    struct Entry {
        QString name;
        std::int16_t fieldNo = 0;
    };
    static constexpr std::size_t kRecordSlots = 100;

    explicit ChosenFields(const kmcrm::FieldCatalogue &catalogue);

    // A record without fields (its first number 0) lists the mode's defaults; one with fields
    // lists each entry whose number is not 0, with its name, in entry order.
    void load(const kmcrm::ReportSettings &record, PromptKind kind, PromptMode::Defaults defaults);
    // "Add" on catalogue entry `index`: a heading adds its group's fields, a field itself; what is
    // listed already is skipped. The number of entries added.
    int add(std::size_t index);
    // Move down / up: the new row of the moved entry (the last / first stays).
    std::size_t moveDown(std::size_t row);
    std::size_t moveUp(std::size_t row);
    void remove(std::size_t row);
    // "Select View": the list replaced by the view set's slots (100 of 10 characters); a number the
    // catalogue lacks is skipped.
    void fromViewSet(const QString &memo);
    // OK: every slot cleared, then the first 100 entries, names cut to 25, each keeping its number.
    void store(kmcrm::ReportSettings &record) const;

    const std::vector<Entry> &entries() const { return m_entries; }

private:
    bool append(const kmcrm::FieldEntry &field);
    const kmcrm::FieldCatalogue &m_catalogue;
    std::vector<Entry> m_entries;
};

// OK's fillings: a blank ID "to" reaches the highest ID, a blank name "to" the highest name.
QString highestId();
QString highestName();
// The "to" a Date Entered or Date Updated "from" gets when it has none.
rt::Date openEndDate();
// A date pair OK refuses: the date the focus goes to (None when the pair is whole or empty).
enum class PairGap { None, From, To };
PairGap pairGap(std::int32_t from, std::int32_t to);

} // namespace kmrpta
