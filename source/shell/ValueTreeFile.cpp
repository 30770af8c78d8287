/*
 * Keeps a tree and an XML file in step. bind loads the file; later changes reach markChanged,
 * which starts the ticks, and tick turns the tree into an XML snapshot once changes have paused or
 * waited long enough. The snapshot passes through pendingXml, under the lock, to the thread in
 * run, which writes it and schedules a retry on failure. The writing thread thus works on the
 * snapshot and not on the tree.
 */
#include "shell/ValueTreeFile.h"

#include "shell/FileReplacement.h"
#include "shell/Pathfinder.h"
#include "shell/RegularFileReader.h"
#include "shell/SafeXmlReader.h"
#include "shell/VeltLogger.h"

#include <algorithm>

ValueTreeFile::ValueTreeFile (std::function<juce::uint32()> clock)
    : juce::Thread ("ValueTreeFile"),
      now (clock ? std::move (clock) : [] { return juce::Time::getMillisecondCounter(); })
{
}

ValueTreeFile::~ValueTreeFile()
{
    // The signal wakes run from its endless wait so that it sees the exit request. The thread is
    // stopped before pendingXml is taken, so that the two do not write the file at once.
    signalThreadShouldExit();
    saveRequested.signal();
    stopThread (5000);

    tree.removeListener (this);

    std::unique_ptr<juce::XmlElement> unsaved;

    {
        const juce::ScopedLock sl (lock);
        unsaved = std::move (pendingXml);
    }

    // Changes of the last moments before quitting are written now, in the usual format.
    if (unsaved == nullptr && bound && firstUnsavedChangeTime != 0)
        unsaved = tree.createXml();

    if (unsaved != nullptr)
        writeSnapshot (*unsaved);

    ticks.stop();
}

void ValueTreeFile::bind (juce::ValueTree treeToKeep, const juce::File& fileToUse)
{
    startThread();
    tree = std::move (treeToKeep);
    file = fileToUse;
    bound = true;
    tree.addListener (this);
    loadFromFile();
}

void ValueTreeFile::loadFromFile()
{
    if (file.getFullPathName().isEmpty() || ! file.exists())
        return;

    // Read only as a regular file of bounded size, and parsed from its text with no DOCTYPE and a
    // bounded depth: a settings file can neither hang the start nor make the parser open others.
    // A file of another program (another root) is as unreadable to us as a damaged one.
    juce::String whyNot;
    auto element = SafeXmlReader::parseFile (file, RegularFileReader::settingsLimit, "ValueTreeFile", whyNot);

    if (element != nullptr && ! element->hasTagName (tree.getType().toString()))
    {
        VeltLogger::log ("ValueTreeFile", "Refused \"" + file.getFullPathName() + "\": its root is <"
                                              + element->getTagName() + ">, not <" + tree.getType().toString() + ">");
        element.reset();
    }

    if (element == nullptr)
    {
        juce::Logger::writeToLog ("File \"" + file.getFullPathName() + "\" is corrupted and cannot be read!");
        moveUnreadableFileAside();
        return;
    }

    // markChanged ignores changes while this is set, so a load is not saved straight back. The
    // contents are copied into the existing tree, which keeps other references to it connected.
    loading = true;
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*element), nullptr);
    loading = false;
}

void ValueTreeFile::moveUnreadableFileAside()
{
    // Nothing of the user's is lost by replacing an empty file. Bytes, not text: a text stops at
    // the first zero byte.
    if (juce::MemoryBlock bytes; RegularFileReader::load (file, RegularFileReader::settingsLimit, bytes).wasOk())
    {
        const auto* begin = static_cast<const char*> (bytes.getData());

        if (std::all_of (begin, begin + bytes.getSize(), [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
            return;
    }

    for (int n = 1; n < 1000; ++n)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".corrupt-" + juce::String (n));

        if (aside.exists())
            continue;

        if (file.moveFileTo (aside))
        {
            movedAside = aside;
            VeltLogger::log ("ValueTreeFile", "Moved the unreadable \"" + file.getFullPathName() + "\" aside to \""
                                                  + aside.getFullPathName() + "\"");
            return;
        }

        // A failed move is not tried again under other names. Saving is then refused, so the
        // unreadable file is not overwritten.
        break;
    }

    saveRefused = true;
    Pathfinder::reportUnwritable (file, "the unreadable file cannot be moved aside, so the settings will not be saved");
}

void ValueTreeFile::markChanged()
{
    if (! bound || loading || saveRefused)
        return;

    const auto time = now();

    if (firstUnsavedChangeTime == 0)
    {
        ticks.start (static_cast<int> (quietTime / 2));
        // Zero means that nothing is unsaved, so a clock reading of 0 is stored as 1.
        firstUnsavedChangeTime = time != 0 ? time : 1;
    }

    lastChangeTime = time;
}

// Called by the writing thread. The failed snapshot is not kept: a later tick makes a new one from
// the tree as it is then.
void ValueTreeFile::scheduleRetry()
{
    if (firstUnsavedChangeTime == 0)
    {
        const auto time = now();
        firstUnsavedChangeTime = time != 0 ? time : 1;
    }

    ticks.start (static_cast<int> (quietTime / 2));
}

void ValueTreeFile::tick()
{
    const juce::uint32 time = now();

    // Unsigned subtraction survives the clock's wrap: from 4294967040 to 100 is 356 ms. The second
    // test makes sure that steady changes cannot put off saving beyond maxDelay.
    if (time - lastChangeTime < quietTime && time - firstUnsavedChangeTime < maxDelay)
        return;

    // Held to the end of the function, so the writing thread cannot take the snapshot, fail and
    // schedule a retry before firstUnsavedChangeTime is cleared, which would wipe out that retry.
    const juce::ScopedLock sl (lock);

    if (pendingXml != nullptr)
        return;   // the last snapshot is still being written: try again next tick

    ticks.stop();
    pendingXml = tree.createXml();
    saveRequested.signal();
    firstUnsavedChangeTime = 0;
}

bool ValueTreeFile::writeSnapshot (const juce::XmlElement& snapshot)
{
    const auto written = FileReplacement::replaceWithXml (file, snapshot);

    if (written.wasOk())
    {
        lastWriteFailed = false;
        return true;
    }

    // Only the first failure in a row is reported; a successful write clears the flag.
    if (! lastWriteFailed.exchange (true))
    {
        VeltLogger::log ("ValueTreeFile", "Failed to write \"" + file.getFullPathName() + "\": "
                                              + FileReplacement::reasonOf (written) + "; will try again");
        const auto check = Pathfinder::checkWritable (file);
        Pathfinder::reportUnwritable (file, check.failed() ? check.getErrorMessage() : FileReplacement::reasonOf (written));
    }

    return false;
}

void ValueTreeFile::run()
{
    while (! threadShouldExit())
    {
        saveRequested.wait (-1);

        if (threadShouldExit())
            return;

        std::unique_ptr<juce::XmlElement> snapshot;

        {
            const juce::ScopedLock sl (lock);
            // Taking the snapshot empties pendingXml, so tick can hand over the next one while
            // this one is written outside the lock.
            snapshot = std::move (pendingXml);
        }

        if (snapshot == nullptr)
            continue;

        const bool written = writeSnapshot (*snapshot);

        if (! written)
            scheduleRetry();

        // Runs on this thread, after any retry has been scheduled.
        if (onWriteFinished)
            onWriteFinished (written);
    }
}
