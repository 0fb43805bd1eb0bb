#pragma once

#include "platform/abc/requests.h"

#include <QString>

#include <cstdint>

namespace kmcrm
{

// The request that the first string of a form command of the contacts library asks: 42 the contact
// form ("I" insert, "V" view), 44 the company form ("V" view; even "I" changes the company in the
// buffer), 52 the document-link form ("I" insert, "D" delete, "V" view); anything else changes.
// NoRequest for a command that opens no form.
ui::Request formRequest(std::int16_t command, const QString &letter);

} // namespace kmcrm
