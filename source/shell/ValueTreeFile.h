#pragma once

#include "shell/Ticker.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    Keeps one property tree in step with one XML file.

    bind loads the file into the tree; from then on every change of the tree is noted and, once
    changes have settled, a snapshot of the tree is written by the "ValueTreeFile" thread: 1000 to
    1500 ms after the last of a burst of changes, and no later than 5000 to 5500 ms after the first
    unsaved change of a tree that keeps changing. The message thread takes the snapshot; the thread
    writes it through FileReplacement, so a reader never sees half a file and a failed write
    (a full disk) leaves the earlier file as it was.

    The file is read through SafeXmlReader: a regular file of at most
    RegularFileReader::settingsLimit bytes, no DOCTYPE or entities, a bounded depth. A file that
    cannot be read (not XML, cut short, not a regular file, too large, refused by the reader, or
    XML of another root element than the tree's type) is never overwritten: it is moved aside to
    the first free "<name>.corrupt-<n>" beside it and the move is logged; an empty file is simply
    replaced. When it cannot be moved, the tree is not saved at all.

    A failed write is logged once, with a line on stderr (the log may be what cannot be written),
    and retried on the next tick. On destruction whatever is
    still unsaved (a snapshot not yet written, or changes not yet taken) is written synchronously,
    so nothing changed just before quitting is lost.

    Format: the XML writer's default: declaration, blank line, two-space indents, attributes
    wrapped past 60 columns, CR LF line ends.
*/
class ValueTreeFile : private juce::ValueTree::Listener,
                      private juce::Thread
{
public:
    /** The clock gives milliseconds from a 32-bit wrapping counter (juce::Time's by default). */
    explicit ValueTreeFile (std::function<juce::uint32()> clock = {});
    ~ValueTreeFile() override;

    /** Message thread: starts the save thread, watches the tree and loads the file into it. */
    void bind (juce::ValueTree treeToKeep, const juce::File& fileToUse);

    /** Replaces the timer by a manual tick source and returns it: a test with its own clock runs
        the ticks itself. */
    ManualTickSource& useManualTicks()  { return ticks.useManualSource(); }

    bool isBound() const noexcept   { return bound; }

    /** Where an unreadable file was moved by bind, else an empty File. */
    const juce::File& getMovedAsideFile() const noexcept  { return movedAside; }
    /** True when an unreadable file could not be moved aside: the tree is then never saved. */
    bool isSaveRefused() const noexcept                   { return saveRefused; }

    /** True while changes wait for their snapshot. */
    bool isWaitingToSave() const    { return firstUnsavedChangeTime != 0; }

    /** Called only when set, on the save thread, after each write with whether it succeeded. */
    std::function<void (bool written)> onWriteFinished;

    static constexpr juce::uint32 quietTime = 1000;   // save once no change came for this long
    static constexpr juce::uint32 maxDelay  = 5000;   // ...but no later than this after the first one

private:
    void loadFromFile();
    void moveUnreadableFileAside();
    void tick();
    void markChanged();
    void scheduleRetry();
    bool writeSnapshot (const juce::XmlElement& snapshot);
    void run() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { markChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override              { markChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override       { markChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override               { markChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override                                { markChanged(); }
    void valueTreeParentChanged (juce::ValueTree&) override                             {}

    juce::ValueTree tree;
    juce::File file;
    juce::File movedAside;
    std::function<juce::uint32()> now;

    std::atomic<juce::uint32> lastChangeTime { 0 };
    std::atomic<juce::uint32> firstUnsavedChangeTime { 0 };   // 0: nothing unsaved
    bool bound = false;
    bool saveRefused = false;   // an unreadable file could not be moved aside: it is never overwritten

    juce::CriticalSection lock;   // guards pendingXml; never held during file input or output
    std::unique_ptr<juce::XmlElement> pendingXml;
    juce::WaitableEvent saveRequested;
    std::atomic<bool> loading { false };
    std::atomic<bool> lastWriteFailed { false };
    Ticker ticks { [this] { tick(); } };

    JUCE_DECLARE_NON_COPYABLE (ValueTreeFile)
};
