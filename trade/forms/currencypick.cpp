/*
 * Checks a document header's currency and exchange rate when the user leaves them, and runs the
 * currency lookup that can fill both. A currency that is neither blank nor found under
 * CURRENCY_KEY leads from currencyAccepted into pickCurrency. The functions work on the form's
 * record, so each one that reads it calls updateBuffer first to bring in what was typed.
 */
#include "trade/forms/currencypick.h"

#include "data/dictionary/tables/currency.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "sys/lookups/currencies.h"
#include "sys/records.h"
#include "trade/objects/stockdocuments.h"

namespace kmtrade
{

namespace
{

const QString kCurrency = QStringLiteral("CUR");
const QString kRate = QStringLiteral("EX_RATE");

void focusOn(ui::FormWindow &form, const QString &field)
{
    if (QWidget *w = form.control(field))
        w->setFocus();
}

} // namespace

bool pickCurrency(ui::FormWindow &form, RateFromLookup rate)
{
    ui::WindowContext &c = form.context();
    abc::Context &db = kmsys::records(c);
    const bool chosen = c.selectWith([&] { Valid_Currency(c); });
    // After a cancel, Kept and OnChoice stop here with the record untouched. Always goes on,
    // because the currency still shown may have a rate to take.
    if (!chosen && rate != RateFromLookup::Always) {
        focusOn(form, kCurrency);
        return false;
    }
    // Typed entries go into the record before it is changed, or updateEntries below would show
    // older values over them.
    form.updateBuffer();
    ui::RecordAccess &record = form.file().record();
    if (chosen)
        record.setText(kCurrency, kmdata::CURRENCY_RECORD(db).CURRENCY.str());
    if (rate != RateFromLookup::Kept) {
        bool found = false;
        const rt::Decimal value = currencyRate(db, record.text(kCurrency), &found);
        // A currency without a rate leaves the previous rate standing.
        if (found)
            record.setText(kRate, value.toString());
    }
    form.updateEntries();
    if (!chosen)
        focusOn(form, kCurrency);
    return chosen;
}

bool currencyAccepted(ui::FormWindow &form)
{
    abc::Context &db = kmsys::records(form.context());
    form.updateBuffer();
    const QString code = rt::clip(form.file().record().text(kCurrency));
    if (code.isEmpty())
        return true;
    abc::FileManager &currencies = kmdata::Access_CURRENCY(db);
    currencies.clearBuffer();
    kmdata::CURRENCY_RECORD(db).CURRENCY = code;
    if (currencies.fetch("CURRENCY_KEY").ok())
        return true;
    return pickCurrency(form, RateFromLookup::Kept);
}

bool rateAccepted(ui::FormWindow &form, rt::Icon icon)
{
    form.updateBuffer();
    const ui::RecordAccess &record = form.file().record();
    // A rate that does not parse is judged as a default Decimal.
    const QString problem
        = stockRateProblem(record.text(kCurrency), rt::Decimal::parse(record.text(kRate)).value_or(rt::Decimal()));
    if (problem.isEmpty())
        return true;
    rt::message(problem, rt::kInformationWindow, icon);
    focusOn(form, kRate);
    return false;
}

} // namespace kmtrade
