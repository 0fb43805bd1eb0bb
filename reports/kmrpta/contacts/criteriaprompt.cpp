/*
 * Decides what a criteria prompt shows and what it writes back, without touching a window.
 * promptMode turns a mode number into tabs and a rule for default fields; ChosenFields::load
 * applies that rule when the record lists no fields, the user's edits then work on the same list,
 * and store puts it back into the record. orderExpression and reportOrder both draw on sortPairs,
 * so an order written by the prompt is made of the expressions a report accepts. The last
 * functions give the open end of a range and find the missing half of a date pair.
 */
#include "reports/kmrpta/contacts/criteriaprompt.h"

#include "objects/filters/fieldcatalogue.h"
#include "platform/rt/text.h"

#include <algorithm>
#include <set>

namespace kmrpta
{

// Starts from PromptMode's own defaults (profile and fax on, the rest off) and changes only what a
// mode needs. A number without a case, such as 6, keeps those defaults, and so does mode 12 for
// companies.
PromptMode promptMode(PromptKind kind, std::int16_t mode)
{
    using D = PromptMode::Defaults;
    PromptMode m;
    const QString printed = QStringLiteral("Select Printed Field");
    const QString toBePrinted = QStringLiteral("Field To Be Printed");
    // Sets the four field-list members together, so a mode cannot show the tab without its texts
    // and its rule for default fields.
    const auto list = [&m](const QString &tab, const QString &column, D defaults) {
        m.fieldList = true;
        m.fieldTab = tab;
        m.fieldColumn = column;
        m.defaults = defaults;
    };
    const bool contact = kind == PromptKind::Contact;
    switch (mode) {
    case 0:
        m.product = true;
        break;
    case 1:
        m.product = true;
        m.heading = QStringLiteral("Mail List : ");
        break;
    case 2:
        m.phone = true;
        m.fax = false;
        m.product = true;
        m.order = contact;
        break;
    case 3:
        m.product = true;
        list(QStringLiteral("Export Field"), QStringLiteral("Field to be Exported"), D::General);
        break;
    case 4:
        m.product = m.mailingLabel = true;
        list(printed, toBePrinted, D::Mailing);
        break;
    case 5:
        m.product = m.order = true;
        list(printed, toBePrinted, D::General);
        break;
    case 7:
        m.profile = false;
        m.product = m.mailingLabel = true;
        list(contact ? QStringLiteral("Select Printed Fields") : printed, toBePrinted, D::General);
        break;
    case 8:
        m.product = true;
        list(QStringLiteral("Show Fields"), QStringLiteral("Field Selected"), D::General);
        break;
    case 9:
        m.product = contact;
        if (contact)
            m.heading = QStringLiteral("Member Group : ");
        break;
    case 10:
        m.product = m.order = contact;
        break;
    case 11:
        // The two kinds part here: contacts get the phone and product tabs without the fax choice,
        // companies keep the fax flag and get neither tab.
        m.phone = m.product = contact;
        m.fax = !contact;
        break;
    case 12:
        if (contact) {
            m.product = true;
            list(QStringLiteral("Mail Merge Field"), QStringLiteral("Field to be Exported"), D::MailMerge);
        }
        break;
    default:
        break;
    }
    return m;
}

std::vector<SortPair> sortPairs(PromptKind kind)
{
    static const char *const contact[][2] = { { "ID", "wkmtmp1:id_no" }, { "Name", "wkmtmp1:name1" },
        { "LastName", "wkmtmp1:Last_name" }, { "CompanyName", "wkmtmp1:company_name" }, { "Prefix", "wkmtmp1:title" },
        { "JobTitle", "wkmtmp1:job_title" }, { "Informal", "wkmtmp1:nick_name" }, { "Department", "wkmtmp1:dept" },
        { "ManagerName", "wkmtmp1:manager_name" }, { "AssistantName", "wkmtmp1:assistants_name" },
        { "AssignTo", "wkmtmp1:assign_to" }, { "Type", "wkmtmp1:grp" }, { "Category", "wkmtmp1:category" },
        { "Source", "wkmtmp1:system10" }, { "SalesArea", "wkmtmp1:system3" }, { "BusinessCity", "wkmtmp1:city" },
        { "BusinessState", "wkmtmp1:state" }, { "BusinessPostCode", "wkmtmp1:zipcode" },
        { "BusinessCountry", "wkmtmp1:country_name" } };
    static const char *const company[][2] = { { "ID", "wkmtmp4:acc_code" }, { "CompanyName", "wkmtmp4:company_name" },
        { "Category", "wkmtmp4:category" }, { "Group", "wkmtmp4:grp" }, { "SalesPerson", "wkmtmp4:sales_person" },
        { "SalesArea", "wkmtmp4:area" }, { "Products", "wkmtmp4:Products" }, { "Markets", "wkmtmp4:Markets" },
        { "BusinessCity", "wkmtmp4:city" }, { "BusinessState", "wkmtmp4:state" },
        { "BusinessPostCode", "wkmtmp4:zipcode" }, { "BusinessCountry", "wkmtmp4:country_name" } };
    std::vector<SortPair> pairs;
    if (kind == PromptKind::Contact)
        for (const auto &p : contact)
            pairs.push_back({ QString::fromLatin1(p[0]), QString::fromLatin1(p[1]) });
    else
        for (const auto &p : company)
            pairs.push_back({ QString::fromLatin1(p[0]), QString::fromLatin1(p[1]) });
    // Sorted by display name, so the tables above may be in any order: the contact choices begin
    // AssignTo, AssistantName, BusinessCity.
    std::stable_sort(pairs.begin(), pairs.end(), [](const SortPair &a, const SortPair &b) { return a.name < b.name; });
    return pairs;
}

// Names must match a display name exactly, case included. For contacts, Name and ID give
// "wkmtmp1:name1,wkmtmp1:id_no"; the comma is written even when a name is not found, so Name with
// an unknown second choice gives "wkmtmp1:name1,".
QString orderExpression(PromptKind kind, const QString &primary, const QString &secondary)
{
    const std::vector<SortPair> pairs = sortPairs(kind);
    const auto expression = [&pairs](const QString &name) {
        const auto p = std::find_if(pairs.begin(), pairs.end(), [&](const SortPair &s) { return s.name == name; });
        return p == pairs.end() ? QString() : p->expression;
    };
    return expression(primary) + u',' + expression(secondary);
}

report::Result<std::vector<report::SortKey>> reportOrder(
    PromptKind kind, const QString &rptOrder, const QString &fallback)
{
    // Built from the table orderExpression reads, for the same kind: a new pair in sortPairs is
    // accepted here at once, while a wkmtmp4 expression is not in a contact report's list.
    QStringList allowed;
    for (const SortPair &p : sortPairs(kind))
        allowed << p.expression;
    return report::parseSortOrder(rt::clip(rptOrder), allowed, fallback);
}

ChosenFields::ChosenFields(const kmcrm::FieldCatalogue &catalogue)
    : m_catalogue(catalogue)
{
}

bool ChosenFields::append(const kmcrm::FieldEntry &field)
{
    const QString name = rt::clip(field.FIELDNAME.str());
    // The record holds 100: a longer list would lose its tail on OK.
    if (m_entries.size() >= kRecordSlots)
        return false;
    // Duplicates are told by name, not by number: a second field with the same label is refused
    // even when its FIELDNO differs.
    if (std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.name == name; }))
        return false;
    m_entries.push_back({ name, field.FIELDNO });
    return true;
}

