/*
 * Converts dates to and from the user's date picture and equips a line edit for typing or picking
 * one. Text and date pass through the same picture in both directions, so what dateEntryText
 * shows, dateEntryValue can read back. addDateEntry creates the edit and leaves the rest to
 * makeDateEntry, which sets the hint, the optional check and the calendar button.
 */
#include "reports/frame/dateentry.h"

#include "data/system.h"
#include "platform/rt/picture.h"
#include "platform/ui/window.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLineEdit>

namespace
{

// Asked for at each use and not stored, so a conversion follows the setting in force at that
// moment.
QString picture()
{
    return GV_CSYSTEM.datePicture();
}

} // namespace

QString dateEntryText(rt::Date date)
{
    return date == rt::kNoDate ? QString() : rt::FORMAT(date, picture()).trimmed();
}

rt::Date dateEntryValue(const QLineEdit *entry)
{
    return rt::deformatDate(entry->text(), picture());
}

QAbstractButton *makeDateEntry(
    ui::WindowManager &window, QLineEdit *entry, QBoxLayout *row, const DateEntryOptions &options)
{
    // What the user types a date by, not the picture's code.
    entry->setPlaceholderText(rt::datePictureLayout(picture()));
    if (!options.tip.isEmpty())
        entry->setToolTip(options.tip);
    if (options.checked) {
        window.watch(entry);
        window.checkAsDate(entry, &picture);
    }
    // The cast picks the form of VQXAPI_CALENDAR that takes a single date.
    rt::Date (*const calendar)(rt::Date)
        = options.calendar ? options.calendar : static_cast<rt::Date (*)(rt::Date)>(&VQXAPI_CALENDAR);
    const QString name = options.button.isEmpty() ? entry->objectName() + QStringLiteral("_CAL") : options.button;
    // The action keeps the bare pointer to the entry, so the entry must live as long as its button
    // can be clicked.
    return window.addButton(
        name, QStringLiteral("..."),
        [entry, calendar] {
            bool typed = false;
            const rt::Date current = rt::deformatDate(entry->text(), picture(), &typed);
            const rt::Date chosen = calendar(typed ? current : rt::kNoDate);
            // The date already typed stays as the user typed it.
            if (chosen != rt::kNoDate && (!typed || chosen != current))
                entry->setText(dateEntryText(chosen));
        },
        row);
}

QLineEdit *addDateEntry(ui::WindowManager &window, QBoxLayout *row, const QString &name, rt::Date value,
    const DateEntryOptions &options, QAbstractButton **button)
{
    auto *entry = new QLineEdit(dateEntryText(value), window.window());
    entry->setObjectName(name);
    row->addWidget(entry, 1);
    QAbstractButton *calendar = makeDateEntry(window, entry, row, options);
    if (button)
        *button = calendar;
    return entry;
}
