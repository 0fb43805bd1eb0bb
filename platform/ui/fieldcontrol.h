#pragma once

// Makes the control a field catalogue describes (platform/abc/fieldcontrol.h).

#include "platform/abc/fieldcontrol.h"

class QWidget;

namespace ui
{

// A QLineEdit (its length limited by a text picture) or a QCheckBox inside `parent`.
QWidget *createFieldControl(const FieldControl &control, QWidget *parent);

} // namespace ui
