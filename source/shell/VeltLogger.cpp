/*
 * Gathers log lines from any thread in memory and passes them in batches to JUCE's current logger.
 * log formats a line and appends it to the current one of two lists; the writer thread swaps the
 * lists and writes the one just retired, so logging need not wait for that output. Where both are
 * needed, writeLock is taken before lock, and reversing that order could deadlock. While there is
 * neither a logger nor console echo, lines are held until setCurrentLogger installs a logger.
 */
#include "shell/VeltLogger.h"

#include <juce_events/juce_events.h>

#include <cstdio>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // Started while static objects are made, so that lines logged before the application exists
    // are kept.
    [[maybe_unused]] VeltLogger& startedAtLoad = VeltLogger::getInstance();

    // Pads but never cuts: 42 with 4 digits gives "0042", while 12345 stays "12345".
    juce::String padded (juce::int64 value, int digits)
    {
        return juce::String (value).paddedLeft ('0', digits);
    }
}

VeltLogger& VeltLogger::getInstance()
{
    static VeltLogger instance;
    return instance;
}

VeltLogger::VeltLogger()
    : juce::Thread ("VeltLogger"),
      startTime (juce::Time::currentTimeMillis()),
      lastLineTime (startTime)
{
    // JUCE's record of the current thread is a static made on first use; making it here, before
    // this object is complete, makes sure it outlives the logger thread at exit.
    juce::Thread::getCurrentThread();
    // Last in the constructor, because run uses the locks and lists at once.
    startThread();
}

VeltLogger::~VeltLogger()
{
    {
        // Same order as the writer thread: the write lock, then the list lock.
        const juce::ScopedLock wl (writeLock);
        const juce::ScopedLock sl (lock);
        writeLines (lists[current]);
    }

    // Both locks must be free by now: the writer thread needs them for its last pass, and
    // stopThread would otherwise wait out its 5000 ms. The signal cuts the thread's current wait
    // short.
    signalThreadShouldExit();
    stopRequested.signal();
    stopThread (5000);
}

//==================================================================================================
void VeltLogger::log (const juce::String& source, const juce::String& message)
{
    auto& logger = getInstance();
    const auto now = juce::Time::currentTimeMillis();

    // Another thread may have stamped a later line meanwhile: the gap is approximate, never negative.
    logger.append (formatLine (now - logger.startTime, juce::jmax ((juce::int64) 0, now - logger.lastLineTime.load()),
                               describeCurrentThread(), source, message));
    logger.lastLineTime = now;
}

void VeltLogger::flushNow()
{
    // The write lock first, as the writer thread takes it: a pass that has already taken its list
    // finishes before this returns, so every line logged before the call has been written.
    auto& logger = getInstance();
    const juce::ScopedLock wl (logger.writeLock);
    const juce::ScopedLock sl (logger.lock);
    logger.writeLines (logger.lists[logger.current]);
}

// Flushes without waiting longer than the timeout for the list lock; with 0 the lock is tried
// once. The write lock is not taken, so true covers the current list only: a batch the writer
// thread has already swapped out may still be on its way.
bool VeltLogger::tryFlushNow (int timeoutMs)
{
    auto& logger = getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! logger.lock.tryEnter())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (1);
    }

    logger.writeLines (logger.lists[logger.current]);
    logger.lock.exit();
    return true;
}

void VeltLogger::setCurrentLogger (juce::Logger* newLogger)
{
    auto& logger = getInstance();
    // Held through the switch and the replay, so the writer thread and flushNow cannot put newer
    // lines before the held ones. JUCE does not take ownership of the logger: the caller must keep
    // it alive while it is set.
    const juce::ScopedLock wl (logger.writeLock);
    juce::Logger::setCurrentLogger (newLogger);

    if (newLogger != nullptr)
    {
        // The held lines are swapped out under heldLock and written after its release. With a null
        // logger they stay held.
        juce::StringArray held;
        {
            const juce::ScopedLock hl (logger.heldLock);
            held.swapWith (logger.heldLines);
        }

        for (const auto& line : held)
            juce::Logger::writeToLog (line);
    }
}

void VeltLogger::setConsoleEcho (bool shouldEcho)
{
    // Turning the echo on affects later batches; lines already held still wait for a logger.
    getInstance().consoleEcho = shouldEcho;
}

bool VeltLogger::isConsoleEcho()
{
    return getInstance().consoleEcho;
}

void VeltLogger::writeToStandardError (const juce::String& line)
{
    auto& logger = getInstance();
    // Keeps this line from landing in the middle of a batch from the writer thread.
    const juce::ScopedLock wl (logger.writeLock);
    const auto text = line + "\n";
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
}

