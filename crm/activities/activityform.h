#pragma once

#include <cstdint>

namespace ui
{
class WindowContext;
}

// The activity form on the KM_ACT buffer of `context` for the request in its GLOBALREQUEST
// (insert, change, delete or view); the response is left in GLOBALRESPONSE. For an insert the
// caller has primed the row; `keepDateTime` 0 sets its date and time to now, any other value
// keeps those the caller put in the buffer.
void UpdateActivity(ui::WindowContext &context, std::int16_t keepDateTime);

// Hands the form to the calendar and the alarm window of the desk library.
void installActivityForm();
