#pragma once

#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <vector>

// The second reports library: the debtor, ledger, order and stock reports and the document forms.

// Starts the library once per process (a second call returns at once, whatever it is given): keeps
// the error and settings objects (a null one keeps what was kept), starts kmdata, kmsys and kmrpta
// with the caller's two objects as given and registers the dispatcher "kmrptb".
void KMRPTB_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process, before an INIT too: removes the dispatcher and ends kmdata,
// kmsys and kmrpta.
void KMRPTB_KILL();
bool kmrptbInitialised();
bool kmrptbKilled();
rt::ERRORCLASS *kmrptbErrors();

// The dispatcher. A code outside the table says it is not available and 104 does nothing. A code
// with a right checks it first (a refusal shows the no-access box and starts nothing); a code whose
// report is not built yet says so. The others start with the strings their row hands on, on a
// context of their own with fresh private work tables (WFILE02-04) that go with it. Code 14 runs
// on the caller's context and returns when its preview closes: it prints the WFILE02 the caller
// filled, named by the first string, which must lie in the private temporary folder.
void KMRPTB(const QString &first, const QString &second, std::int16_t command);

// The table, in code order (104 has no procedure).
const std::vector<ReportCommandRow> &kmrptbCommands();
// The right a command needs: 0 none, -1 not a command of this library.
std::int32_t kmrptbCommandRight(std::int16_t command);
// Whether the command's procedure is part of this build.
bool kmrptbCommandBuilt(std::int16_t command);
// Adds (or with an empty command removes) the procedure of a code of the table; false for a code
// that is not in it or has no procedure.
bool registerKmrptbCommand(std::int16_t command, ReportCommand procedure);
