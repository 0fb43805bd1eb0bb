#pragma once

namespace abc
{

class PrimeServices;

// The services the defaults are primed from; the system object installs its own at start-up.
// Until then a stand-in gives fresh object ids, the system clock's date as the working date and
// blank user and currency.
PrimeServices &primeServices();
void setPrimeServices(PrimeServices *services);

} // namespace abc
