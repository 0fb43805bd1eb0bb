/*
 * Looks up product and category records by code, draws a column ruler, and asks the user whether
 * an amount that differs from quantity times price may stay. Both lookups go through the shared
 * table buffers, so what a buffer held before is lost.
 */
#include "trade/objects/lineentry.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "trade/objects/stockdocuments.h"

namespace kmtrade
{

bool fetchProduct(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (!GV_CHKOPEN.OPENFILE(products).ok())
        return false;
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(db).PROD_CODE = code;
    return products.fetch("PROD_CODE_KEY").ok();
}

QString categoryName(abc::Context &db, const QString &code)
{
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(ledger).ok())
        return QString();
    auto &led = kmdata::GLEDGER_RECORD(db);
    ledger.clearBuffer();
    led.GLED_CODE = rt::clip(code);
    return ledger.fetch("GLED_CODE_KEY").ok() ? led.NAME.str() : QString();
}

QString descriptionRuler()
{
    QString ruler;
    // Tens show their digit and the other fifths a plus: columns 1 to 10 read ....+....1, and
    // column 60 shows 6.
    for (int c = 1; c <= 60; ++c)
        ruler += c % 10 == 0 ? QString::number(c / 10 % 10) : QString(c % 5 == 0 ? u'+' : u'.');
    return ruler;
}

bool amountStands(const rt::Decimal &quantity, const rt::Decimal &price, const rt::Decimal &amount, QString &kept)
{
    if (!amountDiffers(quantity, price, amount))
        return true;
    const QString question = amountQuestion(quantity, price, amount);
    // An earlier No is recognised by the whole question text, so values that word it differently
    // are asked about again.
    if (question == kept)
        return true;
    if (rt::message(question, rt::kInformationWindow, rt::Icon::Question, rt::ButtonSet::YesNo) == rt::Button::Yes)
        return false;
    kept = question;
    return true;
}

} // namespace kmtrade
