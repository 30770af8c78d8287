#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

struct termios;

/** The line settings of a serial port. */
struct SerialPortConfig
{
    enum Parity      { parityNone = 0, parityOdd = 1, parityEven = 2, paritySpace = 3, parityMark = 4 };
    enum StopBits    { stopBitsOne = 0, stopBitsOneAndAHalf = 1, stopBitsTwo = 2 };
    enum FlowControl { flowNone = 0, flowHardware = 1, flowXonXoff = 2 };

    juce::uint32 baudRate = 115200;
    int dataBits = 8;
    int parity = parityNone;
    int stopBits = stopBitsOne;
    int flowControl = flowNone;

    bool operator== (const SerialPortConfig&) const = default;
};

/**
    One serial port device, opened for non-blocking input and output (POSIX: the descriptor is
    polled by the serial transport's reader and writer, VeltCommSerialPortInput and
    VeltCommSerialPortOutput). Knows nothing about packets.

    Exclusive access: TIOCEXCL refuses further opens by other users of the device, and an advisory
    lock (flock) refuses a second open by any process that asks for the same lock, root included,
    which TIOCEXCL does not stop.

    A reader or writer that meets a hard error (the device unplugged) calls closeAfterError: from
    then on the port reads as closed to everyone. The descriptor itself is released by close (or
    the destructor), once the threads that poll it have stopped, so a number still being polled is
    never reused by another open.
*/
class SerialPort
{
public:
    SerialPort();
    virtual ~SerialPort();

    /** The system's USB serial ports: key the port name ("ttyACM0"), value the device path
        ("/dev/ttyACM0"); the ttyACM devices, then the ttyUSB devices, each by number. When the
        environment variable SOLVANE_SERIAL_PORTS is set, its colon-separated device paths are the
        whole list instead, in that order (key and value both the path). */
    static juce::StringPairArray listPorts();

    /** listPorts over a given sysfs tty folder and override text (null: no override). */
    static juce::StringPairArray listPorts (const juce::File& sysClassTty, const char* overrideList);

    /** Opens the device (read and write, not as the controlling terminal, non-blocking) with
        exclusive access, and makes reads return at once with whatever has arrived. False when it
        cannot be opened, is locked by another process, or this port is already open. */
    bool open (const juce::String& devicePath);

    /** Releases the descriptor. Call only once no stream uses the port any more. */
    void close();

    /** Open, and no hard error met since. */
    bool isOpen() const noexcept         { return descriptor.load() >= 0 && ! failed.load(); }

    /** Marks the port closed after a hard error and reports it. Any thread. */
    void closeAfterError (const juce::String& source, const juce::String& message);

    /** Applies the line settings; false when closed or when the system has no equivalent for one
        of them (see toTermios). */
    bool setConfig (const SerialPortConfig& config);

    /** The settings as the device holds them; false when closed or unreadable. */
    bool getConfig (SerialPortConfig& config) const;

    /** Calls errorCallback with (source, message) when it is set. */
    void reportError (const juce::String& source, const juce::String& message);

    int getDescriptor() const noexcept   { return descriptor.load(); }
    juce::String getPortPath() const     { return portPath; }

    /** (source, message); may be empty. */
    std::function<void (const juce::String&, const juce::String&)> errorCallback;

    //==============================================================================================
    // The mapping onto termios, kept apart so that it can be checked for every combination
    // without a device (a pseudo-terminal forces 8 data bits and no parity).

    /** Fills a fresh raw termios for the settings. False for what termios cannot express: one
        and a half stop bits, data bits outside 5 to 8, a rate without a standard speed code, and
        mark or space parity where the system lacks CMSPAR. */
    static bool toTermios (const SerialPortConfig& config, termios& settings);

    /** Reads settings back: an unknown speed reads as 0, and flow control is XON/XOFF when both
        directions are on, else hardware when RTS/CTS is on, else none. */
    static SerialPortConfig fromTermios (const termios& settings);

private:
    std::atomic<int> descriptor { -1 };
    std::atomic<bool> failed { false };
    juce::String portPath;

    JUCE_DECLARE_NON_COPYABLE (SerialPort)
};
