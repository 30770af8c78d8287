/*
 * Tests the serial port code without hardware, using folders that imitate the system's device list
 * and pseudo-terminals that stand in for devices. The first tests cover which ports are listed and
 * how a configuration maps onto termios and back. The later ones open a pseudo-terminal's slave by
 * path through SerialPort and start a reader or writer on it, while the test writes, reads or
 * closes the master end. Closing the master plays an unplugged device. Reader results cross from
 * another thread, so they are kept under a mutex and waited for, not read straight after an
 * action.
 */
#include "support/TestHelpers.h"

#include "comm/SerialPort.h"
#include "comm/VeltCommSerialPortInput.h"
#include "comm/VeltCommSerialPortOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    /** A pseudo-terminal: the port opens the slave, the test plays the device on the master. */
    struct PseudoTerminal
    {
        PseudoTerminal()
        {
            int slave = -1;
            char name[256] {};
            EXPECT_EQ (::openpty (&master, &slave, name, nullptr, nullptr), 0);
            // The slave's path is what the tests hand to SerialPort::open, just as they would a
            // device path.
            path = name;
            ::close (slave);   // the port opens it by name; the master keeps the pair alive
            ::fcntl (master, F_SETFL, ::fcntl (master, F_GETFL) | O_NONBLOCK);
        }

        ~PseudoTerminal()        { closeMaster(); }

        void closeMaster()
        {
            if (master >= 0)
                ::close (master);
            // Resetting to -1 lets a test close the master early: the destructor calls this again,
            // and closing the old number twice could hit a descriptor opened since.
            master = -1;
        }

        /** Reads what the port wrote, until `count` bytes have come or the time is up. */
        std::vector<std::uint8_t> readFromPort (size_t count, int timeoutMs = 10000)
        {
            std::vector<std::uint8_t> bytes;
            // On a time-out the bytes read so far are returned, so the caller's comparison fails
            // instead of the test hanging.
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (bytes.size() < count && juce::Time::getMillisecondCounter() < deadline)
            {
                // Waiting in slices of at most 100 ms brings the loop back to check the deadline
                // even when the port writes nothing.
                pollfd fd { master, POLLIN, 0 };
                if (::poll (&fd, 1, 100) <= 0)
                    continue;

                std::uint8_t chunk[4096];
                const auto n = ::read (master, chunk, sizeof (chunk));
                // A chunk is added whole, so the result can be longer than `count`; surplus bytes
                // then show up in the caller's comparison.
                if (n > 0)
                    bytes.insert (bytes.end(), chunk, chunk + n);
            }

            return bytes;
        }

        int master = -1;
        juce::String path;
    };

    /** For the port's reader and writer threads. */
    bool waitFor (const std::function<bool()>& condition)
    {
        return test::pumpMessagesUntil ("the port's threads", condition);
    }
}

//==================================================================================================
TEST (SerialPortList, UsbSerialDevicesInAStableOrder)
{
    test::ScopedTestFolder sys;
    // Created out of order on purpose. ttyS0 and tty1 have a device entry too, yet must be left
    // out because of their names.
    for (const auto* name : { "ttyUSB1", "ttyACM10", "ttyACM2", "ttyS0", "ttyUSB0", "ttyACM0", "tty1" })
        ASSERT_TRUE ((sys / name).getChildFile ("device").createDirectory());
    ASSERT_TRUE ((sys / "ttyACM7").createDirectory());   // no device behind it

    const auto ports = SerialPort::listPorts (sys.get(), nullptr);

    // ACM ports come before USB ones and numbers sort by value, so ttyACM2 precedes ttyACM10,
    // which plain text order would reverse.
    EXPECT_EQ (ports.getAllKeys(), (juce::StringArray { "ttyACM0", "ttyACM2", "ttyACM10", "ttyUSB0", "ttyUSB1" }));
    EXPECT_EQ (ports.getAllValues(), (juce::StringArray { "/dev/ttyACM0", "/dev/ttyACM2", "/dev/ttyACM10", "/dev/ttyUSB0", "/dev/ttyUSB1" }));
}

