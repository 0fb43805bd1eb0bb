#pragma once

// Makes every insert into a table of a database fail, through a connection of its own: a fault put
// behind the record layer.

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

inline void failInserts(const QString &folder, const char *table)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + QStringLiteral("/kestrova.db")).toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray s = QByteArray("CREATE TRIGGER fail_") + table + " BEFORE INSERT ON " + table
        + " BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
    char *message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, s.constData(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}
