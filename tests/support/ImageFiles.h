#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    Image files made byte by byte for the tests of the program's image reading: PNGs written from
    their chunks (so that a test picks the colour type, the depth and what is broken), JPEGs from
    JUCE's writer, and the table of malformed images that a cover, a stock image or a poster may be.
*/
namespace test::images
{
    /** The colour of the pattern every made image shows at (x, y). */
    juce::Colour patternAt (int x, int y);

    struct PngOptions
    {
        int colourType = 2;           // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
        int bitDepth = 8;             // 8 or 16 (8 for a palette)
        bool interlaced = false;
        bool transparentEntry = false;   // a palette's first entry transparent (a tRNS chunk)
    };

    /** A whole PNG of the pattern. With a palette, the pattern's colours are cut to the palette's
        eight (patternAt of the palette index). */
    juce::MemoryBlock png (int width, int height, PngOptions options = {});

    /** Only a PNG's header, claiming the size, with a few bytes of pixels after it. */
    juce::MemoryBlock pngClaiming (juce::uint32 width, juce::uint32 height);

    /** A whole JPEG of the pattern, in colour or grey. */
    juce::MemoryBlock jpeg (int width, int height, bool grey = false);

    struct Malformed
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;           // the reason the reader gives, or the start of it
    };

    /** A PNG cut short, one with a byte of its pixels flipped, one without IEND, one with junk
        after its signature, one claiming 60,000 x 60,000 pixels, a JPEG cut short, text and nothing. */
    std::vector<Malformed> malformed();

    void write (const juce::File& file, const juce::MemoryBlock& bytes);
}
