#pragma once

#include "sys/lookups/lookup.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Countries (HV_COUNTRY) and the state and city lists of SYSDEF ("LV1", "LV2"), all kept in the
// installation folder and shared by every database.

// "Country Records": the country list with its record form, on a context of its own.
std::unique_ptr<ui::WindowManager> makeBrowseCountry(ui::WindowContext &context);
void BrowseCountry(ui::WindowContext &context);
void UpdateCoountry(ui::WindowContext &context);

// With GLOBALREQUEST set to select, a completed response leaves the chosen state in the context's
// A_SYSDEF buffer and the chosen city in its SYSDEF buffer.
void Valid_State(ui::WindowContext &context);
void Valid_City(ui::WindowContext &context);
void UpdateState1(ui::WindowContext &context);

inline void VALID_STATE(ui::WindowContext &context)
{
    Valid_State(context);
}
inline void VALID_CITY(ui::WindowContext &context)
{
    Valid_City(context);
}

// Add a state or city the lists do not know yet; a name known in any letter case (a city by its
// name alone) adds nothing, nor does a blank one. With `filesOpen` 0 SYSDEF is opened first.
// The look-up and the add are one write transaction: two workstations saving the same new name add it once.
void CREATESTATE(abc::Context &db, std::int16_t filesOpen, const QString &stateName);
void CREATECITY(abc::Context &db, std::int16_t filesOpen, const QString &countryCode, const QString &postcode,
    const QString &state, const QString &city);

namespace kmsys
{
LookupMember countryMember();
LookupMember stateMember();
LookupMember cityMember(abc::Context &db);
} // namespace kmsys
