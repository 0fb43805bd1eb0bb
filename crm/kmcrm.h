#pragma once

#include <QString>

#include <cstdint>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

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

// The library's command dispatcher. Command 42 runs the contact form on the calling window's
// context (second "I" adds, "V" views, anything else changes the contact in that context's
// KM_CONTACT buffer); from the menu, with no calling window, it runs on a context of its own.
// Command 49 adds a contact prefilled from the multi-field copy buffer. Other commands do nothing.
void KMCRM(const QString &first, const QString &second, std::int16_t command);

// The prefill flag of command 49: set by the dispatcher, cleared by the first insert that reads it.
void setContactPrefill(bool on);
// Reads and clears the flag.
bool takeContactPrefill();
