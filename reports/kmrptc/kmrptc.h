#pragma once

#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <vector>

// The third reports library: the activity, to-do, day-calendar and opportunity reports.

// Starts the library once per process (a second call returns at once, whatever it is given): keeps
// the error and settings objects (a null one keeps the library's own), starts kmdata and kmsys with
// the two objects as received and registers the dispatcher "kmrptc".
void KMRPTC_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process: removes the dispatcher and ends kmdata and kmsys.
void KMRPTC_KILL();
bool kmrptcInitialised();
bool kmrptcKilled();
rt::ERRORCLASS *kmrptcErrors();
rt::INICLASS *kmrptcSettings();

// The dispatcher. A code outside the table does nothing. A code with a right checks it first (a
// refusal shows the no-access box and starts nothing); a report not built yet says so; the others
// start on a context of their own. The two strings are not used.
void KMRPTC(const QString &first, const QString &second, std::int16_t command);

// The table, in code order.
const std::vector<ReportCommandRow> &kmrptcCommands();
// The right a command needs: 0 none, -1 not a command of this library.
std::int32_t kmrptcCommandRight(std::int16_t command);
bool kmrptcCommandBuilt(std::int16_t command);
// Adds (or with an empty command removes) the procedure of a code of the table; false for a code
// that is not in it.
bool registerKmrptcCommand(std::int16_t command, ReportCommand procedure);
