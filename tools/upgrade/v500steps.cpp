// The conversions of 5.00 and 5.05: the addresses' wider city, the invoice headers' and history's
// commission fields, and the activities' comments moved into a memo beside the reminder, completion
// and billing fields. Each company's file is guarded by its own upgrade-log record.

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/v495hva.h"
#include "data/dictionary/tables/v500km_act.h"
#include "data/dictionary/tables/v500let.h"
#include "data/dictionary/tables/v500wlet.h"
#include "data/dictionary/tables/wletrans.h"
#include "platform/rt/text.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

namespace upgrade
{

namespace
{

// Invoice headers, current or history: a TRAN_NO already written for the company is left in the
// old file only, since the new file's key takes each number once.
void convertInvoiceHeaders(Run &run, bool history)
{
    const QString base = history ? QStringLiteral("wletrans") : QStringLiteral("letrans");
    TableConversion cv = loggedConversion(base, history ? kmdata::V500WLET::info() : kmdata::V500LET::info(),
        history ? kmdata::WLETRANS::info() : kmdata::LETRANS::info(), QStringLiteral(".505"), QStringLiteral(".500"),
        QStringLiteral("Upgrade progress v505"),
        history ? QStringLiteral("Upgrade invoice history record") : QStringLiteral("Upgrade invoice main record"),
        history ? QStringLiteral("v505hist") : QStringLiteral("v505invhdr"),
        history ? QStringLiteral("v505history") : QStringLiteral("v505letrans"), "DOC_NO");
    keepFirstOf(cv, { "TRAN_NO" });
    // The commission fields start blank and 0, as the copy's blank record holds them.
    convertTable(run, cv);
}

} // namespace

void ConvertV500(Run &run)
{
    if (!run.toDo(QStringLiteral("v500All")))
        return;
    // Every field by label: the city fits the wider field as it is, the times stay.
    TableConversion cv = loggedConversion(QStringLiteral("hv_address"), kmdata::V495HVA::info(), kmdata::HV_ADDRESS::info(),
        QStringLiteral(".500"), QStringLiteral(".495"), QStringLiteral("Upgrade progress v500"),
        QStringLiteral("Upgrade contact record"), QStringLiteral("v500caddr"), QStringLiteral("v500hv_address"), "OID");
    convertTable(run, cv);
}

void ConvertV505(Run &run)
{
    if (!run.toDo(QStringLiteral("v505All")))
        return;
    convertInvoiceHeaders(run, false);
    // A history that still holds records is converted like the headers: left in the 5.00 layout it
    // could no longer be opened. An empty one is set aside and a fresh one takes its place.
    convertInvoiceHeaders(run, true);

    TableConversion cv = loggedConversion(QStringLiteral("km_act"), kmdata::V500KM_ACT::info(), kmdata::KM_ACT::info(),
        QStringLiteral(".505"), QStringLiteral(".500"), QStringLiteral("Upgrade progress v505"),
        QStringLiteral("Upgrade activity record"), QStringLiteral("v505km_act"), QStringLiteral("v505km_act"),
        "ACTIVITY_TYPE");
    const abc::TableInfo &oldInfo = *cv.oldLayout;
    const abc::TableInfo &newInfo = *cv.newLayout;
    cv.copy = [&oldInfo, &newInfo](const store::Row &oldRow, store::Row &out) {
        store::Row copy = oldRow;
        Fields old(oldInfo, copy);
        Fields f(newInfo, out);
        const QString comments = old.text("COMMENTS");
        f["COMMENTS"] = comments;
        f["REMINDER_DATE"] = old.number("ACTIVITY_DATE");
        f["REMINDER_TIME"] = old.number("ACTIVITY_TIME");
        f["PERCENT_COMPLETE"] = std::int64_t(0);
        f["COMPLETE_DATE"] = std::int64_t(0);
        f["DURATION_DAY"] = std::int64_t(0);
        f["MILEAGE"] = QString();
        f["BILLING_INFO"] = QString();
        // A to-do's subject is its device text; any other activity's the start of its comments.
        const QString subject = old.text("SRC_MODULE") == u"TDO" ? old.text("COMM_DEV") : comments;
        f["SUBJECT1"] = rt::clip(subject.left(80));
    };
    convertTable(run, cv);
}

} // namespace upgrade
