#pragma once

// The currency "CUR" of a document form's header and its exchange rate "EX_RATE", both fields of
// the form's record.

#include "platform/rt/messages.h"

namespace ui
{
class FormWindow;
} // namespace ui

namespace kmtrade
{

// What the currency lookup does to the rate: nothing, take the chosen currency's "SY4" rate when
// there is one, or take that of the currency shown whether or not one was chosen.
enum class RateFromLookup { Kept, OnChoice, Always };

// The lookup `Valid_Currency`: a choice replaces the currency; a cancel puts the focus on it.
// True on a choice.
bool pickCurrency(ui::FormWindow &form, RateFromLookup rate);

// Leaving the currency: a blank one or one on file stands; another opens the lookup with the rate
// kept, and a cancelled lookup refuses.
bool currencyAccepted(ui::FormWindow &form);

// The rate against the currency: a problem is shown with `icon` and the focus goes to the rate.
bool rateAccepted(ui::FormWindow &form, rt::Icon icon = rt::Icon::Information);

} // namespace kmtrade