void ChosenFields::load(const kmcrm::ReportSettings &record, PromptKind kind, PromptMode::Defaults defaults)
{
    m_entries.clear();
    // The first slot alone decides. store fills the slots from 0 without gaps, so a zero there
    // means that no field was saved.
    if (record.R_FIELDNO[0] != 0) {
        for (std::size_t i = 0; i < kRecordSlots; ++i)
            if (record.R_FIELDNO[i] != 0) {
                // By number: the stored name is cut to 25, so a long user-field label would no
                // longer match its entry on the next OK.
                const kmcrm::FieldEntry *f = m_catalogue.entry(record.R_FIELDNO[i]);
                m_entries.push_back({ rt::clip(f ? f->FIELDNAME.str() : record.R_FIELDNAME[i].str()), record.R_FIELDNO[i] });
            }
        return;
    }
    // Field 4 is a mailing default for contacts only and field 2 for companies only; the other
    // numbers are shared.
    const std::set<int> mailing = kind == PromptKind::Contact ? std::set<int> { 3, 4, 101, 102, 103, 106, 136 }
                                                              : std::set<int> { 2, 3, 101, 102, 103, 106, 136 };
    // Defaults are listed in catalogue order, not in the order of the numbers above. Rows of
    // TREELEVEL 1 are the headings that add expands, so they are never listed themselves.
    for (const kmcrm::FieldEntry &f : m_catalogue.FILFIELDQ) {
        if (f.TREELEVEL == 1)
            continue;
        bool wanted = false;
        switch (defaults) {
        case PromptMode::Defaults::None:
            break;
        case PromptMode::Defaults::General:
            wanted = f.GRP == 1;
            break;
        case PromptMode::Defaults::Mailing:
            wanted = mailing.count(f.FIELDNO) > 0;
            break;
        case PromptMode::Defaults::MailMerge:
            // In group 2 the limit is exclusive: field 119 is taken, field 120 is not.
            wanted = f.GRP == 1 || (f.GRP == 2 && f.FIELDNO < 120) || f.FIELDNO == 201 || f.FIELDNO == 221
                || f.FIELDNO == 301 || f.GRP == 6;
            break;
        }
        if (wanted)
            append(f);
    }
}

