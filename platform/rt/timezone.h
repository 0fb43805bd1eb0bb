#pragma once

namespace rt {

// Reads the system's time zone once for the program's run. Without TZ the C library looks at
// /etc/localtime again at every clock read, which dominates runs that stamp many records; a
// program calls this at start (a change of zone then takes effect at the next start).
void keepLocalTimeZone();

} // namespace rt
