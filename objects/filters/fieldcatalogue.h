#pragma once

// The numbered field catalogues of contacts and companies: the fields a user picks for list
// columns, report and export columns and saved-filter lines, and their values on the current work
// rows. The numbers are stored in saved filters and users' column choices, so they never change.

#include "objects/bizobject.h"
#include "objects/filters/filterrow.h"
#include "platform/abc/fieldcontrol.h"
#include "platform/rt/text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CCTRLOBJ;
class CFLDGRPOBJ;
class CSAVEDFILTER;
class CUSERFLDOBJ;

namespace abc
{
struct TableInfo;
}

namespace kmcrm
{

// One entry of a catalogue.
struct FieldEntry {
    rt::Text<30> FIELDNAME;
    std::int32_t TREELEVEL = 0; // 1 group heading, 2 field
    std::int16_t FIELDNO = 0;
    std::int16_t GRP = 0;
    std::int16_t FIELDTYPE = 0; // a FilterFieldType
    rt::Text<9> FIELDPICTURE;
    rt::Text<9> ENTRYPICTURE;
};

// Exact decimal text without trailing zeros ("12.5", "3", "-0.25").
QString decimalText(const rt::Decimal &value);

// What both catalogues share: the list, its number index, the user-field entries taken from a field
// group, the controls, and the filter evaluation through the row provider.
class FieldCatalogue : public BizObject, public FilterRow
{
public:
    explicit FieldCatalogue(abc::Context &context);
    ~FieldCatalogue() override;

    std::uint8_t KMFILTERLOADED = 0;
    std::unique_ptr<CUSERFLDOBJ> USERFLDOBJ;
    std::unique_ptr<CFLDGRPOBJ> FLDGRPOBJ;
    std::unique_ptr<CCTRLOBJ> CTRLOBJ;
    std::unique_ptr<CSAVEDFILTER> FILTEROBJ;
    std::vector<FieldEntry> FILFIELDQ;

    // Empties the list and adds every entry in catalogue order.
    virtual void BUILDFIELDQ() = 0;
    void ADDFIELD(std::int16_t group, std::int16_t treeLevel, std::int16_t fieldNo, std::int16_t fieldType,
        const QString &entryPicture, const QString &displayPicture, const QString &name);
    // The first entry with the number: its type (0 when none) and name (blank when none).
    std::int16_t GETFIELDTYPE(std::int16_t fieldNo) const;
    QString GETFIELDNAME(std::int16_t fieldNo) const;
    const FieldEntry *entry(std::int16_t fieldNo) const;
    // The control for a field's value, or nothing for a number outside the catalogue.
    std::optional<ui::FieldControl> CREATEFIELDCONTROL(
        std::int16_t controlNo, std::int16_t fieldNo, std::int16_t parent = 0) const;

    // The display value of a standard field (below 1000), 40 characters at most; "1" translates
    // codes and formats dates and times.
    QString GETFIELDVALUE(std::int16_t fieldNo, const QString &translate) const;
    // The value of a user field (1001-1499) or the notes (1550); "1" formats dates.
    virtual QString GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const = 0;

    // The filter loaded in FILTEROBJ over the current work rows: 0 keep, 1 drop, 2 unusable.
    std::int16_t EVALUATEFILTER();

    // FilterRow: whole, typed values.
    std::int16_t fieldType(int field) const override;
    FilterValue fieldValue(int field) const override;

protected:
    // A field kept in the profile table `base` under `name` and copied unchanged into the work row
    // `work` under the same name: its source, when both declare it alike (the work row no narrower).
    static std::optional<FilterSource> storedSource(
        const abc::TableInfo &base, const abc::TableInfo &work, const char *name);
    // Creates and initialises the owned objects and loads the field group.
    std::int16_t initCatalogue(CVQXSYSTEM &system, const QString &fieldGroup);
    void clearFields();
    // The four user-field headings with the entries taken from the group's items.
    void addUserFields();
    // A standard field's typed value; coded fields give their description when `translate`.
    virtual FilterValue standardValue(int fieldNo, bool translate) const = 0;

public:
    // The pictures the display values of dates and times are written in.
    QString datePicture() const;
    static const QString &timePicture();

private:
    std::unordered_map<std::int16_t, std::size_t> m_index;
};

} // namespace kmcrm

// The contact catalogue over the contact work rows WKMTMP1 and WKMTMP2.
class CCONTFILTEROBJ : public kmcrm::FieldCatalogue
{
public:
    explicit CCONTFILTEROBJ(abc::Context &context);
    ~CCONTFILTEROBJ() override;

    // 1: the catalogue holds the notes (1550).
    std::uint8_t ADDCONTACTNOTES = 0;

    // Opens KM_CONTACT, creates the owned objects and loads the field group "ContactProfile".
    std::int16_t INIT(CVQXSYSTEM &system);
    void BUILDFIELDQ() override;
    QString GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const override;

    std::int16_t rowPrivate() const override;
    QString rowEnteredBy() const override;
    std::optional<kmcrm::FilterSource> fieldSource(int field) const override;
    store::Condition visibleRows(const QString &user) const override;

protected:
    kmcrm::FilterValue standardValue(int fieldNo, bool translate) const override;
};

// The company catalogue over the company work rows WKMTMP4 and WKMTMP5.
class CCOMPFILTEROBJ : public kmcrm::FieldCatalogue
{
public:
    explicit CCOMPFILTEROBJ(abc::Context &context);
    ~CCOMPFILTEROBJ() override;

    std::uint8_t ADDCOMPANYNOTES = 0;

    // Opens KM_COMPANY, creates the owned objects and loads the field group "CompanyProfile".
    std::int16_t INIT(CVQXSYSTEM &system);
    void BUILDFIELDQ() override;
    // As the contact's, cut to 40 characters.
    QString GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const override;
    std::optional<kmcrm::FilterSource> fieldSource(int field) const override;

protected:
    kmcrm::FilterValue standardValue(int fieldNo, bool translate) const override;
};