TEST (SerialPortList, TheOverrideIsTheWholeList)
{
    test::ScopedTestFolder sys;
    // A device that would be listed without an override; its absence from the results shows that
    // the override replaces the scan and does not add to it.
    ASSERT_TRUE ((sys / "ttyACM0").getChildFile ("device").createDirectory());

    struct Case { const char* overrideText; juce::StringArray paths; };
    // In the second case the empty parts between and after the colons are skipped and the repeated
    // /dev/pts/3 is kept once, at its first place.
    const Case cases[] {
        { "/tmp/b/port:/dev/pts/3",           { "/tmp/b/port", "/dev/pts/3" } },
        { "/dev/pts/3::/tmp/a:/dev/pts/3:",   { "/dev/pts/3", "/tmp/a" } },
        { "",                                 {} },
    };

    for (const auto& c : cases)
    {
        const auto ports = SerialPort::listPorts (sys.get(), c.overrideText);
        EXPECT_EQ (ports.getAllValues(), c.paths) << c.overrideText;
        EXPECT_EQ (ports.getAllKeys(), c.paths) << c.overrideText;
    }

    // A folder that does not exist gives an empty list.
    EXPECT_EQ (SerialPort::listPorts (juce::File ("/no/such/folder"), nullptr).size(), 0);
}

TEST (SerialPortList, ReadsTheEnvironmentVariable)
{
    ::setenv ("SOLVANE_SERIAL_PORTS", "/dev/pts/77:/dev/pts/78", 1);
    // The result is taken before the variable is unset, and the variable is unset before the
    // check, so later tests in this process do not see it.
    const auto ports = SerialPort::listPorts();
    ::unsetenv ("SOLVANE_SERIAL_PORTS");

    EXPECT_EQ (ports.getAllValues(), (juce::StringArray { "/dev/pts/77", "/dev/pts/78" }));
}

//==================================================================================================
TEST (SerialPortConfig, EveryCombinationMapsOntoTermiosAndBack)
{
    int checked = 0;

    for (juce::uint32 baud : { 9600u, 115200u, 921600u })
        for (int dataBits = 5; dataBits <= 8; ++dataBits)
            for (int parity = 0; parity <= 4; ++parity)
                for (int stopBits : { 0, 2 })
                    for (int flow = 0; flow <= 2; ++flow)
                    {
                        const SerialPortConfig config { baud, dataBits, parity, stopBits, flow };
                        // Starts zeroed, so whatever fromTermios reads back was put there by
                        // toTermios and not left over from the previous combination.
                        termios settings {};
                        ASSERT_TRUE (SerialPort::toTermios (config, settings));
                        EXPECT_EQ (SerialPort::fromTermios (settings), config)
                            << baud << " " << dataBits << " " << parity << " " << stopBits << " " << flow;

                        // Always raw: no echo, no line editing, no signals, no translation.
                        EXPECT_EQ (settings.c_lflag, 0u);
                        EXPECT_EQ (settings.c_oflag, 0u);
                        ++checked;
                    }

    // 360 combinations; the count fails if a loop is narrowed without this line being changed as
    // well.
    EXPECT_EQ (checked, 3 * 4 * 5 * 2 * 3);
}

TEST (SerialPortConfig, WhatTermiosCannotExpressIsRefused)
{
    struct Case { const char* name; SerialPortConfig config; };
    // The numeric codes sit just outside the accepted ranges: data bits 4 and 9 around 5 to 8,
    // parity 5 after 4, flow control 3 after 2. Each case changes one field of an otherwise valid
    // configuration, so only that field can cause the refusal.
    const Case cases[] {
        { "one and a half stop bits", { 115200, 8, 0, SerialPortConfig::stopBitsOneAndAHalf, 0 } },
        { "a rate without a speed code", { 123456, 8, 0, 0, 0 } },
        { "four data bits",           { 115200, 4, 0, 0, 0 } },
        { "nine data bits",           { 115200, 9, 0, 0, 0 } },
        { "parity code 5",            { 115200, 8, 5, 0, 0 } },
        { "stop bit code 3",          { 115200, 8, 0, 3, 0 } },
        { "flow control code 3",      { 115200, 8, 0, 0, 3 } },
    };

    for (const auto& c : cases)
    {
        termios settings {};
        EXPECT_FALSE (SerialPort::toTermios (c.config, settings)) << c.name;
    }
}

