/*
 * Keeps a number's full value in dynamic properties of its line edit, so that the shorter text on
 * show does not cost it any places.
 */
#include "platform/ui/numberentry.h"

#include "platform/rt/picture.h"

#include <QLineEdit>
#include <QVariant>

namespace ui
{

namespace
{

const char *const kShownText = "numberShownText";
const char *const kShownValue = "numberShownValue";
const char *const kWatched = "numberWatched";

} // namespace

void showNumber(QLineEdit *entry, const rt::Decimal &value, const QString &picture)
{
    const QString text = rt::FORMAT(value, picture).trimmed();
    entry->setText(text);
    // The setText above emits no textEdited, so only the user's typing clears this property.
    entry->setProperty(kShownText, text);
    entry->setProperty(kShownValue, value.toString());
    if (!entry->property(kWatched).toBool()) {
        // Whatever the user types is a new number, even the text that was shown.
        entry->setProperty(kWatched, true);
        QObject::connect(entry, &QLineEdit::textEdited, entry, [entry] { entry->setProperty(kShownText, QVariant()); });
    }
}

std::optional<rt::Decimal> enteredNumber(const QLineEdit *entry, const QString &picture)
{
    const QVariant shown = entry->property(kShownText);
    // The text is compared too, because a setText from elsewhere leaves the property standing. A
    // 12.345 shown as 12.35 comes back as 12.345.
    if (shown.isValid() && shown.toString() == entry->text())
        if (const std::optional<rt::Decimal> value = rt::Decimal::parse(entry->property(kShownValue).toString()))
            return value;
    return rt::deformatNumber(entry->text(), picture);
}

} // namespace ui
