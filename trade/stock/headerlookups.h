#pragma once

#include <QString>

namespace ui
{
class WindowManager;
}

namespace kmtrade
{

// Offers the lookup of a document header's code ("SALESMAN", "COLL_CODE", "SHIPVIA", "DOADDR" of
// the account in the "ACC_CODE" entry) and puts the chosen code into the window's entry of that
// name. A cancelled lookup puts the focus back on the entry and returns false.
bool pickHeaderCode(ui::WindowManager &window, const QString &field);

} // namespace kmtrade
