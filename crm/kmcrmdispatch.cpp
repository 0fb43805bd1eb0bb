#include "crm/contactform.h"
#include "crm/kmcrm.h"
#include "platform/ui/context.h"

#include <memory>

// The commands of the contacts library that its own windows and other libraries call today: the
// contact form (42) and the prefilled new contact of the copy-and-paste import (49).
void KMCRM(const QString &, const QString &second, std::int16_t command)
{
    if (command != 42 && command != 49)
        return;
    std::int32_t request = ui::InsertRecord;
    if (command == 42) {
        const QString kind = second.trimmed().toUpper();
        request = kind == QLatin1String("I") ? ui::InsertRecord
            : kind == QLatin1String("V")     ? ui::ViewRecord
                                             : ui::ChangeRecord;
    }
    // The form runs on the caller's context and buffers; a menu command has none and gets its own,
    // where there is no contact to show or change.
    ui::WindowContext *caller = ui::WindowContext::calling();
    std::unique_ptr<ui::WindowContext> own;
    if (!caller) {
        if (request != ui::InsertRecord)
            return;
        own = std::make_unique<ui::WindowContext>();
        caller = own.get();
    }
    if (command == 49)
        setContactPrefill(true);
    caller->GLOBALREQUEST() = request;
    caller->GLOBALRESPONSE() = ui::NoResponse;
    UpdateContacts(*caller);
}
