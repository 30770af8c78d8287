#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The one way this program replaces a file: every save and every copy goes through it.

    The new content is written to a hidden temporary file beside the target (".<name>.saving-<n>"),
    and only when every byte of it was written, flushed and synced to the disk does it take the
    target's place by one rename, after which the folder is synced too. A short write is a
    failure, as is any error of the system on the way. On a failure the target is left exactly as
    it was (or absent, when it was absent), the temporary file is removed, and the caller gets a
    failed juce::Result whose message names the path and the reason:
        Cannot write "<full path>": <reason>
    The caller shows it where the user acted and logs it; nothing here logs, since a full disk is
    also where the log would go.

    A FileReplacement is an OutputStream, so writers that want a stream (XML, MIDI, WAV) write
    into it; position changes are allowed (a WAV writer goes back to its header). It buffers
    what it is given and writes it out in large blocks. Once a write failed, every later write
    returns false and commit gives the first failure. Destroying it without commit abandons the
    new content. The temporary file takes the permission bits of the file it replaces.

    The process must ignore SIGXFSZ (ignoreFileSizeSignal, called once at start) so that a file
    size limit shows as a failed write instead of ending the program.

    Not thread-safe: one thread writes one replacement; different replacements are independent.
*/
class FileReplacement : public juce::OutputStream
{
public:
    /** Opens the temporary file beside `target`. A folder in the target's place, or a missing
        folder around it, is a failure already here (see getStatus). */
    explicit FileReplacement (const juce::File& target);
    ~FileReplacement() override;

    /** Ok until something failed; then the first failure. */
    juce::Result getStatus() const  { return status; }

    /** Writes what is still buffered, syncs the file, puts it in the target's place and syncs
        the folder. The first failure on the way (or before it) comes back, and the target is
        then as it was. Call once; the stream takes no more writes after it. */
    juce::Result commit();

    /** Gives up the new content: the temporary file goes, the target stays as it was. */
    void abandon();

    const juce::File& getTarget() const noexcept  { return target; }

    // juce::OutputStream
    bool write (const void* data, size_t numBytes) override;
    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

    /** The whole content at once. */
    static juce::Result replaceWithData (const juce::File& target, const void* data, size_t numBytes);
    /** Text as UTF-8 without a byte-order mark, line ends as given. */
    static juce::Result replaceWithText (const juce::File& target, const juce::String& text);
    /** XML in the writer's default format (declaration, CR LF line ends). */
    static juce::Result replaceWithXml (const juce::File& target, const juce::XmlElement& xml);
    /** The content of `source` (a regular file, read in full and checked against its size) in
        the place of `target`. */
    static juce::Result copyFile (const juce::File& source, const juce::File& target);

    /** For a file that a writer of its own made and checked (a video encoder, a WAV read back):
        syncs it, renames it over `target` and syncs the folder. Both must be in one folder. On
        a failure the written file is removed and the target stays as it was. */
    static juce::Result putInPlace (const juce::File& written, const juce::File& target);

    /** Makes a size limit of the process a failed write rather than a fatal signal. */
    static void ignoreFileSizeSignal();

    /** The failure text of this class for a path and a reason; callers with a failure of their
        own before the write (a source they cannot read) use it too. */
    static juce::Result failure (const juce::File& path, const juce::String& reason);

    /** The reason part of a failure of this class ("No space left on device"); any other
        message whole. */
    static juce::String reasonOf (const juce::Result& result);

private:
    bool fail (const juce::String& reason);
    bool failWithErrno (const char* what);   // what: context before the system's text, or nullptr
    bool writeOut();
    void closeAndRemove();

    juce::File target;
    juce::File temporary;
    int fd = -1;
    std::vector<char> buffer;
    juce::int64 filePosition = 0;   // where the next block goes in the temporary file
    juce::Result status = juce::Result::ok();
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (FileReplacement)
};
