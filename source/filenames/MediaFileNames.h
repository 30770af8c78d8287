#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/**
    File names of stored items (presets, songs, sample-pool files): the display name, "_", the
    item's 32-digit lower-case hexadecimal id and the extension, e.g. "Bass_0123...cdef.veltpreset".
    Lengths and positions count characters (code points), not bytes.
*/

/** Removes every character outside "a"-"z", "A"-"Z", "0"-"9" and "!@#$%^&()-_."; a result of 64
    characters or more is cut to 63, keeping whole the tail from the last "_" before the extension
    (the id and the extension), else the extension. Names that would walk folders ("..") cannot come
    out: "/" and "\" are never allowed, and a name made only of dots gives the empty text. */
juce::String makeSafeFileName (const juce::String& name);

/** The first maxLength - 33 - extension length characters of base, "_", the id's 32 hexadecimal
    digits in byte order, then the extension: at most maxLength characters. */
juce::String fileNameWithId (const juce::String& base, const juce::String& extension, int maxLength,
                             const std::array<uint8_t, 16>& id);

/** The 32 hexadecimal digits between the last "_" and the extension (or the end) as an id; the
    null id when there are not exactly 32 characters there or they are not all hexadecimal. Takes a
    file name or a whole path. */
juce::Uuid uuidFromFileName (const juce::String& fileName);

/** The text with each byte that is not part of valid UTF-8 shown as U+FFFD (the text itself when
    it is valid), for names listed from a folder that were written in another encoding. */
juce::String withReplacementCharacters (const juce::String& text);

/** extensionStart: the last "." (the length when there is none); idStart: after the last "_"
    before it, or -1 when there is none. */
void idPositionsInFileName (const juce::String& fileName, int& idStart, int& extensionStart);

/** The text before the first "_"; the whole name when there is none. */
juce::String nameBeforeUnderscore (const juce::String& name);
