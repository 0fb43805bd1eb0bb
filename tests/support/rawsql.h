#pragma once

// SQL run on a database folder's tables behind the record layer, on a connection of its own: a fault
// or an older state a test puts where the program cannot see it coming. Tests write it as SQLite
// takes it; on the test server the same statement is made the server's: the dictionary's upper-case
// column names quoted, a failing trigger a trigger function of its own, PRAGMAs (SQLite's file
// housekeeping) nothing.

#include "platform/store/backend.h"
#include "platform/store/collation.h"
#include "platform/store/dialect.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>

namespace testsupport
{

namespace rawsql_detail
{

// The statement's words that are column names of the schema (in any case, but for the SQL words a
// column may share), in double quotes as the schema spells them; literals untouched.
inline QString quoteColumns(const QString &sql, const QSet<QString> &names)
{
    static const QSet<QString> kWords = { QStringLiteral("DESC"), QStringLiteral("ASC"), QStringLiteral("KEY"),
        QStringLiteral("ORDER"), QStringLiteral("GROUP"), QStringLiteral("TYPE"), QStringLiteral("DATE"),
        QStringLiteral("TIME"), QStringLiteral("END"), QStringLiteral("SET"), QStringLiteral("NEW"),
        QStringLiteral("OLD") };
    QHash<QString, QString> columns;
    for (const QString &n : names)
        columns.insert(n.toUpper(), n);
    QString out;
    int i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const int end = sql.indexOf(c, i + 1);
            const int stop = end < 0 ? sql.size() : end + 1;
            out += sql.mid(i, stop - i);
            i = stop;
        } else if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            const QString word = sql.mid(i, j - i);
            const QString upper = word.toUpper();
            const bool column = columns.contains(upper) && (word == columns.value(upper) || !kWords.contains(upper));
            out += column ? u'"' + columns.value(upper) + u'"' : word;
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

inline std::string onServer(const store::ServerPlace &place, const QString &statement)
{
    PGconn *c = PQconnectdb(place.conninfo.toUtf8().constData());
    std::string failure;
    const auto run = [&](const QString &sql) {
        if (!failure.empty())
            return QList<QString>();
        QList<QString> firstColumn;
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(r); ++row)
                firstColumn << QString::fromUtf8(PQgetvalue(r, row, 0));
        } else if (st != PGRES_COMMAND_OK) {
            failure = PQerrorMessage(c);
        }
        PQclear(r);
        return firstColumn;
    };
    if (PQstatus(c) != CONNECTION_OK) {
        failure = PQerrorMessage(c);
        PQfinish(c);
        return failure;
    }
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    const QString schema = QStringLiteral("\"") + place.schema + u'"';
    run(QStringLiteral("SET search_path = ") + schema);
    const QString escapedSchema = QString(place.schema).replace(u'\'', QStringLiteral("''"));
    QSet<QString> columns;
    for (const QString &name : run(QStringLiteral("SELECT DISTINCT column_name FROM information_schema.columns "
                                                  "WHERE table_schema = '%1'")
                                       .arg(escapedSchema)))
        if (name != name.toLower())
            columns.insert(name);

