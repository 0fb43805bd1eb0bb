/*
 * Builds form entries that check a typed value against a table and carry the found or picked row
 * back into the form. Each entry is a set of closures: find reads a row into the table's record
 * buffer, and take copies the value out of that buffer, so no other read of the same table may
 * come between them. The closures hold the database and window context by reference, so both must
 * outlive the entry.
 */
#include "crm/contacts/lookupentry.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/ui/context.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/controlcodes.h"

#include <QBoxLayout>
#include <QWidget>

using namespace kmdata;

namespace kmcrm
{

void placeBeforeButtons(QWidget *entry, QBoxLayout *row)
{
    // Chains the tab order from the entry to the first button and on to the next. Spacers and
    // nested layouts have no widget and are passed over. The entry is inserted only after the
    // loop, so the loop never meets it.
    QWidget *previous = entry;
    for (int i = 0; i < row->count(); ++i)
        if (QWidget *button = row->itemAt(i)->widget()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    row->insertWidget(0, entry, 1);
}

const LookupEntry *findLookupEntry(const std::vector<LookupEntry> &entries, const QString &name)
{
    // The first match wins. The pointer refers into the vector, so it is valid only until the
    // vector changes.
    for (const LookupEntry &l : entries)
        if (l.name == name)
            return &l;
    return nullptr;
}

bool findControlCode(abc::Context &db, const QString &type, const QString &code)
{
    abc::FileManager &codes = Access_KM_CTRL(db);
    // The open result tests true on failure, so this leaves before the buffer is touched.
    if (GV_CHKOPEN.OPENFILE(codes))
        return false;
    codes.clearBuffer();
    KM_CTRL_RECORD(db).TYPE1 = type;
    KM_CTRL_RECORD(db).CODESTR = code;
    return codes.fetch("PK_TYPE1").ok();
}

bool findControlDesc(abc::Context &db, const QString &type, const QString &description)
{
    abc::FileManager &codes = Access_KM_CTRL(db);
    if (GV_CHKOPEN.OPENFILE(codes))
        return false;
    codes.clearBuffer();
    KM_CTRL_RECORD(db).TYPE1 = type;
    // Only the first 40 characters are looked up, so a longer text finds the row stored under its
    // shortened form.
    KM_CTRL_RECORD(db).DESC1 = description.left(40);
    return codes.fetch("DK_TYPEDESC").ok();
}

LookupEntry controlCodeEntry(abc::Context &db, ui::WindowContext &context, const QString &name, const QString &type,
    EntryField field, QString &description)
{
    // The description is captured by reference and must live as long as the entry, while type and
    // the field's accessors are copied. The lookup calls get() when it opens, so it receives the
    // value of that moment.
    return LookupEntry {
        name,
        [&db, type](const QString &v) { return findControlCode(db, type, v); },
        [&context, type, get = field.get] {
            return context.selectWith([&] { VALID_KMCONTROLCODE(context, get(), type); });
        },
        [&db, set = field.set, &description] {
            set(KM_CTRL_RECORD(db).CODESTR.str());
            description = KM_CTRL_RECORD(db).DESC1.str();
        },
        [&description] { description.clear(); },
        field.get,
    };
}

LookupEntry userEntry(abc::Context &db, ui::WindowContext &context, const QString &name, EntryField field)
{
    // The cancelled member stays empty here, and calling an empty std::function throws, so it must
    // be tested before use.
    return LookupEntry {
        name,
        [&db](const QString &v) {
            abc::FileManager &users = Access_USER_SYS(db);
            if (GV_CHKOPEN.OPENFILE(users))
                return false;
            users.clearBuffer();
            USER_SYS_RECORD(db).ID_NO = v;
            return users.fetch("PK_ID_NO").ok();
        },
        [&context] { return context.selectWith([&] { Valid_User(context); }); },
        [&db, set = field.set] { set(USER_SYS_RECORD(db).ID_NO.str()); },
        {},
        field.get,
    };
}

LookupEntry areaEntry(abc::Context &db, ui::WindowContext &context, const QString &name, EntryField field)
{
    // Works as userEntry does, again with no cancelled action, and take writes back the area as
    // the row spells it.
    return LookupEntry {
        name,
        [&db](const QString &v) {
            abc::FileManager &areas = Access_DB_AREA(db);
            if (GV_CHKOPEN.OPENFILE(areas))
                return false;
            areas.clearBuffer();
            DB_AREA_RECORD(db).AREA = v;
            return areas.fetch("AREA_KEY").ok();
        },
        [&context] { return context.selectWith([&] { VALID_AREA(context); }); },
        [&db, set = field.set] { set(DB_AREA_RECORD(db).AREA.str()); },
        {},
        field.get,
    };
}

} // namespace kmcrm
