/*
 * Checks typed quantities against a number of decimal places, by default the inventory option read
 * afresh on each call. The overloads without `places` pass that option on to the ones that do the
 * work.
 */
#include "trade/stock/quantityentry.h"

#include "data/sysoption.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"

#include <QLineEdit>

#include <optional>

namespace kmtrade
{

int quantityPlaces()
{
    return GV_SYSOPTION.INVGRP.QTYDECPLACE;
}

QString quantityPicture(const char *head)
{
    return QString::fromLatin1(head) + QString::number(quantityPlaces());
}

QString quantityPlacesRefusal(const QString &typed, const QString &picture)
{
    return quantityPlacesRefusal(typed, picture, quantityPlaces());
}

QString quantityPlacesRefusal(const QString &typed, const QString &picture, int places)
{
    const std::optional<rt::Decimal> value = rt::deformatNumber(typed, picture);
    // Rounding must leave the value unchanged: with 1 place 1.5 stays 1.5 and fits, with 0 places
    // it becomes a whole number and is refused, while 2.0 still fits.
    if (!value || value->rounded(places) == *value)
        return QString();
    return QStringLiteral("The quantity %1 has more decimals than the %2 decimal %3 kept for quantities.")
        .arg(typed.trimmed())
        .arg(places)
        .arg(places == 1 ? QStringLiteral("place") : QStringLiteral("places"));
}

bool acceptQuantity(QLineEdit *entry, const QString &picture)
{
    return acceptQuantity(entry, picture, quantityPlaces());
}

bool acceptQuantity(QLineEdit *entry, const QString &picture, int places)
{
    // A null entry counts as accepted, so it does not block the caller.
    if (!entry)
        return true;
    const QString refusal = quantityPlacesRefusal(entry->text(), picture, places);
    if (refusal.isEmpty())
        return true;
    rt::message(refusal, rt::kInformationWindow, rt::Icon::Exclamation);
    entry->setFocus();
    return false;
}

} // namespace kmtrade
