/*
 * Builds one Qt widget from a field description, keeping the control number in its object name and
 * an entry's picture in a dynamic property.
 */
#include "platform/ui/fieldcontrol.h"

#include "platform/rt/picture.h"

#include <QCheckBox>
#include <QLineEdit>

namespace ui
{

QWidget *createFieldControl(const FieldControl &control, QWidget *parent)
{
    const QString name = QStringLiteral("field%1").arg(control.controlNo);
    if (control.kind == FieldControl::Kind::CheckBox) {
        auto *box = new QCheckBox(control.caption, parent);
        box->setObjectName(name);
        return box;
    }
    auto *entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setProperty("picture", control.picture);
    if (rt::pictureKind(control.picture) == rt::PictureKind::String) {
        const int width = rt::pictureWidth(control.picture);
        // A maximum length of 0 would let nothing be typed, so such a width keeps Qt's default.
        if (width > 0)
            entry->setMaxLength(width);
    }
    if (control.rightAligned) {
        entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The offset counts spaces in the entry's font: 2 at 4 pixels each give an 8-pixel right
        // margin.
        const int space = entry->fontMetrics().horizontalAdvance(u' ') * control.rightOffset;
        entry->setTextMargins(0, 0, space, 0);
    }
    return entry;
}

} // namespace ui