    // The sort keys that the record layer keeps beside the texts of case-insensitive keys, made by a
    // trigger while the statement runs in the tables it names: what it writes is then found in key
    // order, and a unique key compares it, as on SQLite.
    static const QRegularExpression kWord(QStringLiteral("\\w+"));
    QSet<QString> named;
    for (const QRegularExpressionMatch &m : kWord.globalMatch(statement))
        named.insert(m.captured().toLower());
    QHash<QString, QStringList> keyColumns;
    for (const QString &row : run(QStringLiteral("SELECT table_name || '.' || column_name FROM "
                                                 "information_schema.columns WHERE table_schema = '%1' AND "
                                                 "column_name LIKE '%\\_\\_k'")
                                      .arg(escapedSchema)))
        if (named.contains(row.section(u'.', 0, 0)))
            keyColumns[row.section(u'.', 0, 0)] << row.section(u'.', 1).chopped(3);
    const QString key = QString::fromStdString(store::Dialect::functionName(store::Dialect::Function::Key));
    // A table the program itself keeps open in a unit gets no trigger (its lock is not waited for).
    const auto made = [&](const QString &sql) {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    made(QStringLiteral("SET lock_timeout = '2s'"));
    QStringList keyed;
    for (auto it = keyColumns.constBegin(); it != keyColumns.constEnd(); ++it) {
        QString sets;
        for (const QString &column : it.value())
            sets += QStringLiteral("NEW.\"%1__k\" := %2(NEW.\"%1\"); ").arg(column, key);
        if (made(QStringLiteral("CREATE OR REPLACE FUNCTION \"%1_rawkeys\"() RETURNS trigger LANGUAGE plpgsql AS "
                                "$f$ BEGIN %2RETURN NEW; END $f$")
                     .arg(it.key(), sets))
            && made(QStringLiteral("CREATE TRIGGER km_rawkeys BEFORE INSERT OR UPDATE ON \"%1\" FOR EACH ROW "
                                   "EXECUTE FUNCTION \"%1_rawkeys\"()")
                        .arg(it.key())))
            keyed << it.key();
    }
    made(QStringLiteral("SET lock_timeout = 0"));

    static const QRegularExpression kTrigger(
        QStringLiteral("^\\s*CREATE TRIGGER (\\w+) (BEFORE|AFTER) (\\w+) ON (\\w+)(?: WHEN (.*?))? BEGIN SELECT "
                       "RAISE\\(ABORT, '([^']*)'\\); END;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kDropTrigger(
        QStringLiteral("^\\s*DROP TRIGGER (\\w+);?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &part : statement.split(u';', Qt::SkipEmptyParts)) {
        const QString one = part.trimmed();
        if (one.isEmpty() || one.startsWith(QLatin1String("PRAGMA"), Qt::CaseInsensitive))
            continue;
        // A trigger's body holds a ';' of its own: it is taken whole below.
        if (one.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive)
            || one.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
            continue;
        const QRegularExpressionMatch drop = kDropTrigger.match(one);
        if (drop.hasMatch()) {
            const QString name = drop.captured(1);
            for (const QString &table :
                run(QStringLiteral("SELECT c.relname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN "
                                   "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '%1' AND t.tgname = '%2'")
                        .arg(escapedSchema, name.toLower())))
                run(QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, table));
            continue;
        }
        run(quoteColumns(one, columns));
    }
    const QRegularExpressionMatch trigger = kTrigger.match(statement);
    if (trigger.hasMatch()) {
        const QString name = trigger.captured(1);
        const QString message = trigger.captured(6);
        run(QStringLiteral("CREATE OR REPLACE FUNCTION %1_fn() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN RAISE EXCEPTION "
                           "'%2'; END $f$")
                .arg(name, message));
        QString when = trigger.captured(5).trimmed();
        if (when == u'1')
            when.clear(); // always
        run(QStringLiteral("CREATE TRIGGER %1 %2 %3 ON %4 FOR EACH ROW %5 EXECUTE FUNCTION %1_fn()")
                .arg(name, trigger.captured(2), trigger.captured(3), trigger.captured(4),
                    when.isEmpty() ? QString() : QStringLiteral("WHEN (") + quoteColumns(when, columns) + u')'));
    } else if (statement.contains(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive) && failure.empty()) {
        failure = "a trigger this helper cannot make on the server: " + statement.toStdString();
    }
    // Gone again whether or not the statement ran.
    const std::string ran = failure;
    failure.clear();
    for (const QString &table : keyed)
        run(QStringLiteral("DROP TRIGGER km_rawkeys ON \"%1\"; DROP FUNCTION \"%1_rawkeys\"()").arg(table));
    if (!ran.empty())
        failure = ran;
    PQfinish(c);
    return failure;
}

} // namespace rawsql_detail

// The first column of the first row `query` gives on the tables of `folder` ("" when none).
inline QString rawValue(const QString &folder, const QString &query)
{
    QString value;
    if (const std::optional<store::ServerPlace> place = store::serverPlace(folder)) {
        PGconn *c = PQconnectdb(place->conninfo.toUtf8().constData());
        if (PQstatus(c) == CONNECTION_OK) {
            PQclear(PQexec(c, (QStringLiteral("SET search_path = \"") + place->schema + u'"').toUtf8().constData()));
            QSet<QString> columns;
            PGresult *names = PQexec(c, "SELECT DISTINCT column_name FROM information_schema.columns "
                                        "WHERE table_schema = current_schema()");
            for (int row = 0; PQresultStatus(names) == PGRES_TUPLES_OK && row < PQntuples(names); ++row)
                if (const QString name = QString::fromUtf8(PQgetvalue(names, row, 0)); name != name.toLower())
                    columns.insert(name);
            PQclear(names);
            PGresult *r = PQexec(c, rawsql_detail::quoteColumns(query, columns).toUtf8().constData());
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
                value = QString::fromUtf8(PQgetvalue(r, 0, 0));
            PQclear(r);
        }
        PQfinish(c);
        return value;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((folder + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
            nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// Runs `statement` on the tables of `folder` (ending in '/'); "" when it ran, else why not.
inline std::string rawSql(const QString &folder, const QString &statement)
{
    if (const std::optional<store::ServerPlace> place = store::serverPlace(folder))
        return rawsql_detail::onServer(*place, statement);
    sqlite3 *db = nullptr;
    std::string failure;
    if (sqlite3_open((folder + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK) {
        failure = sqlite3_errmsg(db);
    } else {
        store::registerCollation(db); // the keys' own order, as the record layer has it
        char *message = nullptr;
        if (sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
            failure = message ? message : "failed";
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return failure;
}

} // namespace testsupport
