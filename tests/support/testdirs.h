#pragma once

#include <QString>

namespace testsupport {

// Every test process runs in its own home: HOME and the XDG folders point into a fresh temporary
// folder, so settings, installations and spool files never touch the real user's.
void isolateHome();

// The fresh home folder of this test process.
QString homeDir();

} // namespace testsupport
