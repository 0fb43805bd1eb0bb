#pragma once

// The control a field catalogue asks for when a user types a value for one of its fields: the data
// side describes it here, below the windows, and the window side makes it (platform/ui/fieldcontrol.h).

#include <QString>

namespace ui
{

struct FieldControl {
    enum class Kind { Entry, CheckBox };
    Kind kind = Kind::Entry;
    // The control number the caller gave (its object name, so windows and tests find it).
    int controlNo = 0;
    // The entry picture ("@s40", "@n_14.2", the date picture); blank for a check box.
    QString picture;
    // The check box's text.
    QString caption;
    // Numbers stand right-justified, one character in from the right edge.
    bool rightAligned = false;
    int rightOffset = 0;
};

} // namespace ui
