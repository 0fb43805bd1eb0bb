/*
 * Checks that an import log entry is stored as date, time and text, and how an overlong, an empty
 * and a blank-padded text come out. The first test points the log at a temporary file, writes
 * through the file manager, closes the log and reads the stored lines back. The second passes a
 * fixed date and time straight to the line builder, so its results can be compared exactly.
 */
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/wfile01.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "sys/lookups/importlog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

TEST(ImportLog, ALineIsCutTo255AndLosesItsTrailingBlanks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("contact.log"));
    {
        QFile empty(path);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    abc::Context db(kmdata::registry());
    db.setFileName(kmdata::WFILE01::info(), path);
    abc::FileManager &log = kmdata::Access_WFILE01(db);
    ASSERT_TRUE(log.open().ok());
    QString text;
    // 30 pieces of 9 characters make 270. The stamp and its space take 20, so 235 of them fit into
    // a line of 255.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("%1abcdefgh").arg(i % 10);
    WriteImportLog(db, text);
    WriteImportLog(db, QString());
    WriteImportLog(db, QStringLiteral("Contact 17 added   "));
    log.close();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_EQ(lines[0].size(), 255);
    EXPECT_EQ(lines[0].mid(20), text.left(235));
    EXPECT_TRUE(stamp.match(lines[0].left(19)).hasMatch()) << qPrintable(lines[0].left(19));
    // With no text the line is the 19 characters of the stamp, without the separating space.
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch()) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" Contact 17 added")));
}

TEST(ImportLog, TheLineIsDateTimeAndText)
{
    EXPECT_EQ(kmsys::importLogLine(QStringLiteral("31/12/2026"), QStringLiteral("23:59:01"), QStringLiteral("x")),
        QStringLiteral("31/12/2026 23:59:01 x"));
    EXPECT_EQ(kmsys::importLogLine(QStringLiteral("31/12/2026"), QStringLiteral("23:59:01"), QString()),
        QStringLiteral("31/12/2026 23:59:01"));
}

} // namespace
