/*
 * Turns the bytes of a pipe into MIDI callbacks. A port's reader thread opens the pipe, polls it,
 * and feeds each byte to its own ByteParser, passing on the messages that come out. The system
 * object itself holds only the path and the listed name; the name may change while the identifier,
 * built from the path, stays the same.
 */
#include "midi/PipeMidiSystem.h"

#include "shell/VeltLogger.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    /** Data bytes that follow a channel status. */
    int dataBytesOf (juce::uint8 status) noexcept
    {
        // The low four bits hold the channel and are masked off: 0xc3 becomes 0xc0 and takes one
        // byte, 0x92 becomes 0x90 and takes two.
        const auto kind = status & 0xf0;
        return kind == 0xc0 || kind == 0xd0 ? 1 : 2;
    }

    class PipeInputPort : public MidiInputPort,
                          private juce::Thread
    {
    public:
        PipeInputPort (juce::File pipeToRead, juce::MidiInputCallback& callbackToUse)
            : juce::Thread ("MidiPipeReader"), pipe (std::move (pipeToRead)), callback (callbackToUse)
        {
        }

        ~PipeInputPort() override
        {
            // The thread uses the pipe path and the callback, so it has to end before the members
            // are destroyed.
            stop();
        }

        void start() override
        {
            if (! isThreadRunning())
                startThread();
        }

        void stop() override
        {
            // The loop sees the exit request soon: a poll lasts at most 100 ms, and the request
            // wakes a thread that is in wait. Two seconds therefore leave ample room, unless a
            // callback blocks.
            stopThread (2000);
        }

    private:
        void run() override
        {
            // Lives outside the loop, so a message split over two reads is still put together.
            PipeMidiSystem::ByteParser parser;
            int fd = -1;

            while (! threadShouldExit())
            {
                if (fd < 0)
                {
                    // Non-blocking, so that opening does not wait for a writer.
                    fd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);

                    if (fd < 0)
                    {
                        // The pipe may not exist yet, so opening is tried again every 200 ms.
                        wait (200);
                        continue;
                    }
                }

                pollfd request { fd, POLLIN, 0 };

                // The timeout brings the loop back to its exit check even when nothing is written.
                if (::poll (&request, 1, 100) <= 0)
                    continue;

                juce::uint8 buffer[256];
                const auto got = ::read (fd, buffer, sizeof (buffer));

                if (got > 0)
                {
                    juce::MidiMessage message;

                    for (ssize_t i = 0; i < got; ++i)
                        if (parser.feed (buffer[i], message))
                            callback.handleIncomingMidiMessage (nullptr, message);
                }
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                {
                    // The writer went away: start again with the next one.
                    ::close (fd);
                    fd = -1;
                    // Half a message from the old writer must not be joined to the first bytes of
                    // the next.
                    parser = {};
                    wait (50);
                }
            }

            if (fd >= 0)
                ::close (fd);
        }

        const juce::File pipe;
        juce::MidiInputCallback& callback;
    };
}

//==================================================================================================
bool PipeMidiSystem::ByteParser::feed (juce::uint8 byte, juce::MidiMessage& message)
{
    // Returns without touching the parser's state: 0x90 0x3c 0xf8 0x64 gives the clock message
    // first and then the complete note-on.
    if (byte >= 0xf8)
    {
        // Real-time bytes may come anywhere, even inside another message.
        message = juce::MidiMessage (byte);
        return true;
    }

    if (byte >= 0x80)
    {
        // A new status ends whatever came before, complete or not.
        inSysEx = byte == 0xf0;
        received = 0;

        if (byte >= 0xf0)
        {
            status = 0;     // system common and exclusive: dropped, and no running status after them
            return false;
        }

        status = byte;
        needed = dataBytesOf (byte);
        return false;
    }

    // Data bytes inside an exclusive message, or with no channel status in force, belong to no
    // message and are dropped.
    if (inSysEx || status == 0)
        return false;

    // The index stays within the two-byte array, because received goes back to 0 as soon as it
    // reaches needed, which is 1 or 2.
    data[received++] = byte;

    if (received < needed)
        return false;

    // The status is kept, so 0x90 0x3c 0x64 0x3e 0x64 gives two note-ons.
    received = 0;     // running status: the next data bytes start a new message
    message = needed == 1 ? juce::MidiMessage (status, data[0]) : juce::MidiMessage (status, data[0], data[1]);
    return true;
}

//==================================================================================================
PipeMidiSystem::PipeMidiSystem (juce::File pipeToRead, juce::String name)
    : pipe (std::move (pipeToRead)), inputName (std::move (name))
{
}

std::shared_ptr<PipeMidiSystem> PipeMidiSystem::fromEnvironment()
{
    const auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});

    // juce::File needs an absolute path, so a relative one counts as no pipe at all.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return nullptr;

    VeltLogger::log ("MidiIo", "MIDI input read from the pipe " + path);
    return std::make_shared<PipeMidiSystem> (juce::File (path), "MIDI pipe");
}

void PipeMidiSystem::setInputName (const juce::String& name)
{
    // Pairs with the lock in getInputs, so that the name is not read while it is being replaced.
    const juce::ScopedLock sl (nameLock);
    inputName = name;
}

juce::String PipeMidiSystem::getInputIdentifier() const
{
    // Leaves the name out, so a port that is already open still matches its device after
    // setInputName.
    return "pipe:" + pipe.getFullPathName();
}

juce::Array<juce::MidiDeviceInfo> PipeMidiSystem::getInputs()
{
    const juce::ScopedLock sl (nameLock);
    return { juce::MidiDeviceInfo (inputName, getInputIdentifier()) };
}

std::unique_ptr<MidiInputPort> PipeMidiSystem::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (identifier != getInputIdentifier())
        return nullptr;

    // Nothing is opened here, so a port is returned even if the pipe does not exist; its thread
    // looks for the pipe once started.
    return std::make_unique<PipeInputPort> (pipe, callback);
}
