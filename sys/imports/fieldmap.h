#pragma once

#include "platform/rt/text.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CFLDGRPOBJ;

namespace abc
{
class Context;
}

// One entry of the contact-field catalogue of the imports.
struct MAPTOENTRY {
    rt::Text<30> FIELDNAME;
    std::int16_t TREELEVEL = 2; // 1 group header, 2 field
    std::int16_t FIELDNO = 0;
    std::int16_t GRP = 0;
};

// One row of a default mapping: a source field and the contact field it fills (0: none).
struct MAPPINGENTRY {
    std::int16_t TREELEVEL = 2;
    rt::Text<30> FROMFIELDNAME;
    std::int16_t FROMFIELDNO = 0;
    rt::Text<30> TOFIELDNAME;
    std::int16_t TOFIELDNO = 0;
    std::int16_t GRP = 0;
    std::int16_t FIELDUSE = 1;
};

// The contact fields an import can fill, with their fixed numbers, and the default mappings of the
// text-file, Outlook and pasted-text imports. A user field is numbered by its own digits ("User05"
// is 1005, the contact's user string 5), as everywhere else, so a profile with a gap in its items
// still puts each value into its own field.
class CIMPORTFIELDMAP
{
public:
    CIMPORTFIELDMAP();
    ~CIMPORTFIELDMAP();
    CIMPORTFIELDMAP(const CIMPORTFIELDMAP &) = delete;
    CIMPORTFIELDMAP &operator=(const CIMPORTFIELDMAP &) = delete;

    std::uint8_t FORTEXTFILEIMPORT = 0;
    std::unique_ptr<CFLDGRPOBJ> FLDGRPOBJ;
    std::vector<MAPPINGENTRY> MAPPINGQ;
    std::vector<MAPTOENTRY> MAPTOQ;

    // Loads the user-field definitions of "ContactProfile" on the context's buffers.
    void INIT(abc::Context &context);
    void DESTRUCT();
    void LOADCONTACTFIELDS();
    // The name of the first catalogue entry with the number (a header's for a header number);
    // blank when none.
    QString FIELDNAME(std::int16_t number) const;
    // The catalogue entry called `name` (case and trailing blanks aside).
    const MAPTOENTRY *entryNamed(const QString &name) const;
    void DEFAULTTEXTMAP();
    void DEFAULTOUTLOOKMAP();
    void DEFAULTPASTEMAP();
    void ADDMAPTOFIELD(const QString &name, std::int16_t group, std::int16_t level, std::int16_t number);
    void ADDMAPPING(const QString &toName, const QString &fromName, std::int16_t group, std::int16_t level,
        std::int16_t fromNo, std::int16_t use, std::int16_t toNo);

    // The user fields of the profile: (digits of the item, its label), strings then numbers, in
    // the order the field group lists them, within the catalogue's ranges.
    struct UserField {
        int index;
        QString label;
    };
    std::vector<UserField> userStrings() const;
    std::vector<UserField> userNumbers() const;
};

namespace kmsys
{

// The text-file import's mapping object: initialised on the context, with the user fields, its
// default mapping and its catalogue.
void loadTextFileMapping(CIMPORTFIELDMAP &map, abc::Context &context);

// The catalogue group of a field number.
std::int16_t fieldGroup(std::int16_t number);

// One row of an import window's mapping list.
struct MappingRow {
    rt::Text<30> QFROMNAME;
    rt::Text<30> QTONAME;
    std::int16_t QFROMNO = 0;
    std::int16_t QTONO = 0;
};
// The list of a default mapping, sorted by source name.
std::vector<MappingRow> mappingList(const CIMPORTFIELDMAP &map);
void insertSortedRow(std::vector<MappingRow> &list, const MappingRow &row);

// Numbers in slots of `width` characters: decimal digits left-aligned and padded with blanks, at
// most `slots` of them (what does not fit the format is left out).
QString writeSlots(const std::vector<int> &numbers, int width, int slots);
// Slot k (from 0) of such a text: its number, or nothing when it is blank or not a number.
std::optional<int> readSlot(const QString &text, int k, int width);

// The saved mapping of an import ("MU3" text file, "MU2" Outlook) under the code "DEFAULT".
struct SavedMapping {
    QString fromSlots; // KM_CTRL:MEMO1
    QString toSlots; // KM_CTRL:MEMO2
    bool autoLoad = false; // KM_CTRL:SYSTEM1
};
// Writes the mapped rows of the list (at most 200); 0 or the file error.
int saveMapping(abc::Context &db, const QString &type, const std::vector<MappingRow> &list, bool autoLoad);
// The saved record, or nothing (with the file error) when there is none.
std::optional<SavedMapping> readSavedMapping(abc::Context &db, const QString &type, int *error = nullptr);
// Maps every list row by its source number as the saved record says; a row without a slot is
// unmapped.
void applySavedMapping(const SavedMapping &saved, const CIMPORTFIELDMAP &map, std::vector<MappingRow> &list);

// The saved mapping of the multi-field copy and paste ("MU4"): up to 30 labels with their target
// numbers and the field delimiter.
struct PasteMapping {
    struct Row {
        QString label;
        int toNo = 0;
    };
    std::vector<Row> rows;
    QString delimiter;
};
int savePasteMapping(abc::Context &db, const PasteMapping &mapping);
std::optional<PasteMapping> readPasteMapping(abc::Context &db);

// A name typed for a target: the catalogue field it names, an empty target for a blank name
// (unmapped), or nothing when no field is called so.
struct TargetField {
    QString name;
    std::int16_t number = 0;
};
std::optional<TargetField> targetFieldNamed(const CIMPORTFIELDMAP &map, const QString &typed);

} // namespace kmsys
