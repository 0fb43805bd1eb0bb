#pragma once

namespace kmdata
{
// The print forms' controls and standard fields keep their positions on the page: an insert or
// change of SYSCTRL or SYSSTDFL with a negative XPOS or YPOS is refused (and the range error shown
// where the file manager reports errors).
void installFormPositionChecks();
} // namespace kmdata
