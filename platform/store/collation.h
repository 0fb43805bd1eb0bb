#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace store
{

// The order of case-insensitive keys: letters compare without regard to case or accents first
// ("Émile" sorts between "Eli" and "Eve"), then by their case-folded form, so "émile" and "ÉMILE"
// are one key and "Emile" another. Trailing blanks never count.
int compareNoCase(const QString &a, const QString &b);
int compareNoCaseUtf8(const char *a, int na, const char *b, int nb);

// The sort key of a text in that order: bytes whose memcmp order (shorter first when one is the
// start of the other) and equality are exactly compareNoCase's, so that a server without our
// collation orders and compares them as SQLite does with it.
QByteArray noCaseSortKey(const QString &text);
QByteArray noCaseSortKeyUtf8(const char *text, int bytes);

// The two weights of one character in that order: its base letter (0 for a combining mark, which
// the first pass skips) and its case-folded self. A server that computes sort keys itself maps
// characters by them.
void noCaseWeights(char32_t cp, char32_t &primary, char32_t &folded);

// Registers the collation under the name KMNOCASE.
void registerCollation(sqlite3 *db);

} // namespace store
