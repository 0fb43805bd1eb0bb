#pragma once

#include "sys/lookups/lookup.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Column view sets: named, ordered choices of the contact ("MG1") or company ("MG2") list columns,
// one KM_CTRL record each. With GLOBALREQUEST set to select, a completed response leaves the chosen
// view set in the context's KM_CTRL buffer.
void BrowseViewSet(ui::WindowContext &context, const QString &unused, const QString &type);
std::unique_ptr<ui::WindowManager> makeBrowseViewSet(ui::WindowContext &context, const QString &type);
// The name other libraries bind it by.
inline void BROWSEVIEWSET(ui::WindowContext &context, const QString &unused, const QString &type)
{
    BrowseViewSet(context, unused, type);
}
// The forms of the two kinds, for the request in GLOBALREQUEST.
void UpdateContactViewSet(ui::WindowContext &context, const QString &type);
void UpdateCompanyViewSet(ui::WindowContext &context, const QString &type);

namespace kmsys
{

// One entry of a field catalogue: a group heading (level 1) or a field (level 2) with its number,
// unique in the catalogue, and its group (1 is the first group, "General").
struct CatalogueField {
    QString name;
    int level = 2;
    int number = 0;
    int group = 1;
};
using FieldCatalogue = std::vector<CatalogueField>;

// Where the forms take the catalogue of a kind ("MG1" contacts, "MG2" companies) from, built anew
// for each call of a form. The field catalogue objects install theirs; without one a form offers
// no fields.
void setViewSetCatalogue(const QString &type, std::function<FieldCatalogue()> build);
FieldCatalogue viewSetCatalogue(const QString &type);
// What the form says when a field would be the 101st.
QString viewSetFullText();

// The columns of one view set while its form is open: catalogue entries in position order, each
// field at most once, at most 100 (the slots of the record).
class ViewSetColumns
{
public:
    static constexpr int kSlots = 100;
    static constexpr int kSlotWidth = 10;

    explicit ViewSetColumns(FieldCatalogue catalogue);

    const FieldCatalogue &catalogue() const { return m_catalogue; }
    // Catalogue indexes in position order (position = index + 1).
    const std::vector<int> &selected() const { return m_selected; }
    QStringList selectedNames() const;

    // A new view set starts with the fields of the first group.
    void selectFirstGroup();
    // The slots of a stored view set; a number without a catalogue entry is dropped.
    void load(const QString &memo);
    // Appends an entry, or every field of a heading's group, leaving out what is selected already.
    // False when the 100 slots are full and something was left out.
    bool add(int catalogueIndex);
    // Positions from 1; false when nothing moved.
    bool moveUp(int position);
    bool moveDown(int position);
    void remove(int position);
    // The 100 slots: each field number left-aligned in 10 characters, from slot 1, the rest blank.
    QString memo() const;

private:
    bool isSelected(int catalogueIndex) const;
    bool append(int catalogueIndex);

    FieldCatalogue m_catalogue;
    std::vector<int> m_selected;
};

// The view-set lookup of a type.
LookupMember viewSetMember(const QString &type);

} // namespace kmsys
