#pragma once

#include "platform/abc/record.h"

#include <functional>

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// "Create invoice items from Delivery Order": the account's delivery orders with lines not yet
// billed, copied line by line or whole into the document `tranNo` (held in the caller's LETRANS
// buffer, its customer in the COMPANY buffer), each copied line linked to its item line; for each
// item line the delivery orders linked to it. Opened with the view request, the links can only be
// looked at.
void GetDOItem(ui::WindowContext &context, double tranNo);

// The form of one link in the STDOLNK buffer, for the request in GLOBALREQUEST: links are never
// added or changed by hand; a delete asks first, and `erase` (when set) takes the link's place.
void UpdateDOLink(ui::WindowContext &context, std::function<ui::FileResult()> erase = {});

} // namespace kmtrade
