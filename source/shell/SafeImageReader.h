#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The one decoder of images that come from outside the program's own resources: cover images,
    the stock and user images of the images folders (the unpacked factory pictures among them),
    and the posters fetched for videos.

    JUCE's PNG reader cannot be given such files over the system's libpng: its error handler
    returns into libpng instead of leaving it, so a malformed file (cut short, one byte flipped,
    no IEND) ends the process. Here PNG is decoded with libpng and JPEG with libjpeg directly,
    each set up as its library documents for errors: an error function that leaves through
    png_longjmp to the png_jmpbuf of the step that runs, and a libjpeg error manager whose
    error_exit longjmps to the step that runs. JUCE only ever sees the decoded pixels.

    Refused, each with a reason in words: anything but a PNG or a JPEG; an image wider or higher
    than maxSide or of more than maxPixels pixels (known from its header, before any memory for
    pixels is taken); any error of the decoder; and for JPEG also any warning, since libjpeg
    paints what is missing of a cut file grey and calls that a warning. A JPEG of more than
    maxJpegScans scans (each one a pass over the whole picture) is refused as it is read.

    Stateless apart from getFromFile's record of the files it refused: safe on any thread.
*/
class SafeImageReader
{
public:
    static constexpr int maxSide = 8192;
    static constexpr juce::int64 maxPixels = 16 * 1024 * 1024;
    static constexpr int maxJpegScans = 256;

    /** The image of PNG or JPEG bytes; a null image and why not ("it is cut short", "it is not
        a PNG or JPEG image", "it claims 60000 x 60000 pixels, more than 8192 on a side") when
        they cannot be shown. */
    static juce::Image decode (const void* data, size_t numBytes, juce::String& whyNot);

    /** The image of a regular file of at most RegularFileReader::imageLimit bytes, decoded once
        per path and then kept by juce::ImageCache while it is in use (its key, the hash of the
        full path, is the one juce::ImageCache::getFromFile takes). A file that cannot be shown
        gives a null image, for which the caller shows its placeholder, and one log line
            <logSource>: Cannot show the image "<path>": <reason>
        and is not read again while its size and modification time stay as they were. A missing
        file gives a null image and logs nothing. */
    static juce::Image getFromFile (const juce::File& file, const juce::String& logSource);
};
