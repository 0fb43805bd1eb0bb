#pragma once

namespace ui
{
class WindowContext;
}

// UpdateCompanyProfile: the company profile form on the context's KM_COMPANY buffer, for the
// request in its GLOBALREQUEST: 1 adds a company (the company series' next id is proposed and
// drawn again as the row is written), 2 changes and 6 views the company the caller read into the
// buffer, 3 deletes it with its address, numbers, e-mail addresses, links and user fields. OK
// writes the company, its satellites and its document links in one unit, or nothing.
// GLOBALRESPONSE holds 1 when the company was saved or deleted, else 2.
void UpdateCompanyProfile(ui::WindowContext &context);

inline void UPDATECOMPANYPROFILE(ui::WindowContext &context)
{
    UpdateCompanyProfile(context);
}
