#pragma once

#include "data/dictionary/tables/km_ctrl.h"
#include "objects/bizobject.h"

#include <cstdint>

// One code of the generic code table KM_CTRL (a type of three letters and a code within it), and
// the default codes of the activity types ("MD3"), priorities ("MD9") and delivery methods ("ME2").
// The methods work on the KM_CTRL buffer; the record group is for derived classes.
class CCTRLOBJ : public kmdata::KM_CTRL_Record, public kmcrm::BizObject
{
public:
    // Opens KM_CTRL.
    explicit CCTRLOBJ(abc::Context &context);

    std::uint8_t KMCTRLLOADED = 0;

    // Nothing to do: the table is opened at construction. Keeps the system object for new ids.
    void INIT(CVQXSYSTEM &system) { SYSOBJ = &system; }
    // Reads the code into the KM_CTRL buffer; true (loaded flag 1) when found.
    bool FETCH(const QString &type, const QString &code);
    // The code's description; empty when there is no such code.
    QString GETDESC(const QString &type, const QString &code);
    // Adds a code with a blank row otherwise. The add is not checked: a code that is already there
    // stays as it is. The file error of the add.
    store::Error ADDCODE(const QString &oid, const QString &type, const QString &code, const QString &description);
    // Adds the default codes of "MD3", "MD9" or "ME2" when the type has no code at all; other types
    // get nothing. Looking and adding are one transaction, so two workstations never both add them.
    // The number of codes added.
    int CREATEDEFAULTS(const QString &type);

    struct DefaultCode {
        const char *code;
        const char *description;
        const char *shortDescription;
    };
    // The default codes of a type, in the order they are added (none for other types).
    static std::vector<DefaultCode> defaultCodes(const QString &type);
};
