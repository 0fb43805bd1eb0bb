/*
 * Checks opening, writing to and closing ports, and reading their control settings. No hardware is
 * needed: the library opens one end of a pseudo-terminal by its device name, and the test reads
 * what arrives at the other. One PORTSTRUCT is passed through open, write and close, taking in the
 * name, settings and data and giving back the handle, byte count and status. Failures to open are
 * reported in message boxes, which the tests collect and compare.
 */
#include "util/ports.h"

#include "platform/rt/messages.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// A pseudo-terminal: the library writes to its device, the test reads at the other end.
class PseudoTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[64] = {};
        int slave = -1;
        ASSERT_EQ(openpty(&m_master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        // Just the name is kept; the library has to open the device itself, as it would a real
        // port.
        m_device = name;
    }
    void TearDown() override
    {
        // Runs after a failed assertion too. A port the test already closed has handle -1, and
        // nothing is left to close.
        VQXAPI_CLOSEPORT(m_port);
        ::close(m_master);
    }

    // Clears the whole field and copies at most size - 1 characters, so a terminating zero
    // remains.
    void setText(char *field, std::size_t size, const std::string &value)
    {
        std::memset(field, 0, size);
        std::strncpy(field, value.c_str(), size - 1);
    }

    // The bytes may arrive in several pieces, so reading goes on until enough are there. Five
    // seconds of silence or an error ends it with a short result, which fails the comparison
    // instead of hanging.
    std::string readMaster(std::size_t expected)
    {
        std::string out;
        while (out.size() < expected) {
            pollfd p { m_master, POLLIN, 0 };
            if (poll(&p, 1, 5000) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    int m_master = -1;
    std::string m_device;
    PORTSTRUCT m_port;
    rt::ScriptedMessages m_boxes;
};

} // namespace

TEST_F(PseudoTerminal, OpensAppliesSettingsWritesAndCloses)
{
    setText(m_port.PORTNAME, sizeof m_port.PORTNAME, m_device);
    setText(m_port.COMMSETTINGS, sizeof m_port.COMMSETTINGS, "baud=19200 parity=E data=7 stop=2");
    VQXAPI_OPENPORT(m_port);
    ASSERT_GE(m_port.PORTHANDLE, 0);
    EXPECT_EQ(m_port.ACCESSMODE, kPortReadWrite);
    EXPECT_EQ(m_boxes.count(), 0);

    termios tio {};
    ASSERT_EQ(tcgetattr(m_port.PORTHANDLE, &tio), 0);
    // A pseudo-terminal keeps the speed and the raw line; character size and parity exist only on
    // real lines, so those are read back from the settings the port was given.
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    // Without canonical mode and output processing, bytes pass unchanged; otherwise a line feed
    // could gain an extra carriage return.
    EXPECT_FALSE(tio.c_lflag & ICANON);
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_EQ(m_port.COMMDCB.baudRate, 19200u);
    EXPECT_EQ(m_port.COMMDCB.dataBits, 7);
    EXPECT_EQ(m_port.COMMDCB.parity, 'E');
    EXPECT_EQ(m_port.COMMDCB.stopBits, 2);

    // Control bytes are included on purpose, and sizeof data - 1 leaves out the terminating zero,
    // making 10 bytes.
    const char data[] = "LINE 1\r\n\x1b@";
    std::memcpy(m_port.OUTDATA, data, sizeof data - 1);
    m_port.OUTLENGTH = sizeof data - 1;
    VQXAPI_WRITEPORT(m_port);
    EXPECT_NE(m_port.WRITEOK, 0);
    EXPECT_EQ(m_port.BYTESWRITTEN, static_cast<std::int32_t>(sizeof data - 1));
    EXPECT_EQ(readMaster(sizeof data - 1), std::string(data, sizeof data - 1));

    // Writing nothing counts as success, unlike the write after closing below, which must clear
    // WRITEOK.
    m_port.OUTLENGTH = 0;
    VQXAPI_WRITEPORT(m_port);
    EXPECT_NE(m_port.WRITEOK, 0);
    EXPECT_EQ(m_port.BYTESWRITTEN, 0);

    VQXAPI_CLOSEPORT(m_port);
    EXPECT_EQ(m_port.PORTHANDLE, -1);
    VQXAPI_WRITEPORT(m_port);
    EXPECT_EQ(m_port.WRITEOK, 0);
}

TEST_F(PseudoTerminal, SettingsThatCannotBeReadLeaveThePortOpen)
{
    setText(m_port.PORTNAME, sizeof m_port.PORTNAME, m_device);
    // Neither the speed nor the parity is usable, but the port opens anyway and no message
    // appears.
    setText(m_port.COMMSETTINGS, sizeof m_port.COMMSETTINGS, "baud=12345 parity=Q");
    VQXAPI_OPENPORT(m_port);
    EXPECT_GE(m_port.PORTHANDLE, 0);
    EXPECT_EQ(m_boxes.count(), 0);
}

TEST_F(PseudoTerminal, LengthAboveTheBufferWritesTheBuffer)
{
    setText(m_port.PORTNAME, sizeof m_port.PORTNAME, m_device);
    VQXAPI_OPENPORT(m_port);
    ASSERT_GE(m_port.PORTHANDLE, 0);
    std::memset(m_port.OUTDATA, 'x', sizeof m_port.OUTDATA);
    // The length is cut to the 1024 bytes that OUTDATA holds; taking 5000 as given would read past
    // its end.
    m_port.OUTLENGTH = 5000;
    VQXAPI_WRITEPORT(m_port);
    EXPECT_EQ(m_port.BYTESWRITTEN, 1024);
    EXPECT_EQ(readMaster(1024).size(), 1024u);
}

TEST(Ports, UnknownPortsAreReportedByKind)
{
    rt::ScriptedMessages boxes;
    const struct {
        const char *name;
        const char *text;
    } cases[] = {
        { "COM99", "Unable to open COM port COM99|Error code: -1" },
        { "LPT99", "Unable to open LPT port LPT99|Error code: -1" },
        { "/dev/no-such-port", "Unable to open port.|Error code: -1" },
        { "/etc/passwd", "Unable to open port.|Error code: -1" },
    };
    for (const auto &c : cases) {
        PORTSTRUCT port;
        std::strncpy(port.PORTNAME, c.name, sizeof port.PORTNAME - 1);
        VQXAPI_OPENPORT(port);
        EXPECT_EQ(port.PORTHANDLE, -1) << c.name;
        EXPECT_EQ(boxes.last().text, QString::fromLatin1(c.text));
        VQXAPI_CLOSEPORT(port); // nothing to close
        EXPECT_EQ(port.PORTHANDLE, -1);
    }
    // One box for each failed open; closing a port that never opened adds none.
    EXPECT_EQ(boxes.count(), 4);
}

TEST(Ports, ReadsDeviceControlDefinitions)
{
    COMMDCB_T dcb;
    EXPECT_TRUE(buildCommDcb("baud=4800 parity=O data=7 stop=1", dcb));
    EXPECT_EQ(dcb.baudRate, 4800u);
    EXPECT_EQ(dcb.parity, 'O');
    EXPECT_EQ(dcb.dataBits, 7);
    // The short form gives the values by position, and a lower-case parity letter is stored as a
    // capital.
    EXPECT_TRUE(buildCommDcb("9600,n,8,2", dcb));
    EXPECT_EQ(dcb.baudRate, 9600u);
    EXPECT_EQ(dcb.parity, 'N');
    EXPECT_EQ(dcb.stopBits, 2);
    const COMMDCB_T before = dcb;
    // The speed is valid here but 9 data bits are not, so the definition is refused and the 9 must
    // not reach dcb.
    EXPECT_FALSE(buildCommDcb("baud=9600 data=9", dcb));
    EXPECT_FALSE(buildCommDcb("speed=fast", dcb));
    EXPECT_FALSE(buildCommDcb("", dcb));
    EXPECT_EQ(dcb.dataBits, before.dataBits);
}
