/*
 * Opens, configures, writes and closes a serial or parallel device through POSIX calls, with the
 * caller's PORTSTRUCT carrying the state from call to call. Opening turns the port name into a
 * device path, takes the descriptor, then parses the settings text and applies it to the line.
 * PORTHANDLE links the calls: it holds the descriptor after a successful open and -1 otherwise,
 * and writing and closing both test it first.
 */
#include "util/ports.h"

#include "platform/rt/messages.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// The length is bounded by the array size, so a field filled to its last byte without a
// terminating zero is still read correctly.
QByteArray fixedText(const char *buffer, std::size_t size)
{
    return QByteArray(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

// The device behind a port name; empty when the name names no device.
QByteArray devicePath(const QByteArray &name)
{
    const QByteArray upper = name.trimmed().toUpper();
    bool ok = false;
    if (upper.startsWith("COM")) {
        // Port names count from 1 and devices from 0, so "COM1" gives /dev/ttyS0. "COM0", "COM"
        // and "COMX" give an empty path.
        const int n = upper.mid(3).toInt(&ok);
        return ok && n >= 1 ? "/dev/ttyS" + QByteArray::number(n - 1) : QByteArray();
    }
    if (upper.startsWith("LPT")) {
        const int n = upper.mid(3).toInt(&ok);
        return ok && n >= 1 ? "/dev/lp" + QByteArray::number(n - 1) : QByteArray();
    }
    const QByteArray path = name.trimmed();
    if (path.startsWith("/dev/") && !path.contains("/../"))
        return path;
    return {};
}

// B0 doubles as the "not supported" answer, which callers must test: set as a real speed, it would
// hang up the line.
speed_t speedOf(std::uint32_t baud)
{
    switch (baud) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

// Starts from the line's current attributes and changes only what is needed. A device that is not
// a terminal, such as a parallel port, fails at tcgetattr and is left as it is.
bool applyDcb(int fd, const COMMDCB_T &dcb)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    const speed_t speed = speedOf(dcb.baudRate);
    if (speed == B0 || cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return false;
    // The data size is a multi-bit field, so it must be cleared before a new value is OR-ed in;
    // cfmakeraw has just set it to 8 bits.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    switch (dcb.dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    default:
        tio.c_cflag |= CS8;
        break;
    }
    if (dcb.parity == 'E')
        tio.c_cflag |= PARENB;
    else if (dcb.parity == 'O')
        tio.c_cflag |= PARENB | PARODD;
    if (dcb.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // CLOCAL ignores the modem control lines, so a missing carrier does not block the port; CREAD
    // turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

bool buildCommDcb(const char *definition, COMMDCB_T &dcb)
{
    const QByteArray text = QByteArray(definition).trimmed().toLower();
    if (text.isEmpty())
        return false;
    // Parsing works on a copy, so a failure halfway leaves the caller's settings alone. Values the
    // text does not name keep what dcb already held: "9600,e" changes only speed and parity.
    COMMDCB_T out = dcb;
    bool ok = true;
    // Accepts exactly one letter of n, o, e, m, s. Mark and space parity are stored as N, since
    // applyDcb knows only even and odd.
    const auto setParity = [&](const QByteArray &v) {
        if (v.size() != 1 || !QByteArray("noems").contains(v.at(0)))
            return false;
        const char p = v.toUpper().at(0);
        out.parity = (p == 'M' || p == 'S') ? 'N' : p;
        return true;
    };
    if (!text.contains('=')) {
        // Short form: baud,parity,data,stop
        const QList<QByteArray> bits = text.split(',');
        if (bits.isEmpty() || bits.size() > 4)
            return false;
        out.baudRate = bits[0].trimmed().toUInt(&ok);
        if (ok && bits.size() > 1)
            ok = setParity(bits[1].trimmed());
        if (ok && bits.size() > 2)
            out.dataBits = static_cast<std::uint8_t>(bits[2].trimmed().toUInt(&ok));
        if (ok && bits.size() > 3)
            out.stopBits = static_cast<std::uint8_t>(bits[3].trimmed().toUInt(&ok));
    } else {
        for (const QByteArray &item : text.simplified().split(' ')) {
            // An item needs a key before its "=", and no spaces around it: "baud = 9600" splits
            // into three items and is rejected.
            const int eq = item.indexOf('=');
            if (eq <= 0)
                return false;
            const QByteArray key = item.left(eq);
            const QByteArray value = item.mid(eq + 1);
            // A stop value of 1.5 is stored as 1, because termios offers only one or two stop
            // bits. Unknown keys reject the whole definition.
            if (key == "baud")
                out.baudRate = value.toUInt(&ok);
            else if (key == "parity")
                ok = setParity(value);
            else if (key == "data")
                out.dataBits = static_cast<std::uint8_t>(value.toUInt(&ok));
            else if (key == "stop")
                out.stopBits = static_cast<std::uint8_t>(value == "1.5" ? 1 : value.toUInt(&ok));
            else if (key == "to" || key == "xon" || key == "odsr" || key == "octs" || key == "dtr" || key == "rts"
                || key == "idsr")
                ; // flow-control options: the raw line keeps its own
            else
                return false;
            if (!ok)
                return false;
        }
    }
    // Both forms meet here, so every accepted definition has 5 to 8 data bits, 1 or 2 stop bits
    // and a speed that speedOf knows.
    if (!ok || out.dataBits < 5 || out.dataBits > 8 || (out.stopBits != 1 && out.stopBits != 2)
        || speedOf(out.baudRate) == B0)
        return false;
    dcb = out;
    return true;
}

void VQXAPI_OPENPORT(PORTSTRUCT &port)
{
    port.ACCESSMODE = kPortReadWrite;
    const QByteArray name = fixedText(port.PORTNAME, sizeof port.PORTNAME);
    const QByteArray path = devicePath(name);
    int fd = -1;
    // O_NOCTTY keeps the line from becoming the program's controlling terminal, and O_CLOEXEC
    // keeps the descriptor from leaking into programs started later.
    if (!path.isEmpty())
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd) && ioctl(fd, TIOCEXCL) != 0) {
        // Another user holds the line exclusively.
        ::close(fd);
        fd = -1;
    }
    port.PORTHANDLE = fd;
    if (fd < 0) {
        const QString clipped = QString::fromLocal8Bit(name).trimmed();
        const QString prefix = clipped.left(3).toUpper();
        QString text;
        if (prefix == QLatin1String("COM"))
            text = QStringLiteral("Unable to open COM port ") + clipped + QStringLiteral("|Error code: -1");
        else if (prefix == QLatin1String("LPT"))
            text = QStringLiteral("Unable to open LPT port ") + clipped + QStringLiteral("|Error code: -1");
        else
            text = QStringLiteral("Unable to open port.|Error code: -1");
        rt::message(text);
        return;
    }
    const QByteArray settings = fixedText(port.COMMSETTINGS, sizeof port.COMMSETTINGS);
    if (buildCommDcb(settings.constData(), port.COMMDCB))
        applyDcb(fd, port.COMMDCB);
}

void VQXAPI_WRITEPORT(PORTSTRUCT &port)
{
    // An OUTLENGTH of 2000 becomes 1024 and a negative one 0, so the loop stays inside OUTDATA.
    // With length 0 and an open port nothing is written and WRITEOK is 1.
    const std::int32_t length = std::clamp<std::int32_t>(port.OUTLENGTH, 0, sizeof port.OUTDATA);
    std::int32_t written = 0;
    bool ok = port.PORTHANDLE >= 0;
    // write may take only part of the data, so the loop goes on from the first unsent byte. An
    // interrupted call is repeated; any other failure ends it, with BYTESWRITTEN telling how much
    // went out.
    while (ok && written < length) {
        const ssize_t n = ::write(port.PORTHANDLE, port.OUTDATA + written, static_cast<std::size_t>(length - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<std::int32_t>(n);
    }
    port.BYTESWRITTEN = written;
    port.WRITEOK = ok ? 1 : 0;
}

void VQXAPI_CLOSEPORT(PORTSTRUCT &port)
{
    // Makes a second close harmless: the descriptor number may by then belong to another file.
    if (port.PORTHANDLE == -1)
        return;
    ::close(port.PORTHANDLE);
    port.PORTHANDLE = -1;
}
