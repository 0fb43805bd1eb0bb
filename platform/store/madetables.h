#pragma once

// Tables made inside a unit belong to it until it is committed for good: the session tells the
// tables of a connection when a unit of that connection ends (table.cpp keeps the list).

namespace store
{

class Connection;

// The unit at `level` of `c` was committed: what it made now belongs to the unit around it.
void madeTablesCommitted(Connection &c, int level);
// The unit at `level` of `c` was rolled back: what it (or a unit inside it) made is gone, and the
// tables that had it open are closed, so that the next open makes it again.
void madeTablesRolledBack(Connection &c, int level);

} // namespace store
