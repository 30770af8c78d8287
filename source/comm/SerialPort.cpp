/*
 * Lists, opens and configures serial devices through POSIX calls, and translates line settings to
 * and from termios. open prepares the descriptor and publishes it last; setConfig and getConfig
 * then work on it through toTermios and fromTermios, which share one speed table. A hard error
 * only sets the `failed` flag, which makes the port read as closed, while the descriptor stays
 * allocated until close. A port that has failed therefore needs close before it can be opened
 * again.
 */
#include "comm/SerialPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    struct SpeedCode
    {
        juce::uint32 rate;
        speed_t code;
    };

    // The B constants are codes that need not equal the rate, so both directions go through this
    // table. A rate that is not listed is refused by toTermios.
    constexpr SpeedCode speedCodes[] {
        { 50, B50 }, { 75, B75 }, { 110, B110 }, { 134, B134 }, { 150, B150 }, { 200, B200 },
        { 300, B300 }, { 600, B600 }, { 1200, B1200 }, { 1800, B1800 }, { 2400, B2400 },
        { 4800, B4800 }, { 9600, B9600 }, { 19200, B19200 }, { 38400, B38400 }, { 57600, B57600 },
        { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 }, { 500000, B500000 },
        { 576000, B576000 }, { 921600, B921600 }, { 1000000, B1000000 }, { 1152000, B1152000 },
        { 1500000, B1500000 }, { 2000000, B2000000 }, { 2500000, B2500000 }, { 3000000, B3000000 },
        { 3500000, B3500000 }, { 4000000, B4000000 }
    };

    // Takes the code as an argument because later library calls may change errno. ENOENT gives "No
    // such file or directory (2)" on Linux.
    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error)) + " (" + juce::String (error) + ")";
    }

    /** "ttyACM12" -> (0, 12); the order of the port list: ACM devices first, then USB adapters. */
    std::pair<int, int> portOrder (const juce::String& name)
    {
        // Both prefixes are six characters long, so the number starts at index 6. Compared as
        // numbers, ttyACM2 comes before ttyACM10, which a text order would reverse.
        const int kind = name.startsWith ("ttyACM") ? 0 : 1;
        return { kind, name.substring (6).getIntValue() };
    }

    bool isUsbSerialName (const juce::String& name)
    {
        // The length test is needed because containsOnly accepts an empty rest: "ttyUSB0" passes,
        // "ttyUSB" and "ttyUSB0x" do not.
        return (name.startsWith ("ttyACM") || name.startsWith ("ttyUSB"))
            && name.length() > 6 && name.substring (6).containsOnly ("0123456789");
    }
}

//==================================================================================================
SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    close();
}

juce::StringPairArray SerialPort::listPorts()
{
    return listPorts (juce::File ("/sys/class/tty"), std::getenv ("SOLVANE_SERIAL_PORTS"));
}

juce::StringPairArray SerialPort::listPorts (const juce::File& sysClassTty, const char* overrideList)
{
    juce::StringPairArray ports;

    // A variable that is set but empty still counts as an override and gives an empty list.
    if (overrideList != nullptr)
    {
        // Empty pieces and repeated paths are dropped: "/dev/a::/dev/b:/dev/a" gives two ports.
        for (const auto& path : juce::StringArray::fromTokens (overrideList, ":", {}))
            if (path.isNotEmpty() && ! ports.containsKey (path))
                ports.set (path, path);

        return ports;
    }

    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (sysClassTty, false, "tty*", juce::File::findFilesAndDirectories))
    {
        const auto name = entry.getFile().getFileName();

        // Only entries backed by a device: USB CDC ACM and USB serial adapters.
        if (isUsbSerialName (name) && entry.getFile().getChildFile ("device").exists())
            names.add (name);
    }

    // A directory is read in no particular order, and the pair array keeps the order in which its
    // entries are added.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return portOrder (a) < portOrder (b); });

    for (const auto& name : names)
        ports.set (name, "/dev/" + name);

    return ports;
}

