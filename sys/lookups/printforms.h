#pragma once

#include <QString>

#include <cstdint>

namespace store
{
struct Error;
}

namespace abc
{
class Context;
}

namespace rt
{
class Decimal;
}

// Makes sure a form type has a print form: when SYSFORM holds none of the type, adds one under
// `formName` (cut to 30) and copies the type's standard fields (SYSSTDFL) as its controls
// (SYSCTRL), in field-name order. A type that has a form is left as it is. The check, the form
// and its controls are one write: another workstation doing the same waits and then finds the
// form, and a failure is shown and leaves no part of a form behind. Uses the SYSFORM, SYSSTDFL
// and SYSCTRL buffers of `db`.
// An inventory form (type 30) names its document type in `inventoryCode`.
void CREATEFORMRECORD(abc::Context &db, std::int16_t formType, const QString &formName, const QString &inventoryCode = QString());

// Adds a form of a type under `formName` (cut to 30) with the type's standard fields as its
// controls, whether or not the type has forms already; an inventory form names its document type
// in `inventoryCode`. One write: an error leaves nothing of the form behind.
store::Error addStandardForm(abc::Context &db, std::int16_t formType, const QString &formName,
    const QString &inventoryCode = QString());

// Copies a type's standard fields (SYSSTDFL) as the controls of an existing form, in field-name
// order. One write: an error leaves none of them behind.
store::Error addStandardFields(abc::Context &db, const rt::Decimal &formNo, std::int16_t formType);

// Adds the standard field in the SYSSTDFL buffer as a control of an existing form (a data field
// put back); its item number is the key's own, drawn as it is added.
store::Error addStandardField(abc::Context &db, const rt::Decimal &formNo);
