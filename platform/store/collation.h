#pragma once

#include <QString>

struct sqlite3;

namespace store
{

// The order of case-insensitive keys: letters compare without regard to case or accents first
// ("Émile" sorts between "Eli" and "Eve"), then by their case-folded form, so "émile" and "ÉMILE"
// are one key and "Emile" another. Trailing blanks never count.
int compareNoCase(const QString &a, const QString &b);
int compareNoCaseUtf8(const char *a, int na, const char *b, int nb);

// Registers the collation under the name KMNOCASE.
void registerCollation(sqlite3 *db);

} // namespace store
