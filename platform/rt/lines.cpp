/*
 * Copies a line out of a reused buffer; readLine() ends its data with a zero byte, so a max of 10
 * yields 9 bytes at most.
 */
#include "platform/rt/lines.h"

#include <QIODevice>

namespace rt
{

bool readLineInto(QIODevice &device, QByteArray &buffer, qsizetype max, QByteArray &line)
{
    if (buffer.size() != max)
        buffer.resize(max);
    const qint64 n = device.readLine(buffer.data(), buffer.size());
    if (n <= 0)
        return false;
    line = QByteArray(buffer.constData(), n);
    return true;
}

} // namespace rt
