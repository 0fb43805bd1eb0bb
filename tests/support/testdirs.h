#pragma once

#include <QString>

namespace testsupport {

// Every test process runs in its own home: HOME and the XDG folders point into a fresh temporary
// folder, so settings, installations and spool files never touch the real user's.
void isolateHome();

// Removes the home folder once the tests have run; a no-op in a forked child.
void removeHome();

// The fresh home folder of this test process.
QString homeDir();

} // namespace testsupport
