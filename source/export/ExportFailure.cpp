/*
 * Turns a writer's error text into the sentence shown to the user. The cause is found by looking
 * for the C library's own error strings inside the text, and the resulting reason can then be
 * wrapped with the song's name by notExported.
 */
#include "export/ExportFailure.h"

#include <cerrno>
#include <cstring>

namespace
{
    /** Whether the text holds the system's words for one of the errors (the C library's own
        strings, so whatever its language, the texts compare). */
    bool says (const juce::String& text, std::initializer_list<int> errors)
    {
        for (const auto error : errors)
            if (text.contains (juce::String (std::strerror (error))))
                return true;
        return false;
    }
}

juce::String ExportFailure::describeWriteFailure (const juce::File& target, const juce::String& systemText)
{
    const auto folder = target.getParentDirectory().getFullPathName();
    const auto why = systemText.trim();
    const auto inBrackets = why.isEmpty() ? juce::String() : " (" + why + ")";

    // The causes are tried in turn and the first match wins.
    if (says (why, { ENOSPC, EDQUOT }))
        return "the disk is full: no room is left in " + folder + inBrackets;
    if (says (why, { EFBIG }))
        return "the file is larger than this system lets a program write in " + folder + inBrackets;
    if (says (why, { EROFS }))
        return "the disk of " + folder + " is read-only" + inBrackets;
    if (says (why, { EACCES, EPERM }))
        return "the folder " + folder + " may not be written to" + inBrackets;

    // An empty system text matches no error, so it ends here, without the colon.
    return target.getFullPathName() + " could not be written" + (why.isEmpty() ? juce::String() : ": " + why);
}

juce::String ExportFailure::notExported (const juce::String& songName, const juce::String& reason)
{
    auto text = "The song \"" + songName + "\" was not exported: " + reason.trim();
    // A reason that already ends in a full stop does not get a second one.
    return text.endsWithChar ('.') ? text : text + ".";
}
