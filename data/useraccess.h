#pragma once

// Installs the write step of Access:USER_ACCESS: before each delete of an access right, the
// application frame's status line shows "Deleting security record " and the right's function name,
// so a user's deletion shows each right as it goes. Safe to call more than once.
void installUserAccessSteps();