int ChosenFields::add(std::size_t index)
{
    const auto &q = m_catalogue.FILFIELDQ;
    // An index past the catalogue adds nothing, so a list without a selected row needs no check by
    // the caller.
    if (index >= q.size())
        return 0;
    const kmcrm::FieldEntry &picked = q[index];
    if (picked.TREELEVEL != 1)
        return append(picked) ? 1 : 0;
    int added = 0;
    // Only what append accepts is counted: a heading over five fields, two of them listed already,
    // returns 3. With 98 entries listed and five new fields it returns 2, as the list is then
    // full.
    for (const kmcrm::FieldEntry &f : q)
        if (f.GRP == picked.GRP && f.TREELEVEL != 1 && append(f))
            ++added;
    return added;
}

std::size_t ChosenFields::moveDown(std::size_t row)
{
    // Also holds for an empty list and for a row past the end; the returned row lets the caller
    // keep its selection on the moved entry.
    if (row + 1 >= m_entries.size())
        return row;
    std::swap(m_entries[row], m_entries[row + 1]);
    return row + 1;
}

std::size_t ChosenFields::moveUp(std::size_t row)
{
    if (row == 0 || row >= m_entries.size())
        return row;
    std::swap(m_entries[row], m_entries[row - 1]);
    return row - 1;
}

void ChosenFields::remove(std::size_t row)
{
    if (row < m_entries.size())
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(row));
}

void ChosenFields::fromViewSet(const QString &memo)
{
    m_entries.clear();
    for (std::size_t slot = 0; slot < kRecordSlots; ++slot) {
        // Slot 0 is characters 0 to 9, slot 1 is 10 to 19. A memo that ends early gives empty
        // slots, which are skipped, so the list closes up over gaps.
        const QString text = memo.mid(int(slot) * 10, 10).trimmed();
        if (text.isEmpty())
            continue;
        bool numeric = false;
        const int no = text.toInt(&numeric);
        // A number the catalogue lacks would leave a blank name, which ends a report's field list.
        const kmcrm::FieldEntry *field = numeric ? m_catalogue.entry(std::int16_t(no)) : nullptr;
        if (field)
            m_entries.push_back({ rt::clip(field->FIELDNAME.str()), field->FIELDNO });
    }
}

void ChosenFields::store(kmcrm::ReportSettings &record) const
{
    // Clearing comes first because the list may be shorter than the one saved before; old fields
    // would otherwise stay behind the new ones and load would list them again.
    for (std::size_t i = 0; i < kRecordSlots; ++i) {
        record.R_FIELDNAME[i] = QString();
        record.R_FIELDNO[i] = 0;
    }
    for (std::size_t i = 0; i < m_entries.size() && i < kRecordSlots; ++i) {
        // The cut name is only a fallback: load takes the full one from the catalogue by the
        // number stored next to it.
        record.R_FIELDNAME[i] = m_entries[i].name.left(25);
        record.R_FIELDNO[i] = m_entries[i].fieldNo;
    }
}

QString highestId()
{
    return QString(10, QChar(0xFF));
}

QString highestName()
{
    // The blanks bring the bound to 40 characters in all.
    return QString(17, QChar(0xFF)) + QString(23, u' ');
}

rt::Date openEndDate()
{
    // A fixed bound: a date from 2 January 2200 on lies beyond it.
    return rt::makeDate(2200, 1, 1);
}

// Zero stands for an empty date. A filled "to" with an empty "from" gives From, the reverse gives
// To. Only the presence of the dates is judged, not their order.
PairGap pairGap(std::int32_t from, std::int32_t to)
{
    if (to != 0 && from == 0)
        return PairGap::From;
    if (from != 0 && to == 0)
        return PairGap::To;
    return PairGap::None;
}

} // namespace kmrpta
