#pragma once

#include <QByteArray>

class QIODevice;

namespace rt
{

// Reads the next line of `device`, its '\n' kept, into `line`: at most `max` - 1 bytes of it, the
// rest left for the next call. The bytes go through `buffer`, which the caller keeps from one line
// to the next, so a file of many short lines costs no allocation of `max` bytes for each. False at
// the end of the device or on a read error.
bool readLineInto(QIODevice &device, QByteArray &buffer, qsizetype max, QByteArray &line);

} // namespace rt