TEST (SerialPort, SettingsRoundTripOnAPseudoTerminal)
{
    // A pseudo-terminal keeps the rate, the stop bits and the flow control (it forces 8 data bits
    // and no parity, so those are checked through the mapping above).
    PseudoTerminal pty;
    SerialPort port;
    ASSERT_TRUE (port.open (pty.path));

    for (juce::uint32 baud : { 9600u, 115200u, 230400u })
        for (int stopBits : { 0, 2 })
            for (int flow = 0; flow <= 2; ++flow)
            {
                const SerialPortConfig config { baud, 8, 0, stopBits, flow };
                ASSERT_TRUE (port.setConfig (config));
                // A new object each round, so a getConfig that filled in nothing could not pass on
                // the previous round's values.
                SerialPortConfig readBack;
                ASSERT_TRUE (port.getConfig (readBack));
                EXPECT_EQ (readBack, config) << baud << " " << stopBits << " " << flow;
            }

    port.close();
    SerialPortConfig readBack;
    // On a closed port both calls report failure through their return value.
    EXPECT_FALSE (port.setConfig ({}));
    EXPECT_FALSE (port.getConfig (readBack));
}

TEST (SerialPort, OpenIsExclusive)
{
    PseudoTerminal pty;
    SerialPort first, second;

    // A failed open leaves the object closed and usable: the same `first` opens the real port just
    // below.
    EXPECT_FALSE (first.open ("/dev/no-such-port"));
    EXPECT_FALSE (first.isOpen());

    ASSERT_TRUE (first.open (pty.path));
    EXPECT_FALSE (first.open (pty.path)) << "a second open of an open port would lose its handle";
    EXPECT_TRUE (first.isOpen());
    EXPECT_FALSE (second.open (pty.path)) << "the port is locked";

    first.close();
    // Closing releases the lock, and the earlier refusal does not keep `second` from opening the
    // port now.
    EXPECT_TRUE (second.open (pty.path));
}

//==================================================================================================
namespace
{
    /** What the reader hands over and how often it reports a failed port, from its thread. */
    struct ReaderRecord
    {
        std::mutex mutex;
        std::vector<std::uint8_t> bytes;
        std::vector<juce::Thread::ThreadID> threads;
        int portErrors = 0;

        void attach (VeltCommSerialPortInput& input)
        {
            // The callbacks capture `this`, so the record has to outlive the reader's thread; the
            // test declares it before the input, which is therefore destroyed first.
            input.onData = [this] (const std::uint8_t* data, std::size_t length)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                bytes.insert (bytes.end(), data, data + length);
                threads.push_back (juce::Thread::getCurrentThreadId());
            };
            input.onPortError = [this]
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++portErrors;
            };
        }

        // Returns a copy made under the lock, so the caller can compare it while the reader goes
        // on appending.
        std::vector<std::uint8_t> getBytes()    { const std::lock_guard<std::mutex> lock (mutex); return bytes; }
        int getPortErrors()                     { const std::lock_guard<std::mutex> lock (mutex); return portErrors; }
    };

    std::vector<std::uint8_t> bytesOf (const char* text)
    {
        return { text, text + std::strlen (text) };
    }
}

