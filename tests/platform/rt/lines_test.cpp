#include "platform/rt/lines.h"

#include <QBuffer>

#include <gtest/gtest.h>

// Lines come whole with their '\n'; one longer than the limit comes in pieces, the rest of it on the
// following calls; the last line needs no '\n'; the end says false and leaves the last line alone.
TEST(LinesTest, LinesComeWholeOrInPiecesOfTheLimit)
{
    QByteArray bytes("short\n\nabcdefghij\nlast");
    QBuffer device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QByteArray buffer;
    QByteArray line;
    QList<QByteArray> read;
    while (rt::readLineInto(device, buffer, 5, line))
        read << line;
    EXPECT_EQ(read, QList<QByteArray>({ "shor", "t\n", "\n", "abcd", "efgh", "ij\n", "last" }));
    EXPECT_EQ(line, "last");
    EXPECT_EQ(buffer.size(), 5);
}
