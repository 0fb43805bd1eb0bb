#pragma once

// Rebuilds the delivery state of sales orders from the delivery orders ("SEO" stock documents) that
// carry their account and customer P/O number, and from it the committed quantities of their
// products. The run is one unit of work held open from its first read to its end, and goes a step
// at a time (one order or one delivery order), so that a window can give way between steps and
// Cancel can take everything back.

#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace abc
{
class Context;
}

namespace kmtrade
{

struct SalesRecalcOptions {
    bool byNumber = false; // one order by its number, else every order from the date on
    std::int32_t date = 0;
    QString number;
    bool samePrice = true; // a delivery line fills only order lines of its own price
};

class SalesOrderRecalc
{
public:
    enum class State { Running, Done, NothingToDo, Failed, Cancelled };

    SalesOrderRecalc(abc::Context &db, const SalesRecalcOptions &options);
    // A run left before its end is rolled back.
    ~SalesOrderRecalc();
    SalesOrderRecalc(const SalesOrderRecalc &) = delete;
    SalesOrderRecalc &operator=(const SalesOrderRecalc &) = delete;

    // One step: opening, one order, one delivery order or a batch of products. False once the
    // run has ended (its state says how).
    bool step();
    // Steps until the end.
    State run();
    // Takes back everything the run wrote.
    void cancel();

    State state() const;
    // What the run works on now ("Resetting sales order: 1001").
    QString where() const;
    // The end message: the result, or the failure.
    QString message() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kmtrade