TEST (SerialPortReaderAndWriter, TheReaderHandsOverWhatArrivesOnItsOwnThreadAndStopsAtAHangUp)
{
    PseudoTerminal pty;
    SerialPort port;
    ASSERT_TRUE (port.open (pty.path));
    // Raw settings matter here: in a terminal's usual line mode the ten digits, sent without a
    // line feed, would be held back from the reader.
    ASSERT_TRUE (port.setConfig ({}));

    ReaderRecord record;
    VeltCommSerialPortInput input;
    // Attached before start, since the reader's thread may deliver data as soon as it runs.
    record.attach (input);
    input.start (port);

    ASSERT_EQ (::write (pty.master, "0123456789", 10), 10);
    // Waits for the total, because the ten bytes may be handed over in several calls.
    ASSERT_TRUE (waitFor ([&] { return record.getBytes().size() == 10; }));
    EXPECT_EQ (record.getBytes(), bytesOf ("0123456789"));

    // Bytes are handed over as they come, unchanged, a line feed like any other.
    ASSERT_EQ (::write (pty.master, "line one  \nrest", 15), 15);
    ASSERT_TRUE (waitFor ([&] { return record.getBytes().size() == 25; }));
    EXPECT_EQ (record.getBytes(), bytesOf ("0123456789line one  \nrest"));

    {
        const std::lock_guard<std::mutex> lock (record.mutex);
        for (auto id : record.threads)
            EXPECT_NE (id, juce::Thread::getCurrentThreadId()) << "parsed on the reader's thread";
    }

    // The device goes: the reader notices the hang-up, closes the port and says so once.
    pty.closeMaster();
    ASSERT_TRUE (waitFor ([&] { return ! port.isOpen(); }));
    // A separate wait, as the closed port and the error callback need not become visible at the
    // same moment.
    ASSERT_TRUE (waitFor ([&] { return record.getPortErrors() > 0; }));
    // Stopping the reader first means no second report can arrive after the count is checked.
    input.stop();
    EXPECT_EQ (record.getPortErrors(), 1);
}

TEST (SerialPortReaderAndWriter, WritesTheDeviceCannotTakeYetStayQueued)
{
    PseudoTerminal pty;
    SerialPort port;
    ASSERT_TRUE (port.open (pty.path));
    ASSERT_TRUE (port.setConfig ({}));

    // Far more than a pseudo-terminal buffers: the writer meets EAGAIN until the master reads.
    std::vector<std::uint8_t> data (256 * 1024);
    // The i / 251 term shifts the pattern so that it does not repeat every 256 bytes: byte 0 is 0,
    // but byte 256 is 1792 + 1, which is 1 after the cast. Lost or swapped blocks therefore show
    // in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i * 7 + i / 251);

    VeltCommSerialPortOutput output;
    output.start (port);
    // write returns true although only part has gone out; the rest is queued for the writer's
    // thread.
    ASSERT_TRUE (output.write (data.data(), data.size()));
    EXPECT_LT (output.getNumQueued(), data.size()) << "what the device took at once went at once";
    EXPECT_GT (output.getNumQueued(), 0u) << "the device's buffer filled up";
    EXPECT_TRUE (port.isOpen()) << "a full buffer is no error";

    // Queued behind the rest, never before it.
    ASSERT_TRUE (output.write (data.data(), 1000));
    std::vector<std::uint8_t> expected (data);
    expected.insert (expected.end(), data.begin(), data.begin() + 1000);

    // Reading the master is what makes room, so the queue drains while this call runs.
    EXPECT_EQ (pty.readFromPort (expected.size(), 30000), expected);
    EXPECT_TRUE (waitFor ([&] { return output.getNumQueued() == 0; }));
}

TEST (SerialPortReaderAndWriter, AHardWriteErrorClosesThePort)
{
    PseudoTerminal pty;
    SerialPort port;
    ASSERT_TRUE (port.open (pty.path));

    VeltCommSerialPortOutput output;
    output.start (port);
    pty.closeMaster();

    // Whatever is written now fails at the device; the port closes and write says so.
    const std::uint8_t x = 'x', y = 'y';
    // The condition writes another byte on each poll, so the test does not depend on the very
    // first write meeting the error.
    ASSERT_TRUE (waitFor ([&] { output.write (&x, 1); return ! port.isOpen(); }));
    EXPECT_FALSE (output.write (&y, 1));
}

TEST (SerialPortReaderAndWriter, ReaderAndWriterOfAClosedPortStopAtOnce)
{
    PseudoTerminal pty;
    SerialPort port;
    ASSERT_TRUE (port.open (pty.path));

    VeltCommSerialPortInput input;
    VeltCommSerialPortOutput output;
    input.start (port);
    output.start (port);
    // Closes the port under two running threads, as a device failure would.
    port.closeAfterError ("test", "gone");

    const auto start = juce::Time::getMillisecondCounter();
    input.stop();
    output.stop();
    // The limit covers both stop calls together.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 4000u) << "a closed port ends both threads at once";
}
