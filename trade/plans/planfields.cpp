/*
 * Connects the user and date entries of a form to the users file and the calendar. The button
 * callbacks and acceptUserField first copy the entries into the record with updateBuffer, then
 * work on the record's field, and call updateEntries only when a choice has replaced its value.
 * Typed and picked ids share pickUser, so both reach the field in the same way.
 */
#include "trade/plans/planfields.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/record.h"
#include "platform/ui/requests.h"
#include "sys/admin/userwindows.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QWidget>

namespace kmtrade
{

namespace
{

// The current id goes into the USER_SYS record before Valid_User runs, and ID_NO is read back from
// that record only if the selection completed. GLOBALREQUEST is borrowed for the call and put back
// whatever the outcome.
bool pickUser(ui::FormWindow &form, const QString &field)
{
    ui::WindowContext &context = form.context();
    abc::Context &db = kmsys::records(context);
    kmdata::USER_SYS_RECORD(db).ID_NO = rt::clip(form.file().record().text(field));
    const std::int32_t request = context.GLOBALREQUEST();
    context.GLOBALREQUEST() = ui::SelectRecord;
    Valid_User(context);
    context.GLOBALREQUEST() = request;
    const bool chosen = context.GLOBALRESPONSE() == ui::RequestCompleted;
    if (chosen) {
        form.file().record().setText(field, rt::clip(kmdata::USER_SYS_RECORD(db).ID_NO.str()));
        form.updateEntries();
    }
    return chosen;
}

} // namespace

bool acceptUserField(ui::FormWindow &form, const QString &field)
{
    form.updateBuffer();
    const QString id = rt::clip(form.file().record().text(field));
    if (id.isEmpty())
        return true;
    abc::FileManager &users = kmdata::Access_USER_SYS(kmsys::records(form.context()));
    // If the users file can't be opened, the id is accepted unchecked.
    if (GV_CHKOPEN.OPENFILE(users))
        return true;
    // The check borrows the shared USER_SYS buffer, so its contents are saved here and put back
    // before pickUser can run.
    const kmdata::USER_SYS_Record kept = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    users.rec<kmdata::USER_SYS_Record>().ID_NO = id;
    const bool found = users.fetch("PK_ID_NO").ok();
    users.rec<kmdata::USER_SYS_Record>() = kept;
    if (found || pickUser(form, field))
        return true;
    if (QWidget *entry = form.control(field))
        entry->setFocus();
    return false;
}

void addUserLookup(ui::FormWindow &form, const QString &field)
{
    // The callback holds a reference to the form, so the form must outlive the button.
    form.addFieldButton(field, field + QStringLiteral("_LOOKUP"), QStringLiteral("..."), [&form, field] {
        form.updateBuffer();
        pickUser(form, field);
    });
}

QString planDateText(rt::Date date)
{
    return date > 0 ? rt::FORMAT(date, GV_CSYSTEM.datePicture()).trimmed() : QString();
}

void addCalendarButton(ui::FormWindow &form, const QString &field)
{
    form.addFieldButton(field, field + QStringLiteral("_CAL"), QStringLiteral("..."), [&form, field] {
        form.updateBuffer();
        const rt::Date chosen = VQXAPI_CALENDAR(rt::Date(form.file().record().text(field).toInt()));
        // kNoDate leaves the field and the entry as they were.
        if (chosen != rt::kNoDate) {
            form.file().record().setText(field, QString::number(chosen));
            form.updateEntries();
        }
    });
}

} // namespace kmtrade