//==================================================================================================
bool SerialPort::open (const juce::String& devicePath)
{
    // Tests the descriptor rather than isOpen, because after a hard error the old descriptor is
    // still held and would be lost if overwritten.
    if (descriptor.load() >= 0)
    {
        reportError ("SerialPort::open", "already open: " + portPath);
        return false;
    }

    portPath = devicePath;
    // An error from an earlier session must not make the new one read as closed.
    failed = false;

    // O_NONBLOCK also keeps the open itself from waiting for a carrier signal, and O_CLOEXEC keeps
    // child processes from inheriting the descriptor.
    const int fd = ::open (devicePath.toRawUTF8(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    // LOCK_NB makes a held lock fail at once instead of waiting for its owner. The lock lasts
    // until the descriptor is closed.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        reportError ("SerialPort::open", "in use by another process: " + devicePath);
        ::close (fd);
        return false;
    }

    // A failure here is reported but does not stop the open; the lock above is already held.
    if (::ioctl (fd, TIOCEXCL) != 0)
        reportError ("SerialPort::open", "TIOCEXCL error " + describeErrno (errno));

    // Reads return at once with what has arrived: the descriptor is non-blocking and polled before
    // reading. VMIN 1 makes an empty read fail with EAGAIN; with VMIN 0 it would return 0, which
    // could not be told apart from the end of input of a device that has gone.
    termios settings {};

    if (::tcgetattr (fd, &settings) != 0)
    {
        reportError ("SerialPort::open", "tcgetattr error " + describeErrno (errno));
    }
    else
    {
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;

        if (::tcsetattr (fd, TCSANOW, &settings) != 0)
            reportError ("SerialPort::open", "tcsetattr error " + describeErrno (errno));
    }

    // Stored only now, so other threads see the port as open once its setup is done.
    descriptor = fd;
    return true;
}

void SerialPort::close()
{
    // The exchange takes the descriptor in one step, so a second call finds -1 and cannot close a
    // number the system has since given to another file.
    const int fd = descriptor.exchange (-1);

    if (fd >= 0)
    {
        ::ioctl (fd, TIOCNXCL);
        ::close (fd);
    }
}

void SerialPort::closeAfterError (const juce::String& source, const juce::String& message)
{
    // The reader and the writer may both meet the same failure; only the first caller finds
    // `failed` false and reports it.
    if (! failed.exchange (true))
        reportError (source, message);
}

//==================================================================================================
bool SerialPort::setConfig (const SerialPortConfig& config)
{
    if (! isOpen())
        return false;

    termios settings {};

    // Translated before the device is touched, so an unsupported setting leaves the line as it
    // was.
    if (! toTermios (config, settings))
        return false;

    const int fd = descriptor.load();

    if (::tcsetattr (fd, TCSANOW, &settings) != 0)
        return false;

    // DTR and RTS on, as a terminal program would; a pseudo-terminal has no modem lines, so a
    // failure here is not one of the settings.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl (fd, TIOCMBIS, &lines);
    return true;
}

bool SerialPort::getConfig (SerialPortConfig& config) const
{
    if (! isOpen())
        return false;

    termios settings {};

    if (::tcgetattr (descriptor.load(), &settings) != 0)
        return false;

    // Assigned only after a successful read; on failure the caller's settings stay unchanged.
    config = fromTermios (settings);
    return true;
}

void SerialPort::reportError (const juce::String& source, const juce::String& message)
{
    if (errorCallback)
        errorCallback (source, message);
}

//==================================================================================================
bool SerialPort::toTermios (const SerialPortConfig& config, termios& settings)
{
    // A fresh, zeroed block: raw bytes both ways, no echo, no line editing, no translation.
    settings = termios {};
    // CREAD enables the receiver. CLOCAL ignores the modem status lines, so a device that raises
    // no carrier still works.
    settings.c_cflag = CREAD | CLOCAL;

    const auto* speed = std::find_if (std::begin (speedCodes), std::end (speedCodes),
                                      [&] (const SpeedCode& s) { return s.rate == config.baudRate; });
    // From here on a false return leaves `settings` partly filled, so the caller must not apply
    // it.
    if (speed == std::end (speedCodes))
        return false;

    switch (config.dataBits)
    {
        case 5: settings.c_cflag |= CS5; break;
        case 6: settings.c_cflag |= CS6; break;
        case 7: settings.c_cflag |= CS7; break;
        case 8: settings.c_cflag |= CS8; break;
        default: return false;
    }

    // PARENB turns parity on and PARODD picks odd instead of even. Combined with CMSPAR, the same
    // PARODD bit picks mark instead of space.
    switch (config.parity)
    {
        case SerialPortConfig::parityNone:  break;
        case SerialPortConfig::parityOdd:   settings.c_cflag |= PARENB | PARODD; break;
        case SerialPortConfig::parityEven:  settings.c_cflag |= PARENB; break;
       #ifdef CMSPAR
        // Stick parity: the parity bit is always 0 (space) or always 1 (mark).
        case SerialPortConfig::paritySpace: settings.c_cflag |= PARENB | CMSPAR; break;
        case SerialPortConfig::parityMark:  settings.c_cflag |= PARENB | CMSPAR | PARODD; break;
       #endif
        default: return false;
    }

    // Turns on checking of received parity. With neither IGNPAR nor PARMRK set, a byte that fails
    // the check is read as 0.
    if (config.parity != SerialPortConfig::parityNone)
        settings.c_iflag |= INPCK;

    switch (config.stopBits)
    {
        case SerialPortConfig::stopBitsOne: break;
        case SerialPortConfig::stopBitsTwo: settings.c_cflag |= CSTOPB; break;
        // termios has no one and a half stop bits.
        default: return false;
    }

    switch (config.flowControl)
    {
        case SerialPortConfig::flowNone:     break;
        // RTS/CTS; termios has no DSR/DTR handshake to add to it.
        case SerialPortConfig::flowHardware: settings.c_cflag |= CRTSCTS; break;
        // IXON lets the other end pause our output; IXOFF lets this end pause the other's.
        case SerialPortConfig::flowXonXoff:  settings.c_iflag |= IXON | IXOFF; break;
        default: return false;
    }

    // The zeroed block would make NUL the XON and XOFF character.
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;
    // Repeated from open because this block replaces the device's settings as a whole.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;

    cfsetispeed (&settings, speed->code);
    cfsetospeed (&settings, speed->code);
    return true;
}

SerialPortConfig SerialPort::fromTermios (const termios& settings)
{
    SerialPortConfig config;

    // The output speed stands for both directions, as toTermios sets them alike.
    const auto code = cfgetospeed (&settings);
    const auto* speed = std::find_if (std::begin (speedCodes), std::end (speedCodes),
                                      [&] (const SpeedCode& s) { return s.code == code; });
    // The table has no rate 0, so toTermios refuses an unknown speed that is passed back to it.
    config.baudRate = speed != std::end (speedCodes) ? speed->rate : 0;

    // CSIZE covers several bits, so the whole field is compared; testing single CS flags would
    // confuse the sizes.
    switch (settings.c_cflag & CSIZE)
    {
        case CS5: config.dataBits = 5; break;
        case CS6: config.dataBits = 6; break;
        case CS7: config.dataBits = 7; break;
        default:  config.dataBits = 8; break;
    }

    const bool odd = (settings.c_cflag & PARODD) != 0;

    // Tested first because PARODD and CMSPAR mean nothing while parity is off.
    if ((settings.c_cflag & PARENB) == 0)
        config.parity = SerialPortConfig::parityNone;
   #ifdef CMSPAR
    else if ((settings.c_cflag & CMSPAR) != 0)
        config.parity = odd ? SerialPortConfig::parityMark : SerialPortConfig::paritySpace;
   #endif
    else
        config.parity = odd ? SerialPortConfig::parityOdd : SerialPortConfig::parityEven;

    config.stopBits = (settings.c_cflag & CSTOPB) != 0 ? SerialPortConfig::stopBitsTwo : SerialPortConfig::stopBitsOne;

    // One direction alone does not count: IXON without IXOFF falls through to the RTS/CTS test.
    if ((settings.c_iflag & IXON) != 0 && (settings.c_iflag & IXOFF) != 0)
        config.flowControl = SerialPortConfig::flowXonXoff;
    else if ((settings.c_cflag & CRTSCTS) != 0)
        config.flowControl = SerialPortConfig::flowHardware;
    else
        config.flowControl = SerialPortConfig::flowNone;

    return config;
}
