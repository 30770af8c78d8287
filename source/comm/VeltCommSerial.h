#pragma once

#include "comm/SerialPort.h"
#include "comm/VeltComm.h"
#include "comm/VeltCommSerialPortInput.h"
#include "comm/VeltCommSerialPortOutput.h"

/**
    The transport that reaches the device through its USB serial port, at 115200 baud, 8 data
    bits, no parity, one stop bit (flow control as the port reports it when opened, none when it
    cannot be read).

    Opening and closing happen on the transport's own thread ("VeltCommSerial"), which runs for the
    life of the object and sleeps until asked: open and close return at once and the status
    callback reports openingStart, opening, then openingSuccess or openingFailed, and closingStart,
    closing, closingSuccess. An open while the port is open is refused (logged, nothing reported),
    and a port that opened but refused its settings is closed again before openingFailed.

    While open, the reader thread (VeltCommSerialPortInput) reads the port and feeds the frame
    parser itself, so received packets reach the packet callback on the thread that read their
    bytes. sendPacket writes the frame to the port on the calling thread; the writer thread
    (VeltCommSerialPortOutput) resends it until setResponseReceived names its sequence number:
    five writes about 300 ms apart, then the status `timeout` with that number. That reply frees
    the one packet slot at once. A broken port (the device unplugged), noticed by the reader or
    the writer or both, produces exactly one close per open.

    Stopping: a close, and the destructor, stop the reader and the writer and wait until each has
    ended; the destructor first stops the transport thread, which may itself be inside a close.
    None of them is ever killed (ThreadStop): a reader inside the packet callback is waited for
    however long the callback takes, so that callback must only post its work, and the destructor
    returns once every thread has ended, before any member goes.
*/
class VeltCommSerial : public VeltComm,
                       private juce::Thread
{
public:
    static constexpr juce::uint32 baudRate = 115200;

    VeltCommSerial();
    ~VeltCommSerial() override;

    /** The device path to open next ("/dev/ttyACM0", a value of SerialPort::listPorts). */
    void setPortName (const juce::String& devicePath) override;
    juce::String getPortName() const override;

    void open() override;
    bool isOpen() const override;
    void close() override;
    bool isReadyToSend() const override;
    void setResponseReceived (std::uint8_t sequenceNumber) override;
    void sendPacket (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequenceNumber,
                     bool expectsReply, int variant) override;

private:
    void run() override;
    void request (VeltCommStatus request);
    /** Ends the handled request unless another replaced it meanwhile (that one stays pending). */
    void finishRequest (VeltCommStatus handled);
    bool openPort();
    void closePort();
    void handlePortError();
    static juce::String logSource();

    mutable juce::CriticalSection portNameLock;
    juce::String portName;

    SerialPort port;
    VeltCommSerialPortOutput output;
    VeltCommSerialPortInput input;
    std::atomic<bool> portErrorHandled { false };

    JUCE_DECLARE_NON_COPYABLE (VeltCommSerial)
};
