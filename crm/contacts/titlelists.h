#pragma once

#include <QString>

namespace ui
{
class WindowContext;
}

// The record forms of the contact prefixes ("LV3") and job titles ("LV4") of SYSDEF, for the
// request in GLOBALREQUEST on the row in the context's SYSDEF buffer. A new row may start with the
// text the user typed where the list did not have it.
void UpdatePreFix(ui::WindowContext &context, const QString &typed = QString());
void UpdateJobTitle(ui::WindowContext &context, const QString &typed = QString());
