#pragma once

#include <QString>

class QLineEdit;

namespace kmtrade
{

// Stock quantities are typed through pictures with the inventory's quantity places (the business
// options). An entry shows its value through that picture, so a quantity with more decimals would
// come back rounded the next time the form reads its entries: such a quantity is refused instead.

// The inventory's quantity places.
int quantityPlaces();

// An entry picture: `head` ("@n_12.") followed by the quantity places.
QString quantityPicture(const char *head);

// The refusal of `typed` when it has more decimals than the quantity places ("1.5" where none are
// kept), naming the places; empty when it fits or is no number (the form's own check tells that).
QString quantityPlacesRefusal(const QString &typed, const QString &picture);

// Shows the refusal of the entry's text and puts the focus back on it; false when refused.
bool acceptQuantity(QLineEdit *entry, const QString &picture);
// The same for quantities kept with `places` decimals (the order quantities' own option).
QString quantityPlacesRefusal(const QString &typed, const QString &picture, int places);
bool acceptQuantity(QLineEdit *entry, const QString &picture, int places);

} // namespace kmtrade
