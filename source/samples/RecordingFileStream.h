#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The file a recording is written into, made so that a disk that fills keeps what was recorded.

    Every write goes to the disk whole or not at all: one that does not fit (a full disk, a file
    size limit, any error of the system) is taken back, so the file ends after the last whole
    block, and from then on only writes inside what the file already holds are taken. That is
    what the WAV writer does after a failed block: it goes back and rewrites its header, which
    then names exactly the frames on the disk. Nothing is buffered: the WAV writer hands over
    whole blocks.

    The first failure is told once, with the system's reason, through onFailure on the thread
    that wrote (the recorder's writer thread). One thread writes; onFailure is set before.
*/
class RecordingFileStream : public juce::OutputStream
{
public:
    /** Opens the file for writing, emptied; see openedOk. */
    explicit RecordingFileStream (const juce::File& file);
    ~RecordingFileStream() override;

    bool openedOk() const noexcept              { return fd >= 0; }

    /** Called once, on the writing thread, with the reason of the first write that failed. */
    std::function<void (const juce::String& reason)> onFailure;

    // juce::OutputStream
    bool write (const void* data, size_t numBytes) override;
    void flush() override;
    juce::int64 getPosition() override          { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    int fd = -1;
    juce::int64 position = 0;
    juce::int64 size = 0;       // bytes the file holds
    bool failed = false;

    bool fail (const juce::String& reason);

    JUCE_DECLARE_NON_COPYABLE (RecordingFileStream)
};
