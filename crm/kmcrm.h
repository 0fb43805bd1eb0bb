#pragma once

#include <QString>

#include <cstdint>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

namespace ui
{
class WindowContext;
} // namespace ui

// The contacts library: its start, its end and its dispatcher.

// Starts the library once per process (a nested or second call returns at once): keeps the error
// and settings objects (a null one keeps what is there), then starts kmdata, kmsys, kmrpta, kmpost
// and kmdesk with the two objects as received, and registers the dispatcher with the menu router.
void KMCRM_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process, and the libraries its start started, in the same order.
void KMCRM_KILL();
bool kmcrmInitialised();
bool kmcrmKilled();
rt::ERRORCLASS *kmcrmErrors();
rt::INICLASS *kmcrmSettings();

// The library's command dispatcher: each command's right is asked first (a refusal shows the
// no-access box and does nothing else; a scheduler's run, which no one watches, only logs it and
// posts the event that ends the run); codes outside the table, and those whose window is not part
// of this build, say so. The lists start on contexts of their own. The form commands 42, 44
// and 52 run on the caller's context, each with the request its own letters give the first string
// (kmcrm::formRequest): 42 changes the contact in that context's KM_CONTACT buffer unless "I" adds
// or "V" views, 44 the company in its KM_COMPANY buffer (even for "I"); after it GLOBALRESPONSE and
// the buffer tell what was done. 49 adds a contact prefilled from the multi-field copy buffer as
// it stands at the call.
void KMCRM(ui::WindowContext &caller, const QString &first, const QString &second, std::int16_t command);
// The same for callers that hand no context: a window's action runs on the context of that window,
// a menu command's form on a new context (where a change or view has no contact, so only "I" opens).
void KMCRM(const QString &first, const QString &second, std::int16_t command);
// The right a command asks (0: none); -1 for a code outside the table.
std::int32_t kmcrmCommandRight(std::int16_t command);
// In the agent a refused right is logged instead of shown: no one would answer the box.
void setKmcrmUnattended(bool on);
