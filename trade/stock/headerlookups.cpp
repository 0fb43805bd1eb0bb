/*
 * Runs the lookup that belongs to a header entry's name and copies the chosen record's code into
 * that entry. A lookup leaves its choice in the record buffer its table shares across the context,
 * so each branch reads that buffer right after its lookup succeeds, before another read can move
 * it.
 */
#include "trade/stock/headerlookups.h"

#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/person.h"
#include "data/kmdata.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/products.h"
#include "sys/lookups/salescodes.h"
#include "sys/lookups/shipping.h"
#include "sys/records.h"

#include <QWidget>

namespace kmtrade
{

bool pickHeaderCode(ui::WindowManager &window, const QString &field)
{
    ui::WindowContext &c = window.context();
    abc::Context &db = kmsys::records(c);
    const auto chosen = [&](const std::function<void()> &lookup) {
        if (c.selectWith(lookup))
            return true;
        // The window may have no control of that name, so the focus moves only when one is found.
        if (QWidget *w = window.control(field))
            w->setFocus();
        return false;
    };
    QString code;
    if (field == u"SALESMAN") {
        if (!chosen([&] { Valid_Salesman(c); }))
            return false;
        code = kmdata::PERSON_RECORD(db).ID_NO.str();
    } else if (field == u"COLL_CODE") {
        if (!chosen([&] { Valid_CollectionComm(c); }))
            return false;
        // At most three characters go into the entry: a CODESTR of "ABCDE" gives "ABC".
        code = rt::clip(kmdata::ACCTRL_RECORD(db).CODESTR.str()).left(3);
    } else if (field == u"SHIPVIA") {
        if (!chosen([&] { Valid_Carrier(c, window.fieldText(field), QStringLiteral("ME2")); }))
            return false;
        code = rt::clip(kmdata::A_KM_CTRL_RECORD(db).CODESTR.str()).left(10);
    } else if (field == u"DOADDR") {
        if (!chosen([&] { Valid_DOAddr(c, rt::clip(window.fieldText(QStringLiteral("ACC_CODE")))); }))
            return false;
        code = QString::number(kmdata::COM_DO_RECORD(db).NUM);
    } else {
        // A name without a lookup returns before the entry is written, so the window stays as it
        // was.
        return false;
    }
    window.setFieldText(field, code);
    return true;
}

} // namespace kmtrade
