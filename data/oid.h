#pragma once

#include "platform/rt/date.h"
#include "platform/rt/text.h"

#include <QString>

#include <cstdint>
#include <mutex>

namespace abc
{
class Context;
}

namespace kmdata
{

// A counter of OBJFACT that passes this bound starts again at 1.
inline constexpr std::int32_t kOidCarryBound = 2147438647;

// The three counters of OBJFACT as one reservation left them.
struct OidBlock {
    std::int32_t high1 = 0;
    std::int32_t high2 = 0;
    std::int32_t high3 = 0;
    bool operator==(const OidBlock &) const = default;
};

// Raises the block by one: HIGHVAL3, carrying into HIGHVAL2 and on into HIGHVAL1. True when
// HIGHVAL1 has passed the bound (it keeps its raised value).
bool raiseOidBlock(OidBlock &block);

// An object id: the date, the time, the sequence, HIGHVAL2 and HIGHVAL3, each in base 16 at a fixed
// width (6, 6, 8, 4 and 8 digits), one after the other: 32 characters. Fixed widths keep ids of
// different blocks apart; parts of varying length could run into one another.
rt::Text<32> composeOid(rt::Date day, rt::Time time, std::int32_t sequence, std::int32_t high2, std::int32_t high3);

// The object-id generator of one process: the block reserved last, the sequence of this run and
// the last id composed, shared by every thread. Composing is serialised, so two threads never get
// the same id; a reservation reads, raises and writes OBJFACT in one write transaction, so no other
// process or workstation gets the same block.
class OidGenerator
{
public:
    // A new id at this moment; the sequence moves on.
    rt::Text<32> next();
    rt::Text<32> next(rt::Date day, rt::Time time);
    // Reserves a new block through `context` (OBJFACT is opened through the common opener); the
    // sequence starts again at 1 whether or not the reservation succeeded.
    void reserve(abc::Context &context);

    rt::Text<32> lastId() const;
    OidBlock block() const;
    std::int32_t sequence() const;
    // Puts the generator in a given state (program start is the default one).
    void reset(const OidBlock &block = {}, std::int32_t sequence = 0);

private:
    mutable std::mutex m_mutex;
    std::mutex m_reserveMutex;
    OidBlock m_block;
    std::int32_t m_sequence = 0;
    rt::Text<32> m_lastId;
};

} // namespace kmdata
