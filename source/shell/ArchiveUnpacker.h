#pragma once

#include <juce_core/juce_core.h>

/**
    Unpacks a zip archive held in memory into a folder, every file through FileReplacement and
    checked against its entry, so that an unpack that fails part way (a full disk, a file size
    limit) leaves each file either as the archive holds it or absent, never cut.

    - Every entry is checked before anything is written: a symbolic link, or a name that is
      absolute or would land outside the folder, refuses the whole archive
      ("entry <name> is a symbolic link", "entry <name> is outside the folder").
    - Folders are made on the way down, never through a link or over a file.
    - A file that already holds its entry's bytes is kept as it is, so a second unpack writes
      nothing. Any other file (missing, cut, edited, a link) is written beside its place and takes
      it only when it holds as many bytes as the entry says and the entry ended there; it then
      gets the entry's time.
    - A file that cannot be written is removed when it was there with other bytes, and the
      unpack goes on with the others; the result then says how many entries failed and why the
      first did: "<k> of <n> entries were not unpacked; the first: <reason>".
    - The folder itself is made when missing; it may be a link.

    Any thread; nothing is shared between calls.
*/
namespace ArchiveUnpacker
{
    juce::Result unpack (const void* data, size_t size, const juce::File& folder);
}
