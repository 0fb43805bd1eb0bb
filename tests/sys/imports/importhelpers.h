#pragma once

// What the tests of the product, sales-order and installation imports share.

#include "platform/rt/text.h"
#include "tests/support/rawsql.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Makes every insert into a table of a database fail, through a connection of its own: a fault put
// behind the record layer.
inline void failInserts(const QString &folder, const char *table)
{
    const QByteArray s = QByteArray("CREATE TRIGGER fail_") + table + " BEFORE INSERT ON " + table
        + " BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
    EXPECT_EQ(testsupport::rawSql(folder + u'/', QString::fromUtf8(s)), "");
}

// The texts of an import log's lines, without their date and time.
inline QStringList importLogTexts(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
        out << rt::clip(line.mid(20).remove(u'\r'));
    return out;
}
