#pragma once

// The bare side of a bench's server pass: libpq on the schema of an installation's data folder, as
// an expert would query the tables the record layer made there, by their indexes. A text key the
// record layer compares without regard to case is indexed by its sort-key column ("NAME__k"), which
// the schema's own function makes from a text: key("NAME", "text") writes that test.

#include "bench/barepq.h"
#include "platform/store/backend.h"
#include "platform/store/collation.h"
#include "platform/store/dialect.h"

#include <QElapsedTimer>
#include <QString>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace serverbare
{

// A connection to the schema of the server folder `data`; null (with a note) when it is none.
inline PGconn *connect(const QString &data)
{
    const std::optional<store::ServerPlace> place = store::serverPlace(data);
    if (!place)
        return nullptr;
    PGconn *c = PQconnectdb(place->conninfo.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s", PQerrorMessage(c));
        PQfinish(c);
        return nullptr;
    }
    barepq::exec(c, "SET search_path = " + store::Dialect::quote(place->schema));
    return c;
}

// The sort key of the text `expr` gives, made by the schema's function.
inline std::string sortKey(const std::string &expr)
{
    return store::Dialect::functionName(store::Dialect::Function::Key) + "(" + expr + ")";
}

// The sort key of a constant text, as the record layer writes it beside the text: a bytea literal
// the planner sees, as it sees the record layer's bound key.
inline std::string sortKeyOf(const QString &text)
{
    return "'\\x" + store::noCaseSortKey(text).toHex().toStdString() + "'::bytea";
}

// `column`'s sort key ("alias.COLUMN" or "COLUMN") equal to that of `text`.
inline std::string key(const std::string &column, const std::string &text)
{
    const std::size_t dot = column.find('.');
    const std::string alias = dot == std::string::npos ? std::string() : column.substr(0, dot + 1);
    return alias + "\"" + column.substr(dot == std::string::npos ? 0 : dot + 1)
        + "__k\" = " + sortKeyOf(QString::fromStdString(text));
}

// Rows of a statement run without parameters; -1 on failure.
inline long rows(PGconn *c, const std::string &sql)
{
    PGresult *r = PQexec(c, sql.c_str());
    const long n = PQresultStatus(r) == PGRES_TUPLES_OK ? long(PQntuples(r)) : -1;
    if (n < 0)
        std::fprintf(stderr, "libpq: %s", PQerrorMessage(c));
    PQclear(r);
    return n;
}

// The best of `rounds` timed runs of `run`, after one untimed run that warms the server's cache and
// prepares what the run prepares.
template <typename Run>
double best(Run run, int rounds = 5)
{
    run();
    double out = -1;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        out = out < 0 ? ms : std::min(out, ms);
    }
    return out;
}

} // namespace serverbare