juce::String VeltLogger::formatLine (juce::int64 msSinceStart, juce::int64 msSincePreviousLine,
                                     const juce::String& threadText, const juce::String& source,
                                     const juce::String& message)
{
    // With the start at 1000 ms, the previous line at 5000 and this one at 5250, the line begins
    // "[0000004250]+0250".
    return "[" + padded (msSinceStart, 10) + "]+" + padded (msSincePreviousLine, 4)
         + " [t:" + threadText + "] (" + source + ") -> " + message;
}

juce::String VeltLogger::describeCurrentThread()
{
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        manager != nullptr && manager->isThisTheMessageThread())
        return "MessageManager";

    // Threads not started through JUCE have no Thread object, and they fall through to the
    // kernel's thread id in hexadecimal: 4660 becomes "00001234".
    if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->getThreadName().isNotEmpty())
        return thread->getThreadName();

    return juce::String::toHexString (static_cast<juce::int64> (::syscall (SYS_gettid))).paddedLeft ('0', 8);
}

//==================================================================================================
void VeltLogger::append (juce::String line)
{
    const juce::ScopedLock sl (lock);
    lists[current].add (std::move (line));
}

// The caller must have `lines` to itself: either it holds `lock` for the current list, or it has
// swapped the list out while holding writeLock. The list is empty afterwards in every case.
void VeltLogger::writeLines (juce::StringArray& lines)
{
    if (lines.isEmpty())
        return;

    // With the echo on and no logger set, writeToLog falls back to JUCE's debug output, so there
    // is no need to hold the lines.
    if (juce::Logger::getCurrentLogger() == nullptr && ! consoleEcho)
    {
        // heldLines needs its own lock because tryFlushNow gets here without writeLock.
        const juce::ScopedLock hl (heldLock);
        heldLines.addArray (lines);

        // The oldest lines go first: three lines over the limit drop the first three.
        if (heldLines.size() > maxHeldLines)
            heldLines.removeRange (0, heldLines.size() - maxHeldLines);

        lines.clearQuick();
        return;
    }

    for (const auto& line : lines)
        juce::Logger::writeToLog (line);

    lines.clearQuick();
}

void VeltLogger::run()
{
    while (! threadShouldExit())
    {
        // Returns after the period or as soon as the destructor signals. The exit flag is tested
        // only at the top of the loop, so a stop during the wait still gets one full pass.
        stopRequested.wait (writePeriodMs);

        // Held to the end of the pass, which is what lets flushNow wait for a batch already
        // swapped out.
        const juce::ScopedLock wl (writeLock);
        int previous;

        {
            const juce::ScopedLock sl (lock);
            previous = current;
            // Flips between 0 and 1. The list that becomes current was emptied by the pass before,
            // and `lock` is released before the slow output begins.
            current = 1 - current;
        }

        writeLines (lists[previous]);
    }
}

//==================================================================================================
juce::String makeLogHeader (const juce::String& applicationName, const juce::String& version)
{
    using Stats = juce::SystemStats;

    const auto orNotAvailable = [] (const juce::String& value) { return value.isEmpty() ? juce::String ("n/a") : value; };

    // Both factors are widened before multiplying, so the byte count does not overflow where long
    // has 32 bits. The memory line below divides by 1048576, drops the fraction and adds 1:
    // 8000000000 bytes print as 7630mb.
    const auto physicalBytes = static_cast<juce::int64> (::sysconf (_SC_PHYS_PAGES))
                             * static_cast<juce::int64> (::sysconf (_SC_PAGE_SIZE));

    juce::String header;
    header << applicationName << " - v" << version << " Log File" << "\n"
           << " OS: " << orNotAvailable (Stats::getOperatingSystemName()) << "\n"
           << " Device Description: " << orNotAvailable (Stats::getDeviceDescription()) << "\n"
           << " Device Manufacturer: " << orNotAvailable (Stats::getDeviceManufacturer()) << "\n"
           << " CPU Vendor: " << orNotAvailable (Stats::getCpuVendor()) << "\n"
           << " CPU Model: " << orNotAvailable (Stats::getCpuModel()) << "\n"
           << " CPU Speed: " << orNotAvailable (juce::String (Stats::getCpuSpeedInMegahertz())) << "\n"
           << " Logical/Physicals CPUs: " << Stats::getNumCpus() << "/" << Stats::getNumPhysicalCpus() << "\n"
           << " Memory: " << (physicalBytes / 1048576 + 1) << "mb" << "\n";
    return header;
}
